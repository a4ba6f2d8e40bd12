// The key values of the particle-effect key control: a list of four-float
// values per key, and the interpolation between two keys that the control
// keeps as its key interpolator.
#pragma once

#include <array>
#include <vector>

#include "qv/foundation/Result.h"

namespace QV::PopcornFx {

struct CKeyValues {
  std::vector<std::array<float, 4>> Values;
};

// result = a + (b - a) * t, value by value and component by component. The
// result holds as many values as a; where b holds fewer, a's values stand.
// 0x80000002 (the result left as it was) when the result cannot grow.
Result InterpolateKeys(const CKeyValues& a, const CKeyValues& b, CKeyValues& result, float t);

}  // namespace QV::PopcornFx
