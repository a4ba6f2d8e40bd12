// Key reduction of the Bezier float control: a run of dense keys is fitted
// by cubic segments whose ends, snapped to whole frames, become the new keys
// with tangents that reproduce the segments.
#include <algorithm>
#include <cmath>
#include <new>

#include "qv/curve/BezierFit.h"
#include "qv/curve/BezierFloatControl.h"
#include "qv/foundation/FrameTime.h"

using ZT::RStatus;
using ZT::RTime;

namespace {

// The longest run of keys that is fitted in one go.
constexpr std::int32_t kChunkKeys = 2900;

// The start of the frame that a time (ticks) lies in.
double Snap(double x, float fps) {
  // Rounding first keeps a time just below a frame from dropping a whole frame: at 30 frames per
  // second, 399.6 becomes 400 and stays at 400, while 390 goes to 200.
  const double a = std::round(x);  // halves away from zero
  const float f = std::floor(static_cast<float>(a) * fps / 6000.0f);
  // A frame number that doesn't fit 32 bits can't be converted, so the rounded time is used
  // without snapping.
  if (!std::isfinite(f) || std::fabs(f) > 2147483520.0f) return a;
  const auto k = static_cast<std::int32_t>(f);
  return static_cast<double>(std::lround(static_cast<float>(k) * 6000.0f / fps));
}

RTime SnapTime(double x, float fps) {
  const double s = Snap(x, fps);
  // Written as a negation so that NaN also takes this branch and gets the positive bound.
  if (!(std::fabs(s) < 2147483647.0)) return s < 0 ? -0x3FFFFFFF : 0x3FFFFFFF;
  return static_cast<RTime>(s);
}

// Slopes of the handles are stored as the arctangents of the control-point
// slopes; a handle without extent in time has the vertical angle.
float HandleAngle(double dy, double dx) {
  // With `dx` at 0 the quotient is infinite and the arctangent is still finite, at half pi. Only
  // 0/0 gives NaN, which is stored as 0.
  const double a = std::atan(dy / dx);
  return std::isfinite(a) ? static_cast<float>(a) : 0.0f;
}

// A handle's share of its segment; `fallback` when the segment has no
// extent after snapping.
float HandleShare(double num, double den, float fallback) {
  const double r = num / den;
  return std::isfinite(r) ? static_cast<float>(r) : fallback;
}

}  // namespace

RStatus CBezierFloatControl::FitKeys(RTime t0, RTime t1, const float& framesPerSecond, float tolerance) {
  return FitKeysBetween(t0, t1, framesPerSecond, tolerance);
}

RStatus CBezierFloatControl::FitKeysBetween(RTime t0, RTime t1, const float& framesPerSecond, float tolerance) {
  std::int32_t first = 0, last = 0;
  if (!FindKey(t0, first).Succeeded || !FindKey(t1, last).Succeeded) return RStatus::Fail();
  return FitKeysInChunks(first, last, framesPerSecond, tolerance);
}

// Works from the end backwards, because replacing a run shifts the indices of the keys behind it.
// Keys 0 to 5999 are handled as 3100 to 5999, then 200 to 3099, then 0 to 199. A remainder of five
// keys or fewer is left as it is.
RStatus CBezierFloatControl::FitKeysInChunks(std::int32_t first, std::int32_t last, const float& framesPerSecond,
                                             float tolerance) {
  while (last - first + 1 > 5) {
    if (last - first + 1 > kChunkKeys) {
      const RStatus s = ReduceKeyRange(last - (kChunkKeys - 1), last, framesPerSecond, tolerance);
      if (!s.Succeeded) return s;
      last -= kChunkKeys;
      continue;
    }
    return ReduceKeyRange(first, last, framesPerSecond, tolerance);
  }
  return RStatus::Ok();
}

RStatus CBezierFloatControl::ReduceKeyRange(std::int32_t first, std::int32_t last, const float& framesPerSecond,
                                            float tolerance) {
  if (first < 0 || last < first || static_cast<std::size_t>(last) >= Keys.size()) return RStatus::Fail();
  // Zero, negative and NaN rates fall back to the global rate.
  const float fps = framesPerSecond > 0.0f ? framesPerSecond : QV::kGlobalFrameRate;
  const auto n = static_cast<std::size_t>(last - first + 1);
  std::vector<CFitPoint> segments;
  try {
    FitPoints.clear();
    FitPoints.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const CBezierFloatKey& k = Keys[static_cast<std::size_t>(first) + i];
      FitPoints.emplace_back(static_cast<double>(static_cast<float>(k.Time)), static_cast<double>(k.Value));
    }
  } catch (const std::bad_alloc&) {
    std::vector<CFitPoint>().swap(FitPoints);
    return RStatus::Fail();
  }
  // Fitted first: the keys are replaced only by a complete chain.
  const bool fitted = FitBezierCurve(FitPoints.data(), n, static_cast<double>(tolerance), segments);
  std::vector<CFitPoint>().swap(FitPoints);
  // The fit delivers four control points per segment, and nothing in the curve has changed up to
  // here.
  if (!fitted || segments.empty() || segments.size() % 4 != 0) return RStatus::Fail();
  // Copied before the removal, because the outer tangents of the run are taken over into the new
  // end keys.
  const CBezierFloatKey oldFirst = Keys[static_cast<std::size_t>(first)];
  const CBezierFloatKey oldLast = Keys[static_cast<std::size_t>(last)];
  // Each removal moves the next key down to `first`, so the same index is removed `n` times.
  for (std::size_t i = 0; i < n; ++i) RemoveKeyAt(static_cast<std::uint32_t>(first));
  BuildKeysFromSegments(segments, oldFirst, oldLast, fps);
  return RStatus::Ok();
}

void CBezierFloatControl::BuildKeysFromSegments(std::vector<std::pair<double, double>>& list,
                                                const CBezierFloatKey& oldFirst, const CBezierFloatKey& oldLast,
                                                float fps) {
  if (!(fps > 0.0f)) fps = QV::kGlobalFrameRate;
  const std::size_t segments = list.size() / 4;
  for (std::size_t s = 0; s < segments; ++s) {
    CFitPoint* P = &list[4 * s];
    const double x0 = Snap(P[0].first, fps);
    // The handle moves along with its end point, so its distance in time is kept. If an end goes
    // from 410 to 400, a handle at 510 goes to 500. The shift must be computed before the end is
    // overwritten.
    P[1].first += static_cast<float>(x0 - P[0].first);
    P[0].first = x0;
    const double x3 = Snap(P[3].first, fps);
    P[2].first += static_cast<float>(x3 - P[3].first);
    P[3].first = x3;
  }
  auto fresh = [] {
    CBezierFloatKey k;
    // Type -1 makes Evaluate use the tangents, and the Beizier kind makes ComputeTangents leave
    // them alone.
    k.Type = -1;
    k.Weight = 50.0f;
    k.TangentInType() = Beizier;
    k.TangentOutType() = Beizier;
    return k;
  };
  auto setOut = [](CBezierFloatKey& k, const CFitPoint* N) {
    k.TangentOutAngle() = HandleAngle(N[1].second - N[0].second, N[1].first - N[0].first);
    // The weight is the handle's share of the segment's time: 200 of 600 ticks gives 0.333. It is
    // capped at 1, so the handle doesn't reach past the far key.
    k.TangentOutWeight() = std::min(1.0f, HandleShare(N[1].first - N[0].first, N[3].first - N[0].first, 1.0f / 3.0f));
  };
  auto setMode = [](CBezierFloatKey& k) {
    // Sides with nearly equal angles are joined as one line; a real corner is marked as broken.
    k.TangentLineMode() = std::fabs(k.TangentInAngle() - k.TangentOutAngle()) <= 1e-4f ? Unify : Break;
  };
  std::vector<CBezierFloatKey> made;
  // A chain of segments has one key more than it has segments.
  made.reserve(segments + 1);
  {
    const CFitPoint* P = &list[0];
    CBezierFloatKey k = fresh();
    k.Time = SnapTime(P[0].first, fps);
    k.Value = static_cast<float>(P[0].second);
    // The side facing away from the run keeps its old tangent, since the fit says nothing about
    // the curve out there.
    k.TangentInAngle() = oldFirst.Tangent().TangentInAngle;
    k.TangentInWeight() = oldFirst.Tangent().TangentInWeight;
    setOut(k, P);
    setMode(k);
    made.push_back(k);
  }
  for (std::size_t s = 0; s < segments; ++s) {
    const CFitPoint* P = &list[4 * s];
    CBezierFloatKey k = fresh();
    k.Time = SnapTime(P[3].first, fps);
    k.Value = static_cast<float>(P[3].second);
    k.TangentInAngle() = HandleAngle(P[3].second - P[2].second, P[3].first - P[2].first);
    // In weights are negative, so the limit here is -1 and the fallback is minus a third.
    k.TangentInWeight() = std::max(-1.0f, HandleShare(P[2].first - P[3].first, P[3].first - P[0].first, -1.0f / 3.0f));
    if (s + 1 == segments) {
      k.TangentOutAngle() = oldLast.Tangent().TangentOutAngle;
      k.TangentOutWeight() = oldLast.Tangent().TangentOutWeight;
    } else {
      // An inner key joins two segments: its in side comes from the end of this one, its out side
      // from the start of the next.
      setOut(k, &list[4 * (s + 1)]);
    }
    setMode(k);
    made.push_back(k);
  }
  // SetKey merges keys that snapped to the same time, with the later one winning, and refreshes
  // the neighbours outside the run.
  for (const CBezierFloatKey& k : made) SetKey(k);
}
