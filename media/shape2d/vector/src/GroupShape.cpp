/*
 * Places shared vector shapes in the scene: a group holds a list of shapes and a list of
 * instances, and an instance shows one shape under its own world matrix. During a data update an
 * instance copies the curves of its shape into its own edges before the base evaluation runs. The
 * group passes searches, marks, cloning, saving and update scheduling on to both lists, and builds
 * its bounds from the shape bounds moved by the instance matrices. An instance has a single
 * parent, so whichever group takes it over must set itself as that parent.
 */
#include "qv/vector2d/GroupShape.h"

#include <algorithm>
#include <new>

#include "qv/object/MemberVisitor.h"

#include "VectorSupport.h"

namespace QV {

using namespace vector_support;

namespace {

// The transform depth of an instance or a group: after the parent only
// (the object's controls are not asked).
Result ParentOnlyRtsDepth(CSpatial& self, QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) {
  // The depth is cached until RtsDepthDirty is set again. If the parent fails, the flag stays set
  // and the next call starts over.
  if (self.RtsDepthDirty) {
    self.SelfDepth = 0;
    self.MaxDepth = 0;
    if (CSpatial* parent = self.GetParent()) {
      std::int32_t d = 0;
      QV_TRY(parent->RaiseRtsDepth(time, d, probe));
      self.SelfDepth = self.MaxDepth = d;
    }
    self.RtsDepthDirty = false;
  }
  const std::int32_t v = useMax ? self.MaxDepth : self.SelfDepth;
  // The caller's depth is raised, never lowered, so one variable can gather the maximum over
  // several objects: a cached 3 turns 1 into 3 but leaves 5 alone.
  if (v > depth) depth = v;
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- instance

CShapeInstance::CShapeInstance(const CShapeInstance& other)
    : CSpatial(other),
      LegacyShapeIndex(other.LegacyShapeIndex),
      Depth(other.Depth),
      ClipDepth(other.ClipDepth),
      Shape(other.Shape) {}

// Points a cloned instance at the clone of its shape. A shape that is not in the map was not
// cloned, and the instance goes on showing the original.
Result CShapeInstance::RemapReferences(const CloneMap& map) {
  if (CShape* shape = Shape.Get()) {
    auto it = map.find(shape);
    if (it != map.end()) Shape.Reset(ObjectCast<CShape>(it->second));
  }
  return QV_OK;
}

bool CShapeInstance::MarkByIdSet(const ObjectIdSet& ids) {
  const bool marked = CSpatial::MarkByIdSet(ids);
  // The mark follows the answer of the base class both ways: an instance whose id is not matched
  // loses an earlier mark.
  SetMarked(marked);
  return marked;
}

Result CShapeInstance::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CShapeInstance>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->LegacyShapeIndex = LegacyShapeIndex;
  // The shape itself is not copied; source and target show the same one afterwards.
  t->Shape = Shape;
  t->Depth = Depth;
  t->ClipDepth = ClipDepth;
  return QV_OK;
}

QV_LOAD_PARTS(CShapeInstance, CSpatial)

// Older records of class version 1.00 name the shape by its index in the
// group's list; the group binds it after resolving its lists.
Result CShapeInstance::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  // Remembers for ResolveReferences whether this record queued a reference. The index form queues
  // none, and asking for one there would take a reference that belongs to something else.
  ShapeQueued = false;
  if (legacy && version <= 100) {
    QV_TRY(ReadU32(stream, LegacyShapeIndex));
  } else {
    QV_TRY(StreamReadObjectReference64(stream, link));
    ShapeQueued = true;
  }
  QV_TRY(ReadI32(stream, Depth));
  return ReadI32(stream, ClipDepth);
}

Result CShapeInstance::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base class goes first because references are taken one after another, in the order in
  // which the parts queued them.
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  if (ShapeQueued) {
    Shape.Reset(ObjectCast<CShape>(::QV::ResolveNextReference(stream, link, nullptr)));
    ShapeQueued = false;
  }
  return QV_OK;
}

Result CShapeInstance::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Shape.Get()));
  QV_TRY(WriteValue(stream, Depth));
  return WriteValue(stream, ClipDepth);
}

void CShapeInstance::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CShapeInstance Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Shape", Shape.Get());
  visitor.MemberInt(u"Depth", &Depth, false);
  visitor.MemberInt(u"ClipDepth", &ClipDepth, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

std::uint64_t CShapeInstance::GetMemorySize() const { return CSpatial::GetMemorySize() + 48; }

Result CShapeInstance::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                        bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  const Result r = ScheduleDependentDataUpdate(Shape.Get(), set, time, force, clearDepthDirty, onlyMarked);
  // Only a failure is passed on; another answer of the shape's scheduling, such as QV_NOTHING,
  // becomes QV_OK.
  return Failed(r) ? r : QV_OK;
}

Result CShapeInstance::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (DataDepthDirty) {
    DataUpdateDepth = 0;
    // Parent and shape raise the same member, which starts at 0. With a parent at 2 and a shape at
    // 4 the instance ends at 4, so it is not ahead of either.
    if (CSpatial* parent = GetParent()) QV_TRY(parent->RaiseDataDepth(time, DataUpdateDepth));
    if (CShape* shape = Shape.Get()) QV_TRY(shape->RaiseDataDepth(time, DataUpdateDepth));
    DataDepthDirty = false;
  }
  if (DataUpdateDepth > depth) depth = DataUpdateDepth;
  return QV_OK;
}

Result CShapeInstance::ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) {
  return ParentOnlyRtsDepth(*this, time, useMax, depth, probe);
}

Result CShapeInstance::EvaluateData(QVTime time) {
  // The curves have to be in place before the base evaluation, which would otherwise work with
  // those of the previous update.
  QV_TRY(SyncEdgesFromShape());
  return CSpatial::EvaluateData(time);
}

// Makes the own edge list as long as that of the shape and copies the curves across. Five own
// edges against three lose the last two; one against three gains two new ones. Without a shape the
// edges stay as they are, and a null source edge leaves its counterpart unchanged.
Result CShapeInstance::SyncEdgesFromShape() {
  CShape* shape = Shape.Get();
  if (shape == nullptr) return QV_OK;
  const std::size_t n = shape->Edges.size();
  if (Edges.size() > n) Edges.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= Edges.size()) {
      CPointer<CEdge> edge(new (std::nothrow) CEdge);
      if (!edge) return QV_E_OUT_OF_MEMORY;
      Edges.push_back(edge);
    }
    if (const CEdge* from = shape->Edges[i].Get()) Edges[i]->CopyCurvesFrom(*from);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- group

CGroupShape::CGroupShape(const CGroupShape& other)
    : CNode(other),
      GroupID(other.GroupID),
      Layer(other.Layer),
      ShowContour(other.ShowContour),
      RtLayer(other.RtLayer) {}

// Instances held elsewhere must not keep pointing at a dead parent.
CGroupShape::~CGroupShape() {
  for (const auto& instance : Instances)
    if (instance) instance->ForgetParent(this);
}

// Null is ignored. There is no test for duplicates, so adding an instance twice lists it twice.
void CGroupShape::AddInstance(CShapeInstance* instance) {
  if (instance == nullptr) return;
  Instances.emplace_back(instance);
  instance->SetParent(this);
}

CBase* CGroupShape::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CNode::FindObject(filter)) return found;
  return FindInLists(filter, Shapes, Instances);
}

void CGroupShape::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CNode::CollectObjects(out, filter);
  CollectInLists(out, filter, Shapes, Instances);
}

bool CGroupShape::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkInLists(*this, CNode::MarkByIdSet(ids), ids, Shapes, Instances);
}

void CGroupShape::ClearMarks() {
  CNode::ClearMarks();
  ClearMarksInLists(Shapes, Instances);
}

Result CGroupShape::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(RelinkInLists(root, Shapes, Instances));
  return CNode::RelinkByName(root);
}

Result CGroupShape::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  // The copy constructor leaves both lists out; they are filled here. QV_NOTHING from the base
  // ends the call before the lists are touched.
  const Result r = CNode::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CGroupShape>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // Shapes and instances share one map, which is how RemapReferences finds the clone of a shape.
  QV_TRY(CloneList(Shapes, target->Shapes, map, context));
  for (const auto& instance : Instances) {
    if (!instance) continue;
    CPointer<CBase> copy;
    QV_TRY(instance->CloneWithMap(copy, map, context));
    auto* cloned = ObjectCast<CShapeInstance>(copy.Get());
    // AddInstance sets the parent, so a copy that already has one is left out. If the map answers
    // with the same copy a second time, it is not listed twice.
    if (cloned != nullptr && cloned->GetParent() == nullptr) {
      target->AddInstance(cloned);
      target->SetModified(true);
    }
  }
  return QV_OK;
}

// The target shares the source's lists (what it held goes to the displaced
// list) and becomes the parent of the instances.
Result CGroupShape::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CNode::CopyTo(target, displaced));
  auto* t = ObjectCast<CGroupShape>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->GroupID = GroupID;
  t->Layer = Layer;
  const bool same = t == this;
  ShareList(Shapes, t->Shapes, displaced, same);
  ShareList(Instances, t->Instances, displaced, same);
  // The source still lists these instances afterwards, but their parent is now the target.
  for (const auto& instance : t->Instances)
    if (instance) instance->SetParent(t);
  t->ShowContour = ShowContour;
  t->RtLayer = RtLayer;
  t->SetModified(false);
  return QV_OK;
}

QV_LOAD_PARTS(CGroupShape, CNode)

Result CGroupShape::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  QV_TRY(ReadI32(stream, GroupID));
  QV_TRY(ReadI32(stream, Layer));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Shapes));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Instances));
  RtLayer = Layer;
  if (legacy) {
    // Fields of the older layouts that nothing reads any more.
    if (version == 101) QV_TRY(Skip(stream, 1));
    if (version == 102) QV_TRY(Skip(stream, 5));
    if (version == 103) {
      // This layout carries a counted list whose size is known only from the stream, so it has to
      // be read to get past it.
      std::vector<std::uint32_t> dropped;
      QV_TRY(ReadCountedArray(stream, dropped));
      QV_TRY(Skip(stream, 1));
    }
    // Records before version 101 end here, and ShowContour keeps its present value. Version 103,
    // for instance, drops its list, skips one byte and then reads the flag.
    if (version < 101) return QV_OK;
  }
  return ReadBool8(stream, ShowContour);
}

Result CGroupShape::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CNode::ResolveReferences(stream, link));
  // Shapes are bound before the instances, in the order they were loaded, and before any shape is
  // looked up by index below.
  ResolveList(stream, link, Shapes, this);
  ResolveList(stream, link, Instances, this);
  for (const auto& instance : Instances)
    if (instance) instance->SetParent(this);
  if (StoredClassVersion(stream, Rtti()) <= 104) {
    for (const auto& instance : Instances) {
      if (!instance) continue;
      instance->SetShape(GetShapeAt(instance->LegacyShapeIndex));
      instance->SetModified(true);
    }
  }
  return QV_OK;
}

Result CGroupShape::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CNode::CollectForSave(stream, context);
  // QV_NOTHING means there is nothing more to collect here, so the lists are not walked.
  if (Failed(r) || r == QV_NOTHING) return r;
  return CollectForSaveInLists(stream, context, Shapes, Instances);
}

Result CGroupShape::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNode::Save(stream, progress));
  QV_TRY(WriteValue(stream, GroupID));
  QV_TRY(WriteValue(stream, Layer));
  QV_TRY(WriteList(stream, Shapes));
  QV_TRY(WriteList(stream, Instances));
  return WriteBool8(stream, ShowContour);
}

void CGroupShape::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CGroupShape Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"Group ID", &GroupID, false);
  visitor.MemberInt(u"Layer", &Layer, false);
  visitor.MemberInt(u"RtLayer", &RtLayer, false);
  visitor.MemberBool(u"ShowContour", &ShowContour, false);
  visitor.LeaveGroup();
  CNode::DescribeMembers(visitor);
}

void CGroupShape::EnumReferences(IReferenceVisitor& visitor) {
  EnumInLists(visitor, Shapes, Instances);
  CNode::EnumReferences(visitor);
}

std::uint64_t CGroupShape::GetMemorySize() const { return CNode::GetMemorySize() + 64; }

bool CGroupShape::HasCustomData() const { return !Shapes.empty() || !Instances.empty() || CNode::HasCustomData(); }

Result CGroupShape::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  // Starts each gathering from the stored layer, so that a run-time value from an earlier pass
  // does not linger.
  RtLayer = Layer;
  QV_TRY(CNode::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return ScheduleListsData(*this, set, time, force, clearDepthDirty, onlyMarked, Shapes, Instances);
}

bool CGroupShape::PrepareUpdate(QVTime time) {
  bool changed = CNode::PrepareUpdate(time);
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p) changed |= p->PrepareUpdate(time);
  };
  one(Shapes);
  one(Instances);
  return changed;
}

Result CGroupShape::CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  // The instances are scheduled only together with the group. When the group needs no update, a
  // pending depth map flag is the one thing cleared.
  if (force || NeedsRtsUpdate(time)) {
    sets.AddSpatial(this);
    for (const auto& instance : Instances)
      if (instance) ScheduleDependentRtsUpdate(instance.Get(), sets, time, force, clearDepthDirty, onlyMarked);
  } else if (IsDepthMapDirty()) {
    SetDepthMapDirty(false);
  }
  return QV_OK;
}

Result CGroupShape::ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) {
  return ParentOnlyRtsDepth(*this, time, useMax, depth, probe);
}

// Overrides the state of the instances: one that was switched off by itself is active again after
// SetActive(true) on the group.
void CGroupShape::SetActive(bool active) {
  CNode::SetActive(active);
  for (const auto& instance : Instances)
    if (instance) instance->SetActive(active);
}

// Hands the caller the bound of each instance that is active and has a shape, moved to world space
// or, with toSpace, on into that space. Hidden instances are left out only when visibleOnly is
// set.
template <class Take>
Result CGroupShape::ForEachInstanceBound(const CMatrix4<float>* toSpace, bool visibleOnly, Take&& take) {
  // The shape bounds are refreshed first because the loop below transforms them.
  for (const auto& shape : Shapes)
    if (shape) QV_TRY(shape->UpdateBound());
  for (const auto& instance : Instances) {
    if (!instance || !instance->IsActive() || instance->GetShape() == nullptr) continue;
    if (visibleOnly && instance->IsHide) continue;
    // The world matrix applies first, then toSpace. For a space shifted by 10 along x, toSpace is
    // its inverse, and an instance at x = 12 lands at x = 2.
    const CMatrix4<float> m = toSpace ? instance->WorldMatrix * *toSpace : instance->WorldMatrix;
    CBound moved;
    instance->GetShape()->Bound.Transform(m, moved);
    take(*instance, moved);
  }
  return QV_OK;
}

namespace {

// Copies the first contribution and merges the others.
struct BoundCombiner {
  CBound& Out;
  bool First = true;
  void Add(const CBound& b) {
    if (First)
      Out = b;
    else
      Out.Merge(b);
    // Callers read First after their loops: if it is still true, nothing was added and the result
    // means nothing.
    First = false;
  }
};

}  // namespace

Result CGroupShape::UpdateWorldBound() {
  for (const auto& child : Children)
    if (child) QV_TRY(child->UpdateWorldBound());
  CBound result;
  BoundCombiner all{result};
  // Children were all updated above, but inactive ones and those with a radius of 0 do not widen
  // the group.
  for (const auto& child : Children)
    if (child && child->IsActive() && child->WorldBound.Radius > 0.0f) all.Add(child->WorldBound);
  QV_TRY(ForEachInstanceBound(nullptr, false, [&](CShapeInstance& instance, const CBound& b) {
    // The instance gets its own world bound on the way. Instances that are skipped, being inactive
    // or without a shape, keep the bound they had.
    instance.WorldBound = b;
    all.Add(b);
  }));
  // An empty group gets a default bound, so that the one from before its contents went away does
  // not remain.
  WorldBound = all.First ? CBound() : result;
  return QV_OK;
}

Result CGroupShape::ComputeBound(CBound& out, bool visibleOnly) {
  CBound result;
  BoundCombiner all{result};
  CBound scratch;
  for (const auto& child : Children)
    if (child && child->ComputeBound(scratch, visibleOnly) == QV_OK) all.Add(scratch);
  QV_TRY(ForEachInstanceBound(nullptr, visibleOnly, [&](CShapeInstance&, const CBound& b) { all.Add(b); }));
  // When nothing contributed, the caller's bound is left as it was and the answer is still QV_OK.
  if (!all.First) out = result;
  return QV_OK;
}

Result CGroupShape::ComputeBoundInSpace(const CMatrix4<float>& space, CBound& out) {
  CMatrix4<float> inverse;
  // A matrix without an inverse gives no space to measure in: the answer is QV_NOTHING and out is
  // not written.
  if (!space.Inverse(inverse)) return QV_NOTHING;
  CBound result;
  BoundCombiner all{result};
  // Instances alone are measured here; Children are not visited, unlike in ComputeBound.
  QV_TRY(ForEachInstanceBound(&inverse, false, [&](CShapeInstance&, const CBound& b) { all.Add(b); }));
  if (!all.First) out = result;
  return QV_OK;
}

// An index past the list answers null, which matters because ResolveReferences passes in indices
// that can come straight from a stream.
CShape* CGroupShape::GetShapeAt(std::size_t index) const { return index < Shapes.size() ? Shapes[index].Get() : nullptr; }

Result CGroupShape::SetShapeAt(std::size_t index, CShape* shape) {
  if (shape == nullptr || index >= Shapes.size()) return QV_E_INVALID_ARG;
  // This pointer holds the old shape while the list entry and the instances let go of it, and it
  // remains valid for the comparison below.
  const CPointer<CShape> old = Shapes[index];
  std::vector<CShapeInstance*> showing;
  // The instances are picked before anything is replaced. If entry 1 holds A and two instances
  // show A, both show the new shape afterwards, while instances of other shapes are not touched.
  // An empty entry has no instances to move.
  for (const auto& instance : Instances)
    if (instance && old && instance->GetShape() == old.Get()) showing.push_back(instance.Get());
  if (shape != old.Get()) Shapes[index].Reset(shape);
  for (CShapeInstance* instance : showing) {
    instance->SetShape(shape);
    instance->SetModified(true);
  }
  SetModified(true);
  return QV_OK;
}

}  // namespace QV
