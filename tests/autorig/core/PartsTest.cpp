// Parts a downloaded model brings besides the character: a ground plane, a
// shadow disc or a pedestal under its feet. The body joints come out as on
// the character alone.
#include <gtest/gtest.h>

#include <string>

#include "JointTestModels.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"

namespace autorig::core {
namespace {

using testing::Distance;

constexpr const char* kMainJoints[] = {
    "HX_Base_Hip",       "HX_Base_NeckTwist01", "HX_Base_Head",       "HX_Base_L_Thigh",   "HX_Base_L_Calf",
    "HX_Base_L_Foot",    "HX_Base_L_ToeBase",   "HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_L_Hand",
    "HX_Base_R_Thigh",   "HX_Base_R_Calf",      "HX_Base_R_Foot",     "HX_Base_R_ToeBase", "HX_Base_R_Upperarm",
    "HX_Base_R_Forearm", "HX_Base_R_Hand"};

// Appends `part` to `into` as more triangles of the same mesh.
void Merge(Mesh& into, const Mesh& part) {
  const auto base = static_cast<std::uint32_t>(into.positions.size());
  into.positions.insert(into.positions.end(), part.positions.begin(), part.positions.end());
  for (const auto& t : part.triangles) into.triangles.push_back({base + t[0], base + t[1], base + t[2]});
}

struct FloorCase {
  const char* name;
  float top;        // the floor's top above the soles, shares of the height (above 0: the feet sink into it)
  float thickness;  // shares of the height
  float half;       // half its width and depth, shares of the height
  bool ownMesh;     // a mesh of its own, or more triangles of the body's mesh
};

class FloorPartTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorPartTest, BodyJointsAsWithoutIt) {
  const FloorCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = 30;
  p.targetVertices = 4000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton alone;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, alone, nullptr, &info), Status::Ok) << info.failure;

  Model model = m.model;
  const float top = c.top * H;
  const Mesh floor = testing::Box({-c.half * H, -c.half * H, top - c.thickness * H}, {c.half * H, c.half * H, top});
  if (c.ownMesh) model.meshes.push_back(floor);
  else Merge(model.meshes[0], floor);
  Skeleton s;
  ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : kMainJoints) {
    const int i = s.Find(j);
    EXPECT_LT(Distance(s.joints[static_cast<std::size_t>(i)].position, alone.joints[static_cast<std::size_t>(i)].position),
              0.005f * H)
        << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Floors, FloorPartTest,
                         ::testing::Values(FloorCase{"ground_plane", 0.0f, 0.004f, 0.7f, true},
                                           FloorCase{"pedestal_in_the_body_mesh", 0.0f, 0.06f, 0.25f, false},
                                           FloorCase{"feet_sunk_into_the_ground", 0.01f, 0.02f, 0.5f, true}),
                         [](const ::testing::TestParamInfo<FloorCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace autorig::core
