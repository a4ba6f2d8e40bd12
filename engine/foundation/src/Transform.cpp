// Affine decomposition after Shoemake's polar decomposition (Graphics Gems IV),
// carried out on row-vector matrices: M = S * Q with Q orthogonal and S
// symmetric, S = U^T * diag(k) * U with the eigenvectors in the rows of U.
#include <cmath>
#include <utility>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Transform.h"

namespace QV {
namespace {

using M3 = float[3][3];

// The polar iteration converges quadratically; a well-formed matrix settles
// within a few dozen steps, so this only stops a runaway.
constexpr int kMaxPolarIterations = 100;
// Relative to the size of the current matrix: the iteration stops once a step changes it by no
// more than this share.
constexpr float kPolarTolerance = 1.0e-6f;
constexpr float kTiny = 1.1920929e-7f;

float NormOne(const M3& m) {  // largest column sum of absolute values
  float best = 0;
  for (int j = 0; j < 3; ++j) {
    const float s = std::fabs(m[0][j]) + std::fabs(m[1][j]) + std::fabs(m[2][j]);
    if (s > best) best = s;
  }
  return best;
}

float NormInf(const M3& m) {  // largest row sum of absolute values
  float best = 0;
  for (int i = 0; i < 3; ++i) {
    const float s = std::fabs(m[i][0]) + std::fabs(m[i][1]) + std::fabs(m[i][2]);
    if (s > best) best = s;
  }
  return best;
}

// The results are held in locals until the end, so out may be the same array as a or b.
void Cross(float* out, const float* a, const float* b) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Transpose of the adjugate: rows are cross products of the other two rows.
void AdjointTranspose(const M3& m, M3& out) {
  // Dividing these rows by the determinant gives the inverse transpose. For diag(2, 3, 4) they
  // form diag(12, 8, 6), and the determinant is 24.
  Cross(out[0], m[1], m[2]);
  Cross(out[1], m[2], m[0]);
  Cross(out[2], m[0], m[1]);
}

void Copy(M3& d, const M3& s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = s[i][j];
}

void SetIdentity(M3& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

// Answers the column of the entry with the largest magnitude, or -1 when the matrix is zero.
// DoRank1 and DoRank2 use that -1 to detect a lower rank.
int FindMaxCol(const M3& m) {
  double max = 0.0;
  int col = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double a = std::fabs(static_cast<double>(m[i][j]));
      if (a > max) {
        max = a;
        col = j;
      }
    }
  return col;
}

// Householder vector that maps v onto the Z axis.
void MakeReflector(const double* v, double* u) {
  double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  u[0] = v[0];
  u[1] = v[1];
  // The length is added with the sign of v[2], so the two never cancel. The reflection thus sends
  // v to the Z axis with the opposite sign: (0, 0, 3) becomes (0, 0, -3).
  u[2] = v[2] + (v[2] < 0.0 ? -s : s);
  // Scales u to a squared length of 2, so that applying the reflection is m - u * (u . m) without
  // a division. v must not be zero. u and v may be the same array, as the callers pass it.
  s = std::sqrt(2.0 / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
  u[0] *= s;
  u[1] *= s;
  u[2] *= s;
}

// Reflects each column of m, which is the same as multiplying by the reflection from the left. A
// second call with the same u undoes the first, and the rank functions use this to carry q back.
void ReflectCols(M3& m, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = u[0] * m[0][i] + u[1] * m[1][i] + u[2] * m[2][i];
    for (int j = 0; j < 3; ++j) m[j][i] = static_cast<float>(m[j][i] - u[j] * s);
  }
}

void ReflectRows(M3& m, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = u[0] * m[i][0] + u[1] * m[i][1] + u[2] * m[i][2];
    for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(m[i][j] - u[j] * s);
  }
}

// Orthogonal factor of a rank-1 (or rank-0: identity) matrix; m is scratch.
void DoRank1(M3& m, M3& q) {
  SetIdentity(q);
  const int col = FindMaxCol(m);
  if (col < 0) return;
  double v1[3] = {m[0][col], m[1][col], m[2][col]};
  // With rank 1 the columns are parallel, so this one reflection clears the first two rows. The
  // second, built from the remaining row, leaves only m[2][2], whose sign goes into q.
  MakeReflector(v1, v1);
  ReflectCols(m, v1);
  double v2[3] = {m[2][0], m[2][1], m[2][2]};
  MakeReflector(v2, v2);
  ReflectRows(m, v2);
  if (m[2][2] < 0.0f) q[2][2] = -1.0f;
  // Applies the two reflections to q, which turns the factor of the reduced matrix into that of
  // the original one.
  ReflectCols(q, v1);
  ReflectRows(q, v2);
}

// Orthogonal factor of a rank-2 matrix; m is scratch.
void DoRank2(M3& m, const M3& madjT, M3& q) {
  // The adjugate of a matrix of rank 1 or 0 is zero, so -1 here hands the work to DoRank1.
  const int col = FindMaxCol(madjT);
  if (col < 0) {
    DoRank1(m, q);
    return;
  }
  // For rank 2 this column is perpendicular to the columns of m, so reflecting it onto Z clears
  // the bottom row of m.
  double v1[3] = {madjT[0][col], madjT[1][col], madjT[2][col]};
  MakeReflector(v1, v1);
  ReflectCols(m, v1);
  float c2[3];
  // The normal of the two remaining rows; reflecting it onto Z clears the last column and leaves a
  // 2 by 2 problem in the upper left corner.
  Cross(c2, m[0], m[1]);
  double v2[3] = {c2[0], c2[1], c2[2]};
  MakeReflector(v2, v2);
  ReflectRows(m, v2);
  const double w = m[0][0], x = m[0][1], y = m[1][0], z = m[1][1];
  double c, s, d;
  // The 2 by 2 factor in closed form: a positive determinant gives a rotation, otherwise a
  // reflection. For w = 0, x = -1, y = 1, z = 0 the first case has c = 0 and s = 2, and q becomes
  // that same quarter turn.
  if (w * z > x * y) {
    c = z + w;
    s = y - x;
    d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    q[0][0] = q[1][1] = static_cast<float>(c);
    q[1][0] = static_cast<float>(s);
    q[0][1] = static_cast<float>(-s);
  } else {
    c = z - w;
    s = y + x;
    d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    q[1][1] = static_cast<float>(c);
    q[0][0] = static_cast<float>(-c);
    q[0][1] = q[1][0] = static_cast<float>(s);
  }
  q[0][2] = q[2][0] = q[1][2] = q[2][1] = 0.0f;
  q[2][2] = 1.0f;
  ReflectCols(q, v1);
  ReflectRows(q, v2);
}

// M = S * Q. Answers false when the iteration does not settle.
bool PolarDecompose3(const M3& m, M3& q, M3& s, float& det) {
  M3 mk, madjT, ek;
  Copy(mk, m);
  float mOne = NormOne(mk), mInf = NormInf(mk);
  bool settled = false;
  for (int it = 0; it < kMaxPolarIterations; ++it) {
    AdjointTranspose(mk, madjT);
    // Determinant of the current iterate, expanded along its first row. The steps keep its sign,
    // and the sign is what FromMatrix uses.
    det = mk[0][0] * madjT[0][0] + mk[0][1] * madjT[0][1] + mk[0][2] * madjT[0][2];
    // A singular matrix has no inverse to average with, so its orthogonal factor is built directly
    // by DoRank2.
    if (det == 0.0f) {
      M3 scratch;
      Copy(scratch, mk);
      DoRank2(scratch, madjT, mk);
      settled = true;
      break;
    }
    const float adjOne = NormOne(madjT), adjInf = NormInf(madjT);
    const float gamma = static_cast<float>(
        std::sqrt(std::sqrt(static_cast<double>((adjOne * adjInf) / (mOne * mInf))) / std::fabs(det)));
    const float g1 = gamma * 0.5f;
    const float g2 = 0.5f / (gamma * det);
    // Each step averages the scaled iterate with its inverse transpose. For 2 * I, g1 = 0.25 and
    // g2 = 0.125 give 0.25 * 2 + 0.125 * 4 = 1, so one step reaches the identity and the next one
    // finds no change. ek keeps the old iterate to measure that change.
    Copy(ek, mk);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) mk[i][j] = g1 * mk[i][j] + g2 * madjT[i][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ek[i][j] -= mk[i][j];
    const float eOne = NormOne(ek);
    mOne = NormOne(mk);
    mInf = NormInf(mk);
    // Overflow or division by a tiny determinant shows up here. Stopping now keeps NaN out of the
    // comparison below, where it would pass as settled.
    if (!std::isfinite(eOne) || !std::isfinite(mOne)) return false;
    if (!(eOne > mOne * kPolarTolerance)) {
      settled = true;
      break;
    }
  }
  if (!settled) return false;
  Copy(q, mk);
  // S = M * Q^T, symmetrised.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = m[i][0] * q[j][0] + m[i][1] * q[j][1] + m[i][2] * q[j][2];
  // S is symmetric in theory but not after rounding, and SpectralDecompose3 reads just one of each
  // pair of off-diagonal entries.
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) s[i][j] = s[j][i] = 0.5f * (s[i][j] + s[j][i]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Rounding noise becomes exact zero, so a matrix without shear reaches the eigenvalue step
      // with zero off-diagonal terms and needs no rotations there.
      if (std::fabs(q[i][j]) < kTiny) q[i][j] = 0.0f;
      if (std::fabs(s[i][j]) < kTiny) s[i][j] = 0.0f;
    }
  return true;
}

// Jacobi eigen-decomposition of a symmetric S: S = U^T diag(k) U.
void SpectralDecompose3(const M3& s, M3& u, float k[3]) {
  // u starts as the identity and is only ever rotated, so up to rounding it stays a rotation that
  // FromMatrix can turn into a quaternion.
  SetIdentity(u);
  double diag[3] = {s[0][0], s[1][1], s[2][2]};
  double offd[3] = {s[1][2], s[2][0], s[0][1]};  // off-diagonal term by omitted index
  static const int nxt[3] = {1, 2, 0};
  // One sweep treats each off-diagonal term once. A rotation that clears one term can bring back
  // another, hence the repeated sweeps; the loop ends early when the terms are exactly zero.
  for (int sweep = 20; sweep > 0; --sweep) {
    const double sm = std::fabs(offd[0]) + std::fabs(offd[1]) + std::fabs(offd[2]);
    if (sm == 0.0) break;
    for (int i = 2; i >= 0; --i) {
      const int p = nxt[i];
      const int q = nxt[p];
      const double fabsOffDi = std::fabs(offd[i]);
      const double g = 100.0 * fabsOffDi;
      if (fabsOffDi > 0.0) {
        const double h = diag[q] - diag[p];
        const double fabsh = std::fabs(h);
        double t;
        // When the term is negligible beside the difference of the diagonal entries, the simple
        // quotient is accurate enough and avoids squaring a huge theta.
        if (fabsh + g == fabsh) {
          t = offd[i] / h;
        } else {
          const double theta = 0.5 * h / offd[i];
          // Takes the smaller of the two possible rotations, with a tangent of at most 1 in
          // magnitude. For equal diagonal entries 2 and 2 with the term 1, theta is 0 and t is 1,
          // so the entries become 1 and 3.
          t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * c;
        const double tau = sn / (c + 1.0);
        const double ta = t * offd[i];
        offd[i] = 0.0;
        diag[p] -= ta;
        diag[q] += ta;
        // offd[q] changes first, so its old value is kept for the update of offd[p].
        const double offdq = offd[q];
        offd[q] -= sn * (offd[p] + tau * offd[q]);
        offd[p] += sn * (offdq - tau * offd[p]);
        for (int j = 2; j >= 0; --j) {
          // Both old row entries are read before either is written. Rotating rows p and q along
          // with S keeps the eigenvectors in the rows of u.
          const double a = u[p][j];
          const double b = u[q][j];
          u[p][j] = static_cast<float>(u[p][j] - sn * (b + tau * a));
          u[q][j] = static_cast<float>(u[q][j] + sn * (a - tau * b));
        }
      }
    }
  }
  k[0] = static_cast<float>(diag[0]);
  k[1] = static_cast<float>(diag[1]);
  k[2] = static_cast<float>(diag[2]);
}

using Quat = CQuaternion<float>;

// The quarter turn or half turn p that best aligns u with the axes, with the
// stretch factors permuted to match: u (x) p describes the same stretch.
Quat SnuggleQuaternion(Quat q, float k[3]) {
  static const float kSqrtHalf = 0.70710677f;
  static const Quat qxtoz(0.0f, kSqrtHalf, 0.0f, kSqrtHalf);
  static const Quat qytoz(kSqrtHalf, 0.0f, 0.0f, kSqrtHalf);
  static const Quat qppmm(0.5f, 0.5f, -0.5f, -0.5f);
  static const Quat qpppp(0.5f, 0.5f, 0.5f, 0.5f);
  static const Quat qmpmm(-0.5f, 0.5f, -0.5f, -0.5f);
  static const Quat qpppm(0.5f, 0.5f, 0.5f, -0.5f);
  static const Quat q0001(0.0f, 0.0f, 0.0f, 1.0f);
  static const Quat q1000(1.0f, 0.0f, 0.0f, 0.0f);

  // The fourth slot is scratch space for swap and cycle.
  float ka[4] = {k[0], k[1], k[2], 0.0f};
  auto swap = [&ka](int i, int j) {
    ka[3] = ka[i];
    ka[i] = ka[j];
    ka[j] = ka[3];
  };
  // Forward turns (1, 2, 3) into (2, 3, 1), backward into (3, 1, 2).
  auto cycle = [&ka](bool forward) {
    if (forward) {
      ka[3] = ka[0];
      ka[0] = ka[1];
      ka[1] = ka[2];
      ka[2] = ka[3];
    } else {
      ka[3] = ka[2];
      ka[2] = ka[1];
      ka[1] = ka[0];
      ka[0] = ka[3];
    }
  };
  Quat p;
  int turn = -1;
  // turn names the axis whose factor differs from two equal ones, with 3 for three equal factors
  // and -1 when they are distinct. The comparison is exact, so factors that differ only by
  // rounding count as distinct.
  if (ka[0] == ka[1]) {
    turn = ka[0] == ka[2] ? 3 : 2;
  } else if (ka[0] == ka[2]) {
    turn = 1;
  } else if (ka[1] == ka[2]) {
    turn = 0;
  }
  if (turn >= 0) {
    Quat qtoz;
    switch (turn) {
      default:
        // A uniform stretch has no preferred axes, so the conjugate cancels q and the Stretch
        // product becomes the identity.
        return q.Conjugate();
      case 0:
        // The odd factor is moved to Z, with the axes turned to match, so the code below handles a
        // single arrangement.
        qtoz = qxtoz;
        q = q * qtoz;
        swap(0, 2);
        break;
      case 1:
        qtoz = qytoz;
        q = q * qtoz;
        swap(1, 2);
        break;
      case 2:
        qtoz = q0001;
        break;
    }
    q = q.Conjugate();
    double mag[3];
    // Half of the three rotation matrix entries that tell how the distinct axis lies along the
    // coordinate axes. The largest magnitude names the closest axis, and its sign tells the
    // direction.
    mag[0] = static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w - 0.5;
    mag[1] = static_cast<double>(q.x) * q.z - static_cast<double>(q.y) * q.w;
    mag[2] = static_cast<double>(q.y) * q.z + static_cast<double>(q.x) * q.w;
    bool neg[3];
    for (int i = 0; i < 3; ++i) {
      neg[i] = mag[i] < 0.0;
      if (neg[i]) mag[i] = -mag[i];
    }
    int win;
    if (mag[0] > mag[1]) {
      win = mag[0] > mag[2] ? 0 : 2;
    } else {
      win = mag[1] > mag[2] ? 1 : 2;
    }
    switch (win) {
      case 0:
        p = neg[0] ? q1000 : q0001;
        break;
      case 1:
        p = neg[1] ? qppmm : qpppp;
        // The factors must be permuted the same way as p permutes the axes, or they would end up
        // on the wrong ones.
        cycle(false);
        break;
      default:
        p = neg[2] ? qmpmm : qpppm;
        cycle(true);
        break;
    }
    const Quat qp = q * p;
    // The cosine of half the remaining tilt. The largest of the three magnitudes is well above
    // zero for a unit quaternion, so the divisions by t are harmless.
    const float t = static_cast<float>(std::sqrt(mag[win] + 0.5));
    // With two equal factors a turn about Z does not change the stretch, so this factor uses that
    // freedom to remove the twist left in qp.
    p = p * Quat(0.0f, 0.0f, -qp.z / t, qp.w / t);
    p = qtoz * p.Conjugate();
  } else {
    // With three distinct factors only turns that map the axes onto each other are allowed.
    // Working on magnitudes reduces the choice to three patterns; neg restores the signs, and par,
    // the parity of the negative ones, picks the direction of the cycle.
    float qa[4] = {q.x, q.y, q.z, q.w};
    float pa[4] = {0, 0, 0, 0};
    bool neg[4];
    bool par = false;
    for (int i = 0; i < 4; ++i) {
      neg[i] = qa[i] < 0.0f;
      if (neg[i]) qa[i] = -qa[i];
      par ^= neg[i];
    }
    // The two largest components, indices hi and lo.
    int lo = qa[0] > qa[1] ? 0 : 1;
    int hi = qa[2] > qa[3] ? 2 : 3;
    if (qa[lo] > qa[hi]) {
      if (qa[lo ^ 1] > qa[hi]) {
        hi = lo;
        lo ^= 1;
      } else {
        std::swap(hi, lo);
      }
    } else {
      if (qa[hi ^ 1] > qa[lo]) lo = hi ^ 1;
    }
    // Dot products of the magnitudes with the three patterns: four halves, two components of
    // sqrt(1/2), or a single 1. The largest marks the closest turn. For the identity they are 0.5,
    // about 0.707 and 1, so the single component wins and the factors keep their places.
    const double all = (static_cast<double>(qa[0]) + qa[1] + qa[2] + qa[3]) * 0.5;
    const double two = (static_cast<double>(qa[hi]) + qa[lo]) * kSqrtHalf;
    const double big = qa[hi];
    auto sgn = [](bool n, float v) { return n ? -v : v; };
    if (all > two) {
      if (all > big) {
        for (int i = 0; i < 4; ++i) pa[i] = sgn(neg[i], 0.5f);
        cycle(par);
      } else {
        pa[hi] = sgn(neg[hi], 1.0f);
      }
    } else {
      if (two > big) {
        pa[hi] = sgn(neg[hi], kSqrtHalf);
        pa[lo] = sgn(neg[lo], kSqrtHalf);
        if (lo > hi) std::swap(hi, lo);
        // Index 3 is the scalar part, so this is a quarter turn about axis lo, which exchanges the
        // other two axes: lo = 0 gives the pair 1 and 2. Without the scalar part it is a half turn
        // that exchanges axes hi and lo themselves.
        if (hi == 3) {
          static const int next[3] = {1, 2, 0};
          hi = next[lo];
          lo = 3 - hi - lo;
        }
        swap(hi, lo);
      } else {
        pa[hi] = sgn(neg[hi], 1.0f);
      }
    }
    // The conjugate of the chosen turn, so that multiplying q by it takes that turn away.
    p = Quat(-pa[0], -pa[1], -pa[2], pa[3]);
  }
  // The permuted factors go back to the caller and belong to q * p, no longer to q alone.
  k[0] = ka[0];
  k[1] = ka[1];
  k[2] = ka[2];
  return p;
}

// Checks the three columns that FromMatrix reads, including the translation row; the fourth column
// is not examined.
bool AllFinite(const CMatrix4<float>& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(m.m[i][j])) return false;
  return true;
}

}  // namespace

template <>
Result CTransform<float>::FromMatrix(CTransform& out, const CMatrix4<float>& m4) {
  if (!AllFinite(m4)) return QV_E_BAD_DATA;
  M3 a, q, s, u;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m4.m[i][j];
  float det = 0.0f;
  if (!PolarDecompose3(a, q, s, det)) return QV_E_BAD_DATA;
  float f = 1.0f;
  // A negative determinant means that q contains a mirror, which a quaternion cannot hold.
  // Negating a 3 by 3 matrix flips the sign of its determinant, so q becomes a rotation and Sign
  // carries the mirror: -I gives the identity rotation, scale 1 and Sign -1.
  if (det < 0.0f) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[i][j] = -q[i][j];
    f = -1.0f;
  }
  CMatrix3<float> qm(q[0][0], q[0][1], q[0][2], q[1][0], q[1][1], q[1][2], q[2][0], q[2][1], q[2][2]);
  float k[3];
  SpectralDecompose3(s, u, k);
  CMatrix3<float> um(u[0][0], u[0][1], u[0][2], u[1][0], u[1][1], u[1][2], u[2][0], u[2][1], u[2][2]);
  // Built in a local and copied at the end, so on failure out keeps its old content.
  CTransform r;
  r.Sign = f;
  CQuaternion<float>::FromMatrix3(r.Rotate, qm);
  CQuaternion<float> uq;
  CQuaternion<float>::FromMatrix3(uq, um);
  // Must run before Scale is read, because it reorders k to fit the adjusted Stretch.
  const CQuaternion<float> p = SnuggleQuaternion(uq, k);
  r.Stretch = uq * p;
  r.Scale = CVector3<float>(k[0], k[1], k[2]);
  r.Translate = CVector3<float>(m4.m[3][0], m4.m[3][1], m4.m[3][2]);
  out = r;
  return QV_OK;
}

template <>
CMatrix3<float> CTransform<float>::GetMatrix3x3() const {
  CMatrix3<float> u, rm;
  CQuaternion<float>::ToMatrix3(Stretch, u);
  CQuaternion<float>::ToMatrix3(Rotate, rm);
  CMatrix3<float> d = CMatrix3<float>::Zero();
  d.m[0][0] = Sign * Scale.x;
  d.m[1][1] = Sign * Scale.y;
  d.m[2][2] = Sign * Scale.z;
  return u.Transposed() * d * u * rm;
}

template <>
CMatrix4<float> CTransform<float>::GetMatrix() const {
  CMatrix4<float> m(GetMatrix3x3());
  m.SetTranslation(Translate);
  return m;
}

}  // namespace QV
