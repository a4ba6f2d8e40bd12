// The search of step keys: time-sorted keys whose value holds from its key
// to the next one, with no fraction between them. Boolean, switcher,
// selection and emit controls share it and rely on its answer codes.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Time.h"

namespace QV {

enum EStepKeySearch : std::int32_t {
  SKS_NO_KEYS = 0,      // out index = the hint
  SKS_BEFORE_FIRST = 1, // out index 0
  SKS_AFTER_LAST = 2,   // strictly after the last key; out index = the last
  SKS_ON_KEY = 3,       // on the key at the out index
  SKS_FORWARD = 4,      // a forward scan ended between the out index and the next key
  SKS_BACKWARD = 5,     // a backward scan ended on the last key at or before t
};

// Walks from the hint (any value; one past the keys counts as 0) to the key
// in force at t. The out index is always written.
template <class Key>
std::int32_t FindStepKeyIndexAtTime(QVTime t, const std::vector<Key>& keys, std::uint32_t hint,
                                    std::uint32_t& out) {
  out = hint;
  const std::size_t n = keys.size();
  if (n == 0) return SKS_NO_KEYS;
  if (t < keys.front().Time) {
    out = 0;
    return SKS_BEFORE_FIRST;
  }
  if (t > keys.back().Time) {
    out = static_cast<std::uint32_t>(n - 1);
    return SKS_AFTER_LAST;
  }
  if (out >= n) out = 0;
  if (t == keys[out].Time) return SKS_ON_KEY;
  if (t > keys[out].Time) {
    while (out + 1 < n && keys[out + 1].Time <= t) ++out;
    return t == keys[out].Time ? SKS_ON_KEY : SKS_FORWARD;
  }
  while (out > 0 && keys[out].Time > t) --out;
  return SKS_BACKWARD;
}

}  // namespace QV
