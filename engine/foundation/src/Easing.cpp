/*
 * Maps progress t, meant to run from 0 to 1, to a value going from b to b + c along a chosen
 * curve. EvaluateEasing is the dispatcher: it picks the curve by type number, and only the four
 * power curves use d. The in forms start slowly and the out forms end slowly; the combined forms
 * squeeze two half-height curves into t < 0.5 and the rest, meeting at b + c / 2. No function
 * keeps state or clamps t.
 */
#include "qv/foundation/Easing.h"

#include <cmath>

namespace QV {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kBack = 1.70158f;
constexpr float kPeriod = 0.3f;
// A quarter of kPeriod, which places a trough of the wave at 0.
constexpr float kShift = 0.075f;

// These helpers compute in double and round once to float.
float Pow(float a, float e) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(e))); }
float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
float Sqrt(float a) { return static_cast<float>(std::sqrt(static_cast<double>(a))); }

// Turns the strength d into an exponent in two straight pieces: 1 gives 1, 50 gives about 2 and
// 100 gives 10.
float Exponent(float d) {
  if (d <= 50.0f) return 1.0f + (d - 1.0f) * 0.020408163f;
  return 2.0f + (d - 50.0f) * 0.16f;
}

// At a = 0 this is sin(-pi/2) = -1, which is why the in form subtracts the wave and still arrives
// at b + c.
float ElasticWave(float a) { return Sin((a - kShift) * (2.0f * kPi) / kPeriod); }

}  // namespace

// A negative t with a fractional exponent would make the power NaN.
float EaseInPower(float t, float b, float c, float d) { return c * Pow(t, Exponent(d)) + b; }
// The in curve mirrored in both time and value: 1 - (1 - t)^e.
float EaseOutPower(float t, float b, float c, float d) { return b + c - c * Pow(1.0f - t, Exponent(d)); }
float EaseInOutPower(float t, float b, float c, float d) {
  const float e = Exponent(d);
  // With e = 2 and t = 0.25 this adds c / 2 * 0.5^2 = 0.125c.
  if (t < 0.5f) return b + c / 2.0f * Pow(2.0f * t, e);
  return b + c - c / 2.0f * Pow(2.0f - 2.0f * t, e);
}
// The reverse pairing: fast at both ends and flat in the middle. With e = 2, t = 0.25 gives b +
// 0.375c, where EaseInOutPower gives b + 0.125c.
float EaseOutInPower(float t, float b, float c, float d) {
  const float e = Exponent(d);
  if (t < 0.5f) return b + c / 2.0f - c / 2.0f * Pow(1.0f - 2.0f * t, e);
  return b + c / 2.0f + c / 2.0f * Pow(2.0f * t - 1.0f, e);
}

float EaseInSine(float t, float b, float c) { return c - c * Cos(t * kHalfPi) + b; }
float EaseOutSine(float t, float b, float c) { return c * Sin(t * kHalfPi) + b; }
float EaseInOutSine(float t, float b, float c) { return b - c / 2.0f * (Cos(kPi * t) - 1.0f); }

float EaseInQuad(float t, float b, float c) { return c * t * t + b; }
float EaseOutQuad(float t, float b, float c) { return b - c * t * (t - 2.0f); }
float EaseInOutQuad(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    return c / 2.0f * a * a + b;
  }
  const float a = 2.0f * t - 1.0f;
  // Here a restarts from 0 for the second half: t = 0.75 gives a = 0.5 and b + c / 2 * 1.75 = b +
  // 0.875c.
  return b + c / 2.0f * (1.0f - a * (a - 2.0f));
}

float EaseInCubic(float t, float b, float c) { return c * t * t * t + b; }
float EaseOutCubic(float t, float b, float c) {
  const float a = t - 1.0f;
  return c * (a * a * a + 1.0f) + b;
}
float EaseInOutCubic(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    return c / 2.0f * a * a * a + b;
  }
  // Here a runs from -1 to 0, so the odd power is negative and climbs to 0: t = 0.75 gives a =
  // -0.5 and b + 0.9375c.
  const float a = 2.0f * t - 2.0f;
  return c / 2.0f * (a * a * a + 2.0f) + b;
}

float EaseInQuart(float t, float b, float c) { return c * t * t * t * t + b; }
float EaseOutQuart(float t, float b, float c) {
  const float a = t - 1.0f;
  // An even power loses the sign of a, so it is subtracted here, where the cubic and quintic forms
  // add it.
  return b - c * (a * a * a * a - 1.0f);
}
float EaseInOutQuart(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    return c / 2.0f * a * a * a * a + b;
  }
  const float a = 2.0f * t - 2.0f;
  return b - c / 2.0f * (a * a * a * a - 2.0f);
}

float EaseInQuint(float t, float b, float c) { return c * t * t * t * t * t + b; }
float EaseOutQuint(float t, float b, float c) {
  const float a = t - 1.0f;
  return c * (a * a * a * a * a + 1.0f) + b;
}
float EaseInOutQuint(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    return c / 2.0f * a * a * a * a * a + b;
  }
  const float a = 2.0f * t - 2.0f;
  return c / 2.0f * (a * a * a * a * a + 2.0f) + b;
}

float EaseInExpo(float t, float b, float c) {
  // The formula alone would start at b + c / 1024, since 2^-10 is not 0; the exact test makes the
  // start land on b.
  if (t == 0.0f) return b;
  return c * Pow(2.0f, 10.0f * (t - 1.0f)) + b;
}
float EaseOutExpo(float t, float b, float c) {
  // Likewise at the end, where the formula would stop c / 1024 short.
  if (t == 1.0f) return b + c;
  return c * (1.0f - Pow(2.0f, -10.0f * t)) + b;
}
float EaseInOutExpo(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    if (a == 0.0f) return b;
    return c / 2.0f * Pow(2.0f, 10.0f * (a - 1.0f)) + b;
  }
  const float a = 2.0f * t - 1.0f;
  if (a == 1.0f) return b + c;
  return c / 2.0f * (2.0f - Pow(2.0f, -10.0f * a)) + b;
}

float EaseInCirc(float t, float b, float c) {
  // Keeps the square root's argument positive and ends exactly on b + c.
  if (t * t >= 1.0f) return b + c;
  return b - c * (Sqrt(1.0f - t * t) - 1.0f);
}
float EaseOutCirc(float t, float b, float c) {
  const float a = t - 1.0f;
  return c * Sqrt(1.0f - a * a) + b;
}
float EaseInOutCirc(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = (2.0f * t) * (2.0f * t);
    if (a >= 1.0f) return c / 2.0f + b;
    return b - c / 2.0f * (Sqrt(1.0f - a) - 1.0f);
  }
  const float a = 2.0f * t - 2.0f;
  return c / 2.0f * (Sqrt(1.0f - a * a) + 1.0f) + b;
}

// Dips past b before heading for the target: t = 0.5 gives 0.25 * (1.35079 - 1.70158), about b -
// 0.088c.
float EaseInBack(float t, float b, float c) { return c * t * t * ((kBack + 1.0f) * t - kBack) + b; }
float EaseOutBack(float t, float b, float c) {
  const float a = t - 1.0f;
  // The mirrored case: it passes b + c and then settles back, so callers must accept values
  // outside the b to b + c span.
  return c * (a * a * ((kBack + 1.0f) * a + kBack) + 1.0f) + b;
}
float EaseInOutBack(float t, float b, float c) {
  if (t < 0.5f) {
    const float a = 2.0f * t;
    return c / 2.0f * a * a * ((kBack + 1.0f) * a - kBack) + b;
  }
  const float a = 2.0f * t - 2.0f;
  return c / 2.0f * (a * a * ((kBack + 1.0f) * a + kBack) + 2.0f) + b;
}

float EaseInElastic(float t, float b, float c) {
  // Both ends are returned exactly; at t = 0 the decaying wave would still be about c / 2048 away
  // from b.
  if (t == 0.0f) return b;
  if (t == 1.0f) return b + c;
  return b - c * Pow(2.0f, 10.0f * (t - 1.0f)) * ElasticWave(t - 1.0f);
}
float EaseOutElastic(float t, float b, float c) {
  if (t == 0.0f) return b;
  if (t == 1.0f) return b + c;
  return c * Pow(2.0f, -10.0f * t) * ElasticWave(t) + c + b;
}
float EaseInOutElastic(float t, float b, float c) {
  // One a serves both halves: it rises from -1 to 0 while the swing grows, then from 0 to 1 while
  // it dies away.
  const float a = 2.0f * t - 1.0f;
  const float w = ElasticWave(a);
  if (t < 0.5f) {
    if (2.0f * t == 0.0f) return b;
    return b - c / 2.0f * Pow(2.0f, 10.0f * a) * w;
  }
  if (a == 0.0f) return b + c / 2.0f;
  if (a == 1.0f) return b + c;
  return c / 2.0f * Pow(2.0f, -10.0f * a) * w + c + b;
}

// Four parabolas that meet at b + c, the floor of the bounce. As 7.5625 is 2.75 squared, the first
// reaches it at t = 1 / 2.75.
float EaseOutBounce(float t, float b, float c) {
  if (t < 1.0f / 2.75f) return c * 7.5625f * t * t + b;
  if (t < 2.0f / 2.75f) {
    // Centres the arc between two contacts. At either edge a is 0.5 / 2.75 in size, so 7.5625 * a
    // * a = 0.25, and adding 0.75 gives 1.
    const float a = t - 1.5f / 2.75f;
    return c * (7.5625f * a * a + 0.75f) + b;
  }
  if (t < 2.5f / 2.75f) {
    const float a = t - 2.25f / 2.75f;
    return c * (7.5625f * a * a + 0.9375f) + b;
  }
  const float a = t - 2.625f / 2.75f;
  return c * (7.5625f * a * a + 0.984375f) + b;
}
// Runs the out bounce backwards and upside down. It passes 0 as the start so that b is added just
// once.
float EaseInBounce(float t, float b, float c) { return c - EaseOutBounce(1.0f - t, 0.0f, c) + b; }
float EaseInOutBounce(float t, float b, float c) {
  if (t < 0.5f) return (c - EaseOutBounce(1.0f - 2.0f * t, 0.0f, c)) * 0.5f + b;
  return EaseOutBounce(2.0f * t - 1.0f, 0.0f, c) * 0.5f + c * 0.5f + b;
}

const char* TransitionTypeName(std::int32_t type) {
  static const char* const kNames[] = {
      "TT_INVALID", "TT_NONE", "TT_LINEAR", "TT_STEP", "TT_EASE_OUT", "TT_EASE_IN", "TT_EASE_OUT_IN",
      "TT_EASE_IN_OUT", "TT_EASE_IN_SINE", "TT_EASE_OUT_SINE", "TT_EASE_IN_OUT_SINE", "TT_EASE_IN_QUAD",
      "TT_EASE_OUT_QUAD", "TT_EASE_IN_OUT_QUAD", "TT_EASE_IN_CUBIC", "TT_EASE_OUT_CUBIC", "TT_EASE_IN_OUT_CUBIC",
      "TT_EASE_IN_QUART", "TT_EASE_OUT_QUART", "TT_EASE_IN_OUT_QUART", "TT_EASE_IN_QUINT", "TT_EASE_OUT_QUINT",
      "TT_EASE_IN_OUT_QUINT", "TT_EASE_IN_EXPO", "TT_EASE_OUT_EXPO", "TT_EASE_IN_OUT_EXPO", "TT_EASE_IN_CIRC",
      "TT_EASE_OUT_CIRC", "TT_EASE_IN_OUT_CIRC", "TT_EASE_IN_BACK", "TT_EASE_OUT_BACK", "TT_EASE_IN_OUT_BACK",
      "TT_EASE_IN_ELASTIC", "TT_EASE_OUT_ELASTIC", "TT_EASE_IN_OUT_ELASTIC", "TT_EASE_IN_BOUNCE",
      "TT_EASE_OUT_BOUNCE", "TT_EASE_IN_OUT_BOUNCE"};
  // The table starts at -2, hence the shift by 2: type 0 reads entry 2, TT_LINEAR, and 35 reads
  // the last entry.
  if (type < -2 || type > 35) return nullptr;
  return kNames[type + 2];
}

bool EvaluateEasing(std::int32_t type, float t, float b, float c, float d, float& out) {
  using Fn = float (*)(float, float, float);
  // Indexed by distance from TT_EASE_IN_SINE, so the order must match the type numbers; a new
  // curve needs its place in both this table and kNames.
  static const Fn kCurves[] = {
      EaseInSine,    EaseOutSine,    EaseInOutSine,    EaseInQuad,    EaseOutQuad,    EaseInOutQuad,
      EaseInCubic,   EaseOutCubic,   EaseInOutCubic,   EaseInQuart,   EaseOutQuart,   EaseInOutQuart,
      EaseInQuint,   EaseOutQuint,   EaseInOutQuint,   EaseInExpo,    EaseOutExpo,    EaseInOutExpo,
      EaseInCirc,    EaseOutCirc,    EaseInOutCirc,    EaseInBack,    EaseOutBack,    EaseInOutBack,
      EaseInElastic, EaseOutElastic, EaseInOutElastic, EaseInBounce,  EaseOutBounce,  EaseInOutBounce};
  switch (type) {
    case TT_EASE_OUT: out = EaseOutPower(t, b, c, d); return true;
    case TT_EASE_IN: out = EaseInPower(t, b, c, d); return true;
    case TT_EASE_OUT_IN: out = EaseOutInPower(t, b, c, d); return true;
    case TT_EASE_IN_OUT: out = EaseInOutPower(t, b, c, d); return true;
    default: break;
  }
  // Other types, such as linear or step, have no curve here: the answer is false and out keeps its
  // value.
  if (type < TT_EASE_IN_SINE || type > TT_EASE_IN_OUT_BOUNCE) return false;
  out = kCurves[type - TT_EASE_IN_SINE](t, b, c);
  return true;
}

}  // namespace QV
