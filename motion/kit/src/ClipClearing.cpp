#include "qv/motion/ClipClearing.h"

#include <map>
#include <vector>

#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/materials/MaterialControls.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/LipSync.h"
#include "qv/motion/MotionApply.h"
#include "qv/motion/MotionClips.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Every control of the object's chain of exactly the class, with the name
// when one is given.
template <class T>
std::vector<T*> ChainControls(const CTelra& object, const WString* name) {
  std::vector<T*> out;
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti() && (name == nullptr || c->NameRef() == *name)) out.push_back(static_cast<T*>(c));
  return out;
}

template <class T>
Result RemoveFromEach(const CTelra& object, const WString* name, Result (*remove)(T&, const SClipRange&),
                      const SClipRange& range) {
  for (T* channel : ChainControls<T>(object, name)) QV_TRY(remove(*channel, range));
  return QV_OK;
}

// The range the facial steps clear with: transitions of 1200, a null name
// made empty, and clips counted from their own start.
SClipRange Derived(const SClipRange& range) {
  SClipRange d = range;
  d.TransitionRange = 1200;
  if (d.Name == nullptr) d.Name = u"";
  d.Flags |= kClipRangeFromOwnStart;
  return d;
}

Result ClearBodyMotion(CBase* object, const SClipRange& range) {
  auto* node = ObjectCast<CNode>(object);
  if (node == nullptr) return QV_E_INVALID_ARG;
  CNode* root = nullptr;
  QV_TRY(FindSkeletonRootOfNode(node, root));
  std::vector<CBase*> nodes;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  root->CollectObjectsIf(nodes, root->CustomID, filter);
  for (CBase* b : nodes) {
    CMotionClipControl* channel = nullptr;
    if (Failed(GetMotionChannel(static_cast<CNode*>(b), channel))) continue;  // a node without motion channel
    QV_TRY(RemoveMotionClipsInRange(*channel, range));
  }
  if (!IsSupportedCharacterType(node)) return QV_OK;
  const SMotionEffectorServices& effectors = MotionEffectorServices();
  if (!effectors.CollectClips || !effectors.RemoveClipsInRange) return QV_OK;  // no IK: no effector clips
  std::vector<CEffectorClipControl*> clips;
  const Result r = effectors.CollectClips(node, clips);
  if (Failed(r)) return r;
  for (CEffectorClipControl* clip : clips)
    if (clip != nullptr) QV_TRY(effectors.RemoveClipsInRange(*clip, range));
  return QV_OK;
}

Result ClearLinkClips(CBase* object, const SClipRange& range) {
  auto* node = ObjectCast<CNode>(object);
  if (node == nullptr) return QV_E_INVALID_ARG;
  CTelra* target = node;
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category == kCharacterCategory)
    target = FindBoneRoot(node);
  else if (category == 0x09000000u)
    target = node->GetChildCount() > 0 ? node->GetChild(0) : nullptr;
  else if (category == 0x0E000000u)
    return QV_OK;
  CRTSClipControl* channel = nullptr;
  QV_TRY(FindLinkChannel(target, channel));
  return RemoveRtsClipsInRange(*channel, range);
}

Result ClearFacialWeightClips(CBase* object, const SClipRange& range) {
  auto* node = ObjectCast<CNode>(object);
  CFacialWeightObject* weights = nullptr;
  if (node == nullptr || Failed(GetFacialWeightObject(node, weights)) || weights == nullptr) return QV_OK;
  auto* clips = ObjectCast<CFacialWeightClipControl>(weights->GetWeightControl(0));
  if (clips == nullptr) return QV_OK;
  return RemoveFacialWeightClipsInRange(*clips, Derived(range));
}

}  // namespace

const char16_t* GetReachChannelName(std::int32_t kind) {
  static const std::map<std::int32_t, const char16_t*> names = {
      {200, u"ReachChannelLeftHand"},  {201, u"ReachChannelRightHand"}, {202, u"ReachChannelLeftFoot"},
      {203, u"ReachChannelRightFoot"}, {204, u"ReachChannelHip"},       {205, u"ReachChannelNeck"},
      {206, u"ReachChannelLeftToe"},   {207, u"ReachChannelRightToe"},  {208, u"ReachChannelLeftElbow"},
      {209, u"ReachChannelRightElbow"}, {210, u"ReachChannelLeftKnee"}, {211, u"ReachChannelRightKnee"},
      {212, u"ReachChannelHead"},
  };
  auto it = names.find(kind);
  return it == names.end() ? nullptr : it->second;
}

Result ClearObjectClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  auto* telra = ObjectCast<CTelra>(object);
  switch (kind) {
    case LCT_ANIMATION:
      return ClearBodyMotion(object, range);
    case LCT_LINK:
      return ClearLinkClips(object, range);
    case LCT_BOOLEAN: {
      if (telra == nullptr) return QV_E_INVALID_ARG;
      const WString name = u"BooleanChannel";
      return RemoveFromEach<CDataClipControl>(*telra, &name, &RemoveDataClipsInRange, range);
    }
    case LCT_AUDIO:
      if (auto* node = ObjectCast<CNode>(object))
        return TrimAudioCuesAtRange(node, range.Start, range.End, (range.Flags & kClipRangeExclusive) != 0);
      return QV_E_INVALID_ARG;
    case LCT_EXPRESSION:
      return ClearFacialWeightClips(object, range);
    case LCT_MATERIAL_LIGHT:
      if (telra == nullptr) return QV_E_INVALID_ARG;
      return RemoveFromEach<CMaterialLightClipControl>(*telra, nullptr, &RemoveMaterialClipsInRange, range);
    case LCT_MATERIAL_TEXTURE_WEIGHT:
      if (telra == nullptr) return QV_E_INVALID_ARG;
      return RemoveFromEach<CMaterialTextureClipControl>(*telra, nullptr, &RemoveMaterialClipsInRange, range);
    case LCT_MATERIAL_UV:
      if (telra == nullptr) return QV_E_INVALID_ARG;
      return RemoveFromEach<CMaterialUvClipControl>(*telra, nullptr, &RemoveMaterialUvClipsInRange, range);
    case LCT_CUSTOM_MORPH:
      if (auto* morph = ObjectCast<CMorphWeightClipControl>(object)) return RemoveMorphWeightClipsInRange(*morph, range);
      return QV_E_INVALID_ARG;
    default:
      break;
  }
  if (kind >= LCT_REACH_FIRST && kind <= LCT_REACH_LAST_CLEARED) {
    auto* node = ObjectCast<CNode>(object);
    if (node == nullptr || !IsSupportedCharacterType(node)) return QV_OK;
    const SMotionEffectorServices& services = MotionEffectorServices();
    if (!services.RemoveReachClipsInRange) return QV_E_BAD_DATA;  // no IK: no reach channel
    return services.RemoveReachClipsInRange(node, kind, range);
  }
  return QV_OK;
}

Result ClearChannelClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range, std::set<CBase*>* baked) {
  (void)baked;
  if (range.KeepSelf) return QV_OK;
  return ClearObjectClipsInRange(object, kind, range);
}

}  // namespace QV
