// Triangle-mesh data that also keeps the source polygons: per polygon its
// material id, smoothing id and the position, normal, colour and unified
// vertex indices of its corners. Texture-coordinate corners of the polygons
// are in the UVW maps' data (CUvwMapData::Polygons).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/scene/IndexList.h"
#include "qv/scene/TriMeshData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CProgress;

struct PolygonRecord {
  std::uint32_t MaterialID = 0;
  std::uint32_t SmoothID = 0;
  CIndexList XYZIndex;
  CIndexList NormalIndex;
  CIndexList ColorIndex;
  // The unified-vertex number of each corner (the numbering of
  // VertexTriIndex); filled by BuildPolygonVertexIndices.
  CIndexList VertexIndex;

  // The longest of the position, normal and colour lists.
  std::size_t GetCornerCount() const {
    return std::max(XYZIndex.size(), std::max(NormalIndex.size(), ColorIndex.size()));
  }
  bool operator==(const PolygonRecord&) const = default;
};

// The polygons of a mesh.
using PolygonList = std::vector<PolygonRecord, CLargeBlockAllocator<PolygonRecord>>;

class CPolyMeshData : public CTriMeshData {
 public:
  QV_DECLARE_RTTI(rtti::CPolyMeshData)

  // What HasPolygonChannel asks about.
  enum EPolygonChannel : std::int32_t {
    PC_ANY = 0,
    PC_SMOOTH = 1,
    PC_XYZ = 2,
    PC_NORMAL = 3,
    PC_COLOR = 4,
  };

  std::size_t GetPolygonCount() const { return Polygons.size(); }
  PolygonList& GetPolygons() { return Polygons; }
  const PolygonList& GetPolygons() const { return Polygons; }
  Result ResizePolygons(std::size_t count);

  // Plain setters of the importers (an index past the list does nothing).
  void SetPolygonMaterial(std::size_t polygon, std::uint32_t id) {
    if (polygon < Polygons.size()) Polygons[polygon].MaterialID = id;
  }
  void SetPolygonSmoothingGroup(std::size_t polygon, std::uint32_t id) {
    if (polygon < Polygons.size()) Polygons[polygon].SmoothID = id;
  }
  // Checked setters: 0x80000004 for an index past the list.
  Result SetPolygonXyzIndices(std::size_t polygon, const std::vector<std::uint32_t>& list);
  Result SetPolygonNormalIndices(std::size_t polygon, const std::vector<std::uint32_t>& list);
  Result SetPolygonColorIndices(std::size_t polygon, const std::vector<std::uint32_t>& list);
  Result SetPolygonMaterialId(std::size_t polygon, std::int32_t id);
  // Also sets HasSmoothFlag.
  Result SetPolygonSmoothId(std::size_t polygon, std::int32_t id);
  bool HasPolygonChannel(std::int32_t kind) const;

  // Numbers every polygon corner with the unified vertex that the triangle
  // corners with the same indices get; 0x80000003 without polygons or
  // without a vertex numbering.
  Result BuildPolygonVertexIndices(CProgress* progress);
  // Stable sort of the polygons by material id (compared unsigned); the
  // UVW maps' polygon corners move with them. 0x80000003 without polygons.
  Result SortPolygonsByMaterial(CProgress* progress = nullptr);
  // Gives the other object the smooth flag and a copy of every polygon.
  Result CopyPolygonsTo(CPolyMeshData& other) const;
  // Checks the polygon lists: equal lengths within a polygon, every index
  // inside the pool it names, UVW polygon lists per map either absent or one
  // per polygon of the polygon's corner count. 0x80000005 for the first fault.
  Result ValidatePolygons() const;

  // Builds the triangle corners' vertices, then numbers the polygon corners
  // and sorts the polygons by material.
  Result BuildRenderVertices(CProgress* progress) override;

  // ---- object protocol
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, PostLoad, Save, Describe, Memory)

  PolygonList Polygons;
  bool HasSmoothFlag = false;

 private:
  Result LoadPolygons(CIoStream& stream, std::int32_t version);
};

}  // namespace QV
