/*
 * Runs an IK solve as part of the control update and writes the result to the scene nodes.
 * EvaluateRts holds the core's mutex, feeds the current pose to the manager, lets it solve without
 * and then with floor contacts, and passes a solved pose to WriteBackSolvedPose. That overwrites
 * the work of the look-at controls, so ReapplyLookAtControls runs those again. IkMan, Bones and
 * LookAts are the shared state, and the remaining methods carry them through cloning, loading and
 * saving, where reading must follow the order of writing.
 */
#include "qv/ik/IkSolverControl.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <set>

#include "qv/control/LookAtControl.h"
#include "qv/control/RTSControl.h"
#include "qv/foundation/Transform.h"
#include "qv/object/CustomData.h"
#include "qv/object/InternalSettings.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {

// IkMan is not copied; CloneWithMap gives the clone its manager. The copied lists still point at
// the source's objects until RemapReferences swaps them.
CIKSolverControl::CIKSolverControl(const CIKSolverControl& o) : CControl(o), Bones(o.Bones), LookAts(o.LookAts) {}

void CIKSolverControl::SetIkMan(CIkMan* manager) {
  IkMan = manager;
  RebuildAffectedNodes();
}

// Collects the look-at controls below bone 1 except those found below bone 15, then adds the
// control of bone 15 itself. That one must come last, because EvaluateRts judges by the last entry
// and ReapplyLookAtControls climbs from it. If either bone is missing the list stays empty.
void CIKSolverControl::RebuildAffectedNodes() {
  LookAts.clear();
  if (!IkMan) return;
  CNode* head = IkMan->GetBoneByHikId(15);
  CNode* hips = IkMan->GetBoneByHikId(1);
  if (!head || !hips) return;
  ObjectFilter f;
  f.Rtti = &rtti::CLookAtControl;
  std::vector<CBase*> found, inHead;
  hips->CollectObjectsIf(found, hips->CustomID, f);
  head->CollectObjectsIf(inHead, head->CustomID, f);
  const std::set<CBase*> skip(inHead.begin(), inHead.end());
  std::set<CBase*> seen;
  for (CBase* o : found)
    if (!skip.count(o) && seen.insert(o).second)
      if (auto* c = ObjectCast<CControl>(o)) LookAts.push_back(c);
  if (CControl* chain = head->GetControl())
    if (auto* own = ObjectCast<CLookAtControl>(chain->FindObject(f))) LookAts.push_back(own);
}

// ---- the per-frame solve

Result CIKSolverControl::EvaluateRts(QVTime time) {
  if (GetTelraInternalSettings().DisableHikUpdate) return QV_NOTHING;
  const Result base = CControl::EvaluateRts(time);
  // Anything but a plain QV_OK from the base is passed on, so the solve is skipped then as well.
  if (base != QV_OK) return base;
  if (!IkMan) return QV_E_INVALID_ARG;
  CIkMan& m = *IkMan;
  if (!m.HasSolverCore()) return QV_CANCELLED;
  std::recursive_mutex* mutex = m.GetCoreMutex();
  if (!mutex) return QV_E_BAD_DATA;
  // Held to the end of the function, including the write-back, because managers on the same core
  // share this mutex.
  std::lock_guard<std::recursive_mutex> lock(*mutex);
  m.PushBonesToSolver();
  m.UpdateEffectorsFromPose();
  const Result evaluated = m.UpdateRts(time);
  if (Failed(evaluated)) return evaluated;
  // The first pass runs with the contacts off; the floor heights for the second are taken from its
  // outcome.
  m.SetSolverFootContact(false);
  m.SetSolverFootContactAux(false);
  m.SetSolverHandContact(false);
  m.SetSolverHandContactAux(false);
  // Drops a request left over from earlier, so that it does not cause a solve in this pass.
  m.NeedToSolve = false;
  m.ApplyEffectorsToSolver();
  bool solved = m.SolveIfNeeded();
  m.NeedToSolve = false;
  m.UpdateEffectorsFromPose();
  m.ApplyAllReachData();
  m.SetSolverFootContact(m.EnableFootContact);
  m.SetSolverFootContactAux(m.EnableFootContact);
  if (m.EnableFootContact) {
    // The floors are set from the solved positions of bones 4 and 7, so this has to stay between
    // the two solve calls.
    m.SetContactFloor(2, m.GetSolvedBonePosition(4));
    m.SetContactFloor(3, m.GetSolvedBonePosition(7));
  }
  m.SetSolverHandContact(m.EnableHandContact);
  m.SetSolverHandContactAux(m.EnableHandContact);
  if (m.EnableHandContact) {
    m.SetContactFloor(0, m.GetSolvedBonePosition(11));
    m.SetContactFloor(1, m.GetSolvedBonePosition(14));
  }
  // The call stands left of the ||, so the second pass runs whether or not the first one solved.
  // One success in either is enough for the write-back.
  solved = m.SolveIfNeeded() || solved;
  if (solved) WriteBackSolvedPose();
  if (LookAts.empty()) return QV_OK;
  auto* head = ObjectCast<CLookAtControl>(LookAts.back());
  // The last entry decides for the whole list: if it is no look-at control or has no keys, none is
  // applied again.
  if (!head || head->MutableKeys().empty()) return QV_OK;
  const Result r = ReapplyLookAtControls(time);
  return Failed(r) ? r : QV_OK;
}

void CIKSolverControl::WriteBackSolvedPose() {
  CIkMan& m = *IkMan;
  // Each bone is expressed relative to its parent's world transform, which this same loop may have
  // changed, so a parent must stand before its children in Bones.
  for (CNode* bone : Bones) {
    if (!bone) continue;
    CSpatial* parent = bone->GetParent();
    const std::uint32_t flags = bone->Inherited;
    CTransform<float> t = bone->Basis;
    const std::int32_t id = m.GetHikIdOfBone(bone);
    // A node that the solver does not know keeps its basis pose and is carried along: its world
    // transform is rebuilt under the parent's new one, and the local one is derived back from
    // that.
    if (id == -1) {
      CMatrix3<float> ws = t.GetMatrix3x3();
      CMatrix3<float> r;
      CQuaternion<float>::ToMatrix3(t.Rotate, r);
      CMatrix4<float> world = t.GetMatrix();
      ComposeWithParentWorld(ws, r, world, parent, flags);
      bone->WorldScale = ws;
      bone->WorldRotate = r;
      bone->WorldMatrix = world;
      CMatrix4<float> local = world;
      RemoveParentWorld(local, parent, flags);
      CTransform<float> decomposed;
      // If the matrix cannot be decomposed, t still holds the basis and is used as the local
      // transform.
      if (Succeeded(CTransform<float>::FromMatrix(decomposed, local))) t = decomposed;
      bone->Local = t;
      continue;
    }
    CMatrix4<float> solved;
    m.GetSolvedBoneMatrix(id, solved);
    const CMatrix3<float> w = solved.GetMatrix3();
    CMatrix3<float> parentInverse = CMatrix3<float>::Identity();
    if (parent) parent->WorldRotate.Inverse(parentInverse);
    // World rotation is local times parent, so the parent's inverse goes on the right. About one
    // shared axis, 50 degrees under a parent at 30 gives a local 20. Without a parent the inverse
    // is the identity.
    t.Rotate = CQuaternion<float>::MakeFromMatrix3(w * parentInverse);
    t.Scale = bone->Local.Scale;
    bone->WorldRotate = w;
    // The solver supplies no scale here, so the bone's existing world scale is multiplied into the
    // 3x3 part while the solved translation stays.
    const CMatrix3<float> sw = bone->WorldScale * w;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) solved.m[r][c] = sw.m[r][c];
    bone->WorldMatrix = solved;
    CVector3<float> p = solved.GetTranslation();
    PointToParentLocal(p, parent, flags);
    t.Translate = p;
    bone->Local = t;
  }
}

Result CIKSolverControl::ReapplyLookAtControls(QVTime time) {
  if (LookAts.empty()) return QV_NOTHING;
  for (CControl* c : LookAts) {
    // These controls are active just for this call and are switched off again on failure too,
    // which keeps them inactive for other updates.
    c->Active = true;
    Result r = c->UpdateRts(time);
    if (!Failed(r)) r = c->ApplyRtsGuarded();
    c->Active = false;
    if (Failed(r)) return r;
  }
  if (LookAts.size() == 1) return QV_OK;
  auto* last = ObjectCast<CSpatial>(LookAts.back()->GetControlledObject());
  auto* first = ObjectCast<CSpatial>(LookAts.front()->GetControlledObject());
  if (!last || !first) return QV_E_BAD_DATA;
  std::vector<CSpatial*> chain;
  CSpatial* c = last;
  // Climbs from the last control's node to the sibling level of the first one's. With nodes N1,
  // N2, N3 in a line and controls on N1 and N3, the chain becomes N1, N2, N3. Running out of
  // parents means the two are not on one branch.
  while (c->GetParent() != first->GetParent()) {
    chain.insert(chain.begin(), c);
    c = c->GetParent();
    if (!c) return QV_E_BAD_DATA;
  }
  chain.insert(chain.begin(), c);
  // The top node is skipped, since its control has just set it. The nodes below still hold world
  // transforms from before that turn and are rebuilt downwards, with rotation and scale from Local
  // and the translation from Basis.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    CSpatial* n = chain[i];
    CTransform<float> t = n->Local;
    t.Translate = n->Basis.Translate;
    CMatrix3<float> ws = t.GetMatrix3x3();
    CMatrix3<float> r;
    CQuaternion<float>::ToMatrix3(t.Rotate, r);
    CMatrix4<float> world = t.GetMatrix();
    ComposeWithParentWorld(ws, r, world, n->GetParent(), n->Inherited);
    n->WorldScale = ws;
    n->WorldRotate = r;
    n->WorldMatrix = world;
  }
  return QV_OK;
}

Result CIKSolverControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active || !IkMan) return QV_NOTHING;
  // Raising a bone's depth can lead back to this control; the flag ends such a loop with the depth
  // unchanged.
  if (DepthGuard) return QV_OK;
  DepthGuard = true;
  for (CNode* bone : Bones) {
    if (!bone) continue;
    std::int32_t running = 0;
    DepthProbe own{bone, false};
    bone->RaiseRtsDepth(time, running, own);
    // The deepest bone counts for all: an incoming 2 with bones at 3 and 5 gives 5, and the second
    // loop then stores 5 in each bone.
    depth = std::max(depth, running);
  }
  for (CNode* bone : Bones)
    if (bone) bone->MaxDepth = depth;
  DepthGuard = false;
  return QV_OK;
}

Result CIKSolverControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (!Active || !IkMan) return QV_NOTHING;
  return IkMan->GatherRtsUpdate(sets, onlyMarked);
}

bool CIKSolverControl::IsChangingAt(QVTime time) { return IkMan ? IkMan->PrepareUpdate(time) : false; }

void CIKSolverControl::OnTargetUpdated() {
  if (IkMan) IkMan->SetDepthMapDirty(false);
}

// ---- object protocol

Result CIKSolverControl::RemapReferences(const CloneMap& map) {
  for (CNode*& bone : Bones) {
    auto it = map.find(bone);
    if (it == map.end()) return QV_E_INVALID_ARG;
    bone = static_cast<CNode*>(DynamicCastToNode(it->second));
  }
  for (CControl*& c : LookAts) {
    auto it = map.find(c);
    if (it != map.end())
      if (auto* mapped = ObjectCast<CControl>(it->second)) c = mapped;
  }
  return QV_OK;
}

CBase* CIKSolverControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CControl::FindObject(filter)) return found;
  return IkMan ? IkMan->FindObject(filter) : nullptr;
}

void CIKSolverControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CControl::CollectObjects(out, filter);
  if (IkMan) IkMan->CollectObjects(out, filter);
}

bool CIKSolverControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CControl::MarkByIdSet(ids);
  if (IkMan) marked = IkMan->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CIKSolverControl::ClearMarks() {
  CControl::ClearMarks();
  if (IkMan) IkMan->ClearMarks();
}

Result CIKSolverControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Looks in the map first, so several owners of one manager end up sharing one clone. A null object
// leaves the slot as it was.
Result CloneReferenceWithMap(CloneMap& map, CPointer<CIkMan>& slot, const CIkMan* object, void* context) {
  if (!object) return QV_OK;
  auto it = map.find(object);
  if (it != map.end()) {
    slot = ObjectCast<CIkMan>(it->second);
    return QV_OK;
  }
  CPointer<CBase> clone;
  QV_TRY(object->CloneWithMap(clone, map, context));
  slot = ObjectCast<CIkMan>(clone.Get());
  return QV_OK;
}

Result CIKSolverControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (r != QV_OK) return r;
  auto* clone = ObjectCast<CIKSolverControl>(out.Get());
  if (!clone || !IkMan) return QV_OK;
  return CloneReferenceWithMap(map, clone->IkMan, IkMan.Get(), context);
}

// Shares the manager and the pointers in both lists with the target; nothing is cloned.
Result CIKSolverControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CIKSolverControl>(target);
  if (!t) return QV_E_BAD_DATA;
  t->IkMan = IkMan;
  t->Bones = Bones;
  t->LookAts = LookAts;
  return QV_OK;
}

Result CIKSolverControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Bones));
  LookAts.clear();
  // Streams up to version 100 hold no look-at list; PostLoad rebuilds it for them.
  if (StoredClassVersion(stream, rtti::CIKSolverControl) > 100)
    QV_TRY(StreamReadObjectReferenceList(stream, link, LookAts));
  return QV_OK;
}

Result CIKSolverControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  CBase* manager = ::QV::ResolveNextReference(stream, link, nullptr);
  if (manager && !ObjectCast<CIkMan>(manager)) return QV_E_BAD_DATA;
  IkMan = static_cast<CIkMan*>(manager);
  // Bones that cannot be resolved stay as null entries, which is why the loops over Bones test for
  // null. Null look-at controls are removed below instead, since their loops do not test.
  for (CNode*& bone : Bones) bone = static_cast<CNode*>(DynamicCastToNode(::QV::ResolveNextReference(stream, link, nullptr)));
  for (CControl*& c : LookAts) c = ObjectCast<CControl>(::QV::ResolveNextReference(stream, link, nullptr));
  LookAts.erase(std::remove(LookAts.begin(), LookAts.end(), nullptr), LookAts.end());
  return QV_OK;
}

Result CIKSolverControl::PostLoad(CIoStream& stream) {
  QV_TRY(CControl::PostLoad(stream));
  // Has to wait until the references are resolved, because the rebuild asks the manager for its
  // bones.
  if (StoredClassVersion(stream, rtti::CIKSolverControl) <= 100) RebuildAffectedNodes();
  return QV_OK;
}

Result CIKSolverControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  if (Failed(r)) return r;
  // Just the manager is collected for saving; Save writes the bones and look-at controls as
  // references.
  if (IkMan) QV_TRY(IkMan->CollectForSave(stream, context));
  return QV_OK;
}

Result CIKSolverControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, IkMan.Get()));
  // Each list is written as a 32-bit count followed by its references, null ones included.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bones.size())));
  for (const CNode* b : Bones) QV_TRY(WriteObjectReference(stream, b));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(LookAts.size())));
  for (const CControl* c : LookAts) QV_TRY(WriteObjectReference(stream, c));
  return QV_OK;
}

void CIKSolverControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CIKSolverControl Member");
  CControl::DescribeMembers(v);
}

void CIKSolverControl::EnumReferences(IReferenceVisitor& visitor) {
  if (IkMan) visitor.Visit(IkMan.Get(), true);
  CControl::EnumReferences(visitor);
}

std::uint64_t CIKSolverControl::GetMemorySize() const {
  // The base has already counted the CControl part, so it is subtracted from this class's size.
  // Every list entry adds 8 bytes: 20 bones and 3 look-at controls add 184.
  return CControl::GetMemorySize() + sizeof(CIKSolverControl) - sizeof(CControl) + 8 * (Bones.size() + LookAts.size());
}

bool CIKSolverControl::HasCustomData() const {
  return !Bones.empty() || !LookAts.empty() || IkMan || CControl::HasCustomData();
}

}  // namespace QV
