/*
 * Implements the quaternion and 4x4 matrix operations as free functions that write through an
 * output pointer and return it. Most results are built in locals and stored at the end, so the
 * output may be the same object as an input. The functions keep no state and can be called in any
 * order. Zero-length quaternions and singular matrices have explicit branches, and only the matrix
 * inverse reports failure, by returning null.
 */
#include "qv/d3dx9/D3dxMath.h"

#include <cmath>

namespace qvd3dx {

Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* mat) {
  const float(*m)[4] = mat->m;
  // For a rotation matrix this sum equals 4w². The identity gives 4, so s is 4 and w is 1.
  const float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
  Quaternion q;
  // Above 1 the square root exceeds 1, so s is greater than 2 and the divisions stay well
  // conditioned. Near a half turn w approaches 0, and the other branch divides by a larger
  // component instead.
  if (trace > 1.0f) {
    const float s = 2.0f * std::sqrt(trace);
    q.x = (m[1][2] - m[2][1]) / s;
    q.y = (m[2][0] - m[0][2]) / s;
    q.z = (m[0][1] - m[1][0]) / s;
    q.w = 0.25f * s;
  } else {
    int maxi = 0;
    for (int i = 1; i < 3; ++i) {
      // The strict comparison keeps the lowest index on ties. A half turn about x has the diagonal
      // 1, -1, -1, so case 0 is chosen, s is 4 and the result is (1, 0, 0, 0).
      if (m[i][i] > m[maxi][maxi]) maxi = i;
    }
    float s;
    switch (maxi) {
      case 0:
        // Here s is four times the size of x. The off-diagonal sums give the other two vector
        // parts and the difference gives w; the remaining cases do the same for y and z.
        s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[1][2] - m[2][1]) / s;
        break;
      case 1:
        s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25f * s;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[2][0] - m[0][2]) / s;
        break;
      default:
        s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25f * s;
        q.w = (m[0][1] - m[1][0]) / s;
        break;
    }
  }
  *out = q;
  return out;
}

Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle) {
  float x = axis->x, y = axis->y, z = axis->z;
  const float len = std::sqrt(x * x + y * y + z * z);
  // The axis may have any length: a quarter turn about (0, 0, 2) gives about (0, 0, 0.707, 0.707).
  // A zero axis skips the division and yields (0, 0, 0, cos(angle/2)).
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
  }
  const float s = std::sin(angle / 2.0f);
  out->x = s * x;
  out->y = s * y;
  out->z = s * z;
  out->w = std::cos(angle / 2.0f);
  return out;
}

Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q) {
  // This is the squared length, with no root taken, so quaternions that are not unit length invert
  // correctly too: (0, 0, 0, 2) has norm 4 and gives w 0.5.
  const float norm = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
  if (norm == 0.0f) {
    *out = Quaternion{0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  const Quaternion c{-q->x / norm, -q->y / norm, -q->z / norm, q->w / norm};
  *out = c;
  return out;
}

Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q) {
  const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  // Only a length of exactly zero takes this branch; a tiny but nonzero length is still divided
  // out.
  if (len == 0.0f) {
    *out = Quaternion{0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  const Quaternion n{q->x / len, q->y / len, q->z / len, q->w / len};
  *out = n;
  return out;
}

// Both inputs are expected to be unit length, because their dot product is used as the cosine of
// the angle between them.
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* q0, const Quaternion* q1, float t) {
  const float dot = q0->x * q1->x + q0->y * q1->y + q0->z * q1->z + q0->w * q1->w;
  const float sign = dot < 0.0f ? -1.0f : 1.0f;
  float a = 1.0f - t;
  float b = t;
  // Close to parallel, sin(theta) nears zero and the division would lose precision. A dot product
  // rounded slightly above 1 also lands in the linear case, which keeps it away from acos. The
  // blended result is not renormalised.
  if (1.0f - std::fabs(dot) > 0.001f) {
    const float theta = std::acos(std::fabs(dot));
    const float st = std::sin(theta);
    // At right angles with t 0.5, theta is pi/2 and both factors come to about 0.707, so the
    // result keeps unit length.
    a = std::sin(theta * a) / st;
    b = std::sin(theta * b) / st;
  }
  // q and -q describe the same rotation, so negating the second weight when the dot product is
  // negative takes the shorter arc.
  b *= sign;
  const Quaternion r{a * q0->x + b * q1->x, a * q0->y + b * q1->y, a * q0->z + b * q1->z,
                     a * q0->w + b * q1->w};
  *out = r;
  return out;
}

Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  // The product is collected in a local because out may be a or b, whose elements are still needed
  // for later rows.
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
    }
  }
  *out = r;
  return out;
}

Matrix* MatrixInverse(Matrix* out, float* det, const Matrix* mat) {
  // Cofactor expansion in double; the 2x2 sub-determinants are shared.
  double a[16];
  // Element (row, column) goes to a[row * 4 + column], so the translation sits in a[12] to a[14].
  // The copy also lets out alias the input.
  for (int i = 0; i < 16; ++i) a[i] = mat->m[i / 4][i % 4];
  double inv[16];
  // The entries form the adjugate, the transposed cofactors: inv[4], in row 1 and column 0, is the
  // cofactor of a[1]. Swapping indices here would produce the transpose of the inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expansion along the first row, reusing the four cofactors in the first column of inv.
  const double d = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Written before the singularity test, so the caller receives it on failure too. A very small
  // determinant can round to 0 as a float while the inversion still succeeds, so success is judged
  // by the returned pointer.
  if (det) *det = static_cast<float>(d);
  if (d == 0.0 || !std::isfinite(d)) return nullptr;
  const double r = 1.0 / d;
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = static_cast<float>(inv[i] * r);
  return out;
}

Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* mat) {
  const float(*m)[4] = mat->m;
  const float x = v->x * m[0][0] + v->y * m[1][0] + v->z * m[2][0] + m[3][0];
  const float y = v->x * m[0][1] + v->y * m[1][1] + v->z * m[2][1] + m[3][1];
  const float z = v->x * m[0][2] + v->y * m[1][2] + v->z * m[2][2] + m[3][2];
  // With a last column of (0, 0, 0, 1), w is 1 and the division changes nothing; it matters for
  // projections. A pure translation by (5, 0, 0) takes (1, 2, 3) to (6, 2, 3).
  const float w = v->x * m[0][3] + v->y * m[1][3] + v->z * m[2][3] + m[3][3];
  out->x = x / w;
  out->y = y / w;
  out->z = z / w;
  return out;
}

}  // namespace qvd3dx
