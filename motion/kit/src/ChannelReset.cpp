/*
 * Clears or trims the animation held in a character's or object's channels, one kind of channel at
 * a time, and puts base keys back where asked. Most functions look up a channel by name and class,
 * remove its clip keys and clips, and report QV_NOTHING or QV_OK when there is none.
 * ClearCharacterAnimationForSave chains them over a character and its accessories, adding optional
 * service callbacks and a viseme hook. That hook leads back to ResetLipSyncChannels once it has
 * been installed.
 */
#include "qv/motion/ChannelReset.h"
#include "qv/motion/PathChannels.h"
#include "qv/motion/SoftPhysicsChannels.h"

#include "ClipPartClear.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "qv/audio/AudioSource.h"
#include "qv/character/CharacterTables.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeights.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/LipSync.h"
#include "qv/motion/SpringClips.h"
#include "qv/physics/SpringChannel.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"

namespace QV {

namespace {

// Upper end of the window when Clear goes over a whole channel instead of a part of it.
constexpr QVTime kOpenEnd = 0x3FFFFFFF;

// Removes the clips that no key names and are not kept.
Result PruneUnusedClips(CRTSClipControl& channel) {
  // With three layers and keys naming clips 0 and 2, only layer 1 is unused and goes, unless it is
  // marked static. Clip ids outside the layer range are ignored.
  std::vector<bool> used(channel.Layers.size(), false);
  for (const CClipKey& k : channel.Keys)
    if (k.ClipID >= 0 && static_cast<std::size_t>(k.ClipID) < used.size()) used[static_cast<std::size_t>(k.ClipID)] = true;
  // Goes backwards so that a removal does not shift the layers still to be tested away from their
  // entries in used and ControlStatic.
  for (std::size_t i = channel.Layers.size(); i-- > 0;) {
    if (used[i] || (i < channel.ControlStatic.size() && channel.ControlStatic[i])) continue;
    QV_TRY(channel.RemoveLayer(channel.Layers[i].Get()));
  }
  return QV_OK;
}

// The filter object counts as lying under itself.
bool UnderFilter(const CSpatial* object, const CSpatial* filter) {
  for (const CSpatial* s = object; s != nullptr; s = s->GetParent())
    if (s == filter) return true;
  return false;
}

CRTSClipControl* Channel(CNode* node, const WString& name) {
  return static_cast<CRTSClipControl*>(FindChannel(node, &name, rtti::CRTSClipControl));
}

Result Trim(CNode* node, const WString& name, const CRtti& plain, std::int32_t from, std::int32_t to, bool open,
            const CSpatial* filter) {
  CRTSClipControl* channel = Channel(node, name);
  // QV_NOTHING tells Clear that there is no channel to go on with, as opposed to QV_OK.
  if (node == nullptr || node->GetControl() == nullptr || channel == nullptr) return QV_NOTHING;
  if (filter != nullptr) {
    auto* link = ObjectCast<CLinkControl>(FindControlOfKind(node, plain));
    if (link == nullptr || link->GetKeys().empty()) return QV_OK;
    bool allInside = true;
    // One key with no link object, or with one outside the filter's subtree, is enough for the
    // trim to go ahead. When all of them lie inside, the channel keeps its keys.
    for (const auto& k : link->GetKeys()) allInside = allInside && k.LinkObject.Get() != nullptr && UnderFilter(k.LinkObject.Get(), filter);
    if (allInside) return QV_OK;
  }
  // Keys have to go before clips, because a clip counts as unused only once no remaining key names
  // it.
  QV_TRY(EraseClipKeysInWindow(*channel, from, to, open));
  QV_TRY(PruneUnusedClips(*channel));
  channel->InvalidateUpdate();
  return QV_OK;
}

Result Clear(CNode* node, const WString& name, const CRtti& plain, bool keepBase, const CSpatial* filter) {
  // keepBase is handed on as the open flag of the window, and whatever key is left at the front is
  // treated below as the base.
  const Result r = Trim(node, name, plain, 0, kOpenEnd, keepBase, filter);
  if (Failed(r) || r == QV_NOTHING) return r;
  CRTSClipControl* channel = Channel(node, name);
  if (!keepBase || channel->Keys.empty()) return QV_OK;
  auto* clip = ObjectCast<CLinkControl>(channel->SourceOf(channel->Keys.front()));
  // A base is worth keeping only if its clip has a link to a real object at time 0. Failing that,
  // the clip keys at time 0 are erased and the clips they used are pruned.
  if (clip == nullptr || clip->GetKeys().empty() || clip->GetKeys().front().Time != 0 ||
      clip->GetKeys().front().LinkObject.Get() == nullptr) {
    // Backwards, since erasing a key moves the later ones down.
    for (std::size_t i = channel->Keys.size(); i-- > 0;)
      if (channel->Keys[i].Time == 0) QV_TRY(EraseClipKey(*channel, i));
    QV_TRY(PruneUnusedClips(*channel));
    channel->InvalidateUpdate();
    return QV_OK;
  }
  QV_TRY(clip->RemoveKeysInRange(0, kOpenEnd, false));
  for (CCustomData* d = clip->GetCustomData(); d != nullptr; d = d->GetNext())
    if (d->IsKindOf(rtti::CClipLinkData)) {
      QV_TRY(clip->RemoveCustomData(d));
      // The loop must not step on from d once it has been removed, so only the first such data
      // object goes.
      break;
    }
  channel->Keys.front().Length = -1;
  channel->SetModified(true);
  return QV_OK;
}

}  // namespace

// For a character only the node named QV_BoneRoot qualifies. In the other listed categories it is
// the topmost node of an object.
bool IsMotionRootNode(const CNode* node) {
  if (node == nullptr) return false;
  const std::uint32_t category = node->GetCustomIdCategory();
  auto* parent = ObjectCast<CNode>(node->GetParent());
  // Nodes of one object share a CustomID, so a parent with a different one, or no parent node,
  // marks the top of the object.
  const bool objectRoot = parent == nullptr || parent->CustomID != node->CustomID;
  if (category == kCharacterCategory) return node->NameRef() == u"QV_BoneRoot";
  if (category == 0x02000000u || category == 0x03000000u || node->IsCustomIdType(0x05000100u)) return objectRoot;
  return false;
}

Result FindRootChannelLayer(const CNode* object, CRTSLayerControl*& out) {
  const WString name = u"RootChannelLayer";
  // A failed lookup leaves out null, so callers can test either the pointer or the result.
  out = static_cast<CRTSLayerControl*>(FindChannel(object, &name, rtti::CRTSLayerControl));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Prefers layer 0 of the root channel layer. The control found directly on the node is used only
// when there is no such layer; a layer 0 without a keyframe interface gives QV_E_BAD_DATA.
Result FindRootTransformControl(const CNode* node, CKeyframeInterface*& out) {
  out = nullptr;
  CRTSLayerControl* layer = nullptr;
  if (Succeeded(FindRootChannelLayer(node, layer))) {
    out = ObjectCast<CKeyframeInterface>(layer->GetLayer(0));
  } else {
    out = static_cast<CKeyframeInterface*>(FindControlOfKind(node, rtti::CKeyframeInterface));
  }
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Counterpart of FindRootTransformControl: in a root channel layer, layer 0 carries the transform
// keys and layer 1 the motion clips. Nodes without that layer are searched for a channel by name.
CMotionClipControl* FindMotionChannel(const CNode* node) {
  CRTSLayerControl* layer = nullptr;
  if (Succeeded(FindRootChannelLayer(node, layer))) return ObjectCast<CMotionClipControl>(layer->GetLayer(1));
  const WString name = u"MotionChannel";
  return static_cast<CMotionClipControl*>(FindChannel(node, &name, rtti::CMotionClipControl));
}

Result ClearMotionClips(CMotionClipControl& channel, bool keepStatic) { return ClearClipPart(channel, channel, keepStatic); }
Result ClearRtsClips(CRTSClipControl& channel, bool keepStatic) { return ClearClipPart(channel, channel, keepStatic); }

// A motion root also loses its own transform keys, and failing to find its transform control ends
// the call before any motion clip is touched. A node without a motion channel is no error.
Result ResetNodeMotion(CNode* node, bool keepStatic) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  if (IsMotionRootNode(node)) {
    CKeyframeInterface* root = nullptr;
    QV_TRY(FindRootTransformControl(node, root));
    QV_TRY(root->RemoveAllKeys());
  }
  if (CMotionClipControl* channel = FindMotionChannel(node)) QV_TRY(ClearMotionClips(*channel, keepStatic));
  return QV_OK;
}

Result TrimLinkChannel(CNode* node, std::int32_t from, std::int32_t to, bool open, const CSpatial* filter) {
  return Trim(node, u"LinkChannel", rtti::CLinkControl, from, to, open, filter);
}
Result TrimTurntableChannel(CNode* node, std::int32_t from, std::int32_t to, bool open, const CSpatial* filter) {
  return Trim(node, u"TurntableChannel", rtti::CTurntableControl, from, to, open, filter);
}
Result ClearLinkChannel(CNode* node, bool keepBase, const CSpatial* filter) {
  return Clear(node, u"LinkChannel", rtti::CLinkControl, keepBase, filter);
}
Result ClearTurntableChannel(CNode* node, bool keepBase, const CSpatial* filter) {
  return Clear(node, u"TurntableChannel", rtti::CTurntableControl, keepBase, filter);
}

// Follows the same filter rule as Trim: the keys stay only if all targets lie at or below the
// filter object. A control without keys passes that test and is left alone.
Result ClearLookAtKeys(CTelra* object, const CSpatial* filter) {
  auto* lookAt = static_cast<CLookAtControl*>(FindControlOfKind(object, rtti::CLookAtControl));
  if (lookAt == nullptr) return QV_NOTHING;
  if (filter != nullptr) {
    bool allInside = true;
    for (const auto& k : lookAt->MutableKeys())
      allInside = allInside && k.TargetObject.Get() != nullptr && UnderFilter(k.TargetObject.Get(), filter);
    if (allInside) return QV_OK;
  }
  QV_TRY(lookAt->RemoveAllKeys());
  lookAt->SetModified(true);
  return QV_OK;
}

// The plain boolean control is cleared only when the object has no boolean channel. Having neither
// still gives QV_OK.
Result ClearBooleanChannel(CTelra* object) {
  const WString name = u"BooleanChannel";
  if (auto* channel = static_cast<CDataClipControl*>(FindChannel(object, &name, rtti::CDataClipControl))) {
    (void)ClearClipPart(*channel, *channel, false);
  } else if (auto* control = static_cast<CBooleanControl*>(FindControlOfKind(object, rtti::CBooleanControl))) {
    control->RemoveAllKeys();
  }
  return QV_OK;
}

Result ClearSpringChannels(CNode* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  const WString name = u"SpringChannel";
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &rtti::CSpringStateClipControl;
  // Only the exact class is wanted, unlike in the collectors that accept subclasses.
  filter.Derived = false;
  std::vector<CBase*> found;
  node->CollectObjectsIf(found, node->CustomID, filter);
  // Holds a reference to each channel while the clips are cleared, and the check against earlier
  // entries keeps a channel found twice from being cleared twice.
  std::vector<CPointer<CSpringStateClipControl>> channels;
  for (CBase* object : found)
    if (auto* channel = ObjectCast<CSpringStateClipControl>(object))
      if (std::none_of(channels.begin(), channels.end(), [&](const auto& c) { return c.Get() == channel; }))
        channels.emplace_back(channel);
  for (const auto& channel : channels) QV_TRY(ClearClipPart(*channel, *channel, false));
  return QV_OK;
}

// Unlike ClearSpringChannels, this searches by class alone, without a name or a CustomID scope.
Result AddSpringBaseKeys(CNode* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  ObjectFilter filter;
  filter.Rtti = &rtti::CSpringStateClipControl;
  filter.Derived = false;
  std::vector<CBase*> found;
  node->CollectObjects(found, filter);
  std::vector<CPointer<CSpringStateClipControl>> channels;
  for (CBase* object : found)
    if (auto* channel = ObjectCast<CSpringStateClipControl>(object))
      if (std::none_of(channels.begin(), channels.end(), [&](const auto& c) { return c.Get() == channel; }))
        channels.emplace_back(channel);
  for (const auto& channel : channels) {
    // A channel that still has keys keeps them; base keys go only into empty ones.
    if (!channel->Keys.empty()) continue;
    auto* data = ObjectCast<CSpringData>(channel->GetControlledObject());
    const CSpringControl* first = data != nullptr ? data->FirstControl() : nullptr;
    // A channel whose data holds no spring control has no state to keep.
    if (first == nullptr) continue;
    SClipRange base;
    base.FrameRate = 6000.0f;
    // Has to come before the lookup at time 0, which needs a clip there to return a key control.
    QV_TRY(PrepareSpringStateClipAtZero(data, base, true));
    QVTime local = 0;
    CSpringStateKeyControl* keys = nullptr;
    QV_TRY(GetSpringKeyControlAtTime(data, 0, local, keys));
    // The key stores on or off from the size of the blend weight: 0.5 and -0.5 both give true,
    // while 0 or 0.000001 gives false.
    QV_TRY(keys->SetKey(CSpringStateKeyControl::CSpringKey(local, std::fabs(first->BlendWeight) >= 1e-5f)));
  }
  return QV_OK;
}

Result ClearCharacterAudio(CNode* character) {
  CPointer<CAudioSource> source;
  // A character without an audio source has nothing to clear, so a failed lookup is not passed on
  // as an error.
  if (Failed(FindAudioSource(source, character))) return QV_NOTHING;
  for (std::uint64_t i = 0; i < source->GetTrackCount(); ++i) {
    CAudioTrack* track = source->GetTrack(i);
    if (track == nullptr) return QV_E_CONTROL_MISSING;
    QV_TRY(track->ClearCues());
    track->SetModified(true);
  }
  // Runs after the cues are gone, because data that a cue still needs would not count as unused.
  return RemoveUnusedAudioData(source.Get(), false);
}

// The order matters in places: base keys for materials follow the clearing of materials, and path
// offsets follow the path keys. The first failing step ends the call and leaves earlier steps in
// effect.
Result ClearCharacterAnimationForSave(CNode* character, std::int32_t morphOption, bool clearMaterials, bool clearAudio,
                                      const SAnimationClearServices& services) {
  if (character == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  // The character and the accessory objects (category 0x0F) below it.
  std::vector<CNode*> objects = {character};
  std::vector<CNode*> walk = {character};
  while (!walk.empty()) {
    CNode* n = walk.back();
    walk.pop_back();
    auto* parent = ObjectCast<CNode>(n->GetParent());
    // Only the top node of an accessory is listed, recognised by a parent with a different
    // CustomID. Its inner nodes are still walked, so accessories attached deeper are found as
    // well.
    if (n != character && n->GetCustomIdCategory() == 0x0F000000u && (parent == nullptr || parent->CustomID != n->CustomID))
      objects.push_back(n);
    // The walk uses a stack, so children are pushed last to first and come off in their original
    // order.
    for (std::size_t i = n->GetChildCount(); i-- > 0;)
      if (auto* c = ObjectCast<CNode>(n->GetChild(i))) walk.push_back(c);
  }
  std::vector<CBase*> spatials;
  for (CNode* object : objects) QV_TRY(CollectSpatialsInSubtree(object, spatials));
  for (CBase* s : spatials) {
    auto* spatial = static_cast<CSpatial*>(s);
    QV_TRY(ClearBooleanChannel(spatial));
    QV_TRY(ClearLookAtKeys(spatial, nullptr));
  }
  // A character without a bone root skips the link, turntable and path steps but still goes
  // through the rest.
  if (CNode* boneRoot = FindBoneRoot(character)) {
    QV_TRY(ClearLinkChannel(boneRoot, true, nullptr));
    QV_TRY(ClearTurntableChannel(boneRoot, true, nullptr));
    // A bone root without a path control has no offset keys to clear.
    const Result path = ClearPathKeys(boneRoot);
    QV_TRY(path);
    // Needs QV_OK exactly, since a result such as QV_NOTHING passes QV_TRY without any path keys
    // having been cleared.
    if (path == QV_OK) QV_TRY(ClearPathOffsetKeys(boneRoot));
  }
  QV_TRY(ClearSpringChannels(character));
  QV_TRY(ClearSoftPhysicsChannels(character));
  // Each service is optional, and an unset callback skips its step.
  if (services.ClearSpringAndSoftChannels) QV_TRY(services.ClearSpringAndSoftChannels(*character));
  CCharacterBoneCatalog catalog;
  catalog.SetCharacter(character, false, false);
  std::set<CNode*> bones;
  QV_TRY(catalog.CollectMotionBones(bones));
  // The false argument means that static clips are not kept either.
  for (CNode* bone : bones) QV_TRY(ResetNodeMotion(bone, false));
  if (services.ResetCustomMorphChannels)
    for (CNode* object : objects) QV_TRY(services.ResetCustomMorphChannels(*object, morphOption));
  if (clearMaterials) {
    for (CNode* object : objects) QV_TRY(ClearMaterialAnimation(object));
    QV_TRY(AddMaterialBaseKeys(character));
  }
  if (clearAudio) QV_TRY(ClearCharacterAudio(character));
  if (IsSupportedCharacterType(character) && services.ClearEffectorAndReachClips)
    QV_TRY(services.ClearEffectorAndReachClips(*character));
  if (services.ClearFacialAnimation) QV_TRY(services.ClearFacialAnimation(*character));
  // The hook's result is dropped on purpose, so trouble in the viseme channels does not turn a
  // finished clear into a failure.
  if (const VisemeChannelResetHookFn& reset = VisemeChannelResetHook()) (void)reset(character);
  return QV_OK;
}

Result ResetLipSyncChannels(CNode* character, bool keepMarked, bool resetFacialWeights, bool resetVisemes) {
  const Result r = ClearLipSyncAnimation(character, keepMarked, resetFacialWeights, resetVisemes);
  // QV_NOTHING ends the call here too: the node walk happens only after a plain QV_OK and when
  // visemes are to be reset.
  if (r != QV_OK || !resetVisemes) return r;
  // Viseme transform channels kept straight on the face's nodes go too.
  const WString name(kVisemeChannelName);
  std::vector<CNode*> walk = {character};
  while (!walk.empty()) {
    CNode* n = walk.back();
    walk.pop_back();
    // Nodes without a channel of that name are passed over, and keepMarked decides whether static
    // clips survive.
    if (CRTSClipControl* channel = Channel(n, name)) QV_TRY(ClearRtsClips(*channel, keepMarked));
    for (std::size_t i = n->GetChildCount(); i-- > 0;)
      if (auto* c = ObjectCast<CNode>(n->GetChild(i))) walk.push_back(c);
  }
  return QV_OK;
}

Result InstallVisemeChannelResetHook() {
  // Connects the last step of ClearCharacterAnimationForSave to ResetLipSyncChannels, with static
  // clips kept and both facial weights and visemes reset.
  return SetVisemeChannelResetHook([](CNode* node) { return ResetLipSyncChannels(node, true, true, true); });
}

}  // namespace QV
