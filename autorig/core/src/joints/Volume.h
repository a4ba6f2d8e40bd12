// A voxel volume of a model: the solid enclosed by the union of its meshes,
// robust to open surfaces, several overlapping meshes and stray triangles.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "autorig/core/Types.h"

namespace autorig::core::detail {

// All valid triangles of a model in one soup (indices checked, degenerate and
// non-finite triangles dropped).
struct Soup {
  std::vector<Eigen::Vector3f> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  Eigen::Vector3f lo = Eigen::Vector3f::Zero(), hi = Eigen::Vector3f::Zero();  // bounds of the used points
};

// Answers InvalidInput when the model holds no usable triangle.
Status GatherSoup(const Model& model, Soup& soup);

struct Volume {
  int nx = 0, ny = 0, nz = 0;
  float h = 1.0f;              // edge of a voxel
  Eigen::Vector3f origin = Eigen::Vector3f::Zero();  // world position of voxel (0,0,0)'s centre
  std::vector<std::uint8_t> inside;  // 1 inside the solid
  // 1 where the solid only fills a gap that open sheets surround but do not
  // close (ray votes where the outside reaches): under hair, a skirt or a
  // shell open at its ends, or inside a body whose surface has large holes.
  std::vector<std::uint8_t> open;
  std::vector<float> depth;    // distance to the nearest outside voxel, in voxels (0 outside)

  std::size_t Index(int x, int y, int z) const {
    return (static_cast<std::size_t>(z) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(y)) *
               static_cast<std::size_t>(nx) +
           static_cast<std::size_t>(x);
  }
  void Coords(std::size_t i, int& x, int& y, int& z) const {
    x = static_cast<int>(i % static_cast<std::size_t>(nx));
    y = static_cast<int>((i / static_cast<std::size_t>(nx)) % static_cast<std::size_t>(ny));
    z = static_cast<int>(i / (static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny)));
  }
  Eigen::Vector3f Center(std::size_t i) const {
    int x, y, z;
    Coords(i, x, y, z);
    return origin + h * Eigen::Vector3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  }
  std::size_t Size() const { return static_cast<std::size_t>(nx) * ny * nz; }
};

// Voxelises the solid of `soup` inside the box [lo, hi] (padded by two voxels)
// with voxels of edge h, keeps its largest connected part and computes the
// depth field. Answers false when the grid would be unreasonably large.
bool BuildVolume(const Soup& soup, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi, float h,
                 Volume& volume);

// The depth field of `volume` from its solid: each voxel's distance to the
// nearest outside voxel, in voxels.
void ComputeDepth(Volume& volume);

// Takes the voxels where `away` is set out of the solid of `volume` (one
// entry per voxel), keeps its largest connected part and computes the
// depth field again.
void CarveVolume(Volume& volume, const std::vector<std::uint8_t>& away);

// Geodesic distances (in voxels) inside the solid from voxel `source`, with the
// predecessor of each voxel on its shortest path (-1 for the source and for
// voxels not reached). Distances of unreached voxels are +infinity.
void Geodesic(const Volume& volume, std::size_t source, std::vector<float>& distance,
              std::vector<std::int32_t>& parent);

}  // namespace autorig::core::detail
