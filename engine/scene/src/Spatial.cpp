/*
 * Gives scene objects their transform, visibility flags and attached objects, and decides when
 * they are due for an update and in what order. An update runs in stages: the gathering methods
 * put the due objects into sets, the depth methods give each a level above what it depends on, and
 * the evaluation then goes by rising level. The flags for gathered, up to date and depth dirty
 * carry the state between these stages. Load, ResolveReferences and PostLoad also form a fixed
 * sequence, in which object ids are queued first and turned into pointers afterwards.
 */
#include "qv/scene/Spatial.h"

#include <cmath>

#include "DepthWalkGuard.h"
#include "qv/scene/ChainedControl.h"
#include "qv/object/CustomData.h"
#include "qv/scene/BoundingMesh.h"
#include "qv/scene/Node.h"

namespace QV {

CTransform<float> IdentityTransform() { return CTransform<float>::Identity(); }

CSpatial::CSpatial() : Basis(IdentityTransform()), Local(IdentityTransform()) {
  SetDepthMapDirty(true);
  // A new spatial has no computed transform yet, and this makes the first NeedsRtsUpdate answer
  // true.
  RtsUpToDate = false;
}

CSpatial::CSpatial(const CSpatial& other)
    : CTelra(other),
      Inherited(other.Inherited),
      Basis(other.Basis),
      Local(other.Local),
      WorldScale(other.WorldScale),
      WorldRotate(other.WorldRotate),
      WorldMatrix(other.WorldMatrix),
      WorldBound(other.WorldBound),
      Active(other.Active),
      IsHide(other.IsHide),
      ForceCull(other.ForceCull),
      Freeze(other.Freeze),
      RenderState(other.RenderState),
      PlayingUpdate(other.PlayingUpdate),
      CurrLod(other.CurrLod),
      StickyEnable(other.StickyEnable) {
  // The world transform is copied, but the copy still counts as out of date, since it is computed
  // anew from the place the copy will have.
  RtsUpToDate = false;
}

CSpatial::~CSpatial() {
  BoundingMeshChain.Reset();
  FirstAttached.Reset();
  SecondAttached.Reset();
}

Result CSpatial::SetBoundingMesh(CBoundingMesh* mesh) {
  // Puts the mesh at the head of the chain in place of the one held so far; null removes the
  // chain.
  BoundingMeshChain.Reset(mesh);
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- update tests

bool CSpatial::NeedsRtsUpdate(QVTime time) const {
  // Out of date or forced beats all the rest, so even a hidden or inactive spatial is updated
  // then. Otherwise the spatial has to be playing, visible and active, and a second request for
  // the time already computed is turned down.
  if (!IsRtsUpToDate() || IsForceUpdate()) return true;
  return IsPlayingUpdate() && !IsHide && IsActive() && RtsUpdateTime != time;
}

bool CSpatial::NeedsDataUpdate(QVTime time) const {
  if (!IsDataUpToDate() || IsForceUpdate()) return true;
  return IsPlayingUpdate() && !IsHide && IsActive() && DataUpdateTime != time;
}

void CSpatial::SetRtsUpToDate(bool upToDate) {
  // A change of state, in either direction, also marks the depth map. The comparison needs the old
  // value, so the assignment comes last.
  if (IsDepthMapDirty() || upToDate != RtsUpToDate) SetDepthMapDirty(true);
  RtsUpToDate = upToDate;
}

bool CSpatial::HasSimulationControl() const {
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl())
    if (c->IsSimulation()) return true;
  return false;
}

CBase* CSpatial::FindObjectIf(const ObjectFilter& filter, std::uint32_t,
                              const std::function<bool(std::uint32_t, std::uint32_t)>&) {
  // The two additional arguments have no effect at this level; the search is the plain one.
  return FindObject(filter);
}

void CSpatial::CollectObjectsIf(std::vector<CBase*>& out, std::uint32_t, const ObjectFilter& filter) {
  CollectObjects(out, filter);
}

// ---------------------------------------------------------------- gathering

Result CSpatial::CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked) {
  if (!force && !NeedsRtsUpdate(time)) {
    // The depth mark is cleared here just for a spatial that needs no update. One that does goes
    // on to be gathered with its mark left alone.
    if (clearDepthDirty && IsDepthMapDirty()) SetDepthMapDirty(false);
    return QV_OK;
  }
  const Result r = GatherRtsUpdate(sets, onlyMarked);
  // QV_NOTHING is handed up as it is, so the caller can tell that this spatial was left out for
  // want of a mark.
  if (Failed(r) || r == QV_NOTHING) return r;
  return QV_OK;
}

Result CSpatial::GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) {
  if (RtsGathered) return QV_OK;
  // Set before the mark is tested, so that an unmarked spatial is looked at once per preparation
  // as well.
  RtsGathered = true;
  if (onlyMarked && !IsMarked()) return QV_NOTHING;
  sets.AddSpatial(this);
  // Controls that take inputs from other objects are queued, so that those inputs can be gathered
  // too.
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl())
    if (c->GathersInputs()) sets.AddControl(c);
  // A parent gathered already (on the way down, as a rule) would only be
  // taken from the queue again to do nothing: gathered stays set until the
  // next preparation.
  if (Parent != nullptr && !Parent->RtsGathered) sets.AddAncestor(Parent);
  return QV_OK;
}

Result CSpatial::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked) {
  if (!force && !NeedsDataUpdate(time)) {
    if (clearDepthDirty && IsDepthMapDirty()) SetDepthMapDirty(false);
    return QV_OK;
  }
  // The spatial's own entry comes first, then the attached objects in a fixed order. The first
  // failure stops the rest.
  QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  const Result a = ScheduleDependentDataUpdate(FirstAttached.Get(), set, time, force, clearDepthDirty, onlyMarked);
  if (Failed(a)) return a;
  const Result b = ScheduleDependentDataUpdate(BoundingMeshChain.Get(), set, time, force, clearDepthDirty, onlyMarked);
  if (Failed(b)) return b;
  const Result c = ScheduleDependentDataUpdate(SecondAttached.Get(), set, time, force, clearDepthDirty, onlyMarked);
  if (Failed(c)) return c;
  return QV_OK;
}

Result CSpatial::ScheduleDependentRtsUpdate(CSpatial* dependent, UpdateSets& sets, QVTime time, bool force,
                                            bool clearDepthDirty, bool onlyMarked) {
  if (dependent == nullptr) return QV_OK;
  // The dependent inherits the state before it is collected, because its own test reads these
  // flags: if this spatial is out of date or forced, the dependent becomes so as well.
  dependent->SetRtsUpToDate(IsRtsUpToDate() && dependent->IsRtsUpToDate());
  dependent->SetForceUpdate(IsForceUpdate() || dependent->IsForceUpdate());
  dependent->CollectRtsUpdate(sets, time, force, clearDepthDirty, onlyMarked);
  return QV_OK;
}

// ---------------------------------------------------------------- depths

Result CSpatial::ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) {
  // A clear flag means the stored depth holds. It also means that a walk which set out from here
  // and comes back finds itself: the probe's origin equals this object, and that is reported as a
  // hit.
  if (!RtsDepthDirty) {
    if (probe.Origin != nullptr) probe.Hit = probe.Origin == this;
  } else {
    SelfDepth = 0;
    MaxDepth = 0;
    bool skipControls = false;
    if (Parent != nullptr) {
      std::int32_t d = SelfDepth;
      // The parent's level is settled first and this spatial goes above it: a root has 0, its
      // child at least 1, a grandchild at least 2.
      QV_TRY(Parent->RaiseRtsDepth(time, d, probe));
      if (probe.Hit) return QV_NOTHING;
      // The walk through the parent can lead back here and finish this spatial on the way. Its
      // depths are then complete, and going over the controls again would be wasted.
      if (!RtsDepthDirty) {
        skipControls = true;
      } else {
        SelfDepth = d;
        if (d > MaxDepth) MaxDepth = d;
      }
    }
    if (!skipControls && RtsDepthDirty) {
      // Cleared before the controls are walked, not after. An input that depends on this spatial
      // then meets a clear flag and stops, where a set one would send the walk round in circles.
      RtsDepthDirty = false;
      for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
        std::int32_t d = SelfDepth;
        QV_TRY(c->ComputeInputRtsDepth(time, d, probe));
        if (!probe.Hit) {
          SelfDepth = d;
          // MaxDepth keeps the highest level reached and never falls below SelfDepth here;
          // RaiseRtsDepth builds on it.
          if (d > MaxDepth) MaxDepth = d;
        } else if (probe.Origin != this) {
          // The loop belongs to another origin, so the depth found so far is incomplete. The flag
          // is set again, and this spatial is worked out later by a walk of its own.
          RtsDepthDirty = true;
          return QV_NOTHING;
        } else {
          // The input depends on this very spatial. Such a loop has no valid order, so the input
          // is passed over and does not raise the depth.
          probe.Hit = false;
        }
      }
    }
  }
  // The caller's value is raised and never lowered, so several dependencies can be run through the
  // same variable.
  const std::int32_t v = useMax ? MaxDepth : SelfDepth;
  if (v > depth) depth = v;
  return QV_OK;
}

// Lifts the given depth to at least one above this object's highest level: with a MaxDepth of 2, a
// depth of 0 becomes 3, while 5 stays 5.
Result CSpatial::RaiseRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (detail::DepthWalkGuard* guard = detail::tDepthWalkGuard;
      guard != nullptr && (this != guard->Parent || RtsDepthDirty)) {
    // Outside what the parallel walk may read: it stops, and the levels are
    // built on one thread.
    guard->Conflict->store(true, std::memory_order_relaxed);
    // The failure code unwinds the walk; the conflict flag set above is what tells the caller why
    // it stopped. A parent with a finished depth is the one object that may be read under a guard.
    return QV_E_FAIL;
  }
  std::int32_t d = 0;
  QV_TRY(ComputeRtsDepth(time, true, d, probe));
  if (depth <= d) depth = d + 1;
  return QV_OK;
}

Result CSpatial::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (DataDepthDirty) {
    CTelra::ComputeDataDepth(time, depth);
    DepthProbe probe{this, false};
    // Puts the data level above the spatial's own transform, so that the transform is ready when
    // the data is evaluated: with a MaxDepth of 2 the data depth is at least 3.
    RaiseRtsDepth(time, DataUpdateDepth, probe);
  }
  if (DataUpdateDepth > depth) depth = DataUpdateDepth;
  return QV_OK;
}

// ---------------------------------------------------------------- binding

Result CSpatial::BindDataControl(CTelra* object) {
  auto* control = ObjectCast<CChainedControl>(object);
  if (control == nullptr) return QV_NOTHING;
  // The first callback keeps this plain pointer, so the spatial has to outlive the binding. The
  // second one works on the target it is given and treats anything but a spatial as inactive.
  CSpatial* self = this;
  return control->BindActivity(
      [self](bool active) -> Result {
        self->Active = active;
        return QV_OK;
      },
      [](CBase* target) -> bool {
        auto* spatial = ObjectCast<CSpatial>(target);
        return spatial != nullptr && spatial->IsActive();
      });
}

// ---------------------------------------------------------------- other operations

void CSpatial::SetHide(bool hide) {
  IsHide = hide;
  SetModified(true);
}

// Counts the object itself as well as those above it, following GetParent upwards. PostLoad relies
// on both to find attachments that lead back to their owner.
bool CSpatial::IsNodeOrAncestor(const CSpatial* object) const {
  for (const CSpatial* s = this; s != nullptr; s = s->GetParent())
    if (s == object) return true;
  return false;
}

namespace {

template <class Out>
void CollectNodesIfInto(CNode* node, Out& out, const std::function<bool(CNode*)>& predicate) {
  // A node the predicate turns down is still searched below, and a node comes before its children
  // in the output.
  if (predicate(node)) {
    // Lets one walk serve both containers: push_back for the vector, insert for the set.
    if constexpr (requires { out.push_back(node); })
      out.push_back(node);
    else
      out.insert(node);
  }
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->ChildAt(i);
    // The class has to be CNode exactly. A derived kind such as CShareNode is skipped along with
    // all that hangs below it, though the walk may start from one.
    if (child != nullptr && &child->GetRtti() == &rtti::CNode)
      CollectNodesIfInto(static_cast<CNode*>(child), out, predicate);
  }
}

}  // namespace

Result CSpatial::CollectNodesIf(std::vector<CNode*>& out, const std::function<bool(CNode*)>& predicate) {
  if (!predicate) return QV_E_INVALID_ARG;
  // A spatial that is no node adds nothing and still counts as success. Results are added to what
  // the container already holds.
  if (auto* node = ObjectCast<CNode>(this)) CollectNodesIfInto(node, out, predicate);
  return QV_OK;
}

Result CSpatial::CollectNodesIf(std::set<CNode*>& out, const std::function<bool(CNode*)>& predicate) {
  if (!predicate) return QV_E_INVALID_ARG;
  if (auto* node = ObjectCast<CNode>(this)) CollectNodesIfInto(node, out, predicate);
  return QV_OK;
}

Result CSpatial::CollectNodesByCustomId(std::vector<CNode*>& out, std::uint32_t customId) {
  return CollectNodesIf(out, [customId](CNode* n) { return n->CustomID == customId; });
}

Result CSpatial::ReadObjectReferenceList(CIoStream& stream, CMemberLink& link, std::vector<CPointer<CBase>>& list) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  // Makes one empty slot per id; the ids are queued in the same order, so the slots have to be
  // resolved from first to last. With a count of 0 the list is left as it was.
  list.resize(count);
  for (std::uint64_t id : ids) link.AppendReference(id);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

CBase* CSpatial::FindObject(const ObjectFilter& filter) {
  // The object itself comes first, then the attachments in a fixed order, and the first match ends
  // the search.
  if (CBase* found = CTelra::FindObject(filter)) return found;
  if (SecondAttached)
    if (CBase* found = SecondAttached->FindObject(filter)) return found;
  if (FirstAttached)
    if (CBase* found = FirstAttached->FindObject(filter)) return found;
  if (BoundingMeshChain) return BoundingMeshChain->FindObject(filter);
  return nullptr;
}

void CSpatial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (SecondAttached) SecondAttached->CollectObjects(out, filter);
  if (FirstAttached) FirstAttached->CollectObjects(out, filter);
  if (BoundingMeshChain) BoundingMeshChain->CollectObjects(out, filter);
}

bool CSpatial::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  // The |= operator evaluates its right side every time, so all the attachments are marked even
  // after the first hit.
  if (SecondAttached) found |= SecondAttached->MarkByIdSet(ids);
  if (FirstAttached) found |= FirstAttached->MarkByIdSet(ids);
  if (BoundingMeshChain) found |= BoundingMeshChain->MarkByIdSet(ids);
  // An owner is marked when anything attached to it is, so that gathering restricted to marked
  // objects does not stop at the owner.
  SetMarked(found);
  return found;
}

void CSpatial::ClearMarks() {
  CTelra::ClearMarks();
  if (SecondAttached) SecondAttached->ClearMarks();
  if (FirstAttached) FirstAttached->ClearMarks();
  if (BoundingMeshChain) BoundingMeshChain->ClearMarks();
}

Result CSpatial::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (FirstAttached) QV_TRY(FirstAttached->RelinkByName(root));
  if (BoundingMeshChain) QV_TRY(BoundingMeshChain->RelinkByName(root));
  return CTelra::RelinkByName(root);
}

Result CSpatial::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  // The attachments are cloned just when the base made a clone; on a failure or QV_NOTHING its
  // answer is passed on.
  const Result r = CTelra::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CSpatial>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  if (SecondAttached) {
    CPointer<CBase> c;
    QV_TRY(SecondAttached->CloneWithMap(c, map, context));
    target->SecondAttached.Reset(ObjectCast<CTelra>(c.Get()));
  }
  if (FirstAttached) {
    CPointer<CBase> c;
    QV_TRY(FirstAttached->CloneWithMap(c, map, context));
    target->FirstAttached.Reset(ObjectCast<CTelra>(c.Get()));
  }
  if (BoundingMeshChain) {
    CPointer<CBase> c;
    QV_TRY(BoundingMeshChain->CloneWithMap(c, map, context));
    auto* mesh = ObjectCast<CBoundingMesh>(c.Get());
    // A clone that already has a bounding mesh keeps it and gets the new one appended; otherwise
    // the new one becomes the head of the chain.
    if (target->BoundingMeshChain && mesh != nullptr) {
      target->SetModified(true);
      QV_TRY(target->BoundingMeshChain->AppendBoundingMesh(mesh));
    } else {
      target->BoundingMeshChain.Reset(mesh);
    }
  }
  return QV_OK;
}

Result CSpatial::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpatial>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Inherited = Inherited;
  t->Basis = Basis;
  t->WorldBound = WorldBound;
  t->Local = Local;
  t->WorldScale = WorldScale;
  t->WorldRotate = WorldRotate;
  t->WorldMatrix = WorldMatrix;
  t->Active = Active;
  t->IsHide = IsHide;
  t->ForceCull = ForceCull;
  t->Freeze = Freeze;
  t->RenderState = RenderState;
  t->CurrLod = CurrLod;
  t->PlayingUpdate = PlayingUpdate;
  // An attachment the target is about to lose goes to the caller's list, which keeps it alive past
  // this call. One that both sides already share is not displaced.
  if (t->FirstAttached && t->FirstAttached.Get() != FirstAttached.Get()) displaced.emplace_back(t->FirstAttached.Get());
  t->FirstAttached.Reset(FirstAttached.Get());
  if (t->BoundingMeshChain && t->BoundingMeshChain.Get() != BoundingMeshChain.Get())
    displaced.emplace_back(t->BoundingMeshChain.Get());
  t->BoundingMeshChain.Reset(BoundingMeshChain.Get());
  return QV_OK;
}

namespace {

Result ReadTransform(CIoStream& stream, CTransform<float>& t) { return ReadValue(stream, t); }

// A matrix read from a file: refuse values that are not finite before the
// decomposition sees them.
Result DecomposeIntoBasis(const CMatrix4<float>& m, CTransform<float>& basis) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return QV_E_BAD_DATA;
  return CTransform<float>::FromMatrix(basis, m);
}

}  // namespace

Result CSpatial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams before 302 have another layout, read by LoadLegacy. The call is qualified so that it
  // stays at this level and does not run a derived class's version.
  if (StreamVersion(stream) < 302) return CSpatial::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadTransform(stream, Basis));
  QV_TRY(ReadU32(stream, Inherited));
  // The ids queued here and after RenderState belong to FirstAttached, BoundingMeshChain and
  // SecondAttached in that order, as Save writes them and ResolveReferences takes them.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadBool8(stream, Active));
  QV_TRY(ReadBool8(stream, IsHide));
  QV_TRY(ReadBool8(stream, Freeze));
  QV_TRY(ReadI32(stream, RenderState));
  QV_TRY(StreamReadObjectReference64(stream, link));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSpatial);
  // Versions 208 and 210 hold a byte that is stepped over, 209 holds none, and from 211 on the
  // byte is PlayingUpdate.
  if (v == 208 || v == 210) {
    std::uint8_t skipped = 0;
    QV_TRY(ReadValue(stream, skipped));
  } else if (v > 210) {
    QV_TRY(ReadBool8(stream, PlayingUpdate));
  }
  return QV_OK;
}

Result CSpatial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CSpatial, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSpatial);
  // The transform has three stored forms: a full matrix before 200, rotation, translation and
  // scale up to 205, and the finished transform from 206 on. The first two are turned into a
  // matrix and decomposed.
  if (v < 200) {
    CMatrix4<float> m;
    QV_TRY(ReadValue(stream, m));
    QV_TRY(DecomposeIntoBasis(m, Basis));
  } else if (v <= 205) {
    CMatrix3<float> r;
    CVector3<float> t, s;
    QV_TRY(ReadValue(stream, r));
    QV_TRY(ReadValue(stream, t));
    QV_TRY(ReadValue(stream, s));
    CMatrix4<float> m;
    for (int i = 0; i < 3; ++i) {
      // Row i of the rotation is multiplied by scale i, and the translation goes into the last
      // row. With no rotation, a scale of (2, 3, 4) and a translation of (5, 6, 7), the diagonal
      // is 2, 3, 4, 1 and the last row 5, 6, 7, 1.
      for (int c = 0; c < 3; ++c) m.m[i][c] = r.m[i][c] * s[i];
      m.m[i][3] = 0.0f;
    }
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    QV_TRY(DecomposeIntoBasis(m, Basis));
    QV_TRY(ReadU32(stream, Inherited));
    // Applies to version 200 alone, as this branch starts there: the value 0x200 is read as no
    // flags.
    if (v < 201 && Inherited == 0x200) Inherited = 0;
  } else {
    QV_TRY(ReadTransform(stream, Basis));
    QV_TRY(ReadU32(stream, Inherited));
  }
  // Versions 200 to 203 use another reference format than 204 and later, and records before 200
  // hold no references at all.
  if (v >= 200 && v <= 203) {
    QV_TRY(StreamReadObjectReference(stream, link));
    QV_TRY(StreamReadObjectReference(stream, link));
  } else if (v >= 204) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(StreamReadObjectReference64(stream, link));
  }
  QV_TRY(ReadBool8(stream, Active));
  // The old list has no use here, but its bytes have to be read to reach what follows.
  if (v < 200) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(stream, n));
    std::vector<std::uint32_t> ignored;
    QV_TRY(ReadArray(stream, ignored, n));
  }
  // The fields came in with different versions, so each has its own limit: a record of version 204
  // holds IsHide and RenderState but not Freeze.
  if (v > 201) QV_TRY(ReadBool8(stream, IsHide));
  if (v > 204) QV_TRY(ReadBool8(stream, Freeze));
  if (v > 202) QV_TRY(ReadI32(stream, RenderState));
  if (v > 206) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CSpatial::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // The limits have to match those used in loading. Taking a reference that was never queued, or
  // leaving one behind, would shift those of all objects that follow.
  const std::int32_t v = StoredClassVersion(stream, rtti::CSpatial);
  if (v >= 200) {
    ResolveNextReference(stream, link, FirstAttached);
    ResolveNextReference(stream, link, BoundingMeshChain);
  }
  if (v > 206) ResolveNextReference(stream, link, SecondAttached);
  return QV_OK;
}

Result CSpatial::PostLoad(CIoStream& stream) {
  // An attached object that is this object or one of its ancestors would
  // make the searches and walks of the tree endless.
  // The chains are checked as well, whatever the attachments answer.
  Result result = QV_OK;
  for (CPointer<CTelra>* attached : {&FirstAttached, &SecondAttached}) {
    auto* s = ObjectCast<CSpatial>(attached->Get());
    // The attachment is cut and the error noted, but the loop goes on, so that both are checked.
    if (s != nullptr && IsNodeOrAncestor(s)) {
      attached->Reset();
      result = QV_E_BAD_DATA;
    }
  }
  // The base part runs even after an attachment was cut; the error found above wins over its
  // answer.
  const Result base = CTelra::PostLoad(stream);
  return Failed(result) ? result : base;
}

Result CSpatial::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // QV_NOTHING ends the collecting here, so the attachments are then not visited from this object.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (FirstAttached) QV_TRY(FirstAttached->CollectForSave(stream, context));
  if (BoundingMeshChain) QV_TRY(BoundingMeshChain->CollectForSave(stream, context));
  if (SecondAttached) QV_TRY(SecondAttached->CollectForSave(stream, context));
  return QV_OK;
}

Result CSpatial::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // The fields follow the order in Load; PlayingUpdate stays last because Load reads it after the
  // version test.
  QV_TRY(WriteValue(stream, Basis));
  QV_TRY(WriteValue(stream, Inherited));
  QV_TRY(WriteObjectReference(stream, FirstAttached.Get()));
  QV_TRY(WriteObjectReference(stream, BoundingMeshChain.Get()));
  QV_TRY(WriteBool8(stream, Active));
  QV_TRY(WriteBool8(stream, IsHide));
  QV_TRY(WriteBool8(stream, Freeze));
  QV_TRY(WriteValue(stream, RenderState));
  QV_TRY(WriteObjectReference(stream, SecondAttached.Get()));
  return WriteBool8(stream, PlayingUpdate);
}

void CSpatial::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kRenderStateNames[] = {u"RS_WireFrame",        u"RS_GouraudShading", u"RS_Normal",
                                              u"RS_WireFrameOnShade", u"RS_XRay",           u"RS_BoundingMesh"};
  visitor.BeginGroup(u"CSpatial Member");
  visitor.EnterGroup();
  // The parent is shown by name and not as an object, which keeps a visitor from walking back up
  // the tree.
  if (Parent != nullptr) visitor.MemberText(u"Parent", Parent->NameRef());
  visitor.MemberUInt(u"Inherited", &Inherited, false);
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberBool(u"IsHide", &IsHide, false);
  visitor.MemberBool(u"ForceCull", &ForceCull, true);
  visitor.MemberBool(u"Freeze", &Freeze, false);
  // The 6 is the number of names in the table above and has to grow with it.
  visitor.MemberEnum(u"RenderState", &RenderState, kRenderStateNames, 6, false);
  visitor.MemberBool(u"Sticky.Enable", &StickyEnable, true);
  visitor.MemberInt(u"Sticky.Start", &StickyStart, true);
  visitor.MemberInt(u"Sticky.End", &StickyEnd, true);
  visitor.MemberUInt64(u"CurrLod", &CurrLod, true);
  visitor.MemberBool(u"PlayingUpdate", &PlayingUpdate, false);
  visitor.MemberInt(u"SelfDepth", &SelfDepth, true);
  visitor.MemberInt(u"RtsUpdateTime", &RtsUpdateTime, true);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CSpatial::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(FirstAttached.Get(), true);
  visitor.Visit(BoundingMeshChain.Get(), true);
  visitor.Visit(SecondAttached.Get(), true);
  visitor.Visit(ControlChain.Get(), true);
  visitor.Visit(SecondaryChain.Get(), true);
  visitor.Visit(GetCustomData(), true);
}

std::uint64_t CSpatial::GetMemorySize() const {
  // CTelra's part is subtracted because the base figure stands for it; attached objects are not
  // added in.
  return CTelra::GetMemorySize() + sizeof(CSpatial) - sizeof(CTelra);
}

bool CSpatial::HasCustomData() const {
  // Wider than the name says: an attachment, a bounding mesh or a control makes it true just as
  // custom data does.
  return FirstAttached || SecondAttached || BoundingMeshChain || GetControl() != nullptr ||
         GetSecondaryControl() != nullptr || GetCustomData() != nullptr;
}

}  // namespace QV
