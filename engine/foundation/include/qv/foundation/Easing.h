// Easing curves of the transition types: t in [0, 1], start value b, change c
// (the value at t = 1 is b + c); the power curves take a strength d (1..100).
#pragma once

#include <cstdint>

namespace QV {

enum ETransitionType : std::int32_t {
  TT_INVALID = -2,
  TT_NONE = -1,
  TT_LINEAR = 0,
  TT_STEP = 1,
  TT_EASE_OUT = 2,
  TT_EASE_IN = 3,
  TT_EASE_OUT_IN = 4,
  TT_EASE_IN_OUT = 5,
  TT_EASE_IN_SINE = 6,
  TT_EASE_OUT_SINE = 7,
  TT_EASE_IN_OUT_SINE = 8,
  TT_EASE_IN_QUAD = 9,
  TT_EASE_OUT_QUAD = 10,
  TT_EASE_IN_OUT_QUAD = 11,
  TT_EASE_IN_CUBIC = 12,
  TT_EASE_OUT_CUBIC = 13,
  TT_EASE_IN_OUT_CUBIC = 14,
  TT_EASE_IN_QUART = 15,
  TT_EASE_OUT_QUART = 16,
  TT_EASE_IN_OUT_QUART = 17,
  TT_EASE_IN_QUINT = 18,
  TT_EASE_OUT_QUINT = 19,
  TT_EASE_IN_OUT_QUINT = 20,
  TT_EASE_IN_EXPO = 21,
  TT_EASE_OUT_EXPO = 22,
  TT_EASE_IN_OUT_EXPO = 23,
  TT_EASE_IN_CIRC = 24,
  TT_EASE_OUT_CIRC = 25,
  TT_EASE_IN_OUT_CIRC = 26,
  TT_EASE_IN_BACK = 27,
  TT_EASE_OUT_BACK = 28,
  TT_EASE_IN_OUT_BACK = 29,
  TT_EASE_IN_ELASTIC = 30,
  TT_EASE_OUT_ELASTIC = 31,
  TT_EASE_IN_OUT_ELASTIC = 32,
  TT_EASE_IN_BOUNCE = 33,
  TT_EASE_OUT_BOUNCE = 34,
  TT_EASE_IN_OUT_BOUNCE = 35,
};

// The enumeration's name ("TT_EASE_IN_QUAD", ...), or null outside -2..35.
const char* TransitionTypeName(std::int32_t type);

float EaseInPower(float t, float b, float c, float d);
float EaseOutPower(float t, float b, float c, float d);
float EaseInOutPower(float t, float b, float c, float d);
float EaseOutInPower(float t, float b, float c, float d);
float EaseInSine(float t, float b, float c);
float EaseOutSine(float t, float b, float c);
float EaseInOutSine(float t, float b, float c);
float EaseInQuad(float t, float b, float c);
float EaseOutQuad(float t, float b, float c);
float EaseInOutQuad(float t, float b, float c);
float EaseInCubic(float t, float b, float c);
float EaseOutCubic(float t, float b, float c);
float EaseInOutCubic(float t, float b, float c);
float EaseInQuart(float t, float b, float c);
float EaseOutQuart(float t, float b, float c);
float EaseInOutQuart(float t, float b, float c);
float EaseInQuint(float t, float b, float c);
float EaseOutQuint(float t, float b, float c);
float EaseInOutQuint(float t, float b, float c);
float EaseInExpo(float t, float b, float c);
float EaseOutExpo(float t, float b, float c);
float EaseInOutExpo(float t, float b, float c);
float EaseInCirc(float t, float b, float c);
float EaseOutCirc(float t, float b, float c);
float EaseInOutCirc(float t, float b, float c);
float EaseInBack(float t, float b, float c);
float EaseOutBack(float t, float b, float c);
float EaseInOutBack(float t, float b, float c);
float EaseInElastic(float t, float b, float c);
float EaseOutElastic(float t, float b, float c);
float EaseInOutElastic(float t, float b, float c);
float EaseInBounce(float t, float b, float c);
float EaseOutBounce(float t, float b, float c);
float EaseInOutBounce(float t, float b, float c);

// The curve of types 2..35 (strength d for 2..5); false for the other types,
// which callers interpolate themselves.
bool EvaluateEasing(std::int32_t type, float t, float b, float c, float d, float& out);

}  // namespace QV
