#include <cmath>

#include <gtest/gtest.h>

#include "qv/d3dx9/D3dxMath.h"

namespace {

using qvd3dx::Matrix;
using qvd3dx::Quaternion;

Matrix FromRows(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21,
                float a22) {
  return Matrix{{{a00, a01, a02, 0}, {a10, a11, a12, 0}, {a20, a21, a22, 0}, {0, 0, 0, 1}}};
}

// The row-vector rotation matrix of a unit quaternion.
Matrix OfQuaternion(const Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return FromRows(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),  //
                  2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),  //
                  2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

struct BranchCase {
  const char* name;
  Matrix m;
  Quaternion expected;  // exactly as the branch computes it, sign included
};

// One case per branch of the rotation-matrix conversion: the trace branch
// (m00 + m11 + m22 > 0) and the three largest-diagonal branches, including
// ties, where the first of the equal elements wins.
TEST(D3dxQuaternionTest, RotationMatrixBranchTable) {
  const float h = 0.70710677f;
  const BranchCase cases[] = {
      {"identity, trace branch", FromRows(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 0, 1}},
      {"quarter turn about Z, trace branch", FromRows(0, 1, 0, -1, 0, 0, 0, 0, 1), {0, 0, h, h}},
      {"half turn about X, m00 largest", FromRows(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},
      {"half turn about Y, m11 largest", FromRows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
      {"half turn about Z, m22 largest", FromRows(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
      {"half turn about (1,1,0), tie m00 = m11 takes m00", FromRows(0, 1, 0, 1, 0, 0, 0, 0, -1), {h, h, 0, 0}},
      {"half turn about (0,1,1), tie m11 = m22 takes m11", FromRows(-1, 0, 0, 0, 0, 1, 0, 1, 0), {0, h, h, 0}},
  };
  for (const BranchCase& c : cases) {
    Quaternion q;
    qvd3dx::QuaternionRotationMatrix(&q, &c.m);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << c.name;
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << c.name;
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << c.name;
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f) << c.name;
  }
  // Trace exactly 0 (a 120-degree turn about (1,1,1)... has trace 0): the
  // diagonal branch, and the matrix is still reproduced.
  const Matrix cyc = FromRows(0, 1, 0, 0, 0, 1, 1, 0, 0);
  Quaternion q;
  qvd3dx::QuaternionRotationMatrix(&q, &cyc);
  const Matrix back = OfQuaternion(q);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m[i][j], cyc.m[i][j], 1e-6f);
  // The largest-diagonal branch gives x >= 0 here.
  EXPECT_GT(q.x, 0.0f);
}

TEST(D3dxQuaternionTest, AxisInverseNormalizeSlerp) {
  const qvd3dx::Vector3 axis{0, 0, 2};  // normalised by the call
  Quaternion q;
  qvd3dx::QuaternionRotationAxis(&q, &axis, 3.1415927f / 2);
  EXPECT_NEAR(q.z, 0.70710677f, 1e-6f);
  EXPECT_NEAR(q.w, 0.70710677f, 1e-6f);
  const Quaternion s{1, 2, 3, 4};
  Quaternion inv;
  qvd3dx::QuaternionInverse(&inv, &s);
  EXPECT_NEAR(inv.x, -1.0f / 30, 1e-7f);
  EXPECT_NEAR(inv.w, 4.0f / 30, 1e-7f);
  Quaternion n;
  qvd3dx::QuaternionNormalize(&n, &s);
  EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w, 1.0f, 1e-6f);
  const Quaternion zero{0, 0, 0, 0};
  qvd3dx::QuaternionNormalize(&n, &zero);
  EXPECT_EQ(n.w, 0.0f);
  // Slerp end points; nearly equal inputs blend linearly without dividing by 0.
  const Quaternion a{0, 0, 0, 1};
  Quaternion r;
  qvd3dx::QuaternionSlerp(&r, &a, &q, 0);
  EXPECT_NEAR(r.w, 1, 1e-6f);
  qvd3dx::QuaternionSlerp(&r, &a, &q, 1);
  EXPECT_NEAR(r.z, q.z, 1e-6f);
  qvd3dx::QuaternionSlerp(&r, &a, &a, 0.3f);
  EXPECT_NEAR(r.w, 1, 1e-6f);
  EXPECT_FALSE(std::isnan(r.x));
}

TEST(D3dxMatrixTest, MultiplyInverseTransformCoord) {
  Matrix t = FromRows(1, 0, 0, 0, 1, 0, 0, 0, 1);
  t.m[3][0] = 5;  // translation (5, 0, 0)
  const Matrix r = FromRows(0, 1, 0, -1, 0, 0, 0, 0, 1);  // quarter turn about Z
  Matrix tr;
  qvd3dx::MatrixMultiply(&tr, &t, &r);  // translate first, then rotate
  const qvd3dx::Vector3 p{1, 0, 0};
  qvd3dx::Vector3 out;
  qvd3dx::Vec3TransformCoord(&out, &p, &tr);
  EXPECT_NEAR(out.x, 0, 1e-6f);
  EXPECT_NEAR(out.y, 6, 1e-6f);
  Matrix inv;
  float det = 0;
  ASSERT_NE(qvd3dx::MatrixInverse(&inv, &det, &tr), nullptr);
  EXPECT_NEAR(det, 1, 1e-6f);
  qvd3dx::Vec3TransformCoord(&out, &out, &inv);
  EXPECT_NEAR(out.x, 1, 1e-6f);
  EXPECT_NEAR(out.y, 0, 1e-6f);
  // Aliasing the output with an input is allowed.
  qvd3dx::MatrixMultiply(&inv, &inv, &tr);
  EXPECT_NEAR(inv.m[0][0], 1, 1e-6f);
  EXPECT_NEAR(inv.m[3][0], 0, 1e-6f);
  // A singular matrix answers null and leaves the output.
  const Matrix flat = FromRows(1, 0, 0, 0, 1, 0, 0, 0, 0);
  Matrix keep = t;
  EXPECT_EQ(qvd3dx::MatrixInverse(&keep, &det, &flat), nullptr);
  EXPECT_EQ(keep.m[3][0], 5);
  // A projective w divides the result.
  Matrix proj = FromRows(1, 0, 0, 0, 1, 0, 0, 0, 1);
  proj.m[3][3] = 2;
  const qvd3dx::Vector3 pp{2, 4, 6};
  qvd3dx::Vec3TransformCoord(&out, &pp, &proj);
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.z, 3);
}

}  // namespace
