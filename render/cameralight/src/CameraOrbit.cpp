/*
 * Turns a wanted view (location, direction, up) into the rotation and translation that bring a
 * camera's own eye there, and writes a world eye into a camera. FitEyeToView chains two
 * RotationBetween results, one for the direction and one for the up vector, and then derives the
 * translation from the combined turn. Nothing here keeps state between calls.
 */
#include "qv/cameralight/CameraOrbit.h"

#include <algorithm>
#include <cmath>

#include "qv/cameralight/Camera.h"
#include "qv/foundation/Matrix3.h"

namespace QV {

namespace {

constexpr float kPi = 3.14159265358979323846f;

using V3 = CVector3<float>;

V3 NormalizedOrSame(V3 v) {
  if (v.LengthSquared() > 0.0f) v.Normalize();
  return v;
}

float AngleOfDot(float d) {
  // Rounding can push the dot of two unit vectors just past 1 or -1, where acos gives NaN.
  if (d <= -1.0f) return kPi;
  if (d >= 1.0f) return 0.0f;
  return std::acos(d);
}

}  // namespace

V3 RotateVector(const CQuaternion<float>& q, const V3& v) {
  CMatrix3<float> m;
  CQuaternion<float>::ToMatrix3(q, m);
  return m.Transform(v);
}

CQuaternion<float> RotationBetween(const V3& u, const V3& v, const V3& fallback) {
  const float angle = AngleOfDot(NormalizedOrSame(u).Dot(NormalizedOrSame(v)));
  V3 axis = fallback;
  // Parallel and opposite vectors give no usable cross product, so fallback serves as the axis;
  // for a half turn it must be perpendicular to u. From (1,0,0) to (0,1,0) the axis is (0,0,1) and
  // the angle pi/2.
  if (angle >= 0.00001f && angle <= kPi - 0.00001f) {
    const V3 c = u.Cross(v);
    if (c.LengthSquared() > 0.0f) axis = c.Normalized();
  }
  return CQuaternion<float>::MakeFromAxisAngle(axis, angle);
}

void FitEyeToView(V3& translation, CQuaternion<float>& rotation, const CCamera& camera, const V3& location,
                  const V3& direction, const V3& up) {
  const CQuaternion<float> r1 = RotationBetween(camera.EyeTarget, direction, camera.EyeUp);
  const V3 turnedUp = RotateVector(r1, camera.EyeUp);
  // This second turn keeps the fitted direction only while turnedUp and up are both perpendicular
  // to direction.
  const CQuaternion<float> r2 = RotationBetween(turnedUp, up, direction);
  // r1 first, then r2.
  const CQuaternion<float> r = r2 * r1;
  translation = location - RotateVector(r, camera.EyeLocation);
  rotation = r;
}

void SetWorldEye(CCamera& camera, const V3& location, const V3& up, const V3& direction) {
  // A block set by the caller stays in force, since only one set here is lifted.
  const bool blocked = camera.IsBlockModify();
  camera.SetBlockModify(true);
  camera.WorldEyeLocation = location;
  camera.SetModified(true);
  camera.WorldEyeUp = up;
  camera.SetModified(true);
  camera.WorldEyeDirection = direction;
  camera.SetModified(true);
  if (!blocked) camera.SetBlockModify(false);
}

}  // namespace QV
