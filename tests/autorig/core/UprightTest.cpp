// Models tipped a few degrees off the up axis (exported leaning, axes
// converted a little wrong): the rig finds the floor from the soles, stands
// the body upright, places the joints as on the upright body and tips them
// back. Upright bodies are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "JointTestModels.h"
#include "autorig/core/Fingers.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qvtest/Needs.h"

namespace autorig::core {
namespace {

using testing::Distance;

constexpr float kPi = 3.14159265358979f;

// `p` tipped by `forward` degrees about the X axis (the top towards -Y) and
// then by `sideways` degrees about the Y axis (the top towards +X).
Vec3 Tipped(const Vec3& p, float forward, float sideways) {
  const float a = forward * kPi / 180.0f, b = sideways * kPi / 180.0f;
  const float y = p.y * std::cos(a) - p.z * std::sin(a), z = p.y * std::sin(a) + p.z * std::cos(a);
  return {p.x * std::cos(b) + z * std::sin(b), y, -p.x * std::sin(b) + z * std::cos(b)};
}

Model TippedModel(const Model& m, float forward, float sideways) {
  Model out = m;
  for (Mesh& mesh : out.meshes)
    for (Vec3& q : mesh.positions) q = Tipped(q, forward, sideways);
  return out;
}

float TiltDeg(const Vec3& up) { return std::acos(std::clamp(up.z, -1.0f, 1.0f)) * 180.0f / kPi; }

constexpr const char* kMainJoints[] = {
    "HX_Base_Hip",       "HX_Base_Waist",     "HX_Base_Spine01",    "HX_Base_Spine02",   "HX_Base_NeckTwist01",
    "HX_Base_Head",      "HX_Base_L_Thigh",   "HX_Base_L_Calf",     "HX_Base_L_Foot",    "HX_Base_L_ToeBase",
    "HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_L_Hand",    "HX_Base_R_Thigh",   "HX_Base_R_Calf",
    "HX_Base_R_Foot",    "HX_Base_R_ToeBase", "HX_Base_R_Upperarm", "HX_Base_R_Forearm", "HX_Base_R_Hand"};

// The worst distance (share of `height`) between the main joints of
// `tipped` and those of `upright` tipped alike, and which joint it is.
float WorstAgainstTipped(const Skeleton& tipped, const Skeleton& upright, float forward, float sideways, float height,
                         std::string& which) {
  float worst = 0.0f;
  for (const char* name : kMainJoints) {
    const auto i = static_cast<std::size_t>(upright.Find(name));
    const float d = Distance(tipped.joints[i].position, Tipped(upright.joints[i].position, forward, sideways)) / height;
    if (d > worst) worst = d, which = name;
  }
  return worst;
}

struct TipCase {
  const char* name;
  double armAngle;
  float forward, sideways;  // degrees
  bool groundPlane;         // a ground plate under the feet, tipped with them
};

class UprightTest : public ::testing::TestWithParam<TipCase> {};

// Every joint of the tipped body lies where the upright body has it, tipped,
// or no farther from the generator's own joint than the upright body's is
// (stood on its rounded soles a little off the upright pose, a T pose's
// wrist cut may leave out the thumb the upright one takes in); the tilt
// found is told in BodyInfo.
TEST_P(UprightTest, TippedBodyGetsTheTippedJoints) {
  const TipCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = c.armAngle;
  p.targetVertices = 4000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Model model = m.model;
  if (c.groundPlane) model.meshes.push_back(testing::Box({-0.6f * H, -0.6f * H, -0.004f * H}, {0.6f * H, 0.6f * H, 0}));
  Skeleton upright, tipped;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(model, upright, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_EQ(TiltDeg(info.up), 0.0f) << "an upright body is rigged as it is";
  ASSERT_EQ(EvaluateBodyJoints(TippedModel(model, c.forward, c.sideways), tipped, nullptr, &info), Status::Ok)
      << info.failure;
  // (Within the least tilt the rig stands a body up from: the rounded soles
  // of an upright mannequin tell their floor to a degree or so.)
  EXPECT_NEAR(TiltDeg(info.up), std::hypot(c.forward, c.sideways), 1.2f);
  for (const char* name : kMainJoints) {
    const auto i = static_cast<std::size_t>(upright.Find(name));
    const auto r = static_cast<std::size_t>(m.skeleton.Find(name));
    const Vec3 truth = m.skeleton.joints[r].position;
    const float off = Distance(tipped.joints[i].position, Tipped(upright.joints[i].position, c.forward, c.sideways));
    const float fromTruth = Distance(tipped.joints[i].position, Tipped(truth, c.forward, c.sideways));
    if (off >= 0.015f * H) {
      EXPECT_LE(fromTruth, Distance(upright.joints[i].position, truth)) << name;
    }
  }
  // The secondary bones placed again from the measures found, as the module
  // does after the fingers, land where the evaluation put them.
  Skeleton again = tipped;
  PlaceSecondaryBones(again, info);
  for (std::size_t i = 0; i < again.joints.size(); ++i)
    EXPECT_LT(Distance(again.joints[i].position, tipped.joints[i].position), 1e-4f * H) << again.joints[i].name;
}

INSTANTIATE_TEST_SUITE_P(Tips, UprightTest,
                         ::testing::Values(TipCase{"forward_5", 45, 5, 0, false}, TipCase{"t_pose_back_8", 0, -8, 0, false},
                                           TipCase{"sideways_4", 30, 0, 4, false},
                                           TipCase{"forward_12_sideways_5", 45, 12, 5, false},
                                           TipCase{"on_a_ground_plate_forward_6", 30, 6, 0, true},
                                           // Two degrees: the level plane still touches heels and toes.
                                           TipCase{"forward_2", 30, 2, 0, false},
                                           // Sideways, a T pose's arms reach far lower on one side
                                           // than the body's middle.
                                           TipCase{"t_pose_left_15", 0, 0, 15, false},
                                           TipCase{"t_pose_right_back_14_14", 0, -14, -14, false},
                                           TipCase{"back_20", 45, -20, 0, false},
                                           TipCase{"right_20", 30, 0, -20, false}),
                         [](const ::testing::TestParamInfo<TipCase>& i) { return std::string(i.param.name); });

// Two feet set apart front to back in a long stride leave a footprint only
// a foot's width across the line between them. The front foot lifted a
// little off the floor by bent knees (a thigh longer than the shin carries
// it higher), or soles rounded by few vertices, left the most contact on a
// plane tipped 3-6 degrees across that line, onto the edges of both soles,
// and the upright body was stood on it: its legs took the arms' place
// (case 4837, the feet 50 % off) or its neck and head leant off. No tip is
// read across such a footprint: the body is rigged as it stands.
// (Cases of the arms-down range, strides of 27-28 degrees: 4837 with
// pouches, knees bent 22 degrees, 1468 vertices; 5428 with wings, knees
// bent 17 degrees; 4856 under a hat, 991 vertices; 4873 armoured, 737
// vertices.)
struct LiftedFootCase {
  std::uint32_t c;
  float headBound;  // % of the height, for the head and the neck
};

class LiftedFrontFootTest : public ::testing::TestWithParam<LiftedFootCase> {};

TEST_P(LiftedFrontFootTest, LeavesTheBodyUpright) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().c, 6000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GT(p.strideDeg, 20.0);
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_EQ(TiltDeg(info.up), 0.0f);
  const float H = static_cast<float>(m.height), b = GetParam().headBound;
  for (const auto& [name, bound] : {std::pair{"HX_Base_Head", b}, std::pair{"HX_Base_NeckTwist01", b},
                                    std::pair{"HX_Base_L_Foot", 2.5f}, std::pair{"HX_Base_R_Foot", 2.5f}}) {
    const Vec3 at = s.joints[static_cast<std::size_t>(s.Find(name))].position;
    const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(name))].position;
    EXPECT_LE(100.0f * Distance(at, truth) / H, bound) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, LiftedFrontFootTest,
                         ::testing::Values(LiftedFootCase{4837, 2.0f}, LiftedFootCase{5428, 2.0f},
                                           LiftedFootCase{4856, 1.5f}, LiftedFootCase{4873, 2.5f}),
                         [](const ::testing::TestParamInfo<LiftedFootCase>& i) {
                           return "case_" + std::to_string(i.param.c);
                         });

// A body in a long stride with both feet on the floor, tipped along the
// line between its feet: the span between the feet tells that tip, narrow
// as the footprint is across it, and the body is stood up on it.
TEST(Upright, StrideTippedAlongTheFeetIsStoodUp) {
  mannequin::Params p;
  p.armAngleDeg = 45.0;
  p.strideDeg = 25.0;
  p.targetVertices = 4000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(TippedModel(m.model, 6.0f, 0.0f), s, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_NEAR(TiltDeg(info.up), 6.0f, 1.2f);
}

// The finger joints of a tipped body are found as on the body stood up
// (their measures are shares of the standing height, not of the tipped
// model's extent along Z): they land where the upright body's are, tipped,
// and the body joints are left as they were.
// Tipped forward, tipped sideways (degrees).
class TippedHandsTest : public ::testing::TestWithParam<std::pair<float, float>> {};

TEST_P(TippedHandsTest, GetTheTippedFingers) {
  const auto [forward, sideways] = GetParam();
  mannequin::Params p;
  p.armAngleDeg = 0.0;
  p.targetVertices = 8000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton upright, tipped;
  std::string why;
  ASSERT_EQ(EvaluateBodyJoints(m.model, upright), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, upright, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  const Model model = TippedModel(m.model, forward, sideways);
  ASSERT_EQ(EvaluateBodyJoints(model, tipped), Status::Ok);
  const Skeleton body = tipped;
  ASSERT_EQ(EvaluateFingerJoints(model, tipped, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  float worst = 0.0f;
  std::string which;
  for (std::size_t i = 0; i < tipped.joints.size(); ++i) {
    const std::string& name = tipped.joints[i].name;
    const bool finger = name.find("Thumb") != std::string::npos || name.find("Index") != std::string::npos ||
                        name.find("Mid") != std::string::npos || name.find("Ring") != std::string::npos ||
                        name.find("Pinky") != std::string::npos;
    if (!finger) {
      EXPECT_EQ(Distance(tipped.joints[i].position, body.joints[i].position), 0.0f) << name;
      continue;
    }
    const float d = Distance(tipped.joints[i].position, Tipped(upright.joints[i].position, forward, sideways)) / H;
    if (d > worst) worst = d, which = name;
  }
  EXPECT_LT(worst, 0.004f) << which;
}

INSTANTIATE_TEST_SUITE_P(Tips, TippedHandsTest, ::testing::Values(std::pair{0.0f, 15.0f}, std::pair{-12.0f, -10.0f}));

// A hand of three fingers has no ring finger and no little finger: their
// joints sit at its hand joint, exactly, on a tipped model too (so that
// they read as absent) (a small
// one far from the origin, where a rounding away is many times the
// model's own precision).
TEST(Upright, FingersAHandLacksStayAtItsHandJointWhenTipped) {
  mannequin::Params p;
  p.armAngleDeg = 30.0;
  p.fingersLeft = p.fingersRight = 3;
  p.targetVertices = 6000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  // A hundredth of the size, leant 12 degrees towards the front-left,
  // turned 40 degrees and moved far off the origin.
  const double d = kPi / 180.0, lean = 12 * d, toward = 60 * d, turn = 40 * d;
  Model model = m.model;
  for (Mesh& mesh : model.meshes)
    for (Vec3& q : mesh.positions) {
      const double x0 = 0.01 * q.x, y0 = 0.01 * q.y, z = 0.01 * q.z;
      const double xa = x0 * std::cos(toward) + y0 * std::sin(toward), ya = -x0 * std::sin(toward) + y0 * std::cos(toward);
      const double yl = ya * std::cos(lean) - z * std::sin(lean), zl = ya * std::sin(lean) + z * std::cos(lean);
      const double x = xa * std::cos(toward) - yl * std::sin(toward), y = xa * std::sin(toward) + yl * std::cos(toward);
      q = {static_cast<float>(x * std::cos(turn) - y * std::sin(turn) + 3.0),
           static_cast<float>(x * std::sin(turn) + y * std::cos(turn) - 2.0), static_cast<float>(zl + 5.0)};
    }
  Skeleton s;
  BodyInfo info;
  std::string why;
  ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_NEAR(TiltDeg(info.up), 12.0f, 1.2f);
  ASSERT_EQ(EvaluateFingerJoints(model, s, 3, 3, Hand::Both, nullptr, &why), Status::Ok) << why;
  for (const Hand side : {Hand::Left, Hand::Right}) {
    const Vec3 hand = s.joints[static_cast<std::size_t>(s.Find(SideBoneName(side, "Hand")))].position;
    EXPECT_GT(Distance(s.joints[static_cast<std::size_t>(s.Find(FingerBoneName(side, 1, 1)))].position, hand), 0.0f);
    for (int f = 3; f < 5; ++f)
      for (int k = 1; k <= 3; ++k) {
        const Vec3 q = s.joints[static_cast<std::size_t>(s.Find(FingerBoneName(side, f, k)))].position;
        EXPECT_TRUE(q.x == hand.x && q.y == hand.y && q.z == hand.z) << FingerBoneName(side, f, k);
      }
  }
}

// The generator's leaning kind: the model and its true joints tipped about
// the floor line under the ankles. The rig lands as near the true joints as
// on the upright body.
TEST(Upright, LeaningMannequinWithinTheUprightBounds) {
  for (const double lean : {0.0, 5.0}) {
    mannequin::Params p;
    p.targetVertices = 4000;
    p.leanDeg = lean;
    const mannequin::Mannequin m = mannequin::Generate(p);
    Skeleton s;
    BodyInfo info;
    ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
    float worst = 0.0f;
    std::string which;
    for (const char* j : {"HX_Base_Hip", "HX_Base_Head", "HX_Base_NeckTwist01", "HX_Base_L_Thigh", "HX_Base_L_Calf",
                          "HX_Base_L_Foot", "HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_L_Hand",
                          "HX_Base_R_Thigh", "HX_Base_R_Calf", "HX_Base_R_Foot", "HX_Base_R_Upperarm",
                          "HX_Base_R_Forearm", "HX_Base_R_Hand"}) {
      const float d = Distance(s.joints[static_cast<std::size_t>(s.Find(j))].position,
                               m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(j))].position) /
                      static_cast<float>(m.height);
      if (d > worst) worst = d, which = j;
    }
    EXPECT_LT(worst, 0.025f) << "lean " << lean << ": " << which;
  }
}

// The artist-made characters stand upright as they come (no tilt read from
// their shoes), and tipped forward or sideways they get their joints tipped.
struct RealTip {
  const char* name;
  float forward, sideways;  // degrees
  int fingers = 0;          // the fingers of each hand, where they are compared too
};

class RealUprightTest : public ::testing::TestWithParam<RealTip> {};

TEST_P(RealUprightTest, TippedGetsTheTippedJoints) {
  const RealTip& c = GetParam();
  const std::string name = c.name;
  QV_NEED(testing::MissingRealCharacter(name));
  Model model;
  ASSERT_TRUE(testing::ReadObjYUp(testing::SharedModel("realworld/" + name) + "/model.obj", model));
  const float height = testing::TopOf(model);
  Skeleton upright, tipped;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(model, upright, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_EQ(TiltDeg(info.up), 0.0f);
  ASSERT_EQ(EvaluateBodyJoints(TippedModel(model, c.forward, c.sideways), tipped, nullptr, &info), Status::Ok)
      << info.failure;
  // (The soles of q-witch and gdq-mannequin lie a few tenths of a degree
  // off level: stood on them, the tipped model stands that much off the
  // upright one.)
  EXPECT_NEAR(TiltDeg(info.up), std::hypot(c.forward, c.sideways), 0.6f);
  std::string which;
  EXPECT_LT(WorstAgainstTipped(tipped, upright, c.forward, c.sideways, height, which), 0.02f) << which;
  if (c.fingers == 0) return;
  // The fingers, found on the model stood up as the body was.
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(model, upright, c.fingers, c.fingers, Hand::Both, nullptr, &why), Status::Ok) << why;
  ASSERT_EQ(EvaluateFingerJoints(TippedModel(model, c.forward, c.sideways), tipped, c.fingers, c.fingers, Hand::Both,
                                 nullptr, &why),
            Status::Ok)
      << why;
  float worst = 0.0f;
  for (const char* side : {"L", "R"})
    for (const char* f : {"Thumb", "Index", "Mid", "Ring", "Pinky"})
      for (int k = 1; k <= 3; ++k) {
        const std::string name = std::string("HX_Base_") + side + "_" + f + std::to_string(k);
        const int i = upright.Find(name);
        if (i < 0) continue;
        const auto u = static_cast<std::size_t>(i);
        worst = std::max(worst, Distance(tipped.joints[u].position,
                                         Tipped(upright.joints[u].position, c.forward, c.sideways)) / height);
      }
  EXPECT_LT(worst, 0.012f);
}

// Tips every way up to twenty degrees, on characters whose hips and head
// once sat on knife edges (a belt's gap, a hat's cone narrower than the
// neck). q-zombie's shoes bend up some 5 degrees at the toes: tipped
// forward by as much it stands on its toes as flat as it did on its heels,
// and is rigged as it comes; it is tipped sideways here.
INSTANTIATE_TEST_SUITE_P(Characters, RealUprightTest,
                         ::testing::Values(RealTip{"gdq-mannequin", 5, 0, 4}, RealTip{"godot-robot", 0, -5},
                                           RealTip{"q-astronaut", 5, 0}, RealTip{"q-dress", 0, -5},
                                           RealTip{"q-knight", 6, 3}, RealTip{"q-suit", -5, 0},
                                           RealTip{"q-survivor", 0, 5}, RealTip{"q-zombie", 0, -6},
                                           RealTip{"kk-barbarian", 2, 0}, RealTip{"kk-barbarian", 0, 12},
                                           RealTip{"kk-barbarian", -14, -14}, RealTip{"q-witch", 3, 0, 5},
                                           RealTip{"q-witch", -8, 8}, RealTip{"q-witch", 0, -20},
                                           // Fingers tipped far sideways: the hands of a T pose reach
                                           // far up and down along Z.
                                           RealTip{"q-suit", 0, 20, 2}, RealTip{"q-astronaut", 0, -20, 4}),
                         [](const ::testing::TestParamInfo<RealTip>& i) {
                           std::string n = i.param.name + std::string("_") + std::to_string(i.index);
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// A model standing below the origin (exported with its origin at the hips,
// or placed under a scene's origin) is rigged as on the floor: every joint
// lands where the grounded model has it, moved alike, and so do the
// measures that place the secondary bones. A model leaning far from the
// origin, stood up about the origin, sinks below it too.
struct BelowCase {
  const char* name;
  const char* character;  // a shared real character, or null for a generated body in a long skirt
  float down;             // how far below the origin the soles stand, share of the height
  float tipForward;       // degrees, and then moved ten heights off the origin along +Y
};

class BelowTheOriginTest : public ::testing::TestWithParam<BelowCase> {};

TEST_P(BelowTheOriginTest, GetsTheGroundedJointsMovedAlike) {
  const BelowCase& c = GetParam();
  Model model;
  if (c.character) {
    QV_NEED(testing::MissingRealCharacter(c.character));
    ASSERT_TRUE(testing::ReadObjYUp(testing::SharedModel(std::string("realworld/") + c.character) + "/model.obj", model));
  } else {
    mannequin::Params p;
    p.skirt = true;
    p.targetVertices = 4000;
    model = mannequin::Generate(p).model;
  }
  const float H = testing::TopOf(model);
  const Vec3 off{0.0f, c.tipForward != 0.0f ? 10.0f * H : 0.0f, -c.down * H};
  auto place = [&](const Vec3& q) {
    const Vec3 t = Tipped(q, c.tipForward, 0.0f);
    return Vec3{t.x + off.x, t.y + off.y, t.z + off.z};
  };
  Model moved = model;
  for (Mesh& m : moved.meshes)
    for (Vec3& q : m.positions) q = place(q);
  Skeleton grounded, below;
  BodyInfo atFloor, info;
  ASSERT_EQ(EvaluateBodyJoints(model, grounded, nullptr, &atFloor), Status::Ok) << atFloor.failure;
  ASSERT_EQ(EvaluateBodyJoints(moved, below, nullptr, &info), Status::Ok) << info.failure;
  std::string which;
  float worst = 0.0f;
  for (const char* name : kMainJoints) {
    const auto i = static_cast<std::size_t>(grounded.Find(name));
    const float d = Distance(below.joints[i].position, place(grounded.joints[i].position));
    if (d > worst) worst = d, which = name;
  }
  // (Tipped, the model is stood up on the floor its soles tell, to a tenth
  // of a degree or so; moved, its vertices round a little otherwise, and a
  // joint read off the voxel solid's sections can move by a few tenths of a
  // percent of the height.)
  EXPECT_LT(worst, (c.tipForward != 0.0f ? 0.02f : 0.005f) * H) << which;
  Skeleton again = below;
  PlaceSecondaryBones(again, info);
  for (std::size_t i = 0; i < again.joints.size(); ++i)
    EXPECT_LT(Distance(again.joints[i].position, below.joints[i].position), 1e-3f * H) << again.joints[i].name;
}

INSTANTIATE_TEST_SUITE_P(Placements, BelowTheOriginTest,
                         ::testing::Values(BelowCase{"skirt_origin_at_the_hips", nullptr, 0.5f, 0.0f},
                                           BelowCase{"kk_barbarian_origin_at_the_hips", "kk-barbarian", 0.5f, 0.0f},
                                           BelowCase{"q_zombie_far_below", "q-zombie", 3.0f, 0.0f},
                                           BelowCase{"q_survivor_leaning_far_off", "q-survivor", 0.0f, 6.0f}),
                         [](const ::testing::TestParamInfo<BelowCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace autorig::core
