/*
 * Works out the times at which a motion clip's curve needs keys, then writes the curve's keys or
 * values at those times into another curve. The gather functions fill the context's TimeMap with
 * times relative to the start of the clip key, and the copy functions walk that map, so gathering
 * has to come first. An entry with Sampled 0 names a source key to clone; any other asks for an
 * evaluated value. The Rts variants run the same code as the plain ones.
 */
#include "qv/motion/KeyTimes.h"

#include <cmath>
#include <new>

#include "qv/control/CurveFloatArray.h"
#include "qv/control/Keys.h"
#include "qv/motion/ClipSpans.h"

namespace QV {

namespace {

// Used as a divisor, so zero, infinite and NaN frequencies become 1. Negative ones pass through.
float SafeFrequency(float f) { return f != 0.0f && std::isfinite(f) ? f : 1.0f; }

// The source time of a curve key mapped into loop `loop` of the key's clip,
// on the clip's timeline: the time warp's root form, reversed when asked,
// then the loop and the speed.
QVTime MappedKeyTime(const CMotionClipKey& k, QVTime sourceLength, QVTime keyTime, float loop) {
  // A clip of zero length skips the division and puts its keys at position 0 before reversal.
  const float l = static_cast<float>(sourceLength);
  float x = l != 0.0f ? EvaluateTransitionCurveRoot(static_cast<float>(keyTime) / l, k.TimeWarpType,
                                                    k.TimeWarpStrength)
                      : 0.0f;
  if (k.Reverse) x = 1.0f - x;
  // With length 6000, x 0.75, loop 1 and frequency 2, the time is 6000 * 1.75 = 10500, then 10500
  // / 2 = 5250.
  return RoundTicks(static_cast<float>(RoundTicks(l * (x + loop))) / SafeFrequency(k.Frequency));
}

Result GatherCurveTimes(const MotionClipPart& layer, const CSingleWeightKeyControl& source, std::size_t keyIndex,
                        std::size_t channel, float frameRate, FrameSampleContext& context, QVTime limit) {
  if (keyIndex >= layer.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = layer.Keys[keyIndex];
  const QVTime rawEnd = layer.GetClipLength(k, nullptr);
  const float f = SafeFrequency(k.Frequency);
  const QVTime loopLength = RoundTicks(static_cast<float>(rawEnd) / f);
  // The limit arrives on the layer's timeline and becomes relative to the clip key, like the
  // gathered times: 9000 with a key at 4000 gives 5000. A negative limit adds no entry of its own,
  // because of the limit > 0 test further down.
  if (limit >= 0) limit = TickSum(std::int64_t(limit) - k.Time);
  const CPointer<CSingleWeightKeyControl::Curve> holder = source.GetChannelCurve(channel);
  if (!holder || !holder->GetCurve()) return QV_E_BAD_DATA;
  const ZT::RFloatControl& curve = *holder->GetCurve();
  const auto n = static_cast<std::uint32_t>(curve.GetKeyCount());
  // Spacing of the sampled entries in ticks: an effective rate of 30 gives 200. The backward loops
  // below rely on it being above zero.
  const QVTime step = RoundTicks(6000.0f / EffectiveFrameRate(frameRate));
  const CFrameClipData whole;
  const QVTime span = layer.GetLoopDuration(k, f, &whole);
  GatherTimeMap& map = context.TimeMap;

  bool passed = false;
  std::int32_t passedType = 0;
  QVTime previous = 0;
  // LoopCount may be fractional: 2.5 runs t = 0, 1 and 2, and the test against span cuts the last
  // loop short.
  for (std::int32_t t = 0; static_cast<float>(t) < k.LoopCount; ++t) {
    if (n == 1 && t > 0) break;  // a single key plays in the first loop only
    previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      ZT::RTime keyTime = 0;
      QV_TRY(ZT::ToResult(curve.GetKeyTime(i, keyTime)));
      const std::int32_t type = curve.GetKeyType(i);
      const QVTime g = MappedKeyTime(k, rawEnd, static_cast<QVTime>(keyTime), static_cast<float>(t));
      if (g > span) {
        passed = true;
        passedType = type;
        previous = g;
        break;
      }
      // The fields are time, source key index and the Sampled flag; the 0 makes CopyCurveSample
      // clone this key.
      QV_TRY(InsertGatherTime(map, {g, static_cast<std::int32_t>(i), 0}));
      // Only a segment with the limit strictly inside it and a key type other than 0 is filled
      // with samples, stepping back from its end. With previous 1000, g 1600 and step 200 these
      // are 1400 and 1200; the keys at both ends have their own entries.
      if (i > 0 && type != 0 && limit > previous && limit < g)
        for (QVTime s = g - step; s > previous; s -= step) QV_TRY(InsertGatherTime(map, {s, 0, 1}));
      previous = g;
    }
    // At a loop seam the curve can jump from its last value to its first. Samples one step before
    // the seam and on it keep that jump within one step: loop length 3000, t 2 and step 200 give
    // 5800 and 6000.
    if (t > 0 && n > 1) {
      const QVTime u = RoundTicks(static_cast<float>(loopLength) * static_cast<float>(t));
      QV_TRY(InsertGatherTime(map, {u - step, 0, 1}));
      QV_TRY(InsertGatherTime(map, {u, 0, 1}));
    }
  }
  // The limit gets its own sample, so there is a value exactly there even when no key falls on it.
  if (n > 0 && limit > 0) QV_TRY(InsertGatherTime(map, {limit, 0, 1}));
  if (passed) {
    if (passedType != 0)
      for (QVTime s = span - step; s > previous; s -= step) QV_TRY(InsertGatherTime(map, {s, 0, 1}));
    // A key beyond the span was not gathered, so a sample at the span itself closes the clip.
    QV_TRY(InsertGatherTime(map, {span, 0, 1}));
  }
  return QV_OK;
}

Result CopyCurveTimes(const MotionClipPart& layer, QVTime from, QVTime to, std::size_t keyIndex, std::size_t channel,
                      const CSingleWeightKeyControl& source, const CSingleWeightKeyControl& destination,
                      const FrameSampleContext& context) {
  if (keyIndex >= layer.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = layer.Keys[keyIndex];
  const CPointer<CSingleWeightKeyControl::Curve> src = source.GetChannelCurve(channel);
  const CPointer<CSingleWeightKeyControl::Curve> dst = destination.GetChannelCurve(channel);
  if (!src || !dst || !src->GetCurve() || !dst->GetCurve()) return QV_E_BAD_DATA;
  const ZT::RFloatControl& curve = *src->GetCurve();
  ZT::RTime lastKeyTime = 0;
  if (curve.GetKeyCount() > 0)
    QV_TRY(ZT::ToResult(curve.GetKeyTime(static_cast<std::uint32_t>(curve.GetKeyCount() - 1), lastKeyTime)));
  // from and to are on the layer's timeline while the map's times are relative to the clip key,
  // hence the subtraction of d in the tests below.
  const std::int64_t d = k.Time;
  for (const SGatherEntry& e : context.TimeMap) {
    if (e.Time < from - d) continue;
    // Stopping here relies on the map being ordered by time.
    if (e.Time > to - d) break;
    const QVTime sourceTime = layer.ToSourceTime(e.Time, k);
    // An entry exactly at the end of the range is dropped when it maps past the last source key.
    if (e.Time == to - d && sourceTime > static_cast<QVTime>(lastKeyTime)) break;
    // Destination times restart at zero for from: entry 500 with d 4000 and from 4200 lands at
    // 300.
    QV_TRY(CopyCurveSample(*src, sourceTime, *dst, TickSum(e.Time + d - from), e));
  }
  return QV_OK;
}

}  // namespace

Result InsertGatherTime(GatherTimeMap& map, const SGatherEntry& entry) { return InsertIntoSet(map, entry); }

Result GatherMotionClipKeyTimes(const MotionClipPart& layer, const CSingleWeightKeyControl& source,
                                std::size_t keyIndex, std::size_t channel, float frameRate,
                                FrameSampleContext& context, QVTime limit) {
  return GatherCurveTimes(layer, source, keyIndex, channel, frameRate, context, limit);
}

Result GatherMotionClipKeyTimesRts(const MotionClipPart& layer, const CSingleWeightKeyControl& source,
                                   std::size_t keyIndex, std::size_t channel, float frameRate,
                                   FrameSampleContext& context, QVTime limit) {
  return GatherCurveTimes(layer, source, keyIndex, channel, frameRate, context, limit);
}

Result CopyCurveValuesAtTimes(const MotionClipPart& layer, QVTime from, QVTime to, std::size_t keyIndex,
                              std::size_t channel, const CSingleWeightKeyControl& source,
                              const CSingleWeightKeyControl& destination, const FrameSampleContext& context) {
  return CopyCurveTimes(layer, from, to, keyIndex, channel, source, destination, context);
}

Result CopyCurveValuesAtTimesRts(const MotionClipPart& layer, QVTime from, QVTime to, std::size_t keyIndex,
                                 std::size_t channel, const CSingleWeightKeyControl& source,
                                 const CSingleWeightKeyControl& destination, const FrameSampleContext& context) {
  return CopyCurveTimes(layer, from, to, keyIndex, channel, source, destination, context);
}

Result CopyCurveSample(const CSingleWeightKeyControl::Curve& source, QVTime sourceTime,
                       CSingleWeightKeyControl::Curve& destination, QVTime localTime, const SGatherEntry& entry) {
  if (!source.GetCurve() || !destination.GetCurve()) return QV_E_INVALID_ARG;
  const ZT::RFloatControl& from = *source.GetCurve();
  if (from.GetKeyCount() == 0) return QV_NOTHING;
  // A sampled entry has no source key behind it, so the curve is evaluated and the value set as a
  // new key.
  if (entry.Sampled != 0) {
    float value = 0.0f;
    QV_TRY(source.Evaluate(sourceTime, value, 0.0f));
    return SetChannelValueAtTime(destination, localTime, value, -1);
  }
  if (entry.KeyIndex < 0) return QV_E_RANGE;
  std::shared_ptr<ZT::RKey> key;
  QV_TRY(ZT::ToResult(from.GetKey(static_cast<std::uint32_t>(entry.KeyIndex), key)));
  if (!key) return QV_E_BAD_DATA;
  // The new time goes onto a clone, so the key handed out by the source keeps its own time, and
  // the copy carries over whatever else the key holds.
  std::shared_ptr<ZT::RKey> copy = key->Clone();
  if (!copy) return QV_E_OUT_OF_MEMORY;
  copy->Time = localTime;
  const Result r = ZT::ToResult(destination.GetCurve()->SetKey(*copy));
  if (r == QV_OK && destination.GetOwner() != nullptr) destination.GetOwner()->SetModified(true);
  return r;
}

// Removes the keys but keeps the curve object, so the holder can be keyed again. The owner may be
// null and is marked modified only once the removal has succeeded.
Result ClearCurveKeys(CSingleWeightKeyControl::Curve& holder) {
  if (!holder.GetCurve()) return QV_E_INVALID_ARG;
  QV_TRY(ZT::ToResult(holder.GetCurve()->RemoveAllKeys()));
  if (holder.GetOwner() != nullptr) holder.GetOwner()->SetModified(true);
  return QV_OK;
}

}  // namespace QV
