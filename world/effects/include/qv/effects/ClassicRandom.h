// The classic C runtime generator (x = x * 214013 + 2531011, value
// (x >> 16) & 0x7FFF), one per use, so that nothing else draws from it.
#pragma once

#include <cstdint>

namespace QV {

class CClassicRandom {
 public:
  explicit CClassicRandom(std::uint32_t seed = 1) : State(seed) {}
  std::int32_t Next() {
    State = State * 214013u + 2531011u;
    return static_cast<std::int32_t>((State >> 16) & 0x7FFF);
  }
  // (Next() mod 100) / 100: a fraction in [0, 0.99].
  float NextHundredth() { return static_cast<float>(Next() % 100) / 100.0f; }

 private:
  std::uint32_t State;
};

}  // namespace QV
