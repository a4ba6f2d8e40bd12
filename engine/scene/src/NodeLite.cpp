/*
 * Keeps a tree of nodes: a parent holds its children through CPointer, Parent is a non-owning link
 * back, and edits have to keep the two in step. Adding, adopting a clone and resolving references
 * accept only a child without a Parent, so a node hangs in one place at a time. Searching,
 * marking, relinking and saving handle the node's own part through CTelra and go on to the
 * children. Loading takes two passes: Load reads the child list as references, and
 * ResolveReferences later turns them into linked nodes.
 */
#include "qv/scene/NodeLite.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

CNodeLite::~CNodeLite() {
  // Children can outlive this node through other references, so their link back is cleared before
  // the release; otherwise it would point at freed memory. A child whose Parent names another node
  // is left alone.
  while (!Children.empty()) {
    CNodeLite* last = Children.back().Get();
    if (last != nullptr && last->Parent == this) last->Parent = nullptr;
    Children.pop_back();
  }
}

Result CNodeLite::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeLite>(out); }

// Walks upwards from this node, so it tells whether the given node is this one or lies above it,
// not below it. In a chain root, middle, leaf, asking leaf about root gives true, and asking root
// about leaf gives false.
bool CNodeLite::IsAncestorOrSelf(const CNodeLite* node) const {
  for (const CNodeLite* n = this; n != nullptr; n = n->Parent)
    if (n == node) return true;
  return false;
}

Result CNodeLite::AddChild(CNodeLite* child) {
  if (child == nullptr) return QV_NOTHING;
  // Has to precede the Parent test: a listed child already has this node as its Parent and would
  // be answered with QV_E_INVALID_ARG instead of QV_NOTHING.
  for (const auto& c : Children)
    if (c.Get() == child) return QV_NOTHING;
  // Taking an ancestor as a child would close a loop, and the upward walk in IsAncestorOrSelf
  // might then never end.
  if (child->Parent != nullptr || IsAncestorOrSelf(child)) return QV_E_INVALID_ARG;
  SetModified(true);
  child->Parent = this;
  Children.emplace_back(child);
  return QV_OK;
}

Result CNodeLite::RemoveChild(CNodeLite* child) {
  if (child == nullptr) return QV_NOTHING;
  if (child->Parent != this) return QV_E_INVALID_ARG;
  SetModified(true);
  // Cleared before the erase, because the list may hold the last reference and the child may be
  // gone afterwards.
  child->Parent = nullptr;
  auto it = std::find_if(Children.begin(), Children.end(), [child](const auto& c) { return c.Get() == child; });
  if (it == Children.end()) return QV_NOTHING;
  Children.erase(it);
  return QV_OK;
}

// Unlike AddChild, this takes a listed child without a Parent as success and tests neither for
// null nor for cycles. Callers must pass a real node that does not lie above this one.
Result CNodeLite::AdoptClone(CNodeLite* child) {
  if (child->Parent != nullptr) return QV_E_INVALID_ARG;
  for (const auto& c : Children)
    if (c.Get() == child) return QV_OK;
  SetModified(true);
  child->Parent = this;
  Children.emplace_back(child);
  return QV_OK;
}

Result CNodeLite::CloneSubtree(CloneSubtreeMap& map, CPointer<CNodeLite>& clone) {
  // A node already in the map yields its earlier copy, so one map shared by the whole walk gives
  // one copy per source node.
  if (auto it = map.find(this); it != map.end()) {
    clone.Reset(it->second);
    return QV_OK;
  }
  CPointer<CBase> made;
  QV_TRY(Clone(made));
  auto* copy = ObjectCast<CNodeLite>(made.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  clone.Reset(copy);
  // Entered before the children are visited, so a walk that comes back to this node finds the copy
  // instead of recursing again.
  map[this] = copy;
  for (const auto& c : Children) {
    if (!c || !c->IsKindOf(rtti::CNodeLite)) continue;
    CPointer<CNodeLite> childClone;
    // A child that cannot be cloned is left out and the others go on, whereas a refused adoption
    // ends the call.
    if (c->CloneSubtree(map, childClone) != QV_OK) continue;
    QV_TRY(copy->AdoptClone(childClone.Get()));
  }
  return QV_OK;
}

Result CNodeLite::CloneTree(CPointer<CNodeLite>& clone) {
  CloneSubtreeMap map;
  return CloneSubtree(map, clone);
}

// ---------------------------------------------------------------- object protocol

CBase* CNodeLite::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  for (const auto& c : Children)
    if (c)
      if (CBase* found = c->FindObject(filter)) return found;
  return nullptr;
}

void CNodeLite::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  for (const auto& c : Children)
    if (c) c->CollectObjects(out, filter);
}

bool CNodeLite::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  // The |= form visits each child even after a hit, which || would not, because every node has to
  // set or clear its own mark. One matching leaf thus marks the whole path up to the node where
  // the call began.
  for (const auto& c : Children)
    if (c) found |= c->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CNodeLite::ClearMarks() {
  CTelra::ClearMarks();
  for (const auto& c : Children)
    if (c) c->ClearMarks();
}

Result CNodeLite::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (const auto& c : Children)
    if (c) QV_TRY(c->RelinkByName(root));
  return CTelra::RelinkByName(root);
}

Result CNodeLite::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CNodeLite::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  // QV_NOTHING is passed up just like a failure, before any child is copied.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CNodeLite>(out.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  for (const auto& c : Children) {
    if (!c) continue;
    CPointer<CBase> childClone;
    QV_TRY(c->CloneWithMap(childClone, map, context));
    auto* child = ObjectCast<CNodeLite>(childClone.Get());
    if (child == nullptr) return QV_E_BAD_DATA;
    QV_TRY(copy->AdoptClone(child));
  }
  return QV_OK;
}

Result CNodeLite::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CNodeLite>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Without this exit, copying a node onto itself would detach its own children in the loop below.
  if (t == this) return QV_OK;
  for (const auto& c : t->Children) {
    // The caller's list takes a reference to each old child, so the assignment to the target's
    // list below does not destroy them.
    displaced.emplace_back(c.Get());
    if (c && c->Parent == t) c->Parent = nullptr;
  }
  // The children move to the target.
  auto* self = const_cast<CNodeLite*>(this);
  t->Children = Children;
  while (!self->Children.empty()) {
    CPointer<CNodeLite> child = self->Children.front();
    self->Children.erase(self->Children.begin());
    if (child) child->Parent = t;
  }
  self->SetModified(true);
  return QV_OK;
}

Result CNodeLite::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 carry a class version between the CTelra part and the child list,
  // which LoadLegacy reads at that point.
  if (StreamVersion(stream) <= 301) return CNodeLite::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return StreamReadObjectReferenceList(stream, link, Children);
}

Result CNodeLite::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CNodeLite, stream));
  return StreamReadObjectReferenceList(stream, link, Children);
}

Result CNodeLite::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  std::vector<CPointer<CNodeLite>> resolved;
  for (auto& entry : Children) {
    CPointer<CNodeLite> child;
    // Called once per stored entry and in stored order, even when the result is then dropped, so
    // later entries keep their turn. A second entry for the same child fails the Parent test,
    // since the first one set it.
    ResolveNextReference(stream, link, child);
    // An id that names nothing, another class, a node lite that hangs
    // elsewhere already or one that would close a cycle is dropped.
    if (!child || child->Parent != nullptr || IsAncestorOrSelf(child.Get())) continue;
    bool listed = false;
    for (const auto& r : resolved) listed |= r.Get() == child.Get();
    if (listed) continue;
    child->Parent = this;
    resolved.push_back(child);
    (void)entry;
  }
  // Replaced only after the loop, which still iterates over the old list.
  Children = std::move(resolved);
  return QV_OK;
}

Result CNodeLite::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& c : Children)
    if (c) QV_TRY(c->CollectForSave(stream, context));
  return QV_OK;
}

Result CNodeLite::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Children.size())));
  // An empty entry is written as a null reference rather than skipped, so the number of references
  // matches the count before them.
  for (const auto& c : Children) QV_TRY(WriteObjectReference(stream, c.Get()));
  return QV_OK;
}

void CNodeLite::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodeLite Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Parent", Parent);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CNodeLite::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& c : Children) visitor.Visit(c.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Counts the list entries but not the child nodes themselves: with 8-byte pointers, three children
// add 24 bytes.
std::uint64_t CNodeLite::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CNodeLite) - sizeof(CTelra) + sizeof(void*) * Children.size();
}

bool CNodeLite::HasCustomData() const { return !Children.empty() || CTelra::HasCustomData(); }

Result CNodeLite::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                   bool onlyMarked) {
  QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  for (const auto& c : Children)
    if (c) QV_TRY(ScheduleDependentDataUpdate(c.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

}  // namespace QV
