#include "qv/control/RTSClipControl.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

CRTSClipControl::CRTSClipControl(const CRTSClipControl& other)
    : CRTSControl(other),
      CClipBase<CClipKey>(this),
      UpdateType(other.UpdateType),
      LastIndex(other.LastIndex),
      NextIndex(other.NextIndex) {
  Keys = other.Keys;
}

CRTSClipControl::~CRTSClipControl() { RemoveAllLayers(false); }

Result CRTSClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRTSClipControl>(out); }

CRTSControl* CRTSClipControl::RtsSourceOf(std::uint32_t index) const {
  if (index >= Keys.size()) return nullptr;
  return ObjectCast<CRTSControl>(SourceOf(Keys[index]));
}

void CRTSClipControl::BlendTransforms(float w, const CTransform<float>& a, const CTransform<float>& b) {
  BlendTransformsInto(Local, w, a, b);
}

void CRTSClipControl::UpdateClipState(QVTime time) {
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  NextIndex = LastIndex;
  TransitionRemaining = 0;
  ClipMode = FindClipKeyAtTime(l, LastIndex, LastIndex, NextIndex, TransitionRemaining);
  StickyEnable = false;
  if (ClipMode == CS_NO_KEYS) return;
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    if (s != nullptr && s->IsLinkControl()) return;
    NextSourceTime = ToSourceTime(0, Keys[NextIndex]);
    return;
  }
  for (std::uint32_t n = LastIndex + 1; n-- > 0;) {
    CControl* s = SourceOf(Keys[n]);
    if (s == nullptr || !s->IsDefinedAt(ToSourceTime(l - Keys[n].Time, Keys[n]))) continue;
    if (n != LastIndex) {
      LastIndex = NextIndex = n;
      TransitionRemaining = 0;
    }
    break;
  }
  CurrentSourceTime = ToSourceTime(l - Keys[LastIndex].Time, Keys[LastIndex]);
  TransitionLength = 0;
  const CClipKey& next = Keys[NextIndex];
  if (UpdateType == NORMAL_CLIP || GetClipLength(next, nullptr) > 0) {
    TransitionLength = std::min(next.Time - Keys[LastIndex].Time, next.TransitionRange);
  } else if (UpdateType == SINGLE_FRAME_TO_KEY) {
    TransitionLength = next.Time - GetClipEndTime(LastIndex);
  }
  if (NextIndex != LastIndex && (TransitionRemaining == 0 || TransitionRemaining <= TransitionLength))
    NextSourceTime = ToSourceTime(0, next);
}

void CRTSClipControl::TakeSticky(const CRTSControl& source, QVTime shift) {
  StickyEnable = source.StickyEnable;
  StickyStart = source.StickyStart;
  StickyEnd = source.StickyEnd;
  if (shift != 0) {
    StickyStart += shift;
    StickyEnd += shift;
  }
}

Result CRTSClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (!Active) return QV_NOTHING;
  if (Keys.empty()) {
    CaptureObjectTransform();
    return QV_NOTHING;
  }
  UpdateClipState(time);
  StickyEnable = false;
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    if (s == nullptr) return QV_E_BAD_DATA;
    if (s->IsLinkControl()) {
      if (CSpatial* o = GetSpatial()) {
        Local = o->Local;
        WorldScale = o->WorldScale;
        WorldRotate = o->WorldRotate;
        WorldMatrix = o->WorldMatrix;
      }
      return QV_NOTHING;
    }
    QV_TRY(s->UpdateRts(NextSourceTime));
    CopyTransformStateFrom(*s);
    return QV_NOTHING;
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  // A key that names no source has nothing to play.
  if (c == nullptr) return QV_E_BAD_DATA;
  if (SingleNext()) {
    CRTSControl* n = RtsSourceOf(NextIndex);
    if (n == nullptr) return QV_E_BAD_DATA;
    QV_TRY(n->UpdateRts(NextSourceTime));
    CopyTransformStateFrom(*n);
    TakeSticky(*n, Keys[NextIndex].Time);
    return QV_OK;
  }
  QV_TRY(c->UpdateRts(CurrentSourceTime));
  if (!InTransition()) {
    CopyTransformStateFrom(*c);
    TakeSticky(*c, 0);
    if (StickyEnable) {
      StickyStart += Keys[LastIndex].Time;
      StickyEnd += Keys[LastIndex].Time;
      if (LastIndex != NextIndex && Keys[NextIndex].Time < StickyEnd) StickyEnd = Keys[NextIndex].Time;
    }
    return QV_OK;
  }
  TakeSticky(*c, 0);
  if (StickyEnable) {
    StickyStart += Keys[LastIndex].Time;
    StickyEnd = std::min(StickyEnd + Keys[LastIndex].Time, Keys[NextIndex].Time);
  }
  const CTransform<float> from = c->Local;
  CRTSControl* n = RtsSourceOf(NextIndex);
  if (n == nullptr) return QV_E_BAD_DATA;
  QV_TRY(n->UpdateRts(NextSourceTime));
  const CClipKey& nk = Keys[NextIndex];
  const float w = EvaluateTransitionCurve(
      1.0f - static_cast<float>(TransitionRemaining) / static_cast<float>(TransitionLength), nk.TransitionType,
      nk.TransitionStrength);
  BlendTransforms(w, from, n->Local);
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CRTSClipControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Keys.empty()) return QV_NOTHING;
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    if (s == nullptr || s->IsLinkControl()) return QV_NOTHING;
    return s->GatherInputs(sets, onlyMarked);
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  CRTSControl* n = RtsSourceOf(NextIndex);
  if (SingleNext()) return n ? n->GatherInputs(sets, onlyMarked) : QV_NOTHING;
  if (InTransition()) {
    if (c) c->GatherInputs(sets, onlyMarked);
    return n ? n->GatherInputs(sets, onlyMarked) : QV_NOTHING;
  }
  return c ? c->GatherInputs(sets, onlyMarked) : QV_NOTHING;
}

bool CRTSClipControl::IsChangingAt(QVTime time) {
  if (Object == nullptr || Keys.empty()) return false;
  UpdateClipState(time);
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    return s != nullptr && !s->IsLinkControl() && s->IsChangingAt(NextSourceTime);
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  CRTSControl* n = RtsSourceOf(NextIndex);
  if (c == nullptr || n == nullptr) return false;
  if (SingleNext()) return n->IsChangingAt(NextSourceTime);
  if (InTransition()) return c->IsChangingAt(CurrentSourceTime) || n->IsChangingAt(NextSourceTime);
  return c->IsChangingAt(CurrentSourceTime);
}

float CRTSClipControl::GetPriorityAt(QVTime time) const {
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  const std::int32_t mode = FindClipKeyAtTime(l, 0, current, next, remaining);
  if (mode == CS_NO_KEYS || mode == CS_BEFORE_FIRST) return Priority;
  const CClipKey& k = Keys[current];
  const CControl* s = SourceOf(k);
  if (s == nullptr) return Priority;
  return s->GetPriorityAt(ToSourceTime(l - k.Time, k)) + k.Priority;
}

bool CRTSClipControl::IsEnabledAt(QVTime time) const {
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  const std::int32_t mode = FindClipKeyAtTime(l, 0, current, next, remaining);
  if (mode == CS_NO_KEYS || mode == CS_BEFORE_FIRST) return false;
  const CClipKey& k = Keys[current];
  const CControl* s = SourceOf(k);
  if (!k.Persist || s == nullptr) return false;
  return s->IsEnabledAt(ToSourceTime(l - k.Time, k));
}

void CRTSClipControl::SetChangedForClipLoop(bool changed) {
  CControl::SetChangedForClipLoop(changed);
  for (auto& c : Layers)
    if (c) c->SetChangedForClipLoop(changed);
}

bool CRTSClipControl::IsChangedForClipLoop() const {
  if (CControl::IsChangedForClipLoop()) return true;
  for (const auto& c : Layers)
    if (c && c->IsChangedForClipLoop()) return true;
  return false;
}

Result CRTSClipControl::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  if (Failed(own) || own == QV_NOTHING) return own;
  return BindSources(object, own);
}

// ---------------------------------------------------------------- object protocol

CBase* CRTSClipControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CRTSControl::FindObject(filter)) return found;
  for (auto& c : Layers)
    if (c)
      if (CBase* found = c->FindObject(filter)) return found;
  return nullptr;
}

void CRTSClipControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CRTSControl::CollectObjects(out, filter);
  for (auto& c : Layers)
    if (c) c->CollectObjects(out, filter);
}

bool CRTSClipControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CRTSControl::MarkByIdSet(ids);
  for (auto& c : Layers)
    if (c) found = c->MarkByIdSet(ids) || found;
  SetMarked(found);
  return found;
}

void CRTSClipControl::ClearMarks() {
  CRTSControl::ClearMarks();
  for (auto& c : Layers)
    if (c) c->ClearMarks();
}

Result CRTSClipControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (auto& c : Layers)
    if (c) QV_TRY(c->RelinkByName(root));
  return CRTSControl::RelinkByName(root);
}

Result CRTSClipControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CRTSClipControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CRTSControl::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CRTSClipControl>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneSourcesInto(*target, map, context);
}

Result CRTSClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSClipControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The sources move to the destination.
  const_cast<CRTSClipControl*>(this)->CopyClipData(*t, displaced);
  t->UpdateType = UpdateType;
  t->LastIndex = LastIndex;
  return QV_OK;
}

Result CRTSClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) < 302) return CRTSClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  QV_TRY(LoadClipPart(stream, link, 78));
  if (StoredClassVersion(stream, rtti::CRTSClipControl) >= 208) QV_TRY(ReadI32(stream, UpdateType));
  return QV_OK;
}

Result CRTSClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRTSClipControl, stream));
  // Clip records before version 2.06 are not read yet.
  if (StoredClassVersion(stream, rtti::CRTSClipControl) < 206) return QV_E_NOT_SUPPORTED;
  QV_TRY(LoadClipPart(stream, link, 78));
  if (StoredClassVersion(stream, rtti::CRTSClipControl) >= 208) QV_TRY(ReadI32(stream, UpdateType));
  return QV_OK;
}

Result CRTSClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  for (auto& slot : Layers) ResolveNextReference(stream, link, slot);
  if (StoredClassVersion(stream, rtti::CControl) < 204) {
    MergeDuplicateClips();
    for (auto& slot : Layers)
      if (slot) QV_TRY(slot->AddParentObject(this));
  }
  return QV_OK;
}

Result CRTSClipControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CRTSControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& c : Layers)
    if (c) QV_TRY(c->CollectForSave(stream, context));
  return QV_OK;
}

Result CRTSClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveClipPart(stream));
  return WriteValue(stream, UpdateType);
}

void CRTSClipControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kUpdate[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY"};
  visitor.BeginGroup(u"CRTSClipControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, false);
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Update Type", &UpdateType, kUpdate, 2, false);
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CRTSClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers) visitor.Visit(c.Get(), true);
  CRTSControl::EnumReferences(visitor);
}

std::uint64_t CRTSClipControl::GetMemorySize() const {
  return CRTSControl::GetMemorySize() + sizeof(CRTSClipControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*) + Keys.capacity() * sizeof(CClipKey) + ControlStatic.size() / 8;
}

}  // namespace QV
