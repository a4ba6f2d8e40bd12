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
  if (d <= -1.0f) return kPi;
  if (d >= 1.0f) return 0.0f;
  return std::acos(d);
}

bool NearlyZero(const V3& d) { return std::fabs(d.x) < 1e-5f && std::fabs(d.y) < 1e-5f && std::fabs(d.z) < 1e-5f; }

}  // namespace

V3 RotateVector(const CQuaternion<float>& q, const V3& v) {
  CMatrix3<float> m;
  CQuaternion<float>::ToMatrix3(q, m);
  return m.Transform(v);
}

V3 ViewDirection(const CQuaternion<float>& q) { return NormalizedOrSame(RotateVector(q, V3(0, 0, -1))); }

bool ClosestPointsOfLines(const V3& p1, const V3& d1, const V3& p2, const V3& d2, V3& q1, V3& q2) {
  if (NearlyZero(d1) || NearlyZero(d2)) return false;
  const float dd = d1.Dot(d2);
  const float a = d1.LengthSquared() * d2.LengthSquared() - dd * dd;
  if (std::fabs(a) < 1e-5f) return false;
  const V3 w = p1 - p2;
  const float s = (dd * d2.Dot(w) - d2.LengthSquared() * d1.Dot(w)) / a;
  q1 = p1 + d1 * s;
  const float u = (s * dd + d2.Dot(w)) / d2.LengthSquared();
  q2 = p2 + d2 * u;
  return true;
}

CQuaternion<float> TurnViewAround(const CQuaternion<float>& q) {
  const V3 d = ViewDirection(q);
  const float angle = AngleOfDot(d.Dot(V3(0, 0, 1)));
  const V3 reference = angle < 1e-5f || angle > kPi - 1e-5f ? V3(1, 0, 0) : V3(0, 0, 1);
  const V3 axis = NormalizedOrSame(d.Cross(d.Cross(reference)));
  return CQuaternion<float>::MakeFromAxisAngle(axis, kPi) * q;
}

CQuaternion<float> RotationBetween(const V3& u, const V3& v, const V3& fallback) {
  const float angle = AngleOfDot(NormalizedOrSame(u).Dot(NormalizedOrSame(v)));
  V3 axis = fallback;
  if (angle >= 0.00001f && angle <= kPi - 0.00001f) {
    const V3 c = u.Cross(v);
    if (c.LengthSquared() > 0.0f) axis = c.Normalized();
  }
  return CQuaternion<float>::MakeFromAxisAngle(axis, angle);
}

bool CanOrbitBetween(const CTransform<float>& a, const CTransform<float>& b) {
  const V3 da = ViewDirection(a.Rotate), db = ViewDirection(b.Rotate);
  if (AngleOfDot(da.Dot(db)) < 0.031f) return false;
  V3 qa, qb;
  if (!ClosestPointsOfLines(a.Translate, da, b.Translate, db, qa, qb)) return false;
  const V3 n = NormalizedOrSame(b.Translate - a.Translate);
  return da.Cross(n).Dot(da.Cross(db)) <= 0.0f;
}

void OrbitBetween(const CTransform<float>& a, const CTransform<float>& b, float w, CTransform<float>& out, V3& up,
                  V3& direction) {
  const V3 da = ViewDirection(a.Rotate), db = ViewDirection(b.Rotate);
  V3 qa = a.Translate, qb = b.Translate;
  ClosestPointsOfLines(a.Translate, da, b.Translate, db, qa, qb);
  const float ea = (a.Translate - qa).Length(), eb = (b.Translate - qb).Length();
  CQuaternion<float> q;
  CQuaternion<float>::Slerp(q, w, TurnViewAround(a.Rotate), TurnViewAround(b.Rotate));
  out.Rotate = TurnViewAround(q);
  direction = RotateVector(q, V3(0, 0, 1));
  const V3 focus = qa + (qb - qa) * w;
  const float distance = ea + (eb - ea) * w;
  out.Translate = focus - direction * distance;
  up = direction.Cross(V3(0, 0, 1)).Cross(direction);
}

void FitEyeToView(V3& translation, CQuaternion<float>& rotation, const CCamera& camera, const V3& location,
                  const V3& direction, const V3& up) {
  const CQuaternion<float> r1 = RotationBetween(camera.EyeTarget, direction, camera.EyeUp);
  const V3 turnedUp = RotateVector(r1, camera.EyeUp);
  const CQuaternion<float> r2 = RotationBetween(turnedUp, up, direction);
  // r1 first, then r2.
  const CQuaternion<float> r = r2 * r1;
  translation = location - RotateVector(r, camera.EyeLocation);
  rotation = r;
}

void SetWorldEye(CCamera& camera, const V3& location, const V3& up, const V3& direction) {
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
