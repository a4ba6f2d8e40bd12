// Nearest bone of every point of a model, measured along paths inside the
// model's voxelised solid (see Weights.h).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace autorig::core::weights {

using V3 = Eigen::Vector3d;

// A piece of a bone; `label` is the joint that takes its weight, `range`
// how far along paths inside the model its region may reach. Where bones
// compete for a point, a path from the piece counts `scale` times its length
// (the distance reported is the length itself): the bone of a thin part
// counts more, so that a thick part's bone keeps the surface of its part
// against a thin bone whose end lies nearer (the side of a wide trunk
// against the root of an arm or a leg sunk into it).
struct Segment {
  V3 a, b;
  int label;
  double range = std::numeric_limits<double>::infinity();
  double scale = 1.0;
};

double SegmentDistance(const V3& p, const Segment& s);

class VoxelField {
 public:
  struct Params {
    int resolution = 224;     // voxels along the longest side of the box
    float airPenalty = 4.0f;  // cost of an air step against a solid step
  };

  // Voxelises the triangles and fills the enclosed volume. Answers false
  // when `progress` asks to stop.
  bool BuildSolid(const std::vector<V3>& positions, const std::vector<std::array<std::uint32_t, 3>>& triangles,
                  const V3& lo, const V3& hi, const Params& params, const std::function<bool(float)>& progress);

  // How far the solid reaches from `from` along the unit vector `dir`, at
  // most `limit`; 0 when `from` lies outside the solid.
  double Reach(const V3& from, const V3& dir, double limit) const;

  // How thick the solid is around a segment: over five points of its middle
  // half, the median of the mean reach across it in eight directions, each
  // at most `limit` (0 for a segment outside the solid or shorter than a
  // voxel).
  double Thickness(const Segment& s, double limit) const;

  // Multi-source geodesic distance from the segments through the solid and
  // the air near its surface; a region grows no further than `range` of its
  // label (indexed by Segment::label).
  bool Propagate(const std::vector<Segment>& segments, const std::vector<float>& range,
                 const std::function<bool(float)>& progress);

  // Label of the bone nearest to `p` (paths counted by their segments'
  // scales) and the length of the path to it.
  void Nearest(const V3& p, const std::vector<Segment>& segments, int& label, double& distance) const;

  double VoxelSize() const { return h_; }

 private:
  enum : std::uint8_t { kAir = 0, kSurface = 1, kBand = 2, kExterior = 3, kInterior = 4, kPassableAir = 5 };

  std::size_t Index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(nx_) * (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny_) * static_cast<std::size_t>(z));
  }
  bool Solid(std::size_t i) const { return state_[i] == kSurface || state_[i] == kInterior; }
  V3 Centre(int x, int y, int z) const { return origin_ + h_ * V3(x + 0.5, y + 0.5, z + 0.5); }
  std::array<int, 3> Cell(const V3& p) const;
  // Calls f(index, x, y, z) for each voxel of the 3x3x3 block around cell c
  // that lies in the grid.
  template <class F>
  void ForBlock(const std::array<int, 3>& c, F&& f) const {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int X = c[0] + dx, Y = c[1] + dy, Z = c[2] + dz;
          if (X < 0 || Y < 0 || Z < 0 || X >= nx_ || Y >= ny_ || Z >= nz_) continue;
          f(Index(X, Y, Z), X, Y, Z);
        }
  }
  // Indices of the voxels in state `which`, in index order.
  std::vector<std::uint32_t> Collect(std::uint8_t which) const;
  void FloodExterior();
  void FillEnclosed();

  double h_ = 1.0;
  V3 origin_ = V3::Zero();
  int nx_ = 0, ny_ = 0, nz_ = 0;
  float airPenalty_ = 4.0f;
  std::vector<std::uint8_t> state_;
  std::vector<float> distance_;        // scaled as the nearest segment's paths
  std::vector<std::int32_t> segment_;  // the nearest segment, -1 for none
};

}  // namespace autorig::core::weights
