// The vegetation runtime's tree: SPT data kept as it was given, the compute
// step's size from the seed, and the strip geometry it answers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "qv/speedtree/SpeedTreeRT.h"

namespace {

using Vec = std::array<float, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A buffer from SaveTree belongs to the caller and goes back through DeleteBuffer, also when its
// length is 0.
TEST(SpeedTreeRuntime, DataIsKeptAsGiven) {
  CSpeedTreeRT fresh;
  // Starts at a nonzero value so that the 0 expected below proves SaveTree wrote it.
  unsigned int length = 7;
  unsigned char* empty = fresh.SaveTree(length, 0);
  ASSERT_NE(empty, nullptr) << "a tree without data writes the empty block";
  EXPECT_EQ(length, 0u);
  CSpeedTreeRT::DeleteBuffer(empty);

  // The leading zero and the bytes above 0x7F would expose any handling of the data as text.
  const std::vector<unsigned char> spt = {0, 1, 2, 0xFF, 0x80, 42};
  CSpeedTreeRT tree;
  ASSERT_TRUE(tree.LoadTree(spt.data(), static_cast<unsigned int>(spt.size())));
  unsigned char* out = tree.SaveTree(length, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(out, out + length), spt);
  CSpeedTreeRT::DeleteBuffer(out);
  auto copy = tree.Duplicate();
  ASSERT_NE(copy, nullptr);
  out = copy->SaveTree(length, 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + length), spt);
  CSpeedTreeRT::DeleteBuffer(out);
  EXPECT_NE(fresh.Duplicate(), nullptr) << "the empty block duplicates too";

  // A refused block leaves the tree without intact data.
  EXPECT_FALSE(tree.LoadTree(nullptr, 4));
  // This state differs from a tree that never had data: a fresh tree saves, duplicates and
  // computes, whereas after a refused load all three fail.
  EXPECT_FALSE(tree.HasIntactData());
  EXPECT_EQ(tree.SaveTree(length, 0), nullptr);
  EXPECT_EQ(tree.Duplicate(), nullptr);
  EXPECT_FALSE(tree.Compute(nullptr, 1, true));
}

TEST(SpeedTreeRuntime, SizeFromSeedAndVariance) {
  CSpeedTreeRT tree;
  ASSERT_TRUE(tree.Compute(nullptr, 1, true));
  EXPECT_EQ(tree.GetHeight(), 10.0f) << "the runtime's own size";
  float box[6];
  tree.GetBoundingBox(box);
  // Minimum corner first, then maximum, with z running up from the ground at 0 to the height of
  // 10.
  EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-2.5f, -2.5f, 0, 2.5f, 2.5f, 10}));
  tree.SetTreeSize(20.0f, 4.0f);
  // seed 1: x = 2745024, r = 41 -> u = 41 / 32767 * 2 - 1.
  ASSERT_TRUE(tree.Compute(nullptr, 1, true));
  // The seed's value u lies near -1, so the height falls near the low end: 20 - 4 * 0.9975 is
  // about 16.01.
  EXPECT_FLOAT_EQ(tree.GetHeight(), 20.0f + 4.0f * (41.0f / 32767.0f * 2.0f - 1.0f));
  const float first = tree.GetHeight();
  ASSERT_TRUE(tree.Compute(nullptr, 1, true));
  EXPECT_EQ(tree.GetHeight(), first) << "the same seed, the same tree";
  ASSERT_TRUE(tree.Compute(nullptr, 12345, true));
  EXPECT_NE(tree.GetHeight(), first);
  EXPECT_GE(tree.GetHeight(), 16.0f);
  EXPECT_LE(tree.GetHeight(), 24.0f);
  // No height, or a transform: refused, the last tree kept.
  const float kept = tree.GetHeight();
  tree.SetTreeSize(0.0f, 0.0f);
  EXPECT_FALSE(tree.Compute(nullptr, 1, true));
  // A valid height again, so the matrix alone can cause the next refusal; even an identity
  // transform is not accepted. GetHeight still answers the last computed height, as a new size
  // takes effect only with a successful Compute.
  tree.SetTreeSize(5.0f, 0.0f);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(tree.Compute(identity, 1, true));
  EXPECT_EQ(tree.GetHeight(), kept);
}

// Every triangle of every strip, in the strips' alternating order, faces
// away from the trunk axis and lies inside the bounding box.
TEST(SpeedTreeRuntime, StripsFaceOutwards) {
  CSpeedTreeRT tree;
  CSpeedTreeRT::SGeometry none;
  tree.GetGeometry(none, CSpeedTreeRT::GEOMETRY_BRANCHES);
  EXPECT_TRUE(none.Lods.empty()) << "nothing before a compute";
  ASSERT_TRUE(tree.Compute(nullptr, 3, true));
  // Expected counts for one geometry kind: detail levels, vertices shared by all levels, and
  // strips in the last level.
  struct Expect {
    unsigned int which;
    std::size_t lods, vertices, lastStrips;
  } kinds[] = {{CSpeedTreeRT::GEOMETRY_BRANCHES, 2, 8, 2}, {CSpeedTreeRT::GEOMETRY_FRONDS, 1, 16, 4}};
  for (const Expect& e : kinds) {
    CSpeedTreeRT::SGeometry g;
    tree.GetGeometry(g, e.which);
    ASSERT_EQ(g.Lods.size(), e.lods) << e.which;
    ASSERT_EQ(g.Positions.size(), 3 * e.vertices);
    EXPECT_EQ(g.Lods.back().size(), e.lastStrips);
    for (const auto& level : g.Lods) {
      std::size_t triangles = 0;
      for (const std::vector<int>& strip : level)
        for (std::size_t i = 0; i + 2 < strip.size(); ++i, ++triangles) {
          Vec v[3];
          for (int k = 0; k < 3; ++k) {
            const int at = strip[i + k];
            // A negative index becomes a huge value in the cast and fails here too, before it can
            // be used to read Positions.
            ASSERT_LT(static_cast<std::size_t>(at), e.vertices);
            v[k] = {g.Positions[3 * at], g.Positions[3 * at + 1], g.Positions[3 * at + 2]};
            EXPECT_LE(std::fabs(v[k][0]), 2.5f);
            EXPECT_LE(std::fabs(v[k][1]), 2.5f);
          }
          // Winding flips with each step along a strip, so the first two corners are swapped on
          // even triangles. Triangle 0 is read as v1, v0, v2 and triangle 1 as v0, v1, v2; without
          // the swap, neighbouring normals would point opposite ways.
          const Vec a = i % 2 ? v[0] : v[1], b = i % 2 ? v[1] : v[0], c = v[2];
          const Vec n = Cross(Sub(b, a), Sub(c, a));
          // With z set to 0 this is the horizontal direction from the trunk axis to the triangle,
          // so a positive dot product means the normal points away from the trunk.
          const Vec centre = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, 0.0f};
          EXPECT_GT(Dot(n, centre), 0.0f) << e.which << " triangle " << triangles;
          EXPECT_EQ(n[2], 0.0f) << "upright faces";
        }
      // A strip of n indices gives n - 2 triangles, so the total must stay 8 however a level is
      // split: two strips of 6 indices give 2 * 4.
      EXPECT_EQ(triangles, 8u);
    }
  }
}

}  // namespace
