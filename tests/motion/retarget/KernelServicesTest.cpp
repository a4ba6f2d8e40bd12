// The kernel's motion services as the retarget library fills them: a motion
// root of other proportions retargeted onto a character through the kernel
// (the root then holds the retargeted skeleton and fresh IK data, and the
// character keeps its own controls), a matching motion baked in place or,
// with its own solver, its hips raised to the character's, the extend-bone
// and extended-root controls handed to the retargeted skeleton, and a
// motion applied and measured through the slots.
#include <gtest/gtest.h>

#include "HumanoidFixture.h"
#include "IkSolverFixture.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/kernel/KZKernel.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/MotionClips.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/KernelServices.h"
#include "qv/retarget/LoadRetargetSteps.h"
#include "qv/retarget/SkeletonTable.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::GiveIkSolver;
using qvtest::MakeHumanoid;

// A node with several key controls still counts once, since what is added per node is whether
// FindControlOfKind found one. Comparing the result with the number of bones therefore asks
// whether every bone is keyed, not how many controls there are.
std::size_t KeyControls(CNode* root) {
  std::vector<CNode*> nodes;
  CollectObjectNodes(root, nodes);
  std::size_t n = 0;
  for (CNode* b : nodes) n += FindControlOfKind(b, rtti::CKeyframeInterface) != nullptr;
  return n;
}

TEST(KernelMotionServices, RetargetsAMotionRootOntoTheCharactersSkeleton) {
  ASSERT_GE(RegisterCurvePlugin(), 0);  // the retargeted bones get curve controls
  CKZKernel kernel(0);
  InstallMotionServices(kernel.Services);
  Humanoid motion = MakeHumanoid(), character = MakeHumanoid(1.2f);
  qvtest::AddWalk(motion, 1.0f, 30.0f);
  GiveIkSolver(character);
  // Taken before the retarget, so that the same count afterwards shows whether the call added or
  // removed key controls on the character.
  const std::size_t before = KeyControls(character.BoneRoot);
  CStream stream;
  ASSERT_EQ(stream.AddRootNode(motion.Character.Get()), QV_OK);
  ASSERT_EQ(kernel.RetargetExtendedRoot(stream, *character.Character, nullptr, nullptr, 0), QV_OK);

  // The stream's root is reworked in place, so the same node is looked at again. Its bones are
  // reached through its child and not through motion.BoneRoot, which was filled in before the root
  // got its new content.
  CNode* root = motion.Character.Get();
  EXPECT_EQ(root->NameRef(), u"QV_MotionFileRoot");
  ASSERT_EQ(root->GetChildCount(), 1u);
  auto* skeleton = ObjectCast<CNode>(root->GetChild(0));
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->NameRef(), u"QV_BoneRoot");
  EXPECT_EQ(KeyControls(skeleton), character.Bones.size()) << "one key control per bone";
  EXPECT_NE(GetCharacterIkSolver(root), nullptr) << "fresh IK data of the retargeted skeleton";
  EXPECT_EQ(KeyControls(character.BoneRoot), before) << "the character keeps its own controls";

  // The retargeted hips stand at the character's hip height.
  CSkeletonTable table;
  ASSERT_EQ(BuildSkeletonTable(root, table), QV_OK);
  CTransformTable locals;
  CMatrixTable world;
  SampleLocalTransforms(table, {0}, locals, false);
  ComposeWorldMatrices(table, 1, locals, world, false);
  // With a single sampled time the world table holds one matrix per bone, so the bone's index
  // alone finds it. The expected height is 95 * 1.2 = 114; an unscaled 95 would lie far outside
  // the tolerance of 0.5.
  EXPECT_NEAR(world[static_cast<std::size_t>(table.IndexOfName(u"QV_Hips"))].GetTranslation().z, 95.0f * 1.2f, 0.5f);
}

TEST(KernelMotionServices, MatchingMotionIsBakedInPlaceAndAppliedThroughTheSlots) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  SKernelServices services;
  InstallMotionServices(services);
  Humanoid motion = MakeHumanoid(), character = MakeHumanoid();
  qvtest::AddWalk(motion, 1.0f, 30.0f);
  // Starts at -1 so that a call answering QV_OK without writing k cannot pass for the expected 0.
  std::int32_t k = -1;
  ASSERT_EQ(services.CompareSkeletons(*motion.Character, *character.Character, k), QV_OK);
  EXPECT_EQ(k, 0);
  ASSERT_EQ(services.TransferMotion(*motion.Character, *character.Character, false, 30.0f), QV_OK);
  EXPECT_EQ(KeyControls(character.BoneRoot), 0u) << "the transfer works on the motion";
  EXPECT_EQ(KeyControls(motion.BoneRoot), motion.Bones.size()) << "every motion bone keyed frame by frame";
  std::int32_t frames = 0;
  // The count measures length in engine frames, not keys: the motion was baked at 30 frames per
  // second, yet its 6000 time units at 100 units per engine frame give 60.
  ASSERT_EQ(services.GetHipsFrameCount(*motion.Character, frames), QV_OK);
  EXPECT_EQ(frames, 60) << "one second at the engine's 60 frames";

  // The channels are set up before ApplyMotionToCharacter runs. The bone root gets its layer from
  // this call, which is why the loop below skips it and gives a clip control to the other bones.
  ASSERT_EQ(EnsureRootChannelLayer(character.BoneRoot), QV_OK);
  for (auto& [name, bone] : character.Bones)
    if (bone != character.BoneRoot) {
      CPointer<CMotionClipControl> channel(new CMotionClipControl);
      channel->SetName(u"MotionChannel");
      bone->AddControl(channel.Get());
    }
  CStream stream;
  ASSERT_EQ(stream.AddRootNode(motion.Character.Get()), QV_OK);
  ASSERT_EQ(services.ApplyMotionToCharacter(stream, *character.Character, u"Walk", 0, 0, 0, 0.0f), QV_OK);
  std::int32_t length = 0;
  EXPECT_EQ(services.GetMotionChannelRange(*character.Character, u"Walk", 0x1001u, length), QV_OK);
  EXPECT_EQ(length, 6000);
  // The motion was applied under the name Walk, so a channel asked for Run has no range to give
  // and answers QV_NOTHING.
  EXPECT_EQ(services.GetMotionChannelRange(*character.Character, u"Run", 0x1001u, length), QV_NOTHING);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// Each key copies the node's basis and replaces just its translation, with the same value at every
// time. The returned pointer is borrowed: the node keeps the control alive once the local pointer
// is gone, so a caller that expects the control to be taken off must hold a reference of its own.
// Failures are reported with EXPECT because gtest's ASSERT macros need a function that returns
// void.
CKeyframeControl* KeyedAt(CNode* node, const std::vector<QVTime>& times, const CVector3<float>& translate) {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  for (QVTime t : times) {
    CTransform<float> key = node->Basis;
    key.Translate = translate;
    EXPECT_EQ(keys->SetKeyAt(t, key, TT_LINEAR, 50.0f), QV_OK);
  }
  EXPECT_EQ(node->AddControl(keys.Get()), QV_OK);
  return keys.Get();
}

// An IK manager that knows the hips in their rest place.
void GiveHipsSolver(Humanoid& h) {
  // The rest matrix is computed from the basis as it stands now, so the hips must already be in
  // their final rest place when this helper is called. A failing ASSERT in here leaves only the
  // helper; the calling test runs on.
  CNode* hips = h[u"QV_Hips"];
  CMatrix4<float> rest = hips->Basis.GetMatrix();
  CPointer<CIkMan> manager(new CIkMan(2));
  ASSERT_EQ(manager->SetBoneInfo({hips}, {1}, {rest}), QV_OK);
  CPointer<CIkManData> record(new CIkManData);
  record->IkMan = manager;
  ASSERT_EQ(h.Character->AddCustomData(record.Get()), QV_OK);
}

TEST(KernelMotionServices, SameSkeletonWithASolverMatchesTheHipHeight) {
  SKernelServices services;
  InstallMotionServices(services);
  Humanoid motion = MakeHumanoid(), tall = MakeHumanoid(1.0f, 0x01000101u, 1.5f);
  // Both keys hold a height of 30 instead of a rest height, so the check below can tell a lift
  // added to the key from a key overwritten with the target's hip height.
  CKeyframeControl* hips = KeyedAt(motion[u"QV_Hips"], {0, 6000}, CVector3<float>(1, 2, 30));
  // Without the motion's solver there is nothing to match.
  EXPECT_EQ(services.TransferMotion(*motion.Character, *tall.Character, true, 30.0f), QV_NOTHING);
  // The call refused above is repeated once both characters have a solver. It must not have
  // touched the keys the first time, or the heights checked below would come out as 30 plus twice
  // the lift.
  GiveHipsSolver(motion);
  GiveHipsSolver(tall);
  const float lift = tall[u"QV_Hips"]->Basis.Translate.z - motion[u"QV_Hips"]->Basis.Translate.z;
  // With a lift near zero the key check would pass even if no key had moved, so the test stops
  // here in that case.
  ASSERT_GT(lift, 1.0f);
  ASSERT_EQ(services.TransferMotion(*motion.Character, *tall.Character, true, 30.0f), QV_OK);
  for (std::uint64_t i = 0; i < hips->GetKeyCount(); ++i) {
    CTransform<float> key;
    ASSERT_EQ(hips->GetKeyTransform(i, key), QV_OK);
    EXPECT_NEAR(key.Translate.z, 30.0f + lift, 1e-4f) << "the height keys take the difference";
    EXPECT_EQ(key.Translate.x, 1.0f);
  }
  EXPECT_EQ(MatchHipHeight(motion.Character.Get(), motion.Character.Get()), QV_NOTHING) << "equal heights";
}

TEST(KernelMotionServices, ExtendBoneControlsMoveIntoTheRetargetedSkeleton) {
  SKernelServices services;
  InstallMotionServices(services);
  Humanoid motion = MakeHumanoid(), retargeted = MakeHumanoid(), character = MakeHumanoid();
  // This offset differs from the (7, 7, 7) in the motion's keys, so finding it in the moved keys
  // shows that the translation was taken from the character and not carried along with the
  // control.
  character[u"QV_Tail01"]->Basis.Translate = CVector3<float>(0, 4, 11);  // the character's own tail offset
  CKeyframeControl* tail = KeyedAt(motion[u"QV_Tail01"], {0, 3000}, CVector3<float>(7, 7, 7));
  CKeyframeControl* spine = KeyedAt(motion[u"QV_Spine01"], {0}, CVector3<float>());
  CKeyframeControl* old = KeyedAt(retargeted[u"QV_Tail01"], {0}, CVector3<float>());
  // Reconciling takes this control off its bone and with that drops the bone's reference. Without
  // the extra one held here, the later old->GetControlledObject() would read a destroyed object.
  CPointer<CKeyframeControl> keepOld(old);
  KeyedAt(retargeted[u"QV_Spine01"], {0}, CVector3<float>());
  ASSERT_EQ(services.ReconcileRetargetControls(*motion.Character, *retargeted.Character, *character.Character), QV_OK);
  EXPECT_EQ(FindControlOfKind(retargeted[u"QV_Tail01"], rtti::CKeyframeInterface), tail) << "moved over";
  EXPECT_EQ(FindControlOfKind(motion[u"QV_Tail01"], rtti::CKeyframeInterface), nullptr);
  EXPECT_EQ(old->GetControlledObject(), nullptr) << "the retargeted control is gone";
  for (std::uint64_t i = 0; i < tail->GetKeyCount(); ++i) {
    CTransform<float> key;
    ASSERT_EQ(tail->GetKeyTransform(i, key), QV_OK);
    EXPECT_EQ(key.Translate, CVector3<float>(0, 4, 11)) << "the character's offset stays";
  }
  EXPECT_EQ(FindControlOfKind(motion[u"QV_Spine01"], rtti::CKeyframeInterface), spine) << "not an extend bone";

  Humanoid plain = MakeHumanoid(1.0f, 0x01000301u);
  EXPECT_EQ(MoveExtendBoneControls(motion.Character.Get(), retargeted.Character.Get(), plain.Character.Get()),
            QV_NOTHING);
}

TEST(KernelMotionServices, ExtendedRootKeyframesReplaceTheRetargetedCurves) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  SKernelServices services;
  InstallMotionServices(services);
  Humanoid retargeted = MakeHumanoid();
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  CPointer<CNode> extended(static_cast<CNode*>(made.Get()));
  extended->SetName(u"QV_ExtendedRoot");
  Humanoid bones = MakeHumanoid();
  CNode* tail = bones[u"QV_Tail01"];
  // Keeps the hips alive while they change parents. Between DetachChild and AttachChild neither
  // parent refers to them, and the tail used below hangs in the same subtree.
  CPointer<CNode> hips(bones[u"QV_Hips"]);
  ASSERT_EQ(bones.BoneRoot->DetachChild(hips.Get()), QV_OK);
  ASSERT_EQ(extended->AttachChild(hips.Get()), QV_OK);
  CKeyframeControl* keys = KeyedAt(tail, {0}, CVector3<float>(1, 1, 1));
  CPointer<CPluginRTSControl> curves;
  ASSERT_EQ(CreateCurveRtsControl(curves, 7), QV_OK);
  // The tail of the retargeted skeleton starts with a curve control and no key control, while its
  // spine gets no control at all. These are the two cases told apart at the end.
  ASSERT_EQ(retargeted[u"QV_Tail01"]->AddControl(curves.Get()), QV_OK);
  ASSERT_EQ(services.ApplyExtendedRootBones(*extended, *retargeted.Character), QV_OK);
  // Equal pointers show that the control itself moved across and was not copied; the next check is
  // the other half, that the source bone no longer has it.
  EXPECT_EQ(FindControlOfKind(retargeted[u"QV_Tail01"], rtti::CKeyframeInterface), keys);
  EXPECT_EQ(FindControlOfKind(tail, rtti::CKeyframeInterface), nullptr);
  EXPECT_EQ(FindControlOfKind(retargeted[u"QV_Spine01"], rtti::CKeyframeInterface), nullptr)
      << "a bone without curve control takes nothing";
}

}  // namespace
}  // namespace QV
