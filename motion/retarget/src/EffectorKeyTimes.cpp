/*
 * Lists the times at which an effector clip key needs keys once its loops, speed, warp and
 * direction are written out. Every curve key is mapped into each loop, relative to the start of
 * the clip key, and times around loop seams and the reference are added. Times in the context
 * holds distinct ticks, while ChannelTimes holds a channel and tick pair for every addition,
 * repeats included.
 */
#include "qv/retarget/EffectorKeyTimes.h"

#include <cmath>
#include <new>
#include <set>

#include "qv/control/Keys.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/motion/ClipSpans.h"

namespace QV {

Result GatherEffectorClipKeyTimes(const CEffectorClipControl& clip, const CEffectorKeyControl& keys,
                                  std::size_t keyIndex, float frameRate, FrameSampleContext& context,
                                  QVTime reference) {
  const CClipBase<CMotionClipKey>& part = clip.Clip;
  if (keyIndex >= part.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = part.Keys[keyIndex];
  const QVTime length = part.GetClipLength(k, nullptr);
  const float l = static_cast<float>(length);
  // A zero or non-finite frequency would break the divisions below, so it counts as 1.
  const float f = k.Frequency != 0.0f && std::isfinite(k.Frequency) ? k.Frequency : 1.0f;
  const QVTime oneLoop = RoundTicks(l / f);
  QVTime b = reference;
  // Makes the reference relative to the clip key; a negative one is left alone and switches the
  // reference handling off.
  if (b >= 0) b = TickSum(std::int64_t(b) - k.Time);
  // One frame in ticks: 200 at 30 frames a second.
  const QVTime step = RoundTicks(6000.0f / EffectiveFrameRate(frameRate));
  CFrameClipData options;
  options.SnapToFrame = false;
  options.WithLoops = true;
  options.FrameRate = 6000.0f;
  const QVTime total = part.GetLoopDuration(k, f, &options);

  std::set<std::int32_t> seen;
  try {
    for (const std::uint32_t channel : CEffectorKeyControl::GetChannelIndices()) {
      const CPointer<CEffectorKeyControl::Curve> holder = keys.GetChannelCurve(channel);
      if (!holder || !holder->GetCurve()) continue;
      const ZT::RFloatControl& curve = *holder->GetCurve();
      const auto n = static_cast<std::uint32_t>(curve.GetKeyCount());
      auto add = [&](QVTime t) {
        if (seen.insert(t).second) context.Times.push_back(t);
        context.ChannelTimes.push_back({static_cast<std::int32_t>(channel), t});
      };
      if (k.LoopCount <= 0.0f) continue;
      // A broken loop count gets a partial last pass: 2.5 runs p = 0, 1 and 2, and the test
      // against total cuts the third short.
      for (std::int32_t p = 0; static_cast<float>(p) < k.LoopCount; ++p) {
        if (n == 1 && p > 0) break;  // a single key plays in the first loop only
        QVTime previous = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
          ZT::RTime keyTime = 0;
          QV_TRY(ZT::ToResult(curve.GetKeyTime(i, keyTime)));
          float w = l != 0.0f ? EvaluateTransitionCurveRoot(static_cast<float>(keyTime) / l, k.TimeWarpType,
                                                            k.TimeWarpStrength)
                              : 0.0f;
          if (k.Reverse) w = 1.0f - w;
          // Example: with length 6000, frequency 2 and w 0.5, loop p = 1 gives 6000 * 1.5 / 2 =
          // 4500, halfway through the second pass of 3000 ticks.
          const QVTime y = RoundTicks(static_cast<float>(RoundTicks(l * (w + std::round(static_cast<float>(p))))) / f);
          if (y > total) break;
          add(y);
          // When the reference lies between two keys, the gap is filled backwards from the later
          // one: keys at 1000 and 1600 with step 200 add 1400 and 1200.
          if (i > 0 && previous < b && b < y)
            for (QVTime s = y - step; s > previous; s -= step) add(s);
          if (b > 0) add(b);
          previous = y;
        }
        if (p > 0 && n > 1) {
          // Keys one frame before the seam and on it keep the jump between passes within one
          // frame: 2800 and 3000 for a pass of 3000 and a step of 200.
          const QVTime u = RoundTicks(static_cast<float>(oneLoop) * static_cast<float>(p));
          add(u - step);
          add(u);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace QV
