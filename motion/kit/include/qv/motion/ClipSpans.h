// Clip spans on the channel's timeline, frame and tick conversion, and the
// explosion of a looped link clip into one single-key clip per key and loop.
#pragma once

#include <cstdint>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"

namespace QV {

class CRTSClipControl;

// A frame rate of 0 or below (or not a number) stands for the engine's 60.
float EffectiveFrameRate(float rate);
// floor(rate x t / 6000) and round(i x 6000 / rate).
std::int32_t FrameOfTime(QVTime t, float rate);
QVTime TimeOfFrame(std::int32_t frame, float rate);

// One pass of a key's clip in channel ticks, and the whole key (all loops).
QVTime ClipLoopSpan(const CRTSClipControl& channel, const CClipKey& key);
QVTime ClipWholeSpan(const CRTSClipControl& channel, const CClipKey& key);
// End of a key on the channel's timeline: Time + trunc(round(L / Frequency) x
// LoopCount); an unbounded end (0x3FFFFFFF) when |LoopCount| < 1e-5.
QVTime ClipKeyEnd(const CRTSClipControl& channel, const CClipKey& key);

// 0, or 0x80000004 when the index is out of range.
Result EraseClipKey(CRTSClipControl& channel, std::size_t index);

// Replaces the looped link clip of key `keyIndex` by one single-key link clip
// per key of the clip and loop, at the channel times where they fall.
Result ExplodeLinkClipKey(CRTSClipControl& channel, std::size_t keyIndex, float frameRate);

}  // namespace QV
