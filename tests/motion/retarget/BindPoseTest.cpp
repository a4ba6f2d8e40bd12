// The neutral bind pose of the newest character type from its generation's
// tables, the scope that holds a character in it (and leaves every modified
// flag as it was), and the reset of bone inheritance that keeps every bone's
// world transform.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "HumanoidFixture.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/FreezeScope.h"
#include "qv/retarget/BindPose.h"

namespace QV {
namespace {

using qvtest::AxisAngle;
using qvtest::Humanoid;
using qvtest::MakeHumanoid;

// Multiplying by this turns degrees into radians and dividing turns radians back into degrees; the
// file does both.
constexpr float kDegree = 3.14159265f / 180.0f;

// Rotation of the quaternion about +z, in degrees, taking either sign of
// the quaternion.
float DegreesAboutZ(const CQuaternion<float>& q) {
  // The angle formula below holds only for a turn about z, so a tilt in x or y fails the calling
  // test here instead of yielding a misleading angle.
  EXPECT_NEAR(q.x, 0.0f, 1e-5f);
  EXPECT_NEAR(q.y, 0.0f, 1e-5f);
  // A quaternion and its negative are the same rotation. Flipping by the sign of w keeps atan2's
  // second argument from being negative, so (0, 0, 0.5, 0.866) and (0, 0, -0.5, -0.866) both read
  // as 60 degrees, not 60 and -300.
  const float sign = q.w < 0.0f ? -1.0f : 1.0f;
  return 2.0f * std::atan2(sign * q.z, sign * q.w) / kDegree;
}

// Writes the sixteen elements with the second index running fastest: i = 7 is m[1][3]. No comma
// precedes the first number.
std::string Numbers(const CMatrix4<float>& m) {
  std::ostringstream out;
  for (int i = 0; i < 16; ++i) out << (i ? "," : "") << m.m[i / 4][i % 4];
  return out.str();
}

// Writes fifteen numbers: the rotation as x, y, z, w, the translation, then eight fixed ones. The
// basis table's entry is in this form, while the bind-pose entries use the matrix overload above.
std::string Numbers(const CQuaternion<float>& q, const CVector3<float>& t) {
  std::ostringstream out;
  out << q.x << "," << q.y << "," << q.z << "," << q.w << "," << t.x << "," << t.y << "," << t.z
      << ",1,1,1,0,0,0,1,1";
  return out.str();
}

// A generation's tables in a folder of their own: the left upper arm's
// bind pose turns 90 degrees about +z from a basis turned 30, the hips and
// the jaw bind at a 20-degree turn without basis entry; then a character of
// the newest type of that generation.
struct NeutralPose {
  // The process id keeps test programs running side by side apart. Within one process the path is
  // the same for each fixture, so two of them must not be alive at once: the first to end would
  // delete the other's file.
  std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("qv_bind_pose_" + std::to_string(::getpid()));
  WString Generation;
  Humanoid H = MakeHumanoid(1.0f, 0x01000401u);

  // The table file takes its name from the generation, narrowed character by character, so the
  // name must be plain ASCII.
  explicit NeutralPose(const std::u16string& generation) : Generation(generation) {
    std::filesystem::create_directories(Folder);
    CMatrix3<float> r90, r20;
    CMatrix3<float>::FromAxisAngle(r90, CVector3<float>(0, 0, 1), 90.0f * kDegree);
    CMatrix3<float>::FromAxisAngle(r20, CVector3<float>(0, 0, 1), 20.0f * kDegree);
    CMatrix4<float> arm(r90), hips(r20);
    // The table's translation is unlike any the tests expect in a result, so a computation that
    // took it over in place of the current translation would show.
    arm.SetTranslation(CVector3<float>(5, 6, 7));
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the folder is announced and the profile is given its generation.
    std::ofstream(Folder / (std::string(generation.begin(), generation.end()) + ".ini"))
        << "[NeutralBindPose]\nBindBoneCount=3\n"
        << "Bone1=QV_L_Upperarm\nBoneTransform1=" << Numbers(arm) << "\n"
        << "Bone2=QV_Hips\nBoneTransform2=" << Numbers(hips) << "\n"
        << "Bone3=QV_Jaw\nBoneTransform3=" << Numbers(hips) << "\n"
        << "[NeutralBasis]\nBoneCount=1\n"
        << "Bone1=QV_L_Upperarm\nBoneTransform1=" << Numbers(AxisAngle(0, 0, 1, 30.0f * kDegree), CVector3<float>())
        << "\n";
    SetNeutralPoseFolder(WString(Folder.u16string()));
    H.Profile->SetGeneration(Generation, u"Test");
  }
  ~NeutralPose() {
    // The folder setting outlives the fixture, so it is changed before the files it named are
    // deleted.
    SetNeutralPoseFolder(u"");
    std::filesystem::remove_all(Folder);
  }
};

// Searches the bone's linked controls for the one with the bind pose's name. The first match
// decides the answer, and null means that no control on the bone has that name.
CKeyframeControl* PoseControl(const CNode* bone) {
  for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl())
    if (c->NameRef() == kBindPoseControlName) return ObjectCast<CKeyframeControl>(c);
  return nullptr;
}

TEST(NeutralBindPose, TurnsTheCurrentPoseFromTheNeutralBasisToTheBindPose) {
  NeutralPose n(u"QvBindPoseGenA");
  BoneTransforms current;
  // The arm is the one bone given a current pose; the hips and the jaw are left out to exercise
  // the case where a table bone is missing from the map.
  current[u"QV_L_Upperarm"] = CTransform<float>::Identity();
  current[u"QV_L_Upperarm"].Rotate = AxisAngle(0, 0, 1, 10.0f * kDegree);
  current[u"QV_L_Upperarm"].Translate = CVector3<float>(14, 0, 0);
  BoneTransforms bind;
  ASSERT_EQ(ComputeNeutralBindPose(n.H.Character.Get(), current, bind), QV_OK);
  ASSERT_EQ(bind.size(), 3u) << "one entry per bone of the bind-pose table";
  // 10 (current) + 90 (bind pose) - 30 (basis) = 70 degrees. All three turns are about z, so their
  // angles simply add.
  EXPECT_NEAR(DegreesAboutZ(bind.at(u"QV_L_Upperarm").Rotate), 10.0f + 90.0f - 30.0f, 1e-3f);
  EXPECT_EQ(bind.at(u"QV_L_Upperarm").Translate.x, 14.0f) << "the current translation stays";
  // Without current pose or basis entry the identity stands in for them.
  EXPECT_NEAR(DegreesAboutZ(bind.at(u"QV_Hips").Rotate), 20.0f, 1e-3f);
  EXPECT_EQ(bind.at(u"QV_Hips").Translate.z, 0.0f);

  // A character of the fixture's default type is no error, merely nothing to do, while a null
  // character is an invalid argument.
  Humanoid older = MakeHumanoid();
  EXPECT_EQ(ComputeNeutralBindPose(older.Character.Get(), current, bind), QV_NOTHING);
  EXPECT_EQ(ComputeNeutralBindPose(nullptr, current, bind), QV_E_INVALID_ARG);
  // Taking the profile off leaves the character without its generation data, which counts as bad
  // data. This comes last because the fixture's character is changed for good.
  ASSERT_EQ(n.H.Character->RemoveCustomData(n.H.Profile), QV_OK);
  EXPECT_EQ(ComputeNeutralBindPose(n.H.Character.Get(), current, bind), QV_E_BAD_DATA);
}

TEST(BindPoseMaker, HoldsTheBindPoseForTheScopeAndLeavesNoTrace) {
  NeutralPose n(u"QvBindPoseGenB");
  CNode* character = n.H.Character.Get();
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  ASSERT_EQ(character->AddControl(solver.Get()), QV_OK);
  // The solver starts active so that both its switching off inside the scope and its return to
  // true afterwards can be seen.
  solver->Active = true;
  std::vector<CNode*> bones;
  CollectObjectNodes(n.H.BoneRoot, bones);
  // The flags start clear, so one found set later must come from applying or removing the pose.
  for (CNode* b : bones) b->SetModified(false);
  {
    CBindPoseMakerScope scope(character, false);
    ASSERT_EQ(scope.Apply(), QV_OK);
    EXPECT_FALSE(solver->Active);
    for (CNode* b : bones) {
      const std::u16string& name = b->NameRef();
      // The bone root gets a pose control as well, although the table lists just the arm, the hips
      // and the jaw.
      const bool posed = name == u"QV_BoneRoot" || name == u"QV_L_Upperarm" || name == u"QV_Hips" || name == u"QV_Jaw";
      CKeyframeControl* pose = PoseControl(b);
      EXPECT_EQ(pose != nullptr, posed) << std::string(name.begin(), name.end());
      if (pose != nullptr) {
        EXPECT_EQ(pose->GetKeyCount(), 1u);
      }
      EXPECT_FALSE(b->IsModified()) << std::string(name.begin(), name.end());
    }
    // 90 - 30 = 60 degrees, with no current turn to add. The test itself updates nothing between
    // Apply and this line, so Apply has to bring the bones' local transforms up to date.
    EXPECT_NEAR(DegreesAboutZ(n.H[u"QV_L_Upperarm"]->Local.Rotate), 60.0f, 1e-3f) << "the world shows the pose";
    EXPECT_EQ(n.H.BoneRoot->Local.Translate.z, 0.0f);

    // A second scope finds the pose on and leaves it to the first.
    CBindPoseMakerScope inner(character, false);
    // The inner scope did not put the pose on, so even an explicit Remove must leave the controls
    // in place. It is also destroyed before the outer one, being declared later.
    EXPECT_EQ(inner.Apply(), QV_NOTHING);
    EXPECT_TRUE(inner.WasAlreadyApplied());
    EXPECT_EQ(inner.Remove(true), QV_NOTHING);
    EXPECT_NE(PoseControl(n.H[u"QV_Hips"]), nullptr);
  }
  // Both scopes have ended here. The modified flags must still be clear, so removal has to be as
  // silent as application was.
  for (CNode* b : bones) {
    EXPECT_EQ(PoseControl(b), nullptr);
    EXPECT_FALSE(b->IsModified());
  }
  EXPECT_TRUE(solver->Active) << "the solver's own value comes back";
  character->RemoveControl(solver.Get());
}

TEST(BindPoseMaker, KeepsTheHeadsSubtreeOutWhenAskedAndRefusesOtherCharacters) {
  NeutralPose n(u"QvBindPoseGenC");
  {
    CBindPoseMakerScope scope(n.H.Character.Get(), false);
    // Set before Apply, which is where the bones to pose are chosen. The jaw is in the table, so
    // its missing control comes from this setting and not from missing data.
    scope.SetExcludeHeadSubtree(true);
    ASSERT_EQ(scope.Apply(), QV_OK);
    EXPECT_EQ(PoseControl(n.H[u"QV_Jaw"]), nullptr) << "below the head";
    EXPECT_NE(PoseControl(n.H[u"QV_Hips"]), nullptr);
  }
  // A scope kept after its end leaves the pose on.
  {
    // With true as the second argument the scope's end does not take the pose off. The head
    // setting belonged to the earlier scope, so this time the jaw is posed too.
    CBindPoseMakerScope kept(n.H.Character.Get(), true);
    ASSERT_EQ(kept.Apply(), QV_OK);
  }
  EXPECT_NE(PoseControl(n.H[u"QV_Jaw"]), nullptr);

  Humanoid older = MakeHumanoid();
  CBindPoseMakerScope other(older.Character.Get(), false);
  EXPECT_EQ(other.Apply(), QV_NOTHING);
  CBindPoseMakerScope none(nullptr, false);
  EXPECT_EQ(none.Apply(), QV_E_FAIL);
  // This character has the type that can be posed but loses its bone root, which is told apart
  // from a type without neutral pose (nothing to do) and from a null character (failure).
  Humanoid bare = MakeHumanoid(1.0f, 0x01000401u);
  ASSERT_EQ(bare.Character->DetachChild(bare.BoneRoot), QV_OK);
  CBindPoseMakerScope rootless(bare.Character.Get(), false);
  EXPECT_EQ(rootless.Apply(), QV_E_BAD_DATA);
}

TEST(BoneInheritance, ResetKeepsEveryBoneWhereItStands) {
  Humanoid h = MakeHumanoid();
  // Turns in the spine and forearm and a scale in the forearm give the bones below them something
  // to inherit; with plain bases a wrong reset could go unnoticed.
  h[u"QV_Spine01"]->Basis.Rotate = AxisAngle(1, 0, 0, 0.4f);
  h[u"QV_L_Forearm"]->Basis.Rotate = AxisAngle(0, 1, 0, -0.7f);
  h[u"QV_L_Forearm"]->Basis.Scale = CVector3<float>(1.2f, 1.2f, 1.2f);
  // A value that differs from both 0 and 448, so the check below can tell a bone left alone from
  // one that was reset.
  h[u"QV_Jaw"]->Inherited = 0x40;
  std::vector<CNode*> bones;
  CollectObjectNodes(h.BoneRoot, bones);
  // The local transforms start out equal to the bases, so the changes made above reach the world
  // matrices recorded next.
  for (CNode* b : bones) b->Local = b->Basis;
  ASSERT_EQ(h.BoneRoot->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  std::vector<CMatrix4<float>> before;
  // Recorded in the order of bones; the comparison below pairs the two lists by index.
  for (CNode* b : bones) before.push_back(b->WorldMatrix);

  ASSERT_EQ(ResetBoneInheritance(h.Character.Get()), QV_OK);
  // The world matrices are computed afresh from what the reset left behind; without this the
  // comparison would see the old ones.
  ASSERT_EQ(h.BoneRoot->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const std::string name(bones[i]->NameRef().begin(), bones[i]->NameRef().end());
    const bool belowHead = name == "QV_Jaw" || name == "QV_Hair01" || name == "QV_Hair02";
    // Bones below the head keep the flags they had, 0x40 on the jaw and 0 on the hair, and the
    // others, the head included, get 448.
    EXPECT_EQ(bones[i]->Inherited, belowHead ? (name == "QV_Jaw" ? 0x40u : 0u) : 448u) << name;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(bones[i]->WorldMatrix.m[r][c], before[i].m[r][c], 1e-4f) << name;
  }

  // A prop's type and a null character both fail outright, while a humanoid without bone root is
  // reported as bad data.
  Humanoid prop = MakeHumanoid(1.0f, 0x02000001u);
  EXPECT_EQ(ResetBoneInheritance(prop.Character.Get()), QV_E_FAIL);
  EXPECT_EQ(ResetBoneInheritance(nullptr), QV_E_FAIL);
  ASSERT_EQ(h.Character->DetachChild(h.BoneRoot), QV_OK);
  EXPECT_EQ(ResetBoneInheritance(h.Character.Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
