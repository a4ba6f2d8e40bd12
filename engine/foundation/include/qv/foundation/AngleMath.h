// Small angle helpers (radians, float).
#pragma once

namespace QV {

// Arc cosine with a clamped argument: pi for x <= -1 or NaN, 0 for x >= 1.
float SafeAcos(float x);
// The angle moved by whole turns (2 pi) until it lies within pi of the
// reference; it only ever moves in one direction. Non-finite input is
// returned unchanged.
float WrapAngleNear(float reference, float angle);

}  // namespace QV
