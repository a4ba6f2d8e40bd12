/*
 * Computes the in and out handles of a curve key from its own position and those of its two
 * neighbours. Each side has its own kind, which selects the rule, and is stored as a slope and a
 * share of the segment's time. In shares are normally negative and out shares positive. A
 * neighbour at the key's own time counts as missing.
 */
#include "qv/curve/BezierTangent.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr float kFlatX = 1e-5f;

// Slope from the key toward a neighbour; 0 when they share a time.
float SlopeToward(const CBezierPoint& key, const CBezierPoint& other) {
  const float dx = other.x - key.x;
  if (std::fabs(dx) < kFlatX) return 0.0f;
  return (other.y - key.y) / dx;
}

void SetSide(CBezierTangent& t, bool inSide, float slope, float length) {
  if (inSide) {
    t.TangentInAngle = slope;
    t.TangentInWeight = -length;
  } else {
    t.TangentOutAngle = slope;
    t.TangentOutWeight = length;
  }
}

}  // namespace

void CBezierTangent::ComputeAuto(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next,
                                 bool inSide) {
  const CBezierPoint& K = *key;
  const CBezierPoint& P = *prev;
  const CBezierPoint& N = *next;
  // A key at an end of the curve, or one not strictly between its neighbours in value, gets a flat
  // handle so the curve doesn't swing past it.
  if (P.x == K.x || N.x == K.x || (K.y - N.y) * (K.y - P.y) >= 0.0f) {
    SetSide(*this, inSide, 0.0f, 0.36f);
    return;
  }
  const float s = (N.y - P.y) / (N.x - P.x);
  if (inSide) {
    float length = -0.42f;
    const float h = K.y + (K.x - P.x) * -0.42f * s;
    // Shortens a handle that would pass the neighbour's value. With points (0,0), (100,1) and
    // (200,10) the slope is 0.05 and `h` is -1.1, so the length becomes -0.2 and the handle ends
    // exactly at 0.
    if ((h - P.y) * (h - K.y) > 0.0f) length = -0.42f * (P.y - K.y) / (h - K.y);
    TangentInAngle = s;
    TangentInWeight = length;
  } else {
    float length = 0.42f;
    const float h = K.y + (N.x - K.x) * 0.42f * s;
    if ((h - N.y) * (h - K.y) > 0.0f) length = 0.42f * (N.y - K.y) / (h - K.y);
    TangentOutAngle = s;
    TangentOutWeight = length;
  }
}

void CBezierTangent::ComputeSteep(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next,
                                  bool inSide) {
  const CBezierPoint& other = inSide ? *prev : *next;
  const float dx = other.x - key->x;
  const float dy = other.y - key->y;
  // The handle covers half the value change in a tenth of the time, five times the direct slope:
  // 100 ticks and a rise of 10 give 0.5 instead of 0.1.
  const float slope = std::fabs(dx) < kFlatX ? 0.0f : (dy * 0.5f) / (dx * 0.1f);
  SetSide(*this, inSide, slope, 0.1f);
}

void CBezierTangent::ComputeTangents(const CBezierPoint* key, const CBezierPoint* prev, const CBezierPoint* next) {
  for (const bool inSide : {true, false}) {
    const std::int32_t kind = inSide ? TangentInType : TangentOutType;
    const CBezierPoint& neighbour = inSide ? *prev : *next;
    switch (kind) {
      case Linear: SetSide(*this, inSide, SlopeToward(*key, neighbour), 0.3f); break;
      case Step:
      case Slow: SetSide(*this, inSide, 0.0f, 0.3f); break;
      case Fast: ComputeSteep(key, prev, next, inSide); break;
      case Auto: ComputeAuto(key, prev, next, inSide); break;
      case Smooth: {
        // With one neighbour missing, the slope runs between the key and the other neighbour.
        const CBezierPoint& n = next->x == key->x ? *key : *next;
        const CBezierPoint& p = prev->x == key->x ? *key : *prev;
        SetSide(*this, inSide, (n.y - p.y) / (n.x - p.x), 0.42f);
        break;
      }
      default: break;  // Beizier, the ease kinds and unknown kinds keep their values
    }
  }
}
