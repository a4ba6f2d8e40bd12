#include "qv/retarget/CustomMorphChannels.h"

#include <algorithm>
#include <new>
#include <set>

#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/ChannelReset.h"
#include "qv/retarget/ClipEditing.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

const WString kCustomMorpher = u"CustomMorpher";
const WString kCustomMorphChannel = u"CustomMorphChannel";

CMorpherControl* CustomMorpherOf(const CTelra* node) {
  return static_cast<CMorpherControl*>(FindChannel(node, &kCustomMorpher, rtti::CMorpherControl));
}

Result LayerOf(CTelra* node, std::size_t target, CMorphWeightClipControl*& out) {
  CMorpherControl* morpher = nullptr;
  CMorphWeightLayerControl* channel = nullptr;
  QV_TRY(FindCustomMorphChannel(node, morpher, channel));
  out = ObjectCast<CMorphWeightClipControl>(channel->GetLayer(target));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

const CCombineMorphCustomData* CombinedOf(const CMorpherControl& morpher, std::size_t target) {
  const CPointer<CMorphData> morph = morpher.GetMorphTarget(target);
  for (CCustomData* d = morph ? morph->GetCustomData() : nullptr; d != nullptr; d = d->GetNext())
    if (auto* combined = ObjectCast<CCombineMorphCustomData>(d)) return combined;
  return nullptr;
}

// Erases the clip keys that start within [start, end] and the clip sources
// no key uses any more (static ones stay).
Result ClearClipsInRange(CMorphWeightClipControl& layer, QVTime start, QVTime end) {
  std::erase_if(layer.Keys, [&](const CClipKey& k) { return k.Time >= start && k.Time <= end; });
  std::vector<bool> used(layer.Layers.size(), false);
  for (const CClipKey& k : layer.Keys)
    if (k.ClipID >= 0 && static_cast<std::size_t>(k.ClipID) < used.size()) used[static_cast<std::size_t>(k.ClipID)] = true;
  for (std::size_t i = layer.Layers.size(); i-- > 0;) {
    if (used[i] || (i < layer.ControlStatic.size() && layer.ControlStatic[i])) continue;
    QV_TRY(layer.RemoveLayer(layer.Layers[i].Get()));
  }
  layer.SetModified(true);
  return QV_OK;
}

// A new clip at the time holding one weight key of the weight.
Result KeyWeightClip(CMorphWeightClipControl& layer, QVTime time, float weight) {
  CPointer<CMorphWeightKeyControl> keys(new (std::nothrow) CMorphWeightKeyControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  QV_TRY(keys->SetChannelCount(1, true));
  QV_TRY(keys->SetWeightKey(0, 0, weight, TT_LINEAR, 50.0f));
  QV_TRY(layer.InsertClip(keys.Get(), false));
  CClipKey key;
  key.Time = time;
  key.ClipID = static_cast<std::int32_t>(layer.Layers.size()) - 1;
  key.LoopCount = 1.0f;
  key.Frequency = 1.0f;
  QV_TRY(layer.SetClipKey(key));
  layer.SetModified(true);
  return QV_OK;
}

}  // namespace

Result FindCustomMorphChannel(CTelra* node, CMorpherControl*& morpher, CMorphWeightLayerControl*& channel) {
  morpher = CustomMorpherOf(node);
  channel = nullptr;
  if (morpher == nullptr) return QV_E_BAD_DATA;
  channel = static_cast<CMorphWeightLayerControl*>(
      FindChannel(morpher, &kCustomMorphChannel, rtti::CMorphWeightLayerControl));
  return channel != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result HasCombinedMorphs(CTelra* node, std::size_t target, bool& out) {
  out = false;
  CMorpherControl* morpher = CustomMorpherOf(node);
  if (morpher == nullptr) return QV_E_BAD_DATA;
  const CCombineMorphCustomData* combined = CombinedOf(*morpher, target);
  out = combined != nullptr && !combined->Morphs.empty();
  return QV_OK;
}

Result GetCombinedMorphs(CTelra* node, std::size_t target, std::vector<CCombineMorphCustomData::CMorph>& out) {
  out.clear();
  CMorpherControl* morpher = CustomMorpherOf(node);
  if (morpher == nullptr) return QV_E_BAD_DATA;
  if (const CCombineMorphCustomData* combined = CombinedOf(*morpher, target)) out = combined->Morphs;
  return QV_OK;
}

Result KeyCustomMorphWeight(CTelra* node, QVTime start, QVTime end, std::size_t target, float weight) {
  CMorphWeightClipControl* own = nullptr;
  QV_TRY(LayerOf(node, target, own));
  std::vector<CMorphWeightClipControl*> layers = {own};
  std::vector<CCombineMorphCustomData::CMorph> combined;
  QV_TRY(GetCombinedMorphs(node, target, combined));
  for (const CCombineMorphCustomData::CMorph& entry : combined) {
    CMorpherControl* other = entry.MorpherControl.Get();
    if (other == nullptr || entry.Morph.Get() == nullptr) continue;
    CTelra* mesh = other->GetControlledObject();
    if (mesh == nullptr || CustomMorpherOf(mesh) == nullptr) continue;
    const std::uint32_t index = IndexOfMorphTarget(*other, entry.Morph.Get());
    if (index >= other->GetMorphTargetCount()) continue;
    CMorphWeightClipControl* layer = nullptr;
    QV_TRY(LayerOf(mesh, index, layer));
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
  }
  for (CMorphWeightClipControl* layer : layers) QV_TRY(ClearClipsInRange(*layer, start, end));
  for (CMorphWeightClipControl* layer : layers) QV_TRY(KeyWeightClip(*layer, start, weight));
  return QV_OK;
}

Result ClearCustomMorphChannel(CTelra* node, std::size_t target, float frameRate) {
  (void)frameRate;
  CMorphWeightClipControl* layer = nullptr;
  QV_TRY(LayerOf(node, target, layer));
  (void)ClearClipsInRange(*layer, 0, layer->GetClipsLastKeyTime());  // its answer is not looked at
  return QV_OK;
}

Result ResetCustomMorphChannels(const std::vector<CTelra*>& roots, float frameRate) {
  for (CTelra* root : roots) {
    std::set<CBase*> meshes;
    QV_TRY(CollectObjectsOfClass(root, rtti::CTriMesh, meshes));
    for (CBase* m : meshes) {
      auto* mesh = ObjectCast<CTelra>(m);
      CMorpherControl* morpher = mesh != nullptr ? CustomMorpherOf(mesh) : nullptr;
      if (morpher == nullptr) continue;
      for (std::size_t i = 0; i < morpher->GetMorphTargetCount(); ++i) {
        CMorphWeightClipControl* layer = nullptr;
        QV_TRY(LayerOf(mesh, i, layer));
        const CBuffer<float>& weights = layer->GetWeights();
        const float weight = weights.size() > 0 ? weights[0] : 0.0f;
        QV_TRY(ClearCustomMorphChannel(mesh, i, frameRate));
        QV_TRY(KeyCustomMorphWeight(mesh, 0, 0, i, weight));
      }
    }
  }
  return QV_OK;
}

void FillAnimationClearServices(SAnimationClearServices& services) {
  services.ResetCustomMorphChannels = [](CNode& object, std::int32_t morphOption) {
    return ResetCustomMorphChannels({static_cast<CTelra*>(&object)}, static_cast<float>(morphOption));
  };
  services.ClearEffectorAndReachClips = [](CNode& character) { return ClearEffectorAndReachClips(&character); };
}

}  // namespace QV
