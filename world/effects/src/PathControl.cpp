/*
 * Moves an object along paths by time: each key may name a path and a position on it, and
 * evaluation turns the keys around the asked time into two placements and a blend weight J.
 * IsChangingAt picks the current and next path for a time, and GatherInputs and GetRtsState then
 * work from that stored pair, so they depend on it having run. EvaluateRts searches the keys
 * itself, gets its placements from PathSide and writes the world and local transform records.
 * Loading runs in stages: keys are read with their path references pending, ResolveReferences
 * fills in the paths, and PostLoad binds the offset callback. Cloning and copying bind that
 * callback again for the new object.
 */
#include "qv/effects/PathControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/curve/BezierTangent.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"
#include "qv/plugin/PluginRTSControl.h"

namespace QV {
namespace {

// CPathKey::DescribeMembers passes the lengths of these arrays as literals (7, 2 and 11), so
// adding or removing a name means changing the count there too.
const WString kAxisNames[] = {u"XAxis", u"YAxis", u"ZAxis", u"NXAxis", u"NYAxis", u"NZAxis", u"NotSet"};
const WString kLineModeNames[] = {u"Break", u"Unify"};
const WString kTangentNames[] = {u"Beizier",   u"Linear", u"Step", u"EaseIn", u"EaseOut", u"EaseInOut",
                                 u"EaseOutIn", u"Fast",   u"Slow", u"Auto",   u"Smooth"};

// A position past the path's end runs on from its start: the fractional
// part, except that a non-zero whole number is the end.
float WrapPathTime(float s) {
  // For example 2.25 gives 0.25, 2.0 gives 1.0 and -0.25 gives 0.75. Zero is taken out first
  // because the whole-number rule below would turn it into the end of the path.
  if (s == 0.0f) return 0.0f;
  const float whole = std::floor(s);
  return s == whole ? 1.0f : s - whole;
}

// Lookups expect a fraction of the path's length.
float ClampToPath(float s) { return std::clamp(s, 0.0f, 1.0f); }

// The weight of a blend window; a window of length zero is already over.
float WindowWeight(std::int64_t into, QVTime length) {
  // The weight is the share of the object's own transform: 0 is fully on the path, 1 fully off it.
  // The length test also keeps the division from a zero divisor.
  return length > 0 ? static_cast<float>(into) / static_cast<float>(length) : 1.0f;
}

// Transition types that move the position between two keys on the same path. For a type that fails
// this test, other than TT_NONE, EvaluateRts holds the first key's position until the next key.
bool EasesAlongPath(std::int32_t type) {
  return type == TT_LINEAR || (type >= TT_EASE_OUT && type <= TT_EASE_IN_OUT) ||
         (type >= TT_EASE_IN_BACK && type <= TT_EASE_IN_OUT_BOUNCE);
}

CMatrix3<float> RotationMatrix(const CQuaternion<float>& q) {
  CMatrix3<float> m;
  q.ToMatrix3(m);
  return m;
}

}  // namespace

// ---------------------------------------------------------------- key

// A key's stored fields after its path's id, later ones by the key version
// that added them.
const TFieldTable<CPathControl::CPathKey>& CPathControl::CPathKey::KeyFields() {
  using K = CPathKey;
  // Built once, on first use, and shared by LoadKey and Save, so a field added here takes part in
  // both. A new field needs a Since with the key version that brings it in, or older streams would
  // be read as if they held it.
  static const TFieldTable<K> table(nullptr, {
      Field<&K::PathTime>(u"PathTime"),
      Field<&K::AlignAxis>(u"AlignAxis"),
      Field<&K::UpAxis>(u"UpAxis").Since(102),
      Field<&K::Follow>(u"Follow"),
      Field<&K::FollowTerrain>(u"FollowTerrain"),
      Field<&K::TransitionLength>(u"TransitionLength").Since(101),
      Field<&K::TangentLineMode>(u"TangentLineMode").Since(103),
      Field<&K::TangentInType>(u"TangentInType").Since(103),
      Field<&K::TangentInAngle>(u"TangentInAngle").Since(103),
      Field<&K::TangentInWeight>(u"TangentInWeight").Since(103),
      Field<&K::TangentOutType>(u"TangentOutType").Since(103),
      Field<&K::TangentOutAngle>(u"TangentOutAngle").Since(103),
      Field<&K::TangentOutWeight>(u"TangentOutWeight").Since(103),
  });
  return table;
}

// Reads in the order Save writes: the transition key part, the key version, the path reference,
// then the table's fields. RefPath is not set here; the reference stays pending in the link until
// ResolveReferences.
Result CPathControl::CPathKey::LoadKey(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CPathControlCPathKey, v));
  QV_TRY(StreamReadObjectReference64(stream, link));
  // The table does not read this field for such versions, so it gets a defined value before the
  // conversion below, which runs for these versions too.
  if (v < 101) TransitionLength = 0;
  QV_TRY(KeyFields().Read(stream, *this, v));
  // Versions 101 to 103 stored the length in the legacy time unit; from 104 on it is already in
  // ticks and must not be converted again.
  if (v < 104) ConvertLegacyTimeToTicks(TransitionLength);
  if (v < 103) {
    // Older keys moved linearly by the transition; the tangent curve with
    // linear tangents does the same.
    if (TransitionType == TT_LINEAR) TransitionType = TT_NONE;
    TangentInType = TangentOutType = Linear;
  }
  return QV_OK;
}

// The path is written as a reference, not as an object. Any change of order here has to be matched
// in LoadKey.
Result CPathControl::CPathKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CPathControlCPathKey));
  QV_TRY(WriteObjectReference(stream, RefPath.Get()));
  return KeyFields().Write(stream, *this);
}

void CPathControl::CPathKey::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberText(u"RefPath", RefPath ? RefPath->GetName() : WString());
  visitor.MemberFloat(u"PathTime", &PathTime, false);
  visitor.MemberEnum(u"AlignAxis", &AlignAxis, kAxisNames, 7, false);
  visitor.MemberBool(u"Follow", &Follow, false);
  visitor.MemberBool(u"FollowTerrain", &FollowTerrain, false);
  visitor.MemberInt(u"TransitionLength", &TransitionLength, false);
  visitor.MemberEnum(u"TangentLineMode", &TangentLineMode, kLineModeNames, 2, false);
  visitor.MemberEnum(u"TangentInType", &TangentInType, kTangentNames, 11, false);
  visitor.MemberFloat(u"TangentInAngle", &TangentInAngle, false);
  visitor.MemberFloat(u"TangentInWeight", &TangentInWeight, false);
  visitor.MemberEnum(u"TangentOutType", &TangentOutType, kTangentNames, 11, false);
  visitor.MemberFloat(u"TangentOutAngle", &TangentOutAngle, false);
  visitor.MemberFloat(u"TangentOutWeight", &TangentOutWeight, false);
  DescribeTransition(visitor);
}

bool CPathControl::PathState::IsSameState(const ControlState* other) const {
  // The kind has to be checked before the static_cast, which does no check of its own.
  if (other == nullptr || other->GetKind() != kKind) return false;
  const auto* o = static_cast<const PathState*>(other);
  return o->Current == Current && o->Next == Next;
}

// ---------------------------------------------------------------- keys and offset

Result CPathControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPathControl>(out); }

// The modified flag is set only when the key was stored; a failure returns before it.
Result CPathControl::SetKey(const CPathKey& key) {
  QV_TRY(SetSortedKey(Keys, key));
  SetModified(true);
  return QV_OK;
}

// The stored path pair is left alone here. The next IsChangingAt finds no keys, drops the pair and
// returns true if it held a path, so the removal is still seen as a change.
Result CPathControl::RemoveAllKeys() {
  Keys.clear();
  SetModified(true);
  return QV_OK;
}

// Only the transform is kept; the three matrices are ignored because evaluation derives what it
// needs from OffsetLocal.
Result CPathControl::SetOffsetLocal(const CTransform<float>& offset, const CMatrix3<float>&, const CMatrix3<float>&,
                                    const CMatrix4<float>&) {
  OffsetLocal = offset;
  return QV_OK;
}

// Does nothing unless the attached control is a plug-in control. The callback belongs to one
// particular object, so a clone or copy must bind its own.
void CPathControl::BindOffsetCallback() {
  auto* plugin = ObjectCast<CPluginRTSControl>(GetControl());
  if (plugin == nullptr) return;
  // The plug-in control may outlive this control: it reaches it through a
  // watched pointer.
  CWatchedPointer<CPathControl> self(this);
  plugin->SetOffsetCallback([self](const CTransform<float>& t, const CMatrix3<float>& s, const CMatrix3<float>& r,
                                   const CMatrix4<float>& m) -> Result {
    // Once this control is gone the watched pointer is null, and the callback answers QV_NOTHING
    // instead of touching it.
    return self ? self->SetOffsetLocal(t, s, r, m) : QV_NOTHING;
  });
}

// ---------------------------------------------------------------- evaluation

// A point on a key's path at a fraction of its length, with the rotation
// O x W x F (the offset's rotation, the object's world rotation and the
// key's follow rotation, which replaces the world rotation).
Result CPathControl::PathSide(const CPathKey& key, float fraction, const CSpatial& object, Side& out) const {
  // The caller must have checked that the key has a path, as the reference is dereferenced without
  // a test.
  const CPath& path = *key.RefPath;
  CVector3<float> direction;
  CQuaternion<float> up;
  QV_TRY(path.GetWorldFrameAtLength(ClampToPath(fraction), out.Position, direction, up));
  CMatrix3<float> follow = CMatrix3<float>::Identity();
  if (key.Follow) {
    CQuaternion<float> f;
    if (path.ProjectToTerrain)
      CPath::ComputeYawAlignRotation(f, direction, up, key.AlignAxis, key.FollowTerrain);
    else
      path.ComputeAlignRotation(f, direction, up, key.AlignAxis, key.UpAxis, true);
    // The inverse of the object's world rotation is put into the follow rotation so that it
    // cancels WorldRotate in the product below. Without Follow the identity stays, and the result
    // is the offset's rotation with the object's own.
    CQuaternion<float> world, inverse;
    CQuaternion<float>::FromMatrix3(world, object.WorldRotate);
    CQuaternion<float>::Inverse(inverse, world);
    follow = RotationMatrix(f * inverse);
  }
  const CMatrix3<float> R = RotationMatrix(OffsetLocal.Rotate) * object.WorldRotate * follow;
  CQuaternion<float>::FromMatrix3(out.Rotation, R);
  return QV_OK;
}

// Chooses p1, p2 and J from where the time falls among the keys, then blends and writes the
// records once at the end. Any case that sets no placement ends in CaptureObjectTransform, as do
// an empty key list and a missing object.
Result CPathControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CSpatial* o = GetSpatial();
  if (Keys.empty() || o == nullptr) {
    CaptureObjectTransform();
    return QV_OK;
  }
  // The object's own world placement, the far end of every blend window.
  Side own;
  own.Position = o->WorldMatrix.GetTranslation();
  CQuaternion<float>::FromMatrix3(own.Rotation, o->WorldRotate);

  std::uint32_t lo = 0, hi = 0;
  float f = 0.0f;
  const std::int32_t code = FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
  Side p1, p2 = own;
  float J = 0.0f;
  bool placed = false;
  // A 64-bit copy, so that the differences with key times below are taken in 64 bits.
  const std::int64_t t = time;
  // Blends from the object's own transform onto (or back from) a key's path.
  auto window = [&](const CPathKey& onPath, float weight) -> Result {
    QV_TRY(PathSide(onPath, onPath.PathTime, *o, p1));
    p2 = own;
    J = weight;
    placed = true;
    return QV_OK;
  };
  // Rests fully on the path: with J at 0 the blend yields p1, whatever p2 holds.
  auto sit = [&](const CPathKey& key, float s) -> Result {
    QV_TRY(PathSide(key, WrapPathTime(s), *o, p1));
    J = 0.0f;
    placed = true;
    return QV_OK;
  };
  // Blends off the path of the key before index i (when it has one).
  auto offPrevious = [&](std::uint32_t i, bool inclusive) -> Result {
    // Here key i has no path and its TransitionLength is the time taken to leave the path of key i
    // - 1. With a length of 100 and 25 ticks gone, the weight is 0.25, a quarter of the way back
    // to the object's own transform. When the window is over, nothing is placed.
    if (i == 0 || !Keys[i - 1].RefPath) return QV_OK;
    const CPathKey& k = Keys[i];
    const std::int64_t into = t - k.Time;
    // The two forms differ only at the exact end of the window: inclusive still blends there, with
    // weight 1, while exclusive leaves the object to be captured.
    if (inclusive ? into <= k.TransitionLength : into < k.TransitionLength)
      return window(Keys[i - 1], WindowWeight(into, k.TransitionLength));
    return QV_OK;
  };

  if (code == KS_BEFORE_FIRST) {
    // The approach to the first key is counted backwards. With the key at 1000, a length of 400
    // and a time of 900, the weight is 100 / 400 = 0.25, so the object is three quarters of the
    // way onto the path; before 600 it keeps its own transform.
    const CPathKey& first = Keys.front();
    if (first.RefPath && first.Time - t <= first.TransitionLength)
      QV_TRY(window(first, WindowWeight(first.Time - t, first.TransitionLength)));
  } else if (code == KS_AFTER_LAST) {
    // After the last key the object stays at that key's point for good, or, if the key has no
    // path, finishes leaving the previous key's path.
    const CPathKey& last = Keys.back();
    if (last.RefPath) QV_TRY(sit(last, last.PathTime));
    else QV_TRY(offPrevious(static_cast<std::uint32_t>(Keys.size() - 1), true));
  } else {
    const CPathKey& A = Keys[lo];
    const CPathKey& B = Keys[hi];
    CPath* pa = A.RefPath;
    CPath* pb = B.RefPath;
    // Both keys on one path: the object travels along it between their positions instead of
    // blending two points in a straight line.
    if (pa != nullptr && pa == pb) {
      float s = A.PathTime;
      // With a single key on both sides the time span would be zero, so the division is skipped
      // and the key's own position stands.
      if (lo != hi) {
        const float u = static_cast<float>(t - A.Time) / static_cast<float>(std::int64_t(B.Time) - A.Time);
        const float span = B.PathTime - A.PathTime;
        // Without a transition type the tangents shape the motion. A Step tangent on either side
        // facing this segment holds the first key's position until the second key.
        if (B.TransitionType == TT_NONE) {
          if (A.TangentOutType != Step && B.TangentInType != Step) {
            const float out0[2] = {A.TangentOutAngle, A.TangentOutWeight};
            const float in1[2] = {B.TangentInAngle, B.TangentInWeight};
            s = static_cast<float>(EvaluateBezierSegment(A.Time, A.PathTime, out0, B.Time, B.PathTime, in1,
                                                         static_cast<double>(t)));
          }
        } else if (EasesAlongPath(B.TransitionType)) {
          // From 0.2 to 0.8 with a curve value of 0.5 this gives 0.2 + 0.6 * 0.5 = 0.5.
          s = A.PathTime + span * EvaluateTransitionCurve(u, B.TransitionType, B.TransitionStrength);
        }
      }
      // The position may lie beyond 1, and sit wraps it: going from 0.5 to 1.5, a curve value of
      // 0.75 gives 1.25, which lands at 0.25 on the next lap.
      QV_TRY(sit(A, s));
    } else if (pa == nullptr && pb == nullptr) {
      // Neither key has a path, but the key before them may, and the object can still be on its
      // way off it.
      QV_TRY(offPrevious(lo, false));
    } else if (pa != nullptr && pb != nullptr) {
      // Two different paths: each key's point is fixed, and the object crosses from one to the
      // other by the second key's transition. The clamp keeps a curve that overshoots from
      // carrying it past either point.
      QV_TRY(PathSide(A, WrapPathTime(A.PathTime), *o, p1));
      QV_TRY(PathSide(B, WrapPathTime(B.PathTime), *o, p2));
      J = std::clamp(B.EvaluateTransition(f), 0.0f, 1.0f);
      placed = true;
    } else if (pa != nullptr) {
      // The object stays on the path right up to the next key. Leaving it starts only at that
      // key's time, in the branches that call offPrevious.
      QV_TRY(sit(A, A.PathTime));
    } else if (t < B.Time && B.Time - t <= B.TransitionLength) {
      QV_TRY(window(B, WindowWeight(B.Time - t, B.TransitionLength)));
    } else {
      // Reached when the approach to B has not begun. The approach is tested first, so where the
      // two windows overlap it wins over leaving the earlier path.
      QV_TRY(offPrevious(lo, true));
    }
  }
  if (!placed) {
    CaptureObjectTransform();
    return QV_OK;
  }

  const CVector3<float> position = p1.Position + (p2.Position - p1.Position) * J;
  CQuaternion<float> rotation;
  CQuaternion<float>::Slerp(rotation, J, p1.Rotation, p2.Rotation);

  // World records: the rotation with the object's world scale, placed at
  // the position plus the offset, divided by the share ratio.
  CMatrix4<float> offset = OffsetLocal.GetMatrix();
  // The translation is taken out because it is added to the position below; left in, it would be
  // applied twice.
  offset.SetTranslation(CVector3<float>(0, 0, 0));
  const CMatrix3<float> R = RotationMatrix(rotation);
  WorldRotate = R;
  WorldMatrix = CMatrix4<float>(R * o->WorldScale);
  const CVector3<float> at = position + OffsetLocal.Translate;
  // A ratio of zero counts as 1, which avoids dividing by zero. The whole position is divided, not
  // just the offset: 10 with a ratio of 2 becomes 5.
  auto ratio = [](float r) { return r != 0.0f ? r : 1.0f; };
  WorldMatrix.SetTranslation(
      CVector3<float>(at.x / ratio(ShareRatio.x), at.y / ratio(ShareRatio.y), at.z / ratio(ShareRatio.z)));
  WorldMatrix = offset * WorldMatrix;
  WorldScale = o->WorldScale * offset.GetMatrix3();

  // Local record: the object's own, with the rotation, translation and
  // scale of the world matrix taken back into the parent's space.
  Local = o->Local;
  CMatrix4<float> local = WorldMatrix;
  RemoveParentWorld(local, o->GetParent(), o->Inherited);
  CMatrix3<float> rot;
  CVector3<float> translation, scale;
  DecomposeMatrix4(local, rot, translation, scale);
  CQuaternion<float>::FromMatrix3(Local.Rotate, rot);
  Local.Translate = translation;
  Local.Scale = scale;
  return QV_OK;
}

Result CPathControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  if (Keys.empty() || time < Keys.front().Time) return QV_OK;
  // The search gets a copy of the index, so this query leaves LastIndex as it was.
  std::uint32_t cached = LastIndex, lo = 0, hi = 0;
  float f = 0.0f;
  FindKeyIndexAtTime(time, Keys, cached, f, lo, hi);
  if (CPath* p = Keys[lo].RefPath) p->RaiseRtsDepth(time, depth, probe);
  // When both indices name the same key, its path is asked only once.
  if (hi != lo)
    if (CPath* p = Keys[hi].RefPath) p->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

Result CPathControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Keys.empty()) return QV_OK;
  if (CurrentPath) CurrentPath->GatherRtsUpdate(sets, onlyMarked);
  // A path that is both current and next is gathered once.
  if (NextPath && NextPath.Get() != CurrentPath.Get()) NextPath->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

bool CPathControl::IsChangingAt(QVTime time) {
  // The earlier pair is kept only to be compared at the end; these pointers are not dereferenced.
  CPath* current = CurrentPath;
  CPath* next = NextPath;
  CSpatial* o = GetSpatial();
  if (o == nullptr || Keys.empty()) {
    CurrentPath = nullptr;
    NextPath = nullptr;
    return current != nullptr || next != nullptr;
  }
  std::uint32_t lo = 0, hi = 0;
  float f = 0.0f;
  FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
  CurrentPath = Keys[lo].RefPath.Get();
  NextPath = Keys[hi].RefPath.Get();
  // Done whenever a path is in play, even if the pair is unchanged, since the object may move
  // along a path without changing to another. The return value reports only a change of the pair.
  if (CurrentPath || NextPath) o->ForceUpdateToRoot();
  return CurrentPath.Get() != current || NextPath.Get() != next;
}

// Yields null when the allocation fails. The state holds just the two paths, so IsSameState does
// not notice movement along one path.
ControlState* CPathControl::GetRtsState() { return new (std::nothrow) PathState(CurrentPath, NextPath); }

void CPathControl::SetChangedForClipLoop(bool changed) {
  // Forgetting the pair makes the next IsChangingAt report a change if it finds a path, even the
  // same one as before.
  CurrentPath = nullptr;
  NextPath = nullptr;
  CRTSControl::SetChangedForClipLoop(changed);
}

// ---------------------------------------------------------------- object protocol

Result CPathControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CRTSControl::RemapReferences(map));
  for (CPathKey& k : Keys) {
    if (!k.RefPath) continue;
    auto it = map.find(k.RefPath.Get());
    // Paths absent from the map were not cloned, so the key goes on sharing the original path.
    if (it != map.end()) k.RefPath = ObjectCast<CPath>(it->second);
  }
  // Has to follow the base class's remapping, so that GetControl is asked only after that has run.
  BindOffsetCallback();
  return QV_OK;
}

Result CPathControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPathControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CRTSControl::CloneWithMap(out, map, context);
  // A failure or QV_NOTHING is handed on as it is, without binding.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (auto* clone = ObjectCast<CPathControl>(out.Get())) clone->BindOffsetCallback();
  return r;
}

Result CPathControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CPathControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  // A copy onto itself leaves the keys untouched.
  if (t != this) t->Keys = Keys;
  t->ShareRatio = ShareRatio;
  t->OffsetLocal = OffsetLocal;
  // The cached index referred to the target's former keys, so the search starts afresh.
  t->LastIndex = 0;
  t->BindOffsetCallback();
  return QV_OK;
}

Result CPathControl::LoadKeyList(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The shortest stored key (the oldest layout) bounds the count.
  QV_TRY(CheckStreamCount(stream, count, CTransitionKey().GetDiskSize() + 26));
  std::vector<CPathKey> keys(count);
  // Each key leaves one path reference in the link, in key order. The keys are read into a local
  // vector, so a failure part way leaves Keys as it was.
  for (CPathKey& k : keys) QV_TRY(k.LoadKey(stream, link));
  Keys = std::move(keys);
  return QV_OK;
}

// Class version 1.00: key times of their own (milliseconds), then the keys'
// paths and settings.
Result CPathControl::LoadOldKeys(CIoStream& stream, CMemberLink& link) {
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, 100, times, 1, 1));
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 26));
  std::vector<CPathKey> keys(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    CPathKey& k = keys[i];
    // A key without a time of its own takes the last one read.
    k.Time = times.empty() ? 0 : times[std::min<std::size_t>(i, times.size() - 1)];
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadValue(stream, k.PathTime));
    QV_TRY(ReadI32(stream, k.TransitionType));
    QV_TRY(ReadI32(stream, k.AlignAxis));
    QV_TRY(ReadBool8(stream, k.Follow));
    QV_TRY(ReadBool8(stream, k.FollowTerrain));
  }
  Keys = std::move(keys);
  return QV_OK;
}

QV_LOAD_PARTS(CPathControl, CRTSControl)

Result CPathControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy && StoredClassVersion(stream, rtti::CRTSControl) < 202) SlaveMode = SM_CURRENT_WORLD;
  // Only class version 100 keeps times and settings in separate lists; the others store whole
  // keys.
  if (legacy && v == 100) QV_TRY(LoadOldKeys(stream, link));
  else QV_TRY(LoadKeyList(stream, link));
  if (legacy && v < 102) {
    // Versions before 102 hold no ratio. Ones leave the position unchanged when EvaluateRts
    // divides by it.
    ShareRatio = CVector3<float>(1, 1, 1);
    return QV_OK;
  }
  return ReadValue(stream, ShareRatio);
}

Result CPathControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  // Takes one reference per key in the order they were read, after the base class has taken its
  // own. Reordering the keys between loading and this step would give them each other's paths.
  for (CPathKey& k : Keys) k.RefPath = ResolveNextReferenceAs<CPath>(stream, link);
  return QV_OK;
}

Result CPathControl::PostLoad(CIoStream& stream) {
  QV_TRY(CRTSControl::PostLoad(stream));
  // Comes last, after the base class has finished its part of the loading.
  BindOffsetCallback();
  return QV_OK;
}

// The order count, keys, ratio is the one LoadOwnPart reads back. OffsetLocal and the cached index
// are not written here.
Result CPathControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CPathKey& k : Keys) QV_TRY(k.Save(stream));
  return WriteValue(stream, ShareRatio);
}

void CPathControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPathControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  ReportItemGroups(visitor, Keys);
  visitor.MemberVector3(u"ShareRatio", &ShareRatio.x, false);
  ReportTransform(visitor, u"OffsetLocal", OffsetLocal);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CPathControl::GetMemorySize() const {
  // The base class already counts its own size, so only the difference is added. Capacity is used
  // instead of size because reserved but unused key slots take memory too.
  return CRTSControl::GetMemorySize() + (sizeof(CPathControl) - sizeof(CRTSControl)) +
         Keys.capacity() * sizeof(CPathKey);
}

}  // namespace QV
