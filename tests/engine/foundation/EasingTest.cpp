/*
 * Checks the easing curves through two routes: the dispatcher that picks a curve by its type
 * number, and the curve functions called directly. A curve takes a time from 0 to 1, a start value
 * and a change, so it should run from b to b + c; some also take a shape parameter. End points and
 * midpoints are checked by type, other points by worked values.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "qv/foundation/Easing.h"

namespace {

TEST(EasingTest, EveryCurveMeetsItsEndPoints) {
  for (int type = QV::TT_EASE_OUT; type <= QV::TT_EASE_IN_OUT_BOUNCE; ++type) {
    for (float b : {0.0f, 10.0f, -3.0f}) {
      for (float c : {1.0f, 10.0f, -4.0f}) {
        float v0 = 0, v1 = 0;
        ASSERT_TRUE(QV::EvaluateEasing(type, 0.0f, b, c, 50.0f, v0));
        ASSERT_TRUE(QV::EvaluateEasing(type, 1.0f, b, c, 50.0f, v1));
        // The tolerance grows with the change c, since the rounding error scales with it.
        EXPECT_NEAR(v0, b, 1e-5f * (1 + std::fabs(c))) << QV::TransitionTypeName(type);
        EXPECT_NEAR(v1, b + c, 1e-5f * (1 + std::fabs(c))) << QV::TransitionTypeName(type);
      }
    }
  }
  // The 7 shows that a refused type leaves the output untouched. Linear is among the refused ones,
  // so a caller has to handle it itself.
  float out = 7;
  EXPECT_FALSE(QV::EvaluateEasing(QV::TT_LINEAR, 0.5f, 0, 1, 50, out));
  EXPECT_FALSE(QV::EvaluateEasing(QV::TT_INVALID, 0.5f, 0, 1, 50, out));
  EXPECT_EQ(out, 7);
  EXPECT_STREQ(QV::TransitionTypeName(-2), "TT_INVALID");
  EXPECT_STREQ(QV::TransitionTypeName(35), "TT_EASE_IN_OUT_BOUNCE");
  // 35 is the last type, so one further has no name and the answer is null.
  EXPECT_EQ(QV::TransitionTypeName(36), nullptr);
}

TEST(EasingTest, InOutCurvesPassTheMiddle) {
  const int inOut[] = {QV::TT_EASE_IN_OUT, QV::TT_EASE_OUT_IN, QV::TT_EASE_IN_OUT_SINE, QV::TT_EASE_IN_OUT_QUAD,
                       QV::TT_EASE_IN_OUT_CUBIC, QV::TT_EASE_IN_OUT_QUART, QV::TT_EASE_IN_OUT_QUINT,
                       QV::TT_EASE_IN_OUT_EXPO, QV::TT_EASE_IN_OUT_CIRC, QV::TT_EASE_IN_OUT_BACK,
                       QV::TT_EASE_IN_OUT_ELASTIC, QV::TT_EASE_IN_OUT_BOUNCE};
  for (int type : inOut) {
    float v = 0;
    QV::EvaluateEasing(type, 0.5f, 10.0f, 10.0f, 50.0f, v);
    // Halfway in time is halfway in value: 10 + 10 / 2 = 15.
    EXPECT_NEAR(v, 15.0f, 1e-4f) << QV::TransitionTypeName(type);
  }
  EXPECT_FLOAT_EQ(QV::EaseInOutQuad(1.0f, 10, 10), 20.0f);
}

// Values from the curve formulas at interior points.
TEST(EasingTest, CurveTable) {
  struct Row {
    const char* name;
    float value;
    float expected;
  };
  const float s = 1.70158f;
  // The power curves turn d into an exponent: 1 gives 1, 50 gives 2 and 100 gives 10, so 0.5
  // becomes 0.25 and 0.5^10. The in-out quarter is 2 * 0.25^2 = 0.125; the out-in quarter is half
  // the out curve at 0.5, 0.75 / 2 = 0.375.
  const Row rows[] = {
      {"power d=1 is linear", QV::EaseInPower(0.3f, 0, 1, 1), 0.3f},
      {"power d=50 squares", QV::EaseInPower(0.5f, 0, 1, 50), 0.25f},
      {"power d=100 tenth power", QV::EaseInPower(0.5f, 0, 1, 100), 0.0009765625f},
      {"out power d=50", QV::EaseOutPower(0.5f, 0, 1, 50), 0.75f},
      {"in-out power quarter", QV::EaseInOutPower(0.25f, 0, 1, 50), 0.125f},
      {"out-in power quarter", QV::EaseOutInPower(0.25f, 0, 1, 50), 0.375f},
      {"in sine", QV::EaseInSine(0.5f, 0, 1), 1.0f - std::cos(0.5f * 1.5707964f)},
      {"out sine", QV::EaseOutSine(0.5f, 0, 1), std::sin(0.5f * 1.5707964f)},
      {"in quad", QV::EaseInQuad(0.5f, 0, 1), 0.25f},
      {"out quad", QV::EaseOutQuad(0.5f, 0, 1), 0.75f},
      {"in cubic", QV::EaseInCubic(0.5f, 0, 1), 0.125f},
      {"out cubic", QV::EaseOutCubic(0.5f, 0, 1), 0.875f},
      {"in quart", QV::EaseInQuart(0.5f, 0, 1), 0.0625f},
      {"out quart", QV::EaseOutQuart(0.5f, 0, 1), 0.9375f},
      {"in quint", QV::EaseInQuint(0.5f, 0, 1), 0.03125f},
      {"out quint", QV::EaseOutQuint(0.5f, 0, 1), 0.96875f},
      {"in expo", QV::EaseInExpo(0.5f, 0, 1), 0.03125f},
      {"out expo", QV::EaseOutExpo(0.5f, 0, 1), 0.96875f},
      {"in circ", QV::EaseInCirc(0.6f, 0, 1), 0.2f},
      {"out circ", QV::EaseOutCirc(0.4f, 0, 1), 0.8f},
      {"in back", QV::EaseInBack(0.5f, 0, 1), 0.25f * (2.70158f * 0.5f - s)},
      {"out back", QV::EaseOutBack(0.5f, 0, 1), 0.25f * (2.70158f * -0.5f + s) + 1.0f},
      {"out elastic", QV::EaseOutElastic(0.5f, 0, 1), 1.0f + std::pow(2.0f, -5.0f) * std::sin((0.5f - 0.075f) * 6.2831855f / 0.3f)},
      {"out bounce first touchdown", QV::EaseOutBounce(1.0f / 2.75f, 2, 3), 5.0f},
      {"out bounce second bounce top", QV::EaseOutBounce(1.5f / 2.75f, 2, 3), 2.0f + 0.75f * 3.0f},
      {"out bounce third bounce top", QV::EaseOutBounce(2.25f / 2.75f, 0, 1), 0.9375f},
      {"in bounce mirror", QV::EaseInBounce(0.2f, 0, 1), 1.0f - QV::EaseOutBounce(0.8f, 0, 1)},
  };
  for (const Row& r : rows) EXPECT_NEAR(r.value, r.expected, 2e-6f) << r.name;
  // The back curve first swings below its start: 0.09 * (2.70158 * 0.3 - 1.70158) is about -0.08.
  // Callers must not expect values to stay between b and b + c.
  EXPECT_LT(QV::EaseInBack(0.3f, 0, 1), 0.0f);
  EXPECT_EQ(QV::EaseInCirc(1.0f, 2, 3), 5.0f);
  EXPECT_EQ(QV::EaseInElastic(0.0f, 2, 3), 2.0f);
  EXPECT_EQ(QV::EaseInElastic(1.0f, 2, 3), 5.0f);
  EXPECT_EQ(QV::EaseOutElastic(0.0f, 2, 3), 2.0f);
  // Compared without tolerance, so the end must be returned directly: the wave formula would still
  // leave 2^-10 * 0.5 at time 1, giving about 5.0015 instead of 5.
  EXPECT_EQ(QV::EaseOutElastic(1.0f, 2, 3), 5.0f);
}

}  // namespace
