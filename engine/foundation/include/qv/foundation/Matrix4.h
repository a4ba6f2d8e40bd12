// 4x4 matrix, row-major, translation in row 3; row vectors (p' = p * M).
#pragma once

namespace QV {

template <class T> struct CVector3;
template <class T> struct CMatrix3;

template <class T>
struct CMatrix4 {
  T m[4][4] = {{T(1), T(0), T(0), T(0)},
               {T(0), T(1), T(0), T(0)},
               {T(0), T(0), T(1), T(0)},
               {T(0), T(0), T(0), T(1)}};

  constexpr CMatrix4() = default;
  // Rows 0-2 from m3 with a fourth element 0, row 3 = (0, 0, 0, 1).
  explicit CMatrix4(const CMatrix3<T>& m3);
  static constexpr CMatrix4 Identity() { return CMatrix4(); }

  constexpr T& operator()(int r, int c) { return m[r][c]; }
  constexpr const T& operator()(int r, int c) const { return m[r][c]; }
  constexpr bool operator==(const CMatrix4& o) const {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m[r][c] != o.m[r][c]) return false;
    return true;
  }
  constexpr bool operator!=(const CMatrix4& o) const { return !(*this == o); }

  // this * o.
  CMatrix4 operator*(const CMatrix4& o) const;
  CMatrix4& operator*=(const CMatrix4& o);
  // Adds v to row 3.
  void Translate(const CVector3<T>& v);
  CVector3<T> GetTranslation() const;
  void SetTranslation(const CVector3<T>& v);
  CMatrix3<T> GetMatrix3() const;
  CMatrix4 Transposed() const;
  // General inverse into out; false (out untouched) for a singular matrix.
  bool Inverse(CMatrix4& out, T* det = nullptr) const;
  CVector3<T> TransformCoord(const CVector3<T>& p) const;

  // Row i = s_i * rotation row i (fourth element 0); row 3 = (t, 1).
  static CMatrix4 Compose(const CMatrix3<T>& rotation, const CVector3<T>& t, const CVector3<T>& s);
};

// Translation = row 3; scale_i = g * |row i| with g the sign of the 3x3
// determinant; rotation row i = row i / (|row i| * g). A singular 3x3 gives
// scale 0 and the identity rotation.
template <class T>
void DecomposeMatrix4(const CMatrix4<T>& m, CMatrix3<T>& rotation, CVector3<T>& translation,
                      CVector3<T>& scale);

using CMatrix4f = CMatrix4<float>;

static_assert(sizeof(CMatrix4<float>) == 64);

}  // namespace QV
