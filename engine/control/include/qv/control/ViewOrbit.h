// Orbit interpolation between two viewing transforms: when the lines of
// sight of two keys meet in front of both, a camera can move between them
// by orbiting the point they look at instead of interpolating position and
// rotation independently. A transform looks along the negated third row of
// its rotation matrix, from its Translate.
#pragma once

#include "qv/foundation/Transform.h"

namespace QV {

// The view direction of a transform (unit length).
CVector3<float> ViewDirectionOf(const CTransform<float>& t);

// The points of closest approach q1 on p1 + s d1 and q2 on p2 + t d2; false
// (outputs untouched) for a degenerate direction or parallel lines.
bool ClosestPointsOfLines(const CVector3<float>& p1, const CVector3<float>& d1, const CVector3<float>& p2,
                          const CVector3<float>& d2, CVector3<float>& q1, CVector3<float>& q2);

// Whether the lines of sight of a and b meet in front of both well enough
// to orbit (they must differ by at least 0.031 radians).
bool CanOrbitBetween(const CTransform<float>& a, const CTransform<float>& b);

// The orbit at fraction t from a (0) to b (1): writes r's Translate and
// Rotate (its other parts stay), the view direction and an up vector (the
// part of world z perpendicular to the view, not normalised).
void OrbitBetween(const CTransform<float>& a, const CTransform<float>& b, float t, CTransform<float>& r,
                      CVector3<float>& up, CVector3<float>& view);

}  // namespace QV
