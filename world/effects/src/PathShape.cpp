// Editing the shape of a path (closing and opening, Bezier bar records and
// their handle rules) and the rotations of objects that follow it.
#include <cmath>
#include <cstring>
#include <new>

#include "qv/effects/Path.h"

namespace QV {
namespace {

using Bar = CPath::CBezierBar;

// Runs a cleanup on every way out of a scope.
template <class F>
class ScopeExit {
 public:
  // The cleanup runs in the destructor, so it also runs when a QV_TRY returns early. Copying is
  // deleted because a second copy would run the cleanup twice.
  explicit ScopeExit(F f) : Fn(f) {}
  ~ScopeExit() { Fn(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F Fn;
};

void LinearHandles(Bar& r, const CVector3<float>& Pp, const CVector3<float>& Pc, const CVector3<float>& Pn, Bar& Bp,
                   Bar& Bn) {
  if (Bp.RightTangentType == CPath::HK_Linear) Bp.RightOffset = (Pc - Pp) * 0.3f;
  r.LeftOffset = ((Pp + Bp.RightOffset) - Pc) * 0.5f;
  if (Bn.LeftTangentType == CPath::HK_Linear) Bn.LeftOffset = (Pc - Pn) * 0.3f;
  r.RightOffset = ((Pn + Bn.LeftOffset) - Pc) * 0.5f;
}

// Each handle gets a quarter of the distance to its own neighbour as length, so uneven spacing
// gives uneven handles on one line.
void SmoothHandles(Bar& r, const CVector3<float>& Pp, const CVector3<float>& Pc, const CVector3<float>& Pn) {
  const CVector3<float> a = Pp - Pc, b = Pn - Pc;
  const float la = a.Length(), lb = b.Length();
  // k is the cosine of the angle between the two segments. A point that coincides with a neighbour
  // would divide by zero, so it takes k = 1 and falls into the straight case below.
  const float k = la * lb != 0.0f ? a.Dot(b) / (la * lb) : 1.0f;
  CVector3<float> left = a, right = b;
  // On a nearly straight line the cross product is close to zero and gives no usable plane, so the
  // handles then point straight at the neighbours.
  if (1.0f - std::fabs(k) >= 10.0f * 1.1920929e-7f) {
    // The handles lie in the plane of the three points, across the line
    // from the point to the midpoint of its neighbours.
    const CVector3<float> N = a.Cross(b);
    // With a = (-4,-3,0) and b = (4,-3,0), N is (0,0,24) and M is (0,-3,0). M x N points along -X
    // and N x M along +X, and both segments are 5 long, so the handles become (-1.25,0,0) and
    // (1.25,0,0).
    const CVector3<float> M = (Pp + Pn) * 0.5f - Pc;
    left = M.Cross(N);
    right = N.Cross(M);
  }
  r.LeftOffset = left.Normalized() * (la * 0.25f);
  r.RightOffset = right.Normalized() * (lb * 0.25f);
}

// The left tangent type alone selects the rule, so both types must be set alike before the call.
// Linear ignores the point type, and a kind other than the three handled here leaves the handles
// untouched.
void BarHandles(Bar& r, const CVector3<float>& Pp, const CVector3<float>& Pc, const CVector3<float>& Pn, Bar& Bp,
                Bar& Bn) {
  const std::int32_t kind = r.LeftTangentType;
  if (kind == CPath::HK_Linear) {
    LinearHandles(r, Pp, Pc, Pn, Bp, Bn);
    return;
  }
  if (kind != CPath::HK_Beizier && kind != CPath::HK_Smooth) return;
  switch (r.PointType) {
    case CPath::PointIntermediate:
      if (kind == CPath::HK_Smooth) {
        SmoothHandles(r, Pp, Pc, Pn);
      } else {
        // The outgoing handle keeps its length and turns against the incoming one.
        const float lr = r.RightOffset.Length(), ll = r.LeftOffset.Length();
        // With an incoming length of 2 and an outgoing length of 4 the factor is -2, which keeps
        // the length 4 and reverses the direction. If either length is zero the outgoing handle
        // becomes zero.
        const float factor = lr != 0.0f && ll != 0.0f ? -lr / ll : 0.0f;
        r.RightOffset = r.LeftOffset * factor;
      }
      break;
    case CPath::PointStart:
      // An end point has only one real segment. Its handle aims halfway to the end of the
      // neighbour's handle, and the opposite handle is just its mirror image.
      r.RightOffset = ((Pn + Bn.LeftOffset) - Pc) * 0.5f;
      r.LeftOffset = -r.RightOffset;
      break;
    case CPath::PointEnd:
      r.LeftOffset = ((Pp + Bp.RightOffset) - Pc) * 0.5f;
      r.RightOffset = -r.LeftOffset;
      break;
    default:
      r.LeftOffset = r.RightOffset = CVector3<float>(0, 0, 0);
      break;
  }
}

// The rotation taking u to v (unit vectors) in double precision.
CQuaternion<double> RotationBetweenD(const CVector3<double>& u, const CVector3<double>& v,
                                     const CVector3<double>& fallback) {
  const double c = u.Dot(v);
  const double pi = 3.14159265358979323846;
  // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
  // returns NaN, so both ends are clamped first.
  const double angle = c <= -1.0 ? pi : (c >= 1.0 ? 0.0 : std::acos(c));
  CVector3<double> axis = fallback;
  // Near 0 and pi the cross product vanishes and its direction is noise. At 0 the fallback axis
  // hardly matters because the sine is close to zero, but at pi it decides which half turn is
  // made.
  if (!(angle < 1e-8 || angle > pi - 1e-8)) axis = u.Cross(v).Normalized();
  const double s = std::sin(angle / 2.0);
  return CQuaternion<double>(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0));
}

CQuaternion<float> ToFloat(const CQuaternion<double>& q) {
  return CQuaternion<float>(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                            static_cast<float>(q.w));
}

float SqrtHalfBelow() {
  const std::uint32_t bits = 0x3F3504F2u;
  float s = 0.0f;
  // Copying the bits gives exactly this float, with no rounding of a decimal literal.
  std::memcpy(&s, &bits, sizeof(s));
  return s;
}

}  // namespace

// ---------------------------------------------------------------- closing

void CPath::ResetPointTypes() {
  for (Bar& b : BezierBars) b.PointType = PointIntermediate;
  // A closed path has no ends, so all its bars stay intermediate. On an open path with a single
  // bar the second assignment wins and the bar is an end point.
  if (!IsClose && !BezierBars.empty()) {
    BezierBars.front().PointType = PointStart;
    BezierBars.back().PointType = PointEnd;
  }
}

// A closed path stores two wrapped entries on each side of the user's points, so A B C becomes B C
// A B C A B and user index i sits at i + 2. Opening strips those four entries again. Asking for
// the current state changes nothing and returns QV_NOTHING.
Result CPath::SetClosed(bool close, bool rebuild) {
  if (close == IsClose) return QV_NOTHING;
  if (close) {
    const std::size_t m = CtrlXYZ.size();
    if (m < 3) return QV_E_INVALID_ARG;
    // Bar records follow the points; a short list takes default records.
    auto wrap = [m](auto& list) {
      // These are copies taken before the insert, which shifts the elements and can move the
      // storage.
      const auto last = list[m - 1], beforeLast = list[m - 2], first = list[0], second = list[1];
      list.insert(list.begin(), {beforeLast, last});
      list.push_back(first);
      list.push_back(second);
    };
    try {
      BezierBars.resize(m);
      wrap(CtrlXYZ);
      wrap(BezierBars);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  } else {
    if (CtrlXYZ.size() < 4) return QV_E_BAD_DATA;
    CtrlXYZ.erase(CtrlXYZ.end() - 2, CtrlXYZ.end());
    CtrlXYZ.erase(CtrlXYZ.begin(), CtrlXYZ.begin() + 2);
    // The bar list can be shorter than the point list, so its wrapped entries are removed only
    // when there are enough records.
    if (BezierBars.size() >= 4) {
      BezierBars.erase(BezierBars.end() - 2, BezierBars.end());
      BezierBars.erase(BezierBars.begin(), BezierBars.begin() + 2);
    }
  }
  // ResetPointTypes reads IsClose, so the flag has to change first.
  IsClose = close;
  ResetPointTypes();
  if (rebuild) QV_TRY(RebuildSamples(-1));
  SetModified(true);
  return QV_OK;
}

// userIndex counts the user's points without the wrapped copies. A closed path is therefore
// opened, changed and closed again, which also refreshes the copies: with five points, bar 0 ends
// up at positions 2 and 7. The inner calls skip the rebuild, so the samples are built at most
// once, at the end.
Result CPath::SetBezierBar(std::int32_t userIndex, const CBezierBar& bar, bool rebuild) {
  const bool closed = IsClose;
  if (closed) QV_TRY(SetClosed(false, false));
  if (userIndex < 0 || static_cast<std::size_t>(userIndex) >= CtrlXYZ.size() ||
      static_cast<std::size_t>(userIndex) >= BezierBars.size()) {
    // The path was opened only for this call, so it is closed again before the range error is
    // returned.
    if (closed) QV_TRY(SetClosed(true, false));
    return QV_E_RANGE;
  }
  BezierBars[static_cast<std::size_t>(userIndex)] = bar;
  if (closed) QV_TRY(SetClosed(true, false));
  // The position in the list decides the point type, so whatever type the passed bar carried is
  // overwritten here.
  ResetPointTypes();
  SetModified(true);
  if (rebuild) QV_TRY(RebuildSamples(-1));
  return QV_OK;
}

// Returns a copy without the two wrapped records on each side, so its indices match those
// SetBezierBar takes.
std::vector<CPath::CBezierBar> CPath::GetUserBezierBars() const {
  if (!IsClose || BezierBars.size() < 4) return BezierBars;
  return std::vector<CBezierBar>(BezierBars.begin() + 2, BezierBars.end() - 2);
}

// ---------------------------------------------------------------- handle rules

Result CPath::ApplyTangentKind(std::int32_t kind, std::int32_t index, bool skipUnchanged) {
  // Indices go straight into CtrlXYZ and BezierBars, so the path should be open here, as
  // SetTangentKinds makes sure. On a closed path they would be off by the two wrapped entries.
  const std::int32_t m = static_cast<std::int32_t>(CtrlLocal.size());
  if (index < 0 || index >= m || static_cast<std::size_t>(m) > CtrlXYZ.size() ||
      static_cast<std::size_t>(m) > BezierBars.size())
    return QV_E_RANGE;
  Bar r = BezierBars[static_cast<std::size_t>(index)];
  if (skipUnchanged && (kind == HK_Beizier || kind == HK_Linear || kind == HK_Smooth) &&
      r.LeftTangentType == kind && r.RightTangentType == kind)
    return QV_NOTHING;
  r.LeftTangentType = r.RightTangentType = kind;
  // Linear handles each follow their own segment and need not lie on one line, so a unified
  // tangent line cannot be kept.
  if (kind == HK_Linear && r.TangentLineType == LineUnify) r.TangentLineType = LineBreak;
  // Neighbours wrap around, also on an open path.
  const std::int32_t prev = index == 0 ? m - 1 : index - 1;
  const std::int32_t next = index == m - 1 ? 0 : index + 1;
  // The neighbours are worked on as copies, because the linear rule may change their facing
  // handles. Nothing reaches the path until the SetBezierBar calls below.
  Bar Bp = BezierBars[static_cast<std::size_t>(prev)];
  Bar Bn = BezierBars[static_cast<std::size_t>(next)];
  BarHandles(r, CtrlXYZ[static_cast<std::size_t>(prev)], CtrlXYZ[static_cast<std::size_t>(index)],
             CtrlXYZ[static_cast<std::size_t>(next)], Bp, Bn);
  QV_TRY(SetBezierBar(index, r, true));
  QV_TRY(SetBezierBar(prev, Bp, true));
  return SetBezierBar(next, Bn, true);
}

// The kind is checked before the path is opened, so an unsupported kind leaves the path untouched.
// An empty index list means every point. Points are handled in order, and each one sees the
// handles already changed by those before it.
Result CPath::SetTangentKinds(std::int32_t kind, const std::vector<std::int32_t>& indices, bool skipUnchanged) {
  if (kind != HK_Beizier && kind != HK_Linear && kind != HK_Smooth) return QV_E_NOT_SUPPORTED;
  const bool closed = IsClose;
  if (closed) QV_TRY(SetClosed(false, false));
  Result closing = QV_OK;
  {
    // Closing happens in a destructor, which cannot return a Result, so it is left in closing. The
    // inner block ends before closing is read. If a point fails, its error is the one returned,
    // though the path is still closed.
    ScopeExit reclose([&] {
      if (closed) closing = SetClosed(true, true);
    });
    if (indices.empty()) {
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(CtrlLocal.size()); ++i)
        QV_TRY(ApplyTangentKind(kind, i, skipUnchanged));
    } else {
      for (std::int32_t i : indices) QV_TRY(ApplyTangentKind(kind, i, skipUnchanged));
    }
    SetModified(true);
  }
  return Failed(closing) ? closing : QV_OK;
}

// ---------------------------------------------------------------- follower rotations

CQuaternion<float> CPath::GetAxisMappingRotation(std::int32_t a, std::int32_t b) {
  // The row is a and the column is b, with quaternions in x, y, z, w order. Entries where b equals
  // a or lies three away from it are identity, and so is the default pair a = 0, b = 2.
  const float s = SqrtHalfBelow();
  const CQuaternion<float> I = CQuaternion<float>::Identity();
  const CQuaternion<float> table[6][6] = {
      {I, {s, 0, 0, s}, I, I, {-s, 0, 0, s}, {1, 0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, 0.5f}, I, {0, 0, -s, s}, {0.5f, 0.5f, 0.5f, -0.5f}, I, {s, s, 0, 0}},
      {{s, 0, s, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, I, {0, -s, 0, s}, {0.5f, -0.5f, 0.5f, -0.5f}, I},
      {I, {0, s, s, 0}, {0, 0, 1, 0}, I, {0, -s, s, 0}, {1, 0, 0, 0}},
      {{-0.5f, 0.5f, -0.5f, 0.5f}, I, {0, 0, s, s}, {0.5f, -0.5f, -0.5f, 0.5f}, I, {-s, s, 0, 0}},
      {{0, -s, 0, s}, {0.5f, -0.5f, -0.5f, 0.5f}, I, {s, 0, -s, 0}, {0.5f, 0.5f, -0.5f, -0.5f}, I},
  };
  // The value 6 also lands here and gives identity, so callers that mean a default axis must
  // replace it first.
  if (a < 0 || a > 5 || b < 0 || b > 5) return I;
  return table[a][b];
}

// Both vectors must be unit length. From (1,0,0) to (0,1,0) the angle is a quarter turn about Z,
// giving about (0, 0, 0.707, 0.707). For equal or opposite vectors the fallback axis is used, with
// a wider tolerance than the double version.
CQuaternion<float> CPath::RotationBetween(const CVector3<float>& u, const CVector3<float>& v,
                                          const CVector3<float>& fallback) {
  const float c = u.Dot(v);
  const float pi = 3.14159265f;
  const float angle = c <= -1.0f ? pi : (c >= 1.0f ? 0.0f : std::acos(c));
  CVector3<float> axis = fallback;
  if (!(angle < 0.00001f || angle > pi - 0.00001f)) axis = u.Cross(v).Normalized();
  const float s = std::sin(angle / 2.0f);
  return CQuaternion<float>(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

void CPath::ComputeAlignRotation(CQuaternion<float>& out, const CVector3<float>& dir, const CQuaternion<float>& up,
                                 std::int32_t a, std::int32_t b, bool applyUp) const {
  // Up cannot lie along the followed axis, so axes 2 and 5 take 0 as their default and the others
  // take 2.
  if (b == 6) b = (a == 2 || a == 5) ? 0 : 2;
  CVector3<double> v;
  // The translation sits in the fourth row, so vectors multiply from the left. Multiplying by the
  // rows of WorldRotate instead applies the inverse of a pure rotation, which brings dir into the
  // path's own frame. WorldRotate is put back in the final product.
  for (int i = 0; i < 3; ++i)
    v[i] = static_cast<double>(WorldRotate(i, 0)) * dir.x + static_cast<double>(WorldRotate(i, 1)) * dir.y +
           static_cast<double>(WorldRotate(i, 2)) * dir.z;
  const CVector3<double> h = CVector3<double>(v.x, v.y, 0.0).Normalized();
  const CQuaternion<double> yaw = RotationBetweenD(CVector3<double>(1, 0, 0), h, CVector3<double>(0, 0, 1));
  CMatrix3<double> m;
  yaw.ToMatrix3(m);
  const CQuaternion<double> pitch = RotationBetweenD(h, v, -m.Row(1));
  // The rightmost factor acts first: yaw turns X to the heading h, and pitch then lifts h to v.
  // Swapping them would break this, because pitch is measured from h.
  CQuaternion<float> q = CQuaternion<float>::MakeFromMatrix3(WorldRotate) * ToFloat(pitch) * ToFloat(yaw);
  if (applyUp) q = q * up;
  out = q * GetAxisMappingRotation(a, b);
}

// Only the horizontal part of dir counts, so the follower turns but does not tilt with the slope.
// Any tilt comes from up, which is applied after the yaw, whereas ComputeAlignRotation puts it
// before.
void CPath::ComputeYawAlignRotation(CQuaternion<float>& out, const CVector3<float>& dir, const CQuaternion<float>& up,
                                    std::int32_t a, bool withUp) {
  // "Not set" (and anything outside the six axes) follows the default axis.
  if (a < 0 || a > 5) a = 0;
  const std::int32_t defaultUp = (a == 2 || a == 5) ? 0 : 2;
  const CQuaternion<float> T = GetAxisMappingRotation(a, defaultUp);
  const CVector3<float> X(1, 0, 0), Z(0, 0, 1);
  const CVector3<float> h = CVector3<float>(dir.x, dir.y, 0.0f).Normalized();
  if (!withUp) {
    out = RotationBetween(X, h, Z) * T;
    return;
  }
  const float c = h.Dot(X);
  float angle = c <= -1.0f ? 3.14159265f : (c >= 1.0f ? 0.0f : std::acos(c));
  // acos gives only 0 to pi, so the side comes from the cross product. For h = (0,-1,0) its Z is
  // -1 and the angle becomes minus a quarter turn.
  if (X.Cross(h).Dot(Z) < 0.0f) angle = -angle;
  const CQuaternion<float> yaw(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
  out = up * yaw * T;
}

Result CPath::EvaluateData(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  const CMatrix4<float>& W = WorldMatrix;
  // The array only grows here. Entries beyond the current number of control points keep their old
  // matrices.
  if (CtrlWorldMatrix.size() < CtrlLocal.size()) QV_TRY(ResizeMatrixArray(CtrlWorldMatrix, CtrlLocal.size(), W));
  for (std::size_t i = 0; i < CtrlLocal.size(); ++i) {
    const CVector3<float> p = W.TransformCoord(CtrlLocal[i]);
    CQuaternion<float> up = CQuaternion<float>::Identity();
    if (ProjectToTerrain) {
      // CtrlAtLength maps a control point to its entry in LineNormal. Without a usable entry the
      // up rotation stays identity.
      if (!LineNormal.empty() && i < CtrlAtLength.size() &&
          static_cast<std::size_t>(CtrlAtLength[i]) < LineNormal.size())
        up = LineNormal[static_cast<std::size_t>(CtrlAtLength[i])];
    } else if (i < CtrlUp.size()) {
      up = CtrlUp[i];
    }
    const CVector3<float> step = i < CtrlDir.size() ? CtrlDir[i] : CVector3<float>();
    // Subtracting two transformed points cancels the translation, while the world rotation and
    // scale still act on the direction.
    const CVector3<float> dir = (W.TransformCoord(CtrlLocal[i] + step) - p).Normalized();
    CQuaternion<float> r;
    ComputeAlignRotation(r, dir, up, 0, 6, true);
    CMatrix3<float> m;
    r.ToMatrix3(m);
    CMatrix4<float>& out = CtrlWorldMatrix[i];
    // The upper rows come from a quaternion, so the matrix carries rotation and position but not
    // the scale of the world matrix.
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < 3; ++c) out(row, c) = m(row, c);
      out(row, 3) = 0.0f;
    }
    out(3, 0) = p.x;
    out(3, 1) = p.y;
    out(3, 2) = p.z;
    out(3, 3) = 1.0f;
  }
  return QV_OK;
}

}  // namespace QV
