// The times at which an effector clip's curves have keys on the clip's own
// timeline (speed, time warp, reversal and loops applied), with a reference
// time and the frames before it in the key gap that holds it: what the
// flattening of an effector clip samples.
#pragma once

#include <cstddef>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/motion/KeyTimes.h"

namespace QV {

class CEffectorClipControl;
class CEffectorKeyControl;

// Into context.Times (each time once, in the order first met) and
// context.ChannelTimes (one record per channel and gathering). A negative
// reference means none; one at or after time zero is made clip-relative.
// 0x80000004 for a key index past the clip's keys.
Result GatherEffectorClipKeyTimes(const CEffectorClipControl& clip, const CEffectorKeyControl& keys,
                                  std::size_t keyIndex, float frameRate, FrameSampleContext& context,
                                  QVTime reference);

}  // namespace QV
