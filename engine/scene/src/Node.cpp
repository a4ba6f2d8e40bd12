/*
 * Implements the inner nodes of the scene tree: a child list with parent links kept in step, and
 * work passed down over the subtrees. Attaching, replacing, inserting and loading refuse a child
 * that would close a cycle. Observers are told of attached and detached children and are unlinked
 * when the node dies. Loading reserves child slots that ResolveReferences fills later; a refused
 * child leaves a null entry there, so null must be expected in the list. Preparing and collecting
 * updates split the children over threads as long as the level counts allow.
 */
#include "qv/scene/Node.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/scene/ShareNodes.h"

namespace QV {

namespace {

// Sets a parallel collection gathers a node's children into, at most.
constexpr std::size_t kCollectionParts = 256;

}  // namespace

CNode::CNode() = default;

// Children and Observers are left out, so the copy starts with neither: a child's parent link and
// an observer's ObservedNode still name the original.
CNode::CNode(const CNode& other)
    : CSpatial(other),
      ReceiveShadow(other.ReceiveShadow),
      CastShadow(other.CastShadow),
      CustomID(other.CustomID),
      IsBlock(other.IsBlock),
      IsDummy(other.IsDummy),
      ActiveGizmo(other.ActiveGizmo),
      GizmoSize(other.GizmoSize),
      KeepDummyNodeGiIllumination(other.KeepDummyNodeGiIllumination),
      DummyNodeAsMatteShadow(other.DummyNodeAsMatteShadow),
      DummyNodeAsGiBlocker(other.DummyNodeAsGiBlocker),
      DummyNodeAsGiReceiver(other.DummyNodeAsGiReceiver),
      Passive(other.Passive),
      SavedInAtmosphere(other.SavedInAtmosphere) {}

CNode::~CNode() {
  // Clears the back pointers of the observers, and below those of the children, since both may
  // outlive the node and would be left pointing at freed memory.
  for (CNodeObserver* o : Observers) o->ObservedNode = nullptr;
  Observers.clear();
  for (auto& child : Children)
    if (child) child->ForgetParent(this);
  Children.clear();
  SetModified(true);
  SetDepthMapDirty(true);
  NotifyDestroyed();
}

Result CNode::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNode>(out); }

void CNode::Notify(CSpatial* child, ENodeChangeType change) {
  // Walks Observers directly, so a callback must not add or remove observers of this node. What a
  // callback puts into its result is dropped.
  for (CNodeObserver* o : Observers) {
    Result ignored = QV_OK;
    o->OnNodeChanged(ignored, child, change);
  }
}

// Climbs depth first from this node to its ancestors, with an explicit stack in place of
// recursion. If A holds B and B holds C, asking C about A enters C, B and A and finds the match,
// while asking A about C ends at the root with false. The node itself counts, so asking A about A
// is true.
bool CNode::WouldCycle(const CSpatial* child) const {
  // Every way up counts, not only the parent pointer: a share node hangs
  // under several parents and follows whichever of them is active, so a
  // child that is an ancestor through any of them would close a round once
  // the activity changes. A way up that runs round on itself (only a damaged
  // graph has one) never reaches a root and counts as a cycle too.
  struct Step {
    const CSpatial* Node;
    std::size_t First;  // its parents are parents[First, End)
    std::size_t Next;   // the first of them not yet taken
    std::size_t End;
  };
  // One flat stack for the parents of all entered nodes; each step owns the range from First to
  // End, and leaving the step cuts that range off again.
  std::vector<CSpatial*> parents;
  std::vector<Step> path;
  std::unordered_set<const CSpatial*> onPath, done;
  auto enter = [&](const CSpatial* s) {
    const std::size_t first = parents.size();
    if (const auto* share = ObjectCast<CShareNode>(const_cast<CSpatial*>(s))) {
      parents.insert(parents.end(), share->GetParents().begin(), share->GetParents().end());
    } else if (CSpatial* p = s->GetParent()) {
      parents.push_back(p);
    }
    path.push_back({s, first, first, parents.size()});
    onPath.insert(s);
  };
  enter(this);
  while (!path.empty()) {
    Step& top = path.back();
    if (top.Node == child) return true;
    if (top.Next == top.End) {
      onPath.erase(top.Node);
      // A node in done has had its ways up fully searched, so an ancestor shared by two paths is
      // entered once and not mistaken for a cycle.
      done.insert(top.Node);
      parents.resize(top.First);
      path.pop_back();
      continue;
    }
    // Copied out, with Next advanced, before enter is called, because enter grows path and may
    // leave top dangling.
    const CSpatial* up = parents[top.Next++];
    if (onPath.count(up) != 0) return true;
    if (done.count(up) == 0) enter(up);
  }
  return false;
}

// ---------------------------------------------------------------- child list

Result CNode::AttachChild(CSpatial* child) {
  if (child == nullptr) return QV_NOTHING;
  // The refusals come before the first change, so a refused call leaves both nodes as they were.
  // IsRoot alone does not rule out a duplicate, as a share node may already hang here.
  if (!child->IsRoot()) return QV_E_INVALID_ARG;
  for (const auto& c : Children)
    if (c.Get() == child) return QV_NOTHING;
  // A node may not hang under itself or under one of its descendants.
  if (WouldCycle(child)) return QV_E_INVALID_ARG;
  SetModified(true);
  child->SetParent(this);
  Children.emplace_back(child);
  Notify(child, NODE_CHILD_ATTACHED);
  SetDepthMapDirty(true);
  return QV_OK;
}

Result CNode::DetachChild(CSpatial* child) {
  if (child == nullptr) return QV_NOTHING;
  if (!child->IsParent(this)) return QV_E_INVALID_ARG;
  SetModified(true);
  // Keeps the child alive until the method ends, even if the list entry held the last reference.
  CPointer<CSpatial> keep(child);
  child->ForgetParent(this);
  auto it = std::find_if(Children.begin(), Children.end(), [child](const auto& c) { return c.Get() == child; });
  if (it == Children.end()) return QV_NOTHING;
  Notify(child, NODE_CHILD_DETACHED);
  Children.erase(it);
  SetDepthMapDirty(true);
  return QV_OK;
}

Result CNode::DetachAllChildren() {
  // The loop runs over the live list while observers are called, so a callback must not attach or
  // detach children here. The entries are removed together at the end.
  for (auto& c : Children) {
    if (!c) continue;
    c->ForgetParent(this);
    Notify(c.Get(), NODE_CHILD_DETACHED);
  }
  Children.clear();
  SetModified(true);
  SetDepthMapDirty(true);
  return QV_OK;
}

CPointer<CSpatial> CNode::DetachChildAt(std::size_t index) {
  if (index >= Children.size()) return nullptr;
  // Taken before the detach, which removes the list entry; the returned pointer may then be the
  // one that keeps the child alive. Later children move down by one index.
  CPointer<CSpatial> child = Children[index];
  DetachChild(child.Get());
  SetDepthMapDirty(true);
  return child;
}

CSpatial* CNode::GetChild(std::size_t index) const {
  return index < Children.size() ? Children[index].Get() : nullptr;
}

// Puts a parentless node into an occupied or empty slot without moving the others. Null comes back
// for a refused call and also when the slot was empty, so compare GetChild(index) with the node
// where the difference matters.
CPointer<CSpatial> CNode::ReplaceChildAt(std::size_t index, CSpatial* node) {
  if (node == nullptr || node->GetParent() != nullptr || index >= Children.size()) return nullptr;
  if (WouldCycle(node)) return nullptr;
  SetModified(true);
  CPointer<CSpatial> old = Children[index];
  if (old) {
    Notify(old.Get(), NODE_CHILD_DETACHED);
    old->ForgetParent(this);
  }
  node->SetParent(this);
  Children[index].Reset(node);
  Notify(node, NODE_CHILD_ATTACHED);
  SetDepthMapDirty(true);
  return old;
}

Result CNode::InsertChildAt(std::size_t index, CSpatial* child) {
  if (child == nullptr) return QV_NOTHING;
  if (child->GetParent() != nullptr) return QV_E_INVALID_ARG;
  // An index equal to the size appends: with 3 children, 3 is accepted and 4 is refused.
  if (index > Children.size() || WouldCycle(child)) return QV_E_INVALID_ARG;
  SetModified(true);
  child->SetParent(this);
  Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(index), CPointer<CSpatial>(child));
  Notify(child, NODE_CHILD_ATTACHED);
  SetDepthMapDirty(true);
  return QV_OK;
}

std::uint32_t CNode::IndexOfChild(const CSpatial* child) const {
  if (child == nullptr) return 0xFFFFFFFFu;
  for (std::size_t i = 0; i < Children.size(); ++i)
    if (Children[i].Get() == child) return static_cast<std::uint32_t>(i);
  return 0xFFFFFFFFu;
}

Result CNode::SwapChildren(std::size_t a, std::size_t b) {
  if (a >= Children.size() || b >= Children.size()) return QV_E_RANGE;
  std::swap(Children[a], Children[b]);
  SetDepthMapDirty(true);
  return QV_OK;
}

Result CNode::DetachFromParent() {
  auto* parent = ObjectCast<CNode>(GetParent());
  if (parent == nullptr) return QV_NOTHING;
  return parent->DetachChild(this);
}

Result CNode::DetachFromParentIf(const std::function<bool(CNode*)>& predicate) {
  auto* parent = ObjectCast<CNode>(GetParent());
  // An empty predicate is tested first, because calling an empty std::function throws.
  if (parent == nullptr || !predicate || !predicate(this)) return QV_NOTHING;
  return parent->DetachChild(this);
}

CSpatial* CNode::GetRoot() {
  CSpatial* s = this;
  while (s->GetParent() != nullptr) s = s->GetParent();
  return s;
}

// Clones this node and the CNode children below it; children of other classes are left out. A node
// whose CustomID differs from code is skipped along with everything under it, even if deeper nodes
// would match. The map keeps a node from being cloned twice in one run, and CloneTree starts each
// run with a fresh one.
Result CNode::CloneSubtree(std::map<CNode*, CNode*>& map, CPointer<CNode>& clone, const std::uint32_t* code) {
  if (code != nullptr && *code != CustomID) return QV_NOTHING;
  if (auto it = map.find(this); it != map.end()) {
    clone.Reset(it->second);
    return QV_OK;
  }
  CPointer<CBase> made;
  QV_TRY(Clone(made));
  auto* node = ObjectCast<CNode>(made.Get());
  if (node == nullptr) return QV_E_BAD_DATA;
  clone.Reset(node);
  // Entered before the children are walked, so a way back to this node finds the entry. The map
  // holds plain pointers and keeps nothing alive.
  map[this] = node;
  for (std::size_t i = 0; i < Children.size(); ++i) {
    auto* child = ObjectCast<CNode>(Children[i].Get());
    if (child == nullptr) continue;
    CPointer<CNode> childClone;
    if (child->CloneSubtree(map, childClone, code) == QV_OK) QV_TRY(node->AttachChild(childClone.Get()));
  }
  return QV_OK;
}

Result CNode::CloneTree(CPointer<CNode>& clone, const std::uint32_t* code) {
  std::map<CNode*, CNode*> map;
  return CloneSubtree(map, clone, code);
}

// ---------------------------------------------------------------- searches

namespace {

bool ClassMatches(const CBase& object, const CRtti* rtti, bool derived) {
  if (rtti == nullptr) return true;
  return derived ? object.GetRtti().IsA(*rtti) : object.GetRtti().ClassId == rtti->ClassId;
}

bool NameMatches(const CBase& object, const WString* name) { return name == nullptr || object.NameRef() == *name; }

}  // namespace

CSpatial* CNode::FindChild(const WString* name, const CRtti* rtti, bool derived, bool onlyMarked) const {
  for (const auto& c : Children) {
    if (!c || !ClassMatches(*c, rtti, derived) || !NameMatches(*c, name)) continue;
    if (onlyMarked && !c->IsMarked()) continue;
    return c.Get();
  }
  return nullptr;
}

void CNode::FindChildren(std::vector<CSpatial*>& out, const WString* name, const CRtti* rtti, bool derived) const {
  for (const auto& c : Children)
    if (c && ClassMatches(*c, rtti, derived) && NameMatches(*c, name)) out.push_back(c.Get());
}

// Tests all direct children before going deeper, but then finishes one child's subtree before the
// next. The descent enters only children that are exactly CNode, so a node of a derived class can
// be found but is not searched.
CNode* CNode::FindNodeInTree(const WString* name, bool derived, bool onlyMarked) const {
  if (CSpatial* found = FindChild(name, &rtti::CNode, derived, onlyMarked)) return static_cast<CNode*>(found);
  for (const auto& c : Children) {
    if (!c || c->GetRtti().ClassId != rtti::CNode.ClassId) continue;
    if (CNode* found = static_cast<CNode*>(c.Get())->FindNodeInTree(name, derived, onlyMarked)) return found;
  }
  return nullptr;
}

// Climbs until the next parent is missing, is not a CNode or is a stop category, and answers the
// last node below it, which may be this one.
CNode* CNode::GetTopAncestor() {
  CNode* node = this;
  for (;;) {
    auto* parent = ObjectCast<CNode>(node->GetParent());
    if (parent == nullptr || parent->IsStopCategory()) return node;
    node = parent;
  }
}

// Climbs while parents agree in the masked bits of CustomID. With mask 0xFF000000, a node
// 0x01000005 passes a parent 0x01000002 and stops below a parent 0x02000000; mask 0 accepts every
// CNode parent.
CNode* CNode::GetObjectRoot(std::uint32_t mask) {
  const std::uint32_t key = CustomID & mask;
  CNode* node = this;
  for (;;) {
    auto* parent = ObjectCast<CNode>(node->GetParent());
    if (parent == nullptr || (parent->CustomID & mask) != key) return node;
    node = parent;
  }
}

Result CNode::AddNodeObserver(CNodeObserver* observer, bool notifyExisting) {
  if (observer == nullptr) return QV_E_INVALID_ARG;
  if (std::find(Observers.begin(), Observers.end(), observer) != Observers.end()) return QV_NOTHING;
  try {
    Observers.push_back(observer);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  observer->ObservedNode = this;
  if (notifyExisting)
    for (const auto& c : Children) {
      Result ignored = QV_OK;
      observer->OnNodeChanged(ignored, c.Get(), NODE_CHILD_ATTACHED);
    }
  return QV_OK;
}

Result CNode::RemoveNodeObserver(CNodeObserver* observer) {
  auto it = std::find(Observers.begin(), Observers.end(), observer);
  if (it == Observers.end()) return QV_E_FAIL;
  Observers.erase(it);
  observer->ObservedNode = nullptr;
  return QV_OK;
}

Result CNode::CollectNodesIf(std::vector<CBase*>& out, const std::function<bool(CNode*)>& predicate) {
  // The base fills a vector of CNode pointers, which does not convert to a vector of CBase
  // pointers, so the hits are gathered apart; on failure out stays as it was.
  std::vector<CNode*> nodes;
  QV_TRY(CSpatial::CollectNodesIf(nodes, predicate));
  out.insert(out.end(), nodes.begin(), nodes.end());
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

CBase* CNode::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  for (const auto& c : Children)
    if (c)
      if (CBase* found = c->FindObject(filter)) return found;
  return nullptr;
}

void CNode::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSpatial::CollectObjects(out, filter);
  for (const auto& c : Children)
    if (c) c->CollectObjects(out, filter);
}

bool CNode::MarkByIdSet(const ObjectIdSet& ids) {
  // The loop uses |= and not ||, so a match in one child does not keep the later ones from being
  // visited. A node ends up marked if it or one of its children reported a match.
  bool found = CSpatial::MarkByIdSet(ids);
  for (const auto& c : Children)
    if (c) found |= c->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CNode::ClearMarks() {
  CSpatial::ClearMarks();
  for (const auto& c : Children)
    if (c) c->ClearMarks();
}

Result CNode::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (const auto& c : Children)
    if (c) QV_TRY(c->RelinkByName(root));
  return CSpatial::RelinkByName(root);
}

Result CNode::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CNode::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CNode>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  for (const auto& c : Children) {
    if (!c) continue;
    CPointer<CBase> childClone;
    QV_TRY(c->CloneWithMap(childClone, map, context));
    auto* spatial = ObjectCast<CSpatial>(childClone.Get());
    if (spatial == nullptr) return QV_E_BAD_DATA;
    // AttachChild sets the parent link and checks for cycles, which a plain push into the list
    // would not do.
    QV_TRY(target->AttachChild(spatial));
  }
  return QV_OK;
}

void CNode::CopyNodeFlagsTo(CNode& target) const {
  target.ReceiveShadow = ReceiveShadow;
  target.CastShadow = CastShadow;
  target.CustomID = CustomID;
  target.IsBlock = IsBlock;
  target.IsDummy = IsDummy;
}

Result CNode::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CNode>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyNodeFlagsTo(*t);
  t->ActiveGizmo = ActiveGizmo;
  t->GizmoSize = GizmoSize;
  t->KeepDummyNodeGiIllumination = KeepDummyNodeGiIllumination;
  t->DummyNodeAsMatteShadow = DummyNodeAsMatteShadow;
  t->DummyNodeAsGiBlocker = DummyNodeAsGiBlocker;
  t->DummyNodeAsGiReceiver = DummyNodeAsGiReceiver;
  t->Passive = Passive;
  t->SavedInAtmosphere = SavedInAtmosphere;
  // Copying onto itself stops here, because the move below would strip the node of its own
  // children.
  if (t == this) return QV_OK;
  for (const auto& c : t->Children) displaced.emplace_back(c.Get());
  // The children move: this node is the logical source even though the
  // operation is declared const, as in every CopyTo that hands content over.
  auto* self = const_cast<CNode*>(this);
  // Copied first so that the target's references keep the children alive while they leave this
  // node one at a time. Observers of this node hear of the detaching; those of the target are not
  // notified.
  t->Children = Children;
  while (!self->Children.empty()) {
    CPointer<CSpatial> child = self->Children.front();
    self->DetachChild(child.Get());
    child->ForgetParent(self);
    child->SetParent(t);
  }
  return QV_OK;
}

Result CNode::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CNode::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CNode);
  QV_TRY(ReadU32(stream, CustomID));
  QV_TRY(ReadBool8(stream, ReceiveShadow));
  QV_TRY(ReadBool8(stream, CastShadow));
  QV_TRY(ReadBool8(stream, IsBlock));
  QV_TRY(ReadBool8(stream, IsDummy));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Children));
  QV_TRY(ReadBool8(stream, ActiveGizmo));
  QV_TRY(ReadValue(stream, GizmoSize));
  // For an older stream the missing fields keep the value the member already has. A stream of
  // version 207, for example, holds the first two of these.
  if (v >= 206) QV_TRY(ReadBool8(stream, KeepDummyNodeGiIllumination));
  if (v >= 207) QV_TRY(ReadBool8(stream, DummyNodeAsMatteShadow));
  if (v >= 208) QV_TRY(ReadBool8(stream, DummyNodeAsGiBlocker));
  if (v >= 209) QV_TRY(ReadBool8(stream, DummyNodeAsGiReceiver));
  // Before 210 the flag is not stored and is derived from the node's name, which therefore must be
  // loaded before this step.
  if (v >= 210)
    QV_TRY(ReadBool8(stream, Passive));
  else
    Passive = NameRef() == u"_Object_Pivot_Node_";
  if (v >= 211) QV_TRY(ReadBool8(stream, SavedInAtmosphere));
  return QV_OK;
}

Result CNode::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CNode, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CNode);
  std::uint32_t code = 0;
  QV_TRY(ReadU32(stream, code));
  // The word is read in every version to keep the stream in step, but below 200 its value is
  // dropped.
  if (v >= 200) CustomID = code;
  QV_TRY(ReadBool8(stream, ReceiveShadow));
  QV_TRY(ReadBool8(stream, CastShadow));
  if (v >= 201) QV_TRY(ReadBool8(stream, IsBlock));
  if (v >= 203) QV_TRY(ReadBool8(stream, IsDummy));
  if (v < 202) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    std::vector<std::uint32_t> ids;
    QV_TRY(ReadArray(stream, ids, count));
    Children.clear();
    // Slots and queued ids must stay paired. For ids {7, 0, 9}, version 199 makes two slots for 7
    // and 9, while 201 makes three and queues the 0 as well.
    for (std::uint32_t id : ids) {
      if (v < 200 && id == 0) continue;
      Children.emplace_back();
      link.AppendReference(id);
    }
  } else {
    QV_TRY(StreamReadObjectReferenceList(stream, link, Children));
  }
  if (v >= 204) QV_TRY(ReadBool8(stream, ActiveGizmo));
  if (v >= 205) QV_TRY(ReadValue(stream, GizmoSize));
  Passive = v < 210 && NameRef() == u"_Object_Pivot_Node_";
  return QV_OK;
}

Result CNode::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  for (auto& entry : Children) {
    // Takes one reference for each slot, refused or not, or the following slots would receive the
    // wrong objects.
    ResolveNextReference(stream, link, entry);
    // A child must not already hang elsewhere (a share node may hang under
    // several parents) or close a cycle.
    if (entry && (!entry->IsRoot() || WouldCycle(entry.Get()))) entry.Reset();
    // Set directly, since the entry is already in the list and AttachChild would take it for a
    // duplicate. Links set here are seen by the cycle tests of nodes resolved later, so the last
    // link of a ring is the one refused.
    if (entry) entry->SetParent(this);
  }
  return QV_OK;
}

Result CNode::CollectForSave(CIoStream& stream, void* context) {
  Result r = CSpatial::CollectForSave(stream, context);
  if (r == QV_NOTHING || Failed(r)) return r;
  for (const auto& c : Children) {
    if (!c) continue;
    r = c->CollectForSave(stream, context);
    if (Failed(r)) return r;
  }
  return r;
}

Result CNode::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, CustomID));
  QV_TRY(WriteBool8(stream, ReceiveShadow));
  QV_TRY(WriteBool8(stream, CastShadow));
  QV_TRY(WriteBool8(stream, IsBlock));
  QV_TRY(WriteBool8(stream, IsDummy));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Children.size())));
  for (const auto& c : Children) QV_TRY(WriteObjectReference(stream, c.Get()));
  QV_TRY(WriteBool8(stream, ActiveGizmo));
  QV_TRY(WriteValue(stream, GizmoSize));
  QV_TRY(WriteBool8(stream, KeepDummyNodeGiIllumination));
  QV_TRY(WriteBool8(stream, DummyNodeAsMatteShadow));
  QV_TRY(WriteBool8(stream, DummyNodeAsGiBlocker));
  QV_TRY(WriteBool8(stream, DummyNodeAsGiReceiver));
  QV_TRY(WriteBool8(stream, Passive));
  return WriteBool8(stream, SavedInAtmosphere);
}

void CNode::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNode Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"ReceiveShadow", &ReceiveShadow, false);
  visitor.MemberBool(u"CastShadow", &CastShadow, false);
  visitor.MemberBool(u"IsBlock", &IsBlock, false);
  visitor.MemberBool(u"IsDummy", &IsDummy, false);
  visitor.MemberBool(u"ActiveGizmo", &ActiveGizmo, false);
  visitor.MemberFloat(u"GizmoSize", &GizmoSize, false);
  visitor.MemberUInt(u"CustomID", &CustomID, false);
  visitor.MemberBool(u"KeepDummyNodeGiIllumination", &KeepDummyNodeGiIllumination, false);
  visitor.MemberBool(u"DummyNodeAsMatteShadow", &DummyNodeAsMatteShadow, false);
  visitor.MemberBool(u"DummyNodeAsGiBlocker", &DummyNodeAsGiBlocker, false);
  visitor.MemberBool(u"DummyNodeAsGiReceiver", &DummyNodeAsGiReceiver, false);
  visitor.MemberBool(u"Passive", &Passive, false);
  visitor.MemberBool(u"SavedInAtmosphere", &SavedInAtmosphere, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CNode::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& c : Children) visitor.Visit(c.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CNode::GetMemorySize() const {
  return CSpatial::GetMemorySize() + sizeof(CNode) - sizeof(CSpatial) + 8 * Children.size();
}

bool CNode::HasCustomData() const { return !Children.empty() || CSpatial::HasCustomData(); }

Result CNode::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty, bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  for (const auto& c : Children)
    if (c) QV_TRY(ScheduleDependentDataUpdate(c.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

bool CNode::PrepareUpdate(QVTime time) {
  // The children are fetched from memory together rather than one after the
  // other's subtree: on a large tree the walk waits on memory more than it
  // works.
  for (const auto& c : Children) __builtin_prefetch(c.Get());
  bool changed = CSpatial::PrepareUpdate(time);
  const std::int32_t levels = ParallelPrepareScope::Levels();
  if (levels > 0 && Children.size() > 1) {
    // The subtrees are disjoint and, without cross-preparing objects, each
    // preparation changes only objects of its own subtree.
    std::vector<char> parts(Children.size(), 0);
    oneapi::tbb::parallel_for(std::size_t{0}, Children.size(), [&](std::size_t i) {
      // Each task passes on one level less. With 2 levels, this node and its children split their
      // work, and from the grandchildren on it runs without further splitting.
      ParallelPrepareScope scope(levels - 1);
      if (Children[i]) parts[i] = Children[i]->PrepareUpdate(time) ? 1 : 0;
    });
    for (const char part : parts) changed |= part != 0;
    return changed;
  }
  for (const auto& c : Children)
    if (c) changed |= c->PrepareUpdate(time);
  return changed;
}

void CNode::InvalidateUpdate() {
  CSpatial::InvalidateUpdate();
  // Travels up the tree through CNode parents and ends below a stop category, the same border
  // GetTopAncestor uses.
  if (auto* parent = ObjectCast<CNode>(GetParent()); parent != nullptr && !parent->IsStopCategory())
    parent->InvalidateUpdate();
}

namespace {

// Decides by the top byte, or by the upper three bytes for two single values: 0x01000007 and
// 0x05000123 answer true, 0x05000200 answers false.
bool UsesOwnUpdateTests(std::uint32_t code) {
  const std::uint32_t category = code & 0xFF000000u;
  const std::uint32_t type = code & 0xFFFFFF00u;
  return category == 0x01000000u || category == 0x02000000u || category == 0x03000000u ||
         category == 0x0F000000u || type == 0x05000100u || type == 0x05000400u;
}

}  // namespace

bool CNode::NeedsRtsUpdate(QVTime time) const {
  // Nodes outside those codes always ask for an update, without consulting the base.
  return UsesOwnUpdateTests(CustomID) ? CSpatial::NeedsRtsUpdate(time) : true;
}

bool CNode::NeedsDataUpdate(QVTime time) const {
  return UsesOwnUpdateTests(CustomID) ? CSpatial::NeedsDataUpdate(time) : true;
}

Result CNode::CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty, bool onlyMarked) {
  const Result r = CSpatial::CollectRtsUpdate(sets, time, force, clearDepthDirty, onlyMarked);
  if (r == QV_NOTHING || Failed(r)) return r;
  for (const auto& c : Children) __builtin_prefetch(c.Get());
  const std::size_t n = Children.size();
  if (sets.ParallelLevels > 0 && sets.FrontMode == 0 && n > 1) {
    // The children's subtrees are disjoint and a collection touches only the
    // objects of its subtree (the controls it meets are only queued): runs
    // of children gather into sets of their own, which then join in child
    // order, as the sets of a collection on one thread would be. A node of
    // many children hands out runs of them, not one set per child.
    const std::size_t parts = std::min(n, kCollectionParts);
    std::vector<UpdateSets> part(parts);
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, parts, 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& r) {
          for (std::size_t p = r.begin(); p != r.end(); ++p) {
            part[p].ParallelLevels = sets.ParallelLevels - 1;
            // Neighbouring runs share their border value, so no child is missed or taken twice,
            // and run lengths differ by at most one. With 1000 children and 256 parts, part 0
            // takes children 0 to 2 and part 1 takes 3 to 6.
            for (std::size_t i = p * n / parts, e = (p + 1) * n / parts; i < e; ++i)
              if (Children[i]) ScheduleDependentRtsUpdate(Children[i].Get(), part[p], time, force, clearDepthDirty, onlyMarked);
          }
        },
        oneapi::tbb::simple_partitioner());
    for (const UpdateSets& p : part) sets.Append(p);
    return QV_OK;
  }
  for (const auto& c : Children)
    if (c) ScheduleDependentRtsUpdate(c.Get(), sets, time, force, clearDepthDirty, onlyMarked);
  return QV_OK;
}

CBase* CNode::FindObjectIf(const ObjectFilter& filter, std::uint32_t customId,
                           const std::function<bool(std::uint32_t, std::uint32_t)>& predicate) {
  if (!predicate || !predicate(customId, CustomID)) return nullptr;
  // Calls the base's search and not CNode::FindObject, which would go through the children without
  // asking the predicate. A node the predicate refuses hides its whole subtree.
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  for (const auto& c : Children)
    if (c)
      if (CBase* found = c->FindObjectIf(filter, customId, predicate)) return found;
  return nullptr;
}

void CNode::CollectObjectsIf(std::vector<CBase*>& out, std::uint32_t customId, const ObjectFilter& filter) {
  // A node with another CustomID cuts off everything below it, even where deeper nodes carry the
  // wanted one.
  if (customId != CustomID) return;
  CSpatial::CollectObjects(out, filter);
  for (const auto& c : Children)
    if (c) c->CollectObjectsIf(out, customId, filter);
}

void CNode::SetActive(bool active) {
  CSpatial::SetActive(active);
  for (const auto& c : Children)
    if (c) c->SetActive(active);
}

Result CNode::UpdateWorldBound() {
  WorldBound.Reset();
  // Children go first, as the merge below reads their fresh bounds. That second loop leaves out
  // bounds without a positive radius, and if none remain WorldBound stays reset.
  for (const auto& c : Children)
    if (c) QV_TRY(c->UpdateWorldBound());
  bool first = true;
  for (const auto& c : Children) {
    if (!c || !(c->WorldBound.Radius > 0.0f)) continue;
    if (first) {
      WorldBound = c->WorldBound;
      first = false;
    } else {
      WorldBound.Merge(c->WorldBound);
    }
  }
  return QV_OK;
}

Result CNode::ComputeBound(CBound& out, bool flag) {
  std::vector<CBound> bounds;
  CBound scratch;
  for (const auto& c : Children)
    if (c && c->ComputeBound(scratch, flag) == QV_OK) bounds.push_back(scratch);
  // When no child delivers a bound, out is left untouched and the answer is still QV_OK.
  if (!bounds.empty()) {
    out = bounds.front();
    for (std::size_t i = 1; i < bounds.size(); ++i) out.Merge(bounds[i]);
  }
  return QV_OK;
}

bool CNode::IsActive() const {
  // A passive node under a parent ignores its own state and takes the parent's answer, which may
  // climb further if that parent is passive too.
  if (Passive && GetParent() != nullptr) return GetParent()->IsActive();
  return CSpatial::IsActive();
}

}  // namespace QV
