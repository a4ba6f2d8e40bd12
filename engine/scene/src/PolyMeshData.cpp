#include "qv/scene/PolyMeshData.h"

#include "qv/object/CustomData.h"

#include <algorithm>
#include <numeric>

namespace QV {

void CPolyMeshData::SortPolygonsByMaterial() {
  std::vector<std::size_t> order(Polygons.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return Polygons[a].MaterialID < Polygons[b].MaterialID; });
  if (std::is_sorted(order.begin(), order.end())) return;
  std::vector<PolygonRecord> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(Polygons[i]));
  Polygons = std::move(sorted);
  for (const auto& map : UvwMaps) {
    CUvwMapData* data = map ? map->GetMapData() : nullptr;
    if (!data || data->Polygons.size() != order.size()) continue;
    std::vector<std::vector<std::uint32_t>> uv;
    uv.reserve(order.size());
    for (std::size_t i : order) uv.push_back(std::move(data->Polygons[i]));
    data->Polygons = std::move(uv);
  }
}

Result CPolyMeshData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

}  // namespace QV
