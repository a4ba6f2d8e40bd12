// Triangle-mesh data that also keeps the source polygons: per polygon its
// material id, smoothing id and the position and normal indices of its
// corners. Texture-coordinate corners of the polygons are in the UVW maps'
// data (CUvwMapData::Polygons).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/scene/TriMeshData.h"

namespace QV {

struct PolygonRecord {
  std::uint32_t MaterialID = 0;
  std::uint32_t SmoothID = 0;
  std::vector<std::uint32_t> XYZIndex;
  std::vector<std::uint32_t> NormalIndex;
};

class CPolyMeshData : public CTriMeshData {
 public:
  QV_DECLARE_RTTI(rtti::CPolyMeshData)

  // A clone keeps the polygons as well as the triangle data.
  Result Clone(CPointer<CBase>& out) const override;

  std::size_t GetPolygonCount() const { return Polygons.size(); }
  void SetPolygonMaterial(std::size_t polygon, std::uint32_t id) {
    if (polygon < Polygons.size()) Polygons[polygon].MaterialID = id;
  }
  void SetPolygonSmoothingGroup(std::size_t polygon, std::uint32_t id) {
    if (polygon < Polygons.size()) Polygons[polygon].SmoothID = id;
  }
  // Stable sort of the polygons by material id; the UVW maps' polygon
  // corners move with them.
  void SortPolygonsByMaterial();

  std::vector<PolygonRecord> Polygons;
};

}  // namespace QV
