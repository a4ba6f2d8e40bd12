// The orbit between two camera poses: when two views look at a common
// region, a camera moving from one to the other keeps looking at a focus
// point that slides between the views' nearest points, at a distance that
// changes between theirs, while its view direction turns spherically.
#pragma once

#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"

namespace QV {

class CCamera;

// A rotation applied to a vector (row vector times the rotation's matrix).
CVector3<float> RotateVector(const CQuaternion<float>& q, const CVector3<float>& v);
// The view direction of a pose: its rotation applied to (0, 0, -1),
// normalised when not zero.
CVector3<float> ViewDirection(const CQuaternion<float>& q);

// The nearest points of two lines P + s d; false when a direction is
// (nearly) zero or the lines are (nearly) parallel.
bool ClosestPointsOfLines(const CVector3<float>& p1, const CVector3<float>& d1, const CVector3<float>& p2,
                          const CVector3<float>& d2, CVector3<float>& q1, CVector3<float>& q2);
// The rotation turned by half a turn about an axis across its view
// direction, so that it looks the other way.
CQuaternion<float> TurnViewAround(const CQuaternion<float>& q);
// The rotation taking u to v, about `fallback` when they are (nearly)
// parallel or opposite.
CQuaternion<float> RotationBetween(const CVector3<float>& u, const CVector3<float>& v,
                                   const CVector3<float>& fallback);

// Whether the views of two poses turn by at least 0.031 radians and meet
// in front of them.
bool CanOrbitBetween(const CTransform<float>& a, const CTransform<float>& b);
// The pose at weight w of the orbit: writes the rotation and translation of
// `out` (its scale parts stay), the view direction and the up vector (the
// part of world Z across the view, not normalised).
void OrbitBetween(const CTransform<float>& a, const CTransform<float>& b, float w, CTransform<float>& out,
                  CVector3<float>& up, CVector3<float>& direction);

// The node translation and rotation that put the camera's eye at a
// location looking along a direction with an up vector; `translation` may
// be where the location was read from.
void FitEyeToView(CVector3<float>& translation, CQuaternion<float>& rotation, const CCamera& camera,
                  const CVector3<float>& location, const CVector3<float>& direction, const CVector3<float>& up);

// Writes the camera's world eye location, up and direction, with its
// modified notifications held back while they are written.
void SetWorldEye(CCamera& camera, const CVector3<float>& location, const CVector3<float>& up,
                 const CVector3<float>& direction);

}  // namespace QV
