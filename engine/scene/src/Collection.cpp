/*
 * Groups scene objects and nested collections under common show, freeze and colour settings.
 * Object members are raw pointers, so the collection registers as a watcher of them and drops an
 * entry when its object is destroyed; a change to that list therefore has to keep the watches in
 * step. Nested collections are held by CPointer and must not form a loop, because searching,
 * marking and Holds recurse through them. Load leaves both lists waiting for their ids, and
 * ResolveReferences completes them.
 */
#include "qv/scene/Collection.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

// The watcher base starts out empty, so the copy has to register itself with the members. Nested
// collections are not copied here; CloneWithMap adds clones of them.
CCollection::CCollection(const CCollection& other)
    : CTelra(other),
      CDestroyWatcher(),
      CollectionShow(other.CollectionShow),
      CollectionFreeze(other.CollectionFreeze),
      CollectionColor(other.CollectionColor),
      ObjectMembers(other.ObjectMembers) {
  WatchMembers();
}

CCollection::~CCollection() {
  CollectionMembers.clear();
  // Members can outlive the collection and must forget it before it is gone. The IsWatching test
  // means that an object listed twice is released once.
  for (CBase* o : ObjectMembers)
    if (o != nullptr && IsWatching(o)) o->RemoveWatcher(this);
  ObjectMembers.clear();
}

Result CCollection::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCollection>(out); }

void CCollection::WatchMembers() {
  // May be called repeatedly: an object that is already watched is passed over, so it gets no
  // second registration.
  for (CBase* o : ObjectMembers)
    if (o != nullptr && !o->IsDestroying() && !IsWatching(o)) o->AddWatcher(this);
}

void CCollection::UnwatchIfUnlisted(CBase* object) {
  // Callers change the list first and then call this, because an object that still has another
  // slot must stay watched.
  if (object == nullptr || std::find(ObjectMembers.begin(), ObjectMembers.end(), object) != ObjectMembers.end()) return;
  if (IsWatching(object)) object->RemoveWatcher(this);
}

// True for the collection itself and for those nested in it at any depth. The recursion ends
// because AddCollectionMember and CopyTo leave out members that would close a loop.
bool CCollection::Holds(const CCollection* collection) const {
  if (collection == this) return true;
  for (const auto& c : CollectionMembers)
    if (c && c->Holds(collection)) return true;
  return false;
}

Result CCollection::AddObjectMember(CBase* object) {
  if (object == nullptr || object->IsDestroying()) return QV_NOTHING;
  // A repeat is answered before AddWatcher could register a second time.
  if (std::find(ObjectMembers.begin(), ObjectMembers.end(), object) != ObjectMembers.end()) return QV_NOTHING;
  ObjectMembers.push_back(object);
  object->AddWatcher(this);
  SetModified(true);
  return QV_OK;
}

Result CCollection::AddCollectionMember(CCollection* collection) {
  if (collection == nullptr) return QV_NOTHING;
  for (const auto& c : CollectionMembers)
    if (c.Get() == collection) return QV_NOTHING;
  // Asks the new member whether it already holds this collection. If A holds B, adding A to B is
  // refused; adding A to itself is refused too, as Holds starts by comparing with itself.
  if (collection->Holds(this)) return QV_E_INVALID_ARG;
  CollectionMembers.emplace_back(collection);
  SetModified(true);
  return QV_OK;
}

void CCollection::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  const auto before = ObjectMembers.size();
  // Compares both sides as the watchable base, since that part of an object can have another
  // address than its CBase part. All slots with the object are erased.
  std::erase_if(ObjectMembers, [object](CBase* o) { return static_cast<CDestoryWatchableObject*>(o) == object; });
  if (ObjectMembers.size() != before) SetModified(true);
}

// ---------------------------------------------------------------- object protocol

Result CCollection::RemapReferences(const CloneMap& map) {
  for (CBase*& o : ObjectMembers) {
    if (o == nullptr) continue;
    auto it = map.find(o);
    // A member without an entry in the map keeps its pointer: [A, B] with a map for A alone
    // becomes [A', B].
    if (it == map.end()) continue;
    CBase* old = o;
    o = it->second;
    // Runs after the slot has changed, so the old object counts as listed only if another slot
    // still names it.
    UnwatchIfUnlisted(old);
  }
  WatchMembers();
  return QV_OK;
}

// Looks at this collection first, then at the nested ones depth first. Object members are not
// searched, and CollectObjects and the marking methods leave them out as well.
CBase* CCollection::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  for (const auto& c : CollectionMembers)
    if (c)
      if (CBase* found = c->FindObject(filter)) return found;
  return nullptr;
}

void CCollection::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  for (const auto& c : CollectionMembers)
    if (c) c->CollectObjects(out, filter);
}

bool CCollection::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  for (const auto& c : CollectionMembers)
    if (c) found |= c->MarkByIdSet(ids);
  // A collection is marked when it matches itself or when something nested in it does.
  SetMarked(found);
  return found;
}

void CCollection::ClearMarks() {
  CTelra::ClearMarks();
  for (const auto& c : CollectionMembers)
    if (c) c->ClearMarks();
}

Result CCollection::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Nested collections are cloned in depth and attached to the copy, whereas CopyTo lets the target
// share the existing ones.
Result CCollection::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CCollection>(out.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  for (const auto& c : CollectionMembers) {
    if (!c) continue;
    CPointer<CBase> nested;
    QV_TRY(c->CloneWithMap(nested, map, context));
    auto* collection = ObjectCast<CCollection>(nested.Get());
    if (collection == nullptr) return QV_E_INVALID_ARG;
    QV_TRY(copy->AddCollectionMember(collection));
  }
  return QV_OK;
}

Result CCollection::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CCollection>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    // The old list is kept aside because UnwatchIfUnlisted looks at the new one: objects in both
    // lists stay watched, and the others are released.
    const std::vector<CBase*> previous = t->ObjectMembers;
    t->ObjectMembers = ObjectMembers;
    for (CBase* o : previous) t->UnwatchIfUnlisted(o);
    // The old nested collections go into displaced before the list is cleared, so they stay alive
    // until the caller lets them go.
    for (const auto& c : t->CollectionMembers) displaced.emplace_back(c.Get());
    // A nested collection that holds the target would close a cycle.
    t->CollectionMembers.clear();
    for (const auto& c : CollectionMembers)
      if (c && !c->Holds(t)) t->CollectionMembers.push_back(c);
  }
  t->CollectionShow = CollectionShow;
  t->CollectionColor = CollectionColor;
  t->CollectionFreeze = CollectionFreeze;
  t->WatchMembers();
  return QV_OK;
}

Result CCollection::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 take a path that reads the base part and the class version, but no
  // member lists.
  if (StreamVersion(stream) <= 301) return CCollection::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  ListsPending = false;
  const std::int32_t v = StoredClassVersion(stream, rtti::CCollection);
  // Stored class versions up to 100 end here and leave the present lists alone. CollectionFreeze
  // is read from version 102 on.
  if (v <= 100) return QV_OK;
  std::vector<CBase*> previous;
  previous.swap(ObjectMembers);
  // The old watches must end before the list is refilled, because its slots will no longer name
  // these objects.
  for (CBase* o : previous)
    if (o != nullptr && IsWatching(o)) o->RemoveWatcher(this);
  QV_TRY(StreamReadObjectReferenceList(stream, link, ObjectMembers));
  QV_TRY(StreamReadObjectReferenceList(stream, link, CollectionMembers));
  // Set once both lists have been read, so that ResolveReferences does not take ids for a list
  // that was read in part.
  ListsPending = true;
  QV_TRY(ReadValue(stream, CollectionColor.x));
  QV_TRY(ReadValue(stream, CollectionColor.y));
  QV_TRY(ReadValue(stream, CollectionColor.z));
  QV_TRY(ReadBool8(stream, CollectionShow));
  if (v > 101) QV_TRY(ReadBool8(stream, CollectionFreeze));
  return QV_OK;
}

Result CCollection::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  ListsPending = false;
  return ReadClassVersion(rtti::CCollection, stream);
}

Result CCollection::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  if (!ListsPending) return QV_OK;
  ListsPending = false;
  // Each slot takes the next id of the link, so the order must match Load: all object members
  // first, then all nested collections.
  for (CBase*& o : ObjectMembers) o = ::QV::ResolveNextReference(stream, link, nullptr);
  std::vector<CPointer<CCollection>> nested;
  // The list is emptied and built again through AddCollectionMember, which checks against the
  // entries accepted so far. A dropped entry has still used up its id, so the ones after it stay
  // in step.
  nested.swap(CollectionMembers);
  for (std::size_t i = 0; i < nested.size(); ++i) {
    CPointer<CCollection> c;
    ResolveNextReference(stream, link, c);
    // Ids of other classes, repeats and collections that would hold this
    // one are dropped.
    if (c) AddCollectionMember(c.Get());
  }
  WatchMembers();
  return QV_OK;
}

Result CCollection::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Save writes members as references, so the objects behind them have to be collected here.
  for (CBase* o : ObjectMembers)
    if (o) QV_TRY(o->CollectForSave(stream, context));
  for (const auto& c : CollectionMembers)
    if (c) QV_TRY(c->CollectForSave(stream, context));
  return QV_OK;
}

Result CCollection::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // The count includes null slots, and a reference is written for those too, so the number of ids
  // matches the count.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ObjectMembers.size())));
  for (CBase* o : ObjectMembers) QV_TRY(WriteObjectReference(stream, o));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(CollectionMembers.size())));
  for (const auto& c : CollectionMembers) QV_TRY(WriteObjectReference(stream, c.Get()));
  QV_TRY(WriteValue(stream, CollectionColor.x));
  QV_TRY(WriteValue(stream, CollectionColor.y));
  QV_TRY(WriteValue(stream, CollectionColor.z));
  QV_TRY(WriteBool8(stream, CollectionShow));
  return WriteBool8(stream, CollectionFreeze);
}

void CCollection::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"ObjectMembers");
  visitor.EnterGroup();
  for (CBase* o : ObjectMembers)
    if (o) visitor.MemberObject(u"", o);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CollectionMembers");
  visitor.EnterGroup();
  for (const auto& c : CollectionMembers)
    if (c) visitor.MemberObject(u"", c.Get());
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CCollection Parameters");
  visitor.EnterGroup();
  visitor.MemberVector3(u"CollectionColor", &CollectionColor.x, false);
  visitor.MemberBool(u"CollectionShow", &CollectionShow, false);
  visitor.MemberBool(u"CollectionFreeze", &CollectionFreeze, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CCollection::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& c : CollectionMembers) visitor.Visit(c.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Adds one pointer per list entry; the member objects themselves are not counted.
std::uint64_t CCollection::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CCollection) - sizeof(CTelra) + sizeof(void*) * ObjectMembers.size() +
         sizeof(void*) * CollectionMembers.size();
}

bool CCollection::HasCustomData() const {
  return !ObjectMembers.empty() || !CollectionMembers.empty() || CTelra::HasCustomData();
}

}  // namespace QV
