// Euler angles for the six rotation orders, with row-vector elementary
// rotations Rx, Ry, Rz.
#include <cmath>

#include "qv/foundation/Matrix3.h"

namespace QV {
namespace {

// Angles are in radians, since they go straight to std::sin and std::cos.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
// Serves two tests: the distance from +-pi/2 in MiddleCos and the gap between 1 and |sine| in
// ToEuler. In the second, 1e-5 means a middle angle within about 0.0045 rad (0.26 degrees) of
// +-pi/2.
constexpr float kGimbal = 1e-5f;

struct R3 {
  double m[3][3];
};

R3 Mul(const R3& a, const R3& b) {
  R3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// With the vector on the left, row i is the image of axis i: at 90 degrees Rx sends Y to Z, Ry
// sends Z to X and Rz sends X to Y.
R3 Rx(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
R3 Ry(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
R3 Rz(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// The cosine of the middle angle from one neighbour element through the first
// angle found: divide by its cosine unless it lies within 1e-5 of +-pi/2.
float MiddleCos(float first, double byCos, double bySin) {
  // Order 1 with x = 30 and y = 60 degrees passes m22 = 0.433 and -m21 = 0.25, and 0.433 / cos 30
  // = 0.5 = cos 60. At x = 90 degrees m22 and cos x both vanish, so the sine pair is used.
  if (std::fabs(std::fabs(first) - kHalfPi) < kGimbal)
    return static_cast<float>(bySin / std::sin(static_cast<double>(first)));
  return static_cast<float>(byCos / std::cos(static_cast<double>(first)));
}

float A2(double y, double x) { return static_cast<float>(std::atan2(y, x)); }

}  // namespace

template <class T>
CMatrix3<T>& CMatrix3<T>::FromEuler(CMatrix3& out, int order, T x, T y, T z) {
  const R3 X = Rx(static_cast<double>(x)), Y = Ry(static_cast<double>(y)), Z = Rz(static_cast<double>(z));
  R3 r;
  switch (order) {
    // The leftmost factor meets a row vector first, so order 0 turns about X, then Y, then Z.
    case 0: r = Mul(Mul(X, Y), Z); break;
    case 1: r = Mul(Mul(Z, Y), X); break;
    case 2: r = Mul(Mul(X, Z), Y); break;
    case 3: r = Mul(Mul(Y, Z), X); break;
    case 4: r = Mul(Mul(Y, X), Z); break;
    case 5: r = Mul(Mul(Z, X), Y); break;
    // An unknown order leaves out as it was.
    default: return out;
  }
  // Values pass through float even when T is double.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = static_cast<T>(static_cast<float>(r.m[i][j]));
  return out;
}

template <class T>
void CMatrix3<T>::ToEuler(int order, T* px, T* py, T* pz) const {
  // Guards the read of g[order]; for an unknown order the three results stay unwritten.
  if (order < 0 || order > 5) return;
  const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  // The element equal to plus or minus the sine of each order's middle angle, such as m02 = -sin y
  // for order 0.
  const double g[6] = {m02, m20, m01, m10, m12, m21};
  const bool gimbal = 1.0 - std::fabs(g[order]) < static_cast<double>(kGimbal);
  float x = 0, y = 0, z = 0;
  switch (order) {
    case 0:
      if (!gimbal) {
        x = A2(m12, m22);
        // |m02| of 1 or more has already gone to the gimbal branch, so asin stays in range.
        y = static_cast<float>(std::asin(-m02));
        z = A2(m01, m00);
      } else {
        y = m02 < 0 ? kHalfPi : -kHalfPi;
        // With y at +-90 degrees the X and Z turns share an axis, so only their difference or sum
        // survives. z becomes 0 and x takes it all: 50, 90, 20 comes back as 30, 90, 0.
        x = A2(m10, m20);
        // For y = -90 degrees both atan2 arguments are negated, which is half a turn; x can
        // therefore exceed pi.
        if (m02 > 0) x += kPi;
        z = 0;
      }
      break;
    case 1:
      if (!gimbal) {
        x = -A2(m21, m22);
        y = A2(m20, MiddleCos(x, m22, -m21));
        z = -A2(m10, m00);
      } else {
        y = m20 > 0 ? kHalfPi : -kHalfPi;
        x = 0;
        z = A2(m01, m11);
      }
      break;
    case 2:
      if (!gimbal) {
        x = -A2(m21, m11);
        y = -A2(m02, m00);
        z = A2(m01, MiddleCos(y, m00, -m02));
      } else {
        z = m01 > 0 ? kHalfPi : -kHalfPi;
        y = 0;
        // At z = 90 degrees m20 = sin(x + y) and m10 = -cos(x + y), so atan2 gives pi - (x + y).
        x = m01 > 0 ? static_cast<float>(kPi - std::atan2(m20, m10)) : -A2(m20, m10);
      }
      break;
    case 3:
      if (!gimbal) {
        x = A2(m12, m11);
        y = A2(m20, m00);
        z = A2(-m10, MiddleCos(y, m00, m20));
      } else {
        z = m10 < 0 ? kHalfPi : -kHalfPi;
        x = 0;
        y = -A2(m02, m22);
      }
      break;
    case 4:
      if (!gimbal) {
        y = -A2(m02, m22);
        z = -A2(m10, m11);
        x = A2(m12, MiddleCos(z, m11, -m10));
      } else {
        x = m12 > 0 ? kHalfPi : -kHalfPi;
        y = 0;
        z = A2(m01, m00);
      }
      break;
    case 5:
      if (!gimbal) {
        y = A2(m20, m22);
        z = A2(m01, m11);
        x = A2(-m21, MiddleCos(z, m11, m01));
      } else {
        x = m21 < 0 ? kHalfPi : -kHalfPi;
        y = 0;
        z = -A2(m10, m00);
      }
      break;
  }
  *px = static_cast<T>(x);
  *py = static_cast<T>(y);
  *pz = static_cast<T>(z);
}

template CMatrix3<float>& CMatrix3<float>::FromEuler(CMatrix3&, int, float, float, float);
template void CMatrix3<float>::ToEuler(int, float*, float*, float*) const;
template CMatrix3<double>& CMatrix3<double>::FromEuler(CMatrix3&, int, double, double, double);
template void CMatrix3<double>::ToEuler(int, double*, double*, double*) const;

}  // namespace QV
