/*
 * Maintains bounds as an axis-aligned box together with the sphere around it. The box leads:
 * merging, point sets and explicit limits set Min and Max first and then derive Center and Radius,
 * so the two forms must change together. GetMatrix3x3 is separate and builds the scaling part of a
 * transform as a matrix.
 */
#include "qv/scene/Bound.h"

#include <cmath>

namespace QV {

void CBound::UpdateCenterAndRadius() {
  // The radius is half the box diagonal: a box from (0,0,0) to (2,4,4) has its centre at (1,2,2)
  // and radius sqrt(1 + 4 + 4) = 3.
  Center = CVector3<float>((Min.x + Max.x) * 0.5f, (Min.y + Max.y) * 0.5f, (Min.z + Max.z) * 0.5f);
  const double dx = static_cast<double>(Min.x) - Center.x;
  const double dy = static_cast<double>(Min.y) - Center.y;
  const double dz = static_cast<double>(Min.z) - Center.z;
  Radius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void CBound::Merge(const CBound& other) {
  // Radius 0 counts as empty on either side, and that includes a bound around a single point.
  if (other.Radius == 0.0f) return;
  if (Radius == 0.0f) {
    *this = other;
    return;
  }
  Min = CVector3<float>(std::fmin(Min.x, other.Min.x), std::fmin(Min.y, other.Min.y), std::fmin(Min.z, other.Min.z));
  Max = CVector3<float>(std::fmax(Max.x, other.Max.x), std::fmax(Max.y, other.Max.y), std::fmax(Max.z, other.Max.z));
  UpdateCenterAndRadius();
}

void CBound::SetFromPoints(const std::vector<CVector3<float>>& points) {
  ComputeFromPoints(points.size(), points.data());
}

void CBound::ComputeFromPoints(std::size_t n, const CVector3<float>* points) {
  if (n == 0 || points == nullptr) {
    Reset();
    return;
  }
  // Starting from the first point, not from zero, keeps the origin out of the box unless the
  // points reach it.
  Min = Max = points[0];
  for (std::size_t i = 1; i < n; ++i) {
    const CVector3<float>& p = points[i];
    for (int k = 0; k < 3; ++k) {
      if (p[k] < Min[k]) Min[k] = p[k];
      if (p[k] > Max[k]) Max[k] = p[k];
    }
  }
  UpdateCenterAndRadius();
}

void CBound::SetFromMinMax(const CVector3<float>& min, const CVector3<float>& max) {
  Min = min;
  Max = max;
  UpdateCenterAndRadius();
}

void CBound::GetBoxCorners(const CVector3<float>& mn, const CVector3<float>& mx,
                           std::vector<CVector3<float>>& corners) {
  corners = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z},
             {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
}

void CBound::Transform(const CMatrix4<float>& matrix, CBound& out) const {
  std::vector<CVector3<float>> corners;
  GetBoxCorners(Min, Max, corners);
  // A rotation can make any corner the new extreme, so all eight are transformed. The new box
  // encloses the turned one and may be larger: a square of side 2 turned by 45 degrees needs about
  // 2.83. Since the corners are copies, out may be this bound itself.
  for (CVector3<float>& c : corners) c = matrix.TransformCoord(c);
  out.Reset();
  out.ComputeFromPoints(corners.size(), corners.data());
}

bool CBound::IntersectsRay(const CVector3<float>& origin, const CVector3<float>& direction) const {
  const CVector3<float> v = origin - Center;
  const float c = v.Dot(v) - Radius * Radius;
  if (c <= 0.0f) return true;
  const float b = v.Dot(direction);
  // From outside the sphere, a ray that does not approach the centre cannot hit.
  if (b >= 0.0f) return false;
  // Holds for a direction of unit length. With radius 1 around the origin, a ray from (3,0,0)
  // along (-1,0,0) has c = 8 and b = -3, and 8 <= 9 is a hit.
  return c <= b * b;
}

CMatrix3<float>& GetMatrix3x3(const CTransform<float>& t, CMatrix3<float>& out) {
  CMatrix3<float> r;
  CQuaternion<float>::ToMatrix3(t.Stretch, r);
  const float s[3] = {t.Scale.x * t.Sign, t.Scale.y * t.Sign, t.Scale.z * t.Sign};
  CMatrix3<float> m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = r.m[j][i] * s[j];
  m *= r;
  out = m;
  return out;
}

void CBound2::ComputeFromPoints(std::size_t n, const Point* points) {
  *this = CBound2();
  if (n == 0 || points == nullptr) return;
  Min = Max = points[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (points[i].x < Min.x) Min.x = points[i].x;
    if (points[i].x > Max.x) Max.x = points[i].x;
    if (points[i].y < Min.y) Min.y = points[i].y;
    if (points[i].y > Max.y) Max.y = points[i].y;
  }
  Center.x = (Min.x + Max.x) * 0.5f;
  Center.y = (Min.y + Max.y) * 0.5f;
  const double dx = static_cast<double>(Min.x) - Center.x, dy = static_cast<double>(Min.y) - Center.y;
  Radius = static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace QV
