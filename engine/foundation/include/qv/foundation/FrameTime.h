// Conversion between frame numbers and engine ticks (1/6000 second).
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"

namespace QV {

using QVTime = std::int32_t;

inline constexpr std::int32_t kTicksPerSecond = 6000;

// The frame rate used where a given one is 0 or below.
inline constexpr float kGlobalFrameRate = 60.0f;

// ticks = lroundf((float)(frame * 6000) / fps). A frame whose product with
// 6000 leaves the 32-bit range answers QV_E_RANGE and leaves ticks unchanged.
// A frame rate of 0 or below means the global frame rate.
Result FrameToTime(float fps, QVTime& ticks, std::int32_t frame);
// frame = floor(ticks * fps / 6000), in float (same frame-rate rule).
std::int32_t TimeToFrame(float fps, QVTime ticks);

}  // namespace QV
