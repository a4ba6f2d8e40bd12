// Models that face another way than -Y: turned a few degrees, sideways or
// facing +Y (as models exported facing the other way come). The rig finds
// the way the body faces from its shape, places the joints as on the same
// body facing -Y, and keeps the character's left on its own left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "JointTestModels.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/TPose.h"
#include "autorig/mannequin/Mannequin.h"
#include "qvtest/Needs.h"

namespace autorig::core {
namespace {

using testing::Distance;
using testing::Turned;

constexpr float kPi = 3.14159265358979f;

Vec3 At(const Skeleton& s, const std::string& name) {
  return s.joints[static_cast<std::size_t>(s.Find(name))].position;
}

struct Rigged {
  Skeleton joints;
  BodyInfo info;
  float height = 0;
};

Rigged Rig(const mannequin::Params& p) {
  const mannequin::Mannequin m = mannequin::Generate(p);
  Rigged r;
  r.height = static_cast<float>(m.height);
  EXPECT_EQ(EvaluateBodyJoints(m.model, r.joints, nullptr, &r.info), Status::Ok) << r.info.failure;
  return r;
}

mannequin::Params Body(double armAngle) {
  mannequin::Params p;
  p.armAngleDeg = armAngle;
  p.targetVertices = 4000;
  return p;
}

// Rigs the generated body and holds the named joints within `share` of its
// height of the generator's own; false (and a failure) where it is refused.
bool RigAndHoldJoints(const mannequin::Params& p, std::initializer_list<const char*> joints, float share,
                      BodyInfo& info) {
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s;
  const Status status = EvaluateBodyJoints(m.model, s, nullptr, &info);
  EXPECT_EQ(status, Status::Ok) << info.failure;
  if (status != Status::Ok) return false;
  const float H = static_cast<float>(m.height);
  for (const char* name : joints) {
    const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(name))].position;
    EXPECT_LT(Distance(At(s, name), truth), share * H) << name;
  }
  return true;
}

// How far the facing found lies from `turn` degrees, round the circle.
double TurnOff(const BodyInfo& info, double turn) { return std::remainder(info.turn * 180.0f / kPi - turn, 360.0); }

struct TurnCase {
  double armAngle;
  double turn;  // degrees
};

class FacingTest : public ::testing::TestWithParam<TurnCase> {};

// Every joint of the turned body (main, twist, face and toe bones) lies where
// the same body facing -Y has it, turned; the turn is told in BodyInfo.
TEST_P(FacingTest, TurnedBodyGetsTheTurnedJoints) {
  const TurnCase c = GetParam();
  const Rigged front = Rig(Body(c.armAngle));
  ASSERT_FALSE(front.joints.joints.empty());
  EXPECT_EQ(front.info.turn, 0.0f) << "a body facing -Y is rigged as it is";
  mannequin::Params p = Body(c.armAngle);
  p.turnDeg = c.turn;
  const Rigged turned = Rig(p);
  ASSERT_EQ(turned.joints.joints.size(), front.joints.joints.size());
  EXPECT_NEAR(turned.info.turn * 180.0f / kPi, std::remainder(c.turn, 360.0), 1.0);
  float worst = 0;
  std::string worstName;
  for (std::size_t i = 0; i < front.joints.joints.size(); ++i) {
    const float d = Distance(turned.joints.joints[i].position, Turned(front.joints.joints[i].position, c.turn)) /
                    front.height;
    if (d > worst) worst = d, worstName = front.joints.joints[i].name;
  }
  EXPECT_LT(worst, 0.015f) << worstName;
  // The character's left hand is on its own left: +X of the body turned.
  const Vec3 left = Turned({1, 0, 0}, c.turn);
  const Vec3 l = At(turned.joints, "HX_Base_L_Hand"), r = At(turned.joints, "HX_Base_R_Hand");
  EXPECT_GT((l.x - r.x) * left.x + (l.y - r.y) * left.y, 0.5f * front.height);
}

INSTANTIATE_TEST_SUITE_P(Turns, FacingTest,
                         ::testing::Values(TurnCase{0, 180}, TurnCase{45, 180}, TurnCase{0, 12}, TurnCase{30, -25},
                                           TurnCase{10, 90}, TurnCase{45, 160}));

// One arm reaching forward alone (holding something out, pointing) turns
// the spread of the arms and shoulders towards it by 15 to 30 degrees;
// the body itself faces as it did. The turn told is the model's own (to a
// couple of degrees: the reaching arm still leans the match), and
// the legs and the trunk stay on their joints (a turn read from the
// spread puts one hip several percent of the height off, front to back).
struct ForwardCase {
  double armAngle, forward, turn;
  double lower = 0.0;  // the left arm lowered from the horizontal instead
};

void PrintTo(const ForwardCase& c, std::ostream* os) {
  *os << "arms " << c.armAngle << ", left forward " << c.forward << ", turn " << c.turn << ", left lowered " << c.lower;
}

class OneArmForwardTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(OneArmForwardTest, BodyFacesAsItStands) {
  const ForwardCase& c = GetParam();
  mannequin::Params p = Body(c.armAngle);
  p.forwardLeftDeg = c.forward;
  p.lowerLeftDeg = c.lower;
  p.turnDeg = c.turn;
  p.targetVertices = 6000;
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(p,
                               {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf",
                                "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_NeckTwist01",
                                "HX_Base_Head", "HX_Base_R_Upperarm", "HX_Base_R_Hand", "HX_Base_L_Hand"},
                               0.02f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, OneArmForwardTest,
                         ::testing::Values(ForwardCase{0, 45, 0}, ForwardCase{45, 30, 0}, ForwardCase{30, 45, 30},
                                           ForwardCase{0, 40, 0, 50}));

// Long arms swung far forward and held low (45 degrees down, 80 forward:
// the hands in front of the thighs) spread the body front to back more than
// the shoulders do across, so the spread's axis is no side axis: the body's
// mirror symmetry tells the side axis square to it. A body turned round (or
// part way) is rigged as it faces, in trousers or under a round skirt that
// leaves it nearly as alike front to back (taken as facing as the spread
// said, the body turned round was rigged as it stood: 18 % of the height
// off on average).
struct LowAheadCase {
  double turn;
  bool skirt;
  std::uint32_t seed;
};

void PrintTo(const LowAheadCase& c, std::ostream* os) {
  *os << "turn " << c.turn << (c.skirt ? ", skirt" : "") << ", seed " << c.seed;
}

class ArmsLowAheadFacingTest : public ::testing::TestWithParam<LowAheadCase> {};

TEST_P(ArmsLowAheadFacingTest, SideAxisComesFromTheMirror) {
  const LowAheadCase& c = GetParam();
  mannequin::Params p = Body(45);
  p.seed = c.seed;
  p.armScale = 1.3;
  p.armForwardDeg = 80;
  p.forwardKeepsDrop = true;
  p.skirt = c.skirt;
  p.turnDeg = c.turn;
  p.targetVertices = 6000;
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(p,
                               {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Foot",
                                "HX_Base_R_Foot", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm",
                                "HX_Base_L_Hand", "HX_Base_R_Hand"},
                               0.03f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, ArmsLowAheadFacingTest,
                         ::testing::Values(LowAheadCase{0, false, 1}, LowAheadCase{180, false, 1},
                                           LowAheadCase{-150, false, 1}, LowAheadCase{180, true, 2}));

// Arms hanging at the sides spread the body's slices little across, and a
// long tail reaching down behind and legs in a long stride spread them front
// to back as much: the spread's axis lies 55-70 degrees off the side axis,
// beyond what one arm swung forward turns it by, and the body's mirror
// symmetry across its own side axis is what tells it (taken from near the
// spread's axis, the body was rigged turned a quarter round: the tail taken
// for a hand, 40 % of the height off). Once the side axis is found, the feet
// tell the front whichever way the body faces.
struct TailStrideCase {
  std::uint32_t seed;
  double turn;
};

void PrintTo(const TailStrideCase& c, std::ostream* os) { *os << "seed " << c.seed << ", turn " << c.turn; }

class TailAndStrideFacingTest : public ::testing::TestWithParam<TailStrideCase> {};

TEST_P(TailAndStrideFacingTest, SideAxisComesFromTheMirror) {
  const TailStrideCase& c = GetParam();
  mannequin::Params p = Body(77);
  p.seed = c.seed;
  p.proportions = 1.28;
  p.legSpreadDeg = 6;
  p.strideDeg = 27;
  p.kneeBendDeg = 23;
  p.prop = mannequin::Prop::Tail;
  p.turnDeg = c.turn;
  p.targetVertices = 6000;
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(p,
                               {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Foot", "HX_Base_R_Foot",
                                "HX_Base_Head", "HX_Base_L_Hand", "HX_Base_R_Hand"},
                               0.05f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, TailAndStrideFacingTest,
                         ::testing::Values(TailStrideCase{1, 0}, TailStrideCase{3, 20}, TailStrideCase{1, 90},
                                           TailStrideCase{4, 180}));

// Knees bent over short round boots (a knight's greaves and sabatons): the
// soles barely reach ahead of the ankles, and the shins leaning back over
// them carry the legs above ahead of the toes, as feet pointing back would.
// The knees' bend tells the front: the body is rigged as it faces, whether
// it faces -Y or the other way.
struct BootsCase {
  double knees, turn, armAngle;
};

void PrintTo(const BootsCase& c, std::ostream* os) {
  *os << "knees " << c.knees << ", turn " << c.turn << ", arms " << c.armAngle;
}

// A body in short round boots, its knees bent and turned as the case says,
// rigged (false where it is refused); the named joints within 3 % of the
// height of the generator's own.
bool RigInBootsAndHoldJoints(const BootsCase& c, std::initializer_list<const char*> joints, BodyInfo& info) {
  mannequin::Params p = Body(c.armAngle);
  p.boots = true;
  p.kneeBendDeg = c.knees;
  p.turnDeg = c.turn;
  return RigAndHoldJoints(p, joints, 0.03f, info);
}

class BentKneesFacingTest : public ::testing::TestWithParam<BootsCase> {};

TEST_P(BentKneesFacingTest, KneesTellTheFrontOverShortBoots) {
  const BootsCase& c = GetParam();
  BodyInfo info;
  ASSERT_TRUE(RigInBootsAndHoldJoints(c,
                                      {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf",
                                       "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_Head",
                                       "HX_Base_L_Hand", "HX_Base_R_Hand"},
                                      info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, BentKneesFacingTest,
                         ::testing::Values(BootsCase{30, 0, 45}, BootsCase{30, 180, 45}, BootsCase{20, 180, 0},
                                           BootsCase{30, 0, 0}, BootsCase{20, 0, 30}));

// Cues each too slight to decide alone, all telling the same front: straight
// legs in short round boots whose toe caps barely reach ahead of the
// ankles, or knees bent a little over them (less than the knees' own test
// holds for a clear bend). Weighed together they decide, whichever way the
// body faces; taken as facing -Y for want of a cue, a body turned round is
// rigged mirrored, every joint on the wrong side.
class SlightCuesFacingTest : public ::testing::TestWithParam<BootsCase> {};

TEST_P(SlightCuesFacingTest, WeighedTogetherTheyTellTheFront) {
  const BootsCase& c = GetParam();
  BodyInfo info;
  ASSERT_TRUE(RigInBootsAndHoldJoints(
      c, {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_L_Hand", "HX_Base_R_Hand"},
      info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
  EXPECT_TRUE(info.facingNote.empty()) << info.facingNote;
}

INSTANTIATE_TEST_SUITE_P(Poses, SlightCuesFacingTest,
                         ::testing::Values(BootsCase{0, 180, 45}, BootsCase{0, 180, 0}, BootsCase{0, 270, 45},
                                           BootsCase{0, 90, 0}, BootsCase{10, 180, 45}, BootsCase{10, 0, 45}));

// A heavy body (bulk 1.7) in short round boots, whose toe caps barely reach
// ahead. Standing straight, its bulky thighs, fuller at the top, bow the
// front outline back a little, as the calf bows the back one, and a pouch
// on the thigh's front bows it back clearly: the two read as knees bent
// backwards. With its knees bent, the calf hides the bend in the back
// outline and the footprints lie behind the leaning shins. Each was rigged
// mirrored (hands 64 % of the height off). The shins' lean tells the two
// apart: upright, the outlines' bows tell no bend and the boots decide;
// leaning, the knees are bent towards the side they lean to.
struct HeavyBootsCase {
  std::uint32_t seed;
  double turn;
  double knees = 0;
  bool pouches = false;
};

void PrintTo(const HeavyBootsCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", turn " << c.turn << ", knees " << c.knees << (c.pouches ? ", pouches" : "");
}

class HeavyBootsFacingTest : public ::testing::TestWithParam<HeavyBootsCase> {};

TEST_P(HeavyBootsFacingTest, ShinsTellWhetherTheKneesBend) {
  const HeavyBootsCase& c = GetParam();
  mannequin::Params p = Body(45.0);
  p.seed = c.seed;
  p.bulk = 1.7;
  p.boots = true;
  p.kneeBendDeg = c.knees;
  p.pouches = c.pouches;
  p.turnDeg = c.turn;
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(p, {"HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_L_Hand", "HX_Base_R_Hand"}, 0.03f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
  // Found, not taken for want of a cue.
  EXPECT_TRUE(info.facingNote.empty()) << info.facingNote;
}

INSTANTIATE_TEST_SUITE_P(Bodies, HeavyBootsFacingTest,
                         ::testing::Values(HeavyBootsCase{1, 0}, HeavyBootsCase{5, 0}, HeavyBootsCase{1, 180},
                                           HeavyBootsCase{11, 0}, HeavyBootsCase{1, 0, 0, true},
                                           HeavyBootsCase{6, 180, 0, true}, HeavyBootsCase{9, 0, 20},
                                           HeavyBootsCase{1, 0, 20}, HeavyBootsCase{2, 180, 20},
                                           HeavyBootsCase{12, 90, 20}));

// A heavy body in a wide stance whose calves are twice the usual girth,
// a pouch on each thigh, with or without a hunch and wings at its back.
// The calves swell the legs' back outlines at the shins' height until the
// legs there are as deep as the feet are long, so the feet read as stubs,
// and the pouches bow the outlines as knees bent backwards would: the
// feet's clear front was overruled by that bend and the body rigged
// mirrored (hands 80 % of the height off). Shins that do not lean as a
// whole tell no bend over the feet, and the toes decide.
struct BigCalvesCase {
  std::uint32_t seed;
  double turn;
  bool wings = false;
};

void PrintTo(const BigCalvesCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", turn " << c.turn << (c.wings ? ", wings and hunch" : "");
}

class BigCalvesFacingTest : public ::testing::TestWithParam<BigCalvesCase> {};

TEST_P(BigCalvesFacingTest, CalvesAndPouchesTellNoBend) {
  const BigCalvesCase& c = GetParam();
  mannequin::Params p = Body(10.0);
  p.seed = c.seed;
  p.bulk = 1.7;
  p.calf = 2.0;
  p.legSpreadDeg = 19;
  p.legShare = 0.38;
  p.pouches = true;
  if (c.wings) p.prop = mannequin::Prop::Wings, p.hunch = 0.5;
  p.turnDeg = c.turn;
  p.targetVertices = 6000;
  BodyInfo info;
  ASSERT_TRUE(
      RigAndHoldJoints(p, {"HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_L_Hand", "HX_Base_R_Hand"}, 0.05f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BigCalvesFacingTest,
                         ::testing::Values(BigCalvesCase{2, 180}, BigCalvesCase{2, 180, true}, BigCalvesCase{7, 180},
                                           BigCalvesCase{8, 90}, BigCalvesCase{12, 90}, BigCalvesCase{3, 0, true}));

// A stride leans each shin its own way over its foot: the back leg's shin
// leans forward over its heel, the front leg's back over its toes, by more
// than the toes reach ahead of the ankle. Short boots make the legs
// disagree clearly (a leg's own vote is then no clear front); armoured
// shins pressed together (no leg spread) meet in one section over both
// feet, whose footprints together tell the front where the one holding
// most of the section's columns told the back.
struct StrideCase {
  double stride, knees, turn;
  bool boots, armour;
};

void PrintTo(const StrideCase& c, std::ostream* os) {
  *os << "stride " << c.stride << ", knees " << c.knees << ", turn " << c.turn << (c.boots ? ", boots" : "")
      << (c.armour ? ", armour" : "");
}

class StrideFacingTest : public ::testing::TestWithParam<StrideCase> {};

TEST_P(StrideFacingTest, LeaningShinsDoNotTurnTheBody) {
  const StrideCase& c = GetParam();
  mannequin::Params p = Body(45);
  p.strideDeg = c.stride;
  p.kneeBendDeg = c.knees;
  p.turnDeg = c.turn;
  p.boots = c.boots;
  if (c.armour) {
    // A short-legged heroic build in armour, its legs together.
    p.armour = true;
    p.legSpreadDeg = 0;
    p.legShare = 0.36;
    p.proportions = 1.88;
    p.armAngleDeg = 15;
  }
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(
      p, {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Hand", "HX_Base_R_Hand"},
      0.05f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Poses, StrideFacingTest,
                         ::testing::Values(StrideCase{20, 0, 180, true, false}, StrideCase{20, 0, 0, true, false},
                                           StrideCase{13, 26, 0, false, true}, StrideCase{13, 26, 180, false, true}));

// Sweep bodies whose legs told the front the wrong way round, each rigged
// mirrored (every joint on the wrong side, hands 28-73 % of the height off):
// - a skirt or a robe down to the floor whose hem rests on the floor behind
//   the feet (4607 mixed, 5157 arms-down): the hem was taken for the feet
//   under the robe and read as feet pointing back; so was an arc of a
//   filled skirt's hem lying less than a foot's length behind them (3503
//   arms-down, with wings), several times wider across than deep; such
//   arcs are all that rest on the floor under a bulky body's skirt (2324
//   arms-down), and there they still tell the front;
// - fat calves or bulky thighs over feet with toes (5999 mixed, 5651
//   arms-down): the calves swell the back outlines, the thighs bow the
//   front ones back, as knees bent backwards would, and that outweighed
//   toes reaching out ahead of both legs by a little less than a clear
//   front; so did pouches on bulky thighs over knees bent 14 degrees (11863
//   mixed, in clothing): both shins lean forward over the feet, against the
//   outlines' bow;
// - a stride in armour (5708 mixed): the shins leaned each its own way by
//   unequal amounts, and their mean read as knees bent backwards.
// - arms half as long again as a body's own hanging by the shins (7363
//   arms-down, with a sword): the fingers touch the shins over the toes and
//   join the legs' sections at the shins' height, pulling one ahead of its
//   foot, and that slight lean outweighed the rest; hanging clear of the
//   toes, with a gap under them, they are no part of the leg. Hanging
//   ahead of the shins with only the fingers' ends on the toes' tip (12980
//   arms-down, arms 1.45 times as long, a third of the height a head), the
//   hands stand on feet that the legs stand on far more fully: they are no
//   legs either (read as legs, a tenth of the height ahead of the feet,
//   they outvoted them, and the body was rigged mirrored).
// Armoured legs pressed together in a stride (835 arms-down) meet in one
// section over both feet, the front foot as far ahead of its middle as a
// robe's hem lies: it stays a foot, as the section is no robe's. Armoured
// shins reaching ahead of short sabatons (6545 arms-down) stand over the
// floor with nothing under their front: they keep it, and the feet still
// tell the front clearly. Straight armoured legs on a coarse surface
// (14181 arms-down, 1,776 vertices) read as knees bent backwards where one
// shin leans back on its own and the other stands upright, while both feet
// reach forward by nearly a clear offset: the feet hold (read by the knees,
// the body was rigged mirrored, 24 % of the height off on the mean).
// Each faces its front as given and turned round.
struct SweepFacingCase {
  std::uint32_t index;
  mannequin::SweepRange range;
  double turn;
};

void PrintTo(const SweepFacingCase& c, std::ostream* os) {
  *os << "case " << c.index << (c.range == mannequin::SweepRange::MixedArmsDown ? " arms-down" : " mixed") << ", turn "
      << c.turn;
}

class SweepFacingTest : public ::testing::TestWithParam<SweepFacingCase> {};

TEST_P(SweepFacingTest, HemsAndBulkyLegsDoNotTurnTheBody) {
  const SweepFacingCase& c = GetParam();
  mannequin::Params p = mannequin::SweepParams(c.index, 20000, c.range);
  p.turnDeg = c.turn;
  BodyInfo info;
  ASSERT_TRUE(
      RigAndHoldJoints(p, {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Foot", "HX_Base_R_Foot"}, 0.06f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, SweepFacingTest,
                         ::testing::Values(SweepFacingCase{4607, mannequin::SweepRange::Mixed, 0},
                                           SweepFacingCase{4607, mannequin::SweepRange::Mixed, 180},
                                           SweepFacingCase{5157, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{3503, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{3503, mannequin::SweepRange::MixedArmsDown, 180},
                                           SweepFacingCase{2324, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{5999, mannequin::SweepRange::Mixed, 0},
                                           SweepFacingCase{5999, mannequin::SweepRange::Mixed, 180},
                                           SweepFacingCase{5651, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{11863, mannequin::SweepRange::Mixed, 0},
                                           SweepFacingCase{11863, mannequin::SweepRange::Mixed, 180},
                                           SweepFacingCase{5708, mannequin::SweepRange::Mixed, 0},
                                           SweepFacingCase{7363, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{835, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{6545, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{12980, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{12980, mannequin::SweepRange::MixedArmsDown, 180},
                                           SweepFacingCase{14181, mannequin::SweepRange::MixedArmsDown, 0},
                                           SweepFacingCase{14181, mannequin::SweepRange::MixedArmsDown, 180}));

// Sweep bodies in armour striding over arms hanging at their sides: the
// legs are each other's mirror image across the plane halfway between the
// feet, not across the body's own, and the body over the legs is clearly
// less alike across that plane.
// - Striding 18 degrees over knees bent 26 (arms-down 4909): over a trunk
//   nearly as alike front to back as across, the legs made an axis 86
//   degrees off the most alike (the legs rigged as if seen from the side,
//   51 % of the height off). The side axis stays near the spread's (the
//   stride still leans the spread's axis by about 10 degrees, which the
//   joints bear).
// - Striding 28 degrees on short legs, the legs barely spread (arms-down
//   9674): the stride leaned the spread's axis 12 degrees one way and the
//   most alike axis 22 degrees the other, which put the front foot on the
//   right side of the body and the back foot on the left (the legs crossed,
//   the hips read inside the thighs, 61 % of the height off). The side axis
//   is the one across which the body over the legs is the most alike.
// Each stands as given and turned a quarter round.
struct StrideUnderArmsCase {
  std::uint32_t index;
  double turn;
};

void PrintTo(const StrideUnderArmsCase& c, std::ostream* os) { *os << "case " << c.index << ", turn " << c.turn; }

class StrideUnderHangingArmsTest : public ::testing::TestWithParam<StrideUnderArmsCase> {};

TEST_P(StrideUnderHangingArmsTest, LegsDoNotTurnTheSideAxis) {
  const StrideUnderArmsCase& c = GetParam();
  mannequin::Params p = mannequin::SweepParams(c.index, 20000, mannequin::SweepRange::MixedArmsDown);
  p.turnDeg = c.turn;
  BodyInfo info;
  ASSERT_TRUE(RigAndHoldJoints(p,
                               {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Foot", "HX_Base_R_Foot",
                                "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"},
                               0.05f, info));
  EXPECT_NEAR(TurnOff(info, c.turn), 0.0, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, StrideUnderHangingArmsTest,
                         ::testing::Values(StrideUnderArmsCase{4909, 0}, StrideUnderArmsCase{4909, 90},
                                           StrideUnderArmsCase{9674, 0}, StrideUnderArmsCase{9674, 90}));

// A short-legged body of blocks in sabatons shorter front to back than its
// shins are deep, its knees bent well forward: the shins lean back 30
// degrees over the feet and the thighs forward as far. Under a leg a
// quarter of the height long, the shins' sections at their height lie
// ahead of the sabatons by more than toes reach ahead of an ankle, as
// feet pointing back would; the knees' bend tells the front, whichever
// way the body faces (read from the feet, it was rigged mirrored: every
// joint on the wrong side).
Model BentKneesOverStubFeet() {
  Model m;
  const float lean = std::tan(30.0f * kPi / 180.0f);
  // A block whose top is shifted by `ahead` towards -Y: its sections stay
  // alike all the way up.
  const auto leaning = [&](Vec3 lo, Vec3 hi, float ahead) {
    Mesh b = testing::Box(lo, hi);
    for (std::size_t i = 4; i < 8; ++i) b.positions[i].y -= ahead;
    return b;
  };
  for (float x : {-0.1f, 0.02f}) {
    m.meshes.push_back(testing::Box({x, -0.035f, 0.0f}, {x + 0.08f, 0.025f, 0.03f}));  // sabaton
    m.meshes.push_back(leaning({x, -0.04f, 0.03f}, {x + 0.08f, 0.04f, 0.14f}, 0.11f * lean));  // shin
    const float knee = -0.11f * lean;
    m.meshes.push_back(leaning({x, knee - 0.04f, 0.14f}, {x + 0.08f, knee + 0.04f, 0.26f}, -0.12f * lean));  // thigh
  }
  m.meshes.push_back(testing::Box({-0.15f, -0.08f, 0.25f}, {0.15f, 0.08f, 0.6f}));   // trunk
  m.meshes.push_back(testing::Box({-0.5f, -0.04f, 0.52f}, {0.5f, 0.04f, 0.58f}));    // arms, level
  m.meshes.push_back(testing::Box({-0.05f, -0.05f, 0.6f}, {0.05f, 0.05f, 0.64f}));   // neck
  m.meshes.push_back(testing::Box({-0.14f, -0.13f, 0.64f}, {0.14f, 0.13f, 0.95f}));  // head
  return m;
}

TEST(StubFeetFacing, BentKneesTellTheFront) {
  const Model body = BentKneesOverStubFeet();
  for (float turn : {0.0f, 180.0f}) {
    SCOPED_TRACE(::testing::Message() << "turn " << turn);
    Model turned = body;
    for (Mesh& mesh : turned.meshes)
      for (Vec3& p : mesh.positions) p = Turned(p, turn);
    Skeleton s;
    BodyInfo info;
    ASSERT_EQ(EvaluateBodyJoints(turned, s, nullptr, &info), Status::Ok) << info.failure;
    EXPECT_NEAR(TurnOff(info, turn), 0.0, 3.0);
    const Vec3 left = Turned({1, 0, 0}, turn);
    const Vec3 l = At(s, "HX_Base_L_Hand"), r = At(s, "HX_Base_R_Hand");
    EXPECT_GT((l.x - r.x) * left.x + (l.y - r.y) * left.y, 0.5f);
  }
}

// A body of boxes whose legs end flat on the floor, with no feet and no
// bend: nothing tells its front. It is rigged as facing -Y, and the note
// says the facing was taken, not found; a body that shows its front has
// no note.
TEST(FacingNote, SaysWhenNothingTellsTheFront) {
  Model blocks;
  for (float x : {-0.2f, 0.06f}) blocks.meshes.push_back(testing::Box({x, -0.07f, 0.0f}, {x + 0.14f, 0.07f, 0.9f}));
  blocks.meshes.push_back(testing::Box({-0.22f, -0.1f, 0.85f}, {0.22f, 0.1f, 1.5f}));
  blocks.meshes.push_back(testing::Box({-0.85f, -0.05f, 1.38f}, {0.85f, 0.05f, 1.48f}));
  blocks.meshes.push_back(testing::Box({-0.05f, -0.05f, 1.48f}, {0.05f, 0.05f, 1.56f}));
  blocks.meshes.push_back(testing::Box({-0.1f, -0.11f, 1.56f}, {0.1f, 0.11f, 1.8f}));
  Skeleton s;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(blocks, s, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_EQ(info.turn, 0.0f);
  EXPECT_NE(info.facingNote.find("facing"), std::string::npos) << info.facingNote;
  EXPECT_NE(info.facingNote.find("-Y"), std::string::npos) << info.facingNote;
  // The same evaluation of a mannequin clears the note.
  const mannequin::Mannequin m = mannequin::Generate(Body(45));
  ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
  EXPECT_TRUE(info.facingNote.empty()) << info.facingNote;
}

// A turned character's T pose holds its arms level along its own sides.
TEST(FacingTPose, ArmsLevelAlongTheBodysOwnSides) {
  mannequin::Params p = Body(45);
  p.turnDeg = 150;
  const Rigged r = Rig(p);
  const Skeleton posed = ApplyPose(r.joints, ComputeTPose(r.joints, r.info.turn));
  const Vec3 left = Turned({1, 0, 0}, 150);
  for (const char* side : {"HX_Base_L_", "HX_Base_R_"}) {
    const Vec3 a = At(posed, std::string(side) + "Upperarm"), w = At(posed, std::string(side) + "Hand");
    const float len = Distance(a, w), out = side[8] == 'L' ? 1.0f : -1.0f;
    EXPECT_GT(out * ((w.x - a.x) * left.x + (w.y - a.y) * left.y) / len, 0.999f) << side;
  }
}

// The shared artist-made characters (Y up, front +Z) turned to face the
// other way, as a model exported facing -Z comes: each is rigged as facing
// front, its joints turned with it.
class RealFacingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RealFacingTest, FacingTheOtherWayGetsTheTurnedJoints) {
  const std::string name = GetParam();
  QV_NEED(testing::MissingRealCharacter(name));
  Model model;
  ASSERT_TRUE(testing::ReadObjYUp(testing::SharedModel("realworld/" + name) + "/model.obj", model));
  const float height = testing::TopOf(model);
  Skeleton front, back;
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(model, front, nullptr, &info), Status::Ok) << info.failure;
  Model turned = model;
  for (Mesh& m : turned.meshes)
    for (Vec3& p : m.positions) p = Turned(p, 180);
  ASSERT_EQ(EvaluateBodyJoints(turned, back, nullptr, &info), Status::Ok) << info.failure;
  for (const char* j : {"HX_Base_Hip", "HX_Base_Head", "HX_Base_L_Thigh", "HX_Base_L_Calf", "HX_Base_L_Upperarm",
                        "HX_Base_L_Hand", "HX_Base_R_Thigh", "HX_Base_R_Calf", "HX_Base_R_Upperarm", "HX_Base_R_Hand"})
    EXPECT_LT(Distance(At(back, j), Turned(At(front, j), 180)), 0.015f * height) << j;
}

INSTANTIATE_TEST_SUITE_P(Characters, RealFacingTest,
                         ::testing::Values("gdq-mannequin", "godot-robot", "kk-barbarian", "q-astronaut", "q-dress",
                                           "q-knight", "q-suit", "q-survivor", "q-witch", "q-zombie"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace autorig::core
