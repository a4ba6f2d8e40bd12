/*
 * Keeps a node's children under numeric ids and activates a selected one, or all of them, with the
 * selected subtree updated on a shifted clock. ChildMap leads from id to child and ChildIndex from
 * child back to id; the two have to change together. ReferenceMap records which ids are copies and
 * of which id. Attaching goes through ReplaceChildAt, which turns a node that is already a child
 * into a copy under the new id. EvaluateData picks the child and updates its transforms and data
 * itself. Loading fills the ids first and their children later, in ResolveReferences.
 */
#include "qv/scene/SelNode.h"

#include <algorithm>
#include <new>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/Helpers.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/GroupTriMesh.h"

namespace QV {

namespace {

// What IndexOfChild answers for a spatial that is not among the children; the tests below compare
// against it.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

// The list comes by non-const reference because the visitor is given the address of its elements.
// Those addresses hold until the vector reallocates.
void DescribeValues(IMemberVisitor& visitor, const WString& title, std::vector<std::uint32_t>& list) {
  visitor.BeginList(title, static_cast<std::int32_t>(list.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberUInt(u"", &list[i], false);
  }
  visitor.LeaveGroup();
}

// The text is decimal digits, so widening it character by character loses nothing.
WString Decimal(std::uint32_t value) {
  const std::string text = std::to_string(value);
  return WString(text.begin(), text.end());
}

}  // namespace

// The copy holds no children, so it files none either.
CSelNode::CSelNode(const CSelNode& other)
    : CNode(other),
      SelNodeNo(other.SelNodeNo),
      SelTime(other.SelTime),
      Mask(other.Mask),
      Layer(other.Layer),
      OpacityFactor(other.OpacityFactor),
      MaskReference(other.MaskReference),
      LayerMode(other.LayerMode),
      MaskMode(other.MaskMode),
      MaskMember(other.MaskMember),
      RelativeLayer(other.RelativeLayer),
      ShowAllChildren(other.ShowAllChildren),
      ReferenceObject(other.ReferenceObject.Get()),
      ReferenceMap(other.ReferenceMap) {}

// The maps and the reference go first, so none of them still names a child while the base class is
// being torn down.
CSelNode::~CSelNode() {
  ChildMap.clear();
  ChildIndex.clear();
  ReferenceMap.clear();
  ReferenceObject = nullptr;
}

Result CSelNode::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSelNode>(out); }

// ---------------------------------------------------------------- the maps

Result CSelNode::MapChild(std::uint32_t id, CSpatial* child) {
  try {
    // emplace leaves an id that is already filed alone, and ChildIndex is then left alone too. Use
    // RemapChild to give an existing id another child.
    if (!ChildMap.emplace(id, child).second) return QV_OK;  // the id keeps its child
    // An id may stand without a child while a file is loading. Such an entry gets no ChildIndex
    // record, since a null key could name just one of several empty ids.
    if (child != nullptr) ChildIndex[child] = id;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The old child's index record has to go before the entry is overwritten, because the entry is the
// place its pointer is read from. The old child may still be among Children afterwards; it then
// counts as unfiled, and DetachUnfiledChildren can find it.
void CSelNode::RemapChild(ChildMapType::iterator entry, CSpatial* child) {
  ChildIndex.erase(entry->second);
  entry->second = child;
  if (child != nullptr) ChildIndex[child] = entry->first;
}

void CSelNode::UnmapEntry(ChildMapType::iterator entry) {
  if (entry == ChildMap.end()) return;
  ChildIndex.erase(entry->second);
  ChildMap.erase(entry);
}

// Keeps sources flat, so that a copy names an original and not another copy. With 5 naming 2 on
// file, SetReference(2, 1) adds 2 naming 1 and then turns 5 to 1 as well. An id that is already a
// copy just gets its new source.
void CSelNode::SetReference(std::uint32_t id, std::uint32_t source) {
  if (auto it = ReferenceMap.find(id); it != ReferenceMap.end()) {
    it->second = source;
    return;
  }
  ReferenceMap.emplace(id, source);
  for (auto& [copy, from] : ReferenceMap)
    if (from == id) from = source;
}

Result CSelNode::FindChildId(const CSpatial* child, std::uint32_t& id) const {
  if (child == nullptr) return QV_E_INVALID_ARG;
  const auto it = ChildIndex.find(child);
  // Both directions have to agree: an index record whose id has left ChildMap counts as not found.
  if (it == ChildIndex.end() || ChildMap.count(it->second) == 0) return QV_E_FAIL;
  id = it->second;
  return QV_OK;
}

// Gives the id a new copy of this child should name: the child's own id, or the id recorded in
// ReferenceMap when the child is itself a copy.
Result CSelNode::FindSourceId(const CSpatial* child, std::uint32_t& id) const {
  QV_TRY(FindChildId(child, id));
  if (const auto it = ReferenceMap.find(id); it != ReferenceMap.end()) id = it->second;
  return QV_OK;
}

// Gathers first and detaches afterwards, since detaching changes the list being walked. The calls
// name CNode's DetachChild because the override in this class returns early for a child without an
// id.
void CSelNode::DetachUnfiledChildren() {
  std::vector<CSpatial*> unfiled;
  for (const auto& c : Children) {
    std::uint32_t id = 0;
    if (c && Failed(FindChildId(c.Get(), id))) unfiled.push_back(c.Get());
  }
  for (CSpatial* c : unfiled) CNode::DetachChild(c);
}

// ---------------------------------------------------------------- child operations

CSpatial* CSelNode::GetChild(std::size_t id) const {
  // The argument is an id and not a position in Children. A value above 32 bits would be cut down
  // to some other id by the cast, so it is turned away first.
  if (id > 0xFFFFFFFFu) return nullptr;
  const auto it = ChildMap.find(static_cast<std::uint32_t>(id));
  if (it == ChildMap.end() || it->second == nullptr) return nullptr;
  // Only a child the node still holds.
  return IndexOfChild(it->second) == kNoPosition ? nullptr : it->second;
}

Result CSelNode::AttachChild(CSpatial* child) {
  if (child == nullptr) return QV_NOTHING;
  const std::uint32_t position = IndexOfChild(child);
  // A child the node does not hold asks for the id equal to the number of children: with children
  // under 0, 1 and 2 it is filed under 3.
  const std::size_t id = position != kNoPosition ? position : Children.size();
  ReplaceChildAt(id, child);
  return QV_OK;
}

Result CSelNode::DetachChild(CSpatial* child) {
  std::uint32_t id = 0;
  // A null pointer or a spatial without an id here counts as success and changes nothing.
  if (child == nullptr || Failed(FindChildId(child, id))) return QV_OK;
  // Detaching may release the node's hold on the child, so this pointer keeps the object alive
  // until the maps have let go of it too.
  CPointer<CSpatial> keep(child);
  QV_TRY(CNode::DetachChild(child));
  // The id's copy record goes along with its entry, after the base class has detached the child,
  // so a failed detach leaves the maps as they were.
  RemoveReference(id);
  UnmapEntry(ChildMap.find(id));
  return QV_OK;
}

Result CSelNode::DetachAllChildren() {
  QV_TRY(CNode::DetachAllChildren());
  ChildMap.clear();
  ChildIndex.clear();
  ReferenceMap.clear();
  return QV_OK;
}

// Files a node under an id and returns what was there before. A null result stands for a failure,
// a null node or an id above 32 bits, and also for an id whose entry held no child. For an id not
// on file yet the answer is the node itself, which lets a caller tell success from failure.
CPointer<CSpatial> CSelNode::ReplaceChildAt(std::size_t index, CSpatial* node) {
  if (node == nullptr || index > 0xFFFFFFFFu) return nullptr;
  const auto id = static_cast<std::uint32_t>(index);
  CPointer<CSpatial> keep(node);
  CPointer<CSpatial> previous(node);
  // Taken before anything is attached, since attaching the node would make the answer true in
  // every case.
  const bool isChild = IndexOfChild(node) != kNoPosition;
  const auto entry = ChildMap.find(id);
  // A node that is already a child shows under a second id as a copy.
  const auto fileCopy = [&]() -> CPointer<CSpatial> {
    std::uint32_t source = id;
    if (Failed(FindSourceId(node, source))) source = id;  // a child added past the map names itself
    CPointer<CSpatial> copy;
    // The copy joins Children before it has an id. The caller files it straight after, ahead of
    // DetachUnfiledChildren, which would otherwise take it out again.
    if (Failed(MakeReferenceCopy(node, copy)) || Failed(CNode::AttachChild(copy.Get()))) return nullptr;
    SetReference(id, source);
    return copy;
  };
  if (entry != ChildMap.end()) {
    // Holds the outgoing child, so that it outlives its removal below and can be returned.
    previous.Reset(entry->second);
    if (entry->second == node) return previous;
    if (!isChild) {
      if (Failed(CNode::AttachChild(node))) return nullptr;
      // The id now shows a node of its own, so it must no longer be listed as a copy of another
      // id.
      RemoveReference(id);
      RemapChild(entry, node);
    } else {
      CPointer<CSpatial> copy = fileCopy();
      if (!copy) return nullptr;
      RemapChild(entry, copy.Get());
    }
  } else if (isChild) {
    CPointer<CSpatial> copy = fileCopy();
    if (!copy || Failed(MapChild(id, copy.Get()))) return nullptr;
  } else {
    if (Failed(CNode::AttachChild(node))) return nullptr;
    // Takes the node back out of Children when it could not be filed, so that no child is left
    // without an id.
    if (Failed(MapChild(id, node))) {
      CNode::DetachChild(node);
      return nullptr;
    }
  }
  // Removes the child that was just replaced: RemapChild took its index record away, which makes
  // it unfiled.
  DetachUnfiledChildren();
  SetModified(true);
  return previous;
}

// Clones the whole subtree, then gives the clone's meshes the source's geometry data and material.
// References inside the subtree are turned to the cloned objects through the map.
Result CSelNode::MakeReferenceCopy(CSpatial* source, CPointer<CSpatial>& copy) const {
  if (source == nullptr) return QV_E_INVALID_ARG;
  CloneMap map;
  CPointer<CBase> clone;
  QV_TRY(source->CloneWithMap(clone, map, nullptr));
  auto* spatial = ObjectCast<CSpatial>(clone.Get());
  if (spatial == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CTelra::RemapReferencesInTree(spatial, map));
  // The group triangle meshes (that class exactly) of both subtrees, in
  // the same walk order.
  const std::vector<CGroupTriMesh*> from = CollectDistinct<CGroupTriMesh>(*source),
                                    to = CollectDistinct<CGroupTriMesh>(*spatial);
  // The pairing is by position, so it relies on both walks listing the meshes in the same order.
  // Should one list be shorter, the surplus of the other is left as cloned.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    QV_TRY(to[i]->SetGeometryData(from[i]->GetData(0)));
    to[i]->SetMaterial(from[i]->GetMaterial());
  }
  copy.Reset(spatial);
  return QV_OK;
}

// ---------------------------------------------------------------- update

Result CSelNode::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked) {
  // Names CSpatial's version and so steps past CNode's. The selected subtree is gathered in
  // EvaluateData instead, where the shifted time is known.
  return CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked);
}

Result CSelNode::CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked) {
  // Goes to CSpatial directly for the same reason as GatherDataUpdate.
  return CSpatial::CollectRtsUpdate(sets, time, force, clearDepthDirty, onlyMarked);
}

Result CSelNode::EvaluateData(QVTime time) {
  RtLayer = Layer;
  QV_TRY(CSpatial::EvaluateData(time));
  CSpatial* selected = nullptr;
  if (Children.empty()) {
    SelNodeNo = -1;
  } else {
    auto id = static_cast<std::uint32_t>(SelNodeNo);
    // A selected id without a child falls to the next id, and failing that to the lowest one on
    // file. With ids 0, 2 and 5, a SelNodeNo of 1 shows child 2 and stays 1, while 3 finds nothing
    // at 3 or 4, so SelNodeNo itself becomes 0. A negative number skips this search.
    if (SelNodeNo >= 0 && GetChild(id) == nullptr) {
      if (GetChild(std::size_t{id} + 1) != nullptr) {
        ++id;
      } else if (!ChildMap.empty()) {
        SelNodeNo = static_cast<std::int32_t>(ChildMap.begin()->first);
        id = ChildMap.begin()->first;
      }
    }
    selected = GetChild(id);
  }
  // ShowAllChildren makes the children active, but the updates below still run for the selected
  // one.
  for (const auto& c : Children)
    if (c) c->SetActive(ShowAllChildren || c.Get() == selected);
  if (selected == nullptr) return QV_OK;
  // The subtree's own clock starts at SelTime: at time 1000 with a SelTime of 400 it is evaluated
  // for 600.
  const QVTime local = time - SelTime;
  try {
    // The selected subtree's transforms, in ascending depth.
    UpdateSets sets;
    // This reservation can throw, as can the other containers here; the handler at the end turns
    // that into a result code.
    sets.Transforms.reserve(1000000);
    QV_TRY(selected->CollectRtsUpdate(sets, time, true, false, false));
    QV_TRY(DrainUpdateSets(sets, false));
    std::vector<std::pair<std::int32_t, CSpatial*>> transforms;
    transforms.reserve(sets.Transforms.size());
    // All flags are set before the first depth is computed. A spatial with a clear flag answers
    // with its stored depth, so marking and computing in one loop could build on a parent's old
    // value.
    for (CSpatial* s : sets.Transforms) s->RtsDepthDirty = true;
    for (CSpatial* s : sets.Transforms) {
      std::int32_t depth = 0;
      DepthProbe probe{s, false};
      QV_TRY(s->ComputeRtsDepth(local, false, depth, probe));
      transforms.emplace_back(depth, s);
    }
    // A parent has a smaller depth than its child, so ascending order updates it first. The stable
    // sort keeps the gathering order among equal depths.
    std::stable_sort(transforms.begin(), transforms.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, s] : transforms) QV_TRY(s->UpdateRts(local));

    // Then its data.
    DataUpdateSet data(8);
    data.max_load_factor(1.0f);
    // Data comes after transforms because a spatial's data depth is built above its transform
    // depth.
    QV_TRY(selected->GatherDataUpdate(data, time, true, false, false));
    std::vector<std::pair<std::int32_t, CTelra*>> objects;
    objects.reserve(data.size());
    for (CTelra* t : data) t->DataDepthDirty = true;
    for (CTelra* t : data) {
      std::int32_t depth = 0;
      QV_TRY(t->ComputeDataDepth(local, depth));
      objects.emplace_back(depth, t);
    }
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, t] : objects) QV_TRY(t->UpdateData(local));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The node's bound is the selected child's alone here, even when the others are active;
  // UpdateWorldBound merges the active children.
  QV_TRY(selected->UpdateWorldBound());
  WorldBound = selected->WorldBound;
  return QV_OK;
}

Result CSelNode::UpdateWorldBound() {
  WorldBound.Reset();
  bool first = true;
  for (const auto& c : Children) {
    if (!c || !c->IsActive()) continue;
    QV_TRY(c->UpdateWorldBound());
    // Written as a negated comparison so that a radius that is not a number is left out along with
    // zero and negative ones.
    if (!(c->WorldBound.Radius > 0.0f)) continue;
    // The first usable bound is copied and not merged, which keeps the freshly reset one from
    // having a part in the result.
    if (first)
      WorldBound = c->WorldBound;
    else
      WorldBound.Merge(c->WorldBound);
    first = false;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CSelNode::Clone(CPointer<CBase>& out) const {
  CPointer<CBase> copy;
  QV_TRY(CloneByCopy(*this, copy));
  out = copy;
  return QV_OK;
}

Result CSelNode::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  // The spatial part only: the children are cloned here, under their ids.
  const Result r = CSpatial::CloneWithMap(clone, map, context);
  // QV_NOTHING from the base ends the work here as well and is passed on, so the children are not
  // cloned.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CSelNode>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The copy constructor brings ReferenceMap along, and filing children into the target edits it,
  // so the three maps start empty.
  target->ChildMap.clear();
  target->ChildIndex.clear();
  target->ReferenceMap.clear();
  for (const auto& c : Children) {
    if (!c) continue;
    CPointer<CBase> childClone;
    QV_TRY(c->CloneWithMap(childClone, map, context));
    std::uint32_t id = 0;
    auto* spatial = ObjectCast<CSpatial>(childClone.Get());
    // A child without an id has no place to be filed in the target, so its clone is let go.
    if (spatial == nullptr || Failed(FindChildId(c.Get(), id))) continue;
    target->ReplaceChildAt(id, spatial);
  }
  // The ids are the same on both sides, so the copy records can be taken over whole once the
  // children are in place.
  if (!ReferenceMap.empty()) target->ReferenceMap = ReferenceMap;
  return QV_OK;
}

Result CSelNode::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CSelNode>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->RtMaskPriorities = RtMaskPriorities;
  t->RtMasks = RtMasks;
  CopyNodeFlagsTo(*t);
  t->Layer = Layer;
  t->Mask = Mask;
  t->ReferenceObject = ReferenceObject.Get();
  t->RelativeLayer = RelativeLayer;
  t->LayerMode = LayerMode;
  t->MaskMember = MaskMember;
  t->MaskReference = MaskReference;
  t->MaskMode = MaskMode;
  t->ShowAllChildren = ShowAllChildren;
  if (t == this) return QV_OK;
  // The maps are copied before the children move, because detaching a child from this node also
  // removes its entries from this node's own maps.
  t->ChildMap = ChildMap;
  t->ChildIndex = ChildIndex;
  t->ReferenceMap = ReferenceMap;
  // The children move: this node is the logical source even though the
  // operation is declared const, as in every CopyTo that hands content over.
  for (const auto& c : t->Children) displaced.emplace_back(c.Get());
  auto* self = const_cast<CSelNode*>(this);
  // The target holds the children from here on, so they survive the loop that takes them away from
  // this node.
  t->Children = Children;
  while (!self->Children.empty()) {
    CPointer<CSpatial> child = self->Children.front();
    std::uint32_t id = 0;
    if (Succeeded(self->FindChildId(child.Get(), id)))
      self->DetachChild(child.Get());
    else
      self->CNode::DetachChild(child.Get());
    // Takes the child out if detaching left it at the front; without this the loop would meet the
    // same child again and not end.
    if (!self->Children.empty() && self->Children.front() == child) self->Children.erase(self->Children.begin());
    // The old parent is dropped before the new one is set. A CShareNode keeps a list of parents,
    // and setting a new one there does not remove the old.
    child->ForgetParent(self);
    child->SetParent(t);
  }
  return QV_OK;
}

Result CSelNode::RemapReferences(const CloneMap& map) {
  if (CTelra* object = ReferenceObject.Get()) {
    // A reference object outside the cloned set has no entry in the map, and the clone goes on
    // pointing at the same object.
    if (const auto it = map.find(object); it != map.end()) ReferenceObject = ObjectCast<CTelra>(it->second);
  }
  return QV_OK;
}

Result CSelNode::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (CTelra* object = ReferenceObject.Get()) {
    // Takes the name first, then looks it up below the given root and puts the object found there
    // in place of the present one.
    const WString name = object->GetName();
    ObjectFilter filter;
    filter.Name = &name;
    ReferenceObject = ObjectCast<CTelra>(root->FindObject(filter));
  }
  return CNode::RelinkByName(root);
}

bool CSelNode::HasCustomData() const { return !ChildMap.empty() || CNode::HasCustomData(); }

// Layer, Mask, the child map, the reference object, Relative Layer, the
// reference map, Layer Mode, Mask Member, Mask Reference, Mask Mode.
Result CSelNode::Save(CIoStream& stream, CProgress* progress) const {
  // The order written here is the order LoadOwnPart reads, so a change on one side needs the same
  // change on the other.
  QV_TRY(CNode::Save(stream, progress));
  QV_TRY(WriteValue(stream, Layer));
  QV_TRY(WriteValue(stream, Mask));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChildMap.size())));
  for (const auto& [id, child] : ChildMap) {
    QV_TRY(WriteValue(stream, id));
    QV_TRY(WriteObjectReference(stream, child));
  }
  QV_TRY(WriteObjectReference(stream, ReferenceObject.Get()));
  QV_TRY(WriteCountedArray(stream, RelativeLayer));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ReferenceMap.size())));
  for (const auto& [id, source] : ReferenceMap) {
    QV_TRY(WriteValue(stream, id));
    QV_TRY(WriteValue(stream, source));
  }
  QV_TRY(WriteValue(stream, LayerMode));
  QV_TRY(WriteCountedArray(stream, MaskMember));
  QV_TRY(WriteValue(stream, MaskReference));
  return WriteValue(stream, MaskMode);
}

std::uint64_t CSelNode::GetMemorySize() const {
  // An estimate from fixed amounts per entry: two children with the other lists empty add 2 * 616
  // + 240 = 1472 to the base figure.
  return CNode::GetMemorySize() + 616 * ChildMap.size() + 4 * RelativeLayer.size() + 4 * MaskMember.size() +
         12 * ReferenceMap.size() + 240;
}

// The child map's entries: the ids in stream order and the children's
// object ids queued for resolving; the entries hold no child until then.
Result CSelNode::LoadChildMap(CIoStream& stream, CMemberLink& link) {
  ChildMap.clear();
  ChildIndex.clear();
  LoadedIds.clear();
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // An entry takes 12 bytes, 4 for the id and 8 for the reference.
  QV_TRY(CheckStreamCount(stream, count, 12));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0;
    QV_TRY(ReadU32(stream, id));
    QV_TRY(StreamReadObjectReference64(stream, link));
    // An id filed twice would shift every later reference.
    if (ChildMap.count(id) != 0) return QV_E_BAD_DATA;
    QV_TRY(MapChild(id, nullptr));
    // Keeps the ids in the order their references were queued. ChildMap has an order of its own,
    // so it could not tell ResolveReferences which reference belongs to which id.
    LoadedIds.push_back(id);
  }
  return QV_OK;
}

Result CSelNode::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // A record that is not legacy holds all the fields whatever v is. A legacy one grows with its
  // version: at 104 it ends after the reference map, at 105 one more value follows that is read
  // and dropped, and from 106 the layer and mask settings follow.
  if (!legacy || v >= 102) {
    QV_TRY(ReadU32(stream, Layer));
    QV_TRY(ReadU32(stream, Mask));
  }
  if (!legacy || v >= 103) QV_TRY(LoadChildMap(stream, link));
  ReferencePending = false;
  if (!legacy || v >= 104) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    // Tells ResolveReferences that one more reference is waiting behind those of the child map.
    // Older records queue none, and taking one there would use up another object's reference.
    ReferencePending = true;
    QV_TRY(ReadCountedArray(stream, RelativeLayer));
    ReferenceMap.clear();
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(CheckStreamCount(stream, count, 8));
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t id = 0, source = 0;
      QV_TRY(ReadU32(stream, id));
      QV_TRY(ReadU32(stream, source));
      ReferenceMap.emplace(id, source);
    }
  }
  if (!legacy || v >= 106) {
    QV_TRY(ReadValue(stream, LayerMode));
    QV_TRY(ReadCountedArray(stream, MaskMember));
    QV_TRY(ReadU32(stream, MaskReference));
    if (!legacy || v >= 107) {
      QV_TRY(ReadValue(stream, MaskMode));
    } else {
      // Version 106 stores a single byte where later ones store the mode: any value but 0 means
      // MASK_MODE_SINGLE, and 0 leaves MaskMode as it is.
      std::uint8_t single = 0;
      QV_TRY(ReadValue(stream, single));
      if (single != 0) MaskMode = MASK_MODE_SINGLE;
    }
  } else if (v == 105) {
    std::uint32_t skipped = 0;
    QV_TRY(ReadU32(stream, skipped));
  }
  return QV_OK;
}

QV_LOAD_PARTS(CSelNode, CNode)

Result CSelNode::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base has to go first, since it takes its references from the same queue and the test below
  // needs the children in place.
  QV_TRY(CNode::ResolveReferences(stream, link));
  for (const std::uint32_t id : LoadedIds) {
    CPointer<CSpatial> child;
    // A reference is taken for each id even if its entry is dropped afterwards; otherwise the
    // later ids would get their neighbour's child.
    ResolveNextReference(stream, link, child);
    const auto entry = ChildMap.find(id);
    // Only a child the node holds, under one id.
    if (!child || IndexOfChild(child.Get()) == kNoPosition || ChildIndex.count(child.Get()) != 0) {
      UnmapEntry(entry);
      continue;
    }
    RemapChild(entry, child.Get());
  }
  LoadedIds.clear();
  // Without a usable child map, as in legacy records before version 103, the children are filed by
  // position: the first gets id 0, the second id 1.
  if (ChildMap.empty())
    for (std::size_t i = 0; i < Children.size(); ++i)
      if (Children[i]) QV_TRY(MapChild(static_cast<std::uint32_t>(i), Children[i].Get()));
  // The reference object comes last, when the record held one.
  if (ReferencePending) {
    ReferencePending = false;
    CPointer<CTelra> object;
    ResolveNextReference(stream, link, object);
    ReferenceObject = object.Get();
  }
  return QV_OK;
}

void CSelNode::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kMaskModes[] = {u"MASK_MODE_NONE", u"MASK_MODE_SINGLE", u"MASK_MODE_UNION"};
  static const WString kLayerModes[] = {u"LPM_PARENT", u"LPM_CHILD", u"LPM_CHILD_RELATED"};
  visitor.BeginGroup(u"CSelNode Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"SelNodeNo", &SelNodeNo, true);
  visitor.MemberInt(u"SelTime", &SelTime, true);
  visitor.MemberFloat(u"OpacityFactor", &OpacityFactor, true);
  visitor.MemberUInt(u"Mask", &Mask, false);
  visitor.MemberUInt(u"Layer", &Layer, false);
  visitor.MemberUInt(u"RtLayer", &RtLayer, true);
  visitor.BeginList(u"MapInfo", static_cast<std::int32_t>(ChildMap.size()));
  visitor.EnterGroup();
  std::int32_t i = 0;
  // The ids are map keys and cannot be changed in place, so they go out as text and not by
  // address.
  for (const auto& [id, child] : ChildMap) {
    visitor.BeginListItem(i++);
    visitor.MemberText(u"ID", Decimal(id));
    visitor.MemberObject(u"Child", child);
  }
  visitor.LeaveGroup();
  visitor.BeginList(u"ReferenceMapInfo", static_cast<std::int32_t>(ReferenceMap.size()));
  visitor.EnterGroup();
  i = 0;
  for (const auto& [id, source] : ReferenceMap) {
    visitor.BeginListItem(i++);
    visitor.MemberText(u"ID", Decimal(id));
    visitor.MemberText(u"Ref", Decimal(source));
  }
  visitor.LeaveGroup();
  DescribeValues(visitor, u"Relative Layer", RelativeLayer);
  DescribeValues(visitor, u"Mask Member", MaskMember);
  visitor.MemberEnum(u"Mask Mode", &MaskMode, kMaskModes, 3, false);
  visitor.MemberUInt(u"Mask Reference", &MaskReference, false);
  visitor.MemberEnum(u"Layer Mode", &LayerMode, kLayerModes, 3, false);
  visitor.LeaveGroup();
  CNode::DescribeMembers(visitor);
}

}  // namespace QV
