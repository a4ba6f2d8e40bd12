#include "qv/foundation/AngleMath.h"

#include <cmath>

namespace QV {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

float SafeAcos(float x) {
  if (!(x > -1.0f)) return kPi;  // also NaN
  if (x >= 1.0f) return 0.0f;
  return static_cast<float>(std::acos(static_cast<double>(x)));
}

float WrapAngleNear(float reference, float angle) {
  if (!std::isfinite(reference) || !std::isfinite(angle)) return angle;
  const double d = static_cast<double>(angle) - reference;
  if (std::fabs(d) <= kPi) return angle;
  const double dir = d > 0 ? -1.0 : 1.0;
  // Jump most of the way at once, then step; a step that no longer changes
  // the value (huge angles) ends the walk.
  const double whole = std::floor((std::fabs(d) - kPi) / kTwoPi);
  float a = static_cast<float>(angle + dir * whole * kTwoPi);
  for (int i = 0; i < 4; ++i) {
    const bool far = dir < 0 ? (a - reference > kPi) : (reference - a > kPi);
    if (!far) break;
    const float next = static_cast<float>(a + dir * kTwoPi);
    if (next == a) break;
    a = next;
  }
  return a;
}

}  // namespace QV
