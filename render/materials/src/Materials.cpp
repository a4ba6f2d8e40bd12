#include "qv/materials/Materials.h"

#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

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

// ---------------------------------------------------------------- texture map
// Current layout: the UVW channel (u32) and the source's object id (u64).
Result CTextureMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CTextureMap::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadU32(stream, uUvwChannel));
  return StreamReadObjectReference64(stream, link);
}

// Legacy layout: a version chunk for each class level; channels counted from
// 1 before class version 200, 32-bit source ids up to 200.
Result CTextureMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMaterialBase, stream));
  QV_TRY(ReadClassVersion(rtti::CTexture, stream));
  if (StoredClassVersion(stream, rtti::CTexture) < 200) {
    std::uint8_t dropped = 0;
    QV_TRY(ReadValue(stream, dropped));
  }
  QV_TRY(ReadClassVersion(rtti::CTextureMap, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CTextureMap);
  QV_TRY(ReadU32(stream, uUvwChannel));
  if (v < 200) uUvwChannel -= 1;
  return v > 200 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link);
}

Result CTextureMap::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, Source);
  return QV_OK;
}

Result CTextureMap::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (Source) QV_TRY(Source->CollectForSave(stream, context));
  return QV_OK;
}

Result CTextureMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, uUvwChannel));
  return WriteObjectReference(stream, Source.Get());
}

void RegisterMaterialClasses() {
  static std::once_flag once;
  std::call_once(once, [] { ProvideClassCreator("CTextureMap", &CreateObjectOf<CTextureMap>); });
}

}  // namespace QV
