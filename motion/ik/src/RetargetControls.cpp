/*
 * Poses a chain of target bones from a differently built source skeleton by running both through
 * an IK solver. Each target bone has a control, and the controls share one rig object that holds
 * the source and target IK managers. When the rig's first control is evaluated, it solves the
 * whole rig and writes a world matrix into each listed control; the others then only turn their
 * stored result into a local transform. The first control must therefore be evaluated before the
 * rest, which the depth methods arrange. After a load or a rebuild, the heel and toe records have
 * to be bound again from the IK managers' bone ids.
 */
#include "qv/ik/RetargetControls.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "qv/persistence/StreamIo.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Held for the whole solve of any rig: one rig drives the solver at a time.
std::mutex& RetargetLock() {
  // The mutex is allocated once and never deleted, so it still exists if a solve runs while static
  // objects are being destroyed at exit. Initialisation of a local static is thread-safe in C++11
  // and later.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

CMatrix3<float> Upper3x3(const CMatrix4<float>& m) { return m.GetMatrix3(); }

}  // namespace

// ---------------------------------------------------------------- CRetargetControl

CRetargetControl::~CRetargetControl() { Data.Reset(); }

CRetargetData* CRetargetControl::GetRetargetData() const { return ObjectCast<CRetargetData>(Data.Get()); }

void CRetargetControl::SetRetargetData(CRetargetData* data) { Data.Reset(data); }

// Solve does the full rig work only for the first control and answers QV_NOTHING to the others.
// That is not a failure, so they carry on below with the WorldMatrix and WorldRotate the first
// control's solve left in them. Both members are thus inputs as well as results here.
Result CRetargetControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CRetargetData* rig = GetRetargetData();
  auto* node = GetSpatial();
  if (node == nullptr || rig == nullptr) return QV_E_INVALID_ARG;
  const Result r = rig->Solve(time, this);
  if (Failed(r)) return r;
  // A result of 2 means that an IK manager or its solver core is absent, so no solved pose exists.
  // The control then takes over the object's present transform instead of deriving one from its
  // world members.
  if (r == 2) {
    CaptureObjectTransform();
    return QV_OK;
  }
  // With no parent the inverse is the identity, so the local rotation below equals the world
  // rotation.
  const CSpatial* parent = node->GetParent();
  CMatrix3<float> inverse;
  if (parent != nullptr)
    parent->WorldRotate.Inverse(inverse);
  else
    inverse = CMatrix3<float>::Identity();
  Local = node->Basis;
  // Matrices here act on row vectors: world = local * parent. Multiplying by the parent's inverse
  // on the right therefore leaves the local rotation; swapping the operands would give a wrong
  // result for any rotated parent.
  CQuaternion<float>::FromMatrix3(Local.Rotate, WorldRotate * inverse);
  Local.Scale = BoneScale;
  CMatrix3<float> orient;
  Local.Stretch.ToMatrix3(orient);
  const float f = Local.Sign;
  const CMatrix3<float> d(BoneScale.x * f, 0, 0, 0, BoneScale.y * f, 0, 0, 0, BoneScale.z * f);
  // Applies the scale along the stretch axes: rotate into them, scale, rotate back. With an
  // identity stretch, BoneScale (2, 1, 1) and Sign -1, the result is simply diag(-2, -1, -1).
  WorldScale = orient.Transposed() * d * orient;
  const CMatrix3<float> upper = WorldScale * WorldRotate;
  // Only the upper 3x3 is replaced. The translation row still holds the solved position, which is
  // read just below.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) WorldMatrix.m[i][j] = upper.m[i][j];
  CVector3<float> p = WorldMatrix.GetTranslation();
  // Converts the point in place from world space to the parent's space, taking the node's
  // inheritance flags into account, so p must hold the world position on entry.
  PointToParentLocal(p, parent, node->Inherited);
  Local.Translate = p;
  Local.Scale = BoneScale;
  return QV_OK;
}

// Builds the evaluation order of the rig. The first control is placed after the source bones
// through RaiseSourceDepth; every other control gets QV_NOTHING from that call and is instead
// placed after the bone driven by the first control. Without this, a bone could read a world
// matrix left from an earlier solve.
Result CRetargetControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  CRetargetData* rig = GetRetargetData();
  if (!Active || rig == nullptr || rig->GetControls().empty()) return QV_NOTHING;
  const Result r = rig->RaiseSourceDepth(this, time, depth);
  if (Failed(r)) return r;
  CRetargetControl* first = rig->GetControls().front();
  if (first != this && first != nullptr)
    if (auto* bone = ObjectCast<CSpatial>(first->GetControlledObject())) bone->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

Result CRetargetControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  CRetargetData* rig = GetRetargetData();
  return rig != nullptr ? rig->GatherRtsUpdate(sets, onlyMarked) : QV_NOTHING;
}

bool CRetargetControl::PrepareUpdate(QVTime time) {
  bool changed = CRTSControl::PrepareUpdate(time);
  // The rig's call stands on the left of || so that it runs even when the base already reported a
  // change. The other way round, short-circuiting would skip the rig's own preparation.
  if (CRetargetData* rig = GetRetargetData()) changed = rig->PrepareUpdate(time) || changed;
  return changed;
}

CBase* CRetargetControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CControl::FindObject(filter)) return found;
  return Data ? Data->FindObject(filter) : nullptr;
}

void CRetargetControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CControl::CollectObjects(out, filter);
  if (Data) Data->CollectObjects(out, filter);
}

// A mark found inside the rig also marks this control, so a marked object deep in the rig can be
// reached from the top. The rig is asked first in the || for the same reason as in PrepareUpdate.
bool CRetargetControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CControl::MarkByIdSet(ids);
  if (Data) marked = Data->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CRetargetControl::ClearMarks() {
  CControl::ClearMarks();
  if (Data) Data->ClearMarks();
}

Result CRetargetControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Gives the clone its own rig rather than the original's. QV_NOTHING from the base is passed on
// before the output is looked at.
Result CRetargetControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CRetargetControl>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (!Data) return QV_OK;
  // Several controls share one rig. If its clone is already in the map it is reused, so that the
  // cloned controls end up on one common rig and not on one each.
  auto it = map.find(Data.Get());
  if (it != map.end()) {
    clone->SetRetargetData(ObjectCast<CRetargetData>(it->second));
    return QV_OK;
  }
  CPointer<CBase> data;
  QV_TRY(Data->CloneWithMap(data, map, context));
  clone->SetRetargetData(ObjectCast<CRetargetData>(data.Get()));
  return QV_OK;
}

// Copies the rig pointer, not the rig: afterwards both controls refer to the same CRetargetData.
// Use CloneWithMap where a separate rig is needed.
Result CRetargetControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CRTSControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CRetargetControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Data = Data;
  t->BoneScale = BoneScale;
  return QV_OK;
}

// Reads in the order Save writes: rig reference, then scale x, y, z. The reference is only
// recorded in the link here; Data is set later, in ResolveReferences.
Result CRetargetControl::LoadOwnPart(CIoStream& stream, CMemberLink& link) {
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadValue(stream, BoneScale.x));
  QV_TRY(ReadValue(stream, BoneScale.y));
  return ReadValue(stream, BoneScale.z);
}

Result CRetargetControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CRetargetControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  return LoadOwnPart(stream, link);
}

// Streams up to version 301 carry a class version between the base part and this class's own part.
// It must be consumed here, or the fields after it would be read from the wrong offset.
Result CRetargetControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRetargetControl, stream));
  return LoadOwnPart(stream, link);
}

Result CRetargetControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
  // A null reference is accepted and leaves the control without a rig, while an object of another
  // type is rejected as bad data.
  if (found != nullptr && ObjectCast<CRetargetData>(found) == nullptr) return QV_E_BAD_DATA;
  SetRetargetData(ObjectCast<CRetargetData>(found));
  return QV_OK;
}

Result CRetargetControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  if (Failed(r)) return r;
  if (Data) QV_TRY(Data->CollectForSave(stream, context));
  return QV_OK;
}

Result CRetargetControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Data.Get()));
  QV_TRY(WriteValue(stream, BoneScale.x));
  QV_TRY(WriteValue(stream, BoneScale.y));
  return WriteValue(stream, BoneScale.z);
}

void CRetargetControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CRetargetControl Member");
  v.EnterGroup();
  v.MemberVector3(u"BoneScale", &BoneScale.x, false);
  v.LeaveGroup();
  CRTSControl::DescribeMembers(v);
}

void CRetargetControl::EnumReferences(IReferenceVisitor& visitor) {
  if (Data) visitor.Visit(Data.Get(), true);
  CControl::EnumReferences(visitor);
}

std::uint64_t CRetargetControl::GetMemorySize() const {
  // The base already counts its own part, so only the bytes this class adds are put on top. The
  // shared rig is not included.
  return CRTSControl::GetMemorySize() + sizeof(CRetargetControl) - sizeof(CRTSControl);
}

bool CRetargetControl::HasCustomData() const { return Data || CRTSControl::HasCustomData(); }

// ---------------------------------------------------------------- CRetargetData

CRetargetData::CRetargetData(const CRetargetData& o)
    : CTelra(o),
      EnableFloorFoot(o.EnableFloorFoot),
      EnableFloorHand(o.EnableFloorHand),
      FootType(o.FootType),
      HandType(o.HandType),
      Quadruped(o.Quadruped),
      Controls(o.Controls) {}

CRetargetData::~CRetargetData() {
  TargetIkMan.Reset();
  SourceIkMan.Reset();
}

// Replaces both managers, so bone info set earlier is gone and has to be supplied again. The
// nothrow form turns a failed allocation into an error code; if the second one fails, the new
// source manager stays in place.
Result CRetargetData::CreateIkMans() {
  SourceIkMan.Reset(new (std::nothrow) CIkMan(2));
  if (!SourceIkMan) return QV_E_OUT_OF_MEMORY;
  TargetIkMan.Reset(new (std::nothrow) CIkMan(2));
  if (!TargetIkMan) return QV_E_OUT_OF_MEMORY;
  return QV_OK;
}

Result CRetargetData::SetSourceBoneInfo(const std::vector<CNode*>& bones, const std::vector<CMatrix4<float>>& tPoses,
                                        const std::vector<std::int32_t>& hikIds) {
  // The three lists are parallel: entry i of each describes the same bone. Three bones with two
  // ids are refused before the current solver character is released.
  if (!SourceIkMan || bones.size() != tPoses.size() || bones.size() != hikIds.size()) return QV_E_INVALID_ARG;
  SourceIkMan->ReleaseSolverCharacter();
  QV_TRY(SourceIkMan->SetBoneInfo(bones, hikIds, tPoses));
  const Result r = SourceIkMan->CreateSolverCharacter();
  if (Failed(r)) return r;
  BindSourceFreeze();
  return QV_OK;
}

// The length of controls is not checked against bones. Entry i drives bone i, and both
// BindTargetFreeze and Solve cope with a shorter list.
Result CRetargetData::SetTargetBoneInfo(const std::vector<CNode*>& bones, const std::vector<CMatrix4<float>>& tPoses,
                                        const std::vector<std::int32_t>& hikIds,
                                        const std::vector<CRetargetControl*>& controls) {
  if (!TargetIkMan || bones.size() != tPoses.size() || bones.size() != hikIds.size()) return QV_E_INVALID_ARG;
  TargetIkMan->ReleaseSolverCharacter();
  QV_TRY(TargetIkMan->SetBoneInfo(bones, hikIds, tPoses));
  const Result r = TargetIkMan->CreateSolverCharacter();
  if (Failed(r)) return r;
  // Must come before BindTargetFreeze, which looks up each record's control in this list.
  Controls = controls;
  BindTargetFreeze();
  return QV_OK;
}

void CRetargetData::BindSourceFreeze() {
  if (!SourceIkMan) return;
  FreezeRecord* records[] = {&LeftHeel, &RightHeel, &LeftToe, &RightToe};
  // Clears all four first, so a record whose bone is no longer in the list ends up inactive. With
  // ids {4, 9, 16}, LeftHeel takes bones[0] and LeftToe takes bones[2], while both right records
  // stay off. If an id occurs twice, the last one wins.
  for (FreezeRecord* r : records) r->Active = false;
  const std::vector<CNode*>& bones = SourceIkMan->GetBones();
  const std::vector<std::int32_t>& ids = SourceIkMan->GetHikIds();
  for (std::size_t i = 0; i < bones.size() && i < ids.size(); ++i) {
    FreezeRecord* r = ids[i] == 4 ? &LeftHeel : ids[i] == 7 ? &RightHeel : ids[i] == 16 ? &LeftToe
                    : ids[i] == 17 ? &RightToe : nullptr;
    if (r == nullptr) continue;
    r->SourceBone = bones[i];
    r->Active = true;
  }
}

// Fills in the target side of the records by bone id. For example, id 7 at index 5 gives RightHeel
// effector 2, HikId 7 and, if the list is long enough, Controls[5]. A record whose id does not
// occur keeps its previous values.
void CRetargetData::BindTargetFreeze() {
  if (!TargetIkMan) return;
  const std::vector<std::int32_t>& ids = TargetIkMan->GetHikIds();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FreezeRecord* r = nullptr;
    std::int32_t effector = -1;
    switch (ids[i]) {
      case 4: r = &LeftHeel, effector = 1; break;
      case 7: r = &RightHeel, effector = 2; break;
      case 16: r = &LeftToe, effector = 11; break;
      case 17: r = &RightToe, effector = 12; break;
      // Here continue moves on to the next id in the for loop, skipping the assignments below the
      // switch.
      default: continue;
    }
    if (i < Controls.size()) r->TargetCtrl = Controls[i];
    r->EffectorId = effector;
    r->HikId = ids[i];
  }
}

Result CRetargetData::Solve(QVTime time, const CRetargetControl* caller) {
  // Tested before the first-control check, so each control of an unready rig gets 2 and falls back
  // to its object's transform, not just the first.
  if (!SourceIkMan || !TargetIkMan || !SourceIkMan->HasSolverCore() || !TargetIkMan->HasSolverCore()) return 2;
  if (Controls.empty() || Controls.front() != caller) return QV_NOTHING;
  // Taken after the cheap checks, so controls that do not solve never wait. The guard also
  // releases the lock when a QV_TRY below returns early.
  std::lock_guard<std::mutex> hold(RetargetLock());
  CIkMan& source = *SourceIkMan;
  CIkMan& target = *TargetIkMan;
  source.PushBonesToSolver();
  source.UpdateEffectorsFromPose();
  QV_TRY(source.UpdateRts(time));
  if (ResetReachBeforeSolve) source.ResetReachData();
  source.ApplyAllReachData();
  source.SolveIfNeeded();
  // The source pose must be solved by now, since it is what gets transferred. From here on only
  // the target character is changed.
  source.RetargetTo(target);
  target.UpdateEffectorsFromPose();
  QV_TRY(target.UpdateRts(time));
  if (ResetReachBeforeSolve) target.ResetReachData();
  target.ApplyAllReachData();
  // First target pass. Its solved positions are needed below to place the contact floors, so it
  // cannot be merged with the second pass.
  target.SolveIfNeeded();
  target.SetSolverFootContact(EnableFloorFoot);
  target.SetSolverFootContactAux(EnableFloorFoot);
  if (EnableFloorFoot) {
    // Each foot's floor is set at its own heel as just solved. HikId is negative when no heel was
    // bound, and that foot then gets no floor.
    if (LeftHeel.HikId >= 0) target.SetContactFloor(2, target.GetSolvedBonePosition(LeftHeel.HikId));
    if (RightHeel.HikId >= 0) target.SetContactFloor(3, target.GetSolvedBonePosition(RightHeel.HikId));
  }
  target.SetSolverHandContact(EnableFloorHand);
  target.SetSolverHandContactAux(EnableFloorHand);
  if (EnableFloorHand) {
    target.SetContactFloor(0, target.GetSolvedBonePosition(11));
    target.SetContactFloor(1, target.GetSolvedBonePosition(14));
  }
  // Second pass, which lets the contact settings and floors take effect on the pose that is read
  // out below.
  target.SolveIfNeeded();
  // Contact is switched off again so that the first target pass of the next solve does not start
  // with it enabled.
  if (EnableFloorFoot) {
    target.SetSolverFootContact(false);
    target.SetSolverFootContactAux(false);
  }
  if (EnableFloorHand) {
    target.SetSolverHandContact(false);
    target.SetSolverHandContactAux(false);
  }
  // A loaded rig may list fewer controls than bones, or empty entries.
  const std::vector<std::int32_t>& ids = target.GetHikIds();
  const std::size_t n = std::min(ids.size(), Controls.size());
  // Hands the result to the controls, whose own EvaluateRts picks it up. With 20 ids and 18
  // controls, only the first 18 are written.
  for (std::size_t i = 0; i < n; ++i) {
    CRetargetControl* c = Controls[i];
    if (c == nullptr) continue;
    CMatrix4<float> m;
    target.GetSolvedBoneMatrix(ids[i], m);
    c->WorldMatrix = m;
    c->WorldRotate = Upper3x3(m);
  }
  return QV_OK;
}

// QV_NOTHING tells a control other than the first that it does not depend on the source bones
// directly. The first control gets QV_OK with depth unchanged if there is no source manager.
Result CRetargetData::RaiseSourceDepth(const CRetargetControl* caller, QVTime time, std::int32_t& depth) {
  if (Controls.empty() || Controls.front() != caller) return QV_NOTHING;
  if (!SourceIkMan) return QV_OK;
  return SourceIkMan->RaiseBoneRtsDepth(time, depth);
}

Result CRetargetData::GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) {
  if (SourceIkMan) QV_TRY(SourceIkMan->GatherRtsUpdate(sets, onlyMarked));
  if (TargetIkMan) QV_TRY(TargetIkMan->GatherRtsUpdate(sets, onlyMarked));
  return QV_OK;
}

bool CRetargetData::PrepareUpdate(QVTime time) {
  bool changed = CTelra::PrepareUpdate(time);
  if (SourceIkMan) changed = SourceIkMan->PrepareUpdate(time) || changed;
  return changed;
}

// Redirects the rig's plain pointers to the cloned objects. A pointer whose target was not cloned
// becomes null, so a cloned rig never drives or reads the original's objects.
Result CRetargetData::RemapReferences(const CloneMap& map) {
  auto remap = [&](auto*& p) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(p)>>;
    if (p == nullptr) return;
    auto it = map.find(p);
    p = it == map.end() ? nullptr : static_cast<T*>(ObjectCast<T>(it->second));
  };
  // Entries are nulled in place, not erased, because index i must keep matching the target
  // manager's id i. Solve skips the null ones.
  for (CRetargetControl*& c : Controls) remap(c);
  for (FreezeRecord* r : {&LeftHeel, &RightHeel, &LeftToe, &RightToe}) {
    CNode* bone = r->SourceBone;
    if (bone != nullptr) {
      auto it = map.find(bone);
      r->SourceBone = it == map.end() ? nullptr : static_cast<CNode*>(DynamicCastToNode(it->second));
    }
    remap(r->TargetCtrl);
  }
  return QV_OK;
}

CBase* CRetargetData::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  if (SourceIkMan)
    if (CBase* found = SourceIkMan->FindObject(filter)) return found;
  return TargetIkMan ? TargetIkMan->FindObject(filter) : nullptr;
}

void CRetargetData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (SourceIkMan) SourceIkMan->CollectObjects(out, filter);
  if (TargetIkMan) TargetIkMan->CollectObjects(out, filter);
}

bool CRetargetData::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CTelra::MarkByIdSet(ids);
  if (SourceIkMan) marked = SourceIkMan->MarkByIdSet(ids) || marked;
  if (TargetIkMan) marked = TargetIkMan->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CRetargetData::ClearMarks() {
  CTelra::ClearMarks();
  if (SourceIkMan) SourceIkMan->ClearMarks();
  if (TargetIkMan) TargetIkMan->ClearMarks();
}

Result CRetargetData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CRetargetData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CRetargetData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (SourceIkMan) QV_TRY(CloneReferenceWithMap(map, clone->SourceIkMan, SourceIkMan.Get(), context));
  if (TargetIkMan) QV_TRY(CloneReferenceWithMap(map, clone->TargetIkMan, TargetIkMan.Get(), context));
  // Binding sets the active flags, effector numbers and ids, and needs the cloned managers to be
  // in place. The loop below then overwrites the object pointers with the original's;
  // RemapReferences is the step that exchanges those for the clones.
  clone->BindSourceFreeze();
  clone->BindTargetFreeze();
  FreezeRecord* mine[] = {const_cast<FreezeRecord*>(&LeftHeel), const_cast<FreezeRecord*>(&RightHeel),
                          const_cast<FreezeRecord*>(&LeftToe), const_cast<FreezeRecord*>(&RightToe)};
  FreezeRecord* theirs[] = {&clone->LeftHeel, &clone->RightHeel, &clone->LeftToe, &clone->RightToe};
  for (int i = 0; i < 4; ++i) {
    if (clone->SourceIkMan) theirs[i]->SourceBone = mine[i]->SourceBone;
    theirs[i]->TargetCtrl = mine[i]->TargetCtrl;
  }
  return QV_OK;
}

Result CRetargetData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CTelra::CopyTo(target, replaced));
  auto* t = ObjectCast<CRetargetData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // On a copy to itself everything is already in place, so the assignments and rebinding are
  // skipped.
  if (t == this) return QV_OK;
  t->Controls = Controls;
  // The managers are shared with the target, not duplicated. They and Controls must be set before
  // the two Bind calls, which read from them.
  t->SourceIkMan = SourceIkMan;
  t->TargetIkMan = TargetIkMan;
  t->Quadruped = Quadruped;
  t->EnableFloorFoot = EnableFloorFoot;
  t->EnableFloorHand = EnableFloorHand;
  t->BindSourceFreeze();
  t->BindTargetFreeze();
  return QV_OK;
}

// Reads the control list, then the source and the target manager. ResolveReferences takes the
// links in this same order, so the two methods and Save must be changed together.
Result CRetargetData::LoadOwnPart(CIoStream& stream, CMemberLink& link) {
  QV_TRY(StreamReadObjectReferenceList(stream, link, Controls));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadBool8(stream, Quadruped));
  QV_TRY(ReadBool8(stream, EnableFloorFoot));
  QV_TRY(ReadBool8(stream, EnableFloorHand));
  QV_TRY(ReadI32(stream, FootType));
  return ReadI32(stream, HandType);
}

Result CRetargetData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CRetargetData::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return LoadOwnPart(stream, link);
}

Result CRetargetData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRetargetData, stream));
  return LoadOwnPart(stream, link);
}

Result CRetargetData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // The list already has its final length from loading; each slot is now filled with its object.
  // Null entries are kept, which preserves the pairing of index and bone.
  for (CRetargetControl*& c : Controls) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if (found != nullptr && ObjectCast<CRetargetControl>(found) == nullptr) return QV_E_BAD_DATA;
    c = ObjectCast<CRetargetControl>(found);
  }
  for (CPointer<CIkMan>* slot : {&SourceIkMan, &TargetIkMan}) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if (found != nullptr && ObjectCast<CIkMan>(found) == nullptr) return QV_E_BAD_DATA;
    slot->Reset(ObjectCast<CIkMan>(found));
  }
  return QV_OK;
}

// The freeze records are not written by Save and are rebuilt here. That has to wait until the
// references are resolved, since binding reads the managers' bone lists and Controls.
Result CRetargetData::PostLoad(CIoStream& stream) {
  QV_TRY(CTelra::PostLoad(stream));
  BindSourceFreeze();
  BindTargetFreeze();
  return QV_OK;
}

Result CRetargetData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // QV_NOTHING from the base stops the walk here, before the managers are visited.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (SourceIkMan) QV_TRY(SourceIkMan->CollectForSave(stream, context));
  if (TargetIkMan) QV_TRY(TargetIkMan->CollectForSave(stream, context));
  return QV_OK;
}

Result CRetargetData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // The count goes first as 32 bits, so that the reader knows how many control references precede
  // the two manager references.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Controls.size())));
  for (const CRetargetControl* c : Controls) QV_TRY(WriteObjectReference(stream, c));
  QV_TRY(WriteObjectReference(stream, SourceIkMan.Get()));
  QV_TRY(WriteObjectReference(stream, TargetIkMan.Get()));
  QV_TRY(WriteBool8(stream, Quadruped));
  QV_TRY(WriteBool8(stream, EnableFloorFoot));
  QV_TRY(WriteBool8(stream, EnableFloorHand));
  QV_TRY(WriteValue(stream, FootType));
  return WriteValue(stream, HandType);
}

void CRetargetData::DescribeMembers(IMemberVisitor& v) {
  // The counts 4 and 3 passed to MemberEnum below are the lengths of these tables and must be
  // changed along with them.
  static const WString kContacts[] = {u"CT_Normal", u"CT_Ankle", u"CT_Toe", u"CT_Hoof"};
  static const WString kFreeze[] = {u"FS_Enable", u"FS_Disable", u"FS_Transition"};
  v.BeginGroup(u"CRetargetData Member");
  v.EnterGroup();
  v.BeginList(u"Target Bone", static_cast<std::int32_t>(Controls.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < Controls.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.MemberObject(u"Ctrl", Controls[i]);
  }
  v.LeaveGroup();
  v.BeginGroup(u"Floor Contact");
  v.EnterGroup();
  v.MemberBool(u"EnableFloorFoot", &EnableFloorFoot, false);
  v.MemberBool(u"EnableFloorHand", &EnableFloorHand, false);
  v.MemberEnum(u"FootType", &FootType, kContacts, 4, false);
  v.MemberEnum(u"HandType", &HandType, kContacts, 4, false);
  v.LeaveGroup();
  v.MemberBool(u"Quadruped", &Quadruped, false);
  v.BeginGroup(u"FreezeData");
  v.EnterGroup();
  v.MemberBool(u"EnableFreeze", &EnableFreeze, false);
  const std::pair<const char16_t*, FreezeRecord*> records[] = {
      {u"LeftHeel", &LeftHeel}, {u"RightHeel", &RightHeel}, {u"LeftToe", &LeftToe}, {u"RightToe", &RightToe}};
  for (const auto& [title, r] : records) {
    v.BeginGroup(title);
    v.EnterGroup();
    v.MemberObject(u"SourceBone", r->SourceBone);
    v.MemberObject(u"TargetCtrl", r->TargetCtrl);
    v.MemberEnum(u"FreezeState", &r->FreezeState, kFreeze, 3, true);
    v.MemberBool(u"Active", &r->Active, true);
    // The visitor gets the address of the first component and reaches the others from there, so x,
    // y and z must stay adjacent in memory.
    v.MemberVector3(u"Position", &r->Position.x, true);
    v.MemberQuaternion(u"Rotate", &r->Rotate.x, true);
    v.MemberInt(u"Time.Active", &r->TimeActive, true);
    v.MemberInt(u"Time.Start", &r->TimeStart, true);
    v.MemberInt(u"Time.End", &r->TimeEnd, true);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  CTelra::DescribeMembers(v);
}

// Only the managers are reported. The controls are held as plain pointers, and it is each control
// that reports the rig as its reference.
void CRetargetData::EnumReferences(IReferenceVisitor& visitor) {
  if (SourceIkMan) visitor.Visit(SourceIkMan.Get(), true);
  if (TargetIkMan) visitor.Visit(TargetIkMan.Get(), true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CRetargetData::GetMemorySize() const {
  // Adds the list's elements, which live outside the object. They are counted by size, so spare
  // vector capacity is not included.
  return CTelra::GetMemorySize() + sizeof(CRetargetData) - sizeof(CTelra) +
         Controls.size() * sizeof(CRetargetControl*);
}

bool CRetargetData::HasCustomData() const { return SourceIkMan || TargetIkMan || CTelra::HasCustomData(); }

}  // namespace QV
