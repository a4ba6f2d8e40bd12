// Cubic Bezier fitting and the key reduction of the Bezier float control.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qv/curve/BezierFit.h"
#include "qv/curve/BezierFloatControl.h"

namespace {

TEST(BezierFit, TwoPointsAndAStraightLine) {
  std::vector<CFitPoint> out;
  const CFitPoint two[] = {{0, 0}, {300, 3}};
  ASSERT_TRUE(FitBezierCurve(two, 2, 1e-4, out));
  ASSERT_EQ(out.size(), 4u);
  // Two points leave nothing to fit, so the handles sit at thirds of the chord: 300 / 3 = 100 and
  // 3 / 3 = 1 for the first, twice that for the second.
  EXPECT_NEAR(out[1].first, 100, 1e-9);
  EXPECT_NEAR(out[1].second, 1, 1e-9);
  EXPECT_NEAR(out[2].first, 200, 1e-9);
  EXPECT_NEAR(out[2].second, 2, 1e-9);
  std::vector<CFitPoint> line;
  for (int i = 0; i < 40; ++i) line.emplace_back(25.0 * i, 0.5 - 0.01 * i);
  ASSERT_TRUE(FitBezierCurve(line.data(), line.size(), 1e-8, out));
  EXPECT_EQ(out.size(), 4u);  // one segment, error 0
  // Too few or too many points: nothing, and the caller is told.
  EXPECT_FALSE(FitBezierCurve(line.data(), 1, 1.0, out));
  std::vector<CFitPoint> many(kMaxFitPoints + 1, CFitPoint{0, 0});
  EXPECT_FALSE(FitBezierCurve(many.data(), many.size(), 1.0, out));
  // The straight-line fit had left four points in out, so an empty vector here shows that a
  // refused call clears it instead of leaving a stale curve.
  EXPECT_TRUE(out.empty());
}

TEST(BezierFit, SplitsUntilEveryPointIsWithinTheTolerance) {
  std::vector<CFitPoint> wave;
  for (int i = 0; i <= 200; ++i) wave.emplace_back(10.0 * i, std::sin(i * 0.12) * 3.0);
  // The last tolerance is larger than the wave's amplitude of 3, yet at least two segments are
  // still expected. The wave runs through 200 * 0.12 = 24 radians, nearly four periods.
  for (double tol : {1e-4, 1e-2, 4.0}) {
    std::vector<CFitPoint> out;
    ASSERT_TRUE(FitBezierCurve(wave.data(), wave.size(), tol, out));
    ASSERT_EQ(out.size() % 4, 0u);
    ASSERT_GE(out.size(), 8u) << tol;
    // Segments chain through shared input points.
    for (std::size_t s = 4; s < out.size(); s += 4) EXPECT_EQ(out[s], out[s - 1]);
    // Exact equality holds because the ends of the fit are input points taken over as they are,
    // not values computed by the fit.
    EXPECT_EQ(out.front(), wave.front());
    EXPECT_EQ(out.back(), wave.back());
  }
  // Points that are not numbers end the fit too.
  wave[50].second = NAN;
  wave[51].first = INFINITY;
  std::vector<CFitPoint> out;
  // The result is ignored on purpose. Comparisons with NaN are false, so what counts here is that
  // the splitting still comes to an end.
  FitBezierCurve(wave.data(), wave.size(), 1e-4, out);
}

// Key i lies at step * i with value i, so a step of 100 gives a line that rises 0.01 per tick.
CBezierFloatControl Line(int n, ZT::RTime step) {
  CBezierFloatControl c;
  for (int i = 0; i < n; ++i) {
    CBezierFloatKey k;
    k.Time = step * i;
    k.Value = float(i);
    c.SetKey(k);
  }
  return c;
}

TEST(BezierReduction, SixKeysOnALineBecomeTwo) {
  CBezierFloatControl c = Line(6, 100);
  const float fps = 60.0f;
  ASSERT_TRUE(c.FitKeys(0, 500, fps, 1e-4f).Succeeded);
  ASSERT_EQ(c.GetKeyCount(), 2u);
  const CBezierFloatKey& a = c.GetKeys()[0];
  const CBezierFloatKey& b = c.GetKeys()[1];
  EXPECT_EQ(a.Time, 0);
  EXPECT_EQ(b.Time, 500);
  // The reduction stores the arc tangent of the slope: atan(0.01) = 0.0099996664.
  EXPECT_FLOAT_EQ(a.Tangent().TangentOutAngle, 0.0099996664f);
  EXPECT_FLOAT_EQ(b.Tangent().TangentInAngle, 0.0099996664f);
  // Weights are shares of the segment's duration. The in weight is negative because that handle
  // lies before its key.
  EXPECT_NEAR(a.Tangent().TangentOutWeight, 1.0f / 3.0f, 1e-6);
  EXPECT_NEAR(b.Tangent().TangentInWeight, -1.0f / 3.0f, 1e-6);
  EXPECT_EQ(a.Type, -1);
  EXPECT_EQ(a.Tangent().TangentInType, Beizier);
  EXPECT_EQ(b.Tangent().TangentOutType, Beizier);
  float v = 0;
  c.Evaluate(250, v, 0);
  EXPECT_NEAR(v, 2.5f, 1e-3);
}

TEST(BezierReduction, FiveKeysStayAndMissingTimesAreRefused) {
  CBezierFloatControl c = Line(5, 100);
  ASSERT_TRUE(c.FitKeys(0, 400, 60.0f, 1e-4f).Succeeded);
  // These keys lie on a line too, but a run of five is left as it is, while the six keys of the
  // test above were reduced.
  EXPECT_EQ(c.GetKeyCount(), 5u);
  CBezierFloatControl d = Line(8, 100);
  // Both ends of the range must be times of existing keys. Here 450 falls between two keys, and
  // below -5 lies before the first; a refusal leaves all eight keys in place.
  EXPECT_FALSE(d.FitKeys(0, 450, 60.0f, 1e-4f).Succeeded);
  EXPECT_FALSE(d.FitKeys(-5, 700, 60.0f, 1e-4f).Succeeded);
  EXPECT_EQ(d.GetKeyCount(), 8u);
}

TEST(BezierReduction, LongRunsAreReducedInChunksFromTheEnd) {
  CBezierFloatControl c = Line(3000, 100);
  ASSERT_TRUE(c.FitKeys(0, 299900, 60.0f, 1e-4f).Succeeded);
  // The top 2900 keys and the bottom 100 keys, each a straight line.
  ASSERT_EQ(c.GetKeyCount(), 4u);
  // Key 100, at time 10000, starts the top chunk and key 99, at 9900, ends the bottom one. The
  // chunks share no key, so each contributes its own two ends.
  EXPECT_EQ(c.GetKeys()[0].Time, 0);
  EXPECT_EQ(c.GetKeys()[1].Time, 9900);
  EXPECT_EQ(c.GetKeys()[2].Time, 10000);
  EXPECT_EQ(c.GetKeys()[3].Time, 299900);
}

TEST(BezierReduction, SegmentEndsSnapToFramesAndSlopesChooseTheLineMode) {
  CBezierFloatControl c;
  CBezierFloatKey first, last;
  // The outer sides of the run belong to neighbouring segments that are not refitted, so they must
  // come through from first and last unchanged.
  first.Tangent().TangentInAngle = 0.7f;
  first.Tangent().TangentInWeight = -0.2f;
  last.Tangent().TangentOutAngle = -0.4f;
  last.Tangent().TangentOutWeight = 0.3f;
  // Two segments: 0..150 (150 lies in the frame that starts at 100 at 60
  // fps), then 150..400, with a bend at the shared end.
  std::vector<CFitPoint> segments = {{0, 0},   {50, 0.5},  {100, 1.0}, {150, 1.5},
                                     {150, 1.5}, {230, 1.5}, {320, 1.8}, {400, 2.0}};
  c.BuildKeysFromSegments(segments, first, last, 60.0f);
  ASSERT_EQ(c.GetKeyCount(), 3u);
  const auto& k = c.GetKeys();
  EXPECT_EQ(k[0].Time, 0);
  EXPECT_EQ(k[1].Time, 100);
  EXPECT_EQ(k[2].Time, 400);
  EXPECT_EQ(k[0].Tangent().TangentInAngle, 0.7f);
  EXPECT_EQ(k[0].Tangent().TangentInWeight, -0.2f);
  EXPECT_EQ(k[2].Tangent().TangentOutAngle, -0.4f);
  EXPECT_EQ(k[2].Tangent().TangentOutWeight, 0.3f);
  EXPECT_EQ(k[1].Tangent().TangentLineMode, Break);  // in 0.01, out 0
  // Handles keep their offsets from their moved ends; shares are clamped.
  EXPECT_FLOAT_EQ(k[1].Tangent().TangentInAngle, float(std::atan(0.5 / 50.0)));
  // The in handle was 100 - 150 = -50 ticks from its end, and the segment now lasts 100 ticks,
  // which gives -0.5. The out handle keeps 230 - 150 = 80 ticks over a segment grown to 400 - 100
  // = 300.
  EXPECT_FLOAT_EQ(k[1].Tangent().TangentInWeight, -0.5f);
  EXPECT_FLOAT_EQ(k[1].Tangent().TangentOutAngle, 0.0f);
  EXPECT_FLOAT_EQ(k[1].Tangent().TangentOutWeight, 80.0f / 300.0f);
  // A straight bend is Unify.
  CBezierFloatControl u;
  // The slope is 0.01 on both sides of the shared end, and 300 already lies on a frame at 60 fps,
  // so snapping does not disturb it.
  std::vector<CFitPoint> straight = {{0, 0}, {100, 1}, {200, 2}, {300, 3}, {300, 3}, {400, 4}, {500, 5}, {600, 6}};
  u.BuildKeysFromSegments(straight, first, last, 60.0f);
  ASSERT_EQ(u.GetKeyCount(), 3u);
  EXPECT_EQ(u.GetKeys()[1].Tangent().TangentLineMode, Unify);
}

}  // namespace
