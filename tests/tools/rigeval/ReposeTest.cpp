// Re-posing a character with its artist's skin: the arms' moves in every
// direction on a small two-armed skeleton, and one real character whose
// landmarks must move as its bones do while its skin follows.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Repose.h"
#include "autorig/core/Fingers.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Obj.h"
#include "qvtest/Needs.h"

namespace {

namespace core = autorig::core;
constexpr double kPi = 3.14159265358979323846;

double Dist(core::Vec3 a, core::Vec3 b) {
  return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
}

// Degrees below the horizontal of the way from a to b.
double Droop(core::Vec3 a, core::Vec3 b) {
  return std::atan2(double(a.z) - b.z, std::hypot(double(b.x) - a.x, double(b.y) - a.y)) * 180.0 / kPi;
}

// A body joint and two arms held out at `droop` degrees below the
// horizontal: shoulder, elbow and hand 0.3 apart.
core::Skeleton Arms(double droop) {
  core::Skeleton sk;
  sk.joints.push_back({"Body", -1, {0, 0, 1}});
  const double c = std::cos(droop * kPi / 180.0), s = std::sin(droop * kPi / 180.0);
  for (float side : {1.0f, -1.0f}) {
    const std::string n = side > 0 ? "L" : "R";
    const int up = static_cast<int>(sk.joints.size());
    sk.joints.push_back({"Upper" + n, 0, {0.2f * side, 0, 1.5f}});
    sk.joints.push_back(
        {"Fore" + n, up, {static_cast<float>(side * (0.2 + 0.3 * c)), 0, static_cast<float>(1.5 - 0.3 * s)}});
    sk.joints.push_back(
        {"Hand" + n, up + 1, {static_cast<float>(side * (0.2 + 0.6 * c)), 0, static_cast<float>(1.5 - 0.6 * s)}});
  }
  return sk;
}

const std::array<rigeval::ArmBones, 2> kArms = {{{"UpperL", "ForeL", "HandL"}, {"UpperR", "ForeR", "HandR"}}};

// A skin of single points: one on the body, one past each hand, one halfway
// along each forearm held half by the upper arm and half by the forearm.
rigeval::FileSkin PointSkin(const core::Skeleton& sk, core::Model& model) {
  rigeval::FileSkin skin;
  skin.bones = {"Body", "UpperL", "ForeL", "HandL", "UpperR", "ForeR", "HandR"};
  for (const auto& b : skin.bones) skin.lineage.push_back({b});
  core::Mesh mesh;
  auto add = [&](core::Vec3 p, std::vector<std::pair<int, float>> w) {
    skin.points.push_back(p);
    skin.weights.push_back(std::move(w));
    mesh.positions.push_back(p);
  };
  add({0, 0, 1.2f}, {{0, 1.0f}});
  for (int side = 0; side < 2; ++side) {
    const core::Vec3 e = sk.joints[static_cast<std::size_t>(sk.Find(kArms[side].fore))].position;
    const core::Vec3 h = sk.joints[static_cast<std::size_t>(sk.Find(kArms[side].hand))].position;
    add({h.x + (h.x - e.x) / 3, h.y, h.z + (h.z - e.z) / 3}, {{3 + 3 * side, 1.0f}});
    add({(e.x + h.x) / 2, e.y, (e.z + h.z) / 2}, {{1 + 3 * side, 0.5f}, {2 + 3 * side, 0.5f}});
  }
  model.meshes.push_back(std::move(mesh));
  return skin;
}

core::Vec3 Same(core::Vec3 p) { return p; }

// Two straight legs under a body joint: hip, knee, ankle and toe.
core::Skeleton Legs() {
  core::Skeleton sk;
  sk.joints.push_back({"Body", -1, {0, 0, 1}});
  for (float side : {1.0f, -1.0f}) {
    const std::string n = side > 0 ? "L" : "R";
    const int thigh = static_cast<int>(sk.joints.size());
    sk.joints.push_back({"Thigh" + n, 0, {0.1f * side, 0, 1.0f}});
    sk.joints.push_back({"Shin" + n, thigh, {0.1f * side, 0, 0.55f}});
    sk.joints.push_back({"Foot" + n, thigh + 1, {0.1f * side, 0, 0.1f}});
    sk.joints.push_back({"Toe" + n, thigh + 2, {0.1f * side, -0.12f, 0.02f}});
  }
  return sk;
}

const std::array<rigeval::LegBones, 2> kLegs = {{{"ThighL", "ShinL", "FootL"}, {"ThighR", "ShinR", "FootR"}}};

// Thighs turned out and knees bent: each thigh leans out (or forward by half
// the bend) from the hip, the shin bends back by the whole bend about the
// moved knee, and the foot only follows the ankle (the toe keeps its way
// from the ankle). The body and the arms' joints stay; a leg the reference
// lacks changes nothing.
TEST(Repose, LegsTurnOutAndBendAtTheKneeWithTheFeetLevel) {
  const core::Skeleton sk = Legs();
  struct Row {
    double out, knees;
  };
  for (const Row& row : {Row{20, 0}, Row{0, 30}, Row{15, 30}}) {
    rigeval::ReposeAngles angles;
    angles.legsOut = row.out;
    angles.knees = row.knees;
    std::vector<rigeval::Rigid> moves(sk.joints.size());
    std::string error;
    ASSERT_TRUE(rigeval::LegMoves(sk, kLegs, angles, moves, error)) << error;
    auto at = [&](const std::string& name) {
      const int j = sk.Find(name);
      return moves[static_cast<std::size_t>(j)].Apply(sk.joints[static_cast<std::size_t>(j)].position);
    };
    EXPECT_LT(Dist(at("Body"), sk.joints[0].position), 1e-6);
    for (const char* n : {"L", "R"}) {
      const double s = n[0] == 'L' ? 1.0 : -1.0;
      const std::string side = n;
      const core::Vec3 hip = at("Thigh" + side), knee = at("Shin" + side), ankle = at("Foot" + side),
                       toe = at("Toe" + side);
      EXPECT_LT(Dist(hip, sk.joints[static_cast<std::size_t>(sk.Find("Thigh" + side))].position), 1e-6) << n;
      const double len = Dist(hip, knee);
      EXPECT_NEAR(len, 0.45, 1e-5) << n;
      EXPECT_NEAR(Dist(knee, ankle), 0.45, 1e-5) << n;
      // Out to the side, then forward by half the bend.
      const double toRad = kPi / 180.0;
      EXPECT_NEAR(s * (knee.x - hip.x) / len, std::sin(row.out * toRad) * std::cos(0.5 * row.knees * toRad), 1e-5) << n;
      EXPECT_NEAR(std::asin(-(knee.y - hip.y) / len) * 180.0 / kPi, 0.5 * row.knees, 0.01) << n;
      // The shin bent back from the thigh by the whole bend.
      const double dot = (double(knee.x - hip.x) * (ankle.x - knee.x) + double(knee.y - hip.y) * (ankle.y - knee.y) +
                          double(knee.z - hip.z) * (ankle.z - knee.z)) /
                         (len * Dist(knee, ankle));
      EXPECT_NEAR(std::acos(std::clamp(dot, -1.0, 1.0)) * 180.0 / kPi, row.knees, 0.01) << n;
      if (row.knees > 0) {
        EXPECT_GT(ankle.y, knee.y) << n << ": the ankle back under the knee";
      }
      // The foot level, carried along.
      EXPECT_NEAR(toe.x - ankle.x, 0.0, 1e-6) << n;
      EXPECT_NEAR(toe.y - ankle.y, -0.12, 1e-6) << n;
      EXPECT_NEAR(toe.z - ankle.z, -0.08, 1e-6) << n;
    }
  }
  rigeval::ReposeAngles angles;
  angles.knees = 30;
  auto missing = kLegs;
  missing[0].shin = "Knee";
  std::vector<rigeval::Rigid> moves(sk.joints.size());
  std::string error;
  EXPECT_FALSE(rigeval::LegMoves(sk, missing, angles, moves, error));
  EXPECT_NE(error.find("Knee"), std::string::npos) << error;
  for (std::size_t j = 0; j < sk.joints.size(); ++j)
    EXPECT_LT(Dist(moves[j].Apply(sk.joints[j].position), sk.joints[j].position), 1e-6);
}

TEST(Repose, ArmsTurnDownForwardAndBendAtTheElbowOnBothSides) {
  struct Row {
    const char* what;
    double droop;  // the arms as modelled
    std::optional<double> down;
    double forward, elbows;
    core::Vec3 hand;  // where the left hand's joint ends (the right mirrored in X)
  };
  const double r2 = std::sqrt(0.5);
  const Row rows[] = {
      {"lowered 45", 0, 45, 0, 0, {static_cast<float>(0.2 + 0.6 * r2), 0, static_cast<float>(1.5 - 0.6 * r2)}},
      {"an A pose raised level", 30, 0, 0, 0, {0.8f, 0, 1.5f}},
      {"an A pose kept", 30, 30, 0, 0, Arms(30).joints[3].position},
      {"swung forward 90", 0, {}, 90, 0, {0.2f, -0.6f, 1.5f}},
      {"elbows bent 90", 0, {}, 0, 90, {0.5f, -0.3f, 1.5f}},
      {"lowered 90 and bent 90", 0, 90, 0, 90, {0.2f, -0.3f, 1.2f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    core::Skeleton sk = Arms(row.droop);
    const core::Skeleton rest = sk;
    core::Model model;
    const rigeval::FileSkin skin = PointSkin(sk, model);
    const core::Model before = model;
    rigeval::ReposeAngles angles;
    angles.armsDown = row.down, angles.armsForward = row.forward, angles.elbows = row.elbows;
    std::vector<rigeval::Rigid> moves;
    std::string error;
    ASSERT_TRUE(rigeval::PoseMoves(sk, kArms, angles, moves, error)) << error;
    ASSERT_TRUE(rigeval::ReposeModel(skin, Same, 1e-4, moves, model, sk, error)) << error;
    for (int side = 0; side < 2; ++side) {
      const float mirror = side == 0 ? 1.0f : -1.0f;
      const int u = sk.Find(kArms[side].upper), f = sk.Find(kArms[side].fore), h = sk.Find(kArms[side].hand);
      const core::Vec3 hand = sk.joints[static_cast<std::size_t>(h)].position;
      EXPECT_NEAR(hand.x, mirror * row.hand.x, 1e-5);
      EXPECT_NEAR(hand.y, row.hand.y, 1e-5);
      EXPECT_NEAR(hand.z, row.hand.z, 1e-5);
      // The shoulder stays; the bones keep their lengths.
      EXPECT_NEAR(
          Dist(sk.joints[static_cast<std::size_t>(u)].position, rest.joints[static_cast<std::size_t>(u)].position), 0,
          1e-6);
      EXPECT_NEAR(
          Dist(sk.joints[static_cast<std::size_t>(u)].position, sk.joints[static_cast<std::size_t>(f)].position), 0.3,
          1e-5);
      EXPECT_NEAR(Dist(sk.joints[static_cast<std::size_t>(f)].position, hand), 0.3, 1e-5);
      // The point past the hand stays 0.1 beyond it on the forearm's line;
      // the point held half and half lies midway between its two bones' moves.
      const core::Vec3 e = sk.joints[static_cast<std::size_t>(f)].position;
      const core::Vec3 tip = model.meshes[0].positions[1 + 2 * static_cast<std::size_t>(side)];
      EXPECT_NEAR(tip.x, hand.x + (hand.x - e.x) / 3, 1e-5);
      EXPECT_NEAR(tip.y, hand.y + (hand.y - e.y) / 3, 1e-5);
      EXPECT_NEAR(tip.z, hand.z + (hand.z - e.z) / 3, 1e-5);
      const core::Vec3 mid0 = before.meshes[0].positions[2 + 2 * static_cast<std::size_t>(side)];
      const core::Vec3 a = moves[static_cast<std::size_t>(u)].Apply(mid0),
                       b = moves[static_cast<std::size_t>(f)].Apply(mid0);
      EXPECT_LT(Dist(model.meshes[0].positions[2 + 2 * static_cast<std::size_t>(side)],
                     {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}),
                1e-5);
    }
    // The body and its point stay.
    EXPECT_LT(Dist(sk.joints[0].position, rest.joints[0].position), 1e-6);
    EXPECT_LT(Dist(model.meshes[0].positions[0], before.meshes[0].positions[0]), 1e-6);
  }
}

// The left arm alone: it turns down, forward and bends as asked; the right
// arm, its points and its joints stay as modelled.
TEST(Repose, LeftArmAloneLeavesTheRightAsModelled) {
  core::Skeleton sk = Arms(0);
  const core::Skeleton rest = sk;
  core::Model model;
  const rigeval::FileSkin skin = PointSkin(sk, model);
  const core::Model before = model;
  rigeval::ReposeAngles angles;
  angles.armsDown = 45, angles.armsForward = 30, angles.elbows = 20, angles.leftOnly = true;
  std::vector<rigeval::Rigid> moves;
  std::string error;
  ASSERT_TRUE(rigeval::PoseMoves(sk, kArms, angles, moves, error)) << error;
  ASSERT_TRUE(rigeval::ReposeModel(skin, Same, 1e-4, moves, model, sk, error)) << error;
  const int lh = sk.Find(kArms[0].hand), rh = sk.Find(kArms[1].hand), rf = sk.Find(kArms[1].fore);
  EXPECT_GT(Dist(sk.joints[static_cast<std::size_t>(lh)].position, rest.joints[static_cast<std::size_t>(lh)].position),
            0.1);
  for (int j : {rh, rf})
    EXPECT_LT(Dist(sk.joints[static_cast<std::size_t>(j)].position, rest.joints[static_cast<std::size_t>(j)].position),
              1e-6);
  EXPECT_GT(Dist(model.meshes[0].positions[1], before.meshes[0].positions[1]), 0.1);
  for (std::size_t v : {3u, 4u})
    EXPECT_LT(Dist(model.meshes[0].positions[v], before.meshes[0].positions[v]), 1e-6) << v;
}

TEST(Repose, RefusesWhatItCannotPose) {
  core::Skeleton sk = Arms(0);
  core::Model model;
  rigeval::FileSkin skin = PointSkin(sk, model);
  rigeval::ReposeAngles angles;
  angles.armsDown = 45;
  std::vector<rigeval::Rigid> moves;
  std::string error;
  // An arm the reference lacks.
  auto missing = kArms;
  missing[1].fore = "Elbow";
  EXPECT_FALSE(rigeval::PoseMoves(sk, missing, angles, moves, error));
  EXPECT_NE(error.find("Elbow"), std::string::npos) << error;
  // An upper arm hanging straight down has no plane to turn in.
  core::Skeleton hanging = sk;
  hanging.joints[2].position = {0.2f, 0, 1.2f};
  EXPECT_FALSE(rigeval::PoseMoves(hanging, kArms, angles, moves, error));
  // A model vertex that is no point of the skin: nothing changes.
  ASSERT_TRUE(rigeval::PoseMoves(sk, kArms, angles, moves, error)) << error;
  model.meshes[0].positions.push_back({5, 5, 5});
  const core::Model before = model;
  const core::Skeleton rest = sk;
  EXPECT_FALSE(rigeval::ReposeModel(skin, Same, 1e-4, moves, model, sk, error));
  for (std::size_t v = 0; v < before.meshes[0].positions.size(); ++v)
    EXPECT_EQ(Dist(model.meshes[0].positions[v], before.meshes[0].positions[v]), 0.0);
  for (std::size_t j = 0; j < rest.joints.size(); ++j)
    EXPECT_EQ(Dist(sk.joints[j].position, rest.joints[j].position), 0.0);
}

bool ReadJson(const std::string& path, rapidjson::Document& doc) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  doc.Parse(text.str().c_str());
  return in && !doc.HasParseError() && doc.IsObject();
}

// The character's file frame (Y up, front +Z) to the rig's (Z up, front -Y)
// with the model stood on the ground, and back.
core::Vec3 ToModel(core::Vec3 p, double shift) { return {p.x, -p.z, static_cast<float>(p.y + shift)}; }
core::Vec3 ToFile(core::Vec3 p, double shift) { return {p.x, static_cast<float>(p.z - shift), -p.y}; }

// A real character in the rig's frame: its surface, its artist's skeleton
// (parents linked by name: the file lists some bones before their parents),
// landmarks, arm bones and skin.
struct RealCharacter {
  autorig::mannequin::ObjData obj;
  double shift = 0.0, height = 0.0;
  rapidjson::Document marks;
  core::Skeleton rest;
  std::array<rigeval::ArmBones, 2> arms;
  rigeval::FileSkin skin;
  std::string Landmark(const char* label) const { return marks["landmarks"][label]["head"].GetString(); }
  // The bone of a landmark the rig may lack (a hand), or "".
  std::string LandmarkIfAny(const char* label) const {
    return marks["landmarks"].HasMember(label) ? Landmark(label) : std::string();
  }
};

void LoadReal(const std::string& dir, RealCharacter& c) {
  for (const char* f : {"model.obj", "model.fbx", "skeleton.json", "landmarks.json"})
    QV_NEED(qvtest::MissingShared(dir + f));
  std::string error;
  ASSERT_TRUE(autorig::mannequin::ReadObj(qvtest::SharedPath(dir + "model.obj"), true, c.obj, error)) << error;
  c.shift = autorig::mannequin::PlaceOnGround(c.obj.model);
  rapidjson::Document bones;
  ASSERT_TRUE(ReadJson(qvtest::SharedPath(dir + "skeleton.json"), bones));
  ASSERT_TRUE(ReadJson(qvtest::SharedPath(dir + "landmarks.json"), c.marks));
  c.height = c.marks["height"].GetDouble();
  std::map<std::string, std::string> parentOf;
  for (const auto& b : bones["bones"].GetArray()) {
    const auto& h = b["head"];
    c.rest.joints.push_back(
        {b["name"].GetString(), -1, ToModel({h[0].GetFloat(), h[1].GetFloat(), h[2].GetFloat()}, c.shift)});
    if (b["parent"].IsString()) parentOf[b["name"].GetString()] = b["parent"].GetString();
  }
  for (auto& j : c.rest.joints)
    if (parentOf.count(j.name)) j.parent = c.rest.Find(parentOf[j.name]);
  c.arms = {{{c.Landmark("shoulder_L"), c.Landmark("elbow_L"), c.LandmarkIfAny("wrist_L")},
             {c.Landmark("shoulder_R"), c.Landmark("elbow_R"), c.LandmarkIfAny("wrist_R")}}};
  ASSERT_TRUE(rigeval::ReadFbxSkin(qvtest::SharedPath(dir + "model.fbx"), c.skin, error)) << error;
}

TEST(Repose, RealCharacterArmsDownAndElbowsBent) {
  RealCharacter c;
  LoadReal("models/realworld/gdq-mannequin/", c);
  if (HasFatalFailure() || IsSkipped()) return;
  const auto& obj = c.obj;
  const double shift = c.shift, height = c.height;
  const core::Skeleton& rest = c.rest;
  const auto& arms = c.arms;
  const rigeval::FileSkin& skin = c.skin;
  std::string error;

  struct Row {
    double down, elbows;
  };
  for (const Row row : {Row{45, 0}, Row{60, 30}}) {
    SCOPED_TRACE(testing::Message() << "arms " << row.down << " down, elbows " << row.elbows);
    core::Skeleton sk = rest;
    core::Model model = obj.model;
    rigeval::ReposeAngles angles;
    angles.armsDown = row.down, angles.elbows = row.elbows;
    std::vector<rigeval::Rigid> moves;
    ASSERT_TRUE(rigeval::PoseMoves(sk, arms, angles, moves, error)) << error;
    ASSERT_TRUE(rigeval::ReposeModel(
        skin, [&](core::Vec3 p) { return ToFile(p, shift); }, 1e-4 * height, moves, model, sk, error))
        << error;
    // Which joints belong to an arm.
    std::vector<char> onArm(sk.joints.size(), 0);
    for (std::size_t j = 0; j < sk.joints.size(); ++j)
      for (int p = static_cast<int>(j); p >= 0; p = sk.joints[static_cast<std::size_t>(p)].parent)
        if (sk.joints[static_cast<std::size_t>(p)].name == arms[0].upper ||
            sk.joints[static_cast<std::size_t>(p)].name == arms[1].upper)
          onArm[j] = 1;
    for (std::size_t j = 0; j < sk.joints.size(); ++j)
      if (!onArm[j]) {
        EXPECT_LT(Dist(sk.joints[j].position, rest.joints[j].position), 1e-6 * height) << sk.joints[j].name;
      }
    for (int side = 0; side < 2; ++side) {
      const auto at = [&](const core::Skeleton& s, const std::string& n) {
        return s.joints[static_cast<std::size_t>(s.Find(n))].position;
      };
      const core::Vec3 s = at(sk, arms[side].upper), e = at(sk, arms[side].fore), w = at(sk, arms[side].hand);
      const core::Vec3 s0 = at(rest, arms[side].upper), e0 = at(rest, arms[side].fore), w0 = at(rest, arms[side].hand);
      // The upper arm hangs as asked; the bones keep their lengths; the
      // elbow bends as asked.
      EXPECT_NEAR(Droop(s, e), row.down, 0.01);
      EXPECT_NEAR(Dist(s, e), Dist(s0, e0), 1e-5 * height);
      EXPECT_NEAR(Dist(e, w), Dist(e0, w0), 1e-5 * height);
      const double bend =
          std::acos(((e.x - s.x) * (w.x - e.x) + (e.y - s.y) * (w.y - e.y) + (e.z - s.z) * (w.z - e.z)) /
                    (Dist(s, e) * Dist(e, w))) *
          180.0 / kPi;
      const double bend0 =
          std::acos(((e0.x - s0.x) * (w0.x - e0.x) + (e0.y - s0.y) * (w0.y - e0.y) + (e0.z - s0.z) * (w0.z - e0.z)) /
                    (Dist(s0, e0) * Dist(e0, w0))) *
          180.0 / kPi;
      EXPECT_NEAR(bend, row.elbows, bend0 + 0.5);
      // The skin follows: the hand's surface (beyond the wrist, away from the
      // body) moves with the wrist as one piece; the legs' surface stays.
      int hand = 0, legs = 0, moved = 0;
      for (std::size_t m = 0; m < model.meshes.size(); ++m)
        for (std::size_t v = 0; v < model.meshes[m].positions.size(); ++v) {
          const core::Vec3 p0 = obj.model.meshes[m].positions[v], p = model.meshes[m].positions[v];
          const double out = side == 0 ? p0.x - w0.x : w0.x - p0.x;
          if (out > 0.02 * height && Dist(p0, w0) < 0.12 * height) {
            ++hand;
            EXPECT_NEAR(Dist(p, w), Dist(p0, w0), 1e-4 * height);
            EXPECT_NEAR(Dist(p, e), Dist(p0, e0), 1e-4 * height);
          }
          if (side == 0 && p0.z < 0.3 * height) {
            ++legs;
            EXPECT_LT(Dist(p, p0), 1e-6 * height);
          }
          if (side == 0 && Dist(p, p0) > 1e-3 * height) ++moved;
        }
      EXPECT_GT(hand, 50);
      if (side == 0) {
        EXPECT_GT(legs, 100);
        EXPECT_GT(moved, 200);
      }
    }
  }
}

// The real character re-posed by its skin as `angles` ask (into `model` and
// the artist's joints `sk`), turned `turnDeg` about the up axis with its
// joints, and rigged: `rig` gets its body joints.
void ReposeAndRig(const RealCharacter& c, const rigeval::ReposeAngles& angles, core::Model& model, core::Skeleton& sk,
                  core::Skeleton& rig, double turnDeg = 0.0) {
  sk = c.rest;
  model = c.obj.model;
  std::vector<rigeval::Rigid> moves;
  std::string error;
  ASSERT_TRUE(rigeval::PoseMoves(sk, c.arms, angles, moves, error)) << error;
  if (angles.LegsActive()) {
    const std::array<rigeval::LegBones, 2> legs = {
        {{c.Landmark("hip_L"), c.Landmark("knee_L"), c.Landmark("ankle_L")},
         {c.Landmark("hip_R"), c.Landmark("knee_R"), c.Landmark("ankle_R")}}};
    ASSERT_TRUE(rigeval::LegMoves(sk, legs, angles, moves, error)) << error;
  }
  ASSERT_TRUE(rigeval::ReposeModel(
      c.skin, [&](core::Vec3 p) { return ToFile(p, c.shift); }, 1e-4 * c.height, moves, model, sk, error))
      << error;
  if (turnDeg != 0.0) {
    const double a = turnDeg * kPi / 180.0;
    const auto turn = [&](core::Vec3& p) {
      const double x = p.x, y = p.y;
      p.x = static_cast<float>(x * std::cos(a) - y * std::sin(a)), p.y = static_cast<float>(x * std::sin(a) + y * std::cos(a));
    };
    for (core::Mesh& m : model.meshes)
      for (core::Vec3& p : m.positions) turn(p);
    for (core::Joint& j : sk.joints) turn(j.position);
  }
  rig = core::MakeBaseSkeleton();
  core::BodyInfo info;
  ASSERT_EQ(core::EvaluateBodyJoints(model, rig, nullptr, &info), core::Status::Ok) << info.failure;
}

// A real character re-posed by its artist's skin and rigged by the body
// joints.
struct Reposed {
  RealCharacter c;
  core::Model model;
  core::Skeleton sk, rig;
};

// Loads the character in `dir` into `r`, re-posed as `angles` ask (see
// ReposeAndRig); false where the test cannot go on (it failed, or was
// skipped for want of the shared models).
bool LoadReposed(const std::string& dir, const rigeval::ReposeAngles& angles, Reposed& r, double turnDeg = 0.0) {
  LoadReal(dir, r.c);
  if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return false;
  ReposeAndRig(r.c, angles, r.model, r.sk, r.rig, turnDeg);
  return !::testing::Test::HasFatalFailure();
}

// A test name from a character's folder ("models/realworld/q-zombie/" ->
// "q_zombie").
std::string CaseName(std::string dir) {
  dir = dir.substr(dir.find('/') + 1);
  dir = dir.substr(dir.find('/') + 1);
  dir = dir.substr(0, dir.find('/'));
  for (char& ch : dir)
    if (ch == '-') ch = '_';
  return dir;
}

// How far our joint lies from the artist's landmark, in shares of the height.
double Off(const RealCharacter& c, const core::Skeleton& rig, const core::Skeleton& sk, const char* label,
           const char* joint) {
  return Dist(rig.joints[static_cast<std::size_t>(rig.Find(joint))].position,
              sk.joints[static_cast<std::size_t>(sk.Find(c.Landmark(label)))].position) /
         c.height;
}

// The mean distance of the listed digits' first two joints on both hands
// from the artist's, % of the height (0 the thumb). With `mustBePlaced`,
// a digit left on the hand joint (not found) fails.
double DigitsOff(const RealCharacter& c, const core::Skeleton& rig, const core::Skeleton& sk,
                 const std::vector<int>& digits, bool mustBePlaced) {
  double sum = 0.0;
  int n = 0;
  for (const core::Hand side : {core::Hand::Left, core::Hand::Right}) {
    const core::Vec3 hand = rig.joints[static_cast<std::size_t>(rig.Find(core::SideBoneName(side, "Hand")))].position;
    for (const int digit : digits)
      for (int k = 1; k <= 2; ++k) {
        const core::Vec3 ours =
            rig.joints[static_cast<std::size_t>(rig.Find(core::FingerBoneName(side, digit, k)))].position;
        const std::string label =
            "finger" + std::to_string(digit + 1) + "_" + std::to_string(k) + (side == core::Hand::Left ? "_L" : "_R");
        const core::Vec3 artist = sk.joints[static_cast<std::size_t>(sk.Find(c.Landmark(label.c_str())))].position;
        if (mustBePlaced) {
          EXPECT_GT(Dist(ours, hand), 0.0) << label << ": the digit was not found";
        }
        sum += 100.0 * Dist(ours, artist) / c.height, ++n;
      }
  }
  return sum / n;
}

// Re-posed with the arms lowered, each character keeps its neck, head and
// shoulders where its artist has them (% of the height; the shoulders' own
// bound: q-zombie's artist sets them far behind where ours lie in any pose).
// A cap's visor juts far out in front of q-survivor's face, and below it
// the front recedes to the chest: taken for the face, it put the head on
// the chest, 20 % off. q-zombie's head sits straight on its trunk with no
// neck; its lowered arms merge with the column from the shoulders' tops
// down, and below where they part the trunk alone passed for the neck, 16
// to 26 % off (6.5 % with the arms swung forward, where they part from the
// trunk a little below the higher arm's join). Hanging 70 and 75 degrees
// down, its arms lie against the trunk from the elbows up, and its forearms,
// bent a little forward, passed for arms swung forward: the shoulders went
// back along their line, 10 to 12 % off. q-astronaut's thick arms
// hanging 60 degrees down join the trunk's sections far below its
// shoulders, and the neck was sought no more than a fifth of the height
// above that join: 26 to 30 % off; then its chest's top between the
// shoulders, thinner than the neck under the big helmet, passed for the
// neck's thinnest section: 10 % off. Hanging 70 and 75 degrees down they
// join the trunk at a third of the height, and the range above that join
// ended below the helmet's rim: the neck and the head 20 to 24 % off, low
// (the helmet far bigger than the head in it read as a big head sunk into
// a hump, its chin told half the helmet's size below the rim). Lowered 4 to
// 60 degrees, its shoulders widen out from the suit's collar under the
// helmet well above where the column's width doubles (over more slices the
// lower the arms), and taken for a helmet resting on the shoulders, the
// neck and the head went up to the rim, 6.5 % off. Hanging 65 to 75 degrees
// down, its shoulders slope down from the collar with the arms and widen
// the column by a fifth only over twice as many slices: taken for a helmet
// resting on them again, the shoulders stood under the rim, 6 to 8 % high,
// the neck 5.5 to 7 % off. Hanging 55 and 58
// degrees down, alike, q-zombie's arms leave the trunk's outline two slices
// apart on its two sides, so that no step within two slices was narrow
// enough to be their parting: the trunk below passed for the neck again,
// the neck and the head 18 to 26 % off, low. Hanging 80 degrees down its
// arms lie against the trunk all the way down to the wrists and part from
// its column nowhere: the chest's side under the head passed for the neck,
// the head 31 % off. q-survivor's long arms hanging 80 and 85 degrees down
// beside its short legs bring the hands by its shins, a little above the
// soles: the hands were taken for limbs standing on the floor (refused).
// q-astronaut's hanging 80 degrees down reach below its soles (refused as
// reaching through the floor); rigged, its shoulders widen out from the
// collar by less than a fifth over the slices that step is sought in, and
// its helmet, far bigger than the head in it, was judged against where
// the column's width doubles far down the arms: read as a big head sunk
// between the shoulders, the neck and the head went 20 to 23 % low.
// Hanging 80 degrees down, q-zombie's claws and q-survivor's hands leave
// their arms' level sets for the trunk right behind the wrist (the armpits
// closed), and the line through the hand's few sections, tipped with the
// hand, carried the shoulders 7.5 to 10.5 % off, in or out. Hanging 60
// degrees down and swung 30 forward, q-astronaut's puffed sleeves merge with
// its suit half way up the upper arms, under the helmet's rim, and its
// artist's shoulders lie deep inside that bulk, where the arms' own line
// places them: taken for the line of an arm lost in a bulky trunk, it would
// bring the shoulders out to the suit's side, 8 % off.
struct LoweredArmsRow {
  const char* dir;
  double down, forward;
  double bound, shoulders;
};

// One of our joints and the artist's landmark it is held to, within `bound`
// (% of the height).
struct Held {
  const char* label;
  const char* joint;
  double bound;
};

// The real character in `dir` re-posed as `angles` ask, turned `turnDeg`
// about the up axis and rigged: each of `held` lies within its bound.
void ExpectReposedJoints(const char* dir, const rigeval::ReposeAngles& angles, const std::vector<Held>& held,
                         double turnDeg = 0.0) {
  Reposed r;
  if (!LoadReposed(dir, angles, r, turnDeg)) return;
  for (const Held& h : held) EXPECT_LT(Off(r.c, r.rig, r.sk, h.label, h.joint), 0.01 * h.bound) << h.label;
}

class LoweredArms : public testing::TestWithParam<LoweredArmsRow> {};

TEST_P(LoweredArms, LeaveTheHeadOnTheNeck) {
  const LoweredArmsRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " arms " << row.down << " down, " << row.forward << " forward");
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down, angles.armsForward = row.forward;
  ExpectReposedJoints(row.dir, angles,
                      {{"neck", "HX_Base_NeckTwist01", row.bound},
                       {"head", "HX_Base_Head", row.bound},
                       {"shoulder_L", "HX_Base_L_Upperarm", row.shoulders},
                       {"shoulder_R", "HX_Base_R_Upperarm", row.shoulders}});
}

// One case each, so that no single test runs long.
INSTANTIATE_TEST_SUITE_P(Repose, LoweredArms,
                         testing::Values(LoweredArmsRow{"models/realworld/q-survivor/", 60.0, 0.0, 4.0, 4.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 45.0, 0.0, 2.5, 5.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 55.0, 0.0, 2.5, 5.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 58.0, 0.0, 2.5, 5.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 60.0, 0.0, 2.5, 5.5},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 70.0, 0.0, 2.5, 6.5},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 75.0, 0.0, 2.5, 5.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 80.0, 0.0, 4.0, 5.0},
                                         LoweredArmsRow{"models/realworld/q-zombie/", 30.0, 30.0, 2.5, 6.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 10.0, 0.0, 4.0, 2.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 15.0, 0.0, 4.0, 2.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 30.0, 0.0, 4.0, 2.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 45.0, 0.0, 4.0, 3.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 60.0, 0.0, 7.5, 7.0},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 65.0, 0.0, 5.5, 3.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 70.0, 0.0, 5.5, 3.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 75.0, 0.0, 5.5, 4.0},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 80.0, 0.0, 7.0, 10.5},
                                         LoweredArmsRow{"models/realworld/q-astronaut/", 60.0, 30.0, 4.5, 5.5},
                                         LoweredArmsRow{"models/realworld/q-survivor/", 80.0, 0.0, 3.0, 3.5},
                                         LoweredArmsRow{"models/realworld/q-survivor/", 85.0, 0.0, 3.0, 6.5}),
                         [](const testing::TestParamInfo<LoweredArmsRow>& info) {
                           const int down = static_cast<int>(info.param.down);
                           return CaseName(info.param.dir) + "_down" + std::to_string(down) + "_forward" +
                                  std::to_string(static_cast<int>(info.param.forward));
                         });

// Re-posed with the arms hanging 70 to 75 degrees down, the hands beside
// the hips, each character keeps its hips (and, where bounded, its knees)
// where its artist has them (% of the height). q-astronaut's thick gloves
// hang against its short thighs from the knees up: the legs' track took
// glove and thigh as one section, and the thighs' line, drawn through their
// middles, swung out with the arms: the hips 9.8 (70) and 17 % (75) off,
// out at the sides, the knees 4 and 8 %. q-witch's hands, and higher up
// its forearms, rest against the sides of its skirt and its waist for a
// few slices each: taken for the trunk's own width, they ended the search
// for the waist between them, below the real one, and the hips, read from
// that waist, sat 4.9 % low. Lowered further (75, 80) its arms lie against
// its sides from the armpits to the hands on the skirt, and the trunk's
// outline with them in it narrowed only to the neck: the hips, read from
// there, sat 15.7 % high, the knees 8 %. q-survivor's hands (75) hang against its
// thighs and its pelvis: the hands in the thighs' sections put the hips
// 4.7 % off, out; and the part the legs join in holds those hands too,
// measured against the thighs alone it passed for a skirt's hem, the hips
// read from a waist far above, 20 % off. q-astronaut's arms hanging 60
// degrees down and swung 15 or 30 forward bring its thick forearms against
// the trunk's sides a few hundredths of the height over the crotch: the
// part the legs join in widened there by the forearms and passed for a
// skirt's hem (the hips read partly from a waist far above, 4 and 8 % off,
// high), and the forearms in the section at the hips' height drew the hips
// forward to them.
struct HandsByTheHipsRow {
  const char* dir;
  double down, forward;
  double hips, knees = 0.0;  // knees 0: unchecked
};

void PrintTo(const HandsByTheHipsRow& r, std::ostream* os) {
  *os << r.dir << " arms " << r.down << " down, " << r.forward << " forward";
}

class HandsByTheHips : public testing::TestWithParam<HandsByTheHipsRow> {};

TEST_P(HandsByTheHips, LeaveTheHipsAtThePelvis) {
  const HandsByTheHipsRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " arms " << row.down << " down, " << row.forward << " forward");
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down, angles.armsForward = row.forward;
  std::vector<Held> held = {{"hip_L", "HX_Base_L_Thigh", row.hips}, {"hip_R", "HX_Base_R_Thigh", row.hips}};
  if (row.knees > 0.0)
    held.insert(held.end(), {{"knee_L", "HX_Base_L_Calf", row.knees}, {"knee_R", "HX_Base_R_Calf", row.knees}});
  ExpectReposedJoints(row.dir, angles, held);
}

INSTANTIATE_TEST_SUITE_P(Repose, HandsByTheHips,
                         testing::Values(HandsByTheHipsRow{"models/realworld/q-astronaut/", 70.0, 0.0, 5.0, 2.5},
                                         HandsByTheHipsRow{"models/realworld/q-astronaut/", 75.0, 0.0, 6.5, 4.0},
                                         HandsByTheHipsRow{"models/realworld/q-astronaut/", 60.0, 15.0, 3.5},
                                         HandsByTheHipsRow{"models/realworld/q-astronaut/", 60.0, 30.0, 3.5},
                                         HandsByTheHipsRow{"models/realworld/q-witch/", 70.0, 0.0, 3.0},
                                         HandsByTheHipsRow{"models/realworld/q-witch/", 75.0, 0.0, 3.0, 2.5},
                                         HandsByTheHipsRow{"models/realworld/q-witch/", 80.0, 0.0, 3.0, 2.5},
                                         HandsByTheHipsRow{"models/realworld/q-survivor/", 75.0, 0.0, 3.2}),
                         [](const testing::TestParamInfo<HandsByTheHipsRow>& info) {
                           const int forward = static_cast<int>(info.param.forward);
                           return CaseName(info.param.dir) + "_down" +
                                  std::to_string(static_cast<int>(info.param.down)) +
                                  (forward > 0 ? "_forward" + std::to_string(forward) : std::string());
                         });

// q-witch's arms hanging 85 degrees down hang its hands inside the flare
// of its long skirt, a piece of its own sewn between the bodice and the
// legs, touching it: the solid joins them to the cloth and they stood out
// of nothing (refused: no hands). Without the skirt the legs would part
// from the trunk, so the skirt stays, but the solid round each hand that
// only the pieces below the chest add is taken out while the extremities
// are sought: the hands are found at the ends of the arms.
TEST(Repose, HandsInsideASkirtsFlareAreFound) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  ExpectReposedJoints("models/realworld/q-witch/", angles,
                      {{"wrist_L", "HX_Base_L_Hand", 8.0},
                       {"wrist_R", "HX_Base_R_Hand", 8.0},
                       {"shoulder_L", "HX_Base_L_Upperarm", 3.0},
                       {"shoulder_R", "HX_Base_R_Upperarm", 3.0}});
}

// Its hands' tips lie against the dress, deep in solid, the dress's open
// edge within a few hundredths of the height of them: no bare hand's end
// pressed against the thigh, and the wrists read by them stay (put a hand's
// share up the arm, the right one was 6.1 % off, from 5.2).
TEST(Repose, WristsByTipsAgainstADressStay) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  ExpectReposedJoints("models/realworld/q-witch/", angles,
                      {{"wrist_L", "HX_Base_L_Hand", 5.0}, {"wrist_R", "HX_Base_R_Hand", 5.6}});
}

// kk-barbarian re-posed with its arms `armsDown` degrees down: its wrists and
// elbows within `bound` of the height of the artist's, and its mittens'
// fingers rigged.
void ExpectKkArmsAndFingers(double armsDown, double bound) {
  rigeval::ReposeAngles angles;
  angles.armsDown = armsDown;
  Reposed r;
  if (!LoadReposed("models/realworld/kk-barbarian/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  for (const auto& [label, joint] : {std::pair{"wrist_L", "HX_Base_L_Hand"}, std::pair{"wrist_R", "HX_Base_R_Hand"},
                                     std::pair{"elbow_L", "HX_Base_L_Forearm"}, std::pair{"elbow_R", "HX_Base_R_Forearm"}})
    EXPECT_LT(Off(c, rig, sk, label, joint), bound) << label;
  std::string why;
  EXPECT_EQ(core::EvaluateFingerJoints(model, rig, 5, 5, core::Hand::Both, nullptr, &why), core::Status::Ok) << why;
}

// kk-barbarian's big round mittens, its arms hanging 70 degrees down, touch
// its hips part way along the hand: the wrists stood at that touch, 6.4 %
// of the height short of the bracers they go into (the elbows 5.5 % low
// with them), and so little of each mitten lay beyond the wrist that its
// fingers were refused. The wrists lie where the forearms meet the hands,
// and the mittens' fingers are rigged.
TEST(Repose, MittensAgainstTheHipsKeepTheWristAtTheForearm) { ExpectKkArmsAndFingers(70, 0.04); }

// kk-barbarian's arms lowered 45 degrees (an A pose) lie against its cape,
// which joins each to the body just inside the mitten: only the hand's few
// sections were the arm's own, their line ran steeper than the arm, and it
// met the shoulders' height far out along the upper arm (the shoulders 6.6 %
// of the height out to the side, the elbows 5.6 % with them). An arm that
// reaches further out than it hangs is read from the shoulder's place to
// the wrist.
TEST(Repose, ArmsLoweredAgainstACapeKeepTheShouldersIn) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 45.0;
  ExpectReposedJoints("models/realworld/kk-barbarian/", angles,
                      {{"shoulder_L", "HX_Base_L_Upperarm", 3.5},
                       {"shoulder_R", "HX_Base_R_Upperarm", 3.5},
                       {"elbow_L", "HX_Base_L_Forearm", 4.5},
                       {"elbow_R", "HX_Base_R_Forearm", 4.5}});
}

// kk-barbarian's arms hanging 75 and 80 degrees down beside its heavy
// trunk, its big round mittens by the crotch: the tip of each rests against
// the thigh, and the level sets from it run onto the leg at once. Taken for
// a blocky hand's ragged corner, that leap was passed over, and the arms
// were traced up the middle of the body: the wrists 13-15 % of the height
// off, the elbows 11 %, the shoulders 8-12 % and the head 6 % (high, where
// the traced arms joined the body under the head). Lost in the trunk at
// their tips, the arms are read from their outer sides; at 80 degrees the
// trunk between them is then a voxel narrower than the neck, far below it,
// and the head stays on the neck that it widens out of.
class MittensOnTheThighs : public testing::TestWithParam<double> {};

TEST_P(MittensOnTheThighs, KeepTheArmsDownTheirSides) {
  rigeval::ReposeAngles angles;
  angles.armsDown = GetParam();
  ExpectReposedJoints("models/realworld/kk-barbarian/", angles,
                      {{"head", "HX_Base_Head", 2.5},
                       {"shoulder_L", "HX_Base_L_Upperarm", 4.0},
                       {"shoulder_R", "HX_Base_R_Upperarm", 4.0},
                       {"elbow_L", "HX_Base_L_Forearm", 4.0},
                       {"elbow_R", "HX_Base_R_Forearm", 4.0},
                       {"wrist_L", "HX_Base_L_Hand", 4.0},
                       {"wrist_R", "HX_Base_R_Hand", 4.0}});
}

INSTANTIATE_TEST_SUITE_P(Repose, MittensOnTheThighs, testing::Values(75.0, 80.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "down" + std::to_string(static_cast<int>(info.param));
                         });

// Hanging 80 degrees down with the elbows bent 20 to 40 degrees,
// q-astronaut's long arms bring its big gloves in front of its short legs'
// knees, where the solid joins them to the legs: the knees' sections held the
// gloves, and the kneecap was read at the glove's front, 15 to 16 % of the
// height forward (4 % with the elbows bent 40).
class HandsByTheKnees : public testing::TestWithParam<double> {};

TEST_P(HandsByTheKnees, LeaveTheKneesInTheLegs) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 80.0, angles.elbows = GetParam();
  ExpectReposedJoints("models/realworld/q-astronaut/", angles,
                      {{"knee_L", "HX_Base_L_Calf", 3.0}, {"knee_R", "HX_Base_R_Calf", 3.0}});
}

INSTANTIATE_TEST_SUITE_P(Repose, HandsByTheKnees, testing::Values(20.0, 30.0, 40.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "elbows" + std::to_string(static_cast<int>(info.param));
                         });

// Hanging 85 degrees down, kk-barbarian's big mittens hang low by its
// boots, pressed into its coat's flaring sides, and stand out faintly; its
// hood's ears stand out to the sides above. Too low to lie out beside the
// feet, the hands were passed over: the left ear stayed the left hand (the
// wrist 68 % of the height off, the elbow 51 %), a bump in front of the
// belly took the right hand's place (31 %), and the fingers were refused.
// What hangs from the arms there, its path from the torso leaving the
// body's middle at the shoulders, far above the legs' at the crotch, is no
// foot. (The coat's back corners beside the boots passed for the mittens
// themselves for a while: see the coat's hem below.)
TEST(Repose, MittensByTheBootsUnderTheEarsAreTheHands) { ExpectKkArmsAndFingers(85, 0.125); }

// kk-barbarian's round coat flares out to a hem just above the mittens at
// the end of its arms hanging 85 degrees down, the arms pressed into its
// sides: the mittens stand out under the hem only faintly, fainter than the
// hem's back corners, which were taken for the hands behind the body (the
// wrists 11 % of the height off, the elbows 10 %, the shoulders 8-12 % and
// the head 6 %, the arms traced down the body's middle). The mittens stand
// at each other's mirror image, farther out than the corners.
TEST(Repose, MittensUnderACoatsHemAreNotItsBackCorners) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  ExpectReposedJoints("models/realworld/kk-barbarian/", angles,
                      {{"head", "HX_Base_Head", 2.5},
                       {"shoulder_L", "HX_Base_L_Upperarm", 3.0},
                       {"shoulder_R", "HX_Base_R_Upperarm", 3.0},
                       {"elbow_L", "HX_Base_L_Forearm", 4.0},
                       {"elbow_R", "HX_Base_R_Forearm", 4.0},
                       {"wrist_L", "HX_Base_L_Hand", 4.5},
                       {"wrist_R", "HX_Base_R_Hand", 4.5}});
}

// q-suit's arms lowered 45 degrees from its chibi body bring the gloves' tips
// down by the crotch, as hands hanging at the sides do: a big flat palm
// narrowing to its wrist was then read as a hanging hand's, the wrist moved
// up to where the palm ends, 4.8 % of the height off. On an arm lowered that
// little the hand's share of the span holds (4.2 %).
TEST(Repose, AnAPosesBigGlovesKeepTheWristAtTheHandsShare) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 45.0;
  ExpectReposedJoints("models/realworld/q-suit/", angles, {{"wrist_L", "HX_Base_L_Hand", 4.5}});
}

// godot-robot's arms, lowered a little from the level as modelled, are box
// shells of even thickness: no flesh reaches out past their joints, and the
// shoulders keep a slender arm's share of the reach (a fleshy arm's tighter
// share put them 3.2-3.4 % of the height off, 2.6-2.7 as read).
TEST(Repose, ShellArmsInAnAPoseKeepASlenderArmsShareOfTheReach) {
  ExpectReposedJoints("models/realworld/godot-robot/", rigeval::ReposeAngles{},
                      {{"shoulder_L", "HX_Base_L_Upperarm", 3.0}, {"shoulder_R", "HX_Base_R_Upperarm", 3.0}});
}

// q-astronaut's long arms hanging 85 degrees down bring its gloves below
// the soles, against the boots' outer sides: each boot joins its glove high
// up and stood out too little for a foot of its own, the gloves were taken
// for the feet and the two bumps atop its helmet for the hands (refused: nothing
// above the hands for a head). The boots' paths leave the body's middle at
// the crotch, the gloves' far above: the boots are the feet. (The elbows lie
// half way between the wrists, in place, and the shoulders, read 5-6 % of
// the height high: 6.2-6.3 % off.)
TEST(Repose, GlovesBelowTheSolesBesideTheBootsAreRigged) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  ExpectReposedJoints("models/realworld/q-astronaut/", angles,
                      {{"hip_L", "HX_Base_L_Thigh", 5.5},
                       {"hip_R", "HX_Base_R_Thigh", 5.5},
                       {"elbow_L", "HX_Base_L_Forearm", 7.0},
                       {"elbow_R", "HX_Base_R_Forearm", 7.0},
                       {"wrist_L", "HX_Base_L_Hand", 3.5},
                       {"wrist_R", "HX_Base_R_Hand", 3.5}});
}

// Arms hanging 85 degrees down, the hands beside the thighs: a hand is about
// 0.3 of the arm's straight reach from its tip to the shoulder, big gloves
// and mittens (a fifth of the height on q-astronaut) as well. The wrists were
// read against the share of the reach across to the body's middle, which
// the hanging arm shortens to the shoulders' width, or on the hand's own few
// sections before they join the thigh, and lay in the palms: q-astronaut 9.1
// and 9.5 % of the height off, q-dress's right 5.4, q-suit 3.5 and 4.7,
// q-knight 3.3 and 3.6. gdq-mannequin's wrists, read in place (0.1 %) a
// little short of that share, stay where they are.
struct HangingWristRow {
  const char* dir;
  double left, right;  // bounds, % of the height
};

class HangingHands : public testing::TestWithParam<HangingWristRow> {};

TEST_P(HangingHands, HaveTheWristsAtTheHandsShareOfTheArm) {
  const HangingWristRow row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  ExpectReposedJoints(row.dir, angles,
                      {{"wrist_L", "HX_Base_L_Hand", row.left}, {"wrist_R", "HX_Base_R_Hand", row.right}});
}

INSTANTIATE_TEST_SUITE_P(Repose, HangingHands,
                         testing::Values(HangingWristRow{"models/realworld/q-astronaut/", 3.5, 3.5},
                                         HangingWristRow{"models/realworld/q-dress/", 7.5, 4.0},
                                         HangingWristRow{"models/realworld/q-suit/", 2.5, 3.5},
                                         HangingWristRow{"models/realworld/q-knight/", 2.0, 3.2},
                                         HangingWristRow{"models/realworld/gdq-mannequin/", 0.5, 0.5}),
                         [](const testing::TestParamInfo<HangingWristRow>& info) { return CaseName(info.param.dir); });

// A real character in an A pose, its shoulders held where the artist has
// them (% of the height). q-survivor's collar stands up in a point beside
// its neck on one side only, a wall rising straight off the lowered arm's
// top outline: read as the shoulder's cap, its inner end pulled that
// shoulder in and up, 3.7 to 5.7 % off lowered 40 to 50 degrees, while the
// other side's stayed within 2.3 %.
struct APoseRow {
  const char* dir;
  double down;
  double shoulders;
};

void PrintTo(const APoseRow& r, std::ostream* os) { *os << r.dir << " arms " << r.down << " down"; }

class APoseShoulders : public testing::TestWithParam<APoseRow> {};

TEST_P(APoseShoulders, LieAlikeOnBothSides) {
  const APoseRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " arms " << row.down << " down");
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down;
  ExpectReposedJoints(row.dir, angles,
                      {{"shoulder_L", "HX_Base_L_Upperarm", row.shoulders},
                       {"shoulder_R", "HX_Base_R_Upperarm", row.shoulders}});
}

// One case each, so that no single test runs long.
INSTANTIATE_TEST_SUITE_P(Repose, APoseShoulders,
                         testing::Values(APoseRow{"models/realworld/q-survivor/", 40.0, 2.5},
                                         APoseRow{"models/realworld/q-survivor/", 50.0, 3.0}),
                         [](const testing::TestParamInfo<APoseRow>& info) {
                           return CaseName(info.param.dir) + "_down" + std::to_string(static_cast<int>(info.param.down));
                         });

// godot-robot raised from its A pose into a T pose: its big boots press
// together from just above their bevelled soles up to the shins, more than a
// tenth of the height, and part again below the knees. Taken for legs that
// join at the soles, the hips were sought up from there and stood at the
// chest, 23 % of the height off (the knees 5.6 %).
TEST(Repose, BootsPressedTogetherLeaveTheHipsAtThePelvis) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 0;
  ExpectReposedJoints("models/realworld/godot-robot/", angles,
                      {{"hip_L", "HX_Base_L_Thigh", 3.0},
                       {"hip_R", "HX_Base_R_Thigh", 3.0},
                       {"knee_L", "HX_Base_L_Calf", 2.5},
                       {"knee_R", "HX_Base_R_Calf", 2.5}});
}

// godot-robot's arms are boxes with a block for a forearm and hand, its
// upper arm running on inside the trunk. Raised level, the arm's level sets
// pass from the upper arm straight onto the whole chest, and the armpit was
// sought from the body's middle: the shoulders lay there, 13-14 % of the
// height off (the elbows 8-9 %). Lowered to 80 degrees, the right upper
// arm's box hangs so straight that its line leant in by the sections'
// unevenness alone: taken to point inwards, it put the shoulder at the
// elbow, 17 % off. Lowered 10 degrees, the left arm's level sets crossed
// onto the chest in two steps, the first still out at the side: the
// shoulder lay in the body's middle again, 13 % off.
struct RigidArmsRow {
  double down;
  double shoulders, elbows;
};

void PrintTo(const RigidArmsRow& r, std::ostream* os) { *os << "arms " << r.down << " down"; }

class RigidArms : public testing::TestWithParam<RigidArmsRow> {};

TEST_P(RigidArms, KeepTheShouldersAtTheTop) {
  const RigidArmsRow row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down;
  ExpectReposedJoints("models/realworld/godot-robot/", angles,
                      {{"shoulder_L", "HX_Base_L_Upperarm", row.shoulders},
                       {"shoulder_R", "HX_Base_R_Upperarm", row.shoulders},
                       {"elbow_L", "HX_Base_L_Forearm", row.elbows},
                       {"elbow_R", "HX_Base_R_Forearm", row.elbows}});
}

INSTANTIATE_TEST_SUITE_P(Repose, RigidArms,
                         testing::Values(RigidArmsRow{0.0, 6.0, 4.5}, RigidArmsRow{10.0, 5.5, 3.0},
                                         RigidArmsRow{80.0, 7.0, 3.0}),
                         [](const testing::TestParamInfo<RigidArmsRow>& info) {
                           return "down" + std::to_string(static_cast<int>(info.param.down));
                         });

// Re-posed with the thighs turned out from the hips or the knees bent, each
// character keeps its neck and head, and its hips, where its artist has them
// (% of the height). q-survivor's big head has ears standing out low under a
// crown narrowed by its hair: their bottom passed for arms parting from a
// neckless trunk, and the neck went up into the hair, 27 to 29 % off.
// q-zombie's baggy trousers reach in across the groin under the crotch:
// with the thighs turned out their sections there drew the thighs' line in,
// the hips 9 % off. godot-robot's blocky hand, its thighs turned out 20
// degrees, had its level sets leap at the hand's very tip: that was taken
// for a hand resting on the hip, the wrist put at the tip and the arm
// refused ("no upper arm"). Rows that bound the knees too: godot-robot's
// shin shells, pressed together from its boots up, hold slivers of their
// lining between them; with the knees bent 10 degrees (not 5 or 15) one
// slice of those passed for the legs parting again above the join, the
// crotch was put at the shins and the hips 56 % off (the knees 29 %).
// q-witch's long skirt: with the knees bent 10 degrees a leg's track inside
// it thinned slice by slice, each within the step allowed, to a fold of the
// cloth at a fifth of the shin's section, read as the thighs meeting high
// up: hips 8 % high, knees 17 to 19 %. q-zombie's trouser legs run into the
// two halves of the pelvis under the crotch; with the thighs turned out 30
// degrees the tracks took one slice of those halves, not five or more, the
// section joining them was measured against the thighs below and its depth
// read as a skirt's hem: hips 24 % off, knees 25 %. Rows where the body
// was read facing the other way, rigged mirrored (hips 10 to 17 % off):
// q-knight's knees bent 40 or 50 degrees lean its shins back over sabatons
// no longer than the shins are deep, carrying the shins' sections ahead of
// the soles as feet pointing back would; q-witch's knees bent 50 degrees
// meet above its shins, leaving no knee to tell the front, and its shins'
// lean moved their sections ahead of the toes; godot-robot's thighs turned
// out 30 degrees press a sliver of each heel below the sole, and that
// sliver alone was taken for the footprint, behind the leg.
struct LegsRow {
  const char* dir;
  double out, knees;
  double head, hips;
  double kneeJoints = 0.0;  // 0: the knees unchecked
};

class TurnedOutLegs : public testing::TestWithParam<LegsRow> {};

TEST_P(TurnedOutLegs, LeaveTheHeadAndTheHips) {
  const LegsRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " thighs " << row.out << " out, knees " << row.knees);
  rigeval::ReposeAngles angles;
  angles.legsOut = row.out, angles.knees = row.knees;
  std::vector<Held> held = {{"neck", "HX_Base_NeckTwist01", row.head},
                            {"head", "HX_Base_Head", row.head},
                            {"hip_L", "HX_Base_L_Thigh", row.hips},
                            {"hip_R", "HX_Base_R_Thigh", row.hips}};
  if (row.kneeJoints > 0.0)
    held.insert(held.end(),
                {{"knee_L", "HX_Base_L_Calf", row.kneeJoints}, {"knee_R", "HX_Base_R_Calf", row.kneeJoints}});
  ExpectReposedJoints(row.dir, angles, held);
}

INSTANTIATE_TEST_SUITE_P(Repose, TurnedOutLegs,
                         testing::Values(LegsRow{"models/realworld/q-survivor/", 15.0, 0.0, 3.0, 3.0},
                                         LegsRow{"models/realworld/q-survivor/", 0.0, 30.0, 3.0, 3.0},
                                         LegsRow{"models/realworld/q-zombie/", 25.0, 0.0, 3.5, 5.0},
                                         LegsRow{"models/realworld/godot-robot/", 20.0, 0.0, 3.5, 3.5},
                                         LegsRow{"models/realworld/godot-robot/", 0.0, 10.0, 3.5, 3.5, 3.0},
                                         LegsRow{"models/realworld/q-witch/", 0.0, 10.0, 3.0, 3.0, 3.0},
                                         LegsRow{"models/realworld/q-zombie/", 30.0, 0.0, 3.5, 5.0, 6.0},
                                         LegsRow{"models/realworld/q-knight/", 0.0, 40.0, 3.5, 5.5, 3.5},
                                         LegsRow{"models/realworld/q-knight/", 0.0, 50.0, 3.5, 5.0, 5.0},
                                         LegsRow{"models/realworld/q-witch/", 0.0, 50.0, 3.0, 3.5, 3.0},
                                         LegsRow{"models/realworld/godot-robot/", 30.0, 0.0, 3.5, 4.0}),
                         [](const testing::TestParamInfo<LegsRow>& info) {
                           return CaseName(info.param.dir) + "_out" + std::to_string(static_cast<int>(info.param.out)) +
                                  "_knees" + std::to_string(static_cast<int>(info.param.knees));
                         });

// kk-barbarian's cape hangs from its shoulders to the floor against its
// back, and its deep trunk overhangs its short legs: with the arms hanging
// 60 to 70 degrees the hands joined the cape, the part where the legs join
// was read as a skirt's hem and the waist searched above it ran up the
// trunk's taper to the neck (hips 17.8 % high); with the thighs turned out
// 15 to 25 degrees the same, 7 to 12 % (% of the height).
struct CapeHipsRow {
  const char* dir;
  double down, out;
  double hips;
};

class CapeOverShortLegs : public testing::TestWithParam<CapeHipsRow> {};

TEST_P(CapeOverShortLegs, LeavesTheHipsAtTheCrotch) {
  const CapeHipsRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " arms " << row.down << " down, thighs " << row.out << " out");
  rigeval::ReposeAngles angles;
  if (row.down > 0.0) angles.armsDown = row.down;
  angles.legsOut = row.out;
  ExpectReposedJoints(row.dir, angles,
                      {{"hip_L", "HX_Base_L_Thigh", row.hips}, {"hip_R", "HX_Base_R_Thigh", row.hips}});
}

INSTANTIATE_TEST_SUITE_P(Repose, CapeOverShortLegs,
                         testing::Values(CapeHipsRow{"models/realworld/kk-barbarian/", 60.0, 0.0, 2.0},
                                         CapeHipsRow{"models/realworld/kk-barbarian/", 70.0, 0.0, 2.0},
                                         CapeHipsRow{"models/realworld/kk-barbarian/", 0.0, 15.0, 3.0},
                                         CapeHipsRow{"models/realworld/kk-barbarian/", 0.0, 25.0, 4.5}),
                         [](const testing::TestParamInfo<CapeHipsRow>& info) {
                           return CaseName(info.param.dir) + "_down" + std::to_string(static_cast<int>(info.param.down)) +
                                  "_out" + std::to_string(static_cast<int>(info.param.out));
                         });

// Turned round (as a model exported facing the other way comes) with the
// knees bent, each character is rigged facing as it does: its left hand,
// knee and hip on its own left (% of the height). The shins leaning back
// over q-astronaut's and q-knight's round boots carry the legs above ahead
// of the toes, and q-witch's skirt hides the knees' bend: no cue alone was
// clear, the body was taken as facing the other way and every joint
// mirrored, 30 to 130 % off.
struct TurnedRow {
  const char* dir;
  double knees, turn;
  double bound;
};

class TurnedBentKnees : public testing::TestWithParam<TurnedRow> {};

TEST_P(TurnedBentKnees, KeepEachSideOnItsOwnSide) {
  const TurnedRow row = GetParam();
  SCOPED_TRACE(testing::Message() << row.dir << " knees " << row.knees << ", turned " << row.turn);
  rigeval::ReposeAngles angles;
  angles.knees = row.knees;
  ExpectReposedJoints(row.dir, angles,
                      {{"hip_L", "HX_Base_L_Thigh", row.bound},
                       {"hip_R", "HX_Base_R_Thigh", row.bound},
                       {"knee_L", "HX_Base_L_Calf", row.bound},
                       {"knee_R", "HX_Base_R_Calf", row.bound},
                       {"wrist_L", "HX_Base_L_Hand", row.bound},
                       {"wrist_R", "HX_Base_R_Hand", row.bound}},
                      row.turn);
}

INSTANTIATE_TEST_SUITE_P(Repose, TurnedBentKnees,
                         testing::Values(TurnedRow{"models/realworld/q-astronaut/", 30.0, 180.0, 6.0},
                                         TurnedRow{"models/realworld/q-astronaut/", 30.0, 90.0, 6.0},
                                         TurnedRow{"models/realworld/q-knight/", 10.0, 180.0, 6.0},
                                         TurnedRow{"models/realworld/q-witch/", 30.0, 180.0, 6.0}),
                         [](const testing::TestParamInfo<TurnedRow>& info) {
                           return CaseName(info.param.dir) + "_knees" +
                                  std::to_string(static_cast<int>(info.param.knees)) + "_turn" +
                                  std::to_string(static_cast<int>(info.param.turn));
                         });

// A glove whose thumb points forward from by the wrist: re-posed with its
// arms lowered and swung forward, or bent at the elbows, q-astronaut's body
// rig puts the wrist out past the thumb's root. The thumb is still found on
// both hands, and the digits lie where the artist has them (8.3 and 4.3 % of
// the height off on the mean before, three digits found in the first pose).
struct GloveRow {
  double down, forward, elbows;
  double bound;  // the digits' mean error, % of the height
};

class GloveThumb : public testing::TestWithParam<GloveRow> {};

TEST_P(GloveThumb, BehindTheWristIsStillFound) {
  const GloveRow row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down, angles.armsForward = row.forward, angles.elbows = row.elbows;
  Reposed r;
  if (!LoadReposed("models/realworld/q-astronaut/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  std::string why;
  ASSERT_EQ(core::EvaluateFingerJoints(model, rig, 5, 5, core::Hand::Both, nullptr, &why), core::Status::Ok) << why;
  // The thumb, index, middle and little finger.
  EXPECT_LT(DigitsOff(c, rig, sk, {0, 1, 2, 4}, true), row.bound);
}

// Measured 2.27 and 1.63.
INSTANTIATE_TEST_SUITE_P(Repose, GloveThumb,
                         testing::Values(GloveRow{30, 30, 0, 3.0}, GloveRow{30, 0, 30, 2.5}),
                         [](const testing::TestParamInfo<GloveRow>& info) {
                           return "q_astronaut_down" + std::to_string(static_cast<int>(info.param.down)) + "_forward" +
                                  std::to_string(static_cast<int>(info.param.forward)) + "_elbows" +
                                  std::to_string(static_cast<int>(info.param.elbows));
                         });

// Arms hanging 80 degrees down bring the hands against the thighs or into
// the skirt. q-zombie's hands touch its thighs, and the surface reached
// from its wrists ran on over the legs, whose tips were read as fingers
// (10.9 % of the height off on the mean before); q-dress's hang in its skirt,
// whose surface beside the hand faces the hand as a leg's does but is not
// parted from the hand by it: its digits are read as they were (8.4 % off,
// had the hand been read from the surface short of the skirt's). At 85
// degrees q-witch's hands hang clear of its dress, which the wrists' plane
// cuts beside them: the way from the wrists started on the dress too, and
// the ring and little fingers were read on it (7.0 % off on the mean).
struct HandByTheThighRow {
  const char* character;
  std::vector<int> digits;  // the digits the artist marks (0 the thumb)
  double bound;             // their mean error, % of the height
  double down = 80;         // the arms' angle below the horizontal
};

void PrintTo(const HandByTheThighRow& row, std::ostream* os) { *os << row.character; }

class HandsByTheThighs : public testing::TestWithParam<HandByTheThighRow> {};

TEST_P(HandsByTheThighs, HaveTheirDigitsOnTheHand) {
  const HandByTheThighRow& row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down;
  Reposed r;
  if (!LoadReposed(std::string("models/realworld/") + row.character + "/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  std::string why;
  ASSERT_EQ(core::EvaluateFingerJoints(model, rig, 5, 5, core::Hand::Both, nullptr, &why), core::Status::Ok) << why;
  const double off = DigitsOff(c, rig, sk, row.digits, false);
  std::printf("%s: digits %.2f %% off\n", row.character, off);
  EXPECT_LT(off, row.bound);
}

// Measured 2.05, 2.02 and 0.66.
INSTANTIATE_TEST_SUITE_P(Repose, HandsByTheThighs,
                         testing::Values(HandByTheThighRow{"q-zombie", {0, 1, 2, 4}, 3.0},
                                         HandByTheThighRow{"q-dress", {0, 2}, 3.0},
                                         HandByTheThighRow{"q-witch", {0, 1, 2, 3, 4}, 4.5, 85}),
                         [](const testing::TestParamInfo<HandByTheThighRow>& info) {
                           std::string name = info.param.character;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_down" + std::to_string(static_cast<int>(info.param.down));
                         });

// q-zombie's arms hanging 85 degrees down press its claws against its
// trousers' sides, its thumbs held out forward. The left claw's fingertips
// stood out just enough for an extremity, the right's, at its mirror image,
// just too little, and of the fainter ones on the right the thumb's tip,
// farther out, was taken for the hand: its level sets left the thumb for
// the trunk at once, and the arm was traced through the trunk (the right
// shoulder 14.7 % of the height off, the elbow 15.3 %, the wrist 13.5 %),
// and of the right hand's digits one was found. The right hand's tip lies
// at the left's mirror image, at the fingertips: both arms are rigged alike
// (% of the height; both sides measured 4.9, 6.6 and 8.9), and every digit
// is found on both hands, near the artist's (2.7 % on the mean).
TEST(Repose, HangingHandsTipAtTheFingersNotAThumbHeldOut) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 85.0;
  Reposed r;
  if (!LoadReposed("models/realworld/q-zombie/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  for (const auto& [label, joint, bound] : {std::tuple{"shoulder_L", "HX_Base_L_Upperarm", 6.0},
                                            {"shoulder_R", "HX_Base_R_Upperarm", 6.0},
                                            {"elbow_L", "HX_Base_L_Forearm", 8.0},
                                            {"elbow_R", "HX_Base_R_Forearm", 8.0},
                                            {"wrist_L", "HX_Base_L_Hand", 10.0},
                                            {"wrist_R", "HX_Base_R_Hand", 10.0}})
    EXPECT_LT(100.0 * Off(c, rig, sk, label, joint), bound) << label;
  std::string why;
  ASSERT_EQ(core::EvaluateFingerJoints(model, rig, 5, 5, core::Hand::Both, nullptr, &why), core::Status::Ok) << why;
  EXPECT_LT(DigitsOff(c, rig, sk, {0, 1, 2, 4}, true), 4.0);
}

// kk-barbarian's short arms hang 60 degrees down its wide trunk, the hands
// below the crotch of its very short legs, just outside the feet: they are
// still its hands, not the bear hood's ears standing out at the top (65 % of
// the height off before). The right hand rests on the hip, and right behind
// it the arm's level sets leap onto the trunk: the wrist stays on the hand
// and the elbow on the arm's line (20 % and 14 % of the height in before).
TEST(Repose, HandsHangingBelowTheCrotchAreTheHands) {
  rigeval::ReposeAngles angles;
  angles.armsDown = 60.0;
  Reposed r;
  if (!LoadReposed("models/realworld/kk-barbarian/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  for (const auto& [label, joint] : {std::pair{"wrist_L", "HX_Base_L_Hand"}, {"wrist_R", "HX_Base_R_Hand"},
                                     {"elbow_L", "HX_Base_L_Forearm"}, {"elbow_R", "HX_Base_R_Forearm"}})
    EXPECT_LT(Off(c, rig, sk, label, joint), 0.08) << label;
}

// Arms hanging 70 degrees down beside the trunk, each character is rigged
// and its wrists lie on its hands, or its elbows on its arms where the rig
// has no hands (% of the height). godot-robot's box head
// stands out at its top corners farther to the side than the hands: a
// corner was taken for a hand and nothing was left above the hands for a
// head. q-astronaut's long arms rest its hands on the floor beside its
// feet, and a hand was taken for the foot on each side. q-survivor's hands
// hang beside its short legs, just above the floor and too little out
// beyond the feet to count as hands. All three were refused.
// kk-barbarian's hood has ears standing out from its top as far out as the
// hands hang, above the hood's front: they were its hands (wrists 67 %).
// 75 degrees down its hands rest against its thighs, standing out of them
// too faintly for hands of their own, and the ears were its hands again
// (wrists 68 %); its arms' path still runs in by a thigh.
struct SteepArmsRow {
  const char* dir;
  double down;
  const char* landmark;  // "wrist" or "elbow"
  double bound;
};

class SteeplyHangingArms : public testing::TestWithParam<SteepArmsRow> {};

TEST_P(SteeplyHangingArms, AreRiggedWithTheArmsInPlace) {
  const SteepArmsRow row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down;
  const std::string left = std::string(row.landmark) + "_L", right = std::string(row.landmark) + "_R";
  const bool wrist = std::string(row.landmark) == "wrist";
  ExpectReposedJoints(row.dir, angles,
                      {{left.c_str(), wrist ? "HX_Base_L_Hand" : "HX_Base_L_Forearm", row.bound},
                       {right.c_str(), wrist ? "HX_Base_R_Hand" : "HX_Base_R_Forearm", row.bound}});
}

INSTANTIATE_TEST_SUITE_P(Repose, SteeplyHangingArms,
                         testing::Values(SteepArmsRow{"models/realworld/godot-robot/", 70.0, "elbow", 5.0},
                                         SteepArmsRow{"models/realworld/q-astronaut/", 70.0, "wrist", 5.0},
                                         SteepArmsRow{"models/realworld/q-survivor/", 70.0, "wrist", 5.0},
                                         SteepArmsRow{"models/realworld/kk-barbarian/", 70.0, "wrist", 8.0},
                                         SteepArmsRow{"models/realworld/kk-barbarian/", 75.0, "wrist", 16.0}),
                         [](const testing::TestParamInfo<SteepArmsRow>& info) {
                           return CaseName(info.param.dir) + "_down" + std::to_string(static_cast<int>(info.param.down));
                         });

// Long arms hanging steeply that lie against the trunk from where a forearm
// or a hand touches the hips or a thigh: q-astronaut's bulky suit 70 degrees
// down, q-survivor's hands on its thighs 75 degrees down. The touch was
// taken for the armpit, and the shoulders went down the arms to it (46 and
// 18 % of the height off, the elbows 19 and 9 %); the arm goes on up along
// the trunk to its shoulder (% of the height), and q-astronaut's shoulders
// below its helmet's rim where they step out from the suit's collar (see
// LoweredArms: 8 % high under the rim before), its elbows with them.
struct TouchingArmsRow {
  const char* dir;
  double down, shoulders, elbows;
};

class ArmsTouchingTheHips : public testing::TestWithParam<TouchingArmsRow> {};

TEST_P(ArmsTouchingTheHips, KeepTheShouldersUpTop) {
  const TouchingArmsRow row = GetParam();
  rigeval::ReposeAngles angles;
  angles.armsDown = row.down;
  ExpectReposedJoints(row.dir, angles,
                      {{"shoulder_L", "HX_Base_L_Upperarm", row.shoulders},
                       {"shoulder_R", "HX_Base_R_Upperarm", row.shoulders},
                       {"elbow_L", "HX_Base_L_Forearm", row.elbows},
                       {"elbow_R", "HX_Base_R_Forearm", row.elbows}});
}

INSTANTIATE_TEST_SUITE_P(Repose, ArmsTouchingTheHips,
                         testing::Values(TouchingArmsRow{"models/realworld/q-astronaut/", 70.0, 3.5, 3.5},
                                         TouchingArmsRow{"models/realworld/q-survivor/", 75.0, 5.5, 5.0}),
                         [](const testing::TestParamInfo<TouchingArmsRow>& info) {
                           return CaseName(info.param.dir) + "_down" + std::to_string(static_cast<int>(info.param.down));
                         });

// kk-barbarian's mittens are boxy blocks without a thumb, and the body rig
// sets the hand joint inside the block's end: seen from farther back along
// the forearm, the block's corners there stand out like digits. A hand that
// shows one digit alone is not looked at again, so each mitten keeps one
// digit (two each, with the corner taken for a thumb, before). The hand
// joint lies inside the bracer's open end, whose flared lip stands out past
// it all round the hand: the lip is no digit either (three or four a hand).
// With the legs turned out or the knees bent (the voxels a little
// different) the left mitten shows its block and a thumb's stub, and is
// looked at again from farther back: there the look begins inside the
// bracer, whose rim's corners stood out as three more digits, 5 % of the
// height behind the hand joint, up the forearm.
struct MittenRow {
  double legsOut, knees;
  int most;  // the most digits a mitten may show
};

class MittenBlock : public testing::TestWithParam<MittenRow> {};

TEST_P(MittenBlock, EndAndBracerRimAreNoDigits) {
  const MittenRow row = GetParam();
  RealCharacter c;
  LoadReal("models/realworld/kk-barbarian/", c);
  if (HasFatalFailure() || IsSkipped()) return;
  rigeval::ReposeAngles angles;
  angles.legsOut = row.legsOut, angles.knees = row.knees;
  core::Model model = c.obj.model;
  core::Skeleton sk, rig = core::MakeBaseSkeleton();
  if (angles.LegsActive()) {
    ReposeAndRig(c, angles, model, sk, rig);
    if (HasFatalFailure()) return;
  } else {
    core::BodyInfo info;
    ASSERT_EQ(core::EvaluateBodyJoints(model, rig, nullptr, &info), core::Status::Ok) << info.failure;
  }
  std::string why;
  ASSERT_EQ(core::EvaluateFingerJoints(model, rig, 5, 5, core::Hand::Both, nullptr, &why), core::Status::Ok) << why;
  const auto at = [&](const std::string& name) {
    return rig.joints[static_cast<std::size_t>(rig.Find(name))].position;
  };
  for (const core::Hand side : {core::Hand::Left, core::Hand::Right}) {
    SCOPED_TRACE(side == core::Hand::Left ? "left" : "right");
    const core::Vec3 hand = at(core::SideBoneName(side, "Hand"));
    const core::Vec3 elbow = at(core::SideBoneName(side, "Forearm"));
    const double reach = Dist(hand, elbow);
    int found = 0;
    for (int f = 0; f < 5; ++f) {
      const core::Vec3 p = at(core::FingerBoneName(side, f, 1));
      if (Dist(p, hand) == 0.0) continue;
      ++found;
      const double ahead = ((p.x - hand.x) * (hand.x - elbow.x) + (p.y - hand.y) * (hand.y - elbow.y) +
                            (p.z - hand.z) * (hand.z - elbow.z)) /
                           reach;
      EXPECT_GT(ahead, -0.02 * c.height) << "digit " << f << " up the forearm";
    }
    EXPECT_GE(found, 1);
    EXPECT_LE(found, row.most);
  }
}

INSTANTIATE_TEST_SUITE_P(Repose, MittenBlock,
                         testing::Values(MittenRow{0.0, 0.0, 1}, MittenRow{20.0, 0.0, 2}, MittenRow{0.0, 30.0, 2}),
                         [](const testing::TestParamInfo<MittenRow>& info) {
                           return "legs" + std::to_string(static_cast<int>(info.param.legsOut)) + "_knees" +
                                  std::to_string(static_cast<int>(info.param.knees));
                         });

// q-dress's mittens come out of its sleeves at a fold a voxel or so
// narrower than the hand and the arm. With the legs spread 30 degrees (the
// voxels a little finer) the fold was taken for a hand's base going into a
// cuff, and the left wrist went up into the sleeve (2.74 % off, the elbow
// following it 1.28 %; 1.96 and 0.94 with the wrist at the mitten's base).
TEST(Repose, ASleevesFoldOverAMittenIsNoCuffsEnd) {
  rigeval::ReposeAngles angles;
  angles.legsOut = 30.0;
  ExpectReposedJoints("models/realworld/q-dress/", angles,
                      {{"wrist_L", "HX_Base_L_Hand", 2.25}, {"elbow_L", "HX_Base_L_Forearm", 1.1}});
}

// q-astronaut's puffed arms are a tenth of its height thick and its trunk is
// as wide as its helmet: lowered 30 or 45 degrees, the arms lie against the
// trunk far out, and their shoulders stay deep inside it under the helmet's
// rim, where its artist has them, not out where the arms meet the trunk.
// Swung forward as well, the arms run back to the shoulders under the rim:
// the outline seen at the depth of the upper arm's middle rose only far
// further in (10.4 % off).
void ExpectShouldersUnderTheHelmet(double down, double forward = 0.0) {
  rigeval::ReposeAngles angles;
  angles.armsDown = down, angles.armsForward = forward;
  Reposed r;
  if (!LoadReposed("models/realworld/q-astronaut/", angles, r)) return;
  auto& [c, model, sk, rig] = r;
  for (const auto& [label, joint] :
       {std::pair{"shoulder_L", "HX_Base_L_Upperarm"}, {"shoulder_R", "HX_Base_R_Upperarm"}})
    EXPECT_LT(Off(c, rig, sk, label, joint), 0.04) << label;
}

TEST(Repose, ThickArmsLowered30KeepTheShouldersUnderTheHelmet) { ExpectShouldersUnderTheHelmet(30.0); }
TEST(Repose, ThickArmsLowered45KeepTheShouldersUnderTheHelmet) { ExpectShouldersUnderTheHelmet(45.0); }
TEST(Repose, ThickArmsLowered45AndSwungForwardKeepTheShouldersUnderTheHelmet) {
  ExpectShouldersUnderTheHelmet(45.0, 30.0);
}

}  // namespace
