/*
 * Turns timed reach keys into a target pose and weights for an effector and hands them to the IK
 * manager. A change query selects the keys in force and caches their targets, from which the
 * update pass learns its inputs; evaluation selects again, reads the poses and blends them;
 * applying then stores the record with the manager. The plain control uses its own key list, while
 * the clip control merges keys from its sources, shifted to clip time, and evaluates them the same
 * way. Another control changes only an effector's offsets. Loading first records target ids, then
 * resolves them in the same order.
 */
#include "qv/ik/ReachControls.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/ik/IkMan.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"
#include "IkInternal.h"

namespace QV {

namespace {

const WString kReachPropertyNames[] = {u"TX", u"TY", u"TZ"};

bool IsRelease(const CReachKey& k) { return k.Type == IKT_Release; }

// An effector outside the name list is shown as plain text, because there is no entry to select.
// This covers -1, which the loaders accept as no effector.
void DescribeEffector(IMemberVisitor& v, const WString& title, std::int32_t& effector) {
  const std::vector<WString>& names = GetHikEffectorNames();
  if (effector < 0 || effector >= kIkEffectorCount)
    v.MemberText(title, u"Invalid");
  else
    v.MemberEnum(title, &effector, names.data(), static_cast<std::int32_t>(names.size()), false);
}

// Where t lies among keys sorted by time.
enum EReachKeySearch { RK_NoKeys, RK_Before, RK_After, RK_OnKey, RK_Between };

// Needs keys sorted by time. The lower index is the last key at or before t, so among keys with
// equal times the later one wins: with times 0, 100, 100, 200, a t of 100 gives index 2 and
// RK_OnKey. For RK_Between a key at lower + 1 exists, because t is not past the last key; callers
// index it without a check.
EReachKeySearch FindReachKeyIndex(const std::vector<CReachKey>& keys, QVTime t, std::size_t& lower) {
  lower = 0;
  if (keys.empty()) return RK_NoKeys;
  if (t < keys.front().Time) return RK_Before;
  if (t > keys.back().Time) {
    lower = keys.size() - 1;
    return RK_After;
  }
  std::size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].Time <= t) ++i;
  lower = i;
  return keys[i].Time == t ? RK_OnKey : RK_Between;
}

// The transition range reaches to both sides of the key: time 1000 and range 200 give 800 here and
// 1200 from End. Both work in 64 bits, so a large range cannot overflow a narrower tick type.
std::int64_t Start(const CReachKey& k) { return std::int64_t(k.Time) - k.TransitionRange; }
std::int64_t End(const CReachKey& k) { return std::int64_t(k.Time) + k.TransitionRange; }

// The reach state an evaluation shares with the clip machinery: the two
// cached targets.
class CReachState final : public ControlState {
 public:
  static constexpr std::uint32_t kKind = 0x52454143;  // "REAC"
  CReachState(CBase* a, CBase* b) : ControlState(kKind), Targets{a, b} {}
  // The kind is compared before the static_cast, which does no check of its own. Two states are
  // equal when both targets are the same objects in the same slots; poses and weights play no
  // part.
  bool IsSameState(const ControlState* other) const override {
    if (other == nullptr || other->GetKind() != kKind) return false;
    const auto* o = static_cast<const CReachState*>(other);
    return Targets[0] == o->Targets[0] && Targets[1] == o->Targets[1];
  }
  CBase* Targets[2];
};

}  // namespace

const WString* IkKeyTypeNames() {
  // The key type is used as an index into this list, so the order must follow the EIkKeyType
  // values.
  static const WString kNames[] = {u"IKT_Target", u"IKT_PinFk", u"IKT_Release"};
  return kNames;
}

// ---------------------------------------------------------------- reach and target keys

Result CIkKeyBase::LoadKeyFields(CIoStream& stream, const CRtti& record, std::int32_t& version) {
  QV_TRY(ReadKeyVersion(stream, record, version));
  // Only the id is known at this point. ResolveTarget turns it into an object in the second pass,
  // once the references have been collected.
  QV_TRY(ReadU64(stream, LoadedTargetId));
  std::int32_t type = 0;
  QV_TRY(ReadI32(stream, type));
  // A key type that names nothing cannot be evaluated.
  if (type < IKT_Target || type > IKT_Release) return QV_E_BAD_DATA;
  Type = static_cast<EIkKeyType>(type);
  QV_TRY(ReadValue(stream, RotateActive));
  QV_TRY(ReadValue(stream, TranslateActive));
  QV_TRY(ReadValue(stream, Pull));
  QV_TRY(ReadI32(stream, TransitionRange));
  if (version <= 100) ConvertLegacyTimeToTicks(TransitionRange);  // stored in milliseconds
  return QV_OK;
}

// Writes the fields in the order LoadKeyFields reads them. The target goes out as a reference,
// which comes back as the 64-bit id, and the transition range is written in ticks.
Result CIkKeyBase::SaveKeyFields(CIoStream& stream, const CRtti& record) const {
  QV_TRY(WriteKeyVersion(stream, record));
  QV_TRY(WriteObjectReference(stream, TargetObject));
  QV_TRY(WriteValue(stream, static_cast<std::int32_t>(Type)));
  QV_TRY(WriteValue(stream, RotateActive));
  QV_TRY(WriteValue(stream, TranslateActive));
  QV_TRY(WriteValue(stream, Pull));
  return WriteValue(stream, TransitionRange);
}

void CIkKeyBase::DescribeKeyFields(IMemberVisitor& v) {
  CTimeKey::DescribeMembers(v);
  v.MemberObject(u"TargetObject", TargetObject);
  auto type = static_cast<std::int32_t>(Type);
  v.MemberEnum(u"Type", &type, IkKeyTypeNames(), 3, false);
  v.MemberFloat(u"RotateActive", &RotateActive, false);
  v.MemberFloat(u"TranslateActive", &TranslateActive, false);
  v.MemberFloat(u"Pull", &Pull, false);
  v.MemberInt(u"TransitionRange", &TransitionRange, false);
}

// A target that was not cloned along with the key is missing from the map and stays as it is, so
// the copy then reaches for the same object as the original.
Result CIkKeyBase::RemapTarget(const CloneMap& map) {
  if (TargetObject == nullptr) return QV_OK;
  auto it = map.find(TargetObject);
  if (it != map.end() && it->second != nullptr) TargetObject = it->second;
  return QV_OK;
}

// Takes the next reference from the link, so keys must be resolved in exactly the order in which
// their ids were appended. A reference that resolves to null is accepted: the key stays, and
// PoseOf later reports that it has no pose.
Result CIkKeyBase::ResolveTarget(CIoStream& stream, CMemberLink& link) {
  CBase* found = ResolveNextReference(stream, link, nullptr);
  // A key reaches for a place in the scene: anything else is damage.
  if (found != nullptr && ObjectCast<CSpatial>(found) == nullptr) return QV_E_BAD_DATA;
  TargetObject = found;
  LoadedTargetId = 0;
  return QV_OK;
}

Result CReachKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(LoadKeyFields(stream, rtti::CReachKey, version));
  // Keys stored before version 102 do not hold this field; reading it for them would eat into the
  // data that follows. They keep the value a new key has.
  if (version >= 102) QV_TRY(ReadU32(stream, ReachProperty));
  return QV_OK;
}

Result CReachKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(SaveKeyFields(stream, rtti::CReachKey));
  return WriteValue(stream, ReachProperty);
}

void CReachKey::DescribeMembers(IMemberVisitor& v) {
  DescribeKeyFields(v);
  v.MemberFlags(u"ReachProperty", &ReachProperty, kReachPropertyNames, 3, false);
}

Result LoadReachKeys(CIoStream& stream, CMemberLink& link, std::vector<CReachKey>& keys) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count comes from the stream, so it is checked against the smallest stored size of a key
  // before the vector is sized from it.
  QV_TRY(CheckStreamCount(stream, count, CReachKey::kSmallestDiskSize));
  keys.assign(count, CReachKey());
  for (CReachKey& k : keys) {
    QV_TRY(k.Load(stream));
    // Appended in key order; ResolveReachKeys walks the same vector from front to back to match
    // each key with its id.
    link.AppendReference(k.LoadedTargetId);
  }
  return QV_OK;
}

Result SaveReachKeys(CIoStream& stream, const std::vector<CReachKey>& keys) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
  for (const CReachKey& k : keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

Result ResolveReachKeys(CIoStream& stream, CMemberLink& link, std::vector<CReachKey>& keys) {
  for (CReachKey& k : keys) QV_TRY(k.ResolveTarget(stream, link));
  return QV_OK;
}

// ---------------------------------------------------------------- CReachBaseControl

CIkMan* CReachBaseControl::Manager() const { return ObjectCast<CIkMan>(GetControlledObject()); }

Result CReachBaseControl::SetEffector(std::int32_t effector) {
  Effector = effector;
  SetModified(true);
  return QV_OK;
}

// Effector 3 adds " - LeftWrist" to the control's own name, and an effector out of range adds " -
// Invalid" instead of indexing past the list.
WString CReachBaseControl::GetName() const {
  const std::vector<WString>& names = GetHikEffectorNames();
  return NameRef() + u" - " +
         (Effector >= 0 && Effector < kIkEffectorCount ? names[static_cast<std::size_t>(Effector)] : WString(u"Invalid"));
}

// Sends the Data that EvaluateKeys filled last, so evaluation has to come first. Success codes
// other than QV_OK are folded into QV_OK; only failures pass through.
Result CReachBaseControl::ApplyRts() {
  CIkMan* m = Manager();
  if (m == nullptr) return QV_E_INVALID_ARG;
  const Result r = m->SetReachData(Effector, Data);
  return Failed(r) ? r : QV_OK;
}

// Works from the phase and targets left by the last key selection and cache update, so
// IsChangingAt has to run before it for the same time.
Result CReachBaseControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  auto gather = [&](std::int32_t i) -> Result {
    // A pinned key takes its pose from the solver and not from a scene object, so there is no
    // target to bring up to date.
    if (CachedType[i] == IKT_PinFk || CachedTarget[i] == nullptr) return QV_OK;
    auto* target = ObjectCast<CTelra>(CachedTarget[i]);
    return target != nullptr ? target->GatherRtsUpdate(sets, onlyMarked) : QV_OK;
  };
  // The comparison depends on the order of the phase values. Phases in this span read slot 0 only;
  // blending needs the targets of both keys.
  if (ReachPhase >= RP_Entering && ReachPhase <= RP_Holding) return gather(0);
  if (ReachPhase == RP_Blending) {
    gather(0);
    gather(1);
  }
  return QV_OK;
}

// Each call allocates a new state, and the result is null when memory runs out.
ControlState* CReachBaseControl::GetRtsState() {
  return new (std::nothrow) CReachState(CachedTarget[0], CachedTarget[1]);
}

// Emptying the cache makes the next UpdateTargetCache report a change as soon as it finds a
// target, even if that is the one cached before.
void CReachBaseControl::SetChangedForClipLoop(bool changed) {
  CachedTarget[0] = CachedTarget[1] = nullptr;
  CControl::SetChangedForClipLoop(changed);
}

// The result tells whether there was anything to drop, which IsChangingAt passes on as a change.
bool CReachBaseControl::ClearTargetCache() {
  const bool wasSet = CachedTarget[0] != nullptr || CachedTarget[1] != nullptr;
  CachedTarget[0] = CachedTarget[1] = nullptr;
  return wasSet;
}

// Decides which one or two keys act at t and from which tick their ramp is measured. A is the key
// that gives the pose, B the second key of a blend or the release that ends A. The pointers go
// into keys, so the pair is valid only while that vector is unchanged. The phase is also stored in
// ReachPhase, which therefore belongs to the last time asked for, by evaluation or by the cache
// update.
CReachBaseControl::KeyPair CReachBaseControl::SelectKeyPair(QVTime t, const std::vector<CReachKey>& keys) {
  KeyPair p;
  std::size_t lo = 0;
  const EReachKeySearch where = FindReachKeyIndex(keys, t, lo);
  auto releasing = [&](std::size_t release) {
    // A release needs a reach before it to let go of.
    if (release == 0 || IsRelease(keys[release - 1])) return;
    p.Phase = RP_Releasing;
    p.A = &keys[release - 1];
    p.B = &keys[release];
    p.Bound = End(keys[release]);
  };
  switch (where) {
    case RK_NoKeys:
      break;
    case RK_Before: {
      const CReachKey& L = keys[0];
      // The first reach fades in during its own range before its time. With time 1000 and range
      // 200 it starts at 800; earlier than that there is no reach.
      if (!IsRelease(L) && t >= Start(L)) {
        p.Phase = RP_Entering;
        p.A = &L;
        p.Bound = Start(L);
      }
      break;
    }
    case RK_OnKey:
    case RK_After: {
      const CReachKey& L = keys[lo];
      // A reach on or after its time is held without limit if no key follows. A release past the
      // last key still fades until End, with End itself included, and after that the phase stays
      // none.
      if (!IsRelease(L)) {
        p.Phase = RP_Holding;
        p.A = &L;
      } else if (!(where == RK_After && t > End(L))) {
        releasing(lo);
      }
      break;
    }
    case RK_Between: {
      const CReachKey& L = keys[lo];
      const CReachKey& U = keys[lo + 1];
      // After a release the fade out comes first, and a following reach may enter only once it is
      // over. With a release at 1000 and range 300, and a reach at 1500 and range 400, the fade
      // ends at 1300 although the reach could start at 1100, so entry is measured from 1300 and t
      // = 1400 is halfway.
      if (IsRelease(L)) {
        if (t < End(L)) {
          releasing(lo);
        } else if (!IsRelease(U) && t >= Start(U)) {
          p.Phase = RP_Entering;
          p.A = &U;
          p.Bound = std::max(End(L), Start(U));
        }
      } else if (IsRelease(U) || t < Start(U)) {
        p.Phase = RP_Holding;
        p.A = &L;
      } else {
        p.Phase = RP_Blending;
        p.A = &L;
        p.B = &U;
        p.Bound = Start(U);
      }
      break;
    }
  }
  ReachPhase = p.Phase;
  return p;
}

// False means the key has no pose and the caller has to drop the reach. A pinned key succeeds even
// without a manager, and the pose is then zero translation and identity rotation. For a target the
// world transform is read as it stands, so the target must have been updated beforehand.
bool CReachBaseControl::PoseOf(const CReachKey& key, CVector3<float>& t, CQuaternion<float>& r) {
  t = CVector3<float>();
  r = CQuaternion<float>::Identity();
  if (key.Type == IKT_PinFk) {
    if (CIkMan* m = Manager()) m->GetSolverEffector(Effector, t, r);
    return true;
  }
  auto* target = ObjectCast<CSpatial>(key.TargetObject);
  if (target == nullptr) return false;
  t = target->WorldMatrix.GetTranslation();
  r = CQuaternion<float>::MakeFromMatrix3(target->WorldRotate);
  return true;
}

// Fills Data for time t. Finding no reach is a normal outcome, written as zero weights and type
// IKT_Release with QV_OK, so that applying it clears an earlier reach.
Result CReachBaseControl::EvaluateKeys(QVTime t, const std::vector<CReachKey>& keys) {
  const KeyPair p = SelectKeyPair(t, keys);
  // ReachProperty is left alone here, so it keeps the value of the last key that acted.
  auto none = [&] {
    Data.Translate = CVector3<float>();
    Data.Rotate = CQuaternion<float>::Identity();
    Data.TranslateActive = Data.RotateActive = Data.Pull = 0.0f;
    Data.ApTargetObject = nullptr;
    Data.IkKeyType = IKT_Release;
    Data.ApRotateActive = Data.ApPull = 0.0f;
    Data.Transition = false;
    return QV_OK;
  };
  CVector3<float> ta, tb;
  CQuaternion<float> ra, rb;
  // A target key without a target has no pose: no reach.
  if (p.A != nullptr && !PoseOf(*p.A, ta, ra)) return none();
  switch (p.Phase) {
    case RP_None:
      return none();
    case RP_Entering:
    case RP_Releasing: {
      const CReachKey& a = *p.A;
      float w = 0.0f;
      // Both ramps run between 0 and 1. Entering a key at 1000 from bound 800, t = 850 gives 50 /
      // 200 = 0.25; releasing from 1000 to bound 1200, t = 1050 gives 1 - 50 / 200 = 0.75.
      // Entering cannot divide by zero, since t is at or past the bound and still before the key.
      // Releasing can, when the range is 0 and t is the release time.
      if (p.Phase == RP_Entering)
        w = static_cast<float>(std::int64_t(t) - p.Bound) / static_cast<float>(std::int64_t(a.Time) - p.Bound);
      else
        w = 1.0f - static_cast<float>(std::int64_t(t) - p.B->Time) / static_cast<float>(p.Bound - p.B->Time);
      // A release of no length has no weight at its own time.
      if (!std::isfinite(w)) return none();
      // This has to follow the isfinite test, because clamp lets a NaN through.
      w = std::clamp(w, 0.0f, 1.0f);
      // The key's activation only switches the ramp on or off here: with 0.4 on the key and a
      // weight of 0.25 the result is 0.25. Pull is not ramped.
      Data.TranslateActive = a.TranslateActive != 0.0f ? w : 0.0f;
      Data.RotateActive = a.RotateActive != 0.0f ? w : 0.0f;
      Data.Pull = a.Pull;
      Data.Translate = ta;
      Data.Rotate = ra;
      // During a fade the Ap fields carry no target and the type reads as a release, while
      // Transition marks that the pose and weights above still count.
      Data.ApTargetObject = nullptr;
      Data.IkKeyType = IKT_Release;
      Data.ApRotateActive = Data.ApPull = 0.0f;
      Data.Transition = true;
      Data.ReachProperty = a.ReachProperty;
      return QV_OK;
    }
    case RP_Holding:
    case RP_Blending: {
      const CReachKey& a = *p.A;
      Data.TranslateActive = a.TranslateActive;
      Data.RotateActive = a.RotateActive;
      Data.Pull = a.Pull;
      Data.Translate = ta;
      Data.Rotate = ra;
      if (p.Phase == RP_Blending) {
        const CReachKey& b = *p.B;
        // If the upper key has no pose, the whole reach is dropped for the blend, including the
        // part of the lower key.
        if (!PoseOf(b, tb, rb)) return none();
        // Needs no clamp: blending is selected only from the upper key's start up to just before
        // its time, so the divisor is positive and u is from 0 to below 1. Start 800, time 1000
        // and t = 900 give 0.5.
        const float u = static_cast<float>(std::int64_t(t) - p.Bound) / static_cast<float>(std::int64_t(b.Time) - p.Bound);
        Data.Translate = CVector3<float>(ta.x + (tb.x - ta.x) * u, ta.y + (tb.y - ta.y) * u, ta.z + (tb.z - ta.z) * u);
        CQuaternion<float>::Slerp(Data.Rotate, u, ra, rb);
        Data.TranslateActive = a.TranslateActive + (b.TranslateActive - a.TranslateActive) * u;
        Data.RotateActive = a.RotateActive + (b.RotateActive - a.RotateActive) * u;
        Data.Pull = a.Pull + (b.Pull - a.Pull) * u;
      }
      // The Ap fields stay with the lower key throughout a blend; the blended values are only in
      // the fields above.
      Data.ApTargetObject = a.TargetObject;
      Data.IkKeyType = a.Type;
      Data.ApRotateActive = a.RotateActive;
      Data.ApPull = a.Pull;
      Data.Transition = false;
      Data.ReachProperty = a.ReachProperty;
      return QV_OK;
    }
  }
  return QV_OK;
}

// Returns whether either cached target differs from the one before the call. Only object identity
// counts, so a target that moves is not reported here.
bool CReachBaseControl::UpdateTargetCache(QVTime t, const std::vector<CReachKey>& keys) {
  if (keys.empty()) {
    ClearTargetCache();
    return false;
  }
  CBase* const before[2] = {CachedTarget[0], CachedTarget[1]};
  const KeyPair p = SelectKeyPair(t, keys);
  // A slot is written only when the pair has a key for it, so slot 1 can keep its target after a
  // blend has ended. GatherInputs reads that slot only while blending, when B is set.
  if (p.A != nullptr) {
    CachedTarget[0] = p.A->TargetObject;
    CachedType[0] = p.A->Type;
  }
  if (p.B != nullptr) {
    CachedTarget[1] = p.B->TargetObject;
    CachedType[1] = p.B->Type;
  }
  if (CachedTarget[0] != nullptr || CachedTarget[1] != nullptr) {
    // Runs whenever a target is cached, not only when it changed. A missing manager, hip bone or
    // parent skips the update without an error.
    CIkMan* m = Manager();
    CNode* hips = m != nullptr ? m->GetBoneByHikId(1) : nullptr;
    if (hips != nullptr)
      if (CSpatial* parent = hips->GetParent()) parent->ForceUpdateToRoot();
  }
  return CachedTarget[0] != before[0] || CachedTarget[1] != before[1];
}

Result CReachBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  return CControl::CopyTo(target, replaced);
}

Result CReachBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  std::int32_t effector = -1;
  QV_TRY(ReadI32(stream, effector));
  // The conversion has to come before the range check. Older number 0 becomes 3, and an unknown
  // one becomes -1, which the check accepts as no effector.
  if (StoredClassVersion(stream, rtti::CReachBaseControl) <= 100) effector = ConvertIeEffector(effector);
  if (effector < -1 || effector >= kIkEffectorCount) return QV_E_BAD_DATA;
  Effector = effector;
  return QV_OK;
}

Result CReachBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  return WriteValue(stream, Effector);
}

void CReachBaseControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CReachBaseControl Member");
  v.EnterGroup();
  DescribeEffector(v, u"Effector", Effector);
  v.BeginGroup(u"EffectorData");
  v.EnterGroup();
  auto type = static_cast<std::int32_t>(Data.IkKeyType);
  v.MemberEnum(u"IkKeyType", &type, IkKeyTypeNames(), 3, true);
  v.MemberVector3(u"Translate", &Data.Translate.x, true);
  v.MemberQuaternion(u"Rotate", &Data.Rotate.x, true);
  v.MemberFloat(u"TranslateActive", &Data.TranslateActive, true);
  v.MemberFloat(u"RotateActive", &Data.RotateActive, true);
  v.MemberFloat(u"Pull", &Data.Pull, true);
  v.MemberObject(u"ApTargetObject", Data.ApTargetObject);
  v.MemberFloat(u"ApRotateActive", &Data.ApRotateActive, true);
  v.MemberFloat(u"ApPull", &Data.ApPull, true);
  v.MemberFlags(u"ReachProperty", &Data.ReachProperty, kReachPropertyNames, 3, true);
  v.MemberBool(u"Transition", &Data.Transition, true);
  v.LeaveGroup();
  v.LeaveGroup();
  CControl::DescribeMembers(v);
}

std::uint64_t CReachBaseControl::GetMemorySize() const {
  // Only the bytes beyond CControl are added, so the part counted by the base call is not counted
  // twice.
  return CControl::GetMemorySize() + sizeof(CReachBaseControl) - sizeof(CControl);
}

// ---------------------------------------------------------------- CReachControl

Result CReachControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  // QV_NOTHING is not a failure but also ends the evaluation here, and Data then keeps its earlier
  // values.
  if (Failed(base) || base == QV_NOTHING) return base;
  EvaluateKeys(time, Keys);
  return QV_OK;
}

// More than a query: it refreshes the target cache and the phase on which GatherInputs depends.
// Without a controlled object or keys it empties the cache, and reports a change only if something
// was in it.
bool CReachControl::IsChangingAt(QVTime time) {
  if (GetControlledObject() != nullptr && !Keys.empty()) return UpdateTargetCache(time, Keys);
  return ClearTargetCache();
}

// Appends the keys that SelectKeyPair needs to give the same result at t as it would with the full
// list. A release is useless without the reach before it, so that key comes along: with a reach at
// 0, a release at 100 and a reach at 300, t = 150 yields all three. An empty list gives
// QV_NOTHING, which callers do not treat as a failure.
Result CReachControl::CollectKeysAt(std::vector<CReachKey>& out, QVTime t) const {
  std::size_t lo = 0;
  const EReachKeySearch where = FindReachKeyIndex(Keys, t, lo);
  try {
    switch (where) {
      case RK_NoKeys:
        return QV_NOTHING;
      case RK_Before:
        out.push_back(Keys[0]);
        break;
      case RK_After:
        if (IsRelease(Keys[lo]) && Keys.size() >= 2) out.push_back(Keys[lo - 1]);
        out.push_back(Keys[lo]);
        break;
      case RK_OnKey:
      case RK_Between:
        if (IsRelease(Keys[lo]) && lo > 0) out.push_back(Keys[lo - 1]);
        out.push_back(Keys[lo]);
        if (where == RK_Between) out.push_back(Keys[lo + 1]);
        break;
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CReachControl::RemoveKeysWithTarget(std::function<bool(CBase*)> accept) {
  if (!accept) return QV_E_INVALID_ARG;
  bool removed = false;
  // Walks backwards, so erasing a key does not shift the ones still to be visited. Keys without a
  // target are kept and are not passed to accept.
  for (std::size_t i = Keys.size(); i-- > 0;) {
    if (Keys[i].TargetObject == nullptr || !accept(Keys[i].TargetObject)) continue;
    Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(i));
    SetModified(true);
    removed = true;
  }
  return removed ? QV_OK : QV_NOTHING;
}

// Every key with this target is changed, and a null from matches the keys that have no target.
Result CReachControl::ReplaceTargetObject(CBase* from, CBase* to) {
  for (std::size_t i = Keys.size(); i-- > 0;)
    if (Keys[i].TargetObject == from) Keys[i].TargetObject = to;
  return QV_OK;
}

Result CReachControl::RemapReferences(const CloneMap& map) {
  for (CReachKey& k : Keys) QV_TRY(k.RemapTarget(map));
  return QV_OK;
}

Result CReachControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CReachControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CReachBaseControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CReachControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself leaves the keys as they are.
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

Result CReachControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CReachBaseControl::Load(stream, link, progress));
  return LoadReachKeys(stream, link, Keys);
}

Result CReachControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base resolves first because its references were appended first; swapping the two steps
  // would give keys the wrong objects.
  QV_TRY(CControl::ResolveReferences(stream, link));
  return ResolveReachKeys(stream, link, Keys);
}

Result CReachControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CReachBaseControl::Save(stream, progress));
  return SaveReachKeys(stream, Keys);
}

void CReachControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CIkControl Member");
  v.EnterGroup();
  v.BeginList(u"Keys", static_cast<std::int32_t>(Keys.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    Keys[i].DescribeMembers(v);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  CReachBaseControl::DescribeMembers(v);
}

std::uint64_t CReachControl::GetMemorySize() const {
  // Counts the keys in use and not the capacity the vector may hold beyond them.
  return CReachBaseControl::GetMemorySize() + sizeof(CReachControl) - sizeof(CReachBaseControl) +
         Keys.size() * sizeof(CReachKey);
}

// ---------------------------------------------------------------- CReachClipControl

CReachClipControl::~CReachClipControl() { Clip.RemoveAllLayers(false); }

// Merges the keys of one clip around t into out, which stays sorted. The source works in its own
// time: for a clip at 500 and t = 650 it is asked at 150, and its key at 100 is stored as 600.
Result CReachClipControl::CollectClipKeyWindow(std::size_t clip, QVTime t, std::vector<CReachKey>& out) const {
  const CClipKey& k = Clip.Keys[clip];
  // A clip that names no keyed reach has no window.
  auto* source = ObjectCast<CReachBaseControl>(Clip.SourceOf(k));
  if (source == nullptr) return QV_OK;
  std::vector<CReachKey> window;
  const Result r = source->CollectKeysAt(window, TickSum(std::int64_t(t) - k.Time));
  if (Failed(r)) return r;
  // The span is fixed before anything is inserted. With an empty out both ends are t, so no key
  // can lie strictly between them and the first clip adds its whole window.
  const QVTime low = out.empty() ? t : out.front().Time;
  const QVTime high = out.empty() ? t : out.back().Time;
  try {
    for (CReachKey key : window) {
      key.Time = TickSum(std::int64_t(key.Time) + k.Time);
      // A clip collected earlier owns the span it covers. If it left keys from 600 to 800, a
      // neighbour's key at 700 is dropped, while one at 800 is kept and goes behind the existing
      // one.
      if (low < key.Time && key.Time < high) continue;
      auto at = std::find_if(out.begin(), out.end(), [&](const CReachKey& o) { return o.Time > key.Time; });
      out.insert(at, key);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The clip in force is collected before its neighbours, because the first one in claims its time
// span. The neighbours fill in what lies outside, so a reach can blend or be released across a
// clip boundary.
Result CReachClipControl::CollectKeysAt(std::vector<CReachKey>& out, QVTime t) const {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  const std::int32_t where = Clip.FindClipKeyAtTime(t, 0, current, next, remaining);
  const std::size_t n = Clip.Keys.size();
  switch (where) {
    case CS_NO_KEYS:
      return QV_NOTHING;
    case CS_BEFORE_FIRST:
      return CollectClipKeyWindow(0, t, out);
    case CS_AFTER_LAST:
      QV_TRY(CollectClipKeyWindow(n - 1, t, out));
      // The test on n keeps the unsigned n - 2 from wrapping round.
      if (n > 1) QV_TRY(CollectClipKeyWindow(n - 2, t, out));
      return QV_OK;
    default:
      QV_TRY(CollectClipKeyWindow(current, t, out));
      if (current > 0) QV_TRY(CollectClipKeyWindow(current - 1, t, out));
      if (current + 1 < n) QV_TRY(CollectClipKeyWindow(current + 1, t, out));
      return QV_OK;
  }
}

Result CReachClipControl::CollectAllClipKeys(std::vector<CReachKey>& out) const {
  if (Clip.Keys.empty()) return QV_OK;
  const QVTime last = Clip.Keys.back().Time;
  for (std::size_t i = 0; i < Clip.Keys.size(); ++i) QV_TRY(CollectClipKeyWindow(i, last, out));
  return QV_OK;
}

Result CReachClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // The window lives only for this call. That is enough, because EvaluateKeys copies values and
  // target pointers into Data and keeps no pointer to a key.
  std::vector<CReachKey> window;
  const Result r = CollectKeysAt(window, time);
  if (Failed(r)) return r;
  EvaluateKeys(time, window);
  return QV_OK;
}

bool CReachClipControl::IsChangingAt(QVTime time) {
  if (GetControlledObject() == nullptr || Clip.Keys.empty()) return ClearTargetCache();
  std::vector<CReachKey> window;
  CollectKeysAt(window, time);
  return UpdateTargetCache(time, window);
}

// Clip keys hold no targets, so the request goes to each source that is a reach control. The first
// failure ends the walk, with keys already removed from earlier sources.
Result CReachClipControl::RemoveKeysWithTarget(std::function<bool(CBase*)> accept) {
  bool removed = false;
  for (auto& child : Clip.Layers) {
    auto* reach = ObjectCast<CReachBaseControl>(child.Get());
    if (reach == nullptr) continue;
    const Result r = reach->RemoveKeysWithTarget(accept);
    if (Failed(r)) return r;
    removed = removed || r == QV_OK;
  }
  return removed ? QV_OK : QV_NOTHING;
}

// Asks the sources and not the clip list: clips whose sources hold no keys count as no keys.
bool CReachClipControl::HasKeys() const {
  return std::any_of(Clip.Layers.begin(), Clip.Layers.end(), [](const CPointer<CControl>& c) {
    auto* reach = ObjectCast<CReachBaseControl>(c.Get());
    return reach != nullptr && reach->HasKeys();
  });
}

Result CReachClipControl::ReplaceTargetObject(CBase* from, CBase* to) {
  for (auto& child : Clip.Layers)
    if (auto* reach = ObjectCast<CReachBaseControl>(child.Get())) QV_TRY(reach->ReplaceTargetObject(from, to));
  return QV_OK;
}

Result CReachClipControl::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  // The sources are bound only when this control really took the object; on QV_NOTHING they are
  // left as they are.
  if (Failed(own) || own == QV_NOTHING) return own;
  return Clip.BindSources(object, own);
}

QV_IK_CLIP_CONTROL_PROTOCOL(CReachClipControl)

Result CReachClipControl::Clone(CPointer<CBase>& out) const {
  CPointer<CReachClipControl> copy(new (std::nothrow) CReachClipControl(*this));
  if (!copy) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  // The smart pointer already owns the copy, so a failure here frees it, and out keeps its
  // previous value.
  QV_TRY(copy->SyncFrom(this));
  out = copy.Get();
  return QV_OK;
}

Result CReachClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CReachBaseControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CReachClipControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The sources move to the copy, as on every clip copy.
  const_cast<CClipBase<CClipKey>&>(Clip).CopyClipData(t->Clip, replaced);
  return QV_OK;
}

Result CReachClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CReachBaseControl::Load(stream, link, progress));
  // Reads in the order Save writes: sources, keys, static flags, update type. The source
  // references are registered after those of the base, the order in which ResolveReferences takes
  // them up.
  QV_TRY(StreamReadObjectReferenceList(stream, link, Clip.Layers));
  QV_TRY(ik_clip::ReadKeysAsStored(stream, Clip));
  QV_TRY(Clip.ReadStaticFlags(stream));
  return ReadI32(stream, UpdateType);
}

Result CReachClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  // The sources of a reach channel are reach controls.
  return ik_clip::ResolveSources<CReachBaseControl>(stream, link, Clip.Layers);
}

Result CReachClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CReachBaseControl::Save(stream, progress));
  QV_TRY(ik_clip::SaveSourcesKeysStatic(stream, Clip));
  return WriteValue(stream, UpdateType);
}

void CReachClipControl::DescribeMembers(IMemberVisitor& v) {
  static const WString kUpdateTypes[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY"};
  v.BeginGroup(u"CReachClipControl Member");
  v.EnterGroup();
  v.LeaveGroup();
  v.BeginGroup(u"CClip Member");
  v.EnterGroup();
  v.MemberEnum(u"Update Type", &UpdateType, kUpdateTypes, 2, true);
  v.LeaveGroup();
  Clip.DescribeClipPart(v);
  CReachBaseControl::DescribeMembers(v);
}

std::uint64_t CReachClipControl::GetMemorySize() const {
  return CReachBaseControl::GetMemorySize() + sizeof(CReachClipControl) - sizeof(CReachBaseControl) +
         ik_clip::ClipPartMemory(Clip);
}

// ---------------------------------------------------------------- CReachOffsetsControl

Result CReachOffsetsControl::CreateInstance(CPointer<CBase>& out) {
  // Unlike CreateReachOffsetsControl, this sets no OffsetFlag and makes no channels; for the first
  // stored layout Load does both.
  CReachOffsetsControl* c = new (std::nothrow) CReachOffsetsControl;
  if (c == nullptr) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = c;
  return QV_OK;
}

Result CreateReachOffsetsControl(CPointer<CReachOffsetsControl>& out, std::int32_t offsetFlag) {
  CPointer<CReachOffsetsControl> c(new (std::nothrow) CReachOffsetsControl);
  if (!c) return QV_E_OUT_OF_MEMORY;
  // CreateChannels takes no argument, so the flag is set before the call, as Load does too. The
  // caller's pointer is assigned only after the channels exist.
  c->OffsetFlag = offsetFlag;
  QV_TRY(c->CreateChannels());
  out = c;
  return QV_OK;
}

Result CReachOffsetsControl::ApplyRts() {
  if (HIKEffectorId == -1) return QV_E_INVALID_ARG;
  auto* m = ObjectCast<CIkMan>(GetControlledObject());
  if (m == nullptr) return QV_E_INVALID_ARG;
  // Reads the effector's record, replaces the two offsets and writes it back, so the pose and
  // weights that a reach control stored there survive. Starting from an empty record would wipe
  // them.
  CReachData record;
  m->GetReachData(HIKEffectorId, record);
  record.OffsetTranslate = TranslateOffset;
  record.OffsetRotate = RotateOffset;
  const Result r = m->SetReachData(HIKEffectorId, record);
  return Failed(r) ? r : QV_OK;
}

Result CReachOffsetsControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CReachOffsetsControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  const Result r = CConstraintOffsetControl::CopyTo(target, replaced);
  return Failed(r) ? r : QV_OK;
}

Result CReachOffsetsControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CConstraintOffsetControl::ResolveReferences(stream, link);
  return Failed(r) ? r : QV_OK;
}

Result CReachOffsetsControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StoredClassVersion(stream, rtti::CReachOffsetsControl) <= 100) {
    // The first layout: both offsets, no flag of its own.
    QV_TRY(CControl::Load(stream, link, progress));
    // The flag and the channels have to be in place before the attribute block reads its data,
    // because this layout holds the values but not which offsets exist.
    OffsetFlag = OFFSET_TRANSLATE | OFFSET_ROTATE;
    QV_TRY(CreateChannels());
    QV_TRY(GetAttributeBlock()->LoadData(stream, link, progress));
  } else {
    QV_TRY(CConstraintOffsetControl::Load(stream, link, progress));
  }
  // The id follows the offset data in both layouts. -1 is valid and means no effector, in which
  // case ApplyRts refuses to run.
  std::int32_t id = -1;
  QV_TRY(ReadI32(stream, id));
  if (id < -1 || id >= kIkEffectorCount) return QV_E_BAD_DATA;
  HIKEffectorId = id;
  return QV_OK;
}

Result CReachOffsetsControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CConstraintOffsetControl::Save(stream, progress));
  return WriteValue(stream, HIKEffectorId);
}

void CReachOffsetsControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CReachOffsetsControl Member");
  v.EnterGroup();
  v.BeginGroup(u"EHikEffector");
  v.EnterGroup();
  DescribeEffector(v, u"HIKEffectorId", HIKEffectorId);
  v.LeaveGroup();
  v.LeaveGroup();
  CConstraintOffsetControl::DescribeMembers(v);
}

std::uint64_t CReachOffsetsControl::GetMemorySize() const {
  return CConstraintOffsetControl::GetMemorySize() + sizeof(HIKEffectorId);
}

// ---------------------------------------------------------------- reach channels

const std::vector<ReachChannel>& GetReachChannels() {
  // The channel names do not match the effector names one to one: the LeftHand channel drives
  // effector 3, LeftWrist; LeftFoot drives 1, LeftAnkle; LeftToe drives 11, LeftFoot; and Neck
  // drives 10, ChestEnd.
  static const std::vector<ReachChannel> kChannels = {
      {u"ReachChannelLeftHand", 3},   {u"ReachChannelRightHand", 4},  {u"ReachChannelLeftFoot", 1},
      {u"ReachChannelRightFoot", 2},  {u"ReachChannelHip", 0},        {u"ReachChannelNeck", 10},
      {u"ReachChannelLeftToe", 11},   {u"ReachChannelRightToe", 12},  {u"ReachChannelLeftElbow", 7},
      {u"ReachChannelRightElbow", 8}, {u"ReachChannelLeftKnee", 5},   {u"ReachChannelRightKnee", 6},
      {u"ReachChannelHead", 15},
  };
  return kChannels;
}

CPointer<CReachClipControl> CreateReachClipControl(std::int32_t effector, const WString& name) {
  CPointer<CReachClipControl> c(new (std::nothrow) CReachClipControl);
  // An empty pointer is how this reports that memory ran out, and AddReachChannels turns it into
  // an error code.
  if (!c) return c;
  c->SetEffector(effector);
  c->SetName(name);
  return c;
}

// Adds the channels in table order. If one fails, those added before it stay on the manager.
Result AddReachChannels(CIkMan& manager) {
  for (const ReachChannel& channel : GetReachChannels()) {
    CPointer<CReachClipControl> c = CreateReachClipControl(channel.Effector, channel.Name);
    if (!c) return QV_E_OUT_OF_MEMORY;
    QV_TRY(manager.AddControl(c.Get()));
  }
  return QV_OK;
}

}  // namespace QV
