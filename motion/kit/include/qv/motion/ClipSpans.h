// Clip spans on the channel's timeline, frame and tick conversion, and the
// explosion of a looped link clip into one single-key clip per key and loop.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"

namespace QV {

class CControl;
class CRTSClipControl;

// A frame rate of 0 or below (or not a number) stands for the engine's 60.
float EffectiveFrameRate(float rate);
// floor(rate x t / 6000) and round(i x 6000 / rate).
std::int32_t FrameOfTime(QVTime t, float rate);
QVTime TimeOfFrame(std::int32_t frame, float rate);

// A key's speed, 1 where it is 0 or not finite.
inline float ClipKeyFrequency(const CClipKey& key) {
  return key.Frequency != 0.0f && std::isfinite(key.Frequency) ? key.Frequency : 1.0f;
}

// The spans below work on any clip channel with plain clip keys (transform,
// data and spring-state clip controls).

// One pass of a key's clip in channel ticks, and the whole key (all loops).
template <class Channel>
QVTime ClipLoopSpan(const Channel& channel, const CClipKey& key) {
  return RoundTicks(static_cast<float>(channel.GetClipLength(key, nullptr)) / ClipKeyFrequency(key));
}
template <class Channel>
QVTime ClipWholeSpan(const Channel& channel, const CClipKey& key) {
  const float f = ClipKeyFrequency(key);
  const float l = static_cast<float>(channel.GetClipLength(key, nullptr));
  return TickSum(std::int64_t(RoundTicks(static_cast<float>(RoundTicks(l * (key.LoopCount - 1.0f))) / f)) +
                 RoundTicks(l / f));
}
// End of a key on the channel's timeline: Time + trunc(round(L / Frequency) x
// LoopCount); an unbounded end (0x3FFFFFFF) when |LoopCount| < 1e-5.
template <class Channel>
QVTime ClipKeyEnd(const Channel& channel, const CClipKey& key) {
  if (std::fabs(key.LoopCount) < 1e-5f) return 0x3FFFFFFF;
  const QVTime one = ClipLoopSpan(channel, key);
  return TickSum(std::int64_t(key.Time) + static_cast<std::int64_t>(static_cast<float>(one) * key.LoopCount));
}

// 0, or 0x80000004 when the index is out of range.
template <class Channel>
Result EraseClipKey(Channel& channel, std::size_t index) {
  if (index >= channel.Keys.size()) return QV_E_RANGE;
  channel.Keys.erase(channel.Keys.begin() + static_cast<std::ptrdiff_t>(index));
  channel.SetModified(true);
  return QV_OK;
}

// Whether a clip carries a clip-link record (its own or in its custom data).
bool ClipIsLinked(CControl* clip);

// Replaces the looped clip of key `keyIndex` by single-key clips: `gather`
// lists the times of the clip's keys (in clip time, nested clips scaled by
// their keys' speed), and `place` puts gathered key i at channel time t, for
// every loop of the key in which it falls. A linked clip is refused
// (0x80000005); a failure after the key was removed leaves what was placed.
template <class Channel, class Gather, class Place>
Result ExplodeClipKeyWith(Channel& channel, std::size_t keyIndex, Gather gather, Place place) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  const CClipKey k = channel.Keys[keyIndex];
  CControl* source = channel.SourceOf(k);
  if (ClipIsLinked(source)) return QV_E_BAD_DATA;
  const QVTime loop = ClipLoopSpan(channel, k);
  std::vector<QVTime> times;
  QV_TRY(gather(source, times));
  QV_TRY(EraseClipKey(channel, keyIndex));
  const QVTime span = ClipWholeSpan(channel, k);
  const float f = ClipKeyFrequency(k);
  for (std::int32_t m = 0; static_cast<float>(m) < k.LoopCount; ++m) {
    const QVTime offset = RoundTicks(static_cast<float>(loop) * static_cast<float>(m));
    for (std::size_t i = 0; i < times.size(); ++i) {
      const QVTime o = RoundTicks(static_cast<float>(times[i]) / f);
      if (o > loop) continue;
      if (std::int64_t(o) + offset > span) break;
      QV_TRY(place(i, TickSum(std::int64_t(offset) + o + k.Time)));
    }
  }
  return QV_OK;
}

// Replaces the looped link clip of key `keyIndex` by one single-key link clip
// per key of the clip and loop, at the channel times where they fall.
Result ExplodeLinkClipKey(CRTSClipControl& channel, std::size_t keyIndex, float frameRate);

}  // namespace QV
