// The tangent record of a Bezier key, the rules that compute a key's
// tangents from its neighbours, and the evaluation of one cubic segment.
//
// Tangent kinds (`ETangentKind`), the numbers stored in files and kept
// stable: 0 Beizier (the slope and length given are kept), 1 Linear (toward
// the neighbour), 2 Step, 3 EaseIn, 4 EaseOut, 5 EaseInOut, 6 EaseOutIn,
// 7 Fast, 8 Slow, 9 Auto (slope through both neighbours, shortened against
// overshoot), 10 Smooth.
//
// Slopes are in value units per tick; lengths are signed fractions of the
// segment's duration (negative on the in side, pointing back in time).
#pragma once

#include <cmath>
#include <cstdint>

enum ETangentKind : std::int32_t {
  Beizier = 0,
  Linear = 1,
  Step = 2,
  EaseIn = 3,
  EaseOut = 4,
  EaseInOut = 5,
  EaseOutIn = 6,
  Fast = 7,
  Slow = 8,
  Auto = 9,
  Smooth = 10,
};

enum ETangentLineMode : std::int32_t { Break = 0, Unify = 1 };

// A key's position: time in ticks as a float, and its value.
struct CBezierPoint {
  float x = 0.0f;
  float y = 0.0f;
};

class CBezierTangent {
 public:
  CBezierTangent() = default;

  // Recomputes the in side from TangentInType, then the out side from
  // TangentOutType (slopes and lengths only). A key without a previous (or
  // next) key passes itself in its place.
  void ComputeTangents(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next);
  // The Auto and Fast rules for one side (in when `inSide`).
  void ComputeAuto(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next, bool inSide);
  void ComputeSteep(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next, bool inSide);

  std::int32_t TangentLineMode = Unify;
  std::int32_t TangentInType = Linear;
  float TangentInAngle = 0.0f;
  float TangentInWeight = 0.0f;
  std::int32_t TangentOutType = Linear;
  float TangentOutAngle = 0.0f;
  float TangentOutWeight = 0.0f;
};

// The value at t of the segment from (x0, y0), leaving along the start
// key's (slope, length) pair `out0`, to (x1, y1), arriving along the end
// key's pair `in1`. The time is found on the curve by bisection to 0.01
// tick; t within that of an end answers the end's value.
inline double EvaluateBezierSegment(double x0, double y0, const float* out0, double x1, double y1, const float* in1,
                             double t) {
  const double tolerance = static_cast<double>(0.01f);
  if (std::fabs(t - x0) <= tolerance) return y0;
  if (std::fabs(t - x1) <= tolerance) return y1;
  const double D = std::fabs(x1 - x0);
  const double s0 = out0[0], L0 = out0[1];
  const double s1 = in1[0], L1 = in1[1];
  const double p1x = x0 + L0 * D, p1y = y0 + s0 * L0 * D;
  const double p2x = x1 + L1 * D, p2y = y1 + s1 * L1 * D;
  // The time polynomial in power form (fewer products per halving step).
  const double c1 = 3.0 * (p1x - x0), c2 = 3.0 * (x0 - 2.0 * p1x + p2x), c3 = x1 - x0 + 3.0 * (p1x - p2x);
  double lo = 0.0, hi = 1.0, u = 0.5;
  // Halving ends once the ends meet; the bound also ends it for inputs that
  // are not finite (or halves that stop moving).
  for (int step = 0; step < 200; ++step) {
    const double X = x0 + u * (c1 + u * (c2 + u * c3));
    if (std::fabs(X - t) <= tolerance) break;
    // Written as selects: which half holds t is not predictable.
    const bool above = X > t;
    hi = above ? u : hi;
    lo = above ? lo : u;
    u = (lo + hi) * 0.5;
    if (!(hi > lo)) break;
  }
  const double a = 1.0 - u;
  return a * a * a * y0 + 3.0 * a * a * u * p1y + 3.0 * a * u * u * p2y + u * u * u * y1;
}
