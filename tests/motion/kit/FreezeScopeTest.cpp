// The rest-pose freeze of a character: bones at their bases while the scope
// lasts, hidden objects shown, the IK solver control off, nothing marked
// modified and every "IsHide" value back afterwards; a nested scope does
// nothing; share-driven bones and the held head take no freeze control; the
// bind-rotation snapshot and its mirror.
#include <gtest/gtest.h>

#include <cmath>

#include "HumanoidFixture.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/ShareControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/FreezeScope.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::MakeHumanoid;

// The list holds controls as well as nodes, which lets the helpers below find freeze controls in
// it by name. The pointers are raw and last only as long as the character keeps the objects.
std::vector<CBase*> AllObjects(CNode* root) {
  std::vector<CBase*> all;
  root->CollectObjects(all, ObjectFilter{});
  return all;
}

// Flags are keyed by object address, so a map taken before a scope can be compared with one taken
// after it. An object added in between shows up as a key the older map lacks.
std::map<CBase*, bool> ModifiedOf(CNode* root) {
  std::map<CBase*, bool> flags;
  for (CBase* b : AllObjects(root)) flags[b] = b->IsModified();
  return flags;
}

// Each name comparison adds 0 or 1, so the result is the number of objects under the root that
// carry the freeze control's name.
std::size_t FreezeControls(CNode* root) {
  std::size_t n = 0;
  for (CBase* b : AllObjects(root)) n += b->NameRef() == kFreezeControlName;
  return n;
}

// A walking humanoid with every object unmarked, a hidden hand and a
// hidden tail.
Humanoid Walking() {
  Humanoid h = MakeHumanoid();
  qvtest::AddWalk(h, 1.0f, 30.0f);
  h[u"QV_L_Hand"]->IsHide = true;
  h[u"QV_Tail02"]->IsHide = true;
  // Unmarking comes last, after the walk and the hidden flags are set, so a mark seen later can't
  // come from building the fixture.
  for (CBase* b : AllObjects(h.Character.Get())) b->SetModified(false);
  return h;
}

TEST(FreezeScope, HoldsTheRestPoseAndLeavesNothingChanged) {
  Humanoid h = Walking();
  const auto flags = ModifiedOf(h.Character.Get());
  CNode* thigh = h[u"QV_L_Thigh"];
  {
    // The inner block bounds the scope's lifetime: its destructor does the restoring, and the
    // checks after the brace depend on that.
    CDisableHikEmptyControlScope scope(h.Character.Get(), false, false, false);
    EXPECT_FALSE(scope.WasAlreadyFrozen());
    EXPECT_EQ(FreezeControls(h.Character.Get()), h.Bones.size());
    EXPECT_FALSE(h[u"QV_L_Hand"]->IsHide) << "shown while frozen";
    // Time 3000 is well into the walk. The same update after the scope puts the hips below y =
    // -50, so hips at 0 here show that the freeze holds them.
    ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
    const CVector3<float> rest = thigh->Basis.Translate;
    EXPECT_NEAR(thigh->Local.Translate.x, rest.x, 1e-5f);
    EXPECT_NEAR(h[u"QV_Hips"]->WorldMatrix.GetTranslation().y, 0.0f, 1e-4f) << "no travel";
    // Declared after the outer scope, this one is destroyed first. Both its explicit Restore and
    // its destructor run while the outer freeze should still hold.
    CDisableHikEmptyControlScope nested(h.Character.Get(), false, false, false);
    EXPECT_TRUE(nested.WasAlreadyFrozen());
    nested.Restore(false);
    EXPECT_EQ(FreezeControls(h.Character.Get()), h.Bones.size()) << "the nested scope removes nothing";
  }
  EXPECT_EQ(FreezeControls(h.Character.Get()), 0u);
  EXPECT_TRUE(h[u"QV_L_Hand"]->IsHide);
  EXPECT_TRUE(h[u"QV_Tail02"]->IsHide);
  EXPECT_FALSE(h[u"QV_Head"]->IsHide);
  // The flags are read before the next update, so only the scope can have changed them. A control
  // left behind would be missing from the older map and make `at` throw.
  for (const auto& [object, modified] : ModifiedOf(h.Character.Get()))
    EXPECT_EQ(modified, flags.at(object)) << "marked modified: " << object->GetRtti().Name;
  ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
  EXPECT_LT(h[u"QV_Hips"]->WorldMatrix.GetTranslation().y, -50.0f) << "the motion plays again";
}

TEST(FreezeScope, ShareDrivenBonesAndTheHeldHeadTakeNoFreezeControl) {
  Humanoid h = Walking();
  // Two bones get a reason to be skipped: the forearm twist has a share control, and the head has
  // a motion channel that can hold its transform.
  CPointer<CShareControl> share(new CShareControl);
  h[u"QV_L_ForearmTwist"]->AddControl(share.Get());
  CPointer<CMotionClipControl> headChannel(new CMotionClipControl);
  headChannel->SetName(u"MotionChannel");
  h[u"QV_Head"]->AddControl(headChannel.Get());
  CNode* boneRoot = h.BoneRoot;
  ASSERT_EQ(AddDisableHikEmptyControls(h.Character.Get(), boneRoot, false, false, true, true), QV_OK);
  // Every bone but the forearm twist and the head gets a control, hence the count less two.
  EXPECT_EQ(FreezeControls(h.Character.Get()), h.Bones.size() - 2);
  // The head is held through a flag on its motion channel instead of a control, so removal has to
  // clear that flag as well.
  EXPECT_TRUE(headChannel->HoldObjectTransform);
  // A second add finds the freeze in place and answers QV_NOTHING, so one removal is enough to
  // undo both calls.
  EXPECT_EQ(AddDisableHikEmptyControls(h.Character.Get(), boneRoot, false, false, true, true), QV_NOTHING);
  ASSERT_EQ(RemoveDisableHikEmptyControls(h.Character.Get(), boneRoot, false, false, true, false, true), QV_OK);
  EXPECT_EQ(FreezeControls(h.Character.Get()), 0u);
  EXPECT_FALSE(headChannel->HoldObjectTransform);

  Humanoid headless = Walking();
  // The head is looked up through the profile's HikMap. With the entry gone, a call that should
  // hold the head fails with QV_E_BAD_DATA.
  headless.Profile->HikMap.erase(u"QV_Head");
  EXPECT_EQ(AddDisableHikEmptyControls(headless.Character.Get(), headless.BoneRoot, false, false, true, true),
            QV_E_BAD_DATA);
}

TEST(FreezeScope, BindRotationsAreTakenInTheRestPose) {
  Humanoid h = Walking();
  // The character is put into a walking pose first, so the identity rotations below can only come
  // from the rest pose the snapshot takes.
  ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
  CBindRotationSnapshot snapshot;
  EXPECT_EQ(snapshot.SetCharacter(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(snapshot.SetCharacter(h.Character.Get()), QV_OK);
  // Setting the same character again changes nothing, and the rotations already taken stay
  // readable.
  EXPECT_EQ(snapshot.SetCharacter(h.Character.Get()), QV_NOTHING);
  const CMatrix3<float>& thigh = snapshot.GetWorldRotations().at(h[u"QV_L_Thigh"]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(thigh(r, c), r == c ? 1.0f : 0.0f, 1e-5f) << "the fixture rests unturned";
  EXPECT_EQ(FreezeControls(h.Character.Get()), 0u);

  // A bone posed like its rest mirrors onto its partner's rest.
  CMatrix3<float> rotation;
  CVector3<float> position;
  // The left hand is mirrored across the hips, so the resulting position has the hand's x with its
  // sign turned.
  ASSERT_EQ(snapshot.MirrorRotation(h[u"QV_L_Hand"], h[u"QV_R_Hand"], h[u"QV_Hips"], rotation, position), QV_OK);
  EXPECT_NEAR(position.x, -h[u"QV_L_Hand"]->WorldMatrix.GetTranslation().x, 1e-3f);
}

TEST(BasisPoseHelper, HoldsTheBasisPoseUnderItsOwnNameAndRemovesOnlyThat) {
  Humanoid h = Walking();
  const auto flags = ModifiedOf(h.Character.Get());
  CNode* thigh = h[u"QV_L_Thigh"];
  ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
  // A copy, not a reference, since the helper overwrites the bone's world rotation. It is compared
  // exactly at the end, after an update to the same time.
  const CMatrix3<float> walking = thigh->WorldRotate;
  auto named = [&](const WString& name) {
    std::size_t n = 0;
    for (CBase* b : AllObjects(h.Character.Get())) n += b->NameRef() == name;
    return n;
  };
  {
    CBasisPoseHelper outer(h.Character.Get());
    ASSERT_EQ(outer.GetApplyResult(), QV_OK);
    EXPECT_EQ(outer.Apply(), QV_E_INVALID_ARG) << "applied already";
    EXPECT_EQ(named(outer.GetControlName()), h.Bones.size() + 1) << "every bone and the character node";
    // No update runs between construction and this check, so applying the helper must itself
    // refresh the world rotations.
    EXPECT_EQ(thigh->WorldRotate, CMatrix3<float>::Identity()) << "the basis pose at once";
    {
      CBasisPoseHelper inner(h.Character.Get());
      EXPECT_NE(inner.GetControlName(), outer.GetControlName());
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(inner.GetControlName().rfind(u"BasisPoseHelper", 0), 0u);
    }
    EXPECT_EQ(named(outer.GetControlName()), h.Bones.size() + 1) << "the inner one took only its own";
    ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
    EXPECT_EQ(thigh->WorldRotate, CMatrix3<float>::Identity()) << "held at every time";
  }
  for (CBase* b : AllObjects(h.Character.Get())) EXPECT_EQ(b->NameRef().rfind(u"BasisPoseHelper", 0), WString::npos);
  EXPECT_EQ(ModifiedOf(h.Character.Get()), flags) << "nothing marked modified";
  ASSERT_GE(h.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
  EXPECT_EQ(thigh->WorldRotate, walking) << "the motion plays again";
  // A null character is accepted by the constructor and reported through the apply result.
  CBasisPoseHelper none(nullptr);
  EXPECT_EQ(none.GetApplyResult(), QV_NOTHING);
}

}  // namespace
}  // namespace QV
