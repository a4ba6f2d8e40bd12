// The decomposed affine transform that spatial objects keep as their basis
// and write raw (60 bytes) into saved files. Its matrix is
// U^T * diag(Sign * Scale) * U * R, translated by Translate, with U the matrix
// of Stretch and R that of Rotate: a point is stretched along the axes of
// Stretch, then rotated, then translated.
#pragma once

#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"

namespace QV {

template <class T> struct CMatrix3;
template <class T> struct CMatrix4;

template <class T>
struct CTransform {
  T Sign = T(1);                   // determinant sign of the 3x3 part, +1 or -1
  CVector3<T> Scale;               // stretch factors (zero when made)
  CQuaternion<T> Stretch;          // rotation whose matrix rows are the stretch axes
  CQuaternion<T> Rotate;           // rotation
  CVector3<T> Translate;           // translation (zero when made)

  constexpr CTransform() = default;
  // Sign 1, Scale 1, identity quaternions, no translation.
  static constexpr CTransform Identity() {
    CTransform t;
    t.Scale = CVector3<T>(T(1), T(1), T(1));
    return t;
  }

  // Polar decomposition of an affine matrix (column 3 is ignored). Refuses a
  // matrix with a non-finite element, or one on which the iteration does not
  // settle, with QV_E_BAD_DATA and leaves out unchanged.
  static Result FromMatrix(CTransform& out, const CMatrix4<T>& m);
  CMatrix4<T> GetMatrix() const;
  CMatrix3<T> GetMatrix3x3() const;
};

using CTransformf = CTransform<float>;

static_assert(sizeof(CTransform<float>) == 60);

}  // namespace QV
