// Shapes placed in the scene: a group shape node owns shapes and instances
// of them; each instance has its own transform, shows one of the group's
// shapes and keeps private copies of that shape's edges for its controls.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/Node.h"
#include "qv/vector2d/Shapes.h"

namespace QV {

class CGroupShape;

class CShapeInstance : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CShapeInstance)
  CShapeInstance() = default;
  // The legacy index, shape, depths; no instance edges.
  CShapeInstance(const CShapeInstance& other);

  QV_PROTOCOL(Remap, CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)
  bool MarkByIdSet(const ObjectIdSet& ids) override;
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  Result ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) override;
  // Copies the shape's edges into the instance edges, then runs the controls.
  Result EvaluateData(QVTime time) override;
  // The group computes its instances' bounds; an instance alone has none.
  Result UpdateWorldBound() override { return QV_OK; }

  // The instance edges follow the shape's stored paths: surplus ones are
  // released, missing ones made, each takes its shape edge's curves.
  Result SyncEdgesFromShape();

  // The shape shown (not held: it turns null when the shape dies).
  CShape* GetShape() const { return Shape.Get(); }
  void SetShape(CShape* shape) { Shape.Reset(shape); }
  const std::vector<CPointer<CEdge>>& GetEdges() const { return Edges; }
  std::vector<CPointer<CEdge>>& GetEdges() { return Edges; }

  std::uint32_t LegacyShapeIndex = 0;
  std::int32_t Depth = 0;
  std::int32_t ClipDepth = 0;

 private:
  CWatchedPointer<CShape> Shape;
  std::vector<CPointer<CEdge>> Edges;
  // Whether the load queued a shape reference for the resolve step.
  bool ShapeQueued = false;
};

class CGroupShape : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CGroupShape)
  CGroupShape() = default;
  // The numbers and flags; both lists start empty.
  CGroupShape(const CGroupShape& other);
  ~CGroupShape() override;

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  Result CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) override;
  void SetActive(bool active) override;
  Result UpdateWorldBound() override;
  Result ComputeBound(CBound& out, bool visibleOnly) override;
  // The instances' bounds in the space of `space` (the instance world
  // matrices times its inverse); nothing when it has no inverse.
  Result ComputeBoundInSpace(const CMatrix4<float>& space, CBound& out);

  CShape* GetShapeAt(std::size_t index) const;
  // Replaces the shape at the index and re-points the instances showing
  // the old one; 0x80000003 for a null shape or an index past the list.
  Result SetShapeAt(std::size_t index, CShape* shape);
  // Appends an instance and becomes its parent.
  void AddInstance(CShapeInstance* instance);

  std::vector<CPointer<CShape>> Shapes;
  std::vector<CPointer<CShapeInstance>> Instances;
  std::int32_t GroupID = 0;
  std::int32_t Layer = 0;
  bool ShowContour = false;
  std::int32_t RtLayer = 0;

 private:
  // Refreshes the shapes' bounds and hands each showing instance's shape
  // bound, moved by `toSpace` after its world matrix, to `take`.
  template <class Take>
  Result ForEachInstanceBound(const CMatrix4<float>* toSpace, bool visibleOnly, Take&& take);
};

}  // namespace QV
