#include "Floor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace autorig::core::detail {
namespace {

// A floor piece lies in the lowest tenth of the model's height and spreads at
// least this wide and deep (shares of the height): a pair of shoes is much
// narrower one way.
constexpr float kFloorThickness = 0.1f;
constexpr float kFloorSpread = 0.3f;

bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Bounds {
  Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vec3 hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  void Add(const Vec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// A vertex position by its bits (+0 and -0 taken as one).
std::uint32_t Bits(float f) {
  if (f == 0.0f) f = 0.0f;
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
struct Key {
  std::uint32_t x, y, z;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return (static_cast<std::size_t>(k.x) * 73856093u) ^ (static_cast<std::size_t>(k.y) * 19349663u) ^
           (static_cast<std::size_t>(k.z) * 83492791u);
  }
};

std::uint32_t Root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

// Each usable triangle's piece: triangles that share a vertex, or a vertex
// position, belong to one piece. Unusable triangles (bad indices, points
// that are not finite) get no piece.
std::vector<std::int32_t> Pieces(const Mesh& m, std::int32_t& count) {
  const std::size_t n = m.positions.size();
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  std::unordered_map<Key, std::uint32_t, KeyHash> at;
  at.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vec3& p = m.positions[i];
    if (!Finite(p)) continue;
    auto [it, fresh] = at.emplace(Key{Bits(p.x), Bits(p.y), Bits(p.z)}, i);
    if (!fresh) parent[Root(parent, i)] = Root(parent, it->second);
  }
  std::vector<std::int32_t> piece(m.triangles.size(), -1);
  for (const auto& t : m.triangles) {
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    parent[Root(parent, t[1])] = Root(parent, t[0]);
    parent[Root(parent, t[2])] = Root(parent, t[0]);
  }
  std::vector<std::int32_t> label(n, -1);
  count = 0;
  for (std::size_t k = 0; k < m.triangles.size(); ++k) {
    const auto& t = m.triangles[k];
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    if (!Finite(m.positions[t[0]]) || !Finite(m.positions[t[1]]) || !Finite(m.positions[t[2]])) continue;
    std::int32_t& l = label[Root(parent, t[0])];
    if (l < 0) l = count++;
    piece[k] = l;
  }
  return piece;
}

}  // namespace

bool WithoutFloorParts(const Model& model, Model& out) {
  Bounds all;
  for (const Mesh& m : model.meshes)
    for (const auto& t : m.triangles)
      for (std::uint32_t v : t)
        if (v < m.positions.size() && Finite(m.positions[v])) all.Add(m.positions[v]);
  const float height = all.hi.z - all.lo.z;
  if (!(height > 0.0f)) return false;
  struct Kept {
    std::vector<std::int32_t> piece;
    std::vector<char> floor;
  };
  std::vector<Kept> kept(model.meshes.size());
  bool any = false;
  Bounds rest;
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    std::int32_t count = 0;
    kept[mi].piece = Pieces(m, count);
    std::vector<Bounds> bounds(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < m.triangles.size(); ++k)
      if (kept[mi].piece[k] >= 0)
        for (std::uint32_t v : m.triangles[k]) bounds[static_cast<std::size_t>(kept[mi].piece[k])].Add(m.positions[v]);
    kept[mi].floor.assign(static_cast<std::size_t>(count), 0);
    for (std::size_t p = 0; p < bounds.size(); ++p) {
      const Bounds& b = bounds[p];
      // Within the lowest part of the model, whether the feet stand on it or
      // are sunk into it.
      const bool flat = b.hi.z <= all.lo.z + kFloorThickness * height;
      const bool spread = b.hi.x - b.lo.x >= kFloorSpread * height && b.hi.y - b.lo.y >= kFloorSpread * height;
      kept[mi].floor[p] = flat && spread;
      any = any || kept[mi].floor[p];
    }
    for (std::size_t k = 0; k < m.triangles.size(); ++k)
      if (kept[mi].piece[k] >= 0 && !kept[mi].floor[static_cast<std::size_t>(kept[mi].piece[k])])
        for (std::uint32_t v : m.triangles[k]) rest.Add(m.positions[v]);
  }
  // Nothing left but floor, or nothing standing on it: keep the model whole.
  if (!any || !(rest.hi.z - rest.lo.z > 0.5f * height)) return false;
  out = Model{};
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    Mesh mesh;
    mesh.name = m.name;
    mesh.positions = m.positions;
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const std::int32_t p = kept[mi].piece[k];
      if (p < 0 || !kept[mi].floor[static_cast<std::size_t>(p)]) mesh.triangles.push_back(m.triangles[k]);
    }
    out.meshes.push_back(std::move(mesh));
  }
  return true;
}

}  // namespace autorig::core::detail
