/*
 * Keeps two linked chains of controls on an object and runs them when the object is updated. The
 * editing functions work on ControlChain and keep the links in step with each control's pointer
 * back to this object; SecondaryChain is filled by cloning, copying and loading. GatherDataUpdate
 * decides whether the object joins an update, PrepareUpdate lets the controls write their values,
 * and EvaluateRts and EvaluateData run them in chain order. Load only queues reference ids,
 * ResolveReferences takes them back in the same order, and PostLoad then refuses a chain that
 * leads back to its holder.
 */
#include "qv/scene/Telra.h"

#include <algorithm>
#include <unordered_set>

#include "qv/scene/ChainedControl.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CTelra::CTelra() = default;

// The copy starts with empty chains, since a control has a single controlled object and cannot
// serve two holders. CloneWithMap gives a clone its own controls.
CTelra::CTelra(const CTelra& other) : CBase(other), IDepthMapHelper() {}

CTelra::~CTelra() {
  // Every control that may outlive this object forgets it: the chained
  // ones and those they hold in turn (layers, channels, clip sources),
  // which were bound to this object too.
  ObjectFilter controls;
  controls.Rtti = &CChainedControl::Rtti();
  controls.Derived = true;
  std::vector<CBase*> reached;
  for (CChainedControl* head : {SecondaryChain.Get(), ControlChain.Get()})
    if (head != nullptr) head->CollectObjects(reached, controls);
  // Must come before the two resets: reached holds plain pointers, which are good only while the
  // chains still hold the controls. The cast relies on the filter above letting through nothing
  // but chained controls.
  for (CBase* c : reached) static_cast<CChainedControl*>(c)->ForgetControlledObject(this);
  SecondaryChain.Reset();
  ControlChain.Reset();
}

CControl* CTelra::GetControl() const { return ControlChain ? ControlChain->AsControl() : nullptr; }

CControl* CTelra::GetSecondaryControl() const {
  return SecondaryChain ? SecondaryChain->AsControl() : nullptr;
}

// Remembers the flag as it was, so guards can nest. If an outer guard found it clear and an inner
// one finds it set, the inner exit leaves it set and only the outer exit clears it.
CTelra::RestoreBlockModifyOnExit::RestoreBlockModifyOnExit(CBase* object)
    : Object(object), Previous(object->IsBlockModify()) {
  Object->SetBlockModify(true);
}

CTelra::RestoreBlockModifyOnExit::~RestoreBlockModifyOnExit() {
  if (!Previous) Object->SetBlockModify(false);
}

// ---------------------------------------------------------------- chains

bool CTelra::ControlReaches(CBase* from, const CBase* target) {
  // Follows references from one control until it meets target or runs out of controls. The editing
  // functions call it with this object as target, to refuse a control that would close a loop.
  if (from == nullptr || target == nullptr) return false;
  // An explicit stack: the graph may come from a file and be deep or cyclic.
  class Walk final : public IReferenceVisitor {
   public:
    void Visit(CBase* object, bool owned) override {
      // Follows owned references to chained controls only. An object enters Seen before it is
      // queued, so it is expanded once at most: with A and B pointing at each other, A queues B, B
      // finds A already seen, and the walk ends.
      if (owned && ObjectCast<CChainedControl>(object) != nullptr && Seen.insert(object).second) Pending.push_back(object);
    }
    std::vector<CBase*> Pending;
    std::unordered_set<const CBase*> Seen;
  } walk;
  walk.Pending.push_back(from);
  walk.Seen.insert(from);
  while (!walk.Pending.empty()) {
    CBase* object = walk.Pending.back();
    walk.Pending.pop_back();
    if (object == target) return true;
    object->EnumReferences(walk);
  }
  return false;
}

// A control bound to an object or held by a parent is refused by the editing functions, which
// keeps one control out of two chains.
bool CTelra::IsFreeControl(CChainedControl* control) {
  return control != nullptr && control->GetControlledObject() == nullptr && !control->HasParentObjects();
}

// Binds the given control and everything linked behind it, so a prepared run of controls can be
// passed by its head.
Result CTelra::AttachChain(CChainedControl* control) {
  for (CChainedControl* c = control; c != nullptr; c = c->GetNextControl()) {
    const Result r = c->SetControlledObject(this);
    if (Failed(r)) return r;
    c->SetModified(true);
  }
  return QV_OK;
}

// Appends to the end of ControlChain, so the new control runs after those already there.
Result CTelra::AddControl(CChainedControl* control) {
  if (!IsFreeControl(control)) return QV_E_INVALID_ARG;
  if (ControlReaches(control, this)) return QV_E_BAD_DATA;
  // Refuse before binding anything when the control is already in the chain.
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl())
    if (c == control) return QV_E_INVALID_ARG;
  // Binding comes before linking, so when a control refuses this object the chain still has its
  // old links.
  QV_TRY(AttachChain(control));
  // What gets marked modified is whatever holds the new link: this object when the control becomes
  // the head, otherwise the control that used to be last.
  if (!ControlChain) {
    ControlChain.Reset(control);
    SetModified(true);
  } else {
    CChainedControl* last = ControlChain.Get();
    while (last->GetNextControl() != nullptr) last = last->GetNextControl();
    last->SetNextChainedControl(control);
    last->SetModified(true);
  }
  SetDepthMapDirty(true);
  return QV_OK;
}

// Finds after by walking ControlChain, so a null or foreign after falls out of the loop as an
// invalid argument.
Result CTelra::InsertControlAfter(CChainedControl* after, CChainedControl* control) {
  if (!IsFreeControl(control)) return QV_E_INVALID_ARG;
  if (ControlReaches(control, this)) return QV_E_BAD_DATA;
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
    if (c != after) continue;
    QV_TRY(AttachChain(control));
    // The new control takes over the successor before after is redirected. For A, B, C and X
    // placed after B, X points to C first and then B to X; the other way round C could no longer
    // be reached.
    control->SetNextChainedControl(after->GetNextControl());
    control->SetModified(true);
    after->SetNextChainedControl(control);
    after->SetModified(true);
    SetDepthMapDirty(true);
    return QV_OK;
  }
  return QV_E_INVALID_ARG;
}

// A null before means the end of the chain. With an empty chain it equals the null head and
// control becomes the head; otherwise the search stops at the last control, whose next is null.
Result CTelra::InsertControlBefore(CChainedControl* before, CChainedControl* control) {
  if (!IsFreeControl(control)) return QV_E_INVALID_ARG;
  if (ControlReaches(control, this)) return QV_E_BAD_DATA;
  if (before == ControlChain.Get()) {
    QV_TRY(AttachChain(control));
    // The old head is hooked behind control before ControlChain moves on, since afterwards it can
    // be reached only through control.
    control->SetNextChainedControl(ControlChain.Get());
    control->SetModified(true);
    ControlChain.Reset(control);
  } else {
    CChainedControl* p = ControlChain.Get();
    while (p != nullptr && p->GetNextControl() != before) p = p->GetNextControl();
    if (p == nullptr) return QV_E_INVALID_ARG;
    QV_TRY(AttachChain(control));
    control->SetNextChainedControl(before);
    control->SetModified(true);
    p->SetNextChainedControl(control);
    p->SetModified(true);
  }
  SetDepthMapDirty(true);
  return QV_OK;
}

// Stricter than InsertControlBefore: before must already be bound to this object, so a null one is
// refused. The new control is linked first and bound at the end, and only that one control is
// bound.
Result CTelra::PlaceControlBefore(CChainedControl* before, CChainedControl* control) {
  if (before == nullptr || control == nullptr || !ControlChain || before->GetControlledObject() != this ||
      control->GetControlledObject() != nullptr || control->HasParentObjects())
    return QV_E_INVALID_ARG;
  if (ControlReaches(control, this)) return QV_E_BAD_DATA;
  SetModified(true);
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl())
    if (c == control) return QV_E_INVALID_ARG;
  CPointer<CChainedControl> keep(control);
  if (before == ControlChain.Get()) {
    control->SetNextChainedControl(before);
    ControlChain.Reset(control);
    control->SetModified(true);
  } else {
    CChainedControl* p = ControlChain.Get();
    while (p != nullptr && p->GetNextControl() != before) p = p->GetNextControl();
    // Being bound to this object does not prove membership here: a control of SecondaryChain has
    // the same controlled object but is not found in ControlChain.
    if (p == nullptr) return QV_E_BAD_DATA;
    control->SetNextChainedControl(before);
    control->SetModified(true);
    p->SetNextChainedControl(control);
    p->SetModified(true);
  }
  control->SetControlledObject(this);
  SetDepthMapDirty(true);
  return QV_OK;
}

// Takes one control out and closes the gap, leaving the control unbound and with no successor.
Result CTelra::RemoveControl(CChainedControl* control) {
  if (control == nullptr || !ControlChain || control->GetControlledObject() != this) return QV_E_INVALID_ARG;
  CPointer<CChainedControl> keep(control);  // the chain's reference is released last
  if (control == ControlChain.Get()) {
    control->SetControlledObject(nullptr);
    // Reads the successor before the next lines clear it; in the reverse order the rest of the
    // chain would be lost with the removed head.
    ControlChain.Reset(control->GetNextControl());
    control->SetNextChainedControl(nullptr);
    control->SetModified(true);
    SetModified(true);
    return QV_OK;
  }
  for (CChainedControl* p = ControlChain.Get(); p != nullptr; p = p->GetNextControl()) {
    if (p->GetNextControl() != control) continue;
    control->SetControlledObject(nullptr);
    p->SetNextChainedControl(control->GetNextControl());
    p->SetModified(true);
    control->SetNextChainedControl(nullptr);
    control->SetModified(true);
    SetDepthMapDirty(true);
    return QV_OK;
  }
  // The control names this object as its own, yet is not in ControlChain, for example because it
  // sits in SecondaryChain.
  return QV_E_BAD_DATA;
}

// Unbinds every control of ControlChain and then lets go of the head. The links between the
// controls are not cut, and SecondaryChain is left alone.
Result CTelra::RemoveAllControls() {
  if (ControlChain) {
    SetModified(true);
    for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
      const Result r = c->SetControlledObject(nullptr);
      if (Failed(r)) return r;
      // The head is marked after the loop instead, once all controls have been unbound.
      if (c != ControlChain.Get()) c->SetModified(true);
    }
    ControlChain->SetModified(true);
    ControlChain.Reset();
  }
  SetDepthMapDirty(true);
  return QV_OK;
}

// Applies the clone map to everything reachable from root. The list is complete before the first
// remap, so references that change do not disturb the walk that found them.
Result CTelra::RemapReferencesInTree(CTelra* root, const CloneMap& map) {
  if (root == nullptr) return QV_OK;
  ObjectFilter all;
  all.Rtti = &rtti::CBase;
  all.Derived = true;
  std::vector<CBase*> objects;
  root->CollectObjects(objects, all);
  // Sorting by address brings repeats together for unique, so an object reached along several
  // paths is remapped once.
  std::sort(objects.begin(), objects.end());
  objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
  for (CBase* o : objects) QV_TRY(o->RemapReferences(map));
  return QV_OK;
}

// ---------------------------------------------------------------- update protocol

Result CTelra::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool, bool) {
  // Leaves early only if the data is current for this very time and neither the depth map nor a
  // force flag asks for work.
  if (!(force || !IsDataUpToDate() || DataUpdateTime != time || IsDepthMapDirty() || IsForceUpdate() ||
        IsGlobalForceUpdate()))
    return QV_OK;
  // With a clean depth map and no update of its own, the object joins the set only for the sake of
  // a control that has one. The first such control ends the search.
  if (!IsDepthMapDirty() && !HasDataUpdate()) {
    bool found = false;
    for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
      if (c->HasDataUpdate()) {
        found = true;
        break;
      }
      if (!IsDataUpToDate()) SetDataUpToDate(true);
    }
    if (!found) return QV_OK;
  }
  set.insert(this);
  return QV_OK;
}

Result CTelra::GatherRtsUpdate(UpdateSets&, bool) { return QV_NOTHING; }

// Recomputes the cached depth only while it is dirty, letting each control raise it in turn, then
// merges it into depth as a maximum. A cached 2 turns a depth of 1 into 2 and leaves 5 alone.
Result CTelra::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (DataDepthDirty) {
    DataUpdateDepth = 0;
    // Cleared before the loop, so a control that asks this object for its depth again gets the
    // value reached so far instead of starting an endless recursion.
    DataDepthDirty = false;
    for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
      const Result r = c->ComputeDataDepth(time, DataUpdateDepth);
      if (Failed(r)) return r;
    }
  }
  if (DataUpdateDepth > depth) depth = DataUpdateDepth;
  return QV_OK;
}

// Puts the caller strictly above this object: with a depth of 2 here, a caller at 2 moves to 3,
// while one at 4 stays.
Result CTelra::RaiseDataDepth(QVTime time, std::int32_t& depth) {
  std::int32_t d = 0;
  QV_TRY(ComputeDataDepth(time, d));
  if (depth <= d) depth = d + 1;
  return QV_OK;
}

bool CTelra::PrepareUpdate(QVTime time) {
  // Blocks modification marks while the controls write their values, and restores the previous
  // setting on every way out.
  RestoreBlockModifyOnExit guard(this);
  RtsGathered = false;
  SetForceUpdate(false);
  bool changed = false;
  for (CChainedControl* c = ControlChain.Get(); c != nullptr; c = c->GetNextControl()) {
    // The compound assignment does not short-circuit, so each control is prepared even after an
    // earlier one has reported a change.
    changed |= c->PrepareUpdate(time);
    // Inactive controls are still prepared but write no value, unless they ask to be updated while
    // inactive.
    if (c->IsActive() || c->UpdatesWhenInactive()) {
      changed |= c->IsChangingAt(time);
      c->WriteDataValue();
    }
  }
  return changed ? true : IsDepthMapDirty();
}

Result CTelra::UpdateRts(QVTime time) { return EvaluateRts(time); }
// Goes through EvaluateData, which CTriMesh replaces with its own version that calls this class's
// one in turn.
Result CTelra::UpdateData(QVTime time) { return EvaluateData(time); }
bool CTelra::HasDataUpdate() const { return false; }
Result CTelra::BindDataControl(CTelra*) { return QV_NOTHING; }
void CTelra::SetRtsUpToDate(bool) {}
bool CTelra::IsRtsUpToDate() const { return RtsUpToDate; }

void CTelra::SetDataUpToDate(bool upToDate) {
  // A change in either direction dirties the depth map; setting the same value again leaves a
  // clean map clean.
  if (IsDepthMapDirty() || upToDate != DataUpToDate) SetDepthMapDirty(true);
  DataUpToDate = upToDate;
}

bool CTelra::IsDataUpToDate() const { return DataUpToDate; }

void CTelra::InvalidateUpdate() {
  SetRtsUpToDate(false);
  SetDataUpToDate(false);
}

bool CTelra::IsPlayingUpdate() const { return true; }
void CTelra::SetForceUpdate(bool) {}
bool CTelra::IsForceUpdate() const { return false; }
bool CTelra::IsGlobalForceUpdate() const { return false; }

Result CTelra::EvaluateRts(QVTime time) {
  // The counted pointer keeps the current control alive while it runs, even if its own work takes
  // it out of the chain. A failed update ends the pass before later controls run.
  for (CPointer<CChainedControl> c(ControlChain.Get()); c; c = c->GetNextControl()) {
    QV_TRY(c->UpdateRts(time));
    c->ApplyRtsGuarded();
  }
  return QV_OK;
}

Result CTelra::EvaluateData(QVTime time) {
  for (CPointer<CChainedControl> c(ControlChain.Get()); c; c = c->GetNextControl()) {
    QV_TRY(c->UpdateData(time));
    QV_TRY(c->ApplyDataGuarded());
  }
  // Controls of the secondary chain are updated after the main chain, but nothing is applied from
  // here.
  for (CPointer<CChainedControl> c(SecondaryChain.Get()); c; c = c->GetNextControl()) QV_TRY(c->UpdateData(time));
  return QV_OK;
}

// Passes this object's state on before asking the dependent to join the set. The dependent stays
// up to date only if both are, and is forced if either is.
Result CTelra::ScheduleDependentDataUpdate(CTelra* dependent, DataUpdateSet& set, QVTime time, bool force,
                                           bool clearDepthDirty, bool onlyMarked) {
  if (dependent == nullptr) return QV_NOTHING;
  dependent->SetDataUpToDate(IsDataUpToDate() && dependent->IsDataUpToDate());
  dependent->SetForceUpdate(IsForceUpdate() || dependent->IsForceUpdate());
  return dependent->GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked);
}

// ---------------------------------------------------------------- object protocol

CBase* CTelra::FindObject(const ObjectFilter& filter) {
  // Searches in a fixed order, the object itself, then the main chain, then the secondary one; the
  // first match wins.
  if (CBase* found = CBase::FindObject(filter)) return found;
  if (ControlChain)
    if (CBase* found = ControlChain->FindObject(filter)) return found;
  if (SecondaryChain) return SecondaryChain->FindObject(filter);
  return nullptr;
}

void CTelra::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CBase::CollectObjects(out, filter);
  if (ControlChain) ControlChain->CollectObjects(out, filter);
  if (SecondaryChain) SecondaryChain->CollectObjects(out, filter);
}

// Visits both chains whatever was found before, so marks are set throughout. The object itself
// ends up marked if anything it holds matched, which leaves a marked path down to each match.
bool CTelra::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CBase::MarkByIdSet(ids);
  if (ControlChain) found |= ControlChain->MarkByIdSet(ids);
  if (SecondaryChain) found |= SecondaryChain->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CTelra::ClearMarks() {
  CBase::ClearMarks();
  if (ControlChain) ControlChain->ClearMarks();
  if (SecondaryChain) SecondaryChain->ClearMarks();
}

Result CTelra::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (ControlChain) QV_TRY(ControlChain->RelinkByName(root));
  if (SecondaryChain) QV_TRY(SecondaryChain->RelinkByName(root));
  return CBase::RelinkByName(root);
}

// Clones the controls along with the object. A base result of QV_NOTHING is handed on unchanged
// and the chains are not touched.
Result CTelra::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CTelra>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  if (ControlChain) {
    CPointer<CBase> chain;
    QV_TRY(ControlChain->CloneWithMap(chain, map, context));
    // Uses the normal append, which also binds the cloned controls to the clone and refuses them
    // if they are already in use.
    QV_TRY(target->AddControl(ObjectCast<CChainedControl>(chain.Get())));
  }
  if (SecondaryChain) {
    CPointer<CBase> chainBase;
    QV_TRY(SecondaryChain->CloneWithMap(chainBase, map, context));
    CChainedControl* head = ObjectCast<CChainedControl>(chainBase.Get());
    // The chain functions above serve ControlChain only, so binding and appending are done by hand
    // here. A head that already has a controlled object is left as it is.
    if (head != nullptr && head->GetControlledObject() == nullptr) {
      target->SetModified(true);
      head->SetControlledObject(target);
      for (CChainedControl* c = head->GetNextControl(); c != nullptr; c = c->GetNextControl()) {
        c->SetControlledObject(target);
        c->SetModified(true);
      }
      head->SetModified(true);
      if (!target->SecondaryChain) {
        target->SecondaryChain.Reset(head);
      } else {
        CChainedControl* last = target->SecondaryChain.Get();
        // Checks whether the head is already part of the target's chain; appending it once more
        // would link the chain into a ring.
        bool present = last == head;
        while (last->GetNextControl() != nullptr) {
          last = last->GetNextControl();
          present |= last == head;
        }
        if (!present) {
          last->SetNextChainedControl(head);
          last->SetModified(true);
        }
      }
      target->SetDepthMapDirty(true);
    }
  }
  return QV_OK;
}

// Shares this object's controls with the target instead of cloning them. The target's former heads
// go to displaced before they are replaced, so they live until the caller drops that list.
Result CTelra::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CTelra>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->RtsDepthDirty = RtsDepthDirty;
  t->DataDepthDirty = DataDepthDirty;
  if (t->ControlChain) displaced.emplace_back(t->ControlChain.Get());
  t->ControlChain.Reset(ControlChain.Get());
  if (t->SecondaryChain) displaced.emplace_back(t->SecondaryChain.Get());
  t->SecondaryChain.Reset(SecondaryChain.Get());
  return QV_OK;
}

Result CTelra::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The class is named in the call so that a derived LoadLegacy, such as the one in CTriMesh, is
  // not entered from its own base part.
  if (StreamVersion(stream) < 302) return CTelra::LoadLegacy(stream, link, progress);
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (StoredClassVersion(stream, rtti::CTelra) <= 201) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CTelra::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTelra, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CTelra);
  // Version 100 and below hold a single reference. From 101 on there are three, read in the 64
  // form once the version passes 200.
  if (v <= 100) return StreamReadObjectReference(stream, link);
  const int n = 3;
  for (int i = 0; i < n; ++i) {
    if (v <= 200)
      QV_TRY(StreamReadObjectReference(stream, link));
    else
      QV_TRY(StreamReadObjectReference64(stream, link));
  }
  return QV_OK;
}

Result CTelra::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CBase::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, ControlChain);
  const std::int32_t v = StoredClassVersion(stream, rtti::CTelra);
  // The ids are taken back exactly as Load queued them: older streams hold
  // the custom-data reference here whenever they hold a secondary chain
  // (the base part of those records has none); current streams only up to
  // class version 2.01.
  const bool legacy = StreamVersion(stream) < 302;
  if (legacy && v <= 100) return QV_OK;
  ResolveNextReference(stream, link, SecondaryChain);
  // A legacy record of version 150 queued three ids and a current one of version 202 only two.
  // Taking one too many or too few would shift every id that follows, also those of derived
  // classes.
  if (legacy || v <= 201) {
    const std::uint64_t id = link.NextReference();
    CBase* found = id != 0 ? stream.FindObjectById(id) : nullptr;
    // Id 0 means no reference. An id the stream does not know yet is deferred on behalf of this
    // object.
    if (found != nullptr)
      SetCustomDataHead(ObjectCast<CCustomData>(found));
    else if (id != 0)
      stream.DeferReference(id, this);
  }
  return QV_OK;
}

Result CTelra::PostLoad(CIoStream& stream) {
  // A chain read from a file that leads back to its holder is dropped and
  // the load refused.
  Result result = QV_OK;
  for (CPointer<CChainedControl>* chain : {&ControlChain, &SecondaryChain}) {
    if (*chain && ControlReaches(chain->Get(), this)) {
      chain->Reset();
      result = QV_E_BAD_DATA;
    }
  }
  // The base part still runs after a refused chain, but the refusal decides the result.
  const Result base = CBase::PostLoad(stream);
  return Failed(result) ? result : base;
}

// QV_NOTHING from the base ends the collection here, without going on into the chains.
Result CTelra::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (ControlChain) QV_TRY(ControlChain->CollectForSave(stream, context));
  if (SecondaryChain) QV_TRY(SecondaryChain->CollectForSave(stream, context));
  return QV_OK;
}

// Main chain first, then secondary: ResolveReferences relies on this order, as the ids carry no
// tag of their own.
Result CTelra::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, ControlChain.Get()));
  return WriteObjectReference(stream, SecondaryChain.Get());
}

void CTelra::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTelra Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"RtsDepthDirty", &RtsDepthDirty, true);
  visitor.MemberBool(u"DataDepthDirty", &DataDepthDirty, true);
  visitor.MemberInt(u"DataUpdateDepth", &DataUpdateDepth, true);
  visitor.MemberInt(u"DataUpdateTime", &DataUpdateTime, true);
  visitor.LeaveGroup();
  CBase::DescribeMembers(visitor);
}

// Reports both chains as owned, the only kind of reference ControlReaches follows.
void CTelra::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(ControlChain.Get(), true);
  visitor.Visit(SecondaryChain.Get(), true);
  CBase::EnumReferences(visitor);
}

// Adds only what this class has beyond CBase, as the base size is already in the sum. The controls
// are not counted.
std::uint64_t CTelra::GetMemorySize() const { return CBase::GetMemorySize() + sizeof(CTelra) - sizeof(CBase); }

// Chains count as custom data here, so an object with controls but no data entries also answers
// true.
bool CTelra::HasCustomData() const {
  if (ControlChain || SecondaryChain) return true;
  return CBase::HasCustomData();
}

void CTelra::OnModified(bool modified) {
  if (modified) InvalidateUpdate();
}

}  // namespace QV
