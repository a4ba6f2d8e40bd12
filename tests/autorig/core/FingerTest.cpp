// Finger joint placement: accuracy on the shared CC0 body and on generated
// hands of 1 to 5 fingers, one hand alone, bad arguments, cancellation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "JointTestModels.h"
#include "autorig/core/Fingers.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#if __has_include("autorig/mannequin/Mannequin.h")
#include "autorig/mannequin/Mannequin.h"
#define HAVE_MANNEQUIN 1
#endif

namespace autorig::core {
namespace {

using testing::Distance;

bool IsFingerJoint(const std::string& name) {
  for (std::string_view f : FingerNames())
    if (name.find(f) != std::string::npos && name.find("Toe") == std::string::npos) return true;
  return false;
}

Vec3 At(const Skeleton& s, const std::string& name) { return s.joints[static_cast<std::size_t>(s.Find(name))].position; }

// Each joint's position by its name.
std::map<std::string, Vec3> JointsByName(const Skeleton& s) {
  std::map<std::string, Vec3> byName;
  for (const Joint& j : s.joints) byName[j.name] = j.position;
  return byName;
}

struct Errors {
  float mean = 0, worst = 0;
  std::string worstName;
  int count = 0;
};

Errors FingerErrors(const Skeleton& got, const std::map<std::string, Vec3>& ref, float height) {
  Errors e;
  for (const auto& [name, p] : ref) {
    if (!IsFingerJoint(name) || got.Find(name) < 0) continue;
    const float pct = 100.0f * Distance(At(got, name), p) / height;
    e.mean += pct, ++e.count;
    if (pct > e.worst) e.worst = pct, e.worstName = name;
  }
  if (e.count) e.mean /= static_cast<float>(e.count);
  return e;
}

TEST(Finger, Cc0BothHandsFiveFingersWithinTarget) {
  Model model;
  float lowered = 0;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(testing::ReadObjYUp(testing::SharedModel("humanoid-cc0/body.obj"), model, &lowered));
  const auto ref = testing::ReadCc0Landmarks(lowered);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Both), Status::Ok);
  const Errors e = FingerErrors(s, ref, 16.6589f);
  std::printf("CC0 finger joints: mean %.2f%% worst %.2f%% (%s) over %d\n", e.mean, e.worst, e.worstName.c_str(), e.count);
  EXPECT_EQ(e.count, 30);
  EXPECT_LE(e.mean, 0.3f);
  EXPECT_LE(e.worst, 0.75f) << e.worstName;
  // Every finger found: its joints lie beyond the wrist and apart from each other.
  for (Hand side : {Hand::Left, Hand::Right}) {
    const Vec3 wrist = At(s, SideBoneName(side, "Hand"));
    for (int f = 0; f < 5; ++f) {
      EXPECT_GT(Distance(At(s, FingerBoneName(side, f, 1)), wrist), 0.1f) << FingerBoneName(side, f, 1);
      EXPECT_GT(Distance(At(s, FingerBoneName(side, f, 2)), At(s, FingerBoneName(side, f, 1))), 0.1f);
    }
  }
}

TEST(Finger, OneHandAloneLeavesTheOtherAndBadArgumentsAreRejected) {
  Model model;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(testing::ReadObjYUp(testing::SharedModel("humanoid-cc0/body.obj"), model));
  Skeleton body = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(model, body), Status::Ok);
  Skeleton both = body;
  ASSERT_EQ(EvaluateFingerJoints(model, both, 5, 5, Hand::Both), Status::Ok);
  Skeleton left = body;
  ASSERT_EQ(EvaluateFingerJoints(model, left, 5, 5, Hand::Left), Status::Ok);
  for (std::size_t i = 0; i < body.joints.size(); ++i) {
    const std::string& n = body.joints[i].name;
    if (!IsFingerJoint(n)) continue;
    const bool isLeft = n.rfind("HX_Base_L_", 0) == 0;
    // The left hand as when both are placed; the right one untouched.
    EXPECT_EQ(Distance(left.joints[i].position, isLeft ? both.joints[i].position : body.joints[i].position), 0.0f) << n;
  }
  struct Bad {
    int left, right;
    int hand;
  };
  for (const Bad& b : {Bad{0, 5, 2}, Bad{5, 6, 2}, Bad{5, 5, 3}, Bad{5, 5, -1}}) {
    Skeleton s = body;
    EXPECT_EQ(EvaluateFingerJoints(model, s, b.left, b.right, static_cast<Hand>(b.hand)), Status::InvalidInput)
        << b.left << " " << b.right << " " << b.hand;
    for (std::size_t i = 0; i < s.joints.size(); ++i) EXPECT_EQ(Distance(s.joints[i].position, body.joints[i].position), 0.0f);
  }
  Skeleton empty;
  EXPECT_EQ(EvaluateFingerJoints(model, empty, 5, 5, Hand::Both), Status::InvalidInput);
  Skeleton s = body;
  EXPECT_EQ(EvaluateFingerJoints(Model{}, s, 5, 5, Hand::Both), Status::InvalidInput);
  // Cancelling at each report stops and changes nothing.
  for (int k : {1, 2, 3}) {
    testing::CancelAt cancel(k);
    Skeleton c = body;
    EXPECT_EQ(EvaluateFingerJoints(model, c, 5, 5, Hand::Both, &cancel), Status::Cancelled) << k;
    for (std::size_t i = 0; i < c.joints.size(); ++i) EXPECT_EQ(Distance(c.joints[i].position, body.joints[i].position), 0.0f);
  }
}

// A low-poly hand built as tubes of four-vertex rings, on an arm held out
// from a post that gives the model its height (100): the fingers start at x = 8,
// the wrist is at x = 0 and the fingers run along +x. Each finger's rings step
// sideways by `wobble` in turn, as the few vertices of a game character's
// finger do; `nub` adds a stub of that length on the palm's end beside the
// fingers.
struct TubeHand {
  Model model;
  Skeleton skeleton;
  std::vector<float> fingerY;  // across the hand, one per finger beside the thumb
  float baseX = 8.0f, tipX = 14.0f, z = 80.0f;
};

TubeHand MakeTubeHand(float wobble, float nub) {
  TubeHand t;
  Mesh m;
  m.name = "Body";
  auto ring = [&](float x, float y, float z, float hy, float hz) {
    const auto first = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back({x, y - hy, z - hz});
    m.positions.push_back({x, y + hy, z - hz});
    m.positions.push_back({x, y + hy, z + hz});
    m.positions.push_back({x, y - hy, z + hz});
    return first;
  };
  auto join = [&](std::uint32_t a, std::uint32_t b) {  // quads between two rings
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t k1 = (k + 1) % 4;
      m.triangles.push_back({a + k, a + k1, b + k});
      m.triangles.push_back({a + k1, b + k1, b + k});
    }
  };
  auto cap = [&](std::uint32_t a, Vec3 tip) {
    const auto c = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(tip);
    for (std::uint32_t k = 0; k < 4; ++k) m.triangles.push_back({a + k, a + (k + 1) % 4, c});
  };
  // Fingers (and the nub) hang from the palm's end ring by triangles to the
  // two corners on their side (only the connection matters to the hand's
  // surface); the corners lie nearer the wrist than any finger's base.
  std::uint32_t palmEnd = 0;
  auto tube = [&](float x0, float x1, float y, float half, float step, float sway) {
    std::uint32_t prev = ring(x0, y, t.z, half, half);
    for (const std::uint32_t c : y < 0.0f ? std::array<std::uint32_t, 2>{0, 3} : std::array<std::uint32_t, 2>{1, 2})
      for (std::uint32_t k = 0; k < 4; ++k) m.triangles.push_back({palmEnd + c, prev + k, prev + (k + 1) % 4});
    int i = 1;
    for (float x = x0 + step; x < x1 - 0.5f * step; x += step, ++i) {
      const std::uint32_t r = ring(x, y, t.z + (i % 2 ? sway : -sway), half, half);
      join(prev, r);
      prev = r;
    }
    cap(prev, {x1, y, t.z});
  };
  // Post and arm.
  Mesh post = testing::Box({-60, -3, 0}, {-50, 3, 100});
  std::uint32_t prev = ring(-50.0f, 0.0f, t.z, 2.0f, 2.0f);
  for (float x = -46.0f; x <= 0.0f; x += 4.0f) {
    const std::uint32_t r = ring(x, 0.0f, t.z, 2.0f, 2.0f);
    join(prev, r);
    prev = r;
  }
  for (const float x : {2.0f, 4.0f, 6.0f, 7.0f}) {
    const std::uint32_t r = ring(x, 0.0f, t.z, x < 7.0f ? 4.0f : 3.0f, 1.2f);
    join(prev, r);
    prev = r;
  }
  palmEnd = prev;
  t.fingerY = {-2.5f, 0.0f, 2.5f};
  for (float y : t.fingerY) tube(t.baseX, y == 0.0f ? t.tipX + 0.5f : t.tipX, y, 0.5f, 0.4f, wobble);
  if (nub > 0.0f) tube(7.2f, 7.2f + nub, 3.8f, 0.2f, 0.3f, 0.0f);
  // The thumb: from the palm's side near the wrist, out and forward.
  {
    std::uint32_t r0 = ring(2.0f, -4.5f, t.z, 0.6f, 0.6f);
    m.triangles.push_back({palmEnd, r0, r0 + 1});
    std::uint32_t r1 = ring(4.0f, -7.0f, t.z, 0.6f, 0.6f);
    join(r0, r1);
    cap(r1, {5.5f, -9.0f, t.z});
  }
  t.model.meshes = {std::move(m), std::move(post)};
  t.skeleton = MakeBaseSkeleton();
  auto set = [&](std::string_view n, Vec3 p) { t.skeleton.joints[static_cast<std::size_t>(t.skeleton.Find(n))].position = p; };
  set("HX_Base_L_Forearm", {-20.0f, 0.0f, t.z});
  set("HX_Base_L_Hand", {0.0f, 0.0f, t.z});
  return t;
}

// Low-poly fingers: their ring centroids zigzag, yet each knuckle sits at the
// finger's base and the end joint inside the finger; a stub on the palm too
// short to be a finger does not take a finger's place.
TEST(Finger, LowPolyFingersKeepTheirLengthAndStubsAreNoFingers) {
  for (const float nub : {0.0f, 0.8f}) {
    SCOPED_TRACE("nub " + std::to_string(nub));
    TubeHand t = MakeTubeHand(0.8f, nub);
    Skeleton s = t.skeleton;
    std::string why;
    ASSERT_EQ(EvaluateFingerJoints(t.model, s, 5, 5, Hand::Left, nullptr, &why), Status::Ok) << why;
    const Vec3 wrist = At(s, "HX_Base_L_Hand");
    int placed = 0;
    for (int f = 1; f < 5; ++f) placed += Distance(At(s, FingerBoneName(Hand::Left, f, 1)), wrist) > 0.0f;
    EXPECT_EQ(placed, 3) << "fingers beside the thumb";
    for (const float y : t.fingerY) {
      // The finger whose end joint lies in this tube.
      int found = -1;
      for (int f = 1; f < 5; ++f) {
        const Vec3 end = At(s, FingerBoneName(Hand::Left, f, 3));
        if (Distance(end, wrist) > 0.0f && std::fabs(end.y - y) < 0.8f) found = f;
      }
      ASSERT_GE(found, 0) << "finger at y " << y;
      const Vec3 knuckle = At(s, FingerBoneName(Hand::Left, found, 1));
      const Vec3 end = At(s, FingerBoneName(Hand::Left, found, 3));
      // The knuckle at the base, the middle joint about half way out, the
      // end joint in the outer third.
      const float mid = At(s, FingerBoneName(Hand::Left, found, 2)).x;
      const float length = t.tipX - t.baseX;
      EXPECT_LT(Distance(knuckle, {t.baseX, y, t.z}), 1.5f) << FingerBoneName(Hand::Left, found, 1);
      EXPECT_GT(mid, t.baseX + 0.3f * length) << FingerBoneName(Hand::Left, found, 2);
      EXPECT_LT(mid, t.baseX + 0.6f * length) << FingerBoneName(Hand::Left, found, 2);
      EXPECT_GT(end.x, t.baseX + 0.6f * length) << FingerBoneName(Hand::Left, found, 3);
      EXPECT_LT(end.x, t.tipX - 0.1f * length) << FingerBoneName(Hand::Left, found, 3);
    }
  }
}

// Boxy tubes of four-vertex rings for hands held out along +x from a post
// that gives the model its height (100), the wrist at x = 0 and z = 80.
struct Tubes {
  std::vector<Mesh> meshes;
  Tubes() { meshes.reserve(32); }  // references to meshes stay valid while pieces are added
  Mesh& Open() {
    meshes.emplace_back();
    meshes.back().name = "Body";
    return meshes.back();
  }
  // The ring of four corners around c across `axis` (0 x, 1 y, 2 z).
  static std::uint32_t Ring(Mesh& m, Vec3 c, int axis, float half) {
    const auto first = static_cast<std::uint32_t>(m.positions.size());
    for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
      Vec3 q = c;
      float* across[3][2] = {{&q.y, &q.z}, {&q.x, &q.z}, {&q.x, &q.y}};
      *across[axis][0] += a * half, *across[axis][1] += b * half;
      m.positions.push_back(q);
    }
    return first;
  }
  // A tube from `from` along `axis` (towards -axis when length < 0), closed
  // at its tip; its first ring hangs from vertex `from_vertex` of the same
  // mesh, or is closed too.
  static void Tube(Mesh& m, Vec3 from, int axis, float length, float half, std::int64_t fromVertex = -1) {
    auto along = [&](float t) {
      Vec3 q = from;
      (axis == 0 ? q.x : axis == 1 ? q.y : q.z) += t;
      return q;
    };
    auto fan = [&](std::uint32_t ring, std::uint32_t apex) {
      for (std::uint32_t k = 0; k < 4; ++k) m.triangles.push_back({ring + k, ring + (k + 1) % 4, apex});
    };
    std::uint32_t prev = Ring(m, from, axis, half);
    if (fromVertex >= 0) {
      fan(prev, static_cast<std::uint32_t>(fromVertex));
    } else {
      m.positions.push_back(along(length > 0 ? -0.01f : 0.01f));
      fan(prev, static_cast<std::uint32_t>(m.positions.size() - 1));
    }
    const float step = length > 0 ? 0.4f : -0.4f;
    for (float t = step; std::fabs(t) < std::fabs(length) - 0.2f; t += step) {
      const std::uint32_t r = Ring(m, along(t), axis, half);
      for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t k1 = (k + 1) % 4;
        m.triangles.push_back({prev + k, prev + k1, r + k});
        m.triangles.push_back({prev + k1, r + k1, r + k});
      }
      prev = r;
    }
    m.positions.push_back(along(length));
    fan(prev, static_cast<std::uint32_t>(m.positions.size() - 1));
  }
  // Post, arm and palm to `palmEnd` in one mesh; answers the palm's end
  // point and the first corner of the arm's last ring at the wrist (corners
  // in the order -y-z, +y-z, +y+z, -y+z).
  std::pair<std::uint32_t, std::uint32_t> ArmAndPalm(float palmEnd) {
    meshes.push_back(testing::Box({-60, -3, 0}, {-50, 3, 100}));
    Mesh& m = Open();
    Tube(m, {-50, 0, 80}, 0, 50, 2.0f);
    const auto wrist = static_cast<std::uint32_t>(m.positions.size() - 5);
    Tube(m, {0.1f, 0, 80}, 0, palmEnd - 0.1f, 2.0f, wrist + 2);
    return {static_cast<std::uint32_t>(m.positions.size() - 1), wrist};
  }
  Model Take() {
    Model model;
    model.meshes = std::move(meshes);
    return model;
  }
};

Skeleton HeldOutHand() {
  Skeleton s = MakeBaseSkeleton();
  s.joints[static_cast<std::size_t>(s.Find("HX_Base_L_Forearm"))].position = {-20.0f, 0.0f, 80.0f};
  s.joints[static_cast<std::size_t>(s.Find("HX_Base_L_Hand"))].position = {0.0f, 0.0f, 80.0f};
  return s;
}

// The finger slot (1 index .. 4 little) whose end joint lies in the finger
// tube at y (of three, 1.3 apart), or -1.
int FingerIn(const Skeleton& s, float y) {
  for (int f = 1; f < 5; ++f) {
    const Vec3 end = At(s, FingerBoneName(Hand::Left, f, 3));
    if (Distance(end, At(s, "HX_Base_L_Hand")) > 0.0f && std::fabs(end.y - y) < 0.6f && std::fabs(end.z - 80.0f) < 0.6f)
      return f;
  }
  return -1;
}

// A jointed mannequin's hand: every finger segment a piece of its own, a
// hair from the next segment and the palm, and neighbouring fingers little
// farther apart (0.3 % of the height, within the gap pieces are joined
// across). Each finger is followed through its own segments, never across
// to the next finger. A knob standing out of the wrist (a wrist bone, a
// watch) is no finger, however clearly it stands out, nor is one just behind
// the hand joint (the hand has fewer digits than asked for, so it is looked
// at again from farther back, where the knob shows).
TEST(Finger, JointedFingersStayApartAndAKnobAtTheWristIsNoFinger) {
  struct Knob {
    const char* name;
    int ringsBack;  // arm rings (0.4 apart) behind the last one at x = -0.4; -1: no knob
    float length;
  };
  for (const Knob& knob : {Knob{"no knob", -1, 0.0f}, Knob{"knob", 0, 1.5f}, Knob{"knob behind the wrist", 3, 3.0f}}) {
    SCOPED_TRACE(knob.name);
    Tubes t;
    const auto [palm, wristRing] = t.ArmAndPalm(8.0f);
    Mesh& body = t.meshes.back();
    if (knob.ringsBack == 0) Tubes::Tube(body, {0.5f, 0.0f, 82.3f}, 2, knob.length, 0.5f, wristRing + 2);
    if (knob.ringsBack > 0)
      Tubes::Tube(body, {-0.4f - 0.4f * static_cast<float>(knob.ringsBack), 0.0f, 82.3f}, 2, knob.length, 0.5f,
                  wristRing + 2 - 4 * static_cast<std::uint32_t>(knob.ringsBack));
    Tubes::Tube(body, {3.0f, -2.1f, 80.0f}, 1, -3.5f, 0.6f, wristRing + 3);  // the thumb
    const float fingerY[3] = {-1.3f, 0.0f, 1.3f};
    for (const float y : fingerY) {
      // The first segment hangs from the palm; the others are pieces.
      Tubes::Tube(body, {8.1f, y, 80.0f}, 0, 1.9f, 0.5f, palm);
      Tubes::Tube(t.Open(), {10.1f, y, 80.0f}, 0, 1.9f, 0.5f);
      Tubes::Tube(t.Open(), {12.1f, y, 80.0f}, 0, y == 0.0f ? 2.4f : 1.9f, 0.5f);
    }
    const Model model = t.Take();
    Skeleton s = HeldOutHand();
    std::string why;
    ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Left, nullptr, &why), Status::Ok) << why;
    const Vec3 wrist = At(s, "HX_Base_L_Hand");
    int placed = 0;
    for (int f = 0; f < 5; ++f) placed += Distance(At(s, FingerBoneName(Hand::Left, f, 1)), wrist) > 0.0f;
    EXPECT_EQ(placed, 4) << "the thumb and three fingers";
    EXPECT_LT(At(s, "HX_Base_L_Thumb3").y, -3.0f);
    for (const float y : fingerY) {
      const int f = FingerIn(s, y);
      ASSERT_GE(f, 0) << "finger at y " << y;
      EXPECT_LT(Distance(At(s, FingerBoneName(Hand::Left, f, 1)), {8.0f, y, 80.0f}), 1.2f) << FingerBoneName(Hand::Left, f, 1);
    }
  }
}

// A cartoon hand's short, thick fingers, free of each other for about one
// and a half of their widths past the web: a finger reaches from its knuckle
// to its tip three of its widths or more, so the knuckles lie inside the
// palm, the middle joints by the web and the end joints in the fingers.
// Fingers of a usual length (five widths and more) keep their knuckles at
// the web.
TEST(Finger, ShortThickFingersHaveTheirKnucklesInsideThePalm) {
  struct Case {
    const char* name;
    float half, length;  // each finger's half width, and its length from the web
    float least, most;   // where its knuckle lies along the hand
  };
  for (const Case& c :
       {Case{"short thick fingers", 0.7f, 2.25f, 3.0f, 6.8f}, Case{"usual fingers", 0.5f, 5.0f, 7.0f, 9.0f}}) {
    SCOPED_TRACE(c.name);
    Tubes t;
    const auto [palm, wristRing] = t.ArmAndPalm(8.0f);
    Mesh& body = t.meshes.back();
    const float fingerY[3] = {-2.0f * c.half - 0.45f, 0.0f, 2.0f * c.half + 0.45f};
    for (const float y : fingerY)
      Tubes::Tube(body, {8.1f, y, 80.0f}, 0, y == 0.0f ? c.length + 0.4f : c.length, c.half, palm);
    Tubes::Tube(body, {3.0f, -2.1f, 80.0f}, 1, -3.5f, 0.6f, wristRing + 3);  // the thumb
    const Model model = t.Take();
    Skeleton s = HeldOutHand();
    std::string why;
    ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Left, nullptr, &why), Status::Ok) << why;
    for (const float y : fingerY) {
      const int f = FingerIn(s, y);
      ASSERT_GE(f, 0) << "finger at y " << y;
      const Vec3 knuckle = At(s, FingerBoneName(Hand::Left, f, 1)), middle = At(s, FingerBoneName(Hand::Left, f, 2)),
                 end = At(s, FingerBoneName(Hand::Left, f, 3));
      EXPECT_GT(knuckle.x, c.least) << FingerBoneName(Hand::Left, f, 1);
      EXPECT_LT(knuckle.x, c.most) << FingerBoneName(Hand::Left, f, 1);
      EXPECT_LT(std::fabs(knuckle.y - y), c.half) << FingerBoneName(Hand::Left, f, 1);
      EXPECT_LT(knuckle.x + 0.5f, middle.x);
      EXPECT_LT(middle.x + 0.5f, end.x);
      EXPECT_GT(end.x, 8.1f) << FingerBoneName(Hand::Left, f, 3);
    }
  }
}

// A glove whose fingers stay joined to near their tips: the knuckles lie in
// the palm about half way out, not at the web, and the joints beyond keep
// their order along the finger.
TEST(Finger, FingersJoinedNearTheirTipsHaveTheirKnucklesInThePalm) {
  Tubes t;
  const auto [palm, wristRing] = t.ArmAndPalm(12.5f);
  Mesh& body = t.meshes.back();
  const float fingerY[3] = {-1.3f, 0.0f, 1.3f};
  for (const float y : fingerY)
    Tubes::Tube(body, {12.6f, y, 80.0f}, 0, y == 0.0f ? 2.0f : 1.6f, 0.5f, palm);
  Tubes::Tube(body, {3.0f, -2.1f, 80.0f}, 1, -3.5f, 0.6f, wristRing + 3);  // the thumb
  const Model model = t.Take();
  Skeleton s = HeldOutHand();
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Left, nullptr, &why), Status::Ok) << why;
  for (const float y : fingerY) {
    const int f = FingerIn(s, y);
    ASSERT_GE(f, 0) << "finger at y " << y;
    const float x1 = At(s, FingerBoneName(Hand::Left, f, 1)).x, x2 = At(s, FingerBoneName(Hand::Left, f, 2)).x,
                x3 = At(s, FingerBoneName(Hand::Left, f, 3)).x;
    EXPECT_GT(x1, 4.5f) << FingerBoneName(Hand::Left, f, 1);
    EXPECT_LT(x1, 8.5f) << FingerBoneName(Hand::Left, f, 1);
    EXPECT_LT(x1 + 1.0f, x2);
    EXPECT_LT(x2 + 1.0f, x3);
    EXPECT_GT(x3, 11.0f) << FingerBoneName(Hand::Left, f, 3);
  }
}

#ifdef HAVE_MANNEQUIN
// Hands of every finger count; joints of fingers a hand lacks sit at its
// hand joint.
class GeneratedHandsTest : public ::testing::TestWithParam<std::tuple<std::uint32_t, int, int>> {};

TEST_P(GeneratedHandsTest, OfOneToFiveFingers) {
  const auto [seed, left, right] = GetParam();
  mannequin::Params p = mannequin::SweepParams(seed, 9000);
  p.fingersLeft = left;
  p.fingersRight = right;
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, left, right, Hand::Both), Status::Ok);
  const Errors e = FingerErrors(s, ref, static_cast<float>(m.height));
  std::printf("seed %u (%d/%d fingers): mean %.2f%% worst %.2f%% (%s)\n", seed, left, right, e.mean, e.worst,
              e.worstName.c_str());
  EXPECT_EQ(e.count, 3 * (left + right));
  EXPECT_LE(e.mean, 1.0f);
  EXPECT_LE(e.worst, 3.1f) << e.worstName;
  for (Hand side : {Hand::Left, Hand::Right})
    for (int f = 0; f < 5; ++f) {
      const std::string n = FingerBoneName(side, f, 2);
      if (!ref.count(n)) { EXPECT_EQ(Distance(At(s, n), At(s, SideBoneName(side, "Hand"))), 0.0f) << n; }
    }
}

// Sweep seed, the left hand's and the right hand's fingers.
INSTANTIATE_TEST_SUITE_P(Hands, GeneratedHandsTest,
                         ::testing::Values(std::tuple{9u, 1, 4}, std::tuple{2u, 2, 5}, std::tuple{19u, 3, 3}));

// Relaxed hands, the fingers curled towards the palm at each joint: a
// curled finger reaches out along the hand little beyond its web, and is
// no finger joined far out (a glove's): its knuckle stays at its web, not
// half way into the palm. Hands of three or more digits, level and lowered.
// Knuckles measured 0.81, 1.56, 0.29 and 0.42 % of the height (1.79, 2.39,
// 1.36 and 1.88 with their knuckles half way into the palm).
struct CurledCase {
  double curl, arms;
  int fingers;
  std::uint32_t seed;
  float knuckles, all;
};

void PrintTo(const CurledCase& c, std::ostream* os) {
  *os << "curl " << c.curl << ", arms " << c.arms << ", " << c.fingers << " fingers, seed " << c.seed;
}

class CurledFingersTest : public ::testing::TestWithParam<CurledCase> {};

TEST_P(CurledFingersTest, KeepTheirKnucklesAtTheirWebs) {
  const CurledCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.fingerCurlDeg = c.curl;
  p.armAngleDeg = c.arms;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.targetVertices = 9000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref, knuckles;
  for (const Joint& j : m.skeleton.joints) {
    ref[j.name] = j.position;
    if (IsFingerJoint(j.name) && j.name.back() == '1' && j.name.find("Thumb") == std::string::npos)
      knuckles[j.name] = j.position;
  }
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.fingers, c.fingers, Hand::Both), Status::Ok);
  const float H = static_cast<float>(m.height);
  const Errors e = FingerErrors(s, ref, H), k = FingerErrors(s, knuckles, H);
  std::printf("mean %.2f%% worst %.2f%% (%s), knuckles %.2f%% worst %.2f%%\n", e.mean, e.worst, e.worstName.c_str(),
              k.mean, k.worst);
  EXPECT_EQ(k.count, 2 * (c.fingers - 1));
  EXPECT_LE(k.mean, c.knuckles) << k.worstName;
  EXPECT_LE(e.mean, c.all) << e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Hands, CurledFingersTest,
                         ::testing::Values(CurledCase{40, 0, 5, 1, 1.1f, 0.8f}, CurledCase{50, 45, 5, 2, 1.9f, 1.1f},
                                           CurledCase{40, 0, 4, 5, 0.8f, 0.8f}, CurledCase{50, 0, 3, 4, 0.9f, 0.9f}));

// Hands whose fingers curl in under the palm (60 degrees at each joint) are
// shorter than a hand's usual share of the arm: the wrist lies where the
// flat palm ends, nearer the tip than a straight hand's, and the fingers
// follow it. The wrists were put up the forearm, 2.8-4.9 % of the height
// off (9-10 % on finer surfaces), and the fingers with them (a mean of
// 2.5-5.8 %). Lowered and level arms, five and three digits.
struct CurledWristCase {
  std::uint32_t seed;
  double arms;
  int fingers;
};

void PrintTo(const CurledWristCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.arms << ", " << c.fingers << " fingers";
}

class CurledHandsTest : public ::testing::TestWithParam<CurledWristCase> {};

TEST_P(CurledHandsTest, KeepTheWristWhereThePalmEnds) {
  const CurledWristCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.fingerCurlDeg = 60;
  p.armAngleDeg = c.arms;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.targetVertices = 3000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  const float H = static_cast<float>(m.height);
  for (Hand side : {Hand::Left, Hand::Right}) {
    const std::string wrist = SideBoneName(side, "Hand");
    EXPECT_LE(100.0f * Distance(At(s, wrist), ref.at(wrist)) / H, 1.5f) << wrist;
  }
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.fingers, c.fingers, Hand::Both), Status::Ok);
  const Errors e = FingerErrors(s, ref, H);
  EXPECT_LE(e.mean, 1.2f) << e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Hands, CurledHandsTest,
                         ::testing::Values(CurledWristCase{8, 45, 5}, CurledWristCase{3, 45, 5},
                                           CurledWristCase{1, 45, 3}, CurledWristCase{2, 0, 5}));

// Hands with fewer digits than the five asked for, as game characters have
// them: a mitten (thumb and one digit for four fingers) puts its digit on the
// middle finger; a cartoon hand of thumb and three digits makes its outer
// digit the little finger. The fingers the hand lacks sit at the wrist.
class FewDigitsTest : public ::testing::TestWithParam<std::tuple<int, int, int, int>> {};

TEST_P(FewDigitsTest, NameTheirDigitsAsRiggersDo) {
  const auto [digits, truthFinger, wantFinger, emptyFinger] = GetParam();
  mannequin::Params p = mannequin::SweepParams(2, 9000);
  p.fingersLeft = p.fingersRight = digits;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 5, 5, Hand::Both), Status::Ok);
  const float H = static_cast<float>(m.height);
  for (Hand side : {Hand::Left, Hand::Right}) {
    const Vec3 wrist = At(s, SideBoneName(side, "Hand"));
    for (int k = 1; k <= 3; ++k) {
      const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(FingerBoneName(side, truthFinger, k)))].position;
      EXPECT_LT(100.0f * Distance(At(s, FingerBoneName(side, wantFinger, k)), truth) / H, 3.0f)
          << FingerBoneName(side, wantFinger, k);
      EXPECT_EQ(Distance(At(s, FingerBoneName(side, emptyFinger, k)), wrist), 0.0f)
          << FingerBoneName(side, emptyFinger, k);
    }
  }
}

// The generated hand's digits (thumb included), the generator's name of the
// outer digit (1 index .. 4 pinky), where the rig puts it when asked for
// five, and a finger left at the wrist: a mitten and a three-fingered hand.
INSTANTIATE_TEST_SUITE_P(MittensAndThreeDigitHands, FewDigitsTest,
                         ::testing::Values(std::tuple{2, 1, 2, 1}, std::tuple{4, 3, 4, 3}));

// Coarse armoured hands whose thumb springs from the wrist, joined to the
// hand only behind the hand joint: read from the hand joint the thumb does
// not show, and the other digits were named from the thumb's slot on (the
// index read as the thumb, the last finger left at the wrist: finger means
// of 2.0-4.4 % of the height). Read from farther back the thumb shows
// ahead of the hand joint, the other digits where they were, and each
// digit keeps its name. Mixed sweep cases 931 (thumb and two digits) and
// 974 (thumb and three), and level arms with four digits at 1,600 vertices.
struct GauntletThumbCase {
  const char* name;
  mannequin::Params params;
  int digits;
};

void PrintTo(const GauntletThumbCase& c, std::ostream* os) { *os << c.name; }

mannequin::Params LevelGauntlets() {
  mannequin::Params p;
  p.seed = 6;
  p.armAngleDeg = 0;
  p.wristThumb = true;
  p.armour = true;
  p.fingersLeft = p.fingersRight = 4;
  p.targetVertices = 1600;
  return p;
}

class GauntletThumbsTest : public ::testing::TestWithParam<GauntletThumbCase> {};

TEST_P(GauntletThumbsTest, AreReadFromBehindTheHandJoint) {
  const GauntletThumbCase& c = GetParam();
  const mannequin::Mannequin m = mannequin::Generate(c.params);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.digits, c.digits, Hand::Both), Status::Ok);
  const Errors e = FingerErrors(s, ref, static_cast<float>(m.height));
  EXPECT_EQ(e.count, 6 * c.digits);
  EXPECT_LE(e.mean, 0.8f);
  EXPECT_LE(e.worst, 3.0f) << e.worstName;
}

INSTANTIATE_TEST_SUITE_P(
    Gauntlets, GauntletThumbsTest,
    ::testing::Values(GauntletThumbCase{"mixed case 931", mannequin::SweepParams(931, 20000, mannequin::SweepRange::Mixed), 3},
                      GauntletThumbCase{"mixed case 974", mannequin::SweepParams(974, 20000, mannequin::SweepRange::Mixed), 4},
                      GauntletThumbCase{"level arms, four digits", LevelGauntlets(), 4}));

// Thick low-poly fingers widen only slowly into the palm, so the line along
// a finger runs on past the web where it joins its neighbours: the knuckles
// still sit inside the web, where the generator puts them, not out at the
// line's end.
TEST(Finger, LowPolyThickFingersKeepTheirKnucklesInsideTheWeb) {
  const mannequin::Mannequin m = mannequin::Generate(mannequin::SweepParams(14, 20000, mannequin::SweepRange::Stylised));
  ASSERT_EQ(m.params.fingersLeft, 4);
  ASSERT_LT(m.params.targetVertices, 2500);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 4, 4, Hand::Both), Status::Ok);
  const float H = static_cast<float>(m.height);
  for (Hand side : {Hand::Left, Hand::Right})
    for (int f = 1; f <= 3; ++f) {
      const std::string n = FingerBoneName(side, f, 1);
      const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(n))].position;
      EXPECT_LT(100.0f * Distance(At(s, n), truth) / H, 1.25f) << n;
    }
}

// Game rigs start the thumb at the wrist where the thumb springs sideways
// from it; a thumb out on the hand's side, or a mitten's stub out of the
// palm's side, keeps its base joint in the ball of the thumb. A long cartoon
// thumb from the wrist reaches out along the hand a third of the hand's
// reach or more, and still has its base at the wrist.
struct ThumbBaseCase {
  std::uint32_t index;  // stylised sweep case
  int digits;
  bool wristThumb, mitten;
};

void PrintTo(const ThumbBaseCase& c, std::ostream* os) {
  *os << "case " << c.index << ", " << c.digits << " digits" << (c.wristThumb ? ", thumb at the wrist" : "")
      << (c.mitten ? ", mitten" : "");
}

class ThumbBaseTest : public ::testing::TestWithParam<ThumbBaseCase> {};

TEST_P(ThumbBaseTest, SpringingFromTheWristHasItsBaseJointThere) {
  const ThumbBaseCase& c = GetParam();
  mannequin::Params p = mannequin::SweepParams(c.index, 6000, mannequin::SweepRange::Stylised);
  p.fingersLeft = p.fingersRight = c.digits;
  p.wristThumb = c.wristThumb;
  p.mitten = c.mitten;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.digits, c.digits, Hand::Both), Status::Ok);
  const float H = static_cast<float>(m.height);
  for (Hand side : {Hand::Left, Hand::Right}) {
    const std::string n = FingerBoneName(side, 0, 1);
    const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(n))].position;
    EXPECT_LT(100.0f * Distance(At(s, n), truth) / H, 0.9f) << n;  // % of the height
  }
}

// Long thumbs from the wrist of 3, 5 and 4 digits (cases 9, 39 and 9) were
// 1.18, 1.40 and 1.26 % off, their bases out along the thumb; now at most
// 0.88. The thumbs of two-digit hands, mittens and hands with the thumb on
// the hand's side keep their bases (at most 0.55).
INSTANTIATE_TEST_SUITE_P(Hands, ThumbBaseTest,
                         ::testing::Values(ThumbBaseCase{15, 5, true, false}, ThumbBaseCase{15, 5, false, false},
                                           ThumbBaseCase{9, 3, true, false}, ThumbBaseCase{39, 5, true, false},
                                           ThumbBaseCase{9, 4, true, false}, ThumbBaseCase{57, 2, true, false},
                                           ThumbBaseCase{9, 2, false, true}, ThumbBaseCase{9, 4, false, false}));

// A mitten's thumb out of the palm's side that bends hard towards the
// fingers: the line through its tip and end joint misses its middle joint,
// and the base joint, on the way from the wrist to the middle joint, follows
// the middle joint the digit's sections centre.
TEST(Finger, ABentThumbHasItsBaseOnTheWayToItsCentredMiddleJoint) {
  float sum = 0.0f;
  int n = 0;
  for (std::uint32_t seed : {1u, 2u}) {
    mannequin::Params p;
    p.seed = seed;
    p.fingersLeft = p.fingersRight = 2;
    p.palmThumb = true;
    p.armAngleDeg = 0.0;
    p.targetVertices = 6000;
    const mannequin::Mannequin m = mannequin::Generate(p);
    Skeleton s = MakeBaseSkeleton();
    ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok) << seed;
    ASSERT_EQ(EvaluateFingerJoints(m.model, s, 2, 2, Hand::Both), Status::Ok) << seed;
    for (Hand side : {Hand::Left, Hand::Right}) {
      const std::string name = FingerBoneName(side, 0, 1);
      const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(name))].position;
      sum += 100.0f * Distance(At(s, name), truth) / static_cast<float>(m.height), ++n;
    }
  }
  // Measured 1.06 (1.28 with the base on the uncentred line).
  EXPECT_LT(sum / static_cast<float>(n), 1.15f);
}

// A hand in separate pieces (the fingers of a jointed mannequin, cut from the
// palm at the knuckles with a seam of 0.2 % of the height): the fingers are
// still found, each where one piece would have them.
TEST(Finger, HandsInSeparatePiecesAreFollowedAcrossTheSeams) {
  mannequin::Params p = mannequin::SweepParams(2, 9000);
  p.fingersLeft = p.fingersRight = 5;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Model model = m.model;
  Mesh& body = model.meshes[0];
  std::vector<Mesh> pieces;
  for (Hand side : {Hand::Left, Hand::Right}) {
    auto truth = [&](const std::string& n) { return m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(n))].position; };
    const Vec3 w = truth(SideBoneName(side, "Hand")), k = truth(FingerBoneName(side, 2, 1));
    const float dx = k.x - w.x, dy = k.y - w.y, dz = k.z - w.z, len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float ax = dx / len, ay = dy / len, az = dz / len;
    auto beyond = [&](const Vec3& q) { return (q.x - k.x) * ax + (q.y - k.y) * ay + (q.z - k.z) * az > 0.0f; };
    Mesh piece;
    piece.name = "Fingers";
    std::vector<std::array<std::uint32_t, 3>> kept;
    for (const auto& t : body.triangles) {
      if (!(beyond(body.positions[t[0]]) && beyond(body.positions[t[1]]) && beyond(body.positions[t[2]]))) {
        kept.push_back(t);
        continue;
      }
      std::array<std::uint32_t, 3> moved{};
      for (int c = 0; c < 3; ++c) {
        const Vec3 q = body.positions[t[static_cast<std::size_t>(c)]];
        moved[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(piece.positions.size());
        piece.positions.push_back({q.x + 0.002f * H * ax, q.y + 0.002f * H * ay, q.z + 0.002f * H * az});
      }
      piece.triangles.push_back(moved);
    }
    body.triangles = kept;
    ASSERT_GT(piece.triangles.size(), 100u);
    pieces.push_back(std::move(piece));
  }
  for (Mesh& piece : pieces) model.meshes.push_back(std::move(piece));
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(model, s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  const Errors e = FingerErrors(s, ref, H);
  std::printf("pieces: mean %.2f%% worst %.2f%% (%s)\n", e.mean, e.worst, e.worstName.c_str());
  EXPECT_LE(e.mean, 1.5f);
  EXPECT_LE(e.worst, 4.0f) << e.worstName;
}

// A low-poly mitten (the fingers one block as wide as the palm, a stubby
// thumb half way out) whose wrist joint lies short of the hand, as the body
// joints put it on a thick lowered arm: the block's line runs deep into the
// palm, past where a high web cuts the thumb's short, so the block's base is
// nearer the wrist. The digit reaching farthest is still the block (the
// hand's middle finger), and the thumb the thumb.
class MittensBlockTest : public ::testing::TestWithParam<std::tuple<int, double, float>> {};

TEST_P(MittensBlockTest, IsNeverTakenForItsThumb) {
  const auto [vertices, arms, shortBy] = GetParam();
  mannequin::Params p = mannequin::SweepParams(2, vertices);
  p.fingersLeft = p.fingersRight = 2;
  p.mitten = true;
  p.armAngleDeg = arms;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  for (Hand side : {Hand::Left, Hand::Right}) {
    Vec3& w = s.joints[static_cast<std::size_t>(s.Find(SideBoneName(side, "Hand")))].position;
    const Vec3 e = At(s, SideBoneName(side, "Forearm"));
    const float t = shortBy * H / Distance(w, e);
    w = {w.x + (e.x - w.x) * t, w.y + (e.y - w.y) * t, w.z + (e.z - w.z) * t};
  }
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 5, 5, Hand::Both), Status::Ok);
  for (Hand side : {Hand::Left, Hand::Right})
    for (const auto& [truthFinger, placedFinger] : {std::pair{0, 0}, std::pair{1, 2}})
      for (int k = 1; k <= 3; ++k) {
        const std::string placed = FingerBoneName(side, placedFinger, k);
        const Vec3 truth =
            m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(FingerBoneName(side, truthFinger, k)))].position;
        // The knuckles follow the misplaced wrist (the thumb's base lies on
        // the way from the wrist): only the digits' outer joints are held.
        if (k == 1) continue;
        EXPECT_LT(100.0f * Distance(At(s, placed), truth) / H, 2.5f) << placed;
      }
}

// Vertices, arms below the horizontal, and the wrist joint moved towards the
// elbow by a share of the height. Each of these swapped the digits of one
// hand (4-6 % off) before.
INSTANTIATE_TEST_SUITE_P(Mittens, MittensBlockTest,
                         ::testing::Values(std::tuple{2500, 45.0, 0.035f}, std::tuple{1200, 45.0, 0.05f},
                                           std::tuple{1200, 0.0, 0.07f}));

// A hand joint set out past the thumb's root (as on gloves with a thick cuff
// whose arms are lowered and swung forward): the thumb, springing from by
// the wrist, lies at or behind the plane through the hand joint. It is still
// found and placed along its own surface, and the other digits keep their
// places.
struct ThumbBehindCase {
  int fingers;
  bool wristThumb;
  double arms, forward;  // degrees below the horizontal, swung forward
  float longBy;          // the hand joint moved away from the elbow, share of the height
  float bound;           // the outer joints' error, % of the height
};

void PrintTo(const ThumbBehindCase& c, std::ostream* os) {
  *os << c.fingers << " fingers, " << (c.wristThumb ? "thumb at the wrist" : "thumb on the side") << ", arms " << c.arms
      << "/" << c.forward << ", wrist long by " << c.longBy;
}

// The stylised sweep's body with the case's hands and pose, rigged, with
// the generator's own hand and forearm joints, each hand joint then moved
// `longBy` of the height out along its forearm.
void RigWithHandJointsOut(const ThumbBehindCase& c, mannequin::Mannequin& m, Skeleton& s) {
  mannequin::Params p = mannequin::SweepParams(15, 6000, mannequin::SweepRange::Stylised);
  p.fingersLeft = p.fingersRight = c.fingers;
  p.wristThumb = c.wristThumb;
  p.armAngleDeg = c.arms;
  p.armForwardDeg = c.forward;
  m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  for (Hand side : {Hand::Left, Hand::Right}) {
    for (const char* bone : {"Hand", "Forearm"})
      s.joints[static_cast<std::size_t>(s.Find(SideBoneName(side, bone)))].position = At(m.skeleton, SideBoneName(side, bone));
    Vec3& w = s.joints[static_cast<std::size_t>(s.Find(SideBoneName(side, "Hand")))].position;
    const Vec3 e = At(s, SideBoneName(side, "Forearm"));
    const float t = c.longBy * H / Distance(w, e);
    w = {w.x + (w.x - e.x) * t, w.y + (w.y - e.y) * t, w.z + (w.z - e.z) * t};
  }
}

class ThumbBehindTest : public ::testing::TestWithParam<ThumbBehindCase> {};

TEST_P(ThumbBehindTest, AThumbBehindAHandJointSetPastItsRootIsStillFound) {
  const ThumbBehindCase& c = GetParam();
  mannequin::Mannequin m;
  Skeleton s;
  RigWithHandJointsOut(c, m, s);
  if (HasFatalFailure()) return;
  const float H = static_cast<float>(m.height);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 5, 5, Hand::Both), Status::Ok);
  for (Hand side : {Hand::Left, Hand::Right}) {
    for (int f = 0; f < c.fingers; ++f) {
      const int placedFinger = c.fingers == 4 && f == 3 ? 4 : f;
      for (int k = 2; k <= 3; ++k) {
        const std::string placed = FingerBoneName(side, placedFinger, k);
        const Vec3 truth = At(m.skeleton, FingerBoneName(side, f, k));
        EXPECT_LT(100.0f * Distance(At(s, placed), truth) / H, c.bound) << placed;
      }
    }
  }
}

// Measured at most 2.34 where the thumb was cut off (6 to 9 % before); the
// thumb found at the plane, its line running into the palm, 0.32 (1.27).
INSTANTIATE_TEST_SUITE_P(Hands, ThumbBehindTest,
                         ::testing::Values(ThumbBehindCase{5, true, 30.0, 30.0, 0.02f, 2.5f},
                                           ThumbBehindCase{5, true, 30.0, 30.0, 0.035f, 2.5f},
                                           ThumbBehindCase{4, true, 45.0, 0.0, 0.03f, 2.5f},
                                           ThumbBehindCase{5, false, 0.0, 0.0, 0.03f, 2.5f},
                                           ThumbBehindCase{4, true, 30.0, 0.0, 0.02f, 0.8f}));

// A hand joint set a little out past the thumb's root (at the rim of a
// gauntlet's cuff, the thumb springing from the cone behind it): the thumb's
// tip shows well ahead of the hand joint, but its line is cut off at the
// hand joint's plane. The thumb is measured from behind the hand joint, and
// its base joint lies at its root, not out at the hand joint.
class ThumbRootBehindTest : public ::testing::TestWithParam<ThumbBehindCase> {};

TEST_P(ThumbRootBehindTest, KeepsTheThumbsBaseAtItsRoot) {
  const ThumbBehindCase& c = GetParam();
  mannequin::Mannequin m;
  Skeleton s;
  RigWithHandJointsOut(c, m, s);
  if (HasFatalFailure()) return;
  const float H = static_cast<float>(m.height);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.fingers, c.fingers, Hand::Both), Status::Ok);
  for (Hand side : {Hand::Left, Hand::Right}) {
    const std::string base = FingerBoneName(side, 0, 1);
    EXPECT_LT(100.0f * Distance(At(s, base), At(m.skeleton, base)) / H, c.bound) << base;
    for (int k = 2; k <= 3; ++k) {
      const std::string joint = FingerBoneName(side, 0, k);
      EXPECT_LT(100.0f * Distance(At(s, joint), At(m.skeleton, joint)) / H, 1.0f) << joint;
    }
  }
}

// Thumbs from the wrist of hands of 5, 4 and 3 digits. Their base joints
// were 1.49 % off, at the hand joint; now 0.49.
INSTANTIATE_TEST_SUITE_P(Hands, ThumbRootBehindTest,
                         ::testing::Values(ThumbBehindCase{5, true, 0.0, 0.0, 0.015f, 0.75f},
                                           ThumbBehindCase{4, true, 30.0, 0.0, 0.015f, 0.75f},
                                           ThumbBehindCase{3, true, 0.0, 0.0, 0.015f, 0.75f}));
#endif

}  // namespace
}  // namespace autorig::core

namespace autorig::core {
namespace {

// How far a placed joint lies off its digit's true centre line (through the
// generator's knuckle and end joint), % of the height.
float OffCentreLine(const Vec3& p, const Vec3& a, const Vec3& b, float height) {
  const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const float len = std::sqrt(ux * ux + uy * uy + uz * uz);
  const float dx = p.x - a.x, dy = p.y - a.y, dz = p.z - a.z;
  const float t = (dx * ux + dy * uy + dz * uz) / (len * len);
  const float ox = dx - t * ux, oy = dy - t * uy, oz = dz - t * uz;
  return 100.0f * std::sqrt(ox * ox + oy * oy + oz * oz) / height;
}

// The rings of equal distance from the wrist that a digit is followed by are
// cut short where the digit meets the palm beside the thumb (a mitten's
// block) and zigzag on a low-poly digit of a few vertices a ring, which pulls
// their centroids to one side. The joints lie on the line through the
// centres of the digit's own cross-sections instead.
// Digits, vertices, sweep seed, the bound on the mean distance of the
// fingers' joints from their centre lines and on the mean error of all finger
// joints (% of the height).
class DigitCentreLineTest : public ::testing::TestWithParam<std::tuple<int, int, std::uint32_t, float, float>> {};

TEST_P(DigitCentreLineTest, HoldsTheJoints) {
  const auto [digits, vertices, seed, offLine, mean] = GetParam();
  mannequin::Params p = mannequin::SweepParams(seed, vertices);
  p.fingersLeft = p.fingersRight = digits;
  p.armAngleDeg = 0;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, digits, digits, Hand::Both), Status::Ok);
  float off = 0.0f;
  int n = 0;
  for (Hand side : {Hand::Left, Hand::Right})
    for (int f = 1; f < digits; ++f)
      for (int j = 1; j <= 3; ++j)
        off += OffCentreLine(At(s, FingerBoneName(side, f, j)), ref.at(FingerBoneName(side, f, 1)),
                             ref.at(FingerBoneName(side, f, 3)), H),
            ++n;
  off /= static_cast<float>(n);
  const Errors e = FingerErrors(s, ref, H);
  EXPECT_LE(off, offLine);
  EXPECT_LE(e.mean, mean);
}

INSTANTIATE_TEST_SUITE_P(Hands, DigitCentreLineTest,
                         ::testing::Values(std::tuple{2, 1500, 7u, 0.45f, 1.1f}, std::tuple{3, 1500, 14u, 0.3f, 0.5f},
                                           std::tuple{4, 4000, 7u, 0.2f, 0.45f}));

// Fists that go into bracers wider than the wrist, the hand joint inside the
// bracer (where the body joints put it, or at the generator's own wrist, as
// a host may set it): the bracer's flared lip steps out past the hand joint
// all round the hand, and its corner stands out from the joint like a digit.
// A ridge round the hand is none: each fist keeps its one digit, out along
// the forearm's line. (A lip was taken for a digit before, its joints 2 to
// 8 % of the height off the line.)
struct BracerCase {
  double handScale, bulk, headShare, armScale;
  bool ownJoints;  // the generator's hand and forearm joints in place of the body stage's
};

void PrintTo(const BracerCase& c, std::ostream* os) {
  *os << "hands " << c.handScale << ", bulk " << c.bulk << ", head " << c.headShare << ", arms " << c.armScale
      << (c.ownJoints ? ", the generator's wrists" : "");
}

class FistsInBracersTest : public ::testing::TestWithParam<BracerCase> {};

TEST_P(FistsInBracersTest, KeepOneDigitAndNoneOnTheLip) {
  const BracerCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = 0;
  p.fists = true;
  p.bracers = true;
  p.handScale = c.handScale;
  p.bulk = c.bulk;
  p.headShare = c.headShare;
  p.armScale = c.armScale;
  p.targetVertices = 6000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const float H = static_cast<float>(m.height);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  if (c.ownJoints)
    for (Hand side : {Hand::Left, Hand::Right})
      for (const char* bone : {"Hand", "Forearm"})
        s.joints[static_cast<std::size_t>(s.Find(SideBoneName(side, bone)))].position =
            At(m.skeleton, SideBoneName(side, bone));
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  for (Hand side : {Hand::Left, Hand::Right}) {
    const Vec3 hand = At(s, SideBoneName(side, "Hand")), elbow = At(s, SideBoneName(side, "Forearm"));
    int digits = 0;
    for (int f = 0; f < 5; ++f) {
      if (Distance(At(s, FingerBoneName(side, f, 1)), hand) == 0.0f) continue;
      ++digits;
      for (int k = 1; k <= 3; ++k)
        EXPECT_LT(OffCentreLine(At(s, FingerBoneName(side, f, k)), elbow, hand, H), 2.0f) << FingerBoneName(side, f, k);
    }
    EXPECT_EQ(digits, 1) << SideBoneName(side, "Hand");
  }
}

// Big fists on short thick arms (a chibi barbarian's), fists on a plain
// body and on a bulky one.
INSTANTIATE_TEST_SUITE_P(Fists, FistsInBracersTest,
                         ::testing::Values(BracerCase{1.2, 2.0, 0.33, 0.8, false},
                                           BracerCase{1.2, 2.0, 0.33, 0.8, true},
                                           BracerCase{1.0, 1.0, 0.0, 1.0, false},
                                           BracerCase{1.0, 2.0, 0.0, 1.0, true}));

#ifdef HAVE_MANNEQUIN
// A case's test name: its `kind`.
template <class Case>
std::string KindName(const ::testing::TestParamInfo<Case>& i) {
  return std::string(i.param.kind);
}

// Sweep body `index` of the arms-down range, at the sweep's own detail.
mannequin::Mannequin ArmsDownBody(std::uint32_t index) {
  return mannequin::Generate(mannequin::SweepParams(index, 20000, mannequin::SweepRange::MixedArmsDown));
}

// Bulky bodies whose arms hang steeply, their round hands (mittens) against
// the thighs part way along the hand: the surface reached from the wrist ran
// on over the thigh, fused with the hand where they touch, out to the hips,
// and the digits were read on the leg (fingers 9 to 12 % of the height off,
// worst 17 to 21 %). The hand is read as far as its own surface goes.
struct HandAgainstTheThighCase {
  const char* kind;
  double arms, bulk;
  int fingers, vertices;
  bool bracers;
};

void PrintTo(const HandAgainstTheThighCase& c, std::ostream* os) { *os << c.kind; }

class HandsAgainstTheThighsTest : public ::testing::TestWithParam<HandAgainstTheThighCase> {};

TEST_P(HandsAgainstTheThighsTest, HaveTheirFingersReadOnTheHand) {
  const HandAgainstTheThighCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = c.arms;
  p.bulk = c.bulk;
  p.mitten = true;
  p.bracers = c.bracers;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.targetVertices = c.vertices;
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, c.fingers, c.fingers, Hand::Both, nullptr, &why), Status::Ok) << why;
  const Errors e = FingerErrors(s, ref, static_cast<float>(m.height));
  EXPECT_EQ(e.count, 6 * c.fingers);
  EXPECT_LE(e.mean, 3.0f);
  EXPECT_LE(e.worst, 6.0f) << e.worstName;
}

INSTANTIATE_TEST_SUITE_P(
    Mittens, HandsAgainstTheThighsTest,
    ::testing::Values(HandAgainstTheThighCase{"in_bracers_at_80_degrees", 80.0, 1.6, 2, 3000, true},
                      HandAgainstTheThighCase{"at_80_degrees", 80.0, 1.6, 2, 3000, false},
                      HandAgainstTheThighCase{"five_fingers_asked_at_75_degrees", 75.0, 1.9, 5, 20000, false}),
    KindName<HandAgainstTheThighCase>);

// Reads both hands' digits on `s` (its body joints placed) and holds them
// near the generator's `ref`: every digit found, the mean within 1.5 % of
// the height and the worst within `worst`.
void ExpectDigitsOnTheHands(const mannequin::Mannequin& m, const std::map<std::string, Vec3>& ref, Skeleton& s,
                            int fingers, const char* kind, float worst) {
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, fingers, fingers, Hand::Both, nullptr, &why), Status::Ok) << why;
  const Errors e = FingerErrors(s, ref, static_cast<float>(m.height));
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", kind, e.mean, e.worst, e.worstName.c_str());
  EXPECT_EQ(e.count, 6 * fingers);
  EXPECT_LE(e.mean, 1.5f);
  EXPECT_LE(e.worst, worst) << e.worstName;
}

// Arms hanging almost straight down (85 degrees), the body's joints where
// they truly are: the wrist meets the side of the hips, the surface there
// fused with the wrist's own, and the way from the wrist ran on over the
// hips and the thigh out to the edge of the region looked at. Digits were
// read on the trunk and the thigh (fingers 6.3 to 12.5 % of the height
// off, worst 19.5 to 24 %); the hand's own tips lie within its
// reach, and its digits are read there.
struct HangingHandCase {
  const char* kind;
  std::uint32_t seed;
  int fingers, vertices;
  bool mitten;
  double handScale;
};

void PrintTo(const HangingHandCase& c, std::ostream* os) { *os << c.kind; }

class HandsHangingDownTest : public ::testing::TestWithParam<HangingHandCase> {};

TEST_P(HandsHangingDownTest, HaveTheirDigitsReadOnTheHandNotTheHips) {
  const HangingHandCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.armAngleDeg = 85.0;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.mitten = c.mitten;
  p.handScale = c.handScale;
  p.targetVertices = c.vertices;
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  for (Joint& j : s.joints)
    if (ref.count(j.name) && !IsFingerJoint(j.name)) j.position = ref.at(j.name);
  ExpectDigitsOnTheHands(m, ref, s, c.fingers, c.kind, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Hands, HandsHangingDownTest,
                         ::testing::Values(HangingHandCase{"five_fingers", 1, 5, 9000, false, 1.0},
                                           HangingHandCase{"four_fingers", 4, 4, 9000, false, 1.0},
                                           HangingHandCase{"three_fingers", 1, 3, 9000, false, 1.0},
                                           HangingHandCase{"mitten", 2, 2, 9000, true, 1.0},
                                           HangingHandCase{"big_hands", 4, 5, 9000, false, 1.4},
                                           HangingHandCase{"low_poly", 5, 5, 3000, false, 1.0}),
                         KindName<HangingHandCase>);

// Arms lowered 66 to 81 degrees, the hands hanging clear of the thighs, the
// hips or a skirt beside them: the wrist's plane cuts that surface a little
// way off the wrist, and the ring the way from the wrist starts from took it
// in too, though the hand never touches it. Digits were read on the inner
// thigh, at the crotch or on the skirt (fingers 4.4 to 9.6 % of the height
// off, worst 9 to 19 %). The way starts from the arm's own ring. (The
// body's joints are read too: the arm as found sets the wrist's plane.)
struct HandClearOfTheThighCase {
  const char* kind;
  std::uint32_t seed;
  double height, proportions, arms, legs, bulk;
  int fingers, vertices;
  std::function<void(mannequin::Params&)> dress;
};

void PrintTo(const HandClearOfTheThighCase& c, std::ostream* os) { *os << c.kind; }

class HandsClearOfTheThighsTest : public ::testing::TestWithParam<HandClearOfTheThighCase> {};

TEST_P(HandsClearOfTheThighsTest, HaveTheirDigitsReadOnTheHand) {
  const HandClearOfTheThighCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.heightMeters = c.height;
  p.proportions = c.proportions;
  p.armAngleDeg = c.arms;
  p.legSpreadDeg = c.legs;
  p.bulk = c.bulk;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.targetVertices = c.vertices;
  if (c.dress) c.dress(p);
  const mannequin::Mannequin m = mannequin::Generate(p);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ExpectDigitsOnTheHands(m, ref, s, c.fingers, c.kind, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Hands, HandsClearOfTheThighsTest,
    ::testing::Values(HandClearOfTheThighCase{"three_fingers_thumb_from_the_wrist", 465, 1.2688266, 1.1433845,
                                              80.342533, 13.630213, 1.0, 3, 20000,
                                              [](mannequin::Params& p) {
                                                p.units = mannequin::Units::Inch, p.calf = 1.3626040,
                                                p.wristThumb = true;
                                                p.headwear = mannequin::Headwear::HairTube;
                                              }},
                      HandClearOfTheThighCase{"mittens_by_a_flared_skirt", 506, 1.7375081, 0.73218877, 66.266111,
                                              1.6812034, 1.6844373, 2, 1784,
                                              [](mannequin::Params& p) {
                                                p.headShare = 0.27121001, p.mitten = true, p.skirt = true,
                                                p.skirtFlare = 0.56446666;
                                                p.helmet = true, p.separateHead = true;
                                              }},
                      HandClearOfTheThighCase{
                          "clothed_mittens_by_pouches", 824, 1.9002696, 1.0731908, 81.219045, 2.1153940, 1.0, 2, 20000,
                          [](mannequin::Params& p) {
                            p.units = mannequin::Units::Millimeter, p.mitten = true, p.clothing = true;
                            p.pouches = true, p.headwear = mannequin::Headwear::HairCards, p.separateHead = true;
                          }},
                      HandClearOfTheThighCase{
                          "armoured_five_fingers", 809, 1.8567860, 1.3023836, 75.353576, 4.1013659, 1.5902222, 5, 20000,
                          [](mannequin::Params& p) {
                            p.units = mannequin::Units::Millimeter, p.legShare = 0.30991194, p.neckless = true;
                            p.armour = true, p.headwear = mannequin::Headwear::HairCards;
                          }}),
    KindName<HandClearOfTheThighCase>);

// Arms hanging 79-83 degrees down bring the hands within the seams' gap of a
// skirt, of wings' or armour's pieces round the hips, or of a low-poly
// trunk's: the way from the wrist crossed the seam onto that piece, which
// runs across to the other hand, and the cloth's or the armour's edges (or
// the other hand's fingers) were read as digits; and the surface it leaves
// out was still taken into the digits' tips and lines. Fingers were 2.8 to
// 6.3 % of the height off. The digits are read on the hand. (Cases of the
// arms-down range; the body's joints are read too.)
struct HandBesideAPieceCase {
  const char* kind;
  std::uint32_t index;
  float worst;
};

void PrintTo(const HandBesideAPieceCase& c, std::ostream* os) { *os << c.kind; }

class HandsBesideAPieceTest : public ::testing::TestWithParam<HandBesideAPieceCase> {};

TEST_P(HandsBesideAPieceTest, HaveTheirDigitsReadOnTheHand) {
  const HandBesideAPieceCase& c = GetParam();
  const mannequin::Mannequin m = ArmsDownBody(c.index);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  ExpectDigitsOnTheHands(m, ref, s, m.params.fingersLeft, c.kind, c.worst);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsBesideAPieceTest,
                         ::testing::Values(HandBesideAPieceCase{"two_fingers_by_a_skirt_2151", 2151, 3.0f},
                                           HandBesideAPieceCase{"armoured_with_wings_231", 231, 3.0f},
                                           HandBesideAPieceCase{"low_poly_five_fingers_280", 280, 3.0f}),
                         KindName<HandBesideAPieceCase>);

// A bulky body's big low-poly hands hanging by a skirt (arms-down case
// 2349): among each hand's digits one is read several times as wide as the
// others (the cloth, or fingers, taken as one digit). It is no short, thick
// finger, and its knuckle is not moved three of its widths in from its tip,
// which put it deep in the palm, 8.4 and 9.5 % of the height off.
TEST(Finger, ADigitFarWiderThanTheHandsOthersKeepsItsKnuckle) {
  const mannequin::Mannequin m = ArmsDownBody(2349);
  ASSERT_EQ(m.params.fingersLeft, 5);
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, s), Status::Ok);
  std::string why;
  ASSERT_EQ(EvaluateFingerJoints(m.model, s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
  const float H = static_cast<float>(m.height);
  for (const char* n : {"HX_Base_L_Ring1", "HX_Base_R_Pinky1"}) {
    const Vec3 truth = m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find(n))].position;
    EXPECT_LT(100.0f * Distance(At(s, n), truth) / H, 4.0f) << n;
  }
}

// Armour over the trunk and the arms is one shell, and a hanging arm's shell
// meets the shell of the hips and of the thigh beside the hand: the wrist's
// plane, square to the forearm, cut that shell by the wrist too (at the
// cuff's rim, or inside the cuff where the hand joint sits a little up the
// forearm), and the way from the wrist ran on from there over the hips and
// the thigh, where the digits touching it were read. Fingers were 1.9 to
// 8.7 % of the height off, worst 8 to 16 %. The hand is read without the
// pieces that run on past a hand's reach, other than the arm's own. (Cases
// of the arms-down range, the body's joints where they truly are, the hand
// joint moved `up` the forearm by that share of the height. In the last
// case the arm's own piece runs on past a hand's reach too: nothing is left
// out there.)
struct HandInAShellCase {
  const char* kind;
  std::uint32_t index;
  float up;
};

void PrintTo(const HandInAShellCase& c, std::ostream* os) { *os << c.kind; }

class HandsInAShellTest : public ::testing::TestWithParam<HandInAShellCase> {};

TEST_P(HandsInAShellTest, HaveTheirDigitsReadOnTheHand) {
  const HandInAShellCase& c = GetParam();
  const mannequin::Mannequin m = ArmsDownBody(c.index);
  ASSERT_TRUE(m.params.armour);
  std::map<std::string, Vec3> ref = JointsByName(m.skeleton);
  Skeleton s = MakeBaseSkeleton();
  for (Joint& j : s.joints)
    if (ref.count(j.name) && !IsFingerJoint(j.name)) j.position = ref.at(j.name);
  const float shift = c.up * static_cast<float>(m.height);
  for (const char* side : {"HX_Base_L_", "HX_Base_R_"}) {
    Vec3& wrist = s.joints[static_cast<std::size_t>(s.Find(std::string(side) + "Hand"))].position;
    const Vec3 elbow = ref.at(std::string(side) + "Forearm");
    const float t = shift / Distance(wrist, elbow);
    wrist = {wrist.x + (elbow.x - wrist.x) * t, wrist.y + (elbow.y - wrist.y) * t, wrist.z + (elbow.z - wrist.z) * t};
  }
  ExpectDigitsOnTheHands(m, ref, s, m.params.fingersLeft, c.kind, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsInAShellTest,
                         ::testing::Values(HandInAShellCase{"four_fingers_at_the_rim_0", 0, 0.0f},
                                           HandInAShellCase{"four_fingers_at_the_rim_367", 367, 0.0f},
                                           HandInAShellCase{"bulky_in_the_cuff_15", 15, 0.015f},
                                           HandInAShellCase{"five_fingers_in_the_cuff_61", 61, 0.015f},
                                           HandInAShellCase{"five_fingers_in_the_cuff_128", 128, 0.015f},
                                           HandInAShellCase{"three_fingers_in_the_cuff_231", 231, 0.015f},
                                           HandInAShellCase{"far_in_the_cuff_192", 192, 0.03f},
                                           HandInAShellCase{"arms_piece_runs_on_296", 296, 0.03f}),
                         KindName<HandInAShellCase>);
#endif

}  // namespace
}  // namespace autorig::core
