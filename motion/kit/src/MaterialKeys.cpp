/*
 * Sets keys in a material's light, texture and UV clips at a given time, and collects materials
 * and texture images from scene objects. The three key setters share one lookup, which finds the
 * clip defined at the time and converts the time to the clip's own; if it fails, no key is
 * written. Materials are collected root by root for a node and in one pass for another spatial
 * object.
 */
#include "qv/motion/MaterialKeys.h"

#include <algorithm>
#include <new>

#include "qv/materials/MaterialControls.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/motion/NodeQueries.h"
#include "qv/scene/Node.h"
#include "qv/shape2d/Image.h"

namespace QV {

namespace {

template <class Channel>
Channel* FirstClipChannel(const CStandardMaterial& material) {
  // The first matching channel in the control chain wins; later ones of the same class are not
  // considered.
  for (CControl* c = material.GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto* clip = ObjectCast<Channel>(c)) return clip;
  return nullptr;
}

// The key control of the latest clip defined at the time, with the time
// inside it.
template <class KeyControl, class Channel>
Result DefinedClipAt(CStandardMaterial* material, QVTime time, KeyControl*& clip, QVTime& local) {
  if (material == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  Channel* channel = FirstClipChannel<Channel>(*material);
  if (channel == nullptr) return QV_E_CONTROL_MISSING;
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  // Only the returned state matters here, the three outputs are not read again. The test depends
  // on the order of the enum: states below CS_AFTER_LAST are refused.
  if (channel->FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
  const std::int32_t n = channel->FindDefinedClipAt(time);
  if (n < 0) return QV_E_BAD_DATA;
  const CClipKey& key = channel->Keys[static_cast<std::size_t>(n)];
  // A clip whose source is not the expected kind of key control is reported as bad data rather
  // than keyed.
  clip = ObjectCast<KeyControl>(channel->SourceOf(key));
  if (clip == nullptr) return QV_E_BAD_DATA;
  // For a clip key at 3000, time 4500 becomes 1500 inside the clip.
  local = TickSum(std::int64_t(time) - key.Time);
  return QV_OK;
}

Result AppendMaterialsBelow(CBase& root, std::vector<CStandardMaterial*>& out, bool once) {
  ObjectFilter f;
  f.Rtti = &rtti::CStandardMaterial;
  f.Derived = true;
  try {
    std::vector<CBase*> found;
    root.CollectObjects(found, f);
    for (CBase* b : found) {
      auto* material = static_cast<CStandardMaterial*>(b);
      // With once set, the search covers all of out, including materials the caller had put there
      // before.
      if (!once || std::find(out.begin(), out.end(), material) == out.end()) out.push_back(material);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

Result SetMaterialLightKeyAtTime(CStandardMaterial* material, QVTime time, const Rgb& ambient, const Rgb& diffuse,
                                 const Rgb& specular, float shininess, float shineStrength, float selfIllum,
                                 float opacity, std::int32_t transitionType, float strength) {
  CMaterialLightControl* clip = nullptr;
  QVTime local = 0;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  QV_TRY((DefinedClipAt<CMaterialLightControl, CMaterialLightClipControl>(material, time, clip, local)));
  return clip->SetLightKey(local, ambient, diffuse, specular, shininess, shineStrength, selfIllum, opacity,
                           transitionType, strength);
}

Result SetMaterialTextureKeyAtTime(CStandardMaterial* material, QVTime time,
                                   const std::array<float, TC_COUNT>& weights, std::int32_t transitionType,
                                   float strength) {
  CMaterialTextureControl* clip = nullptr;
  QVTime local = 0;
  QV_TRY((DefinedClipAt<CMaterialTextureControl, CMaterialTextureClipControl>(material, time, clip, local)));
  QV_TRY(clip->SetTextureKey(local, weights, transitionType, strength));
  // Reached only after the key was set, so a failed call does not mark the material modified here.
  material->SetModified(true);
  return QV_OK;
}

Result SetMaterialUvKeyAtTime(CStandardMaterial* material, std::int32_t textureChannel, QVTime time,
                              const float translate[2], const float scale[2], float rotate,
                              std::int32_t transitionType, float strength) {
  CMaterialUVControl* clip = nullptr;
  QVTime local = 0;
  QV_TRY((DefinedClipAt<CMaterialUVControl, CMaterialUvClipControl>(material, time, clip, local)));
  return clip->SetKeyValues(textureChannel, local, translate, scale, rotate, transitionType, strength);
}

Result CollectStandardMaterials(CBase* object, std::vector<CStandardMaterial*>& out) {
  if (auto* node = ObjectCast<CNode>(object)) {
    std::vector<CNode*> roots;
    QV_TRY(CollectObjectRootsIf(node, [](CNode*) { return true; }, roots));
    // The node itself must be among the roots, or materials below it that belong to no other root
    // would be missed; the search avoids adding it twice.
    if (std::find(roots.begin(), roots.end(), node) == roots.end()) roots.push_back(node);
    // Roots of the excluded type contribute no materials. Repeats are kept on this path, so a
    // material found more than once is listed more than once, unlike on the path for other spatial
    // objects.
    for (CNode* root : roots)
      if (root->GetCustomIdType() != 0x13000000u) QV_TRY(AppendMaterialsBelow(*root, out, false));
    return QV_OK;
  }
  if (ObjectCast<CSpatial>(object) == nullptr) return QV_E_BAD_DATA;
  return AppendMaterialsBelow(*object, out, true);
}

// out is written only when an image is found, while the result is QV_OK even without one. Callers
// must therefore set out to null beforehand to tell the two apart.
Result GetTextureImage(const CStandardMaterial* material, std::uint32_t channel, CImage*& out) {
  if (material == nullptr) return QV_E_BAD_DATA;
  CTexture* texture = material->GetTexture(channel);
  // In this channel the texture may be a CNormalBumpTex, which is replaced by its map 0 before the
  // image is looked up.
  if (channel == 8)
    if (auto* bump = ObjectCast<CNormalBumpTex>(texture)) texture = bump->GetMap(0);
  if (auto* map = ObjectCast<CTextureMap>(texture))
    if (auto* image = ObjectCast<CImage>(map->GetSource())) out = image;
  return QV_OK;
}

}  // namespace QV
