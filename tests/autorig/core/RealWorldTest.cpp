// Body joints on the shared artist-made characters (chibi, low-poly, robot,
// armour, dress, heavy body): none is refused, each character's landmarks
// stay within its bounds (in % of its height), and its weights pose without
// tearing.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "Digits.h"
#include "JointTestModels.h"
#include "PoseStretch.h"
#include "autorig/core/Fingers.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "qvtest/Needs.h"

namespace autorig::core {
namespace {

using testing::Distance;

struct Character {
  const char* name;
  bool footAtSole;   // the rig's foot bone starts at the sole: ankles are not held to the worst
  float meanBound;   // body landmarks, % of height
  float worstBound;
  float fingerBound;  // finger landmarks' mean, % of height (0: the rig has no finger bones)
};

constexpr const char* kBodyLandmarks[] = {
    "HX_Base_Hip",       "HX_Base_NeckTwist01", "HX_Base_Head",      "HX_Base_L_Thigh",    "HX_Base_L_Calf",
    "HX_Base_L_Foot",    "HX_Base_L_ToeBase",   "HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_L_Hand",
    "HX_Base_R_Thigh",   "HX_Base_R_Calf",      "HX_Base_R_Foot",    "HX_Base_R_ToeBase",  "HX_Base_R_Upperarm",
    "HX_Base_R_Forearm", "HX_Base_R_Hand"};

// Neck and head bounds per character (% of height; 0: the rig has no such
// bone): the measured figures rounded up. Helmets, hoods and big heads that
// hang from a short neck are where these joints go wrong. q-witch's hat no
// longer makes her head a big one: her neck comes up to the artist's, her
// head joint sits a little above it.
struct NeckAndHead {
  const char* name;
  float neck, head;
};
constexpr NeckAndHead kNeckAndHead[] = {
    {"gdq-mannequin", 0.5f, 2.0f}, {"godot-robot", 1.25f, 3.0f}, {"kk-barbarian", 0.0f, 2.25f},
    {"q-astronaut", 3.25f, 2.5f}, {"q-dress", 0.5f, 1.5f},      {"q-knight", 2.75f, 2.5f},
    {"q-suit", 0.5f, 1.5f},        {"q-survivor", 1.5f, 2.25f},  {"q-witch", 1.0f, 2.0f},
    {"q-zombie", 3.25f, 3.25f}};

// One character's bound on a kind of joint (% of height).
struct Bound {
  const char* name;
  float bound;
};

// Thigh heads and pelvis bounds per character: the largest of the three
// errors, measured and rounded up (% of height). q-dress and q-suit hang their
// thighs from the crotch, where no body shape tells them from the others.
constexpr Bound kHips[] = {{"gdq-mannequin", 2.25f}, {"godot-robot", 2.1f}, {"kk-barbarian", 1.1f},
                           {"q-astronaut", 2.75f},   {"q-dress", 6.5f},     {"q-knight", 4.25f},
                           {"q-suit", 8.25f},        {"q-survivor", 1.25f}, {"q-witch", 2.25f},
                           {"q-zombie", 1.5f}};

// Shoulder, elbow and wrist bounds per character: the larger of the two
// sides, measured and rounded up (% of height; 0: the rig has no such bone).
// q-knight's artist set the right elbow nearer the shoulder than the left
// on a body the same both sides: the elbow, a share of the way from the
// wrist at the gauntlet's rim, is off by more on the right. kk-barbarian's
// fists go into big bracers: its wrists lie inside the bracers' open ends.
struct Arms {
  const char* name;
  float shoulder, elbow, wrist;
};
constexpr Arms kArms[] = {{"gdq-mannequin", 1.0f, 0.25f, 0.25f}, {"godot-robot", 3.0f, 2.0f, 0.0f},
                          {"kk-barbarian", 1.75f, 1.5f, 0.75f},  {"q-astronaut", 1.1f, 4.5f, 3.5f},
                          {"q-dress", 1.75f, 1.75f, 2.75f},      {"q-knight", 1.75f, 1.75f, 2.0f},
                          {"q-suit", 1.0f, 2.75f, 1.5f},         {"q-survivor", 2.0f, 3.5f, 1.5f},
                          {"q-witch", 0.6f, 2.0f, 1.25f},        {"q-zombie", 3.75f, 1.5f, 2.5f}};

// Knee bounds per character: the larger of the two, measured and rounded up
// (% of height). The q-* rigs put the knee near the front of the leg.
constexpr Bound kKnees[] = {
    {"gdq-mannequin", 0.5f}, {"godot-robot", 1.5f}, {"kk-barbarian", 1.25f}, {"q-astronaut", 2.5f}, {"q-dress", 2.5f},
    {"q-knight", 3.5f},      {"q-suit", 2.25f},     {"q-survivor", 1.5f},    {"q-witch", 1.25f},    {"q-zombie", 3.0f}};

// One character of the set: its model standing on Z = 0, the artist's
// landmarks, and its height.
struct Loaded {
  Model model;
  std::map<std::string, Vec3> ref;
  float height = 0;
};

void Load(const char* name, Loaded& out) {
  const std::string folder = testing::SharedModel(std::string("realworld/") + name);
  float lowered = 0;
  ASSERT_TRUE(testing::ReadObjYUp(folder + "/model.obj", out.model, &lowered));
  out.ref = testing::ReadLandmarks(folder, lowered);
  ASSERT_GE(out.ref.size(), 13u) << "landmarks of " << name;
  for (const Vec3& p : out.model.meshes[0].positions) out.height = std::max(out.height, p.z);
}

class RealWorldTest : public ::testing::TestWithParam<Character> {
 protected:
  void SetUp() override {
    for (const char* f : {"model.obj", "skeleton.json", "landmarks.json"})
      QV_NEED(qvtest::MissingShared(std::string("models/realworld/") + GetParam().name + "/" + f));
  }
};

TEST_P(RealWorldTest, RigsWithinBounds) {
  const Character& c = GetParam();
  Loaded loaded;
  ASSERT_NO_FATAL_FAILURE(Load(c.name, loaded));
  const Model& model = loaded.model;
  const std::map<std::string, Vec3>& ref = loaded.ref;
  const float height = loaded.height;

  Skeleton s = MakeBaseSkeleton();
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok) << info.failure;
  float sum = 0, worst = 0;
  int n = 0;
  std::string worstName;
  for (const char* name : kBodyLandmarks) {
    const auto it = ref.find(name);
    const int i = s.Find(name);
    if (it == ref.end() || i < 0) continue;
    const float pct = 100.0f * Distance(s.joints[static_cast<std::size_t>(i)].position, it->second) / height;
    sum += pct, ++n;
    const bool ankle = std::string(name).ends_with("_Foot");
    if (!(ankle && c.footAtSole) && pct > worst) worst = pct, worstName = name;
    for (const NeckAndHead& b : kNeckAndHead) {
      if (std::string_view(b.name) != c.name) continue;
      if (std::string_view(name) == "HX_Base_NeckTwist01") {
        EXPECT_LE(pct, b.neck) << name;
      }
      if (std::string_view(name) == "HX_Base_Head") {
        EXPECT_LE(pct, b.head) << name;
      }
    }
    const std::string_view joint(name);
    auto within = [&](const auto& bounds) {
      for (const Bound& b : bounds)
        if (std::string_view(b.name) == c.name) {
          EXPECT_LE(pct, b.bound) << name;
        }
    };
    if (joint == "HX_Base_L_Thigh" || joint == "HX_Base_R_Thigh" || joint == "HX_Base_Hip") within(kHips);
    if (joint == "HX_Base_L_Calf" || joint == "HX_Base_R_Calf") within(kKnees);
    for (const Arms& b : kArms) {
      if (std::string_view(b.name) != c.name) continue;
      const float bound = joint.ends_with("_Upperarm") ? b.shoulder
                          : joint.ends_with("_Forearm") ? b.elbow
                          : joint.ends_with("_Hand")    ? b.wrist
                                                        : 1e9f;
      EXPECT_LE(pct, bound) << name;
    }
  }
  ASSERT_GT(n, 0);
  const float mean = sum / static_cast<float>(n);
  std::printf("%s: mean %.2f%%, worst %.2f%% (%s)\n", c.name, mean, worst, worstName.c_str());
  EXPECT_LE(mean, c.meanBound);
  EXPECT_LE(worst, c.worstBound) << worstName;

  // A T-posed character (the artist's shoulder to wrist within 15 degrees of
  // the horizontal) keeps its arms straight: each elbow within 3 % of the
  // height of the line from its shoulder to its wrist.
  for (const char* side : {"L", "R"}) {
    const std::string pre = std::string("HX_Base_") + side + "_";
    const auto sh = ref.find(pre + "Upperarm"), wr = ref.find(pre + "Hand");
    if (sh == ref.end() || wr == ref.end()) continue;
    const float len = Distance(sh->second, wr->second);
    if (!(len > 0.0f) || std::fabs(wr->second.z - sh->second.z) > std::sin(15.0f * 3.14159265f / 180.0f) * len)
      continue;
    auto at = [&](const char* part) { return s.joints[static_cast<std::size_t>(s.Find(pre + part))].position; };
    const Vec3 a = at("Upperarm"), b = at("Forearm"), w = at("Hand");
    const Vec3 d{w.x - a.x, w.y - a.y, w.z - a.z}, e{b.x - a.x, b.y - a.y, b.z - a.z};
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const float t = l2 > 0.0f ? (d.x * e.x + d.y * e.y + d.z * e.z) / l2 : 0.0f;
    const float off = std::hypot(e.x - t * d.x, e.y - t * d.y, e.z - t * d.z);
    EXPECT_LE(100.0f * off / height, 3.0f) << side << " elbow off its arm's line";
  }

  // Fingers on every hand, asked for five whatever the hand has; a hand
  // whose digits the artist names otherwise is compared digit by digit in
  // their order across the hand.
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  std::set<std::string> named;
  for (const auto& [name, p] : ref) named.insert(name);
  const auto renamed = rigeval::DigitsByOrder(named, s, height);
  float fingerSum = 0;
  int fingers = 0;
  for (const auto& [name, p] : ref) {
    bool finger = false;
    for (std::string_view f : FingerNames()) finger = finger || name.find(f) != std::string::npos;
    const auto other = renamed.find(name);
    const int i = s.Find(other == renamed.end() ? name : other->second);
    if (!finger || i < 0) continue;
    fingerSum += 100.0f * Distance(s.joints[static_cast<std::size_t>(i)].position, p) / height, ++fingers;
  }
  if (c.fingerBound > 0) {
    ASSERT_GT(fingers, 0);
    std::printf("%s: fingers mean %.2f%%\n", c.name, fingerSum / static_cast<float>(fingers));
    EXPECT_LE(fingerSum / static_cast<float>(fingers), c.fingerBound);
  }

  // Weighted on these joints and posed (elbows and knees 90 degrees,
  // shoulders 45, spine twisted 30), no edge stretches past 3 times.
  SkinWeights w;
  ASSERT_EQ(ComputeSkinWeights(model, s, {}, nullptr, w), Status::Ok);
  const double stretch = posetest::BodyPoseStretch(model, s, w);
  std::printf("%s: posed, largest edge stretch %.2f\n", c.name, stretch);
  ASSERT_GE(stretch, 0.0) << "the rig lacks a joint of the pose";
  EXPECT_LE(stretch, 3.0);
}

// Turned 0.6 degrees about the up axis (too little for the rig to turn it
// back), a character keeps its hips within its bound and a point more: the
// voxels of a skirt's hem and of the legs under it fall a little otherwise,
// and that must not move the thigh heads from the crotch seen to one
// estimated far above it, or back.
TEST_P(RealWorldTest, HipsHoldWhenTurnedSlightly) {
  const Character& c = GetParam();
  Loaded loaded;
  ASSERT_NO_FATAL_FAILURE(Load(c.name, loaded));
  float bound = 0;
  for (const Bound& b : kHips)
    if (std::string_view(b.name) == c.name) bound = b.bound + 1.0f;
  ASSERT_GT(bound, 0.0f) << "no hip bound for " << c.name;
  constexpr float kDegrees = 0.6f;
  Model turned = loaded.model;
  for (Mesh& m : turned.meshes)
    for (Vec3& p : m.positions) p = testing::Turned(p, kDegrees);
  Skeleton s = MakeBaseSkeleton();
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(turned, s, nullptr, &info), Status::Ok) << info.failure;
  for (const char* name : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"}) {
    const Vec3 want = testing::Turned(loaded.ref.at(name), kDegrees);
    const Vec3 got = s.joints[static_cast<std::size_t>(s.Find(name))].position;
    EXPECT_LE(100.0f * Distance(got, want) / loaded.height, bound) << name;
  }
}

// Bounds: the measured figures rounded up, so that no character slips back
// unnoticed (the targets are mean 2.0, worst 5.0 and fingers 2.0).
INSTANTIATE_TEST_SUITE_P(
    Characters, RealWorldTest,
    ::testing::Values(Character{"gdq-mannequin", false, 1.25f, 4.5f, 0.45f},
                      Character{"godot-robot", false, 2.5f, 4.0f, 0.0f},
                      Character{"kk-barbarian", false, 1.35f, 4.25f, 0.0f},
                      Character{"q-astronaut", true, 2.7f, 4.5f, 1.7f}, Character{"q-dress", true, 2.75f, 6.5f, 1.1f},
                      Character{"q-knight", true, 2.6f, 4.25f, 1.65f}, Character{"q-suit", true, 3.1f, 8.25f, 0.8f},
                      Character{"q-survivor", true, 1.9f, 3.5f, 1.0f}, Character{"q-witch", true, 1.7f, 2.5f, 0.45f},
                      Character{"q-zombie", true, 2.2f, 4.25f, 2.0f}),
    [](const ::testing::TestParamInfo<Character>& i) {
      std::string n;
      for (const char* c = i.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

}  // namespace
}  // namespace autorig::core
