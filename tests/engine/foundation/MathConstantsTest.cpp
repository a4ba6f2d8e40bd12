// The shared angle factors and transform constants.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/MathConstants.h"

namespace QV {
namespace {

TEST(MathConstants, AngleFactorsInvertEachOther) {
  // acos(-1) is pi, so the factor is held against a separately computed value.
  EXPECT_DOUBLE_EQ(kDegToRadD * 180.0, std::acos(-1.0));
  EXPECT_FLOAT_EQ(kDegToRadF * 180.0f, static_cast<float>(std::acos(-1.0)));
  EXPECT_DOUBLE_EQ(kDegToRadD * kRadToDegD, 1.0);
  EXPECT_FLOAT_EQ(90.0f * kDegToRadF * kRadToDegF, 90.0f);
}

TEST(MathConstants, IdentityAndMirroredIdentity) {
  struct Case {
    const CTransform<float>& t;
    float sign;
  };
  // The two constants differ only in Sign, so one loop covers both, and the trace puts the sign
  // into a failure message.
  for (const Case c : {Case{kIdentityTransform, 1.0f}, Case{kMirroredIdentityTransform, -1.0f}}) {
    SCOPED_TRACE(c.sign);
    EXPECT_EQ(c.t.Sign, c.sign);
    EXPECT_EQ(c.t.Scale, CVector3<float>(1, 1, 1));
    EXPECT_EQ(c.t.Rotate, CQuaternion<float>(0, 0, 0, 1));
    EXPECT_EQ(c.t.Stretch, CQuaternion<float>(0, 0, 0, 1));
    EXPECT_EQ(c.t.Translate, CVector3<float>(0, 0, 0));
    // The matrix is the identity, mirrored through the sign.
    const CMatrix4<float> m = c.t.GetMatrix();
    // Sign multiplies only the upper 3x3: for -1 the diagonal is -1, -1, -1, 1. The last element
    // stays 1, so a point keeps its w.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(m.m[r][k], r == k ? (r < 3 ? c.sign : 1.0f) : 0.0f);
  }
}

}  // namespace
}  // namespace QV
