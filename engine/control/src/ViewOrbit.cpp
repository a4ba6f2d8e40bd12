/*
 * Moves a camera between two poses by circling a pivot near the point where their lines of sight
 * meet. CanOrbitBetween decides whether such a pivot is usable, and OrbitBetween then computes the
 * pose, up vector and view direction at t, relying on that check having passed.
 */
#include "qv/control/ViewOrbit.h"

#include <cmath>

#include "qv/foundation/Matrix3.h"

namespace QV {

namespace {

constexpr float kTolerance = 1e-5f;
// In radians, about 1.8 degrees; nearly parallel views would put the pivot extremely far away.
constexpr float kSmallestAngle = 0.031f;

CVector3<float> ThirdRow(const CQuaternion<float>& q) {
  CMatrix3<float> m;
  CQuaternion<float>::ToMatrix3(q, m);
  return CVector3<float>(m(2, 0), m(2, 1), m(2, 2));
}

bool Degenerate(const CVector3<float>& d) {
  return std::fabs(d.x) < kTolerance && std::fabs(d.y) < kTolerance && std::fabs(d.z) < kTolerance;
}

// The rotation looking the other way (the reversed-view convention looks
// along +z).
CQuaternion<float> Reversed(const CQuaternion<float>& q) {
  CQuaternion<float> out;
  CQuaternion<float>::ReverseZ(q, out);
  return out;
}

}  // namespace

CVector3<float> ViewDirectionOf(const CTransform<float>& t) { return (-ThirdRow(t.Rotate)).Normalized(); }

bool ClosestPointsOfLines(const CVector3<float>& p1, const CVector3<float>& d1, const CVector3<float>& p2,
                          const CVector3<float>& d2, CVector3<float>& q1, CVector3<float>& q2) {
  if (Degenerate(d2) || Degenerate(d1)) return false;
  const float a = d1.Dot(d1), b = d1.Dot(d2), c = d2.Dot(d2);
  // For unit directions this is the squared sine of the angle between the lines, so it nears 0
  // when they are parallel. The outputs are then left unset.
  const float den = a * c - b * b;
  if (std::fabs(den) < kTolerance) return false;
  const CVector3<float> w = p1 - p2;
  const float d = d1.Dot(w), e = d2.Dot(w);
  const float s = (b * e - c * d) / den;
  q1 = p1 + d1 * s;
  const float t = (s * b + e) / c;
  q2 = p2 + d2 * t;
  return true;
}

bool CanOrbitBetween(const CTransform<float>& a, const CTransform<float>& b) {
  const CVector3<float> da = ViewDirectionOf(a), db = ViewDirectionOf(b);
  const float dot = da.Dot(db);
  const float angle = dot <= -1.0f ? 3.14159265f : (dot >= 1.0f ? 0.0f : std::acos(dot));
  if (angle < kSmallestAngle) return false;
  CVector3<float> qa, qb;
  if (!ClosestPointsOfLines(a.Translate, da, b.Translate, db, qa, qb)) return false;
  const CVector3<float> v = (b.Translate - a.Translate).Normalized();
  // Accepts the pair only if b looks back toward a's line of sight. With a at the origin looking
  // along -z and b at (1, 0, -1), looking along -x gives a negative product and passes; looking
  // along +x fails.
  return da.Cross(v).Dot(da.Cross(db)) <= 0.0f;
}

void OrbitBetween(const CTransform<float>& a, const CTransform<float>& b, float t, CTransform<float>& r,
                      CVector3<float>& up, CVector3<float>& view) {
  const CVector3<float> da = ViewDirectionOf(a), db = ViewDirectionOf(b);
  CVector3<float> qa, qb;
  ClosestPointsOfLines(a.Translate, da, b.Translate, db, qa, qb);
  // Distances carry no sign, so the pivot is expected in front of both eyes. At t = 0 and t = 1
  // the formula below then returns the two original positions.
  const float distA = (a.Translate - qa).Length();
  const float distB = (b.Translate - qb).Length();
  CQuaternion<float> q;
  CQuaternion<float>::Slerp(q, t, Reversed(a.Rotate), Reversed(b.Rotate));
  view = ThirdRow(q);
  const float dist = distA + (distB - distA) * t;
  // The eye sits at the interpolated distance behind the interpolated pivot.
  r.Translate = (qa + (qb - qa) * t) - view * dist;
  r.Rotate = Reversed(q);
  // This is the z axis minus its part along the view, not normalized: a view of (0.6, 0, 0.8)
  // gives (-0.48, 0, 0.36). It shrinks to zero when looking straight along z.
  up = CVector3<float>(-view.x * view.z, -view.y * view.z, view.x * view.x + view.y * view.y);
}

}  // namespace QV
