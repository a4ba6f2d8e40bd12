// The parts of voxel sets found over runs, and the geodesic field of a solid,
// against plain voxel-by-voxel searches on generated grids; the triangle soup
// a solid is built from, and disjoint sets joined by many threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "grid/Runs.h"
#include "grid/Sets.h"
#include "joints/Volume.h"

namespace {

using autorig::core::detail::Volume;

// Each voxel of the set labelled by the first voxel (in index order) of its
// 6-connected part, -1 outside the set.
std::vector<std::int64_t> FloodParts(const std::vector<std::uint8_t>& in, int nx, int ny, int nz) {
  const std::size_t n = in.size(), sx = 1, sy = static_cast<std::size_t>(nx),
                    sz = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  std::vector<std::int64_t> label(n, -1);
  std::vector<std::size_t> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (!in[s] || label[s] >= 0) continue;
    label[s] = static_cast<std::int64_t>(s);
    stack.push_back(s);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(i % sy), y = static_cast<int>((i / sy) % static_cast<std::size_t>(ny)),
                z = static_cast<int>(i / sz);
      auto visit = [&](bool ok, std::size_t j) {
        if (ok && in[j] && label[j] < 0) label[j] = static_cast<std::int64_t>(s), stack.push_back(j);
      };
      visit(x > 0, i - sx), visit(x < nx - 1, i + sx);
      visit(y > 0, i - sy), visit(y < ny - 1, i + sy);
      visit(z > 0, i - sz), visit(z < nz - 1, i + sz);
    }
  }
  return label;
}

TEST(VoxelRuns, PartsMatchAFloodVoxelByVoxel) {
  struct Case {
    const char* what;
    int nx, ny, nz;
    double fill;
  };
  // Sparse specks, many parts near the percolation threshold, one sponge;
  // grids one voxel wide, so that parts join along y or z alone.
  const Case cases[] = {{"specks", 23, 17, 11, 0.08}, {"many parts", 31, 29, 19, 0.31}, {"sponge", 20, 24, 26, 0.7},
                        {"full", 9, 8, 7, 1.0},       {"empty", 9, 8, 7, 0.0},        {"column in z", 1, 1, 40, 0.6},
                        {"wall in y, z", 1, 30, 30, 0.55}, {"rows only", 50, 1, 1, 0.5}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = static_cast<std::size_t>(c.nx) * c.ny * c.nz;
    std::vector<std::uint8_t> in(n);
    std::bernoulli_distribution pick(c.fill);
    for (auto& v : in) v = pick(rng);
    const auto expected = FloodParts(in, c.nx, c.ny, c.nz);
    const auto parts = autorig::core::grid::PartsOf(c.nx, c.ny, c.nz, [&](std::size_t i) { return in[i] != 0; });
    // Every voxel of the set lies in one run; its part's first run starts at
    // the part's first voxel.
    std::vector<std::int64_t> got(n, -1);
    std::vector<int> seen(n, 0);
    std::vector<std::size_t> runFirst(parts.Runs());
    for (std::size_t row = 0; row + 1 < parts.rowStart.size(); ++row)
      for (std::uint32_t k = parts.rowStart[row]; k < parts.rowStart[row + 1]; ++k)
        runFirst[k] = row * static_cast<std::size_t>(c.nx) + static_cast<std::size_t>(parts.x0[k]);
    for (std::size_t row = 0; row + 1 < parts.rowStart.size(); ++row)
      for (std::uint32_t k = parts.rowStart[row]; k < parts.rowStart[row + 1]; ++k)
        for (int x = parts.x0[k]; x <= parts.x1[k]; ++x) {
          const std::size_t i = row * static_cast<std::size_t>(c.nx) + static_cast<std::size_t>(x);
          ++seen[i];
          got[i] = static_cast<std::int64_t>(runFirst[parts.part[k]]);
        }
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(seen[i], in[i] ? 1 : 0) << "voxel " << i;
      ASSERT_EQ(got[i], expected[i]) << "voxel " << i;
    }
    // ForVoxels visits the voxels of the parts it keeps, once each.
    std::vector<std::uint8_t> visited(n, 0);
    parts.ForVoxels([&](std::uint32_t p) { return runFirst[p] == 0; }, [&](std::size_t i, std::uint32_t) { ++visited[i]; });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(visited[i], expected[i] == 0 ? 1 : 0) << "voxel " << i;
  }
}

// Dijkstra over a heap taking voxels by distance, then index: the paths the
// geodesic field must keep.
void HeapGeodesic(const Volume& vol, std::size_t source, std::vector<float>& dist, std::vector<std::int32_t>& parent) {
  dist.assign(vol.Size(), std::numeric_limits<float>::infinity());
  parent.assign(vol.Size(), -1);
  using Item = std::pair<float, std::size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  dist[source] = 0.0f;
  heap.push({0.0f, source});
  while (!heap.empty()) {
    const auto [d, i] = heap.top();
    heap.pop();
    if (d > dist[i]) continue;
    int x, y, z;
    vol.Coords(i, x, y, z);
    if (x <= 0 || y <= 0 || z <= 0 || x >= vol.nx - 1 || y >= vol.ny - 1 || z >= vol.nz - 1) continue;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy && !dz) continue;
          const std::size_t j = vol.Index(x + dx, y + dy, z + dz);
          if (!vol.inside[j]) continue;
          const float nd = d + std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
          if (nd < dist[j]) dist[j] = nd, parent[j] = static_cast<std::int32_t>(i), heap.push({nd, j});
        }
  }
}

TEST(VoxelGeodesic, KeepsTheDistancesAndPathsOfASearchByDistanceThenIndex) {
  struct Case {
    const char* what;
    int nx, ny, nz;
    int balls;  // 0: a plain box, full of equal paths
  };
  // The wide box's fronts are thousands of voxels, taken in parallel.
  const Case cases[] = {
      {"box", 14, 12, 40, 0}, {"wide box", 64, 56, 48, 0}, {"blobs", 40, 30, 50, 12}, {"thin limbs", 60, 20, 60, 40}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume vol;
    vol.nx = c.nx, vol.ny = c.ny, vol.nz = c.nz;
    vol.inside.assign(vol.Size(), 0);
    // Solid off the border: a box, or balls and the voxels between two of
    // them (limbs), with a few voxels taken out.
    std::uniform_real_distribution<float> ux(2, c.nx - 3), uy(2, c.ny - 3), uz(2, c.nz - 3), ur(1.2f, 4.5f);
    struct Ball {
      float x, y, z, r;
    };
    std::vector<Ball> balls;
    for (int b = 0; b < c.balls; ++b) balls.push_back({ux(rng), uy(rng), uz(rng), ur(rng)});
    std::bernoulli_distribution hole(0.04);
    for (int z = 1; z < c.nz - 1; ++z)
      for (int y = 1; y < c.ny - 1; ++y)
        for (int x = 1; x < c.nx - 1; ++x) {
          bool in = balls.empty();
          for (std::size_t b = 0; b < balls.size() && !in; ++b) {
            const Ball& p = balls[b];
            const Ball& q = balls[(b + 1) % balls.size()];
            // Distance to the segment from p to q, within p's radius.
            const float ax = q.x - p.x, ay = q.y - p.y, az = q.z - p.z;
            const float len2 = ax * ax + ay * ay + az * az;
            float t = len2 > 0 ? ((x - p.x) * ax + (y - p.y) * ay + (z - p.z) * az) / len2 : 0.0f;
            t = std::fmin(1.0f, std::fmax(0.0f, t));
            const float ex = x - p.x - t * ax, ey = y - p.y - t * ay, ez = z - p.z - t * az;
            in = ex * ex + ey * ey + ez * ez <= p.r * p.r * (t < 0.05f ? 1.0f : 0.3f);
          }
          vol.inside[vol.Index(x, y, z)] = in && !(balls.size() > 0 && hole(rng));
        }
    std::size_t source = vol.Size();
    for (std::size_t i = vol.Size() / 2; i < vol.Size() && source == vol.Size(); ++i)
      if (vol.inside[i]) source = i;
    ASSERT_LT(source, vol.Size());
    std::vector<float> dist, want;
    std::vector<std::int32_t> parent, wantParent;
    HeapGeodesic(vol, source, want, wantParent);
    // The search's domains follow the workers: one, a few, many.
    for (int threads : {1, 3, 16}) {
      SCOPED_TRACE(threads);
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      autorig::core::detail::Geodesic(vol, source, dist, parent);
      std::size_t reached = 0;
      for (std::size_t i = 0; i < vol.Size(); ++i) {
        ASSERT_EQ(std::isinf(dist[i]), std::isinf(want[i])) << "voxel " << i;
        if (std::isfinite(want[i])) {
          ++reached;
          ASSERT_EQ(dist[i], want[i]) << "voxel " << i;
        }
        ASSERT_EQ(parent[i], wantParent[i]) << "voxel " << i;
      }
      EXPECT_GT(reached, 500u);
    }
  }
}

TEST(VoxelGeodesic, SourceOutsideTheSolidReachesNothing) {
  Volume vol;
  vol.nx = vol.ny = vol.nz = 6;
  vol.inside.assign(vol.Size(), 0);
  vol.inside[vol.Index(2, 2, 2)] = 1;
  std::vector<float> dist;
  std::vector<std::int32_t> parent;
  autorig::core::detail::Geodesic(vol, vol.Index(3, 3, 3), dist, parent);
  for (std::size_t i = 0; i < vol.Size(); ++i) {
    EXPECT_TRUE(std::isinf(dist[i]));
    EXPECT_EQ(parent[i], -1);
  }
  autorig::core::detail::Geodesic(vol, vol.Size(), dist, parent);
  EXPECT_TRUE(std::isinf(dist[vol.Index(2, 2, 2)]));
}

// Joins made by many threads at once give the sets that the same joins make
// one after another: random pairs over many elements, chains joined from
// both ends, and joins repeated many times over.
TEST(DisjointSets, JoinsFromManyThreadsGiveTheSetsOfSerialJoins) {
  using autorig::core::grid::SetRoot;
  using autorig::core::grid::SharedSetJoin;
  using autorig::core::grid::SharedSetRoot;
  constexpr std::uint32_t kCount = 200000;
  std::mt19937 rng(11);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> joins;
  for (int k = 0; k < 150000; ++k) joins.emplace_back(rng() % kCount, rng() % kCount);
  for (std::uint32_t k = 0; k + 1 < 5000; ++k) joins.emplace_back(k, k + 1), joins.emplace_back(kCount - 1 - k, kCount - 2 - k);
  for (int k = 0; k < 20000; ++k) joins.emplace_back(7, 9);
  std::vector<std::uint32_t> serial(kCount);
  std::iota(serial.begin(), serial.end(), 0u);
  for (const auto& [a, b] : joins) serial[SetRoot(serial, a)] = SetRoot(serial, b);
  std::vector<std::uint32_t> shared(kCount);
  std::iota(shared.begin(), shared.end(), 0u);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, joins.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) SharedSetJoin(shared, joins[k].first, joins[k].second);
  });
  // Same sets: the serial root of each element's shared root is its own
  // serial root, and the other way round; every link points lower.
  std::size_t apart = 0, upward = 0;
  std::vector<std::uint32_t> sharedOfSerial(kCount, kCount);
  for (std::uint32_t v = 0; v < kCount; ++v) {
    upward += shared[v] > v;
    const std::uint32_t s = SetRoot(serial, v), t = SharedSetRoot(shared, v);
    if (sharedOfSerial[s] == kCount) sharedOfSerial[s] = t;
    apart += sharedOfSerial[s] != t || SetRoot(serial, t) != s;
  }
  EXPECT_EQ(apart, 0u);
  EXPECT_EQ(upward, 0u);
}

// A large mesh and a small one whose unusable triangles (an index out of
// range, a corner repeated, three corners on one line, a corner that is not
// finite) fall all over the many blocks of triangles the soup is gathered in:
// the usable ones stay, in order, with the indices of the soup's points, and
// the bounds are those of their corners alone.
TEST(VoxelSoup, KeepsTheUsableTrianglesOfEveryMeshInOrder) {
  using autorig::core::Mesh;
  using autorig::core::Model;
  using Tri = std::array<std::uint32_t, 3>;
  constexpr std::uint32_t kWide = 300, kRows = 160;  // 48,000 points, each row on one line along x
  Model model;
  Mesh big;
  for (std::uint32_t r = 0; r < kRows; ++r)
    for (std::uint32_t c = 0; c < kWide; ++c) big.positions.push_back({0.01f * c, 0.02f * r, 0.001f * (r % 7)});
  const std::uint32_t nan = static_cast<std::uint32_t>(big.positions.size());
  big.positions.push_back({std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f});
  const std::uint32_t far = nan + 1;
  big.positions.push_back({-50.0f, -50.0f, -50.0f});  // only in unusable triangles
  big.positions.push_back({90.0f, 90.0f, 90.0f});     // in none
  std::vector<Tri> expected;
  std::mt19937 rng(3);
  for (std::uint32_t k = 0; k < 70000; ++k) {
    const std::uint32_t i = (rng() % (kRows - 1)) * kWide + rng() % (kWide - 2);
    Tri t;
    bool usable = false;
    switch (rng() % 7) {
      case 0: t = {i, i + 1, 1u << 30}; break;  // index out of range
      case 1: t = {i, i + kWide, i}; break;     // corner repeated
      case 2: t = {i, i + 1, i + 2}; break;     // on one line: no area
      case 3: t = {i, nan, i + kWide}; break;   // not finite
      case 4: t = {far, far, i}; break;
      default: t = {i, i + 1, i + kWide + k % 2}, usable = true; break;
    }
    big.triangles.push_back(t);
    if (usable) expected.push_back(t);
  }
  Mesh small;
  small.positions = {{1.0f, 1.0f, 4.0f}, {2.0f, 1.0f, 4.0f}, {1.0f, 3.0f, 4.5f}, {7.0f, 7.0f, 7.0f}};
  small.triangles = {{0, 1, 2}, {0, 1, 3}, {0, 0, 1}, {2, 1, 0}};
  model.meshes = {big, small};
  const std::uint32_t base = static_cast<std::uint32_t>(big.positions.size());
  for (const Tri& t : {Tri{0, 1, 2}, Tri{0, 1, 3}, Tri{2, 1, 0}}) expected.push_back({base + t[0], base + t[1], base + t[2]});

  autorig::core::detail::Soup soup;
  ASSERT_EQ(autorig::core::detail::GatherSoup(model, soup), autorig::core::Status::Ok);
  ASSERT_EQ(soup.points.size(), base + small.positions.size());
  EXPECT_EQ(soup.points[base + 3], Eigen::Vector3f(7.0f, 7.0f, 7.0f));
  ASSERT_EQ(soup.triangles.size(), expected.size());
  std::size_t differ = 0;
  for (std::size_t k = 0; k < expected.size(); ++k) differ += soup.triangles[k] != expected[k];
  EXPECT_EQ(differ, 0u);
  // The far points are in no usable triangle; the small mesh's fourth point is.
  Eigen::Vector3f lo = Eigen::Vector3f::Constant(1e9f);
  for (const Tri& t : expected)
    for (std::uint32_t v : t) lo = lo.cwiseMin(soup.points[v]);
  EXPECT_EQ(soup.lo, lo);
  EXPECT_EQ(soup.hi, Eigen::Vector3f(7.0f, 7.0f, 7.0f));

  // Nothing usable at all.
  Model none;
  none.meshes.push_back(Mesh{"", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}, {0, 0, 1}, {0, 1, 5}}});
  EXPECT_EQ(autorig::core::detail::GatherSoup(none, soup), autorig::core::Status::InvalidInput);
}

}  // namespace
