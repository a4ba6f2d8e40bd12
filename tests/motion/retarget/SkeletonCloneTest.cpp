// The bone-tree copy of the retarget drivers (fresh controls by the
// catalogue's translation channels), the IK data of a retargeted skeleton
// (the manager's table re-pointed by name, gaps kept), and the character's
// creation records.
#include <gtest/gtest.h>

#include "HumanoidFixture.h"
#include "IkSolverFixture.h"
#include "qv/charcreate/AvatarPartData.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/CharacterRecords.h"
#include "qv/retarget/LoadRetargetSteps.h"
#include "qv/retarget/SkeletonClone.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::MakeHumanoid;

// Follows the chain from the node's first control through GetNextControl, so the result is in
// chain order and empty for a node with no control. The pointers own nothing, and the node must
// not be null.
std::vector<CControl*> Controls(const CNode* node) {
  std::vector<CControl*> out;
  for (CControl* c = node->GetControl(); c != nullptr; c = c->GetNextControl()) out.push_back(c);
  return out;
}

TEST(SkeletonClone, EveryBoneGetsAControlOfItsOwnByItsChannels) {
  // Registered before the loop because its second pass asks for curve controls. A negative result
  // ends the test here.
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Humanoid h = MakeHumanoid();
  // A node of another CustomID below a bone is no bone and is not copied.
  CPointer<CBase> made;
  ASSERT_EQ(CNode::CreateInstance(made), QV_OK);
  auto* prop = static_cast<CNode*>(made.Get());
  prop->SetName(u"Prop");
  // Differs from the 0x01000101 that MakeHumanoid gives the character and its bones, which is what
  // marks this node as no bone.
  prop->CustomID = 0x0F000B01u;
  ASSERT_EQ(h[u"QV_R_Hand"]->AttachChild(prop), QV_OK);

  // Both modes copy the same character, so the second pass also shows that the first left the
  // original usable. The clone and the map are fresh for each pass.
  for (const std::int32_t mode : {BONE_TREE_KEYFRAME_CONTROLS, BONE_TREE_CURVE_CONTROLS}) {
    CPointer<CNode> clone;
    CloneMap map;
    ASSERT_EQ(CloneBoneTreeWithControls(clone, map, h.Character.Get(), mode), QV_OK);
    ASSERT_TRUE(clone);
    // Bones holds 61 entries, the bone root plus the 60 rows of the table. The character node is
    // not among them, so equal sizes and the root check below mean that the copy starts at the
    // bone root.
    EXPECT_EQ(map.size(), h.Bones.size());
    EXPECT_EQ(map.at(h.BoneRoot), clone.Get());
    EXPECT_EQ(map.count(prop), 0u);
    for (const auto& [name, bone] : h.Bones) {
      // Bone names are plain ASCII, so narrowing them unit by unit for the failure messages loses
      // nothing.
      const std::string n(name.begin(), name.end());
      auto* copy = ObjectCast<CNode>(map.at(bone));
      ASSERT_NE(copy, nullptr) << n;
      EXPECT_NE(copy, bone);
      EXPECT_EQ(copy->NameRef(), name);
      EXPECT_EQ(copy->Basis.Translate.z, bone->Basis.Translate.z) << n;
      // MakeHumanoid adds no controls, so a control found here could only have come from the
      // cloning.
      EXPECT_TRUE(Controls(bone).empty()) << n << ": the original keeps its chain";
      const std::vector<CControl*> controls = Controls(copy);
      ASSERT_EQ(controls.size(), 1u) << n;
      if (mode == BONE_TREE_KEYFRAME_CONTROLS) {
        // Comparing the addresses of the type records asks for exactly this class, not one derived
        // from it.
        EXPECT_EQ(&controls[0]->GetRtti(), &CKeyframeControl::Rtti()) << n;
        continue;
      }
      auto* curves = ObjectCast<CPluginRTSControl>(controls[0]);
      ASSERT_NE(curves, nullptr) << n;
      // The bone root, the hips and the extend bones translate.
      const bool translates = name == u"QV_BoneRoot" || name == u"QV_Hips" || name == u"QV_Hair01" ||
                              name == u"QV_Hair02" || name == u"QV_Tail01" || name == u"QV_Tail02";
      // For example QV_Tail01, an extend bone, expects RT_ONLY, while QV_Jaw expects R_ONLY
      // although the character's facial profile lists it.
      EXPECT_EQ(curves->RtsFlag, translates ? RT_ONLY : R_ONLY) << n;
    }
    // Searches the copied tree itself, since a copied prop that was left out of the map would pass
    // the count check above.
    EXPECT_EQ(clone->FindNodeInTree(&prop->NameRef(), true, false), nullptr);
  }
}

TEST(SkeletonClone, RefusesWhatItCannotCopy) {
  Humanoid h = MakeHumanoid();
  CPointer<CNode> clone;
  CloneMap map;
  EXPECT_EQ(CloneBoneTreeWithControls(clone, map, nullptr, 0), QV_E_NULL_CONTROL_OBJECT);
  EXPECT_EQ(CloneBoneTreeWithControls(clone, map, h.Character.Get(), 2), QV_E_INVALID_ARG);
  EXPECT_EQ(CloneBoneTreeWithControls(clone, map, h.Character.Get(), -1), QV_E_INVALID_ARG);
  // The mode in the next call is a valid one, so the detached bone root is the only reason left to
  // refuse.
  ASSERT_EQ(h.Character->DetachChild(h.BoneRoot), QV_OK);
  EXPECT_EQ(CloneBoneTreeWithControls(clone, map, h.Character.Get(), 0), QV_E_CONTROL_MISSING);
  // The same map went through all four refused calls, so none of them may leave an entry behind.
  EXPECT_TRUE(map.empty());
}

TEST(MotionIkData, TheManagersTablePointsAtTheRetargetedBonesByName) {
  Humanoid h = MakeHumanoid();
  qvtest::GiveIkSolver(h);
  CIkMan* manager = GetCharacterIkSolver(h.Character.Get());
  ASSERT_NE(manager, nullptr);

  // The retargeted skeleton lacks the left little finger's last joint.
  CPointer<CNode> retargeted;
  CloneMap map;
  ASSERT_EQ(CloneBoneTreeWithControls(retargeted, map, h.Character.Get(), 0), QV_OK);
  const WString gone = u"QV_L_Pinky3";
  CNode* tip = retargeted->FindNodeInTree(&gone, true, false);
  ASSERT_NE(tip, nullptr);
  // Detached before the IK data is built, so that the lookup by name finds no such joint. The map
  // is not updated and may still list it, which is why the loop below skips this bone before it
  // reads the map.
  ASSERT_EQ(tip->DetachFromParent(), QV_OK);

  CPointer<CIkManData> holder;
  ASSERT_EQ(BuildMotionIkData(holder, manager, retargeted.Get()), QV_OK);
  ASSERT_TRUE(holder);
  CIkMan* copy = holder->IkMan.Get();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, manager);
  EXPECT_EQ(copy->GetHikIds(), manager->GetHikIds());
  // Asserted rather than expected because the loop uses one index for both tables.
  ASSERT_EQ(copy->GetBones().size(), manager->GetBones().size()) << "the manager's order and length";
  for (std::size_t i = 0; i < copy->GetBones().size(); ++i) {
    const CNode* original = manager->GetBones()[i];
    const CNode* bone = copy->GetBones()[i];
    if (original->NameRef() == gone) {
      EXPECT_EQ(bone, nullptr) << "a bone the retargeted skeleton lacks stays a gap";
      continue;
    }
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->NameRef(), original->NameRef());
    // Equal names are not enough, as the original bone has the same name. Only the address shows
    // that the entry was moved to the new skeleton.
    EXPECT_EQ(bone, map.at(original)) << "the retargeted skeleton's own bone";
    EXPECT_EQ(copy->GetTPoses()[i].GetTranslation().z, manager->GetTPoses()[i].GetTranslation().z);
  }

  // A holder with a record keeps it and takes the new manager.
  CIkManData* record = holder.Get();
  ASSERT_EQ(BuildMotionIkData(holder, manager, retargeted.Get()), QV_OK);
  EXPECT_EQ(holder.Get(), record);
  EXPECT_NE(holder->IkMan.Get(), copy);
}

TEST(CharacterRecords, AreFoundAmongTheCustomDataAndOnlyAMissingShapingProfileFails) {
  Humanoid h = MakeHumanoid();
  CAvatarShapingProfile* shaping = nullptr;
  CAvatarPartData* part = nullptr;
  // Looked up before any record is added: the same absence is an error for the shaping profile but
  // QV_NOTHING for the part data.
  EXPECT_EQ(GetAvatarShapingProfileOf(h.Character.Get(), shaping), QV_E_BAD_DATA);
  EXPECT_EQ(GetAvatarPartDataOf(h.Character.Get(), part), QV_NOTHING) << "part data is optional";
  EXPECT_EQ(GetAvatarPartDataOf(nullptr, part), QV_NOTHING);
  CPointer<CBase> a, b;
  ASSERT_EQ(CAvatarShapingProfile::CreateInstance(a), QV_OK);
  ASSERT_EQ(CAvatarPartData::CreateInstance(b), QV_OK);
  ASSERT_EQ(h.Character->AddCustomData(static_cast<CCustomData*>(a.Get())), QV_OK);
  ASSERT_EQ(h.Character->AddCustomData(static_cast<CCustomData*>(b.Get())), QV_OK);
  ASSERT_EQ(GetAvatarShapingProfileOf(h.Character.Get(), shaping), QV_OK);
  EXPECT_EQ(shaping, a.Get());
  ASSERT_EQ(GetAvatarPartDataOf(h.Character.Get(), part), QV_OK);
  EXPECT_EQ(part, b.Get()) << "found behind the avatar, facial and shaping records";
}

}  // namespace
}  // namespace QV
