/*
 * Turns an object so that its look direction points at a target object, with sorted keys that
 * choose the target, an optional up reference, the limits and the weight. PrepareKeysAt reduces a
 * time to a primary key, a secondary key and a blend weight; EvaluateRts asks ComputeAim for a
 * rotation for each and slerps between them, with identity standing in for a missing primary.
 * IsChangingAt uses the same selection to fill four cached object pointers, which GatherInputs
 * then reads, so it has to run first. Loading accepts several older layouts, and ResolveReferences
 * completes the keys and rebuilds the fades that old records lack.
 */
#include "qv/control/LookAtControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/ConstraintOffsetControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

using V3 = CVector3<float>;
using Q = CQuaternion<float>;
using M3 = CMatrix3<float>;

float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
// A zero vector comes back unchanged instead of being divided by its zero length.
V3 Normalised(const V3& v) {
  const float l = std::sqrt(Dot(v, v));
  return l == 0.0f ? v : V3(v.x / l, v.y / l, v.z / l);
}
// Treats v as a row vector, so the rows of m are the axes that v is expressed in.
V3 RowTimes(const V3& v, const M3& m) {
  return V3(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2));
}
// Expects unit vectors. Rounding can push their dot product slightly past 1 or -1, where acos has
// no result, so those cases return 0 or pi directly.
float AngleBetween(const V3& a, const V3& c) {
  const float d = Dot(a, c);
  if (d <= -1.0f) return 3.1415927f;
  if (d >= 1.0f) return 0.0f;
  return std::acos(d);
}
Q AxisAngle(const V3& axis, float angle) {
  Q q;
  Q::FromAxisAngle(q, axis, angle);
  return q;
}
// When a and c are parallel or opposite, their cross product is too small to give an axis. The
// fallback supplies one, which matters most for the half turn, where the angle alone does not say
// which way to go.
Q RotationBetween(const V3& a, const V3& c, const V3& fallback) {
  const float angle = AngleBetween(a, c);
  const V3 axis = (angle >= 1e-5f && angle <= 3.1415827f) ? Normalised(Cross(a, c)) : fallback;
  return AxisAngle(axis, angle);
}
void ClampTurn(Q& q, const V3& from, const V3& to, const V3& axis, float positive, float negative) {
  const float angle = AngleBetween(from, to);
  const float s = Dot(Cross(from, to), axis);
  if (s > 0.0f && angle > std::fabs(positive))
    q = AxisAngle(axis, positive);
  else if (s <= 0.0f && angle > std::fabs(negative))
    q = AxisAngle(axis, negative);
}
M3 MatrixOf(const Q& q) {
  M3 m;
  Q::ToMatrix3(q, m);
  return m;
}

}  // namespace

// ---------------------------------------------------------------- key

namespace {

// Older records store the offset as Euler angles (rotation order 1).
Result ReadEulerOffset(CIoStream& stream, CQuaternion<float>& offset) {
  float e[3] = {};
  QV_TRY(stream.Read(e, 12, 12));
  CMatrix3<float> m;
  CMatrix3<float>::FromEuler(m, 1, e[0], e[1], e[2]);
  CQuaternion<float>::FromMatrix3(offset, m);
  return QV_OK;
}

// One stored limit for all four sides: a fraction of pi, or a full turn.
float LegacyLimit(float x) { return x > 0.0f ? x * 3.1415927f : 6.2831855f; }

}  // namespace

// Reads a key in any of its stored layouts. Fields absent from an older layout keep the value the
// key was constructed with.
Result CLookAtControl::CLookKey::LoadKey(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CLookAtControlCLookKey, v));
  QV_TRY(stream.Read(&LookDir, 12, 12));
  QV_TRY(stream.Read(&UpDir, 12, 12));
  if (v < 101) {
    QV_TRY(ReadEulerOffset(stream, Offset));
  } else {
    QV_TRY(stream.Read(&Offset, 16, 16));
  }
  QV_TRY(ReadValue(stream, Weight));
  if (v == 100) {
    float x = 0.0f;
    QV_TRY(ReadValue(stream, x));
    // A stored 0.5 gives about 1.57 radians on all four sides. Zero or less gives 6.28, more than
    // the pi that AngleBetween can return, so it never limits anything.
    Left = Right = Up = Down = LegacyLimit(x);
  } else if (v == 101) {
    // Version 101 has one value for left and right and one for up and down. The third float is
    // read just to move past it.
    float abc[3] = {};
    QV_TRY(stream.Read(abc, 12, 12));
    Left = Right = abc[0];
    Up = Down = abc[1];
  } else {
    float lim[4] = {};
    QV_TRY(stream.Read(lim, 16, 16));
    Left = lim[0];
    Right = lim[1];
    Up = lim[2];
    Down = lim[3];
  }
  // Target first, then reference. ResolveReferences takes them back in the same order.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (v >= 103) QV_TRY(ReadI32(stream, TransitionRange));
  return QV_OK;
}

// Writes the newest layout, with the fields in the order in which LoadKey reads them when no older
// version applies.
Result CLookAtControl::CLookKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CLookAtControlCLookKey));
  QV_TRY(stream.Write(&LookDir, 12));
  QV_TRY(stream.Write(&UpDir, 12));
  QV_TRY(stream.Write(&Offset, 16));
  QV_TRY(WriteValue(stream, Weight));
  const float lim[4] = {Left, Right, Up, Down};
  QV_TRY(stream.Write(lim, 16));
  QV_TRY(WriteObjectReference(stream, TargetObject));
  QV_TRY(WriteObjectReference(stream, RefObject));
  return WriteValue(stream, TransitionRange);
}

void CLookAtControl::CLookKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberVector3(u"LookDir", &LookDir.x, false);
  visitor.MemberVector3(u"UpDir", &UpDir.x, false);
  visitor.MemberQuaternion(u"Offset", &Offset.x, false);
  visitor.MemberFloat(u"Weight", &Weight, false);
  visitor.MemberFloat(u"Left Constriant", &Left, false);
  visitor.MemberFloat(u"Right Constriant", &Right, false);
  visitor.MemberFloat(u"Up Constriant", &Up, false);
  visitor.MemberFloat(u"Down Constriant", &Down, false);
  visitor.MemberObject(u"RefObject", RefObject);
  visitor.MemberObject(u"TargetObject", TargetObject);
  visitor.MemberInt(u"TransitionRange", &TransitionRange, false);
  CTransitionKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- control

CLookAtControl::CLookAtControl(const CLookAtControl& other)
    : CRTSControl(other), BasicAxis(other.BasicAxis), Keys(other.Keys) {}

Result CLookAtControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLookAtControl>(out); }

Result CLookAtControl::SetKey(const CLookKey& key) {
  QV_TRY(SetSortedKey(Keys, key));
  SetModified(true);
  return QV_OK;
}

Result CLookAtControl::RemoveAllKeys() {
  Keys.clear();
  SetModified(true);
  return QV_OK;
}

// The offset is just stored here; EvaluateRts applies it in front of the aimed world matrix.
Result CLookAtControl::SetOffset(const CVector3<float>& translation, const CQuaternion<float>& rotation) {
  OffsetTranslation = translation;
  OffsetRotation = rotation;
  return QV_OK;
}

// Chooses the keys for time t. BlendWeight stays at -1 when no blend applies, which EvaluateRts
// takes as using the aim in full. A secondary key without a primary means a fade between no aim
// and that key's aim.
Result CLookAtControl::PrepareKeysAt(QVTime t) {
  // The result is reused for a repeated time when a primary key was found. Without one, the choice
  // is made again on each call.
  if (t == CachedTime && PrimaryIndex != -1) return QV_NOTHING;
  CachedTime = t;
  PrimaryIndex = SecondaryIndex = -1;
  BlendWeight = -1.0f;
  // IsChangingAt saves the old pointers before calling this and sets them again from the chosen
  // keys.
  PrimaryTarget = PrimaryReference = SecondaryTarget = SecondaryReference = nullptr;
  std::uint32_t cached = 0, lo = 0, hi = 0;
  float f = 0.0f;
  const std::int32_t code = FindKeyIndexAtTime(t, Keys, cached, f, lo, hi);
  if (code == KS_NO_KEYS) return QV_NOTHING;
  const std::size_t i = lo;
  const CLookKey& k = Keys[i];
  auto inUnit = [](float x) { return x >= 0.0f && x <= 1.0f; };
  // A key without a target releases the aim. For its TransitionRange it fades out the previous
  // key's aim: with the key at 1200 and a range of 600, time 1500 gives g = 0.5. A range of 0
  // gives -1, which fails the range test, so there is no fade.
  if (k.TargetObject == nullptr) {
    float g = k.TransitionRange != 0 ? 1.0f - static_cast<float>(t - k.Time) / static_cast<float>(k.TransitionRange)
                                     : -1.0f;
    if (i > 0 && Keys[i - 1].TargetObject != nullptr && inUnit(g)) {
      SecondaryIndex = static_cast<std::int32_t>(i - 1);
      BlendWeight = k.EvaluateTransition(g);
    } else if (i + 1 < Keys.size() && Keys[i + 1].TargetObject != nullptr) {
      const QVTime n = Keys[i + 1].Time;
      // The fade-in towards the next target starts when its own range begins, but not before the
      // fade-out is over. With this key at 1000 and range 200, and the next at 2000 and range 600,
      // s is max(1200, 1400) = 1400, and time 1700 gives 0.5.
      const QVTime s = std::max<QVTime>(k.Time + k.TransitionRange, n - Keys[i + 1].TransitionRange);
      // If the fade-out lasts up to the next key, no time is left for a fade-in, and the division
      // below would be by zero or less.
      if (s < n) {
        g = 1.0f - static_cast<float>(n - t) / static_cast<float>(n - s);
        if (inUnit(g)) {
          SecondaryIndex = static_cast<std::int32_t>(i + 1);
          BlendWeight = k.EvaluateTransition(g);
        }
      }
    }
  } else if (code == KS_BEFORE_FIRST) {
    // Ahead of the first key the aim fades in over that key's range. With the key at 1000 and a
    // range of 400, time 800 gives 0.5. Earlier than the range no key is chosen and the object is
    // not turned.
    if (k.TransitionRange != 0) {
      const float g = 1.0f - static_cast<float>(k.Time - t) / static_cast<float>(k.TransitionRange);
      if (inUnit(g)) {
        PrimaryIndex = static_cast<std::int32_t>(i);
        BlendWeight = k.EvaluateTransition(g);
      }
    }
  } else {
    PrimaryIndex = static_cast<std::int32_t>(i);
    if (i + 1 < Keys.size()) {
      // If the next key has no target, this one holds its full aim until then, and the fade-out
      // belongs to the next key.
      BlendWeight = 1.0f;
      if (Keys[i + 1].TargetObject != nullptr) {
        const QVTime n = Keys[i + 1].Time;
        SecondaryIndex = static_cast<std::int32_t>(i + 1);
        // Between two targets the blend runs over the whole gap: with keys at 0 and 1000, time 250
        // gives 0.25 before the key's transition curve is applied.
        BlendWeight = k.EvaluateTransition(1.0f - static_cast<float>(n - t) / static_cast<float>(n - k.Time));
      }
    }
  }
  return QV_OK;
}

// Gives the rotation to apply after the object's current world rotation so that it faces the key's
// target. Without a reference object the turn is split into a heading about BasicAxis and a tilt;
// with one, a complete basis is built from the reference's up axis. A key without a target gives
// identity and QV_NOTHING, which callers do not treat as a failure.
Result CLookAtControl::ComputeAim(std::size_t index, CQuaternion<float>& out) const {
  out = Q::Identity();
  if (index >= Keys.size()) return QV_E_INVALID_ARG;
  const CLookKey& k = Keys[index];
  if (k.TargetObject == nullptr) return QV_NOTHING;
  CSpatial* o = GetSpatial();
  if (o == nullptr) return QV_E_INVALID_ARG;
  const M3& WR = o->WorldRotate;
  const V3 P = o->WorldMatrix.GetTranslation();
  const V3 T = k.TargetObject->WorldMatrix.GetTranslation();
  V3 D = Normalised(V3(T.x - P.x, T.y - P.y, T.z - P.z));
  const V3& b = BasicAxis;
  if (k.RefObject == nullptr) {
    // Works in world space. N1 and N2 are the normals of the planes that hold BasicAxis together
    // with the look direction and the target direction, so the angle between them is the heading
    // still to be turned.
    const V3 Lw = RowTimes(k.LookDir, WR);
    const float a1 = AngleBetween(Lw, b);
    // A look direction along BasicAxis spans no plane with it, so the normal is taken from LookDir
    // and UpDir instead.
    V3 N1 = (a1 > 3.1415827f || a1 < 1e-5f) ? RowTimes(Cross(k.LookDir, k.UpDir), WR) : Cross(Lw, b);
    N1 = Normalised(N1);
    const float a2 = AngleBetween(D, b);
    // A target straight along BasicAxis has no heading of its own. Using N1 makes the heading turn
    // zero and leaves the rest to the tilt.
    V3 N2 = (a2 > 3.1415827f || a2 < 1e-5f) ? N1 : Cross(D, b);
    N2 = Normalised(N2);
    Q q1 = RotationBetween(N1, N2, b);
    // Taken before the clamp, so the tilt below is measured as if the heading had been turned in
    // full, even when q1 is then cut short.
    const M3 M1 = MatrixOf(q1);
    // Right is negated because ClampTurn uses the value as the angle itself: with Right at 0.5, a
    // turn of -0.8 becomes -0.5.
    ClampTurn(q1, N1, N2, b, k.Left, -k.Right);
    const V3 Lt = RowTimes(Lw, M1);
    Q q2 = RotationBetween(Lt, D, N2);
    ClampTurn(q2, Lt, D, N2, k.Up, -k.Down);
    Q q = q2 * q1;
    Q weighted;
    // Weight 0 leaves just the key's offset, weight 1 gives the full aim.
    Q::Slerp(weighted, k.Weight, Q::Identity(), q);
    out = weighted * k.Offset;
    return QV_OK;
  }
  // The basis below points its Z row along D. An object that looks along its negative Z axis
  // therefore needs the opposite direction, so that its back axis points away from the target.
  if (k.LookDir.x == 0.0f && k.LookDir.y == 0.0f && k.LookDir.z == -1.0f) D = V3(-D.x, -D.y, -D.z);
  const V3 r0 = WR.Row(0), r1 = WR.Row(1), r2 = WR.Row(2);
  const float w = k.Weight;
  // Weight mixes the object's present Z axis with the target direction: at 0 it keeps its facing,
  // at 1 it faces the target.
  const V3 F = Normalised(V3(w * D.x + (1 - w) * r2.x, w * D.y + (1 - w) * r2.y, w * D.z + (1 - w) * r2.z));
  const V3 Vup = k.RefObject->WorldRotate.Row(1);
  // X is perpendicular to the reference's up axis and F, and Y completes the basis, so Y leans as
  // close to that up axis as the facing allows.
  const V3 X = Normalised(Cross(Vup, F));
  const V3 Y = Normalised(Cross(F, X));
  M3 B(X.x, X.y, X.z, Y.x, Y.y, Y.z, F.x, F.y, F.z);
  // C is the object's current facing, rebuilt from its X and Y rows. The limit is measured as the
  // angle between C and the new facing.
  const V3 C = Normalised(Cross(r0, r1));
  const float lc = std::sqrt(Dot(C, C)) * std::sqrt(Dot(F, F));
  float cosine = lc != 0.0f ? Dot(C, F) / lc : 1.0f;
  // Rounding could otherwise take the value outside the range of acos.
  cosine = std::clamp(cosine, -1.0f, 1.0f);
  const float c = std::acos(cosine);
  // In this branch Left limits the turn in either direction, and Up just switches the limit on.
  if (c > k.Left && k.Up > 0.0f) {
    const float s = Dot(Cross(F, C), Vup) >= 0.0f ? 1.0f : -1.0f;
    // The excess is turned back about the reference's up axis. With Left at 0.5 and c at 0.8, the
    // basis goes back by 0.3, and s picks the direction that leads towards the current facing.
    const float th = (c - k.Left) * s;
    const float kc = std::cos(th), n = std::sin(th), t = 1 - kc;
    // Rotation about Vup by th, laid out for row vectors as in RowTimes, so it is multiplied on
    // the right of B.
    const M3 rot(t * Vup.x * Vup.x + kc, t * Vup.x * Vup.y + n * Vup.z, t * Vup.x * Vup.z - n * Vup.y,
                 t * Vup.x * Vup.y - n * Vup.z, t * Vup.y * Vup.y + kc, t * Vup.y * Vup.z + n * Vup.x,
                 t * Vup.x * Vup.z + n * Vup.y, t * Vup.y * Vup.z - n * Vup.x, t * Vup.z * Vup.z + kc);
    B = B * rot;
  }
  B = MatrixOf(k.Offset) * B;
  M3 inv = M3::Zero();
  if (std::fabs(WR.Determinant()) >= 1e-5f) WR.Inverse(inv);
  // EvaluateRts multiplies the result after the current world rotation. The inverse cancels that
  // rotation, which leaves B as the final orientation.
  Q::FromMatrix3(out, inv * B);
  return QV_OK;
}

Result CLookAtControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CSpatial* o = GetSpatial();
  if (o == nullptr) return QV_E_INVALID_ARG;
  // Has to come before ComputeAim's result is used, because the aim is multiplied onto this
  // control's WorldRotate and WorldMatrix.
  CaptureObjectTransform();
  PrepareKeysAt(time);
  Q q = Q::Identity();
  // The indices are kept between calls while keys can be removed, so they are checked against the
  // current list before use.
  if (PrimaryIndex >= 0 && static_cast<std::size_t>(PrimaryIndex) < Keys.size()) {
    const Result r = ComputeAim(static_cast<std::size_t>(PrimaryIndex), q);
    if (Failed(r)) return r;
  }
  if (SecondaryIndex >= 0 && static_cast<std::size_t>(SecondaryIndex) < Keys.size()) {
    Q q2;
    const Result r = ComputeAim(static_cast<std::size_t>(SecondaryIndex), q2);
    if (Failed(r)) return r;
    Q blended;
    // Without a primary key q is still identity, so this fades between the unaimed pose and the
    // secondary aim.
    Q::Slerp(blended, BlendWeight, q, q2);
    q = blended;
  } else if (BlendWeight >= 0.0f) {
    Q blended;
    Q::Slerp(blended, BlendWeight, Q::Identity(), q);
    q = blended;
  }
  const M3 R = MatrixOf(q);
  WorldRotate = WorldRotate * R;
  // Just the 3x3 part is turned, so the object rotates about its own position and does not swing
  // around the world origin.
  const M3 upper = WorldMatrix.GetMatrix3() * R;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) WorldMatrix(r, c) = upper(r, c);
  CMatrix4<float> O(MatrixOf(OffsetRotation));
  O.SetTranslation(OffsetTranslation);
  // The offset goes in front, so it is applied in the aimed object's own space and follows the
  // turn.
  WorldMatrix = O * WorldMatrix;
  WorldMatrixToLocalTransform(WorldMatrix, *o, Local);
  return QV_OK;
}

Result CLookAtControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  std::uint32_t cached = 0, lo = 0, hi = 0;
  float f = 0.0f;
  // Searches on its own instead of calling PrepareKeysAt, so a depth query for another time does
  // not disturb the cached choice.
  const std::int32_t code = FindKeyIndexAtTime(time, Keys, cached, f, lo, hi);
  if (code == KS_NO_KEYS) return QV_OK;
  if (Keys[lo].TargetObject) Keys[lo].TargetObject->RaiseRtsDepth(time, depth, probe);
  // Before the first key, lo is already the first key, and the one after it has no influence yet.
  if (code != KS_BEFORE_FIRST && lo + 1 < Keys.size() && Keys[lo + 1].TargetObject)
    Keys[lo + 1].TargetObject->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

// Relies on the pointers that IsChangingAt set for the current time. A secondary object equal to
// its primary counterpart is gathered once.
Result CLookAtControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Keys.empty()) return QV_NOTHING;
  if (PrimaryTarget) PrimaryTarget->GatherRtsUpdate(sets, onlyMarked);
  if (PrimaryReference) PrimaryReference->GatherRtsUpdate(sets, onlyMarked);
  if (SecondaryTarget && SecondaryTarget != PrimaryTarget) SecondaryTarget->GatherRtsUpdate(sets, onlyMarked);
  if (SecondaryReference && SecondaryReference != PrimaryReference)
    SecondaryReference->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

// Refreshes the cached targets and references, and reports whether one of the four differs from
// before.
bool CLookAtControl::IsChangingAt(QVTime time) {
  // Must be saved first, because PrepareKeysAt clears these members.
  CSpatial* before[4] = {PrimaryTarget, PrimaryReference, SecondaryTarget, SecondaryReference};
  CSpatial* o = GetSpatial();
  if (o == nullptr || Keys.empty()) {
    // Once the object or the keys are gone, a change is reported a single time, if something had
    // still been cached.
    PrimaryTarget = PrimaryReference = SecondaryTarget = SecondaryReference = nullptr;
    return before[0] || before[1] || before[2] || before[3];
  }
  PrepareKeysAt(time);
  auto at = [&](std::int32_t i) -> const CLookKey* {
    return i >= 0 && static_cast<std::size_t>(i) < Keys.size() ? &Keys[static_cast<std::size_t>(i)] : nullptr;
  };
  const CLookKey* p = at(PrimaryIndex);
  const CLookKey* s = at(SecondaryIndex);
  PrimaryTarget = p ? p->TargetObject : nullptr;
  PrimaryReference = p ? p->RefObject : nullptr;
  SecondaryTarget = s ? s->TargetObject : nullptr;
  SecondaryReference = s ? s->RefObject : nullptr;
  // Targets can move while the same key stays in force, so the update is asked for even when
  // nothing here has changed.
  if (PrimaryTarget || SecondaryTarget) o->ForceUpdateToRoot();
  return before[0] != PrimaryTarget || before[1] != PrimaryReference || before[2] != SecondaryTarget ||
         before[3] != SecondaryReference;
}

void CLookAtControl::SetChangedForClipLoop(bool changed) {
  // With the pointers cleared, the next IsChangingAt sees a change as soon as a key with a target
  // or reference is chosen.
  PrimaryTarget = PrimaryReference = SecondaryTarget = SecondaryReference = nullptr;
  CRTSControl::SetChangedForClipLoop(changed);
}

// ---------------------------------------------------------------- object protocol

Result CLookAtControl::RemapReferences(const CloneMap& map) {
  // Target and reference are remapped separately. An object missing from the map was not cloned,
  // and the key keeps pointing at the original.
  for (CLookKey& k : Keys) {
    if (k.TargetObject)
      if (auto it = map.find(k.TargetObject); it != map.end()) k.TargetObject = ObjectCast<CSpatial>(it->second);
    if (k.RefObject)
      if (auto it = map.find(k.RefObject); it != map.end()) k.RefObject = ObjectCast<CSpatial>(it->second);
  }
  return QV_OK;
}

Result CLookAtControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CLookAtControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CLookAtControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  t->BasicAxis = BasicAxis;
  return QV_OK;
}

Result CLookAtControl::LoadKeys(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 28 + 64));
  // Read into a local list first, so a failed load leaves the current keys untouched. Keys with
  // equal times are accepted.
  std::vector<CLookKey> keys(count);
  for (CLookKey& k : keys) QV_TRY(k.LoadKey(stream, link));
  // Each key's two ids are queued in stored order, so an out-of-order
  // record is refused rather than re-sorted.
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i].Time < keys[i - 1].Time) return QV_E_BAD_DATA;
  Keys = std::move(keys);
  return QV_OK;
}

QV_LOAD_PARTS(CLookAtControl, CRTSControl)

Result CLookAtControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy) {
    if (v <= 200) return QV_E_TOO_NEW;
    if (StoredClassVersion(stream, rtti::CRTSControl) < 202) SlaveMode = SM_CURRENT_WORLD;
    // These layouts return here because they hold neither a BasicAxis nor key times that need the
    // rescaling below.
    if (v < 204) return LoadSeparateRuns(stream, link, v);
  }
  QV_TRY(LoadKeys(stream, link, v));
  // Legacy version 204 has no axis stored, so BasicAxis keeps its present value.
  if (!legacy || v >= 205) QV_TRY(stream.Read(&BasicAxis, 12, 12));
  // Before 206 the key times were scaled by Frequency. Dividing brings them back: 2400 at
  // Frequency 2 becomes 1200.
  if (v < 206 && Frequency != 0.0f) {
    for (CLookKey& k : Keys) k.Time = RoundTicks(static_cast<float>(k.Time) / Frequency);
    // The scale is now part of the key times, so it is reset to keep it from being applied twice.
    if (legacy) Frequency = 1.0f;
  }
  return QV_OK;
}

// Versions 2.01 to 2.03: the key times as a run of their own, then the key
// records; 2.01 and 2.02 follow them with a run of target ids and a run of
// reference ids. Every run must hold one entry per key.
Result CLookAtControl::LoadSeparateRuns(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, v, times, 2, 4));
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // The key records carry no time of their own, so both counts must agree before times[i] can be
  // used for each key.
  if (n != times.size()) return QV_E_BAD_DATA;
  QV_TRY(CheckStreamCount(stream, n, v == 203 ? 64 : 48));
  std::vector<CLookKey> keys(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    CLookKey& k = keys[i];
    k.Time = times[i];
    if (i > 0 && k.Time < keys[i - 1].Time) return QV_E_BAD_DATA;
    QV_TRY(stream.Read(&k.LookDir, 12, 12));
    QV_TRY(stream.Read(&k.UpDir, 12, 12));
    QV_TRY(ReadEulerOffset(stream, k.Offset));
    // The value is not kept, but it lies between the offset and the weight and has to be read
    // past.
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
    QV_TRY(ReadValue(stream, k.Weight));
    float limit = 0.0f;
    QV_TRY(ReadValue(stream, limit));
    k.Left = k.Right = k.Up = k.Down = LegacyLimit(limit);
    // Version 203 stores the two ids inside each key record, so they are queued in pairs. Older
    // versions queue them as two whole runs below, and ResolveReferences makes the same
    // distinction.
    if (v == 203) {
      QV_TRY(ReadI32(stream, k.TransitionType));
      QV_TRY(StreamReadObjectReference64(stream, link));
      QV_TRY(StreamReadObjectReference64(stream, link));
    }
  }
  if (v < 203) {
    // Targets, then references.
    for (int list = 0; list < 2; ++list) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      if (count != n) return QV_E_BAD_DATA;
      QV_TRY(CheckStreamCount(stream, count, v == 201 ? 4 : 8));
      for (std::uint32_t i = 0; i < count; ++i)
        QV_TRY(v == 201 ? StreamReadObjectReference(stream, link) : StreamReadObjectReference64(stream, link));
    }
    // Two more runs of floats are read and discarded, so that the stream ends up after the record.
    for (int list = 0; list < 2; ++list) {
      std::uint32_t count = 0;
      std::vector<float> obsolete;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(ReadArray(stream, obsolete, count));
    }
  }
  Keys = std::move(keys);
  return QV_OK;
}

// Gives keys from old records the fade ranges that newer ones store. It tests TargetObject, so it
// can run just after the references are resolved.
void CLookAtControl::RebuildLegacyFades() {
  // The loop changes times in place, while each step needs the original time of the key before it,
  // so it reads from a copy.
  const std::vector<CLookKey> old = Keys;
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    CLookKey& k = Keys[i];
    if (k.TargetObject != nullptr) {
      // The fade-in fills the whole gap since the previous key. The first key has none before it,
      // so its own time is used, which starts the fade at 0.
      k.TransitionRange = i == 0 ? old[i].Time : old[i].Time - old[i - 1].Time;
    } else if (i > 0 && old[i - 1].TargetObject != nullptr) {
      const QVTime previous = old[i - 1].Time;
      // The old fade-out ran from the previous key up to this one. The key now marks its start, so
      // the gap becomes its range and its time moves forward.
      k.TransitionRange = old[i].Time - previous;
      // The new time is the first whole frame after the previous key. At a frame rate of 30, a
      // previous key at 1000 is frame 5, so this key goes to frame 6, which is 1200.
      const float frame = std::floor(static_cast<float>(previous) * kGlobalFrameRate / 6000.0f) + 1.0f;
      k.Time = RoundTicks(frame * 6000.0f / kGlobalFrameRate);
    } else {
      k.TransitionRange = 0;
    }
  }
  // A fade-out moved forward must not pass the key after it.
  std::stable_sort(Keys.begin(), Keys.end(), [](const CLookKey& a, const CLookKey& b) { return a.Time < b.Time; });
}

Result CLookAtControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  const std::int32_t v = StoredClassVersion(stream, rtti::CLookAtControl);
  auto next = [&] { return ResolveNextReferenceAs<CSpatial>(stream, link); };
  // Up to 202 all targets were queued before all references; later records queue them in pairs per
  // key. Taking them in the wrong pattern would mix targets and references.
  if (v < 203) {
    for (CLookKey& k : Keys) k.TargetObject = next();
    for (CLookKey& k : Keys) k.RefObject = next();
  } else {
    for (CLookKey& k : Keys) {
      k.TargetObject = next();
      k.RefObject = next();
    }
  }
  if (v < 206) RebuildLegacyFades();
  return QV_OK;
}

Result CLookAtControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CLookKey& k : Keys) QV_TRY(k.Save(stream));
  // BasicAxis comes last because LoadOwnPart reads it after the keys.
  return stream.Write(&BasicAxis, 12);
}

void CLookAtControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLookAtControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.MemberVector3(u"Basic Axis", &BasicAxis.x, false);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CLookAtControl::GetMemorySize() const {
  // Counts keys by capacity, so reserved slots are included.
  return CRTSControl::GetMemorySize() + sizeof(CLookAtControl) - sizeof(CRTSControl) +
         Keys.capacity() * sizeof(CLookKey);
}

// Connects a constraint offset control so that its offsets arrive through SetOffset; other kinds
// of object are ignored with QV_NOTHING. The callback holds a plain pointer to this control, so it
// must not be called after the control is destroyed.
Result CLookAtControl::BindDataControl(CTelra* object) {
  auto* offset = ObjectCast<CConstraintOffsetControl>(object);
  if (offset == nullptr) return QV_NOTHING;
  offset->SetOffsetCallback(
      [this](const CVector3<float>& t, const CQuaternion<float>& r) { return SetOffset(t, r); });
  return QV_OK;
}

}  // namespace QV
