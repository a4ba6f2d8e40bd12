// The value of one keyed field at a time, shared by the camera and light
// key controls.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"

namespace QV {

// The keyed value of one field at t: the lower key's value plus the
// difference to the upper one, eased by the upper key's transition.
template <class Key, class Get>
float KeyedValue(const std::vector<Key>& keys, QVTime t, std::uint32_t& hint, Get get) {
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(t, keys, hint, f, lo, hi);
  const float a = get(keys[lo]), b = get(keys[hi]);
  return a + (b - a) * keys[hi].EvaluateTransition(f);
}

}  // namespace QV
