/*
 * Computes how strongly the springs of a CSpringData act over time and writes that weight to the
 * data. Evaluation and output are separate: EvaluateRts fills State and ActiveWeight, and ApplyRts
 * passes them to the controlled object. The key control derives both from on/off keys with fade
 * ranges. The clip control finds the clip in force, evaluates its source at a converted local time
 * and takes over or mixes the source's result, and sources may themselves be clip controls. The
 * last function registers the creators of the spring and physics classes.
 */
#include "qv/physics/SpringStateControls.h"

#include <cmath>
#include <mutex>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXConstraint.h"
#include "qv/physics/PhysXShapeData.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/PhysicsData.h"
#include "qv/physics/RigidData.h"
#include "qv/physics/RigidStateControl.h"
#include "qv/physics/RopeConstraintControl.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/physics/SoftBodyControl.h"
#include "qv/physics/SoftBodyData.h"
#include "qv/physics/SpringControl.h"
#include "qv/physics/SpringData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- base

Result CSpringStateBaseControl::ApplyRts() {
  if (!Active) return QV_NOTHING;
  auto* data = ObjectCast<CSpringData>(GetControlledObject());
  if (data == nullptr) return QV_E_INVALID_ARG;
  // Any state but SPS_NORMAL switches the springs off, whatever the weight says. Negative weights
  // become 0, while there is no upper limit.
  data->ActiveWeight = State == SPS_NORMAL ? (ActiveWeight < 0.0f ? 0.0f : ActiveWeight) : 0.0f;
  return QV_OK;
}

Result CSpringStateBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpringStateBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->State = State;
  t->ActiveWeight = ActiveWeight;
  return QV_OK;
}

QV_LOAD_PARTS(CSpringStateBaseControl, CDataControl)

// The class adds nothing to the stream.
Result CSpringStateBaseControl::LoadOwnPart(CIoStream&, CMemberLink&, std::int32_t, bool) { return QV_OK; }

Result CSpringStateBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  const Result r = CDataControl::Save(stream, progress);
  // Turns other successful answers of the base, such as QV_NOTHING, into QV_OK.
  return Failed(r) ? r : QV_OK;
}

void CSpringStateBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kStates[] = {u"SPS_NOT_SET", u"SPS_INITIAL_OFF", u"SPS_NORMAL"};
  visitor.BeginGroup(u"CSpringStateBaseControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Active Weight", &ActiveWeight, true);
  visitor.MemberEnum(u"State", &State, kStates, 3, true);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CSpringStateBaseControl::GetMemorySize() const { return CDataControl::GetMemorySize() + 8; }

// ---------------------------------------------------------------- key

Result CSpringStateKeyControl::CSpringKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CSpringStateKeyControlCSpringKey, v));
  QV_TRY(ReadBool8(stream, On));
  QV_TRY(ReadI32(stream, TransitionRange));
  // Ranges of 1.0 keys are milliseconds.
  if (v <= 100) ConvertLegacyTimeToTicks(TransitionRange);
  return QV_OK;
}

Result CSpringStateKeyControl::CSpringKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CSpringStateKeyControlCSpringKey));
  QV_TRY(WriteBool8(stream, On));
  return WriteValue(stream, TransitionRange);
}

void CSpringStateKeyControl::CSpringKey::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberBool(u"On", &On, false);
  visitor.MemberInt(u"TransitionRange", &TransitionRange, false);
}

Result CSpringStateKeyControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CSpringStateKeyControl>(out);
}

// Keeps Keys sorted by time, which EvaluateKeys relies on. A key at a time already present
// overwrites On and TransitionRange of the stored one instead of adding a second. On a target
// without a playing update, each key lands on time 0, so they replace one another.
Result CSpringStateKeyControl::SetKey(CSpringKey key) {
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  QV_TRY(SetSortedKey(
      Keys, key,
      [](CSpringKey& stored, const CSpringKey& k) {
        stored.On = k.On;
        stored.TransitionRange = k.TransitionRange;
      },
      [](CSpringKey&) {}));
  SetModified(true);
  return QV_OK;
}

namespace {

// The difference is taken in 64 bits before the conversion to float. The callers make sure that
// `den` is above 0.
float Ratio(std::int64_t num, std::int64_t den) { return static_cast<float>(num) / static_cast<float>(den); }

}  // namespace

// An "on" key holds weight 1 from its time until the next key. An "off" key fades out after its
// time, over its range, while an "on" key fades in before its time. Keys must be sorted. With no
// keys the state stays SPS_NOT_SET.
void CSpringStateKeyControl::EvaluateKeys(QVTime t) {
  State = SPS_NOT_SET;
  ActiveWeight = 0.0f;
  const std::size_t n = Keys.size();
  if (n == 0) return;
  // L: the last key at or before t; key 0 before the first key.
  std::size_t L = 0;
  while (L + 1 < n && Keys[L + 1].Time <= t) ++L;
  const CSpringKey& k = Keys[L];
  // Widened to 64 bits so that sums of times and ranges can't overflow.
  const std::int64_t a = k.Time, r = k.TransitionRange, T = t;
  if (T < a) {
    // Before the first key: an "on" key fades in over its range.
    if (k.On && r > 0 && T >= a - r) {
      State = SPS_NORMAL;
      ActiveWeight = Ratio(T - (a - r), r);
    }
    return;
  }
  // From here on the weight is still 0, so a plain return means "set, but without effect".
  State = SPS_NORMAL;
  if (k.On) {
    ActiveWeight = 1.0f;
    return;
  }
  // A fade-out needs something to fade from: after another "off" key the weight stays 0.
  const bool previousOn = L > 0 && Keys[L - 1].On;
  const bool between = L + 1 < n;
  // For an "off" key at 1000 with range 400 after an "on" key, t = 1100 gives 1 - 100 / 400 =
  // 0.75. The test T == a catches the key's own time when the range is 0 or less. The end of the
  // range belongs to the fade only if no key follows.
  if (T < a + r || (T == a + r && !between) || T == a) {
    // Inside the fade-out of an "off" key; a range of 0 or less switches
    // off at once.
    if (L == 0)
      State = SPS_INITIAL_OFF;
    else if (previousOn && r > 0)
      ActiveWeight = 1.0f - Ratio(T - a, r);
    return;
  }
  // After a last "off" key the weight stays 0 for good.
  if (!between) return;
  // After the fade-out: the next "on" key fades in, not before the fade-out
  // ended.
  const CSpringKey& next = Keys[L + 1];
  const std::int64_t b = next.Time, q = next.TransitionRange;
  if (next.On && T >= b - q) {
    // With the fade-out ending at 1400 and an "on" key at 2000 with range 1200, the fade-in would
    // start at 800 but is held back to 1400. At t = 1700 the weight is 300 / 600 = 0.5.
    const std::int64_t s = std::max(b - q, a + r);
    // The divisor is above 0: s is at most T here, and T lies before b because L is the last key
    // at or before t.
    ActiveWeight = Ratio(T - s, b - s);
  }
}

Result CSpringStateKeyControl::EvaluateRts(QVTime time) {
  if (!Active) return QV_NOTHING;
  const Result r = CControl::EvaluateRts(time);
  if (Failed(r)) return r;
  // Only the members change here. The data sees the new weight when ApplyRts runs.
  EvaluateKeys(time);
  return QV_OK;
}

Result CSpringStateKeyControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSpringStateKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpringStateBaseControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpringStateKeyControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

QV_LOAD_PARTS(CSpringStateKeyControl, CSpringStateBaseControl)

Result CSpringStateKeyControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadKeyArray(stream, Keys);
}

Result CSpringStateKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpringStateBaseControl::Save(stream, progress));
  // The count comes first and the keys follow in time order, as they are kept in memory.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CSpringKey& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CSpringStateKeyControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpringStateKeyControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Weight Keys");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.BeginList(u"Weight Keys", static_cast<std::int32_t>(Keys.size()));
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CSpringStateBaseControl::DescribeMembers(visitor);
}

std::uint64_t CSpringStateKeyControl::GetMemorySize() const {
  return CSpringStateBaseControl::GetMemorySize() + 32;
}

// ---------------------------------------------------------------- clip

CSpringStateClipControl::CSpringStateClipControl(const CSpringStateClipControl& other)
    : CSpringStateBaseControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
  // Keys refer to their sources by index. The layers are not copied here, so the new object has
  // keys before it has sources for them.
  Keys = other.Keys;
}

Result CSpringStateClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CSpringStateClipControl>(out);
}

// Maps the time since the clip key's start to the source's own time, with speed, loops, reversal
// and warp applied. For length 1000, Frequency 1 and LoopCount 2, d = 1300 gives 300, or 700 when
// reversed. After the last loop the time runs on: d = 2500 gives 1500, or -500 when reversed.
QVTime CSpringStateClipControl::ToClipLocalTime(QVTime d, const CClipKey& k) const {
  const QVTime b = RoundTicks(static_cast<float>(d) * k.Frequency);
  const QVTime l = GetClipLength(k, nullptr);
  // With no length there is nothing to loop or reverse, and the division below would fail.
  if (l == 0) return b;
  const float L = static_cast<float>(l);
  const QVTime n = RoundTicks(L * k.LoopCount);
  const float x = static_cast<float>(b) / L;
  // Using floor keeps the fraction in the range from 0 to 1 for negative values as well.
  const float frac = x - std::floor(x);
  float e = 0.0f;
  if (!k.Reverse) {
    // Time before the key's start isn't looped. It stays negative, so a source can still fade in
    // ahead of its first key.
    if (b < 0)
      e = x;
    else if (b < n)
      e = frac;
    else
      e = k.LoopCount != 0.0f ? static_cast<float>(std::int64_t(b) - n) / L + 1.0f : frac;
  } else {
    // Reversed playback runs from the clip's end, so a time before the start lies beyond that end.
    if (b < 0)
      e = -x + 1.0f;
    else if (b < n)
      e = 1.0f - frac;
    else
      e = k.LoopCount != 0.0f ? -static_cast<float>(std::int64_t(b) - n) / L : 1.0f - frac;
  }
  // The warp applies within one pass. Times outside the clip are passed on linearly.
  if (e >= 0.0f && e < 1.0f) e = EvaluateTimeWarpCurve(e, k.TimeWarpType, k.TimeWarpStrength);
  return RoundTicks(L * e);
}

// Answers QV_NOTHING with a null child if the index is out of range or the source isn't a spring
// state control. Callers must test the child, not just the result.
Result CSpringStateClipControl::EvaluateChild(std::size_t i, QVTime t, CSpringStateBaseControl*& child) {
  child = nullptr;
  if (i >= Keys.size()) return QV_NOTHING;
  const CClipKey& k = Keys[i];
  child = ObjectCast<CSpringStateBaseControl>(SourceOf(k));
  if (child == nullptr) return QV_NOTHING;
  // The offset is formed in 64 bits, and the key's own speed and loops apply before the child sees
  // the time.
  return child->UpdateRts(ToClipLocalTime(TickSum(std::int64_t(t) - k.Time), k));
}

Result CSpringStateClipControl::EvaluateRts(QVTime time) {
  if (!Active) return QV_NOTHING;
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  std::uint32_t lo = 0, hi = 0;
  QVTime remaining = 0;
  // The index found last time is handed in as the starting point for the search.
  const std::int32_t code = FindClipKeyAtTime(time, CachedIndex, lo, hi, remaining);
  if (code == CS_NO_KEYS) {
    State = SPS_NOT_SET;
    ActiveWeight = 0.0f;
    return QV_NOTHING;
  }
  CachedIndex = lo;
  CSpringStateBaseControl* child = nullptr;
  // Before the first key, clip 0 is evaluated with a negative offset, which lets its first "on"
  // key fade in early. The first clip's result is taken as it stands, without mixing. If it has no
  // usable source, the previous state and weight remain.
  if (code == CS_BEFORE_FIRST || lo == 0) {
    QV_TRY(EvaluateChild(0, time, child));
    if (child != nullptr) {
      State = child->State;
      ActiveWeight = child->ActiveWeight;
    }
    return QV_OK;
  }
  QV_TRY(EvaluateChild(lo, time, child));
  if (child == nullptr) return QV_OK;
  State = child->State;
  ActiveWeight = child->ActiveWeight;
  if (State == SPS_INITIAL_OFF) {
    // A clip that starts switched off continues the clip before it.
    CSpringStateBaseControl* previous = nullptr;
    // Evaluated at the same global time, so the earlier clip is read past its own end. A failure
    // here is not reported; the state then stays SPS_INITIAL_OFF unless that clip still answers
    // SPS_NORMAL.
    EvaluateChild(lo - 1, time, previous);
    if (previous != nullptr && previous->State == SPS_NORMAL) {
      State = SPS_NORMAL;
      ActiveWeight = previous->ActiveWeight * ActiveWeight;
    }
  } else if (lo != hi) {
    CSpringStateBaseControl* next = nullptr;
    QV_TRY(EvaluateChild(hi, time, next));
    if (next != nullptr && next->State == SPS_NORMAL) {
      const float w = next->ActiveWeight;
      // Where two clips overlap, their weights are averaged: 0.4 and 0.8 give 0.6. If the current
      // clip has practically no weight, the next one counts in full, not by half.
      ActiveWeight = std::fabs(ActiveWeight) < 1e-5f ? w : (w + ActiveWeight) * 0.5f;
    }
  }
  return QV_OK;
}

Result CSpringStateClipControl::SetControlledObject(CTelra* object) {
  // The sources are given the same object as this control.
  return SourcesFollow(object, CSpringStateBaseControl::SetControlledObject(object));
}

QV_CHILD_CONTROL_WALKS(CSpringStateClipControl, CSpringStateBaseControl, Layers)
QV_CHILD_CONTROL_RELINK(CSpringStateClipControl, CSpringStateBaseControl, Layers)
QV_CLIP_HOLDER_CLONES(CSpringStateClipControl, CSpringStateBaseControl)

Result CSpringStateClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpringStateBaseControl::CopyTo(target, displaced));
  return CopyClipsTo<CSpringStateClipControl>(target, displaced, [&](auto& t) { t.CachedIndex = CachedIndex; });
}

// The children (ids queued), then the clip keys.
Result CSpringStateClipControl::LoadChildrenAndKeys(CIoStream& stream, CMemberLink& link) {
  // Older records store the children ahead of the keys, while current ones start with the keys.
  // The two readers can't be swapped.
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  return ReadClipKeys(stream, CClipKey().GetDiskSize());
}

Result CSpringStateClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The two layouts differ from the base class part onwards, so the choice has to come before
  // anything is read.
  if (StreamVersion(stream) <= 301) return CSpringStateClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CSpringStateBaseControl::Load(stream, link, progress));
  return LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst);
}

Result CSpringStateClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpringStateBaseControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CSpringStateClipControl, stream));
  QV_TRY(LoadChildrenAndKeys(stream, link));
  if (StoredClassVersion(stream, rtti::CSpringStateClipControl) > 100) return ReadStaticFlags(stream);
  // Records up to 1.00 have no static flags. The list still needs one entry for each layer.
  ControlStatic.assign(Layers.size(), false);
  return QV_OK;
}

Result CSpringStateClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpringStateBaseControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  return QV_OK;
}

Result CSpringStateClipControl::PostLoad(CIoStream& stream) {
  // Cycles go before the base class runs: a clip that contains itself would be evaluated without
  // end. The failure is reported only after the base has finished its own part.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CSpringStateBaseControl::PostLoad(stream));
  if (Failed(cycles)) return cycles;
  const std::int32_t v = StoredClassVersion(stream, rtti::CSpringStateClipControl);
  // Lengths are worked out afterwards only for old records whose clip keys are old too. It happens
  // here because the sources must be resolved first.
  if (v < 102 && !Keys.empty() && (v < 100 || StoredClassVersion(stream, rtti::CClipKey) < 103))
    ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CSpringStateClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpringStateBaseControl::Save(stream, progress));
  // The order has to match the one that Load passes to LoadClipPart.
  return SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

void CSpringStateClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpringStateClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  DescribeUpdateType(visitor, UpdateType, true);
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  CSpringStateBaseControl::DescribeMembers(visitor);
}

void CSpringStateClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CSpringStateBaseControl::EnumReferences(visitor);
}

std::uint64_t CSpringStateClipControl::GetMemorySize() const {
  // An estimate from fixed sizes per entry, not a measured amount.
  return CSpringStateBaseControl::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() +
         ControlStatic.size();
}

void RegisterPhysicsClasses() {
  // Repeated calls do nothing, and a thread that calls during the first run waits until
  // registration is complete.
  static std::once_flag once;
  std::call_once(once, [] {
    // Ties each class name to the function that creates an instance. A new class of this module
    // needs its own entry here.
    ProvideAndRegisterClassCreators({
        {"CSpringControl", &CSpringControl::CreateInstance},
        {"CSpringData", &CSpringData::CreateInstance},
        {"CSpringStateKeyControl", &CSpringStateKeyControl::CreateInstance},
        {"CSpringStateClipControl", &CSpringStateClipControl::CreateInstance},
        {"CPhysicsData", &CPhysicsData::CreateInstance},
        {"CPhysicsBody", &CPhysicsBody::CreateInstance},
        {"CPhysicsRigidData", &CPhysicsRigidData::CreateInstance},
        {"CPhysicsSoftData", &CPhysicsSoftData::CreateInstance},
        {"CPhysicsSoftDataBase", &CPhysicsSoftDataBase::CreateInstance},
        {"CPhysicsPartialSoftData", &CPhysicsPartialSoftData::CreateInstance},
        {"CPhysicsRagdollData", &CPhysicsRagdollData::CreateInstance},
        {"CPhysicsSoftControl", &CPhysicsSoftControl::CreateInstance},
        {"CBaseConstraint", &CBaseConstraint::CreateInstance},
        {"CPointPointConstraint", &CPointPointConstraint::CreateInstance},
        {"CHingeConstraint", &CHingeConstraint::CreateInstance},
        {"CSlideConstraint", &CSlideConstraint::CreateInstance},
        {"CGenericConstraint", &CGenericConstraint::CreateInstance},
        {"CConeTwistConstraint", &CConeTwistConstraint::CreateInstance},
        {"CSpringConstraint", &CSpringConstraint::CreateInstance},
        {"CRopeConstraint", &CRopeConstraint::CreateInstance},
        {"CPhysicsRigidStateControl", &CPhysicsRigidStateControl::CreateInstance},
        {"CPhysicsRopeConstraintControl", &CPhysicsRopeConstraintControl::CreateInstance},
        {"CPhysXBody", &CPhysXBody::CreateInstance},
        {"CPhysXRigidData", &CPhysXRigidData::CreateInstance},
        {"CPhysXShapeData", &CPhysXShapeData::CreateInstance},
        {"CPhysXClothData", &CPhysXClothData::CreateInstance},
        {"CPhysXBaseConstraint", &CPhysXBaseConstraint::CreateInstance},
        {"CPhysXPointPointConstraint", &CPhysXPointPointConstraint::CreateInstance},
        {"CPhysXHingeConstraint", &CPhysXHingeConstraint::CreateInstance},
        {"CPhysXSlideConstraint", &CPhysXSlideConstraint::CreateInstance},
        {"CPhysXGenericConstraint", &CPhysXGenericConstraint::CreateInstance},
        {"CPhysXDistanceConstraint", &CPhysXDistanceConstraint::CreateInstance},
        {"CPhysXFixedConstraint", &CPhysXFixedConstraint::CreateInstance},
    });
    // Runs inside the same once-only block, so the soft body classes are registered together with
    // the table.
    RegisterSoftBodyClasses();
  });
}

}  // namespace QV
