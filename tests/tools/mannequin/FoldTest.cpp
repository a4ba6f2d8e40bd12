// Folding of a rig's extra bones into the 53 characterization bones, as the
// evaluation tool compares weights with a reference reduced to those bones.
#include <gtest/gtest.h>

#include "Stages.h"

namespace {

using autorig::core::Joint;
using autorig::core::Skeleton;

Skeleton Chain(std::initializer_list<std::pair<const char*, const char*>> bones) {
  Skeleton s;
  for (auto [name, parent] : bones) {
    Joint j;
    j.name = name;
    j.parent = parent ? s.Find(parent) : -1;
    s.joints.push_back(j);
  }
  return s;
}

TEST(FoldedBone, ExtraBonesFoldIntoTheirSegment) {
  Skeleton s = Chain({{"HX_Base_BoneRoot", nullptr},
                      {"HX_Base_Hip", "HX_Base_BoneRoot"},
                      {"HX_Base_Pelvis", "HX_Base_BoneRoot"},
                      {"HX_Base_Waist", "HX_Base_Hip"},
                      {"HX_Base_Spine01", "HX_Base_Waist"},
                      {"HX_Base_Spine02", "HX_Base_Spine01"},
                      {"HX_Base_L_RibsTwist", "HX_Base_Spine01"},
                      {"HX_Base_R_Breast", "HX_Base_Spine01"},
                      {"HX_Base_NeckTwist01", "HX_Base_Spine02"},
                      {"HX_Base_NeckTwist02", "HX_Base_NeckTwist01"},
                      {"HX_Base_Head", "HX_Base_NeckTwist02"},
                      {"HX_Base_FacialBone", "HX_Base_Head"},
                      {"HX_Base_JawRoot", "HX_Base_FacialBone"},
                      {"HX_Base_L_Eye", "HX_Base_FacialBone"},
                      {"HX_Base_L_Clavicle", "HX_Base_Spine02"},
                      {"HX_Base_L_Upperarm", "HX_Base_L_Clavicle"},
                      {"HX_Base_L_UpperarmTwist01", "HX_Base_L_Clavicle"},
                      {"HX_Base_L_Forearm", "HX_Base_L_Upperarm"},
                      {"HX_Base_L_ElbowShareBone", "HX_Base_L_Upperarm"},
                      {"HX_Base_L_ForearmTwist02", "HX_Base_L_Forearm"},
                      {"HX_Base_R_Thigh", "HX_Base_Hip"},
                      {"HX_Base_R_ThighTwist01", "HX_Base_Hip"},
                      {"HX_Base_R_Calf", "HX_Base_R_Thigh"},
                      {"HX_Base_R_KneeShareBone", "HX_Base_R_Thigh"},
                      {"HX_Base_R_Foot", "HX_Base_R_Calf"},
                      {"HX_Base_R_ToeBase", "HX_Base_R_Foot"},
                      {"HX_Base_R_BigToe1", "HX_Base_R_Foot"},
                      {"HX_Base_R_ToeBaseShareBone", "HX_Base_R_Foot"},
                      {"Stray", nullptr}});
  struct Case {
    const char* bone;
    const char* folded;
  } cases[] = {
      {"HX_Base_Spine02", "HX_Base_Spine02"},       {"HX_Base_Pelvis", "HX_Base_Hip"},
      {"HX_Base_L_RibsTwist", "HX_Base_Spine02"},   {"HX_Base_R_Breast", "HX_Base_Spine02"},
      {"HX_Base_NeckTwist01", "HX_Base_NeckTwist01"}, {"HX_Base_JawRoot", "HX_Base_Head"},
      {"HX_Base_L_Eye", "HX_Base_Head"},            {"HX_Base_L_UpperarmTwist01", "HX_Base_L_Upperarm"},
      {"HX_Base_L_ElbowShareBone", "HX_Base_L_Forearm"}, {"HX_Base_L_ForearmTwist02", "HX_Base_L_Forearm"},
      {"HX_Base_R_ThighTwist01", "HX_Base_R_Thigh"}, {"HX_Base_R_KneeShareBone", "HX_Base_R_Calf"},
      {"HX_Base_R_BigToe1", "HX_Base_R_ToeBase"},   {"HX_Base_R_ToeBaseShareBone", "HX_Base_R_ToeBase"},
      {"HX_Base_BoneRoot", ""},                     {"Stray", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rigeval::FoldedBone(s, s.Find(c.bone)), c.folded) << c.bone;
  EXPECT_EQ(rigeval::FoldedBone(s, -1), "");
  EXPECT_EQ(rigeval::FoldedBone(s, 999), "");
}

TEST(FoldedBone, CharacterizationTableHas53Bones) {
  int n = 0;
  for (const char* side : {"L_", "R_", ""})
    for (const char* part : {"Hip", "Waist", "Spine01", "Spine02", "NeckTwist01", "NeckTwist02", "Head", "Thigh",
                             "Calf", "Foot", "ToeBase", "Clavicle", "Upperarm", "Forearm", "Hand", "Thumb1", "Thumb2",
                             "Thumb3", "Index1", "Index2", "Index3", "Mid1", "Mid2", "Mid3", "Ring1", "Ring2", "Ring3",
                             "Pinky1", "Pinky2", "Pinky3", "Pelvis", "UpperarmTwist01"})
      n += rigeval::IsCharacterizationBone(std::string("HX_Base_") + side + part) ? 1 : 0;
  EXPECT_EQ(n, 53);
}

}  // namespace
