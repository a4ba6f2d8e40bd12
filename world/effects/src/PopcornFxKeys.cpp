/*
 * Blends two lists of four-float keys linearly by t, and stores the result only once it is
 * complete.
 */
#include "qv/effects/PopcornFxKeys.h"

#include <algorithm>
#include <new>

namespace QV::PopcornFx {

Result InterpolateKeys(const CKeyValues& a, const CKeyValues& b, CKeyValues& result, float t) {
  std::vector<std::array<float, 4>> values;
  try {
    values = result.Values;
    values.resize(a.Values.size(), std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  const std::size_t common = std::min(a.Values.size(), b.Values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) {
      const float from = a.Values[i][c];
      // Going from 2 to 6 with t = 0.25 gives 3. Keys missing in b keep a's value, and extra ones
      // are ignored.
      values[i][c] = i < common ? from + (b.Values[i][c] - from) * t : from;
    }
  result.Values = std::move(values);
  return QV_OK;
}

}  // namespace QV::PopcornFx
