/*
 * Removes clips of a given kind from an object within a time range, together with the clips linked
 * to them on other objects. ClearChannelClipsInRange drives the work: it gathers link records
 * through GatherClipLinksInRange, clears each linked partner at the linked clip's start, and
 * finally clears the object itself. ClearObjectClipsInRange does the removal for one object and
 * one kind without following links. Both the gathering and the clearing side choose their channel
 * by a switch over the same kinds, so a kind added to one usually needs a look at the other.
 */
#include "qv/motion/ClipClearing.h"

#include <map>
#include <new>
#include <set>
#include <vector>

#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/LightControls.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/BooleanChannel.h"
#include "qv/motion/ChannelCollections.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/LipSync.h"
#include "qv/motion/MotionApply.h"
#include "qv/motion/MotionClips.h"
#include "qv/motion/PhysicsChannels.h"
#include "qv/renderscene/GiControls.h"
#include "qv/renderscene/IblImageControls.h"
#include "qv/scene/Node.h"
#include "ClipLinkKinds.h"

namespace QV {

namespace {

// Every control of the object's chain of exactly the class, with the name
// when one is given.
template <class T>
std::vector<T*> ChainControls(const CTelra& object, const WString* name) {
  // The result is a snapshot, so callers can edit the channels without walking the chain at the
  // same time. The exact class test is what makes the static_cast valid.
  std::vector<T*> out;
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti() && (name == nullptr || c->NameRef() == *name)) out.push_back(static_cast<T*>(c));
  return out;
}

// Stops at the first failure; channels handled before it stay cleared.
template <class T>
Result RemoveFromEach(const CTelra& object, const WString* name, Result (*remove)(T&, const SClipRange&),
                      const SClipRange& range) {
  for (T* channel : ChainControls<T>(object, name)) QV_TRY(remove(*channel, range));
  return QV_OK;
}

// The range the facial steps clear with: transitions of 1200, a null name
// made empty, and clips counted from their own start.
SClipRange Derived(const SClipRange& range) {
  // Works on a copy because the caller may still need the original: the viseme step is given both.
  SClipRange d = range;
  d.TransitionRange = 1200;
  if (d.Name == nullptr) d.Name = u"";
  d.Flags |= kClipRangeFromOwnStart;
  return d;
}

// Runs in two stages: first the motion channels of the nodes collected from the skeleton root,
// then, for supported character types, the effector clips supplied by the registered services.
Result ClearBodyMotion(CBase* object, const SClipRange& range) {
  auto* node = ObjectCast<CNode>(object);
  if (node == nullptr) return QV_E_INVALID_ARG;
  CNode* root = nullptr;
  // The collection starts at the skeleton root rather than at the given node, so passing any bone
  // clears the motion of the whole skeleton.
  QV_TRY(FindSkeletonRootOfNode(node, root));
  std::vector<CBase*> nodes;
  // The filter admits CNode and classes derived from it, which the static_cast in the loop relies
  // on.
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

// Where the link channel sits depends on the node's category: a character keeps it on its bone
// root, category 0x09000000 on its first child, and the remaining ones on the node itself.
// Category 0x0E000000 has nothing to clear and succeeds.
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
  // The target may be null here, for instance when a node has no child; the lookup then returns
  // QV_E_CONTROL_MISSING.
  QV_TRY(FindLinkChannel(target, channel));
  return RemoveRtsClipsInRange(*channel, range);
}

// Every missing piece on the way to the clips counts as nothing to clear and gives QV_OK.
// GatherFacialWeightLinks is stricter and reports missing weights as bad data.
Result ClearFacialWeightClips(CBase* object, const SClipRange& range) {
  auto* node = ObjectCast<CNode>(object);
  CFacialWeightObject* weights = nullptr;
  if (node == nullptr || Failed(GetFacialWeightObject(node, weights)) || weights == nullptr) return QV_OK;
  auto* clips = ObjectCast<CFacialWeightClipControl>(weights->GetWeightControl(0));
  if (clips == nullptr) return QV_OK;
  return RemoveFacialWeightClipsInRange(*clips, Derived(range));
}

// The emit channel of the first particle effect that the object's find
// reaches (the object itself included).
Result ClearPopcornFxEmitClips(CBase& object, const SClipRange& range) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CPopcornFx;
  CControl* channel = nullptr;
  QV_TRY(FindPopcornFxEmitChannel(ObjectCast<CTelra>(object.FindObject(filter)), channel));
  // The lookup matches exactly CDataClipControl, so the static_cast holds.
  return RemoveDataClipsInRange(*static_cast<CDataClipControl*>(channel), range);
}

}  // namespace

// Known kinds run from 200 to 212; others give null, which the caller must test for. The returned
// names are literals, so they stay valid and must not be freed.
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

// An object of the wrong class for its kind mostly gives QV_E_INVALID_ARG, while an unknown kind
// does nothing and succeeds. That lets ClearChannelClipsInRange pass on whatever link type a
// record holds.
Result ClearObjectClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  // Null when the object is no CTelra; the cases that dereference it test it first.
  auto* telra = ObjectCast<CTelra>(object);
  switch (kind) {
    case LCT_ANIMATION:
      return ClearBodyMotion(object, range);
    case LCT_LINK:
      return ClearLinkClips(object, range);
    case LCT_BOOLEAN: {
      if (telra == nullptr) return QV_E_INVALID_ARG;
      // A node is cleared with all its parts, any other object only through the named channels of
      // its own chain.
      if (auto* node = ObjectCast<CNode>(object)) {
        // The channels of every part of the node.
        std::set<CDataClipControl*> channels;
        QV_TRY(CollectBooleanChannels(node, channels));
        for (CDataClipControl* channel : channels) QV_TRY(RemoveDataClipsInRange(*channel, range));
        return QV_OK;
      }
      const WString name = u"BooleanChannel";
      return RemoveFromEach<CDataClipControl>(*telra, &name, &RemoveDataClipsInRange, range);
    }
    case LCT_PARTICLE:
      return ClearParticleClips(object, range);
    case LCT_AUDIO:
      // The audio step takes plain times and a flag instead of the range, so the range's name and
      // transition are not used here.
      if (auto* node = ObjectCast<CNode>(object))
        return TrimAudioCuesAtRange(node, range.Start, range.End, (range.Flags & kClipRangeExclusive) != 0);
      return QV_E_INVALID_ARG;
    case LCT_VISEME:
      return ClearVisemeClips(object, range, Derived(range));
    case LCT_EXPRESSION:
      return ClearFacialWeightClips(object, range);
    case LCT_SPRING_STATE:
      return ClearSpringClips(object, range);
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
      // For this kind the object passed in is the clip control itself, not the object that owns
      // it. The image clips below work the same way.
      if (auto* morph = ObjectCast<CMorphWeightClipControl>(object)) return RemoveMorphWeightClipsInRange(*morph, range);
      return QV_E_INVALID_ARG;
    case LCT_GI: {
      // The first GI clip control of the object's chain; without one there
      // is nothing to clear.
      if (telra == nullptr) return QV_E_INVALID_ARG;
      const std::vector<CGiClipControl*> clips = ChainControls<CGiClipControl>(*telra, nullptr);
      return clips.empty() ? QV_OK : RemoveSpringClipsInRange(*clips.front(), range);
    }
    case LCT_IMAGE_CLIP:
      if (auto* ibl = ObjectCast<CIblImageClipControl>(object)) return RemoveImageClipsInRange(*ibl, range);
      if (auto* substance = ObjectCast<CSubstanceClipControl>(object)) return RemoveImageClipsInRange(*substance, range);
      return QV_E_INVALID_ARG;
    case LCT_PHYSICS:
      return ClearRigidStateClipsInRange(object, range);
    case LCT_ROPE_CONSTRAINT:
      return ClearRopeConstraintClipsInRange(object, range);
    case LCT_AMBIENT_LIGHT: {
      CAmbientLightClipControl* clips = nullptr;
      // A null telra may be passed on, since the lookup accepts it and answers QV_E_BAD_DATA.
      QV_TRY(FindAmbientLightClipControl(telra, clips));
      return RemoveReachClipsInRange(*clips, range);
    }
    case LCT_CAMERA_LENS: {
      // As the transform clips, the lens clips sit on the parent.
      auto* spatial = ObjectCast<CSpatial>(object);
      std::set<CBase*> clips;
      // The set yields each control once, and it is filled before the first removal.
      QV_TRY(CollectCameraFovClipControls(spatial != nullptr ? spatial->GetParent() : nullptr, clips));
      for (CBase* c : clips) QV_TRY(RemoveSpringClipsInRange(*static_cast<CCameraFovClipControl*>(c), range));
      return QV_OK;
    }
    case LCT_POPCORNFX_EMIT:
      return ClearPopcornFxEmitClips(*object, range);
    case LCT_CAMERA_TRANSFORM: {
      // The camera clips sit on the parent of the camera's placement node.
      auto* spatial = ObjectCast<CSpatial>(object);
      std::set<CRTSClipControl*> clips;
      QV_TRY(CollectCameraRtsClipControls(spatial != nullptr ? spatial->GetParent() : nullptr, clips));
      for (CRTSClipControl* c : clips) QV_TRY(RemoveRtsClipsInRange(*c, range));
      return QV_OK;
    }
    default:
      break;
  }
  // The reach kinds form a contiguous span of values, so they are tested as a range after the
  // switch. Both ends are included.
  if (kind >= LCT_REACH_FIRST && kind <= LCT_REACH_LAST_CLEARED) {
    auto* node = ObjectCast<CNode>(object);
    // Objects that cannot have reach channels succeed without any work.
    if (node == nullptr || !IsSupportedCharacterType(node)) return QV_OK;
    const SMotionEffectorServices& services = MotionEffectorServices();
    if (!services.RemoveReachClipsInRange) return QV_E_BAD_DATA;  // no IK: no reach channel
    return services.RemoveReachClipsInRange(node, kind, range);
  }
  return QV_OK;
}

namespace {

// The collection of each clip channel in the chain (of exactly the class,
// with the name when one is given); the first failure ends it.
template <class T>
Result GatherFromEach(const CTelra& object, const WString* name,
                      Result (*collect)(T&, const SClipRange&, bool, SClipLinks&), const SClipRange& range,
                      bool useTransitionRange, SClipLinks& out) {
  for (T* channel : ChainControls<T>(object, name)) QV_TRY(collect(*channel, range, useTransitionRange, out));
  return QV_OK;
}

bool IsObjectCategory(const CNode& node) {
  const std::uint32_t category = node.GetCustomIdCategory();
  return category == kCharacterCategory || category == 0x02000000u || category == 0x03000000u;
}

// Unlike ClearBodyMotion, which skips a node without a motion channel, this stops with an error
// when a listed bone has none.
Result GatherBodyMotionLinks(CNode& node, const SClipRange& range, SClipLinks& out) {
  // QV_NOTHING is not a failure: ClearChannelClipsInRange carries on with an empty list of links.
  if (!IsObjectCategory(node)) return QV_NOTHING;
  CCharacterBoneCatalog catalog;
  catalog.SetCharacter(&node, false, false);
  std::vector<CNode*> bones;
  QV_TRY(catalog.CollectMotionBones(bones));
  for (CNode* bone : bones) {
    // The pivot node is skipped before its channel is requested, as a missing channel would end
    // the whole gathering.
    if (bone == nullptr || bone->NameRef() == u"_Object_Pivot_Node_") continue;
    CMotionClipControl* channel = nullptr;
    QV_TRY(GetMotionChannel(bone, channel));
    QV_TRY(CollectMotionClipLinks(*channel, range, true, out));
  }
  return QV_OK;
}

// The node whose "LinkChannel" holds the object's link clips; 1 when the
// object's kind has none.
Result LinkTargetOf(CNode& node, CTelra*& target) {
  target = nullptr;
  // The camera is recognised by its exact class before any category is looked at, so its CustomID
  // plays no part.
  if (&node.GetRtti() == &rtti::CCamera) {
    target = &node;
    return QV_OK;
  }
  switch (node.GetCustomIdCategory()) {
    case 0x09000000u:
      target = node.GetChildCount() > 0 ? node.GetChild(0) : nullptr;
      break;
    case 0x08000000u: {
      // Dropping the low byte compares whole blocks of ids: 0x08000312 becomes 0x08000300 and
      // 0x080004FF becomes 0x08000400, so both are excluded, while 0x08000500 is not.
      const std::uint32_t type = node.CustomID & 0xFFFFFF00u;
      if (type >= 0x08000300u && type <= 0x08000400u) return QV_NOTHING;
      target = &node;
      break;
    }
    case kCharacterCategory:
      target = FindBoneRoot(&node);
      break;
    case 0x02000000u:
    case 0x04000000u:
    case 0x0A000000u:
      target = &node;
      break;
    default:
      return QV_NOTHING;
  }
  // Only the first child and the bone root can be null here; a kind that should have a link target
  // but lacks it is bad data, not QV_NOTHING.
  return target != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GatherFacialWeightLinks(CNode& node, const SClipRange& range, SClipLinks& out) {
  if (!IsSupportedCharacterType(&node)) return QV_NOTHING;
  if (FindBoneRoot(&node) == nullptr) return QV_E_BAD_DATA;
  CFacialWeightObject* weights = nullptr;
  QV_TRY(GetFacialWeightObject(&node, weights));
  if (weights == nullptr) return QV_E_BAD_DATA;
  // Weights without a clip control are valid and simply add no links.
  if (auto* clips = ObjectCast<CFacialWeightClipControl>(weights->GetWeightControl(0)))
    QV_TRY(CollectFacialWeightClipLinks(*clips, range, true, out));
  return QV_OK;
}

}  // namespace

// Appends to the output and leaves the clips as they are. An object of the wrong class gives
// QV_NOTHING for most kinds, where ClearObjectClipsInRange would report an invalid argument.
Result GatherClipLinksInRange(CBase* object, std::int32_t kind, const SClipRange& range, SClipLinks& out) {
  auto* node = ObjectCast<CNode>(object);
  auto* telra = ObjectCast<CTelra>(object);
  // The containers filled below can throw when memory runs out; the catch turns that into a result
  // code, so the caller need not handle that exception.
  try {
    switch (kind) {
      case LCT_ANIMATION:
        return node != nullptr ? GatherBodyMotionLinks(*node, range, out) : QV_NOTHING;
      case LCT_LINK:
      case LCT_CAMERA_LINK: {
        if (node == nullptr) return QV_NOTHING;
        CTelra* target = nullptr;
        const Result found = LinkTargetOf(*node, target);
        // Tested against QV_OK rather than for failure, because QV_NOTHING comes with a null
        // target and must not reach the channel lookup.
        if (found != QV_OK) return found;
        CRTSClipControl* channel = nullptr;
        QV_TRY(FindLinkChannel(target, channel));
        return CollectRtsClipLinks(*channel, range, false, out);
      }
      case LCT_BOOLEAN: {
        if (telra == nullptr) return QV_NOTHING;
        const WString name = u"BooleanChannel";
        return GatherFromEach<CDataClipControl>(*telra, &name, &CollectDataClipLinks, range, false, out);
      }
      case LCT_PARTICLE:
        return GatherParticleClipLinks(object, range, out);
      case LCT_AUDIO:
        return node != nullptr ? GatherAudioCueLinks(*node, range, out) : QV_NOTHING;
      case LCT_PHYSICS:
        return GatherRigidStateClipLinks(object, range, out);
      case LCT_VISEME:
        return node != nullptr ? GatherVisemeClipLinks(*node, range, out) : QV_NOTHING;
      case LCT_EXPRESSION:
        return node != nullptr ? GatherFacialWeightLinks(*node, range, out) : QV_NOTHING;
      case LCT_SPRING_STATE:
        return GatherSpringClipLinks(object, range, out);
      case LCT_MATERIAL_LIGHT:
        if (telra == nullptr) return QV_NOTHING;
        return GatherFromEach<CMaterialLightClipControl>(*telra, nullptr, &CollectMaterialClipLinks, range, false, out);
      case LCT_MATERIAL_TEXTURE_WEIGHT:
        if (telra == nullptr) return QV_NOTHING;
        return GatherFromEach<CMaterialTextureClipControl>(*telra, nullptr, &CollectMaterialClipLinks, range, false,
                                                           out);
      case LCT_MATERIAL_UV:
        if (telra == nullptr) return QV_NOTHING;
        return GatherFromEach<CMaterialUvClipControl>(*telra, nullptr, &CollectMaterialUvClipLinks, range, false, out);
      case LCT_CUSTOM_MORPH:
        if (auto* morph = ObjectCast<CMorphWeightClipControl>(object))
          return CollectMorphWeightClipLinks(*morph, range, true, out);
        return QV_NOTHING;
      case LCT_CAMERA_LENS: {
        std::set<CBase*> clips;
        // Collects from the object as given, whereas the clearing side starts from the object's
        // parent.
        const Result found = CollectCameraFovClipControls(object, clips);
        if (found != QV_OK) return found;
        for (CBase* c : clips) QV_TRY(CollectSpringClipLinks(*static_cast<CCameraFovClipControl*>(c), range, false, out));
        return QV_OK;
      }
      case LCT_CAMERA_TRANSFORM: {
        std::set<CRTSClipControl*> clips;
        const Result found = CollectCameraRtsClipControls(telra, clips);
        if (found != QV_OK) return found;
        for (CRTSClipControl* c : clips) QV_TRY(CollectRtsClipLinks(*c, range, false, out));
        return QV_OK;
      }
      default:
        // The other kinds hold no linked clips.
        return QV_NOTHING;
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

// The order matters: links are read while the object's own clips still exist, partners are cleared
// next, and the object comes last. The first failure ends the call, and what was cleared up to
// then stays cleared.
Result ClearChannelClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range, std::set<CBase*>* baked) {
  SClipLinks links;
  const Result gathered = GatherClipLinksInRange(object, kind, range, links);
  // Only failures stop here. QV_NOTHING goes on, so a kind without links still has its own clips
  // cleared below.
  if (Failed(gathered)) return gathered;
  // Clearing a partner may drop the clip that holds a record, and with it
  // the record: the records are held, and each one's pairs taken first.
  std::vector<CPointer<CClipLinkData>> held(links.Links.begin(), links.Links.end());
  // Links and Times run in parallel, one start time for each record; the loop ends with the
  // shorter of the two.
  for (std::size_t i = 0; i < held.size() && i < links.Times.size(); ++i) {
    // The partners are cleared in the one frame where the linked clip starts.
    SClipRange at = range;
    // For a range of 0 to 6000 and a linked clip starting at 2400, the partner is cleared from
    // 2400 to 2400, not over the whole range. The copy keeps the remaining settings, such as the
    // flags and the name.
    at.Start = at.End = links.Times[i];
    at.TransitionRange = 1200;
    std::vector<std::pair<CPointer<CBase>, std::int32_t>> pairs;
    // Links whose object is gone are skipped. The pairs hold their partners, so clearing one
    // cannot destroy another that is still waiting its turn.
    for (std::size_t j = 0; j < held[i]->GetLinkCount(); ++j)
      if (CBase* partner = held[i]->GetLinkedObject(j)) pairs.emplace_back(partner, held[i]->GetLinkType(j));
    for (const auto& [partner, type] : pairs) {
      // Calls the function that follows no links, so a partner's own partners are left alone and
      // two objects linked to each other cannot cause endless recursion.
      QV_TRY(ClearObjectClipsInRange(partner.Get(), type, at));
      // Records a partner only after it was cleared without failure, and just once even if several
      // links lead to it. The set stores plain pointers and does not keep the partners alive after
      // the call.
      if (baked != nullptr) {
        try {
          baked->insert(partner.Get());
        } catch (const std::bad_alloc&) {
          return QV_E_OUT_OF_MEMORY;
        }
      }
    }
  }
  // With KeepSelf set only the partners lose clips; the object's own clips in the range stay.
  if (range.KeepSelf) return QV_OK;
  return ClearObjectClipsInRange(object, kind, range);
}

}  // namespace QV
