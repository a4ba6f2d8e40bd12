// Taking motion clips out of play for a moment, so that a character can be
// evaluated as if a clip were absent or played plainly, and putting them
// back without marking the scene modified.
//
// Disabling removes every motion clip key (and effector clip key) that
// covers one of a list of times from its control and keeps it aside;
// restoring puts the saved keys back. Isolating sets the time-distorting
// fields (loops, speed, warp, reverse) of the clips that play at the sample
// times to plain values, keeps the keys as they were, and disables every
// other clip of the skeleton root's channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CControl;
class CMotionClipControl;
class CEffectorClipControl;
class CCharacterMotionTarget;

class CDisableData : public CHandle {
 public:
  void AddRef() override { Count.fetch_add(1, std::memory_order_relaxed); }
  std::int32_t Release() override {
    const std::int32_t left = Count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  CNode* Character = nullptr;  // not owned
  bool Active = false;
  std::set<CMotionClipControl*> MotionChannels;
  std::set<CEffectorClipControl*> EffectorClips;
  // The removed keys of each control, in removal order.
  std::map<const CControl*, std::vector<CMotionClipKey>> SavedKeys;

 private:
  std::atomic<std::int32_t> Count{0};
};

// A new record for the target's root object, filled by DisableClipsAtTimes
// (whose answer is not passed on).
CPointer<CDisableData>& MakeDisableData(CPointer<CDisableData>& holder, CCharacterMotionTarget& target,
                                        const std::vector<std::int32_t>& times);
// 1 when the record is active already. The record becomes active as soon as
// a key has been removed, so that a disabling that fails midway can still
// be restored.
Result DisableClipsAtTimes(CPointer<CDisableData>& holder, CCharacterMotionTarget& target,
                           const std::vector<std::int32_t>& times);
// 1 when the record is not active.
Result RestoreDisabledClips(CPointer<CDisableData>& holder);
// Restores, then lets the record go.
void ReleaseDisableData(CPointer<CDisableData>& holder);

using SavedClipKeys = std::map<std::size_t, CMotionClipKey>;

// Without overwrite an entry already there stays (answer 1).
Result SaveClipKeyCopy(SavedClipKeys& map, std::size_t index, const CMotionClipKey& key, bool overwrite);

struct CClipIsolationState {
  CClipIsolationState() = default;
  CClipIsolationState(const CClipIsolationState&) = delete;
  CClipIsolationState& operator=(const CClipIsolationState&) = delete;
  ~CClipIsolationState();

  CPointer<CDisableData> Disabled;
  std::map<CMotionClipControl*, SavedClipKeys> SavedMotionKeys;
  std::map<CEffectorClipControl*, SavedClipKeys> SavedEffectorKeys;
  bool Active = false;
};

// 1 when the state is active already; 0x80000005 when the other clips could
// not be disabled. The state is active (and its restore undoes what was
// done) from the first change on, also when a later step fails.
Result IsolateClipsAtTimes(CClipIsolationState& state, CCharacterMotionTarget& target,
                           const std::set<std::int32_t>& times, bool neutralise);
// 1 when the state is not active.
Result RestoreIsolatedClips(CClipIsolationState& state);

}  // namespace QV
