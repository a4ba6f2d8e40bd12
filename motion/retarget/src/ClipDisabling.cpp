/*
 * Takes clip keys out of play for a while and puts them back later. Disabling removes the keys
 * that cover given times from the bones' motion channels and the effector clips, keeping copies
 * per control. Isolation builds on it: it disables by the start times of the root clips that do
 * not play at the wanted times, and can first give the playing keys plain playback. An Active flag
 * on each state makes a second disable, or a restore without one, do nothing. Restoring runs in
 * reverse, because playback is saved by key index and those indices fit only the full key lists.
 */
#include "qv/retarget/ClipDisabling.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/ik/EffectorClipControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/MotionClips.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

using ClipPart = CClipBase<CMotionClipKey>;

// The key that starts at or before t (search codes 2 to 5); with `span`, t
// must also lie within the key's span, ends included.
bool KeyAtOrBefore(const ClipPart& part, QVTime t, bool span, std::size_t& index) {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (part.FindClipKeyAtTime(t, 0, current, next, remaining) < CS_AFTER_LAST) return false;
  const CMotionClipKey& k = part.Keys[current];
  if (span && t < k.Time) return false;
  // The last tick is the start plus one pass times the loop count. A key at 600 with length 1200,
  // frequency 2 and loop count 3 has a pass of 600 ticks and ends at 2400, so 2400 is covered and
  // 2401 is not. A loop count of about zero sets no end, so the found key then covers t however
  // late it is.
  if (span && std::fabs(k.LoopCount) >= 1e-5f) {
    const float f = k.Frequency != 0.0f ? k.Frequency : 1.0f;
    const QVTime one = RoundTicks(static_cast<float>(part.GetClipLength(k, nullptr)) / f);
    const QVTime end = TickSum(std::int64_t(k.Time) + static_cast<std::int64_t>(static_cast<float>(one) * k.LoopCount));
    if (t > end) return false;
  }
  index = current;
  return true;
}

// An edit of a control's clip keys that leaves its modified flag as it was.
class CKeptModified {
 public:
  explicit CKeptModified(CControl& control) : Control(control), Was(control.IsModified()) {}
  // Runs on early error returns too, so the guard has to be declared before the first edit.
  ~CKeptModified() { Control.SetModified(Was); }
  CKeptModified(const CKeptModified&) = delete;
  CKeptModified& operator=(const CKeptModified&) = delete;

 private:
  CControl& Control;
  bool Was;
};

// The owner is passed apart from the clip part because an effector control holds its keys in a
// Clip member, while a motion channel is both at once.
void Changed(CControl& owner) { owner.SetChangedForClipLoop(true); }

// Removes the keys that cover the times, in time order, saving each.
Result RemoveCovering(CDisableData& data, ClipPart& part, CControl& owner, const std::vector<std::int32_t>& times) {
  CKeptModified kept(owner);
  for (const std::int32_t t : times) {
    std::size_t index = 0;
    if (!KeyAtOrBefore(part, t, true, index)) continue;
    if (index >= part.Keys.size()) return QV_E_RANGE;
    try {
      // The copy is stored before the erase, so running out of memory here leaves the key in its
      // channel.
      data.SavedKeys[&owner].push_back(part.Keys[index]);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    part.Keys.erase(part.Keys.begin() + static_cast<std::ptrdiff_t>(index));
    data.Active = true;  // from the first removal on, a restore puts it back
    Changed(owner);
  }
  return QV_OK;
}

// Keeps the keys sorted by start time, which the binary search relies on. With keys at 0 and 1200,
// a saved key at 600 goes between them, while a saved key at 1200 replaces the one there instead
// of doubling it.
void PutBack(ClipPart& part, CControl& owner, const std::vector<CMotionClipKey>& saved) {
  CKeptModified kept(owner);
  for (const CMotionClipKey& key : saved) {
    auto at = std::lower_bound(part.Keys.begin(), part.Keys.end(), key.Time,
                               [](const CMotionClipKey& k, QVTime t) { return k.Time < t; });
    if (at != part.Keys.end() && at->Time == key.Time)
      *at = key;
    else
      part.Keys.insert(at, key);
    Changed(owner);
  }
}

// Plain playback for the keys that start at or before each time, saving them
// first (once each, as they were).
Result Neutralise(ClipPart& part, CControl& owner, const std::set<std::int32_t>& times, SavedClipKeys& saved) {
  CKeptModified kept(owner);
  for (const std::int32_t t : times) {
    std::size_t index = 0;
    if (!KeyAtOrBefore(part, t, false, index)) continue;
    if (index >= part.Keys.size()) return QV_E_RANGE;
    // Two times can fall in the same key. The first copy must win, since by the second pass the
    // key already holds the neutral values and saving it again would lose the real ones.
    QV_TRY(SaveClipKeyCopy(saved, index, part.Keys[index], false));
    CMotionClipKey& k = part.Keys[index];
    k.LoopCount = 1.0f;
    Changed(owner);
    k.Frequency = 1.0f;
    Changed(owner);
    k.TimeWarpType = TT_LINEAR;
    Changed(owner);
    k.Reverse = false;
    Changed(owner);
  }
  return QV_OK;
}

// Writes back just the four playback fields, by index. Keys removed since the save must be back in
// place first, or the indices would point at other keys or past the end.
Result PutBackPlayback(ClipPart& part, CControl& owner, const SavedClipKeys& saved) {
  CKeptModified kept(owner);
  for (const auto& [index, key] : saved) {
    if (index >= part.Keys.size()) return QV_E_RANGE;
    CMotionClipKey& k = part.Keys[index];
    k.LoopCount = key.LoopCount;
    Changed(owner);
    k.Frequency = key.Frequency;
    Changed(owner);
    k.TimeWarpType = key.TimeWarpType;
    Changed(owner);
    k.Reverse = key.Reverse;
    Changed(owner);
  }
  return QV_OK;
}

}  // namespace

CPointer<CDisableData>& MakeDisableData(CPointer<CDisableData>& holder, CCharacterMotionTarget& target,
                                        const std::vector<std::int32_t>& times) {
  holder.Reset(new (std::nothrow) CDisableData);
  if (!holder) return holder;
  // Must be set before the disabling, which reads it to decide whether effector clips are handled.
  holder->Character = target.RootObject;
  (void)DisableClipsAtTimes(holder, target, times);
  // The outcome of the disabling is not reported: a null holder means the allocation failed. A
  // removal that stopped halfway has already set Active, so releasing the holder still undoes it.
  return holder;
}

Result DisableClipsAtTimes(CPointer<CDisableData>& holder, CCharacterMotionTarget& target,
                           const std::vector<std::int32_t>& times) {
  if (!holder) return QV_E_INVALID_ARG;
  CDisableData& data = *holder;
  if (data.Active) return QV_NOTHING;
  std::vector<CNode*> bones;
  QV_TRY(target.CollectMotionBones(bones));
  for (CNode* bone : bones) {
    CMotionClipControl* channel = nullptr;
    QV_TRY(GetMotionChannel(bone, channel));
    QV_TRY(RemoveCovering(data, *channel, *channel, times));
    try {
      data.MotionChannels.insert(channel);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  if (IsSupportedCharacterType(data.Character)) {
    QV_TRY(ForEachHikEffector(data.Character, [&](CEffectorClipControl* clip) -> Result {
      if (clip == nullptr) return QV_OK;
      QV_TRY(RemoveCovering(data, clip->Clip, *clip, times));
      try {
        data.EffectorClips.insert(clip);
      } catch (const std::bad_alloc&) {
        return QV_E_OUT_OF_MEMORY;
      }
      return QV_OK;
    }));
  }
  // Set even if no key covered the times, so another call gives QV_NOTHING until a restore.
  data.Active = true;
  return QV_OK;
}

Result RestoreDisabledClips(CPointer<CDisableData>& holder) {
  if (!holder || !holder->Active) return QV_NOTHING;
  CDisableData& data = *holder;
  // Static because savedOf returns a reference to it. It stands for controls that were visited but
  // lost no key, which PutBack then leaves alone.
  static const std::vector<CMotionClipKey> kNone;
  auto savedOf = [&](const CControl* c) -> const std::vector<CMotionClipKey>& {
    auto it = data.SavedKeys.find(c);
    return it != data.SavedKeys.end() ? it->second : kNone;
  };
  for (CMotionClipControl* channel : data.MotionChannels) PutBack(*channel, *channel, savedOf(channel));
  for (CEffectorClipControl* clip : data.EffectorClips) PutBack(clip->Clip, *clip, savedOf(clip));
  // Keys saved from a control the walk had not recorded yet (a failure
  // after the removal) go back too.
  for (const auto& [control, keys] : data.SavedKeys) {
    auto* c = const_cast<CControl*>(control);
    if (auto* channel = ObjectCast<CMotionClipControl>(c); channel != nullptr && !data.MotionChannels.count(channel))
      PutBack(*channel, *channel, keys);
    if (auto* clip = ObjectCast<CEffectorClipControl>(c); clip != nullptr && !data.EffectorClips.count(clip))
      PutBack(clip->Clip, *clip, keys);
  }
  data.Active = false;
  return QV_OK;
}

void ReleaseDisableData(CPointer<CDisableData>& holder) {
  (void)RestoreDisabledClips(holder);
  // The restore has to come first, as the saved keys are reached through this holder.
  holder.Reset();
}

// Gives QV_OK when the copy was stored and QV_NOTHING when an earlier copy was kept.
Result SaveClipKeyCopy(SavedClipKeys& map, std::size_t index, const CMotionClipKey& key, bool overwrite) {
  try {
    auto [at, inserted] = map.emplace(index, key);
    if (inserted) return QV_OK;
    if (!overwrite) return QV_NOTHING;
    at->second = key;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// A caller that returns early still gets its clips back; after a completed restore this does
// nothing.
CClipIsolationState::~CClipIsolationState() { (void)RestoreIsolatedClips(*this); }

Result IsolateClipsAtTimes(CClipIsolationState& state, CCharacterMotionTarget& target,
                           const std::set<std::int32_t>& times, bool neutralise) {
  if (state.Active) return QV_NOTHING;
  CMotionClipControl* rootChannel = nullptr;
  QV_TRY(GetMotionChannel(target.SkeletonRoot, rootChannel));
  std::vector<std::int32_t> others;
  try {
    std::set<std::size_t> playing;
    for (const std::int32_t t : times) {
      std::size_t index = 0;
      // The span is not tested, so a clip counts as playing at times after its end, up to the next
      // key.
      if (KeyAtOrBefore(*rootChannel, t, false, index)) playing.insert(index);
    }
    const std::vector<CMotionClipKey> keys = rootChannel->Keys;
    // With root keys starting at 0, 600 and 1200 and the single time 700, key 1 plays and the
    // others become 0 and 1200.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!playing.count(i)) others.push_back(keys[i].Time);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // From here on a restore has something to undo, even after a failure.
  state.Active = true;
  // Has to precede the disabling, since the playback copies are indexed by position in the
  // complete key lists.
  if (neutralise) {
    std::vector<CNode*> bones;
    QV_TRY(target.CollectMotionBones(bones));
    for (CNode* bone : bones) {
      CMotionClipControl* channel = nullptr;
      QV_TRY(GetMotionChannel(bone, channel));
      QV_TRY(Neutralise(*channel, *channel, times, state.SavedMotionKeys[channel]));
    }
    if (IsSupportedCharacterType(target.RootObject)) {
      QV_TRY(ForEachHikEffector(target.RootObject, [&](CEffectorClipControl* clip) -> Result {
        if (clip == nullptr) return QV_OK;
        return Neutralise(clip->Clip, *clip, times, state.SavedEffectorKeys[clip]);
      }));
    }
  }
  if (!MakeDisableData(state.Disabled, target, others)) return QV_E_BAD_DATA;
  return QV_OK;
}

Result RestoreIsolatedClips(CClipIsolationState& state) {
  if (!state.Active) return QV_NOTHING;
  if (state.Disabled) ReleaseDisableData(state.Disabled);
  // A failure here returns with Active still set, so the restore can be called again; the removed
  // keys are back by then and that step is skipped.
  for (auto& [channel, saved] : state.SavedMotionKeys) QV_TRY(PutBackPlayback(*channel, *channel, saved));
  for (auto& [clip, saved] : state.SavedEffectorKeys) QV_TRY(PutBackPlayback(clip->Clip, *clip, saved));
  state.Active = false;
  return QV_OK;
}

}  // namespace QV
