// The data object of a triangle mesh: faces over the geometry data's
// attribute arrays, per-face material ids and smoothing values, UVW maps,
// material runs, render vertices and tangent faces.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/scene/GeometryData.h"
#include "qv/scene/UvwMap.h"
#include "qv/object/Protocol.h"

namespace QV {

class CProgress;

// A run of faces with one material id.
struct AttributeRange {
  std::uint32_t ID = 0;
  std::uint32_t FaceStart = 0;
  std::uint32_t FaceCount = 0;
  bool operator==(const AttributeRange&) const = default;
};
static_assert(sizeof(AttributeRange) == 12);

class CTriMeshData : public CGeometryData {
 public:
  QV_DECLARE_RTTI(rtti::CTriMeshData)

  // The render vertices of a face in corner order.
  struct TangentIndex {
    std::uint32_t IndexA = 0, IndexB = 0, IndexC = 0;
  };
  static_assert(sizeof(TangentIndex) == 12);

  CTriMeshData();
  CTriMeshData(const CTriMeshData& other);
  ~CTriMeshData() override;

  static Result CreateInstance(CPointer<CBase>& out);

  Result AllocateTriangles(std::uint32_t triangles);
  Result AllocateSmooth() { return Smooth.Assign(TriangleQuantity, nullptr); }
  void ClearTriangles();
  Result AddUvwMap(CUvwMap* map);
  Result SetUvwMapAt(std::uint64_t index, CUvwMap* map);
  Result ClearUvwMaps();
  CUvwMap* GetUvwMap(std::size_t index) const { return index < UvwMaps.size() ? UvwMaps[index].Get() : nullptr; }
  std::size_t GetUvwMapCount() const { return UvwMaps.size(); }
  Result ComputeVertexNormals();
  Result SortFacesByMaterial(CProgress* progress);
  Result BuildAttributeRanges();
  Result BuildTangentIndex(std::uint64_t vertexCount, CProgress* progress);
  virtual Result BuildRenderVertices(CProgress* progress);

  // Checks every list length against the face count and every stored index
  // against the array it indexes; 0x80000005 for the first mismatch.
  Result ValidateIndices() const;

  Result AppendTransformed(const CBase* other, const CTransform<float>& transform) override;
  bool IsSameGeometry(const CGeometryData* other) const override { return false; }

  // ---- object protocol
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;

  // Reads items 1 to 14 of the class data (also used for old mesh content).
  Result LoadTriangleBody(CIoStream& stream, CMemberLink& link);

  std::uint32_t TriangleQuantity = 0;
  CBuffer<std::uint32_t> TriangleMtlID;
  CBuffer<std::uint32_t> Smooth;
  CBuffer<std::uint32_t> XYZTriIndex;
  CBuffer<std::uint32_t> NormalTriIndex;
  CBuffer<std::uint32_t> ColorTriIndex;
  CBuffer<std::uint32_t> VertexTriIndex;
  std::vector<CPointer<CUvwMap>> UvwMaps;
  std::vector<AttributeRange> AttributeRanges;
  CBuffer<TangentIndex> TangentIndices;
};

// Adds the unnormalised face normals (p1 - p0) x (p2 - p0) of every face to
// the normals its corners name, then normalises; faces naming an element
// outside either array are skipped.
Result AccumulateFaceNormals(const CBuffer<CVector3<float>>& positions, CBuffer<CVector3<float>>& normals,
                             const CBuffer<std::uint32_t>& positionIndex, const CBuffer<std::uint32_t>& normalIndex);

}  // namespace QV
