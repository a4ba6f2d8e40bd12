// 3x3 matrix, row-major, for row vectors: A * B applies A first.
#pragma once

namespace QV {

template <class T> struct CVector3;

template <class T>
struct CMatrix3 {
  T m[3][3] = {{T(1), T(0), T(0)}, {T(0), T(1), T(0)}, {T(0), T(0), T(1)}};

  constexpr CMatrix3() = default;
  constexpr CMatrix3(T m00, T m01, T m02, T m10, T m11, T m12, T m20, T m21, T m22)
      : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
  static constexpr CMatrix3 Identity() { return CMatrix3(); }
  static constexpr CMatrix3 Zero() { return CMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0); }

  constexpr T& operator()(int r, int c) { return m[r][c]; }
  constexpr const T& operator()(int r, int c) const { return m[r][c]; }
  constexpr bool operator==(const CMatrix3& o) const {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (m[r][c] != o.m[r][c]) return false;
    return true;
  }
  constexpr bool operator!=(const CMatrix3& o) const { return !(*this == o); }

  CMatrix3 operator*(const CMatrix3& o) const;
  CMatrix3& operator*=(const CMatrix3& o) { return *this = *this * o; }
  CMatrix3 Transposed() const;
  T Determinant() const;
  CVector3<T> Row(int r) const;
  void SetRow(int r, const CVector3<T>& v);
  // p * this.
  CVector3<T> Transform(const CVector3<T>& p) const;

  // Adjugate over determinant into out; the zero matrix when |det| < 1e-5.
  // out may be this matrix. Answers out.
  CMatrix3& Inverse(CMatrix3& out) const;
  // Cofactor matrix over determinant (the transpose of the inverse); same
  // threshold and fallback as Inverse.
  CMatrix3& InverseTranspose(CMatrix3& out) const;

  // Rotation by angle (radians) about a unit axis; the axis is not normalised.
  static CMatrix3& FromAxisAngle(CMatrix3& out, const CVector3<T>& axis, T angle);
  // Sets this matrix as FromAxisAngle does and answers a copy.
  CMatrix3 MakeAxisAngleRotation3(const CVector3<T>& axis, T angle);

  // Euler rotation orders 0..5: X-Y-Z, Z-Y-X, X-Z-Y, Y-Z-X, Y-X-Z, Z-X-Y.
  // An order outside 0..5 leaves the outputs untouched.
  static CMatrix3& FromEuler(CMatrix3& out, int order, T x, T y, T z);
  void ToEuler(int order, T* x, T* y, T* z) const;
};

// a * b in the row-vector convention (a applied first).
template <class T>
CMatrix3<T> MultiplyMatrix3(const CMatrix3<T>& a, const CMatrix3<T>& b) { return a * b; }

using CMatrix3f = CMatrix3<float>;
using CMatrix3d = CMatrix3<double>;

static_assert(sizeof(CMatrix3<float>) == 36);

}  // namespace QV
