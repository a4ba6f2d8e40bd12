// Special times, the rounding of float times to ticks and the conversion of
// the millisecond times that older files stored.
#pragma once

#include <cstdint>

#include "qv/foundation/FrameTime.h"
#include "qv/scene/WorldUpdate.h"

namespace QV {

// A time with no end; also what an overflowing legacy conversion gives.
inline constexpr QVTime kUnboundedTime = 0x3FFFFFFF;
// The time before an object's first update.
inline constexpr QVTime kUnsetTime = -1;

// Rounds to the nearest tick with halves away from zero. Values outside the
// 32-bit range saturate at its ends and NaN gives 0, so that a division by a
// tiny frequency or rate never produces an undefined conversion.
QVTime RoundTicks(float value);
// The same, telling whether the value fitted in 32 bits.
QVTime RoundTicks(float value, bool& fits);

// Converts in place a time that an older file stored in milliseconds:
// snapped to whole frames of the global frame rate (kGlobalFrameRate), then to ticks.
// Negative times stay as they are; a result that overflows is unbounded.
void ConvertLegacyTimeToTicks(QVTime& time);
// The same on a float, snapped to frames but not rounded to a tick.
void MsToFrameTicks(float& value);

}  // namespace QV
