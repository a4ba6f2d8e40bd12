// The voxel solid of the weights: a body of open pieces is filled across its
// hollow, and the gaps between its limbs stay outside.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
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

}  // namespace
}  // namespace autorig::core::weights
