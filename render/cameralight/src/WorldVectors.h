// World-space vectors of the cameras and lights: a local direction taken
// through the transposed inverse of the world matrix's 3x3 block, and the
// normalisation that leaves a zero vector as it is.
#pragma once

#include <cmath>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"

namespace QV::world_vectors {

inline CVector3<float> Normalised(const CVector3<float>& v) {
  const float length = v.Length();
  return length > 0 ? CVector3<float>(v.x / length, v.y / length, v.z / length) : v;
}

// v times the 3x3 block N (rows), N the transposed inverse of the world
// matrix's rotation-and-scale block, or zero for a block that has none.
inline CVector3<float> ByNormalMatrix(const CVector3<float>& v, const CMatrix4<float>& w) {
  const float a = w(0, 0), b = w(0, 1), c = w(0, 2), d = w(1, 0), e = w(1, 1), f = w(1, 2), g = w(2, 0),
              h = w(2, 1), i = w(2, 2);
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (std::fabs(det) < 1e-5f) return CVector3<float>(0, 0, 0);
  // Cofactors over the determinant.
  const float n[3][3] = {{(e * i - f * h) / det, -(d * i - f * g) / det, (d * h - e * g) / det},
                         {-(b * i - c * h) / det, (a * i - c * g) / det, -(a * h - b * g) / det},
                         {(b * f - c * e) / det, -(a * f - c * d) / det, (a * e - b * d) / det}};
  return CVector3<float>(v.x * n[0][0] + v.y * n[1][0] + v.z * n[2][0], v.x * n[0][1] + v.y * n[1][1] + v.z * n[2][1],
                         v.x * n[0][2] + v.y * n[1][2] + v.z * n[2][2]);
}

}  // namespace QV::world_vectors
