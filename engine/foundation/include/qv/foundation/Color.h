// Colour of four floats: red, green, blue, alpha (16 bytes).
#pragma once

namespace QV {

struct CColor {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  constexpr CColor() = default;
  constexpr CColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  static constexpr CColor White() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
  constexpr bool operator==(const CColor& o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
  constexpr bool operator!=(const CColor& o) const { return !(*this == o); }
};

static_assert(sizeof(CColor) == 16);

}  // namespace QV
