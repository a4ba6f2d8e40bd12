// Small double-precision vector and rotation helpers shared by the posing
// check and the re-posing of reference characters.
#pragma once

#include <cmath>

#include "autorig/core/Types.h"

namespace rigeval {

struct D3 {
  double x, y, z;
};

struct M3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

inline D3 Of(autorig::core::Vec3 p) { return {p.x, p.y, p.z}; }
inline D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(D3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

inline D3 Apply(const M3& r, D3 v) {
  return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z, r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
          r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

inline M3 Mul(const M3& a, const M3& b) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// Rotation by `degrees` about `axis` (right hand); the identity for a null axis.
inline M3 AxisAngle(D3 axis, double degrees) {
  M3 r;
  const double l = Length(axis);
  if (l < 1e-12) return r;
  const double x = axis.x / l, y = axis.y / l, z = axis.z / l;
  const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
  r.m[0][0] = t * x * x + c, r.m[0][1] = t * x * y - s * z, r.m[0][2] = t * x * z + s * y;
  r.m[1][0] = t * x * y + s * z, r.m[1][1] = t * y * y + c, r.m[1][2] = t * y * z - s * x;
  r.m[2][0] = t * x * z - s * y, r.m[2][1] = t * y * z + s * x, r.m[2][2] = t * z * z + c;
  return r;
}

}  // namespace rigeval
