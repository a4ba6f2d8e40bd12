#include "qv/materials/Materials.h"

namespace QV {

WString TextureChannelWord(std::uint32_t channel, bool normal) {
  static const char16_t* const kWords[TC_COUNT] = {u"Metallic", u"Diffuse",      u"Specular",   u"Roughness", u"Glow",
                                                   u"Displacement", u"Opacity", u"DiffuseBlend", u"Bump",
                                                   u"Reflection", u"Refraction", u"Cube",       u"AO"};
  if (channel >= TC_COUNT) return WString();
  if (channel == TC_BUMP && normal) return u"Normal";
  return kWords[channel];
}

WString MakeTextureChannelFileName(const WString& base, std::uint32_t channel, bool normal) {
  WString name = base;
  if (!name.empty()) name += u'_';
  return name + TextureChannelWord(channel, normal);
}

Result CStandardMaterial::SetTexture(std::uint32_t channel, CTexture* texture) {
  if (channel >= TC_COUNT) return QV_E_INVALID_ARG;
  Textures[channel].Reset(texture);
  SetModified(true);
  return QV_OK;
}

Result CMultiMaterial::SetSubMaterial(std::size_t index, CMaterial* material) {
  if (index >= SubMaterials.size()) return QV_E_RANGE;
  SubMaterials[index].Reset(material);
  return QV_OK;
}

namespace {

// This object, then every held object in order.
template <class List>
CBase* FindIn(CBase& self, CTelra& base, const List& held, const ObjectFilter& filter) {
  if (CBase* found = base.CTelra::FindObject(filter)) return found;
  for (const auto& p : held)
    if (p)
      if (CBase* found = p->FindObject(filter)) return found;
  return nullptr;
}

template <class List>
void CollectIn(CTelra& base, const List& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  base.CTelra::CollectObjects(out, filter);
  for (const auto& p : held)
    if (p) p->CollectObjects(out, filter);
}

}  // namespace

CBase* CNormalBumpTex::FindObject(const ObjectFilter& filter) { return FindIn(*this, *this, Maps, filter); }
void CNormalBumpTex::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, Maps, out, filter);
}
CBase* CStandardMaterial::FindObject(const ObjectFilter& filter) { return FindIn(*this, *this, Textures, filter); }
void CStandardMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, Textures, out, filter);
}
CBase* CMultiMaterial::FindObject(const ObjectFilter& filter) { return FindIn(*this, *this, SubMaterials, filter); }
void CMultiMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, SubMaterials, out, filter);
}

// Clones share the textures and sub-materials they hold, as the meshes of a
// cloned model share their materials' images.
Result CTextureMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }
Result CNormalBumpTex::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }
Result CStandardMaterial::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }
Result CMultiMaterial::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

}  // namespace QV
