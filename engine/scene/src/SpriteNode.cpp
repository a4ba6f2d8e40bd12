/*
 * Keeps a sprite's private skeleton: a pivot, frame and selection node chained below one another,
 * numbered sub-pivots under the frame node, and objects attached straight to the sprite. A child
 * sprite sits in Children, but its parent pointer leads to one of the sub-pivots, and
 * PreviousSprite leads back to the sprite holding it. The chain has to exist before a sub-pivot
 * can be set, and the sub-pivot before a sprite can be attached to it. Searches, marks, saves,
 * updates and bounds extend the base walks with the list that Parts builds. Loading reads
 * references first and links them up in a second pass.
 */
#include "qv/scene/SpriteNode.h"

#include <algorithm>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/scene/SelNode.h"

namespace QV {

namespace {

// Hangs an object under a parent by its parent pointer only.
void Hang(CSpatial* object, CSpatial* parent) {
  if (object == nullptr) return;
  // Asking for the same parent again skips ForgetParent, so Hang can be repeated on nodes that are
  // already in place.
  if (CSpatial* old = object->GetParent(); old != nullptr && old != parent) object->ForgetParent(old);
  object->SetParent(parent);
}

// Lets go of an object that hangs under `parent` by its pointer only.
void Unhang(CSpatial* object, const CSpatial* parent) {
  // The parent is compared first, so an object that has meanwhile moved under something else keeps
  // its new parent.
  if (object != nullptr && object->IsParent(parent)) object->ForgetParent(parent);
}

}  // namespace

CSpriteNode::~CSpriteNode() {
  // Runs from the back so that an erase does not shift entries still to be visited. Children that
  // do not hang here are left in the list.
  for (std::size_t i = Children.size(); i-- > 0;) {
    auto* child = ObjectCast<CSpriteNode>(Children[i].Get());
    if (child == nullptr || !HangsHere(child)) continue;
    // The links are cleared before the erase, which may drop the last reference to the child.
    child->SetAttachment(nullptr, nullptr, 0);
    Children.erase(Children.begin() + static_cast<std::ptrdiff_t>(i));
  }
  PreviousSprite = nullptr;
  // Works from the bottom up and before any Reset, because each Unhang compares against a parent
  // that is still held in its slot.
  Unhang(SelectionNode.Get(), FrameNode.Get());
  Unhang(FrameNode.Get(), PivotNode.Get());
  Unhang(PivotNode.Get(), this);
  for (auto& [number, s] : SubPivots) Unhang(s.Get(), FrameNode.Get());
  for (auto& o : AttachedObjects) Unhang(o.Get(), this);
  SelectionNode.Reset();
  FrameNode.Reset();
  PivotNode.Reset();
  SubPivots.clear();
  AttachedObjects.clear();
}

Result CSpriteNode::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpriteNode>(out); }

// Lists the nodes that belong to the sprite but are not in Children. Null slots are removed, so
// callers use the entries without a test. The flag only decides whether attached objects come
// before or after the chain and sub-pivots. The pointers are raw and last only as long as the
// sprite's own slots hold the nodes.
std::vector<CSpatial*> CSpriteNode::Parts(bool attachedFirst) const {
  std::vector<CSpatial*> parts;
  if (attachedFirst)
    for (const auto& o : AttachedObjects) parts.push_back(o.Get());
  parts.push_back(PivotNode.Get());
  parts.push_back(FrameNode.Get());
  parts.push_back(SelectionNode.Get());
  for (const auto& [number, s] : SubPivots) parts.push_back(s.Get());
  if (!attachedFirst)
    for (const auto& o : AttachedObjects) parts.push_back(o.Get());
  std::erase(parts, nullptr);
  return parts;
}

// Gives null both for an unknown number and for a number whose slot is empty, which loading can
// leave behind. Uses find, so asking never adds an entry.
CSpatial* CSpriteNode::GetSubPivot(std::uint32_t number) const {
  auto it = SubPivots.find(number);
  return it == SubPivots.end() ? nullptr : it->second.Get();
}

// Both links must agree: the back pointer and the sub-pivot filed under the child's own number.
// Two nulls also match: a child with number 7 and no parent hangs here if PreviousSprite is this
// sprite and 7 has no sub-pivot.
bool CSpriteNode::HangsHere(const CSpriteNode* child) const {
  return child->PreviousSprite == this && child->GetParent() == GetSubPivot(child->AttachingSubPivotID);
}

// Empty slots are passed over by Hang, but a node below an empty slot gets null as its parent.
void CSpriteNode::ChainPivots() {
  Hang(PivotNode.Get(), this);
  Hang(FrameNode.Get(), PivotNode.Get());
  Hang(SelectionNode.Get(), FrameNode.Get());
}

// ---------------------------------------------------------------- sprite operations

Result CSpriteNode::CreatePivots() {
  // The old chain is taken apart before the slots are refilled, so a node that is also held
  // elsewhere does not keep a parent pointer into this sprite.
  Unhang(SelectionNode.Get(), FrameNode.Get());
  Unhang(FrameNode.Get(), PivotNode.Get());
  Unhang(PivotNode.Get(), this);
  // With nothrow a failed allocation yields null instead of an exception, so one test covers all
  // three. On failure the method returns before anything is chained.
  PivotNode.Reset(new (std::nothrow) CNode);
  FrameNode.Reset(new (std::nothrow) CNode);
  SelectionNode.Reset(new (std::nothrow) CSelNode);
  if (!PivotNode || !FrameNode || !SelectionNode) return QV_E_OUT_OF_MEMORY;
  ChainPivots();
  for (auto& [number, s] : SubPivots) Hang(s.Get(), FrameNode.Get());
  SetModified(true);
  return QV_OK;
}

// Writes a sprite's three links together: parent, previous sprite and number. It leaves the
// previous sprite's Children alone, so callers must update that list themselves. A null sub-pivot
// lets go of the present parent. With a non-null one the old parent is not released here, which is
// why callers first check that the sprite is free.
Result CSpriteNode::SetAttachment(CSpatial* subPivot, CSpriteNode* previous, std::uint32_t number) {
  if (subPivot == nullptr) {
    if (CSpatial* old = GetParent()) ForgetParent(old);
  } else {
    SetParent(subPivot);
  }
  PreviousSprite = previous;
  AttachingSubPivotID = number;
  SetModified(true);
  return QV_OK;
}

Result CSpriteNode::SetSubPivot(std::uint32_t number, CSpatial* subPivot) {
  // The sub-pivot must be free, so passing one that already hangs here is refused too, even under
  // its own number.
  if (subPivot == nullptr || !FrameNode || subPivot->GetParent() != nullptr) return QV_E_INVALID_ARG;
  // When the number is taken, the earlier sub-pivot loses its parent before its slot is
  // overwritten.
  if (CSpatial* old = GetSubPivot(number)) Unhang(old, FrameNode.Get());
  Hang(subPivot, FrameNode.Get());
  SubPivots[number].Reset(subPivot);
  SetModified(true);
  return QV_OK;
}

// Swaps the child at an index and returns the one that was there. Null means the new sprite was
// refused or the slot was empty. The new sprite must be free and takes over the old one's
// sub-pivot number.
CPointer<CSpatial> CSpriteNode::ReplaceSpriteAt(std::size_t index, CSpatial* sprite) {
  auto* s = ObjectCast<CSpriteNode>(sprite);
  if (s == nullptr || index >= Children.size() || s->GetParent() != nullptr || s->PreviousSprite != nullptr ||
      WouldCycle(s))
    return nullptr;
  // This reference keeps the old child alive once its slot is reset, so that it can be returned.
  CPointer<CSpatial> old = Children[index];
  auto* o = ObjectCast<CSpriteNode>(old.Get());
  // A child that is no sprite has no number, so the newcomer then goes to sub-pivot 0.
  const std::uint32_t n = o ? o->AttachingSubPivotID : 0;
  SetModified(true);
  s->SetAttachment(GetSubPivot(n), this, n);
  // A sprite clears all three links, while any other child has this sprite itself as parent and
  // only forgets that.
  if (o)
    o->SetAttachment(nullptr, nullptr, 0);
  else if (old)
    old->ForgetParent(this);
  Children[index].Reset(s);
  SetDepthMapDirty(true);
  return old;
}

Result CSpriteNode::AttachSprite(CSpatial* sprite, std::uint32_t number) {
  if (sprite == nullptr) return QV_NOTHING;
  auto* s = ObjectCast<CSpriteNode>(sprite);
  // A sprite attached anywhere, even here, is refused at this point; it has to be detached first.
  if (s == nullptr || s->GetParent() != nullptr || s->PreviousSprite != nullptr || WouldCycle(s)) return QV_E_BAD_DATA;
  // Attached sprites were turned away above, so this catches one that is listed here without being
  // linked.
  for (const auto& c : Children)
    if (c.Get() == s) return QV_NOTHING;
  CSpatial* subPivot = GetSubPivot(number);
  if (subPivot == nullptr) return QV_E_INVALID_ARG;
  SetModified(true);
  s->SetAttachment(subPivot, this, number);
  Children.emplace_back(s);
  SetDepthMapDirty(true);
  return QV_OK;
}

Result CSpriteNode::InsertSpriteAt(std::size_t index, CSpatial* sprite, std::uint32_t number) {
  if (sprite == nullptr) return QV_NOTHING;
  auto* s = ObjectCast<CSpriteNode>(sprite);
  if (s == nullptr || s->GetParent() != nullptr || s->PreviousSprite != nullptr || WouldCycle(s)) return QV_E_BAD_DATA;
  CSpatial* subPivot = GetSubPivot(number);
  // An index equal to the size appends: with two children 0, 1 and 2 are accepted and 3 is
  // refused.
  if (subPivot == nullptr || index > Children.size()) return QV_E_INVALID_ARG;
  SetModified(true);
  s->SetAttachment(subPivot, this, number);
  Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(index), CPointer<CSpatial>(s));
  SetDepthMapDirty(true);
  return QV_OK;
}

// Hangs an object directly under the sprite, not under a sub-pivot, and stores it in
// AttachedObjects rather than Children.
Result CSpriteNode::AttachObject(CSpatial* object) {
  if (object == nullptr) return QV_NOTHING;
  if (object->GetParent() != nullptr || WouldCycle(object)) return QV_E_INVALID_ARG;
  for (const auto& o : AttachedObjects)
    if (o.Get() == object) return QV_NOTHING;
  SetModified(true);
  object->SetParent(this);
  AttachedObjects.emplace_back(object);
  return QV_OK;
}

Result CSpriteNode::DetachObject(CSpatial* object) {
  if (object == nullptr) return QV_NOTHING;
  if (!object->IsParent(this)) return QV_E_INVALID_ARG;
  SetModified(true);
  // The parent pointer goes before the list entry, since the erase may drop the last reference to
  // the object.
  object->ForgetParent(this);
  auto it = std::find_if(AttachedObjects.begin(), AttachedObjects.end(),
                         [object](const auto& o) { return o.Get() == object; });
  // A node can have this sprite as parent without being in the list. It is let go all the same,
  // and QV_NOTHING reports that no entry was removed.
  if (it == AttachedObjects.end()) return QV_NOTHING;
  AttachedObjects.erase(it);
  return QV_OK;
}

Result CSpriteNode::DetachChild(CSpatial* child) {
  if (child == nullptr) return QV_NOTHING;
  auto* s = ObjectCast<CSpriteNode>(child);
  if (s == nullptr || !HangsHere(s)) return QV_E_BAD_DATA;
  SetModified(true);
  // Keeps the child alive until the method returns, even if the list held the last other
  // reference.
  CPointer<CSpatial> keep(child);
  s->SetAttachment(nullptr, nullptr, 0);
  auto it = std::find_if(Children.begin(), Children.end(), [child](const auto& c) { return c.Get() == child; });
  if (it == Children.end()) return QV_NOTHING;
  Children.erase(it);
  SetDepthMapDirty(true);
  return QV_OK;
}

Result CSpriteNode::DetachAllChildren() {
  for (const auto& c : Children) {
    auto* s = ObjectCast<CSpriteNode>(c.Get());
    if (s == nullptr) continue;
    if (!HangsHere(s)) return QV_E_BAD_DATA;
    s->SetAttachment(nullptr, nullptr, 0);
  }
  // Children that are not sprites hang from this sprite directly, so they are released separately,
  // before the list is emptied.
  for (const auto& c : Children)
    if (c && !c->IsKindOf(rtti::CSpriteNode)) c->ForgetParent(this);
  Children.clear();
  SetModified(true);
  SetDepthMapDirty(true);
  return QV_OK;
}

// ---------------------------------------------------------------- walks

CBase* CSpriteNode::FindObject(const ObjectFilter& filter) {
  // A match from the base search wins; the parts are tried only after it finds nothing.
  if (CBase* found = CNode::FindObject(filter)) return found;
  for (CSpatial* p : Parts(false))
    if (CBase* found = p->FindObject(filter)) return found;
  return nullptr;
}

void CSpriteNode::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CNode::CollectObjects(out, filter);
  for (CSpatial* p : Parts(false)) p->CollectObjects(out, filter);
}

bool CSpriteNode::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CNode::MarkByIdSet(ids);
  // The |= evaluates its right side every time, so each part is marked even when a match has
  // already been found.
  for (CSpatial* p : Parts(false)) found |= p->MarkByIdSet(ids);
  // The sprite carries the mark when it or something below it matched.
  SetMarked(found);
  return found;
}

void CSpriteNode::ClearMarks() {
  CNode::ClearMarks();
  for (CSpatial* p : Parts(false)) p->ClearMarks();
}

// ---------------------------------------------------------------- clone and copy

Result CSpriteNode::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Starts from the CSpatial clone and not the CNode one, because child sprites must go under the
// copy's sub-pivots and are therefore cloned and attached here.
Result CSpriteNode::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CSpriteNode>(out.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  // Clones one node with the shared map and context, then casts the result to the type the slot
  // holds. A clone of another type leaves the slot null.
  const auto cloneOf = [&](CBase* source, auto& slot) -> Result {
    CPointer<CBase> c;
    QV_TRY(source->CloneWithMap(c, map, context));
    using Target = std::remove_reference_t<decltype(*slot.Get())>;
    slot.Reset(ObjectCast<Target>(c.Get()));
    return QV_OK;
  };
  if (PivotNode) QV_TRY(cloneOf(PivotNode.Get(), copy->PivotNode));
  if (FrameNode) QV_TRY(cloneOf(FrameNode.Get(), copy->FrameNode));
  if (SelectionNode) QV_TRY(cloneOf(SelectionNode.Get(), copy->SelectionNode));
  copy->ChainPivots();
  copy->SubPivots.clear();
  for (const auto& [number, s] : SubPivots) {
    if (!s) continue;
    CPointer<CSpatial> clone;
    QV_TRY(cloneOf(s.Get(), clone));
    if (!clone) continue;
    Hang(clone.Get(), copy->FrameNode.Get());
    // The clone is filed under the source's number, so numbers mean the same in the copy.
    copy->SubPivots[number] = clone;
  }
  for (const auto& o : AttachedObjects) {
    if (!o) continue;
    CPointer<CSpatial> clone;
    QV_TRY(cloneOf(o.Get(), clone));
    QV_TRY(copy->AttachObject(clone.Get()));
  }
  for (const auto& c : Children) {
    auto* s = ObjectCast<CSpriteNode>(c.Get());
    if (s == nullptr) continue;
    CPointer<CSpatial> clone;
    QV_TRY(cloneOf(s, clone));
    auto* sprite = ObjectCast<CSpriteNode>(clone.Get());
    if (sprite == nullptr) continue;
    // AttachSprite looks the number up in the copy, so the sub-pivots have to be cloned before
    // this loop.
    QV_TRY(copy->AttachSprite(sprite, sprite->AttachingSubPivotID));
  }
  return QV_OK;
}

// Hands the sprite's contents over rather than duplicating them: despite the const, the source
// loses its sub-pivots, children and attached objects to the target. Nodes replaced in the
// target's chain and child list go into displaced, which holds references to them for the caller.
Result CSpriteNode::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpriteNode>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyNodeFlagsTo(*t);
  t->AttachingSubPivotID = AttachingSubPivotID;
  // Copying onto itself has to stop here, as the steps below would empty the lists they had just
  // filled.
  if (t == this) return QV_OK;
  auto* self = const_cast<CSpriteNode*>(this);
  for (const auto& c : t->Children) displaced.emplace_back(c.Get());
  t->Children = Children;
  // The chain nodes, sub-pivots and attached objects move to the target.
  for (CPointer<CNode>* slot : {&t->PivotNode, &t->FrameNode, &t->SelectionNode})
    if (*slot) displaced.emplace_back(slot->Get());
  // The target's old chain must be taken apart while its slots still name the old nodes; the
  // assignments below overwrite them.
  Unhang(t->SelectionNode.Get(), t->FrameNode.Get());
  Unhang(t->FrameNode.Get(), t->PivotNode.Get());
  Unhang(t->PivotNode.Get(), t);
  t->PivotNode = PivotNode;
  t->FrameNode = FrameNode;
  t->SelectionNode = SelectionNode;
  // Hang releases the pivot node from the source before placing it under the target.
  t->ChainPivots();
  for (auto& [number, s] : t->SubPivots) Unhang(s.Get(), t->FrameNode.Get());
  t->SubPivots = SubPivots;
  for (auto& [number, s] : t->SubPivots) Hang(s.Get(), t->FrameNode.Get());
  while (!self->AttachedObjects.empty()) {
    // Holds the object between leaving the source and joining the target, when neither list refers
    // to it.
    CPointer<CSpatial> o = self->AttachedObjects.front();
    self->DetachObject(o.Get());
    if (o) t->AttachObject(o.Get());
  }
  // The children's sub-pivots moved along with the chain, so their parents are still right and
  // only the back pointer changes.
  for (const auto& c : Children)
    if (auto* s = ObjectCast<CSpriteNode>(c.Get())) s->PreviousSprite = t;
  self->SubPivots.clear();
  self->Children.clear();
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

QV_LOAD_PARTS(CSpriteNode, CNode)

// The older stream form holds the children's sub-pivot numbers from
// version 101.
Result CSpriteNode::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // Kept for ResolveReferences, which runs later and picks the source of the child numbers by
  // version.
  LoadedVersion = v;
  QV_TRY(ReadU32(stream, AttachingSubPivotID));
  // These are the pivot, frame and selection nodes, in the order Save writes them and
  // ResolveReferences takes them.
  for (int i = 0; i < 3; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count comes from the stream, so it is checked before it drives the loop.
  QV_TRY(CheckStreamCount(stream, count, 12));
  SubPivots.clear();
  PendingSubPivotNumbers.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t number = 0;
    QV_TRY(ReadU32(stream, number));
    QV_TRY(StreamReadObjectReference64(stream, link));
    // Creates an empty slot under the number, to be filled once the reference is resolved.
    SubPivots[number];
    // Remembers the numbers in stream order, whatever order SubPivots has. If the stream holds 5
    // and then 2, the next two references resolved belong to 5 and 2.
    PendingSubPivotNumbers.push_back(number);
  }
  PendingSubPivotIds.clear();
  // A legacy stream of version 100 skips the list and one of version 101 has it; other streams
  // have it at any version. It carries no count of its own, so Children must already have its
  // loaded size.
  if (!legacy || v > 100) QV_TRY(ReadArray(stream, PendingSubPivotIds, Children.size()));
  return StreamReadObjectReferenceList(stream, link, AttachedObjects);
}

// Takes the references in exactly the order LoadOwnPart read them; skipping or swapping one would
// give every later slot the wrong object.
Result CSpriteNode::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CNode::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, PivotNode);
  ResolveNextReference(stream, link, FrameNode);
  ResolveNextReference(stream, link, SelectionNode);
  // A chain node must be free, fill one slot only, and be neither this
  // sprite nor above it: the chain hangs below the sprite, and a node named
  // twice (or the sprite's own ancestor) would become its own parent.
  const CNode* taken[3] = {};
  std::size_t filled = 0;
  for (CPointer<CNode>* slot : {&PivotNode, &FrameNode, &SelectionNode}) {
    CNode* n = slot->Get();
    if (n == nullptr) continue;
    // If one node is named as both pivot and frame, the pivot slot keeps it and the frame slot is
    // emptied.
    if (n->GetParent() != nullptr || WouldCycle(n) || std::find(taken, taken + filled, n) != taken + filled) {
      slot->Reset();
      continue;
    }
    taken[filled++] = n;
  }
  ChainPivots();
  for (std::uint32_t number : PendingSubPivotNumbers) {
    CPointer<CSpatial> s;
    ResolveNextReference(stream, link, s);
    // Each accepted node is hung before the next is resolved, so a node named under two numbers
    // fills the first while the chain has a frame node. A refused number stays with an empty slot.
    if (s && (s->GetParent() != nullptr || WouldCycle(s.Get()))) s.Reset();
    Hang(s.Get(), FrameNode.Get());
    SubPivots[number] = s;
  }
  PendingSubPivotNumbers.clear();
  for (std::size_t i = 0; i < Children.size(); ++i) {
    auto* child = ObjectCast<CSpriteNode>(Children[i].Get());
    if (child == nullptr) continue;
    const bool listed = LoadedVersion >= 101 && i < PendingSubPivotIds.size();
    // Without a listed number, the one the child loaded for itself decides.
    const std::uint32_t number = listed ? PendingSubPivotIds[i] : child->AttachingSubPivotID;
    CSpatial* subPivot = GetSubPivot(number);
    // A child whose number has no sub-pivot stays in the list without being linked.
    if (subPivot == nullptr) continue;
    // Uses Hang because the child may already have a parent at this point, which has to be
    // released first.
    Hang(child, subPivot);
    child->PreviousSprite = this;
    child->AttachingSubPivotID = number;
  }
  PendingSubPivotIds.clear();
  for (auto& o : AttachedObjects) {
    ResolveNextReference(stream, link, o);
    if (o && (o->GetParent() != nullptr || WouldCycle(o.Get()))) o.Reset();
    if (o) o->SetParent(this);
  }
  // Refused entries are removed only after the loop, since each slot must first take its own
  // reference.
  std::erase(AttachedObjects, nullptr);
  return QV_OK;
}

Result CSpriteNode::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CNode::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Save writes references to these parts, so they are collected along with the sprite.
  for (CSpatial* p : Parts(false)) QV_TRY(p->CollectForSave(stream, context));
  return QV_OK;
}

// The order of the writes must match LoadOwnPart step by step.
Result CSpriteNode::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNode::Save(stream, progress));
  QV_TRY(WriteValue(stream, AttachingSubPivotID));
  QV_TRY(WriteObjectReference(stream, PivotNode.Get()));
  QV_TRY(WriteObjectReference(stream, FrameNode.Get()));
  QV_TRY(WriteObjectReference(stream, SelectionNode.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SubPivots.size())));
  for (const auto& [number, s] : SubPivots) {
    QV_TRY(WriteValue(stream, number));
    QV_TRY(WriteObjectReference(stream, s.Get()));
  }
  for (const auto& c : Children) {
    const auto* s = ObjectCast<CSpriteNode>(c.Get());
    // Children that are not sprites write 0 to keep the list in step with Children. A sprite on 3,
    // another node and a sprite on 1 give 3, 0, 1.
    QV_TRY(WriteValue<std::uint32_t>(stream, s ? s->AttachingSubPivotID : 0u));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(AttachedObjects.size())));
  for (const auto& o : AttachedObjects) QV_TRY(WriteObjectReference(stream, o.Get()));
  return QV_OK;
}

void CSpriteNode::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpriteNode Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Previous Sprite", PreviousSprite);
  visitor.MemberUInt(u"Attaching Sub-Pivot ID", &AttachingSubPivotID, false);
  visitor.LeaveGroup();
  CNode::DescribeMembers(visitor);
}

// Visits each child right after its sub-pivot, so two sprites sharing a sub-pivot cause it to be
// visited twice. Sub-pivots without a child follow afterwards. It ends with the CSpatial version
// because the children have been visited here.
void CSpriteNode::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(PivotNode.Get(), true);
  visitor.Visit(FrameNode.Get(), true);
  visitor.Visit(SelectionNode.Get(), true);
  std::vector<const CSpatial*> reported;
  for (const auto& c : Children) {
    auto* s = ObjectCast<CSpriteNode>(c.Get());
    CSpatial* subPivot = s ? GetSubPivot(s->AttachingSubPivotID) : nullptr;
    visitor.Visit(subPivot, true);
    if (subPivot) reported.push_back(subPivot);
    visitor.Visit(c.Get(), true);
  }
  for (const auto& [number, s] : SubPivots)
    if (std::find(reported.begin(), reported.end(), s.Get()) == reported.end()) visitor.Visit(s.Get(), true);
  for (const auto& o : AttachedObjects) visitor.Visit(o.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CSpriteNode::GetMemorySize() const {
  return CNode::GetMemorySize() + sizeof(CSpriteNode) - sizeof(CNode) + 48 * SubPivots.size() + 4 * Children.size() +
         sizeof(void*) * AttachedObjects.size();
}

// A single existing part is enough, so a sprite with its chain in place reports custom data.
bool CSpriteNode::HasCustomData() const { return !Parts(false).empty() || CNode::HasCustomData(); }

// ---------------------------------------------------------------- update

Result CSpriteNode::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  // Calls the CSpatial step and then schedules the parts and children itself, with attached
  // objects first.
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  for (CSpatial* p : Parts(true)) QV_TRY(ScheduleDependentDataUpdate(p, set, time, force, clearDepthDirty, onlyMarked));
  for (const auto& c : Children)
    if (c) QV_TRY(ScheduleDependentDataUpdate(c.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

bool CSpriteNode::PrepareUpdate(QVTime time) {
  bool changed = CTelra::PrepareUpdate(time);
  // As |= does not short-circuit, each part and child is prepared even after one has reported a
  // change.
  for (CSpatial* p : Parts(true)) changed |= p->PrepareUpdate(time);
  for (const auto& c : Children)
    if (c) changed |= c->PrepareUpdate(time);
  return changed;
}

Result CSpriteNode::CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  const Result r = CSpatial::CollectRtsUpdate(sets, time, force, clearDepthDirty, onlyMarked);
  // QV_NOTHING ends the walk here, so neither parts nor children are scheduled.
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CSpatial* p : Parts(true)) QV_TRY(ScheduleDependentRtsUpdate(p, sets, time, force, clearDepthDirty, onlyMarked));
  for (const auto& c : Children)
    if (c) QV_TRY(ScheduleDependentRtsUpdate(c.Get(), sets, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

Result CSpriteNode::UpdateWorldBound() {
  QV_TRY(CNode::UpdateWorldBound());
  for (CSpatial* p : Parts(true)) {
    QV_TRY(p->UpdateWorldBound());
    // A radius that is not above zero counts as no bound; written this way, the test also skips
    // NaN.
    if (!(p->WorldBound.Radius > 0.0f)) continue;
    // An empty bound is replaced, not merged, so its centre does not count. From radius 0, a part
    // of radius 2 is copied, and the next part is merged into that.
    if (WorldBound.Radius > 0.0f)
      WorldBound.Merge(p->WorldBound);
    else
      WorldBound = p->WorldBound;
  }
  return QV_OK;
}

Result CSpriteNode::ComputeBound(CBound& out, bool flag) {
  const Result r = CNode::ComputeBound(out, flag);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CSpatial* p : Parts(true)) {
    CBound b;
    const Result part = p->ComputeBound(b, flag);
    if (Failed(part)) return part;
    // A part that succeeds with a result other than QV_OK has its bound left out, while a failure
    // ends the whole computation.
    if (part != QV_OK) continue;
    if (out.Radius > 0.0f)
      out.Merge(b);
    else
      out = b;
  }
  return QV_OK;
}

}  // namespace QV
