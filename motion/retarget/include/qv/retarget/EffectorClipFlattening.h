// Flattening of an effector clip: the clip key that plays at a time gets a
// source whose effector key controls already carry its loops, speed and time
// warp, and the key becomes a single pass at speed 1.
#pragma once

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/motion/MotionClips.h"

namespace QV {

class CEffectorClipControl;

// 1 when the key playing at the time plays once at speed 1 without warp;
// 0x80000005 without a key there or a required entry.
Result FlattenEffectorClipKey(CEffectorClipControl& clip, QVTime time, const SMotionSamplingSettings& settings);

}  // namespace QV
