/*
 * Gathers the links of spring, particle, viseme and audio cue clips within a time range, and
 * clears the spring, particle and viseme clips there. Each operation first finds the channels or
 * audio track that belong to the object, then hands them to a range helper or walks the cues
 * itself. Gathered links are appended to the caller's SClipLinks, so several kinds can share one
 * list. QV_NOTHING reports that a kind does not apply to the object, as distinct from a failure.
 */
#include "ClipLinkKinds.h"

#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "qv/audio/AudioSource.h"
#include "qv/audio/AudioTrack.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/RTSClipControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/LipSync.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

Result SpringChannelOf(CBase* object, CSpringStateClipControl*& out) {
  out = nullptr;
  CControl* channel = nullptr;
  QV_TRY(FindSpringChannel(ObjectCast<CTelra>(object), channel));
  // The cast is unchecked and relies on FindSpringChannel yielding a spring state clip control.
  out = static_cast<CSpringStateClipControl*>(channel);
  return QV_OK;
}

// The "ParticleChannel" of every particle system below the object, in the
// order of the systems' object ids.
Result ParticleChannelsOf(CBase* object, std::vector<CDataClipControl*>& out) {
  std::set<CBase*> systems;
  const Result collected = CollectParticlesIntoSet(systems, object, ObjectFilter());
  if (Failed(collected)) return collected;
  // The set is ordered by pointer address, which can differ between runs, so it is copied out and
  // sorted.
  std::vector<CBase*> ordered(systems.begin(), systems.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const CBase* a, const CBase* b) { return a->GetNorqID() < b->GetNorqID(); });
  for (CBase* system : ordered) {
    CControl* channel = nullptr;
    QV_TRY(FindParticleChannel(static_cast<CTelra*>(system), channel));
    out.push_back(static_cast<CDataClipControl*>(channel));
  }
  return QV_OK;
}

// Whether a cue starting at `start` lies in the range, by frames.
bool CueStartsInRange(QVTime start, const SClipRange& range) {
  // Comparing frames makes times within one frame count as equal. At 30 frames a second a range of
  // 0 to 1000 ticks covers frames 0 to 5; a cue at 1000 is inside, unless the range is exclusive,
  // which drops both border frames.
  const float rate = EffectiveFrameRate(range.FrameRate);
  const std::int32_t e = FrameOfTime(range.Start, rate), f = FrameOfTime(range.End, rate);
  const std::int32_t s = FrameOfTime(start, rate);
  if (range.Flags & kClipRangeExclusive) return s > e && s < f;
  return s >= e && s <= f;
}

QVTime CueStart(CAudioCueBase& cue) {
  CAudioTiming timing;
  cue.ComputeTiming(timing);
  return timing.Start;
}

template <class T>
T* FindExactlyNamed(CBase* from, const WString& name) {
  if (from == nullptr) return nullptr;
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &T::Rtti();
  CBase* found = from->FindObject(filter);
  // Demands the exact type, so an object of a class derived from T gives null.
  return found != nullptr && &found->GetRtti() == &T::Rtti() ? static_cast<T*>(found) : nullptr;
}

// Step 1 of the viseme clearing: the viseme channel of every face layer
// below the face node.
Result ClearFaceLayerVisemes(CNode& face, const SClipRange& derived) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CNode;
  filter.Derived = true;
  std::vector<CBase*> nodes;
  face.CollectObjects(nodes, filter);
  for (CBase* b : nodes) {
    // Nodes without a face layer are passed over, but a face layer without a viseme channel is an
    // error.
    if (FindFaceLayer(static_cast<CNode*>(b)) == nullptr) continue;
    CRTSClipControl* channel = FindVisemeChannel(static_cast<CNode*>(b));
    if (channel == nullptr) return QV_E_BAD_DATA;
    QV_TRY(RemoveRtsClipsInRange(*channel, derived));
  }
  return QV_OK;
}

// Step 2: the cues of the face node's audio source that start in the range.
Result ClearFaceAudioCues(CNode& face, const SClipRange& range) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CAudioSource;
  filter.Derived = true;
  auto* source = ObjectCast<CAudioSource>(face.FindObject(filter));
  if (source == nullptr) return QV_E_BAD_DATA;
  CAudioTrack* track = nullptr;
  QV_TRY(FirstAudioTrack(*source, track));
  // Runs backwards so that removing a cue does not shift the ones still to be visited.
  for (std::uint64_t i = track->GetCueCount(); i-- > 0;) {
    // The pointer keeps the cue alive while the track lets go of it.
    CPointer<CAudioCueBase> cue(track->GetCue(i));
    if (!cue || !CueStartsInRange(CueStart(*cue), range)) continue;
    QV_TRY(track->RemoveCue(cue.Get()));
  }
  return QV_OK;
}

// Step 3: the viseme channels of the character's facial morphers.
Result ClearMorpherVisemes(CNode* node, const SClipRange& derived) {
  std::vector<CMorpherControl*> morphers;
  QV_TRY(CollectFacialMorphers(node, morphers));
  // Lets ClearVisemeClips tell a character without morphers from one whose morphers were cleared.
  if (morphers.empty()) return QV_NOTHING;
  const WString name(kVisemeChannelName);
  // A morpher without a viseme channel is skipped and is no error.
  for (CMorpherControl* morpher : morphers)
    if (auto* channel = FindExactlyNamed<CMorphWeightClipControl>(morpher->GetControl(), name))
      QV_TRY(RemoveMorphWeightClipsInRange(*channel, derived));
  return QV_OK;
}

}  // namespace

Result GatherSpringClipLinks(CBase* object, const SClipRange& range, SClipLinks& out) {
  CSpringStateClipControl* channel = nullptr;
  QV_TRY(SpringChannelOf(object, channel));
  return CollectSpringClipLinks(*channel, range, false, out);
}

Result ClearSpringClips(CBase* object, const SClipRange& range) {
  // Clearing a null object counts as done, before any channel lookup.
  if (object == nullptr) return QV_OK;
  CSpringStateClipControl* channel = nullptr;
  QV_TRY(SpringChannelOf(object, channel));
  return RemoveSpringClipsInRange(*channel, range);
}

Result GatherParticleClipLinks(CBase* object, const SClipRange& range, SClipLinks& out) {
  std::vector<CDataClipControl*> channels;
  QV_TRY(ParticleChannelsOf(object, channels));
  // Links are appended channel by channel, so a failure leaves those of the earlier channels in
  // out.
  for (CDataClipControl* channel : channels) QV_TRY(CollectDataClipLinks(*channel, range, false, out));
  return QV_OK;
}

Result ClearParticleClips(CBase* object, const SClipRange& range) {
  std::vector<CDataClipControl*> channels;
  QV_TRY(ParticleChannelsOf(object, channels));
  for (CDataClipControl* channel : channels) QV_TRY(RemoveDataClipsInRange(*channel, range));
  return QV_OK;
}

Result GatherVisemeClipLinks(CNode& node, const SClipRange& range, SClipLinks& out) {
  if (!IsSupportedCharacterType(&node)) return QV_NOTHING;
  if (GetFacialHeadRoot(&node) == nullptr) return QV_E_BAD_DATA;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindFacialProfile(&node, profile));
  const CFacialProfile::CBoneSet& visemes = profile->BoneSet(0);
  for (std::size_t i = 0; i < visemes.Bones.size(); ++i) {
    // Enabled may be shorter than Bones; a bone without an entry counts as disabled.
    if (i >= visemes.Enabled.size() || !visemes.Enabled[i]) continue;
    CRTSClipControl* channel = FindVisemeChannel(ObjectCast<CTelra>(visemes.Bones[i]));
    if (channel == nullptr) return QV_E_BAD_DATA;
    QV_TRY(CollectRtsClipLinks(*channel, range, true, out));
  }
  return QV_OK;
}

// Takes two ranges: derived selects the viseme clips on face layers and morphers, while range
// selects the audio cues. The object may have a face, morphers or both, and both paths are tried.
Result ClearVisemeClips(CBase* object, const SClipRange& range, const SClipRange& derived) {
  auto* node = ObjectCast<CNode>(object);
  if (node == nullptr) return QV_E_INVALID_ARG;
  auto* face = ObjectCast<CNode>(GetFacialHeadRoot(node));
  if (face != nullptr) {
    QV_TRY(ClearFaceLayerVisemes(*face, derived));
    QV_TRY(ClearFaceAudioCues(*face, range));
  }
  // Nothing to do (1) only when there is neither a face nor a morpher.
  const Result morphers = ClearMorpherVisemes(node, derived);
  // A morpher failure is passed on in either case. With a face present, QV_NOTHING from the
  // morphers becomes QV_OK, because the face has been cleared.
  return Failed(morphers) || face == nullptr ? morphers : QV_OK;
}

Result GatherAudioCueLinks(CNode& node, const SClipRange& range, SClipLinks& out) {
  const std::uint32_t category = node.GetCustomIdCategory();
  if (category != kCharacterCategory && category != 0x02000000u && category != 0x03000000u) return QV_NOTHING;
  CPointer<CAudioSource> source;
  // A node without an audio source simply has no cues to offer, whereas ClearFaceAudioCues treats
  // a missing source as bad data.
  if (Failed(FindAudioSource(source, &node))) return QV_NOTHING;
  CAudioTrack* track = nullptr;
  QV_TRY(FirstAudioTrack(*source, track));
  // The walk runs from the last cue to the first, so the links are appended in that order.
  for (std::uint64_t i = track->GetCueCount(); i-- > 0;) {
    CAudioCueBase* cue = track->GetCue(i);
    if (cue == nullptr || !CueStartsInRange(CueStart(*cue), range)) continue;
    CBase* holder = nullptr;
    CClipLinkData* link = FindClipLink(*cue, holder);
    // Cues without a link are left out, but a link without a holder is an error.
    if (link == nullptr) continue;
    if (holder == nullptr) return QV_E_BAD_DATA;
    // Objects, Times and Links are parallel lists and must grow together.
    out.Objects.push_back(holder);
    out.Times.push_back(CueStart(*cue));
    out.Links.push_back(link);
  }
  return QV_OK;
}

}  // namespace QV
