// Fitting a camera's eye to a view, as the orbit between two camera poses
// (qv/control/ViewOrbit.h) gives it, and writing its world eye.
#pragma once

#include "qv/control/ViewOrbit.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"

namespace QV {

class CCamera;

// A rotation applied to a vector (row vector times the rotation's matrix).
CVector3<float> RotateVector(const CQuaternion<float>& q, const CVector3<float>& v);
// The rotation taking u to v, about `fallback` when they are (nearly)
// parallel or opposite.
CQuaternion<float> RotationBetween(const CVector3<float>& u, const CVector3<float>& v,
                                   const CVector3<float>& fallback);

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
