// Quaternion (x, y, z, w), w the scalar part. The product a * b is the
// Hamilton product; its rotation applies b first, then a.
#pragma once

namespace QV {

template <class T> struct CVector3;
template <class T> struct CMatrix3;

template <class T>
struct CQuaternion {
  T x = T(0);
  T y = T(0);
  T z = T(0);
  T w = T(1);

  constexpr CQuaternion() = default;
  constexpr CQuaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr CQuaternion Identity() { return {T(0), T(0), T(0), T(1)}; }

  constexpr bool operator==(const CQuaternion& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
  constexpr bool operator!=(const CQuaternion& o) const { return !(*this == o); }

  // this = this (x) q.
  constexpr CQuaternion& operator*=(const CQuaternion& q) {
    const T nx = w * q.x + x * q.w + y * q.z - z * q.y;
    const T ny = w * q.y + y * q.w + z * q.x - x * q.z;
    const T nz = w * q.z + z * q.w + x * q.y - y * q.x;
    const T nw = w * q.w - x * q.x - y * q.y - z * q.z;
    x = nx; y = ny; z = nz; w = nw;
    return *this;
  }
  constexpr CQuaternion operator*(const CQuaternion& q) const {
    CQuaternion r = *this;
    r *= q;
    return r;
  }
  constexpr CQuaternion Conjugate() const { return {-x, -y, -z, w}; }
  constexpr T Dot(const CQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

  // The rotation of a 3x3 rotation matrix (padded to 4x4, D3DX9 branch rules).
  static CQuaternion& FromMatrix3(CQuaternion& out, const CMatrix3<T>& m);
  static CQuaternion MakeFromMatrix3(const CMatrix3<T>& m);
  // (sin(angle/2) * normalised axis, cos(angle/2)). The double form does not
  // normalise the axis.
  static CQuaternion& FromAxisAngle(CQuaternion& out, const CVector3<T>& axis, T angle);
  static CQuaternion MakeFromAxisAngle(const CVector3<T>& axis, T angle);
  // Conjugate over squared norm.
  static CQuaternion& Inverse(CQuaternion& out, const CQuaternion& q);
  // q / |q| in place.
  static void Normalize(CQuaternion& q);
  // From q0 (t = 0) to q1 (t = 1) along the shorter arc.
  static CQuaternion& Slerp(CQuaternion& out, T t, const CQuaternion& q0, const CQuaternion& q1);
  // The row-vector rotation matrix; no normalisation. Products 2ab in double.
  static CMatrix3<T>& ToMatrix3(const CQuaternion& q, CMatrix3<T>& out);
  CMatrix3<T>& ToMatrix3(CMatrix3<T>& out) const { return ToMatrix3(*this, out); }
  // Turns q so that its Z axis points the other way.
  static CQuaternion& ReverseZ(const CQuaternion& q, CQuaternion& out);
};

using CQuaternionf = CQuaternion<float>;
using CQuaterniond = CQuaternion<double>;

static_assert(sizeof(CQuaternion<float>) == 16);

}  // namespace QV
