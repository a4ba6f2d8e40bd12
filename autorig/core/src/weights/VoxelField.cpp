#include "weights/VoxelField.h"

#include "grid/Fronts.h"
#include "grid/Runs.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace autorig::core::weights {

double SegmentDistance(const V3& p, const Segment& s) {
  const V3 d = s.b - s.a;
  const double len2 = d.squaredNorm();
  double t = 0.0;
  if (len2 > 0.0) t = std::clamp((p - s.a).dot(d) / len2, 0.0, 1.0);
  return (p - (s.a + t * d)).norm();
}

std::array<int, 3> VoxelField::Cell(const V3& p) const {
  const V3 q = (p - origin_) / h_;
  return {std::clamp(static_cast<int>(std::floor(q.x())), 0, nx_ - 1),
          std::clamp(static_cast<int>(std::floor(q.y())), 0, ny_ - 1),
          std::clamp(static_cast<int>(std::floor(q.z())), 0, nz_ - 1)};
}

bool VoxelField::BuildSolid(const std::vector<V3>& positions,
                            const std::vector<std::array<std::uint32_t, 3>>& triangles, const V3& lo, const V3& hi,
                            const Params& params, const std::function<bool(float)>& progress) {
  const int resolution = std::max(8, params.resolution);
  airPenalty_ = std::max(1.0f, params.airPenalty);
  const V3 size = hi - lo;
  const double extent = size.maxCoeff();
  h_ = extent > 0.0 ? extent / resolution : 1.0;
  // Two voxels of margin keep the border in air, so that the outside is one
  // connected region.
  origin_ = lo - V3::Constant(2.0 * h_);
  nx_ = static_cast<int>(std::ceil(size.x() / h_)) + 5;
  ny_ = static_cast<int>(std::ceil(size.y() / h_)) + 5;
  nz_ = static_cast<int>(std::ceil(size.z() / h_)) + 5;
  const std::size_t count = static_cast<std::size_t>(nx_) * ny_ * nz_;
  state_.assign(count, kAir);
  auto border = [&](int X, int Y, int Z) {
    return X == 0 || Y == 0 || Z == 0 || X == nx_ - 1 || Y == ny_ - 1 || Z == nz_ - 1;
  };
  // Work over the grid in slabs of z, each slab one task.
  auto forSlabs = [&](auto&& f) {
    tbb::parallel_for(tbb::blocked_range<int>(0, nz_, 2), [&](const tbb::blocked_range<int>& r) {
      for (int z = r.begin(); z != r.end(); ++z) f(z);
    });
  };

  // Surface voxels: every voxel that a triangle crosses, found by sampling
  // each triangle at half a voxel. Tasks may mark one voxel at once, all with
  // the same mark.
  auto markSurface = [&](const V3& p) {
    const auto q = Cell(p);
    std::atomic_ref<std::uint8_t>(state_[Index(q[0], q[1], q[2])]).store(kSurface, std::memory_order_relaxed);
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, positions.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t v = r.begin(); v != r.end(); ++v) markSurface(positions[v]);
                    });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangles.size(), 512), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      const auto& t = triangles[k];
      const V3& a = positions[t[0]];
      const V3& b = positions[t[1]];
      const V3& c = positions[t[2]];
      const double longest = std::max({(b - a).norm(), (c - b).norm(), (a - c).norm()});
      const int n = std::clamp(static_cast<int>(std::ceil(longest / (0.5 * h_))), 1, 4096);
      for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j)
          markSurface(a + (b - a) * (static_cast<double>(i) / n) + (c - a) * (static_cast<double>(j) / n));
    }
  });
  if (!progress(0.15f)) return false;

  // A band one voxel wide around the surface closes small holes while the
  // outside is flooded; the band then goes back to the side it touches. The
  // border stays air: a surface voxel may lie next to it (the lowest point
  // rounds down into the margin), and a band there would keep the flood below
  // from starting and end up inside the solid.
  std::vector<std::uint8_t> mark(count, 0);
  forSlabs([&](int z) {
    for (int y = 0; y < ny_; ++y)
      for (int x = 0; x < nx_; ++x) {
        const std::size_t i = Index(x, y, z);
        if (state_[i] != kAir || border(x, y, z)) continue;
        bool near = false;
        for (int dz = -1; dz <= 1 && !near; ++dz)
          for (int dy = -1; dy <= 1 && !near; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (state_[Index(x + dx, y + dy, z + dz)] == kSurface) {
                near = true;
                break;
              }
        mark[i] = near;
      }
  });
  forSlabs([&](int z) {
    const std::size_t from = Index(0, 0, z), to = from + static_cast<std::size_t>(nx_) * ny_;
    for (std::size_t i = from; i < to; ++i)
      if (mark[i]) state_[i] = kBand;
  });
  FloodExterior();

  // Band voxels that touch the outside go back to it; what is left of the
  // band and the air it encloses is inside.
  static constexpr int kFace[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  forSlabs([&](int z) {
    for (int y = 0; y < ny_; ++y)
      for (int x = 0; x < nx_; ++x) {
        const std::size_t i = Index(x, y, z);
        mark[i] = 0;
        if (state_[i] != kBand) continue;
        for (const auto& f : kFace) {
          const int X = x + f[0], Y = y + f[1], Z = z + f[2];
          if (X < 0 || Y < 0 || Z < 0 || X >= nx_ || Y >= ny_ || Z >= nz_) continue;
          if (state_[Index(X, Y, Z)] == kExterior) {
            mark[i] = 1;
            break;
          }
        }
      }
  });
  forSlabs([&](int z) {
    const std::size_t from = Index(0, 0, z), to = from + static_cast<std::size_t>(nx_) * ny_;
    for (std::size_t i = from; i < to; ++i) {
      std::uint8_t& st = state_[i];
      if (mark[i]) st = kExterior;
      else if (st == kAir || st == kBand) st = kInterior;
    }
  });
  std::vector<std::uint8_t>().swap(mark);
  FillEnclosed();
  if (!progress(0.3f)) return false;

  // Air near the surface may be crossed (at a cost), so that separate pieces
  // such as clothes and eyes reach the bones of the body they lie on: the
  // outside within `reach` steps of the surface, the border excepted (it
  // stays impassable, so that the search below never steps out of the grid).
  {
    const int reach = std::max(2, resolution / 64);
    std::vector<std::uint32_t> front = Collect(kSurface);
    std::mutex lock;
    for (int step = 0; step < reach && !front.empty(); ++step) {
      std::vector<std::uint32_t> next;
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, front.size(), 1024), [&](const tbb::blocked_range<std::size_t>& r) {
        std::vector<std::uint32_t> found;
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
          const std::uint32_t i = front[k];
          const int x = static_cast<int>(i % nx_), y = static_cast<int>((i / nx_) % ny_), z = static_cast<int>(i / (static_cast<std::size_t>(nx_) * ny_));
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int X = x + dx, Y = y + dy, Z = z + dz;
                if (X < 0 || Y < 0 || Z < 0 || X >= nx_ || Y >= ny_ || Z >= nz_ || border(X, Y, Z)) continue;
                std::atomic_ref<std::uint8_t> st(state_[Index(X, Y, Z)]);
                std::uint8_t expected = kExterior;
                if (st.load(std::memory_order_relaxed) == kExterior &&
                    st.compare_exchange_strong(expected, kPassableAir, std::memory_order_relaxed))
                  found.push_back(static_cast<std::uint32_t>(Index(X, Y, Z)));
              }
        }
        std::lock_guard<std::mutex> hold(lock);
        next.insert(next.end(), found.begin(), found.end());
      });
      front.swap(next);
    }
  }
  return progress(1.0f);
}

// Outside air that the surface walls in across the body goes inside: the
// surface lies ahead of it both ways along x and along y, and above or below
// it. A body made of open pieces (a trunk open at the neck, the arms and the
// waist, each piece set into the next) lets the outside into its hollow,
// which would leave the bones of the trunk in air and send the paths to them
// round the shell; the gaps between the limbs and the body stay open to the
// front or the back.
void VoxelField::FillEnclosed() {
  enum : std::uint8_t { kXPlus = 1, kXMinus = 2, kYPlus = 4, kYMinus = 8, kZPlus = 16, kZMinus = 32 };
  std::vector<std::uint8_t> walled(state_.size(), 0);
  const std::ptrdiff_t stride[3] = {1, nx_, static_cast<std::ptrdiff_t>(nx_) * ny_};
  const int length[3] = {nx_, ny_, nz_};
  const std::uint8_t ahead[3] = {kXPlus, kYPlus, kZPlus}, behind[3] = {kXMinus, kYMinus, kZMinus};
  for (int axis = 0; axis < 3; ++axis) {
    // The rows along `axis` start on the face where its coordinate is 0.
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    tbb::parallel_for(tbb::blocked_range<int>(0, length[v]), [&](const tbb::blocked_range<int>& r) {
      for (int b = r.begin(); b != r.end(); ++b)
        for (int a = 0; a < length[u]; ++a) {
          const std::ptrdiff_t base = a * stride[u] + b * stride[v], step = stride[axis];
          bool wall = false;
          for (int k = 0; k < length[axis]; ++k) {
            const std::size_t i = static_cast<std::size_t>(base + k * step);
            if (state_[i] == kSurface) wall = true;
            else if (wall) walled[i] |= behind[axis];
          }
          wall = false;
          for (int k = length[axis] - 1; k >= 0; --k) {
            const std::size_t i = static_cast<std::size_t>(base + k * step);
            if (state_[i] == kSurface) wall = true;
            else if (wall) walled[i] |= ahead[axis];
          }
        }
    });
  }
  constexpr std::uint8_t kAcross = kXPlus | kXMinus | kYPlus | kYMinus;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, state_.size(), 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i)
      if (state_[i] == kExterior && (walled[i] & kAcross) == kAcross && (walled[i] & (kZPlus | kZMinus)) != 0)
        state_[i] = kInterior;
  });
}

std::vector<std::uint32_t> VoxelField::Collect(std::uint8_t which) const {
  const std::size_t slab = static_cast<std::size_t>(nx_) * ny_;
  std::vector<std::vector<std::uint32_t>> perSlab(static_cast<std::size_t>(nz_));
  tbb::parallel_for(0, nz_, [&](int z) {
    for (std::size_t i = slab * static_cast<std::size_t>(z), end = i + slab; i < end; ++i)
      if (state_[i] == which) perSlab[static_cast<std::size_t>(z)].push_back(static_cast<std::uint32_t>(i));
  });
  std::vector<std::uint32_t> out;
  for (const auto& p : perSlab) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The outside: air joined to the border through faces of air voxels, the
// parts of the air that touch the border.
void VoxelField::FloodExterior() {
  const grid::RunParts air = grid::PartsOf(nx_, ny_, nz_, [&](std::size_t i) { return state_[i] == kAir; });
  std::vector<std::uint8_t> outer(air.Runs(), 0);
  for (int z = 0; z < nz_; ++z)
    for (int y = 0; y < ny_; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) + static_cast<std::size_t>(ny_) * static_cast<std::size_t>(z);
      const bool borderRow = y == 0 || z == 0 || y == ny_ - 1 || z == nz_ - 1;
      for (std::uint32_t k = air.rowStart[row]; k < air.rowStart[row + 1]; ++k)
        if (borderRow || air.x0[k] == 0 || air.x1[k] == nx_ - 1) outer[air.part[k]] = 1;
    }
  air.ForVoxels([&](std::uint32_t part) { return outer[part] != 0; },
                [&](std::size_t i, std::uint32_t) { state_[i] = kExterior; });
}

double VoxelField::Reach(const V3& from, const V3& dir, double limit) const {
  const double step = 0.25 * h_;
  double t = 0.0;
  while (t < limit) {
    const V3 p = from + (t + step) * dir;
    const V3 q = (p - origin_) / h_;
    if (q.x() < 0 || q.y() < 0 || q.z() < 0 || q.x() >= nx_ || q.y() >= ny_ || q.z() >= nz_) break;
    const auto c = Cell(p);
    if (!Solid(Index(c[0], c[1], c[2]))) break;
    t += step;
  }
  return std::min(t, limit);
}

double VoxelField::Thickness(const Segment& s, double limit) const {
  const V3 axis = s.b - s.a;
  const double length = axis.norm();
  if (!(length > h_)) return 0.0;
  const V3 u = axis / length;
  // Two directions across the segment.
  const V3 e1 = u.cross(std::fabs(u.z()) < 0.9 ? V3::UnitZ() : V3::UnitX()).normalized();
  const V3 e2 = u.cross(e1);
  constexpr int kAround = 8, kAlong = 5;
  double mean[kAlong];
  for (int k = 0; k < kAlong; ++k) {
    const V3 p = s.a + axis * (0.25 + 0.5 * k / (kAlong - 1));
    double sum = 0.0;
    for (int j = 0; j < kAround; ++j) {
      const double angle = 2.0 * M_PI * j / kAround;
      sum += Reach(p, std::cos(angle) * e1 + std::sin(angle) * e2, limit);
    }
    mean[k] = sum / kAround;
  }
  std::sort(mean, mean + kAlong);
  return mean[kAlong / 2];
}

bool VoxelField::Propagate(const std::vector<Segment>& segments, const std::vector<float>& range,
                           const std::function<bool(float)>& progress) {
  const std::size_t count = state_.size();
  const std::size_t slab = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);

  // Each voxel keeps its scaled distance and segment packed in one word
  // (distance bits high: distances are never negative, so the words order as
  // the distances do).
  auto pack = [](float d, int segment) {
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(d)) << 32 | static_cast<std::uint32_t>(segment);
  };
  auto distanceOf = [](std::uint64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32)); };
  const std::unique_ptr<std::uint64_t[]> packed(new std::uint64_t[count]);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    std::fill(packed.get() + r.begin(), packed.get() + r.end(), pack(std::numeric_limits<float>::infinity(), -1));
  });
  // Each segment's scale and how far (scaled) its region may grow.
  std::vector<float> scale(segments.size()), limit(segments.size());
  for (std::size_t k = 0; k < segments.size(); ++k) {
    scale[k] = static_cast<float>(std::max(1.0, segments[k].scale));
    limit[k] = range[static_cast<std::size_t>(segments[k].label)] * scale[k];
  }

  // Seeds: solid voxels around every segment, at their distance to it; a
  // bone outside the solid starts from the solid voxel nearest to it (the
  // first in index order of those equally near). The segments are measured
  // in parallel and their seeds laid down in segment order.
  struct Seed {
    std::uint32_t voxel;
    double distance;
  };
  std::vector<std::vector<Seed>> seedsOf(segments.size());
  tbb::parallel_for(std::size_t{0}, segments.size(), [&](std::size_t index) {
    const Segment& s = segments[index];
    const double sc = scale[index];
    std::vector<Seed>& out = seedsOf[index];
    const double len = (s.b - s.a).norm();
    const int n = std::clamp(static_cast<int>(std::ceil(len / (0.5 * h_))), 1, 1 << 16);
    for (int k = 0; k <= n; ++k) {
      const V3 p = s.a + (s.b - s.a) * (static_cast<double>(k) / n);
      ForBlock(Cell(p), [&](std::size_t i, int X, int Y, int Z) {
        if (Solid(i)) out.push_back({static_cast<std::uint32_t>(i), sc * SegmentDistance(Centre(X, Y, Z), s)});
      });
    }
    if (!out.empty()) return;
    // Slabs of z are searched from the nearest to the bone; one farther in z
    // than the best voxel so far holds none nearer.
    struct Best {
      double d = std::numeric_limits<double>::infinity();
      std::size_t i = std::numeric_limits<std::size_t>::max();
    } best;
    const double zLow = std::min(s.a.z(), s.b.z()), zHigh = std::max(s.a.z(), s.b.z());
    std::vector<std::pair<double, int>> slabs(static_cast<std::size_t>(nz_));
    for (int z = 0; z < nz_; ++z) {
      const double zc = origin_.z() + h_ * (z + 0.5);
      slabs[static_cast<std::size_t>(z)] = {std::max({0.0, zLow - zc, zc - zHigh}), z};
    }
    std::sort(slabs.begin(), slabs.end());
    for (const auto& [gap, z] : slabs) {
      if (gap - 1e-6 * h_ > best.d) break;
      for (int y = 0; y < ny_; ++y)
        for (int x = 0; x < nx_; ++x) {
          const std::size_t i = Index(x, y, z);
          if (!Solid(i)) continue;
          const double d = SegmentDistance(Centre(x, y, z), s);
          if (d < best.d || (d == best.d && i < best.i)) best = {d, i};
        }
    }
    if (best.i < count) out.push_back({static_cast<std::uint32_t>(best.i), sc * best.d});
  });
  if (!progress(0.05f)) return false;

  // The search keeps its front in buckets 0.9 voxels wide: every step is at
  // least one voxel long, so no voxel of a bucket can shorten another of the
  // same bucket (with room to spare for rounding). Words are lowered
  // atomically where two domains of the search meet: the shortest path wins
  // and, between paths of equal length, the lower segment, however the work
  // is spread.
  const double bucketWidth = 0.9 * h_;
  auto bucketOf = [&](float d) { return static_cast<std::size_t>(d / bucketWidth); };
  std::vector<std::pair<std::size_t, std::uint32_t>> seeds;
  for (std::size_t index = 0; index < segments.size(); ++index)
    for (const Seed& s : seedsOf[index])
      if (s.distance < distanceOf(packed[s.voxel])) {
        const float d = static_cast<float>(s.distance);
        packed[s.voxel] = pack(d, static_cast<int>(index));
        seeds.push_back({bucketOf(d), s.voxel});
      }
  std::vector<std::vector<Seed>>().swap(seedsOf);

  struct Step {
    std::ptrdiff_t offset;
    float length;
    int dz;
  };
  std::vector<Step> steps;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        steps.push_back({dx + static_cast<std::ptrdiff_t>(nx_) * (dy + static_cast<std::ptrdiff_t>(ny_) * dz),
                         static_cast<float>(h_ * std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz))), dz});
      }
  auto wordOf = [&](std::uint32_t i) { return std::atomic_ref<std::uint64_t>(packed[i]).load(std::memory_order_relaxed); };
  auto take = [&](std::uint32_t i, grid::FrontLane& lane) {
    const std::uint64_t mine = wordOf(i);
    const float d = distanceOf(mine);
    const int z = static_cast<int>(i / slab);
    const int segment = static_cast<int>(static_cast<std::uint32_t>(mine));
    const float reach = limit[static_cast<std::size_t>(segment)];
    const float stepScale = scale[static_cast<std::size_t>(segment)];
    for (const Step& s : steps) {
      const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + s.offset);
      const std::uint8_t st = state_[j];
      float cost;
      if (st == kSurface || st == kInterior)
        cost = s.length;
      else if (st == kPassableAir)
        cost = s.length * airPenalty_;
      else
        continue;
      const float nd = d + cost * stepScale;
      if (!(nd <= reach)) continue;
      const int zj = z + s.dz;
      if (lane.Lower(packed[j], pack(nd, segment), zj)) lane.Push(static_cast<std::uint32_t>(j), zj, bucketOf(nd));
    }
  };
  std::vector<std::uint8_t> taken(count, 0);
  if (!grid::SearchFronts(
          nz_, slab, seeds, [&](std::uint32_t i) { return bucketOf(distanceOf(wordOf(i))); }, take, taken,
          [&](float f) { return progress(0.05f + 0.95f * f); }))
    return false;
  distance_.resize(count);
  segment_.resize(count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      distance_[i] = distanceOf(packed[i]);
      segment_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed[i]));
    }
  });
  return progress(1.0f);
}

void VoxelField::Nearest(const V3& p, const std::vector<Segment>& segments, int& label, double& distance) const {
  double best = std::numeric_limits<double>::infinity();
  int bestSegment = -1;
  ForBlock(Cell(p), [&](std::size_t i, int X, int Y, int Z) {
    if (segment_[i] < 0) return;
    const double sc = std::max(1.0, segments[static_cast<std::size_t>(segment_[i])].scale);
    const double step = (p - Centre(X, Y, Z)).norm() * (Solid(i) ? 1.0 : airPenalty_);
    const double d = distance_[i] + sc * step;
    if (d < best) {
      best = d;
      bestSegment = segment_[i];
    }
  });
  if (bestSegment >= 0) {
    const Segment& s = segments[static_cast<std::size_t>(bestSegment)];
    label = s.label;
    distance = best / std::max(1.0, s.scale);
    return;
  }
  // Out of reach of every bone through the solid: the nearest bone in space.
  int bestLabel = -1;
  for (const Segment& s : segments) {
    const double d = SegmentDistance(p, s);
    if (d < best) {
      best = d;
      bestLabel = s.label;
    }
  }
  label = bestLabel;
  distance = best;
}

}  // namespace autorig::core::weights
