/*
 * Fits clip range operations for morph weight, link and material channels to simple calls that
 * take a target and an SClipRange. The material functions share one template that collects the
 * matching channels below an object and appends a clip to each. The link function first clears the
 * range on the object root, then appends a fresh clip to the node's own channel.
 */
#include "qv/motion/ClipClearing.h"

#include "qv/control/RTSClipControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/materials/MaterialControls.h"
#include "qv/motion/ChannelCollections.h"
#include "qv/motion/ChannelTree.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

template <class Channel>
Result AppendToEach(Result (*collect)(CBase*, std::set<CBase*>&), Result (*append)(Channel&, const SClipRange&),
                    CBase* object, const SClipRange& range) {
  // The set holds a channel once even if the collector meets it again, so it gets one clip.
  std::set<CBase*> channels;
  const Result r = collect(object, channels);
  if (Failed(r)) return r;
  // The cast is unchecked, so collect and append must be paired for the same Channel type.
  for (CBase* c : channels) QV_TRY(append(*static_cast<Channel*>(c), range));
  return QV_OK;
}

}  // namespace

Result PrepareMorphWeightClipAt(CMorphWeightClipControl& channel, const SClipRange& range, bool withKeyControl) {
  return PrepareMorphWeightClip(channel, range, range.TransitionRange, withKeyControl);
}

Result ResetLinkChannelAt(CTelra* node, const SClipRange& range) {
  if (node == nullptr) return QV_E_INVALID_ARG;
  auto* climb = ObjectCast<CNode>(node);
  // An object that is spatial but no CNode starts the climb at its parent.
  if (climb == nullptr)
    if (auto* spatial = ObjectCast<CSpatial>(node)) climb = ObjectCast<CNode>(spatial->GetParent());
  if (climb != nullptr) {
    CNode* root = climb->GetObjectRoot();
    if (root->GetCustomIdCategory() != 0x0C000000u) QV_TRY(ClearChannelClipsInRange(root, LCT_LINK, range));
  }
  CRTSClipControl* channel = nullptr;
  QV_TRY(FindLinkChannel(node, channel));
  // The caller's range is const, so the zero transition and the non-null name go into a copy.
  SClipRange local = range;
  local.TransitionRange = 0;
  if (local.Name == nullptr) local.Name = u"";
  QV_TRY(AppendLinkClip(*channel, local));
  return QV_OK;
}

Result AppendMaterialLightClips(CBase* object, const SClipRange& range) {
  return AppendToEach<CMaterialLightClipControl>(&CollectMaterialLightClipControls, &AppendMaterialLightClip, object,
                                                 range);
}

Result AppendMaterialTextureClips(CBase* object, const SClipRange& range) {
  return AppendToEach<CMaterialTextureClipControl>(&CollectMaterialTextureClipControls, &AppendMaterialTextureClip,
                                                   object, range);
}

Result AppendMaterialUvClips(CBase* object, const SClipRange& range) {
  return AppendToEach<CMaterialUvClipControl>(&CollectMaterialUvClipControls, &AppendMaterialUvClip, object, range);
}

}  // namespace QV
