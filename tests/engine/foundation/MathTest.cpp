/*
 * Tests the float math types mostly by round trips: angles, quaternions or decomposed records are
 * turned back into a matrix and compared with the one they came from. Matrices are compared
 * instead of angles or quaternions because several of those can describe one rotation. Vectors are
 * rows multiplied from the left, so in a matrix product the left factor acts first, and row i is
 * the image of axis i. The MaxDiff overloads supply the error measure, and the random tests use
 * fixed seeds. Exact comparisons mark results that must come out without rounding.
 */
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"

namespace {

using QV::CMatrix3f;
using QV::CMatrix4f;
using QV::CQuaternionf;
using QV::CTransformf;
using QV::CVector3f;

// Largest absolute difference of two matching elements, so one bound covers the whole matrix.
float MaxDiff(const CMatrix3f& a, const CMatrix3f& b) {
  float d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

// Compares columns 0 to 2 of all four rows; the fourth column plays no part in the result.
float MaxDiff(const CMatrix4f& a, const CMatrix4f& b) {
  float d = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

// Kept in double so that a grid angle is rounded to float only once, after the multiplication.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Every order, every angle triple on a 5-degree grid (the middle angle
// through +-90 included): ToEuler's angles rebuild the matrix.
TEST(EulerTest, RoundTripOnFiveDegreeGridForAllOrders) {
  for (int order = 0; order < 6; ++order) {
    float worst = 0;
    // The last angle moves in steps of 15 degrees, which gives 73 * 37 * 25 = 67525 triples per
    // order.
    for (int a = -180; a <= 180; a += 5)
      for (int b = -90; b <= 90; b += 5)
        for (int c = -180; c <= 180; c += 15) {
          // The middle angle of each order is the one the gimbal test looks at.
          float x, y, z;
          const float first = static_cast<float>(a * kDeg), mid = static_cast<float>(b * kDeg),
                      last = static_cast<float>(c * kDeg);
          // Hands the three loop angles to the axes in the sequence of the order. Order 3 with 90,
          // 30 and 15 degrees gives y = pi/2, z = pi/6 and x = pi/12.
          switch (order) {
            case 0: x = first; y = mid; z = last; break;  // X Y Z
            case 1: z = first; y = mid; x = last; break;  // Z Y X
            case 2: x = first; z = mid; y = last; break;  // X Z Y
            case 3: y = first; z = mid; x = last; break;  // Y Z X
            case 4: y = first; x = mid; z = last; break;  // Y X Z
            default: z = first; x = mid; y = last; break; // Z X Y
          }
          CMatrix3f m;
          CMatrix3f::FromEuler(m, order, x, y, z);
          // 99 is no angle of the grid, so an output that ToEuler left unset would show up in the
          // rebuilt matrix.
          float rx = 99, ry = 99, rz = 99;
          m.ToEuler(order, &rx, &ry, &rz);
          CMatrix3f back;
          CMatrix3f::FromEuler(back, order, rx, ry, rz);
          const float d = MaxDiff(m, back);
          worst = std::max(worst, d);
          // Stops at the first bad triple, whose order and angles in degrees the message gives.
          ASSERT_LT(d, 1e-5f) << "order " << order << " angles " << a << " " << b << " " << c;
        }
    EXPECT_LT(worst, 1e-5f);
  }
}

TEST(EulerTest, GimbalCasesOfOrdersZeroAndOne) {
  // Order 0 with m02 = -1: y = +pi/2, z = 0.
  CMatrix3f m;
  // With y at a quarter turn the x and z axes coincide and only x - z = 0.1 can be told from the
  // matrix; ToEuler settles this by fixing z at 0.
  CMatrix3f::FromEuler(m, 0, 0.3f, 1.5707964f, 0.2f);
  float x, y, z;
  m.ToEuler(0, &x, &y, &z);
  EXPECT_FLOAT_EQ(y, 1.5707964f);
  EXPECT_EQ(z, 0.0f);
  // Order 0 with m02 = +1: y = -pi/2, x = atan2(m10, m20) + pi.
  CMatrix3f::FromEuler(m, 0, 0.3f, -1.5707964f, 0.2f);
  m.ToEuler(0, &x, &y, &z);
  EXPECT_FLOAT_EQ(y, -1.5707964f);
  // Here only the sum x + z = 0.5 is left: m10 = -sin 0.5 and m20 = -cos 0.5, so atan2 gives 0.5 -
  // pi, and adding pi makes x = 0.5.
  EXPECT_NEAR(x, std::atan2(m.m[1][0], m.m[2][0]) + 3.1415927f, 1e-6f);
  // Order 1 at y = +pi/2: x = 0 and z takes the whole turn about the shared axis.
  CMatrix3f::FromEuler(m, 1, 0.25f, 1.5707964f, 0.5f);
  m.ToEuler(1, &x, &y, &z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, 1.5707964f);
  EXPECT_NEAR(z, 0.75f, 1e-5f);
}

TEST(EulerTest, FirstAngleNearQuarterTurnUsesTheOtherNeighbour) {
  for (int order = 1; order < 6; ++order) {
    // The cosine of the first angle is about zero here, so an angle worked out by dividing by it
    // would lose its digits. The offsets try the quarter turn itself and both sides of it.
    for (float eps : {0.0f, 4e-6f, -4e-6f}) {
      const float first = 1.5707964f + eps;
      float x = 0.4f, y = 0.3f, z = 0.2f;
      if (order == 1) z = first;
      if (order == 2) x = first;
      if (order == 3) y = first;
      if (order == 4) y = first;
      if (order == 5) z = first;
      CMatrix3f m, back;
      CMatrix3f::FromEuler(m, order, x, y, z);
      float rx, ry, rz;
      m.ToEuler(order, &rx, &ry, &rz);
      CMatrix3f::FromEuler(back, order, rx, ry, rz);
      EXPECT_LT(MaxDiff(m, back), 1e-5f) << "order " << order << " eps " << eps;
    }
  }
}

// Tries an order just above the range and one just below it; the preset values must survive both
// calls.
TEST(EulerTest, OrderOutsideRangeLeavesOutputs) {
  CMatrix3f m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  CMatrix3f::FromEuler(m, 6, 0.1f, 0.2f, 0.3f);
  EXPECT_EQ(m, CMatrix3f(1, 2, 3, 4, 5, 6, 7, 8, 9));
  float x = 7, y = 8, z = 9;
  CMatrix3f().ToEuler(-1, &x, &y, &z);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(z, 9);
}

TEST(Matrix3Test, InverseAndInverseTranspose) {
  CMatrix3f out;
  const CMatrix3f shear(1, 2, 0, 0, 1, 0, 0, 0, 1);
  // The inverse turns the 2 into -2 in the same place, and the transpose then moves it to row 1,
  // column 0.
  EXPECT_LT(MaxDiff(shear.InverseTranspose(out), CMatrix3f(1, 0, 0, -2, 1, 0, 0, 0, 1)), 1e-7f);
  EXPECT_LT(MaxDiff(shear.Inverse(out), CMatrix3f(1, -2, 0, 0, 1, 0, 0, 0, 1)), 1e-7f);
  const CMatrix3f diag(2, 0, 0, 0, 4, 0, 0, 0, 8);
  EXPECT_EQ(diag.Inverse(out), CMatrix3f(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  EXPECT_EQ(diag.InverseTranspose(out), CMatrix3f(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  // |det| = 5e-6 falls back to zero in both; 2e-5 inverts.
  const CMatrix3f tiny(0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.05f);
  // The determinant is 0.01 * 0.01 * 0.05 = 5e-6. The matrix could be inverted mathematically, but
  // below the limit the result is all zeros, so callers get no huge factors.
  EXPECT_EQ(tiny.Inverse(out), CMatrix3f::Zero());
  EXPECT_EQ(tiny.InverseTranspose(out), CMatrix3f::Zero());
  const CMatrix3f small(0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.2f);
  small.Inverse(out);
  EXPECT_NEAR(out.m[0][0], 100.0f, 1e-3f);
  EXPECT_NEAR(out.m[2][2], 5.0f, 1e-4f);
  // A rotation's inverse transpose is itself; out may alias this.
  CMatrix3f rot;
  CMatrix3f::FromEuler(rot, 3, 0.3f, -0.7f, 1.1f);
  CMatrix3f alias = rot;
  // With out being the matrix itself, the method has to finish reading its elements before it
  // overwrites them.
  alias.InverseTranspose(alias);
  EXPECT_LT(MaxDiff(alias, rot), 1e-6f);
}

TEST(Matrix3Test, AxisAngle) {
  CMatrix3f m;
  CMatrix3f::FromAxisAngle(m, CVector3f(0, 0, 1), 1.5707964f);
  // Row 0 is the image of the X axis: a quarter turn about Z takes (1, 0, 0) to (0, 1, 0).
  EXPECT_LT(MaxDiff(m, CMatrix3f(0, 1, 0, -1, 0, 0, 0, 0, 1)), 1e-6f);
  const CVector3f p = m.Transform(CVector3f(1, 0, 0));
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  CMatrix3f::FromAxisAngle(m, CVector3f(0.6f, 0.8f, 0), 0.0f);
  // Exact, because the sine of 0 is 0 and the cosine is 1, which leaves no rounding.
  EXPECT_EQ(m, CMatrix3f::Identity());
  CMatrix3f target;
  const CVector3f axis = CVector3f(1, 2, 3).Normalized();
  // The method both fills target and returns the matrix, so both are checked.
  const CMatrix3f copy = target.MakeAxisAngleRotation3(axis, 0.9f);
  CMatrix3f direct;
  CMatrix3f::FromAxisAngle(direct, axis, 0.9f);
  EXPECT_EQ(copy, direct);
  EXPECT_EQ(target, direct);
  // Equal, within rounding, to the quaternion's matrix.
  CMatrix3f fromQ;
  CQuaternionf::ToMatrix3(CQuaternionf::MakeFromAxisAngle(axis, 0.9f), fromQ);
  EXPECT_LT(MaxDiff(direct, fromQ), 1e-6f);
  // About X it is Rx.
  CMatrix3f::FromAxisAngle(m, CVector3f(1, 0, 0), 0.4f);
  CMatrix3f rx;
  CMatrix3f::FromEuler(rx, 0, 0.4f, 0, 0);
  EXPECT_LT(MaxDiff(m, rx), 1e-7f);
}

TEST(QuaternionTest, ProductAppliesRightOperandFirst) {
  const CQuaternionf q1 = CQuaternionf::MakeFromAxisAngle(CVector3f(1, 0, 0), 1.5707964f);
  const CQuaternionf q2 = CQuaternionf::MakeFromAxisAngle(CVector3f(0, 0, 1), 1.5707964f);
  CQuaternionf p = q1;
  p *= q2;
  CMatrix3f mp, m1, m2;
  CQuaternionf::ToMatrix3(p, mp);
  CQuaternionf::ToMatrix3(q1, m1);
  CQuaternionf::ToMatrix3(q2, m2);
  // The quaternion product q1 * q2 matches the matrix product in reverse, m2 * m1. Quarter turns
  // about X and Z do not commute, so a swapped order would fail.
  EXPECT_LT(MaxDiff(mp, m2 * m1), 1e-6f);
}

TEST(QuaternionTest, MatrixRoundTripInverseSlerpNormalize) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    CQuaternionf q(u(rng), u(rng), u(rng), u(rng));
    // Random components do not have length 1, and only a unit quaternion stands for a pure
    // rotation.
    CQuaternionf::Normalize(q);
    CMatrix3f m;
    CQuaternionf::ToMatrix3(q, m);
    // The matrix may yield -q instead of q, which is the same rotation, so the two matrices are
    // compared and not the components.
    const CQuaternionf back = CQuaternionf::MakeFromMatrix3(m);
    CMatrix3f mb;
    CQuaternionf::ToMatrix3(back, mb);
    ASSERT_LT(MaxDiff(m, mb), 2e-6f);
    CQuaternionf inv;
    CQuaternionf::Inverse(inv, q);
    const CQuaternionf one = q * inv;
    EXPECT_NEAR(one.w, 1.0f, 1e-6f);
  }
  const CQuaternionf a = CQuaternionf::Identity();
  const CQuaternionf b = CQuaternionf::MakeFromAxisAngle(CVector3f(0, 1, 0), 1.0f);
  CQuaternionf s;
  CQuaternionf::Slerp(s, 0.5f, a, b);
  const CQuaternionf half = CQuaternionf::MakeFromAxisAngle(CVector3f(0, 1, 0), 0.5f);
  // Halfway to a turn of 1 radian is a turn of 0.5, so y = sin 0.25 = 0.247 and w = cos 0.25 =
  // 0.969.
  EXPECT_NEAR(s.y, half.y, 1e-6f);
  EXPECT_NEAR(s.w, half.w, 1e-6f);
  // The shorter arc: the negated end gives the same rotation.
  CQuaternionf::Slerp(s, 0.5f, a, CQuaternionf(-b.x, -b.y, -b.z, -b.w));
  // The dot product of the two ends is now -cos 0.5 = -0.88; Slerp has to flip one end, or it
  // would go the long way round.
  EXPECT_NEAR(s.y, half.y, 1e-6f);
  EXPECT_NEAR(s.w, half.w, 1e-6f);
}

TEST(QuaternionTest, ReverseZ) {
  CQuaternionf r;
  CQuaternionf::ReverseZ(CQuaternionf::Identity(), r);
  // The result is a half turn about X, which takes Z to -Z. The sign of x is pinned too, although
  // +1 would be the same rotation.
  EXPECT_NEAR(r.x, -1.0f, 1e-6f);
  EXPECT_NEAR(r.y, 0.0f, 1e-6f);
  EXPECT_NEAR(r.z, 0.0f, 1e-6f);
  EXPECT_NEAR(r.w, 0.0f, 1e-6f);
  // In general the result's Z axis is the negated Z axis of q.
  const CQuaternionf q = CQuaternionf::MakeFromAxisAngle(CVector3f(1, 1, 0).Normalized(), 0.8f);
  CQuaternionf::ReverseZ(q, r);
  CMatrix3f mq, mr;
  CQuaternionf::ToMatrix3(q, mq);
  CQuaternionf::ToMatrix3(r, mr);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(mr.m[2][j], -mq.m[2][j], 1e-5f);
}

// Builds rotation * scale * shear * rotation plus a translation. The shear has determinant 1 and
// each scale factor is at least 0.2 in size, so the 3x3 part stays well away from singular. The
// order in which the arguments of one call draw their numbers is up to the compiler, so tests
// should not count on the elements a seed gives.
CMatrix4f RandomAffine(std::mt19937& rng, bool allowReflection) {
  std::uniform_real_distribution<float> ang(-3.1f, 3.1f), sc(0.2f, 3.0f), sh(-0.5f, 0.5f), tr(-100, 100);
  CMatrix3f r1, r2;
  CMatrix3f::FromEuler(r1, 0, ang(rng), ang(rng) / 2, ang(rng));
  CMatrix3f::FromEuler(r2, 0, ang(rng), ang(rng) / 2, ang(rng));
  CMatrix3f s(sc(rng), 0, 0, 0, sc(rng), 0, 0, 0, sc(rng));
  // Flipping one factor makes the determinant negative; the random bit does so for about half of
  // the matrices.
  if (allowReflection && (rng() & 1)) s.m[1][1] = -s.m[1][1];
  CMatrix3f shear(1, sh(rng), 0, 0, 1, sh(rng), 0, 0, 1);
  CMatrix4f m(r1 * s * shear * r2);
  m.SetTranslation(CVector3f(tr(rng), tr(rng), tr(rng)));
  return m;
}

TEST(TransformTest, FromMatrixRebuildsTenThousandRandomAffineMatrices) {
  std::mt19937 rng(12345);
  int reflections = 0;
  for (int i = 0; i < 10000; ++i) {
    const CMatrix4f m = RandomAffine(rng, true);
    CTransformf t;
    ASSERT_EQ(CTransformf::FromMatrix(t, m), QV::QV_OK);
    // A negative determinant means a reflection, which no rotation with positive scales can
    // express, so it has to go into Sign.
    const float expectSign = m.GetMatrix3().Determinant() < 0 ? -1.0f : 1.0f;
    ASSERT_EQ(t.Sign, expectSign) << i;
    if (t.Sign < 0) ++reflections;
    const CMatrix4f back = t.GetMatrix();
    // Relative to the size of the 3x3 part; the translation passes unchanged.
    float scale = 1;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(m.m[r][c]));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) ASSERT_LT(std::fabs(back.m[r][c] - m.m[r][c]) / scale, 1e-5f) << i;
    ASSERT_EQ(back.GetTranslation(), m.GetTranslation());
  }
  // About 5000 are expected; the check makes sure the reflected case was really exercised.
  EXPECT_GT(reflections, 1000);
}

TEST(TransformTest, FromMatrixSpecialCases) {
  CTransformf t;
  // Reflection about X.
  CMatrix4f m;
  m.m[0][0] = -1;
  ASSERT_EQ(CTransformf::FromMatrix(t, m), QV::QV_OK);
  // The 3x3 part diag(-1, 1, 1) is -1 times diag(1, -1, -1), a half turn about X. So Sign is -1,
  // the scales stay 1 and the rotation holds the half turn.
  EXPECT_EQ(t.Sign, -1.0f);
  EXPECT_NEAR(t.Scale.x, 1, 1e-6f);
  EXPECT_NEAR(t.Scale.y, 1, 1e-6f);
  EXPECT_NEAR(t.Scale.z, 1, 1e-6f);
  EXPECT_LT(MaxDiff(t.GetMatrix(), m), 1e-6f);
  // Uniform scale: u = q = identity.
  CMatrix4f s;
  s.m[0][0] = s.m[1][1] = s.m[2][2] = 2.5f;
  ASSERT_EQ(CTransformf::FromMatrix(t, s), QV::QV_OK);
  EXPECT_EQ(t.Sign, 1.0f);
  EXPECT_EQ(t.Scale, CVector3f(2.5f, 2.5f, 2.5f));
  // The absolute value is taken because w = -1 is the identity rotation too.
  EXPECT_NEAR(std::fabs(t.Rotate.w), 1.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(t.Stretch.w), 1.0f, 1e-6f);
  // Pure translation.
  CMatrix4f tr;
  tr.SetTranslation(CVector3f(1, -2, 3));
  ASSERT_EQ(CTransformf::FromMatrix(t, tr), QV::QV_OK);
  EXPECT_EQ(t.Scale, CVector3f(1, 1, 1));
  EXPECT_EQ(t.Translate, CVector3f(1, -2, 3));
  EXPECT_NEAR(std::fabs(t.Rotate.w), 1.0f, 1e-6f);
  // Tiny off-diagonal elements vanish from Q exactly.
  CMatrix4f r;
  r.m[0][1] = 1e-8f;
  r.m[1][0] = -1e-8f;
  ASSERT_EQ(CTransformf::FromMatrix(t, r), QV::QV_OK);
  // Compared exactly: the elements of 1e-8 would otherwise leave a z of about 5e-9.
  EXPECT_EQ(t.Rotate.z, 0.0f);
  // Singular matrices still give a finite record that rebuilds them.
  CMatrix4f flat;
  flat.m[2][2] = 0;
  ASSERT_EQ(CTransformf::FromMatrix(t, flat), QV::QV_OK);
  EXPECT_LT(MaxDiff(t.GetMatrix(), flat), 1e-5f);
  CMatrix4f zero;
  zero.m[0][0] = zero.m[1][1] = zero.m[2][2] = 0;
  ASSERT_EQ(CTransformf::FromMatrix(t, zero), QV::QV_OK);
  EXPECT_LT(MaxDiff(t.GetMatrix(), zero), 1e-6f);
}

// Two equal stretch factors take the snuggle step's quarter-turn branches.
TEST(TransformTest, FromMatrixWithTwoEqualStretchFactors) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> ang(-3.1f, 3.1f);
  // The first three place the equal pair on different axes; in the last all three factors are
  // equal.
  const CVector3f kinds[] = {{2, 2, 3}, {2, 3, 2}, {3, 2, 2}, {0.5f, 0.5f, 0.5f}};
  for (const CVector3f& k : kinds) {
    for (int i = 0; i < 50; ++i) {
      CMatrix3f r, q;
      CMatrix3f::FromEuler(r, 0, ang(rng), ang(rng) / 2, ang(rng));
      CMatrix3f::FromEuler(q, 1, ang(rng), ang(rng) / 2, ang(rng));
      const CMatrix3f d(k.x, 0, 0, 0, k.y, 0, 0, 0, k.z);
      // The first three factors form a symmetric stretch along axes turned by r, and q is the
      // rotation after it. Equal factors leave those axes ambiguous, so only the rebuilt matrix
      // can be checked.
      const CMatrix4f m(r.Transposed() * d * r * q);
      CTransformf t;
      ASSERT_EQ(CTransformf::FromMatrix(t, m), QV::QV_OK);
      EXPECT_LT(MaxDiff(t.GetMatrix(), m), 1e-5f);
    }
  }
}

TEST(TransformTest, NonFiniteMatrixIsRefusedAndOutputKept) {
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    // Covers the three columns of all four rows, translation included: cell 10 is row 3, column 1.
    for (int cell = 0; cell < 12; ++cell) {
      CMatrix4f m;
      m.m[cell / 3][cell % 3] = bad;
      CTransformf t = CTransformf::Identity();
      // A marker value that shows whether a refused call wrote to the output.
      t.Translate = CVector3f(5, 6, 7);
      EXPECT_EQ(CTransformf::FromMatrix(t, m), QV::QV_E_BAD_DATA);
      EXPECT_EQ(t.Translate, CVector3f(5, 6, 7));
    }
  }
  // Huge but finite values overflow inside the iteration: refused, not looping.
  CMatrix4f huge;
  // Close to the largest float, about 3.4e38, so adding two such elements already gives infinity.
  huge.m[0][0] = 3e38f;
  huge.m[1][1] = 3e38f;
  huge.m[0][1] = 3e38f;
  CTransformf t;
  const QV::Result r = CTransformf::FromMatrix(t, huge);
  // Either result is accepted; what counts is that the call returns.
  EXPECT_TRUE(r == QV::QV_OK || r == QV::QV_E_BAD_DATA);
}

// Sign takes 4 bytes, Scale 12, the two quaternions 16 each and Translate 12. Moving a field or
// adding one before the last shifts these offsets.
TEST(TransformTest, LayoutIsSixtyBytesInFieldOrder) {
  EXPECT_EQ(offsetof(CTransformf, Sign), 0u);
  EXPECT_EQ(offsetof(CTransformf, Scale), 4u);
  EXPECT_EQ(offsetof(CTransformf, Stretch), 16u);
  EXPECT_EQ(offsetof(CTransformf, Rotate), 32u);
  EXPECT_EQ(offsetof(CTransformf, Translate), 48u);
  const CTransformf id = CTransformf::Identity();
  EXPECT_EQ(id.GetMatrix(), CMatrix4f::Identity());
}

TEST(Matrix4Test, ComposeDecomposeInverseTransform) {
  CMatrix3f rot;
  CMatrix3f::FromEuler(rot, 2, 0.2f, 0.4f, -0.6f);
  // The translation comes before the scale in the argument list, and both are vectors, so the
  // compiler would not notice a swap.
  const CMatrix4f m = CMatrix4f::Compose(rot, CVector3f(1, 2, 3), CVector3f(2, 3, 4));
  CMatrix3f r;
  CVector3f t, s;
  QV::DecomposeMatrix4(m, r, t, s);
  EXPECT_EQ(t, CVector3f(1, 2, 3));
  EXPECT_NEAR(s.x, 2, 1e-6f);
  EXPECT_NEAR(s.z, 4, 1e-6f);
  EXPECT_LT(MaxDiff(r, rot), 1e-6f);
  CMatrix4f inv;
  ASSERT_TRUE(m.Inverse(inv));
  EXPECT_LT(MaxDiff(m * inv, CMatrix4f::Identity()), 1e-5f);
  const CVector3f p(0.5f, -1, 2);
  const CVector3f q = inv.TransformCoord(m.TransformCoord(p));
  EXPECT_NEAR(q.x, p.x, 1e-5f);
  EXPECT_NEAR(q.y, p.y, 1e-5f);
  EXPECT_NEAR(q.z, p.z, 1e-5f);
  // A reflection decomposes with negative scale; a singular one with none.
  CMatrix4f refl;
  refl.m[1][1] = -2;
  QV::DecomposeMatrix4(refl, r, t, s);
  // All three factors take the negative sign, not just y. Dividing them out leaves diag(-1, 1,
  // -1), a proper rotation.
  EXPECT_EQ(s, CVector3f(-1, -2, -1));
  CMatrix4f sing;
  sing.m[2][2] = 0;
  QV::DecomposeMatrix4(sing, r, t, s);
  // One flat axis clears all three factors, even though the other two axes have length 1.
  EXPECT_EQ(s, CVector3f());
  CMatrix4f none;
  EXPECT_FALSE(sing.Inverse(none));
}

TEST(FrameTimeTest, FramesAndTicks) {
  QV::QVTime t = 0;
  EXPECT_EQ(QV::FrameToTime(30, t, 1), QV::QV_OK);
  // The values fit 6000 ticks per second: 6000 / 30 = 200 and 6000 / 24 = 250.
  EXPECT_EQ(t, 200);
  QV::FrameToTime(30, t, 7);
  EXPECT_EQ(t, 1400);
  QV::FrameToTime(24, t, 1);
  EXPECT_EQ(t, 250);
  EXPECT_EQ(QV::TimeToFrame(30, 199), 0);
  EXPECT_EQ(QV::TimeToFrame(30, 200), 1);
  // Rounds down, not towards zero: tick -1 belongs to frame -1, so frame 0 is no longer than the
  // others.
  EXPECT_EQ(QV::TimeToFrame(30, -1), -1);
  // A rate of 0 means the global 60 frames per second.
  QV::FrameToTime(0, t, 1);
  EXPECT_EQ(t, 100);
  // A negative rate falls back to 60 as well, and 100 ticks make one frame.
  EXPECT_EQ(QV::TimeToFrame(-5, 100), 1);
  // A product beyond 32 bits is refused.
  t = 42;
  // The time itself, 400000 * 200 = 80000000, would fit. The product 400000 * 6000 = 2400000000,
  // taken before dividing by the rate, exceeds 2147483647.
  EXPECT_EQ(QV::FrameToTime(30, t, 400000), QV::QV_E_RANGE);
  EXPECT_EQ(t, 42);
}

}  // namespace
