// Gathering the times at which a clip's weight curves have something to say
// on the clip's own timeline (each source key mapped through speed, time
// warp, reverse and loops, plus frame samples where a curve must be followed
// closely), and copying the source curve's keys or values at those times
// into a destination curve: the first half of turning a looped, warped clip
// into plain keys.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

// A gathered time: a source key (KeyIndex, Sampled 0) or a frame sample
// (Sampled 1).
struct SGatherEntry {
  std::int32_t Time = 0;
  std::int32_t KeyIndex = 0;
  std::int32_t Sampled = 0;
};
struct SGatherEntryByTime {
  bool operator()(const SGatherEntry& a, const SGatherEntry& b) const { return a.Time < b.Time; }
};
// One entry per time: the first inserted stays.
using GatherTimeMap = std::set<SGatherEntry, SGatherEntryByTime>;

struct SChannelTime {
  std::int32_t Channel = 0;
  std::int32_t Time = 0;
};

// Made and dropped around one gathering pass. The retargeting sample
// operations fill the members that the gatherings here leave alone.
struct FrameSampleContext {
  std::vector<std::int32_t> Times;
  std::vector<std::int32_t> KeyTypes;
  std::vector<std::int32_t> Strengths;
  std::vector<std::int32_t> Flags;
  std::map<std::uint64_t, std::set<std::int32_t>> TimesById;
  GatherTimeMap TimeMap;
  std::vector<SChannelTime> ChannelTimes;
  std::map<WString, std::set<std::int32_t>> TimesByName;
};

using MotionClipPart = CClipBase<CMotionClipKey>;

// Inserts into an ordered set (an element already there stays as it is):
// 0, or 0x80000002 when memory runs out.
template <class Set>
Result InsertIntoSet(Set& set, const typename Set::value_type& value) {
  try {
    set.insert(value);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// 0, or 0x80000002 when memory runs out.
Result InsertGatherTime(GatherTimeMap& map, const SGatherEntry& entry);

// The times of the weight curve of `channel` of the source control under the
// motion clip key `keyIndex` of the clip part (a data layer's or a transform
// layer's motion clips): every key mapped into each loop, frame samples back
// from a key whose gap holds `limit` (clip-relative when not negative), the
// loop seams, the limit itself and the end of the whole key. 0x80000005
// without the curve, 0x80000004 for a key index past the keys.
Result GatherMotionClipKeyTimes(const MotionClipPart& layer, const CSingleWeightKeyControl& source,
                                std::size_t keyIndex, std::size_t channel, float frameRate,
                                FrameSampleContext& context, QVTime limit);
Result GatherMotionClipKeyTimesRts(const MotionClipPart& layer, const CSingleWeightKeyControl& source,
                                   std::size_t keyIndex, std::size_t channel, float frameRate,
                                   FrameSampleContext& context, QVTime limit);

// Writes the source curve's keys (and values at the sampled times) into the
// destination curve of the same channel, for the gathered times that fall
// in [from, to] on the owner's timeline, each at its time from `from`.
Result CopyCurveValuesAtTimes(const MotionClipPart& layer, QVTime from, QVTime to, std::size_t keyIndex,
                              std::size_t channel, const CSingleWeightKeyControl& source,
                              const CSingleWeightKeyControl& destination, const FrameSampleContext& context);
Result CopyCurveValuesAtTimesRts(const MotionClipPart& layer, QVTime from, QVTime to, std::size_t keyIndex,
                                 std::size_t channel, const CSingleWeightKeyControl& source,
                                 const CSingleWeightKeyControl& destination, const FrameSampleContext& context);

// One entry: a key entry copies the source key retimed to localTime, a
// sampled entry sets the source's value at sourceTime. 1 when the source
// curve has no key.
Result CopyCurveSample(const CSingleWeightKeyControl::Curve& source, QVTime sourceTime,
                       CSingleWeightKeyControl::Curve& destination, QVTime localTime, const SGatherEntry& entry);

// Removes every key of the holder's curve; marks its owner modified.
Result ClearCurveKeys(CSingleWeightKeyControl::Curve& holder);

}  // namespace QV
