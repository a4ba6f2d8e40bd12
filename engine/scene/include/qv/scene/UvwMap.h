// Texture-coordinate sets of meshes: a table of UVW coordinates and the
// index tables that tie triangles, vertices and source polygons to it.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Telra.h"

namespace QV {

class CUvwMapData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMapData)

  CUvwMapData() = default;
  CUvwMapData(const CUvwMapData& other);

  Result ResizeTriangleIndices(std::uint64_t triangles) { return UVWTriIndex.Assign(3 * triangles, nullptr); }
  Result ResizeVertexMap(std::uint64_t vertices) { return VertexUVWMap.Assign(vertices, nullptr); }

  Result Clone(CPointer<CBase>& out) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;

  CBuffer<std::uint32_t> VertexUVWMap;
  CBuffer<std::uint32_t> UVWTriIndex;
  std::vector<std::vector<std::uint32_t>> Polygons;

 private:
  Result LoadTables(CIoStream& stream);
};

class CUvwMap : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMap)

  CUvwMap() = default;
  CUvwMap(const CUvwMap& other);
  ~CUvwMap() override;

  CUvwMapData* GetMapData() const { return MapData.Get(); }
  void SetMapData(CUvwMapData* data) { MapData.Reset(data); }
  Result ResizeUvws(std::uint64_t count) { return UVW.Assign(count, nullptr); }
  // Appends another map's coordinates and its data's indices (raised by
  // this map's former coordinate count). Both maps must carry map data.
  Result Append(const CUvwMap& other);

  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;
  bool MarkByIdSet(const ObjectIdSet& ids) override;
  void ClearMarks() override;
  Result Clone(CPointer<CBase>& out) const override;
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void EnumReferences(IReferenceVisitor& visitor) override;
  bool HasCustomData() const override { return MapData || CTelra::HasCustomData(); }

  CBuffer<CVector3<float>> UVW;

 private:
  Result LoadBody(CIoStream& stream, CMemberLink& link);
  CPointer<CUvwMapData> MapData;
};

}  // namespace QV
