// Parts a downloaded model brings besides the character: a ground plane, a
// shadow disc or a pedestal under its feet, a weapon in a hand. The body
// joints come out as on the character alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "JointTestModels.h"
#include "autorig/core/Fingers.h"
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

// A mannequin of the usual build with its arms lowered by `armAngle`.
mannequin::Mannequin Body(double armAngle) {
  mannequin::Params p;
  p.armAngleDeg = armAngle;
  p.targetVertices = 4000;
  return mannequin::Generate(p);
}

// The body joints of `model` (the mannequin with a part added) lie where the
// mannequin alone has them.
void ExpectJointsAsAlone(const mannequin::Mannequin& m, const Model& model) {
  const float H = static_cast<float>(m.height);
  Skeleton alone, s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, alone, nullptr, &info), Status::Ok) << info.failure;
  ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : kMainJoints) {
    const auto i = static_cast<std::size_t>(s.Find(j));
    EXPECT_LT(Distance(s.joints[i].position, alone.joints[i].position), 0.005f * H) << j;
  }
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
  const mannequin::Mannequin m = Body(30);
  const float H = static_cast<float>(m.height);
  Model model = m.model;
  const float top = c.top * H;
  const Mesh floor = testing::Box({-c.half * H, -c.half * H, top - c.thickness * H}, {c.half * H, c.half * H, top});
  if (c.ownMesh) model.meshes.push_back(floor);
  else Merge(model.meshes[0], floor);
  ExpectJointsAsAlone(m, model);
}

INSTANTIATE_TEST_SUITE_P(Floors, FloorPartTest,
                         ::testing::Values(FloorCase{"ground_plane", 0.0f, 0.004f, 0.7f, true},
                                           FloorCase{"pedestal_in_the_body_mesh", 0.0f, 0.06f, 0.25f, false},
                                           FloorCase{"feet_sunk_into_the_ground", 0.01f, 0.02f, 0.5f, true}),
                         [](const ::testing::TestParamInfo<FloorCase>& i) { return std::string(i.param.name); });

// A sword held in a hanging hand reaches down near the floor: it stands out
// as a third leg and hides the hand it hangs from. The body is rigged as
// without it, not refused.
TEST(HeldProp, SwordHangingFromTheHandIsLeftOut) {
  const mannequin::Mannequin m = Body(45);
  const float H = static_cast<float>(m.height);
  const Vec3 grip = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find("HX_Base_R_Mid1"))].position;
  Model model = m.model;
  model.meshes.push_back(testing::Box({grip.x - 0.006f * H, grip.y - 0.04f * H, grip.z - 0.5f * H},
                                      {grip.x + 0.006f * H, grip.y, grip.z + 0.06f * H}));
  ExpectJointsAsAlone(m, model);
}

// Props held or worn, as the generator makes them: each is left out (the body
// joints as on the mannequin without it) or, where the body can no longer be
// told from it, refused with a reason. A tail is part of the body's mesh and
// so of its solid: the joints stay within a bound of the body without it.
struct PropCase {
  const char* name;
  mannequin::Prop prop;
  double armAngle;
  float bound;  // share of the height
  int vertices = 3000;
};

class HeldPropTest : public ::testing::TestWithParam<PropCase> {};

TEST_P(HeldPropTest, BodyJointsAsWithoutIt) {
  const PropCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = c.armAngle;
  p.targetVertices = c.vertices;
  const mannequin::Mannequin alone = mannequin::Generate(p);
  p.prop = c.prop;
  const mannequin::Mannequin with = mannequin::Generate(p);
  ASSERT_EQ(with.height, alone.height);
  const float H = static_cast<float>(alone.height);
  Skeleton bare, s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(alone.model, bare, nullptr, &info), Status::Ok) << info.failure;
  ASSERT_EQ(EvaluateBodyJoints(with.model, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : kMainJoints) {
    const auto i = static_cast<std::size_t>(s.Find(j));
    EXPECT_LT(Distance(s.joints[i].position, bare.joints[i].position), c.bound * H) << j;
  }
  // A grip through the fist or a shield over the hand are no fingers.
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(alone.model, bare, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  ASSERT_EQ(EvaluateFingerJoints(with.model, s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  for (const Hand side : {Hand::Left, Hand::Right})
    for (int f = 0; f < 5; ++f)
      for (int k = 1; k <= 3; ++k) {
        const std::string name = FingerBoneName(side, f, k);
        const auto i = static_cast<std::size_t>(s.Find(name));
        EXPECT_LT(Distance(s.joints[i].position, bare.joints[i].position), c.bound * H) << name;
      }
}

INSTANTIATE_TEST_SUITE_P(Props, HeldPropTest,
                         ::testing::Values(PropCase{"sword_t_pose", mannequin::Prop::Sword, 0, 0.005f},
                                           PropCase{"sword_a_pose", mannequin::Prop::Sword, 30, 0.005f},
                                           PropCase{"shield_t_pose", mannequin::Prop::Shield, 0, 0.005f},
                                           PropCase{"shield_a_pose", mannequin::Prop::Shield, 45, 0.005f},
                                           PropCase{"wings_a_pose", mannequin::Prop::Wings, 45, 0.005f},
                                           PropCase{"wings_t_pose", mannequin::Prop::Wings, 0, 0.005f},
                                           // Low-poly wings spread up and back in a V: flat each, not as a pair.
                                           PropCase{"wings_low_poly_a_pose", mannequin::Prop::Wings, 45, 0.005f, 1200},
                                           PropCase{"wings_low_poly_arms_down", mannequin::Prop::Wings, 30, 0.005f, 900},
                                           PropCase{"staff_a_pose", mannequin::Prop::Staff, 45, 0.005f},
                                           PropCase{"staff_t_pose", mannequin::Prop::Staff, 0, 0.005f}),
                         [](const ::testing::TestParamInfo<PropCase>& i) { return std::string(i.param.name); });

// A tail of the body's own mesh, from the small of the back down behind the
// heels, is cut from the solid whole, not only the shell its path runs along:
// its sections took the hips back and down by 3 % of the height. What is
// left of its root behind the buttocks is no trunk: not the narrow waist of a
// long skirt over the legs (the hips 40 % of the height low), nor the
// pelvis's back of a bulky body (the hips 15 % behind).
struct TailCase {
  const char* name;
  double arms, bulk;
  bool skirt;
  float bound;  // share of the height
};

class TailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailTest, TailOfTheBodysMeshLeavesTheHipsOverTheLegs) {
  const TailCase& r = GetParam();
  mannequin::Params p;
  p.armAngleDeg = r.arms;
  p.bulk = r.bulk;
  p.skirt = r.skirt;
  p.targetVertices = 3000;
  p.prop = mannequin::Prop::Tail;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : kMainJoints) {
    const Vec3 want = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(j))].position;
    EXPECT_LT(Distance(s.joints[static_cast<std::size_t>(s.Find(j))].position, want), r.bound * H) << j;
  }
}

INSTANTIATE_TEST_SUITE_P(HeldProp, TailTest,
                         ::testing::Values(TailCase{"t_pose", 0, 1, false, 0.025f}, TailCase{"a_pose", 45, 1, false, 0.025f},
                                           TailCase{"skirt", 45, 1, true, 0.03f},
                                           TailCase{"skirt_t_pose", 0, 1, true, 0.04f},
                                           TailCase{"bulky", 0, 1.7, false, 0.05f}),
                         [](const ::testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

// Cases of the mixed sweep with a tail, whose root behind the buttocks is
// no leg and no hem once the tail is cut. Case 193 (1675 vertices): the
// root deepens where the legs join, and taken for a skirt's hem by the
// join's whole depth it put the hips 10 % of the height off (2.1 % measured
// by the depth that a quarter of the join's columns reach). Case 262 at
// 3000 vertices: a sliver of the root behind a leg, just above where the
// legs touch, was taken for that leg parting again, the thighs 5 % off
// (2.1 % when a sliver behind the leg is left out).
struct TailRootCase {
  const char* name;
  std::uint32_t index;
  float bound;  // % of the height
};

class TailRootTest : public ::testing::TestWithParam<TailRootCase> {};

TEST_P(TailRootTest, IsNoLegAndNoHem) {
  const TailRootCase& c = GetParam();
  const mannequin::Params p = mannequin::SweepParams(c.index, 3000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.prop, mannequin::Prop::Tail) << "the mixed sweep's case " << c.index << " has no tail any longer";
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}) {
    const Vec3 want = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(j))].position;
    EXPECT_LT(100.0f * Distance(s.joints[static_cast<std::size_t>(s.Find(j))].position, want) / H, c.bound) << j;
  }
}

INSTANTIATE_TEST_SUITE_P(HeldProp, TailRootTest,
                         ::testing::Values(TailRootCase{"hem_depth_mixed_193", 193, 3.0f},
                                           TailRootCase{"leg_sliver_mixed_262", 262, 3.0f}),
                         [](const ::testing::TestParamInfo<TailRootCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace autorig::core
