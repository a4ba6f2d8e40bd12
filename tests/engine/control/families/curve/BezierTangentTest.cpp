// The tangent rules of each kind and the segment evaluation, on the cases
// that name their results.
#include <gtest/gtest.h>

#include "qv/curve/BezierTangent.h"

namespace {

struct Sides {
  float inSlope, inLen, outSlope, outLen;
};

Sides Compute(int inKind, int outKind, CBezierPoint key, CBezierPoint prev, CBezierPoint next) {
  CBezierTangent t;
  t.TangentInType = inKind;
  t.TangentOutType = outKind;
  t.TangentInAngle = 7.0f;  // what kinds that keep their values keep
  t.TangentInWeight = -0.7f;
  t.TangentOutAngle = 8.0f;
  t.TangentOutWeight = 0.8f;
  t.ComputeTangents(&key, &prev, &next);
  EXPECT_EQ(t.TangentInType, inKind);
  EXPECT_EQ(t.TangentLineMode, Unify);
  return {t.TangentInAngle, t.TangentInWeight, t.TangentOutAngle, t.TangentOutWeight};
}

TEST(BezierTangent, DefaultsAndKindsThatKeepTheirValues) {
  CBezierTangent t;
  EXPECT_EQ(t.TangentInType, Linear);
  EXPECT_EQ(t.TangentOutType, Linear);
  EXPECT_EQ(t.TangentLineMode, Unify);
  EXPECT_EQ(t.TangentInAngle, 0.0f);
  EXPECT_EQ(t.TangentOutWeight, 0.0f);
  for (int kind : {0, 3, 4, 5, 6, 11, -1}) {
    const Sides s = Compute(kind, kind, {100, 1}, {0, 0}, {200, 5});
    EXPECT_EQ(s.inSlope, 7.0f) << kind;
    EXPECT_EQ(s.inLen, -0.7f) << kind;
    EXPECT_EQ(s.outSlope, 8.0f) << kind;
    EXPECT_EQ(s.outLen, 0.8f) << kind;
  }
}

TEST(BezierTangent, SlopesAndLengthsOfEachKind) {
  const CBezierPoint P{0, 0}, K{100, 1}, N{300, 5};
  const struct {
    int kind;
    Sides want;
  } cases[] = {
      {Linear, {0.01f, -0.3f, 0.02f, 0.3f}},
      {Step, {0, -0.3f, 0, 0.3f}},
      {Slow, {0, -0.3f, 0, 0.3f}},
      {Fast, {(-1 * 0.5f) / (-100 * 0.1f), -0.1f, (4 * 0.5f) / (200 * 0.1f), 0.1f}},
      {Smooth, {5.0f / 300.0f, -0.42f, 5.0f / 300.0f, 0.42f}},
  };
  for (const auto& c : cases) {
    const Sides s = Compute(c.kind, c.kind, K, P, N);
    EXPECT_FLOAT_EQ(s.inSlope, c.want.inSlope) << c.kind;
    EXPECT_FLOAT_EQ(s.inLen, c.want.inLen) << c.kind;
    EXPECT_FLOAT_EQ(s.outSlope, c.want.outSlope) << c.kind;
    EXPECT_FLOAT_EQ(s.outLen, c.want.outLen) << c.kind;
  }
  // Linear on the out side of the last key (its own next point): slope 0.
  const Sides last = Compute(Linear, Linear, K, P, K);
  EXPECT_EQ(last.outSlope, 0.0f);
  EXPECT_FLOAT_EQ(last.outLen, 0.3f);
  // Smooth on the first key uses the key itself for the previous point.
  const Sides first = Compute(Smooth, Smooth, K, K, N);
  EXPECT_FLOAT_EQ(first.inSlope, 4.0f / 200.0f);
}

TEST(BezierTangent, AutoIsFlatAtPeaksAndShortenedAgainstOvershoot) {
  // A local maximum: flat, lengths 0.36.
  const Sides peak = Compute(Auto, Auto, {100, 5}, {0, 0}, {200, 1});
  EXPECT_EQ(peak.inSlope, 0.0f);
  EXPECT_FLOAT_EQ(peak.inLen, -0.36f);
  EXPECT_EQ(peak.outSlope, 0.0f);
  EXPECT_FLOAT_EQ(peak.outLen, 0.36f);
  // Between a lower previous and a higher next key: the slope through both
  // neighbours; the out handle, which would rise above the next key's value,
  // is shortened to end at it.
  const CBezierPoint P{0, 0}, K{100, 9}, N{200, 10};
  const Sides rise = Compute(Auto, Auto, K, P, N);
  const float s = 10.0f / 200.0f;
  EXPECT_FLOAT_EQ(rise.inSlope, s);
  EXPECT_FLOAT_EQ(rise.outSlope, s);
  EXPECT_FLOAT_EQ(rise.inLen, -0.42f);
  const float h = K.y + (N.x - K.x) * 0.42f * s;
  EXPECT_FLOAT_EQ(rise.outLen, 0.42f * (N.y - K.y) / (h - K.y));
  EXPECT_NEAR(K.y + rise.outLen * (N.x - K.x) * s, N.y, 1e-5);
}

TEST(BezierTangent, SegmentEndsAndFlatHandles) {
  const float out0[2] = {0.0f, 0.42f}, in1[2] = {0.0f, -0.42f};
  EXPECT_EQ(EvaluateBezierSegment(0, 2, out0, 600, 8, in1, 0.005), 2.0);
  EXPECT_EQ(EvaluateBezierSegment(0, 2, out0, 600, 8, in1, 599.995), 8.0);
  double previous = 2.0;
  for (int t = 1; t < 600; ++t) {
    const double v = EvaluateBezierSegment(0, 2, out0, 600, 8, in1, t);
    EXPECT_GE(v, previous) << t;
    previous = v;
  }
  // Inputs that are not numbers end the halving.
  const float bad[2] = {NAN, NAN};
  EvaluateBezierSegment(0, 0, bad, 600, 1, bad, 300);
  EvaluateBezierSegment(0, 0, out0, 600, 1, in1, NAN);
}

}  // namespace
