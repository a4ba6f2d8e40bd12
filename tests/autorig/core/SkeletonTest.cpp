// The base skeleton: its bone set, hierarchy and default joints.
#include <gtest/gtest.h>

#include <set>

#include "JointTestModels.h"
#include "autorig/core/Skeleton.h"

namespace autorig::core {
namespace {

// These tests check the fixed name list, the skeleton built from it and the joints fitted to a
// model, each on data built in place. Copying the list into a std::set makes the count one of
// distinct names, so a duplicate would bring it below 100.
TEST(Skeleton, BaseBoneSetHoldsTheHundredBaseNames) {
  const auto& set = BaseBoneSet();
  const std::set<std::string_view> names(set.begin(), set.end());
  EXPECT_EQ(names.size(), 100u);
  EXPECT_TRUE(names.count("HX_Base_L_Thumb1"));
  EXPECT_TRUE(names.count("HX_Base_R_ToeBaseShareBone"));
  EXPECT_FALSE(names.count("HX_Base_L_Finger00"));
  EXPECT_FALSE(names.count("HX_Base_HeadNub"));
  for (std::string_view n : CharacterizationBones()) EXPECT_TRUE(names.count(n)) << n;
}

TEST(Skeleton, BaseSkeletonHasRootAndParentsBeforeChildren) {
  const Skeleton s = MakeBaseSkeleton();
  // One joint more than the 100 distinct names, with the root at index 0.
  ASSERT_EQ(s.joints.size(), 101u);
  EXPECT_EQ(s.joints[0].name, kBoneRootName);
  EXPECT_EQ(s.joints[0].parent, -1);
  EXPECT_FALSE(s.joints[0].deform);
  for (std::size_t i = 1; i < s.joints.size(); ++i) {
    EXPECT_GE(s.joints[i].parent, 0) << s.joints[i].name;
    // A parent index below the joint's own rules out cycles and lets one forward pass, such as
    // PoseTransforms, find each parent already done.
    EXPECT_LT(s.joints[i].parent, static_cast<int>(i)) << s.joints[i].name;
  }
  for (std::string_view n : BaseBoneSet()) EXPECT_GE(s.Find(n), 0) << n;
  // The name must exist and have a parent: a -1 cast to std::size_t would index far past the end.
  auto parentOf = [&](std::string_view n) { return s.joints[static_cast<std::size_t>(s.joints[static_cast<std::size_t>(s.Find(n))].parent)].name; };
  EXPECT_EQ(parentOf("HX_Base_Hip"), kBoneRootName);
  EXPECT_EQ(parentOf("HX_Base_L_Hand"), "HX_Base_L_Forearm");
  EXPECT_EQ(parentOf("HX_Base_R_Pinky3"), "HX_Base_R_Pinky2");
  EXPECT_EQ(parentOf("HX_Base_Head"), "HX_Base_NeckTwist02");
  // Fingers count from 0 at the thumb, segments from 1, so 2 and 3 give the middle finger's third
  // bone.
  EXPECT_EQ(FingerBoneName(Hand::Right, 2, 3), "HX_Base_R_Mid3");
}

TEST(Skeleton, DefaultJointsFollowTheBoundingBox) {
  Model m;
  m.meshes.push_back(testing::Box({-0.8f, -0.15f, 0.0f}, {0.8f, 0.15f, 1.8f}));
  Skeleton s;
  ASSERT_EQ(PlaceDefaultJoints(m, s), Status::Ok);
  ASSERT_EQ(s.joints.size(), 101u);
  auto z = [&](std::string_view n) { return s.joints[static_cast<std::size_t>(s.Find(n))].position.z; };
  auto x = [&](std::string_view n) { return s.joints[static_cast<std::size_t>(s.Find(n))].position.x; };
  EXPECT_GT(z("HX_Base_Head"), z("HX_Base_NeckTwist01"));
  EXPECT_GT(z("HX_Base_NeckTwist01"), z("HX_Base_Hip"));
  EXPECT_GT(z("HX_Base_L_Thigh"), z("HX_Base_L_Calf"));
  EXPECT_GT(x("HX_Base_L_Hand"), x("HX_Base_L_Forearm"));
  EXPECT_LT(x("HX_Base_R_Hand"), x("HX_Base_R_Forearm"));
  // The box is 1.6 wide and centred on X, so 0.8 is its left face.
  EXPECT_LE(x("HX_Base_L_Hand"), 0.8f);
  EXPECT_EQ(PlaceDefaultJoints(Model{}, s), Status::InvalidInput);
}

}  // namespace
}  // namespace autorig::core
