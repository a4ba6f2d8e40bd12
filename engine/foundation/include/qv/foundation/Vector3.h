// Three-component vector, used as a row vector: a point p maps to p * M.
#pragma once

#include <cmath>

namespace QV {

template <class T> struct CMatrix4;

template <class T>
struct CVector3 {
  T x = T(0);
  T y = T(0);
  T z = T(0);

  constexpr CVector3() = default;
  constexpr CVector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr CVector3 operator+(const CVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr CVector3 operator-(const CVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr CVector3 operator-() const { return {-x, -y, -z}; }
  constexpr CVector3 operator*(T s) const { return {x * s, y * s, z * s}; }
  constexpr CVector3 operator/(T s) const { return {x / s, y / s, z / s}; }
  constexpr CVector3& operator+=(const CVector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr CVector3& operator-=(const CVector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr CVector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  constexpr CVector3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
  constexpr bool operator==(const CVector3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const CVector3& o) const { return !(*this == o); }

  constexpr T Dot(const CVector3& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr CVector3 Cross(const CVector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  constexpr T LengthSquared() const { return Dot(*this); }
  T Length() const { return static_cast<T>(std::sqrt(static_cast<double>(LengthSquared()))); }
  // Scales to unit length and answers the former length; a zero vector stays zero.
  T Normalize() {
    const T len = Length();
    if (len > T(0)) *this /= len;
    return len;
  }
  CVector3 Normalized() const {
    CVector3 v = *this;
    v.Normalize();
    return v;
  }

  // v = (v, 1) * m divided by the resulting w, in place.
  static void TransformCoord(CVector3& v, const CMatrix4<T>& m);
  // v * (upper 3x3 of m): a direction, without the translation.
  static void TransformNormal(CVector3& v, const CMatrix4<T>& m);
};

template <class T>
constexpr CVector3<T> operator*(T s, const CVector3<T>& v) { return v * s; }

using CVector3f = CVector3<float>;

static_assert(sizeof(CVector3<float>) == 12);

}  // namespace QV
