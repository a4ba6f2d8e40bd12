// The bone classification and the steps that keep its lists: plain bones
// are recorded as unused and lose their keyframe control into their basis,
// the unused list is pruned to the bones still plain, and plain bones'
// motion channels are emptied down to their static sources.
#include <gtest/gtest.h>

#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"

namespace QV::Convert {
namespace {

using test::Node;

// A skeleton with one bone of each class below "QV_BoneRoot": the IK
// solver maps the hips and the hand; the spine lies between them; the jaw
// is a facial bone, the breast an extend bone, the twist a share target,
// the toe a floor contact, "Old" already unused and the two "Plain" bones
// play no role.
struct Skeleton {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CNode *Hips = nullptr, *Spine = nullptr, *Hand = nullptr, *Jaw = nullptr, *Breast = nullptr, *Twist = nullptr,
        *Toe = nullptr, *Old = nullptr, *PlainA = nullptr, *PlainB = nullptr;
  CAvatarProfile* Profile = nullptr;
  CFacialProfile* Facial = nullptr;
};

CTransform<float> At(float x, float y, float z) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  return t;
}

// A keyframe control whose current transform is `pose`.
void GiveKeys(CNode* bone, const CTransform<float>& pose) {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  ASSERT_EQ(keys->SetKeyAt(0, pose, TT_LINEAR, 50.0f), QV_OK);
  keys->Local = pose;
  ASSERT_EQ(bone->AddControl(keys.Get()), QV_OK);
}

bool HasKeyframeControl(const CNode* bone) {
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CKeyframeControl.ClassId) return true;
  return false;
}

Skeleton MakeSkeleton(std::uint32_t kind, bool facialProfile = true) {
  Skeleton s;
  s.Root = Node(u"Character", kind);
  s.Bones = Node(u"QV_BoneRoot", kind, s.Root.Get()).Get();
  s.Hips = Node(u"QV_Hips", kind, s.Bones).Get();
  s.Spine = Node(u"QV_Spine", kind, s.Hips).Get();
  s.Hand = Node(u"QV_L_Hand", kind, s.Spine).Get();
  s.Jaw = Node(u"QV_Jaw", kind, s.Spine).Get();
  s.Breast = Node(u"QV_L_Breast", kind, s.Spine).Get();
  s.Twist = Node(u"QV_L_Twist", kind, s.Hand).Get();
  s.Toe = Node(u"QV_L_Toe", kind, s.Hips).Get();
  s.Old = Node(u"Old", kind, s.Hips).Get();
  s.PlainA = Node(u"PlainA", kind, s.Hips).Get();
  s.PlainB = Node(u"PlainB", kind, s.PlainA).Get();
  for (CNode* bone : {s.Hips, s.Spine, s.Hand, s.Jaw, s.Breast, s.Twist, s.Toe, s.Old, s.PlainA, s.PlainB})
    GiveKeys(bone, At(1, 2, 3));

  CPointer<CNode> dummy = Node(u"IKSolverDummy", kind, s.Root.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  CPointer<CIkMan> manager;
  EXPECT_FALSE(Failed(CreateCharacterIkMan(manager, {s.Hips, s.Hand}, {1, 11})));
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());

  CPointer<CShareControl> share(new CShareControl);
  share->ResizeReferences(1);
  CShareReference ref;
  ref.Reference = s.Hand;
  EXPECT_EQ(share->SetReferenceAt(0, ref), QV_OK);
  s.Twist->AddControl(share.Get());

  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetExtendBones({u"QV_L_Breast"});
  profile->SetUnusedBones({u"Old"});
  CFloorContactBoneData toe;
  toe.Name = u"QV_L_Toe";
  profile->SetFloorContactData({toe});
  s.Root->AddCustomData(profile.Get());
  s.Profile = profile.Get();
  if (facialProfile) {
    CPointer<CFacialProfile> facial(new CFacialProfile);
    EXPECT_EQ(facial->Expression().AddBone(s.Jaw, 1), QV_OK);
    s.Root->AddCustomData(facial.Get());
    s.Facial = facial.Get();
  }
  return s;
}

TEST(UnusedBones, PlainBonesAreRecordedAndBakedChainBonesOnlyBaked) {
  Skeleton s = MakeSkeleton(0x01000200u);
  s.PlainA->Basis = At(7, 7, 7);
  ASSERT_EQ(RecordUnusedBones(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->UnusedBones, (std::vector<WString>{u"Old", u"PlainA", u"PlainB"}));
  const struct {
    CNode* Bone;
    bool Baked;
  } cases[] = {{s.Hips, false}, {s.Hand, false}, {s.Jaw, false},   {s.Breast, false}, {s.Twist, false},
               {s.Toe, false},  {s.Old, false},  {s.Spine, true},  {s.PlainA, true},  {s.PlainB, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Bone->NameRef().begin(), c.Bone->NameRef().end()));
    EXPECT_EQ(HasKeyframeControl(c.Bone), !c.Baked);
    if (c.Baked) {
      EXPECT_EQ(c.Bone->Basis.Translate, CVector3<float>(1, 2, 3)) << "the control's transform";
    }
  }
  // Nothing new is plain on a second run; the list keeps its order.
  ASSERT_EQ(RecordUnusedBones(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->UnusedBones, (std::vector<WString>{u"Old", u"PlainA", u"PlainB"}));
}

TEST(UnusedBones, KindsAndMissingPieces) {
  // Characters of the older motion kind keep every bone without an active
  // spring as an extend bone.
  Skeleton kind3 = MakeSkeleton(0x01000300u);
  ASSERT_EQ(RecordUnusedBones(kind3.Root.Get()), QV_OK);
  EXPECT_EQ(kind3.Profile->ExtendBones.size(), 10u);
  EXPECT_EQ(kind3.Profile->UnusedBones, std::vector<WString>{u"Old"});
  EXPECT_FALSE(HasKeyframeControl(kind3.Hips));

  // Without a facial profile every bone outside the IK map counts as facial.
  Skeleton faceless = MakeSkeleton(0x01000200u, false);
  ASSERT_EQ(RecordUnusedBones(faceless.Root.Get()), QV_OK);
  EXPECT_EQ(faceless.Profile->UnusedBones, std::vector<WString>{u"Old"});
  EXPECT_TRUE(HasKeyframeControl(faceless.PlainA));

  EXPECT_EQ(RecordUnusedBones(nullptr), QV_E_BAD_DATA);
  EXPECT_EQ(PruneUnusedBoneList(Node(u"NoBones", 0x01000200u).Get()), QV_E_BAD_DATA);
  CPointer<CNode> noProfile = Node(u"NoProfile", 0x01000200u);
  Node(u"QV_BoneRoot", 0x01000200u, noProfile.Get());
  EXPECT_EQ(RecordUnusedBones(noProfile.Get()), QV_E_BAD_DATA);
}

TEST(UnusedBones, PruningKeepsTheBonesStillPlainAndNeverEmptiesTheList) {
  Skeleton s = MakeSkeleton(0x01000200u);
  s.Profile->SetUnusedBones({u"Old", u"QV_Jaw", u"PlainA", u"Missing"});
  ASSERT_EQ(PruneUnusedBoneList(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->UnusedBones, (std::vector<WString>{u"Old", u"PlainA"})) << "in skeleton order";

  s.Profile->SetUnusedBones({u"QV_Jaw", u"Missing"});
  ASSERT_EQ(PruneUnusedBoneList(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->UnusedBones, (std::vector<WString>{u"QV_Jaw", u"Missing"}));
}

// Stands in for a spring control: a control of the spring class record.
class SpringControl : public CRTSControl {
 public:
  const CRtti& GetRtti() const override { return rtti::CSpringControl; }
};

void GiveSpring(CNode* bone, bool active) {
  CPointer<SpringControl> spring(new SpringControl);
  spring->Active = active;
  ASSERT_EQ(bone->AddControl(spring.Get()), QV_OK);
}

TEST(SpringBones, TheListFollowsTheActiveSpringControls) {
  Skeleton s = MakeSkeleton(0x01000200u);
  GiveSpring(s.PlainA, true);
  GiveSpring(s.PlainB, false);
  GiveSpring(s.PlainB, true);  // only the first spring control counts
  s.Profile->SetSpringBones({u"Gone", u"PlainB", u"QV_Hips", u"PlainB"});
  ASSERT_EQ(SyncSpringBoneList(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->SpringBones, (std::vector<WString>{u"Gone", u"PlainB", u"PlainA"}))
      << "names of bones not in the skeleton stay; one entry goes per bone without an active spring";

  // An active spring classifies the bone 4: it is neither recorded nor baked.
  ASSERT_EQ(RecordUnusedBones(s.Root.Get()), QV_OK);
  EXPECT_EQ(s.Profile->UnusedBones, (std::vector<WString>{u"Old", u"PlainB"}));
  EXPECT_TRUE(HasKeyframeControl(s.PlainA));

  EXPECT_EQ(SyncSpringBoneList(Node(u"NoProfile", 0x01000200u).Get()), QV_E_BAD_DATA);
}

// A motion channel of three sources, the second one static, and keys on
// the first and third.
CMotionClipControl* GiveClips(CNode* bone) {
  CPointer<CMotionClipControl> clips(new CMotionClipControl);
  clips->SetName(u"MotionChannel");
  for (int i = 0; i < 3; ++i) {
    CPointer<CKeyframeControl> source(new CKeyframeControl);
    EXPECT_EQ(clips->AddClip(source.Get(), i == 1), QV_OK);
  }
  for (std::int32_t id : {0, 2}) {
    CMotionClipKey key;
    key.Time = id * 1000;
    key.Length = 600;
    key.ClipID = id;
    EXPECT_EQ(clips->SetMotionClipKey(key), QV_OK);
  }
  EXPECT_EQ(bone->AddControl(clips.Get()), QV_OK);
  return clips.Get();
}

TEST(PlainBoneClips, OnlyRiggedBonesKeepTheirClipsAndStaticSourcesSurvive) {
  Skeleton s = MakeSkeleton(0x01000200u);
  CMotionClipControl* boneRoot = GiveClips(s.Bones);
  CMotionClipControl* hips = GiveClips(s.Hips);
  CMotionClipControl* breast = GiveClips(s.Breast);
  CMotionClipControl* plain = GiveClips(s.PlainA);
  CMotionClipControl* jaw = GiveClips(s.Jaw);
  CControl* kept = jaw->Layers[1].Get();
  // An unkeyed channel stays as it is, static or not.
  CPointer<CMotionClipControl> idle(new CMotionClipControl);
  idle->SetName(u"MotionChannel");
  CPointer<CKeyframeControl> source(new CKeyframeControl);
  ASSERT_EQ(idle->AddClip(source.Get(), false), QV_OK);
  ASSERT_EQ(s.PlainB->AddControl(idle.Get()), QV_OK);

  ASSERT_EQ(ClearPlainBoneMotionClips(s.Root.Get()), QV_OK);
  for (CMotionClipControl* rigged : {boneRoot, hips, breast}) {
    EXPECT_EQ(rigged->Keys.size(), 2u);
    EXPECT_EQ(rigged->Layers.size(), 3u);
  }
  for (CMotionClipControl* cleared : {plain, jaw}) {
    EXPECT_TRUE(cleared->Keys.empty());
    ASSERT_EQ(cleared->Layers.size(), 1u) << "the static source";
    EXPECT_EQ(cleared->ControlStatic, std::vector<bool>{true});
  }
  EXPECT_EQ(jaw->Layers[0].Get(), kept);
  EXPECT_EQ(idle->Layers.size(), 1u);

  EXPECT_EQ(ClearPlainBoneMotionClips(MakeSkeleton(0x01000300u).Root.Get()), QV_NOTHING) << "not a rigged kind";
  EXPECT_EQ(ClearPlainBoneMotionClips(Node(u"NoBones", 0x01000200u).Get()), QV_E_FAIL);
}

}  // namespace
}  // namespace QV::Convert
