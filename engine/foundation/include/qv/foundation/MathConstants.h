// Angle conversion factors and the shared transform constants that scene
// and control code read.
#pragma once

#include "qv/foundation/Transform.h"

namespace QV {

inline constexpr double kPiD = 3.14159265358979323846;
inline constexpr float kPiF = static_cast<float>(kPiD);

// Degrees to radians (pi / 180) and radians to degrees (180 / pi).
inline constexpr float kDegToRadF = kPiF / 180.0f;
inline constexpr float kRadToDegF = 180.0f / kPiF;
inline constexpr double kDegToRadD = kPiD / 180.0;
inline constexpr double kRadToDegD = 180.0 / kPiD;

// Sign 1, scale (1, 1, 1), identity rotation and stretch, no translation.
inline constexpr CTransform<float> kIdentityTransform = CTransform<float>::Identity();

// The identity with a determinant sign of -1.
inline constexpr CTransform<float> kMirroredIdentityTransform = [] {
  CTransform<float> t = CTransform<float>::Identity();
  t.Sign = -1.0f;
  return t;
}();

}  // namespace QV
