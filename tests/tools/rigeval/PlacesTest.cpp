// Where a joint sits along its segment and across the body's section, and
// the per-landmark sums over a set of characters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "Places.h"

namespace {

using autorig::core::Mesh;
using autorig::core::Model;
using autorig::core::Vec3;

// A closed box [lo, hi] of twelve triangles.
Mesh Box(Vec3 lo, Vec3 hi) {
  Mesh m;
  for (int k = 0; k < 8; ++k)
    m.positions.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
  const std::array<std::array<std::uint32_t, 4>, 6> faces = {
      {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}};
  for (const auto& f : faces) {
    m.triangles.push_back({f[0], f[1], f[2]});
    m.triangles.push_back({f[0], f[2], f[3]});
  }
  return m;
}

TEST(Places, AlongTheSegment) {
  const Vec3 a{0, 0, 2}, b{0, 0, 0};
  EXPECT_DOUBLE_EQ(rigeval::AlongSegment(a, b, {0, 0, 2}), 0.0);
  EXPECT_DOUBLE_EQ(rigeval::AlongSegment(a, b, {0.3f, -0.2f, 0.5f}), 0.75);  // off the line: its projection
  EXPECT_DOUBLE_EQ(rigeval::AlongSegment(a, b, {0, 0, 3}), -0.5);           // beyond the first end
  EXPECT_DOUBLE_EQ(rigeval::AlongSegment(a, a, {1, 1, 1}), 0.0);            // no segment
}

TEST(Places, AcrossTheSection) {
  // A leg-like box 0.2 wide (X), 0.4 deep (Y), standing 2 high; a second box
  // beside it does not change the section through the first.
  Model model;
  model.meshes.push_back(Box({-0.1f, -0.2f, 0.0f}, {0.1f, 0.2f, 2.0f}));
  model.meshes.push_back(Box({0.5f, -0.2f, 0.0f}, {0.7f, 0.2f, 2.0f}));
  struct Row {
    Vec3 p, axis;
    double depth, width;
  } rows[] = {
      {{0.0f, 0.0f, 1.0f}, {0, 0, -1}, 0.5, 0.5},
      {{0.05f, -0.1f, 1.0f}, {0, 0, -1}, 0.25, 0.75},  // forward (-Y) and to the left (+X)
      {{0.05f, -0.1f, 1.0f}, {0, 0, 1}, 0.25, 0.75},   // the axis's sense does not matter
      // A level limb along X: the section is vertical, front to back still Y,
      // and "width" runs from bottom to top.
      {{0.0f, 0.1f, 0.5f}, {1, 0, 0}, 0.75, 0.25},
  };
  for (const Row& r : rows) {
    const rigeval::SectionPlace s = rigeval::AcrossSection(model, r.p, r.axis);
    EXPECT_NEAR(s.depth, r.depth, 1e-6) << r.p.x << " " << r.p.y << " " << r.p.z;
    EXPECT_NEAR(s.width, r.width, 1e-6) << r.p.x << " " << r.p.y << " " << r.p.z;
  }
  // A point outside the solid: the side without a surface says so.
  const rigeval::SectionPlace out = rigeval::AcrossSection(model, {0.0f, -0.5f, 1.0f}, {0, 0, 1});
  EXPECT_LT(out.depth, 0.0);
}

TEST(Places, LandmarkSumsLargestFirst) {
  rigeval::LandmarkTally t;
  t.Add("a", "knee_L", 1.0);
  t.Add("b", "knee_L", 3.0);
  t.Add("a", "hip_L", 2.5);
  t.Add("b", "hip_L", 2.0);
  t.Add("a", "neck", 4.0);
  const auto rows = t.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].landmark, "hip_L");
  EXPECT_DOUBLE_EQ(rows[0].sum, 4.5);
  EXPECT_EQ(rows[0].characters, 2);
  EXPECT_EQ(rows[0].worstCharacter, "a");
  EXPECT_EQ(rows[1].landmark, "knee_L");  // 4.0, a tie with neck: name order
  EXPECT_EQ(rows[1].worstCharacter, "b");
  EXPECT_EQ(rows[2].landmark, "neck");
}

}  // namespace

namespace {

TEST(Places, FingerErrorsByKindAlongTheArtistsFingerAndFromTheWrist) {
  // The artist's index runs along +X from a wrist at the origin; ours has the
  // wrist 0.1 farther out. Height 10: errors in % are ten times the lengths.
  const std::map<std::string, Vec3> artist = {
      {"wrist_L", {0, 0, 0}},        {"finger2_1_L", {1, 0, 0}},   {"finger2_2_L", {2, 0, 0}},
      {"finger2_3_L", {3, 0, 0}},    {"finger1_1_L", {0.5f, 1, 0}}, {"finger1_2_L", {0.5f, 2, 0}},
      {"finger3_1_R", {-1, 0, 0}},   {"finger3_2_R", {-2, 0, 0}},  {"finger9_1_L", {0, 0, 0}},
      {"elbow_L", {-1, 0, 0}}};
  const std::map<std::string, Vec3> ours = {
      {"wrist_L", {0.1f, 0, 0}},        {"finger2_1_L", {1.1f, 0.2f, 0}}, {"finger2_2_L", {2, 0, 0}},
      {"finger2_3_L", {3, 0, 0.3f}},    {"finger1_1_L", {0.5f, 1, 0}},    {"finger3_1_R", {-1, 0, 0.5f}},
      {"finger9_1_L", {5, 5, 5}},       {"elbow_L", {4, 4, 4}}};
  rigeval::FingerKindTally tally;
  tally.Add(ours, artist, 10.0);
  const auto rows = tally.Rows();
  ASSERT_EQ(rows.size(), 4u);  // no "thumb_2": ours lacks it; no digit 9, no body landmark
  const auto& k1 = rows.at("finger_1");  // index knuckle (off by 0.1 along, 0.2 across) and a right knuckle 0.5 across
  EXPECT_EQ(k1.n, 2);
  EXPECT_NEAR(k1.error, (std::sqrt(0.05) * 10.0 + 5.0) / 2.0, 1e-5);
  EXPECT_NEAR(k1.along, 0.5, 1e-5);
  EXPECT_NEAR(k1.across, 3.5, 1e-5);
  EXPECT_NEAR(k1.fromWrist, 2.0, 1e-5);  // the right hand has no wrists: only the left knuckle counts
  EXPECT_NEAR(k1.alongFromWrist, 0.0, 1e-5);
  const auto& k2 = rows.at("finger_2");  // in place, so 0.1 short of where our wrist would carry it
  EXPECT_NEAR(k2.error, 0.0, 1e-6);
  EXPECT_NEAR(k2.fromWrist, 1.0, 1e-5);
  EXPECT_NEAR(k2.alongFromWrist, -1.0, 1e-5);
  const auto& k3 = rows.at("finger_3");  // the last joint is measured along the segment before it
  EXPECT_NEAR(k3.along, 0.0, 1e-5);
  EXPECT_NEAR(k3.across, 3.0, 1e-5);
  EXPECT_NEAR(rows.at("thumb_1").error, 0.0, 1e-6);
}

}  // namespace
