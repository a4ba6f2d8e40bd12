/*
 * Gives the float and double vector, matrix and quaternion types their arithmetic, and converts
 * between frames and ticks. Points are row vectors with the translation in row 3, so the left
 * factor of a matrix product acts first. Rotations pass between axis and angle, CMatrix3 and
 * CQuaternion, while Compose and DecomposeMatrix4 join and split a CMatrix4. The 4x4 inverse,
 * FromMatrix3 and the float forms of FromAxisAngle and Slerp go through qvd3dx, so the first two
 * have float precision even for double.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "qv/d3dx9/D3dxMath.h"
#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"

namespace QV {
namespace {

// Narrows to float, so digits beyond float precision are lost before qvd3dx sees the matrix.
template <class T>
qvd3dx::Matrix ToD3dx(const CMatrix4<T>& m) {
  qvd3dx::Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(m.m[i][j]);
  return r;
}

template <class T>
qvd3dx::Quaternion ToD3dx(const CQuaternion<T>& q) {
  return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
          static_cast<float>(q.w)};
}

template <class T>
CQuaternion<T> FromD3dx(const qvd3dx::Quaternion& q) {
  return {static_cast<T>(q.x), static_cast<T>(q.y), static_cast<T>(q.z), static_cast<T>(q.w)};
}

}  // namespace

// ---- CVector3 ----

template <class T>
void CVector3<T>::TransformCoord(CVector3& v, const CMatrix4<T>& m) {
  const T(*a)[4] = m.m;
  // All four sums are taken before v is assigned, because v is both input and output. With a last
  // column of 0, 0, 0, 1 the divisor w is 1; the caller has to keep w away from 0.
  const T x = v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0] + a[3][0];
  const T y = v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1] + a[3][1];
  const T z = v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2] + a[3][2];
  const T w = v.x * a[0][3] + v.y * a[1][3] + v.z * a[2][3] + a[3][3];
  v = CVector3(x / w, y / w, z / w);
}

// Leaves out row 3 and the division by w, so translation has no effect on a direction. The length
// is not restored: a matrix that scales by 2 doubles it.
template <class T>
void CVector3<T>::TransformNormal(CVector3& v, const CMatrix4<T>& m) {
  const T(*a)[4] = m.m;
  v = CVector3(v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0],
               v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1],
               v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2]);
}

// ---- CMatrix3 ----

template <class T>
CMatrix3<T> CMatrix3<T>::operator*(const CMatrix3& o) const {
  CMatrix3 r = Zero();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
  return r;
}

template <class T>
CMatrix3<T> CMatrix3<T>::Transposed() const {
  CMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
  return r;
}

template <class T>
T CMatrix3<T>::Determinant() const {
  // Expands along the first row, with the signs folded into the order of the products.
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) +
         m[0][1] * (m[1][2] * m[2][0] - m[1][0] * m[2][2]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

template <class T>
CVector3<T> CMatrix3<T>::Row(int r) const {
  return {m[r][0], m[r][1], m[r][2]};
}

template <class T>
void CMatrix3<T>::SetRow(int r, const CVector3<T>& v) {
  m[r][0] = v.x;
  m[r][1] = v.y;
  m[r][2] = v.z;
}

template <class T>
CVector3<T> CMatrix3<T>::Transform(const CVector3<T>& p) const {
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
}

namespace {

// Cofactors and determinant of a 3x3; answers false when |det| < 1e-5.
template <class T>
bool Cofactors(const T (&m)[3][3], T (&cof)[3][3], T& r) {
  // The alternating signs are already in the order of the products, so no sign table is needed
  // later.
  cof[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  cof[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  cof[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  cof[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  cof[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  cof[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  cof[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  cof[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  cof[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const T det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  // The limit is absolute, so small scales count as singular: a uniform scale of 0.02 has
  // determinant 0.000008 and is refused, while 0.03 gives 0.000027 and passes. r is not written in
  // the refused case.
  if (std::fabs(det) < T(1e-5f)) return false;
  // r carries the reciprocal of the determinant, ready to multiply the cofactors.
  r = T(1) / det;
  return true;
}

}  // namespace

namespace {

// The inverse (or, transposed, its transpose) of m by its cofactors; zero
// for a singular m.
template <class T>
void InverseByCofactors(const T (&m)[3][3], T (&out)[3][3], bool transposed, bool& singular) {
  T cof[3][3];
  T r;
  singular = !Cofactors(m, cof, r);
  // The inverse is the transposed cofactor matrix over the determinant, hence cof[j][i]; leaving
  // the indices unswapped gives the inverse transpose. When singular, neither r nor cof is read.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = singular ? T(0) : r * (transposed ? cof[i][j] : cof[j][i]);
}

}  // namespace

// Reports a singular matrix just by an all-zero out, so callers have to test for that themselves.
// The work is done in a local, which lets out be this same matrix.
template <class T>
CMatrix3<T>& CMatrix3<T>::Inverse(CMatrix3& out) const {
  bool singular = false;
  CMatrix3 result;
  InverseByCofactors(m, result.m, false, singular);
  out = singular ? Zero() : result;
  return out;
}

// The matrix for surface normals: under uneven scale it keeps them perpendicular where the plain
// matrix would not.
template <class T>
CMatrix3<T>& CMatrix3<T>::InverseTranspose(CMatrix3& out) const {
  bool singular = false;
  CMatrix3 result;
  InverseByCofactors(m, result.m, true, singular);
  out = singular ? Zero() : result;
  return out;
}

// The axis must have unit length, as it is used as given. Axis (0, 0, 1) at 90 degrees gives the
// rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), which send X to Y.
template <class T>
CMatrix3<T>& CMatrix3<T>::FromAxisAngle(CMatrix3& out, const CVector3<T>& axis, T angle) {
  const T c = static_cast<T>(std::cos(static_cast<double>(angle)));
  const T s = static_cast<T>(std::sin(static_cast<double>(angle)));
  const T d = T(1) - c;
  const T x = axis.x, y = axis.y, z = axis.z;
  out = CMatrix3(x * x * d + c, x * y * d + s * z, x * z * d - s * y,  //
                 x * y * d - s * z, y * y * d + c, y * z * d + s * x,  //
                 x * z * d + s * y, y * z * d - s * x, z * z * d + c);
  return out;
}

// Overwrites this matrix as well as returning a copy of it.
template <class T>
CMatrix3<T> CMatrix3<T>::MakeAxisAngleRotation3(const CVector3<T>& axis, T angle) {
  FromAxisAngle(*this, axis, angle);
  return *this;
}

// ---- CMatrix4 ----

template <class T>
CMatrix4<T>::CMatrix4(const CMatrix3<T>& m3) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = m3.m[i][j];
    m[i][3] = T(0);
  }
  m[3][0] = m[3][1] = m[3][2] = T(0);
  m[3][3] = T(1);
}

template <class T>
CMatrix4<T> CMatrix4<T>::operator*(const CMatrix4& o) const {
  CMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
  return r;
}

template <class T>
CMatrix4<T>& CMatrix4<T>::operator*=(const CMatrix4& o) {
  // The product is finished in a temporary before the assignment, so m *= m works.
  return *this = *this * o;
}

// Adds to row 3 directly, so the shift is along the outer axes and is not turned or scaled by the
// matrix.
template <class T>
void CMatrix4<T>::Translate(const CVector3<T>& v) {
  m[3][0] += v.x;
  m[3][1] += v.y;
  m[3][2] += v.z;
}

template <class T>
CVector3<T> CMatrix4<T>::GetTranslation() const {
  return {m[3][0], m[3][1], m[3][2]};
}

template <class T>
void CMatrix4<T>::SetTranslation(const CVector3<T>& v) {
  m[3][0] = v.x;
  m[3][1] = v.y;
  m[3][2] = v.z;
}

template <class T>
CMatrix3<T> CMatrix4<T>::GetMatrix3() const {
  return CMatrix3<T>(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

template <class T>
CMatrix4<T> CMatrix4<T>::Transposed() const {
  CMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  return r;
}

// On failure out is left untouched, unlike CMatrix3::Inverse, which writes zeros. det may be null;
// when given, it is set in both cases.
template <class T>
bool CMatrix4<T>::Inverse(CMatrix4& out, T* det) const {
  const qvd3dx::Matrix a = ToD3dx(*this);
  qvd3dx::Matrix r;
  float d = 0.0f;
  const bool ok = qvd3dx::MatrixInverse(&r, &d, &a) != nullptr;
  if (det) *det = static_cast<T>(d);
  if (!ok) return false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = static_cast<T>(r.m[i][j]);
  return true;
}

template <class T>
CVector3<T> CMatrix4<T>::TransformCoord(const CVector3<T>& p) const {
  CVector3<T> v = p;
  CVector3<T>::TransformCoord(v, *this);
  return v;
}

template <class T>
CMatrix4<T> CMatrix4<T>::Compose(const CMatrix3<T>& rotation, const CVector3<T>& t, const CVector3<T>& s) {
  CMatrix4 r;
  for (int i = 0; i < 3; ++i) {
    // Scaling row i by s[i] makes the scale act before the rotation, and the translation last.
    // With s = (2, 1, 1), 90 degrees about Z and t = (5, 0, 0), the point (1, 0, 0) becomes (2, 0,
    // 0), (0, 2, 0), then (5, 2, 0).
    for (int j = 0; j < 3; ++j) r.m[i][j] = s[i] * rotation.m[i][j];
    r.m[i][3] = T(0);
  }
  r.m[3][0] = t.x;
  r.m[3][1] = t.y;
  r.m[3][2] = t.z;
  r.m[3][3] = T(1);
  return r;
}

// Undoes Compose up to the choice of signs. The rows are normalized but not made perpendicular, so
// a sheared matrix yields a rotation that still holds the shear.
template <class T>
void DecomposeMatrix4(const CMatrix4<T>& m, CMatrix3<T>& rotation, CVector3<T>& translation,
                      CVector3<T>& scale) {
  // Set ahead of the singular test, so the translation is valid even when the rotation is not.
  translation = m.GetTranslation();
  const T det = m.GetMatrix3().Determinant();
  // A mirrored matrix has all three scales negated, which keeps the rotation free of mirroring.
  // Scale (-1, 1, 1) without rotation comes back as (-1, -1, -1) with a half turn about X; the
  // product is the same.
  const T g = det > T(0) ? T(1) : (det < T(0) ? T(-1) : T(0));
  if (g == T(0)) {
    // The rotation is not defined for a singular matrix: answer no scale.
    scale = CVector3<T>();
    rotation = CMatrix3<T>::Identity();
    return;
  }
  for (int i = 0; i < 3; ++i) {
    // Squares are summed in double, which keeps large or tiny float rows from overflowing or
    // vanishing.
    const double len2 = static_cast<double>(m.m[i][0]) * m.m[i][0] +
                        static_cast<double>(m.m[i][1]) * m.m[i][1] +
                        static_cast<double>(m.m[i][2]) * m.m[i][2];
    const T len = static_cast<T>(std::sqrt(len2));
    scale[i] = g * len;
    for (int j = 0; j < 3; ++j) rotation.m[i][j] = len != T(0) ? m.m[i][j] / (len * g) : T(0);
  }
}

// ---- CQuaternion ----

template <class T>
CQuaternion<T>& CQuaternion<T>::FromMatrix3(CQuaternion& out, const CMatrix3<T>& m) {
  const qvd3dx::Matrix a = ToD3dx(CMatrix4<T>(m));
  qvd3dx::Quaternion q;
  qvd3dx::QuaternionRotationMatrix(&q, &a);
  out = FromD3dx<T>(q);
  return out;
}

template <class T>
CQuaternion<T> CQuaternion<T>::MakeFromMatrix3(const CMatrix3<T>& m) {
  CQuaternion q;
  return FromMatrix3(q, m);
}

template <>
CQuaternion<float>& CQuaternion<float>::FromAxisAngle(CQuaternion& out, const CVector3<float>& axis, float angle) {
  const qvd3dx::Vector3 a{axis.x, axis.y, axis.z};
  qvd3dx::Quaternion q;
  qvd3dx::QuaternionRotationAxis(&q, &a, angle);
  out = FromD3dx<float>(q);
  return out;
}

template <>
CQuaternion<double>& CQuaternion<double>::FromAxisAngle(CQuaternion& out, const CVector3<double>& axis,
                                                        double angle) {
  // The axis is not normalized here, so it must have unit length. 90 degrees about Z gives (0, 0,
  // 0.7071, 0.7071).
  const double s = std::sin(angle / 2.0);
  out = CQuaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0));
  return out;
}

template <class T>
CQuaternion<T> CQuaternion<T>::MakeFromAxisAngle(const CVector3<T>& axis, T angle) {
  CQuaternion q;
  return FromAxisAngle(q, axis, angle);
}

template <class T>
CQuaternion<T>& CQuaternion<T>::Inverse(CQuaternion& out, const CQuaternion& q) {
  // norm is the squared length, so dividing the conjugate by it is right for quaternions of any
  // length, not just unit ones.
  const T norm = q.Dot(q);
  if (norm == T(0)) {
    out = CQuaternion(T(0), T(0), T(0), T(0));
  } else {
    out = CQuaternion(-q.x / norm, -q.y / norm, -q.z / norm, q.w / norm);
  }
  return out;
}

template <class T>
void CQuaternion<T>::Normalize(CQuaternion& q) {
  const T len = static_cast<T>(std::sqrt(static_cast<double>(q.Dot(q))));
  // A zero quaternion stays zero, which avoids a division by zero but does not give the identity.
  if (len == T(0)) {
    q = CQuaternion(T(0), T(0), T(0), T(0));
    return;
  }
  q = CQuaternion(q.x / len, q.y / len, q.z / len, q.w / len);
}

template <>
CQuaternion<float>& CQuaternion<float>::Slerp(CQuaternion& out, float t, const CQuaternion& q0,
                                              const CQuaternion& q1) {
  const qvd3dx::Quaternion a = ToD3dx(q0), b = ToD3dx(q1);
  qvd3dx::Quaternion r;
  qvd3dx::QuaternionSlerp(&r, &a, &b, t);
  out = FromD3dx<float>(r);
  return out;
}

template <>
CQuaternion<double>& CQuaternion<double>::Slerp(CQuaternion& out, double t, const CQuaternion& q0,
                                                const CQuaternion& q1) {
  const double dot = q0.Dot(q1);
  // q and -q are the same rotation, so a negative dot flips q1 and the blend takes the shorter way
  // round.
  const double sign = dot < 0.0 ? -1.0 : 1.0;
  double a = 1.0 - t, b = t;
  // Below about 2.6 degrees between the quaternions sin theta is close to 0, so the plain weights
  // 1 - t and t are kept. The test also keeps a |dot| slightly above 1 from reaching acos.
  if (1.0 - std::fabs(dot) > 0.001) {
    const double theta = std::acos(std::fabs(dot));
    const double st = std::sin(theta);
    // At right angles with t = 0.5 both weights become sin 45 / sin 90 = 0.7071.
    a = std::sin(theta * a) / st;
    b = std::sin(theta * b) / st;
  }
  b *= sign;
  // The result is not normalized; in the linear case its length can fall slightly short of 1.
  out = CQuaternion(a * q0.x + b * q1.x, a * q0.y + b * q1.y, a * q0.z + b * q1.z, a * q0.w + b * q1.w);
  return out;
}

// Expects a unit quaternion. (0, 0, 0.7071, 0.7071) has zz = wz = 1 and gives the rows (0, 1, 0),
// (-1, 0, 0), (0, 0, 1), the same as CMatrix3::FromAxisAngle for 90 degrees about Z.
template <class T>
CMatrix3<T>& CQuaternion<T>::ToMatrix3(const CQuaternion& q, CMatrix3<T>& out) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const T xx = static_cast<T>(2.0 * x * x), yy = static_cast<T>(2.0 * y * y), zz = static_cast<T>(2.0 * z * z);
  const T xy = static_cast<T>(2.0 * x * y), xz = static_cast<T>(2.0 * x * z), yz = static_cast<T>(2.0 * y * z);
  const T wx = static_cast<T>(2.0 * w * x), wy = static_cast<T>(2.0 * w * y), wz = static_cast<T>(2.0 * w * z);
  out = CMatrix3<T>(T(1) - (yy + zz), xy + wz, xz - wy,  //
                    xy - wz, T(1) - (xx + zz), yz + wx,  //
                    xz + wy, yz - wx, T(1) - (xx + yy));
  return out;
}

template <class T>
CQuaternion<T>& CQuaternion<T>::ReverseZ(const CQuaternion& q, CQuaternion& out) {
  // The image of Z under q's rotation, negated.
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // These are the third row of ToMatrix3, worked out in double.
  const double r20 = 2 * x * z + 2 * w * y, r21 = 2 * y * z - 2 * w * x, r22 = 1 - 2 * (x * x + y * y);
  const CVector3<double> n(-r20, -r21, -r22);
  const double nz = n.z;  // n . Z
  // Rounding can push nz just past +-1, where acos has no value, so the ends are handled apart.
  const double a = nz <= -1.0 ? 3.14159265358979323846 : (nz >= 1.0 ? 0.0 : std::acos(nz));
  // The cross products below vanish when ref is parallel to n, so X replaces Z when n lies along
  // either direction of Z.
  const CVector3<double> ref = (a > 3.14159265358979323846 - 1e-5 || a < 1e-5) ? CVector3<double>(1, 0, 0)
                                                                               : CVector3<double>(0, 0, 1);
  // Perpendicular to n, so half a turn about it carries n to -n. For the identity n = (0, 0, -1),
  // ref is X and the axis is (-1, 0, 0).
  const CVector3<double> axis = ref.Cross(n).Cross(n);
  const CVector3<T> axisT(static_cast<T>(axis.x), static_cast<T>(axis.y), static_cast<T>(axis.z));
  // The axis has length sin a when ref is Z, for example 0.5 at 30 degrees. The float routine is
  // used for double too; the double one would multiply that length into the quaternion.
  CQuaternion<float> r;
  CQuaternion<float>::FromAxisAngle(
      r, CVector3<float>(static_cast<float>(axisT.x), static_cast<float>(axisT.y), static_cast<float>(axisT.z)),
      3.1415927f);
  const CQuaternion rt(static_cast<T>(r.x), static_cast<T>(r.y), static_cast<T>(r.z), static_cast<T>(r.w));
  out = rt * q;
  return out;
}

// ---- frames and ticks ----

Result FrameToTime(float fps, QVTime& ticks, std::int32_t frame) {
  // Written as a negated test so that NaN, as well as zero and negative rates, selects the global
  // rate.
  if (!(fps > 0.0f)) fps = kGlobalFrameRate;
  // The product is formed in 64 bits and checked before the division, so a frame can be refused
  // even if its final tick count would fit. ticks is unchanged then.
  const std::int64_t product = static_cast<std::int64_t>(frame) * kTicksPerSecond;
  if (product > std::numeric_limits<std::int32_t>::max() || product < std::numeric_limits<std::int32_t>::min())
    return QV_E_RANGE;
  ticks = static_cast<QVTime>(std::lroundf(static_cast<float>(product) / fps));
  return QV_OK;
}

std::int32_t TimeToFrame(float fps, QVTime ticks) {
  if (!(fps > 0.0f)) fps = kGlobalFrameRate;
  // Floor, not truncation, keeps negative times in the frame before: at 30 fps, 1199 ticks give
  // 5.995 and frame 5, while -1 tick gives frame -1.
  return static_cast<std::int32_t>(std::floor(static_cast<float>(ticks) * fps / 6000.0f));
}

// The template bodies are in a source file, so other sources link against these instantiations; a
// further element type needs its own lines here, and its own FromAxisAngle and Slerp.
template struct CVector3<float>;
template struct CVector3<double>;
template struct CMatrix3<float>;
template struct CMatrix3<double>;
template struct CMatrix4<float>;
template struct CMatrix4<double>;
template struct CQuaternion<float>;
template struct CQuaternion<double>;
template void DecomposeMatrix4<float>(const CMatrix4<float>&, CMatrix3<float>&, CVector3<float>&,
                                      CVector3<float>&);
template void DecomposeMatrix4<double>(const CMatrix4<double>&, CMatrix3<double>&, CVector3<double>&,
                                       CVector3<double>&);

}  // namespace QV
