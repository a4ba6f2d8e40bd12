// Steps that clip controls share beside the clip template: the search by
// index of the clips that do not blend, the half-frame test of their
// priorities, the clip keys of older layouts and the sources of older
// files, and the "CClip Member" group.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/control/Keys.h"
#include "qv/control/Time.h"
#include "qv/foundation/FrameTime.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Finds the clip key at t, starting from the hint h: 0 without keys, 1
// before the first key (x = 0), 2 after the last key's start (x = the
// last), 3 on a key's start, 4 found walking forward, 5 found walking
// backward (also when the walk ends on a start). From code 2 on, key x is
// the clip playing at t; codes 0 and 1 mean that none plays.
template <class Key>
std::int32_t FindClipKeyIndex(QVTime t, const std::vector<Key>& keys, std::uint32_t hint, std::uint32_t& x) {
  const std::size_t n = keys.size();
  x = hint;
  if (n == 0) return 0;
  if (t < keys[0].Time) {
    x = 0;
    return 1;
  }
  if (t > keys[n - 1].Time) {
    x = static_cast<std::uint32_t>(n - 1);
    return 2;
  }
  std::uint32_t i = hint;
  if (i >= n) i = x = 0;
  if (t == keys[i].Time) return 3;
  if (t > keys[i].Time) {
    x = i;
    while (x + 1 < n && keys[x + 1].Time <= t) ++x;
    return t == keys[x].Time ? 3 : 4;
  }
  x = i;
  while (x > 0 && keys[x].Time > t) --x;
  return 5;
}

// Whether a and b are less than half a frame apart at the frame rate (the
// global rate when it is not positive).
inline bool IsWithinHalfFrame(float frameRate, QVTime a, QVTime b) {
  const float rate = frameRate > 0.0f ? frameRate : kGlobalFrameRate;
  const float half = static_cast<float>(RoundTicks(6000.0f / rate)) * 0.5f;
  return std::fabs(static_cast<float>(static_cast<std::int64_t>(a) - b)) < half;
}

// The source ids of a clip part: a u32 count and 8-byte ids, or in the
// oldest layouts (`wideIds` false) 4-byte ids; each is queued and the
// sources start empty.
template <class P>
Result ReadSourceIds(CIoStream& stream, CMemberLink& link, std::vector<P>& slots, bool wideIds) {
  if (wideIds) return StreamReadObjectReferenceList(stream, link, slots);
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 4));
  slots.assign(n, P());
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(StreamReadObjectReference(stream, link));
  return QV_OK;
}

// The clip keys of older layouts: the start times in milliseconds (floats
// below class version major.minor), then a u32 count of older key records
// (InitFromLegacyRecord with `recordForm`), each taking the start time of
// its index. More records than start times are refused.
inline Result ReadOlderClipKeys(CIoStream& stream, std::int32_t v, std::int32_t major, std::int32_t minor,
                                std::int32_t recordForm, std::vector<CClipKey>& keys) {
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, v, times, major, minor));
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count > times.size()) return QV_E_BAD_DATA;
  QV_TRY(CheckStreamCount(stream, count, 36));
  keys.assign(count, CClipKey());
  for (std::uint32_t i = 0; i < count; ++i) {
    QV_TRY(keys[i].InitFromLegacyRecord(stream, recordForm));
    keys[i].Time = times[i];
  }
  return QV_OK;
}

// After the sources of a file whose control records are older than 2.4
// are resolved: a source named twice is merged into its first place, and
// every source learns its holder.
template <class K>
Result AdoptOlderSources(CClipBase<K>& clip, CControl& holder, CIoStream& stream) {
  if (StoredClassVersion(stream, rtti::CControl) > 203) return QV_OK;
  clip.MergeDuplicateClips();
  for (auto& slot : clip.Layers)
    if (slot) QV_TRY(slot->AddParentObject(&holder));
  return QV_OK;
}

// The group "CClip Member" with the holder's "Update Type", shown only.
inline void DescribeClipGroup(IMemberVisitor& visitor, std::int32_t& updateType) {
  static const WString kUpdate[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY", u""};
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Update Type", &updateType, kUpdate, 3, true);
  visitor.LeaveGroup();
}

}  // namespace QV
