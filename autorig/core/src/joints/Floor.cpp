#include "Floor.h"
#include "grid/Sets.h"

#include <Eigen/Dense>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <numeric>
#include <tuple>
#include <vector>

namespace autorig::core::detail {
namespace {

// A floor piece lies in the lowest tenth of the model's height and spreads at
// least this wide and deep (shares of the height): a pair of shoes is much
// narrower one way.
constexpr float kFloorThickness = 0.1f;
constexpr float kFloorSpread = 0.3f;
// A long straight piece is at least this long (share of the height) and this
// many times as long as it is thick.
constexpr float kLongPiece = 0.2f;
constexpr double kStraightness = 6.0;
// A prop is at least this long (share of the height); a rod's surface
// spreads this many times further along it than across (a limb of its own,
// as low-poly robots have them, four to six times), a plate's this many
// times further across than through it, and as many times wider than its
// whole depth.
constexpr float kPropSize = 1.0f / 6.0f;
constexpr double kRodSlenderness = 8.0;
constexpr double kPlateThinness = 5.0;
// A round piece's surface spreads no more than this many times as far one
// way as another (a ball's spreads alike, a cube's nearly).
constexpr double kRoundness = 1.25;
constexpr std::size_t kRoundTriangles = 12;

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

// Each usable triangle's piece: triangles that share a vertex, or a vertex
// position, belong to one piece. Unusable triangles (bad indices, points
// that are not finite) get no piece.
std::vector<std::int32_t> Pieces(const Mesh& m, std::int32_t& count) {
  const std::size_t n = m.positions.size();
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  {
    // Vertices at one position, found by sorting the positions' bits.
    struct At {
      Key key;
      std::uint32_t vertex;
    };
    std::vector<At> at;
    at.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const Vec3& p = m.positions[i];
      if (Finite(p)) at.push_back({Key{Bits(p.x), Bits(p.y), Bits(p.z)}, i});
    }
    tbb::parallel_sort(at.begin(), at.end(), [](const At& a, const At& b) {
      return std::tie(a.key.x, a.key.y, a.key.z, a.vertex) < std::tie(b.key.x, b.key.y, b.key.z, b.vertex);
    });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(1, std::max<std::size_t>(at.size(), 1), 4096),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t k = r.begin(); k != r.end(); ++k)
                          if (at[k].key == at[k - 1].key) grid::SharedSetJoin(parent, at[k].vertex, at[k - 1].vertex);
                      });
  }
  // The triangles join their corners (the sets do not depend on the order
  // of the joins), then each vertex takes its root.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, m.triangles.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t k = r.begin(); k != r.end(); ++k) {
                        const auto& t = m.triangles[k];
                        if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
                        grid::SharedSetJoin(parent, t[0], t[1]);
                        grid::SharedSetJoin(parent, t[0], t[2]);
                      }
                    });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v)
      std::atomic_ref<std::uint32_t>(parent[v]).store(grid::SharedSetRoot(parent, static_cast<std::uint32_t>(v)),
                                                      std::memory_order_relaxed);
  });
  std::vector<std::int32_t> piece(m.triangles.size(), -1);
  std::vector<std::int32_t> label(n, -1);
  count = 0;
  for (std::size_t k = 0; k < m.triangles.size(); ++k) {
    const auto& t = m.triangles[k];
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    if (!Finite(m.positions[t[0]]) || !Finite(m.positions[t[1]]) || !Finite(m.positions[t[2]])) continue;
    std::int32_t& l = label[parent[t[0]]];
    if (l < 0) l = count++;
    piece[k] = l;
  }
  return piece;
}

// Each mesh's pieces, with the bounds and the corner count of each piece's
// triangles; the corners themselves only for the pieces asked for (see
// GatherCorners), so that a large body is not copied to look at its props.
struct MeshPieces {
  std::vector<std::int32_t> piece;        // per triangle, -1 for an unusable one
  std::vector<Bounds> bounds;             // per piece
  std::vector<std::size_t> corners;       // per piece: three per triangle
  std::vector<std::vector<Vec3>> points;  // per piece, its triangles' corners where gathered
  std::vector<char> drop;                 // per piece
};

std::vector<MeshPieces> AllPieces(const Model& model) {
  std::vector<MeshPieces> out(model.meshes.size());
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    MeshPieces& mp = out[mi];
    std::int32_t count = 0;
    mp.piece = Pieces(m, count);
    mp.bounds.resize(static_cast<std::size_t>(count));
    mp.corners.assign(static_cast<std::size_t>(count), 0);
    mp.points.resize(static_cast<std::size_t>(count));
    mp.drop.assign(static_cast<std::size_t>(count), 0);
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const std::int32_t p = mp.piece[k];
      if (p < 0) continue;
      mp.corners[static_cast<std::size_t>(p)] += 3;
      for (std::uint32_t v : m.triangles[k]) mp.bounds[static_cast<std::size_t>(p)].Add(m.positions[v]);
    }
  }
  return out;
}

// Gathers the corners of the pieces `want(mesh, piece)` picks, in triangle
// order.
template <class Want>
void GatherCorners(const Model& model, std::vector<MeshPieces>& pieces, Want want) {
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    MeshPieces& mp = pieces[mi];
    std::vector<char> wanted(mp.points.size(), 0);
    bool any = false;
    for (std::size_t p = 0; p < mp.points.size(); ++p) {
      wanted[p] = want(mi, p) ? 1 : 0;
      if (wanted[p]) mp.points[p].reserve(mp.corners[p]), any = true;
    }
    if (!any) continue;
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const std::int32_t p = mp.piece[k];
      if (p >= 0 && wanted[static_cast<std::size_t>(p)])
        for (std::uint32_t v : m.triangles[k]) mp.points[static_cast<std::size_t>(p)].push_back(m.positions[v]);
    }
  }
}

// The model with the pieces marked to drop left out (their vertices stay,
// unused, so that vertex indices keep).
Model Dropped(const Model& model, const std::vector<MeshPieces>& pieces) {
  Model out;
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    Mesh mesh;
    mesh.name = m.name;
    mesh.positions = m.positions;
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const std::int32_t p = pieces[mi].piece[k];
      if (p < 0 || !pieces[mi].drop[static_cast<std::size_t>(p)]) mesh.triangles.push_back(m.triangles[k]);
    }
    out.meshes.push_back(std::move(mesh));
  }
  return out;
}

Bounds ModelBounds(const std::vector<MeshPieces>& pieces, bool kept) {
  Bounds all;
  for (const MeshPieces& mp : pieces)
    for (std::size_t p = 0; p < mp.bounds.size(); ++p)
      if (!kept || !mp.drop[p]) all.Add(mp.bounds[p].lo), all.Add(mp.bounds[p].hi);
  return all;
}

// Extents of a point set along its three principal axes, longest first.
std::array<double, 3> PrincipalExtents(const std::vector<Vec3>& points) {
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const Vec3& p : points) mean += Eigen::Vector3d(p.x, p.y, p.z);
  mean /= static_cast<double>(points.size());
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& p : points) {
    const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - mean;
    cov += d * d.transpose();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(cov);
  std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const Vec3& p : points) {
    const Eigen::Vector3d d = es.eigenvectors().transpose() * (Eigen::Vector3d(p.x, p.y, p.z) - mean);
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], d[i]), hi[i] = std::max(hi[i], d[i]);
  }
  std::array<double, 3> e{hi[2] - lo[2], hi[1] - lo[1], hi[0] - lo[0]};  // eigenvalues ascend
  std::sort(e.rbegin(), e.rend());
  return e;
}

// A piece's surface moments: its area, the mean of its points and their
// covariance, each triangle weighted by its area.
struct SurfaceMoments {
  double area = 0.0;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
};

SurfaceMoments MomentsOf(const std::vector<Vec3>& corners) {
  SurfaceMoments out;
  double total = 0.0;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  Eigen::Matrix3d second = Eigen::Matrix3d::Zero();
  for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
    const Eigen::Vector3d a(corners[k].x, corners[k].y, corners[k].z), b(corners[k + 1].x, corners[k + 1].y, corners[k + 1].z),
        c(corners[k + 2].x, corners[k + 2].y, corners[k + 2].z);
    const double area = 0.5 * (b - a).cross(c - a).norm();
    // The exact second moment of a triangle's area about the origin.
    const Eigen::Vector3d m = (a + b + c) / 3.0;
    const Eigen::Matrix3d s = (a * a.transpose() + b * b.transpose() + c * c.transpose() + 9.0 * m * m.transpose()) / 12.0;
    total += area, mean += area * m, second += area * s;
  }
  if (!(total > 0.0)) return out;
  out.area = total, out.mean = mean / total;
  out.cov = second / total - out.mean * out.mean.transpose();
  return out;
}

// Spreads (standard deviations) of a piece's surface along its three
// principal axes, largest first, each triangle weighted by its area: a
// dense guard or pommel counts no more than its size.
std::array<double, 3> SurfaceSpreads(const std::vector<Vec3>& corners) {
  const SurfaceMoments m = MomentsOf(corners);
  if (!(m.area > 0.0)) return {0.0, 0.0, 0.0};
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(m.cov, Eigen::EigenvaluesOnly);
  const Eigen::Vector3d ev = es.eigenvalues();  // ascending
  return {std::sqrt(std::max(0.0, ev[2])), std::sqrt(std::max(0.0, ev[1])), std::sqrt(std::max(0.0, ev[0]))};
}

// Wide and flat across: its surface spreads kPlateThinness times further
// across than through it, and its extents the same.
bool Flat(const std::vector<Vec3>& corners) {
  const std::array<double, 3> e = PrincipalExtents(corners), s = SurfaceSpreads(corners);
  return s[1] >= kPlateThinness * s[2] && e[1] >= kPlateThinness * e[2];
}

// A pair of plates meeting at an angle (two wings spread up and back from
// one root, a V): the piece's triangles on either side of the plane
// through its middle, across its longest axis, are each flat.
bool FlatHalves(const std::vector<Vec3>& corners) {
  const SurfaceMoments m = MomentsOf(corners);
  if (!(m.area > 0.0)) return false;
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(m.cov);
  const Eigen::Vector3d axis = es.eigenvectors().col(2);  // the largest spread
  std::vector<Vec3> halves[2];
  for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < 3; ++i) c += Eigen::Vector3d(corners[k + i].x, corners[k + i].y, corners[k + i].z);
    std::vector<Vec3>& half = halves[(c / 3.0 - m.mean).dot(axis) >= 0.0 ? 0 : 1];
    half.insert(half.end(), corners.begin() + static_cast<std::ptrdiff_t>(k), corners.begin() + static_cast<std::ptrdiff_t>(k + 3));
  }
  return halves[0].size() >= 3 * kRoundTriangles && halves[1].size() >= 3 * kRoundTriangles && Flat(halves[0]) &&
         Flat(halves[1]);
}

}  // namespace

bool WithoutFloorParts(const Model& model, Model& out) {
  std::vector<MeshPieces> pieces = AllPieces(model);
  const Bounds all = ModelBounds(pieces, false);
  const float height = all.hi.z - all.lo.z;
  if (!(height > 0.0f)) return false;
  bool any = false;
  for (MeshPieces& mp : pieces)
    for (std::size_t p = 0; p < mp.bounds.size(); ++p) {
      const Bounds& b = mp.bounds[p];
      // Within the lowest part of the model, whether the feet stand on it or
      // are sunk into it.
      const bool flat = b.hi.z <= all.lo.z + kFloorThickness * height;
      const bool spread = b.hi.x - b.lo.x >= kFloorSpread * height && b.hi.y - b.lo.y >= kFloorSpread * height;
      mp.drop[p] = flat && spread;
      any = any || mp.drop[p];
    }
  // Nothing left but floor, or nothing standing on it: keep the model whole.
  const Bounds rest = ModelBounds(pieces, true);
  if (!any || !(rest.hi.z - rest.lo.z > 0.5f * height)) return false;
  out = Dropped(model, pieces);
  return true;
}

namespace {

// The room a piece's bounds hold.
double BoxVolume(const Bounds& b) {
  return static_cast<double>(b.hi.x - b.lo.x) * static_cast<double>(b.hi.y - b.lo.y) *
         static_cast<double>(b.hi.z - b.lo.z);
}

// The model without the pieces, other than its largest, that `drop` picks
// (given a piece's triangle corners and the model's height). Answers false,
// leaving `out` alone, when it picks none. The largest piece is the body:
// the one with the most triangles, and also the one whose bounds hold the
// most room, where that is another (a low-poly body under finely divided
// clothes: a slender body's arms spread wide make it as thin a plate as a
// wing, but nothing worn or held spans it all).
template <class Pick>
bool WithoutOtherPieces(const Model& model, Model& out, Pick drop) {
  std::vector<MeshPieces> pieces = AllPieces(model);
  const Bounds all = ModelBounds(pieces, false);
  const float height = all.hi.z - all.lo.z;
  if (!(height > 0.0f)) return false;
  std::size_t largestMesh = 0, largestPiece = 0, largest = 0, roomyMesh = 0, roomyPiece = 0;
  double room = -1.0;
  for (std::size_t mi = 0; mi < pieces.size(); ++mi)
    for (std::size_t p = 0; p < pieces[mi].corners.size(); ++p) {
      if (pieces[mi].corners[p] > largest) largest = pieces[mi].corners[p], largestMesh = mi, largestPiece = p;
      if (const double r = BoxVolume(pieces[mi].bounds[p]); pieces[mi].corners[p] > 0 && r > room)
        room = r, roomyMesh = mi, roomyPiece = p;
    }
  auto body = [&](std::size_t mi, std::size_t p) {
    return (mi == largestMesh && p == largestPiece) || (mi == roomyMesh && p == roomyPiece);
  };
  GatherCorners(model, pieces, [&](std::size_t mi, std::size_t p) { return !body(mi, p); });
  bool any = false;
  for (std::size_t mi = 0; mi < pieces.size(); ++mi)
    for (std::size_t p = 0; p < pieces[mi].points.size(); ++p) {
      if (body(mi, p)) continue;
      pieces[mi].drop[p] = drop(pieces[mi].points[p], height);
      any = any || pieces[mi].drop[p];
    }
  if (!any) return false;
  out = Dropped(model, pieces);
  return true;
}

}  // namespace

bool WithoutLongPieces(const Model& model, Model& out) {
  return WithoutOtherPieces(model, out, [](const std::vector<Vec3>& corners, float height) {
    const std::array<double, 3> e = PrincipalExtents(corners);
    return e[0] >= kLongPiece * height && e[0] >= kStraightness * e[1];
  });
}

bool WithoutProps(const Model& model, Model& out) {
  return WithoutOtherPieces(model, out, [](const std::vector<Vec3>& corners, float height) {
    const std::array<double, 3> e = PrincipalExtents(corners);
    if (e[0] < kPropSize * height) return false;
    const std::array<double, 3> s = SurfaceSpreads(corners);
    const bool rod = s[0] >= kRodSlenderness * s[1];
    // (Flat, not only thin: a cape or a tabard curves round the body.)
    return rod || Flat(corners) || FlatHalves(corners);
  });
}

std::vector<RoundPiece> RoundPieces(const Model& model, float largest) {
  std::vector<RoundPiece> out;
  std::vector<MeshPieces> pieces = AllPieces(model);
  auto sizeOf = [](const Bounds& b) { return std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z}); };
  auto small = [&](std::size_t mi, std::size_t p) {
    return pieces[mi].corners[p] >= 3 * kRoundTriangles && sizeOf(pieces[mi].bounds[p]) <= largest;
  };
  GatherCorners(model, pieces, small);
  for (std::size_t mi = 0; mi < pieces.size(); ++mi)
    for (std::size_t p = 0; p < pieces[mi].points.size(); ++p) {
      if (!small(mi, p)) continue;
      const Bounds& b = pieces[mi].bounds[p];
      const float size = sizeOf(b);
      const std::vector<Vec3>& corners = pieces[mi].points[p];
      const std::array<double, 3> s = SurfaceSpreads(corners);
      if (!(s[2] > 0.0) || s[0] > kRoundness * s[2]) continue;
      out.push_back({Vec3{0.5f * (b.lo.x + b.hi.x), 0.5f * (b.lo.y + b.hi.y), 0.5f * (b.lo.z + b.hi.z)}, size});
    }
  return out;
}

}  // namespace autorig::core::detail
