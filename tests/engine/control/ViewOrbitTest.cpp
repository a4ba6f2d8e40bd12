// Orbit interpolation between two viewing transforms, with hand-computed
// positions, view directions and up vectors.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/control/ViewOrbit.h"

using namespace QV;

namespace {

constexpr float kPi = 3.14159265358979f;
const float kHalfRoot2 = std::sqrt(0.5f);

// An eye at p turned by `angle` about y: it looks along (-sin, 0, -cos).
CTransform<float> Eye(CVector3<float> p, float angle) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = p;
  t.Rotate = CQuaternion<float>(0, std::sin(angle / 2), 0, std::cos(angle / 2));
  return t;
}

void ExpectVec(const CVector3<float>& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// A at (-10, 0, 0) looking along +x; B at (0, 0, -d) looking along +z. Both
// lines of sight pass through the origin.
CTransform<float> A() { return Eye({-10, 0, 0}, -kPi / 2); }
CTransform<float> B(float d = 10) { return Eye({0, 0, -d}, kPi); }

TEST(ViewOrbit, ClosestPointsOfLines) {
  CVector3<float> q1(9, 9, 9), q2(9, 9, 9);
  ASSERT_TRUE(ClosestPointsOfLines({-10, 0, 0}, {1, 0, 0}, {0, 0, -10}, {0, 0, 1}, q1, q2));
  ExpectVec(q1, 0, 0, 0, "q1");
  ExpectVec(q2, 0, 0, 0, "q2");
  // Skew lines one unit apart along y.
  ASSERT_TRUE(ClosestPointsOfLines({0, 0, 0}, {2, 0, 0}, {3, 1, 5}, {0, 0, 1}, q1, q2));
  ExpectVec(q1, 3, 0, 0, "skew q1");
  ExpectVec(q2, 3, 1, 0, "skew q2");
  // Parallel lines and degenerate directions leave the outputs alone.
  q1 = q2 = CVector3<float>(9, 9, 9);
  EXPECT_FALSE(ClosestPointsOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-2, 0, 0}, q1, q2));
  EXPECT_FALSE(ClosestPointsOfLines({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, q1, q2));
  EXPECT_FALSE(ClosestPointsOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1e-6f, 0}, q1, q2));
  ExpectVec(q1, 9, 9, 9, "untouched");
}

TEST(ViewOrbit, WhenLinesOfSightConverge) {
  ExpectVec(ViewDirectionOf(A()), 1, 0, 0, "view of A");
  ExpectVec(ViewDirectionOf(B()), 0, 0, 1, "view of B");
  EXPECT_TRUE(CanOrbitBetween(A(), B()));
  EXPECT_TRUE(CanOrbitBetween(B(), A()));
  // Both looking away: the lines meet behind them.
  EXPECT_FALSE(CanOrbitBetween(Eye({-10, 0, 0}, kPi / 2), Eye({0, 0, -10}, 0)));
  // One looking away.
  EXPECT_FALSE(CanOrbitBetween(A(), Eye({0, 0, -10}, 0)));
  // Directions less than 0.031 radians apart, and equal directions.
  EXPECT_FALSE(CanOrbitBetween(A(), Eye({-10, 0, 5}, -kPi / 2 + 0.03f)));
  EXPECT_FALSE(CanOrbitBetween(A(), Eye({-10, 3, 0}, -kPi / 2)));
  EXPECT_TRUE(CanOrbitBetween(A(), Eye({-10, 0, 5}, -kPi / 2 + 0.05f)));
}

TEST(ViewOrbit, OrbitsAroundThePivot) {
  // The view turns from +x to +z about y, a quarter turn, in step with t;
  // the eye stays on the circle of radius 10 around the origin.
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    CTransform<float> r = CTransform<float>::Identity();
    r.Scale = CVector3<float>(2, 2, 2);
    CVector3<float> up, view;
    OrbitBetween(A(), B(), t, r, up, view);
    const float c = std::cos(t * kPi / 2), s = std::sin(t * kPi / 2);
    ExpectVec(view, c, 0, s, "view");
    ExpectVec(r.Translate, -10 * c, 0, -10 * s, "eye");
    ExpectVec(up, -c * s, 0, c * c, "up");
    EXPECT_EQ(r.Scale.x, 2.0f);  // only Translate and Rotate are written
    ExpectVec(ViewDirectionOf(r), c, 0, s, "rotation looks along the view");
  }
  // Halfway, worked out: eye (-5 sqrt 2, 0, -5 sqrt 2), up (-1/2, 0, 1/2).
  CTransform<float> r;
  CVector3<float> up, view;
  OrbitBetween(A(), B(), 0.5f, r, up, view);
  ExpectVec(r.Translate, -10 * kHalfRoot2, 0, -10 * kHalfRoot2, "halfway eye");
  ExpectVec(up, -0.5f, 0, 0.5f, "halfway up");
  EXPECT_NEAR(r.Translate.Length(), 10.0f, 1e-4f);
  // At t = 0 the rotation is A's own.
  OrbitBetween(A(), B(), 0.0f, r, up, view);
  const CTransform<float> a = A();
  const float sign = r.Rotate.Dot(a.Rotate) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(r.Rotate.x * sign, a.Rotate.x, 1e-5f);
  EXPECT_NEAR(r.Rotate.y * sign, a.Rotate.y, 1e-5f);
  EXPECT_NEAR(r.Rotate.z * sign, a.Rotate.z, 1e-5f);
  EXPECT_NEAR(r.Rotate.w * sign, a.Rotate.w, 1e-5f);
  ExpectVec(r.Translate, -10, 0, 0, "start eye");
  // Distances are interpolated: 10 from A, 20 from B gives 15 halfway.
  OrbitBetween(A(), B(20), 0.5f, r, up, view);
  ExpectVec(r.Translate, -15 * kHalfRoot2, 0, -15 * kHalfRoot2, "uneven eye");
}

}  // namespace
