// The effector base control's record defaults and name, and the effector
// container: slots bound to the manager, records handed to the manager each
// evaluation, bone-root conversions and the stored layout.
#include "IkFixtures.h"
#include "qv/ik/EffectorControls.h"

using namespace iktest;

namespace {

// An effector control whose record is its reset plus fixed weights.
class Fixed : public CEffectorBaseControl {
 public:
  QVTime GetLastKeyTime() const override { return Last; }
  // Hands on the reset's result, so a control that cannot be reset reports its failure. The weight
  // is set in either case.
  Result EvaluateRts(QVTime time) override {
    const Result r = ResetEffectorData();
    Data.ActiveT = ActiveT;
    return r;
  }
  float ActiveT = 0.0f;
  QVTime Last = 0;
};

TEST(EffectorBaseControl, ResetFollowsTheReferenceMode) {
  Cores cores;
  Rig rig;
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  const CVector3<float> wristT = rig.Man->EffectorTPosePositions[3];
  struct Case {
    std::int32_t effector, mode;
    bool bound;
    Result result;
    bool tposeT;
  };
  // Modes 0 and 2 take the T-pose position and fail without a manager. Mode 1 needs none. The
  // unknown mode 7 still succeeds, with a zero position. Effector -1 fails even when bound.
  for (const Case c : {Case{-1, 1, true, QV_E_FAIL, false}, Case{3, 1, false, QV_OK, false},
                       Case{3, 0, false, QV_E_FAIL, false}, Case{3, 2, false, QV_E_FAIL, false},
                       Case{3, 0, true, QV_OK, true}, Case{3, 2, true, QV_OK, true}, Case{3, 7, true, QV_OK, false}}) {
    SCOPED_TRACE(testing::Message() << c.effector << " mode " << c.mode << " bound " << c.bound);
    CPointer<Fixed> f(new Fixed);
    f->Effector = c.effector;
    f->ReferenceMode = c.mode;
    if (c.bound) rig.Man->AddControl(f.Get());
    EXPECT_EQ(f->ResetEffectorData(), c.result);
    // Holds for the failing rows too: the record gets its defaults before the reset gives up.
    EXPECT_EQ(f->Data.Pull, 1.0f);
    EXPECT_EQ(f->Data.T, c.tposeT ? wristT : CVector3<float>());
    // Undone in every round, because the control lives for one round and the manager for the whole
    // test.
    if (c.bound) rig.Man->RemoveControl(f.Get());
  }
  Fixed named;
  named.SetName(u"Key");
  named.Effector = 3;
  EXPECT_EQ(named.GetName(), u"Key - LeftWrist");
  // A number without an effector gives a fixed suffix instead of failing.
  named.Effector = 44;
  EXPECT_EQ(named.GetName(), u"Key - Invalid");
}

TEST(EffectorControl, HandsEachSlotsRecordToTheManager) {
  Rig rig;
  CPointer<CEffectorControl> channel(new CEffectorControl);
  channel->SetName(u"EffectorChannel");
  rig.Man->AddControl(channel.Get());
  CPointer<Fixed> wrist(new Fixed), ankle(new Fixed);
  // Mode 1 resets without T-pose data, and this rig has no solver character.
  wrist->ReferenceMode = ankle->ReferenceMode = 1;
  wrist->ActiveT = 0.5f;
  EXPECT_EQ(channel->SetEffectorControl(44, wrist), QV_E_INVALID_ARG);
  ASSERT_EQ(channel->SetEffectorControl(3, wrist), QV_OK);
  ASSERT_EQ(channel->SetEffectorControl(1, ankle), QV_OK);
  // The slot number becomes the control's effector, so callers need not set it themselves.
  EXPECT_EQ(wrist->Effector, 3);
  EXPECT_EQ(wrist->GetControlledObject(), rig.Man.Get()) << "bound to the container's object";

  ASSERT_EQ(channel->EvaluateRts(0), QV_OK);
  // Evaluation fills the records of the slots and this step hands them to the manager, so the
  // order matters. It also marks the manager as needing to solve.
  ASSERT_EQ(channel->ApplyRts(), QV_OK);
  CEffectorData got;
  rig.Man->GetEffectorData(3, got);
  EXPECT_EQ(got.ActiveT, 0.5f);
  EXPECT_TRUE(rig.Man->NeedToSolve);
  rig.Man->GetEffectorData(1, got);
  EXPECT_EQ(got.Pull, 1.0f);

  wrist->Last = 600;
  wrist->Frequency = 2.0f;
  // The slot's last key is divided by its frequency, 600 / 2 = 300. The ankle's is 0, so the
  // latest one counts.
  EXPECT_EQ(channel->GetLastKeyTime(), 300);
  channel->Active = false;
  // An inactive channel hands nothing over.
  EXPECT_EQ(channel->ApplyRts(), QV_NOTHING);
  rig.Man->RemoveControl(channel.Get());
}

TEST(EffectorControl, BoneRootSpaceToWorld) {
  CEffectorControl channel;
  CVector3<float> t(1, 2, 3);
  CQuaternion<float> r = CQuaternion<float>::Identity();
  // Without a bone root the call fails and leaves the caller's values as they were.
  EXPECT_EQ(channel.BoneRootToWorld(t, r), QV_E_FAIL);
  EXPECT_EQ(t, CVector3<float>(1, 2, 3));
  CNode root;
  root.WorldMatrix.SetTranslation({10, 0, 0});
  channel.SetBoneRootAndMotionChannel(&root, nullptr);
  ASSERT_EQ(channel.BoneRootToWorld(t, r), QV_OK);
  // The root's translation is added: 1 + 10 = 11.
  EXPECT_EQ(t, CVector3<float>(11, 2, 3));
  CVector3<float> t2(1, 2, 3);
  // No motion channel was given, so the clip time changes nothing and the result equals the plain
  // conversion.
  ASSERT_EQ(channel.BoneRootToWorldAtClipTime(t2, r, 100, 0), QV_OK);
  EXPECT_EQ(t2, CVector3<float>(11, 2, 3));
  EXPECT_EQ(root.WorldMatrix.GetTranslation(), CVector3<float>(10, 0, 0)) << "the bone root is restored";
}

TEST(EffectorControl, StoredLayout) {
  Rig rig;
  CPointer<CEffectorControl> channel(new CEffectorControl);
  channel->ChannelWeights = {1.0f, 0.5f};
  channel->SetBoneRootAndMotionChannel(rig.Bone(49), nullptr);
  qvtest::ByteStream out;
  ASSERT_EQ(channel->Save(out, nullptr), QV_OK);
  CEffectorControl blank;
  EXPECT_EQ(channel->GetDiskSize(), out.Data.size());
  // Two channel weights of 4 bytes account for the 8 bytes. The bone root's id has its place even
  // when there is none.
  EXPECT_EQ(channel->GetDiskSize(), blank.GetDiskSize() + 8u);
  qvtest::ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // Lets the stored id of the bone root be resolved to the bone in the second loading step.
  in.Objects[rig.Bone(49)->GetNorqID()] = rig.Bone(49);
  CLoadContext link;
  CPointer<CEffectorControl> loaded(new CEffectorControl);
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(loaded->ChannelWeights, channel->ChannelWeights);
  EXPECT_EQ(loaded->GetBoneRoot(), rig.Bone(49));
}

}  // namespace
