// Quaternion and matrix functions with the D3DX9 conventions: row vectors
// (p' = p * M), row-major matrices with the translation in row 3, and
// quaternions stored (x, y, z, w) with w the scalar part.
#pragma once

namespace qvd3dx {

struct Vector3 {
  float x, y, z;
};

struct Quaternion {
  float x, y, z, w;
};

struct Matrix {
  float m[4][4];
};

// The rotation of a (pure rotation) matrix. Uses the trace when
// m00 + m11 + m22 > 0, else the largest diagonal element (the first of equal ones).
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m);
// (sin(angle/2) * normalised axis, cos(angle/2)).
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
// Conjugate over squared norm; a zero quaternion gives zero.
Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q);
// q / |q|; a zero quaternion gives zero.
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q);
// Spherical interpolation along the shorter arc; nearly parallel inputs are
// blended linearly.
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* q0, const Quaternion* q1, float t);
// out = a * b (a applied first). out may alias a or b.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
// General 4x4 inverse. Answers null (out untouched) when the determinant is 0
// or not finite; det, when given, receives the determinant.
Matrix* MatrixInverse(Matrix* out, float* det, const Matrix* m);
// (v, 1) * m divided by the resulting w.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m);

}  // namespace qvd3dx
