// Live retargeting: a rig between a short and a tall generated skeleton
// carries the source pose onto the target bones' controls, the first
// control solves for all, a rig without a core leaves the bones as they
// are, and the stored layouts of both classes.
#include <cmath>

#include "IkFixtures.h"
#include "qv/ik/RetargetControls.h"

using namespace iktest;
using qvtest::ByteStream;

namespace {

// Gives the matrix from the rows (c, s, 0), (-s, c, 0), (0, 0, 1), so the z axis stays put. For
// 0.5 rad, c is about 0.878 and s about 0.479.
CMatrix3<float> AboutZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return CMatrix3<float>(c, s, 0, -s, c, 0, 0, 0, 1);
}

// Source and target rigs with one retarget control per target bone.
struct Live {
  HumanoidRig Source = BuildHumanoidRig(MakeHumanoidSkeleton());
  HumanoidRig Target;
  // Members are destroyed in reverse order: the control references go first, then this one, then
  // the rigs whose bones were handed to it.
  CPointer<CRetargetData> Data{new CRetargetData};
  std::vector<CPointer<CRetargetControl>> Controls;

  // The target differs from the source in height and leg length, so a matching result can't come
  // from equal skeletons. The checks are EXPECT because gtest's ASSERT macros return and cannot be
  // used in a constructor.
  Live() {
    HumanoidProportions tall;
    tall.Height = 190.0f;
    tall.LegScale = 1.2f;
    Target = BuildHumanoidRig(MakeHumanoidSkeleton(tall));
    EXPECT_EQ(Data->CreateIkMans(), QV_OK);
    EXPECT_EQ(Data->SetSourceBoneInfo(Source.Bones, Source.TPoses, Source.HikIds), QV_OK);
    std::vector<CRetargetControl*> raw;
    // Controls[i] belongs to Target.Bones[i]. The tests rely on this shared index, and `raw`
    // passes the controls on in the same order.
    for (CNode* bone : Target.Bones) {
      CPointer<CRetargetControl> c(new CRetargetControl);
      c->SetRetargetData(Data.Get());
      EXPECT_EQ(bone->AddControl(c.Get()), QV_OK);
      Controls.push_back(c);
      raw.push_back(c.Get());
    }
    EXPECT_EQ(Data->SetTargetBoneInfo(Target.Bones, Target.TPoses, Target.HikIds, raw), QV_OK);
  }
  // Works for Controls as well as Bones, since both run parallel to HikIds. An absent id yields
  // the size, one past the last valid index, so ask only for ids the skeleton has.
  std::size_t IndexOf(std::int32_t hikId) const {
    for (std::size_t i = 0; i < Target.HikIds.size(); ++i)
      if (Target.HikIds[i] == hikId) return i;
    return Target.HikIds.size();
  }
};

TEST(RetargetData, TheFirstControlCarriesTheSourcePoseOntoEveryBone) {
  // Solving needs this object: the test that leaves it out gets 2 from Solve. Declared first, it
  // also outlives the rigs.
  Cores cores;
  Live live;
  // The source's left hand turned about the up axis.
  CNode* hand = nullptr;
  for (std::size_t i = 0; i < live.Source.Bones.size(); ++i)
    if (live.Source.HikIds[i] == 11) hand = live.Source.Bones[i];
  ASSERT_NE(hand, nullptr);
  const CMatrix3<float> turn = AboutZ(0.5f);
  // The rotation is written in both of its forms so that the hand's pose stays consistent. The
  // loop touches only the 3x3 part; the rest of the matrix remains as built.
  hand->WorldRotate = turn;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) hand->WorldMatrix.m[i][j] = turn.m[i][j];

  CRetargetControl* second = live.Controls[1].Get();
  EXPECT_EQ(live.Data->Solve(0, second), QV_NOTHING) << "only the first control solves";
  // Runs from Controls[0] upwards, so the control that solves comes before those that only pick up
  // their share. It is an ASSERT because every later check reads these results.
  for (auto& c : live.Controls) ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  const CRetargetControl& target = *live.Controls[live.IndexOf(11)];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(target.WorldRotate.m[i][j], turn.m[i][j], 1e-4f) << i << j;
  // The root has no parent: its local rotation is its solved world rotation.
  const CRetargetControl& root = *live.Controls[0];
  CQuaternion<float> expected;
  // q and -q describe the same rotation, so the conversion may differ from the stored quaternion
  // in sign. Comparing the absolute values of w allows for that.
  CQuaternion<float>::FromMatrix3(expected, root.WorldRotate);
  EXPECT_NEAR(std::fabs(root.Local.Rotate.w), std::fabs(expected.w), 1e-6f);
  EXPECT_EQ(root.Local.Scale, CVector3<float>(1, 1, 1));

  // The feet's records are bound on both sides.
  EXPECT_TRUE(live.Data->LeftHeel.Active);
  EXPECT_EQ(live.Data->LeftHeel.HikId, 4);
  EXPECT_EQ(live.Data->LeftHeel.EffectorId, 1);
  EXPECT_EQ(live.Data->LeftHeel.TargetCtrl, live.Controls[live.IndexOf(4)].Get());
  // Fails only for a toe record that is active without a target control; an inactive record passes
  // either way.
  EXPECT_FALSE(live.Data->LeftToe.TargetCtrl == nullptr && live.Data->LeftToe.Active);
}

TEST(RetargetData, WithoutACoreTheBonesKeepTheirTransforms) {
  Live live;
  CRetargetControl& c = *live.Controls[3];
  live.Target.Bones[3]->SetBasis(live.Target.Bones[3]->Local);
  // Puts a recognisable wrong value (9, 9, 9) into the control. Finding the bone's translation
  // there afterwards proves that EvaluateRts rewrote it.
  c.Local = CTransform<float>::Identity();
  c.Local.Translate = {9, 9, 9};
  // Solve reports 2 rather than QV_OK, yet the evaluation that follows still succeeds. A control
  // with neither data nor bone does fail.
  EXPECT_EQ(live.Data->Solve(0, live.Controls[0].Get()), 2);
  ASSERT_EQ(c.EvaluateRts(0), QV_OK);
  EXPECT_EQ(c.Local.Translate, live.Target.Bones[3]->Local.Translate) << "captured from the bone";
  CRetargetControl lone;
  EXPECT_EQ(lone.EvaluateRts(0), QV_E_INVALID_ARG);
}

TEST(RetargetControl, BoneScaleShapesTheWorldRecords) {
  Cores cores;
  Live live;
  CRetargetControl& c = *live.Controls[0];
  c.SetBoneScale({2, 2, 2});
  ASSERT_EQ(c.EvaluateRts(0), QV_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.WorldScale.m[i][i], 2.0f, 1e-6f);
    // With a uniform scale of 2 it makes no difference on which side of the rotation the scale is
    // multiplied, so this check does not settle that order.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.WorldMatrix.m[i][j], 2.0f * c.WorldRotate.m[i][j], 1e-5f);
  }
}

TEST(RetargetData, CopiesShareTheManagers) {
  Live live;
  live.Data->FootType = CRetargetData::CT_Toe;
  live.Data->EnableFloorFoot = true;
  CRetargetData other;
  // Set to something other than the source's value before the copy, so an overwritten contact type
  // would show. FootType is checked against its default, CT_Normal, while the source holds CT_Toe.
  other.HandType = CRetargetData::CT_Hoof;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(live.Data->CopyTo(&other, replaced), QV_OK);
  EXPECT_EQ(other.GetIkMan(), live.Data->GetIkMan());
  EXPECT_EQ(other.GetSourceIkMan(), live.Data->GetSourceIkMan());
  EXPECT_TRUE(other.EnableFloorFoot);
  EXPECT_EQ(other.FootType, CRetargetData::CT_Normal) << "contact types are not copied";
  EXPECT_EQ(other.HandType, CRetargetData::CT_Hoof);
  CNode stranger;
  EXPECT_EQ(live.Data->CopyTo(&stranger, replaced), QV_E_BAD_DATA);
}

TEST(RetargetData, StoredLayouts) {
  Live live;
  live.Data->Quadruped = true;
  live.Data->EnableFloorHand = true;
  live.Data->HandType = CRetargetData::CT_Ankle;
  ByteStream out;
  ASSERT_EQ(live.Data->Save(out, nullptr), QV_OK);
  EXPECT_EQ(live.Data->GetDiskSize(), out.Data.size());
  CRetargetData blank;
  // Storage grows by 8 bytes per control; the other settings take the same room whatever their
  // values.
  EXPECT_EQ(live.Data->GetDiskSize(), blank.GetDiskSize() + 8 * live.Controls.size());
  // Load takes the record without its first 12 bytes, so they are cut off here and in the streams
  // below.
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // References are stored as ids. Every object the record mentions must be in this map before
  // ResolveReferences runs, which comes after Load and before PostLoad.
  for (auto& c : live.Controls) in.Objects[c->GetNorqID()] = c.Get();
  in.Objects[live.Data->GetSourceIkMan()->GetNorqID()] = live.Data->GetSourceIkMan();
  in.Objects[live.Data->GetIkMan()->GetNorqID()] = live.Data->GetIkMan();
  CLoadContext link;
  CPointer<CRetargetData> loaded(new CRetargetData);
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  ASSERT_EQ(loaded->PostLoad(in), QV_OK);
  EXPECT_EQ(loaded->GetControls().size(), live.Controls.size());
  EXPECT_EQ(loaded->GetIkMan(), live.Data->GetIkMan());
  EXPECT_TRUE(loaded->Quadruped);
  EXPECT_TRUE(loaded->EnableFloorHand);
  EXPECT_EQ(loaded->HandType, CRetargetData::CT_Ankle);
  EXPECT_TRUE(loaded->EnableFreeze);
  EXPECT_TRUE(loaded->LeftHeel.Active) << "the records are bound again";

  CRetargetControl& c = *live.Controls[2];
  // Three different components would reveal a swapped order on loading. The scale has a fixed
  // size, so the record is as long as that of an untouched control.
  c.SetBoneScale({1, 2, 3});
  ByteStream cout;
  ASSERT_EQ(c.Save(cout, nullptr), QV_OK);
  EXPECT_EQ(c.GetDiskSize(), cout.Data.size());
  CRetargetControl plain;
  EXPECT_EQ(c.GetDiskSize(), plain.GetDiskSize());
  ByteStream cin(qvtest::Bytes(cout.Data.begin() + 12, cout.Data.end()));
  cin.Objects[live.Data->GetNorqID()] = live.Data.Get();
  CLoadContext clink;
  CPointer<CRetargetControl> back(new CRetargetControl);
  ASSERT_EQ(back->Load(cin, clink, nullptr), QV_OK);
  ASSERT_EQ(back->ResolveReferences(cin, clink), QV_OK);
  EXPECT_EQ(back->GetRetargetData(), live.Data.Get());
  EXPECT_EQ(back->BoneScale, CVector3<float>(1, 2, 3));
  // A reference to anything but a rig is refused.
  ByteStream bad(qvtest::Bytes(cout.Data.begin() + 12, cout.Data.end()));
  // The stored id now leads to an object of the wrong class. Load still succeeds, since it does
  // not look at the object; the class is checked when references are resolved.
  bad.Objects[live.Data->GetNorqID()] = live.Controls[0].Get();
  CLoadContext blink;
  CPointer<CRetargetControl> refused(new CRetargetControl);
  ASSERT_EQ(refused->Load(bad, blink, nullptr), QV_OK);
  EXPECT_EQ(refused->ResolveReferences(bad, blink), QV_E_BAD_DATA);
}

}  // namespace
