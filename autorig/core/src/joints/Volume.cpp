#include "Volume.h"

#include "grid/Fronts.h"
#include "grid/Runs.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace autorig::core::detail {
namespace {

// The widest a limb is, as a share of the model's height (a bulky thigh).
constexpr float kLimbShare = 0.16f;

}  // namespace

Status GatherSoup(const Model& model, Soup& soup) {
  soup = Soup{};
  std::size_t total = 0;
  for (const Mesh& m : model.meshes) total += m.positions.size();
  soup.points.resize(total);
  // Blocks of triangles: each keeps its usable triangles in order, and the
  // blocks are laid one after another.
  constexpr std::size_t kBlock = 1 << 14;
  std::uint32_t base = 0;
  for (const Mesh& m : model.meshes) {
    const std::size_t n = m.positions.size();
    std::vector<std::uint8_t> finite(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kBlock), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const Vec3& p = m.positions[i];
        finite[i] = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        soup.points[base + i] = finite[i] ? Eigen::Vector3f(p.x, p.y, p.z) : Eigen::Vector3f::Zero();
      }
    });
    const std::size_t triangleCount = m.triangles.size();
    std::vector<std::uint8_t> usable(triangleCount);
    const std::size_t blocks = (triangleCount + kBlock - 1) / kBlock;
    std::vector<std::size_t> kept(blocks + 1, 0);
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      std::size_t count = 0;
      for (std::size_t k = b * kBlock, end = std::min(triangleCount, k + kBlock); k < end; ++k) {
        const auto& t = m.triangles[k];
        usable[k] = 0;
        if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
        if (!finite[t[0]] || !finite[t[1]] || !finite[t[2]]) continue;
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        const Eigen::Vector3f& a = soup.points[base + t[0]];
        const Eigen::Vector3f& b = soup.points[base + t[1]];
        const Eigen::Vector3f& c = soup.points[base + t[2]];
        const float area2 = (b - a).cross(c - a).norm();
        const float scale = std::max({(b - a).squaredNorm(), (c - a).squaredNorm(), (c - b).squaredNorm()});
        if (!(area2 > 1e-7f * scale)) continue;  // degenerate sliver or repeated point
        usable[k] = 1;
        ++count;
      }
      kept[b + 1] = count;
    });
    const std::size_t first = soup.triangles.size();
    for (std::size_t b = 0; b < blocks; ++b) kept[b + 1] += kept[b];
    soup.triangles.resize(first + kept[blocks]);
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      std::size_t at = first + kept[b];
      for (std::size_t k = b * kBlock, end = std::min(triangleCount, k + kBlock); k < end; ++k)
        if (usable[k]) {
          const auto& t = m.triangles[k];
          soup.triangles[at++] = {base + t[0], base + t[1], base + t[2]};
        }
    });
    base += static_cast<std::uint32_t>(n);
  }
  if (soup.triangles.empty()) return Status::InvalidInput;
  struct Box {
    Eigen::Vector3f lo = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    Eigen::Vector3f hi = Eigen::Vector3f::Constant(-std::numeric_limits<float>::max());
  };
  tbb::enumerable_thread_specific<Box> boxes;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, soup.triangles.size(), kBlock),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      Box& box = boxes.local();
                      for (std::size_t k = r.begin(); k != r.end(); ++k)
                        for (std::uint32_t v : soup.triangles[k]) {
                          box.lo = box.lo.cwiseMin(soup.points[v]);
                          box.hi = box.hi.cwiseMax(soup.points[v]);
                        }
                    });
  Box all;
  for (const Box& box : boxes) {
    all.lo = all.lo.cwiseMin(box.lo);
    all.hi = all.hi.cwiseMax(box.hi);
  }
  soup.lo = all.lo;
  soup.hi = all.hi;
  return Status::Ok;
}

namespace {

// f(i) for every voxel index below n, in parallel.
template <class F>
void ForEachVoxel(std::size_t n, F&& f) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
  });
}

// Squared Euclidean distance transform of one line (Felzenszwalb-Huttenlocher
// lower envelope of parabolas); entries at +infinity hold no site.
void Edt1d(const float* f, float* d, int n, int* v, double* z) {
  const double inf = std::numeric_limits<double>::infinity();
  int k = -1;
  for (int q = 0; q < n; ++q) {
    if (!std::isfinite(f[q])) continue;
    if (k < 0) {
      k = 0;
      v[0] = q;
      z[0] = -inf;
      z[1] = inf;
      continue;
    }
    double s;
    while (true) {
      const int p = v[k];
      s = ((f[q] + static_cast<double>(q) * q) - (f[p] + static_cast<double>(p) * p)) /
          (2.0 * static_cast<double>(q - p));
      if (s <= z[k]) {
        --k;  // z[0] is -inf, so k stays >= 0
        continue;
      }
      break;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = inf;
  }
  if (k < 0) {
    for (int q = 0; q < n; ++q) d[q] = std::numeric_limits<float>::infinity();
    return;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double dq = static_cast<double>(q - v[k]);
    d[q] = static_cast<float>(dq * dq + f[v[k]]);
  }
}

// Applies Edt1d along one axis of the grid (stride between elements, count of
// elements per line, and the start index of each line).
void EdtAxis(std::vector<float>& g, const std::vector<std::size_t>& starts, std::size_t stride, int n) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, starts.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::vector<float> f(n), d(n);
                      std::vector<double> z(n + 1);
                      std::vector<int> v(n);
                      for (std::size_t l = r.begin(); l != r.end(); ++l) {
                        const std::size_t s0 = starts[l];
                        for (int q = 0; q < n; ++q) f[q] = g[s0 + q * stride];
                        Edt1d(f.data(), d.data(), n, v.data(), z.data());
                        for (int q = 0; q < n; ++q) g[s0 + q * stride] = d[q];
                      }
                    });
}

// The solid inside limbs whose surface is open along their front or their
// back (faces left out where clothes hide them), which the flood from
// outside fills and the ray votes miss: a voxel with surface on all four X
// and Z half-axes and on one Y side lies inside such a limb when the X sides
// and that Y side are no further apart than a limb is wide (`limb`, voxels),
// the Z rays run on far inside the limb (a pocket of the surface, as behind
// a knee, closes near above or below), and the X sides are thin walls with
// the outside beyond them (a gap between two limbs has their solid beyond).
// `votes` holds a bit per half-axis (X-, X+, Y-, Y+, Z-, Z+ from bit 0)
// where the surface lies.
void FillOpenLimbs(const Volume& vol, const std::vector<std::uint8_t>& surf, const std::vector<std::uint8_t>& votes,
                   int limb, std::vector<std::uint8_t>& solid) {
  const int nx = vol.nx, ny = vol.ny, nz = vol.nz;
  // Voxels from (x, y, z) to the surface along (dx, dy, dz), 255 past `most`.
  auto reach = [&](int x, int y, int z, int dx, int dy, int dz, int most) {
    for (int k = 1; k <= most; ++k) {
      const int xx = x + k * dx, yy = y + k * dy, zz = z + k * dz;
      if (xx < 0 || yy < 0 || zz < 0 || xx >= nx || yy >= ny || zz >= nz) break;
      if (surf[vol.Index(xx, yy, zz)]) return k;
    }
    return 255;
  };
  std::vector<std::uint8_t> fill(vol.Size(), 0);
  tbb::parallel_for(0, nz, [&](int z) {
    for (int y = 1; y < ny - 1; ++y)
      for (int x = 0; x < nx; ++x) {
        const std::size_t i = vol.Index(x, y, z);
        const std::uint8_t v = votes[i];
        if (solid[i] || (v & 0x33) != 0x33 || ((v & 4) != 0) == ((v & 8) != 0)) continue;
        const int away = (v & 4) ? 1 : -1;  // towards the opening
        const int left = reach(x, y, z, -1, 0, 0, limb), right = reach(x, y, z, 1, 0, 0, limb);
        const int front = reach(x, y, z, 0, -away, 0, limb);
        if (left + right > limb || front > limb) continue;
        if (reach(x, y, z, 0, 0, -1, limb / 2) <= limb / 2 || reach(x, y, z, 0, 0, 1, limb / 2) <= limb / 2) continue;
        auto thin = [&](int wallX, int out) {
          for (int k = 1; k <= 4; ++k) {
            const int xx = wallX + out * k;
            if (xx < 0 || xx >= nx || !solid[vol.Index(xx, y, z)]) return true;
          }
          return false;
        };
        if (!thin(x - left, -1) || !thin(x + right, 1)) continue;
        fill[i] = 1;
      }
  });
  ForEachVoxel(fill.size(), [&](std::size_t i) { solid[i] |= fill[i] != 0; });
}

// Keeps in `vol` the largest 6-connected part of `solid` (the first in
// index order between parts as large), with its voxels' `open` flags.
void KeepLargestPart(Volume& vol, const std::vector<std::uint8_t>& solid, const std::vector<std::uint8_t>& open) {
  const int nx = vol.nx, ny = vol.ny, nz = vol.nz;
  const std::size_t N = vol.Size();
  vol.inside.assign(N, 0);
  vol.open.assign(N, 0);
  const grid::RunParts parts = grid::PartsOf(nx, ny, nz, [&](std::size_t i) { return solid[i] != 0; });
  std::vector<std::size_t> size(parts.Runs(), 0);
  for (std::size_t k = 0; k < parts.Runs(); ++k)
    size[parts.part[k]] += static_cast<std::size_t>(parts.x1[k] - parts.x0[k] + 1);
  std::size_t bestSize = 0, best = 0;
  for (std::size_t k = 0; k < parts.Runs(); ++k)
    if (size[k] > bestSize) bestSize = size[k], best = k;
  if (bestSize > 0)
    parts.ForVoxels([&](std::uint32_t part) { return part == best; }, [&](std::size_t i, std::uint32_t) {
      vol.inside[i] = 1;
      vol.open[i] = open[i];
    });
}

}  // namespace

bool BuildVolume(const Soup& soup, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi, float h,
                 Volume& vol) {
  if (!(h > 0.0f)) return false;
  const Eigen::Vector3f ext = hi - lo;
  const double cells = (ext.x() / h + 5.0) * (ext.y() / h + 5.0) * (ext.z() / h + 5.0);
  if (!(cells < 6.0e7)) return false;
  vol.h = h;
  vol.nx = static_cast<int>(std::ceil(ext.x() / h)) + 5;
  vol.ny = static_cast<int>(std::ceil(ext.y() / h)) + 5;
  vol.nz = static_cast<int>(std::ceil(ext.z() / h)) + 5;
  vol.origin = lo - Eigen::Vector3f::Constant(2.0f * h);
  const int nx = vol.nx, ny = vol.ny, nz = vol.nz;
  const std::size_t N = vol.Size();

  // 1. Surface voxels: every triangle sampled finer than half a voxel.
  std::vector<std::uint8_t> surf(N, 0);
  const float inv = 1.0f / h;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, soup.triangles.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t != r.end(); ++t) {
                        const auto& tri = soup.triangles[t];
                        const Eigen::Vector3f a = (soup.points[tri[0]] - vol.origin) * inv;
                        const Eigen::Vector3f b = (soup.points[tri[1]] - vol.origin) * inv;
                        const Eigen::Vector3f c = (soup.points[tri[2]] - vol.origin) * inv;
                        const float longest = std::max({(b - a).norm(), (c - a).norm(), (c - b).norm()});
                        const int n = std::max(1, static_cast<int>(std::ceil(longest * 2.0f)));
                        const float step = 1.0f / static_cast<float>(n);
                        for (int i = 0; i <= n; ++i)
                          for (int j = 0; i + j <= n; ++j) {
                            const Eigen::Vector3f p = a + (b - a) * (i * step) + (c - a) * (j * step);
                            const int x = static_cast<int>(std::lround(p.x()));
                            const int y = static_cast<int>(std::lround(p.y()));
                            const int z = static_cast<int>(std::lround(p.z()));
                            if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) continue;
                            std::atomic_ref<std::uint8_t>(surf[vol.Index(x, y, z)])
                                .store(1, std::memory_order_relaxed);
                          }
                      }
                    });

  // 2. Walls: the surface grown by one voxel closes small holes and cracks.
  std::vector<std::uint8_t> wall(N, 0);
  tbb::parallel_for(1, nz - 1, [&](int z) {
    for (int y = 1; y < ny - 1; ++y)
      for (int x = 1; x < nx - 1; ++x) {
        std::uint8_t w = 0;
        for (int dz = -1; dz <= 1 && !w; ++dz)
          for (int dy = -1; dy <= 1 && !w; ++dy)
            for (int dx = -1; dx <= 1 && !w; ++dx) w = surf[vol.Index(x + dx, y + dy, z + dz)];
        wall[vol.Index(x, y, z)] = w;
      }
  });

  // 3. Outside: the non-wall voxels joined to the border (never wall), the
  // part that holds the grid's first voxel.
  std::vector<std::uint8_t> outside(N, 0);
  if (!wall[0]) {
    const grid::RunParts air = grid::PartsOf(nx, ny, nz, [&](std::size_t i) { return !wall[i]; });
    air.ForVoxels([](std::uint32_t part) { return part == 0; }, [&](std::size_t i, std::uint32_t) { outside[i] = 1; });
  }

  // 4. Ray votes: a voxel with surface ahead and behind along Y, and along at
  // least three of the four X and Z half-axes, lies inside even where a large
  // hole let the flood fill in; so does one inside a limb open along its
  // front or its back.
  std::vector<std::uint8_t> votes(N, 0);  // bit per half-axis
  auto scan = [&](std::size_t start, std::size_t stride, int n, std::uint8_t bitBefore,
                  std::uint8_t bitAfter) {
    bool seen = false;
    for (int q = 0; q < n; ++q) {
      const std::size_t i = start + q * stride;
      if (seen) votes[i] |= bitBefore;
      if (surf[i]) seen = true;
    }
    seen = false;
    for (int q = n - 1; q >= 0; --q) {
      const std::size_t i = start + q * stride;
      if (seen) votes[i] |= bitAfter;
      if (surf[i]) seen = true;
    }
  };
  // Each pass writes distinct voxels per line, lines of one pass run in parallel.
  tbb::parallel_for(0, nz, [&](int z) {
    for (int y = 0; y < ny; ++y) scan(vol.Index(0, y, z), 1, nx, 1, 2);
  });
  tbb::parallel_for(0, nz, [&](int z) {
    for (int x = 0; x < nx; ++x) scan(vol.Index(x, 0, z), nx, ny, 4, 8);
  });
  tbb::parallel_for(0, ny, [&](int y) {
    for (int x = 0; x < nx; ++x) scan(vol.Index(x, y, 0), static_cast<std::size_t>(nx) * ny, nz, 16, 32);
  });

  std::vector<std::uint8_t> solid(N, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, N, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      const std::uint8_t v = votes[i];
      const bool ys = (v & 4) && (v & 8);
      const int others = ((v & 1) != 0) + ((v & 2) != 0) + ((v & 16) != 0) + ((v & 32) != 0);
      const bool voted = ys && others >= 3;
      const bool enclosed = !outside[i] && (!wall[i] || surf[i]);
      solid[i] = surf[i] || enclosed || voted;
    }
  });
  FillOpenLimbs(vol, surf, votes, static_cast<int>(kLimbShare * (soup.hi.z() - soup.lo.z()) / h), solid);
  // Grown walls facing the inside are solid too (they were cut out above).
  tbb::parallel_for(1, nz - 1, [&](int z) {
    for (int y = 1; y < ny - 1; ++y)
      for (int x = 1; x < nx - 1; ++x) {
        const std::size_t i = vol.Index(x, y, z);
        if (solid[i] || outside[i] || !wall[i]) continue;
        // Enclosed wall voxel: solid when it touches no outside voxel.
        bool touches = outside[i - 1] || outside[i + 1] || outside[i - nx] || outside[i + nx] ||
                       outside[i - static_cast<std::size_t>(nx) * ny] ||
                       outside[i + static_cast<std::size_t>(nx) * ny];
        if (!touches) wall[i] = 2;
      }
  });
  // Voxels solid by the votes alone, where the outside flood reached.
  std::vector<std::uint8_t> open(N, 0);
  ForEachVoxel(N, [&](std::size_t i) {
    if (wall[i] == 2) solid[i] = 1;
    open[i] = solid[i] && outside[i] && !surf[i];
  });

  // 5. Keep the largest 6-connected part; 6. its depth.
  KeepLargestPart(vol, solid, open);
  ComputeDepth(vol);
  return true;
}

void ComputeDepth(Volume& vol) {
  const int nx = vol.nx, ny = vol.ny, nz = vol.nz;
  const std::size_t N = vol.Size();
  vol.depth.resize(N);
  ForEachVoxel(N, [&](std::size_t i) { vol.depth[i] = vol.inside[i] ? std::numeric_limits<float>::infinity() : 0.0f; });
  {
    std::vector<std::size_t> starts;
    starts.reserve(static_cast<std::size_t>(ny) * nz);
    for (int z = 0; z < nz; ++z)
      for (int y = 0; y < ny; ++y) starts.push_back(vol.Index(0, y, z));
    EdtAxis(vol.depth, starts, 1, nx);
    starts.clear();
    for (int z = 0; z < nz; ++z)
      for (int x = 0; x < nx; ++x) starts.push_back(vol.Index(x, 0, z));
    EdtAxis(vol.depth, starts, nx, ny);
    starts.clear();
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) starts.push_back(vol.Index(x, y, 0));
    EdtAxis(vol.depth, starts, static_cast<std::size_t>(nx) * ny, nz);
  }
  ForEachVoxel(N, [&](std::size_t i) { vol.depth[i] = std::sqrt(vol.depth[i]); });
}

void CarveVolume(Volume& vol, const std::vector<std::uint8_t>& away) {
  std::vector<std::uint8_t> solid(vol.inside), open(vol.open);
  ForEachVoxel(solid.size(), [&](std::size_t i) { solid[i] &= static_cast<std::uint8_t>(away[i] == 0); });
  KeepLargestPart(vol, solid, open);
  ComputeDepth(vol);
}

void Geodesic(const Volume& vol, std::size_t source, std::vector<float>& dist,
              std::vector<std::int32_t>& parent) {
  const std::size_t N = vol.Size();
  dist.assign(N, std::numeric_limits<float>::infinity());
  parent.assign(N, -1);
  if (source >= N || !vol.inside[source]) return;
  struct Off {
    std::ptrdiff_t d;
    float w;
    int dz;
  };
  std::vector<Off> offs;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy && !dz) continue;
        const std::ptrdiff_t d = (static_cast<std::ptrdiff_t>(dz) * vol.ny + dy) * vol.nx + dx;
        offs.push_back({d, std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)), dz});
      }
  // The grid keeps a border of outside voxels, so neighbours of a voxel off
  // the border stay in range; a voxel on it leads nowhere.
  auto onBorder = [&](std::size_t i) {
    int x, y, z;
    vol.Coords(i, x, y, z);
    return x <= 0 || y <= 0 || z <= 0 || x >= vol.nx - 1 || y >= vol.ny - 1 || z >= vol.nz - 1;
  };
  // The front is kept in buckets one voxel wide. Every step is at least one
  // voxel long, so a voxel's distance comes from voxels of earlier buckets
  // only (see grid/Fronts.h); distances are lowered atomically where two
  // domains of the search meet (the lowest offer wins whatever the order).
  dist[source] = 0.0f;
  const std::size_t slab = static_cast<std::size_t>(vol.nx) * static_cast<std::size_t>(vol.ny);
  auto distanceOf = [&](std::uint32_t i) { return std::atomic_ref<float>(dist[i]).load(std::memory_order_relaxed); };
  auto take = [&](std::uint32_t i, grid::FrontLane& lane) {
    if (onBorder(i)) return;
    const float d = distanceOf(i);
    const int z = static_cast<int>(i / slab);
    for (const Off& o : offs) {
      const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + o.d);
      if (!vol.inside[j]) continue;
      const float nd = d + o.w;
      const int zj = z + o.dz;
      if (lane.Lower(dist[j], nd, zj)) lane.Push(static_cast<std::uint32_t>(j), zj, static_cast<std::size_t>(nd));
    }
  };
  std::vector<std::uint8_t> taken(N, 0);
  grid::SearchFronts(
      vol.nz, slab, {{std::size_t{0}, static_cast<std::uint32_t>(source)}},
      [&](std::uint32_t i) { return static_cast<std::size_t>(distanceOf(i)); }, take, taken, [](float) { return true; });
  // Each voxel's predecessor: of the neighbours whose step gives its
  // distance, the nearest to the source, the lowest index between equals
  // (the one a search taking voxels by distance, then index, reaches first).
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, N, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t j = r.begin(); j != r.end(); ++j) {
      if (j == source || !std::isfinite(dist[j])) continue;
      std::int32_t best = -1;
      float bestD = 0.0f;
      for (const Off& o : offs) {
        const std::size_t k = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - o.d);
        const float dk = dist[k];
        if (!(dk + o.w == dist[j]) || onBorder(k)) continue;
        if (best < 0 || dk < bestD || (dk == bestD && static_cast<std::int32_t>(k) < best))
          best = static_cast<std::int32_t>(k), bestD = dk;
      }
      parent[j] = best;
    }
  });
}

}  // namespace autorig::core::detail
