/*
 * Keys, reads and clears the weights of custom morph targets, which are held as clips in one layer
 * per target under a node's custom morpher. Lookup runs from node to morpher to layer channel to
 * the layer at the target index, and a missing step gives QV_E_BAD_DATA. Keying a target also keys
 * the targets named in its combined-morph record, on other meshes too, and ties the new clips
 * together with link records that later clearing follows. The reset reads a weight, clears its
 * layer and keys the weight again at time 0.
 */
#include "qv/retarget/CustomMorphChannels.h"

#include <algorithm>
#include <new>
#include <set>

#include "qv/character/ClipLinkData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/ChannelReset.h"
#include "qv/retarget/ClipEditing.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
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

// Resolves the layer in one call for the keying and clearing code. A layer of another class counts
// as bad data, so out is non-null whenever this returns QV_OK.
Result LayerOf(CTelra* node, std::size_t target, CMorphWeightClipControl*& out) {
  CMorpherControl* morpher = nullptr;
  CMorphWeightLayerControl* channel = nullptr;
  QV_TRY(FindCustomMorphChannel(node, morpher, channel));
  out = ObjectCast<CMorphWeightClipControl>(channel->GetLayer(target));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

const CCombineMorphCustomData* CombinedOf(const CMorpherControl& morpher, std::size_t target) {
  const CPointer<CMorphData> morph = morpher.GetMorphTarget(target);
  // The custom data of a morph is a linked list, walked up to the first record of the wanted
  // class. An empty target slot starts the walk at null, so callers get null and treat it as
  // nothing combined rather than as an error.
  for (CCustomData* d = morph ? morph->GetCustomData() : nullptr; d != nullptr; d = d->GetNext())
    if (auto* combined = ObjectCast<CCombineMorphCustomData>(d)) return combined;
  return nullptr;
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
  // The size is read after InsertClip because the new clip is taken to be the last layer: with 4
  // layers after the insert, the ID is 3.
  key.ClipID = static_cast<std::int32_t>(layer.Layers.size()) - 1;
  key.LoopCount = 1.0f;
  key.Frequency = 1.0f;
  QV_TRY(layer.SetClipKey(key));
  layer.SetModified(true);
  return QV_OK;
}

// A copy of the link record on the clip keyed at the time.
Result AttachToClipAt(CMorphWeightClipControl& layer, QVTime time, const CClipLinkData& links) {
  // Runs from the last key to the first, so when several keys share the time, the one latest in
  // the list receives the record.
  for (std::size_t i = layer.Keys.size(); i-- > 0;) {
    if (layer.Keys[i].Time != time) continue;
    CControl* clip = layer.SourceOf(layer.Keys[i]);
    if (clip == nullptr) return QV_E_BAD_DATA;
    CPointer<CBase> copy;
    // Each clip gets its own clone, so the caller's record is not shared between the linked clips.
    QV_TRY(links.Clone(copy));
    return clip->AddCustomData(static_cast<CClipLinkData*>(copy.Get()));
  }
  return QV_E_BAD_DATA;
}

}  // namespace

Result FindCustomMorphChannel(CTelra* node, CMorpherControl*& morpher, CMorphWeightLayerControl*& channel) {
  // Both outputs are written before the first return. On failure channel is null, and morpher
  // shows which of the two lookups failed.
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
  // A record with an empty Morphs list counts as not combined.
  out = combined != nullptr && !combined->Morphs.empty();
  return QV_OK;
}

Result GetCombinedMorphs(CTelra* node, std::size_t target, std::vector<CCombineMorphCustomData::CMorph>& out) {
  // Emptied first, so a target without a record gives QV_OK and an empty list instead of old
  // contents.
  out.clear();
  CMorpherControl* morpher = CustomMorpherOf(node);
  if (morpher == nullptr) return QV_E_BAD_DATA;
  if (const CCombineMorphCustomData* combined = CombinedOf(*morpher, target)) out = combined->Morphs;
  return QV_OK;
}

// Gathers the target's own layer and the combined ones before touching a clip, so a failed lookup
// returns with the clips as they were.
Result KeyCustomMorphWeight(CTelra* node, QVTime start, QVTime end, std::size_t target, float weight) {
  CMorphWeightClipControl* own = nullptr;
  QV_TRY(LayerOf(node, target, own));
  std::vector<CMorphWeightClipControl*> layers = {own};
  std::vector<CCombineMorphCustomData::CMorph> combined;
  QV_TRY(GetCombinedMorphs(node, target, combined));
  for (const CCombineMorphCustomData::CMorph& entry : combined) {
    CMorpherControl* other = entry.MorpherControl.Get();
    // Entries whose morpher or morph is gone, or whose mesh has no custom morpher, are passed
    // over; they do not make the call fail.
    if (other == nullptr || entry.Morph.Get() == nullptr) continue;
    CTelra* mesh = other->GetControlledObject();
    if (mesh == nullptr || CustomMorpherOf(mesh) == nullptr) continue;
    const std::uint32_t index = IndexOfMorphTarget(*other, entry.Morph.Get());
    // An index at or above the count means the morph is not among that morpher's targets.
    if (index >= other->GetMorphTargetCount()) continue;
    CMorphWeightClipControl* layer = nullptr;
    QV_TRY(LayerOf(mesh, index, layer));
    // A combined list may name this target itself or one target twice. Without the check its layer
    // would get two clips at the same time.
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
  }
  // Clearing follows the links of the clips in the range, so that a clip
  // keyed together with these goes with them.
  SClipRange range;
  range.Start = start;
  range.End = end;
  range.FrameRate = 6000.0f;  // one frame per tick
  // Must come before the keying loop: the new clips are keyed at start, which is the first tick of
  // this very range.
  for (CMorphWeightClipControl* layer : layers) QV_TRY(ClearChannelClipsInRange(layer, LCT_CUSTOM_MORPH, range));
  CPointer<CClipLinkData> links(new (std::nothrow) CClipLinkData);
  if (!links) return QV_E_OUT_OF_MEMORY;
  // One record collects the links of all layers while the clips are keyed. The copies are handed
  // out in a later loop because a clone made here would lack the layers still to come.
  for (CMorphWeightClipControl* layer : layers) {
    QV_TRY(KeyWeightClip(*layer, start, weight));
    QV_TRY(links->AddLink(layer, LCT_CUSTOM_MORPH));
  }
  // A single clip has no partner, so it carries no link record.
  if (layers.size() < 2) return QV_OK;
  for (CMorphWeightClipControl* layer : layers) QV_TRY(AttachToClipAt(*layer, start, *links));
  return QV_OK;
}

Result ClearCustomMorphChannel(CTelra* node, std::size_t target, float frameRate) {
  CMorphWeightClipControl* layer = nullptr;
  QV_TRY(LayerOf(node, target, layer));
  SClipRange range;
  range.End = layer->GetClipsLastKeyTime();
  range.FrameRate = frameRate;
  (void)ClearChannelClipsInRange(layer, LCT_CUSTOM_MORPH, range);  // its answer is not looked at
  return QV_OK;
}

Result ResetCustomMorphChannels(const std::vector<CTelra*>& roots, float frameRate) {
  for (CTelra* root : roots) {
    // A set, so a mesh is handled once per root however often it is found.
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
        // Read before the clearing below, which removes the clips that hold the weight. An empty
        // buffer gives weight 0.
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
