// Texture-coordinate sets of meshes: a table of UVW coordinates and the
// index tables that tie triangles, vertices and source polygons to it.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/scene/IndexList.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

class CUvwMapData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMapData)

  CUvwMapData() = default;
  CUvwMapData(const CUvwMapData& other);

  Result ResizeTriangleIndices(std::uint64_t triangles) { return UVWTriIndex.Assign(3 * triangles, nullptr); }
  Result ResizeVertexMap(std::uint64_t vertices) { return VertexUVWMap.Assign(vertices, nullptr); }

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save)

  CBuffer<std::uint32_t> VertexUVWMap;
  CBuffer<std::uint32_t> UVWTriIndex;
  CIndexListArray Polygons;  // per source polygon, its corners' entries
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

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, EnumRefs)
  bool HasCustomData() const override { return MapData || CTelra::HasCustomData(); }

  CBuffer<CVector3<float>> UVW;

 private:
  CPointer<CUvwMapData> MapData;
};

}  // namespace QV
