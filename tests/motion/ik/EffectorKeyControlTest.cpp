// The effector key control: keys into its ten curves and the record they
// give, a wrist keyed to a target reaching it through the manager's chain
// and the solver, the stored layout (also of a control never built), copies.
#include <cmath>

#include "IkFixtures.h"
#include "qv/ik/EffectorKeyControl.h"

using namespace iktest;
using qvtest::ByteStream;

namespace {

// Takes keyed effector controls from curve keys to the record they evaluate to, first alone and
// then as one channel of a manager that solves a rig. Keyed gives a control whose curves are
// already built, SetKey and KeyActivity fill those curves, and EvaluateRts turns them into Data
// for the effector number set on the control. NeedCurves has to run first in a test, because the
// curves come from a plugin. The storage and copy tests then compare a second control with the
// first by its record or its last key time.
const CVector3<float> kTarget(40.0f, -25.0f, 115.0f);  // within the left arm's reach

// A failure is recorded with EXPECT because ASSERT returns void and would not compile in a
// function that returns a value.
CPointer<CEffectorKeyControl> Keyed(std::int32_t mode) {
  CPointer<CEffectorKeyControl> k;
  EXPECT_EQ(CreateEffectorKeyControl(k), QV_OK);
  k->ReferenceMode = mode;
  return k;
}

// Curve 6 is the translation activity: a key of 0.75 here comes back as Data.ActiveT.
void KeyActivity(CEffectorKeyControl& k, QVTime t, float active) {
  EXPECT_EQ(SetChannelValueAtTime(*k.GetChannelCurve(6), t, active, -1), QV_OK);
}

TEST(EffectorKeyControl, KeysGiveTheRecord) {
  NeedCurves();
  CPointer<CEffectorKeyControl> k = Keyed(CEffectorBaseControl::Identity);
  k->Effector = 3;
  EXPECT_EQ(k->ChannelNames.front(), u"Rotation/RotationX") << "rotation first in the names";
  EXPECT_EQ(k->GetChannelIndices().size(), 10u);
  ASSERT_EQ(k->EvaluateRts(0), QV_OK);
  EXPECT_EQ(k->Data.Pull, 1.0f) << "an unkeyed channel keeps the reset value";
  ASSERT_EQ(k->SetKey(6000, {1, 2, 3}, {0, 0, 0.5f}, -1), QV_OK);
  KeyActivity(*k, 6000, 0.75f);
  ASSERT_EQ(k->EvaluateRts(6000), QV_OK);
  EXPECT_EQ(k->Data.T, CVector3<float>(1, 2, 3));
  EXPECT_FLOAT_EQ(k->Data.ActiveT, 0.75f);
  // Rotation keys are radians: 0.5 about z is the quaternion (0, 0, sin 0.25, cos 0.25). The
  // absolute values are compared because a quaternion and its negative are the same rotation.
  EXPECT_NEAR(std::fabs(k->Data.R.z), std::sin(0.25f), 1e-5f);
  EXPECT_NEAR(std::fabs(k->Data.R.w), std::cos(0.25f), 1e-5f);
  EXPECT_EQ(k->GetLastKeyTime(), 6000);
  // A full turn later the same rotation is keyed continuously.
  ASSERT_EQ(k->SetRotationKey({0, 0, 0.5f + 2.0f * 3.14159265f}, 6000, false, -1), QV_OK);
  float z = 0.0f;
  // Curve 5 is the z angle. The key asked for 0.5 + 6.2832 = 6.7832, but the curve holds the
  // equivalent angle next to its earlier value, 0.5, so that no extra turn appears between keys.
  k->GetChannelCurve(5)->Evaluate(6000, z, 0.0f);
  EXPECT_NEAR(z, 0.5f, 1e-4f);
  ASSERT_EQ(k->ClearKeys(), QV_OK);
  EXPECT_EQ(k->GetLastKeyTime(), 0);
  k->Effector = 50;
  EXPECT_EQ(k->EvaluateRts(0), QV_E_FAIL) << "no effector to reset for";
}

TEST(EffectorKeyControl, AKeyedWristReachesItsTargetThroughTheManager) {
  NeedCurves();
  // The fixture's default is a storage core; this test measures solved positions, so it asks for
  // the core that solves.
  Cores cores(1, [](const WString&, std::int32_t) { return CreateSolverCore(); });
  // Declared after the cores so that it is destroyed first, while the core its manager uses is
  // still loaded.
  Rig rig;
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  CPointer<CEffectorControl> channel(new CEffectorControl);
  channel->SetName(u"EffectorChannel");
  ASSERT_EQ(rig.Man->AddControl(channel.Get()), QV_OK);
  CPointer<CEffectorKeyControl> wrist = Keyed(CEffectorBaseControl::TPoseTranslation);
  ASSERT_EQ(channel->SetEffectorControl(3, wrist), QV_OK);
  ASSERT_EQ(wrist->SetKey(3000, kTarget, {0, 0, 0}, -1), QV_OK);
  // The activity rises from 0 to 1 by time 3000, so the target has no pull on the wrist at time 0
  // and full pull at 3000.
  KeyActivity(*wrist, 0, 0.0f);
  KeyActivity(*wrist, 3000, 1.0f);
  // One frame in the order the manager needs: the pose goes to the solver, the effectors restart
  // from that pose, the controls overwrite the keyed ones, and only then are they applied and
  // solved. Without a solve the bone's own position is the answer.
  auto frame = [&](QVTime t) {
    rig.Man->PushBonesToSolver();
    rig.Man->UpdateEffectorsFromPose();
    EXPECT_EQ(rig.Man->EvaluateRts(t), QV_OK);
    rig.Man->ApplyEffectorsToSolver();
    const bool solved = rig.Man->SolveIfNeeded();
    return solved ? rig.Man->GetSolvedBonePosition(11) : rig.Bone(11)->WorldMatrix.GetTranslation();
  };
  const CVector3<float> rest = rig.Bone(11)->WorldMatrix.GetTranslation();
  EXPECT_LT((frame(0) - rest).Length(), 1e-3f);
  EXPECT_LT((frame(3000) - kTarget).Length(), 0.17f);
  // Time 6000 lies past the last key, where the curves must hold their final values.
  EXPECT_LT((frame(6000) - kTarget).Length(), 0.17f);
  rig.Man->RemoveControl(channel.Get());
}

TEST(EffectorKeyControl, StoredLayoutEvaluatesTheSame) {
  NeedCurves();
  Rig rig;
  CPointer<CEffectorKeyControl> k = Keyed(CEffectorBaseControl::Identity);
  k->Effector = 3;
  k->Pairs = {{2, -1}, {1, 5}};
  ASSERT_EQ(k->SetKey(0, {0, 0, 0}, {0, 0, 0}, -1), QV_OK);
  ASSERT_EQ(k->SetKey(6000, {10, 0, 5}, {0.2f, 0, 0}, -1), QV_OK);
  KeyActivity(*k, 6000, 1.0f);
  ByteStream out;
  ASSERT_EQ(k->Save(out, nullptr), QV_OK);
  EXPECT_EQ(k->GetDiskSize(), out.Data.size());
  // Save puts 12 bytes in front that GetDiskSize counts but Load does not expect, so reading
  // starts behind them.
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  CLoadContext link;
  CPointer<CEffectorKeyControl> loaded(new CEffectorKeyControl);
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(loaded->ChannelNames, k->ChannelNames);
  EXPECT_EQ(loaded->Pairs, k->Pairs);
  // Steps of 100 also compare the values between the two keys, which would differ if the stored
  // curves lost their interpolation.
  for (QVTime t = 0; t <= 6000; t += 100) {
    ASSERT_EQ(k->EvaluateRts(t), QV_OK);
    ASSERT_EQ(loaded->EvaluateRts(t), QV_OK);
    EXPECT_EQ(loaded->Data, k->Data) << t;
  }
  // A control that was never built still stores a block that reads back.
  CEffectorKeyControl bare;
  bare.Effector = 3;
  ByteStream bareOut;
  ASSERT_EQ(bare.Save(bareOut, nullptr), QV_OK);
  EXPECT_EQ(bare.GetDiskSize(), bareOut.Data.size());
  ByteStream bareIn(qvtest::Bytes(bareOut.Data.begin() + 12, bareOut.Data.end()));
  CLoadContext bareLink;
  CPointer<CEffectorKeyControl> back(new CEffectorKeyControl);
  ASSERT_EQ(back->Load(bareIn, bareLink, nullptr), QV_OK);
  EXPECT_EQ(bareIn.BytesLeft(), 0u);
  EXPECT_TRUE(back->GetChannelCurve(9));
  // A damaged name count is refused.
  qvtest::Bytes damaged = bareOut.Data;
  // The count is followed by four more bytes, so its high byte is fifth from the end. With 0x7F
  // there the count is at least 0x7F000000, still positive when signed, and far more than the
  // stream holds.
  damaged[damaged.size() - 5] = 0x7F;  // the high byte of the name count
  ByteStream bad(qvtest::Bytes(damaged.begin() + 12, damaged.end()));
  CLoadContext badLink;
  CPointer<CEffectorKeyControl> refused(new CEffectorKeyControl);
  EXPECT_EQ(refused->Load(bad, badLink, nullptr), QV_E_BAD_DATA);
}

TEST(EffectorKeyControl, ClonesAndCopies) {
  NeedCurves();
  CPointer<CEffectorKeyControl> k = Keyed(CEffectorBaseControl::Identity);
  k->Effector = 4;
  ASSERT_EQ(k->SetKey(600, {1, 1, 1}, {0, 0, 0}, -1), QV_OK);
  CPointer<CBase> clone;
  ASSERT_EQ(k->Clone(clone), QV_OK);
  auto* c = ObjectCast<CEffectorKeyControl>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->GetCompoundData(), k->GetCompoundData()) << "its own curves";
  EXPECT_EQ(c->GetLastKeyTime(), 600);
  // Clearing the source shows that the clone shares no curve with it: its last key stays at 600.
  ASSERT_EQ(k->ClearKeys(), QV_OK);
  EXPECT_EQ(c->GetLastKeyTime(), 600);
  CPointer<CEffectorKeyControl> target = Keyed(CEffectorBaseControl::Identity);
  std::vector<CPointer<CBase>> replaced;
  // The clone is the source here because the first control has just lost its keys.
  ASSERT_EQ(c->CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_EQ(target->GetLastKeyTime(), 600);
  EXPECT_EQ(target->Effector, 4);
  CEffectorKeyControl unbuilt;
  // Unlike Save, Clone refuses a control whose curves were never built.
  EXPECT_EQ(unbuilt.Clone(clone), QV_E_BAD_DATA);
}

}  // namespace
