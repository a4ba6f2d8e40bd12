// The module's surface before it is wired to the rigging core: folders and
// the finger type are kept, and no rigging operation claims success.
#include <gtest/gtest.h>

#include <functional>

#include "autorig/AutoRig.h"

namespace {

// Checks what a fresh CAutoRig answers, in two tests that each build their own module, so no state
// passes between them. The first runs a table of named calls on one module, expects a failing
// result from each, then reads the queries to see that the failed calls left no joint, root or
// mask behind. The second sets the folders and the finger type, expects success from the folder
// calls, and reads the finger type back.
TEST(AutoRigTest, RiggingOperationsAnswerAFailureUntilTheCoreIsWired) {
  AutoRig::CAutoRig module;
  const std::pair<const char*, std::function<QV::Result()>> operations[] = {
      {"SetModelForSkin", [&] { return module.SetModelForSkin(nullptr, AutoRig::AT_Engine); }},
      {"CreateSkeleton", [&] { return module.CreateSkeleton(AutoRig::ST_Standard); }},
      {"CreateDefaultJoint", [&] { return module.CreateDefaultJoint(AutoRig::DJT_Standard); }},
      {"EvaluateBodyJoint", [&] { return module.EvaluateBodyJoint(nullptr); }},
      {"EvaluateFingerJoint", [&] { return module.EvaluateFingerJoint(nullptr); }},
      {"EvaluateOneHandFingerJoint", [&] { return module.EvaluateOneHandFingerJoint(AutoRig::HT_Left, nullptr); }},
      {"RigBodySkin", [&] { return module.RigBodySkin(nullptr); }},
      {"RigFingerSkin", [&] { return module.RigFingerSkin(nullptr); }},
      {"ApplyBodyJoint", [&] { return module.ApplyBodyJoint(true, true); }},
      {"ApplyFingerJoint", [&] { return module.ApplyFingerJoint(true); }},
      {"RemoveRemainJoint", [&] { return module.RemoveRemainJoint(); }},
      {"ApplySkeletonAndSkinWeight", [&] { return module.ApplySkeletonAndSkinWeight(nullptr, nullptr); }},
      {"ConvertToTPoseRotation", [&] { return module.ConvertToTPoseRotation(nullptr); }},
      {"SetJointMask", [&] { return module.SetJointMask(u"HX_Base_Hip", true); }},
  };
  for (const auto& [name, call] : operations) EXPECT_TRUE(QV::Failed(call())) << name;
  EXPECT_EQ(module.GetJointNode(u"HX_Base_Hip"), nullptr);
  EXPECT_EQ(module.GetSkeletonRoot(), nullptr);
  // SetJointMask ran on this same joint in the table above, so its failure must not have recorded
  // a mask.
  EXPECT_FALSE(module.IsJointMasked(u"HX_Base_Hip"));
  EXPECT_FALSE(module.CanSetJointMask(u"HX_Base_Hip"));
}

TEST(AutoRigTest, FoldersAndFingerTypeAreAccepted) {
  AutoRig::CAutoRig module;
  EXPECT_EQ(module.SetDataPath(u"/data"), QV::QV_OK);
  EXPECT_EQ(module.SetMeshAlignmentFolder(u"/bin/", u"/", u"/tmp/"), QV::QV_OK);
  EXPECT_EQ(module.ClearRigData(), QV::QV_OK);
  // Read before SetFingerType is called, so this is the default; FT_Three below differs from it
  // and shows that the setter took effect.
  EXPECT_EQ(module.GetFingerType(), AutoRig::FT_Five);
  module.SetFingerType(AutoRig::FT_Three);
  EXPECT_EQ(module.GetFingerType(), AutoRig::FT_Three);
}

}  // namespace
