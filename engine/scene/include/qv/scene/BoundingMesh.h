// A small triangle mesh that stands for a spatial object in ray tests; the
// meshes of one object form a chain.
#pragma once

#include <cstdint>

#include "qv/foundation/Buffer.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"
#include "qv/object/Protocol.h"

namespace QV {

class CBoundingMesh : public CTelra, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CBoundingMesh)

  CBoundingMesh();
  CBoundingMesh(const CBoundingMesh& other);
  ~CBoundingMesh() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Puts the mesh at the end of the chain; a mesh already in the chain (or
  // a chain that leads back to this one) is refused, so no cycle forms.
  Result AppendBoundingMesh(CBoundingMesh* mesh);
  const CBuffer<CVector3<float>>& UpdateWorldXYZ();
  bool IntersectRay(const CVector3<float>& origin, const CVector3<float>& direction, bool twoSided,
                    std::uint32_t& face, float& distance, CVector3<float>& point, CVector3<float>& normal);

  CSpatial* GetReference() const { return Reference; }
  void SetReference(CSpatial* reference) { Reference = reference; }
  CBoundingMesh* GetNextBoundingMesh() const { return NextBoundingMesh.Get(); }

  // ---- protocol overrides
  QV_PROTOCOL(Remap, Walks, Clone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  bool HasDataUpdate() const override { return true; }
  Result EvaluateData(QVTime time) override;

  std::uint32_t TriangleQuantity = 0;
  CBuffer<std::uint32_t> XYZTriIndex;
  CBuffer<CVector3<float>> XYZ;
  CBuffer<CVector3<float>> WorldXYZ;
  CVector3<float> Color{1.0f, 1.0f, 1.0f};
  bool IsHide = true;
  bool Active = true;
  bool Freeze = false;

 private:

  CSpatial* Reference = nullptr;  // not counted
  CPointer<CBoundingMesh> NextBoundingMesh;
};

}  // namespace QV
