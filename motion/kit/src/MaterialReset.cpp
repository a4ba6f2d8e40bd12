// The material steps of the save-time clear: emptying the material clip
// channels, and the base clips that keep each material's current values.
#include "ClipPartClear.h"

#include <new>
#include <vector>

#include "qv/materials/MaterialControls.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/motion/ChannelReset.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

template <class Clip>
Clip* FirstClipChannel(const CStandardMaterial& material) {
  for (CControl* c = material.GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl()))
    if (auto* clip = ObjectCast<Clip>(c)) return clip;
  return nullptr;
}

template <class Clip>
Result EmptyClipChannels(CStandardMaterial& material) {
  for (CControl* c = material.GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl()))
    if (auto* clip = ObjectCast<Clip>(c)) QV_TRY(ClearClipPart(*clip, *clip, false));
  return QV_OK;
}

// One key control appended to the channel as its clip at time zero, keyed
// with the values the material shows now.
template <class KeyControl, class Kind, class Clip>
Result AppendBaseClip(Clip& channel) {
  CPointer<KeyControl> source(new (std::nothrow) KeyControl);
  if (!source) return QV_E_OUT_OF_MEMORY;
  QV_TRY(channel.AddClip(source.Get(), false));
  CClipKey key;
  key.Time = 0;
  key.TransitionType = -1;
  key.TransitionStrength = 50.0f;
  key.ClipID = static_cast<std::int32_t>(channel.Layers.size() - 1);
  QV_TRY(channel.SetClipKey(key));
  typename Kind::Values values{};
  if (!Kind::FromMaterial(channel.GetControlledObject(), values)) return QV_E_BAD_DATA;
  typename std::remove_cv_t<std::remove_reference_t<decltype(source->GetKeys())>>::value_type base;
  base.Time = 0;
  base.TransitionType = 0;
  base.TransitionStrength = 50.0f;
  base.V = values;
  QV_TRY(source->SetKey(base));
  channel.SetModified(true);
  return QV_OK;
}

// The first Substance key control in the chain of the material's Substance
// object (an object that takes input values), or null.
CSubstanceControl* SubstanceKeyControl(const CStandardMaterial& material) {
  auto* substance = ObjectCast<CTelra>(material.GetSubstanceLink());
  if (substance == nullptr || dynamic_cast<ISubstanceTarget*>(substance) == nullptr) return nullptr;
  for (CControl* c = substance->GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl()))
    if (auto* keys = ObjectCast<CSubstanceControl>(c)) return keys;
  return nullptr;
}

}  // namespace

Result ClearMaterialAnimation(CNode* root) {
  if (root == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  for (CStandardMaterial* material : CollectDistinct<CStandardMaterial>(*root, true)) {
    QV_TRY(EmptyClipChannels<CMaterialLightClipControl>(*material));
    QV_TRY(EmptyClipChannels<CMaterialTextureClipControl>(*material));
    QV_TRY(EmptyClipChannels<CMaterialUvClipControl>(*material));
    if (CSubstanceControl* keys = SubstanceKeyControl(*material)) keys->ClearKeys();
  }
  return QV_OK;
}

Result AddMaterialBaseKeys(CNode* root) {
  if (root == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  for (CStandardMaterial* material : CollectDistinct<CStandardMaterial>(*root, true)) {
    auto* light = FirstClipChannel<CMaterialLightClipControl>(*material);
    auto* texture = FirstClipChannel<CMaterialTextureClipControl>(*material);
    if (light == nullptr || texture == nullptr || FirstClipChannel<CMaterialUvClipControl>(*material) == nullptr)
      continue;
    if (light->Keys.empty())
      QV_TRY((AppendBaseClip<CMaterialLightControl, material_values::Light>(*light)));
    if (texture->Keys.empty())
      QV_TRY((AppendBaseClip<CMaterialTextureControl, material_values::Texture>(*texture)));
    // The Substance inputs' current values at time zero (answer unchecked).
    if (CSubstanceControl* keys = SubstanceKeyControl(*material)) keys->AddInitialKey();
  }
  return QV_OK;
}

}  // namespace QV
