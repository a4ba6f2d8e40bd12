/*
 * Clears a character's lip-sync animation and provides the audio lookups that work on cues.
 * Clearing goes through the facial weight clips, the viseme channels of the face layers, the
 * viseme morph channels, and last the audio cues with the data they leave unplayed. A failing step
 * returns at once, and what was cleared before it stays cleared. The audio lookups lead from a
 * node to its source, on to the first track and then to the cue at a time.
 */
#include "qv/motion/LipSync.h"

#include <new>
#include <vector>

#include "ClipPartClear.h"
#include "qv/audio/AudioSource.h"
#include "qv/control/RTSClipControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/NodeQueries.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

const WString kAudioSourceName = u"AudioSource";
const WString kAudioCtsName = u"AudioCts";

bool IsAccessoryType(std::uint32_t type) {
  switch (type) {
    case 0x0F000B00: case 0x0F000A00: case 0x0F001000: case 0x0F001200: case 0x0F001300: case 0x0F000600:
    case 0x0F000700:
      return true;
    default:
      return false;
  }
}

CBase* FindNamedExactly(CBase* from, const WString& name, const CRtti& record) {
  if (from == nullptr) return nullptr;
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &record;
  CBase* found = from->FindObject(filter);
  // Comparing the addresses of the class records refuses an object of a derived class. The search
  // is not continued after such a match; the answer is then null.
  return found != nullptr && &found->GetRtti() == &record ? found : nullptr;
}

// The objects of exactly that class called `name` in the node's CustomID
// scope, in the order found.
std::vector<CBase*> NamedInScope(CNode* node, const WString& name, const CRtti& record) {
  // The node is dereferenced without a check, so callers test it for null first.
  std::vector<CBase*> found, exact;
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &record;
  node->CollectObjectsIf(found, node->CustomID, filter);
  for (CBase* b : found)
    if (&b->GetRtti() == &record) exact.push_back(b);
  return exact;
}

CFacialWeightClipControl* FacialWeightClipChannel(CFacialWeightObject& weights) {
  for (const auto& [id, control] : weights.GetWeightControls())
    if (auto* clip = ObjectCast<CFacialWeightClipControl>(control.Get())) return clip;
  return nullptr;
}

// Every cue of every track goes; then the audio data no cue plays.
Result ClearAudioCues(CAudioSource& source, bool keepMarked) {
  for (std::uint64_t i = 0; i < source.GetTrackCount(); ++i) {
    CAudioTrack* track = source.GetTrack(i);
    // A null track or one of a derived class keeps its cues. Otherwise cues go from the last one
    // down until the count reaches zero.
    if (track == nullptr || &track->GetRtti() != &rtti::CAudioTrack) continue;
    while (track->GetCueCount() > 0) QV_TRY(track->RemoveCue(track->GetCue(track->GetCueCount() - 1)));
    track->SetModified(true);
  }
  // This has to follow the removal of the cues, because audio data still reachable from a track
  // counts as played.
  return RemoveUnusedAudioData(&source, keepMarked);
}

}  // namespace

Result CollectAccessoryMeshes(CNode* character, std::set<CTriMesh*>& out) {
  std::set<CNode*> roots;
  QV_TRY(CollectObjectsByCustomIdIntoSet(character, roots, 0x0F000000u, false));
  try {
    for (CNode* root : roots) {
      if (!IsAccessoryType(root->GetCustomIdType())) continue;
      ObjectFilter filter;
      filter.Rtti = &rtti::CTriMesh;
      filter.Derived = true;
      // FindObject answers with one object, so each root adds at most one mesh. The set merges a
      // mesh reached through several roots.
      if (auto* mesh = ObjectCast<CTriMesh>(root->FindObject(filter))) out.insert(mesh);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CollectVisemeMorphChannels(std::set<CBase*>& out, CNode* character, const WString& name) {
  // No character means nothing to collect, not an error. Results are added to what the set already
  // holds.
  if (character == nullptr) return QV_OK;
  try {
    for (CBase* b : NamedInScope(character, name, rtti::CMorphWeightClipControl)) out.insert(b);
    std::set<CTriMesh*> meshes;
    QV_TRY(CollectAccessoryMeshes(character, meshes));
    for (CTriMesh* mesh : meshes)
      for (CControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl())
        if (&c->GetRtti() == &rtti::CMorphWeightClipControl && c->NameRef() == name) out.insert(c);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result ClearLipSyncAnimation(CNode* character, bool keepMarked, bool clearFacialWeights, bool clearVisemes) {
  CBase* head = GetFacialHeadRoot(character);
  // Nothing has been changed yet when a character without a facial head, or of an unsupported
  // type, is turned away here.
  if (head == nullptr || !IsSupportedCharacterType(character)) return QV_NOTHING;
  if (clearFacialWeights) {
    CFacialWeightObject* weights = nullptr;
    QV_TRY(GetFacialWeightObject(character, weights));
    CFacialWeightClipControl* channel = weights != nullptr ? FacialWeightClipChannel(*weights) : nullptr;
    if (channel == nullptr) return QV_E_BAD_DATA;
    QV_TRY(ClearClipPart(*channel, *channel, keepMarked));
  }
  // The audio cues are cleared at the end of the viseme part, so without clearVisemes they stay as
  // well.
  if (!clearVisemes) return QV_OK;
  const WString name(kVisemeChannelName);
  std::set<CBase*> layers;
  QV_TRY(CollectFaceLayers(character, layers));
  for (CBase* layer : layers) {
    auto* channel = ObjectCast<CRTSClipControl>(FindNamedExactly(layer, name, rtti::CRTSClipControl));
    // Every collected face layer must carry the viseme channel. One without it stops the clear,
    // with the layers visited before it already emptied.
    if (channel == nullptr) return QV_E_BAD_DATA;
    QV_TRY(ClearClipPart(*channel, *channel, keepMarked));
  }
  std::set<CBase*> morphChannels;
  QV_TRY(CollectVisemeMorphChannels(morphChannels, character, name));
  for (CBase* b : morphChannels) {
    // The plain cast holds because CollectVisemeMorphChannels inserts only objects whose class is
    // exactly CMorphWeightClipControl.
    auto* channel = static_cast<CMorphWeightClipControl*>(b);
    QV_TRY(ClearClipPart(*channel, *channel, keepMarked));
  }
  if (auto* source = ObjectCast<CAudioSource>(FindNamedExactly(head, kAudioCtsName, rtti::CAudioSource)))
    QV_TRY(ClearAudioCues(*source, keepMarked));
  return QV_OK;
}

Result FindAudioSource(CPointer<CAudioSource>& out, CNode* node) {
  // Reset first, so every failure leaves the caller with an empty pointer.
  out.Reset();
  if (node == nullptr) return QV_E_CONTROL_MISSING;
  std::vector<CBase*> found;
  try {
    found = NamedInScope(node, kAudioSourceName, rtti::CAudioSource);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (found.empty()) return QV_E_CONTROL_MISSING;
  out.Reset(static_cast<CAudioSource*>(found.front()));
  return QV_OK;
}

Result FirstAudioTrack(CAudioSource& source, CAudioTrack*& out) {
  out = source.GetTrackCount() > 0 ? source.GetTrack(0) : nullptr;
  return out != nullptr ? QV_OK : QV_E_CONTROL_MISSING;
}

CAudioCueBase* GetCueAtTime(CAudioTrack& track, QVTime time, QVTime& localTime) {
  // Also 0 when no cue is found, so callers must test the returned pointer before reading it. For
  // a cue starting at 1200, time 1500 gives 300.
  localTime = 0;
  const std::int64_t index = track.FindCueIndexAtTime(time);
  if (index < 0) return nullptr;
  CAudioCueBase* cue = track.GetCue(static_cast<std::uint64_t>(index));
  if (cue == nullptr) return nullptr;
  CAudioTiming timing;
  cue->ComputeTiming(timing);
  localTime = time - timing.Start;
  return cue;
}

Result TrimAudioCuesAtRange(CNode* node, QVTime start, QVTime end, bool open) {
  if (node == nullptr) return QV_E_CONTROL_MISSING;
  // Nodes whose CustomID has one of these top bytes are left alone, before a missing audio source
  // could be reported as an error.
  switch (node->CustomID & 0xFF000000u) {
    case 0x04000000u: case 0x08000000u: case 0x0A000000u: case 0x0E000000u:
      return QV_NOTHING;
    default:
      break;
  }
  CPointer<CAudioSource> source;
  QV_TRY(FindAudioSource(source, node));
  CAudioTrack* track = nullptr;
  QV_TRY(FirstAudioTrack(*source, track));
  QVTime local = 0;
  // Cues are removed only if one begins exactly at start. With a cue from 1200 and start 1500 the
  // local time is 300, so nothing is removed and the result is still QV_OK.
  if (GetCueAtTime(*track, start, local) != nullptr && local == 0) {
    const Result r = track->RemoveCuesInRange(start, end, open);
    if (Failed(r)) return r;
  }
  return QV_OK;
}

Result RemoveUnusedAudioData(CAudioSource* source, bool keepStatic) {
  if (source == nullptr) return QV_E_CONTROL_MISSING;
  // First the audio data reachable from the tracks is noted, then bank entries outside this set
  // are removed. With keepStatic, unplayed entries marked Static stay too.
  std::set<CBase*> played;
  try {
    for (std::uint64_t i = 0; i < source->GetTrackCount(); ++i) {
      CAudioTrack* track = source->GetTrack(i);
      if (track == nullptr) continue;
      std::vector<CBase*> found;
      ObjectFilter filter;
      filter.Rtti = &rtti::CAudioData;
      track->CollectObjects(found, filter);
      for (CBase* b : found)
        if (&b->GetRtti() == &rtti::CAudioData) played.insert(b);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The size is read anew on each pass because the bank shrinks, and the index advances only past
  // entries that stay, null ones included.
  for (std::size_t i = 0; i < source->GetBank().size();) {
    CAudioData* data = source->GetBank()[i].Get();
    if (data != nullptr && !played.count(data) && (!keepStatic || !data->Static)) {
      QV_TRY(source->RemoveLinkedObject(data));
      continue;  // the next entry moved into this index
    }
    ++i;
  }
  return QV_OK;
}

}  // namespace QV
