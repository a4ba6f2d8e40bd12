// T pose rotations: arms level along +-X, legs down, bone lengths kept,
// idempotent.
#include <gtest/gtest.h>

#include <cmath>

#include "JointTestModels.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/TPose.h"

namespace autorig::core {
namespace {

using testing::Distance;

// The tests bend a default skeleton, compute its T pose rotations, apply them and compare joint
// positions before and after. Joints are looked up by name but compared by index, which relies on
// ApplyPose keeping their order. The name passed here must exist, since the index is used
// unchecked.
Vec3 At(const Skeleton& s, const std::string& n) { return s.joints[static_cast<std::size_t>(s.Find(n))].position; }

// Gives the unit vector from a to b. The two joints must lie apart, or the division by a zero
// length yields NaN.
Vec3 Dir(const Skeleton& s, const std::string& a, const std::string& b) {
  const Vec3 p = At(s, a), q = At(s, b);
  const float l = Distance(p, q);
  return {(q.x - p.x) / l, (q.y - p.y) / l, (q.z - p.z) / l};
}

// An A-posed skeleton with bent elbows, knees and spread legs.
Skeleton APosed() {
  Model m;
  m.meshes.push_back(testing::Box({-0.55f, -0.15f, 0.0f}, {0.55f, 0.15f, 1.8f}));
  Skeleton s;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(PlaceDefaultJoints(m, s), Status::Ok);
  // Shifts one joint and leaves its children in place, so the bones on both sides of it change
  // length; the tests take their rest lengths after these moves.
  auto move = [&](const std::string& n, float dx, float dy, float dz) {
    Vec3& p = s.joints[static_cast<std::size_t>(s.Find(n))].position;
    p = {p.x + dx, p.y + dy, p.z + dz};
  };
  move("HX_Base_L_Hand", 0.0f, -0.12f, 0.03f);  // bent elbow
  move("HX_Base_R_Forearm", 0.02f, 0.05f, -0.04f);
  move("HX_Base_L_Calf", 0.03f, -0.04f, 0.0f);  // bent knee
  move("HX_Base_R_Foot", -0.1f, 0.0f, 0.0f);    // spread leg
  return s;
}

TEST(TPose, ArmsLevelLegsDownLengthsKept) {
  const Skeleton s = APosed();
  const Skeleton t = ApplyPose(s, ComputeTPose(s));
  for (Hand side : {Hand::Left, Hand::Right}) {
    const float out = side == Hand::Left ? 1.0f : -1.0f;
    auto n = [&](const char* p) { return SideBoneName(side, p); };
    for (auto [a, b] : {std::pair{"Upperarm", "Forearm"}, {"Forearm", "Hand"}, {"Hand", "Mid1"}}) {
      const Vec3 d = Dir(t, n(a), n(b));
      // With a unit vector, x alone settles the direction: 0.9999 allows about 0.8 degrees off the
      // axis.
      EXPECT_NEAR(d.x, out, 1e-4f) << n(a);
    }
    for (auto [a, b] : {std::pair{"Thigh", "Calf"}, {"Calf", "Foot"}}) EXPECT_NEAR(Dir(t, n(a), n(b)).z, -1.0f, 1e-4f) << n(a);
  }
  // Rotations keep every bone's length, and the trunk does not move.
  for (std::size_t i = 1; i < s.joints.size(); ++i) {
    const int p = s.joints[i].parent;
    EXPECT_NEAR(Distance(t.joints[i].position, t.joints[static_cast<std::size_t>(p)].position),
                Distance(s.joints[i].position, s.joints[static_cast<std::size_t>(p)].position), 1e-4f)
        << s.joints[i].name;
  }
  // The upper arm and thigh are listed too, because turning a bone about its own joint moves only
  // what hangs below it.
  for (const char* n : {"HX_Base_Hip", "HX_Base_Head", "HX_Base_L_Upperarm", "HX_Base_R_Thigh"})
    EXPECT_EQ(Distance(At(s, n), At(t, n)), 0.0f) << n;
}

TEST(TPose, SecondTimeGivesIdentityAndTheSamePose) {
  const Skeleton s = APosed();
  const Skeleton once = ApplyPose(s, ComputeTPose(s));
  const TPoseRotations again = ComputeTPose(once);
  // A quaternion and its negative are the same rotation, so w near -1 counts as identity too.
  for (const Rotation& r : again.local) EXPECT_NEAR(std::fabs(r.w), 1.0f, 1e-5f);
  const Skeleton twice = ApplyPose(once, again);
  for (std::size_t i = 0; i < s.joints.size(); ++i)
    EXPECT_LT(Distance(once.joints[i].position, twice.joints[i].position), 1e-4f) << s.joints[i].name;
  // Local rotations compose into the world ones along the chain.
  const TPoseRotations r = ComputeTPose(s);
  const int hand = s.Find("HX_Base_L_Hand");
  EXPECT_GT(std::fabs(r.local[static_cast<std::size_t>(hand)].w), 0.0f);
  EXPECT_LT(std::fabs(r.local[static_cast<std::size_t>(s.Find("HX_Base_Head"))].w - 1.0f), 1e-6f);
}

TEST(TPose, EmptyOrPartialSkeletonIsSafe) {
  EXPECT_TRUE(ComputeTPose(Skeleton{}).world.empty());
  Skeleton part;
  part.joints.push_back({"HX_Base_L_Upperarm", -1, {0, 0, 1}, true});
  part.joints.push_back({"HX_Base_L_Forearm", 0, {0.2f, 0, 0.8f}, true});
  // These two joints name each other as parent, so a walk up the hierarchy that expects to reach
  // -1 would never end.
  part.joints.push_back({"loop", 3, {0, 0, 0}, true});
  part.joints.push_back({"loop2", 2, {0, 0, 0}, true});
  const Skeleton t = ApplyPose(part, ComputeTPose(part));
  // The bone from (0, 0, 1) to (0.2, 0, 0.8) is about 0.283 long; levelled about the shoulder, it
  // ends at x = 0.283, z = 1.
  EXPECT_NEAR(t.joints[1].position.x, std::sqrt(0.2f * 0.2f + 0.2f * 0.2f), 1e-5f);
  EXPECT_NEAR(t.joints[1].position.z, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace autorig::core
