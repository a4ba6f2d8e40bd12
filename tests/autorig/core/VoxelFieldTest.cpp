// The voxel solid of the weights: a body of open pieces is filled across its
// hollow, and the gaps between its limbs stay outside; paths through it find
// the nearest bone by its scaled length, the same on any number of threads.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "weights/VoxelField.h"

namespace autorig::core::weights {
namespace {

struct Surface {
  std::vector<V3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// An open tube (no caps) of `radius` around the vertical line through
// (x, y), from z0 to z1; with `top`, a disc closes its upper end.
void AddTube(Surface& s, double x, double y, double radius, double z0, double z1, bool top) {
  constexpr int kSides = 24, kRings = 12;
  const auto first = static_cast<std::uint32_t>(s.positions.size());
  for (int r = 0; r <= kRings; ++r)
    for (int k = 0; k < kSides; ++k) {
      const double a = 2.0 * M_PI * k / kSides;
      s.positions.emplace_back(x + radius * std::cos(a), y + radius * std::sin(a), z0 + (z1 - z0) * r / kRings);
    }
  auto at = [&](int r, int k) { return first + static_cast<std::uint32_t>(r * kSides + k % kSides); };
  for (int r = 0; r < kRings; ++r)
    for (int k = 0; k < kSides; ++k) {
      s.triangles.push_back({at(r, k), at(r, k + 1), at(r + 1, k + 1)});
      s.triangles.push_back({at(r, k), at(r + 1, k + 1), at(r + 1, k)});
    }
  if (!top) return;
  const auto centre = static_cast<std::uint32_t>(s.positions.size());
  s.positions.emplace_back(x, y, z1);
  for (int k = 0; k < kSides; ++k) s.triangles.push_back({centre, at(kRings, k), at(kRings, k + 1)});
}

TEST(VoxelFieldSolid, FillsTheHollowOfOpenPiecesAndKeepsTheGapsBetweenLimbs) {
  // A trunk open below (where the legs go in), on two open legs apart.
  Surface s;
  AddTube(s, 0.0, 0.0, 0.5, 1.0, 2.0, true);
  AddTube(s, -0.3, 0.0, 0.15, 0.0, 1.1, false);
  AddTube(s, 0.3, 0.0, 0.15, 0.0, 1.1, false);
  VoxelField field;
  ASSERT_TRUE(field.BuildSolid(s.positions, s.triangles, V3(-0.5, -0.5, 0.0), V3(0.5, 0.5, 2.0), {96, 4.0f},
                               [](float) { return true; }));
  const double h = field.VoxelSize();
  // Inside the trunk: the solid reaches from the axis to the wall.
  EXPECT_NEAR(field.Reach(V3(0.0, 0.0, 1.5), V3::UnitX(), 2.0), 0.5, 2.0 * h);
  EXPECT_NEAR(field.Reach(V3(0.0, 0.0, 1.5), -V3::UnitY(), 2.0), 0.5, 2.0 * h);
  // Inside a leg, walled by the trunk above.
  EXPECT_NEAR(field.Reach(V3(0.3, 0.0, 0.5), V3::UnitX(), 2.0), 0.15, 2.0 * h);
  // Between the legs, and beside the trunk, is outside.
  EXPECT_EQ(field.Reach(V3(0.0, 0.0, 0.5), V3::UnitX(), 2.0), 0.0);
  EXPECT_EQ(field.Reach(V3(0.0, 0.0, 0.2), V3::UnitZ(), 2.0), 0.0);
  // A tube open at both ends walls nothing in.
  Surface open;
  AddTube(open, 0.0, 0.0, 0.5, 0.0, 2.0, false);
  VoxelField pipe;
  ASSERT_TRUE(pipe.BuildSolid(open.positions, open.triangles, V3(-0.5, -0.5, 0.0), V3(0.5, 0.5, 2.0), {96, 4.0f},
                              [](float) { return true; }));
  EXPECT_EQ(pipe.Reach(V3(0.0, 0.0, 1.0), V3::UnitX(), 2.0), 0.0);
}

// A closed box from lo to hi.
void AddBox(Surface& s, const V3& lo, const V3& hi) {
  const auto first = static_cast<std::uint32_t>(s.positions.size());
  for (int k = 0; k < 8; ++k)
    s.positions.emplace_back(k & 1 ? hi.x() : lo.x(), k & 2 ? hi.y() : lo.y(), k & 4 ? hi.z() : lo.z());
  // Two triangles per face, by the corners' bits.
  static constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : kFaces) {
    s.triangles.push_back({first + f[0], first + f[1], first + f[2]});
    s.triangles.push_back({first + f[0], first + f[2], first + f[3]});
  }
}

struct Reading {
  int label;
  double distance;
};

// An arch: two pillars joined across their tops, a bone at the foot of each;
// the right one's paths count three times their length. Readings up the
// right pillar, on `threads` workers.
std::vector<Reading> ArchReadings(int threads, double& voxel) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  Surface s;
  AddBox(s, V3(-0.5, -0.1, 0.0), V3(-0.3, 0.1, 2.0));
  AddBox(s, V3(0.3, -0.1, 0.0), V3(0.5, 0.1, 2.0));
  AddBox(s, V3(-0.5, -0.1, 1.8), V3(0.5, 0.1, 2.0));
  VoxelField field;
  EXPECT_TRUE(field.BuildSolid(s.positions, s.triangles, V3(-0.5, -0.1, 0.0), V3(0.5, 0.1, 2.0), {120, 4.0f},
                               [](float) { return true; }));
  voxel = field.VoxelSize();
  std::vector<Segment> bones = {{V3(-0.4, 0.0, 0.1), V3(-0.4, 0.0, 0.2), 0},
                                {V3(0.4, 0.0, 0.1), V3(0.4, 0.0, 0.2), 1, std::numeric_limits<double>::infinity(), 3.0}};
  EXPECT_TRUE(field.Propagate(bones, {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
                              [](float) { return true; }));
  std::vector<Reading> out;
  for (int k = 0; k <= 34; ++k) {
    Reading r{};
    field.Nearest(V3(0.4, 0.0, 0.2 + 0.05 * k), bones, r.label, r.distance);
    out.push_back(r);
  }
  return out;
}

TEST(VoxelFieldPaths, NearestBoneByScaledPathLengthOverAnArchAndTheSameOnAnyThreads) {
  double h = 0;
  const std::vector<Reading> one = ArchReadings(1, h);
  for (std::size_t k = 0; k < one.size(); ++k) {
    const double z = 0.2 + 0.05 * static_cast<double>(k);
    // Over the arch from the left bone, round the inner corners of the
    // arch; from the right bone straight up, counted three times.
    const V3 bone(-0.4, 0.0, 0.2), inLeft(-0.3, 0.0, 1.8), inRight(0.3, 0.0, 1.8), at(0.4, 0.0, z);
    const double overTheArch = (inLeft - bone).norm() + 0.6 + (at - inRight).norm(), straightUp = z - 0.2;
    if (3.0 * straightUp < overTheArch - 12 * h) {
      EXPECT_EQ(one[k].label, 1) << z;
      EXPECT_NEAR(one[k].distance, straightUp, 2 * h) << z;
    } else if (3.0 * straightUp > overTheArch + 12 * h) {
      EXPECT_EQ(one[k].label, 0) << z;
      EXPECT_NEAR(one[k].distance, overTheArch, 0.03 * overTheArch + 2 * h) << z;
    }
  }
  // The work spread otherwise gives the same bits.
  for (int threads : {2, 8}) {
    const std::vector<Reading> many = ArchReadings(threads, h);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t k = 0; k < one.size(); ++k) {
      EXPECT_EQ(many[k].label, one[k].label) << threads << " threads, reading " << k;
      EXPECT_EQ(many[k].distance, one[k].distance) << threads << " threads, reading " << k;
    }
  }
}

}  // namespace
}  // namespace autorig::core::weights
