// The triangle-mesh node: geometry whose levels of detail are triangle-mesh
// data, with lazily built world vertices and normals (one lock each), an
// active index buffer, attachments per level, subdivision settings and ray
// picking.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "qv/scene/Geometry.h"
#include "qv/scene/RayIntersect.h"
#include "qv/scene/TriMeshData.h"
#include "qv/object/Protocol.h"

namespace QV {

// Chooses a level of detail for a mesh.
class ILodSelector {
 public:
  virtual ~ILodSelector() = default;
  virtual std::uint64_t ChooseLod(class CTriMesh& mesh) = 0;
};

class CTriMesh : public CGeometry {
 public:
  QV_DECLARE_RTTI(rtti::CTriMesh)

  using RayHit = TRayHit<CVector3<float>>;
  using RayRecord = TRayRecord<CVector3<float>>;

  enum EVtxBoundaryInterplation : std::uint8_t { VBI_NONE = 0, VBI_EDGE_ONLY = 1, VBI_EDGE_AND_CORNER = 2 };
  enum EUvLinearInterplation : std::uint8_t {
    UVL_NONE = 0,
    UVL_CORNERS_ONLY = 1,
    UVL_CORNERS_PLUS1 = 2,
    UVL_CORNERS_PLUS2 = 3,
    UVL_BOUNDARIES = 4,
    UVL_ALL = 5,
  };
  struct LodParam {
    float Threshold;
    float PopBias;
  };

  CTriMesh();
  CTriMesh(const CTriMesh& other);
  ~CTriMesh() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- picking (added after the geometry operations)
  virtual bool PickFacesByRay(const RayRecord& ray, bool twoSided, bool unused, std::vector<RayHit>& hits);
  virtual bool PickNearestFace(RayRecord& ray, bool twoSided, bool local, RayHit& hit);
  virtual bool IntersectRay(const CVector3<float>& origin, const CVector3<float>& direction, bool twoSided,
                            std::uint32_t& face, float& distance, CVector3<float>& point, CVector3<float>& normal,
                            bool local);
  virtual Result ReplaceLodDataAt(std::size_t index, CGeometryData* data);

  CTriMeshData* GetMeshData(std::size_t index = 0) const { return ObjectCast<CTriMeshData>(GetData(index)); }
  Result SetActiveIndexBuffer(const CBuffer<std::uint32_t>& buffer);
  Result SetActiveAttributeRanges(const std::vector<AttributeRange>& ranges);
  Result UpdateLod(ILodSelector* selector);
  using CSpatial::UpdateLod;
  // Writes the world vertices back into the first mesh data, taken into the
  // mesh's frame by the inverse of its world matrix (its bound is
  // recomputed); 0x80000005 without mesh data, with a vertex count unlike
  // the data's or with a world matrix that has no inverse (nothing changes).
  Result ApplyWorldVertexBuffer();

  static Result AccumulateFaceNormals(const CBuffer<CVector3<float>>& positions, CBuffer<CVector3<float>>& normals,
                                      const CBuffer<std::uint32_t>& positionIndex,
                                      const CBuffer<std::uint32_t>& normalIndex) {
    return ::QV::AccumulateFaceNormals(positions, normals, positionIndex, normalIndex);
  }

  // ---- geometry overrides
  void UpdateNormals() override;
  void UpdateWorldXYZ(bool updatersOnly) override;
  // Marks the world positions as not up to date, under the positions lock:
  // the next UpdateWorldXYZ moves the buffer as it stands by the world
  // matrix (updaters that already ran are not run again). Not for use from
  // inside the mesh's own UpdateWorldXYZ.
  void InvalidateWorldXYZ();
  Result SetGeometryData(CGeometryData* data) override;
  Result SetLodDatas(const std::vector<CGeometryData*>& datas) override;
  Result AddLodData(CGeometryData* data) override;
  Result ReplaceLodData(CGeometryData* oldData, CGeometryData* newData) override;

  // ---- protocol overrides
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result EvaluateData(QVTime time) override;

  std::vector<std::vector<CPointer<CTelra>>> LodAttachments;
  CBuffer<std::uint32_t> ActiveIndexBuffer;
  std::vector<AttributeRange> ActiveAttributeRanges;
  LodParam LodParam0{0.3f, 0.05f};
  LodParam LodParam1{0.1f, 0.025f};
  bool ShowEdge = false;
  bool ShowNormal = false;
  bool CastGI = true;
  bool SubdivisionEnable = true;
  std::uint8_t RealtimeLevel = 1;
  std::uint8_t FinalRenderLevel = 1;
  std::uint8_t VtxBoundaryInterplation = VBI_EDGE_ONLY;
  std::uint8_t UvLinearInterplation = UVL_ALL;
  bool SmoothMesh = false;
  bool FilmBaseMesh = false;

 private:
  void ResetAttachments(std::size_t lists);
  Result LoadLegacyTriangleData(CIoStream& stream, CMemberLink& link, std::int32_t version);
  // The positions and whether the ray must be moved into local space.
  const CBuffer<CVector3<float>>* PickPositions(bool local, bool& toLocal);

  CPointer<CTriMeshData> LegacyData;  // old content waiting for its vertex data
  std::mutex WorldXYZLock;
  std::mutex WorldNormalLock;
};

}  // namespace QV
