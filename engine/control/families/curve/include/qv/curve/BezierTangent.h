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
double EvaluateBezierSegment(double x0, double y0, const float* out0, double x1, double y1, const float* in1,
                             double t);
