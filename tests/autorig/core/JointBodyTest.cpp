// Body joint placement: accuracy on the shared CC0 body and on generated
// mannequins, failure on shapes that are no humanoid, any scale, cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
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

constexpr const char* kBodyLandmarks[] = {
    "HX_Base_Hip",        "HX_Base_NeckTwist01", "HX_Base_Head",       "HX_Base_L_Thigh",
    "HX_Base_L_Calf",     "HX_Base_L_Foot",      "HX_Base_L_ToeBase",  "HX_Base_L_Upperarm",
    "HX_Base_L_Forearm",  "HX_Base_L_Hand",      "HX_Base_R_Thigh",    "HX_Base_R_Calf",
    "HX_Base_R_Foot",     "HX_Base_R_ToeBase",   "HX_Base_R_Upperarm", "HX_Base_R_Forearm",
    "HX_Base_R_Hand"};

struct Errors {
  float mean = 0, worst = 0;
  std::string worstName;
};

Errors BodyErrors(const Skeleton& got, const std::map<std::string, Vec3>& ref, float height) {
  Errors e;
  int n = 0;
  for (const char* name : kBodyLandmarks) {
    const auto it = ref.find(name);
    const int i = got.Find(name);
    if (it == ref.end() || i < 0) continue;
    const float pct = 100.0f * Distance(got.joints[static_cast<std::size_t>(i)].position, it->second) / height;
    e.mean += pct, ++n;
    if (pct > e.worst) e.worst = pct, e.worstName = name;
  }
  if (n) e.mean /= static_cast<float>(n);
  return e;
}

bool LoadCc0(Model& model, std::map<std::string, Vec3>& ref) {
  float lowered = 0;
  if (!testing::ReadObjYUp(testing::SharedModel("humanoid-cc0/body.obj"), model, &lowered)) return false;
  ref = testing::ReadCc0Landmarks(lowered);
  return ref.size() >= 17;
}

constexpr float kCc0Height = 16.6589f;

TEST(JointBody, Cc0BodyLandmarksWithinTarget) {
  Model model;
  std::map<std::string, Vec3> ref;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(LoadCc0(model, ref));
  Skeleton s = MakeBaseSkeleton();
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok);
  EXPECT_NEAR(info.height, kCc0Height, 0.01f);
  const Errors e = BodyErrors(s, ref, kCc0Height);
  std::printf("CC0 body landmarks: mean %.2f%% worst %.2f%% (%s)\n", e.mean, e.worst, e.worstName.c_str());
  EXPECT_LE(e.mean, 0.85f);
  EXPECT_LE(e.worst, 1.3f) << e.worstName;
  auto at = [&](std::string_view n) { return s.joints[static_cast<std::size_t>(s.Find(n))].position; };
  // Left is +X, the character faces -Y.
  EXPECT_GT(at("HX_Base_L_Hand").x, 3.0f);
  EXPECT_LT(at("HX_Base_R_Hand").x, -3.0f);
  // Secondary bones: face bones inside the head, in front of the head joint
  // for the eyes; twist bones on their limb; toes ahead of the ankle.
  const HeadShape& head = info.head;
  EXPECT_GT(head.topZ, at("HX_Base_Head").z);
  EXPECT_LT(head.frontY, head.backY);
  for (const char* n : {"HX_Base_L_Eye", "HX_Base_R_Eye", "HX_Base_JawRoot", "HX_Base_Teeth01", "HX_Base_Tongue02",
                        "HX_Base_FacialBone"}) {
    const Vec3 p = at(n);
    EXPECT_GT(p.y, head.frontY) << n;
    EXPECT_LT(p.y, head.backY) << n;
    EXPECT_LT(p.z, head.topZ) << n;
    EXPECT_GT(p.z, at("HX_Base_NeckTwist01").z) << n;
    EXPECT_LT(std::fabs(p.x), head.halfWidth) << n;
  }
  EXPECT_GT(at("HX_Base_L_Eye").x, at("HX_Base_R_Eye").x);
  EXPECT_LT(at("HX_Base_L_Eye").y, at("HX_Base_Head").y);
  for (auto [twist, a, b] : {std::tuple{"HX_Base_L_UpperarmTwist01", "HX_Base_L_Upperarm", "HX_Base_L_Forearm"},
                             {"HX_Base_R_ForearmTwist02", "HX_Base_R_Forearm", "HX_Base_R_Hand"},
                             {"HX_Base_L_CalfTwist01", "HX_Base_L_Calf", "HX_Base_L_Foot"}})
    EXPECT_NEAR(Distance(at(a), at(twist)) + Distance(at(twist), at(b)), Distance(at(a), at(b)), 1e-3f) << twist;
  for (const char* n : {"HX_Base_L_BigToe1", "HX_Base_L_PinkyToe1", "HX_Base_R_MidToe1"})
    EXPECT_LT(at(n).y, at(n[8] == 'L' ? "HX_Base_L_Foot" : "HX_Base_R_Foot").y) << n;
  EXPECT_LT(at("HX_Base_L_BigToe1").x, at("HX_Base_L_PinkyToe1").x);  // big toe on the inner side
}

// Scaling the model scales the joints: the analysis works in units of the
// model's height.
TEST(JointBody, AnyScaleGivesTheSameJointsInProportion) {
  Model model;
  std::map<std::string, Vec3> ref;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(LoadCc0(model, ref));
  Skeleton base = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(model, base), Status::Ok);
  for (float scale : {0.0006f, 60.0f}) {  // 0.01 and 1000 units tall
    Model scaled = model;
    for (Vec3& p : scaled.meshes[0].positions) p = {p.x * scale, p.y * scale, p.z * scale};
    Skeleton s = MakeBaseSkeleton();
    ASSERT_EQ(EvaluateBodyJoints(scaled, s), Status::Ok) << scale;
    for (const char* name : kBodyLandmarks) {
      const Vec3 a = base.joints[static_cast<std::size_t>(base.Find(name))].position;
      const Vec3 b = s.joints[static_cast<std::size_t>(s.Find(name))].position;
      EXPECT_LT(Distance({a.x * scale, a.y * scale, a.z * scale}, b) / (kCc0Height * scale), 0.01f)
          << name << " at scale " << scale;
    }
  }
}

// Clothes as a separate open shell over the body and a second copy of some
// triangles change little. The band dropped round the hips lets the fill
// into the trunk, whose sections fall away there to the slivers of its
// walls: those are no legs parting again over legs joined below, or the
// knees sink into the hole and the hips rise to the chest (30 % off).
TEST(JointBody, OpenShellAndDuplicateTrianglesAreTolerated) {
  Model model;
  std::map<std::string, Vec3> ref;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(LoadCc0(model, ref));
  Model extra = model;
  Mesh& body = extra.meshes[0];
  // Drop a band of triangles (a hole in the surface) and repeat others.
  const std::size_t n = body.triangles.size();
  std::vector<std::array<std::uint32_t, 3>> kept;
  for (std::size_t t = 0; t < n; ++t) {
    const auto& tri = body.triangles[t];
    const float z = body.positions[tri[0]].z;
    if (z > 9.5f && z < 9.9f && std::fabs(body.positions[tri[0]].x) < 1.5f) continue;  // belly hole
    kept.push_back(tri);
    if (t % 7 == 0) kept.push_back(tri);
  }
  body.triangles = kept;
  Skeleton s = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(extra, s), Status::Ok);
  const Errors e = BodyErrors(s, ref, kCc0Height);
  EXPECT_LE(e.mean, 2.5f);
  EXPECT_LE(e.worst, 6.0f) << e.worstName;
}

struct BadCase {
  const char* what;
  Model model;
  Status expected;
};

std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  cases.push_back({"empty model", Model{}, Status::InvalidInput});
  {
    Model m;
    m.meshes.push_back(Mesh{"no triangles", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {}});
    cases.push_back({"points only", m, Status::InvalidInput});
  }
  {
    Model m;
    Mesh d{"degenerate", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}}, {}};
    d.triangles = {{0, 1, 2}, {0, 0, 3}, {3, 3, 3}, {0, 1, 9}};  // collinear, repeated, out of range
    m.meshes.push_back(d);
    cases.push_back({"degenerate and broken triangles", m, Status::InvalidInput});
  }
  {
    Model m;
    m.meshes.push_back(testing::Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}));
    cases.push_back({"single cube", m, Status::NotHumanoid});
  }
  {
    Model m;
    m.meshes.push_back(testing::Box({-0.25f, -0.1f, 0}, {0.25f, 0.1f, 1.8f}));
    m.meshes.push_back(testing::Box({-0.25f, -0.1f, 0}, {0.25f, 0.1f, 1.8f}));  // duplicate mesh
    cases.push_back({"two identical boxes", m, Status::NotHumanoid});
  }
  {
    Model m;
    Mesh plane{"floor", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}};
    m.meshes.push_back(plane);
    cases.push_back({"horizontal plane", m, Status::NotHumanoid});
  }
  {
    Model m;
    Mesh wall{"wall", {{-1, 0, 0}, {1, 0, 0}, {1, 0, 2}, {-1, 0, 2}}, {{0, 1, 2}, {0, 2, 3}}};
    m.meshes.push_back(wall);
    cases.push_back({"vertical plane", m, Status::NotHumanoid});
  }
  {
    Model m;
    Mesh bad{"nan", {{0, 0, 0}, {std::nanf(""), 0, 0}, {0, 0, 1}}, {{0, 1, 2}}};
    m.meshes.push_back(bad);
    cases.push_back({"non-finite vertex", m, Status::InvalidInput});
  }
  return cases;
}

TEST(JointBody, NonHumanoidInputFailsAndLeavesTheSkeletonUnchanged) {
  const Skeleton before = MakeBaseSkeleton();
  for (const BadCase& c : BadCases()) {
    Skeleton s = before;
    BodyInfo info;
    EXPECT_EQ(EvaluateBodyJoints(c.model, s, nullptr, &info), c.expected) << c.what;
    EXPECT_FALSE(info.failure.empty()) << c.what << ": no reason given";
    ASSERT_EQ(s.joints.size(), before.joints.size()) << c.what;
    for (std::size_t i = 0; i < s.joints.size(); ++i)
      EXPECT_EQ(Distance(s.joints[i].position, before.joints[i].position), 0.0f) << c.what;
  }
}

// A UV sphere of radius r about c.
Mesh Sphere(Vec3 c, float r) {
  Mesh m;
  m.name = "sphere";
  constexpr int kRings = 16, kSegments = 24;
  for (int i = 0; i <= kRings; ++i)
    for (int j = 0; j < kSegments; ++j) {
      const float t = 3.14159265f * static_cast<float>(i) / kRings, p = 6.2831853f * static_cast<float>(j) / kSegments;
      m.positions.push_back({c.x + r * std::sin(t) * std::cos(p), c.y + r * std::sin(t) * std::sin(p), c.z + r * std::cos(t)});
    }
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSegments; ++j) {
      const auto a = static_cast<std::uint32_t>(i * kSegments + j), b = static_cast<std::uint32_t>(i * kSegments + (j + 1) % kSegments);
      m.triangles.push_back({a, b, a + kSegments});
      m.triangles.push_back({b, b + kSegments, a + kSegments});
    }
  return m;
}

// Things that are not a standing humanoid, each refused for its own reason.
struct NotABody {
  const char* what;
  const char* reason;  // a part of the reason text that only this shape gets
};

Model NotABodyModel(const std::string& what) {
  Model m;
  if (what == "chair") {  // four legs, a seat and a back
    for (float x : {-0.2f, 0.16f})
      for (float y : {-0.2f, 0.16f}) m.meshes.push_back(testing::Box({x, y, 0}, {x + 0.04f, y + 0.04f, 0.45f}));
    m.meshes.push_back(testing::Box({-0.22f, -0.22f, 0.45f}, {0.22f, 0.22f, 0.5f}));
    m.meshes.push_back(testing::Box({-0.22f, 0.17f, 0.5f}, {0.22f, 0.22f, 1.0f}));
  } else if (what == "sphere") {
    m.meshes.push_back(Sphere({0, 0, 0.5f}, 0.5f));
  } else if (what == "four-legged animal") {  // a dog facing -Y: body, legs, neck and head, tail
    m.meshes.push_back(testing::Box({-0.15f, -0.35f, 0.5f}, {0.15f, 0.35f, 0.75f}));
    for (float x : {-0.13f, 0.05f})
      for (float y : {-0.32f, 0.22f}) m.meshes.push_back(testing::Box({x, y, 0}, {x + 0.08f, y + 0.1f, 0.55f}));
    m.meshes.push_back(testing::Box({-0.08f, -0.45f, 0.65f}, {0.08f, -0.3f, 0.9f}));
    m.meshes.push_back(testing::Box({-0.1f, -0.6f, 0.8f}, {0.1f, -0.4f, 1.0f}));
    m.meshes.push_back(testing::Box({-0.03f, 0.35f, 0.65f}, {0.03f, 0.6f, 0.72f}));
  } else if (what == "four-legged animal with wide front legs") {  // its front legs stand out beyond its hind legs
    m.meshes.push_back(testing::Box({-0.15f, -0.35f, 0.5f}, {0.15f, 0.35f, 0.75f}));
    for (float x : {-0.2f, 0.12f}) m.meshes.push_back(testing::Box({x, -0.32f, 0}, {x + 0.08f, -0.22f, 0.55f}));
    for (float x : {-0.13f, 0.05f}) m.meshes.push_back(testing::Box({x, 0.22f, 0}, {x + 0.08f, 0.32f, 0.55f}));
    m.meshes.push_back(testing::Box({-0.08f, -0.45f, 0.65f}, {0.08f, -0.3f, 0.9f}));
    m.meshes.push_back(testing::Box({-0.1f, -0.6f, 0.8f}, {0.1f, -0.4f, 1.0f}));
    m.meshes.push_back(testing::Box({-0.03f, 0.35f, 0.65f}, {0.03f, 0.6f, 0.72f}));
  } else if (what == "body lying down") {
#ifdef HAVE_MANNEQUIN
    m = mannequin::Generate(mannequin::SweepParams(2, 3000)).model;  // on its back: up becomes +Y
    for (Mesh& mesh : m.meshes)
      for (Vec3& q : mesh.positions) q = {q.x, q.z, -q.y};
    float lo = 1e30f;
    for (const Mesh& mesh : m.meshes)
      for (const Vec3& q : mesh.positions) lo = std::min(lo, q.z);
    for (Mesh& mesh : m.meshes)
      for (Vec3& q : mesh.positions) q.z -= lo;
#endif
  }
  return m;
}

class NotABodyTest : public ::testing::TestWithParam<NotABody> {};

TEST_P(NotABodyTest, FailsWithItsOwnReasonAndChangesNothing) {
  const NotABody& c = GetParam();
  const Model model = NotABodyModel(c.what);
  if (model.meshes.empty()) GTEST_SKIP() << "no generator for " << c.what;
  const Skeleton before = MakeBaseSkeleton();
  Skeleton s = before;
  BodyInfo info;
  info.height = -1.0f;
  EXPECT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::NotHumanoid);
  EXPECT_NE(info.failure.find(c.reason), std::string::npos) << info.failure;
  EXPECT_EQ(info.height, -1.0f) << "the body information was changed";
  ASSERT_EQ(s.joints.size(), before.joints.size());
  for (std::size_t i = 0; i < s.joints.size(); ++i)
    EXPECT_EQ(Distance(s.joints[i].position, before.joints[i].position), 0.0f) << s.joints[i].name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, NotABodyTest,
                         ::testing::Values(NotABody{"chair", "for a head"}, NotABody{"sphere", "compact block"},
                                           NotABody{"four-legged animal", "four-legged"},
                                           NotABody{"four-legged animal with wide front legs", "four-legged"},
                                           NotABody{"body lying down", "lying down"}),
                         [](const ::testing::TestParamInfo<NotABody>& i) {
                           std::string n;
                           for (const char* c = i.param.what; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

TEST(JointBody, CancellingAtAnyReportStopsAndLeavesTheSkeletonUnchanged) {
  Model model;
  std::map<std::string, Vec3> ref;
  QV_NEED(testing::MissingCc0());
  ASSERT_TRUE(LoadCc0(model, ref));
  testing::CancelAt never(1 << 30);
  Skeleton full = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(model, full, &never), Status::Ok);
  ASSERT_GE(never.calls(), 3);
  for (int k : {1, 2, never.calls() / 2, never.calls()}) {
    testing::CancelAt cancel(k);
    const Skeleton before = MakeBaseSkeleton();
    Skeleton s = before;
    EXPECT_EQ(EvaluateBodyJoints(model, s, &cancel), Status::Cancelled) << "cancel at report " << k;
    EXPECT_EQ(cancel.calls(), k);
    for (std::size_t i = 0; i < s.joints.size(); ++i)
      EXPECT_EQ(Distance(s.joints[i].position, before.joints[i].position), 0.0f);
  }
}

#ifdef HAVE_MANNEQUIN
// A few mannequins across the parameter ranges (the full sweep is the
// evaluation tool's).
// A generated mannequin rigged: its true joints, the body joints found and
// their errors.
struct RiggedMannequin {
  mannequin::Mannequin m;
  std::map<std::string, Vec3> ref;
  Skeleton s = MakeBaseSkeleton();
  BodyInfo info;
  Status status = Status::Ok;
  Errors e;
};

RiggedMannequin RigMannequin(const mannequin::Params& p) {
  RiggedMannequin r;
  r.m = mannequin::Generate(p);
  for (const Joint& j : r.m.skeleton.joints) r.ref[j.name] = j.position;
  r.status = EvaluateBodyJoints(r.m.model, r.s, nullptr, &r.info);
  if (r.status == Status::Ok) r.e = BodyErrors(r.s, r.ref, static_cast<float>(r.m.height));
  return r;
}

// How far one joint lies from the generator's, in % of the height.
float JointErrorPct(const RiggedMannequin& r, const std::string& name) {
  return 100.0f * Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, r.ref.at(name)) /
         static_cast<float>(r.m.height);
}

// Rigs the mannequin and holds the named joints within `bound` % of its height.
void ExpectJointsWithin(const mannequin::Params& p, std::initializer_list<const char*> names, float bound) {
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : names) EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

// Rigs case `c` of the arms-down range (at 6,000 vertices, or `vertices`)
// and holds both hands within `bound` % of its height.
void ExpectArmsDownHandsWithin(std::uint32_t c, float bound, std::uint32_t vertices = 6000) {
  ExpectJointsWithin(mannequin::SweepParams(c, vertices, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand"}, bound);
}

// Rigs case `c` of the arms-down range at `vertices` and holds the hips and
// both thighs within `bound` % of its height.
void ExpectArmsDownHipsWithin(std::uint32_t c, std::uint32_t vertices, float bound) {
  ExpectJointsWithin(mannequin::SweepParams(c, vertices, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, bound);
}

// The name of a table row by the sweep case it rigs.
std::string CaseName(const ::testing::TestParamInfo<std::uint32_t>& i) { return "case_" + std::to_string(i.param); }

// A heavy body with its arms hanging against its sides fills nearly half of
// its box, as a ball does, and was refused as a lump. Its slices still
// narrow at the neck or the ankles and part at the legs: it is rigged, its
// hips over its legs and no joint out of its box (a hanging arm's line read
// level took its shoulder far out to the side).
TEST(JointBody, HeavyBodiesWithTheArmsAtTheSidesAreNoLump) {
  struct Row {
    std::uint32_t seed;
    double armDeg, bulk, proportions, legShare, legSpreadDeg, kneeBendDeg, calf;
    int fingers, vertices;
    bool armour, neckless;
  };
  // (The first body's left arm is read level at 16,000 vertices: its
  // shoulder lay 1.0-1.4 times the height out to the side.)
  for (const Row& c : {Row{245, 74.6, 1.87, 0.32, 0.0, 13.7, 0.0, 1.9, 2, 16000, true, false},
                       Row{77, 80, 1.94, 1.31, 0.387, 6.6, 13.8, 1.0, 4, 3000, false, true}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    mannequin::Params p;
    p.seed = c.seed, p.armAngleDeg = c.armDeg, p.bulk = c.bulk, p.proportions = c.proportions, p.legShare = c.legShare;
    p.legSpreadDeg = c.legSpreadDeg, p.kneeBendDeg = c.kneeBendDeg, p.calf = c.calf;
    p.fingersLeft = p.fingersRight = c.fingers;
    p.armour = c.armour, p.neckless = c.neckless, p.targetVertices = c.vertices;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
    for (const char* name : {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, name), 5.0f) << name;
    float lo = 1e30f, hi = -1e30f;
    for (const Mesh& m : r.m.model.meshes)
      for (const Vec3& q : m.positions) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
    for (const Joint& j : r.s.joints) {
      EXPECT_GE(j.position.x, lo) << j.name;
      EXPECT_LE(j.position.x, hi) << j.name;
    }
  }
}

// A hand hanging by the hips whose fingertips touch the thigh (arms 83
// degrees down, knees bent, a tail: arms-down case 1159): the level sets
// from its tip take in the leg at once and come up it to the trunk, so no
// section behind the wrist is the arm's. The body was refused ("the right
// arm joins the body right behind the wrist"); the arm is one lying against
// the body from the hand up, and the body rigs.
TEST(JointBody, AHandsTipAgainstTheThighIsAnArmLyingAgainstTheBody) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(1159, 20000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(r.e.mean, 2.5f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Hand"), 6.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Upperarm"), 2.0f);
}

// Long arms, or arms under a big head, hanging 75-85 degrees down beside
// legs set wide press their hands against the thighs a sixth of the height
// over the floor, right above the feet: the paths from the torso run to the
// hands down the legs, and the hand standing low beside them made three or
// four extremities stand low, as under a four-legged body. They were
// refused ("no left hand, right hand found"); they rig, each hand at its
// wrist (a hand taken for a knee or left at the fingers' ends lies a tenth
// of the height or more off).
// (Cases of the arms-down range: 17 and 96 under a big head, 548 with long
// arms, 414 with long arms and a tail standing out low behind.)
class HandsPressedAgainstTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsPressedAgainstTheThighsTest, AreHandsAboveTheFeet) { ExpectArmsDownHandsWithin(GetParam(), 6.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsPressedAgainstTheThighsTest, ::testing::Values(17u, 96u, 414u, 548u), CaseName);

// Long arms hanging 84 degrees down a little forward, on legs as far out,
// put the mittens in front of the shins, apart from them in the slice but
// no farther out: with the feet and a tail's tip hanging low behind, five
// extremities stood low and the body was refused as four-legged ("no right
// hand found"). A hand's section before or behind the leg's, overlapping it
// across, is a hand by the leg. (Case 11726 of the arms-down range: a big
// head, clothing, a tail.)
TEST(JointBody, MittensInFrontOfTheShinsAreHands) { ExpectArmsDownHandsWithin(11726, 4.0f); }

// Longer arms still (1.43 times the usual) hanging 84 degrees down over legs
// spread 17 degrees end a tenth of the height over the floor: the right
// hand's fingers stand out in front of the shin, the left hand lies against
// the leg under a shield, nothing of it standing out. Counted with the feet
// as a third limb on the floor, the right hand kept the left from being
// placed at its mirror image, and the body was refused as four-legged ("no
// left hand found (4 limbs stand on the floor: a four-legged body?)"). It
// rigs, the right hand at its wrist, the left one placed beside its leg.
// (Case 14580 of the arms-down range, in armour under a helmet.)
TEST(JointBody, AHandInFrontOfTheShinIsNoLimbOnTheFloor) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(14580, 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Hand"), 2.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_L_Hand"), 10.0f);
  EXPECT_LE(r.e.mean, 3.0f);
}

// Long arms (half as long again as usual) hanging 79 degrees down
// beside legs spread 18 degrees, the forearms against the hips: the paths
// from the torso enter each forearm from the hip, and where they meet the
// paths down the arm, a forearm above the wrist, a faint extremity stands
// out high on the arm. It was taken for the hand, and the fingers' ends,
// low beside the knee and out a little beyond the feet, were left (wrists
// 15 % of the height high). The fingers' ends, a piece of the slice of
// their own beside the leg and farther from the torso along the body, are
// the hand. (Case 11129 of the arms-down range, with a sword.)
TEST(JointBody, LongArmsAgainstTheHipsKeepTheHandsBesideTheKnees) { ExpectArmsDownHandsWithin(11129, 3.0f); }

// Arms hanging 81-85 degrees down press their hands flat against the hips
// or the thighs, a third of the height or more over the floor: a hand then
// stands out of the leg's level sets by less than a voxel, and one side
// (or a shoulder's cap on one side) found no hand at all. They were refused
// ("no left hand found"); they rig, both hands on the hands' twin bumps at
// the sides (a bent knee's front, which a reading before takes for one
// hand, puts both a sixth of the height off; the wrist of a hand lying flat
// is still read a tenth of the height low).
// (Cases of the arms-down range: 411 heavy in clothing, few vertices; 428
// in a skirt on long legs; 691 in clothing; 764 knees bent, a shoulder's
// cap taken for one hand.)
class HandsFlatAgainstTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsFlatAgainstTheHipsTest, RigsWithBothHands) { ExpectArmsDownHandsWithin(GetParam(), 12.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsFlatAgainstTheHipsTest, ::testing::Values(411u, 428u, 691u, 764u), CaseName);

// Arms hanging 72-84 degrees down beside legs spread 11-20 degrees press
// their hands against the thighs right from the tip: the level sets from
// the tip take in the leg within a hundredth of the height, and the wrist
// read past there lay on a section of the hand and the thigh together, in
// on the thigh and low in the hand (7-12.5 % of the height off). The wrist
// lies a hand's share of the arm up from the tip.
// (Cases of the arms-down range: 169 hunched, armoured, under a helmet and a
// hat; 528 under a helmet with a sword; 661 heavy in mittens with wings;
// 753 heavy under a helmet with a shield; 1613 with a separate head;
// 1659 armoured with a staff; 2126 with a staff; 2305 in mittens, knees
// bent.)
class HandsAgainstTheThighsFromTheTipTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsAgainstTheThighsFromTheTipTest, KeepTheWristsAHandUp) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsAgainstTheThighsFromTheTipTest,
                         ::testing::Values(169u, 528u, 661u, 753u, 1613u, 1659u, 2126u, 2305u), CaseName);

// Arms hanging 80-85 degrees down with the hand's end pressed against the
// thigh: the hand's tip is found at the fingers' end, but the narrowest
// section read from it lies level with the tip and 4-7 hundredths of the
// height in from it, a section of the hand and the thigh together, so the
// wrist sat on the thigh at the fingers' height (5.5-11 % of the height
// off). The wrist lies a hand's share of the arm up from the tip.
// (Cases of the arms-down range: 213 heavy with a separate head; 762 slim
// with hair and pouches; 764 in clothing, knees bent, striding; 803 heavy,
// hunched; 1054 heavy, armoured, knees bent, arms forward; 2398 in
// clothing under a helmet, few vertices.)
class HandEndsAgainstTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandEndsAgainstTheThighsTest, KeepTheWristsAHandUp) { ExpectArmsDownHandsWithin(GetParam(), 4.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandEndsAgainstTheThighsTest,
                         ::testing::Values(213u, 762u, 764u, 803u, 1054u, 2398u), CaseName);

// Arms hanging 77-82 degrees down with the hand's end against the thigh:
// the tip is found at the fingers' end, but the level sets from it take in
// the thigh's section right past the hand's first few (or from the tip on),
// and the wrist was read 3-8 hundredths of the height above the tip on a
// section of the hand and the thigh together, 16 to 21 hundredths across,
// its centre on the thigh, in from the hand (5.5-10.5 % of the height off).
// The wrist lies a hand's share of the arm up from the tip. (A gauntlet's
// cuff over a hand against the thigh keeps its wrist at the cuff: see
// GauntletsOverHandsAgainstTheThighsTest.)
// (Cases of the arms-down range: 181 in clothing and a skirt; 726 heavy;
// 1985 heavy in clothing, few vertices; 2205 heavy; 2336 heavy with a
// sword.)
class WristsReadOnTheThighTooTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WristsReadOnTheThighTooTest, KeepTheWristsAHandUp) { ExpectArmsDownHandsWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsReadOnTheThighTooTest, ::testing::Values(181u, 726u, 1985u, 2205u, 2336u),
                         CaseName);

// Arms hanging 82-83 degrees down beside the thighs: the wrist was read
// against the share of the reach across to the body's middle, which a
// hanging arm shortens to the shoulders' width, and lay in the palm (4.6 to
// 8.3 % of the height off). A hanging hand is about its share of the arm's
// straight reach from the tip to the shoulder, and its wrist lies no nearer
// the tip than that, less a margin. (Cases of the arms-down range: 59 in
// clothing with a separate head, few vertices; 267 armoured with a
// separate head; 474 short with long arms and a tail.)
// That nearness is read along the arm's line from the tip: a wrist read on
// the hand and the thigh together lies in from the hand, and its straight
// distance from the tip, counting that step across, passed for a hand's
// length while the wrist lay a palm's length up the arm (5.4 to 8.8 % of
// the height off). (Cases 2130 heavy, long-armed, in clothing, holding a
// sword; 13533 long-armed, neckless, few vertices; 13862 long-armed
// holding a sword; 14181 short, armoured, neckless, holding a sword.)
class HangingHandsShareOfTheArmTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HangingHandsShareOfTheArmTest, KeepTheWristsOutOfThePalms) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HangingHandsShareOfTheArmTest,
                         ::testing::Values(59u, 267u, 474u, 2130u, 13533u, 13862u, 14181u), CaseName);

// So are long hands on long arms whose tips hang 68 to 71 degrees down
// from the shoulder, less than three times as far under it as out: their
// wrists were read short of the hand's length, 0.15 to 0.17 of the height,
// in the palm (3 to 6 % of the height off). (Cases of the arms-down
// range: 1636 heavy, armoured, in a skirt; 1900 armoured with a long head;
// 2163 with a separate head, few vertices; 2247 heavy, armoured, with
// wings, few vertices.)
class LongHandsShareOfTheArmTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LongHandsShareOfTheArmTest, KeepTheWristsOutOfThePalms) { ExpectArmsDownHandsWithin(GetParam(), 2.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, LongHandsShareOfTheArmTest, ::testing::Values(1636u, 1900u, 2163u, 2247u), CaseName);

// Long hands hanging by the hips with their fingers tipped forward off the
// thigh: the tip lies a hand's length in front of the wrist and well below
// it, and the wrist read in the palm level with the tip lay on the thigh
// behind the hand, 4 to 5 % of the height in and under its place. (Cases
// of the arms-down range: 2125 long-armed and heavy with a hunch; 2401
// long-armed, armoured, neckless; 2721 heavy, armoured; 6606 long-armed,
// heavy, few vertices.)
class FingersTippedForwardTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FingersTippedForwardTest, KeepTheWristsAHandBehindTheTip) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, FingersTippedForwardTest, ::testing::Values(2125u, 2401u, 2721u, 6606u), CaseName);

// ... but not where the tip lies deep in solid, no hand's end: a
// gauntlet's open cuff over a hand against the thigh (case 1986, armoured
// with long arms and a tail; see also the gauntlets below). The wrist read
// by that tip is in place, and a hand's share of the arm up from it put it
// in the forearm (5.2 % of the height off).
class TipsDeepInSolidTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TipsDeepInSolidTest, KeepTheWristsByTheTips) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, TipsDeepInSolidTest, ::testing::Values(1986u), CaseName);

// A hand sunk into a bulky thigh from the wrist down: the tip is deep in
// solid, the surface shows no hand's end under it, and it lies short of a
// whole arm's reach from the shoulder (0.22 to 0.37 of the height), though
// the hand has sections of its own past it (bulky bodies, some armoured or
// with a shield). The tip is where the hand goes into the thigh, at the
// wrist; a hand's share of the arm up from it put the wrist in the forearm
// (8 to 12 % of the height off).
class WristsDeepInBulkyThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WristsDeepInBulkyThighsTest, KeepTheWristsAtTheTips) { ExpectArmsDownHandsWithin(GetParam(), 5.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsDeepInBulkyThighsTest, ::testing::Values(2387u, 2994u, 11358u, 11596u),
                         CaseName);

// A hand sunk into a bulky hip from the wrist down, above the crotch: its
// level sets leap onto the hip right by the tip, so the hand reads as cut
// short, the tip deep in solid on the hip's outline, out past the shoulder,
// and the surface shows neither hand's end (very bulky bodies in a skirt
// or with a wide hip). A hand's share of the arm up from the tip put the
// wrist in the forearm and out at the outline (9 to 13 % of the height
// off); it lies at the tip's height, under the shoulder. So it does where
// the other hand's fingers show on the surface a hand's length under its
// own tip, sunk the same way (case 5396, very bulky and armoured, long
// legs under a big head: 10.5 %).
class WristsSunkInTheHipTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WristsSunkInTheHipTest, StayAtTheTipsUnderTheShoulders) {
  ExpectArmsDownHandsWithin(GetParam(), 6.0f, 20000);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsSunkInTheHipTest, ::testing::Values(2712u, 5396u, 10992u), CaseName);

// A hand lost in a bulky trunk, hanging steeply against its side with its
// tip farther from the shoulder than any wrist: the tip is the hand's own
// end, and the wrist was read down the trunk's side at the tip's height,
// across the arm from the tip. A hand's share counted as the straight
// distance from the tip left the wrist 5 to 8 % of the height low (cases
// 7494 and 10929, skirted or shielded, bulky; 11675, long arms; 1494); it
// lies a share of the reach up the arm from the tip.
class HandsLostInTheTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsLostInTheTrunkTest, RiseAShareOfTheReachFromTheTip) { ExpectArmsDownHandsWithin(GetParam(), 5.5f, 20000); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsLostInTheTrunkTest, ::testing::Values(1494u, 7494u, 10929u, 11675u), CaseName);

// ... but not a short arm's hand hanging free by the hip, cut short the
// same way with its tip deep in solid, which hangs about under the shoulder:
// that tip is the hand's own end, and a wrist at its height lay 12 % of the
// height low (case 11528, short arms, a little bulky, mittens; 6.2 % with
// the wrist a hand's share up).
TEST(JointBody, AShortArmsHandFreeByTheHipKeepsItsWristAHandUp) {
  ExpectArmsDownHandsWithin(11528, 7.0f, 20000);
}

// A hand cut short against a bulky hip whose tip the surface shows as the
// hand's own end, the wrist read under that tip and far in from it, on the
// hip: a hand's share up from that reading left the wrist 8 % of the height
// low; it lies a hand's share up from the tip, on the line to the shoulder
// (case 4131, armoured with a separate head, its left hand).
TEST(JointBody, AWristReadOnTheHipUnderTheHandsEndGoesUpFromTheTip) {
  ExpectArmsDownHandsWithin(4131, 4.0f, 20000);
}

// Long arms hanging 83-85 degrees down on bodies of few vertices: the tip
// was found on the forearm, at a corner of the trunk or by a section across
// the body's middle, and the wrist kept there (9 to 10 % of the height
// high).
// The surface shows the fingers' end straight under that tip, about two
// hands' lengths lower; the wrist lies a hand's share of the arm up from it.
// (Cases of the arms-down range: 4024 heavy with wings, its right hand;
// 11955 with a separate head and a staff.)
class WristsUnderAForearmTipTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WristsUnderAForearmTipTest, GoAHandUpFromTheFingersEnd) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsUnderAForearmTipTest, ::testing::Values(4024u, 11955u), CaseName);

// ... but not a very long arm's hand, longer than a big hand, whose end the
// surface shows straight under a tip at its wrist, less than two hands'
// lengths lower: a big hand's share up from that end put the wrist under
// the tip (case 3130, heavy, armoured, arms half as long again as usual,
// its left hand: 5.0 % of the height off, from 3.6 at the tip).
TEST(JointBody, AVeryLongArmsHandKeepsItsWristAtTheTip) {
  ExpectArmsDownHandsWithin(3130, 4.5f, 20000);
}

// Hands hanging against the thighs, their fingers joined to the thigh's
// side and their thumbs jutting forward part way down: the tip found is the
// thumb's end, and the wrist went a hand's share of the arm up from it, or
// stayed there at a trunk's corner (7 to 7.6 % of the height off, high or
// in front). The hand's outer side steps in to the thigh's where the
// fingers end, 0.05 to 0.056 under the tip; the wrist lies a hand's share
// up from there. (Cases of the arms-down range: 2670 hunched, both wrists
// kept at the corners; 12944 in clothing with wings, its left hand; 13291
// in clothing, hunched, with a separate head, its left hand; 2340 with hair
// cards, its right hand.)
struct ThumbsTipCase {
  std::uint32_t c;
  const char* hand;
};

// The name of a table row by its case and hand.
std::string ThumbsTipCaseName(const ::testing::TestParamInfo<ThumbsTipCase>& i) {
  return "case_" + std::to_string(i.param.c) + (i.param.hand[8] == 'L' ? "_left" : "_right");
}

class ThumbsTipsAgainstTheThighsTest : public ::testing::TestWithParam<ThumbsTipCase> {};

TEST_P(ThumbsTipsAgainstTheThighsTest, PutTheWristsAHandUpFromTheFingersEnd) {
  const ThumbsTipCase& row = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(row.c, 20000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, row.hand), 3.5f) << row.hand;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThumbsTipsAgainstTheThighsTest,
                         ::testing::Values(ThumbsTipCase{2670, "HX_Base_L_Hand"}, ThumbsTipCase{2670, "HX_Base_R_Hand"},
                                           ThumbsTipCase{12944, "HX_Base_L_Hand"},
                                           ThumbsTipCase{13291, "HX_Base_L_Hand"},
                                           ThumbsTipCase{2340, "HX_Base_R_Hand"}),
                         ThumbsTipCaseName);

// ... and where the solid joins the fingers whole to a bulky hip or thigh
// behind and under them, the thumb alone jutting forward out of it (or, on
// long arms, hanging free in front of fingers pressed against the leg), the
// outline shows no step where the fingers end, and the wrist went a hand's
// share of the arm up from the thumb's tip (6.7 to 8.2 % of the height off,
// high and in front). The back of the hand stands a palm's thickness out
// past the tip all the way up to the thumb's root; the wrist lies a thumb's
// share of the arm over the tip and behind it. (Cases of the arms-down
// range: 2340 heavy, its left hand; 3653 in clothing and a skirt; 11623
// heavy with long arms; 12377 heavy with a separate head; 13334 armoured;
// 15291 with long arms, its hands by the knees.)
class ThumbsTipsOutOfTheHipsTest : public ::testing::TestWithParam<ThumbsTipCase> {};

TEST_P(ThumbsTipsOutOfTheHipsTest, PutTheWristsAThumbsShareOverTheTip) {
  const ThumbsTipCase& row = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(row.c, 20000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, row.hand), 3.5f) << row.hand;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThumbsTipsOutOfTheHipsTest,
                         ::testing::Values(ThumbsTipCase{2340, "HX_Base_L_Hand"}, ThumbsTipCase{3653, "HX_Base_R_Hand"},
                                           ThumbsTipCase{11623, "HX_Base_L_Hand"},
                                           ThumbsTipCase{12377, "HX_Base_R_Hand"},
                                           ThumbsTipCase{13334, "HX_Base_L_Hand"},
                                           ThumbsTipCase{15291, "HX_Base_L_Hand"}),
                         ThumbsTipCaseName);

// Arms hanging 76-82 degrees down by the hips, the tip found at the
// fingers' end: the wrist was read on a section that takes in the thigh or
// the hip the hand touches, its centre drawn in from the line between the
// tip and the shoulder by 3 to 6 % of the height and short of the wrist
// (4 to 10 % of the height off). The wrist lies on that line, a hand's share
// of the arm up from the tip. (Cases of the arms-down range: 919 in
// clothing with long arms; 1163 heavy, its right hand; 1877 with a separate
// head; 1951 with a separate head, few vertices, its left hand.)
struct HandsOfACase {
  std::uint32_t c;
  bool left, right;  // which hands the case's fault was on
};

class WristsReadInFromTheArmsLineTest : public ::testing::TestWithParam<HandsOfACase> {};

TEST_P(WristsReadInFromTheArmsLineTest, GoOntoTheLine) {
  const HandsOfACase& row = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(row.c, 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  if (row.left) {
    EXPECT_LE(JointErrorPct(r, "HX_Base_L_Hand"), 3.5f);
  }
  if (row.right) {
    EXPECT_LE(JointErrorPct(r, "HX_Base_R_Hand"), 3.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsReadInFromTheArmsLineTest,
                         ::testing::Values(HandsOfACase{919, true, true}, HandsOfACase{1163, false, true},
                                           HandsOfACase{1877, true, true}, HandsOfACase{1951, true, false}),
                         [](const ::testing::TestParamInfo<HandsOfACase>& i) {
                           return "case_" + std::to_string(i.param.c);
                         });

// ... but not from a tip deep in solid, no hand's end: on armoured arms the
// tip found is a gauntlet's open cuff, by the wrist, and the wrist read by
// it lies in from the line between that tip and the shoulder; a hand's share
// up from it put the wrist in the forearm (8.5 to 11 % of the height off).
// (Cases of the arms-down range: 14 short with a long head; 128 heavy.)
class WristsInFromTheLineByACuffTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WristsInFromTheLineByACuffTest, KeepTheWristsByTheTips) { ExpectArmsDownHandsWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsInFromTheLineByACuffTest, ::testing::Values(14u, 128u), CaseName);

// Bare hands hanging 79-83 degrees down beside legs spread apart, pressed
// against the thigh: the thigh fills much of the cube round the tip, as deep
// in solid as round a gauntlet's cuff, but the tip lies on the solid's
// outline with no open edge of the surface near it. The wrist, read on a
// section of the hand and the thigh together, lay level with the tip or
// below it and far in towards the leg (10 to 13 % of the height off); it
// goes onto the line from the tip to the shoulder, a hand's share up.
// (Cases of the arms-down range: 3738 with a tail, few vertices, its left
// hand; 6691 heavy with a separate head, its left; 7130 armoured, few
// vertices, its right.) A hand placed inside a heavy trunk that swallowed
// it has the cube all but full and keeps its wrist by the tip (case 98
// with long arms, at 20,000 vertices: a hand's share up put the wrists in
// the forearms, 7.9 % of the height off, from 4.3).
class BareHandsDeepAgainstTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BareHandsDeepAgainstTheThighsTest, GoOntoTheArmsLine) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

TEST(JointBody, AHandPlacedInsideAHeavyTrunkKeepsItsWristByTheTip) {
  ExpectJointsWithin(mannequin::SweepParams(98, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, BareHandsDeepAgainstTheThighsTest, ::testing::Values(3738u, 6691u, 7130u), CaseName);

// A barrel trunk holds its root high in the chest, its hips' corners a
// little under it and farther out than the arms sunk in its sides, whose
// hands show nothing but faint bumps by the wrists. The corners stood as
// twins more than a quarter of the height under the shoulders' caps and
// were taken for the hands (16 to 17 % of the height off); hands lie an
// arm's length under the caps. (Case 1645 of the arms-down range,
// armoured, few vertices.)
TEST(JointBody, HipsCornersUnderABarrelTrunkAreNoHands) { ExpectArmsDownHandsWithin(1645, 6.0f); }

// Arms hanging 80 degrees down under a hat whose crown stands out to one side
// over the head's tip, wings spread behind: the hands lie flat against the
// thighs and stand out too faintly, and the side under the crown kept the
// crown's top for its hand (63 % of the height off). A piece of the head
// left to a side for want of a hand asks the surface, or the other side's
// hand, for one. (Case 10931 of the arms-down range.)
TEST(JointBody, AHatsCrownOverTheHeadIsNoHand) { ExpectArmsDownHandsWithin(10931, 5.0f); }

// A hat's flat crown over a big head puts its farthest corners at the top of
// the solid, out to the sides; hands hanging against bent knees stood out of
// no level set of their own, and the corners rigged as hands, 60 % of the
// height off. At the top of the solid an extremity in one piece of its slice
// with the centre line is the head's, not a hand raised overhead. (Case
// 12099 of the arms-down range, at 20,000 vertices: a hunch, clothing.)
TEST(JointBody, AFlatCrownsCornersAreNoHands) {
  ExpectArmsDownHandsWithin(12099, 4.0f, 20000);
}

// Armoured arms half as long again as a body's own, hanging 85 degrees down
// legs spread a little, rest their fingers on the feet: the foot's shortest
// path ran down the arm, so each foot read as a hand hanging from it and the
// thumb's tip over it as the foot, both hands rigged at the feet (12 % of
// the height off). (Case 6796 of the arms-down range.)
TEST(JointBody, FeetUnderFingersRestingOnThemAreNoHands) { ExpectArmsDownHandsWithin(6796, 9.0f); }

// A pouch, a small ball hung just in front of the thigh, stands out of the
// solid as a round lump: in its slice a disc apart from the thigh's section
// just behind it, joined to the thigh a little over or under. Bulky arms
// hanging 80 degrees down against the thighs stand out fainter, and the
// pouches were taken for the hands (9.5 to 15 % of the height off).
// (Cases of the arms-down range at 20,000 vertices: 3840 with a sword and
// a stride, the right hand; 4961 with the pouches a sixth of the height
// under the torso's root, both hands.)
class PouchesInFrontOfTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PouchesInFrontOfTheThighsTest, AreNoHands) {
  ExpectArmsDownHandsWithin(GetParam(), 4.0f, 20000);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, PouchesInFrontOfTheThighsTest, ::testing::Values(3840u, 4961u), CaseName);

// Armoured arms hanging 84 degrees down: the gauntlet's cuff flares over
// the wrist and the hand under it lies against the thigh, joined to it, so
// the tip found is the cuff's open end, right at the wrist, the level sets
// leaping onto the leg there as from a hand's tip. The solid round that tip
// is far fuller than round a hand's end: the wrist stays by the tip, not a
// hand's share up the forearm (9-10.5 % of the height off).
// (Cases of the arms-down range: 215 hunched with long arms, 690 in
// mittens, 780 hunched with long arms, a sword and the knees bent.)
class GauntletsOverHandsAgainstTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(GauntletsOverHandsAgainstTheThighsTest, KeepTheWristsAtTheCuffs) { ExpectArmsDownHandsWithin(GetParam(), 6.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, GauntletsOverHandsAgainstTheThighsTest, ::testing::Values(215u, 690u, 780u),
                         CaseName);

// Armoured arms hanging 78-85 degrees down rest the gauntlet's cuff against
// the thigh or the hip: the tip found is the cuff's open end, on the rim of
// its shell by the wrist, and the level sets leap onto the body right there.
// The wrist was put a hand's share of the arm up the forearm from it, 8-10 %
// of the height high; it lies inside the cuff's open end. Bare hands pressed
// as deep into heavy thighs or hips show the same leap at a tip as deep in
// solid, but no open rim there: their wrists stay a hand's share up.
// (Cases of the arms-down range, in armour: 14, 406, 974 with a tail, 1977;
// bare: 587 heavy in a skirt, 1138 heavy.)
class CuffsAgainstTheThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CuffsAgainstTheThighsTest, PutTheWristsInsideTheCuffsOnly) { ExpectArmsDownHandsWithin(GetParam(), 5.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, CuffsAgainstTheThighsTest,
                         ::testing::Values(14u, 406u, 974u, 1977u, 587u, 1138u), CaseName);

// Armoured arms hanging 82 to 84 degrees down, the gauntlet's cuff against
// the thigh: the tip found lies on the cuff's open rim, deep in solid, and
// the wrist was read on a section of the cuff and the thigh together, its
// centre drawn in onto the thigh (5 to 6.5 % of the height off, in). The
// cuff's rim, a small closed loop of open edges, rings the wrist: the wrist
// lies at its middle. (Cases of the arms-down range: 215 hunched with long
// arms, its left hand; 12142 short with long arms, its right; 1736 with a
// sword, few vertices, both; 14600 with few vertices, its right.)
class WristsInsideTheCuffsRimTest : public ::testing::TestWithParam<HandsOfACase> {};

TEST_P(WristsInsideTheCuffsRimTest, LieAtTheRimsMiddle) {
  const HandsOfACase& row = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(row.c, 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  if (row.left) {
    EXPECT_LE(JointErrorPct(r, "HX_Base_L_Hand"), 3.0f);
  }
  if (row.right) {
    EXPECT_LE(JointErrorPct(r, "HX_Base_R_Hand"), 3.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, WristsInsideTheCuffsRimTest,
                         ::testing::Values(HandsOfACase{215, true, false}, HandsOfACase{12142, false, true},
                                           HandsOfACase{1736, true, true}, HandsOfACase{14600, false, true}),
                         [](const ::testing::TestParamInfo<HandsOfACase>& i) {
                           return "case_" + std::to_string(i.param.c);
                         });

// Arms hanging 71-79 degrees down and swung forward a little bring the
// forearms or the hands against the trunk a few hundredths of the height
// over the crotch. The section at the hips' height takes in the forearms
// out beside the pelvis, whose columns reach far in front: over a quarter
// of the section's columns they drew the hips forward, 3-5 % of the height
// off. And the part the legs join in widens by the forearms just over the
// crotch: measured against the thighs below it, it passed for a skirt's
// hem, and the hips, read partly from a waist far above, stood 3 % high.
// The hips stay in the pelvis.
// (Cases of the arms-down range: 305 with mittens, 513 and 574 in armour,
// all swung forward about 25 degrees; 747 in clothing with mittens.)
class ArmsOverTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsOverTheHipsTest, LeaveTheHipsInThePelvis) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsOverTheHipsTest, ::testing::Values(305u, 513u, 574u, 747u), CaseName);

// Arms hanging 77-83 degrees down beside armoured or bulky hips rest their
// hands against them: the level sets leap from the hand onto the trunk a
// few hundredths of the height from the fingertips, short of a hand's
// length, and the wrist was read on the hand's last own sections, in the
// palm, 5 to 8 % of the height too low. It lies where the forearm meets
// the hand.
// (Cases of the arms-down range: 136 armoured under a helmet, holding a
// staff; 192 armoured; 223 armoured, few vertices; 255 with a sword; 261
// armoured with pouches; 358 armoured, few vertices, with a sword.)
class HandsRestingOnTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsRestingOnTheHipsTest, WristsAboveThePalms) { ExpectArmsDownHandsWithin(GetParam(), 3.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsRestingOnTheHipsTest, ::testing::Values(136u, 192u, 223u, 255u, 261u, 358u),
                         CaseName);

// Bulky bodies (bulk 1.7-1.9) with the arms hanging 79-82 degrees down
// against the trunk's sides and the thighs pressed together from the knees
// or the shins up. The arms fill the trunk's section from the armpits down
// past the pelvis, out over the hands, and the trunk seen from the front
// is widest where they bulge or just under where they part from it, at the
// chest: taken for the pelvis's widest section, it raised the hips by up
// to a tenth of the height (they stood 6-18 % high). The hips stay over the
// thighs. (Cases of the arms-down range: 52 in clothing with a staff, 88
// with fat calves, 562 in a short skirt, 2073 with wings.)
class ArmsFusedWithABulkyTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsFusedWithABulkyTrunkTest, KeepTheHipsOverTheThighs) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsFusedWithABulkyTrunkTest, ::testing::Values(52u, 88u, 562u, 2073u), CaseName);

// Arms hanging 68-79 degrees down beside thighs pressed together (bulky
// bodies, or armour over the thighs) come against the trunk's sides a
// little over the crotch: the trunk's section steps out over the forearms
// there, and is widest and fullest over that step wherever they touch.
// Taken for the pelvis's outline, it lowered the hips to the forearms'
// join, 5-9 % of the height low. The hips stay over the thighs.
// (Cases of the arms-down range: 116 armoured with pouches, in a stride;
// 133 bulky with fat calves, few vertices; 157 in clothing with fat calves
// and mittens, knees bent; 202 bulky in clothing, legs spread 16 degrees;
// 1031 bulky with mittens; 1715 armoured, neckless, with a staff.)
class ForearmsAgainstPressedThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ForearmsAgainstPressedThighsTest, LeaveTheHipsOverTheThighs) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ForearmsAgainstPressedThighsTest,
                         ::testing::Values(116u, 133u, 157u, 202u, 1031u, 1715u), CaseName);

// Armoured bodies with the arms hanging 69-82 degrees down, the hands or
// the forearms against the outside of the thighs a little under the crotch.
// Seen from the front a hand hanging palm in is only as wide as it is
// thick, and it adds a fifth to a third to the armoured thigh's section
// where it joins: the thigh's sections over that step took it in, and the
// thigh line drawn up through them stood upright, the hips 6-8 % of the
// height out to the sides. The hips stay over the thighs. (Cases of the
// arms-down range: 402 in a stride, legs spread 16 degrees; 573 hunched
// with fat calves, pouches and a skirt; 584 under a helmet with fat calves,
// legs spread 19 degrees; 946 legs spread 13 degrees; 2254 with fat calves.)
class HandsAgainstArmouredThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsAgainstArmouredThighsTest, LeaveTheHipsOverTheThighs) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.armour);
  ExpectJointsWithin(p, {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsAgainstArmouredThighsTest, ::testing::Values(402u, 573u, 584u, 946u, 2254u),
                         CaseName);

// Bulky bodies (bulk 1.7-2.0), most in armour, with the legs pressed
// together from the shins or the knees up under a trunk whose outline
// widens by half again over them, up to the arms or where they join it: it
// shows no pelvis, and the crotch raised where the solid between the legs
// first grows as deep as a thigh lies a fat thigh's depth under the thigh
// heads. The hips stood 5.6-14.3 % of the height low there; they stand
// where the section stops pinching between the two thighs. (Mixed range:
// 3128 armoured with a staff, arms lowered 48 degrees; 3186 armoured with
// a staff and fat calves, the left arm lowered 55 degrees; 3936 armoured
// with a helmet and pouches. Arms-down range: 505 in a skirt, 799 in
// clothing with a skirt.)
struct PinchedThighsCase {
  std::uint32_t index;
  mannequin::SweepRange range;
};

std::string PinchedThighsCaseName(const ::testing::TestParamInfo<PinchedThighsCase>& i) {
  return std::string(i.param.range == mannequin::SweepRange::Mixed ? "mixed_" : "arms_down_") +
         std::to_string(i.param.index);
}

// The hips and both thigh joints of a bulky body (bulk over 1.5) of the
// case within `bound` % of the height.
void ExpectBulkyHipsWithin(const PinchedThighsCase& c, float bound) {
  const mannequin::Params p = mannequin::SweepParams(c.index, 20000, c.range);
  ASSERT_GT(p.bulk, 1.5);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, bound);
}

class ThighsPressedUnderABarrelTrunkTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(ThighsPressedUnderABarrelTrunkTest, PutsTheHipsWhereTheThighsMerge) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_GT(p.bulk, 1.6);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThighsPressedUnderABarrelTrunkTest,
                         ::testing::Values(PinchedThighsCase{3128, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{3186, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{3936, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{505, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{799, mannequin::SweepRange::MixedArmsDown}),
                         PinchedThighsCaseName);

// Short bulky legs (bulk 1.6-2.0) pressed together and spread a little,
// under a pelvis only 2-7 % wider than the thighs' span at the crotch. The
// thighs' depth put the hips 0.07 of the height over the crotch raised
// between them, and the trunk's fullest section pulled them higher still:
// they stood 5-7 % of the height high, 0.03-0.05 over the pelvis's widest
// section. The hips stay at the pelvis. (Arms-down range: 3714 in clothing
// with a pointed hat, 5617 with a separate head. Mixed range: 3620 with a
// hat, its arms lowered 74 degrees; 5617.)
class ShortThighsUnderASlightPelvisTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(ShortThighsUnderASlightPelvisTest, PutsTheHipsAtThePelvis) {
  ExpectBulkyHipsWithin(GetParam(), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortThighsUnderASlightPelvisTest,
                         ::testing::Values(PinchedThighsCase{3714, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{5617, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{3620, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{5617, mannequin::SweepRange::Mixed}),
                         PinchedThighsCaseName);

// Bulky bodies (bulk 1.6-2.0) on heavy thighs pressed together, under a
// trunk no wider anywhere over the crotch than at it, that grows by area
// all the way up to a fullest section 0.11-0.15 of the height over the
// crotch raised between the thighs: the belly's or the waist's, past the
// thigh heads. Pulled towards it over the thighs' depth, the hips stood
// 5.4-5.8 % of the height high. They stay where the thighs' depth puts
// them. (Arms-down range: 658 with hair under a big head; 1671 with wings
// and bent knees; 13278 in armour and a skirt, with mittens; 224 with
// pouches and hair cards; 10892 under a big head.)
class ThighsUnderABulkyBellyTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ThighsUnderABulkyBellyTest, KeepTheHipsUnderTheBelly) {
  ASSERT_GT(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown).bulk, 1.6);
  ExpectArmsDownHipsWithin(GetParam(), 20000, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThighsUnderABulkyBellyTest, ::testing::Values(224u, 658u, 1671u, 10892u, 13278u),
                         CaseName);

// Long-legged bulky bodies (bulk 1.5-1.9) whose legs meet a few hundredths
// of the height over the knees (fat calves, or heavy thighs filling the
// back of the knee), at 0.34 to 0.37 of the height: the thighs' depth read
// under that join is the knees', and the crotch raised by it lay a leg's
// share under the pelvis, the hips 3.6-6.8 % of the height low. They are
// read as over legs met just over the knees, by the pelvis's outline.
// (Mixed range: 13925 hunched in clothing and a skirt, 14163 in a skirt
// with mittens, 13961 in clothing and a skirt with a sword. Arms-down
// range: 12062 hunched in a stride, 13611 hunched with fat calves.)
class LongLegsMetJustOverTheKneesTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(LongLegsMetJustOverTheKneesTest, PutsTheHipsAtThePelvis) {
  ExpectBulkyHipsWithin(GetParam(), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongLegsMetJustOverTheKneesTest,
                         ::testing::Values(PinchedThighsCase{13925, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{14163, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{13961, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{12062, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{13611, mannequin::SweepRange::MixedArmsDown}),
                         PinchedThighsCaseName);

// Long bulky legs met just over the knees under a trunk whose widest
// section lies 0.16 of the height over the crotch raised between them: a
// belly's, not the pelvis's. Raised towards it, the hips stood 4-5.5 % of
// the height high; read from the crotch, within 2.5 %. (Arms-down range:
// 852 with fat calves in a stride, 15182 with pouches and a staff.)
class LongLegsMetOverTheKneesUnderABellyTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LongLegsMetOverTheKneesUnderABellyTest, KeepTheHipsUnderTheBelly) {
  ASSERT_GT(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown).bulk, 1.5);
  ExpectArmsDownHipsWithin(GetParam(), 20000, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, LongLegsMetOverTheKneesUnderABellyTest, ::testing::Values(852u, 15182u), CaseName);

// Bulky bodies (bulk 1.6-2.0) in armour, the legs all but together, whose
// leg shells fuse from the shins up: the solid between the legs is as deep
// as a thigh just over where they join, the crotch raised there lies at the
// knees, and the trunk's outline widens slowly all the way to the arms,
// showing no pelvis. The hips stood 16-33 % of the height low, at the
// knees. The section still pinches between the two thighs up to the
// pelvis, and the hips stand just under where it stops. (Cases of the
// arms-down range: 2688 under a helmet with fat calves and a tail; 3612 in
// a skirt; 5828 hunched with a tail; 7257 with hair cards; 7399 with fat
// calves, long hair and a tail.)
class ArmouredLegsFusedFromTheShinsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmouredLegsFusedFromTheShinsTest, PutsTheHipsUnderWhereTheThighsMerge) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.armour);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmouredLegsFusedFromTheShinsTest,
                         ::testing::Values(2688u, 3612u, 5828u, 7257u, 7399u), CaseName);

// Bulky armoured bodies whose boots touch just over the soles, the legs
// pressed together from there to the crotch with no gap seen between them:
// read as legs hidden under a robe, the hips stood under a waist over a
// barrel of a trunk, 13.6-34 % of the height high. The section pinches
// between the two legs from the boots up to the pelvis, as no robe's does,
// and the hips stand just under where it stops. (Cases of the arms-down
// range: 3839 low-poly with a staff over short legs; 1074 with a sword.)
class LegsPressedTogetherFromTheBootsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LegsPressedTogetherFromTheBootsTest, PutsTheHipsUnderWhereTheLegsMerge) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.armour);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf"},
                     3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, LegsPressedTogetherFromTheBootsTest, ::testing::Values(1074u, 3839u), CaseName);

// A slender body in a wide stance with a tail (arms-down case 10827) whose
// trunk over the crotch is a hollow ring round the tail's root: its wall
// thins to a voxel at the back, which read as knees bending between shin
// shells, and the crotch was sought again over it, the hips 23 % of the
// height high. A ring is no pair of legs: the hips stay over the crotch.
TEST(JointBody, AHollowTrunkRoundATailsRootIsNoKnees) {
  const mannequin::Params p = mannequin::SweepParams(10827, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_EQ(p.prop, mannequin::Prop::Tail);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

// Thighs hidden under an armour's skirt or a long skirt to the shins: the
// thigh's line, drawn up from the few leg sections under the hem (which
// widen with it) to hips far above, swung the hips 6-12.6 % of the height
// out, beyond the leg and, over legs of a third of the height, outside the
// skirt. Each hip stands within 5.5 % of the generator's. (Cases of the
// arms-down range: 6448 armoured in a skirt, low-poly; 1889 armoured in a
// skirt over the shortest legs, with a shield; 4313, 3992 and 4136
// armoured in a skirt; 5256 the same with a shield.)
class HipsOverLegsUnderASkirtTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HipsOverLegsUnderASkirtTest, StandNoFartherOutThanTheLeg) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HipsOverLegsUnderASkirtTest,
                         ::testing::Values(6448u, 1889u, 4313u, 3992u, 4136u, 5256u), CaseName);

// Hands hanging against a skirt's flare, fused to the cloth from their tips
// up, show no piece of their own beside the trunk's section where its
// outline steps out over them: that step is no chest over a waist, and the
// cloth narrowing up to it no waist. Read between the arms the trunk narrows
// on to its true waist under the chest. (Arms-down case 3508: a bulky body
// in armour and a skirt with a staff, its hips 10 % of the height low.)
TEST(JointBody, HandsFusedToASkirtsFlareLeaveTheWaistOverThem) {
  ExpectArmsDownHipsWithin(3508, 20000, 4.0f);
}

// Read between the arms, a bulky trunk in a skirt to the shins, the hands
// hanging against the cloth, narrows where the hands hang and widens again
// over them where the arms join the flare: that narrowing lies inside the
// skirt, its section still walling in the cloth's open gap, and is no
// waist (the hips stood 19-31 % of the height low, near the hem). Each hip
// stands within 4.5 % of the generator's. (Cases of the arms-down range:
// 11701 bulky under a big head and a hat, in mittens, with a tail; 2496
// bulky in armour, with a tail.)
class HandsHangingInsideASkirtTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsHangingInsideASkirtTest, LeaveTheWaistOverTheCloth) {
  ExpectArmsDownHipsWithin(GetParam(), 20000, 4.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsHangingInsideASkirtTest, ::testing::Values(11701u, 2496u), CaseName);

// A waist read where the trunk's section still walls in the skirt's open
// gap lies inside the cloth: where the hands or the forearms hanging
// against it step the outline out, or where a bulky body filling the
// skirt's top narrows it. Taken for the waist, it put the hips 15-17 % of
// the height low; the hips stand over where the gap closes going up, the
// skirt's top. (Arms-down cases: 13578 bulky in clothing under a big head,
// low-poly; 13586 in armour on long legs; 4049 bulky in armour. Mixed case
// 12803: bulky in armour under a big head, with long arms.) A waist read on
// the skirt's top itself, where the outline steps in off the cloth's wall
// onto the body with the gap still showing just under it, keeps the hips
// under that top (arms-down case 2532, very bulky: raised over where the gap
// closes, they stood 11 % of the height high).
struct WaistInsideASkirtCase {
  std::uint32_t index;
  bool armsDown;
  float bound;  // % of the height, the hips and both thighs
};

void PrintTo(const WaistInsideASkirtCase& c, std::ostream* os) { *os << c.index; }

// Rigs the case (at 20,000 vertices) and holds the hips and both thighs
// within its bound.
void ExpectHipsWithin(const WaistInsideASkirtCase& c) {
  ExpectJointsWithin(mannequin::SweepParams(c.index, 20000,
                                            c.armsDown ? mannequin::SweepRange::MixedArmsDown
                                                       : mannequin::SweepRange::Mixed),
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, c.bound);
}

class WaistInsideASkirtTest : public ::testing::TestWithParam<WaistInsideASkirtCase> {};

TEST_P(WaistInsideASkirtTest, PutsTheHipsUnderTheSkirtsTop) {
  ExpectHipsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, WaistInsideASkirtTest,
    ::testing::Values(WaistInsideASkirtCase{13578, true, 3.5f}, WaistInsideASkirtCase{13586, true, 2.5f},
                      WaistInsideASkirtCase{4049, true, 3.5f}, WaistInsideASkirtCase{12803, false, 4.5f},
                      WaistInsideASkirtCase{2532, true, 3.5f}),
    [](const ::testing::TestParamInfo<WaistInsideASkirtCase>& i) {
      return (i.param.armsDown ? "arms_down_" : "case_") + std::to_string(i.param.index);
    });

// Hips of a short trunk over a skirt, read from a waist a usual share over
// them where the skirt's cloth tells them better. Each case is mixed:
// - the gap the cloth walls in round the body closes under the waist with
//   no step in of the outline, the body filling the cloth from under the
//   hips up (7793 and 13505, slim; 3197): the hips stood 5-10 % of the
//   height low, a usual share under the waist;
// - long legs pressed together from the shins up to a skirt's hem joined a
//   little more than a tenth of the height under it (14393, with a tail):
//   the hem read unsure put the hips 16 % of the height low;
// - a skirt's top where the outline steps in off the cloth's wall over only
//   a thin gap (2099): the hips stood 9 % of the height high, over the top.
class SkirtOverAShortTrunkTest : public ::testing::TestWithParam<WaistInsideASkirtCase> {};

TEST_P(SkirtOverAShortTrunkTest, PutsTheHipsByTheCloth) {
  ExpectHipsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, SkirtOverAShortTrunkTest,
    ::testing::Values(WaistInsideASkirtCase{7793, false, 4.0f}, WaistInsideASkirtCase{13505, false, 2.5f},
                      WaistInsideASkirtCase{3197, false, 3.5f}, WaistInsideASkirtCase{14393, false, 4.5f},
                      WaistInsideASkirtCase{2099, false, 4.5f}),
    [](const ::testing::TestParamInfo<WaistInsideASkirtCase>& i) { return "case_" + std::to_string(i.param.index); });

// A trunk over a skirt that grows again over its narrowest section in no
// reading, that section just under the top of the search (a cone up to the
// neck's base under a big head, a barrel with winged shoulders), shows no
// waist: taken for one, its narrowest section put the hips 7-10 % of the
// height high. (Cases of the arms-down range: 6878 bulky and winged; 3985
// bulky under a big head.)
class TrunkWithNoWaistOverASkirtTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TrunkWithNoWaistOverASkirtTest, KeepsTheHipsWhereALegOfUsualShareEnds) {
  ExpectArmsDownHipsWithin(GetParam(), 20000, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, TrunkWithNoWaistOverASkirtTest, ::testing::Values(6878u, 3985u), CaseName);

// Under a big head on a short trunk the neck lies under the top of the
// waist's search: the trunk's section steps in by half from the shoulders
// to the neck's base within a fortieth of the height, and that narrowest
// section is no waist. Arms hanging against the trunk make one tube of it
// up to the armpits; read between the arms it narrows to its waist under
// the chest. Each hip stands within 3.5 % of the generator's. (Cases of the
// arms-down range in armour over a skirt: 12254 with arms against the
// trunk, whose hips stood 25 % of the height high, at the chest; 1785, long
// arms joining the trunk under a waist read between them, which the
// outline's width across the arms made look like a step to a neck; 2071, a
// big head, whose waist read again under the neck lay where the hands rest
// on the flare, the cloth's gap still open under it.)
class NecksBaseOverTheShouldersTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NecksBaseOverTheShouldersTest, IsNoWaist) { ExpectArmsDownHipsWithin(GetParam(), 20000, 3.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, NecksBaseOverTheShouldersTest, ::testing::Values(12254u, 1785u, 2071u), CaseName);

// A hip stays on its own leg's side of the centre line. A heavy winged body
// in armour, its hand hanging against the thigh's top, which the solid joins
// to the thigh there: the thigh's line through those sections and the
// thigh's own just over them swung in across the centre line and put the
// left hip 10.6 % of the height over on the right (arms-down case 6891).
TEST(JointBody, AHipPulledByAHandStaysOnItsLegsSide) {
  ExpectJointsWithin(mannequin::SweepParams(6891, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.0f);
}

// A hand hanging against the outside of the thigh's top, joined to it by
// the solid there, widens the thigh's sections outwards by a third or more
// of the thigh's width: their centroids swung the thigh line out, and the
// hips stood 3-5 % of the height out beyond the thighs. Those sections are
// read inside the thigh's outline under the hand. (Cases of the arms-down
// range: 0 armoured with a staff; 17 in clothing, legs spread 19 degrees;
// 333 armoured with a tail; 6654 armoured with long arms.)
struct ThighsUnderAHandCase {
  std::uint32_t index;
  float bound;  // % of the height, both thighs
};

class HandsWideningTheThighsTopTest : public ::testing::TestWithParam<ThighsUnderAHandCase> {};

TEST_P(HandsWideningTheThighsTopTest, LeaveTheHipsOverTheThighs) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam().index, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsWideningTheThighsTopTest,
                         ::testing::Values(ThighsUnderAHandCase{0, 2.8f}, ThighsUnderAHandCase{17, 2.8f},
                                           ThighsUnderAHandCase{333, 4.0f}, ThighsUnderAHandCase{6654, 3.0f}),
                         [](const ::testing::TestParamInfo<ThighsUnderAHandCase>& i) {
                           return "case_" + std::to_string(i.param.index);
                         });

// Bulky thighs pressed together from the knees whose hips, read from the
// crotch where the solid between the legs grows as deep as a thigh, lie
// 0.05-0.1 of the height under where the section stops pinching: that is
// the usual gap over bare heavy thighs, and the hips stay where they are
// read (raised to where the section stops pinching they stood 5-8 % high).
// So do heavy thighs in a stride, one ahead of the other, on short legs,
// whose section pinches between them up to a sixth of the height over the
// hips (taken for fused shells, it put them 13 % high). (Cases of the
// arms-down range: 4 armoured with a tail, knees bent; 20 hunched with long
// hair and a sword; 100 with a thumb from the wrist; 467 hunched and
// neckless; 4792 under a helmet with a tail, in a stride of 19 degrees.)
class PressedThighsPinchedOverTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PressedThighsPinchedOverTheHipsTest, KeepTheHipsReadFromTheCrotch) {
  ExpectArmsDownHipsWithin(GetParam(), 20000, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, PressedThighsPinchedOverTheHipsTest, ::testing::Values(4u, 20u, 100u, 467u, 4792u),
                         CaseName);

// Bulky bodies (bulk 1.77-1.9) in armour whose thigh shells press together
// from the knees and close slowly into the pelvis: the section pinches
// between the two thighs 0.095-0.16 of the height over the hips read from
// the crotch, the neck between them within a step of the thinner thigh's
// width for the last few slices, and the shells' tops meet the pelvis
// there. The hips stood 9-18 % of the height low; they stand just under
// where the section stops pinching. (Arms-down range: 3128 with a staff,
// 5465 in a skirt, 6920 bare-headed; mixed range: 1845, arms lowered 47
// degrees.)
class ArmouredThighsClosingSlowlyTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(ArmouredThighsClosingSlowlyTest, PutTheHipsUnderWhereTheThighsMerge) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_TRUE(p.armour);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArmouredThighsClosingSlowlyTest,
                         ::testing::Values(PinchedThighsCase{3128, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{5465, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{6920, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{1845, mannequin::SweepRange::Mixed}),
                         PinchedThighsCaseName);

// Big heads (0.24-0.31 of the height) under a hat on a coarse surface
// (650-1,600 vertices) that lost the hat's brim: the hat's crown, a little
// wider than the skull and as deep, caps the column, and right under it the
// column narrows before it widens into the head. The crown's top was taken
// for the skull's, the head read bigger than it is and set high in the hat
// (3.9-7.1 % of the height). A shallower crown holds one depth down from
// the column's top, and the face juts out under its front: the column
// deepens by a third in one slice where the crown ends (4.4-6.3 %).
// (Mixed range: 8145 armoured with a staff, 3942 neckless with a shield,
// 7702 hunched in clothing with a sword, 12868 bulky, 5629 hunched with
// wings, 12763 hunched and bulky under the shallow crown; arms-down range:
// 6427 bulky, 12763.)
// A case of a sweep range and the bound on its head joint's error.
struct HeadCase {
  std::uint32_t index;
  mannequin::SweepRange range;
  float head;  // % of the height
};

// Names a row of a head table by its range and case.
std::string HeadCaseName(const ::testing::TestParamInfo<HeadCase>& i) {
  return std::string(i.param.range == mannequin::SweepRange::Mixed ? "mixed_" : "arms_down_") +
         std::to_string(i.param.index);
}

class BigHeadUnderALostBrimTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(BigHeadUnderALostBrimTest, HangsTheHeadUnderTheHatsCrown) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_EQ(p.headwear, mannequin::Headwear::Hat);
  ASSERT_GE(p.headShare, 0.24);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BigHeadUnderALostBrimTest,
                         ::testing::Values(HeadCase{8145, mannequin::SweepRange::Mixed, 3.0f},
                                           HeadCase{3942, mannequin::SweepRange::Mixed, 2.0f},
                                           HeadCase{7702, mannequin::SweepRange::Mixed, 3.5f},
                                           HeadCase{12868, mannequin::SweepRange::Mixed, 2.5f},
                                           HeadCase{5629, mannequin::SweepRange::Mixed, 4.5f},
                                           HeadCase{12763, mannequin::SweepRange::Mixed, 2.0f},
                                           HeadCase{6427, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{12763, mannequin::SweepRange::MixedArmsDown, 2.0f}),
                         HeadCaseName);

// Usual heads, no more than 0.14 of the height across, that show a big
// head's share (0.22-0.24 of the height) over the shoulder line on a coarse
// surface (1,100-1,500 vertices): a hat's crown that lost its brim stands
// over the skull, or the head is read long. Read as big heads and hung from
// the neck they sat 2.5-5.3 % of the height low, by the chin. (Mixed and
// arms-down ranges: 13958 clothed under a hat, mixed 214 bare with short
// arms.)
class NarrowHeadReadTallTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(NarrowHeadReadTallTest, HangsTheHeadOverItsNeck) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_LT(p.headShare, 0.2);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowHeadReadTallTest,
                         ::testing::Values(HeadCase{13958, mannequin::SweepRange::Mixed, 2.5f},
                                           HeadCase{13958, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{214, mannequin::SweepRange::Mixed, 2.0f}),
                         HeadCaseName);

// Hats on a coarse surface (500-1,400 vertices) whose crown keeps a shell of
// its own over the head while its brim is lost in the voxels: the crown is
// about as wide as the skull, the column shows no step where it sits on the
// head, and the head's own surface ends inside it 0.03-0.06 of the height
// under its top. The crown's top was taken for the skull's, the head read
// bigger than it is and set 5-8 % of the height high; over a neckless head
// the crown's rim, a little wider than the face under it, was read as the
// head over a neck and the neck put 10 % high. The skull's top is the
// head's surface's inside the crown, and the crown's foot stands for the
// lost brim. (Arms-down range: 10940 neckless and clothed, 11717 hunched
// and bulky with a head of its own, 12697 hunched and clothed, 11676
// neckless; mixed range: 12600 hunched, 15878 neckless.)
class HatsCrownOfItsOwnTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HatsCrownOfItsOwnTest, HangsTheHeadUnderTheSkullsTop) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_EQ(p.headwear, mannequin::Headwear::Hat);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, HatsCrownOfItsOwnTest,
                         ::testing::Values(HeadCase{10940, mannequin::SweepRange::MixedArmsDown, 2.0f},
                                           HeadCase{11717, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{12697, mannequin::SweepRange::MixedArmsDown, 2.0f},
                                           HeadCase{11676, mannequin::SweepRange::MixedArmsDown, 2.0f},
                                           HeadCase{12600, mannequin::SweepRange::Mixed, 2.0f},
                                           HeadCase{15878, mannequin::SweepRange::Mixed, 2.5f}),
                         HeadCaseName);

// A tall pointed hat on a very coarse surface (645 vertices) that lost its
// brim, over a helmet round a head on a short neck: under the cone's foot
// the helmet's rim narrows the column a little before the shoulders widen
// it. Read as no foot of a hat (a neckless head widens at once), the neck
// sat in the cone and the shoulders with it, the upper arms 20 % of the
// height high. (Mixed range, hunched, clothed, with a skirt.)
TEST(JointBody, AHeadOnANeckUnderALostBrimHangsUnderTheCone) {
  const mannequin::Params p = mannequin::SweepParams(13298, 20000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.headwear, mannequin::Headwear::PointedHat);
  ASSERT_TRUE(p.helmet && !p.neckless);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* joint : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, joint), 5.0f) << joint;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.5f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.5f);
}

// Tall pointed hats whose brim is too small or too curled to read as a
// sheet (a third to a half wider than the head, flaring out over four
// slices or more from the cone), over heads sunk into bulky or armoured
// shoulders: the cone widens from its point down to its foot and the column
// steps in there to the head. A voxel step in the cone's side was taken for
// the foot of a cone that lost its brim, and the cone's lower part for the
// head: the neck sat 4.3-8.9 % of the height high, the head 6.6-9.9 %.
// (Arms-down range: 12725 clothed, hunched and neckless with a big head,
// 13700 neckless and armoured with a shield, 12565 neckless under a helmet
// with a skirt and wings.) A column that widens from the hat's point down
// past its brim and the head to a step just over where the arms join is no
// cone: read as one, a low-poly neckless body under a pointed hat was left
// with no neck under its head and refused (arms-down 14254, 690 vertices).
class PointedHatsFootTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(PointedHatsFootTest, HangsTheHeadUnderTheCone) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_EQ(p.headwear, mannequin::Headwear::PointedHat);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointedHatsFootTest,
                         ::testing::Values(HeadCase{12725, mannequin::SweepRange::MixedArmsDown, 3.5f},
                                           HeadCase{13700, mannequin::SweepRange::MixedArmsDown, 2.0f},
                                           HeadCase{12565, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{14254, mannequin::SweepRange::MixedArmsDown, 2.0f}),
                         HeadCaseName);

// Neckless heads under a hat's brim (helmeted or bare) whose face, seen
// under the brim, widens down into a mantle rising round the jaw: the face
// thins by a voxel's jitter at its bottom (under 2 % of its area, a voxel
// across) before the mantle's slope. That jitter was read as a neck with the
// head over it, and the shoulders set at the mantle's top: the neck sat
// 5-7.4 % of the height high. (Arms-down range: 893 bulky under a hat;
// capes range: 10 hunched under a helmet and a hat, with a shield.)
class FaceUnderABrimIntoAMantleTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(FaceUnderABrimIntoAMantleTest, SetsTheNeckAtTheMantlesFoot) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_EQ(p.headwear, mannequin::Headwear::Hat);
  ASSERT_TRUE(p.neckless);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceUnderABrimIntoAMantleTest,
                         ::testing::Values(HeadCase{893, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{10, mannequin::SweepRange::MixedCapes, 2.5f}),
                         [](const ::testing::TestParamInfo<HeadCase>& i) {
                           return std::string(i.param.range == mannequin::SweepRange::MixedCapes ? "capes_"
                                                                                                 : "arms_down_") +
                                  std::to_string(i.param.index);
                         });

// Big heads (0.22-0.23 of the height) whose chin sinks between bulky or
// armoured shoulders rising round the jaw: less than a big head's share
// shows above the shoulder line, and the head's width and depth tell it
// 0.025-0.06 of the height taller than that. Read as a usual head on a neck
// it hung 5-7.5 % of the height high, well above its chin. (Mixed range:
// 13266 bulky with no headwear, 12635 armoured with a tail, 13263 hunched
// and armoured under a hat; arms-down range: 688 neckless under a hat, 5676
// neckless in clothing under a hat.) A neckless body's mantle of flesh
// rising to the head's middle hides more of it: 0.15-0.17 of the height
// seen, the width and depth telling a head of 0.25 in all, it hung 8.6 %
// high (arms-down range: 13522, armoured, with hair cards.)
class BigHeadWithAHiddenChinTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(BigHeadWithAHiddenChinTest, HangsTheHeadNearItsNeck) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_GE(p.headShare, 0.22);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BigHeadWithAHiddenChinTest,
                         ::testing::Values(HeadCase{13266, mannequin::SweepRange::Mixed, 3.0f},
                                           HeadCase{12635, mannequin::SweepRange::Mixed, 2.5f},
                                           HeadCase{13263, mannequin::SweepRange::Mixed, 4.5f},
                                           HeadCase{688, mannequin::SweepRange::MixedArmsDown, 2.5f},
                                           HeadCase{5676, mannequin::SweepRange::MixedArmsDown, 5.0f},
                                           HeadCase{13522, mannequin::SweepRange::MixedArmsDown, 2.5f}),
                         HeadCaseName);

// Usual heads (0.17-0.19 of the height seen over the shoulder line) whose
// width and depth overshoot their height by 0.025-0.045 of the height: long
// hair hanging round a head on a slender neck, or a helmet's dome standing
// off the skull, rounder than a bare head. Read as big heads with a chin
// hidden between the shoulders they hung 3.7-4.7 % of the height low.
// (Mixed range: 368 under a tube of hair, 7827 neckless and 5002 armoured
// in a helmet; arms-down range: 368.)
class HeadInHairOrAHelmetTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadInHairOrAHelmetTest, HangsTheHeadOverItsNeck) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().index, 20000, GetParam().range);
  ASSERT_TRUE(p.helmet || p.headwear == mannequin::Headwear::HairTube);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), GetParam().head);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadInHairOrAHelmetTest,
                         ::testing::Values(HeadCase{368, mannequin::SweepRange::Mixed, 2.0f},
                                           HeadCase{7827, mannequin::SweepRange::Mixed, 2.0f},
                                           HeadCase{5002, mannequin::SweepRange::Mixed, 4.0f},
                                           HeadCase{368, mannequin::SweepRange::MixedArmsDown, 2.0f}),
                         HeadCaseName);

// Very deep armoured thighs spread 17-20 degrees (a wide stance, bulk
// 1.7-2.0), under a trunk no wider anywhere over the crotch than at it: no
// pelvis shows in the outline, its widest section is the thighs' tops
// stretched by the slant just over the crotch, and lowered to it the hips
// stood 5.7-7.4 % of the height low. (Mixed range: 908 arms lowered 40
// degrees, 917 and 2477 with the arms level, 5613 arms lowered 37 degrees.)
class DeepThighsInAWideStanceTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DeepThighsInAWideStanceTest, KeepTheHipsTheirDepthGives) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(p.armour);
  ExpectJointsWithin(p, {"HX_Base_Hip"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, DeepThighsInAWideStanceTest, ::testing::Values(908u, 917u, 2477u, 5613u), CaseName);

// Heavy bodies (bulk 1.5-2.0) whose thighs press together from the knees,
// with the arms hanging down, and whose trunk over the crotch shows no
// pelvis: it is as wide at the crotch as anywhere over it (a barrel whose
// widest section is a belly or the chest, within 2-6 % of the crotch's
// width). The hips read from the thighs' depth were within 1.5 % of the
// height; raised to the outline's widest section they stood 10-20 % high.
// (Cases of the arms-down range: 4057 in clothing with a staff; 7362 in a
// wide stance of 16 degrees; 5069 in a skirt.)
class HeavyThighsUnderATrunkWithNoPelvisTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HeavyThighsUnderATrunkWithNoPelvisTest, KeepTheHipsReadFromTheThighs) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GT(p.bulk, 1.5);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HeavyThighsUnderATrunkWithNoPelvisTest,
                         ::testing::Values(4057u, 7362u, 5069u), CaseName);

// Heavy bodies (bulk 1.5-2.0) whose thighs press together from the knees
// and whose arms hang free of the trunk's sides: the trunk over the crotch
// is a barrel up to the shoulders, widest at the chest, and narrows from
// there into the neck. That section is no pelvis: raised to it, the hips
// stood 11-20 % of the height high. The hips read from the thighs stay.
// (Cases of the arms-down range: 4771 hunched with the knees bent, few
// vertices; 7378 in clothing.)
class HeavyThighsUnderABarrelToTheNeckTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HeavyThighsUnderABarrelToTheNeckTest, KeepTheHipsUnderTheChest) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GT(p.bulk, 1.5);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HeavyThighsUnderABarrelToTheNeckTest, ::testing::Values(4771u, 7378u), CaseName);

// The guards of that: heavy armoured bodies with thighs pressed together
// whose pelvis does raise the hips. Mixed 1234 (arms level, the thighs
// pressed from the shins, the crotch raised over 0.4 of the height): the
// trunk widens to the pelvis and narrows under the arms' join, short of the
// neck. Arms-down 4729 (with a shield): the trunk narrows on from the
// pelvis's widest section all the way up, into the neck a third of the
// height over it.
class PelvisOverPressedThighsTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(PelvisOverPressedThighsTest, RaisesTheHipsToIt) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam().index, 20000, GetParam().range),
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(HeavyBodies, PelvisOverPressedThighsTest,
                         ::testing::Values(PinchedThighsCase{1234, mannequin::SweepRange::Mixed},
                                           PinchedThighsCase{4729, mannequin::SweepRange::MixedArmsDown}),
                         PinchedThighsCaseName);

// Heavy bare thighs spread a little (12 degrees) under a hunched trunk with
// a tail pinch between them up to a sixth of the height over the hips: the
// hips read from the crotch stay (raised to just under where the pinch
// ends, they stood 13 % high). (Case 2131 of the mixed range.)
TEST(JointBody, HeavyThighsPinchedFarOverTheHipsKeepThem) {
  ExpectJointsWithin(mannequin::SweepParams(2131, 20000, mannequin::SweepRange::Mixed),
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 4.0f);
}

// Bulky bodies (bulk 1.6-2.0) on heavy thighs pressed together just over
// the knees, whose hips the trunk's widest section or the level where the
// section stops pinching raised 0.07 to 0.14 of the height over those the
// thighs' depth reads from the raised crotch: they stood 3.5-7 % of the
// height high, past the thigh heads, under a widest section a quarter of
// the height over the crotch (11252), or with a tail's notch up the back
// (4809; 14062 and 12402 in a skirt). Raised no more than 0.06 of the
// height, they stay by the thigh heads. (Arms-down range.)
class PressedThighsUnderAHighWidestOrPinchTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(PressedThighsUnderAHighWidestOrPinchTest, KeepTheHipsByTheThighHeads) {
  ExpectBulkyHipsWithin(GetParam(), 3.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressedThighsUnderAHighWidestOrPinchTest,
                         ::testing::Values(PinchedThighsCase{4809, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{14062, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{12402, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{11252, mannequin::SweepRange::MixedArmsDown}),
                         PinchedThighsCaseName);

// Short fat legs (bulk 1.5-2.0, legs a third of the height or so)
// pressed together under a pelvis narrower than their tops: the section
// swells from where the legs join to the thigh heads and narrows over them,
// and the crotch raised where the solid between the thighs grows as deep as
// a thigh is the thigh heads' own level. The thighs' depth over it put the
// hips 5.4-6.8 % of the height high; they stay by that crotch. (Arms-down
// range: 11708 with wings, 5063 in armour, 14043 with a separate head,
// 12328 with a tail; mixed range: 15737 with a staff.)
class ThighHeadsSwollenAtTheCrotchTest : public ::testing::TestWithParam<PinchedThighsCase> {};

TEST_P(ThighHeadsSwollenAtTheCrotchTest, PutsTheHipsAtTheRaisedCrotch) { ExpectBulkyHipsWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(Cases, ThighHeadsSwollenAtTheCrotchTest,
                         ::testing::Values(PinchedThighsCase{11708, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{5063, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{14043, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{12328, mannequin::SweepRange::MixedArmsDown},
                                           PinchedThighsCase{15737, mannequin::SweepRange::Mixed}),
                         PinchedThighsCaseName);

// Arms hanging 78-85 degrees down the sides of a heavy trunk, an armoured
// one or one without a neck sink the hands into its sides: on neither side
// does anything stand out enough for a hand, and a tail standing out low
// behind counts as a third limb on the floor. They were refused ("no left
// hand, right hand found"); they rig, both hands at the ends of the arms
// (the bulges of a heavy trunk's sides just under its root, taken for the
// hands, put them a quarter of the height high). Where the bump found is
// an armoured wrist's, not the fingers' ends, the wrist is read up to a
// tenth of the height high.
struct HandsSunkInTheSidesCase {
  const char* name;
  mannequin::Params p;
  float bound;  // each hand, % of the height
};

void PrintTo(const HandsSunkInTheSidesCase& c, std::ostream* os) { *os << c.name; }

std::string HandsSunkInTheSidesName(const ::testing::TestParamInfo<HandsSunkInTheSidesCase>& i) { return i.param.name; }

// Rigs the case and holds both hands within its bound.
void ExpectBothHandsWithin(const HandsSunkInTheSidesCase& c) {
  ExpectJointsWithin(c.p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, c.bound);
}

mannequin::Params HeavyArmsDown(std::uint32_t seed, bool tail, bool neckless) {
  mannequin::Params p;
  p.seed = seed;
  p.targetVertices = 3000;
  p.armAngleDeg = 84.0;
  p.bulk = 1.6;
  p.prop = tail ? mannequin::Prop::Tail : mannequin::Prop::None;
  p.neckless = neckless;
  return p;
}

class HandsSunkInTheSidesTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsSunkInTheSidesTest, RigsWithBothHands) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"})
    EXPECT_LE(JointErrorPct(r, name), GetParam().bound) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, HandsSunkInTheSidesTest,
    ::testing::Values(
        // (Cases of the arms-down range: 455 armoured under a helmet, with a
        // tail; 974 armoured under a big head, with a tail.)
        HandsSunkInTheSidesCase{"case_455", mannequin::SweepParams(455, 6000, mannequin::SweepRange::MixedArmsDown),
                                12.0f},
        HandsSunkInTheSidesCase{"case_974", mannequin::SweepParams(974, 6000, mannequin::SweepRange::MixedArmsDown),
                                12.0f},
        HandsSunkInTheSidesCase{"bulk_tail_seed_4", HeavyArmsDown(4, true, false), 6.0f},
        HandsSunkInTheSidesCase{"bulk_neckless_seed_1", HeavyArmsDown(1, false, true), 6.0f},
        HandsSunkInTheSidesCase{"bulk_neckless_seed_16", HeavyArmsDown(16, false, true), 6.0f}),
    HandsSunkInTheSidesName);

// Heavy bodies (bulk 1.5-1.9), clothed or armoured, their arms hanging
// 76-85 degrees down against the trunk: the solid merges each arm with the
// trunk and the hand with the thigh all the way down, so nothing stands out
// for a hand but the shoulder's cap or a bump of the arm (the hands were put
// 25-40 % of the height high, by the shoulders or the elbows), or nothing at
// all (refused: "no left hand, right hand found"). The surface still parts
// the fingers from the thigh: each hand lies at the end of its arm.
// (Cases of the arms-down range: 640 plain, 1920 with a sword, 2176 in
// clothing with a sword, 384 armoured, 1677 armoured with wings; 276 and
// 2363 in clothing were refused.)
class ArmsMergedWithAHeavyTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsMergedWithAHeavyTrunkTest, HandsAtTheEndsOfTheArms) { ExpectArmsDownHandsWithin(GetParam(), 12.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsMergedWithAHeavyTrunkTest,
                         ::testing::Values(640u, 1920u, 2176u, 384u, 1677u, 276u, 2363u), CaseName);

// Heavier bodies still (bulk 1.4-1.9), their arms hanging 80-85 degrees
// down, swallow the hands whole: neither the solid nor the surface shows
// anything of them. With nothing for either hand the bodies were refused
// ("no left hand, right hand found"); with one hand found low, the other
// side took its shoulder's cap for the hand (30-46 % of the height high).
// Standing on two feet under a head, they rig: the hands at the sides where
// hanging arms reach, or the mirror image of the hand found, as near the
// reference as that one is. (Cases of the arms-down range: 98 with long
// arms, 293 hunched and neckless in clothing, 905 neckless under a big
// head; 213 and 1163 with a separate head, 1809 in clothing under hair
// cards. 961, heavy in mittens under a helmet, kept both shoulders' caps,
// level with each other, with nothing found under either: refused, "no
// upper arm on the left side".)
class HandsSwallowedByAHeavyTrunkTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsSwallowedByAHeavyTrunkTest, RigWithTheHandsAtTheSides) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

// A case of the arms-down range, rigged at 6,000 vertices.
HandsSunkInTheSidesCase ArmsDownCase(const char* name, std::uint32_t i, float bound) {
  return {name, mannequin::SweepParams(i, 6000, mannequin::SweepRange::MixedArmsDown), bound};
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsSwallowedByAHeavyTrunkTest,
                         ::testing::Values(ArmsDownCase("case_98", 98, 7.5f), ArmsDownCase("case_293", 293, 7.5f),
                                           ArmsDownCase("case_905", 905, 7.5f), ArmsDownCase("case_213", 213, 12.0f),
                                           ArmsDownCase("case_1163", 1163, 12.0f),
                                           ArmsDownCase("case_1809", 1809, 12.0f),
                                           ArmsDownCase("case_961", 961, 12.0f)),
                         HandsSunkInTheSidesName);

// The case with nothing held or worn besides the body and its clothes.
HandsSunkInTheSidesCase WithoutItsProp(HandsSunkInTheSidesCase c) {
  c.p.prop = mannequin::Prop::None;
  return c;
}

// A case of the arms-down range rigged at `vertices` (finer than the tables
// above: the surface parts fingers from the thigh there that 6,000 do not).
HandsSunkInTheSidesCase ArmsDownCaseAt(const char* name, std::uint32_t i, int vertices, float bound) {
  return {name, mannequin::SweepParams(i, vertices, mannequin::SweepRange::MixedArmsDown), bound};
}

// Very bulky bodies (bulk 1.8-2.0), finely meshed, their arms hanging 82-84
// degrees down against the trunk. Each forearm bulges out beside the
// trunk, or the arm's outline steps in past a fat elbow, a forearm or less
// over the fingers' ends, which the surface shows at twin spots on both
// sides: that bump was taken for the hand (17-18 % of the height high).
// Where the solid of the pieces up to the chest (the clothing left out)
// showed nothing on a side but the top of its shoulder's cap, the cap was
// taken for the hand (34-40 % high). Each hand lies at the end of its arm.
// (The wrist of a hand the thigh swallows whole, placed at the mirror image
// of the other side's, is still read 9.5 % low.)
// (Cases of the arms-down range: 2059 with a separate head, 2154 in
// clothing with a staff, at 12,000 vertices; 1809 in clothing with long
// arms at 12,000, 2064 armoured with a skirt and wings at 20,000.)
class HandsUnderBulgingForearmsTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsUnderBulgingForearmsTest, HandsAtTheEndsOfTheArms) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsUnderBulgingForearmsTest,
                         ::testing::Values(ArmsDownCaseAt("case_2059", 2059, 12000, 6.0f),
                                           ArmsDownCaseAt("case_2154", 2154, 12000, 6.0f),
                                           ArmsDownCaseAt("case_1809", 1809, 12000, 12.0f),
                                           ArmsDownCaseAt("case_2064", 2064, 20000, 6.0f)),
                         HandsSunkInTheSidesName);

// Heavy bodies (bulk 1.7-1.8), their arms hanging 80-85 degrees down and
// sunk in the trunk from the shoulder's cap to the fingers: nothing stands
// out of the solid on either side but the top of each cap, and the surface
// shows no fingers either. Both caps were taken for the hands, which were
// put 30-34 % of the height high, up by the shoulders. Each side's top lies
// over a column of solid that runs on down the sunk arm, where a hand held
// ahead has only its own thickness under it: both hands are placed at the
// sides where hanging arms reach. (Cases of the arms-down range: 5479 with
// long arms and a separate head, 7494 with a skirt and a shield, at 20,000
// vertices; 4816 low-poly with a skirt.) Under a hat the brim's corner may
// stand out farther than one side's cap, and that side was left with the
// corner, the other with its cap (7540, bulk 1.9 in clothing: hands 31 and
// 42 %): both hands are placed so too. A body whose one side found nothing
// at all, the other side only its cap's top, was refused ("no left hand
// found"; 13563 without its sword, bulk 1.8, hunched, short arms, in
// clothing, 943 vertices): both hands are placed there as well. (With the
// sword in hand, the model as it stands decided, and the sword's point was
// taken for the right hand, 38 % of the height ahead.)
class HandsLeftAtTheCapsOfSunkArmsTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsLeftAtTheCapsOfSunkArmsTest, RigWithTheHandsAtTheSides) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsLeftAtTheCapsOfSunkArmsTest,
                         ::testing::Values(ArmsDownCaseAt("case_5479", 5479, 20000, 10.0f),
                                           ArmsDownCaseAt("case_7494", 7494, 20000, 10.0f),
                                           ArmsDownCase("case_4816", 4816, 10.0f),
                                           ArmsDownCase("case_7540", 7540, 6.0f),
                                           WithoutItsProp(ArmsDownCaseAt("case_13563_bare", 13563, 20000, 8.0f)),
                                           ArmsDownCaseAt("case_13563", 13563, 20000, 8.0f)),
                         HandsSunkInTheSidesName);

// Heavy armoured bodies (bulk 1.4-1.9), their arms hanging 83-84 degrees
// down, sink each hand into the thigh from the wrist down: the tip found,
// deep in solid, is where the hand goes into the thigh, and the surface's
// lowest end under it lies on the thigh, in from the tip or well over a
// hand's length below it. The wrist was put a hand's length up the arm, in
// the forearm (10-11 % of the height high); it lies at the tip. (Cases of
// the arms-down range: 3130 with long arms and 5848 with a staff at 12,000
// vertices, 7046 at 20,000.)
class HandsSunkIntoTheThighsFromTheWristTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsSunkIntoTheThighsFromTheWristTest, WristsAtTheTips) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsSunkIntoTheThighsFromTheWristTest,
                         ::testing::Values(ArmsDownCaseAt("case_3130", 3130, 12000, 6.0f),
                                           ArmsDownCaseAt("case_5848", 5848, 12000, 6.0f),
                                           ArmsDownCaseAt("case_7046", 7046, 20000, 6.0f)),
                         HandsSunkInTheSidesName);

// Hands hanging 80-84 degrees down whose level sets leap onto the thigh
// right at the tip, with no section of the hand's own past it, the tip deep
// in solid, no hand's end on the surface anywhere under it, and the tip
// short of a whole arm's reach from the shoulder (0.33-0.36 of the height):
// nothing of the hand shows below the tip, which is where it goes into the
// thigh, at the wrist. The wrist was put a hand's length up the arm, in the
// forearm (9.5-11.5 % of the height high); it lies at the tip. (Cases of the
// arms-down range: 2798 low-poly, 5613 heavy and armoured, 5848 heavy and
// armoured with a staff, at 20,000 vertices.)
class HandsSunkIntoTheThighsAtTheTipTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsSunkIntoTheThighsAtTheTipTest, WristsAtTheTips) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsSunkIntoTheThighsAtTheTipTest,
                         ::testing::Values(ArmsDownCaseAt("case_2798", 2798, 20000, 6.0f),
                                           ArmsDownCaseAt("case_5613", 5613, 20000, 6.0f),
                                           ArmsDownCaseAt("case_5848", 5848, 20000, 6.0f)),
                         HandsSunkInTheSidesName);

// Hands hanging 77-84 degrees down that sink into the thigh part way
// along: the level sets leap onto the leg there and
// the hand's last own section falls short of its length, while the surface
// still shows the hand's end under the tip, up to a hand's length lower and
// as far in front. The wrist was moved a hand's length up from the tip, into
// the forearm (5.4-11 % of the height high); it lies a hand's share of the
// arm up from the end under the tip. (Cases of the arms-down range: 3979
// armoured, 6984 heavy and armoured, 7254 very heavy in clothing, at 20,000
// vertices.)
class HandsCutShortOverTheirSunkEndsTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsCutShortOverTheirSunkEndsTest, WristsAHandUpFromTheEnds) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsCutShortOverTheirSunkEndsTest,
                         ::testing::Values(ArmsDownCaseAt("case_3979", 3979, 20000, 4.5f),
                                           ArmsDownCaseAt("case_6984", 6984, 20000, 4.5f),
                                           ArmsDownCaseAt("case_7254", 7254, 20000, 4.5f)),
                         HandsSunkInTheSidesName);

// Armoured hands hanging 79-82 degrees down whose tip is the end of a
// gauntlet's cuff or a bracer, deep in solid, the hand under it joined to
// the thigh, while the surface still shows the hand's end a hand's length
// under the tip. The wrist read in the palm lay in on the thigh, under the
// tip or above it (6.1-6.4 % of the height off); it lies a hand's share of
// the arm up from that end. (Cases of the arms-down range: 4592 with a
// sword, 3011 with a shield, 2442 with a tail, at 20,000 vertices.)
class HandsInCuffsOverTheirSunkEndsTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsInCuffsOverTheirSunkEndsTest, WristsAHandUpFromTheEnds) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsInCuffsOverTheirSunkEndsTest,
                         ::testing::Values(ArmsDownCaseAt("case_4592", 4592, 20000, 3.5f),
                                           ArmsDownCaseAt("case_3011", 3011, 20000, 3.5f),
                                           ArmsDownCaseAt("case_2442", 2442, 20000, 3.5f)),
                         HandsSunkInTheSidesName);

// Heavy bodies (bulk 1.6-1.8) whose arms hang 81-84 degrees down into the
// trunk's sides, the tip found out on the side taken for the trunk's
// corner by a hidden hand, though it lies a whole arm's reach (0.34-0.41 of
// the height) from the shoulder: it is the hand's own end pressed against
// the trunk, part way along the hand, or the fingers' end lies just under it
// and behind it. The wrist stayed at that corner (5.3-10.6 % of the height
// low); it lies a hand's share of the arm up from the fingers' end where
// the surface shows one, else half a hand up from the corner. (Cases of the
// arms-down range: 3102 low-poly with a skirt and 3760 with a sword, no end
// shown; 3176 heavy and 5978 low-poly and armoured, the end behind the
// corner; 2719 with a separate head and 2056 low-poly with a tail, their
// corners 0.342 to 0.345 of the height from the shoulders.)
class CornersAWholeArmFromTheShoulderTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(CornersAWholeArmFromTheShoulderTest, WristsUpFromTheCorners) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, CornersAWholeArmFromTheShoulderTest,
                         ::testing::Values(ArmsDownCaseAt("case_3102", 3102, 20000, 5.5f),
                                           ArmsDownCaseAt("case_3760", 3760, 20000, 5.5f),
                                           ArmsDownCaseAt("case_3176", 3176, 20000, 3.0f),
                                           ArmsDownCaseAt("case_5978", 5978, 20000, 3.0f),
                                           ArmsDownCaseAt("case_2719", 2719, 20000, 3.0f),
                                           ArmsDownCaseAt("case_2056", 2056, 20000, 4.0f)),
                         HandsSunkInTheSidesName);

// Heavy bodies (bulk 1.6-1.85) whose arms hang 83-84 degrees down,
// sunk in the hips or the trunk, their tip (the trunk's corner, the foot of
// the line read down its side, or a hand's last section cut short on the
// body) less than 0.36 of the shoulder's height from the shoulder: short of
// any wrist, with the hand hidden below it. The wrist stayed at the tip or
// went a hand's length up from it (7.4-13.9 % of the height high); it lies
// under the tip. (Cases of the arms-down range: 4887 in clothing with a
// staff, 2990, 5335 in clothing, at 20,000 vertices.)
class HiddenHandsShortOfTheirWristsTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HiddenHandsShortOfTheirWristsTest, WristsUnderTheTips) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HiddenHandsShortOfTheirWristsTest,
                         ::testing::Values(ArmsDownCaseAt("case_4887", 4887, 20000, 5.0f),
                                           ArmsDownCaseAt("case_2990", 2990, 20000, 5.0f),
                                           ArmsDownCaseAt("case_5335", 5335, 20000, 5.0f)),
                         HandsSunkInTheSidesName);

// An arm sunk in the trunk under a shield, its side left with the top of
// the shoulder's cap, while the other arm hangs free a little ahead of the
// trunk: the hand is placed at the mirror image of the other, but the solid
// holds nothing at that depth (the shielded arm hangs further back), and the
// cap stayed the hand (32 % of the height high). The hand is placed at the
// mirror image's height and distance out, at the depth the solid holds it
// (arms-down case 3925).
TEST(JointBody, AHandSunkUnderAShieldMirrorsTheOtherAtItsOwnDepth) {
  ExpectJointsWithin(mannequin::SweepParams(3925, 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_L_Forearm", "HX_Base_R_Hand"}, 8.0f);
}

// A very bulky body (bulk 2.0) under a wide-brimmed hat, its arms hanging
// 74 degrees down: the trunk takes its right arm in whole from the hand up,
// so the level sets past the hand's tip go round the whole trunk and the
// arm's chain runs on up its middle to the torso's root, in the chest, with
// no section wide enough for a join. That root was read as where the arm
// joins the trunk, above the head's base under the brim, and the neck
// sought above it found nothing: refused ("neck: no column of the solid
// below the head"). The arm is lost in the trunk from its hand, as the left
// one is: the body rigs, the neck, the head and the arms in place
// (arms-down case 8466, with a shield, at 20,000 vertices).
TEST(JointBody, AnArmTakenInWholeByAHeavyTrunkJoinsItByTheHand) {
  ExpectJointsWithin(mannequin::SweepParams(8466, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm",
                      "HX_Base_L_Hand", "HX_Base_R_Hand"},
                     4.5f);
}

// A bulky body (bulk 1.5) in a big round helmet resting on its shoulders,
// under a wide-brimmed hat, its hands hanging inside a skirt's flare and the
// clothing joining the arms to the trunk from the hands up: the level sets
// from each hand's tip go round the skirt and the trunk all the way up to
// the shoulders' top and then leap onto the brim. That brim was read as where
// the arms join, above the head's base under it, and the neck sought above
// it found nothing: refused ("neck: no column of the solid below the head").
// The arm joins the trunk at the top of the run round it: the body rigs,
// the neck, the head, the shoulders and the hands in place (arms-down case
// 9886, at 20,000 vertices).
TEST(JointBody, ArmsInsideASkirtJoinUnderABrimOverAHelmet) {
  ExpectJointsWithin(mannequin::SweepParams(9886, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm",
                      "HX_Base_L_Hand", "HX_Base_R_Hand"},
                     3.5f);
}

// A clothed body with long arms hanging straight down the sides: the
// clothing's shell joins each arm to the trunk from the elbow up, so the arm
// keeps only its forearm's and hand's sections of its own. Refused before
// ("arms: no upper arm on the left side"); the arm's line comes from its
// outer side, and the body rigs with its shoulders and hands in place
// (arms-down case 9384, with cards for fingers, at 20,000 vertices).
TEST(JointBody, AnArmJoinedToTheTrunkByItsSleeveKeepsItsLine) {
  ExpectJointsWithin(mannequin::SweepParams(9384, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_L_Forearm", "HX_Base_R_Forearm",
                      "HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_Hip"},
                     3.5f);
}

// The level sets of a hand hanging over a skirt's flare leap onto the cloth
// well below the hand and then run round the trunk up to the torso's root
// too, but the arm above hangs apart from the trunk: it keeps its join, and
// the shoulder stays over it (arms-down case 297, with wings, at 20,000
// vertices: read lost in the trunk, its upper arm was 10 % of the height
// off).
TEST(JointBody, AnArmOverASkirtsFlareIsNotTakenInByTheTrunk) {
  ExpectJointsWithin(mannequin::SweepParams(297, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_R_Upperarm", "HX_Base_R_Forearm", "HX_Base_R_Hand"}, 4.0f);
}

// Armoured bodies under a big head of its own (a bell-shaped one over the
// shoulders, a ball half the height wide) whose body piece ends at the
// chest, short of the pieces read as the upper body: the hands hanging at
// the ends of the arms lie within the bounds of the armour's open shell, and
// the solid of the upper pieces, the head alone, does not reach them. They
// were taken for corners of a hem, and the head's lower corners, what stands
// out of that solid, for the hands (40-45 % of the height high). The head
// reaches nowhere near as low as the hands, so it tells nothing of them: the
// hands stay at the ends of the arms. (Cases of the arms-down range: 5961
// with long arms, 6653 with wings at 10,000 vertices.)
class HandsUnderAHeadOfItsOwnTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsUnderAHeadOfItsOwnTest, StayAtTheEndsOfTheArms) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsUnderAHeadOfItsOwnTest,
                         ::testing::Values(ArmsDownCase("case_5961", 5961, 5.0f),
                                           ArmsDownCaseAt("case_6653", 6653, 10000, 4.0f)),
                         HandsSunkInTheSidesName);

// Arms hanging 79-82 degrees down beside a sheet that hangs from the head:
// the open bottom rim of a big head's shell, level with the chest, or the
// ends of hair cards down the back. What stands out faintly on such an
// open edge was taken for both hands (the wrists 22-31 % of the height
// off, up at the chest). Fingers are closed, and an open edge rising a good
// way above what stands out on it is no hand's. The guard is an armoured
// body whose hands come out of the open cuffs of its gauntlets, the cuffs'
// edges low round the wrists: read as they are (without the rise, its
// forearms went 3.3 % off). (Cases of the arms-down range at 20,000
// vertices: 6860 with a tail under a big head; 13515 heavy in clothing
// under hair cards, low-poly (906 vertices); the guard 455 armoured under a
// helmet with a tail.)
class HandsBesideSheetsFromTheHeadTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsBesideSheetsFromTheHeadTest, StayAtTheEndsOfTheArms) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsBesideSheetsFromTheHeadTest,
                         ::testing::Values(ArmsDownCaseAt("case_6860", 6860, 20000, 2.5f),
                                           ArmsDownCaseAt("case_13515", 13515, 20000, 10.0f),
                                           ArmsDownCaseAt("case_455", 455, 20000, 2.5f)),
                         HandsSunkInTheSidesName);

// Arms hanging 82-85 degrees down over a skirt whose flare reaches out
// beyond them: the solid joins the hands to the cloth, and the hands stand
// out of the solid of the upper pieces (the skirt left out) only as a pair
// of twins pressed against the hips. One of them stood out by a little
// less than a hand pressed against a thigh, so that side was left without
// a hand, and the body was not read again without the cloth: the hem's
// corners stayed the hands (7187's wrists 26-28 % of the height low), or
// a reading on the whole solid put the wrists in the forearms. That side
// takes its hand at the twin of the other's. (Cases of the arms-down range
// at 20,000 vertices: 7187 in clothing; 2064 heavy and armoured with
// wings, wrists 2.7-3.2 % before.)
class TwinHandsOverASkirtsFlareTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(TwinHandsOverASkirtsFlareTest, StayAtTheEndsOfTheArms) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, TwinHandsOverASkirtsFlareTest,
                         ::testing::Values(ArmsDownCaseAt("case_7187", 7187, 20000, 4.0f),
                                           ArmsDownCaseAt("case_2064", 2064, 20000, 2.5f)),
                         HandsSunkInTheSidesName);

// The same over a skirt, but both hands stand out of the solid of the upper
// pieces as faintly as twins, so neither side found a hand there and the
// body was not read again without the cloth: the hem's corners, or hands
// read on the whole solid, stayed the hands (the wrists 10-19 % of the
// height off). Both sides take the lowest pair of twins where that solid
// goes on down the legs under them. The guard is a body whose upper
// pieces are a trunk of its own ending over the legs: its bottom's corners
// stand out as twins too and are no hands (taken, a wrist went 46 % off).
// (Cases of the arms-down range: 7207 with a separate head and a hat at
// 20,000 vertices; at 6,000, 5491 low-poly (1,834 vertices), 3188
// armoured with a tail, and the guard 7027 in clothing with a staff.)
class BothTwinHandsFaintOverASkirtTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(BothTwinHandsFaintOverASkirtTest, StayAtTheEndsOfTheArms) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, BothTwinHandsFaintOverASkirtTest,
                         ::testing::Values(ArmsDownCaseAt("case_7207", 7207, 20000, 4.0f),
                                           ArmsDownCase("case_5491", 5491, 4.5f), ArmsDownCase("case_3188", 3188, 7.0f),
                                           ArmsDownCase("guard_7027", 7027, 4.0f)),
                         HandsSunkInTheSidesName);

// Armoured arms hanging 84 degrees down with the surface's fingers' ends at
// twin spots a hand's length or a little more under the gauntlets' cuffs:
// the tip taken is the cuff's open end, on the rim of its shell at the
// wrist, no bump of the arm, and stays the hand's (taken at the fingers'
// ends, the wrists were read 6-12 % of the height low).
// (Cases of the arms-down range at 20,000 vertices: 215 hunched with long
// arms, 455 with a tail.)
class GauntletsOverTwinFingersTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(GauntletsOverTwinFingersTest, KeepTheHandsAtTheCuffs) {
  ExpectBothHandsWithin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, GauntletsOverTwinFingersTest,
                         ::testing::Values(ArmsDownCaseAt("case_215", 215, 20000, 6.5f),
                                           ArmsDownCaseAt("case_455", 455, 20000, 4.0f)),
                         HandsSunkInTheSidesName);

// Bulky bodies (bulk 1.27-1.88) with their arms hanging 82-84 degrees down
// the trunk onto legs spread 12 degrees: each side's outline, followed
// down from the shoulder's cap, steps in onto the thigh under the hand and then
// goes out again with the leg, as it does down a skirt's flare, so the cap
// stayed the hand (the wrists 25-33 % of the height high, the elbows 5-18 %).
// Each leg's slice there stands apart from the other, where cloth would go
// round both: failing every other reading, the hand ends at that step, and
// the hands and the elbows lie at the ends of the arms. (Cases of the
// arms-down range: 2719 hunched with a separate head, 3018 with bent knees,
// its right cap taken for a piece of the head, 5665 with bent knees and a
// separate head, in mittens.)
class HandsOverLegsSetApartTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HandsOverLegsSetApartTest, HandsAndElbowsAtTheEndsOfTheArms) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsOverLegsSetApartTest,
                         ::testing::Values(ArmsDownCase("case_2719", 2719, 7.0f), ArmsDownCase("case_3018", 3018, 9.5f),
                                           ArmsDownCase("case_5665", 5665, 4.0f)),
                         HandsSunkInTheSidesName);

// A bulky body (bulk 1.5, arms 82 degrees down, legs spread 18 degrees, the
// knees bent) has both shoulders' caps so close under the head that each
// was taken for a piece of it: the caps, level with each other over arms
// whose outlines run on down to the floor, then lost their standing as caps
// over sunk arms, and the hands were read at them (40 % of the height high).
// Both hands are placed at the sides (arms-down case 4892).
TEST(JointBody, CapsTakenForPiecesOfTheHeadStillStandOverSunkArms) {
  ExpectJointsWithin(mannequin::SweepParams(4892, 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"}, 5.0f);
}

// Bulky armoured bodies (bulk 1.47-1.57) with their arms hanging 82-84
// degrees down the trunk, a shoulder's cap close under the head taken for a
// piece of it: the side then looked under it for a hand hanging by the foot,
// and took the heel's corner on the floor, whose path from the torso leaves
// the centre line well above the toes' (the wrist 30 % of the height low).
// What stands on the floor is the foot's: the hands end at the sides.
// (Cases of the arms-down range: 4129 with a separate head at 12,000
// vertices, 6650 with a sword at 14,000.)
class HeelsOnTheFloorTest : public ::testing::TestWithParam<HandsSunkInTheSidesCase> {};

TEST_P(HeelsOnTheFloorTest, AreNoHands) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HeelsOnTheFloorTest,
                         ::testing::Values(ArmsDownCaseAt("case_4129", 4129, 12000, 4.0f),
                                           ArmsDownCaseAt("case_6650", 6650, 14000, 4.5f)),
                         HandsSunkInTheSidesName);

// A hunched, low-poly body holding its arms level, under a hat that puts the
// head's top farther from the torso than the hands, is no body with its
// hands sunk in the trunk: the hand at the end of the level arm stays the
// hand (mixed case 5535, winged and skirted: its right hand was taken 42 %
// of the height in and down, on the surface under the ring).
TEST(JointBody, AHandAtTheEndOfALevelArmUnderAHatIsNoSunkHand) {
  ExpectJointsWithin(mannequin::SweepParams(5535, 6000, mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 3.0f);
}

// A generated body and its name in a table of test cases.
struct NamedBody {
  const char* name;
  mannequin::Params p;
};

void PrintTo(const NamedBody& c, std::ostream* os) { *os << c.name; }

// Long arms (1.3 times as long) hanging 83 degrees down bring the hands by
// the knees, where the solid joins them to the legs. The knees' sections
// held the hands as well: the narrowest of them was no knee, and the kneecap
// was read at the hand's front, 9 to 12 % of the height off. The knees keep
// to the legs, bare, armoured or bulky.
mannequin::Params HandsByTheKnees(std::uint32_t seed, bool armour, double bulk) {
  mannequin::Params p;
  p.seed = seed;
  p.targetVertices = 6000;
  p.proportions = 0.87;
  p.armAngleDeg = 83.0;
  p.armForwardDeg = 8.0;
  p.legSpreadDeg = 14.0;
  p.headShare = 0.28;
  p.armScale = 1.31;
  p.armour = armour;
  p.bulk = bulk;
  return p;
}

class HandsByTheKneesTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(HandsByTheKneesTest, LeaveTheKneesInTheLegs) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Calf", "HX_Base_R_Calf"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsByTheKneesTest,
                         ::testing::Values(NamedBody{"bare_1", HandsByTheKnees(1, false, 1.0)},
                                           NamedBody{"bare_3", HandsByTheKnees(3, false, 1.0)},
                                           NamedBody{"armour_2", HandsByTheKnees(2, true, 1.0)},
                                           NamedBody{"armour_5", HandsByTheKnees(5, true, 1.0)},
                                           NamedBody{"bulky_2", HandsByTheKnees(2, false, 1.4)},
                                           NamedBody{"bulky_3", HandsByTheKnees(3, false, 1.4)}),
                         [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Bodies heavier still (bulk 1.8-2, or bulky in clothing), their arms
// hanging 84-85 degrees down, sink the arms into the trunk all the way from
// the armpit: the trunk's outline is the arms' outer side, and the hands lie
// inside the hips. What is found for each hand is the trunk's corner on that
// side, near the crotch's height, and the level sets through it go round the
// whole trunk: the wrists and the elbows were read on the body's middle (the
// hands 13-15 % of the height off, the elbows 12-14 %). The arms are read
// down the trunk's outer sides: hands and elbows stay out at the sides.
class ArmsSunkIntoTheTrunkTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ArmsSunkIntoTheTrunkTest, KeepTheHandsAndElbowsOutAtTheSides) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     9.5f);
}

mannequin::Params SunkArms(std::uint32_t seed, double bulk) {
  mannequin::Params p;
  p.seed = seed;
  p.armAngleDeg = 85.0;
  p.bulk = bulk;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, ArmsSunkIntoTheTrunkTest,
    ::testing::Values(NamedBody{"bulk_1_8_seed_1", SunkArms(1, 1.8)}, NamedBody{"bulk_2_seed_8", SunkArms(8, 2.0)},
                      // (Cases of the arms-down range: 802 in clothing, 1641 with a separate head.)
                      NamedBody{"case_802", mannequin::SweepParams(802, 6000, mannequin::SweepRange::MixedArmsDown)},
                      NamedBody{"case_1641", mannequin::SweepParams(1641, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Bulky, armoured or skirted bodies with their arms hanging 81-84 degrees
// down rest their hands against the hips, the solid joining them there: the
// level set through the hand's tip goes round the whole trunk, as through
// the corner of a trunk that hides the hand, and the wrist was put at the
// tip's height on the arm's line read down the trunk's side (9-10.5 % of
// the height low). A tip a whole arm's reach from the shoulder is the
// fingers' end: the wrist lies a hand's share up the arm from it.
// (Cases of the arms-down range: 589 heavy in armour; 1801 in a skirt and
// mittens, few vertices; 2304 heavy, hunched, on long legs.)
class HandsJoinedToTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsJoinedToTheHipsTest, KeepTheWristsAHandUp) { ExpectArmsDownHandsWithin(GetParam(), 6.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsJoinedToTheHipsTest, ::testing::Values(589u, 1801u, 2304u), CaseName);

// The corner found for a hand hidden in a heavy hip lies well short of an
// arm's reach from the shoulder (under a third of the height): the hand
// reaches on below it, and the wrist stays at its height (a hand's share up
// from there puts it 7-8 % of the height high).
// (Cases of the arms-down range: 68 heavy, knees bent, few vertices; 802 in
// clothing.)
class HandsHiddenInTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsHiddenInTheHipsTest, KeepTheWristsAtTheCorner) { ExpectArmsDownHandsWithin(GetParam(), 5.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsHiddenInTheHipsTest, ::testing::Values(68u, 802u), CaseName);

// Whether such a tip is the fingers' end or a corner by the wrist shows in
// its reach from the shoulder against the shoulder's height above the
// floor, not against the body's height: short arms under a big head end
// their fingers 0.31 of the height from the shoulder (the wrist stayed at
// the tip, 9.5 % of the height low), and a hunched body on long legs has a
// corner by the wrist 0.37 from it (a hand's share up put the wrist 6.6 %
// high). A long arm's corner by the wrist lies past both, but the other
// arm's tip, a hand's length farther from its shoulder, shows the fingers'
// end: the wrist stays at the corner (a hand's share up put it 10.6 % high).
// (Cases of the arms-down range: 4958 short-legged in mittens; 14166
// hunched, with a sword; 5711 and 7031 long arms in armour, striding.)
class HandsReachFromTheShouldersHeightTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(HandsReachFromTheShouldersHeightTest, PutTheWristsWhereTheHandsEnd) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, HandsReachFromTheShouldersHeightTest,
    ::testing::Values(NamedBody{"case_4958", mannequin::SweepParams(4958, 20000, mannequin::SweepRange::MixedArmsDown)},
                      NamedBody{"case_14166", mannequin::SweepParams(14166, 20000, mannequin::SweepRange::MixedArmsDown)},
                      NamedBody{"case_5711", mannequin::SweepParams(5711, 20000, mannequin::SweepRange::MixedArmsDown)},
                      NamedBody{"case_7031", mannequin::SweepParams(7031, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Bulky armoured bodies with their arms hanging 81-84 degrees down sink the
// hands into the thighs beside them: the solid joins the fingers to the leg,
// and the hand's tip is found where the hand goes into the thigh, near its
// wrist, its level sets running round the trunk behind it. The wrist put a
// hand's share of the arm up from that tip lay in the forearm (9-10.5 % of
// the height high). The surface still parts the fingers from the leg: their
// end, under the tip, is where the hand's share is measured from.
// (Cases of the arms-down range: 5210 hunched with a shield; 5341 hunched in
// a skirt with pouches; 6894 striding; 7237 hunched with a staff, knees
// bent.)
class HandsSunkIntoBulkyThighsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsSunkIntoBulkyThighsTest, MeasureTheHandFromTheFingersEnd) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsSunkIntoBulkyThighsTest, ::testing::Values(5210u, 5341u, 6894u, 7237u),
                         CaseName);

// The same kind of hand whose tip was found on the back or the outer side
// of its wrist: the fingers hang forward from there, and the surface shows
// their end a hand's length or less in front of the tip or out from it, not
// straight below it. Taken only where it lies straight below, the end was
// left, and the wrist went a hand's share up the arm from the tip, in the
// forearm (11 % of the height high). The last case guards the other way: on
// a low-poly armoured body the end the surface shows on one side lies far in
// from the tip, on the thigh, and is no hand's (measured from it, the hand
// lay 7.7 % low and in). (An end far behind the tip is no hand's either:
// see case 213 of HandEndsAgainstTheThighsTest.)
// (Cases of the arms-down range: 2250 heavy in armour; 267 in armour, few
// vertices.)
TEST(JointBody, HandsSunkIntoBulkyThighsTakeTheFingersEndAcross) {
  for (const std::uint32_t c : {2250u, 267u}) {
    SCOPED_TRACE("case " + std::to_string(c));
    ExpectArmsDownHandsWithin(c, 4.5f);
  }
}

// Arms hanging 70-84 degrees down with the fingers against the thigh: the
// solid joins the fingers to the leg, and only the thumb stands out of it,
// so that the hand's tip is found at the thumb's end, in front of the palm
// and in from it. Every wrist read from there lay up the hand (7-9.5 % of
// the height high and in front). The surface shows the fingers' end lower,
// behind the tip and out from it: the hand is measured up from there.
// (Cases of the arms-down range: 560 heavy and long-armed, in armour; 646
// hunched, few vertices; 2475 heavy and long-armed in a skirt, arms 70
// degrees down; 4512 on long legs.)
class ThumbsTakenForTheHandsEndTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ThumbsTakenForTheHandsEndTest, MeasureTheHandFromTheFingersEnd) { ExpectArmsDownHandsWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThumbsTakenForTheHandsEndTest, ::testing::Values(560u, 646u, 2475u, 4512u),
                         CaseName);

// Arms hanging 81-85 degrees down whose hands' ends touch the thigh or the
// hip: the level sets from the tip take in the thigh at once and grow into
// it with no leap, so that the hand's last own section, where the wrist was
// read, is the hand and the thigh together, its centre far in towards the
// leg (the hands 7.5-14 % of the height off). The wrist lies a hand's share
// of the arm up from the tip.
// (Cases of the arms-down range: 879 heavy in armour, few vertices; 276
// heavy in clothing; 726 heavy; 321 hunched over a tail.)
class HandsWithTheirEndsOnTheThighTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsWithTheirEndsOnTheThighTest, KeepTheWristsAHandUpTheArm) { ExpectArmsDownHandsWithin(GetParam(), 5.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsWithTheirEndsOnTheThighTest, ::testing::Values(879u, 276u, 726u, 321u),
                         CaseName);

// A hand sunk in a heavy thigh (bulk 1.9, arms hanging 85 degrees down) has
// no section of its own past its tip's: the level set through the tip is
// the thigh's and leaps onto the trunk at once. That tip is where the hand
// comes out of the thigh, about level with the wrist, and the wrist read
// there stays (a hand's share up the arm from it lies 7.9 % of the height
// high).
// (Case 98 of the arms-down range, at its 20,000 vertices.)
TEST(JointBody, AHandSunkInTheThighKeepsItsWristByTheTip) {
  ExpectArmsDownHandsWithin(98, 5.5f, 20000);
}

// Arms hanging 77-85 degrees down with the hands against the hips or the
// thighs, free below them or lying on a skirt's top: the level sets leap
// from the hand's tip onto the thigh or the hips and run round the whole
// trunk, and the narrowest of those sections, taken for the wrist, lay on
// the body's middle at the crotch or the waist (the hands 14-19 % of the
// height off, in at the centre). The wrist goes up the arm from the tip.
// (Cases of the arms-down range: 481 slender, the hands free below the
// hips; 877 heavy in clothing; 266 heavy in a skirt; 206 heavy, few
// vertices.)
class HandsAgainstTheHipsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsAgainstTheHipsTest, KeepTheWristsOutAtTheSides) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"}, 9.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsAgainstTheHipsTest, ::testing::Values(481u, 877u, 266u, 206u), CaseName);

// Heavy bodies (bulk 1.7-1.9) with their arms sunk in the trunk, the
// trunk's outer side showing no hanging line: the level set through the
// hand's tip, the trunk's corner, goes round the whole trunk, and the
// wrist was read on the body's middle (14-17 % of the height off). It
// stays at the corner found for the hand, out on its side.
// (Cases of the arms-down range: 9 in clothing with wings, 679 armoured,
// 2056 with a tail, few vertices; 5878 in clothing, whose tip's level set
// went round the trunk too, the line read from the trunk's middle behind
// it taken for the arm's: both wrists lay together on the body's middle,
// 15.7 and 17.4 % of the height off.)
class ArmsSunkWithNoLineDownTheSideTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsSunkWithNoLineDownTheSideTest, KeepTheWristsAtTheSides) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"}, 8.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsSunkWithNoLineDownTheSideTest, ::testing::Values(9u, 679u, 2056u, 5878u),
                         CaseName);

// Heavy armoured bodies (bulk 1.45-2), their arms hanging 73-78 degrees
// down inside the trunk's outline with no line read from the arm's outer
// side: the arm's line comes from the hand's few sections and runs up the
// trunk's side, and it left each shoulder in the flesh and the shell just
// inside the outline, 5-7.5 % of the height out from the joint. The wider the
// trunk at the shoulders, the deeper in the joint lies under the thick upper
// arm. (Cases of the arms-down range: 15 neckless with the knees bent, 118
// under a helmet and hair, 186 in mittens, 495 hunched under a big head and
// hair cards, 774 with pouches, a skirt and a tail, 2006 under a hat with a
// shield.)
class ShouldersOfArmsLostInABulkyTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ShouldersOfArmsLostInABulkyTrunkTest, LieWithinTheUpperArms) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 4.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOfArmsLostInABulkyTrunkTest,
                         ::testing::Values(15u, 118u, 186u, 495u, 774u, 2006u), CaseName);

// A slender body under a big head, its arms hanging 84.5 degrees down, the
// legs spread 15 degrees.
mannequin::Params SlenderUnderABigHead(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.heightMeters = 1.85;
  p.proportions = 1.46;
  p.armAngleDeg = 84.5;
  p.legSpreadDeg = 15.2;
  p.headShare = 0.27;
  p.fingersLeft = p.fingersRight = 4;
  p.targetVertices = 6000;
  return p;
}

// A short-limbed body in clothing under a big head, with wings on its back,
// its arms hanging 83 degrees down.
mannequin::Params WingedInClothing(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.heightMeters = 1.85;
  p.proportions = 0.77;
  p.armAngleDeg = 83.0;
  p.legSpreadDeg = 17.0;
  p.headShare = 0.3;
  p.clothing = true;
  p.prop = mannequin::Prop::Wings;
  p.fingersLeft = p.fingersRight = 5;
  p.targetVertices = 1500;
  return p;
}

// Arms hanging 83-85 degrees down that lie against the trunk all their
// length, under a big head over legs set wide: the solid merges each arm
// with the trunk and the hand with the thigh's side, so nothing stands out
// for a hand but the shoulder's cap, and the side's outline runs on down
// from the cap to the floor without stepping in where the fingers end.
// The caps were taken for the hands (both hands 29-35 % of the height off,
// the elbows a sixth high); each hand lies at the end of its arm, by the
// thigh, where it stands out a little beside it.
class ArmsDownTheTrunkTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ArmsDownTheTrunkTest, HandsAtTheEndsOfTheArms) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"})
    EXPECT_LE(JointErrorPct(r, name), 10.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, ArmsDownTheTrunkTest,
    ::testing::Values(
        // (Cases of the arms-down range: 152 slender, holding a sword; 190
        // in clothing, with wings.)
        NamedBody{"sword_case_152", mannequin::SweepParams(152, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"wings_case_190", mannequin::SweepParams(190, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"slender_seed_2", SlenderUnderABigHead(2)}, NamedBody{"slender_seed_3", SlenderUnderABigHead(3)},
        NamedBody{"winged_seed_1", WingedInClothing(1)}, NamedBody{"winged_seed_3", WingedInClothing(3)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// A hand hanging just over the top of a long skirt's flare stands out
// nearer the torso along the body than the head's top, as a shoulder's cap
// does, and the side's outline goes on down from it to the floor along the
// flare: it is still the hand (the other side, its shoulder's cap high
// above, is no mirror image of it), not set aside for a bump lower down (a
// sixth of the height low).
// (Case 201 of the arms-down range, with a tail.)
TEST(JointBody, AHandOverASkirtsFlareIsNoShouldersCap) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(201, 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_L_Hand"), 10.0f);
}

// A hunched trunk over a tail: arms hanging 85 degrees down lean forward,
// the hands hang in front of the thighs and stand out faintly, one of them
// found, its twin on the other side not, as a tail standing out low behind
// counted as a third limb on the floor. They were refused ("no left hand
// found (3 limbs stand on the floor: a four-legged body?)"); they rig, the
// other side's hand its twin.
// (Case 321 of the arms-down range, at two densities.)
class HunchedOverATailTest : public ::testing::TestWithParam<int> {};

TEST_P(HunchedOverATailTest, RigsWithBothHands) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(321, GetParam(), mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 10.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HunchedOverATailTest, ::testing::Values(6000, 20000),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "case_321_vertices_" + std::to_string(i.param);
                         });

// Long arms (1.39 times the usual) on short legs spread 18 degrees, swung a
// little forward from the shoulders, hang the hands in front of the shins a
// tenth of the height over the floor, inside the feet, at each other's
// mirror image. Nothing else stood out for them, and as twins they were
// counted among the limbs standing on the floor: the body was refused ("no
// left hand, right hand found (4 limbs stand on the floor: a four-legged
// body?)"). Twins off the floor are no feet: it rigs, the hands at the ends
// of the arms (arms-down case 7146, in clothing with a sword).
TEST(JointBody, TwinHandsHangingByTheShinsAreNoLimbsOnTheFloor) {
  ExpectJointsWithin(mannequin::SweepParams(7146, 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"}, 3.0f);
}

// Long arms lowered 56 degrees under a big head over a hunched trunk and a
// long skirt hold the hands out far beyond the feet, less than a fifth of
// the height over the floor, while the feet, together under the skirt,
// stand out as one extremity: the right hand, the lowest extremity on its
// side, was taken for the right foot, and the body refused as four-legged
// ("no right hand found (3 limbs stand on the floor)"). It rigs, the hands
// at the ends of the arms and the feet under the skirt.
// (Case 4325 of the mixed range, under a helmet.)
TEST(JointBody, AHandHeldLowFarOutOverFeetTogetherIsNoFoot) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(4325, 6000, mannequin::SweepRange::Mixed));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Foot", "HX_Base_R_Foot"})
    EXPECT_LE(JointErrorPct(r, name), 3.0f) << name;
}

// The same body: its upper arms touch the skirt's wide top under the armpits, so
// both arms' level sets join the trunk there, part from it again over the
// skirt and join it for good at the armpits. The neck was sought from the
// skirt's top up: the short chest between the arms was taken for it, and the
// neck, the head and the right shoulder stood a tenth of the height low.
TEST(JointBody, UpperArmsOnASkirtsTopLeaveTheNeckOverTheArmpits) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(4325, 6000, mannequin::SweepRange::Mixed));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 3.0f) << name;
}

// Arms hanging 69-83 degrees down and swung 19-25 degrees forward at the
// shoulder turn about the joint, which stays in the trunk over the armpit.
// Their sections join the trunk's side at its front, and the shoulder was
// read at that join's depth, 5 to 14 % of the height in front of the trunk
// (on a bulky trunk, under a mitten's or a sword's weight, in clothing over
// a hunched back, in armour without a neck); the elbow half way down
// followed it forward. Thick arms swung 18-26 degrees on a bulky trunk or
// in armour (398, 782, 925, 1722, 1838, 1872, 1875) went wrong the other
// way: the line of their sections leans forward more steeply than the arm
// swings, and the step back along it from where they join the trunk far
// out left the shoulder 4 to 6 % of the height behind the generator's.
// Both shoulders lie in the trunk, within 2 % of the height of the
// generator's front to back (the mannequin faces -Y), and no further off
// than 6 % all told.
// (Cases of the arms-down range.)
class ArmsSwungForwardFromTheShouldersTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsSwungForwardFromTheShouldersTest, KeepTheShouldersInTheTrunk) {
  const RiggedMannequin r =
      RigMannequin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
    const Vec3 ours = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position;
    const float forward = -100.0f * (ours.y - r.ref.at(name).y) / static_cast<float>(r.m.height);
    EXPECT_LE(std::fabs(forward), 2.0f) << name << " forward of the generator's by " << forward << " %";
    EXPECT_LE(JointErrorPct(r, name), 6.0f) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsSwungForwardFromTheShouldersTest,
                         ::testing::Values(77u, 148u, 226u, 232u, 265u, 305u, 398u, 782u, 925u, 1722u, 1838u, 1872u,
                                           1875u),
                         CaseName);

// Arms hanging at the sides, 78-80 degrees down, with the elbows bent
// forward 45 or 60 degrees (a relaxed pose, holding something): the upper
// arm lies against the trunk's side and the arm's sections join the trunk
// by the elbow, so that they are the forearm's. Their line, leaning
// forward, meets the shoulders' height behind the trunk: the elbow was put
// on the straight line from there to the wrist, in front of the bend (5 to
// 8 % of the height), and at 60 degrees the arm was taken for one swung far
// forward, the shoulder brought down onto that line at the elbow's height
// (13 to 17 % off). The elbows lie within 3 % of the generator's, the shoulders
// within 5 %.
mannequin::Params ElbowsBentForward(std::uint32_t seed, double bend) {
  mannequin::Params p;
  p.seed = seed;
  p.armAngleDeg = 78.0;
  p.elbowBendDeg = bend;
  p.targetVertices = 6000;
  return p;
}

NamedBody BentElbows(const char* name, std::uint32_t seed, double bend,
                     const std::function<void(mannequin::Params&)>& tweak = {}) {
  NamedBody c{name, ElbowsBentForward(seed, bend)};
  if (tweak) tweak(c.p);
  return c;
}

class ArmsBentAtTheElbowsTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ArmsBentAtTheElbowsTest, KeepTheElbowsAtTheBend) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 5.0f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 3.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, ArmsBentAtTheElbowsTest,
    ::testing::Values(BentElbows("plain_45", 3, 45.0), BentElbows("plain_60", 3, 60.0),
                      BentElbows("heavy_60", 3, 60.0, [](mannequin::Params& p) { p.bulk = 1.5; }),
                      BentElbows("big_head_60", 3, 60.0,
                                 [](mannequin::Params& p) { p.headShare = 0.3, p.legShare = 0.35; }),
                      BentElbows("hunched_45", 3, 45.0, [](mannequin::Params& p) { p.hunch = 0.6; }),
                      BentElbows("low_poly_60", 3, 60.0, [](mannequin::Params& p) { p.targetVertices = 1200; }),
                      BentElbows("seed_2_60", 2, 60.0, [](mannequin::Params& p) { p.armAngleDeg = 80.0; })),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms hanging 80 degrees down beside a bulky trunk (bulk 1.8 to 2, a big
// head or no neck), the elbows bent forward 60 degrees: each forearm lies
// against the belly, and the arm's level sets past the wrist leap onto the
// trunk there and run up its middle. The elbow was read on those sections,
// on the body's middle (10 to 18 % of the height in from the generator's).
// It lies no more than 3 % in from it across (the mannequin's left is +X),
// and within 9 % all told (on the line from the wrist to the shoulder, in
// front of the bend).
class ForearmsAgainstABulkyBellyTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ForearmsAgainstABulkyBellyTest, KeepTheElbowsOutAtTheSides) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) {
    const float out = name[8] == 'L' ? 1.0f : -1.0f;
    const Vec3 ours = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position;
    const float in = -100.0f * out * (ours.x - r.ref.at(name).x) / static_cast<float>(r.m.height);
    EXPECT_LE(in, 3.0f) << name << " in from the generator's by " << in << " %";
    EXPECT_LE(JointErrorPct(r, name), 9.0f) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, ForearmsAgainstABulkyBellyTest,
    ::testing::Values(BentElbows("bulky_2", 2, 60.0, [](mannequin::Params& p) { p.armAngleDeg = 80.0, p.bulk = 1.8; }),
                      BentElbows("bulky_6", 6, 60.0, [](mannequin::Params& p) { p.armAngleDeg = 80.0, p.bulk = 1.8; }),
                      BentElbows("big_head_4", 4, 60.0,
                                 [](mannequin::Params& p) { p.armAngleDeg = 80.0, p.bulk = 1.8, p.headShare = 0.3; }),
                      BentElbows("neckless_3", 3, 60.0,
                                 [](mannequin::Params& p) { p.armAngleDeg = 80.0, p.bulk = 2.0, p.neckless = true; })),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms hanging 85 degrees down, the elbows bent forward 45 or 60 degrees,
// the upper arm against the trunk's side (plain, bulky, clothed, short
// arms): the arm's sections are the hand's and the forearm's, and the
// straight way from the wrist to the shoulder runs in the open in front of
// the upper arm. The elbow read on it lay in the air, 6 to 8.5 % of the
// height in front of the generator's; it lies back under the shoulder,
// within 5 % (1.5 to 4.5).
class BentArmsAgainstTheTrunkTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(BentArmsAgainstTheTrunkTest, KeepTheElbowsUnderTheShoulders) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 5.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, BentArmsAgainstTheTrunkTest,
    ::testing::Values(
        BentElbows("plain_3_45", 3, 45.0, [](mannequin::Params& p) { p.armAngleDeg = 85.0; }),
        BentElbows("plain_8_45", 8, 45.0, [](mannequin::Params& p) { p.armAngleDeg = 85.0; }),
        BentElbows("clothed_4_45", 4, 45.0,
                   [](mannequin::Params& p) { p.armAngleDeg = 85.0, p.clothing = true, p.bulk = 1.3; }),
        BentElbows("bulky_4_60", 4, 60.0, [](mannequin::Params& p) { p.armAngleDeg = 85.0, p.bulk = 1.5; }),
        BentElbows("short_arms_3_60", 3, 60.0, [](mannequin::Params& p) { p.armAngleDeg = 85.0, p.armScale = 0.8; })),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms hanging 70-85 degrees down against a bulky or an armoured trunk
// (fat, a shell, long hair over the shoulders) or in clothing over a skirt:
// the upper arm lies inside the trunk's outline with its armpit closed, and
// the arm's line, read from the hand's few sections or from sections that
// run on into the trunk, tilted in towards the neck. The shoulder placed on
// it at the shoulders' height lay 5 to 11 % of the height in from the
// generator's, deep in the trunk, and the elbow half way down up to 6 %
// (lines tilted front or back as well, as in 849 and 1786, left the joint
// in front of or behind the trunk, where its depth in went unmeasured).
// Neither joint lies more than 3 % of the height in from the generator's
// (the mannequin's left is +X), and each shoulder no further off than 5 %
// all told.
// (Cases of the arms-down range.)
class ArmsHangingInsideTheTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsHangingInsideTheTrunkTest, KeepTheShouldersAndElbowsOutInTheArms) {
  const RiggedMannequin r =
      RigMannequin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* side : {"L", "R"}) {
    const float out = side[0] == 'L' ? 1.0f : -1.0f;
    for (const char* bone : {"Upperarm", "Forearm"}) {
      const std::string name = std::string("HX_Base_") + side + "_" + bone;
      const Vec3 ours = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position;
      const float in = -100.0f * out * (ours.x - r.ref.at(name).x) / static_cast<float>(r.m.height);
      EXPECT_LE(in, 3.0f) << name << " in from the generator's by " << in << " %";
    }
    const std::string shoulder = std::string("HX_Base_") + side + "_Upperarm";
    EXPECT_LE(JointErrorPct(r, shoulder), 5.0f) << shoulder;
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsHangingInsideTheTrunkTest,
                         ::testing::Values(4u, 61u, 174u, 269u, 849u, 1111u, 1786u, 2394u), CaseName);

// Arms hanging 68-84 degrees down against bulky trunks, under helmets or
// hair, or long ones, whose line came from a hand's few sections or from a
// forearm's line run on up into the trunk: tipped out, it put the shoulder
// out past the body's outline at the shoulders' height (or the chest's side,
// widened there by the arm against it, did); tipped in, deeper inside that
// outline than any upper arm is thick, though not so deep as the reading of
// ArmsHangingInsideTheTrunkTest looks for. The shoulder lay 6 to 17 % of the
// height off across; it lies within 3.5 % of the generator's across (the
// mannequin's left is +X).
// (Cases of the arms-down range, each with the side whose shoulder was off:
// 1104 long arms in hair and armour; 441, 418 long arms on bulky trunks; 768 and 2372 under a
// helmet; 2216 under a helmet in hair cards; 399 with wings.)
struct ShoulderOffCase {
  std::uint32_t sweepCase;
  const char* side;
};

void PrintTo(const ShoulderOffCase& c, std::ostream* os) { *os << c.sweepCase << c.side; }

std::string ShoulderCaseName(const ::testing::TestParamInfo<ShoulderOffCase>& i) {
  return "case_" + std::to_string(i.param.sweepCase) + "_" + i.param.side;
}

// Case `c`'s shoulder on its side: the upper arm's name, how far its joint
// lies out past the generator's across (% of the height; negative: in from
// it) and off it front to back, with the rig read into `r`.
struct ShoulderOff {
  std::string name;
  float out = std::numeric_limits<float>::quiet_NaN(), depth = std::numeric_limits<float>::quiet_NaN();
};

ShoulderOff RigShoulderCase(const ShoulderOffCase& c, RiggedMannequin& r, int vertices = 6000) {
  r = RigMannequin(mannequin::SweepParams(c.sweepCase, vertices, mannequin::SweepRange::MixedArmsDown));
  ShoulderOff off{std::string("HX_Base_") + c.side + "_Upperarm"};
  if (r.status != Status::Ok) return off;
  const float sgn = c.side[0] == 'L' ? 1.0f : -1.0f;
  const Vec3 ours = r.s.joints[static_cast<std::size_t>(r.s.Find(off.name))].position;
  const Vec3 truth = r.ref.at(off.name);
  off.out = 100.0f * sgn * (ours.x - truth.x) / static_cast<float>(r.m.height);
  off.depth = 100.0f * std::fabs(ours.y - truth.y) / static_cast<float>(r.m.height);
  return off;
}

class ShouldersOffTheArmsOutlineTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersOffTheArmsOutlineTest, KeepTheShoulderInsideTheUpperArm) {
  const ShoulderOffCase& c = GetParam();
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(c, r);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(std::fabs(off.out), 3.5f) << off.name << " off the generator's across by " << off.out << " %";
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOffTheArmsOutlineTest,
                         ::testing::Values(ShoulderOffCase{1104, "L"}, ShoulderOffCase{441, "L"},
                                           ShoulderOffCase{441, "R"}, ShoulderOffCase{418, "L"},
                                           ShoulderOffCase{418, "R"}, ShoulderOffCase{768, "R"},
                                           ShoulderOffCase{2372, "R"}, ShoulderOffCase{2216, "L"},
                                           ShoulderOffCase{2216, "R"}, ShoulderOffCase{399, "R"}),
                         ShoulderCaseName);

// Bulky bodies (bulk 1.55-1.66) whose arms hang 82-84 degrees down into the
// trunk's sides: past the hand's tip the level sets go round the whole trunk
// up to the chest and then leap straight onto the sections closing in on the
// torso's root. Every section the upper arm's line was read from is the
// trunk's, and their spread round the root pointed the line front to back or
// level: the arm read level, its shoulder was put at the root's height, 10 %
// of the height under its place. Such an arm hangs down the trunk's side
// (arms-down cases 4042, with a staff, its right arm, and 4870, in clothing
// with a tail, its left one, at 20,000 vertices).
// Rigs case c of a sweep's range (the arms-down one unless told) at 20,000
// vertices and holds the upper arm of c's side within `bound` % of its height.
void ExpectUpperArmWithin(const ShoulderOffCase& c, float bound,
                          mannequin::SweepRange range = mannequin::SweepRange::MixedArmsDown) {
  const std::string upperArm = std::string("HX_Base_") + c.side + "_Upperarm";
  ExpectJointsWithin(mannequin::SweepParams(c.sweepCase, 20000, range), {upperArm.c_str()}, bound);
}

class ArmsTakenInWholeUpToTheRootTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsTakenInWholeUpToTheRootTest, HangDownTheTrunksSide) { ExpectUpperArmWithin(GetParam(), 4.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsTakenInWholeUpToTheRootTest,
                         ::testing::Values(ShoulderOffCase{4042, "R"}, ShoulderOffCase{4870, "L"}), ShoulderCaseName);

// Slender bodies whose arm hangs 78-82 degrees down, lost in the trunk: the
// line from the hand's few sections (the hand turned against the hip, or
// holding a shield) leans 35 to 45 degrees out of the side plane while the
// wrist hangs within a few degrees of the trunk's middle depth. Taken for a
// swing forward, the shoulder came down that line to the trunk's middle
// depth, 9 to 22 % of the height under its place; the arm hangs in the side
// plane and its shoulder lies within 3 % of the generator's.
// (Cases of the arms-down range at 20,000 vertices: 5510 with a shield, its
// left arm; 3801 with a separate head, its right.)
class ArmsLeaningAlongTheTrunksDepthTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsLeaningAlongTheTrunksDepthTest, HangInTheSidePlane) { ExpectUpperArmWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsLeaningAlongTheTrunksDepthTest,
                         ::testing::Values(ShoulderOffCase{5510, "L"}, ShoulderOffCase{3801, "R"}), ShoulderCaseName);

// Arms lowered 50 to 56 degrees whose line tips in with the trunk's flank
// under it: followed on up it meets the shoulders' height at the body's
// middle or across it, and the outline's step along it stopped the shoulder
// 2 to 6 % of the height under its place, near the middle. Such an arm hangs
// from the chest's side at the shoulders' height, at the depth its join
// tells: the hang's slant front to back to the wrist is no swing to step
// back along (a sword's arm on a heavy trunk went 4.9 % behind). (Arms-down
// cases at 20,000 vertices: 6855 holding a shield, its left arm; 1070, a
// heavy body with long legs, its right; 5726, heavy with a sword, its left;
// 2476, armoured in a skirt, its neck read 3.8 % low, keeps its right
// shoulder as near as the neck lets it.)
class ArmsTippedInToTheMiddleTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsTippedInToTheMiddleTest, HangFromTheChestsSide) { ExpectUpperArmWithin(GetParam(), 2.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsTippedInToTheMiddleTest,
                         ::testing::Values(ShoulderOffCase{6855, "L"}, ShoulderOffCase{1070, "R"},
                                           ShoulderOffCase{5726, "L"}),
                         ShoulderCaseName);

// Arms lowered only 41 to 43 degrees, holding a shield or a staff, whose
// line tips in as far, meet the shoulders' height near the middle too; but
// that height is read from the neck, 4 to 6 % high on these bodies, and the
// line's own shoulder lies nearer: hung from the chest's side there, the
// shoulder stood 5 to 6 % of the height over its place. (Mixed cases at
// 20,000 vertices: 13099 with a staff, its right arm; 14188, heavy in
// armour with a shield, its left; 12991, the same, its right.)
class ArmsTippedInLittleLoweredTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsTippedInLittleLoweredTest, KeepTheirLinesShoulder) {
  ExpectUpperArmWithin(GetParam(), 3.5f, mannequin::SweepRange::Mixed);
}

INSTANTIATE_TEST_SUITE_P(Mixed, ArmsTippedInLittleLoweredTest,
                         ::testing::Values(ShoulderOffCase{13099, "R"}, ShoulderOffCase{14188, "L"},
                                           ShoulderOffCase{12991, "R"}),
                         ShoulderCaseName);

TEST(JointBody, AnArmouredArmTippedInUnderALowNeckHangsNearItsShoulder) {
  ExpectUpperArmWithin(ShoulderOffCase{2476, "R"}, 6.5f);
}

// Hunched bodies, a hump sloping from behind the neck down onto the upper
// arms, their arms hanging 62 to 85 degrees: the column's narrowing is read
// up where the hump meets the head, and the shoulders' height read from it
// stood 6 to 10 % of the height over the shoulders, on the hump's slope.
// Down the body's outline on both sides that slope widens to the
// shoulder's top and stands still from there down the arm; the shoulders
// hang just under where it stops. (Arms-down cases at 20,000 vertices:
// 11676, a plain body, its left arm; 893, heavy with long legs, its right;
// 733 in armour with a staff; 5639 heavy with a tail; 12915 in armour;
// 13041 with a separate head.)
class ShouldersUnderAHiddenNeckTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersUnderAHiddenNeckTest, HangWhereTheOutlineStopsWidening) { ExpectUpperArmWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersUnderAHiddenNeckTest,
                         ::testing::Values(ShoulderOffCase{11676, "L"}, ShoulderOffCase{893, "R"},
                                           ShoulderOffCase{733, "L"}, ShoulderOffCase{5639, "R"},
                                           ShoulderOffCase{12915, "R"}, ShoulderOffCase{13041, "L"}),
                         ShoulderCaseName);

// Hair cards hanging round the head past the chin onto the shoulders close
// the column as deep as the hair down to its hem, where the depth halves in
// one slice; a head read widening down into the chest had its chin read
// from that depth, down by the hem, and the shoulders 5.4-6.2 % of the
// height low, the neck 3.8-5.3 %. The shoulders step out sideways from
// under the hair a shoulder's slope over their joints. (Arms-down cases at
// 20,000 vertices: 14437 with a separate head, 1740 hunched in clothing,
// 13333 hunched with a sword, 12633 armoured in mittens, 2476 armoured in a
// skirt.)
class ShouldersOutOfHangingHairTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ShouldersOutOfHangingHairTest, HangUnderWhereTheyStepOutOfTheHair) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_EQ(p.headwear, mannequin::Headwear::HairCards);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_NeckTwist01", "HX_Base_Head"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOutOfHangingHairTest,
                         ::testing::Values(14437u, 1740u, 13333u, 12633u, 2476u), CaseName);

// Big heads under a hat or armour hung from a chin read under the shoulder
// line: the neck's reading stood over the head's joint and was brought down
// under it, but the arms, hanging from the shoulder line read at their join,
// stayed level with that neck or over it, 4.7-8.2 % of the height high.
// They hang a short neck's length under it. (Arms-down cases at 20,000
// vertices: 14051 neckless under a hat in a skirt, its left arm; 11288 under
// a pointed hat in a skirt, its right; 14372 neckless and armoured, its
// right.)
class ShouldersUnderANeckBroughtDownTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersUnderANeckBroughtDownTest, HangUnderTheNeck) { ExpectUpperArmWithin(GetParam(), 4.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersUnderANeckBroughtDownTest,
                         ::testing::Values(ShoulderOffCase{14051, "L"}, ShoulderOffCase{11288, "R"},
                                           ShoulderOffCase{14372, "R"}),
                         ShoulderCaseName);

// A small neckless head under a pointed hat, on a trunk that the arms lost
// down its sides widen slowly from the head's foot to the hips: the width
// first doubles the neck's 0.27 of the height under it, by the hips, and a
// recess of the belly there was read as a throat. The neck and the
// shoulders sat there, 20 % of the height low. The shoulders lie where the
// column first grows half as wide again as the neck. (Arms-down case 11796,
// with wings.)
TEST(JointBody, ArmsLostDownASlowlyWideningTrunkLeaveTheShouldersUnderTheHead) {
  const mannequin::Params p = mannequin::SweepParams(11796, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.neckless);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_NeckTwist01", "HX_Base_Head"}, 3.0f);
}

// A pointed hat's slender cone on a very coarse surface (521 vertices): a
// voxel's step in its side, 0.03 of the height across, was taken for a brim
// with the head under it, and the head itself for the neckless column's
// widening into the shoulders. The neck and the shoulders sat in the head,
// 12-14 % of the height high. No head is so narrow. (Arms-down case 14959,
// hunched, with a separate head.)
TEST(JointBody, AStepInASlenderConeIsNoBrim) {
  const mannequin::Params p = mannequin::SweepParams(14959, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_EQ(p.headwear, mannequin::Headwear::PointedHat);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_NeckTwist01"}, 3.0f);
}

// Arms hanging 74-82 degrees down and swung forward at the shoulder, on a
// bulky body in a skirt or an armoured one with a tail: their sections join
// the trunk low, a quarter of the way up or less, and the upper arm above
// that join lies right on their line's swing. The trunk's flesh bent the
// last stretch before the join, or the runs of the arm's halves read as an
// elbow bent forward, and the shoulder kept the join's depth, 4.5 to 8 % of
// the height in front of the generator's. Each such shoulder lies within
// 3 % of the generator's. (Cases of the arms-down range at 20,000 vertices:
// 5208 bulky in a skirt, both arms; 4104 armoured, low-poly, with a tail, its
// right.)
class ArmsSwungForwardFromALowJoinTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsSwungForwardFromALowJoinTest, StepTheShoulderBackAlongTheLine) { ExpectUpperArmWithin(GetParam(), 3.0f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsSwungForwardFromALowJoinTest,
                         ::testing::Values(ShoulderOffCase{5208, "L"}, ShoulderOffCase{5208, "R"},
                                           ShoulderOffCase{4104, "R"}),
                         ShoulderCaseName);

// Arms hanging 66 to 79 degrees down and swung forward whole (9 to 18
// degrees) whose sections join the trunk by the hand or the forearm, against
// a skirt, pouches or the hip: the line of those few sections leans less
// than the upper arm does, and stepped back along it from the join the
// shoulder stayed 5 to 8 % of the height in front of the generator's. The
// upper arm above the join shows its own slant; each shoulder lies within 2 %
// of the generator's front to back. (Cases of the arms-down range at 20,000
// vertices: 935 with mittens and a sword in a skirt, both arms; 13812
// hunched in armour with pouches and a skirt, its left; 1142 bulky in a
// skirt, its right; 14359 in a skirt with a shield, its left; 2025 a little
// bulky in a skirt, its left.)
class ArmsSwungForwardOverALeanerLineTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsSwungForwardOverALeanerLineTest, FollowTheUpperArmsOwnSlant) {
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(GetParam(), r, 20000);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(off.depth, 2.0f) << off.name << " off the generator's front to back by " << off.depth << " %";
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsSwungForwardOverALeanerLineTest,
                         ::testing::Values(ShoulderOffCase{935, "L"}, ShoulderOffCase{935, "R"},
                                           ShoulderOffCase{13812, "L"}, ShoulderOffCase{1142, "R"},
                                           ShoulderOffCase{14359, "L"}, ShoulderOffCase{2025, "L"}),
                         ShoulderCaseName);

// Arms hanging 67 to 77 degrees down and swung a little forward (7 to 11
// degrees), on a bulky hunched body, a hunched one in clothing or a neckless
// one with a sword: the step back along the arm's line from its join with
// the trunk carried the shoulder past the middle of the trunk's depth, 2.5
// to 7.5 % of the height behind the generator's, while the wrist hung too
// little ahead to bring it back. Each lies within 2.5 % of the generator's.
// (Cases of the arms-down range: 13614 both arms, 13927 its left, 13888 its
// right.)
class ArmsSteppedBackPastTheTrunksMiddleTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsSteppedBackPastTheTrunksMiddleTest, ComeBackOntoTheMiddle) { ExpectUpperArmWithin(GetParam(), 2.5f); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ArmsSteppedBackPastTheTrunksMiddleTest,
                         ::testing::Values(ShoulderOffCase{13614, "L"}, ShoulderOffCase{13614, "R"},
                                           ShoulderOffCase{13927, "L"}, ShoulderOffCase{13888, "R"}),
                         ShoulderCaseName);

// Arms swung forward whole 25 to 45 degrees at the shoulder (level, or
// lowered about 50 degrees, over a skirt): the upper arm's middle front to
// back runs back towards the trunk as steeply as the arm's line, but the
// level sets bend where they meet the trunk's flesh, the step back along the
// line was not taken, and the shoulder kept the join's depth, 5.5 to 6.5 %
// of the height forward. Each lies within 3 % of the generator's. (Cases of
// the mixed range at 20,000 vertices: 3366 with its arms level, 5545
// lowered with a staff.)
class ArmsSwungForwardWholeTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ArmsSwungForwardWholeTest, StepTheShoulderBackOntoTheUpperArm) {
  ExpectUpperArmWithin(GetParam(), 3.0f, mannequin::SweepRange::Mixed);
}

INSTANTIATE_TEST_SUITE_P(Mixed, ArmsSwungForwardWholeTest,
                         ::testing::Values(ShoulderOffCase{3366, "L"}, ShoulderOffCase{3366, "R"},
                                           ShoulderOffCase{5545, "L"}, ShoulderOffCase{5545, "R"}),
                         ShoulderCaseName);

// A long-armed body in clothing, a skirt and wings, its arms hanging 81
// degrees down: the arm's sections join the trunk by the hand, whose tilt
// made its line lean 25 degrees forward. The upper arm above that join,
// which tells a swing from a tilt, was looked for out past the arm, where
// the chest's side read wide; none was found, the swing stood, and the step
// back along the line put the left shoulder 20 % of the height behind the
// generator's, in the wings. The upper arm is the first solid in from
// there; the shoulder lies within 4 % of the generator's front to back.
// (Case 5039 of the arms-down range at 20,000 vertices.)
TEST(JointBody, AnArmJoinedByTheHandUnderAWideChestKeepsItsShoulderOutOfTheWings) {
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(ShoulderOffCase{5039, "L"}, r, 20000);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(off.depth, 4.0f) << off.name << " off the generator's front to back by " << off.depth << " %";
}

// Legs whose narrowest section near the knee's share of the leg is the
// lowest one the search looks at: the leg tapers on down from a full knee to
// a slender shin (under a skirt, in armour, a low-poly tube). Taken for the
// narrowing over the knee, it put the knee 4 to 5 % of the height low; both
// knees lie within 2.5 % of the generator's. (Cases of the mixed range: 1351
// and 5123 in skirts, 5123 at 1,700 vertices, 1308 a little bulky, 4690 in
// armour at 1,600 vertices.)
class KneesOverATaperingShinTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(KneesOverATaperingShinTest, StandAtTheKnee) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Calf", "HX_Base_R_Calf"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, KneesOverATaperingShinTest, ::testing::Values(1351u, 1308u, 5123u, 4690u), CaseName);

// Legs pressed together from the thighs down (armour, bulk, clothing over
// both) with the knees bent forward: no section of either leg is seen near
// the knee, only the part across the centre line that holds both, and on the
// straight line from the hip to the ankle the knees stood 3.5 to 6 % of the
// height behind the generator's. Both knees lie within 2.5 % of it. (Cases
// of the mixed range: 7360 and 7503 in armour, 592, 1615, 3878 and 4382.)
class KneesOfLegsPressedTogetherTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(KneesOfLegsPressedTogetherTest, StandInTheBentKnee) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Calf", "HX_Base_R_Calf"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, KneesOfLegsPressedTogetherTest,
                         ::testing::Values(7360u, 7503u, 592u, 1615u, 3878u, 4382u), CaseName);

// Fingers, a hand or a sword's blade hanging in front of the knee and joined
// to it by the solid there deepen the knee's sections forward from one
// section to the next, with no hand's path through the leg: the knee's front
// was theirs, and the knee stood 3 to 7 % of the height in front of its
// place. (Cases of the arms-down range: 5548 bulky with its fingertips at
// the knees; 6928 and 2653; 6404; 7363 in clothing with long arms and a
// sword.) Long arms hanging a little forward lay the whole hand over the
// knee's front, its fingers' ends by the knee, and draw the leg's line
// forward with them: the knee stood 4.4 to 7.8 % in front (3498 low-poly
// armour, 5855 in clothing, 2736, 3265, 7362 and 11687, arms 1.4 to 1.6
// times as long).
struct KneeCase {
  std::uint32_t index;
  float bound;  // % of the height, both knees
};

class KneesBehindWhatHangsInFrontTest : public ::testing::TestWithParam<KneeCase> {};

TEST_P(KneesBehindWhatHangsInFrontTest, StandInTheLeg) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam().index, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Calf", "HX_Base_R_Calf"}, GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, KneesBehindWhatHangsInFrontTest,
                         ::testing::Values(KneeCase{5548, 2.5f}, KneeCase{6928, 2.5f}, KneeCase{2653, 3.0f},
                                           KneeCase{6404, 3.0f}, KneeCase{7363, 3.5f}, KneeCase{3498, 3.0f},
                                           KneeCase{5855, 3.0f}, KneeCase{2736, 3.0f}, KneeCase{3265, 3.0f},
                                           KneeCase{7362, 3.0f}, KneeCase{11687, 3.0f}),
                         [](const ::testing::TestParamInfo<KneeCase>& i) {
                           return "case_" + std::to_string(i.param.index);
                         });

// A long arm's hand hanging beside the shin, joined to the leg's sections
// there, deepens them by half and more: taken for the shell of a robot's
// shin, bigger than the thigh, it put the knee at the first section down
// to the shell's size, 7 % of the height low (arms-down 4340, arms 1.13
// times as long under a head a third of the height, striding 25 degrees).
// A hand is no part of a shin's shell.
TEST(KneesBesideAHandTest, AHandJoinedToTheShinIsNoShell) {
  ExpectJointsWithin(mannequin::SweepParams(4340, 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Calf", "HX_Base_R_Calf"}, 2.0f);
}

// The feet of a stride under heavy calves: the shin slants back up to the
// knee over the front foot and forward over the foot set back, and the calf
// draws the shin's sections with it, so that their line reached the ankle's
// height behind the heel or on over the toes (the ankles 4 to 6.5 % of the
// height off). The ankle stands over the back of the foot, in from the
// heel. (Bulky bodies of the arms-down range, legs 19 to 20 degrees apart:
// 4595, 12226, 3399 and 3784, in armour.)
class AnklesOfAStrideTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(AnklesOfAStrideTest, StandOverTheFeet) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_Foot", "HX_Base_R_Foot"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, AnklesOfAStrideTest, ::testing::Values(4595u, 12226u, 3399u, 3784u), CaseName);

// Thighs pressed together that read nearly as deep as the trunk just over
// the crotch (0.7 of it and more): armour's thigh shells under a short
// skirt, thick calves and heavy thighs in a stride taken whole. Their depth,
// drawn over the crotch raised where the solid between them grows as deep
// as a thigh, put the hips 3.5 to 7 % of the height high and the thigh
// lines drawn up to them in towards the centre line. (Cases of the mixed
// range: 535, 613, 1457 and 1092 armour under a skirt; 1195, 4837 and 8176
// bulky in a stride; of the arms-down range: 3079 bulky in a stride, 3064
// armour with a shield.)
struct ThighsDeepAsTheTrunkCase {
  std::uint32_t index;
  bool armsDown;
  float bound;  // % of the height, both thighs
};

void PrintTo(const ThighsDeepAsTheTrunkCase& c, std::ostream* os) { *os << c.index; }

class ThighsDeepAsTheTrunkTest : public ::testing::TestWithParam<ThighsDeepAsTheTrunkCase> {};

TEST_P(ThighsDeepAsTheTrunkTest, HangTheHipsOverTheCrotch) {
  const ThighsDeepAsTheTrunkCase& c = GetParam();
  ExpectJointsWithin(mannequin::SweepParams(c.index, 20000,
                                            c.armsDown ? mannequin::SweepRange::MixedArmsDown
                                                       : mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, ThighsDeepAsTheTrunkTest,
    ::testing::Values(ThighsDeepAsTheTrunkCase{535, false, 2.5f}, ThighsDeepAsTheTrunkCase{613, false, 2.5f},
                      ThighsDeepAsTheTrunkCase{1457, false, 2.5f}, ThighsDeepAsTheTrunkCase{1092, false, 2.0f},
                      ThighsDeepAsTheTrunkCase{1195, false, 4.5f}, ThighsDeepAsTheTrunkCase{4837, false, 4.0f},
                      ThighsDeepAsTheTrunkCase{8176, false, 4.0f}, ThighsDeepAsTheTrunkCase{3079, true, 3.0f},
                      ThighsDeepAsTheTrunkCase{3064, true, 3.0f}),
    [](const ::testing::TestParamInfo<ThighsDeepAsTheTrunkCase>& i) {
      return (i.param.armsDown ? "arms_down_" : "case_") + std::to_string(i.param.index);
    });

// Thighs pressed together from the knees or the crotch up (very bulky
// bodies, armour's thigh shells, the feet together) go on pinching the
// section between two round thighs well over where they are seen to join;
// read from that join, the thighs' depth capped by the trunk's, the hips
// stood 6 to 13 % of the height low. They stand a little under where the
// section stops pinching. (Cases of the mixed range: 12244 armour with the
// feet together, 5582 bulky low-poly armour; of the arms-down range: 3299,
// 1845 and 6439, bulky, two in armour.)
class ThighsPinchingOverTheJoinTest : public ::testing::TestWithParam<ThighsDeepAsTheTrunkCase> {};

TEST_P(ThighsPinchingOverTheJoinTest, HangTheHipsUnderWhereThePinchEnds) {
  const ThighsDeepAsTheTrunkCase& c = GetParam();
  ExpectJointsWithin(mannequin::SweepParams(c.index, 20000,
                                            c.armsDown ? mannequin::SweepRange::MixedArmsDown
                                                       : mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, ThighsPinchingOverTheJoinTest,
    ::testing::Values(ThighsDeepAsTheTrunkCase{12244, false, 3.5f}, ThighsDeepAsTheTrunkCase{5582, false, 2.5f},
                      ThighsDeepAsTheTrunkCase{3299, true, 4.0f}, ThighsDeepAsTheTrunkCase{1845, true, 4.0f},
                      ThighsDeepAsTheTrunkCase{6439, true, 3.0f}),
    [](const ::testing::TestParamInfo<ThighsDeepAsTheTrunkCase>& i) {
      return (i.param.armsDown ? "arms_down_" : "case_") + std::to_string(i.param.index);
    });

// Heavy or armoured legs pressed together from the knees up under a tail:
// the notch the tail's root leaves in the buttocks once it is cut keeps the
// section pinching up the back well over the thigh heads, and raised to
// where it stops, the hips stood 5 to 10 % of the height high. Read from the
// crotch by the thighs' depth, they stand within a few % of the true hips.
// (Cases of the arms-down range: 5902 heavy, 7520 and 1107 in armour, 4362
// heavy in a skirt.)
struct HipsOverATailCase {
  std::uint32_t index;
  float bound;  // % of the height, the hips and both thighs
};

void PrintTo(const HipsOverATailCase& c, std::ostream* os) { *os << c.index; }

class ThighsPressedUnderATailTest : public ::testing::TestWithParam<HipsOverATailCase> {};

TEST_P(ThighsPressedUnderATailTest, HangTheHipsOverTheCrotchNotWhereThePinchEnds) {
  ExpectArmsDownHipsWithin(GetParam().index, 20000, GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThighsPressedUnderATailTest,
                         ::testing::Values(HipsOverATailCase{5902, 3.0f}, HipsOverATailCase{7520, 4.0f},
                                           HipsOverATailCase{1107, 4.5f}, HipsOverATailCase{4362, 3.0f}),
                         [](const ::testing::TestParamInfo<HipsOverATailCase>& i) {
                           return "case_" + std::to_string(i.param.index);
                         });

// Slender arms lowered 36 to 57 degrees from under a big head (a quarter of
// the height and more): followed in along the arm's line, the top outline
// climbs the shoulder's slope with no cap and first steps up at the side of
// the neck or the head's jaw, 0.06 to 0.07 of the height from the body's
// middle and 0.07 to 0.1 over the shoulders' height. Bounded by that step,
// one side's shoulder stood 7 to 8 % of the height high, in at the neck.
// It lies within 3 % of the generator's. (Cases of the mixed range with the
// side that stood high: 1176 with a stride, 8104 in armour with a staff,
// 7852 low-poly with long arms, a skirt and a tail.)
class ShouldersUnderAStepByTheNeckTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersUnderAStepByTheNeckTest, StayOnTheShoulder) {
  ExpectUpperArmWithin(GetParam(), 3.0f, mannequin::SweepRange::Mixed);
}

INSTANTIATE_TEST_SUITE_P(Mixed, ShouldersUnderAStepByTheNeckTest,
                         ::testing::Values(ShoulderOffCase{1176, "R"}, ShoulderOffCase{8104, "L"},
                                           ShoulderOffCase{7852, "R"}),
                         ShoulderCaseName);

// Arms lowered 31 to 52 degrees (bare, on a bulky trunk, in armour):
// followed in along the arm's line, the top outline steps up 0.07 of the
// height from the body's middle, at a plate's edge or the neck's side, well
// in from the chest's side, but only 0.03 to 0.05 of the height over the
// shoulders' height (higher, a step by the neck was the head's already).
// Bounded by that step, one side's shoulder stood 4 to 7 % of the height
// high and in at the neck; it lies within 3 % of the generator's. (Cases of
// the mixed range at 20,000 vertices with the side that stood in: 7160 in
// armour and a skirt, its left; 11833 in armour with a staff, its right;
// 4718 long-armed, its left; 4655 bulky and long-armed, its right; 7089 with
// a separate head, its left.)
class ShouldersUnderAStepInFromTheChestTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersUnderAStepInFromTheChestTest, StayOnTheShoulder) {
  ExpectUpperArmWithin(GetParam(), 3.0f, mannequin::SweepRange::Mixed);
}

INSTANTIATE_TEST_SUITE_P(Mixed, ShouldersUnderAStepInFromTheChestTest,
                         ::testing::Values(ShoulderOffCase{7160, "L"}, ShoulderOffCase{11833, "R"},
                                           ShoulderOffCase{4718, "L"}, ShoulderOffCase{4655, "R"},
                                           ShoulderOffCase{7089, "L"}),
                         ShoulderCaseName);

// Bulky bodies (bulk 1.9-2.0) with their arms lowered 13 to 34 degrees: the
// upper arm's underside meets the trunk's side near the join, and the chords
// square to the arm through its sections there run on down the trunk's flank
// half as long again as the arm's own. Their middles pulled the line's inner
// end down and laid it nearly level, and the shoulder stood 5 to 6 % of the
// height under the generator's; it lies within 3 %. (Cases of the mixed
// range with the side that stood low: 2510 clothed, low-poly, its right;
// 7849 with a staff, its left; 7608 with a sword, its left; 7361 its right.)
class BulkyArmsLoweredAgainstTheFlankTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(BulkyArmsLoweredAgainstTheFlankTest, KeepTheShoulderUpOnTheArmsLine) {
  ExpectUpperArmWithin(GetParam(), 3.0f, mannequin::SweepRange::Mixed);
}

INSTANTIATE_TEST_SUITE_P(Mixed, BulkyArmsLoweredAgainstTheFlankTest,
                         ::testing::Values(ShoulderOffCase{2510, "R"}, ShoulderOffCase{7849, "L"},
                                           ShoulderOffCase{7608, "L"}, ShoulderOffCase{7361, "R"}),
                         ShoulderCaseName);

// A slender body (bulk 1.0, a skirt, a sword) with its arms hanging 77
// degrees down: the upper arm is thicker at the join than further down, its
// top chords half as long again as the rest but short of a tenth of the
// height. They are the arm's own; left out as if they ran down the trunk's
// flank, the arm's line tipped forward and in and the right shoulder stood
// 3.3 % of the height off; it lies within 1.5 %, as the left one does.
// (Case 5892 of the arms-down range.)
TEST(SlenderArmHangingSteeply, KeepsTheChordsAtItsThickTop) {
  ExpectUpperArmWithin(ShoulderOffCase{5892, "R"}, 1.5f);
}

// A low-poly body (912 vertices) in a skirt, its arms hanging 85 degrees:
// the right arm is lost in the trunk and its line, read from its outer side,
// leans 19 degrees in and 17 back. Followed up to the shoulders' height it
// put the shoulder by the neck, 9.5 % of the height in from its place; read
// as a shoulder deep inside the body's outline, it lies within 3 %, as the
// left one does. (Case 12310 of the arms-down range.)
TEST(LostArmHangingOnALowPolyTrunk, KeepsItsShoulderOffTheNeck) {
  ExpectUpperArmWithin(ShoulderOffCase{12310, "R"}, 3.0f);
}

// Slender bodies (bulk 1.0-1.3) with their arms hanging 72 to 81 degrees
// down beside the trunk: the line through the arm's own sections tips in,
// 15 to 20 degrees off the upright, and followed up to the shoulders' height
// it put the shoulder half way to the neck, 5.5 to 8 % of the height in
// from its place. The shoulder lies no nearer the middle than a third of
// the outline's distance plus 0.045 of the height, within 3 % of its place.
// (Cases of the arms-down range: 881 with a separate head, its left; 1070,
// its right; 1877, its left.)
class SlenderArmsHangingBesideTheTrunkTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(SlenderArmsHangingBesideTheTrunkTest, KeepTheShoulderOutUnderTheOutline) {
  ExpectUpperArmWithin(GetParam(), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, SlenderArmsHangingBesideTheTrunkTest,
                         ::testing::Values(ShoulderOffCase{881, "L"}, ShoulderOffCase{1070, "R"},
                                           ShoulderOffCase{1877, "L"}),
                         ShoulderCaseName);

// A bulky body (bulk 2.0) in armour and a skirt, holding a staff, its arms
// lowered 51 degrees: the wrists reach out from the middle about as far as
// they hang under the shoulders' height, where neither the share of the
// outline that bounds hanging arms nor the share of the reach that bounds
// lowered ones held the joint, and the right shoulder stood 8.5 % of the
// height out (9.5 % off in all, with the neck's reading 4.4 % high); it lies
// within 6.5 %. (Case 7696 of the mixed range.)
TEST(BulkyArmsLoweredHalfWayDown, KeepTheShoulderUnderTheOutline) {
  ExpectUpperArmWithin(ShoulderOffCase{7696, "R"}, 6.5f, mannequin::SweepRange::Mixed);
}

// Arms hanging 70-85 degrees down from bulky trunks (fat, armour, a skirt
// or clothing over a heavy build): the line read from the arm's own
// sections or its outer side comes up the outside of the flesh or the shell
// round the shoulder, and put the joint just inside the body's outline at
// the shoulders' height, 4 to 9.5 % of the height out past the generator's.
// Each such shoulder lies within 2.5 % of the generator's out from the body's
// middle (the mannequin's left is +X), and within 4 % all told.
// (Cases of the arms-down range, each with the side that lay out: 429 an
// armoured heavy body with long legs; 1953 and 2190 armoured, both sides;
// 266 in a skirt; 731 clothed; 2039 with a staff; 68 and 106 very bulky.)
class ShouldersOutPastBulkyArmsTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersOutPastBulkyArmsTest, KeepTheShoulderInUnderTheFlesh) {
  const ShoulderOffCase& c = GetParam();
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(c, r);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(off.out, 2.5f) << off.name << " out past the generator's by " << off.out << " %";
  EXPECT_LE(JointErrorPct(r, off.name), 4.0f) << off.name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOutPastBulkyArmsTest,
                         ::testing::Values(ShoulderOffCase{429, "R"}, ShoulderOffCase{1953, "L"},
                                           ShoulderOffCase{1953, "R"}, ShoulderOffCase{2190, "L"},
                                           ShoulderOffCase{2190, "R"}, ShoulderOffCase{266, "R"},
                                           ShoulderOffCase{731, "L"}, ShoulderOffCase{2039, "L"},
                                           ShoulderOffCase{68, "L"}, ShoulderOffCase{106, "L"}),
                         ShoulderCaseName);

// Arms hanging 73-82 degrees down, lost in slender or middling trunks
// (bulk 1 to 1.53) with no line read from their outer side: the line from
// the hand's few sections tipped in with the hand and left the joint 0.07
// to 0.1 of the height inside the body's outline at the shoulders' height,
// 3.6 to 6.6 % of the height in from the generator's. Each such shoulder
// lies no more than 2 % in from the generator's, and within 3 % all told.
// (Cases of the arms-down range at 20,000 vertices, each with the side that
// lay in: 4876 clothed and neckless under a pointed hat, low in vertices,
// both sides; 2463 with a separate head in hair cards, both sides; 3682 very
// slender in hair, low in vertices; 500 bulky in a skirt with long arms;
// 3436 slender under a hat.)
class LostArmsTippedInByTheHandTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(LostArmsTippedInByTheHandTest, HangNoNearerTheMiddleThanTheTrunksOutlineTells) {
  const ShoulderOffCase& c = GetParam();
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(c, r, 20000);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_GE(off.out, -2.0f) << off.name << " in from the generator's by " << -off.out << " %";
  EXPECT_LE(JointErrorPct(r, off.name), 3.0f) << off.name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, LostArmsTippedInByTheHandTest,
                         ::testing::Values(ShoulderOffCase{4876, "L"}, ShoulderOffCase{4876, "R"},
                                           ShoulderOffCase{2463, "L"}, ShoulderOffCase{2463, "R"},
                                           ShoulderOffCase{3682, "R"}, ShoulderOffCase{500, "R"},
                                           ShoulderOffCase{3436, "L"}),
                         ShoulderCaseName);

// Arms hanging 72-85 degrees down the sides of trunks whose outline at the
// shoulders' height lies as far out on both sides: one side's line, read
// from a few sections of the hand or from sections that run on into the
// trunk, tipped in and left its shoulder 4.4 to 5.5 % of the height in from
// the generator's, 0.08 to 0.1 of the height inside the outline, while the
// other side's lay 0.04 to 0.05 inside it and within 1 % of its place. Each
// such shoulder lies no more than 1.5 % in from the generator's, and within
// 3 % all told. (Cases of the arms-down range, each with the side that lay
// in: 2715 with a sword, 1802 in a skirt, 3296 very bulky with a shield,
// 4025 short and bulky, 2223 with wings, 4934 clothed.)
class ShouldersDeeperThanTheirMirrorTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersDeeperThanTheirMirrorTest, TakeTheOtherSidesDepthIn) {
  const ShoulderOffCase& c = GetParam();
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(c, r);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_GE(off.out, -1.5f) << off.name << " in from the generator's by " << -off.out << " %";
  EXPECT_LE(JointErrorPct(r, off.name), 3.0f) << off.name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersDeeperThanTheirMirrorTest,
                         ::testing::Values(ShoulderOffCase{2715, "L"}, ShoulderOffCase{1802, "L"},
                                           ShoulderOffCase{3296, "L"}, ShoulderOffCase{4025, "R"},
                                           ShoulderOffCase{2223, "R"}, ShoulderOffCase{4934, "L"}),
                         ShoulderCaseName);

// The case's shoulder lies within 1.5 % of the generator's front to back,
// and within 4 % all told.
void ExpectShoulderOnItsDepth(const ShoulderOffCase& c) {
  RiggedMannequin r;
  const ShoulderOff off = RigShoulderCase(c, r);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(off.depth, 1.5f) << off.name << " off the generator's front to back by " << off.depth << " %";
  EXPECT_LE(JointErrorPct(r, off.name), 4.0f) << off.name;
}

// Long arms hanging 80-84 degrees down from bulky or armoured trunks, their
// hands well in front of the trunk (swung forward, or held off a belly or a
// skirt): their own sections join the trunk down by the wrist, and the line
// read from them crossed the body's middle, ran out of its box or, deep
// inside the trunk, leaned far along its depth. The arm was then hung from
// the shoulder's place at the wrist's depth, or took the depth of its join
// by the wrist: the shoulder lay 6 to 12 % of the height in front of the
// generator's (the elbow half as far). Each such shoulder lies within 1.5 %
// of the generator's front to back, and within 4 % all told.
// (Cases of the arms-down range, each with the side that lay forward: 875
// long arms swung forward in armour and a skirt, its left line deep inside
// and its right across the middle; 560 long arms on a bulky armoured trunk;
// 418 long arms on a bulky trunk; 915 armoured; 441 in a skirt.)
// A guard: an armoured body with a tube of hair down its back (case 61,
// both sides) whose deep lines join the trunk in a section as deep as the
// trunk keeps that section's depth; the column at the shoulders' height
// takes in the hair, and its middle lay 4 to 4.5 % behind the shoulders.
class ShouldersOfArmsJoinedByTheWristTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersOfArmsJoinedByTheWristTest, KeepTheShoulderInTheTrunksDepth) {
  ExpectShoulderOnItsDepth(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOfArmsJoinedByTheWristTest,
                         ::testing::Values(ShoulderOffCase{875, "L"}, ShoulderOffCase{875, "R"},
                                           ShoulderOffCase{560, "L"}, ShoulderOffCase{560, "R"},
                                           ShoulderOffCase{418, "L"}, ShoulderOffCase{915, "L"},
                                           ShoulderOffCase{441, "L"}, ShoulderOffCase{61, "L"},
                                           ShoulderOffCase{61, "R"}),
                         ShoulderCaseName);

// Arms hanging 76-84 degrees down whose level sets leave them for the trunk
// right behind the wrist (lost arms), their joints placed front to back by
// the hand's depth or by the line of its few sections: swung forward 8 to
// 18 degrees, the shoulder kept the hand's depth and lay 4.5 to 10.5 % of
// the height in front of the generator's; under hair and a hump on the back
// it was pulled 6 % behind it. Each such shoulder lies within 1.5 % of the
// generator's front to back, and within 4 % all told.
// (Cases of the arms-down range, each with the side that lay off: 6965
// low-poly under a hat; 3098 clothed in a skirt with wings, both sides; 3002
// armoured with a staff; 2613 and 1139 bulky and hunched; 5202 hunched and
// armoured in hair; 2753 hunched in a helmet, hair and wings, behind on
// both sides.)
class ShouldersOfLostArmsTest : public ::testing::TestWithParam<ShoulderOffCase> {};

TEST_P(ShouldersOfLostArmsTest, TakeTheUpperArmsDepth) {
  ExpectShoulderOnItsDepth(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersOfLostArmsTest,
                         ::testing::Values(ShoulderOffCase{6965, "L"}, ShoulderOffCase{3098, "L"},
                                           ShoulderOffCase{3098, "R"}, ShoulderOffCase{3002, "L"},
                                           ShoulderOffCase{2613, "L"}, ShoulderOffCase{1139, "R"},
                                           ShoulderOffCase{5202, "L"}, ShoulderOffCase{2753, "L"},
                                           ShoulderOffCase{2753, "R"}),
                         ShoulderCaseName);

// Steeply hanging arms whose line placed the shoulder far off its height.
// A slender arm under a big head in a helmet (arms-down case 649, 78
// degrees down, at 20,000 vertices): the top outline of its line, followed
// up the arm, met no cap and first stepped up at the helmet's side a fifth
// of the height above the shoulders, and bounded the joint there (the left
// shoulder 21.7 % of the height high). A heavy short body with its hands
// hanging against the hips (case 206, 82 degrees down, low-poly): the
// sections of its right arm run on into the trunk, lie along its depth, and
// their line leans forward nearly level from a wrist at the trunk's middle
// depth; taken for an arm swung far forward, it put the shoulder down by
// the wrist (12.3 % off). Both shoulders lie within 5 % of the generator's.
// A guard: under a big head whose neck is read a few hundredths of the
// height low (case 1184), the cap's step over that neck's base is still the
// shoulder's (bounded by the neck's base, the shoulders lay 6.5 % low).
class ShouldersOfSteepArmsOffTheirHeightTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ShouldersOfSteepArmsOffTheirHeightTest, KeepTheShouldersAtTheirHeight) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, ShouldersOfSteepArmsOffTheirHeightTest,
    ::testing::Values(
        NamedBody{"helmet_case_649", mannequin::SweepParams(649, 20000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"heavy_case_206", mannequin::SweepParams(206, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"big_head_case_1184", mannequin::SweepParams(1184, 20000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms lowered only 51 degrees from a bulky armoured trunk under a pointed
// hat keep their shoulders where the arm's line puts them: the row through
// such a joint crosses the gap between the shoulder's plate and the chest,
// and moved into that row's outline the shoulders went 4 to 5 % of the
// height further in (mixed case 5767: 11.3 / 10.5 %, 7.3 / 5.8 as read).
TEST(JointBody, ArmsLoweredHalfWayKeepTheirShouldersOnTheArmsLine) {
  ExpectJointsWithin(mannequin::SweepParams(5767, 6000, mannequin::SweepRange::Mixed),
                     {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 8.0f);
}

// Hands hanging low with the arms 67-76 degrees down, taken for the wrong
// thing. Long arms under a big neckless head in a hat hang the hands by the
// shins, where they stand out faintly: the hat's brim or its crown's corner
// was taken for the hands instead, and the arms reached up into the head
// (hands 60-67 % of the height off). A heavy body in a short straight skirt
// spreads the fingers out past the skirt's flare: the hem's corners, out
// beside the feet, were taken for the hands (hands about 40 % off). Long
// arms hanging by a very bulky body's thighs (case 11221, with a tail):
// one hand stands out at the end of its arm, the other sinks in its thigh,
// and the elbows' bulges, mirror images of each other, were taken for twin
// hands, the sunk one put at the elbow (20 % off). Each rigs with its
// hands at the ends of its arms.
struct HandsTakenAmissCase {
  const char* name;
  mannequin::Params params;
  float bound;  // on each hand, % of the height
};

void PrintTo(const HandsTakenAmissCase& c, std::ostream* os) { *os << c.name; }

mannequin::Params HatOverBigHead(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.proportions = 0.79;
  p.armAngleDeg = 75.6;
  p.legSpreadDeg = 19.5;
  p.headShare = 0.3;
  p.bulk = 1.08;
  p.armScale = 1.34;
  p.neckless = true;
  p.fingersLeft = p.fingersRight = 4;
  p.clothing = true;
  p.headwear = mannequin::Headwear::Hat;
  p.separateHead = true;
  p.targetVertices = 6000;
  return p;
}

mannequin::Params HeavyInAShortSkirt(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.proportions = 1.14;
  p.armAngleDeg = 67.4;
  p.legSpreadDeg = 2.9;
  p.bulk = 1.84;
  p.calf = 1.05;
  p.fingersLeft = p.fingersRight = 4;
  p.skirt = true;
  p.skirtFlare = 0.12;
  p.skirtHem = 0.083;
  p.targetVertices = 924;
  return p;
}

class HandsTakenAmissTest : public ::testing::TestWithParam<HandsTakenAmissCase> {};

TEST_P(HandsTakenAmissTest, HandsAtTheEndsOfTheArms) {
  const HandsTakenAmissCase& c = GetParam();
  const RiggedMannequin r = RigMannequin(c.params);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), c.bound) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, HandsTakenAmissTest,
    ::testing::Values(
        HandsTakenAmissCase{"hat_case_919", mannequin::SweepParams(919, 6000, mannequin::SweepRange::MixedArmsDown), 12.0f},
        HandsTakenAmissCase{"hat_seed_3", HatOverBigHead(3), 12.0f},
        HandsTakenAmissCase{"hat_seed_13", HatOverBigHead(13), 12.0f},
        HandsTakenAmissCase{"skirt_case_994", mannequin::SweepParams(994, 6000, mannequin::SweepRange::MixedArmsDown), 6.0f},
        HandsTakenAmissCase{"skirt_seed_4", HeavyInAShortSkirt(4), 6.0f},
        HandsTakenAmissCase{"hand_sunk_in_a_thigh_case_11221",
                            mannequin::SweepParams(11221, 6000, mannequin::SweepRange::MixedArmsDown), 6.0f}),
    [](const ::testing::TestParamInfo<HandsTakenAmissCase>& i) { return std::string(i.param.name); });

// Thin fingers at the ends of the arms, a sheet as thin as a hat's brim, as
// high over the floor and no farther from the torso along the body than the
// top of the head, are no brim's corners. Short arms lowered a little (25
// degrees) under a big head: the path from them to the torso climbs the arm
// to the shoulder (mixed case 12460, clothed, skirted). Arms held out level
// under a witch's hat, the fingers hanging a little under the arm: the path
// runs flat along the arm, but the fingers lie 0.39 of the height out, far
// beyond any brim (mixed case 13557, clothed, skirted). Taken for the head's
// pieces, both left the hands to the corners of the skirt's hem, 30 % of the
// height down and in.
class ThinHandsAreNoBrimsCornersTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ThinHandsAreNoBrimsCornersTest, HandsAtTheEndsOfTheArms) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, ThinHandsAreNoBrimsCornersTest,
    ::testing::Values(NamedBody{"short_arms_under_a_big_head_case_12460",
                                mannequin::SweepParams(12460, 6000, mannequin::SweepRange::Mixed)},
                      NamedBody{"arms_held_out_under_a_witchs_hat_case_13557",
                                mannequin::SweepParams(13557, 6000, mannequin::SweepRange::Mixed)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms hanging 70-85 degrees down inside the cloth round the legs, under a
// big head. Long arms hang their hands inside a long flared skirt lower
// than the corners of its hem stand over the floor, where the hands were
// taken for feet; a hat's brim or a helmet's rim standing out to the sides
// of a big head was taken for the shoulders' caps, no arm hanging from it
// along the solid; a hand at the hips lies nearer the torso along the body
// than the top of a tall hat, and was taken for a cap with nothing under
// it, which lost the other side's hand too. The hands were put at the
// shoulders or in the hat (44-48 % of the height off). Each rigs with its
// hands at the ends of its arms.
mannequin::Params LongArmsInAFlaredSkirt(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.proportions = 0.46;
  p.armAngleDeg = 84.5;
  p.legSpreadDeg = 0.6;
  p.headShare = 0.3;
  p.armScale = 1.46;
  p.fingersLeft = p.fingersRight = 2;
  p.armour = true;
  p.skirt = true;
  p.skirtFlare = 0.54;
  p.targetVertices = 6000;
  return p;
}

mannequin::Params BrimmedHatOverASkirt(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.proportions = 0.8;
  p.armAngleDeg = 76.9;
  p.legSpreadDeg = 1.25;
  p.headShare = 0.224;
  p.bulk = 1.35;
  p.fingersLeft = p.fingersRight = 3;
  p.skirt = true;
  p.skirtFlare = 0.525;
  p.helmet = true;
  p.headwear = mannequin::Headwear::PointedHat;
  p.targetVertices = 6000;
  return p;
}

class HandsInTheClothTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(HandsInTheClothTest, HandsAtTheEndsOfTheArms) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 6.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, HandsInTheClothTest,
    ::testing::Values(NamedBody{"long_arms_seed_1", LongArmsInAFlaredSkirt(1)},
                      NamedBody{"long_arms_seed_3", LongArmsInAFlaredSkirt(3)},
                      NamedBody{"hat_brim_seed_1", BrimmedHatOverASkirt(1)},
                      NamedBody{"hat_brim_seed_2", BrimmedHatOverASkirt(2)},
                      NamedBody{"tall_hat_case_2298",
                                mannequin::SweepParams(2298, 6000, mannequin::SweepRange::MixedArmsDown)},
                      NamedBody{"hand_at_the_hips_case_469",
                                mannequin::SweepParams(469, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Arms hanging 80 degrees down, swung forward over the flare of a skirt on a
// heavy hunched body in clothing: the corners of the hem stand out lower and
// farther out than the hands, on a sheet of cloth no other piece reaches,
// and were taken for the hands (the wrists 39 % of the height off, down by
// the knees), though the solid without the cloth shows each hand at its
// arm's end, where the whole solid stands out too.
TEST(JointBody, HandsForwardOverASkirtsFlareAreNoCornersOfItsHem) {
  const mannequin::Params p = mannequin::SweepParams(2066, 6000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt);
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 3.0f);
}

TEST(JointBody, GeneratedMannequinsWithinTarget) {
  float sum = 0, worst = 0;
  int n = 0;
  for (std::uint32_t seed : {2u, 5u, 11u}) {
    const RiggedMannequin r = RigMannequin(mannequin::SweepParams(seed, 6000));
    ASSERT_EQ(r.status, Status::Ok) << seed << " " << r.info.failure;
    const Errors& e = r.e;
    std::printf("seed %u: mean %.2f%% worst %.2f%% (%s)\n", seed, e.mean, e.worst, e.worstName.c_str());
    sum += e.mean, ++n;
    worst = std::max(worst, e.worst);
  }
  EXPECT_LE(sum / static_cast<float>(n), 1.2f);
  EXPECT_LE(worst, 3.5f);
}

// Bulky bodies in a T pose: the trunk's sides reach past the shoulder joints
// and the upper arms are thick, so the joints sit inside the trunk's
// outline, not at its side.
TEST(JointBody, BulkyBodiesHangTheirArmsInsideTheTrunk) {
  float shoulders = 0;
  int n = 0;
  for (std::uint32_t seed : {1u, 3u}) {
    mannequin::Params p;
    p.seed = seed;
    p.armAngleDeg = 0;
    p.bulk = 1.4;
    p.targetVertices = 6000;
    RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << seed << " " << r.info.failure;
    const Errors& e = r.e;
    std::printf("bulky seed %u: mean %.2f%% worst %.2f%% (%s)\n", seed, e.mean, e.worst, e.worstName.c_str());
    EXPECT_LE(e.mean, 1.25f) << seed;
    EXPECT_LE(e.worst, 3.25f) << seed << " " << e.worstName;
    for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
      shoulders += 100.0f * Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, r.ref[name]) /
                   static_cast<float>(r.m.height),
          ++n;
  }
  EXPECT_LE(shoulders / static_cast<float>(n), 1.6f);
}

// Skirts over the legs. One to the knee hides the thighs and the crotch and
// shows the legs below its hem: the hips sit over the legs' line, at the
// usual share above the crotch hidden under the skirt, however near the hem
// comes to it. A robe to the floor hides the legs from the hips to the feet:
// whatever the stance of the feet below it, the thighs hang from within the
// waist's width. A short flared skirt over short legs ends just under the
// crotch: the hem, fullest where the legs join under it, is no pelvis, and
// the thighs seen under it are no thighs' tops (the hips sank 6-7 % of the
// height to the hem).
struct SkirtHipsCase {
  double hem, spread;
  float hipBound;
  const char* name;
  double flare = 0.12, legShare = 0.0;
};

void PrintTo(const SkirtHipsCase& c, std::ostream* os) { *os << c.name; }

class SkirtHipsTest : public ::testing::TestWithParam<SkirtHipsCase> {};

TEST_P(SkirtHipsTest, KeepTheHipsOverTheLegs) {
  const SkirtHipsCase& c = GetParam();
  mannequin::Params p;
  p.skirt = true;
  p.skirtHem = c.hem;
  p.skirtFlare = c.flare;
  p.legShare = c.legShare;
  p.legSpreadDeg = c.spread;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"})
    EXPECT_LE(JointErrorPct(r, hip), c.hipBound) << hip;
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", c.name, r.e.mean, r.e.worst, r.e.worstName.c_str());
  EXPECT_LE(r.e.mean, 1.2f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, SkirtHipsTest,
                         ::testing::Values(SkirtHipsCase{0.2, 5.0, 2.5f, "below_the_knee"},
                                           SkirtHipsCase{0.4, 5.0, 2.5f, "above_the_knee"},
                                           SkirtHipsCase{0.0, 5.0, 2.0f, "robe"},
                                           SkirtHipsCase{0.0, 12.0, 2.0f, "robe_wide_stance"},
                                           SkirtHipsCase{0.25, 1.0, 2.0f, "short_flared_over_short_legs", 0.5, 0.32},
                                           SkirtHipsCase{0.24, 1.0, 2.0f, "short_over_short_legs", 0.3, 0.32}),
                         [](const ::testing::TestParamInfo<SkirtHipsCase>& i) { return std::string(i.param.name); });

// Arms hanging steeply down a bulky trunk to a short flared skirt, the
// hands resting on the cloth (a robed character's rest pose): the arms lie
// against the trunk from the armpits to the hands, so no slice shows the
// trunk's outline alone and the waist over the skirt is hidden between the
// arms. The hips stay over the skirt's top, where the waist between the arms
// puts them (they rose 7-11 % of the height, nearly to the chest, when the
// trunk's outline with the arms in it was read for the waist).
struct HandsOnASkirtCase {
  double armAngle, flare;
  float hipBound;
  const char* name;
};

void PrintTo(const HandsOnASkirtCase& c, std::ostream* os) { *os << c.name; }

class HandsOnASkirtTest : public ::testing::TestWithParam<HandsOnASkirtCase> {};

TEST_P(HandsOnASkirtTest, KeepTheHipsUnderTheWaist) {
  const HandsOnASkirtCase& c = GetParam();
  mannequin::Params p;
  p.armAngleDeg = c.armAngle;
  p.skirt = true;
  p.skirtFlare = c.flare;
  p.skirtHem = 0.4;
  p.bulk = 1.4;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"})
    EXPECT_LE(JointErrorPct(r, hip), c.hipBound) << hip;
}

INSTANTIATE_TEST_SUITE_P(Skirts, HandsOnASkirtTest,
                         ::testing::Values(HandsOnASkirtCase{75.0, 0.6, 3.0f, "arms_75_flared"},
                                           HandsOnASkirtCase{80.0, 0.6, 2.5f, "arms_80_flared"},
                                           HandsOnASkirtCase{80.0, 0.3, 2.5f, "arms_80_straighter"}),
                         [](const ::testing::TestParamInfo<HandsOnASkirtCase>& i) { return std::string(i.param.name); });

// Arms hanging 66-80 degrees down beside an armoured body in a robe to the
// floor: the forearms touch the robe's flare and stay joined to its outline
// from there up to the armpits, the hands free under it. The robe narrowing
// up to where they join is no waist, nor that step out over both forearms a
// chest; the hips stay under the waist between the arms (they stood 17-19 %
// of the height low, near the hands).
class ForearmsOnARobeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ForearmsOnARobeTest, KeepTheHipsUnderTheWaist) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.armour && p.skirt && p.skirtHem <= 0.0);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ForearmsOnARobeTest, ::testing::Values(461u, 1785u, 1910u), CaseName);

// Arms hanging 82 degrees down, swung a little forward, beside a skirt
// flared wide: the hands rest on the flare, the arms free of the trunk above
// them. Their level sets come up from the hands, so both arms join the solid
// by the hands, nowhere near the armpits, and the neck was sought from just
// over the skirt: the waist above it was taken for the neck, and the neck,
// the head and the shoulders stood a third of the height low.
class HandsOnASkirtsFlareTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsOnASkirtsFlareTest, KeepTheNeckAndShouldersUp) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt && p.skirtFlare > 0.5);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 8.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsOnASkirtsFlareTest, ::testing::Values(466u), CaseName);

// Arms hanging 71-84 degrees down over or inside the flare of a skirt (under
// a pointed hat, a bulky trunk), the fingers' ends against the cloth: the
// corners of the hem stand out lower and farther out than the hands and
// were taken for them, and with the hands found at the arms' ends the solid
// still joins each hand to the cloth, whose level sets through the tip go
// round the whole skirt. The wrists were read on the cloth, at the tip's
// height or on the body's middle (16-34 % of the height off), and the elbows
// with them; the shoulders of arms inside the flare, whose level sets are
// all the cloth's, stood out past the upper arm (up to 7 %). Each wrist lies
// a hand's length up the arm from the fingers' ends, the elbow between it and
// the shoulder (`shoulders`: 0 where a big hat's brim leaves the shoulders'
// height to other readings).
struct HandsInASkirtsClothCase {
  std::uint32_t sweepCase;  // of the arms-down range
  bool left, right;         // the sides whose hands lie on the cloth
  float shoulders;
};

void PrintTo(const HandsInASkirtsClothCase& c, std::ostream* os) { *os << "case " << c.sweepCase; }

class HandsInASkirtsClothTest : public ::testing::TestWithParam<HandsInASkirtsClothCase> {};

TEST_P(HandsInASkirtsClothTest, HangTheWristsAHandUpTheArm) {
  const HandsInASkirtsClothCase& c = GetParam();
  const mannequin::Params p = mannequin::SweepParams(c.sweepCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (int s = 0; s < 2; ++s) {
    if (!(s == 0 ? c.left : c.right)) continue;
    const std::string side = s == 0 ? "HX_Base_L_" : "HX_Base_R_";
    EXPECT_LE(JointErrorPct(r, side + "Hand"), 3.0f) << side;
    EXPECT_LE(JointErrorPct(r, side + "Forearm"), 4.0f) << side;
    if (c.shoulders > 0.0f) {
      EXPECT_LE(JointErrorPct(r, side + "Upperarm"), c.shoulders) << side;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HandsInASkirtsClothTest,
                         ::testing::Values(HandsInASkirtsClothCase{900u, true, true, 0.0f},
                                           HandsInASkirtsClothCase{285u, true, true, 2.5f},
                                           HandsInASkirtsClothCase{725u, true, false, 2.5f},
                                           HandsInASkirtsClothCase{575u, true, true, 2.5f}),
                         [](const ::testing::TestParamInfo<HandsInASkirtsClothCase>& i) {
                           return "case_" + std::to_string(i.param.sweepCase);
                         });

// A skirt over short legs (the legs a third of the height or so), a long
// trunk over it: the waist stands far over the thigh heads, and a usual
// share under it is over the skirt's top, where the trunk's outline steps in
// from the cloth onto the body. The skirt hangs from the waist or the hips:
// the hips stay under its top (they stood 5-10 % of the height high, at the
// pelvis's bulge over the skirt).
struct SkirtTopCase {
  std::uint32_t seed;
  float hipBound;
};

void PrintTo(const SkirtTopCase& c, std::ostream* os) { *os << "case " << c.seed; }

class HipsUnderASkirtsTopTest : public ::testing::TestWithParam<SkirtTopCase> {};

TEST_P(HipsUnderASkirtsTopTest, KeepTheThighHeadsInTheSkirt) {
  const mannequin::Params p = mannequin::SweepParams(GetParam().seed, 6000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(p.skirt && p.legShare > 0.0 && p.legShare < 0.4);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, GetParam().hipBound);
}

INSTANTIATE_TEST_SUITE_P(Skirts, HipsUnderASkirtsTopTest,
                         ::testing::Values(SkirtTopCase{4308u, 4.5f}, SkirtTopCase{4383u, 2.0f}),
                         [](const ::testing::TestParamInfo<SkirtTopCase>& i) {
                           return "case_" + std::to_string(i.param.seed);
                         });

// Heavy short legs (a third of the height or less) pressed together under a
// skirt to the floor, followed up inside the cloth to where they meet: the
// thighs' slant is read over the hem only. Read down through the hem, the
// feet under it slanted the line 30 degrees and more, the hips were taken
// for those of thighs spread wide and sank under the crotch, to where the
// legs met inside the cloth (14 % of the height low). (Case 7349 of the
// arms-down range, bulk 1.7.)
TEST(JointBody, ShortLegsPressedTogetherUnderASkirtKeepTheHipsOverTheCrotch) {
  const mannequin::Params p = mannequin::SweepParams(7349, 6000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt && p.legShare > 0.0 && p.legShare < 0.34);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

// A flared skirt down to the floor shows only the feet under its hem: the
// legs' tracks followed up inside the cloth start on the feet, and the
// ankle's section over a foot is less than half of it. Taken for a leg lost
// in the cloth's folds, the track was dropped, and the hips were hung under
// a guessed waist, at a quarter of the height (26 % of the height low). The
// leg's own sections start over the ankle; the hips hang over where the
// legs meet inside the skirt. (Case 14066 of the arms-down range: a big
// head, long arms, a staff.)
TEST(JointBody, LegsSeenOnlyAtTheFeetUnderASkirtAreFollowedUpFromTheAnkles) {
  const mannequin::Params p = mannequin::SweepParams(14066, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

// Arms hanging 85 degrees down beside a skirt's top on a body whose trunk
// they hold out to their outer sides from the armpits down, under a tall
// pointed hat: the trunk shows no waist up to where the neck narrows, high
// in the height the hat swells. Its narrowest section there is no waist; the
// hips stay over the legs (they stood at the chest, 13.8-14.3 % of the
// height high, under a waist read at the neck's base).
class NoWaistOverASkirtTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(NoWaistOverASkirtTest, KeepTheHipsOffTheChest) {
  mannequin::Params p;
  p.seed = GetParam();
  p.armAngleDeg = 85.0;
  p.skirt = true;
  p.skirtHem = 0.3;
  p.bulk = 1.3;
  p.headwear = mannequin::Headwear::PointedHat;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"})
    EXPECT_LE(JointErrorPct(r, hip), 3.5f) << hip;
}

INSTANTIATE_TEST_SUITE_P(Skirts, NoWaistOverASkirtTest, ::testing::Values(3u, 4u));

// Arms lowered about 60 degrees against a heavy trunk on long legs, over a
// short flared skirt: the arm touches the trunk at the armpit, so the
// shortest paths reach the hand early, while the skirt's hem, reached round
// the hips, lies much farther along the body. The hem's corners were taken
// for hands hanging by the feet before a hand farther out but much nearer
// the torso (as a strap standing out at a shoulder is), and one arm ran
// down the skirt to its hem (the hand 38-40 % of the height off).
class ArmsLoweredOverAShortSkirtTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ArmsLoweredOverAShortSkirtTest, KeepTheHandsAtTheEndsOfTheArms) {
  mannequin::Params p;
  p.seed = GetParam();
  p.targetVertices = 3000;
  p.armAngleDeg = 62.0;
  p.bulk = 1.8;
  p.legShare = 0.35;
  p.clothing = true;
  p.skirt = true;
  p.skirtFlare = 0.28;
  p.skirtHem = 0.12;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, j), 3.0f) << j;
  for (const char* j : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, j), 4.0f) << j;
}

INSTANTIATE_TEST_SUITE_P(Skirts, ArmsLoweredOverAShortSkirtTest, ::testing::Values(1u, 2u));

// A sword held out forward in the right fist of a low-poly body: where its
// flat blade joins the fist in the solid, the blade's point is the hand's
// extremity, and the blade's sections were read as the hand and the
// forearm, the fist as the shoulder (the shoulder 32-33 % of the height off,
// down at the hand). The hand's tip is where the blade meets the fist, and
// the arm is read from there. (Mixed case 3379 and its body with other
// seeds.)
class SwordHeldOutTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(SwordHeldOutTest, KeepsTheArmBehindTheBlade) {
  mannequin::Params p = mannequin::SweepParams(3379, 6000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.prop, mannequin::Prop::Sword);
  if (GetParam() != 0) p.seed = GetParam();
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Upperarm"), 3.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Forearm"), 4.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_R_Hand"), 6.0f);
}

INSTANTIATE_TEST_SUITE_P(Props, SwordHeldOutTest, ::testing::Values(0u, 5u, 7u));

// Long arms (1.45 times the usual) hang the hands down to the toes, a
// shield on the left forearm: the long flat hand's sections run on from the
// fingers' ends as far as a blade's, and one level set grazing the shield's
// rim at the wrist swells to three times them, the forearm's over it no
// larger than the hand's. That was read as a blade leaping onto a fist, and
// the hand's tip put at the wrist (the hand 9 % of the height off, up the
// forearm). A fist holds over a hand's width; one swollen section is no fist,
// and the tip stays at the fingers' ends. (Case 12980 of the arms-down range,
// at two densities.)
class LongHandByAShieldTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LongHandByAShieldTest, KeepsTheTipAtTheFingers) {
  const mannequin::Params p = mannequin::SweepParams(12980, GetParam(), mannequin::SweepRange::MixedArmsDown);
  ASSERT_EQ(p.prop, mannequin::Prop::Shield);
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_L_Forearm"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Props, LongHandByAShieldTest, ::testing::Values(6000u, 20000u));

// Heavy bodies in a skirt flaring from the waist, the arms hanging all but
// straight down sunk in the trunk, nothing of the hands standing out: each
// hand is placed at a guess inside the solid's outline at the height hands
// reach, where the outline is the skirt's flare, far out from the hips.
// The hands were put out there (4-8 % of the height too far out). Coming
// up from there the outline narrows and steps in at the skirt's top to the
// trunk's sides, the arms in them, and the cloth ends in an open hem: the
// hands hang inside the trunk's outline. (Cases of the arms-down range:
// 7019, 11838, 4816 and 5975. A bare heavy trunk stepping in at its waist
// over broad hips keeps its guess: see BigHeadUnderAWitchsHatTest.)
class SunkHandsOverASkirtTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SunkHandsOverASkirtTest, HandsInsideTheTrunksSides) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.skirt);
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) {
    const float found = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.x;
    EXPECT_LE(100.0f * std::fabs(found - r.ref.at(name).x) / static_cast<float>(r.m.height), 3.5f) << name;
    EXPECT_LE(JointErrorPct(r, name), 10.0f) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Skirts, SunkHandsOverASkirtTest, ::testing::Values(7019u, 11838u, 4816u, 5975u), CaseName);

// A wide gown or a flared skirt down to the ankles on a body with its arms
// held down and away from it: the flare reaches out from the hips beyond
// the hands, so the corners of its hem stand out farther to each side than
// the hands, low, and nearer the torso along the body than the head's top.
// They are no shoulders' caps: the arms are found over the cloth (the rig
// was refused, or put the hands on the hem and the head at the waist).
struct GownCase {
  unsigned seed;
  double bulk, flare, hem, armAngle, hunch;
  const char* name;
};

void PrintTo(const GownCase& c, std::ostream* os) { *os << c.name; }

class GownTest : public ::testing::TestWithParam<GownCase> {};

TEST_P(GownTest, FindsTheHandsOverTheHem) {
  const GownCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.bulk = c.bulk;
  p.skirt = true;
  p.skirtFlare = c.flare;
  p.skirtHem = c.hem;
  p.armAngleDeg = c.armAngle;
  p.hunch = c.hunch;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_Head", "HX_Base_L_Thigh", "HX_Base_R_Thigh"})
    EXPECT_LE(JointErrorPct(r, j), 2.5f) << j;
  EXPECT_LE(r.e.mean, 1.2f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, GownTest,
                         ::testing::Values(GownCase{1, 1.3, 0.59, 0.14, 50.0, 0.0, "ankle_length"},
                                           GownCase{3, 1.6, 0.59, 0.14, 50.0, 0.0, "ankle_length_heavy"},
                                           GownCase{2, 1.5, 0.7, 0.25, 60.0, 0.9, "wide_hunched"}),
                         [](const ::testing::TestParamInfo<GownCase>& i) { return std::string(i.param.name); });

// A T pose with an arm a little above the horizontal over a long flared
// skirt: the raised hand lies within a head's height of the head's top, the
// test for a piece of the head standing out to a side (a horn, a box
// head's corner) took it for one, and the hem's corner out by the feet
// became the hand: the arm ran down the skirt and the head stood at the
// knees (the hand 85 % of the height off).
class RaisedArmOverALongSkirtTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RaisedArmOverALongSkirtTest, KeepsTheHandAtTheEndOfTheArm) {
  mannequin::Params p;
  p.seed = GetParam();
  p.targetVertices = 3000;
  p.raiseLeftDeg = 8.0;
  p.skirt = true;
  p.skirtFlare = 0.55;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, j), 2.5f) << j;
  EXPECT_LE(r.e.mean, 1.2f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, RaisedArmOverALongSkirtTest, ::testing::Values(1u, 3u));

// A short, very bulky body in a flared skirt from a high waist, the arms
// held 47 degrees down with the hands as far out as the hem's corners: the
// torso's root lies low in the heavy hips, so the skirt reached more than
// the cloth check allowed above it and was taken for a piece holding the
// arms. Its hem's corners were then the hands, and the body was rigged
// upside down (the head at the knees, 45 % off).
class BulkyBodyInAHighSkirtTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(BulkyBodyInAHighSkirtTest, FindsTheHandsOverTheHem) {
  mannequin::Params p;
  p.seed = GetParam();
  p.targetVertices = 3000;
  p.heightMeters = 1.02;
  p.proportions = 1.65;
  p.armAngleDeg = 46.8;
  p.legSpreadDeg = 3.3;
  p.headShare = 0.236;
  p.bulk = 1.82;
  p.calf = 1.79;
  p.fingersLeft = p.fingersRight = 3;
  p.wristThumb = true;
  p.skirt = true;
  p.skirtFlare = 0.534;
  p.skirtHem = 0.198;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_Head", "HX_Base_NeckTwist01"})
    EXPECT_LE(JointErrorPct(r, j), 3.0f) << j;
}

INSTANTIATE_TEST_SUITE_P(Skirts, BulkyBodyInAHighSkirtTest, ::testing::Values(1u, 1941u));

// A heavy body with its feet nearly together in a tight skirt: the thick
// knees touch and the thighs press together from there up under the cloth,
// and the solid over the centre line grows as deep as a thigh only at the
// crotch. The skirt's inside, the gap its cloth walls in between the hem
// and the legs, is no thigh: counted as one it made the hem the crotch and
// the hips sank there, to the knees (24 and 15 % of the height low), and the
// skirt's flare, fullest low down, is no pelvis to pull them lower.
struct TightSkirtCase {
  double proportions, bulk, calf, legShare, hem;
  bool clothing;
  float bound;
  const char* name;
};

void PrintTo(const TightSkirtCase& c, std::ostream* os) { *os << c.name; }

class TightSkirtTest : public ::testing::TestWithParam<TightSkirtCase> {};

TEST_P(TightSkirtTest, HeavyBodiesKeepTheHipsAtTheCrotch) {
  const TightSkirtCase& c = GetParam();
  mannequin::Params p;
  p.proportions = c.proportions;
  p.bulk = c.bulk;
  p.calf = c.calf;
  p.legShare = c.legShare;
  p.clothing = c.clothing;
  p.legSpreadDeg = 1.0;
  p.skirt = true;
  p.skirtFlare = 0.12;
  p.skirtHem = c.hem;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, hip), c.bound) << hip;
}

INSTANTIATE_TEST_SUITE_P(Skirts, TightSkirtTest,
                         ::testing::Values(TightSkirtCase{1.5, 1.9, 1.7, 0.0, 0.28, true, 4.5f, "long_legs_thick_calves"},
                                           TightSkirtCase{0.5, 1.85, 1.0, 0.32, 0.17, false, 2.0f, "short_legs"}),
                         [](const ::testing::TestParamInfo<TightSkirtCase>& i) { return std::string(i.param.name); });

// Short legs under a long skirt, followed up inside it to where they meet
// at the crotch, under three tenths of the height. That is no join at the
// knees with the thighs pressed together up from it: over the crotch the
// solid through each thigh's centre line is the pelvis and the buttocks,
// the skirt's top lying against them, and read as the thighs' depth it
// raised the crotch towards the skirt's top (the hips 4.2-4.4 % of the
// height high). A tail behind, through the cloth, changes none of it.
struct SkirtOverShortLegsCase {
  std::uint32_t seed;
  double height, proportions, armAngle, legSpread, bulk, flare;
  int fingers, vertices;
  bool tail;
  const char* name;
};

void PrintTo(const SkirtOverShortLegsCase& c, std::ostream* os) { *os << c.name; }

class SkirtOverShortLegsTest : public ::testing::TestWithParam<SkirtOverShortLegsCase> {};

TEST_P(SkirtOverShortLegsTest, KeepsTheHipsOverTheCrotch) {
  const SkirtOverShortLegsCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.heightMeters = c.height;
  p.proportions = c.proportions;
  p.armAngleDeg = c.armAngle;
  p.legSpreadDeg = c.legSpread;
  p.legShare = 0.34;
  p.bulk = c.bulk;
  p.fingersLeft = p.fingersRight = c.fingers;
  p.skirt = true;
  p.skirtFlare = c.flare;
  p.prop = c.tail ? mannequin::Prop::Tail : mannequin::Prop::None;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, hip), 3.0f) << hip;
}

INSTANTIATE_TEST_SUITE_P(
    Skirts, SkirtOverShortLegsTest,
    ::testing::Values(SkirtOverShortLegsCase{671, 1.93, 0.28, 0.0, 3.6, 1.22, 0.16, 3, 1000, false, "slender"},
                      SkirtOverShortLegsCase{11, 1.75, 1.1, 45.0, 3.0, 1.2, 0.15, 5, 900, false, "stocky"},
                      SkirtOverShortLegsCase{671, 1.93, 0.28, 0.0, 3.6, 1.22, 0.16, 3, 1000, true, "slender_with_a_tail"}),
    [](const ::testing::TestParamInfo<SkirtOverShortLegsCase>& i) { return std::string(i.param.name); });

// A flared skirt over a bulky body in armour, the feet nearly together: the
// legs press together from the calves up, and the skirt walls in a gap
// round the legs and the pelvis as large as a fifth of the solid or more.
// That gap is the cloth's inside, not a body whose surface has holes: the
// body stands whole inside it. Counted as solid, it made the skirt's hem the
// crotch of the legs pressed together, and the hips stood 18-23 % of the
// height low, under the hem. Heavier bodies (bulk 1.9-2) fill the skirt
// from front to back, so that little of them is walled off all round, and
// their fat thighs meet deep over the knees: the pelvis is read on the
// body's own outline inside the gap, under the skirt's top (they stood
// 6-17 % low, at the knees), and so it is in a robe to the floor (hem 0).
struct FlaredSkirtOverArmourCase {
  std::uint32_t seed;
  double bulk, calf, flare, hem;
  int vertices;
  const char* name;
};

void PrintTo(const FlaredSkirtOverArmourCase& c, std::ostream* os) { *os << c.name; }

class FlaredSkirtOverArmourTest : public ::testing::TestWithParam<FlaredSkirtOverArmourCase> {};

TEST_P(FlaredSkirtOverArmourTest, KeepsTheHipsOverThePressedThighs) {
  const FlaredSkirtOverArmourCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.bulk = c.bulk;
  p.calf = c.calf;
  p.armour = true;
  p.legSpreadDeg = 1.7;
  p.skirt = true;
  p.skirtFlare = c.flare;
  p.skirtHem = c.hem;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, hip), 3.0f) << hip;
}

INSTANTIATE_TEST_SUITE_P(
    Skirts, FlaredSkirtOverArmourTest,
    ::testing::Values(FlaredSkirtOverArmourCase{1, 1.4, 1.0, 0.4, 0.27, 3000, "bulky"},
                      FlaredSkirtOverArmourCase{3, 1.55, 1.0, 0.52, 0.27, 3000, "bulkier_wider_flare"},
                      FlaredSkirtOverArmourCase{1, 1.5, 1.3, 0.45, 0.3, 3000, "thick_calves"},
                      FlaredSkirtOverArmourCase{3, 1.5, 1.0, 0.45, 0.27, 1000, "low_poly"},
                      FlaredSkirtOverArmourCase{2, 1.9, 1.0, 0.48, 0.27, 3000, "heavy"},
                      FlaredSkirtOverArmourCase{4, 2.0, 1.0, 0.48, 0.21, 3000, "heaviest_hem_lower"},
                      FlaredSkirtOverArmourCase{2, 1.9, 1.0, 0.2, 0.27, 3000, "heavy_straight_skirt"},
                      FlaredSkirtOverArmourCase{2, 1.9, 1.0, 0.48, 0.27, 1000, "heavy_low_poly"},
                      FlaredSkirtOverArmourCase{2, 2.0, 1.0, 0.45, 0.0, 3000, "heaviest_in_a_robe"},
                      FlaredSkirtOverArmourCase{2, 1.85, 1.0, 0.3, 0.0, 3000, "heavy_in_a_straighter_robe"}),
    [](const ::testing::TestParamInfo<FlaredSkirtOverArmourCase>& i) { return std::string(i.param.name); });

// A robe to the floor over a very bulky body in armour, the feet together:
// no leg shows, and the hips were put three quarters of the way out to the
// waist's side, which on such a trunk is far wider than the legs' stance
// (the thighs 7 % of the height out beyond their heads). Straight legs hang
// from hips over the feet.
struct RobeOverBulkyArmourCase {
  double flare;
  const char* name;
};

void PrintTo(const RobeOverBulkyArmourCase& c, std::ostream* os) { *os << c.name; }

class RobeOverBulkyArmourTest : public ::testing::TestWithParam<RobeOverBulkyArmourCase> {};

TEST_P(RobeOverBulkyArmourTest, KeepsTheHipsOverTheFeet) {
  mannequin::Params p;
  p.seed = 2;
  p.bulk = 1.85;
  p.armour = true;
  p.legSpreadDeg = 0.5;
  p.skirt = true;
  p.skirtFlare = GetParam().flare;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, hip), 2.0f) << hip;
}

INSTANTIATE_TEST_SUITE_P(Skirts, RobeOverBulkyArmourTest,
                         ::testing::Values(RobeOverBulkyArmourCase{0.12, "straight"},
                                           RobeOverBulkyArmourCase{0.45, "flared"}),
                         [](const ::testing::TestParamInfo<RobeOverBulkyArmourCase>& i) { return std::string(i.param.name); });

// Legs pressed together from the knees or the shins under a long skirt
// (a bulky body in armour, or a slimmer one whose waist reads low by the
// hands on the cloth), followed up inside the cloth to where they meet: they
// meet near the crotch that waist puts, yet over that meeting the solid
// along the centre line stays thin, the thighs pressed together, and
// grows as deep as a thigh only at the true crotch, a quarter of the height
// higher. Taken for legs met at the crotch, the hips stood 18 % of the
// height low, under the skirt's top. (Arms-down cases 5421 and 6705.)
class SkirtOverPressedKneesTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SkirtOverPressedKneesTest, RaisesTheCrotchOverThePressedThighs) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, SkirtOverPressedKneesTest, ::testing::Values(5421u, 6705u), CaseName);

// Legs close together under a robe or a long skirt down to the ankles,
// followed up inside the cloth: the trunk's centre line over them stands a
// few voxels off the legs' middle, and the inner side of one leg reached a
// voxel over it under the crotch. Taken for the leg running into the
// pelvis, that cut the leg's track there: with the other's top a tenth of
// the height higher no meeting was read, and the hips came from the waist
// over the cloth, 13-14 % of the height low; a cut nearer the crotch put
// the meeting under it, and the hips 6 % low. (Arms-down cases 2788, 5888
// and 6542.)
class LegsCloseUnderARobeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LegsCloseUnderARobeTest, MeetAtTheCrotch) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, LegsCloseUnderARobeTest, ::testing::Values(2788u, 5888u, 6542u), CaseName);

// A long skirt over a low-poly body of 400 vertices: above the skirt the
// trunk is a straight tube, narrowest anywhere along it by a voxel, and the
// hips hang below the middle of that narrow stretch, not below its top near
// the chest (9 % of the height too high).
TEST(JointBody, LowPolyTrunksOverALongSkirtKeepTheWaistLow) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(23, 400, mannequin::SweepRange::Stylised));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_TRUE(r.m.params.skirt) << "stylised sweep case 23 no longer wears a long skirt";
  for (const char* hip : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, hip), 5.0f) << hip;
}

// A slender low-poly body (925 vertices) with long arms spread in an A pose,
// under armour and a skirt divided more finely than itself: spread so wide,
// the body is as thin a plate as a wing, and the piece with the most
// triangles is the skirt. The body stays the body, not a prop left out
// (without it the armour's shell was rigged, the neck 5 to 19 % low and a
// toe 16 % off), with a hat over it or without.
TEST(JointBody, ALowPolyBodyUnderFinerClothesIsNoProp) {
  for (const bool hat : {false, true}) {
    mannequin::Params p;
    p.targetVertices = 925;
    p.armour = true;
    p.skirt = true;
    p.armScale = 1.6;
    p.armAngleDeg = 30.0;
    if (hat) p.headwear = mannequin::Headwear::Hat;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
    for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"})
      EXPECT_LE(JointErrorPct(r, name), 3.0f) << name << (hat ? " under a hat" : "");
    EXPECT_LE(r.e.mean, 3.0f) << (hat ? "under a hat" : "");
  }
}

// A dress to the knee turned 0.6 degrees about the up axis (too little for
// the rig to turn it back): the few sections of thigh seen just under the
// hem fall a slice otherwise, and the hips keep their place over the legs
// seen below it.
TEST(JointBody, SkirtedHipsHoldWhenTurnedSlightly) {
  mannequin::Params p;
  p.seed = 2;
  p.skirt = true;
  p.skirtHem = 0.3;
  p.skirtFlare = 0.4;
  p.turnDeg = 0.6;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* hip : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"}) EXPECT_LE(JointErrorPct(r, hip), 2.25f) << hip;
}

// A body whose thighs are open at the back (faces an artist left out under a
// coat): the outside floods the thighs' hollow, and the ray votes, wanting
// surface behind, do not fill it. The thighs stay solid all the same (less
// the strip behind the opening's edges), and the knees keep their narrowing.
TEST(JointBody, ThighsOpenAtTheBackStaySolid) {
  mannequin::Params p;
  p.openThighBacks = true;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  std::printf("open thighs: mean %.2f%% worst %.2f%% (%s)\n", r.e.mean, r.e.worst, r.e.worstName.c_str());
  for (const char* joint : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf"})
    EXPECT_LE(JointErrorPct(r, joint), 3.5f) << joint;
  EXPECT_LE(r.e.mean, 1.0f);
}

// The trunk swells over the crotch to the pelvis's fullest section (the
// buttocks and the hip bones, an armour's hip plates) before it narrows to
// the waist: the thigh heads sit level with it, however deep the thighs are
// below the crotch (a child's wide stance, armour over a heroic or a young
// body). Bounds on the two thighs and the pelvis, % of height.
struct HipCase {
  std::uint32_t index;
  bool stylised;
  const char* kind;
  float bound;
};

void PrintTo(const HipCase& c, std::ostream* os) { *os << c.kind; }

class HipHeightTest : public ::testing::TestWithParam<HipCase> {};

TEST_P(HipHeightTest, ThighHeadsLevelWithThePelvis) {
  const HipCase& c = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(
      c.index, 6000, c.stylised ? mannequin::SweepRange::Stylised : mannequin::SweepRange::Realistic));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* joint : {"HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Hip"}) {
    std::printf("%s %s: %.2f%%\n", c.kind, joint, JointErrorPct(r, joint));
    EXPECT_LE(JointErrorPct(r, joint), c.bound) << joint;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HipHeightTest,
                         ::testing::Values(HipCase{10, false, "child_wide_stance", 1.25f},
                                           HipCase{13, false, "child_clothed", 1.25f},
                                           HipCase{34, true, "armour_adult", 1.25f},
                                           HipCase{28, true, "armour_heroic", 2.0f}),
                         [](const ::testing::TestParamInfo<HipCase>& i) { return std::string(i.param.kind); });

// A long skirt flared out to a wide hem (up to a ball gown) hides the legs
// and stands out of the solid low on both sides: the hem is no foot, and the
// legs inside still give two legs with their feet at the soles. Hands hang
// beside the skirt in an A pose, and stand wide of it in a T pose.
struct SkirtCase {
  double flare, arms;
  const char* name;
};

void PrintTo(const SkirtCase& c, std::ostream* os) { *os << c.name; }

class FlaredSkirtTest : public ::testing::TestWithParam<SkirtCase> {
 protected:
  static RiggedMannequin Rig() {
    mannequin::Params p;
    p.skirt = true;
    p.skirtFlare = GetParam().flare;
    p.armAngleDeg = GetParam().arms;
    p.targetVertices = 3000;
    return RigMannequin(p);
  }
};

TEST_P(FlaredSkirtTest, KeepsTheFeetAtTheSoles) {
  const RiggedMannequin r = Rig();
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  for (const char* side : {"L", "R"}) {
    const std::string foot = std::string("HX_Base_") + side + "_Foot";
    const Vec3 found = r.s.joints[static_cast<std::size_t>(r.s.Find(foot))].position;
    EXPECT_LT(Distance(found, r.ref.at(foot)), 0.05f * H) << foot;
    EXPECT_LT(found.z, 0.1f * H) << foot;
  }
  // Two legs, one on each side, not one down the middle.
  const Vec3 l = r.s.joints[static_cast<std::size_t>(r.s.Find("HX_Base_L_Calf"))].position;
  const Vec3 rr = r.s.joints[static_cast<std::size_t>(r.s.Find("HX_Base_R_Calf"))].position;
  EXPECT_GT(l.x - rr.x, 0.06f * H);
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", GetParam().name, r.e.mean, r.e.worst, r.e.worstName.c_str());
  EXPECT_LE(r.e.mean, 2.4f);
  EXPECT_LE(r.e.worst, 5.0f) << r.e.worstName;
}

// Under a skirt to the floor only the feet show: the ankle stands over the
// back of the foot (not over the middle of the sole, nor the toes), and the
// knee lies on the leg inside the skirt.
TEST_P(FlaredSkirtTest, StandsTheAnklesOverTheHeelsAndTheKneesOnTheLeg) {
  const RiggedMannequin r = Rig();
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  for (const char* side : {"L", "R"})
    for (const auto& [part, bound] : {std::pair{"_Foot", 1.0f}, std::pair{"_Calf", 2.75f}}) {
      const std::string name = std::string("HX_Base_") + side + part;
      EXPECT_LE(JointErrorPct(r, name), bound) << name;
      const float depth = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.y - r.ref.at(name).y;
      EXPECT_LE(100.0f * std::fabs(depth) / H, 1.0f) << name << " front to back";
    }
}

INSTANTIATE_TEST_SUITE_P(Flares, FlaredSkirtTest,
                         ::testing::Values(SkirtCase{0.12, 45.0, "straight_a_pose"},
                                           SkirtCase{0.5, 0.0, "flared_t_pose"},
                                           SkirtCase{0.8, 45.0, "wide_flare_a_pose"}),
                         [](const ::testing::TestParamInfo<SkirtCase>& i) { return std::string(i.param.name); });

// Knees bent under a skirt: the skirt hides the knee's forward jut, and a
// knee on the straight line from the hip to the ankle lies 4 to 7 % of the
// height behind it. Inside the cloth each leg goes on as closed solid of its
// own, pressed against the cloth where the knee or the feet touch it. A
// straight long skirt, a flared one, one whose hem stops at the knee, and a
// long skirt over a low-poly body; bounds in % of height, on the knee and on
// its depth alone.
struct BentKneeCase {
  double bend, flare, hem;
  int vertices;
  const char* name;
};

void PrintTo(const BentKneeCase& c, std::ostream* os) { *os << c.name; }

class BentKneeUnderSkirtTest : public ::testing::TestWithParam<BentKneeCase> {};

TEST_P(BentKneeUnderSkirtTest, FindsTheKneeInsideTheCloth) {
  const BentKneeCase& c = GetParam();
  mannequin::Params p;
  p.skirt = true;
  p.kneeBendDeg = c.bend;
  p.skirtFlare = c.flare;
  p.skirtHem = c.hem;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  for (const char* name : {"HX_Base_L_Calf", "HX_Base_R_Calf"}) {
    EXPECT_LE(JointErrorPct(r, name), 2.25f) << name;
    const float depth = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.y - r.ref.at(name).y;
    EXPECT_LE(100.0f * std::fabs(depth) / H, 1.75f) << name << " front to back";
  }
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", c.name, r.e.mean, r.e.worst, r.e.worstName.c_str());
  EXPECT_LE(r.e.mean, 1.25f);
}

INSTANTIATE_TEST_SUITE_P(Skirts, BentKneeUnderSkirtTest,
                         ::testing::Values(BentKneeCase{30.0, 0.12, 0.0, 3000, "long_straight"},
                                           BentKneeCase{20.0, 0.12, 0.0, 3000, "long_straight_less_bent"},
                                           BentKneeCase{30.0, 0.5, 0.0, 3000, "long_flared"},
                                           BentKneeCase{30.0, 0.12, 0.25, 3000, "hem_at_the_knee"},
                                           BentKneeCase{30.0, 0.12, 0.0, 800, "long_low_poly"}),
                         [](const ::testing::TestParamInfo<BentKneeCase>& i) { return std::string(i.param.name); });

// Legs that are not straight and parallel, as users' characters stand: a
// wide stance, a stride, feet turned out. Thighs slanting 25 degrees and more
// stretch their sections over the crotch, whose fullest one then lies below
// the pelvis's own (the hips 2.5 to 3 % low); a leg swung back leaves its
// heel the farthest point along it, which is no toe (10 % off). Bounds in %
// of height on the thigh heads and the toe bases, and the mean.
struct StanceCase {
  double spread, stride, out, proportions;
  int vertices;
  float thigh, toe;
  const char* name;
};

void PrintTo(const StanceCase& c, std::ostream* os) { *os << c.name; }

class LegStanceTest : public ::testing::TestWithParam<StanceCase> {};

TEST_P(LegStanceTest, KeepsHipsAndToesOnTheLegs) {
  const StanceCase& c = GetParam();
  mannequin::Params p;
  p.legSpreadDeg = c.spread;
  p.strideDeg = c.stride;
  p.toeOutDeg = c.out;
  p.proportions = c.proportions;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* side : {"L", "R"}) {
    const std::string n = std::string("HX_Base_") + side + "_";
    EXPECT_LE(JointErrorPct(r, n + "Thigh"), c.thigh) << n << "Thigh";
    EXPECT_LE(JointErrorPct(r, n + "ToeBase"), c.toe) << n << "ToeBase";
  }
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", c.name, r.e.mean, r.e.worst, r.e.worstName.c_str());
  EXPECT_LE(r.e.mean, 1.1f);
}

INSTANTIATE_TEST_SUITE_P(Stances, LegStanceTest,
                         ::testing::Values(StanceCase{30.0, 0.0, 0.0, 1.0, 6000, 2.0f, 1.25f, "wide_stance"},
                                           StanceCase{30.0, 0.0, 0.0, 1.8, 6000, 2.5f, 1.25f, "wide_stance_heroic"},
                                           StanceCase{5.0, 30.0, 0.0, 1.0, 6000, 1.25f, 1.25f, "stride"},
                                           StanceCase{5.0, 20.0, 30.0, 1.0, 3000, 1.5f, 1.25f, "stride_feet_out"},
                                           StanceCase{5.0, 0.0, 45.0, 1.0, 3000, 1.75f, 1.25f, "feet_out"}),
                         [](const ::testing::TestParamInfo<StanceCase>& i) { return std::string(i.param.name); });

// A coarse low-poly body (732 vertices, knees bent 24 degrees) whose right
// foot lost its front to the simplification: nothing of that foot stands
// ahead of its ankle, and its farthest point is the heel. The toe base was
// put behind the ankle (11.5 % of the height off) while the left foot
// pointed forward; it takes the left foot's reach. (Case 3570 of the
// arms-down range.)
TEST(FootWithItsFrontLostTest, PointsTheWayTheOtherFootDoes) {
  ExpectJointsWithin(mannequin::SweepParams(3570, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_L_ToeBase", "HX_Base_R_ToeBase"}, 4.0f);
}

// The stylised kinds of game characters, one case each: a chibi (big head,
// short legs), short legs with long arms, long arms on a low-poly body, a big
// head, armour, a long skirt over the legs; short legs in an A pose (the
// knee's narrowing looked for within the leg's own length), armoured thighs
// that touch well below the crotch. Bounds are today's figures
// rounded up (% of height), so that no kind slips back unnoticed.
struct StylisedCase {
  std::uint32_t index;
  const char* kind;
  float mean, worst;
};

void PrintTo(const StylisedCase& c, std::ostream* os) { *os << c.kind; }

class StylisedTest : public ::testing::TestWithParam<StylisedCase> {};

TEST_P(StylisedTest, WithinBounds) {
  const StylisedCase& c = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.index, 6000, mannequin::SweepRange::Stylised));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const Errors& e = r.e;
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", c.kind, e.mean, e.worst, e.worstName.c_str());
  EXPECT_LE(e.mean, c.mean);
  EXPECT_LE(e.worst, c.worst) << e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StylisedTest,
                         ::testing::Values(StylisedCase{0, "chibi", 1.25f, 5.0f},
                                           StylisedCase{1, "short_legs_long_arms", 1.0f, 2.0f},
                                           StylisedCase{2, "long_arms_low_poly", 1.25f, 2.75f},
                                           StylisedCase{3, "big_head", 1.2f, 3.3f},
                                           StylisedCase{4, "armour", 1.2f, 3.0f},
                                           StylisedCase{5, "long_skirt", 1.3f, 4.25f},
                                           StylisedCase{13, "short_legs_a_pose", 1.0f, 2.5f},
                                           StylisedCase{22, "armoured_thighs_touching", 1.3f, 3.75f}),
                         [](const ::testing::TestParamInfo<StylisedCase>& i) { return std::string(i.param.kind); });

// Armoured shins that taper evenly from the knee plate down to the ankle
// have no calf: the narrowest section near the knee's share is only where
// the search ends, and must not pull the knee down the shin.
TEST(JointBody, LegsWithoutACalfKeepTheKneeAtItsShare) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(10, 6000, mannequin::SweepRange::Stylised));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_TRUE(r.m.params.armour);
  for (const char* name : {"HX_Base_L_Calf", "HX_Base_R_Calf"}) EXPECT_LE(JointErrorPct(r, name), 3.5f) << name;
}

// Short, heavy legs whose thighs touch well below the crotch, with a pouch
// hanging in front of each: where the thighs close up, the legs' track goes
// on into the pouches, which must not bend the knee's and the ankle's line.
TEST(JointBody, PouchesBesideTouchingThighsAreNoPartOfTheLeg) {
  mannequin::Params p;
  p.legShare = 0.32;
  p.bulk = 1.6;
  p.legSpreadDeg = 0.0;
  p.pouches = true;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_EQ(r.m.model.meshes.size(), 5u);  // body, eyes, pouches
  for (const auto& [name, bound] : {std::pair{"HX_Base_L_Calf", 3.0f}, std::pair{"HX_Base_R_Calf", 3.0f},
                                     std::pair{"HX_Base_L_Foot", 1.25f}, std::pair{"HX_Base_R_Foot", 1.25f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

// Short, bulky legs with a pouch strapped to the front of each thigh just
// under the crotch: the pouch deepens the thigh's sections over its height,
// and read as the thigh's own depth it lifted the hips 3 to 10 % of the
// height (arms-down cases 885 and 734: 4.8 and 10.7 %).
class PouchesUnderTheCrotchTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(PouchesUnderTheCrotchTest, LeaveTheHipsAtTheThighsDepth) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, PouchesUnderTheCrotchTest,
    ::testing::Values(
        NamedBody{"mittens_case_885", mannequin::SweepParams(885, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"shield_case_734", mannequin::SweepParams(734, 20000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// An articulated mannequin (a wooden one, a game mannequin, a robot of parts)
// shows each elbow, wrist, knee and ankle as a ball of its own between the limb's
// segments: the joint is the ball's centre, whatever share of the limb the
// maker gave it, in a T or an A pose, on a low-poly body, with the knees bent.
class JointBallsTest : public ::testing::TestWithParam<std::tuple<double, double, int>> {};

TEST_P(JointBallsTest, OfAnArticulatedBodyAreItsJoints) {
  const auto [armAngle, kneeBend, vertices] = GetParam();
  mannequin::Params p;
  p.armAngleDeg = armAngle;
  p.kneeBendDeg = kneeBend;
  p.targetVertices = vertices;
  p.ballJoints = true;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm", "HX_Base_L_Hand", "HX_Base_R_Hand",
                           "HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot"})
    EXPECT_LE(JointErrorPct(r, name), 0.15f) << name;
}

// Arms below the horizontal, knees bent, vertices: a T pose, a low-poly A pose, knees bent.
INSTANTIATE_TEST_SUITE_P(Bodies, JointBallsTest,
                         ::testing::Values(std::tuple{0.0, 0.0, 3000}, std::tuple{45.0, 0.0, 800},
                                           std::tuple{20.0, 25.0, 3000}));

// Round pieces that are no joint's ball leave the joints where the body's
// shape puts them: a bead in the palm past the wrist (far thinner than the
// palm's section behind it, as a knuckle's ball is) and a ball inside the
// forearm half way along it (out of the elbow's and the wrist's reach), both
// hidden in the solid; a pad hanging in front of the knee, off the leg's line
// (it only moves the voxel grid a little).
TEST(JointBody, RoundPiecesThatAreNoJointBallsAreIgnored) {
  mannequin::Params p;
  p.targetVertices = 3000;
  const RiggedMannequin plain = RigMannequin(p);
  ASSERT_EQ(plain.status, Status::Ok) << plain.info.failure;
  const float H = static_cast<float>(plain.m.height);
  const Vec3 elbow = plain.ref.at("HX_Base_L_Forearm"), wrist = plain.ref.at("HX_Base_L_Hand"),
             knee = plain.ref.at("HX_Base_L_Calf");
  const float fore = Distance(elbow, wrist);
  const Vec3 out{(wrist.x - elbow.x) / fore, (wrist.y - elbow.y) / fore, (wrist.z - elbow.z) / fore};
  struct Decoy {
    const char* what;
    Vec3 centre;
    float side, slack;
  };
  for (const Decoy& d :
       {Decoy{"bead in the palm",
              {wrist.x + 0.025f * H * out.x, wrist.y + 0.025f * H * out.y, wrist.z + 0.025f * H * out.z},
              0.008f * H,
              0.05f},
        Decoy{"pad before the knee", {knee.x, knee.y - 0.075f * H, knee.z}, 0.03f * H, 0.5f},
        Decoy{"ball inside the forearm",
              {0.5f * (elbow.x + wrist.x), 0.5f * (elbow.y + wrist.y), 0.5f * (elbow.z + wrist.z)},
              0.03f * H,
              0.05f}}) {
    SCOPED_TRACE(d.what);
    Model model = plain.m.model;
    const float r = 0.5f * d.side;
    model.meshes.push_back(testing::Box({d.centre.x - r, d.centre.y - r, d.centre.z - r},
                                        {d.centre.x + r, d.centre.y + r, d.centre.z + r}));
    Skeleton s = MakeBaseSkeleton();
    BodyInfo info;
    ASSERT_EQ(EvaluateBodyJoints(model, s, nullptr, &info), Status::Ok) << info.failure;
    for (const char* name : {"HX_Base_L_Forearm", "HX_Base_L_Hand", "HX_Base_L_Calf"})
      EXPECT_LE(100.0f *
                    Distance(s.joints[static_cast<std::size_t>(s.Find(name))].position,
                             plain.s.joints[static_cast<std::size_t>(plain.s.Find(name))].position) /
                    H,
                d.slack)
          << name;
  }
}

// Heavy calves and trousers that fill the back of the leg past the knee make
// the knee's section much deeper than wide: the joint stays half the knee's
// width behind its front, not at the middle of the deepened section.
TEST(JointBody, HeavyCalvesLeaveTheKneeBehindTheKneecap) {
  mannequin::Params p;
  p.calf = 2.0;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Calf", "HX_Base_R_Calf"}) {
    const float depth = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.y - r.ref.at(name).y;
    EXPECT_LE(100.0f * std::fabs(depth) / static_cast<float>(r.m.height), 0.5f) << name << " front to back";
    EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  }
}

// A mannequin of 3,000 vertices of the given seed.
mannequin::Params Seeded(std::uint32_t seed) {
  mannequin::Params p;
  p.seed = seed;
  p.targetVertices = 3000;
  return p;
}

// Rigs the mannequin and holds its neck within 4 % and its head within 2 %
// of its height.
void ExpectNeckAndHeadWithin(const mannequin::Params& p) {
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
}

// Level arms on a bulky trunk (heavy muscles, fat, a chibi's thick build):
// the trunk's flesh reaches out past the shoulder joints under the arms, so
// the armpit lies far out, while the joints stay at the skeleton's usual
// share of the span to the wrists. Taken from the armpit they lay 3-4.3 % of
// the height out along the arms. Short thick arms keep their wider share.
struct ThickLevelArmsCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, headShare, armScale;
};

void PrintTo(const ThickLevelArmsCase& c, std::ostream* os) { *os << c.kind; }

class ThickLevelArmsTest : public ::testing::TestWithParam<ThickLevelArmsCase> {};

TEST_P(ThickLevelArmsTest, KeepTheShouldersInTheTrunk) {
  const ThickLevelArmsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 0.0;
  p.bulk = c.bulk;
  p.headShare = c.headShare;
  p.armScale = c.armScale;
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     2.3f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ThickLevelArmsTest,
    ::testing::Values(ThickLevelArmsCase{"moderately_bulky", 2, 1.3, 0.0, 1.0},
                      ThickLevelArmsCase{"bulky", 1, 1.6, 0.0, 1.0}, ThickLevelArmsCase{"bulky_wide_trunk", 2, 1.6, 0.0, 1.0},
                      ThickLevelArmsCase{"very_bulky", 1, 2.0, 0.0, 1.0},
                      ThickLevelArmsCase{"bulky_big_head", 1, 1.5, 0.3, 1.0},
                      ThickLevelArmsCase{"bulky_short_arms", 1, 1.5, 0.0, 0.8}),
    [](const ::testing::TestParamInfo<ThickLevelArmsCase>& i) { return std::string(i.param.kind); });

// The same fleshy arms lowered to an A pose (27 degrees) from a bulky trunk
// whose mantle of flesh buries the neck and the upper arms' tops: the joints
// keep that share of the span to the wrists. Bound by a slender arm's wider
// share they lay 3.4-5.2 % of the height out along the arms.
class NecklessThickLoweredArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NecklessThickLoweredArmsTest, KeepTheShouldersInTheTrunk) {
  mannequin::Params p = Seeded(GetParam());
  p.armAngleDeg = 27.0;
  p.bulk = 1.8;
  p.neckless = true;
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NecklessThickLoweredArmsTest, ::testing::Values(1u, 5u, 9u));

// A neckless trunk whose mantle of flesh slopes from the head's middle out
// to wide shoulders, over arms hanging 70-80 degrees down: a small head on
// a broad or heavy trunk makes that slope long. The shoulders lie at its
// foot, where the column stops widening fast; read a fixed slope under
// where it first widens past the head they stood 3.3-6.8 % of the height
// high, and the neck with them.
// (Cases of the arms-down range: 272 under a helmet, 529 with mittens,
// 1169 under a hat with a staff.)
struct MantleShouldersCase {
  const char* kind;
  mannequin::Params p;
};

mannequin::Params NecklessArmsDown(std::uint32_t seed, double armAngleDeg, double bulk, bool hat) {
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = armAngleDeg;
  p.bulk = bulk;
  p.neckless = true;
  if (hat) p.headwear = mannequin::Headwear::Hat;
  return p;
}

class ShouldersAtTheFootOfAMantleTest : public ::testing::TestWithParam<MantleShouldersCase> {};

TEST_P(ShouldersAtTheFootOfAMantleTest, HoldTheShouldersAndTheNeckDown) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_NeckTwist01"}, 2.8f);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ShouldersAtTheFootOfAMantleTest,
    ::testing::Values(
        MantleShouldersCase{"heavy_seed_1", NecklessArmsDown(1, 75.0, 1.4, false)},
        MantleShouldersCase{"heavy_seed_7", NecklessArmsDown(7, 75.0, 1.4, false)},
        MantleShouldersCase{"hat_seed_10", NecklessArmsDown(10, 70.0, 1.2, true)},
        MantleShouldersCase{"steep_seed_5", NecklessArmsDown(5, 80.0, 1.0, false)},
        MantleShouldersCase{"case_272", mannequin::SweepParams(272, 6000, mannequin::SweepRange::MixedArmsDown)},
        MantleShouldersCase{"case_529", mannequin::SweepParams(529, 6000, mannequin::SweepRange::MixedArmsDown)},
        MantleShouldersCase{"case_1169", mannequin::SweepParams(1169, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<MantleShouldersCase>& i) { return std::string(i.param.kind); });

// A tail on long legs (hips at 0.42 of the height) runs from the small of the
// back down along the buttocks to below the crotch, its root fused with them.
// Followed from its tip, the tail's path dives into the pelvis to twice the
// tail's own thickness before it counts as ended, and the balls cut round it
// took the pelvis out between the thighs: the solid over the centre line
// then thickened slowly up from the crotch, as over thighs pressed together,
// and the hips stood a tenth of the height high. The cut reaches no further
// in front of where the tail ends than its root is thick.
class TailOnLongLegsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TailOnLongLegsTest, LeavesThePelvisWhole) {
  mannequin::Params p = Seeded(GetParam());
  p.legShare = 0.42;
  p.armAngleDeg = 23.0;
  p.prop = mannequin::Prop::Tail;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TailOnLongLegsTest, ::testing::Values(3u, 10u, 11u));

// A very bulky body in armour under a wide flared skirt, its legs pressed
// together from the shins up to the hem, a few hundredths of the height over
// where they join: that join is no crotch, and the hem over it is read where
// the flare steps out. Read from the join, the hem stood too far up to count
// and the hips were put at the knees (28 % of the height low). A skirt over
// short bulky legs that steps out less over their join, hanging to about the
// crotch, leaves the crotch where the legs join (read as a hem, the hips
// stood 8-10 % high). (Case 2496 of the mixed range; 789 and 2029 of the
// arms-down range.)
struct SkirtOverJoinedLegsCase {
  std::uint32_t index;
  mannequin::SweepRange range;
};

void PrintTo(const SkirtOverJoinedLegsCase& c, std::ostream* os) { *os << c.index; }

class SkirtOverJoinedLegsTest : public ::testing::TestWithParam<SkirtOverJoinedLegsCase> {};

TEST_P(SkirtOverJoinedLegsTest, PutsTheHipsOverTheThighs) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam().index, 6000, GetParam().range),
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkirtOverJoinedLegsTest,
                         ::testing::Values(SkirtOverJoinedLegsCase{2496, mannequin::SweepRange::Mixed},
                                           SkirtOverJoinedLegsCase{789, mannequin::SweepRange::MixedArmsDown},
                                           SkirtOverJoinedLegsCase{2029, mannequin::SweepRange::MixedArmsDown}),
                         [](const ::testing::TestParamInfo<SkirtOverJoinedLegsCase>& i) {
                           return "case_" + std::to_string(i.param.index);
                         });

// A heavy body (a child's build) in a skirt to the shins, its arms hanging
// against its sides from the armpits and its legs pressed together under
// the hem: the body fills the skirt's top, and the gap the cloth walls in
// round it closes some way under that top. The trunk with the arms against
// it is a tube from the skirt's top up to the shoulders, narrowest at the
// neck's base, and taken for the waist that put the hips at the chest,
// 19-21 % of the height high. So it was on the arms-down range's heavy
// bodies in flared skirts and robes (cases 575, 725 and 1722, 16-20 % high).
class HeavyBodyFillingASkirtsTopTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HeavyBodyFillingASkirtsTopTest, KeepsTheHipsUnderIt) {
  mannequin::Params p = Seeded(GetParam());
  p.proportions = 0.01;
  p.armAngleDeg = 76.0;
  p.legSpreadDeg = 0.43;
  p.headShare = 0.24;
  p.bulk = 1.87;
  p.skirt = true;
  p.skirtHem = 0.167;
  p.headwear = mannequin::Headwear::PointedHat;
  p.separateHead = true;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeavyBodyFillingASkirtsTopTest, ::testing::Values(1u, 2u, 6u));

class HeavyBodyFillingASkirtsTopOfTheArmsDownRangeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HeavyBodyFillingASkirtsTopOfTheArmsDownRangeTest, KeepsTheHipsUnderIt) {
  ExpectArmsDownHipsWithin(GetParam(), 6000, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, HeavyBodyFillingASkirtsTopOfTheArmsDownRangeTest,
                         ::testing::Values(575u, 725u, 1722u), CaseName);

// Long arms (a brute's or an ape's build, 1.3 to 1.6 times the usual length)
// on a bulky trunk, level or lowered a little: no armpit under the thick arm,
// and the share of the span to the far wrist lies far out. The shoulders lay
// 3-7 % of the height out along the arms.
struct LongThickArmsCase {
  const char* kind;
  std::uint32_t seed;
  double armDeg, proportions, armScale, bulk;
};

void PrintTo(const LongThickArmsCase& c, std::ostream* os) { *os << c.kind; }

class LongThickArmsTest : public ::testing::TestWithParam<LongThickArmsCase> {};

TEST_P(LongThickArmsTest, KeepTheShouldersUnderTheirBall) {
  const LongThickArmsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armDeg;
  p.proportions = c.proportions;
  p.armScale = c.armScale;
  p.bulk = c.bulk;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 1.5f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 2.3f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LongThickArmsTest,
    ::testing::Values(LongThickArmsCase{"bulky", 2, 0.0, 1.0, 1.3, 1.5},
                      LongThickArmsCase{"very_bulky_longest", 2, 0.0, 1.0, 1.6, 2.0},
                      LongThickArmsCase{"stylised", 1, 0.0, 1.6, 1.6, 1.5},
                      LongThickArmsCase{"child", 2, 0.0, 0.2, 1.6, 1.5},
                      LongThickArmsCase{"lowered_10_deg", 1, 10.0, 1.0, 1.6, 2.0},
                      LongThickArmsCase{"lowered_10_deg_bulky", 2, 10.0, 1.0, 1.3, 1.7}),
    [](const ::testing::TestParamInfo<LongThickArmsCase>& i) { return std::string(i.param.kind); });

// Fleshy arms held level (or nearly) from a bulky trunk of the mixed range
// (bulk 1.55-1.9), of usual length or a little longer: the trunk's flesh
// hides the armpit, and the share of the span to the wrists bounds the
// joints. Taken of a long arm's span, the shoulders lay 3-3.5 % of the
// height out along the arms.
class FleshyLevelArmsOfTheMixedRangeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FleshyLevelArmsOfTheMixedRangeTest, KeepTheShouldersInTheTrunk) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::Mixed);
  ASSERT_GT(p.bulk, 1.5);
  ASSERT_LT(p.armAngleDeg, 15.0);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 2.6f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, FleshyLevelArmsOfTheMixedRangeTest,
                         ::testing::Values(2476u, 3329u, 3873u, 4160u, 4425u), CaseName);

// Long slender arms (1.4 to 1.55 times the usual length) lowered 20 to 40
// degrees, under armour or from a bulky trunk that joins the arm's sections
// far out: the shoulders stay as wide as a usual arm's. Taken of the long
// reach to the wrist, the share let the joints run out along the arms to
// that join, 5.3-7.9 % of the height out.
class LongArmsLoweredToAnAPoseTest : public ::testing::TestWithParam<std::uint32_t> {};

// Both shoulders of mixed case `i`, whose arms are lowered more than loDeg
// and less than hiDeg (and longer than leastArmScale times the usual),
// within `bound` % of the height.
void ExpectLoweredShouldersWithin(std::uint32_t i, double loDeg, double hiDeg, float bound, double leastArmScale = 0.0) {
  const mannequin::Params p = mannequin::SweepParams(i, 20000, mannequin::SweepRange::Mixed);
  if (leastArmScale > 0.0) {
    ASSERT_GT(p.armScale, leastArmScale);
  }
  ASSERT_GT(p.armAngleDeg, loDeg);
  ASSERT_LT(p.armAngleDeg, hiDeg);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, bound);
}

TEST_P(LongArmsLoweredToAnAPoseTest, KeepTheShouldersAsWideAsAUsualArmsAre) {
  ExpectLoweredShouldersWithin(GetParam(), 15.0, 45.0, 3.3f, 1.4);
}

INSTANTIATE_TEST_SUITE_P(Mixed, LongArmsLoweredToAnAPoseTest, ::testing::Values(2329u, 2349u, 3916u, 4126u, 4180u),
                         CaseName);

// Arms of about usual length lowered 20 to 50 degrees against a trunk that
// joins their sections out past the chest's side (armour, a skirt's top, a
// hunched or bulky trunk): the trunk takes the inner side of those
// sections, the line through their middles tips steeper, and it met the
// shoulders' height out past the joint: the worse shoulder of each body
// lay 4-6 % of the height out along its arm.
class ArmsLoweredAgainstAWideTrunkTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsLoweredAgainstAWideTrunkTest, KeepTheShouldersWithinTheReachsShare) {
  ExpectLoweredShouldersWithin(GetParam(), 20.0, 55.0, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, ArmsLoweredAgainstAWideTrunkTest, ::testing::Values(198u, 2257u, 3154u, 3175u, 4057u),
                         CaseName);

// Big heads (0.26 to 0.33 of the height) on short necks over arms lowered 50
// to 60 degrees (a hunched trunk, a neckless one under a hat): the neck's
// joint sits at the base of the short neck, just over the shoulders, while
// the neck's reading lies higher up where the column narrows to the head.
// The shoulders' height taken from that reading met the steep arm's line far
// in towards the neck: the joints lay 2.3-5.5 % of the height up and in.
class BigHeadsOverSteeplyLoweredArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BigHeadsOverSteeplyLoweredArmsTest, KeepTheShouldersUnderTheNecksJoint) {
  ExpectLoweredShouldersWithin(GetParam(), 50.0, 60.0, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, BigHeadsOverSteeplyLoweredArmsTest, ::testing::Values(189u, 3126u, 4271u, 4302u),
                         CaseName);

// Big heads (0.29 to 0.3 of the height) sitting on the trunk with no
// narrowing under them, over arms hanging 73 to 84 degrees down: the neck's
// reading lies up in the head, a tenth of the height over the neck's
// joint at the head's base. The
// shoulders hung from that reading stood 6-9.5 % of the height high; the
// arms' line is steep, so the shoulders' height is the one that places
// them. Both shoulders stay within 3 % of the height (the neck's joint
// itself can sit a percent high or low under such a head).
class BigHeadsOverHangingArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BigHeadsOverHangingArmsTest, KeepTheShouldersUnderTheNecksJoint) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GE(p.headShare, 0.28);
  ASSERT_GT(p.armAngleDeg, 70.0);
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, BigHeadsOverHangingArmsTest, ::testing::Values(767u, 2503u, 3814u, 5545u), CaseName);

// Long thick arms lowered 25 to 30 degrees from a very bulky trunk (a child's
// build, bulk 1.9, arms 1.33 times the usual length): the trunk's flesh rises
// over the arm from far out along it, and the top outline climbs over the
// ball of the shoulder and dips again at the neck without falling below the
// arm's line. The joint lies under that crest; from the chest's side and the
// share of the long reach it lay 6.4-7.1 % of the height out along the arm
// (and the elbow 2.5-3.2 % with it).
class LoweredLongThickArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LoweredLongThickArmsTest, KeepTheShouldersUnderTheirCrest) {
  mannequin::Params p = Seeded(GetParam());
  p.proportions = 0.1;
  p.bulk = 1.9;
  p.armScale = 1.33;
  p.armAngleDeg = 28.0;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), 2.75f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 1.5f) << name;
}

INSTANTIATE_TEST_SUITE_P(VeryBulkyChildren, LoweredLongThickArmsTest, ::testing::Values(1u, 2u, 3u));

// The same on a body of the mixed range (bulk 1.88, arms 1.33 times the
// usual length lowered 29 degrees, the left one 48 degrees further, bent
// knees, hair): the shoulders lay 6.4 % (right) and 3.5 % (left) of the
// height out along the arms.
TEST(JointBody, LongThickArmsLoweredFromAVeryBulkyTrunkOfTheMixedRange) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(98, 20000, mannequin::SweepRange::Mixed));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_GT(r.m.params.bulk, 1.8);
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
}

// Arms half as long again as usual on a very bulky hunched trunk (bulk 1.9,
// the hump sloping down onto the upper arms): the hump hides the ball of the
// shoulder in the top outline, the armpit lies far out in the trunk's flesh,
// and the share of the long reach lies far out with it. Fat thickens the
// arms round the same joints: the shoulders lay 5.5-5.9 % of the height out
// along the arms.
TEST(JointBody, LongFleshyArmsOnAHunchedVeryBulkyTrunkKeepTheShouldersIn) {
  for (const std::uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    mannequin::Params p = Seeded(seed);
    p.armAngleDeg = 0.0;
    p.bulk = 1.9;
    p.armScale = 1.5;
    p.hunch = 0.6;
    ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.5f);
  }
}

// Level arms swung a little forward over a very bulky armoured trunk, low
// poly (500 vertices): the solid under the arm near where it joins is the
// trunk's own, so the walk in towards the armpit never leaves it and ran on
// to the body's middle. The shoulder was set across the middle, 13-14 % of
// the height from its place.
TEST(JointBody, ArmsLyingOnAWideArmouredTrunkKeepTheirShoulderOnTheirSide) {
  struct Body {
    std::uint32_t seed;
    bool strideAndHat;
  };
  for (const Body& b : {Body{6, false}, Body{8, true}}) {
    SCOPED_TRACE("seed " + std::to_string(b.seed) + (b.strideAndHat ? ", a stride and a pointed hat" : ""));
    mannequin::Params p = Seeded(b.seed);
    p.targetVertices = 500;
    p.proportions = 0.4;
    p.bulk = 1.88;
    p.armour = true;
    p.armAngleDeg = 0.0;
    p.armForwardDeg = 11.0;
    if (b.strideAndHat) p.strideDeg = 25.0, p.headwear = mannequin::Headwear::PointedHat;
    ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 4.0f);
  }
}

// Bulky bodies whose heavy thighs press together well below the crotch:
// over the centre line the solid deepens only slowly up to it, and the hips
// hang from the true crotch above, not from where the thighs first touch.
TEST(JointBody, HeavyThighsThatTouchLeaveTheHipsAtTheCrotch) {
  for (const auto& [bulk, seed] : {std::pair{1.5, 2u}, std::pair{1.6, 1u}}) {
    SCOPED_TRACE("bulk " + std::to_string(bulk) + " seed " + std::to_string(seed));
    mannequin::Params p = Seeded(seed);
    p.bulk = bulk;
    ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.0f);
  }
}

// Very bulky bodies whose thighs press together up to the pelvis: neither
// the crotch found between them nor their depth (fat round the same joints,
// a heavy calf where they first touch) gives the hips' height; the pelvis
// standing out over the thighs in the outline from the front does. Without
// it the hips rose 3-6 % above it over deep calves, armour and a wide stance.
// Armour over very bulky short legs presses them together from the shins
// up, and they join lower than a robe's hem would: they are still legs, not
// legs hidden under a robe (whose reading lifted the hips 6 % to a waist).
// Armour over a slightly bulky build with the feet together joins the legs
// at the shins, a third of the height or more under the crotch: the hips
// stayed at the shins (30 % of the height low).
// Very heavy bodies in plate with the feet together or nearly (a fat knight
// or a dwarf) press their legs together from the shins to the crotch, the
// armour's skirt over the thighs: no gap shows the crotch, and the hips
// stood over where the thighs' fat first fills the centre line, 7.6-11 % of
// the height low, under the pelvis's widest section.
struct PressedThighsCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, calf, legSpread, proportions;
  bool armour;
  double legShare = 0.0;
};

void PrintTo(const PressedThighsCase& c, std::ostream* os) { *os << c.kind; }

class PressedThighsTest : public ::testing::TestWithParam<PressedThighsCase> {};

TEST_P(PressedThighsTest, HangTheHipsUnderTheWidestPelvis) {
  const PressedThighsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.bulk = c.bulk;
  p.calf = c.calf;
  p.legSpreadDeg = c.legSpread;
  p.proportions = c.proportions;
  p.armour = c.armour;
  p.legShare = c.legShare;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PressedThighsTest,
    ::testing::Values(PressedThighsCase{"bulky_heavy_calves", 2, 1.7, 1.9, 5.0, 1.0, false},
                      PressedThighsCase{"very_bulky_heavy_calves", 1, 2.0, 1.9, 5.0, 1.0, false},
                      PressedThighsCase{"bulky_child_armour_calves_wide_stance", 1, 1.87, 1.9, 13.7, 0.32, true},
                      PressedThighsCase{"very_bulky_armour_short_legs", 1, 1.9, 1.0, 5.0, 1.0, true, 0.37},
                      PressedThighsCase{"armour_feet_together", 1, 1.2, 1.0, 0.0, 1.0, true},
                      PressedThighsCase{"bulky_armour_feet_close", 2, 1.5, 1.0, 1.0, 1.0, true},
                      PressedThighsCase{"very_bulky_armour_feet_together", 3, 1.95, 1.0, 0.0, 1.0, true},
                      PressedThighsCase{"very_bulky_armour_feet_nearly_together", 1, 1.95, 1.0, 1.0, 1.0, true},
                      PressedThighsCase{"very_bulky_armour_feet_close", 5, 1.95, 1.0, 3.0, 1.0, true}),
    [](const ::testing::TestParamInfo<PressedThighsCase>& i) { return std::string(i.param.kind); });

// Very heavy legs pressed together low down, under the knees or just over
// them, where nothing shows the crotch: fat calves in plate pressed from
// the ankles (the crotch raised at the calves, the pelvis a quarter of the
// height over it: hips 9-24 % low), fat thighs that meet just over the
// knees (6-7 % low), and shin shells pressed from the ankles with the knees
// bending in a gap over them that all but parts the legs (24-36 % low, in
// the shells). The pelvis's widest section over the legs, under the arms,
// gives the hips; over the shells the search for the thighs' contact
// begins again over the knees.
struct LegsPressedLowCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, legSpread, shell;
  bool armour;
  float bound;
};

void PrintTo(const LegsPressedLowCase& c, std::ostream* os) { *os << c.kind; }

class LegsPressedLowTest : public ::testing::TestWithParam<LegsPressedLowCase> {};

TEST_P(LegsPressedLowTest, HangTheHipsFromThePelvis) {
  const LegsPressedLowCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.bulk = c.bulk;
  p.legSpreadDeg = c.legSpread;
  p.shinShell = c.shell;
  p.armour = c.armour;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, c.bound);
}

// Bounds against the errors before: 24.2, 9.3, 6.7, 36.2 and 22.9 %.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LegsPressedLowTest,
    ::testing::Values(LegsPressedLowCase{"fat_calves_in_plate_feet_nearly_together", 2, 1.95, 1.0, 0.0, true, 3.5f},
                      LegsPressedLowCase{"plate_pelvis_just_under_the_arms", 1, 2.0, 1.0, 0.0, true, 2.5f},
                      LegsPressedLowCase{"fat_thighs_meeting_over_the_knees", 1, 1.95, 3.0, 0.0, false, 2.5f},
                      LegsPressedLowCase{"shells_with_the_knees_touching_over_them", 8, 2.0, 5.0, 1.5, false, 4.5f},
                      LegsPressedLowCase{"shells_under_plate", 4, 1.7, 5.0, 1.5, true, 2.5f}),
    [](const ::testing::TestParamInfo<LegsPressedLowCase>& i) { return std::string(i.param.kind); });

// Armour over short legs (a proportions draw near the child's) whose knees
// touch and part again just under the crotch, where the thigh shells touch
// once more: the legs' track goes on from where the knees part, and only a
// section or two of each thigh lay in the band under the crotch that the
// thighs' depth is read over. The hips then stayed a usual share of the
// height over where the shells touch, 7 % low, or 10 % with no tail.
class KneesPartingUnderTheCrotchTest : public ::testing::TestWithParam<bool> {};

TEST_P(KneesPartingUnderTheCrotchTest, HangTheHipsOverTheArmouredThighs) {
  mannequin::Params p = mannequin::SweepParams(319, 20000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(p.armour);
  ASSERT_EQ(p.prop, mannequin::Prop::Tail);
  if (!GetParam()) p.prop = mannequin::Prop::None;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

// With its tail, and without.
INSTANTIATE_TEST_SUITE_P(Bodies, KneesPartingUnderTheCrotchTest, ::testing::Bool());

// Shin shells on a heavy body press together at the centre line over much
// of the shin, up to their tops, and the legs part only over them, where the
// knees bend in the gap under the thighs: a fifth of the height or more over
// where the shells first touch (from just above the soles on the widest).
// The legs were taken for legs joined there, and the solid between the
// shells for the crotch's; where the thighs press together again over the
// knees, the thigh's line ran through the few sections between. The hips
// stood 12-33 % of the height low, in the shells, or the thighs 12 % in.
struct ShinShellsCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, shell;
};

void PrintTo(const ShinShellsCase& c, std::ostream* os) { *os << c.kind; }

class ShinShellsTest : public ::testing::TestWithParam<ShinShellsCase> {};

TEST_P(ShinShellsTest, HangTheHipsOverTheThighsNotTheShells) {
  const ShinShellsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.bulk = c.bulk;
  p.shinShell = c.shell;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShinShellsTest,
    ::testing::Values(ShinShellsCase{"touching_at_their_tops", 3, 1.7, 1.5},
                      ShinShellsCase{"touching_over_the_shins", 1, 2.0, 1.5},
                      ShinShellsCase{"wide_touching_from_the_soles", 2, 1.7, 2.0},
                      ShinShellsCase{"thighs_touching_again_over_them", 4, 2.0, 1.5}),
    [](const ::testing::TestParamInfo<ShinShellsCase>& i) { return std::string(i.param.kind); });

// Armoured thighs in a stride, one ahead of the other, touch at the centre
// line well under the crotch, where only their inner faces meet: the solid
// over the centre line runs along the front thigh's face and then the back
// one's, as deep as a thigh at once, and the hips stayed where the thighs
// first touch, 7-30 % of the height low.
struct StridingArmouredThighsCase {
  const char* kind;
  std::uint32_t seed;
  double legSpread, stride, bulk;
};

void PrintTo(const StridingArmouredThighsCase& c, std::ostream* os) { *os << c.kind; }

class StridingArmouredThighsTest : public ::testing::TestWithParam<StridingArmouredThighsCase> {};

TEST_P(StridingArmouredThighsTest, HangTheHipsOverTheirContact) {
  const StridingArmouredThighsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armour = true;
  p.legSpreadDeg = c.legSpread;
  p.strideDeg = c.stride;
  p.bulk = c.bulk;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StridingArmouredThighsTest,
    ::testing::Values(StridingArmouredThighsCase{"feet_together_short_stride", 2, 0.0, 10.0, 1.3},
                      StridingArmouredThighsCase{"feet_together_long_stride", 4, 0.0, 18.0, 1.3},
                      StridingArmouredThighsCase{"bulky_long_stride", 5, 5.0, 18.0, 1.6},
                      // Bulky legs with the feet together press together
                      // from the shins up, along a line slanted across the
                      // centre line: the hips stood 10-13 % low.
                      StridingArmouredThighsCase{"bulky_feet_together_short_stride", 3, 0.0, 10.0, 1.6},
                      StridingArmouredThighsCase{"bulky_feet_together_long_stride", 2, 0.0, 18.0, 1.6}),
    [](const ::testing::TestParamInfo<StridingArmouredThighsCase>& i) { return std::string(i.param.kind); });

// A bulky armoured body of long proportions in a stride, a shield on its arm
// (the hips were 6.9 % of the height low).
TEST(JointBody, ABulkyArmouredStrideHangsTheHipsOverTheThighs) {
  const mannequin::Params p = mannequin::SweepParams(350, 20000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(p.armour);
  ASSERT_GT(p.strideDeg, 15.0);
  ASSERT_GT(p.bulk, 1.5);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

// A bulky armoured child with its feet together in a short stride, the
// legs pressed together from the shins up (the hips were 20.8 % of the
// height low, at the knees).
TEST(JointBody, ABulkyArmouredStrideWithTheFeetTogetherHangsTheHipsOverTheThighs) {
  const mannequin::Params p = mannequin::SweepParams(718, 20000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(p.armour);
  ASSERT_LT(p.legSpreadDeg, 1.0);
  ASSERT_GT(p.strideDeg, 10.0);
  ASSERT_GT(p.bulk, 1.4);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf"},
                     2.5f);
}

// Bulky short legs in a wide stance touch only near the top, fat against
// fat, a little under the crotch; the crotch is raised to where they meet
// the trunk, and the hips stood a thigh's depth over that, 3-6 % of the
// height high (the thigh lines drawn up to them ran in to the centre line).
TEST(JointBody, BulkyThighsInAWideStanceHangTheHipsAtTheCrotch) {
  mannequin::Params p = Seeded(142);
  p.proportions = 1.92;
  p.armAngleDeg = 0.0;
  p.legSpreadDeg = 20.0;
  p.headShare = 0.31;
  p.legShare = 0.38;
  p.bulk = 1.55;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Hip"), 1.5f);
  for (const char* thigh : {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, thigh), 4.0f) << thigh;
}

// A bulky body with a big head and its arms lowered a little: the hands
// hang beside the hips and join the trunk's section there, which grows at
// once by a third or more. That section is no pelvis swelling over the
// thighs, and the hips stood 3-4.6 % of the height high, pulled up to it.
struct HandsBesideBulkyHipsCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, legSpread;
};

void PrintTo(const HandsBesideBulkyHipsCase& c, std::ostream* os) { *os << c.kind; }

class HandsBesideBulkyHipsTest : public ::testing::TestWithParam<HandsBesideBulkyHipsCase> {};

TEST_P(HandsBesideBulkyHipsTest, LeaveTheHipsOverTheThighs) {
  const HandsBesideBulkyHipsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.proportions = 0.83;
  p.armAngleDeg = 18.0;
  p.headShare = 0.32;
  p.bulk = c.bulk;
  p.legSpreadDeg = c.legSpread;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HandsBesideBulkyHipsTest,
    ::testing::Values(HandsBesideBulkyHipsCase{"bulky", 2, 1.63, 8.0},
                      HandsBesideBulkyHipsCase{"bulky_wide_stance", 1, 1.63, 12.5},
                      HandsBesideBulkyHipsCase{"very_bulky_feet_close", 1, 2.0, 3.0},
                      HandsBesideBulkyHipsCase{"very_bulky_wide_stance", 2, 2.0, 18.0}),
    [](const ::testing::TestParamInfo<HandsBesideBulkyHipsCase>& i) { return std::string(i.param.kind); });

// Bulky bodies with their arms hanging steeply, round hands (a mitten's
// block, a fist) against the thighs or the hips: the level sets from the
// hand's tip leap onto the leg where the hand touches it, part way along the
// hand, and the wrist stood at that touch, 5 to 10 % of the height short of
// the forearm's end (the elbow dragged down with it, the fingers squeezed
// into the hand's end). The wrist lies where the forearm meets the hand.
struct RoundHandsAgainstTheThighsCase {
  const char* kind;
  double armAngle, bulk, handScale;
  bool mitten;
  float bound;
};

void PrintTo(const RoundHandsAgainstTheThighsCase& c, std::ostream* os) { *os << c.kind; }

class RoundHandsAgainstTheThighsTest : public ::testing::TestWithParam<RoundHandsAgainstTheThighsCase> {};

TEST_P(RoundHandsAgainstTheThighsTest, KeepTheWristWhereTheForearmMeetsTheHand) {
  const RoundHandsAgainstTheThighsCase& c = GetParam();
  mannequin::Params p = Seeded(1);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.handScale = c.handScale;
  if (c.mitten) p.mitten = true, p.fingersLeft = p.fingersRight = 2;
  else p.fists = true;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* wrist : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, wrist), c.bound) << wrist;
  if (c.mitten) {
    // The hand beyond the wrist is the mitten's whole: its fingers are rigged.
    Skeleton s = r.s;
    std::string why;
    EXPECT_EQ(EvaluateFingerJoints(r.m.model, s, 2, 2, Hand::Both, nullptr, &why), Status::Ok) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RoundHandsAgainstTheThighsTest,
    ::testing::Values(RoundHandsAgainstTheThighsCase{"mittens_at_80_degrees", 80.0, 1.6, 1.0, true, 3.0f},
                      RoundHandsAgainstTheThighsCase{"fists_at_75_degrees", 75.0, 1.6, 1.0, false, 3.0f},
                      RoundHandsAgainstTheThighsCase{"big_fists_on_a_very_bulky_body", 75.0, 1.9, 1.4, false, 4.5f}),
    [](const ::testing::TestParamInfo<RoundHandsAgainstTheThighsCase>& i) { return std::string(i.param.kind); });

// Bulky bodies over short legs with long arms hanging 80 degrees down, the
// fists by the crotch: each fist's tip rests against the hips (feet close)
// or the thigh (a wide stance), and the level sets from the tip run at once
// onto the trunk round the hips or onto the leg. That first leap, within
// two hundredths of the height of the tip, passed for a blocky hand's
// ragged corner: the wrist and the arm's line were read up the middle of
// the body, the wrists 20-21 % of the height off, the shoulders 7-21 %.
struct FistsRestingOnTheBodyCase {
  const char* kind;
  double bulk, legSpread;
};

void PrintTo(const FistsRestingOnTheBodyCase& c, std::ostream* os) { *os << c.kind; }

class FistsRestingOnTheBodyTest : public ::testing::TestWithParam<FistsRestingOnTheBodyCase> {};

TEST_P(FistsRestingOnTheBodyTest, KeepTheArmsDownTheirSides) {
  const FistsRestingOnTheBodyCase& c = GetParam();
  mannequin::Params p = Seeded(1);
  p.armAngleDeg = 80.0;
  p.bulk = c.bulk;
  p.legShare = 0.3;
  p.armScale = 1.3;
  p.legSpreadDeg = c.legSpread;
  p.fists = true;
  ExpectJointsWithin(p,
                     {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_L_Forearm", "HX_Base_R_Forearm",
                      "HX_Base_L_Hand", "HX_Base_R_Hand"},
                     3.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FistsRestingOnTheBodyTest,
    ::testing::Values(FistsRestingOnTheBodyCase{"against_the_hips", 1.8, 5.0},
                      FistsRestingOnTheBodyCase{"against_the_thighs", 1.8, 18.0},
                      FistsRestingOnTheBodyCase{"very_bulky_against_the_thighs", 2.0, 22.0}),
    [](const ::testing::TestParamInfo<FistsRestingOnTheBodyCase>& i) { return std::string(i.param.kind); });

// A tail whose root joins the buttocks level with the hips (a bulky body, or
// short legs that bring the hips down to it) stands out behind the pelvis's
// section: the hips stay half way between the pelvis's own front and back,
// not 3.4-4 % of the height behind them. On a heavy body, whose thighs press
// together up to the crotch, the tail's root closes the cleft of the
// buttocks over them, and the solid filling the cleft read as a crotch
// where the thighs only touch: the hips sank 9-11 % of the height. Under
// armour, knees pressed together over the armour's gap drew a knee onto the
// centre line (4.7-9.6 % off). Behind heavy armoured thighs pressed
// together the tail closes the notch between their backs to the rays that
// fill the solid: with that open fill the solid over the centre line was as
// deep as a thigh well under the crotch, and the hips stayed there, 7.6 % of
// the height low.
struct TailsRootCase {
  const char* kind;
  std::uint32_t seed;
  double bulk, legShare;
  bool armour;
};

void PrintTo(const TailsRootCase& c, std::ostream* os) { *os << c.kind; }

class TailsRootTest : public ::testing::TestWithParam<TailsRootCase> {};

TEST_P(TailsRootTest, LeavesTheHipsInThePelvisAndTheKneesOnTheLegs) {
  const TailsRootCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.prop = mannequin::Prop::Tail;
  p.bulk = c.bulk;
  p.legShare = c.legShare;
  p.armour = c.armour;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf"},
                     2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TailsRootTest,
    ::testing::Values(TailsRootCase{"bulky", 1, 1.5, 0.0, false}, TailsRootCase{"bulky_short_legs", 1, 1.6, 0.33, false},
                      TailsRootCase{"heavy", 7, 1.7, 0.0, false}, TailsRootCase{"bulky_armour", 1, 1.4, 0.0, true},
                      TailsRootCase{"heavy_armour_knees_pressed", 8, 1.7, 0.0, true},
                      TailsRootCase{"heavy_armour_notch_behind_the_thighs", 4, 1.7, 0.0, true}),
    [](const ::testing::TestParamInfo<TailsRootCase>& i) { return std::string(i.param.kind); });

// A tail on a body under a tall pointed hat: the hat makes the voxels coarse
// for the body, and the tail's path from its tip towards the torso, hugging
// its surface, dives into the hips in steps each short of twice as deep.
// Cut along that path with the balls of its depth, the hips were hollowed
// out, the legs followed up through the hollow to the chest: the hips stood
// there and the knees at the hips (21-23 % of the height off).
class TailUnderATallHatTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TailUnderATallHatTest, LeavesTheHipsSolid) {
  mannequin::Params p = Seeded(GetParam());
  p.heightMeters = 1.8676480582177377;
  p.proportions = 0.18996134420959576;
  p.legSpreadDeg = 12.920198120081155;
  p.bulk = 1.3367862131677035;
  p.armAngleDeg = 0.0;
  p.fingersLeft = p.fingersRight = 3;
  p.helmet = true;
  p.headwear = mannequin::Headwear::PointedHat;
  p.prop = mannequin::Prop::Tail;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf"},
                     4.5f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TailUnderATallHatTest, ::testing::Values(5u, 7u, 10u));

// A tail whose root lies along the buttocks, from the small of the back down
// behind the crotch: the tail's cut reached into the pelvis and hollowed it
// out behind, deeper in the solid than the tail is thick. Over the hollow
// the pelvis's fullest section lay at the crotch and the hips 5 % of the
// height low (3262 in cloth, 4451 under a helmet); in a stride the solid
// over the centre line stayed too thin for a true crotch, read as thighs
// pressed together from the knees, and the hips stood 4-7 % high (2442 in
// armour, 8423 in cloth; at full detail 8423's stood 27 % high). Cases of
// the mixed range.
class TailRootAlongTheButtocksTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TailRootAlongTheButtocksTest, LeavesThePelvisSolid) {
  const mannequin::Params p = mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.prop, mannequin::Prop::Tail);
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, TailRootAlongTheButtocksTest, ::testing::Values(2442u, 3262u, 4451u, 8423u), CaseName);

// Short arms lowered 60 degrees on a bulky body lie against the trunk's side
// from the elbow down: the arm's level sets take in the trunk through the
// contact and leap up to the shoulder, and their sections there, as large as
// the trunk's side, must not count as the forearm's, or the arm would run
// on into the middle of the trunk and drag the shoulder and the elbow in.
TEST(JointBody, ShortArmsAgainstABulkyTrunkJoinItAtTheShoulder) {
  mannequin::Params p = Seeded(1);
  p.armAngleDeg = 60.0;
  p.bulk = 1.6;
  p.armScale = 0.8;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const auto& [name, bound] : {std::pair{"HX_Base_L_Upperarm", 5.0f}, std::pair{"HX_Base_R_Upperarm", 5.0f},
                                     std::pair{"HX_Base_L_Forearm", 2.5f}, std::pair{"HX_Base_R_Forearm", 2.5f},
                                     std::pair{"HX_Base_L_Hand", 2.5f}, std::pair{"HX_Base_R_Hand", 2.5f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

// A very bulky mannequin with its arms lowered (degrees), its seed and
// vertices: its head, neck and shoulders stay at the shoulders' height.
class NeckAtTheShouldersTest : public ::testing::TestWithParam<std::tuple<double, std::uint32_t, int>> {};

TEST_P(NeckAtTheShouldersTest, OfArmsAgainstABulkyTrunk) {
  const auto [arms, seed, vertices] = GetParam();
  mannequin::Params p = Seeded(seed);
  p.targetVertices = vertices;
  p.armAngleDeg = arms;
  p.bulk = 2.0;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const auto& [name, bound] :
       {std::pair{"HX_Base_Head", 2.0f}, std::pair{"HX_Base_NeckTwist01", 3.5f},
        std::pair{"HX_Base_L_Upperarm", 5.5f}, std::pair{"HX_Base_R_Upperarm", 5.5f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

// Arms lowered 60 degrees on a very bulky body lie against the trunk from the
// armpit to the hand, so their level sets join the trunk's sections far below
// the shoulders: the neck must still be sought up at the shoulders, not a
// fifth of the height above that join (the trunk's side there), or the head,
// the neck and the shoulders all sink to the chest.
INSTANTIATE_TEST_SUITE_P(ArmsHangingAgainstTheTrunk, NeckAtTheShouldersTest,
                         ::testing::Values(std::tuple{60.0, 1u, 3000}, std::tuple{60.0, 2u, 3000}));

// Hanging 70 degrees down a very bulky trunk, the arms' level sets leave
// them for the trunk right behind the wrists, by the hips, where they seem
// to join it: such lost arms hang straight down, whatever slope their few
// own sections show, and the neck is sought as high above that join as for
// any steeply hanging arm.
INSTANTIATE_TEST_SUITE_P(ArmsLostBehindTheWrists, NeckAtTheShouldersTest,
                         ::testing::Values(std::tuple{70.0, 1u, 8000}, std::tuple{70.0, 3u, 3000}));

// Rigs the mannequin and holds its shoulders and elbows within bound % of
// the height of its true joints.
void ExpectArmJointsWithin(const mannequin::Params& p, float bound) {
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_R_Upperarm", "HX_Base_R_Forearm"})
    EXPECT_LE(JointErrorPct(r, name), bound) << name << " seed " << p.seed;
}

// Short arms hanging 60 degrees down a very bulky trunk rest their hands on
// the hips: right behind the wrist the arm's level sets leap onto the trunk
// (its side, or the shoulder above through the contact) and never follow the
// arm again. The arm's line must come from its own sections, the hand's and
// the wrist's, not from the trunk's, which put the shoulders and the elbows
// far in or out.
//
// Short arms lowered and swung forward in front of a very bulky trunk (a
// chibi holding something) lie against its front: the level sets leave the
// arm for the trunk right behind the wrist, as for hands on the hips. The
// wrist's section then lies in front of the body, and a shoulder given its
// depth went far out in front of the trunk; the arm's line carries it back.
//
// Arms below the horizontal, swung forward, arm scale, leg share, the bound
// on the shoulders and elbows (% of the height), seed.
class ArmsAgainstABulkyTrunkTest
    : public ::testing::TestWithParam<std::tuple<double, double, double, double, float, std::uint32_t>> {};

TEST_P(ArmsAgainstABulkyTrunkTest, KeepTheArmsOnTheirOwnLine) {
  const auto [arms, forward, armScale, legShare, bound, seed] = GetParam();
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = arms;
  p.armForwardDeg = forward;
  p.bulk = 2.0;
  p.armScale = armScale;
  p.legShare = legShare;
  ExpectArmJointsWithin(p, bound);
}

INSTANTIATE_TEST_SUITE_P(HandsOnTheHips, ArmsAgainstABulkyTrunkTest,
                         ::testing::Values(std::tuple{60.0, 0.0, 0.7, 0.0, 3.5f, 2u},
                                           std::tuple{60.0, 0.0, 0.7, 0.0, 3.5f, 3u}));
INSTANTIATE_TEST_SUITE_P(SwungForward, ArmsAgainstABulkyTrunkTest,
                         ::testing::Values(std::tuple{40.0, 30.0, 0.8, 0.3, 4.0f, 1u},
                                           std::tuple{40.0, 30.0, 0.8, 0.3, 4.0f, 2u}));

// Arms hanging 75 to 80 degrees down against the trunk's side, the armpit
// closed (a bulky trunk, an armour's shell, a big head's short trunk): the
// arm's level sets leave it for the trunk right behind the wrist, and the
// line through the hand's few sections, which tips with the hand, carried
// the shoulders 3.5 to 9 % of the height in or out. Arms below the
// horizontal, bulk, head share, armour, seed.
class ArmsHangingAgainstTheTrunkTest
    : public ::testing::TestWithParam<std::tuple<double, double, double, bool, std::uint32_t>> {};

TEST_P(ArmsHangingAgainstTheTrunkTest, HangFromTheirShoulders) {
  const auto [arms, bulk, headShare, armour, seed] = GetParam();
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = arms;
  p.bulk = bulk;
  p.headShare = headShare;
  p.armour = armour;
  ExpectArmJointsWithin(p, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(ArmpitsClosed, ArmsHangingAgainstTheTrunkTest,
                         ::testing::Values(std::tuple{80.0, 1.4, 0.0, false, 2u}, std::tuple{80.0, 1.4, 0.0, false, 3u},
                                           std::tuple{80.0, 1.0, 0.3, false, 1u}, std::tuple{75.0, 1.8, 0.0, false, 1u},
                                           std::tuple{75.0, 1.0, 0.0, true, 2u}));

// Short arms hanging 70 degrees down a bulky trunk lie against it all the
// way up, and only the hands stand out of its outline at the hips: one
// section past the hand's base the arm's level sets leap onto the trunk and
// never leave it. The wrist lies on the hand's own sections, at the last of
// them, not among the trunk's past the leap (their centres far in), which
// drag the wrists, the elbows and the shoulders in by a fifth of the height.
class HandsStandingOutTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HandsStandingOutTest, OfABulkyTrunkKeepTheWristsOnTheHands) {
  mannequin::Params p = Seeded(GetParam());
  p.armAngleDeg = 70.0;
  p.bulk = 1.8;
  p.armScale = 0.8;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const auto& [name, bound] : {std::pair{"HX_Base_L_Hand", 4.0f}, std::pair{"HX_Base_R_Hand", 4.0f},
                                     std::pair{"HX_Base_L_Forearm", 4.0f}, std::pair{"HX_Base_R_Forearm", 4.0f},
                                     std::pair{"HX_Base_L_Upperarm", 5.0f}, std::pair{"HX_Base_R_Upperarm", 5.0f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, HandsStandingOutTest, ::testing::Values(1u, 3u));

// Shorter arms still against a very bulky trunk leave only the fingers
// clear of its outline: the hands stand out too little for extremities of
// their own, yet they are the hands (farthest out on each side, off the
// floor, with two feet under the body), and the body is rigged, the wrists
// on the hands.
TEST(JointBody, HandsBarelyClearOfABulkyTrunkAreStillFound) {
  mannequin::Params p = Seeded(2);
  p.armAngleDeg = 70.0;
  p.bulk = 2.0;
  p.armScale = 0.8;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 5.0f) << name;
}

// A big head under a helmet over arms hanging 70 degrees down: the arms
// part from the trunk low, and its top between the shoulders, with nothing
// of the arms in its sections, is thinner than the neck under the helmet.
// The neck's thinnest section is still the neck's, near its narrowest by
// width, not the chest's a tenth of the height lower (head 11.5 and 19.9 %
// of the height off before).
TEST(JointBody, ArmsHangingSteeplyUnderABigHelmetLeaveTheHeadOnTheNeck) {
  for (const double share : {0.3, 0.33}) {
    SCOPED_TRACE("head share " + std::to_string(share));
    mannequin::Params p = Seeded(1);
    p.armAngleDeg = 70.0;
    p.helmet = true;
    p.headShare = share;
    ExpectJointsWithin(p, {"HX_Base_Head", "HX_Base_NeckTwist01"}, 2.0f);
  }
}

// Arms 1.4 times as long hanging against the trunk under a big helmet, the
// hands by the knees: the neck is sought above the waist between them, but
// the helmet's rim over the hidden neck is wider than a neck, and the
// shoulders merged with the arms under it grow back only to the waist's
// width, not to twice the rim's. The neck, the head and the shoulders were
// read at the waist, 18 to 21 % of the height low. Under a head wider than
// it, a rim the column grows back to the waist's width under is the neck's.
// (Arms-down case 13761, with a tail, long legs and clothing.)
TEST(JointBody, LongArmsUnderAHelmetLeaveTheNeckAtItsRim) {
  ExpectJointsWithin(mannequin::SweepParams(13761, 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 4.0f);
}

// A helmet over a head a third of the body tall, sat on a heavy trunk with
// no neck between, is deeper than the trunk, and its lower part reaches
// into the middle of the height where the torso's root is sought: the root
// was taken in the head. Over a flared skirt with a short hem, the arms 55
// degrees down, the pieces reaching up to that root left the body out, the
// hands were read as the hem's corners and the neck and the head went up
// into the helmet (hands 26 to 37 %, neck 10 to 11 %, head 8 % of the
// height off before). The root stays in the trunk, under the head's ball.
TEST(JointBody, ABigHelmetOnAHeavyTrunkKeepsTheTorsoRootInTheTrunk) {
  for (const std::uint32_t seed : {2u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    mannequin::Params p = Seeded(seed);
    p.heightMeters = 1.26;
    p.proportions = 1.44;
    p.armAngleDeg = 55.0;
    p.legSpreadDeg = 1.4;
    p.headShare = 0.32;
    p.legShare = 0.37;
    p.bulk = 1.77;
    p.separateHead = true;
    p.helmet = true;
    p.skirt = true;
    p.skirtFlare = 0.3;
    p.skirtHem = 0.11;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
    for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_NeckTwist01"}) EXPECT_LE(JointErrorPct(r, j), 3.0f) << j;
    EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
  }
}

// A head a third of the body tall, deeper than the trunk, reaches down into
// the middle of the height where the torso's root is sought, and a section
// much thinner than the trunk lies between that and the head: the root was
// left in the head, and the hands were sought from there (both hands 24 % of
// the height off, found by the shoulders). That section is the waist above a
// long skirt, the depth rising over it to the chest and dipping a little
// under the head: the root is the chest's, between the waist and the dip.
// Or it is a neck, the depth rising on from it into the head's ball with no
// dip (a hand 76 % off): the root is the trunk's, under the neck. Both hands
// lie at the ends of the arms (arms-down cases 3366, waist; 4762, neck).
class TorsoRootUnderABigHeadTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TorsoRootUnderABigHeadTest, HandsAtTheEndsOfTheArms) {
  ExpectArmsDownHandsWithin(GetParam(), 8.0f, 20000);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, TorsoRootUnderABigHeadTest, ::testing::Values(3366u, 4762u), CaseName);

// A big head (a third of the height) over a neck much thinner than the
// trunk, with long hair and a skirt: read without the
// skirt, the depth over the centre line rises from the neck into the head's
// ball, and the middle band's deepest voxel, on the head's lowest flank, is
// hardly deeper than the trunk under the neck. Left there, the root was so
// near the crown that the crown stood out as no extremity, and the body was
// refused ("neck: no column of the solid below the head"). A body refused
// so is read once more with the root in the trunk under the neck, and it
// rigs. (Bodies that rig with the root there keep it.)
TEST(JointBody, ARootUnderTheNeckOfABigHeadHardlyDeeperThanTheTrunk) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(12788, 20000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(r.e.worst, 3.0f) << r.e.worstName;
}

// Long arms hanging 75 degrees down a bulky trunk under a helmet lie against
// it all the way up from where the forearms touch the hips: the arm's level
// sets leap there onto the trunk's, coming up from below, and that touch was
// taken for the armpit. The shoulders went down the arms to it, and the
// neck, sought above it, down to the waist (a quarter of the height off
// under a big helmet, which hides the neck). The arm goes on up along the
// trunk; the neck is the helmet's rim, the shoulders under it. One case
// each, so that no single test runs long.
struct TouchingArmsCase {
  double headShare, bulk;
  std::uint32_t seed;
};

void PrintTo(const TouchingArmsCase& c, std::ostream* os) {
  *os << "head share " << c.headShare << " bulk " << c.bulk << " seed " << c.seed;
}

class ArmsAgainstABulkyTrunk : public ::testing::TestWithParam<TouchingArmsCase> {};

TEST_P(ArmsAgainstABulkyTrunk, KeepTheShouldersAndTheNeckUpTop) {
  const TouchingArmsCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 75.0;
  p.armScale = 1.3;
  p.helmet = true;
  p.headShare = c.headShare;
  p.bulk = c.bulk;
  ExpectJointsWithin(p,
                     {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm",
                      "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     3.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, ArmsAgainstABulkyTrunk,
                         ::testing::Values(TouchingArmsCase{0.3, 1.5, 1}, TouchingArmsCase{0.3, 1.5, 2},
                                           TouchingArmsCase{0.27, 1.5, 1}));

// Long arms hanging 70 to 75 degrees down a very bulky trunk over short legs,
// under a helmet on a big head, lie against the trunk from just above the
// wrists: they join its sections at a third of the height, and the range
// above that join the neck was sought in ended below the helmet's rim, its
// top section the narrowest while the column still narrowed on up. The neck
// went down to the arms' join and the shoulders with it (the neck 18 to 37 %,
// the shoulders 22 to 41 % of the height off); the neck is the narrowing
// above. One case each, so that no single test runs long.
struct ArmsDownShortLegsCase {
  double bulk, armAngle;
  std::uint32_t seed;
};

void PrintTo(const ArmsDownShortLegsCase& c, std::ostream* os) {
  *os << "bulk " << c.bulk << " arms " << c.armAngle << " seed " << c.seed;
}

class ArmsDownABulkyTrunkOverShortLegs : public ::testing::TestWithParam<ArmsDownShortLegsCase> {};

TEST_P(ArmsDownABulkyTrunkOverShortLegs, FindTheNeckUnderTheHelmet) {
  const ArmsDownShortLegsCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.armScale = 1.3;
  p.helmet = true;
  p.headShare = 0.3;
  p.legShare = 0.3;
  p.bulk = c.bulk;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), 5.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(JointBody, ArmsDownABulkyTrunkOverShortLegs,
                         ::testing::Values(ArmsDownShortLegsCase{1.8, 75.0, 3}, ArmsDownShortLegsCase{2.0, 70.0, 1},
                                           ArmsDownShortLegsCase{2.0, 70.0, 2}));

// A box for a head, as wide as the shoulders or wider, over arms hanging 70
// degrees down: the box's top corners stand out to the sides as far as the
// hands or farther, and the farthest out on a side was taken for its hand,
// leaving nothing above the hands for a head (refused). A corner is reached
// from the trunk up through the neck, narrow over the chest; a hand from the
// shoulder. One case each, so that no single test runs long.
struct BoxHeadCase {
  double box, share;
  std::uint32_t seed;
};

void PrintTo(const BoxHeadCase& c, std::ostream* os) {
  *os << "box " << c.box << " head share " << c.share << " seed " << c.seed;
}

class BoxHeadOverSteepArms : public ::testing::TestWithParam<BoxHeadCase> {};

TEST_P(BoxHeadOverSteepArms, ItsCornersAreNoHands) {
  const BoxHeadCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 70.0;
  p.boxHead = c.box;
  p.headShare = c.share;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_Head"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, BoxHeadOverSteepArms,
                         ::testing::Values(BoxHeadCase{1.0, 0.25, 2}, BoxHeadCase{1.0, 0.27, 1},
                                           BoxHeadCase{0.9, 0.3, 1}, BoxHeadCase{1.0, 0.3, 3}));

// Pieces of a big head standing out to the sides over arms hanging 70
// degrees down: a box head's top corners over a bulky or neckless trunk
// (no narrow neck below them), horns out from the crown. The farthest out
// on each side was taken for its hand: nothing was left above the hands
// for a head (refused), or under a tuft of hair standing out as the head's
// tip the hands were the horns, half the height off. The head stands above
// the hands, and below it each side has its hand at the end of its arm.
struct HeadPieceCase {
  double box, horns, share, bulk, armScale;
  bool neckless, tuft;
};

void PrintTo(const HeadPieceCase& c, std::ostream* os) {
  *os << (c.box > 0 ? "box head " : "horns ") << (c.box > 0 ? c.box : c.horns) << " head share " << c.share
      << " bulk " << c.bulk << " arm scale " << c.armScale << (c.neckless ? " neckless" : "")
      << (c.tuft ? " tuft" : "");
}

class HeadPiecesOverSteepArms : public ::testing::TestWithParam<HeadPieceCase> {};

TEST_P(HeadPiecesOverSteepArms, AreNoHands) {
  const HeadPieceCase c = GetParam();
  mannequin::Params p = Seeded(1);
  p.armAngleDeg = 70.0;
  p.boxHead = c.box;
  p.horns = c.horns;
  p.headShare = c.share;
  p.bulk = c.bulk;
  p.armScale = c.armScale;
  p.neckless = c.neckless;
  if (c.tuft) p.headwear = mannequin::Headwear::HairTuft;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, HeadPiecesOverSteepArms,
                         ::testing::Values(HeadPieceCase{1.0, 0.0, 0.3, 2.0, 0.8, false, false},
                                           HeadPieceCase{0.9, 0.0, 0.33, 1.0, 1.0, true, false},
                                           HeadPieceCase{0.0, 0.6, 0.33, 2.0, 0.8, false, false},
                                           HeadPieceCase{0.0, 0.8, 0.3, 1.0, 1.0, false, true},
                                           HeadPieceCase{0.0, 0.6, 0.33, 2.0, 0.8, false, true}));

// Arms hanging 85 degrees down lie against the trunk from the armpit: the
// shoulder's cap stands out at the top of the arm, and the hand at its end,
// against the hip or the thigh, stands out less (a big head over a short
// body, short legs, a bulky trunk, a shirt's shell over it). The cap was
// taken for the hand, and the whole arm folded up at the shoulder: the
// wrists 30 % of the height off. One case each, so that no single test runs
// long.
struct ArmsStraightDownCase {
  double headShare, legShare, bulk;
  bool clothing;
  std::uint32_t seed;
};

void PrintTo(const ArmsStraightDownCase& c, std::ostream* os) {
  *os << "head share " << c.headShare << " leg share " << c.legShare << " bulk " << c.bulk
      << (c.clothing ? " clothing" : "") << " seed " << c.seed;
}

class ArmsHangingStraightDown : public ::testing::TestWithParam<ArmsStraightDownCase> {};

TEST_P(ArmsHangingStraightDown, HaveTheirHandsAtTheEnd) {
  const ArmsStraightDownCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 85.0;
  p.headShare = c.headShare;
  p.legShare = c.legShare;
  p.bulk = c.bulk;
  p.clothing = c.clothing;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 12.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, ArmsHangingStraightDown,
                         ::testing::Values(ArmsStraightDownCase{0.3, 0.0, 1.0, false, 1},
                                           ArmsStraightDownCase{0.3, 0.0, 1.0, false, 3},
                                           ArmsStraightDownCase{0.0, 0.4, 1.0, false, 3},
                                           ArmsStraightDownCase{0.0, 0.0, 1.2, false, 1},
                                           ArmsStraightDownCase{0.0, 0.0, 1.0, true, 1}));

// Arms hanging 85 degrees down inside the flare of a long skirt or a robe
// (a piece of its own): the hands touch its wall and the solid joins them
// to it, so they stand out of nothing and the cloth's hem reaches farther.
// The shoulder's cap was taken for the hand (the arm folded up at the
// shoulder, the wrists 30 % of the height off), or a corner of the hem
// (42 % off), or with the hem a little higher and flared more the body was
// refused. The hands are found at the end of the arms of the pieces that
// reach up to the chest, and the body is read without the skirt.
struct ArmsInASkirtCase {
  std::uint32_t seed;
  double flare, hem;
};

void PrintTo(const ArmsInASkirtCase& c, std::ostream* os) {
  *os << "seed " << c.seed << " flare " << c.flare << " hem " << c.hem;
}

class ArmsHangingInASkirt : public ::testing::TestWithParam<ArmsInASkirtCase> {};

TEST_P(ArmsHangingInASkirt, HaveTheirHandsAtTheEnd) {
  const ArmsInASkirtCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 85.0;
  p.skirt = true;
  p.skirtFlare = c.flare;
  p.skirtHem = c.hem;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), 7.0f) << name;
  EXPECT_LE(r.e.mean, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, ArmsHangingInASkirt,
                         ::testing::Values(ArmsInASkirtCase{1, 0.12, 0.0},   // the cap taken for the hand
                                           ArmsInASkirtCase{3, 0.12, 0.15},  // likewise, over a shorter skirt
                                           ArmsInASkirtCase{4, 0.3, 0.0},    // the hem's corner taken
                                           ArmsInASkirtCase{1, 0.3, 0.15}));  // refused

// Arms hanging 80-85 degrees down a heavy or an armoured trunk lie against
// it from the armpit, and the hand's tip rests on the thigh: the level sets
// from the tip run at once onto the leg, whose middle (far out on a bulky
// thigh) was read for the wrist, and the arm's outer side, whose line above
// the hand shows the arm, was read from the tip's own place, in front of the
// hand's solid, or lost where the arm's depth showed no round arm in it (the
// arm pressed into the trunk) or a sleeve's rim stepped out over the wrist.
// Armour whose shoulders stand close under the head kept the shoulder's cap
// for the hand, and hips as wide as the arms' outer sides (bulk 1.4 and
// more at 85 degrees) sink the arms into the trunk all the way down, so that
// the hand stands out of nothing and the cap was kept too. The hands were
// 18-33 % of the height off (an upper arm 142 %), or the body refused ("no
// upper arm"). The bounds are those of each kind: an armoured hand found at
// the sleeve's rim, or at the end of an arm sunk in the trunk, stands up to
// a tenth of the height off. Under a flared skirt the side's outline
// followed down from an armoured cap steps in at the sleeve's rim or the
// hand's tip and then out along the skirt's flare: that step is no hand
// resting on the thigh (the hand was sought down the flare, 41-45 % off).
struct ArmsDownAHeavyTrunkCase {
  std::uint32_t seed;
  double armAngle, bulk;
  bool armour;
  float bound;  // the arms' joints, % of the height
  float meanBound;
  double skirtFlare = 0.0;  // 0: no skirt
};

void PrintTo(const ArmsDownAHeavyTrunkCase& c, std::ostream* os) {
  *os << "seed " << c.seed << " arms " << c.armAngle << " bulk " << c.bulk << (c.armour ? " armour" : "");
  if (c.skirtFlare > 0.0) *os << " skirt flared " << c.skirtFlare;
}

class ArmsDownAHeavyTrunk : public ::testing::TestWithParam<ArmsDownAHeavyTrunkCase> {};

TEST_P(ArmsDownAHeavyTrunk, KeepTheHandsAtTheEndOfTheArms) {
  const ArmsDownAHeavyTrunkCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.armour = c.armour;
  if (c.skirtFlare > 0.0) p.skirt = true, p.skirtFlare = c.skirtFlare;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_L_Forearm", "HX_Base_R_Forearm",
                           "HX_Base_L_Hand", "HX_Base_R_Hand"})
    EXPECT_LE(JointErrorPct(r, name), c.bound) << name;
  EXPECT_LE(r.e.mean, c.meanBound);
}

INSTANTIATE_TEST_SUITE_P(
    JointBody, ArmsDownAHeavyTrunk,
    ::testing::Values(ArmsDownAHeavyTrunkCase{4, 80.0, 2.0, false, 4.0f, 3.0f},     // hands 18 %
                      ArmsDownAHeavyTrunkCase{5, 85.0, 1.2, false, 4.0f, 3.0f},     // an upper arm 142 %
                      ArmsDownAHeavyTrunkCase{1, 80.0, 1.4, true, 6.0f, 3.0f},      // hands 33 %
                      ArmsDownAHeavyTrunkCase{2, 85.0, 1.0, true, 10.0f, 3.0f},     // hands 30-33 %
                      ArmsDownAHeavyTrunkCase{1, 85.0, 1.0, true, 10.0f, 3.0f},     // refused
                      ArmsDownAHeavyTrunkCase{1, 85.0, 1.6, false, 7.0f, 3.0f},     // sunk in: hands 32 %
                      ArmsDownAHeavyTrunkCase{4, 85.0, 1.4, false, 12.0f, 3.0f},    // sunk in: hands 30-32 %
                      ArmsDownAHeavyTrunkCase{3, 85.0, 1.6, false, 12.0f, 4.0f},    // sunk in: refused
                      ArmsDownAHeavyTrunkCase{5, 75.0, 1.0, true, 4.0f, 3.0f, 0.3},   // skirt: a hand 45 %
                      ArmsDownAHeavyTrunkCase{8, 85.0, 1.15, true, 10.0f, 3.0f, 0.12}));  // skirt: a hand 41 %

// A mitten's hand hanging 80 degrees down against the hip: its wrist is
// found at a cuff's rim and put on the line of the forearm past it, but a
// forearm's length past the rim the level sets have leapt onto the trunk
// (q-dress re-posed 85 degrees: onto the skirt's ring), and that line ran
// through the trunk's middle: the wrist 5 % of the height off, pulled in
// (15.8 % on q-dress, at the body's middle).
TEST(JointBody, AMittenAgainstTheHipKeepsItsWristOnTheArm) {
  mannequin::Params p = Seeded(1);
  p.targetVertices = 10000;
  p.armAngleDeg = 80.0;
  p.mitten = true;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 4.0f);
}

// Short arms hanging 75 degrees down a very bulky trunk under horns.
mannequin::Params ShortArmsDownABulkyTrunkUnderHorns(std::uint32_t seed) {
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = 75.0;
  p.horns = 0.6;
  p.bulk = 2.0;
  p.armScale = 0.8;
  return p;
}

// One upper arm's line, read from the sections where the arm joins the
// trunk, points all but straight down, and the walk along its top outline
// towards the body's middle never got there (the rig hung, its memory
// growing).
TEST(JointBody, AnArmLineStraightDownEndsTheOutlineWalk) {
  mannequin::Params p = ShortArmsDownABulkyTrunkUnderHorns(1);
  p.targetVertices = 20000;
  ExpectJointsWithin(p, {"HX_Base_Head", "HX_Base_L_Foot", "HX_Base_R_Foot"}, 2.0f);
}

// Such arms press their hands against the hips, where only the fingers'
// ends stand out of the trunk, fainter than a piece of the head up by it
// (horns, a box head's corners): one side took that piece for its hand and
// the other found none (refused), or one took a corner for its hand and the
// head went astray (that hand 26 %, the head 14 % of the height off). Such
// pieces are no hands where a hand lies lower down, however faintly it
// stands out.
struct PressedHandsCase {
  double horns, box;
  std::uint32_t seed;
};

void PrintTo(const PressedHandsCase& c, std::ostream* os) {
  *os << (c.box > 0 ? "box head " : "horns ") << (c.box > 0 ? c.box : c.horns) << " seed " << c.seed;
}

class HandsPressedAgainstTheHips : public ::testing::TestWithParam<PressedHandsCase> {};

TEST_P(HandsPressedAgainstTheHips, AreTheHandsUnderAPieceOfTheHead) {
  const PressedHandsCase c = GetParam();
  mannequin::Params p = ShortArmsDownABulkyTrunkUnderHorns(c.seed);
  p.horns = c.horns;
  p.boxHead = c.box;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_Head", "HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot"})
    EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  // The hands hang below the elbows, far from the head.
  for (const auto& [hand, elbow] :
       {std::pair{"HX_Base_L_Hand", "HX_Base_L_Forearm"}, {"HX_Base_R_Hand", "HX_Base_R_Forearm"}})
    EXPECT_LT(r.s.joints[static_cast<std::size_t>(r.s.Find(hand))].position.z, r.ref.at(elbow).z) << hand;
}

INSTANTIATE_TEST_SUITE_P(JointBody, HandsPressedAgainstTheHips,
                         ::testing::Values(PressedHandsCase{0.6, 0.0, 2}, PressedHandsCase{0.0, 1.0, 1}));

// A cape hanging down the back, thin or solid, resting on the buttocks or
// standing off them down to the heels, is no part of the body: it joined
// the legs behind them into one wide part read as a skirt's hem, and the
// waist searched above it took the trunk's top for the waist (hips 9-17 %
// of the height high on a chibi, 8-12 % on a bulky body, with the arms level
// or hanging beside it). So is one whose cloth the back leg of a stride
// pushes out (the back foot 13 % off), one over a tail or beside a sword
// held out (hips 10 %, a calf 11 % off), and a cloak wrapped round the sides
// towards the front (the thighs 11-15 %, a foot 16 % off).
struct CapeCase {
  double headShare, legShare, bulk, armDeg, hem, gap;
  bool solid;
  double wrap = 0.0, strideDeg = 0.0, legSpreadDeg = 5.0;
  mannequin::Prop prop = mannequin::Prop::None;
};

void PrintTo(const CapeCase& c, std::ostream* os) {
  *os << "head share " << c.headShare << " leg share " << c.legShare << " bulk " << c.bulk << " arms " << c.armDeg
      << " hem " << c.hem << " gap " << c.gap << (c.solid ? " solid" : " thin") << " wrap " << c.wrap << " stride "
      << c.strideDeg << " legs " << c.legSpreadDeg << " " << mannequin::PropName(c.prop);
}

class CapeDownTheBack : public ::testing::TestWithParam<CapeCase> {};

TEST_P(CapeDownTheBack, LeavesTheHipsAndTheLegsInPlace) {
  const CapeCase c = GetParam();
  mannequin::Params p = Seeded(1);
  p.headShare = c.headShare;
  p.legShare = c.legShare;
  p.bulk = c.bulk;
  p.armAngleDeg = c.armDeg;
  p.cape = true;
  p.capeHem = c.hem;
  p.capeGap = c.gap;
  p.capeSolid = c.solid;
  p.capeWrap = c.wrap;
  p.strideDeg = c.strideDeg;
  p.legSpreadDeg = c.legSpreadDeg;
  p.prop = c.prop;
  ExpectJointsWithin(p,
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Waist", "HX_Base_L_Calf",
                      "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot"},
                     2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    JointBody, CapeDownTheBack,
    ::testing::Values(CapeCase{0.33, 0.3, 1.0, 0.0, 0.2, 0.0, true}, CapeCase{0.33, 0.3, 1.0, 60.0, 0.2, 0.0, true},
                      CapeCase{0.0, 0.0, 1.6, 0.0, 0.05, 0.04, false}, CapeCase{0.0, 0.0, 1.6, 70.0, 0.05, 0.04, false},
                      CapeCase{0.0, 0.0, 1.0, 45.0, 0.05, 0.04, false},
                      // The back leg of a stride against the cloth.
                      CapeCase{0.0, 0.0, 1.0, 45.0, 0.1, 0.0, false, 0.0, 25.0},
                      // A tail under it; a sword held out beside it over legs astride.
                      CapeCase{0.0, 0.0, 1.0, 45.0, 0.2, 0.0, true, 0.0, 0.0, 5.0, mannequin::Prop::Tail},
                      CapeCase{0.0, 0.0, 1.0, 45.0, 0.11, 0.0, true, 0.0, 17.0, 20.0, mannequin::Prop::Sword},
                      // Cloaks wrapped round: to the ankles on a bulky body under level
                      // arms, over a stride, and over arms hanging low and legs astride.
                      CapeCase{0.0, 0.0, 1.6, 0.0, 0.05, 0.0, true, 0.7, 0.0, 6.0},
                      CapeCase{0.0, 0.0, 1.0, 0.0, 0.14, 0.0, true, 0.8, 16.0},
                      CapeCase{0.0, 0.0, 1.0, 58.0, 0.1, 0.0, false, 0.5, 11.0, 13.0}));

// Cloth round the legs from the shins up, a cloak wrapped round the body or
// a skirt over a bulky trunk up to the armpits, narrows all the way up to
// where it meets the arms or the trunk: that narrowest section is no waist
// to hang the hips under (they rose 6-10 % of the height under a cloak and
// sank 9-14 % under the skirt). The legs go on inside the cloth as solid of
// their own, and the hips hang from where they meet.
struct ClothRoundTheLegsCase {
  const char* name;
  std::uint32_t seed;
  double capeWrap, capeHem, armDeg, bulk, calf, headShare, proportions;
  bool skirt, clothing;
};

void PrintTo(const ClothRoundTheLegsCase& c, std::ostream* os) { *os << c.name; }

class ClothRoundTheLegs : public ::testing::TestWithParam<ClothRoundTheLegsCase> {};

TEST_P(ClothRoundTheLegs, LeavesTheHipsWhereTheLegsMeet) {
  const ClothRoundTheLegsCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.cape = c.capeWrap > 0.0;
  p.capeWrap = c.capeWrap;
  p.capeHem = c.capeHem;
  p.armAngleDeg = c.armDeg;
  p.bulk = c.bulk;
  p.calf = c.calf;
  p.headShare = c.headShare;
  p.proportions = c.proportions;
  p.skirt = c.skirt;
  p.clothing = c.clothing;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_Waist"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    JointBody, ClothRoundTheLegs,
    ::testing::Values(ClothRoundTheLegsCase{"cloak_wrapped", 1, 0.8, 0.12, 45.0, 1.0, 1.0, 0.0, 1.0, false, false},
                      ClothRoundTheLegsCase{"cloak_wrapped_arms_16", 1, 0.8, 0.12, 16.0, 1.0, 1.0, 0.0, 1.0, false, false},
                      ClothRoundTheLegsCase{"cloak_closed_arms_45", 1, 1.0, 0.2, 45.0, 1.0, 1.0, 0.0, 1.0, false, false},
                      ClothRoundTheLegsCase{"skirt_to_the_armpits", 2, 0.0, 0.12, 30.0, 1.86, 1.85, 0.29, 1.43, true, true}));

// A round belly hanging over short thighs joins them at the crotch into a
// part far deeper than the legs, as a skirt's hem is; but the belly is solid
// through, where a skirt's cloth only surrounds a gap round the legs: it is
// no hem, and the hips stay at the crotch (they rose 10-12 % of the height
// to under a waist searched above it, the trunk's top on a chibi).
class BellyOverShortLegsTest : public ::testing::TestWithParam<std::pair<double, double>> {};

TEST_P(BellyOverShortLegsTest, IsNoSkirtsHem) {
  const auto [headShare, arms] = GetParam();
  mannequin::Params p = Seeded(1);
  p.belly = 1.0;
  p.legShare = 0.3;
  p.headShare = headShare;
  p.armAngleDeg = arms;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

// Head share and arms below the horizontal.
INSTANTIATE_TEST_SUITE_P(Bodies, BellyOverShortLegsTest,
                         ::testing::Values(std::pair{0.0, 45.0}, std::pair{0.33, 60.0}, std::pair{0.0, 70.0}));

// A big belly over legs of a usual length bulges in front of the waist and
// hangs down over the thighs' heads, the back straight behind it. The hips
// sit where the legs meet, behind it: the part where the legs join, deeper
// than the legs only in front, was read a little as a skirt's hem (the hips
// drawn up towards a waist searched above it), the belly's fullest section
// was taken for the pelvis's, and its front for the pelvis's front (hips
// 3.5-5 % of the height high and forward; on a bulkier body 3.5-4 %
// forward).
struct BigBellyCase {
  std::uint32_t seed;
  double bulk;
};

void PrintTo(const BigBellyCase& c, std::ostream* os) { *os << "seed " << c.seed << ", bulk " << c.bulk; }

class BigBellyTest : public ::testing::TestWithParam<BigBellyCase> {};

TEST_P(BigBellyTest, KeepsTheHipsBehindIt) {
  const BigBellyCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.belly = 1.0;
  p.bulk = c.bulk;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BigBellyTest,
                         ::testing::Values(BigBellyCase{1, 1.0}, BigBellyCase{3, 1.0}, BigBellyCase{9, 1.0},
                                           BigBellyCase{10, 1.0}, BigBellyCase{1, 1.5}, BigBellyCase{2, 1.5}));

// Long arms hanging 75 degrees down beside short legs under a big head: the
// hands reach down beside the feet, near the floor and a tenth of the height
// or more out beyond them, where only feet, hems and capes were looked for
// (refused: a side without a hand, four limbs on the floor). A hand resting
// on the floor beside the foot is no foot either.
struct LongArmsCase {
  double armScale, bulk;
  bool helmet;
};

void PrintTo(const LongArmsCase& c, std::ostream* os) {
  *os << "arm scale " << c.armScale << " bulk " << c.bulk << (c.helmet ? " helmet" : "");
}

class LongArmsBesideShortLegs : public ::testing::TestWithParam<LongArmsCase> {};

TEST_P(LongArmsBesideShortLegs, KeepTheirHands) {
  const LongArmsCase c = GetParam();
  mannequin::Params p = Seeded(1);
  p.armAngleDeg = 75.0;
  p.armScale = c.armScale;
  p.bulk = c.bulk;
  p.helmet = c.helmet;
  p.legShare = 0.3;
  p.headShare = 0.33;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Foot", "HX_Base_R_Foot"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, LongArmsBesideShortLegs,
                         ::testing::Values(LongArmsCase{1.6, 1.0, false}, LongArmsCase{1.6, 1.5, true},
                                           LongArmsCase{1.4, 1.5, false}));

// Thick arms lowered 30 degrees from a wide trunk: the shoulder joints sit
// well inside the trunk's outline, where the arm's top outline passes over
// the shoulder's cap, or steps up under a helmet or a big head resting on
// the shoulders. Neither the chest's slice (the lowered arm lies against it)
// nor the neck's height places them there; the elbows follow the shoulders.
// Long arms in armour (and a low-poly armoured body) swell over the cap by
// less than a step over their own thickness before the outline falls to the
// neck; read as no cap at all, the shoulders slid 8 to 10 % of the height
// down the arms to where they lie against the chest. Their cap's top wanders
// by a step from sample to sample, and a lone sample a step or two over the
// rest (at some vertex counts, or with the arm's line a few thousandths
// off) was taken for the top: the shoulder stood under it, half the cap's
// width out, 3 to 4.3 % of the height off.
struct LoweredBulkyArmsCase {
  const char* what;
  double bulk;
  bool armour, helmet;
  double headShare;
  double armScale = 1.0;
  int vertices = 3000;
  std::uint32_t seed = 1;
  double armAngle = 30.0;
};

void PrintTo(const LoweredBulkyArmsCase& c, std::ostream* os) { *os << c.what; }

class LoweredBulkyArmsTest : public ::testing::TestWithParam<LoweredBulkyArmsCase> {};

TEST_P(LoweredBulkyArmsTest, KeepTheShoulderUnderItsTopOutline) {
  const LoweredBulkyArmsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.armour = c.armour;
  p.helmet = c.helmet;
  p.headShare = c.headShare;
  p.armScale = c.armScale;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const auto& [name, bound] : {std::pair{"HX_Base_L_Upperarm", 2.5f}, std::pair{"HX_Base_R_Upperarm", 2.5f},
                                     std::pair{"HX_Base_L_Forearm", 2.0f}, std::pair{"HX_Base_R_Forearm", 2.0f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoweredBulkyArmsTest,
                         ::testing::Values(LoweredBulkyArmsCase{"bulk 1.5", 1.5, false, false, 0.0},
                                           LoweredBulkyArmsCase{"armour", 1.0, true, false, 0.0},
                                           LoweredBulkyArmsCase{"bulk 1.5 under a helmet", 1.5, false, true, 0.0},
                                           LoweredBulkyArmsCase{"bulk 1.5 under a big head", 1.5, false, false, 0.3},
                                           LoweredBulkyArmsCase{"long arms in armour", 1.0, true, false, 0.0, 1.6},
                                           LoweredBulkyArmsCase{"low-poly long arms in armour", 1.0, true, false, 0.0,
                                                                1.6, 1000, 2},
                                           LoweredBulkyArmsCase{"long arms in armour, 4,500 vertices", 1.0, true, false,
                                                                0.0, 1.6, 4500},
                                           LoweredBulkyArmsCase{"long arms in armour, 1,500 vertices, seed 3", 1.0, true,
                                                                false, 0.0, 1.6, 1500, 3},
                                           LoweredBulkyArmsCase{"long arms in armour 45 degrees down", 1.0, true, false,
                                                                0.0, 1.6, 3000, 1, 45.0}));

// Thick arms lowered 35 to 45 degrees against a bulky trunk: the trunk's
// flesh lies over the arm from where it joins, so the arm's top outline ramps
// up slowly all the way in to the shoulder's cap before it falls away to the
// neck. The cap is no wider than a slender arm's; taken from the start of
// that ramp it read as a hunched back's slope, and the shoulders slid 3 to
// 3.5 % of the height out and down along the arms to the chest's side.
struct LoweredOnABulkyTrunkCase {
  double armAngle, bulk;
  std::uint32_t seed;
};

void PrintTo(const LoweredOnABulkyTrunkCase& c, std::ostream* os) {
  *os << "arms " << c.armAngle << " bulk " << c.bulk << " seed " << c.seed;
}

class ThickArmsLoweredOnABulkyTrunkTest : public ::testing::TestWithParam<LoweredOnABulkyTrunkCase> {};

TEST_P(ThickArmsLoweredOnABulkyTrunkTest, KeepTheShoulderUnderTheCap) {
  const LoweredOnABulkyTrunkCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const auto& [name, bound] : {std::pair{"HX_Base_L_Upperarm", 2.5f}, std::pair{"HX_Base_R_Upperarm", 2.5f},
                                     std::pair{"HX_Base_L_Forearm", 2.0f}, std::pair{"HX_Base_R_Forearm", 2.0f}})
    EXPECT_LE(JointErrorPct(r, name), bound) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThickArmsLoweredOnABulkyTrunkTest,
                         ::testing::Values(LoweredOnABulkyTrunkCase{35.0, 1.8, 3}, LoweredOnABulkyTrunkCase{40.0, 1.5, 2},
                                           LoweredOnABulkyTrunkCase{40.0, 1.8, 1}),
                         [](const ::testing::TestParamInfo<LoweredOnABulkyTrunkCase>& i) {
                           return "arms_" + std::to_string(static_cast<int>(i.param.armAngle)) + "_bulk_" +
                                  std::to_string(static_cast<int>(std::lround(10.0 * i.param.bulk))) + "_seed_" +
                                  std::to_string(i.param.seed);
                         });

// Arms hanging at the sides, 80 to 84 degrees below the horizontal, the
// hands against the thighs: the level sets from a hand may run on in across
// the hips, and the line they give (the hand's own slant, nearly level) met
// the shoulders' height far across the body's middle, 12 to 24 % of the
// height off. Each shoulder stays on its own side, near the artist's.
struct HangingAtTheSidesCase {
  double armAngle;
  bool fists;
  std::uint32_t seed;
  std::vector<const char*> held;  // the joints whose shoulder went across
};

void PrintTo(const HangingAtTheSidesCase& c, std::ostream* os) {
  *os << "arms " << c.armAngle << (c.fists ? " fists" : "") << " seed " << c.seed;
}

class ArmsHangingAtTheSidesTest : public ::testing::TestWithParam<HangingAtTheSidesCase> {};

TEST_P(ArmsHangingAtTheSidesTest, KeepEachShoulderOnItsOwnSide) {
  const HangingAtTheSidesCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.fists = c.fists;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const int pelvis = r.s.Find("HX_Base_Hip");
  ASSERT_GE(pelvis, 0);
  const float midX = r.s.joints[static_cast<std::size_t>(pelvis)].position.x;
  for (const auto& [name, side] : {std::pair{"HX_Base_L_Upperarm", 1.0f}, std::pair{"HX_Base_R_Upperarm", -1.0f}}) {
    const int i = r.s.Find(name);
    ASSERT_GE(i, 0) << name;
    EXPECT_GT(side * (r.s.joints[static_cast<std::size_t>(i)].position.x - midX), 0.0f) << name;
  }
  for (const char* name : c.held) EXPECT_LE(JointErrorPct(r, name), 4.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArmsHangingAtTheSidesTest,
    ::testing::Values(HangingAtTheSidesCase{84.0, false, 8, {"HX_Base_L_Upperarm", "HX_Base_L_Forearm"}},
                      HangingAtTheSidesCase{80.0, true, 4, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm",
                                                             "HX_Base_L_Forearm"}}),
    [](const ::testing::TestParamInfo<HangingAtTheSidesCase>& i) {
      return "arms_" + std::to_string(static_cast<int>(i.param.armAngle)) + (i.param.fists ? "_fists" : "") +
             "_seed_" + std::to_string(i.param.seed);
    });

// Arms hanging 80 to 85 degrees down whose line is read from only a few
// sections, the hand's (its tip resting on the hip, no hanging line shown
// by the arm's outer side) or the forearm's running on into the trunk: that
// line lies nearly level, and the shoulder stayed down by the hand or the
// hips where that line never reaches the shoulders' height, 24 to 39 % of
// the height low (or, for a bulky body, was put far out past the trunk's
// side where it does). Such a shoulder hangs from the chest's side at the
// shoulders' height instead.
struct ShoulderOffTheArmsLineCase {
  double armAngle, bulk, proportions, armScale;
  bool fists;
  std::uint32_t seed;
};

void PrintTo(const ShoulderOffTheArmsLineCase& c, std::ostream* os) {
  *os << "arms " << c.armAngle << ", bulk " << c.bulk << ", proportions " << c.proportions << ", arm scale "
      << c.armScale << (c.fists ? ", fists" : "") << ", seed " << c.seed;
}

class ShoulderOffTheArmsLineTest : public ::testing::TestWithParam<ShoulderOffTheArmsLineCase> {};

TEST_P(ShoulderOffTheArmsLineTest, HangsFromTheChestsSide) {
  const ShoulderOffTheArmsLineCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.proportions = c.proportions;
  p.armScale = c.armScale;
  p.fists = c.fists;
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_NeckTwist01"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShoulderOffTheArmsLineTest,
                         ::testing::Values(ShoulderOffTheArmsLineCase{85.0, 1.3, 1.0, 1.0, false, 3},
                                           ShoulderOffTheArmsLineCase{80.0, 1.0, 1.0, 1.2, false, 5},
                                           ShoulderOffTheArmsLineCase{80.0, 1.0, 1.8, 1.0, false, 1},
                                           ShoulderOffTheArmsLineCase{80.0, 1.0, 1.0, 1.0, true, 5}));

// Arms hanging straight down, the hands pressed against the thighs: the
// level sets from each hand leave it for the thigh right behind the wrist,
// and the arm joins the trunk by the hand, not under the armpit. The neck
// was sought within the usual reach above that join, far below the real
// one, and found at the waist or the crotch: the head 11 to 45 % of the
// height low, the shoulders with it.
struct HandsAgainstTheThighsCase {
  double armAngle, bulk, proportions;
  std::uint32_t seed;
  double armScale = 1.0, legShare = 0.0, headShare = 0.0;
};

void PrintTo(const HandsAgainstTheThighsCase& c, std::ostream* os) {
  *os << "arms " << c.armAngle << ", bulk " << c.bulk << ", proportions " << c.proportions << ", seed " << c.seed
      << ", arm scale " << c.armScale << ", leg share " << c.legShare << ", head share " << c.headShare;
}

class HandsAgainstTheThighsTest : public ::testing::TestWithParam<HandsAgainstTheThighsCase> {};

TEST_P(HandsAgainstTheThighsTest, KeepTheHeadOverTheShoulders) {
  const HandsAgainstTheThighsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.proportions = c.proportions;
  p.armScale = c.armScale;
  p.legShare = c.legShare;
  p.headShare = c.headShare;
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsAgainstTheThighsTest,
                         ::testing::Values(HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 1},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 4},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 2.0, 1},
                                           HandsAgainstTheThighsCase{80.0, 1.5, 1.0, 1}));

// Long arms hanging 85 degrees down beside short legs bring the hands by the
// knees or the shins, the forearms against the thighs, and the arms lie
// against the trunk: the neck was sought within a usual arm's reach above
// the wrists and found at the waist between where the arms touch the trunk,
// the head 34 to 38 % of the height low and the shoulders with it.
INSTANTIATE_TEST_SUITE_P(ByTheShins, HandsAgainstTheThighsTest,
                         ::testing::Values(HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 1, 1.4, 0.3, 0.2},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 1, 1.3, 0.35, 0.25},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 2, 1.6, 0.3, 0.2},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 2, 1.4, 0.35, 0.25}));

// Long arms hanging 80 degrees down with the hands free of the thighs: the
// forearms touch the flare of the hips, and the level sets from each hand
// leave the arm for the trunk there, far under the armpit. The neck was
// sought within the usual reach above that join, short of the real one, and
// found at the waist: the neck and the head 26 to 28 % of the height low.
INSTANTIATE_TEST_SUITE_P(ForearmsOnTheHips, HandsAgainstTheThighsTest,
                         ::testing::Values(HandsAgainstTheThighsCase{80.0, 1.0, 1.0, 2, 1.4},
                                           HandsAgainstTheThighsCase{80.0, 1.0, 1.0, 6, 1.2}));

// Arms hanging 80-85 degrees down at the sides part from a trunk that
// narrows at the waist and touch it again at the hips: between those the
// column is the trunk's alone, narrower than a big head's neck (under a
// helmet, a hat) or than a head sitting straight on the shoulders with no
// neck at all (hunched, neckless, bulky). That waist, or a hollow in front
// down by the hands, was taken for the neck, or the shoulders were put down
// at the hips under a neck found right: the neck, the head and the upper
// arms 23 to 37 % of the height low. No neck lies so little above the
// wrists of arms hanging that steeply.
struct WaistBetweenHangingArmsCase {
  const char* kind;
  std::uint32_t armsDownCase;  // a case of the mixed range with the arms down
};

void PrintTo(const WaistBetweenHangingArmsCase& c, std::ostream* os) { *os << c.kind; }

class WaistBetweenHangingArmsTest : public ::testing::TestWithParam<WaistBetweenHangingArmsCase> {};

TEST_P(WaistBetweenHangingArmsTest, IsNoNeck) {
  const mannequin::Params p =
      mannequin::SweepParams(GetParam().armsDownCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GE(p.armAngleDeg, 80.0) << "not a body with its arms hanging at its sides";
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 4.0f);
}

std::string WaistBetweenHangingArmsKind(const ::testing::TestParamInfo<WaistBetweenHangingArmsCase>& i) {
  return i.param.kind;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaistBetweenHangingArmsTest,
                         ::testing::Values(WaistBetweenHangingArmsCase{"hunched_head_on_the_shoulders_wings", 36},
                                           WaistBetweenHangingArmsCase{"helmet_and_hat_shoulders_at_the_hips", 294},
                                           WaistBetweenHangingArmsCase{"one_arm_joining_by_the_hand", 396},
                                           WaistBetweenHangingArmsCase{"neckless_big_head_coarse_skirt", 449},
                                           WaistBetweenHangingArmsCase{"bulky_neckless_hollow_by_the_hands", 463},
                                           WaistBetweenHangingArmsCase{"big_head_in_a_helmet", 549}),
                         WaistBetweenHangingArmsKind);

// Long arms hanging 75-85 degrees down (long for the body, or on a body of
// long proportions) put the wrists low, and the waist between them, where
// they hang apart from the trunk, 0.2 of the height or more above the
// wrists: as high as a neck may lie over shorter arms. That waist was taken
// for the neck: the neck and the head 26 to 40 % of the height low. An arm
// hangs beside the waist, in the same slice; none hangs beside a neck.
class WaistBetweenLongHangingArmsTest : public ::testing::TestWithParam<WaistBetweenHangingArmsCase> {};

TEST_P(WaistBetweenLongHangingArmsTest, IsNoNeck) {
  const mannequin::Params p =
      mannequin::SweepParams(GetParam().armsDownCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GE(p.armAngleDeg, 75.0) << "not a body with its arms hanging at its sides";
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head"}, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaistBetweenLongHangingArmsTest,
                         ::testing::Values(WaistBetweenHangingArmsCase{"long_arms_hunched_hair_and_skirt", 28},
                                           WaistBetweenHangingArmsCase{"long_arms_hunched_bulky", 40},
                                           WaistBetweenHangingArmsCase{"long_arms_hunched_clothed", 504},
                                           WaistBetweenHangingArmsCase{"neckless_coarse_with_a_tail", 770},
                                           WaistBetweenHangingArmsCase{"long_arms_neckless_in_a_helmet", 1036},
                                           WaistBetweenHangingArmsCase{"neckless_long_trunk_coarse_skirt", 1090}),
                         WaistBetweenHangingArmsKind);

// A small head with no neck on a broad mantle, over arms hanging 80-85
// degrees down that lie against the trunk lower down (the hands on the
// hips, a forearm on a skirt or a coat): the arms' joins lie by the hands
// and a wrist read on the trunk's side makes an arm's slope no hang at all,
// so the neck was sought down by the hands; and the shoulders' slope within
// the crown's tenth of the height made the skull read two or three times
// as wide as it is, so no parting of the arms from the trunk was found
// either. The neck, the head and the upper arms were 18 to 58 % of the
// height low. The column shows the arms apart beside the trunk under the
// armpits: the neck lies above there.
class ArmsApartUnderTheMantleTest : public ::testing::TestWithParam<WaistBetweenHangingArmsCase> {};

TEST_P(ArmsApartUnderTheMantleTest, KeepsTheNeckAboveTheArmpits) {
  const mannequin::Params p =
      mannequin::SweepParams(GetParam().armsDownCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GE(p.armAngleDeg, 75.0) << "not a body with its arms hanging at its sides";
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 6.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmsApartUnderTheMantleTest,
                         ::testing::Values(WaistBetweenHangingArmsCase{"hunched_skirt_wrist_on_the_trunk", 2400},
                                           WaistBetweenHangingArmsCase{"neckless_pouches_arms_part_high", 3183},
                                           WaistBetweenHangingArmsCase{"long_arms_neckless_in_hair", 4605},
                                           WaistBetweenHangingArmsCase{"long_arms_hunched_with_a_tail", 6858}),
                         WaistBetweenHangingArmsKind);

// Longer still, the hands hang down by the feet, a little above the soles:
// the lowest extremity on a side was then a hand or a foot alike, and the
// hands were taken for limbs standing on the floor (refused: "4 limbs stand
// on the floor").
INSTANTIATE_TEST_SUITE_P(ByTheFeet, HandsAgainstTheThighsTest,
                         ::testing::Values(HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 1, 1.6, 0.3, 0.25},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 2, 1.6, 0.35, 0.3},
                                           HandsAgainstTheThighsCase{85.0, 1.0, 1.0, 2, 1.6, 0.4, 0.3}));

// Longest of all, on a big head's short body with big hands, the arms
// hanging 80 degrees down bring the hands below the soles, out beside the
// feet. Their paths from the torso tell them from the feet, yet such hands
// were refused as reaching through the floor. Rigged, the floor under the
// hands' lowest put the ankles 2.5 to 6.7 % of the height low, and the legs
// were followed up from the forearms beside the shins (9 to 12 % off).
struct HandsBelowTheSolesCase {
  std::uint32_t seed;
  double handScale;
};

void PrintTo(const HandsBelowTheSolesCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", hand scale " << c.handScale;
}

class HandsBelowTheSolesTest : public ::testing::TestWithParam<HandsBelowTheSolesCase> {};

TEST_P(HandsBelowTheSolesTest, StandTheLegsOnTheSoles) {
  mannequin::Params p = Seeded(GetParam().seed);
  p.armAngleDeg = 80.0;
  p.armScale = 1.6;
  p.legShare = 0.3;
  p.headShare = 0.33;
  p.handScale = GetParam().handScale;
  ExpectJointsWithin(p,
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf",
                      "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_NeckTwist01", "HX_Base_Head"},
                     2.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsBelowTheSolesTest,
                         ::testing::Values(HandsBelowTheSolesCase{1, 1.2}, HandsBelowTheSolesCase{1, 1.4},
                                           HandsBelowTheSolesCase{2, 1.3}, HandsBelowTheSolesCase{4, 1.2}));

// Long arms hanging 67 to 70 degrees down from a big head's short body, legs
// spread, bring the hands down by the ankles, a little off the floor and
// within reach of the feet. A hand's section there is larger than the
// ankle's, and one leg was followed up from the hand: that leg's hip, knee
// and ankle ran up the arm, 15 to 16 % of the height out.
struct HandsHangingByTheAnklesCase {
  std::uint32_t seed;
  double armDeg, armScale, headShare, spreadDeg;
};

void PrintTo(const HandsHangingByTheAnklesCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.armDeg << " deg, scale " << c.armScale;
}

class HandsHangingByTheAnklesTest : public ::testing::TestWithParam<HandsHangingByTheAnklesCase> {};

TEST_P(HandsHangingByTheAnklesTest, FollowTheLegsUpFromTheFeet) {
  const HandsHangingByTheAnklesCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.armDeg;
  p.armScale = c.armScale;
  p.headShare = c.headShare;
  p.legSpreadDeg = c.spreadDeg;
  ExpectJointsWithin(p,
                     {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_L_Calf", "HX_Base_R_Calf",
                      "HX_Base_L_Foot", "HX_Base_R_Foot"},
                     2.5f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsHangingByTheAnklesTest,
                         ::testing::Values(HandsHangingByTheAnklesCase{3, 67.0, 1.5, 0.33, 17.0},
                                           HandsHangingByTheAnklesCase{10, 67.0, 1.5, 0.33, 17.0},
                                           HandsHangingByTheAnklesCase{7, 70.0, 1.6, 0.3, 14.0},
                                           HandsHangingByTheAnklesCase{10, 70.0, 1.6, 0.3, 14.0}));

// Long arms (scale 1.4) hanging 84 to 85 degrees down from a big head's
// short body bring the hands down by the ankles, against the legs, a few
// hundredths of the height over the floor: too low for hands against the
// thighs, too near the feet to lie out beside them, and with paths from
// the torso leaving the body's middle about where the legs' do. A side was
// left without a hand (refused: "4 limbs stand on the floor"). Under a hat
// the crown's top corner stood higher than the face's front taken for the
// head's tip and was kept for the side's hand (the hand 73 % off). The
// hands are found beside the legs, at the arms' ends; where the hand's
// level sets take in the leg it touches, the wrist lies up the arm from
// the tip, not on the leg (14 % low before on the last row).
struct HandsByTheAnklesCase {
  std::uint32_t seed;
  double armDeg;
  bool hat;
  float handsWithin;  // % of the height
};

void PrintTo(const HandsByTheAnklesCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.armDeg << " deg" << (c.hat ? ", hat" : "");
}

class HandsByTheAnklesUnderABigHeadTest : public ::testing::TestWithParam<HandsByTheAnklesCase> {};

TEST_P(HandsByTheAnklesUnderABigHeadTest, AreFoundBesideTheLegsAtTheArmsEnds) {
  const HandsByTheAnklesCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.targetVertices = 20000;
  p.proportions = 1.32;
  p.headShare = 0.33;
  p.armScale = 1.4;
  p.armAngleDeg = c.armDeg;
  if (c.hat) p.headwear = mannequin::Headwear::Hat;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"})
    EXPECT_LE(JointErrorPct(r, name), c.handsWithin) << name;
  for (const char* name : {"HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_Head"})
    EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HandsByTheAnklesUnderABigHeadTest,
    ::testing::Values(HandsByTheAnklesCase{3, 83.6, false, 6.0f}, HandsByTheAnklesCase{4, 83.6, false, 6.0f},
                      HandsByTheAnklesCase{1, 85.0, true, 7.0f}, HandsByTheAnklesCase{4, 85.0, true, 7.0f},
                      HandsByTheAnklesCase{10, 85.0, true, 7.0f}, HandsByTheAnklesCase{5, 85.0, false, 6.0f}));

// Long arms hanging 74 degrees down from a big head's short body, in a
// long stride: the hands reach the floor, and the foot set back lies as far
// behind the torso as a tail does. That foot was left out of the limbs on
// the floor told apart by their paths from the torso, so its side's hand,
// by the feet, was never taken for one (refused: "5 limbs stand on the
// floor"); and with the hand's section as large as the ankle's and as far
// out, the back leg was followed up the arm (its knee and ankle 20-30 % of
// the height off). (The last is case 1971 of the arms-down range, neckless
// and hunched under a helmet, with a tail.)
mannequin::Params LongArmsInAStride(std::uint32_t seed) {
  mannequin::Params p = Seeded(seed);
  p.headShare = 0.31;
  p.armScale = 1.48;
  p.armAngleDeg = 74.0;
  p.strideDeg = 30.0;
  p.legSpreadDeg = 17.0;
  p.mitten = true;
  return p;
}

class HandsToTheFloorInAStrideTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(HandsToTheFloorInAStrideTest, LegsFollowedUpFromTheFeetAndHandsAtTheArmsEnds) {
  ExpectJointsWithin(
      GetParam().p,
      {"HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_L_Hand", "HX_Base_R_Hand"},
      3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HandsToTheFloorInAStrideTest,
    ::testing::Values(NamedBody{"seed_6", LongArmsInAStride(6)}, NamedBody{"seed_8", LongArmsInAStride(8)},
                      NamedBody{"case_1971", mannequin::SweepParams(1971, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Long arms lowered 70-72 degrees from a big head's short body, over legs
// spread apart: the hands (mittens or not) rest on the floor or against the
// shins just out beside the feet, less than a hand's reach beyond them, and
// the arm lies against the leg all the way down, so that the solid joins
// them and each hand's path from the torso comes up its leg. Four limbs
// stood on the floor with no hand told among them (refused: "4 limbs stand
// on the floor: a four-legged body?").
mannequin::Params LongArmsBesideSpreadLegs(std::uint32_t seed, double armAngle, bool mitten) {
  mannequin::Params p = Seeded(seed);
  p.headShare = 0.31;
  p.armScale = 1.48;
  p.armAngleDeg = armAngle;
  p.legSpreadDeg = 17.0;
  if (mitten) p.mitten = true, p.fingersLeft = p.fingersRight = 2;
  return p;
}

class HandsOnTheFloorBesideTheFeetTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(HandsOnTheFloorBesideTheFeetTest, AreTheArmsEndsAndTheFeetStayUnderTheLegs) {
  ExpectJointsWithin(
      GetParam().p,
      {"HX_Base_L_Calf", "HX_Base_R_Calf", "HX_Base_L_Foot", "HX_Base_R_Foot", "HX_Base_L_Hand", "HX_Base_R_Hand"},
      3.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsOnTheFloorBesideTheFeetTest,
                         ::testing::Values(NamedBody{"mittens_70_seed_1", LongArmsBesideSpreadLegs(1, 70.0, true)},
                                           NamedBody{"mittens_70_seed_6", LongArmsBesideSpreadLegs(6, 70.0, true)},
                                           NamedBody{"mittens_72_seed_2", LongArmsBesideSpreadLegs(2, 72.0, true)},
                                           NamedBody{"hands_72_seed_2", LongArmsBesideSpreadLegs(2, 72.0, false)},
                                           NamedBody{"hands_72_seed_9", LongArmsBesideSpreadLegs(9, 72.0, false)}),
                         [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// A case of the arms-down range at a vertex count, and the bound on its worst
// body landmark (% of the height).
struct ArmsDownBound {
  const char* name;
  std::uint32_t i;
  int vertices;
  float worst;
};

void PrintTo(const ArmsDownBound& c, std::ostream* os) { *os << c.name; }

// Names a row of an arms-down table by its own name.
std::string ArmsDownBoundName(const ::testing::TestParamInfo<ArmsDownBound>& i) { return i.param.name; }

// Rigs the case: it rigs, its worst body landmark within the bound.
void ExpectRigsWithin(const ArmsDownBound& c) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.i, c.vertices, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  std::printf("%s: mean %.2f%% worst %.2f%% (%s)\n", c.name, r.e.mean, r.e.worst, r.e.worstName.c_str());
  EXPECT_LE(r.e.worst, c.worst) << r.e.worstName;
}

// A big head (28-32 % of the height) under a witch's tall hat: the hat lifts
// the top of the solid so far over the head that the head's ball fills the
// middle of the height, where the torso's root is sought, and the trunk lies
// lower. The root was taken in the head: the neck was then sought under it,
// in the trunk, and none found (refused: "neck: no column of the solid below
// the head"), or the hands were read off the hat's brim (the last row, 43 %
// of the height off; the second, armoured, at 42 %). The root lies in the
// trunk under the neck. (On the heavy trunk of the third row the brim's
// corners were all that stood out for hands; the hands sunk in the trunk are
// placed at the arms' ends.)
class BigHeadUnderAWitchsHatTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(BigHeadUnderAWitchsHatTest, RigsWithTheRootInTheTrunk) { ExpectRigsWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    ArmsDown, BigHeadUnderAWitchsHatTest,
    ::testing::Values(ArmsDownBound{"case_2599", 2599, 6000, 3.0f}, ArmsDownBound{"case_3979", 3979, 6000, 9.0f},
                      ArmsDownBound{"case_2919", 2919, 6000, 8.0f}, ArmsDownBound{"case_4269", 4269, 6000, 4.0f},
                      ArmsDownBound{"case_2868", 2868, 12000, 3.0f}, ArmsDownBound{"case_3503", 3503, 6000, 4.0f}),
    ArmsDownBoundName);

// Bodies standing on two feet, refused for want of a hand:
// - arms hanging 80 degrees down, sunk in a heavy trunk (bulk 1.73) over
//   legs spread 19 degrees apart: down from the shoulder's cap the outline
//   steps in onto the thigh where the fingers end, and then runs on out
//   down the spread leg, which was read as a cloth's flare under the hand,
//   so that no hand was found ("no right hand found"; case 3688);
// - long arms hanging 67 degrees down over an armour's skirt that flares to
//   just over the floor, the feet under it: the skirt's back corners,
//   lowest on each side, stood for the feet, and the hands beside them,
//   less than a hand's reach farther out, were taken for more limbs on the
//   floor ("6 limbs stand on the floor: a four-legged body?"; case 6146).
class RefusedForWantOfAHandTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(RefusedForWantOfAHandTest, RigsWithTheHandsAtTheArmsEnds) { ExpectRigsWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, RefusedForWantOfAHandTest,
                         ::testing::Values(ArmsDownBound{"case_3688", 3688, 6000, 6.0f},
                                           ArmsDownBound{"case_6146", 6146, 8000, 5.0f}),
                         ArmsDownBoundName);

// Short arms (scale 0.83) hanging 84 degrees down from a bulky body in a
// long skirt end with their fingers at the hips, a little above the torso's
// root and inside the skirt's top. The solid joins each hand to the hips
// and the skirt, and the surface joins the fingers to the hip where they
// touch it: nothing stood out for a hand but the shoulder's cap or a corner
// of the hem, and the wrists were put there (18-50 % of the height off; the
// last row, one corner of the hem standing as a third limb on the floor,
// was refused: "3 limbs stand on the floor"). The hands are found on the
// surface at the arms' ends, also where the feet touching under the skirt
// stand out as one (the first row), and their wrists lie up the arm from
// the fingers' ends.
mannequin::Params ShortArmsIntoASkirt(std::uint32_t seed) {
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = 84.0;
  p.armScale = 0.83;
  p.bulk = 1.36;
  p.skirt = true;
  p.separateHead = true;
  return p;
}

class ShortArmsHangingIntoASkirtTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(ShortArmsHangingIntoASkirtTest, HandsAreFoundAtTheHips) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"},
                     4.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShortArmsHangingIntoASkirtTest,
    ::testing::Values(NamedBody{"seed_1", ShortArmsIntoASkirt(1)}, NamedBody{"seed_2", ShortArmsIntoASkirt(2)},
                      NamedBody{"seed_4", ShortArmsIntoASkirt(4)}, NamedBody{"seed_7", ShortArmsIntoASkirt(7)},
                      NamedBody{"case_5127",
                                mannequin::SweepParams(5127, 20000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// Hanging 85 degrees down in boots, such hands hang below the soles against
// the boots' sides: the solid joins each foot to its hand high up, far
// from the torso, and the feet stood out too little to be extremities of
// their own. The hands, lowest on each side, were taken for the feet, and
// nothing was left for the hands (refused: "4 limbs stand on the floor";
// on a real suit with two bumps standing out atop its helmet, "nothing stands
// out above the hands for a head").
struct HandsBesideTheBootsCase {
  std::uint32_t seed;
  double bulk;
};

void PrintTo(const HandsBesideTheBootsCase& c, std::ostream* os) { *os << "seed " << c.seed << ", bulk " << c.bulk; }

class HandsBesideTheBootsTest : public ::testing::TestWithParam<HandsBesideTheBootsCase> {};

TEST_P(HandsBesideTheBootsTest, TellTheFeetFromTheHands) {
  mannequin::Params p = Seeded(GetParam().seed);
  p.armAngleDeg = 85.0;
  p.armScale = 1.6;
  p.legShare = 0.3;
  p.headShare = 0.33;
  p.handScale = 1.2;
  p.boots = true;
  p.bulk = GetParam().bulk;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh", "HX_Base_NeckTwist01", "HX_Base_Head"},
                     2.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsBesideTheBootsTest,
                         ::testing::Values(HandsBesideTheBootsCase{1, 1.3}, HandsBesideTheBootsCase{4, 1.3},
                                           HandsBesideTheBootsCase{5, 1.3}));

// A big head's horns or a box head's corners stand out to the sides above
// short bulky arms hanging 85 degrees down, whose big hands hang by the
// feet, pressed against the shins, and stand out faintly. Too low to be
// out beside the feet, those hands were passed over, the head's pieces
// were left as the hands, and no head stood above them (refused: "nothing
// stands out above the hands for a head"). Their paths from the torso
// leave the centre line at the shoulders, far above the feet's at the
// crotch: they hang from the arms.
struct HandsByTheFeetUnderHornsCase {
  std::uint32_t seed;
  double bulk;
  double horns, box;
};

void PrintTo(const HandsByTheFeetUnderHornsCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", bulk " << c.bulk << ", horns " << c.horns << ", box head " << c.box;
}

class HandsByTheFeetUnderHornsTest : public ::testing::TestWithParam<HandsByTheFeetUnderHornsCase> {};

TEST_P(HandsByTheFeetUnderHornsTest, LeaveTheHeadAboveThem) {
  const HandsByTheFeetUnderHornsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 85.0;
  p.armScale = 1.4;
  p.legShare = 0.3;
  p.headShare = 0.33;
  p.handScale = 1.4;
  p.bulk = c.bulk;
  p.horns = c.horns;
  p.boxHead = c.box;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Foot", "HX_Base_R_Foot"}) EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsByTheFeetUnderHornsTest,
                         ::testing::Values(HandsByTheFeetUnderHornsCase{1, 1.5, 1.0, 0.0},
                                           HandsByTheFeetUnderHornsCase{3, 1.5, 1.0, 0.0},
                                           HandsByTheFeetUnderHornsCase{2, 1.8, 1.0, 0.0},
                                           HandsByTheFeetUnderHornsCase{1, 1.5, 0.0, 1.0}));

// A head sitting straight on a bulky trunk with no neck, the arms hanging
// 80 degrees down against the trunk from the shoulders to the wrists: the
// arms part from the column nowhere, and the neck was sought as the
// narrowest section above where they join it, the chest under the head
// (the head 11 to 12 % of the height low, the neck 9 %).
class NecklessLostArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NecklessLostArmsTest, KeepTheHeadOnTheTrunk) {
  mannequin::Params p = Seeded(GetParam());
  p.armAngleDeg = 80.0;
  p.neckless = true;
  p.bulk = 1.5;
  ExpectNeckAndHeadWithin(p);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NecklessLostArmsTest, ::testing::Values(1u, 2u));

// Thick, long arms lowered 45 degrees and swung forward 30 under a big
// helmet resting on the shoulders (an astronaut holding something): followed
// in, the arm's top outline runs back with the arm to the shoulder, where
// the helmet's rim steps up over it. Seen from the front at the depth of the
// upper arm's middle, in front of the shoulder, the rim lay far behind and
// the outline rose only further in, 6 to 8 % of the height off.
struct ForwardUnderAHelmetCase {
  std::uint32_t seed;
  double armScale, headShare;
};

void PrintTo(const ForwardUnderAHelmetCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arm scale " << c.armScale << ", head share " << c.headShare;
}

class ArmsForwardUnderAHelmetTest : public ::testing::TestWithParam<ForwardUnderAHelmetCase> {};

TEST_P(ArmsForwardUnderAHelmetTest, KeepTheShoulderUnderItsRim) {
  const ForwardUnderAHelmetCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = 45.0;
  p.armForwardDeg = 30.0;
  p.helmet = true;
  p.bulk = 2.0;
  p.armScale = c.armScale;
  p.headShare = c.headShare;
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmsForwardUnderAHelmetTest,
                         ::testing::Values(ForwardUnderAHelmetCase{1, 1.4, 0.33}, ForwardUnderAHelmetCase{3, 1.4, 0.33},
                                           ForwardUnderAHelmetCase{2, 1.6, 0.3}));

// Hands held level in front of the chest under a big helmet resting on the
// shoulders: the arms leave the trunk right at the shoulder line, swung
// forward 70 to 80 degrees, and the column's sections there reach out along
// them far in front of the neck. The neck and the head keep the neck's own
// depth, not the middle of the arms' sections (3.3 to 10.7 % of the height
// forward before).
class HandsLevelInFrontTest : public ::testing::TestWithParam<std::pair<std::uint32_t, double>> {};

TEST_P(HandsLevelInFrontTest, LeaveTheNeckAtItsOwnDepth) {
  const auto& [seed, forward] = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", forward " + std::to_string(forward));
  mannequin::Params p = Seeded(seed);
  p.armAngleDeg = 0.0;
  p.armForwardDeg = forward;
  p.helmet = true;
  p.headShare = 0.3;
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head"}, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandsLevelInFrontTest,
                         ::testing::Values(std::pair{1u, 80.0}, std::pair{2u, 75.0}, std::pair{3u, 75.0},
                                           std::pair{1u, 70.0}));

// Arms swung far forward (a zombie's reach, one arm reaching out) run along
// the trunk's depth: they join the trunk's sections at the chest's front,
// and the shoulder found where the arm's line meets the chest's side went
// out along the arm by 5 to 11 % of the height. It lies on the arm's line
// at the trunk's middle depth. One arm reaching out leaves the other as it
// was.
struct FarForwardCase {
  const char* what;
  std::uint32_t seed;
  double down, forward, forwardLeft, bulk, hunch;
};

void PrintTo(const FarForwardCase& c, std::ostream* os) { *os << c.what << " seed " << c.seed; }

class ArmsSwungFarForwardTest : public ::testing::TestWithParam<FarForwardCase> {};

TEST_P(ArmsSwungFarForwardTest, KeepTheShouldersInTheTrunk) {
  const FarForwardCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.down;
  p.armForwardDeg = c.forward;
  p.forwardLeftDeg = c.forwardLeft;
  p.bulk = c.bulk;
  p.hunch = c.hunch;
  ExpectArmJointsWithin(p, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArmsSwungFarForwardTest,
    ::testing::Values(FarForwardCase{"lowered 45, forward 60", 1, 45, 60, 0, 1, 0},
                      FarForwardCase{"level, forward 75", 2, 0, 75, 0, 1, 0},
                      FarForwardCase{"level, the left straight ahead", 1, 0, 0, 90, 1, 0},
                      FarForwardCase{"lowered 45, the left forward 75", 3, 45, 0, 75, 1, 0},
                      FarForwardCase{"bulk 1.5, lowered 30, forward 60", 1, 30, 60, 0, 1.5, 0},
                      FarForwardCase{"hunched, lowered 45, forward 60", 2, 45, 60, 0, 1, 0.6}));

// Arms held straight ahead (a zombie's reach, a weapon held in both hands)
// bring the hands in by the centre line, far in front of the trunk: they
// are hands however close to the centre they lie (arms level and straight
// ahead were refused: no hand on either side). Lowered and held ahead, the
// hands hang in front of the legs just above where the knees touch: the
// legs' track, parting again above the knees, took the hands for legs and
// put the hips up at the arms, 13-19 % high.
struct ArmsAheadCase {
  const char* what;
  std::uint32_t seed;
  double down, forward, forwardLeft;
  bool keepDrop;
};

void PrintTo(const ArmsAheadCase& c, std::ostream* os) { *os << c.what << " seed " << c.seed; }

class ArmsHeldAheadTest : public ::testing::TestWithParam<ArmsAheadCase> {};

TEST_P(ArmsHeldAheadTest, FindTheHandsAndLeaveTheHipsAtTheCrotch) {
  const ArmsAheadCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.down;
  p.armForwardDeg = c.forward;
  p.forwardLeftDeg = c.forwardLeft;
  p.forwardKeepsDrop = c.keepDrop;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"})
    EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 3.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmsHeldAheadTest,
                         ::testing::Values(ArmsAheadCase{"level, straight ahead", 1, 0, 90, 0, false},
                                           ArmsAheadCase{"level, straight ahead", 3, 0, 90, 0, false},
                                           ArmsAheadCase{"swung from 45 down to straight ahead", 2, 45, 90, 0, false},
                                           ArmsAheadCase{"lowered 45, held ahead", 1, 45, 90, 0, true},
                                           ArmsAheadCase{"lowered 45, held ahead", 2, 45, 90, 0, true},
                                           ArmsAheadCase{"lowered 45, the left held ahead", 3, 45, 0, 90, true}));

// The wrist lies about a quarter of the way from the hand's tip to the
// body's middle, measured along the arm. An arm swung far forward runs back
// to its shoulder at the trunk's middle depth and then across to the centre
// line: taken across the body alone, the reach of arms straight ahead shrank
// to a few hundredths of the height, and the wrist slid out onto the palm
// by 3-6 % of the height.
struct WristAheadCase {
  std::uint32_t seed;
  double down, forward, forwardLeft;
};

void PrintTo(const WristAheadCase& c, std::ostream* os) {
  *os << "seed " << c.seed << " down " << c.down << " forward " << c.forward << " left forward " << c.forwardLeft;
}

class WristsAheadTest : public ::testing::TestWithParam<WristAheadCase> {};

TEST_P(WristsAheadTest, SitAQuarterAlongTheSwungArm) {
  const WristAheadCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.down;
  p.armForwardDeg = c.forward;
  p.forwardLeftDeg = c.forwardLeft;
  ExpectJointsWithin(p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WristsAheadTest,
                         ::testing::Values(WristAheadCase{1, 0, 90, 0}, WristAheadCase{2, 0, 90, 0},
                                           WristAheadCase{3, 45, 90, 0}, WristAheadCase{2, 0, 0, 90}));

// Armour over very heavy legs closes the gap between them from the knees up,
// and the thighs thicken all the way to the crotch: the solid over the
// centre line reaches their depth only at the true crotch, far above where
// it reaches the depth of the thinner legs below or where the legs first
// touch.
class ArmouredHeavyLegsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmouredHeavyLegsTest, TouchingFromTheKneesHangTheHipsFromTheCrotch) {
  mannequin::Params p = Seeded(GetParam());
  p.bulk = 2.0;
  p.armour = true;
  ExpectJointsWithin(p, {"HX_Base_Hip", "HX_Base_L_Thigh", "HX_Base_R_Thigh"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ArmouredHeavyLegsTest, ::testing::Values(1u, 3u));

// A robot's legs: a thin thigh over a rigid shell round the shin, far wider
// than the thigh, with the knee high up in the gap between them. The leg
// only widens downwards through the knee's usual share, so no narrowing
// marks the knee: it sits where the section passes from the thigh's to the
// shell's, not at the share nor at the top of the search below it.
TEST(JointBody, ShinShellsPutTheKneeAtTheShellsTop) {
  for (const auto& [shell, seed] : {std::pair{1.5, 1u}, std::pair{2.0, 2u}}) {
    SCOPED_TRACE("shell " + std::to_string(shell) + " seed " + std::to_string(seed));
    mannequin::Params p = Seeded(seed);
    p.shinShell = shell;
    ExpectJointsWithin(p, {"HX_Base_L_Calf", "HX_Base_R_Calf"}, 1.0f);
  }
}

// Big heads (a third of the height) over an A-posed body: the shoulders take
// their depth from the arm where it joins the trunk, not from the neck under
// the head.
TEST(JointBody, BigHeadsLeaveTheShouldersAtTheArmsDepth) {
  for (std::uint32_t index : {15u, 33u}) {
    const RiggedMannequin r = RigMannequin(mannequin::SweepParams(index, 6000, mannequin::SweepRange::Stylised));
    ASSERT_EQ(r.status, Status::Ok) << index << " " << r.info.failure;
    for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
      const float pct = 100.0f * Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, r.ref.at(name)) /
                        static_cast<float>(r.m.height);
      EXPECT_LE(pct, 1.0f) << index << " " << name;
    }
  }
}

// A hunched back swells the arms' sections upwards where they join the
// trunk: a T-posed shoulder stays on the straight arm's line, not on the
// line of the swollen part next to the trunk.
class HunchedBackTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HunchedBackTest, LeavesLevelShouldersOnTheArmsLine) {
  mannequin::Params p;
  p.seed = GetParam();
  p.armAngleDeg = 0;
  p.armScale = 1.4;
  p.hunch = 1.0;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
    const Vec3 got = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position;
    EXPECT_LT(std::fabs(got.z - r.ref.at(name).z), 0.005f * H) << name;
    EXPECT_LT(Distance(got, r.ref.at(name)), 0.02f * H) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HunchedBackTest, ::testing::Values(1u, 2u, 3u));

// Rigs the case and holds its neck, head and shoulders within the bound (%
// of its height).
void ExpectUpperBodyWithin(const ArmsDownBound& c) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.i, c.vertices, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), c.worst) << name;
}

// A hunched body whose arms hang 78-81 degrees down, lost in the trunk
// behind the wrists: the head hangs forward off a thick neck, and the
// shoulders' tops and the arms merged with them widen the column under it
// only to about 1.8 times the neck's width, which it keeps down to the
// hips. The shoulder line was sought where the width doubles, found none
// above the joins by the hands, and the neck and the head were set far down
// the trunk (7-9 % of the height low). The shoulders lie where the column
// first grows half as wide again as the neck.
class HunchedOverLostArmsTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HunchedOverLostArmsTest, KeepTheNeckOverTheShoulders) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HunchedOverLostArmsTest,
                         ::testing::Values(ArmsDownBound{"hair_4053", 4053, 6000, 3.0f},
                                           ArmsDownBound{"tail_7236", 7236, 6000, 3.0f}),
                         ArmsDownBoundName);

// A big head on a thick neck, more than half as wide as the trunk at the
// shoulders, over a short body whose arms hang 82 degrees down (one lost in
// the trunk): the shoulders widen the column to 1.6 to 1.8 times the neck's
// width right under it, and the trunk keeps about that width down to the
// hips, where the hands beside it step it out and first double it. Read as
// a helmet's rim over a collar, with that step for the shoulders' under
// it, the neck and the upper arms were set 31 to 33 % of the height low. A
// collar is no longer than a neck; the shoulders lie under the neck.
// (Case 10784 of the arms-down range, at 20,000 vertices: at 6,000 it shows
// no such fault.)
class ThickNeckOverTheShouldersTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(ThickNeckOverTheShouldersTest, FindsNoCollarDownAtTheHips) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, ThickNeckOverTheShouldersTest,
                         ::testing::Values(ArmsDownBound{"big_head_thick_neck_10784", 10784, 20000, 3.5f}),
                         ArmsDownBoundName);

// Arms hanging 65-85 degrees down whose hands or forearms rest on the hips
// join the trunk's sections there, by the wrists: the line from that join
// to the wrist is short and reads far from steep, so the waist between the
// arms, where they hang apart from the trunk, was not told from a neck. Over
// a head that narrows to no neck of its own across (a big head whose chin
// and back hang over the shoulders, a head in hair cards) that waist is the
// narrowest section above the joins, and the neck, the head and the upper
// arms were put there: 16 to 32 % of the height low. An arm hangs beside
// the waist, in the same slice, whatever its line reads.
class WaistBetweenArmsOnTheHipsTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(WaistBetweenArmsOnTheHipsTest, IsNoNeck) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, WaistBetweenArmsOnTheHipsTest,
                         ::testing::Values(ArmsDownBound{"big_head_with_a_sword_1175", 1175, 6000, 6.0f},
                                           ArmsDownBound{"coarse_head_in_hair_cards_2951", 2951, 6000, 4.0f},
                                           ArmsDownBound{"big_head_clothed_3691", 3691, 6000, 5.0f},
                                           ArmsDownBound{"big_head_with_a_tail_4545", 4545, 20000, 4.0f},
                                           ArmsDownBound{"big_head_clothed_4841", 4841, 20000, 4.0f}),
                         ArmsDownBoundName);

// A hump from behind the neck down onto the upper arms hides the neck: the
// column never narrows under the head, and in an A pose its width doubles
// only where the arms leave the hump's slope, far below the shoulders. The
// throat in front still shows where the head sits on the neck: the head and
// the neck joints keep to it, front to back under the head, not back in the
// hump, over hunches and arm angles, and under a hat's brim. Under a
// pointed hat's thin brim, narrower than the hump round the neck, the skull
// still ends a little over the brim, not at the hat's tip (the head read as
// a big one hung from the throat, 3.4 to 4.2 % low before).
struct HumpCase {
  std::uint32_t seed;
  double hunch, armAngle;
  // A hat's brim above the face, the face below it.
  mannequin::Headwear headwear = mannequin::Headwear::None;
  double headShare = 0.0;  // the generator's own when 0
};

void PrintTo(const HumpCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", hunch " << c.hunch << ", arms " << c.armAngle;
  if (c.headwear == mannequin::Headwear::Hat) *os << ", hat";
  if (c.headwear == mannequin::Headwear::PointedHat) *os << ", pointed hat";
  if (c.headShare > 0.0) *os << ", head " << c.headShare;
}

class HumpTest : public ::testing::TestWithParam<HumpCase> {};

TEST_P(HumpTest, LeavesTheHeadOnTheThroat) {
  const HumpCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.hunch = c.hunch;
  p.armAngleDeg = c.armAngle;
  p.headwear = c.headwear;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  EXPECT_LE(r.e.worst, 2.5f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Humps, HumpTest,
                         ::testing::Values(HumpCase{1, 0.5, 0.0}, HumpCase{1, 1.0, 30.0}, HumpCase{1, 1.0, 60.0},
                                           HumpCase{2, 0.5, 60.0}, HumpCase{2, 1.0, 0.0},
                                           HumpCase{1, 1.0, 0.0, mannequin::Headwear::Hat},
                                           HumpCase{2, 1.0, 45.0, mannequin::Headwear::Hat},
                                           HumpCase{1, 0.3, 0.0, mannequin::Headwear::PointedHat},
                                           HumpCase{2, 0.6, 30.0, mannequin::Headwear::PointedHat},
                                           HumpCase{3, 1.0, 60.0, mannequin::Headwear::PointedHat}));

// A head hung forward and down before the shoulders shows no neck across:
// its sections keep the skull's width down to where the shoulders (or a
// hunched back's hump, which rises behind the head into the crown's tenth
// of the height and takes the arms in with it) widen the column. The neck
// and the shoulders stay at the shoulders' top, not down where the arms
// part from the trunk or, on a heavy body, join it (all three were 7 to 15
// % of the height low before).
struct HeadHungForwardCase {
  std::uint32_t seed;
  double forward, hunch, bulk, belly;
};

void PrintTo(const HeadHungForwardCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", forward " << c.forward << ", hunch " << c.hunch << ", bulk " << c.bulk << ", belly "
      << c.belly;
}

class HeadHungForwardTest : public ::testing::TestWithParam<HeadHungForwardCase> {};

TEST_P(HeadHungForwardTest, KeepsTheNeckAtTheShouldersTop) {
  const HeadHungForwardCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.headForward = c.forward;
  p.hunch = c.hunch;
  p.bulk = c.bulk;
  p.belly = c.belly;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.5f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 4.0f);
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 3.5f) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HeadHungForwardTest,
    ::testing::Values(HeadHungForwardCase{1, 1.0, 1.0, 1.0, 0.0}, HeadHungForwardCase{2, 1.0, 1.0, 1.0, 0.0},
                      HeadHungForwardCase{6, 1.0, 1.0, 1.0, 0.0}, HeadHungForwardCase{9, 1.0, 1.0, 1.0, 0.0},
                      HeadHungForwardCase{6, 1.0, 0.5, 1.0, 0.0}, HeadHungForwardCase{2, 1.0, 0.0, 1.6, 1.0},
                      HeadHungForwardCase{6, 1.0, 0.0, 1.6, 1.0}, HeadHungForwardCase{9, 0.64, 0.69, 1.97, 0.0}));

// A head hung forward before the chest sits on a neck leaning out from the
// trunk's top to the back of the skull. Straight above the neck's base (its
// section pulled back by a hump behind it) the head joint was 1.6 to 5 % of
// the height behind the generator's; under the head's middle (where a throat
// under a smaller hump put the neck and the head) both were 1.7 to 4 % in
// front. Front to back the head now keeps within 1.2 %, with or without a
// hump, in an A or a T pose, on a bulky trunk, and over a throat the neck
// does too.
struct HeadHungOutCase {
  std::uint32_t seed;
  double forward, hunch, bulk, armAngle;
  bool throat;  // a throat shows under the hump
};

void PrintTo(const HeadHungOutCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", forward " << c.forward << ", hunch " << c.hunch << ", bulk " << c.bulk << ", arms "
      << c.armAngle;
}

class HeadHungOutTest : public ::testing::TestWithParam<HeadHungOutCase> {};

TEST_P(HeadHungOutTest, TurnsAtTheTopOfTheLeaningNeck) {
  const HeadHungOutCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.headForward = c.forward;
  p.hunch = c.hunch;
  p.bulk = c.bulk;
  p.armAngleDeg = c.armAngle;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  auto depth = [&](const char* name) {
    return std::fabs(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.y - r.ref.at(name).y) / H;
  };
  EXPECT_LE(depth("HX_Base_Head"), 0.012f);
  if (c.throat) {
    EXPECT_LE(depth("HX_Base_NeckTwist01"), 0.012f);
  }
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Bodies, HeadHungOutTest,
                         ::testing::Values(HeadHungOutCase{1, 1.0, 1.0, 1.0, 45.0, false},
                                           HeadHungOutCase{5, 1.0, 1.0, 1.0, 0.0, false},
                                           HeadHungOutCase{1, 1.0, 1.0, 1.6, 45.0, false},
                                           HeadHungOutCase{2, 1.0, 0.0, 1.0, 45.0, false},
                                           HeadHungOutCase{3, 0.5, 0.5, 1.0, 45.0, true},
                                           HeadHungOutCase{2, 0.7, 0.7, 1.0, 0.0, true},
                                           HeadHungOutCase{5, 0.5, 0.5, 1.0, 0.0, true}));

// A head hung forward and down before the chest, a hunched old man's or a
// zombie's, hangs its chin in front of the shoulders' top. Three ways it
// pulled the neck off the trunk's top: the front receding from the chin to
// the chest below the shoulders' step read as a throat (the neck 3.4 to 6.7
// % of the height low); the column followed down from the crown went into
// the chin where the slice splits under the jaw and ended there (10 % in
// front); the neck's section spanning the chin put its middle far in front
// of the trunk (3.1 to 3.4 %); over a small hump, a recess below the chin's
// step back to the chest read as a throat as well (4.5 % low).
struct ChinBeforeTheChestCase {
  std::uint32_t seed;
  double forward, hunch;
};

void PrintTo(const ChinBeforeTheChestCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", forward " << c.forward << ", hunch " << c.hunch;
}

class ChinBeforeTheChestTest : public ::testing::TestWithParam<ChinBeforeTheChestCase> {};

TEST_P(ChinBeforeTheChestTest, KeepsTheNeckOnTheTrunksTop) {
  const ChinBeforeTheChestCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.headForward = c.forward;
  p.hunch = c.hunch;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
  EXPECT_LE(r.e.worst, 2.5f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Bodies, ChinBeforeTheChestTest,
                         ::testing::Values(ChinBeforeTheChestCase{6, 0.5, 0.0}, ChinBeforeTheChestCase{9, 0.5, 0.0},
                                           ChinBeforeTheChestCase{11, 0.5, 0.0}, ChinBeforeTheChestCase{12, 0.5, 0.0},
                                           ChinBeforeTheChestCase{10, 1.0, 0.0}, ChinBeforeTheChestCase{9, 1.0, 0.0},
                                           ChinBeforeTheChestCase{12, 1.0, 0.0}, ChinBeforeTheChestCase{2, 0.7, 0.5}));

// A big head over a hump: the hump rises behind the neck onto the back of
// a head a quarter of the height tall, and the skull reaches further back
// than the hump does; the jaw under the cranium narrows by more than a
// usual head's neck would. The chin still recedes to the throat in front:
// the head and the neck keep to it, not to the cranium's narrowing over the
// hump (5 to 10 % of the height high before), and the shoulders stay under
// the short neck.
class BigHeadHumpTest : public ::testing::TestWithParam<HumpCase> {};

TEST_P(BigHeadHumpTest, KeepsTheHeadOnTheThroat) {
  const HumpCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.hunch = c.hunch;
  p.headShare = 0.25;
  p.armAngleDeg = c.armAngle;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.5f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.5f);
  EXPECT_LE(r.e.worst, 3.5f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(BigHeadHumps, BigHeadHumpTest,
                         ::testing::Values(HumpCase{1, 0.8, 0.0}, HumpCase{1, 0.8, 30.0}, HumpCase{2, 0.5, 30.0},
                                           HumpCase{2, 0.5, 60.0}));

// A usual head over a throat read under a hump or armour: the neck joint was
// set from the recess, which tells where the chin ends, not where the neck
// meets the trunk. Armour rising round the neck at once to far wider than
// the head put the recess (and the neck) high over the shoulders; a chin
// receding to a flat chest that runs straight down put it at or under the
// shoulders' tops (the neck 4.9 to 6 % of the height off before). The neck
// stays a short way over the shoulders. (Case 4798 of the mixed range,
// bulky and armoured under long hair; 5105, long-legged; arms-down 11068 in
// a skirt, low in vertices; 6195 in a skirt with a shield.)
struct ThroatNeckCase {
  const char* name;
  std::uint32_t i;
  mannequin::SweepRange range;
};

void PrintTo(const ThroatNeckCase& c, std::ostream* os) { *os << c.name; }

class NeckOverAThroatTest : public ::testing::TestWithParam<ThroatNeckCase> {};

TEST_P(NeckOverAThroatTest, StaysJustOverTheShoulders) {
  const ThroatNeckCase& c = GetParam();
  ExpectJointsWithin(mannequin::SweepParams(c.i, 20000, c.range), {"HX_Base_NeckTwist01"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Throats, NeckOverAThroatTest,
    ::testing::Values(ThroatNeckCase{"mixed_4798", 4798, mannequin::SweepRange::Mixed},
                      ThroatNeckCase{"mixed_5105", 5105, mannequin::SweepRange::Mixed},
                      ThroatNeckCase{"arms_down_11068", 11068, mannequin::SweepRange::MixedArmsDown},
                      ThroatNeckCase{"arms_down_6195", 6195, mannequin::SweepRange::MixedArmsDown}),
    [](const ::testing::TestParamInfo<ThroatNeckCase>& i) { return std::string(i.param.name); });

// Hunched bodies under heads 0.23 to 0.25 of the height tall, the arms
// hanging down the sides: the head hangs forward, and its front recedes from
// the chin down the neck to the chest's front, which then runs straight down
// for a few hundredths of the height. The deepest run read as the throat was
// that chest, and the big head's neck joint, a short way under it, lay under
// the shoulder joints (the neck 6 to 7 % and the head 3.5 to 5.5 % of the height
// low before). The neck stands at the shoulders, the head over it.
class HunchedHeadOverTheChestTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HunchedHeadOverTheChestTest, KeepsTheNeckAtTheShoulders) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HunchedHeadOverTheChestTest,
                         ::testing::Values(ArmsDownBound{"case_2375", 2375, 6000, 3.5f},
                                           ArmsDownBound{"case_5972", 5972, 6000, 3.5f},
                                           ArmsDownBound{"case_2686", 2686, 6000, 3.5f}),
                         ArmsDownBoundName);

// Only a neck read from such a throat rises to the shoulders: a big head
// (0.31 of the height) over bulky hanging arms, its neck read where the
// column narrows, keeps its neck and head there although the shoulders are
// read 3 % of the height high.
TEST(JointBody, BigHeadsNeckWithNoThroatStaysUnderHighShoulders) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(5048, 6000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 1.5f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 1.5f);
}

// Hunched bodies of usual head size, the arms hanging 70-83 degrees down:
// the hump fills the neck's base behind up to under the chin, so the neck's
// thinnest section lies high and the shoulders' step out a twentieth of the
// height under it. That gap was read as a helmet resting on the shoulders,
// and the shoulder line lifted to just under the narrowing: the neck and
// both shoulders stood 5 to 8 % of the height high. The section at the
// shoulder line reaches far behind the neck's (a helmet's does not): the
// shoulder line read there stays.
// (Cases of the arms-down range: 7070 short-armed and long-legged, the knees
// bent; 5457 with a separate head; 3171 long-armed, the knees bent; 3375
// with pouches; 2805 clothed, long-legged, in a skirt.)
class HumpUnderTheNeckTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HumpUnderTheNeckTest, KeepsTheShouldersAtTheirStep) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HumpUnderTheNeckTest,
                         ::testing::Values(ArmsDownBound{"case_7070", 7070, 6000, 3.5f},
                                           ArmsDownBound{"case_5457", 5457, 6000, 3.5f},
                                           ArmsDownBound{"case_3171", 3171, 6000, 3.5f},
                                           ArmsDownBound{"case_3375", 3375, 6000, 3.5f},
                                           ArmsDownBound{"clothed_skirt_case_2805", 2805, 6000, 3.5f}),
                         ArmsDownBoundName);

// A big separate head (a third of the height) sitting on broad shoulders
// with no narrowing between, over heavy arms hanging straight down whose
// hands lie beside the feet, lost in the legs behind the wrists: the joins
// by the hands let the neck be sought down the legs, where a leg is the
// narrowest section of the column, and the neck, the head and the shoulders
// were put between the knees (35 to 39 % of the height low). The column
// below the crotch is a leg's. (Case 10361 of the arms-down range, at
// 10,000 vertices: at 8,000 it shows no such fault.)
// A head that widens into the shoulders with no neck under a hat whose
// front juts over the brow: the brow's recess under the hat's edge, with the
// face coming forward again below it, was read as a throat under a hump,
// and the neck and the shoulders were put up in the head (15 to 20 % of the
// height high). The face juts out past the hat's front right under the
// brow and recedes again to its chin, deeper than the brow's recess; a
// chest under a throat comes forward further down. (Case 10176 of the
// arms-down range, in a skirt, holding a shield.)
class HeadOverNoNeckTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HeadOverNoNeckTest, KeepsTheNeckAtTheShoulders) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HeadOverNoNeckTest,
                         ::testing::Values(ArmsDownBound{"big_head_hands_by_the_feet_10361", 10361, 10000, 3.0f},
                                           ArmsDownBound{"face_under_a_hats_front_10176", 10176, 6000, 7.0f}),
                         ArmsDownBoundName);

// Neckless heads widening straight down into a mantle over arms hanging
// 68-85 degrees down, where the width doubles within a couple of slices of
// the head's base: a small head on a heavy armoured trunk (its own widest
// section narrower than where the mantle starts, so that it is seen widening
// nowhere past it), and an armoured, skirted one whose width doubles a slice
// under that widening. The shoulder line stayed at that doubling, high up
// the slope, and pulled the neck and the upper arms up with it (4 to 8 % of
// the height high); they lie at the slope's foot. A small head on the long
// slope of long arms lost in the trunk was sought no higher than the arms'
// reach, down the slope, and the neck, the head and the upper arms were set
// 6 to 8 % low; the range reaches up to the head's base.
// (Cases of the arms-down range: 5144 heavy and armoured, 3704 armoured and
// skirted, 2575 long-armed.)
class ShouldersDownASteepMantleTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(ShouldersDownASteepMantleTest, HoldTheNeckAndTheShouldersAtTheFoot) {
  const ArmsDownBound& c = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.i, c.vertices, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), c.worst) << name;
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, ShouldersDownASteepMantleTest,
                         ::testing::Values(ArmsDownBound{"small_head_heavy_armour_5144", 5144, 20000, 4.0f},
                                           ArmsDownBound{"armour_skirt_3704", 3704, 6000, 2.8f},
                                           ArmsDownBound{"small_head_long_arms_2575", 2575, 20000, 2.8f}),
                         ArmsDownBoundName);

// Hats sitting down over the head (a top hat on an armoured or a bulky
// body, a witch's hat over a skirted one): under the brim the column shows
// only the face before it widens into the shoulders, with no neck and no
// throat, and the head was placed as a usual head over that widening (6.5 to
// 6.7 % high), or the neck held at the arms' join above a head hung from its
// chin (8.2 % high, the upper arms 7.4 %). The chin the brow's width tells
// lies hidden under that widening; the head hangs from it.
// (Cases of the arms-down range: 4915 armoured, 1145 bulky, 900 skirted.)
class HatOverTheFaceTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HatOverTheFaceTest, HangsTheHeadFromTheHiddenChin) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HatOverTheFaceTest,
                         ::testing::Values(ArmsDownBound{"top_hat_armour_4915", 4915, 6000, 3.5f},
                                           ArmsDownBound{"top_hat_bulky_1145", 1145, 6000, 3.5f},
                                           ArmsDownBound{"witchs_hat_skirt_900", 900, 6000, 4.5f}),
                         ArmsDownBoundName);

// A big head in a helmet under a hat, over armour and arms hanging 72
// degrees down: the hat's brow tells a head whose chin the armour's rise
// hides, and the head hung from that chin under the shoulder line while the
// neck stayed up at the arms' join, above the head's joint (6.7 % of the
// height high). No neck stands over its head: it lies a short neck under
// it. (Case 644 of the arms-down range.)
TEST(NeckUnderTheHeadTest, StaysUnderAHeadHungFromAHiddenChin) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(644, 20000, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const auto z = [&](const char* name) { return r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.z; };
  EXPECT_LT(z("HX_Base_NeckTwist01"), z("HX_Base_Head"));
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.5f);
}

// Helmets resting on the shoulders whose section at the shoulder line
// reaches back nearly as far as the narrowest section above it (1.25 % of
// the height short of it): no hump; the shoulders still lie just under the
// rim (the upper arms 14 to 19 % low when read where the width doubles, far
// down the arms).
// (Cases of the arms-down range: 514 with a thumb from the wrist; 359 heavy
// and long-legged.)
class HelmetRimOnTheShouldersTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(HelmetRimOnTheShouldersTest, HangsTheShouldersUnderItsRim) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, HelmetRimOnTheShouldersTest,
                         ::testing::Values(ArmsDownBound{"helmet_case_514", 514, 6000, 2.5f},
                                           ArmsDownBound{"heavy_helmet_case_359", 359, 6000, 2.5f}),
                         ArmsDownBoundName);

// Big heads (a third of the height) whose crowns round out so fast that the
// section under the tip is 0.05 of the height deeper than it: that step was
// read as a hunched back's hump joining the head, the skull as the tip alone
// (a twentieth of the height wide), and the neck was set up in the head
// (the head 22 to 24 % high). Hair cards down the neck and arms that join
// the trunk under a helmet's rim still leave these heads 9 to 13 % off.
class RoundCrownTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(RoundCrownTest, IsNoHumpOverTheHead) {
  const ArmsDownBound& c = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.i, c.vertices, mannequin::SweepRange::MixedArmsDown));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.worst);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, RoundCrownTest,
                         ::testing::Values(ArmsDownBound{"helmet_hair_case_3366", 3366, 6000, 15.0f},
                                           ArmsDownBound{"hair_cards_case_3691", 3691, 6000, 15.0f}),
                         ArmsDownBoundName);

// A head of 0.28 to a third of the height over a hump: the hump rises round
// the head's lower half behind and at the sides, so the column narrows
// where the cranium meets the hump's top, 4 to 6 % of the height above the
// chin, and the face juts out too far over the chest for a throat to show.
// The head's width and depth tell where its chin sits: the head hangs from
// it and the neck stays under it (the head 3 to 6 %, the neck 4 to 6 % high
// before), over hump sizes and arm angles.
class HeadSunkInAHumpTest : public ::testing::TestWithParam<HumpCase> {};

TEST_P(HeadSunkInAHumpTest, HangsFromTheChinItsSizeTells) {
  const HumpCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.headShare = c.headShare;
  p.hunch = c.hunch;
  p.armAngleDeg = c.armAngle;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(BigHeads, HeadSunkInAHumpTest,
                         ::testing::Values(HumpCase{1, 0.9, 0.0, mannequin::Headwear::None, 0.28},
                                           HumpCase{2, 0.5, 30.0, mannequin::Headwear::None, 0.28},
                                           HumpCase{3, 0.9, 60.0, mannequin::Headwear::None, 0.28},
                                           HumpCase{1, 0.5, 0.0, mannequin::Headwear::None, 0.33},
                                           HumpCase{2, 0.9, 30.0, mannequin::Headwear::None, 0.33}));

// Big heads (0.23 to 0.26 of the height) widening straight down into the
// chest with no neck, their jaws hidden by hair, armour or bulky shoulders
// rising round them: 0.18 to 0.21 of the height shows above the shoulder
// line, while the head's width and depth tell a head 0.05 to 0.09 taller
// than that. The head and the neck stay at the chin its size tells (the
// head 5 to 10 % of the height high before, the neck up to 7 %), with the
// arms lowered or hanging.
struct HiddenChinCase {
  std::uint32_t index;
  mannequin::SweepRange range;
  float headBound, neckBound;
};

void PrintTo(const HiddenChinCase& c, std::ostream* os) {
  *os << (c.range == mannequin::SweepRange::MixedArmsDown ? "arms-down " : "mixed ") << c.index;
}

class HiddenChinTest : public ::testing::TestWithParam<HiddenChinCase> {};

TEST_P(HiddenChinTest, HangsTheHeadFromTheChinItsSizeTells) {
  const HiddenChinCase& c = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(c.index, 20000, c.range));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.headBound);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), c.neckBound);
}

INSTANTIATE_TEST_SUITE_P(BigHeads, HiddenChinTest,
                         ::testing::Values(HiddenChinCase{732, mannequin::SweepRange::MixedArmsDown, 2.5f, 4.5f},
                                           HiddenChinCase{1900, mannequin::SweepRange::MixedArmsDown, 2.5f, 3.0f},
                                           HiddenChinCase{3789, mannequin::SweepRange::MixedArmsDown, 2.5f, 3.0f},
                                           HiddenChinCase{3914, mannequin::SweepRange::MixedArmsDown, 3.0f, 3.0f},
                                           HiddenChinCase{4844, mannequin::SweepRange::MixedArmsDown, 2.5f, 3.0f},
                                           HiddenChinCase{3322, mannequin::SweepRange::Mixed, 2.5f, 3.5f}));

// A low-poly hat sagging onto a big head: its front juts out over the brow,
// the brow recedes under it and the face comes out again below, as a chin
// over a throat would. Far further down a neck of its own narrows under the
// head and the shoulders widen out from it: the head and the neck stay on
// that neck, not up under the hat (over a fifth of the height high before).
TEST(JointBody, HatFrontOverABigHeadsBrowIsNoChin) {
  mannequin::Params p;
  p.seed = 259;
  p.heightMeters = 1.50217;
  p.units = mannequin::Units::Millimeter;
  p.proportions = 0.31914;
  p.armAngleDeg = 25.1132;
  p.legSpreadDeg = 2.14874;
  p.strideDeg = 12.9914;
  p.kneeBendDeg = 26.4937;
  p.headShare = 0.284564;
  p.legShare = 0.408595;
  p.fingersLeft = p.fingersRight = 2;
  p.clothing = true;
  p.headwear = mannequin::Headwear::Hat;
  p.targetVertices = 783;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 3.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
  EXPECT_LE(r.e.worst, 3.0f) << r.e.worstName;
}

// A coarse big head (550 vertices, a fifth of the height or more) whose
// front juts out over its brow, the brow receding two voxels under it and
// the face coming forward again below, as a chin over a throat would. The
// column goes on at the head's width for a tenth of the height, then narrows
// to its neck by only a quarter (a coarse head narrows little) and the
// shoulders widen out at once: the recess is no throat, and the head and the
// neck stay on that neck (the whole upper body over a fifth of the height
// high before). Sweep 5100, arms hanging and held out.
TEST(JointBody, CoarseBigHeadsBrowOverItsNeckIsNoThroat) {
  for (const mannequin::SweepRange range : {mannequin::SweepRange::MixedArmsDown, mannequin::SweepRange::Mixed}) {
    const RiggedMannequin r = RigMannequin(mannequin::SweepParams(5100, 20000, range));
    const char* kind = range == mannequin::SweepRange::Mixed ? "mixed" : "arms-down";
    ASSERT_EQ(r.status, Status::Ok) << kind << " " << r.info.failure;
    EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 5.0f) << kind;
    EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 5.0f) << kind;
    EXPECT_LE(JointErrorPct(r, "HX_Base_L_Upperarm"), 5.0f) << kind;
    EXPECT_LE(r.e.worst, 6.0f) << kind << " " << r.e.worstName;
  }
}

// Big heads under a hat's brim whose chins the shoulders hide: a hunched
// back, armour or a helmet's gorget rise round the jaw, so that little of
// the head shows above the shoulder line and it read as a usual head, set
// high up under the hat (the head joint 7 to 11 % of the height high
// before). The width under the brim still tells the head's size: the head
// hangs from its chin, as big heads do.
struct HeadUnderABrimCase {
  const char* name;
  mannequin::Params params;
  float bound;  // on the head joint, % of the height
};

void PrintTo(const HeadUnderABrimCase& c, std::ostream* os) { *os << c.name; }

class BigHeadUnderABrimTest : public ::testing::TestWithParam<HeadUnderABrimCase> {};

TEST_P(BigHeadUnderABrimTest, HangsFromItsChin) {
  const HeadUnderABrimCase& c = GetParam();
  const RiggedMannequin r = RigMannequin(c.params);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BigHeadUnderABrimTest,
    ::testing::Values(
        HeadUnderABrimCase{"helmet_armour_case_644",
                           mannequin::SweepParams(644, 20000, mannequin::SweepRange::MixedArmsDown), 3.0f},
        HeadUnderABrimCase{"hunched_staff_case_987",
                           mannequin::SweepParams(987, 20000, mannequin::SweepRange::MixedArmsDown), 3.0f},
        HeadUnderABrimCase{"pointed_hat_case_123",
                           mannequin::SweepParams(123, 20000, mannequin::SweepRange::MixedArmsDown), 3.0f},
        HeadUnderABrimCase{"helmet_hunched_case_4204",
                           mannequin::SweepParams(4204, 20000, mannequin::SweepRange::Mixed), 5.0f}),
    [](const ::testing::TestParamInfo<HeadUnderABrimCase>& i) { return std::string(i.param.name); });

// A bulky hunched body with its arms swung forward: the hump and the
// shoulders rise round the neck to the back of the head, so that at the
// throat the column, far wider than the head, reaches back hardly further
// than the skull does. The throat still tells the head's base (the neck 7
// and the head 10 % of the height low before).
struct MantleCase {
  std::uint32_t seed;
  double armAngle, armForward;
  int vertices;
  bool skirt = false;  // a flared skirt and pouches
};

void PrintTo(const MantleCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.armAngle << ", forward " << c.armForward << (c.skirt ? ", skirt" : "");
}

class MantleTest : public ::testing::TestWithParam<MantleCase> {};

TEST_P(MantleTest, KeepsTheHeadOnTheThroat) {
  const MantleCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.hunch = 0.773456;
  p.bulk = 1.99708;
  p.armAngleDeg = c.armAngle;
  p.armForwardDeg = c.armForward;
  p.targetVertices = c.vertices;
  if (c.skirt) {
    p.heightMeters = 1.08951;
    p.units = mannequin::Units::Millimeter;
    p.proportions = 1.19185;
    p.legSpreadDeg = 1.21273;
    p.skirt = p.pouches = true;
    p.skirtFlare = 0.591542;
  }
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 3.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(HunchedBulky, MantleTest,
                         ::testing::Values(MantleCase{199, 28.0, 18.0, 6000},
                                           MantleCase{199, 27.8792, 17.7722, 8000, true}));

// A head sitting straight on a mantle of flesh with no neck (a brute, a
// blob): lowered arms merge with the column from their tops down to where
// they part from the trunk, and the trunk just below is narrower than all
// of that. The neck and the head stay at the shoulders' top, not down in
// the trunk under the arms, in a T pose and with the arms lowered.
class NecklessTest : public ::testing::TestWithParam<std::pair<unsigned, double>> {};

TEST_P(NecklessTest, HeadsKeepTheNeckAboveLoweredArms) {
  const auto [seed, arms] = GetParam();
  mannequin::Params p;
  p.seed = seed;
  p.neckless = true;
  p.armAngleDeg = arms;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << seed << " " << arms << " " << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.0f) << seed << " " << arms;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f) << seed << " " << arms;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), 3.0f) << seed << " " << arms << " " << name;
}

// Seed and arms below the horizontal.
INSTANTIATE_TEST_SUITE_P(Bodies, NecklessTest,
                         ::testing::Values(std::pair{1u, 0.0}, std::pair{1u, 45.0}, std::pair{1u, 60.0},
                                           std::pair{3u, 45.0}, std::pair{3u, 60.0}, std::pair{2u, 60.0}));

// Arms swung far forward and held low (45 degrees down, 70 to 80 forward:
// the hands in front of the belly) lie against a bulky neckless trunk's
// front from the shoulders down to where the hands join it, and part from
// it nowhere above that join. The neck and the head stay at the shoulders'
// top (they sank to the hands' join, the neck 14-17 % of the height low).
struct LowAheadCase {
  unsigned seed;
  double bulk, belly, forward;
};

void PrintTo(const LowAheadCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", bulk " << c.bulk << ", belly " << c.belly << ", forward " << c.forward;
}

class NecklessArmsLowAheadTest : public ::testing::TestWithParam<LowAheadCase> {};

TEST_P(NecklessArmsLowAheadTest, KeepTheNeckAtTheShouldersTop) {
  const LowAheadCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.neckless = true;
  p.bulk = c.bulk;
  p.belly = c.belly;
  p.armAngleDeg = 45.0;
  p.armForwardDeg = c.forward;
  p.forwardKeepsDrop = true;
  p.targetVertices = 6000;
  ExpectNeckAndHeadWithin(p);
}

INSTANTIATE_TEST_SUITE_P(Bodies, NecklessArmsLowAheadTest,
                         ::testing::Values(LowAheadCase{1, 1.6, 0.0, 80.0}, LowAheadCase{2, 1.6, 0.0, 70.0},
                                           LowAheadCase{1, 1.0, 1.0, 80.0}));

// A neckless head over arms hanging 73-84 degrees down the sides of the
// trunk, lying against it from the shoulders down to where they join its
// sections (by the hands, or by the forearms on a bulky trunk): the arms
// part from the column nowhere above that join, as arms swung down the
// front do. The neck was sought as the narrowest section above the join,
// the trunk's between the arms far under the shoulders, and the whole upper
// body read low (the head 6-25 % of the height). The last row is a short
// neck as wide as the skull under an armoured helmet: the narrowest section
// lies right where the head widens into the shoulders, and the neck stays
// there (read from the top of that widening it rose 1.5 % of the height).
class NecklessArmsDownTheSidesTest : public ::testing::TestWithParam<ArmsDownBound> {};

TEST_P(NecklessArmsDownTheSidesTest, KeepTheNeckAtTheShouldersTop) { ExpectUpperBodyWithin(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ArmsDown, NecklessArmsDownTheSidesTest,
                         ::testing::Values(ArmsDownBound{"bulky_winged_3290", 3290, 6000, 5.0f},
                                           ArmsDownBound{"long_arms_7170", 7170, 6000, 5.0f},
                                           ArmsDownBound{"bulky_mittens_3449", 3449, 6000, 4.0f},
                                           ArmsDownBound{"bulky_73_degrees_6744", 6744, 6000, 3.0f},
                                           ArmsDownBound{"short_neck_under_a_helmet_2241", 2241, 6000, 3.0f}),
                         ArmsDownBoundName);

// A head on a neckless mantle that slopes up round it to its middle, no
// narrowing anywhere under it: the head's base is its chin, hidden in the
// mantle, not the mantle's foot at the shoulders' top, for small and big
// heads, child and stylised proportions, level and lowered arms.
class NecklessHeadOnTheChinTest : public ::testing::TestWithParam<std::tuple<double, double, double>> {};

TEST_P(NecklessHeadOnTheChinTest, SitsOnTheChinItsDepthTells) {
  const auto [proportions, headShare, arms] = GetParam();
  mannequin::Params p;
  p.neckless = true;
  p.proportions = proportions;
  p.headShare = headShare;
  p.armAngleDeg = arms;
  p.targetVertices = 6000;
  ExpectNeckAndHeadWithin(p);
}

// Proportions, head share and arms below the horizontal.
INSTANTIATE_TEST_SUITE_P(Bodies, NecklessHeadOnTheChinTest,
                         ::testing::Values(std::tuple{1.0, 0.0, 0.0}, std::tuple{0.1, 0.0, 0.0},
                                           std::tuple{1.8, 0.0, 0.0}, std::tuple{1.0, 0.0, 40.0},
                                           std::tuple{1.0, 0.28, 0.0}, std::tuple{1.0, 0.28, 40.0}));

// A head with no neck under a hat (a gnome's, a dwarf's, a wizard's): the
// skull right under the brim, at the brow, is narrower than the head lower
// down, and was taken for the neck's narrowing, or its widening down to the
// cheeks for the head widening into the shoulders. The neck sat up in the
// head, 7.5 to 11 % of the height high. A coarse hat (a thousand vertices
// or so) keeps a ragged brim: seen only front to back (its rim vertices
// towards the front and the back), or a quarter wider than the head both
// ways; unseen, it left the neck 5 to 10 % high, in the hat's cone. Such a
// rim a voxel or two thick tapers over two slices, and the head under it
// lies a slice lower than the rim was sought: missed, it left the neck 5.8
// to 9.5 % high and the head 7.5 to 8 % (a stride and a staff beside the
// body change nothing of that). A tall pointed hat over a big head (a
// gnome's) sets its brim lower than the column's top fifth, where no brim
// was sought: the neck sat 6 to 8 % high.
// A hat's crown hangs a slice or two under its brim, wider than the brow:
// read as the skull's width, the head's own narrowing to the chin inside a
// shirt rising round it passed for a neck (neck and head 9 and 11 % high).
// A small head under a pointed hat on a bulky body (bulk 1.93) widens
// straight into a mantle of flesh far wider than its brow: its depth, read
// down into the mantle, and its share, taken up to the hat's point, made it
// a big head sunk to the shoulders (neck and head 4 to 7 % low).
// On a coarser surface still (700 to a thousand vertices) such a hat can
// lose its brim altogether: its cone widens steadily down to the head,
// which holds that width a few slices under a ragged rim, or none, before
// the mantle. With no brim found the head was read in the hat's cone: neck
// and head 10 to 16 % high.
struct HeadwearOverNoNeckCase {
  const char* kind;
  int mixedCase;  // a case of the mixed range, or -1 for the seed below
  std::uint32_t seed;
  mannequin::Headwear headwear = mannequin::Headwear::PointedHat;
  int vertices = 20000;
  bool armour = false;
  double headShare = 0.0;
  float neckBound = 4.0f, headBound = 3.5f;  // % of the height
  double bulk = 1.0;
};

void PrintTo(const HeadwearOverNoNeckCase& c, std::ostream* os) { *os << c.kind; }

class NecklessUnderHeadwearTest : public ::testing::TestWithParam<HeadwearOverNoNeckCase> {};

TEST_P(NecklessUnderHeadwearTest, KeepsTheNeckBelowTheHead) {
  const HeadwearOverNoNeckCase& c = GetParam();
  mannequin::Params p;
  if (c.mixedCase >= 0) {
    p = mannequin::SweepParams(static_cast<std::uint32_t>(c.mixedCase), 20000, mannequin::SweepRange::Mixed);
  } else {
    p.seed = c.seed;
    p.neckless = true;
    p.headwear = c.headwear;
    p.targetVertices = c.vertices;
    p.armour = c.armour;
    p.headShare = c.headShare;
    p.bulk = c.bulk;
  }
  ASSERT_TRUE(p.neckless && p.headwear == c.headwear) << "not a neckless body under the headwear of its kind";
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), c.neckBound);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.headBound);
}

std::string HeadwearKind(const ::testing::TestParamInfo<HeadwearOverNoNeckCase>& i) { return i.param.kind; }

INSTANTIATE_TEST_SUITE_P(
    Hats, NecklessUnderHeadwearTest,
    ::testing::Values(
        HeadwearOverNoNeckCase{"pointed_hat_seed_3", -1, 3}, HeadwearOverNoNeckCase{"pointed_hat_seed_5", -1, 5},
        HeadwearOverNoNeckCase{"bulky_under_a_hat", 893, 0, mannequin::Headwear::Hat},
        HeadwearOverNoNeckCase{"pointed_hat_and_pouches", 839, 0},
        HeadwearOverNoNeckCase{"coarse_brim_seen_front_to_back", -1, 12, mannequin::Headwear::PointedHat, 1000, true},
        HeadwearOverNoNeckCase{"coarse_brim_a_quarter_wider_seed_3", -1, 3, mannequin::Headwear::PointedHat, 1200},
        HeadwearOverNoNeckCase{"coarse_brim_a_quarter_wider_seed_6", -1, 6, mannequin::Headwear::PointedHat, 1200},
        HeadwearOverNoNeckCase{"ragged_rim_over_two_slices_seed_3", -1, 3, mannequin::Headwear::PointedHat, 1400},
        HeadwearOverNoNeckCase{"ragged_rim_over_two_slices_seed_16", -1, 16, mannequin::Headwear::PointedHat, 1800},
        HeadwearOverNoNeckCase{"ragged_rim_over_a_stride_and_staff", 4497, 0},
        HeadwearOverNoNeckCase{"tall_pointed_hat_seed_1", -1, 1, mannequin::Headwear::PointedHat, 6000, false, 0.25},
        HeadwearOverNoNeckCase{"tall_pointed_hat_seed_4", -1, 4, mannequin::Headwear::PointedHat, 6000, false, 0.25},
        HeadwearOverNoNeckCase{"tall_pointed_hat_seed_8", -1, 8, mannequin::Headwear::PointedHat, 6000, false, 0.25},
        HeadwearOverNoNeckCase{"tall_pointed_hat_over_armour", 2298, 0},
        HeadwearOverNoNeckCase{"crown_under_the_brim_over_a_shirt", 1369, 0, mannequin::Headwear::Hat},
        HeadwearOverNoNeckCase{"mantle_under_a_pointed_hat_seed_1", -1, 1, mannequin::Headwear::PointedHat, 20000,
                               false, 0.0, 2.5f, 2.5f, 1.93},
        HeadwearOverNoNeckCase{"mantle_under_a_pointed_hat_seed_12", -1, 12, mannequin::Headwear::PointedHat, 20000,
                               false, 0.0, 2.5f, 2.5f, 1.93},
        HeadwearOverNoNeckCase{"coarse_mantle_under_a_pointed_hat_seed_3", -1, 3, mannequin::Headwear::PointedHat,
                               960, false, 0.0, 2.5f, 2.5f, 1.93},
        HeadwearOverNoNeckCase{"coarse_mantle_under_a_pointed_hat_seed_9", -1, 9, mannequin::Headwear::PointedHat,
                               960, false, 0.0, 2.5f, 2.5f, 1.93},
        HeadwearOverNoNeckCase{"lost_brim_a_ragged_rim_left", -1, 7, mannequin::Headwear::PointedHat, 960, false,
                               0.0, 4.0f, 3.5f, 1.93},
        HeadwearOverNoNeckCase{"lost_brim_seed_6", -1, 6, mannequin::Headwear::PointedHat, 700, false, 0.0, 4.0f,
                               3.5f, 1.7},
        HeadwearOverNoNeckCase{"lost_brim_seed_10", -1, 10, mannequin::Headwear::PointedHat, 700, false, 0.0, 4.0f,
                               3.5f, 1.7},
        HeadwearOverNoNeckCase{"lost_brim_over_wings", 4450, 0}),
    HeadwearKind);

// A big head on a neck under a coarse pointed hat that lost its brim: the
// cone widens steadily down to the head as over a head with no neck, but
// the head narrows to its neck before the shoulders. Its widest part is no
// hat's foot over a mantle: read so, the neck sat 3.3 % low.
TEST(BrimlessHatOverANeckTest, KeepsTheNeck) {
  const mannequin::Params p = mannequin::SweepParams(4110, 20000, mannequin::SweepRange::Mixed);
  ASSERT_TRUE(!p.neckless && p.headwear == mannequin::Headwear::PointedHat) << "not a pointed hat over a neck";
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
}

// A bare head over long arms raised 28 degrees below the level, on a
// coarse surface (mixed 2046, 761 vertices): the arms merge with the column
// from their tops over the shoulders down to where they part from the
// trunk, a slice or two under where they join it, and the column steps in
// there to half its width. That step under the widest section was taken
// for a hat's brim over the head, and the head under it, read from its
// "brow", for a big one hanging down into the chest: the head sat 30 % of
// the height low, under its neck. No head lies under the arms' join.
TEST(RaisedArmsOverTheShouldersTest, AreNoHatsBrim) {
  const mannequin::Params p = mannequin::SweepParams(2046, 20000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.headwear, mannequin::Headwear::None) << "not a bare head";
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.0f);
}

// A big head with no neck under long hair (one open shell down onto the
// shoulders): the hair lies close over the crown, merged with the skull,
// and stands off the head lower down, where the closed solid steps in from
// the hair to the face. That step was taken for the neck's narrowing, and
// the neck and the head sat up in the face, 7 to 14 % of the height high.
constexpr mannequin::Headwear kLongHair = mannequin::Headwear::HairTube;

INSTANTIATE_TEST_SUITE_P(
    LongHair, NecklessUnderHeadwearTest,
    ::testing::Values(HeadwearOverNoNeckCase{"seed_2", -1, 2, kLongHair, 6000, false, 0.3, 2.5f, 3.0f},
                      HeadwearOverNoNeckCase{"seed_5", -1, 5, kLongHair, 6000, false, 0.3, 2.5f, 3.0f},
                      HeadwearOverNoNeckCase{"seed_8", -1, 8, kLongHair, 6000, false, 0.3, 2.5f, 3.0f},
                      HeadwearOverNoNeckCase{"coarse_with_a_sword", 1445, 0, kLongHair, 0, false, 0.0, 2.5f, 3.0f},
                      HeadwearOverNoNeckCase{"bulky_in_inches", 1599, 0, kLongHair, 0, false, 0.0, 2.5f, 3.0f},
                      HeadwearOverNoNeckCase{"winged", 767, 0, kLongHair, 0, false, 0.0, 2.5f, 3.0f}),
    HeadwearKind);

// A small head sitting straight on a bulky trunk (heavy bodies, armour, a
// shirt over the bulk), the arms hanging at its sides: going down from the
// crown the column only widens, with no chin and no neck, until the
// shoulders' tops widen it at once to two or three times the head's width.
// Lower down the trunk between the arms merged with it narrows a little,
// and that was taken for the neck: the neck and the head 10 to 27 % of the
// height low, in the chest. A head so small that the shoulders' step lies
// within the column's top tenth had the shoulders taken into the skull's
// width, and the head seen widening past it only far down the chest: the
// neck and the head 4 to 15 % low. The head sits on the shoulders' shelf.
class SmallHeadOnBulkyShouldersTest : public ::testing::TestWithParam<WaistBetweenHangingArmsCase> {};

TEST_P(SmallHeadOnBulkyShouldersTest, SitsOnTheShoulders) {
  const mannequin::Params p =
      mannequin::SweepParams(GetParam().armsDownCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_GE(p.bulk, 1.4) << "not a bulky body";
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 4.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmallHeadOnBulkyShouldersTest,
                         ::testing::Values(WaistBetweenHangingArmsCase{"armour", 665},
                                           WaistBetweenHangingArmsCase{"shirt_coarse_long_arms", 782},
                                           WaistBetweenHangingArmsCase{"big_calves_in_inches", 794},
                                           WaistBetweenHangingArmsCase{"short_body", 852},
                                           WaistBetweenHangingArmsCase{"shirt_in_millimetres", 1638},
                                           WaistBetweenHangingArmsCase{"step_within_the_top_tenth", 808},
                                           WaistBetweenHangingArmsCase{"hunched_step_within_the_top_tenth", 1845},
                                           WaistBetweenHangingArmsCase{"winged_step_within_the_top_tenth", 2354}),
                         WaistBetweenHangingArmsKind);

// A big head (over a quarter of the height) in a helmet under a hat whose
// brim is no wider than the helmet: going down, the hat's crown steps out
// to the helmet's width within a slice or two, and that step was read as
// the shoulders' shelf under a small head, the neck and the head set up in
// the helmet (a quarter of the height high) with the shoulders under them.
// Under the helmet's widest the column narrows round the neck and then
// widens past the helmet's width into the shoulders, which no trunk under a
// shelf does: the head hangs from that neck. (Case 12197 of the mixed
// range, as generated and drawn again from another seed.)
class HatCrownOverABigHelmetTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(HatCrownOverABigHelmetTest, IsNoShouldersShelf) {
  mannequin::Params p = mannequin::SweepParams(12197, 20000, mannequin::SweepRange::Mixed);
  ASSERT_EQ(p.headwear, mannequin::Headwear::Hat) << "not under a hat";
  ASSERT_TRUE(p.helmet) << "no helmet";
  if (GetParam() != 0) p.seed = GetParam();
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Mixed, HatCrownOverABigHelmetTest, ::testing::Values(0u, 3u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& i) {
                           return i.param == 0 ? std::string("as_generated") : "seed_" + std::to_string(i.param);
                         });

// A head with no neck whose mantle of flesh slopes out to the shoulders
// widens the column within a short drop by less than a shoulders' shelf
// does (less than twice the head's width): the slope's top stays in the
// skull's width, and the neck where the slope widens past it (read from the
// slope's top, it stood 1 % of the height higher). (Cases of the arms-down
// range: 76 bulky with the knees bent, 117 under a helmet in a skirt.)
class MantleUnderASmallHeadTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MantleUnderASmallHeadTest, KeepsTheNeckWhereTheSlopeWidens) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 20000, mannequin::SweepRange::MixedArmsDown),
                     {"HX_Base_NeckTwist01"}, 1.2f);
}

INSTANTIATE_TEST_SUITE_P(ArmsDown, MantleUnderASmallHeadTest, ::testing::Values(76u, 117u), CaseName);

// A tall pointed hat lifts the model's top far over the brim round the
// head, and the arms hang at the sides: the brim's corners, out beside the
// head and nearer the torso along the body than the hat's point, stood out
// farther than a hand, and were taken for one (or both) of the hands, the
// shoulders read up in the head, a quarter to two fifths of the height
// high. Neither hand is read up by the brim: each lies under the
// shoulders, and the shoulders themselves at most a tenth of the height
// off. (Cases of the arms-down range: a big head on long legs; a bulky
// body in a skirt; a helmet under the hat over a flared skirt.)
class BrimUnderATallHatTest : public ::testing::TestWithParam<WaistBetweenHangingArmsCase> {};

TEST_P(BrimUnderATallHatTest, IsNoHand) {
  const mannequin::Params p =
      mannequin::SweepParams(GetParam().armsDownCase, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_EQ(p.headwear, mannequin::Headwear::PointedHat) << "not under a pointed hat";
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* side : {"L", "R"}) {
    const std::string hand = std::string("HX_Base_") + side + "_Hand",
                      arm = std::string("HX_Base_") + side + "_Upperarm";
    EXPECT_LT(r.s.joints[static_cast<std::size_t>(r.s.Find(hand))].position.z, r.ref.at(arm).z) << hand;
    EXPECT_LE(JointErrorPct(r, arm), 10.0f) << arm;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrimUnderATallHatTest,
                         ::testing::Values(WaistBetweenHangingArmsCase{"big_head_long_legs", 123},
                                           WaistBetweenHangingArmsCase{"bulky_in_a_skirt", 575},
                                           WaistBetweenHangingArmsCase{"helmet_over_a_flared_skirt", 900}),
                         WaistBetweenHangingArmsKind);

// A big head widening straight into the shoulders over a chest whose front
// recedes far lower down, between wings on the back and a skirt: that
// recess, a quarter of the height under the head, was taken for a throat
// under a hump, and the neck and the head sat 16 to 18 % of the height low.
TEST(JointBody, AChestsRecessFarUnderABigHeadIsNoThroat) {
  const mannequin::Params p = mannequin::SweepParams(501, 20000, mannequin::SweepRange::MixedArmsDown);
  ASSERT_TRUE(p.prop == mannequin::Prop::Wings && p.skirt && p.headShare > 0.25) << "not a big head over wings";
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 6.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 7.0f);
}

// A head with no neck over arms lowered unevenly (one 10 degrees more than
// the other): the arms part from the column a few slices apart, and the
// column, stepping in where the first of them leaves it, never reads as a
// head widening into the shoulders; its width doubles only far down the
// lowered arms. The shoulders lie no more than a shoulder's slope below the
// chin the head's depth tells, and the neck there (it sat down at the
// width's doubling, 6 to 10 % of the height low), for a child and an adult.
struct UnevenArmsCase {
  double proportions, arms, left;
};

void PrintTo(const UnevenArmsCase& c, std::ostream* os) {
  *os << "proportions " << c.proportions << ", arms " << c.arms << ", left " << c.left;
}

class NecklessOverUnevenArmsTest : public ::testing::TestWithParam<UnevenArmsCase> {};

TEST_P(NecklessOverUnevenArmsTest, KeepsTheNeckUnderTheChin) {
  const UnevenArmsCase& c = GetParam();
  mannequin::Params p;
  p.neckless = true;
  p.proportions = c.proportions;
  p.armAngleDeg = c.arms;
  p.lowerLeftDeg = c.left;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Bodies, NecklessOverUnevenArmsTest,
                         ::testing::Values(UnevenArmsCase{0.06, 44.0, 55.0}, UnevenArmsCase{0.06, 50.0, 60.0},
                                           UnevenArmsCase{0.5, 44.0, 55.0}));

// A bulky neckless body, or a stylised one with a hump as well: the mantle
// rises round the head to its chin and hides the neck, and its top, where
// the column widens out from the head, lies far above the shoulders. The
// neck joint stays a short way above the shoulder joints, not up at the
// mantle's top (3.2 to 4.8 % of the height high before), over level and
// slightly lowered arms; the head stays on its chin.
struct HiddenNeckCase {
  std::uint32_t seed;
  double proportions, hunch, bulk, arms;
};

void PrintTo(const HiddenNeckCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", proportions " << c.proportions << ", hunch " << c.hunch << ", bulk " << c.bulk
      << ", arms " << c.arms;
}

class NeckUnderAMantleTest : public ::testing::TestWithParam<HiddenNeckCase> {};

TEST_P(NeckUnderAMantleTest, KeepsTheNeckOverTheShoulders) {
  const HiddenNeckCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.neckless = true;
  p.proportions = c.proportions;
  p.hunch = c.hunch;
  p.bulk = c.bulk;
  p.armAngleDeg = c.arms;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Bodies, NeckUnderAMantleTest,
                         ::testing::Values(HiddenNeckCase{1, 1.0, 0.0, 1.5, 0.0}, HiddenNeckCase{1, 1.0, 0.0, 1.5, 25.0},
                                           HiddenNeckCase{2, 1.0, 0.0, 1.5, 10.0},
                                           HiddenNeckCase{1, 1.5, 0.7, 1.6, 0.0},
                                           HiddenNeckCase{2, 1.5, 0.7, 1.6, 10.0}));

// Neckless bodies of the mixed range whose mantle's top, where the column
// widens out from the head, lies high on the head over level or A-posed
// arms: the neck joint stays a usual neck's height over the shoulder
// joints, about 0.03 of the height, not up at the top of the range allowed
// under a mantle (2.8-3.9 % of the height high before). Kinds: 15 armour,
// 117 a helmet and hair cards over level arms, 301 a skirt, 378 a shield,
// 2319 a helmet under a pointed hat.
class NeckOverTheShouldersUnderAHighMantleTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NeckOverTheShouldersUnderAHighMantleTest, KeepsAUsualNecksHeight) {
  ExpectJointsWithin(mannequin::SweepParams(GetParam(), 6000, mannequin::SweepRange::Mixed), {"HX_Base_NeckTwist01"},
                     2.6f);
}

INSTANTIATE_TEST_SUITE_P(MixedCases, NeckOverTheShouldersUnderAHighMantleTest,
                         ::testing::Values(15u, 117u, 301u, 378u, 2319u));

// A hat on a head with no neck: its brim is far wider than the head under
// it, and the head narrows under the brim before it widens into the
// shoulders. The brim and the crown are no head over a neck: the head
// starts under the brim (the neck and the head were found just under it,
// 12-19 % of the height high, and the shoulders 4 % high).
class HatOnNecklessHeadTest : public ::testing::TestWithParam<std::pair<unsigned, double>> {};

TEST_P(HatOnNecklessHeadTest, LeavesTheNeckOnTheShoulders) {
  const auto [seed, headShare] = GetParam();
  mannequin::Params p = Seeded(seed);
  p.neckless = true;
  p.headwear = mannequin::Headwear::Hat;
  p.headShare = headShare;
  ExpectJointsWithin(p, {"HX_Base_NeckTwist01", "HX_Base_Head"}, 4.0f);
}

// Seed and head share.
INSTANTIATE_TEST_SUITE_P(Bodies, HatOnNecklessHeadTest,
                         ::testing::Values(std::pair{1u, 0.22}, std::pair{2u, 0.22}, std::pair{1u, 0.26}));

// A chibi's big head with ears standing out low down and a tuft of hair
// narrowing to a point over the crown, on a short trunk with the legs
// spread: the ears' bottom steps in to the lower face within reach of the
// arms' join, as arms parting from a neckless trunk would, but a neck and
// the shoulders follow below. The neck and the head stay at the chin, not
// up in the hair, in a T pose and an A pose.
struct EarsCase {
  double headShare, arms, legSpread;
};

void PrintTo(const EarsCase& c, std::ostream* os) {
  *os << "head share " << c.headShare << ", arms " << c.arms << ", legs out " << c.legSpread;
}

class EarsTest : public ::testing::TestWithParam<EarsCase> {};

TEST_P(EarsTest, KeepTheHeadOnTheNeck) {
  const EarsCase& c = GetParam();
  mannequin::Params p;
  p.headShare = c.headShare;
  p.legShare = 0.3;
  p.legSpreadDeg = c.legSpread;
  p.armAngleDeg = c.arms;
  p.ears = 0.3;
  p.headwear = mannequin::Headwear::HairTuft;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) EXPECT_LE(JointErrorPct(r, name), 1.5f) << name;
  EXPECT_LE(r.e.worst, 3.5f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Chibis, EarsTest,
                         ::testing::Values(EarsCase{0.28, 0.0, 0.0}, EarsCase{0.33, 0.0, 15.0},
                                           EarsCase{0.33, 0.0, 25.0}, EarsCase{0.3, 45.0, 20.0}));

// Baggy trousers with a seat hanging low: under the crotch each thigh's top
// reaches in towards the centre line, and with the thighs turned out from
// the hips the sections there swing in off the thigh's line. The hips stay
// on the thighs' own line, not drawn in to the groin, for realistic,
// stylised and chibi proportions.
struct DropCrotchCase {
  double proportions, headShare, legShare, spread;
};

void PrintTo(const DropCrotchCase& c, std::ostream* os) {
  *os << "proportions " << c.proportions << ", head " << c.headShare << ", legs " << c.legShare << ", legs out "
      << c.spread;
}

class DropCrotchTest : public ::testing::TestWithParam<DropCrotchCase> {};

TEST_P(DropCrotchTest, ThighsTurnedOutKeepTheHipsOnTheirLine) {
  const DropCrotchCase& c = GetParam();
  mannequin::Params p;
  p.proportions = c.proportions;
  p.headShare = c.headShare;
  p.legShare = c.legShare;
  p.legSpreadDeg = c.spread;
  p.dropCrotch = true;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Thigh", "HX_Base_R_Thigh"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  EXPECT_LE(r.e.worst, 3.0f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DropCrotchTest,
                         ::testing::Values(DropCrotchCase{1.0, 0.0, 0.0, 15.0}, DropCrotchCase{1.0, 0.0, 0.0, 25.0},
                                           DropCrotchCase{2.0, 0.0, 0.0, 20.0}, DropCrotchCase{1.0, 0.3, 0.32, 20.0}));

// One arm raised (a wave, a weapon held up): its hand reaches as high as the
// head or above it, so the model's top is the hand's. The head and the neck
// stay on the head's own column, and the shoulders on each arm, with the
// other arm lowered or level. An arm raised steeply beside a level one
// leaves the model's bounds far off centre across (the level hand reaches
// out much farther than the raised one): the body's centre line, and the
// feet and legs on each side of it, come from the trunk all the same, also
// with a staff standing on the floor beside the body. The raised arm joins
// the trunk's sections up by the neck's side (higher still under a hump
// over the shoulders) and its hand makes the model taller than the body: the
// neck is sought above the other arm's join, within the body's own height
// (a hunched body, a chibi's big head on a short body).
struct RaisedArmCase {
  double raise, arms;
  mannequin::Prop prop = mannequin::Prop::None;
  double hunch = 0.0, headShare = 0.0, legShare = 0.0;
};

void PrintTo(const RaisedArmCase& c, std::ostream* os) {
  *os << "raised " << c.raise << ", other arm " << c.arms << ", prop " << mannequin::PropName(c.prop) << ", hunch "
      << c.hunch << ", head share " << c.headShare << ", leg share " << c.legShare;
}

class RaisedArmTest : public ::testing::TestWithParam<RaisedArmCase> {};

TEST_P(RaisedArmTest, LeavesTheHeadOnItsOwnColumn) {
  const RaisedArmCase& c = GetParam();
  mannequin::Params p;
  p.raiseLeftDeg = c.raise;
  p.armAngleDeg = c.arms;
  p.prop = c.prop;
  p.hunch = c.hunch;
  p.headShare = c.headShare;
  p.legShare = c.legShare;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
    EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  EXPECT_LE(r.e.worst, 2.5f) << r.e.worstName;
}

INSTANTIATE_TEST_SUITE_P(RaisedArms, RaisedArmTest,
                         ::testing::Values(RaisedArmCase{30.0, 45.0}, RaisedArmCase{45.0, 0.0},
                                           RaisedArmCase{45.0, 45.0}, RaisedArmCase{60.0, 45.0},
                                           RaisedArmCase{60.0, 0.0}, RaisedArmCase{70.0, 0.0},
                                           RaisedArmCase{80.0, 0.0}, RaisedArmCase{80.0, 45.0},
                                           RaisedArmCase{70.0, 20.0, mannequin::Prop::Staff},
                                           RaisedArmCase{45.0, 0.0, mannequin::Prop::None, 1.0},
                                           RaisedArmCase{70.0, 45.0, mannequin::Prop::None, 1.0},
                                           RaisedArmCase{70.0, 0.0, mannequin::Prop::None, 0.0, 0.33, 0.3}));

// Big heads (over a fifth up to a third of the height) hang from a short neck:
// the head joint at the chin, the neck joint at the neck's base a little
// below it, not up the shoulders' slope; front to back both follow the
// head's mass. Chibis in a T pose and big heads in an A pose.
class BigHeadTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BigHeadTest, HangsFromAShortNeck) {
  const std::uint32_t index = GetParam();
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(index, 6000, mannequin::SweepRange::Stylised));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_GE(r.m.params.headShare, 0.22);
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"}) {
    const float pct = 100.0f * Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, r.ref.at(name)) /
                      static_cast<float>(r.m.height);
    EXPECT_LE(pct, 1.5f) << name;
  }
}

// Cases of the stylised sweep.
INSTANTIATE_TEST_SUITE_P(Stylised, BigHeadTest, ::testing::Values(0u, 9u, 12u, 30u));

// A helmet as wide as the shoulders rests on them and hides the neck: the
// neck joint stays at the base of the neck under it, in a T pose and in an
// A pose (whose arms leave the trunk before the width below the helmet
// doubles), and the head joint at the chin; the shoulders lie just under
// the helmet's rim, not down the arms.
struct HelmetCase {
  double head, arms;
};

void PrintTo(const HelmetCase& c, std::ostream* os) { *os << "head share " << c.head << ", arms " << c.arms; }

class HelmetOnShouldersTest : public ::testing::TestWithParam<HelmetCase> {};

TEST_P(HelmetOnShouldersTest, KeepsTheNeckUnderIt) {
  const HelmetCase& c = GetParam();
  mannequin::Params p;
  p.seed = 2;
  p.headShare = c.head;
  p.helmet = true;
  p.armAngleDeg = c.arms;
  p.targetVertices = 3000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  auto pct = [&](const char* name) {
    return 100.0f * Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, r.ref.at(name)) /
           static_cast<float>(r.m.height);
  };
  EXPECT_LE(pct("HX_Base_NeckTwist01"), 1.0f);
  EXPECT_LE(pct("HX_Base_Head"), 2.5f);
  for (const char* shoulder : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(pct(shoulder), 2.5f) << shoulder;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HelmetOnShouldersTest,
                         ::testing::Values(HelmetCase{0.26, 45.0}, HelmetCase{0.33, 0.0}, HelmetCase{0.33, 45.0}));

// Headwear hides the head's own shape from outside. Hair cards hanging from
// the scalp all round the head past the chin, and long hair as one open
// shell down onto the shoulders, leave a gap over the neck that the solid
// fills; a hat's crown stands above the skull and makes a head of usual
// size look big. The head and the neck joints follow the skull and the neck
// under them, on realistic and big heads, in A and T poses: where the hair
// of a big head rests on the shoulders, the neck's depth is the closed
// neck's just above, not that of the shoulders with the hair's hem on them.
struct HeadwearCase {
  mannequin::Headwear wear;
  double headShare, armAngle, proportions;
  float neck, head;  // bounds, % of the height
};

void PrintTo(const HeadwearCase& c, std::ostream* os) {
  static const char* kNames[] = {"none", "hat", "hair cards", "hair tube", "pointed hat"};
  *os << kNames[static_cast<int>(c.wear)] << ", head share " << c.headShare << " arms " << c.armAngle << " p " << c.proportions;
}

class HeadwearTest : public ::testing::TestWithParam<HeadwearCase> {};

TEST_P(HeadwearTest, LeavesTheHeadOnTheSkull) {
  const HeadwearCase& c = GetParam();
  mannequin::Params p;
  p.headwear = c.wear;
  p.headShare = c.headShare;
  p.armAngleDeg = c.armAngle;
  p.proportions = c.proportions;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), c.neck);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.head);
}

using mannequin::Headwear;
INSTANTIATE_TEST_SUITE_P(
    Headwear, HeadwearTest,
    ::testing::Values(HeadwearCase{Headwear::HairCards, 0.0, 45.0, 0.5, 1.0f, 1.75f},
                      HeadwearCase{Headwear::HairCards, 0.2, 45.0, 0.5, 2.0f, 2.5f},
                      HeadwearCase{Headwear::HairCards, 0.27, 45.0, 1.5, 1.25f, 1.25f},
                      HeadwearCase{Headwear::HairCards, 0.3, 45.0, 0.5, 1.75f, 1.75f},
                      HeadwearCase{Headwear::HairTube, 0.0, 0.0, 0.5, 1.0f, 1.75f},
                      HeadwearCase{Headwear::HairTube, 0.27, 45.0, 0.5, 1.75f, 2.0f},
                      HeadwearCase{Headwear::HairTube, 0.3, 0.0, 0.5, 1.75f, 2.0f},
                      HeadwearCase{Headwear::Hat, 0.2, 0.0, 0.5, 1.0f, 1.0f},
                      HeadwearCase{Headwear::Hat, 0.2, 45.0, 1.5, 1.0f, 1.25f},
                      HeadwearCase{Headwear::Hat, 0.27, 0.0, 0.5, 1.25f, 1.0f},
                      // A cone narrower than the neck just over the crown is no neck.
                      HeadwearCase{Headwear::PointedHat, 0.0, 0.0, 0.5, 1.0f, 1.25f},
                      HeadwearCase{Headwear::PointedHat, 0.0, 45.0, 1.5, 1.0f, 1.25f},
                      // A big head under a tall hat: the hat's cone is no part
                      // of the height the head's share is taken of.
                      HeadwearCase{Headwear::PointedHat, 0.25, 0.0, 0.5, 1.25f, 1.25f},
                      HeadwearCase{Headwear::PointedHat, 0.28, 0.0, 1.5, 1.25f, 1.25f}));

// Hair cards on a coarse child's head (1,800 vertices, arms lowered and
// forward) end over the shoulders, deep front to back, right under the
// closed neck: as deep as the head above them, they are no hat's brim seen
// front to back. Taken for one, they put the neck and the head 8 to 14 % of
// the height high.
TEST(CoarseHairCardsTest, EndsOverTheShouldersNotAtABrim) {
  for (const std::uint32_t seed : {1u, 4u}) {
    mannequin::Params p;
    p.seed = seed;
    p.headwear = mannequin::Headwear::HairCards;
    p.proportions = 0.1;
    p.armAngleDeg = 47.0;
    p.armForwardDeg = 29.0;
    p.targetVertices = 1800;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
    EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f) << "seed " << seed;
    EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f) << "seed " << seed;
  }
}

// A hat on a coarse surface (800 to 1,000 vertices): its front juts out over
// the brow and the face comes forward again under it, as a chin does over a
// throat. A head is taller than that: the neck and the head stay down at the
// shoulders and on the skull, not up under the hat (11 % too high before).
TEST(JointBody, ACoarseHatsBrimIsNoChin) {
  for (const auto& [seed, vertices] : {std::pair{2u, 800}, std::pair{20u, 1000}}) {
    mannequin::Params p;
    p.seed = seed;
    p.headwear = Headwear::Hat;
    p.targetVertices = vertices;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << seed << " " << r.info.failure;
    EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 1.0f) << seed;
    EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f) << seed;
  }
}

// Hats on coarse surfaces (1,000 to 1,400 vertices) keep little of their
// brim: a few polygons leave a ragged rim that stands out from the head by a
// third or so, on one side more than the other, and the column steps in to
// the head right under it. Under that rim the head is the head's own, and
// the hat over it is no part of the skull: a big head sunk between bulky
// armoured shoulders still hangs from the chin its size tells, and a head
// under a pointed hat keeps its joint on the skull. The head lay 3.5 to 6 %
// of the height high (the neck up to 3.9 %), the hat's top taken for the
// skull's.
struct CoarseHatCase {
  std::uint32_t seed;
  mannequin::Headwear headwear;
  double headShare, bulk;
  bool armour;
  int vertices;
  float headMax, neckMax;
};

void PrintTo(const CoarseHatCase& c, std::ostream* os) {
  *os << "seed " << c.seed << (c.headwear == mannequin::Headwear::Hat ? ", hat" : ", pointed hat") << ", head share "
      << c.headShare << ", bulk " << c.bulk << (c.armour ? ", armour" : "") << ", " << c.vertices << " vertices";
}

class CoarseHatTest : public ::testing::TestWithParam<CoarseHatCase> {};

TEST_P(CoarseHatTest, TheHatIsNoPartOfTheSkull) {
  const CoarseHatCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.headwear = c.headwear;
  p.headShare = c.headShare;
  p.bulk = c.bulk;
  p.armour = c.armour;
  p.armAngleDeg = c.armour ? 0.0 : p.armAngleDeg;
  p.targetVertices = c.vertices;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), c.headMax);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), c.neckMax);
}

INSTANTIATE_TEST_SUITE_P(
    CoarseHats, CoarseHatTest,
    ::testing::Values(
        // Big heads sunk between bulky armoured shoulders (6.0, 5.4 and 4.1 % before).
        CoarseHatCase{11, mannequin::Headwear::Hat, 0.31, 1.7, true, 1000, 2.0f, 2.0f},
        CoarseHatCase{16, mannequin::Headwear::Hat, 0.31, 1.7, true, 1400, 2.0f, 2.0f},
        CoarseHatCase{13, mannequin::Headwear::Hat, 0.31, 1.7, true, 1000, 2.0f, 2.5f},
        // Heads of usual size under a pointed hat (3.8 and 3.5 % before).
        CoarseHatCase{7, mannequin::Headwear::PointedHat, 0.0, 1.0, false, 1000, 1.5f, 1.5f},
        CoarseHatCase{25, mannequin::Headwear::PointedHat, 0.0, 1.0, false, 1000, 1.5f, 1.5f}));

// The same on a body of the mixed range (1,379 vertices, a head share of
// 0.31, bulk 1.72, armour and pouches, a T pose), whose coarse hat widens
// down to its rim and narrows to the crown more than 0.06 of the height
// above it: head 5.4 % and neck 3.5 % high before.
TEST(JointBody, ABigHeadUnderACoarseHatsRaggedRimOnBulkyArmour) {
  const RiggedMannequin r = RigMannequin(mannequin::SweepParams(442, 20000, mannequin::SweepRange::Mixed));
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  ASSERT_EQ(r.m.params.headwear, Headwear::Hat);
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 2.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 2.0f);
}

// A big head whose chin sinks between the shoulders: the shoulders' tops, a
// collar of clothing or armour, or a bulky chest rise round its lower part,
// so that less of it shows above the shoulder line than its width and depth
// tell. The head still hangs from its chin, as a big head's does, and the
// neck stays under it (child and adult proportions, level and lowered arms).
// An armour's shell or a very bulky chest rises round the jaw 0.03 to 0.06
// of the height above the chin, and a hat hides the top of the head: the
// head lay 3.5 to 6.6 % of the height high on the narrowing over the
// shoulders, the neck 3 to 4.3 %.
struct SunkChinCase {
  std::uint32_t seed;
  double proportions, headShare, armAngle, bulk;
  bool clothing, armour, helmet;
  mannequin::Headwear headwear = mannequin::Headwear::None;
};

void PrintTo(const SunkChinCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", proportions " << c.proportions << ", head share " << c.headShare << ", arms "
      << c.armAngle << ", bulk " << c.bulk << (c.clothing ? ", clothing" : "") << (c.armour ? ", armour" : "")
      << (c.helmet ? ", helmet" : "") << (c.headwear == mannequin::Headwear::PointedHat ? ", pointed hat" : "");
}

class BigHeadSunkChinTest : public ::testing::TestWithParam<SunkChinCase> {};

TEST_P(BigHeadSunkChinTest, HangsFromTheChin) {
  const SunkChinCase& c = GetParam();
  mannequin::Params p;
  p.seed = c.seed;
  p.proportions = c.proportions;
  p.headShare = c.headShare;
  p.armAngleDeg = c.armAngle;
  p.bulk = c.bulk;
  p.clothing = c.clothing;
  p.armour = c.armour;
  p.helmet = c.helmet;
  p.headwear = c.headwear;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LE(JointErrorPct(r, "HX_Base_Head"), 3.0f);
  EXPECT_LE(JointErrorPct(r, "HX_Base_NeckTwist01"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(BigHeads, BigHeadSunkChinTest,
                         ::testing::Values(SunkChinCase{148, 0.27, 0.256, 0.0, 1.0, true, false, false},
                                           SunkChinCase{2, 0.27, 0.25, 0.0, 1.0, true, false, false},
                                           SunkChinCase{189, 1.19, 0.24, 0.0, 1.0, false, true, true},
                                           SunkChinCase{89, 1.0, 0.23, 39.0, 1.9, false, false, false},
                                           SunkChinCase{2, 0.12, 0.31, 0.0, 1.3, false, true, false},
                                           SunkChinCase{2, 0.12, 0.31, 30.0, 1.3, false, true, false},
                                           SunkChinCase{2, 0.6, 0.33, 0.0, 1.6, false, true, false},
                                           SunkChinCase{2, 0.9, 0.32, 0.0, 1.0, false, true, false},
                                           SunkChinCase{2, 0.0, 0.24, 30.0, 1.9, false, false, false,
                                                        mannequin::Headwear::PointedHat}));

// Hands as balls much wider than the wrist (cartoon fists), level and
// lowered: the wrist stays at the ball's neck, not up the forearm or inside
// the ball, and the finger stage answers with the digit the ball gives,
// inside the hand.
TEST(JointBody, FistHandsKeepTheWristAtTheBallsNeck) {
  for (double arms : {0.0, 45.0}) {
    mannequin::Params p;
    p.fists = true;
    p.armAngleDeg = arms;
    p.targetVertices = 6000;
    RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << arms << " " << r.info.failure;
    const float H = static_cast<float>(r.m.height);
    std::printf("fists, arms %.0f: mean %.2f%% worst %.2f%% (%s)\n", arms, r.e.mean, r.e.worst, r.e.worstName.c_str());
    EXPECT_LE(r.e.mean, 1.25f) << arms;
    EXPECT_LE(r.e.worst, 3.0f) << arms << " " << r.e.worstName;
    for (const char* side : {"L", "R"}) {
      const std::string hand = std::string("HX_Base_") + side + "_Hand";
      EXPECT_LT(Distance(r.s.joints[static_cast<std::size_t>(r.s.Find(hand))].position, r.ref.at(hand)), 0.03f * H)
          << arms << " " << hand;
    }
    std::string why;
    ASSERT_EQ(EvaluateFingerJoints(r.m.model, r.s, 5, 5, Hand::Both, nullptr, &why), Status::Ok) << why;
    for (const char* side : {"L", "R"}) {
      const Vec3 wrist = r.s.joints[static_cast<std::size_t>(r.s.Find(std::string("HX_Base_") + side + "_Hand"))].position;
      const Vec3 tip = r.s.joints[static_cast<std::size_t>(r.s.Find(std::string("HX_Base_") + side + "_Index3"))].position;
      EXPECT_LT(Distance(wrist, tip), 0.15f * H) << side;
    }
  }
}

// Big cartoon fists (the hands 1.6 times their usual size, balls about
// three times as wide as the forearm): the ball is still as wide as ever
// where a hand's usual share of the arm ends, and the narrowest cut within
// that share lay inside the ball. Level arms were refused ("the left arm
// joins the body right behind the wrist": the ball's sections past a wrist
// inside it grow far beyond the forearm's), arms held 45 degrees down had
// their wrists 5.5 to 5.7 % of the height into the ball. The wrist lies at
// the ball's base.
struct BigFistsCase {
  std::uint32_t seed;
  double armAngle;
};

void PrintTo(const BigFistsCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.armAngle << " degrees down";
}

class BigFistsTest : public ::testing::TestWithParam<BigFistsCase> {};

TEST_P(BigFistsTest, KeepTheWristAtTheBallsBase) {
  mannequin::Params p = Seeded(GetParam().seed);
  p.armAngleDeg = GetParam().armAngle;
  p.fists = true;
  p.handScale = 1.6;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 1.5f) << name;
}

// (Seed 12's ball has begun to narrow where the share ends; seed 2 holds
// both hands 5.7 % off before.)
INSTANTIATE_TEST_SUITE_P(Kinds, BigFistsTest,
                         ::testing::Values(BigFistsCase{1, 0.0}, BigFistsCase{12, 0.0}, BigFistsCase{1, 45.0},
                                           BigFistsCase{2, 45.0}));

// Big fists that go into bracers wider than the wrist (a chibi barbarian:
// thick short arms, big hands): the fist is as narrow as its base, so the
// narrowest cut lies out in the fist and the hand's usual share of the arm
// falls short of a big hand. The wrist lies inside the bracer's open end,
// and the elbow, a share of the way from there to the shoulder, follows it.
// Both used to lie out towards the hands (the wrists 0.8 and 1.2 % off).
TEST(JointBody, BigFistsInBracersKeepTheWristInsideTheCuff) {
  mannequin::Params p;
  p.armAngleDeg = 0;
  p.fists = true;
  p.bracers = true;
  p.handScale = 1.2;
  p.armScale = 0.8;
  p.bulk = 2.0;
  p.headShare = 0.33;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"})
    EXPECT_LT(JointErrorPct(r, name), 0.6f) << name;
}

// Big cartoon hands on arms held 45 to 60 degrees down: the palm is far
// thicker than the fingers, and its knuckles step in thickness as a
// gauntlet's rim does. Taken for a cuff's rim, they put the wrists 5.9 to
// 7 % of the height short, towards the elbows, and the elbows 3 to 3.7 %.
// And a big hand's flat palm runs on nearly as far from the tip as a hand
// is ever read, to a forearm whose cuts are a little flat themselves: no
// two round cuts in a row were seen past it, no palm was read, and the
// wrist went to the hand's usual share of the arm, in the palm (6 to 7.5 %
// of the height towards the tip; seeds 5, 12 and 26 at 6000 vertices).
struct BigCartoonHandsCase {
  std::uint32_t seed;
  double armAngle;
  int vertices;
};

void PrintTo(const BigCartoonHandsCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ", arms " << c.armAngle << " degrees down, " << c.vertices << " vertices";
}

class BigCartoonHandsTest : public ::testing::TestWithParam<BigCartoonHandsCase> {};

TEST_P(BigCartoonHandsTest, EndThePalmAtTheWristNotAtTheKnuckles) {
  const BigCartoonHandsCase& c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.targetVertices = c.vertices;
  p.armAngleDeg = c.armAngle;
  p.handScale = 1.6;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 1.5f) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BigCartoonHandsTest,
                         ::testing::Values(BigCartoonHandsCase{1, 45.0, 3000}, BigCartoonHandsCase{3, 45.0, 3000},
                                           BigCartoonHandsCase{2, 60.0, 3000}, BigCartoonHandsCase{1, 45.0, 20000},
                                           BigCartoonHandsCase{5, 45.0, 6000}, BigCartoonHandsCase{12, 45.0, 6000},
                                           BigCartoonHandsCase{26, 45.0, 6000}, BigCartoonHandsCase{6, 45.0, 3000}));

// Hands at the ends of arms hanging at the sides, bigger than the arm's
// reach makes them: big cartoon hands on arms 78 degrees down, and long
// arms (1.5 to 1.6 times their usual length) of the arms-down range. A
// hanging arm's tip lies little further out from the body than its
// shoulder, so the hand's usual share of the arm, read from how far out
// the tip lies, falls far short of such a hand, and the wrist found where
// the flat palm narrows to it was pulled back into the palm (4.7 to 6.6 %
// of the height towards the tip; the elbows followed).
mannequin::Params BigHandsHanging(std::uint32_t seed) {
  mannequin::Params p = Seeded(seed);
  p.targetVertices = 6000;
  p.armAngleDeg = 78.0;
  p.handScale = 1.6;
  return p;
}

class BigHandsHangingTest : public ::testing::TestWithParam<NamedBody> {};

TEST_P(BigHandsHangingTest, EndTheHandWhereThePalmNarrowsToTheWrist) {
  ExpectJointsWithin(GetParam().p, {"HX_Base_L_Hand", "HX_Base_R_Hand"}, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BigHandsHangingTest,
    ::testing::Values(
        NamedBody{"big_hands_seed_8", BigHandsHanging(8)}, NamedBody{"big_hands_seed_9", BigHandsHanging(9)},
        NamedBody{"big_hands_seed_11", BigHandsHanging(11)},
        // (Case 322 wears mittens over a skirt; 388 is hunched; 966 bulky.)
        NamedBody{"long_arms_case_322", mannequin::SweepParams(322, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"long_arms_case_388", mannequin::SweepParams(388, 6000, mannequin::SweepRange::MixedArmsDown)},
        NamedBody{"long_arms_case_966", mannequin::SweepParams(966, 6000, mannequin::SweepRange::MixedArmsDown)}),
    [](const ::testing::TestParamInfo<NamedBody>& i) { return std::string(i.param.name); });

// The same big hands hanging 78 degrees down, whose palm steps in thickness
// at the knuckles (thin fingers before a thick palm) as a cuff does at its
// rim: the hand's share of the arm, read short on a hanging arm, let the
// step past as a rim, and the wrist stood at the knuckles, 9 to 10 % of the
// height into the hand, the elbow 4 to 5 % after it. The palm goes on past
// the step and narrows to a wrist of its own, where the wrist is. Seeds and
// vertex counts whose left or right hand shows the step.
class BigHandsKnucklesTest : public ::testing::TestWithParam<std::pair<std::uint32_t, int>> {};

TEST_P(BigHandsKnucklesTest, TakeNoKnucklesForACuffsRim) {
  mannequin::Params p = BigHandsHanging(GetParam().first);
  p.targetVertices = GetParam().second;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"}) EXPECT_LE(JointErrorPct(r, name), 2.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BigHandsKnucklesTest,
                         ::testing::Values(std::pair{5u, 6000}, std::pair{12u, 6000}, std::pair{3u, 20000}),
                         [](const ::testing::TestParamInfo<std::pair<std::uint32_t, int>>& i) {
                           return "seed_" + std::to_string(i.param.first) + "_at_" + std::to_string(i.param.second);
                         });

// Big cartoon hands (1.4 to 1.6 times a hand's size) on arms hanging 80 to
// 84 degrees down, beside the hips, and long arms (1.4 to 1.5 times their
// usual length) of the arms-down range hanging 82 degrees: the palm lies
// against the hip and the thigh, the level sets leave the hand for them at
// its knuckles, and no palm's end, nor a hand's share of the arm, reached its
// wrist; the wrists stood at the knuckles, 5 to 9 % of the height low, and
// the elbows 3 to 4 % after them. Up the hand's outer side its palm runs on
// as wide front to back until it narrows to the wrist, and the forearm stays
// that narrow.
struct BigHandsByTheHipsCase {
  const char* name;
  mannequin::Params p;
  float forearm = 3.0f;  // the elbows' bound (a long arm's elbow sits forward of its line)
};

void PrintTo(const BigHandsByTheHipsCase& c, std::ostream* os) { *os << c.name; }

mannequin::Params BigHandsByTheHips(std::uint32_t seed, double armAngle, double handScale) {
  mannequin::Params p = Seeded(seed);
  p.targetVertices = 6000;
  p.armAngleDeg = armAngle;
  p.handScale = handScale;
  return p;
}

class BigHandsByTheHipsTest : public ::testing::TestWithParam<BigHandsByTheHipsCase> {};

TEST_P(BigHandsByTheHipsTest, FindTheWristWhereThePalmNarrowsUpItsOuterSide) {
  const RiggedMannequin r = RigMannequin(GetParam().p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
  for (const char* name : {"HX_Base_L_Forearm", "HX_Base_R_Forearm"})
    EXPECT_LE(JointErrorPct(r, name), GetParam().forearm) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BigHandsByTheHipsTest,
    ::testing::Values(BigHandsByTheHipsCase{"seed_2_at_84_hands_1_6", BigHandsByTheHips(2, 84.0, 1.6)},
                      BigHandsByTheHipsCase{"seed_4_at_84_hands_1_6", BigHandsByTheHips(4, 84.0, 1.6)},
                      BigHandsByTheHipsCase{"seed_5_at_84_hands_1_6", BigHandsByTheHips(5, 84.0, 1.6)},
                      BigHandsByTheHipsCase{"seed_4_at_80_hands_1_4", BigHandsByTheHips(4, 80.0, 1.4)},
                      BigHandsByTheHipsCase{"seed_5_at_80_hands_1_4", BigHandsByTheHips(5, 80.0, 1.4)},
                      BigHandsByTheHipsCase{"seed_11_at_80_hands_1_4", BigHandsByTheHips(11, 80.0, 1.4)},
                      // (Bulky bodies in skirts.)
                      BigHandsByTheHipsCase{"long_arms_case_500",
                                            mannequin::SweepParams(500, 6000, mannequin::SweepRange::MixedArmsDown),
                                            4.5f},
                      BigHandsByTheHipsCase{"long_arms_case_2307",
                                            mannequin::SweepParams(2307, 6000, mannequin::SweepRange::MixedArmsDown),
                                            4.5f}),
    [](const ::testing::TestParamInfo<BigHandsByTheHipsCase>& i) { return std::string(i.param.name); });

// Level arms whose forearm is a little flat itself (a stylised arm, a
// realistic one on a coarse surface): past the palm its cuts hover about
// roundness, and the wrist must stay where the palm ends, not where two
// round cuts in a row happen to lie up the forearm. Sweep cases: a big head
// in a T pose, and a realistic T pose.
TEST(JointBody, FlatForearmsKeepTheWristAtThePalmsEnd) {
  for (const auto& [range, index] :
       {std::pair{mannequin::SweepRange::Stylised, 30u}, {mannequin::SweepRange::Realistic, 8u}}) {
    const RiggedMannequin r = RigMannequin(mannequin::SweepParams(index, 10000, range));
    ASSERT_EQ(r.status, Status::Ok) << index << " " << r.info.failure;
    for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"})
      EXPECT_LT(JointErrorPct(r, name), 1.4f) << index << " " << name;
  }
}

// Arms swung forward (reaching out) join the trunk at the front of its
// side: the shoulder lies back along the arm's line, at the trunk's depth,
// not at the depth where the arm meets the trunk. Level and lowered arms.
TEST(JointBody, ArmsSwungForwardKeepTheShoulderInTheTrunk) {
  for (double arms : {0.0, 45.0}) {
    mannequin::Params p;
    p.armAngleDeg = arms;
    p.armForwardDeg = 30;
    p.targetVertices = 6000;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << arms << " " << r.info.failure;
    for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"})
      EXPECT_LT(JointErrorPct(r, name), 2.25f) << arms << " " << name;
    EXPECT_LE(r.e.worst, 2.5f) << arms << " " << r.e.worstName;
  }
}

// Steep arms swung forward under a helmet or in clothes: the arm's last
// stretch rises to its join with hardly a step in, and the shoulder must
// still lie back along the arm's line, not at the front of the trunk's side
// where the arm meets it (4 to 6 % of the height too far forward).
class SteepArmsSwungForwardTest
    : public ::testing::TestWithParam<std::tuple<double, double, bool, bool, std::uint32_t>> {};

TEST_P(SteepArmsSwungForwardTest, KeepTheShoulderInTheTrunk) {
  const auto [arms, forward, helmet, clothing, seed] = GetParam();
  mannequin::Params p;
  p.seed = seed;
  p.armAngleDeg = arms;
  p.armForwardDeg = forward;
  p.helmet = helmet;
  p.clothing = clothing;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LT(JointErrorPct(r, name), 2.0f) << name;
}

// Arms below the horizontal, swung forward, a helmet, clothing, seed.
INSTANTIATE_TEST_SUITE_P(Bodies, SteepArmsSwungForwardTest,
                         ::testing::Values(std::tuple{57.0, 22.0, true, false, 1u}, std::tuple{57.0, 22.0, true, false, 3u},
                                           std::tuple{57.0, 22.0, true, false, 4u},
                                           std::tuple{60.0, 27.0, false, true, 1u}));

// Short arms lowered over a round belly with the forearms bent forward (a
// chubby character holding something): the level sets come up the upper arm
// aslant from the elbow's crease and lose their front to the trunk first, so
// the arm's sections seem to run back towards the join although the upper
// arm hangs in the side plane. The shoulder keeps the join's depth instead
// of following that line back behind the trunk's side.
TEST(JointBody, ForearmsBentForwardKeepTheShoulderOverTheArm) {
  struct Case {
    double arms, elbows;
  };
  for (const Case c : {Case{45, 45}, Case{55, 45}, Case{45, 60}}) {
    mannequin::Params p;
    p.armAngleDeg = c.arms;
    p.elbowBendDeg = c.elbows;
    p.belly = 1.0;
    p.armScale = 0.8;
    p.targetVertices = 6000;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << c.arms << " " << c.elbows << " " << r.info.failure;
    const float H = static_cast<float>(r.m.height);
    for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
      const Vec3 shoulder = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, ref = r.ref.at(name);
      EXPECT_LT(std::fabs(shoulder.y - ref.y), 0.015f * H) << c.arms << " " << c.elbows << " " << name;
      EXPECT_LT(JointErrorPct(r, name), 2.5f) << c.arms << " " << c.elbows << " " << name;
    }
  }
}

// Arms hanging 70 to 75 degrees with the forearms bent forward 20 to 45
// degrees lie against the trunk from the elbow up, and the arm's own
// sections, the forearm's alone, run forward as an arm swung forward would:
// the shoulder went back along that line, or onto the trunk's middle depth
// as for an arm swung far forward, 7 to 14 % of the height off. The upper arm above the join hangs in the side plane,
// and the shoulder keeps the join's depth. One case each, so that no single
// test runs long.
struct SteepBentArmsCase {
  double arms, elbows, bulk;
  std::uint32_t seed;
};

void PrintTo(const SteepBentArmsCase& c, std::ostream* os) {
  *os << "arms " << c.arms << " elbows " << c.elbows << " bulk " << c.bulk << " seed " << c.seed;
}

class SteepArmsBentForward : public ::testing::TestWithParam<SteepBentArmsCase> {};

TEST_P(SteepArmsBentForward, KeepTheShoulderAtTheJoinsDepth) {
  const SteepBentArmsCase c = GetParam();
  mannequin::Params p = Seeded(c.seed);
  p.armAngleDeg = c.arms;
  p.elbowBendDeg = c.elbows;
  p.bulk = c.bulk;
  ExpectJointsWithin(p, {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}, 3.5f);
}

INSTANTIATE_TEST_SUITE_P(JointBody, SteepArmsBentForward,
                         ::testing::Values(SteepBentArmsCase{70.0, 30.0, 1.5, 2}, SteepBentArmsCase{70.0, 20.0, 1.5, 1},
                                           SteepBentArmsCase{75.0, 20.0, 1.0, 2}, SteepBentArmsCase{70.0, 45.0, 1.5, 1}));

// Long arms in armour lowered about 20 degrees, the left a little lower than
// the right (23 and 21 degrees): both hang over their armpits, and the left
// shoulder must stay at the trunk's side like the right one, not slide out
// along the arm because its line lies just past what counts as level.
class ArmsLoweredALittleTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArmsLoweredALittleTest, KeepTheShoulderOverTheArmpit) {
  mannequin::Params p;
  p.seed = GetParam();
  p.armAngleDeg = 21;
  p.lowerLeftDeg = 23;
  p.armScale = 1.3;
  p.proportions = 0.03;
  p.headShare = 0.29;
  p.armour = true;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LT(JointErrorPct(r, name), 2.0f) << name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ArmsLoweredALittleTest, ::testing::Values(1u, 3u, 4u, 5u));

// Arms lowered against a bulky trunk, or inside armour: the level sets of
// the upper arm lose their inner side to the trunk, their centroids drift out
// and tip the arm's line steeper, and the shoulder slid out along it (by 3 to
// 9 % of the height). Each case fails on the centroids' line for some seed.
struct ArmAgainstTrunkCase {
  double arms, lowerLeft, bulk, hunch;
  bool armour;
  bool leftOnly;  // the right arm as in the T pose, measured elsewhere
};

void PrintTo(const ArmAgainstTrunkCase& c, std::ostream* os) {
  *os << "arms " << c.arms << ", left lowered " << c.lowerLeft << ", bulk " << c.bulk << ", hunch " << c.hunch
      << (c.armour ? ", armour" : "");
}

// Each case with each of three seeds.
class ArmAgainstTrunkTest : public ::testing::TestWithParam<std::tuple<ArmAgainstTrunkCase, std::uint32_t>> {};

TEST_P(ArmAgainstTrunkTest, KeepsTheShoulderOnTheArmsLine) {
  const auto& [c, seed] = GetParam();
  mannequin::Params p;
  p.seed = seed;
  p.armAngleDeg = c.arms;
  p.lowerLeftDeg = c.lowerLeft;
  p.bulk = c.bulk;
  p.hunch = c.hunch;
  p.armour = c.armour;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  EXPECT_LT(JointErrorPct(r, "HX_Base_L_Upperarm"), 3.0f);
  if (!c.leftOnly) {
    EXPECT_LT(JointErrorPct(r, "HX_Base_R_Upperarm"), 3.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsAgainstTheTrunk, ArmAgainstTrunkTest,
                         ::testing::Combine(::testing::Values(ArmAgainstTrunkCase{50.0, 0.0, 1.9, 0.0, false, false},
                                                              ArmAgainstTrunkCase{45.0, 0.0, 1.8, 0.0, false, false},
                                                              // The left arm hangs over a hump under a T-posed right.
                                                              ArmAgainstTrunkCase{0.0, 52.0, 1.2, 0.55, true, true},
                                                              ArmAgainstTrunkCase{12.0, 0.0, 1.0, 0.0, true, false}),
                                            ::testing::Values(1u, 3u, 4u)));

// A straight arm's elbow sits a little behind the arm's centre line, as
// riggers set it: front to back it keeps to the reference within a fraction
// of the arm's depth, level and lowered arms alike.
class ElbowDepthTest : public ::testing::TestWithParam<std::pair<std::uint32_t, double>> {};

TEST_P(ElbowDepthTest, SitsBehindTheArmsCentreLine) {
  const auto [seed, arms] = GetParam();
  mannequin::Params p;
  p.seed = seed;
  p.armAngleDeg = arms;
  p.targetVertices = 6000;
  const RiggedMannequin r = RigMannequin(p);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  const float H = static_cast<float>(r.m.height);
  for (const char* side : {"L", "R"}) {
    const std::string name = std::string("HX_Base_") + side + "_Forearm";
    const Vec3 elbow = r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position, ref = r.ref.at(name);
    EXPECT_LT(std::fabs(elbow.y - ref.y), 0.002f * H) << side;
    EXPECT_LT(Distance(elbow, ref), 0.012f * H) << side;
  }
}

// Seed and arms below the horizontal.
INSTANTIATE_TEST_SUITE_P(Bodies, ElbowDepthTest, ::testing::Values(std::pair{2u, 0.0}, std::pair{3u, 40.0}));

// A level arm's shoulder sits a little above the arm's centre line, under
// the shoulder's top, as riggers set it: over a few T-posed bodies its
// height keeps to the reference on average, each within a fraction of the
// arm's radius. Two bodies to a case, each pair within the mean's bound (so
// the four together are too).
class LevelShouldersTest : public ::testing::TestWithParam<std::array<std::uint32_t, 2>> {};

TEST_P(LevelShouldersTest, SitAboveTheArmsCentreLine) {
  float sum = 0.0f;
  int n = 0;
  for (std::uint32_t seed : GetParam()) {
    mannequin::Params p;
    p.seed = seed;
    p.armAngleDeg = 0;
    p.targetVertices = 3000;
    const RiggedMannequin r = RigMannequin(p);
    ASSERT_EQ(r.status, Status::Ok) << seed << " " << r.info.failure;
    const float H = static_cast<float>(r.m.height);
    for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
      const float up = (r.s.joints[static_cast<std::size_t>(r.s.Find(name))].position.z - r.ref.at(name).z) / H;
      EXPECT_LT(std::fabs(up), 0.005f) << seed << " " << name;
      sum += up, ++n;
    }
  }
  EXPECT_LT(std::fabs(sum / static_cast<float>(n)), 0.0015f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LevelShouldersTest,
                         ::testing::Values(std::array<std::uint32_t, 2>{1u, 3u}, std::array<std::uint32_t, 2>{2u, 4u}));
#endif

#ifdef HAVE_MANNEQUIN
// Level arms of rigid sections (a robot's, an articulated mannequin's): each
// forearm and hand one block three times as thick as the upper arm, round
// the ball at the wrist. The level sets pass from the upper arm straight onto
// the whole chest at a size the block's makes look like more arm: taken for
// the arm's, the upper arm's line ran down the trunk or the armpit was
// sought from the body's middle, the shoulders 3.3-17 % of the height off.
class RigidLevelArmsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RigidLevelArmsTest, KeepTheShouldersAtTheTrunksSide) {
  mannequin::Params p = Seeded(GetParam());
  p.armAngleDeg = 0.0;
  p.ballJoints = true;
  p.armour = true;
  RiggedMannequin r;
  r.m = mannequin::Generate(p);
  for (const Joint& j : r.m.skeleton.joints) r.ref[j.name] = j.position;
  const float H = static_cast<float>(r.m.height), half = 0.06f * H;
  for (const char* side : {"L", "R"}) {
    const Vec3 e = r.ref.at(std::string("HX_Base_") + side + "_Forearm"),
               w = r.ref.at(std::string("HX_Base_") + side + "_Hand");
    const float from = e.x + 0.3f * (w.x - e.x), to = w.x + (w.x > e.x ? 0.1f : -0.1f) * H;
    r.m.model.meshes.push_back(
        testing::Box({std::min(from, to), w.y - half, w.z - half}, {std::max(from, to), w.y + half, w.z + half}));
  }
  r.status = EvaluateBodyJoints(r.m.model, r.s, nullptr, &r.info);
  ASSERT_EQ(r.status, Status::Ok) << r.info.failure;
  for (const char* name : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) EXPECT_LE(JointErrorPct(r, name), 2.5f) << name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RigidLevelArmsTest, ::testing::Values(1u, 3u, 4u));
#endif

}  // namespace
}  // namespace autorig::core
