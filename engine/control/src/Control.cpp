/*
 * Ties a control to the object it drives, chains it to a successor through NextControl, maps time
 * for the repeat modes and reports changes to the object. UpdateRts and UpdateData lead to the
 * matching Evaluate methods, where an inactive control stops with QV_NOTHING. SetModified reaches
 * the object through OnModified and InvalidateUpdate. Loading has three stages that depend on
 * their order: Load reads values and queues references, ResolveReferences takes them up in the
 * same sequence, and PostLoad cuts chains that would never end.
 */
#include "qv/control/Control.h"

#include <cmath>

#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CControl::CControl() {
  RtsUpToDate = true;
  DataUpToDate = true;
}

// Object, ParentObjects and NextControl are not among the members copied here, in contrast to
// CopyTo, which carries the bindings over as well.
CControl::CControl(const CControl& other)
    : CChainedControl(other),
      Repeat(other.Repeat),
      Frequency(other.Frequency),
      Weight(other.Weight),
      Priority(other.Priority),
      Active(other.Active) {
  RtsUpToDate = true;
  DataUpToDate = true;
}

CControl::~CControl() {
  ParentObjects.clear();
  NextControl.Reset();
}

// ---------------------------------------------------------------- binding

Result CControl::SetControlledObject(CTelra* object) {
  if (object == Object) return QV_NOTHING;
  // A control cannot go straight from one object to another. It has to be given null first, and
  // only then the new object.
  if (object != nullptr && Object != nullptr) return QV_E_BAD_DATA;
  // When binding, a parent that drives a different object blocks the change, while a parent
  // without an object does not. When releasing, a parent that still has an object blocks it. With
  // parents on A and on nothing, binding to A succeeds and binding to B returns QV_NOTHING.
  for (CControl* parent : ParentObjects) {
    if (parent == nullptr) continue;
    CTelra* theirs = parent->GetControlledObject();
    if (object != nullptr ? (theirs != nullptr && theirs != object) : theirs != nullptr) return QV_NOTHING;
  }
  // Object is assigned first because OnObjectChanged reads it and SetModified invalidates through
  // it. After a release there is no object left to invalidate.
  Object = object;
  OnObjectChanged();
  SetModified(true);
  return QV_OK;
}

Result CControl::DetachFromObject() {
  if (Object == nullptr) return QV_NOTHING;
  // The object does the removing, and Object is not cleared here.
  return Object->RemoveControl(this);
}

Result CControl::DetachFromObjectIf(const std::function<bool(CControl*)>& predicate) {
  if (Object != nullptr && predicate && predicate(this)) return DetachFromObject();
  return QV_NOTHING;
}

// Refusing duplicates lets RemoveParentObject stop at the first match. The list holds plain
// pointers and owns none of the parents.
Result CControl::AddParentObject(CControl* parent) {
  for (CControl* p : ParentObjects)
    if (p == parent) return QV_E_BAD_DATA;
  ParentObjects.push_back(parent);
  SetModified(true);
  return QV_OK;
}

Result CControl::RemoveParentObject(CControl* parent) {
  for (auto it = ParentObjects.begin(); it != ParentObjects.end(); ++it) {
    if (*it != parent) continue;
    ParentObjects.erase(it);
    SetModified(true);
    return QV_OK;
  }
  return QV_E_BAD_DATA;
}

// Only the first parent is followed at each level, so further parents have no influence. A control
// without parents yields null, not itself.
CControl* CControl::GetTopParentObject() const {
  if (ParentObjects.empty()) return nullptr;
  CControl* c = ParentObjects.front();
  // A parent list that leads back to a control already seen would loop;
  // the walk stops after as many steps as there can be distinct parents.
  for (int guard = 0; c != nullptr && !c->ParentObjects.empty() && guard < 1 << 20; ++guard)
    c = c->ParentObjects.front();
  return c;
}

// ---------------------------------------------------------------- time and priority

QVTime CControl::ToLocalTime(QVTime time, QVTime length, std::int32_t& loopCount) const {
  loopCount = 0;
  const QVTime u = RoundTicks(static_cast<float>(time) * Frequency);
  // Zero and negative times come back unwrapped in all modes, with a loop count of 0.
  if (Repeat == RT_CLAMP || u <= 0) return u;
  if (length <= 0) return 0;
  const float f = static_cast<float>(u) / static_cast<float>(length);
  // A length of a few ticks with a saturated time would overflow the count.
  const std::int32_t n = f >= 2147483520.0f ? 2147483520 : static_cast<std::int32_t>(f);
  loopCount = n;
  // With a length of 1000 and u at 1300, n is 1 and lr about 300: wrapping gives 300, while the
  // cycling mode runs odd passes backwards and gives 700. At 2300 n is 2 and both give 300. At
  // exactly 1000 wrapping is back at 0, but cycling is at 1000.
  const float r = f - static_cast<float>(n);
  const float lr = static_cast<float>(length) * r;
  if (Repeat == RT_WRAP) return RoundTicks(lr);
  return (n % 2 != 0) ? RoundTicks(static_cast<float>(length) - lr) : RoundTicks(lr);
}

Result CControl::CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times,
                                 std::vector<float>& priorities, std::vector<QVTime>& ranges) {
  // The range is tested in scaled time, but the entry reported is in the caller's time. At
  // Frequency 1 and a last key at 4800, a start of 1200 reports 1200, a start of -600 with length
  // 1000 reports 0, and a start of 4800 reports nothing.
  const QVTime s = RoundTicks(static_cast<float>(start) * Frequency);
  const QVTime e = s + RoundTicks(static_cast<float>(length) * Frequency);
  QVTime entry = 0;
  if (s >= 0 && s < GetLastKeyTime()) {
    entry = start;
  } else if (s < 0 && e > 0) {
    entry = 0;
  } else {
    return QV_OK;
  }
  // The three lists run in parallel, so an entry has to be added to all of them together.
  times.push_back(entry);
  priorities.push_back(Priority);
  ranges.push_back(1200);
  return QV_OK;
}

int CControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  // Only a strictly higher priority wins, so on a tie the earlier candidate stays. The negated
  // comparison also turns away a NaN priority. On a return of 0 the reference arguments are
  // unchanged.
  if (!(Priority > bestPriority) || !Active || time < bestStart) return 0;
  bestStart = time;
  end = time;
  bestPriority = Priority;
  return 2;
}

void CControl::SetChangedForClipLoop(bool changed) { SetBaseStateBits(kChangedForClipLoop, changed); }
bool CControl::IsChangedForClipLoop() const { return (GetBaseState() & kChangedForClipLoop) != 0; }

// ---------------------------------------------------------------- evaluation

Result CControl::UpdateRts(QVTime time) {
  if (Object == nullptr) return EvaluateRts(time);
  // The guard has to be a named local: it then lives until the evaluation has returned, whereas a
  // temporary would end before it began.
  RestoreBlockModifyOnExit guard(Object);
  return EvaluateRts(time);
}

Result CControl::UpdateData(QVTime time) {
  if (Object == nullptr) return EvaluateData(time);
  RestoreBlockModifyOnExit guard(Object);
  return EvaluateData(time);
}

Result CControl::EvaluateRts(QVTime time) {
  if (!Active) return QV_NOTHING;
  return CTelra::EvaluateRts(time);
}

Result CControl::EvaluateData(QVTime time) {
  if (!Active) return QV_NOTHING;
  return CTelra::EvaluateData(time);
}

// No update state is kept here. The setters forward to the object, unless ValidRelateToBody is
// false, and the two queries simply answer true.
void CControl::SetRtsUpToDate(bool upToDate) {
  if (ValidRelateToBody && Object != nullptr) Object->SetRtsUpToDate(upToDate);
}

bool CControl::IsRtsUpToDate() const { return true; }

void CControl::SetDataUpToDate(bool upToDate) {
  if (ValidRelateToBody && Object != nullptr) Object->SetDataUpToDate(upToDate);
}

bool CControl::IsDataUpToDate() const { return true; }

void CControl::InvalidateUpdate() {
  if (ValidRelateToBody && Object != nullptr) Object->InvalidateUpdate();
}

// Clearing the modified state does not invalidate the object, only setting it does.
void CControl::OnModified(bool modified) {
  if (modified) InvalidateUpdate();
}

// While modification is blocked, neither OnModified nor the undo bit is touched. The clip loop
// mark is set regardless, even when modified is false.
void CControl::SetModified(bool modified) {
  if (!IsBlockModify()) {
    OnModified(modified);
    SetBaseStateBits(kModifiedForUndoRedo, modified);
  }
  SetChangedForClipLoop(true);
}

// ---------------------------------------------------------------- object protocol

CBase* CControl::FindObject(const ObjectFilter& filter) {
  // This control's own match wins over one further along the chain. The recursion ends at a
  // control without NextControl, so the chain must not lead back to itself.
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return NextControl ? NextControl->FindObject(filter) : nullptr;
}

void CControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (NextControl) NextControl->CollectObjects(out, filter);
}

bool CControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  // The successor is visited even after a match, because each control in the chain has to set its
  // own marks. This one also counts as marked when only a successor matched.
  if (NextControl) found |= NextControl->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CControl::ClearMarks() {
  CTelra::ClearMarks();
  if (NextControl) NextControl->ClearMarks();
}

Result CControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (NextControl) QV_TRY(NextControl->RelinkByName(root));
  return CTelra::RelinkByName(root);
}

Result CControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (NextControl) {
    // The successor is cloned with the same map and attached to the clone, which gets a chain of
    // its own. CopyTo makes both controls share one NextControl instead.
    CPointer<CBase> next;
    QV_TRY(NextControl->CloneWithMap(next, map, context));
    auto* target = ObjectCast<CControl>(clone.Get());
    if (target == nullptr) return QV_E_BAD_DATA;
    target->NextControl.Reset(ObjectCast<CControl>(next.Get()));
    target->SetModified(true);
  }
  return QV_OK;
}

Result CControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Repeat = Repeat;
  t->Object = Object;
  t->Frequency = Frequency;
  t->Weight = Weight;
  t->Priority = Priority;
  t->Active = Active;
  t->ParentObjects = ParentObjects;
  // The target's former successor is handed to displaced, which keeps it alive until the caller
  // lets go of it.
  if (t->NextControl) displaced.emplace_back(t->NextControl.Get());
  t->NextControl.Reset(NextControl.Get());
  return QV_OK;
}

Result CControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) < 302) return CControl::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadI32(stream, Repeat));
  QV_TRY(ReadValue(stream, Priority));
  QV_TRY(ReadValue(stream, Weight));
  QV_TRY(ReadValue(stream, Frequency));
  QV_TRY(ReadBool8(stream, Active));
  // These two are Object and then NextControl. Their pointers are set only in ResolveReferences,
  // which must take them in this order, followed by the parents.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReferenceList(stream, link, ParentObjects));
  // This version stores one extra byte, which has to be consumed or everything read after it would
  // be shifted.
  if (StoredClassVersion(stream, rtti::CControl) == 206) {
    std::uint8_t skipped = 0;
    QV_TRY(ReadValue(stream, skipped));
  }
  return QV_OK;
}

// Before version 201 the weight comes ahead of the priority and an extra 32-bit value follows.
// These fields are read only to move the stream on, since ResolveReferences then sets the weight
// to 1 and the priority to 0.
Result CControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CControl, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CControl);
  QV_TRY(ReadI32(stream, Repeat));
  if (v >= 201) {
    QV_TRY(ReadValue(stream, Priority));
    QV_TRY(ReadValue(stream, Weight));
  } else {
    std::uint32_t skipped = 0;
    QV_TRY(ReadValue(stream, Weight));
    QV_TRY(ReadValue(stream, Priority));
    QV_TRY(ReadValue(stream, skipped));
  }
  QV_TRY(ReadValue(stream, Frequency));
  QV_TRY(ReadBool8(stream, Active));
  for (int i = 0; i < 2; ++i) {
    if (v >= 202)
      QV_TRY(StreamReadObjectReference64(stream, link));
    else
      QV_TRY(StreamReadObjectReference(stream, link));
  }
  if (v == 203) {
    std::uint32_t skipped = 0;
    QV_TRY(ReadValue(stream, skipped));
  }
  if (v >= 204) QV_TRY(StreamReadObjectReferenceList(stream, link, ParentObjects));
  return QV_OK;
}

Result CControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // Cleared before the first reference is taken, since PostLoad turns a set flag into
  // QV_E_BAD_DATA.
  RefusedReference = false;
  Object = ResolveNextReferenceAs<CTelra>(stream, link);
  NextControl.Reset(ResolveNextReferenceAs<CControl>(stream, link));
  const std::int32_t v = StoredClassVersion(stream, rtti::CControl);
  if (v > 203)
    for (CControl*& parent : ParentObjects) parent = ResolveNextReferenceAs<CControl>(stream, link);
  if (v < 201) {
    Weight = 1.0f;
    Priority = 0.0f;
  }
  // Going from the back keeps the indices still to be visited valid after an erase. From version
  // 205 on null parents stay in the list, so code that walks it has to test for them.
  if (v < 205)
    for (std::size_t i = ParentObjects.size(); i-- > 0;)
      if (ParentObjects[i] == nullptr) ParentObjects.erase(ParentObjects.begin() + static_cast<std::ptrdiff_t>(i));
  return QV_OK;
}

Result CControl::PostLoad(CIoStream& stream) {
  // A chain read from a file must end: a control that can reach itself
  // through its successors (or what they hold) would make every chain walk
  // endless. The chains it holds itself are checked as well.
  Result result = QV_OK;
  // If A leads to B and B back to A, the first of them to get here drops its own link. The chain
  // then ends, and the load still reports bad data.
  if (NextControl && ControlReaches(NextControl.Get(), this)) {
    NextControl.Reset();
    result = QV_E_BAD_DATA;
  }
  if (RefusedReference) {
    RefusedReference = false;
    result = QV_E_BAD_DATA;
  }
  // The base runs even after a problem was found, so its part of the loading is completed. The
  // earlier failure takes precedence over the base's result.
  const Result base = CTelra::PostLoad(stream);
  return Failed(result) ? result : base;
}

Result CControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // QV_NOTHING from the base has already ended the walk above, so successors are collected only
  // after a plain success.
  if (NextControl) return NextControl->CollectForSave(stream, context);
  return QV_OK;
}

// The order of writing has to match the reading order in Load, including the parent count ahead of
// the parents.
Result CControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, Repeat));
  QV_TRY(WriteValue(stream, Priority));
  QV_TRY(WriteValue(stream, Weight));
  QV_TRY(WriteValue(stream, Frequency));
  QV_TRY(WriteBool8(stream, Active));
  QV_TRY(WriteObjectReference(stream, Object));
  QV_TRY(WriteObjectReference(stream, NextControl.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ParentObjects.size())));
  for (const CControl* parent : ParentObjects) QV_TRY(WriteObjectReference(stream, parent));
  return QV_OK;
}

void CControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kRepeatNames[] = {u"RT_CLAMP", u"RT_WRAP", u"RT_CYCLE"};
  visitor.BeginGroup(u"CControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Repeat", &Repeat, kRepeatNames, 3, false);
  if (Object != nullptr) visitor.MemberObject(u"Object", Object);
  visitor.MemberFloat(u"Frequency", &Frequency, false);
  visitor.MemberFloat(u"Weight", &Weight, false);
  visitor.MemberFloat(u"Priority", &Priority, false);
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberBool(u"Valid Relate to Body", &ValidRelateToBody, false);
  for (CControl* parent : ParentObjects) visitor.MemberObject(u"ParentObject", parent);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Object and ParentObjects are not reported here, only the successor.
void CControl::EnumReferences(IReferenceVisitor& visitor) {
  CTelra::EnumReferences(visitor);
  visitor.Visit(NextControl.Get(), true);
}

std::uint64_t CControl::GetMemorySize() const {
  // The base already counts sizeof(CTelra), so only the difference is added.
  return CTelra::GetMemorySize() + sizeof(CControl) - sizeof(CTelra) + ParentObjects.size() * sizeof(void*);
}

bool CControl::HasCustomData() const {
  if (Object != nullptr || NextControl) return true;
  return CTelra::HasCustomData();
}

}  // namespace QV
