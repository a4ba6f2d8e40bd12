// The IK side of the conversion: the solver's bone list and reference
// controls, the reach channels of the IK manager and the grounding of a
// character at the origin.
#include <gtest/gtest.h>

#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/CharacterData.h"
#include "qv/control/DataControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using test::Node;

// Starts from the identity, so rotation and scale stay neutral and a bone's basis moves it by the
// given offset and nothing else.
CTransform<float> At(float x, float y, float z) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  return t;
}

// Root is the one owning pointer here. The raw pointers live through the tree: the nodes through
// their parents, the solver through its dummy node and the manager through the solver. A test must
// therefore keep its Rig while it uses them.
struct Rig {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CNode* Hips = nullptr;
  CNode* Spine = nullptr;     // not mapped: between the hips and the chest
  CNode* Chest = nullptr;
  CNode* Hand = nullptr;
  CNode* Finger = nullptr;    // not mapped: a leaf below the hand
  CNode* Foot = nullptr;
  CIKSolverControl* Solver = nullptr;
  CIkMan* Manager = nullptr;
};

// A character with hips at (1, 2, 95), a chest above an unmapped spine, a
// hand with an unmapped finger, a left foot at height 8, the IK solver
// node over the mapped bones and, when `lowest` is given, a body below the
// hips whose lowest vertex lies at that height.
Rig MakeRig(std::uint32_t kind, const float* lowest) {
  EXPECT_EQ(RegisterCurvePlugin(), QV_OK);  // reach offsets make their curves of its float class
  Rig r;
  r.Root = Node(u"Character", kind);
  r.Bones = Node(u"QV_BoneRoot", kind, r.Root.Get()).Get();
  r.Hips = Node(u"Hips", kind, r.Bones).Get();
  // The odd 1 and 2 in x and y give the grounding step a sideways offset to remove as well as a
  // height to change.
  r.Hips->SetBasis(At(1, 2, 95));
  r.Spine = Node(u"Spine", kind, r.Hips).Get();
  r.Spine->SetBasis(At(0, 0, 10));
  r.Chest = Node(u"Chest", kind, r.Spine).Get();
  r.Hand = Node(u"LeftHand", kind, r.Chest).Get();
  r.Finger = Node(u"LeftFinger", kind, r.Hand).Get();
  r.Foot = Node(u"LeftFoot", kind, r.Hips).Get();
  // World height 95 - 87 = 8, the foot height that the property test below subtracts the lowest
  // point from.
  r.Foot->SetBasis(At(0, 0, -87));
  CPointer<CNode> dummy = Node(u"IKSolverDummy", kind, r.Root.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  CPointer<CIkMan> manager;
  // The two lists run in parallel: foot 4, hand 9, hips 1, chest 8. They are out of skeleton
  // order, so a bone list that comes out in skeleton order can't be an echo of this input. Id 1 is
  // the one the grounding test later asks the T-pose for.
  EXPECT_FALSE(Failed(CreateCharacterIkMan(manager, {r.Foot, r.Hand, r.Hips, r.Chest}, {4, 9, 1, 8})));
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());
  r.Solver = solver.Get();
  r.Manager = manager.Get();
  // A pointer rather than a number, since every height, 0 included, is a valid lowest point; null
  // leaves the character without a mesh.
  if (lowest) {
    // The body moves with the hips, as a skinned body would.
    CPointer<CNode> holder = Node(u"Body", kind, r.Hips);
    CPointer<CTriMesh> mesh(new CTriMesh);
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(3);
    // Vertices are relative to the hips. For a lowest of -3 this one is stored as -98, and the
    // hips' 95 bring it back to -3; the other two end at 50 and 120, so this one stays the
    // minimum.
    data->XYZ[0] = CVector3<float>(0, 0, *lowest - 95);
    data->XYZ[1] = CVector3<float>(1, 0, -45);
    data->XYZ[2] = CVector3<float>(0, 1, 25);
    mesh->SetGeometryData(data.Get());
    CPointer<CPureRtsControl> follow(new CPureRtsControl);
    mesh->AddControl(follow.Get());
    holder->AttachChild(mesh.Get());
  }
  // The bases above are local. World positions follow from them only after an update, so this has
  // to come after the last node, control and mesh is attached.
  EXPECT_EQ(r.Root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
  return r;
}

// Walks the chain from its head, so a comparison with the result checks the order of the controls
// as well as their presence. The names are copied and outlive the controls.
std::vector<WString> ChainNames(const CTelra* owner) {
  std::vector<WString> names;
  for (CChainedControl* c = owner->GetControl(); c; c = c->GetNextControl()) names.push_back(c->NameRef());
  return names;
}

std::size_t ControlCount(const CTelra* owner) { return ChainNames(owner).size(); }

TEST(IkSteps, SolverBoneListKeepsUnmappedBonesBetweenMappedOnesInSkeletonOrder) {
  Rig r = MakeRig(0x01000200u, nullptr);
  std::vector<CNode*> bones;
  ASSERT_EQ(CollectIKBoneNodes(r.Root.Get(), r.Manager, bones), QV_OK);
  // The spine gets in because it lies between the hips and the chest; the finger has no mapped
  // bone below it and stays out. The hand comes before the foot because the chest's branch was
  // attached to the hips first.
  EXPECT_EQ(bones, (std::vector<CNode*>{r.Hips, r.Spine, r.Chest, r.Hand, r.Foot}));
  EXPECT_EQ(FindIKSolverControl(r.Root.Get()), r.Solver);
  // The solver sits on the dummy node, a sibling of the bone root, so a search that starts at the
  // bone root doesn't meet it. The refresh from the same node fails for that reason.
  EXPECT_EQ(FindIKSolverControl(r.Bones), nullptr);
  EXPECT_EQ(RefreshIKSolverBones(r.Bones), QV_E_BAD_DATA);
}

TEST(IkSteps, ReferenceControlsPointAtTheSolverNodeAndMarkTheirStep) {
  Rig r = MakeRig(0x01000200u, nullptr);
  ASSERT_EQ(AddRtsReferenceControls(r.Root.Get()), QV_OK);
  // MakeRig never fills this list, so the five entries, four mapped bones and the spine, were
  // collected by the step itself.
  ASSERT_EQ(r.Solver->GetBoneNodes().size(), 5u) << "the step refreshes the solver's bone list first";
  for (CNode* bone : r.Solver->GetBoneNodes()) {
    // The reference control is expected at the head of the bone's chain; these bones carried no
    // control before.
    auto* reference = ObjectCast<CRTSReferenceControl>(bone->GetControl());
    ASSERT_NE(reference, nullptr) << "bone " << std::string(bone->NameRef().begin(), bone->NameRef().end());
    EXPECT_EQ(reference->NameRef(), u"RtsReferenceControl");
    EXPECT_EQ(WString(reference->ReferenceNode->NameRef()), u"IKSolverDummy");
  }
  // The finger is not in the solver's list, so the step passes it by.
  EXPECT_EQ(r.Finger->GetControl(), nullptr);
  EXPECT_EQ(AddRtsReferenceControls(r.Root.Get()), QV_NOTHING);
  // The count backs up the answer: the second run has not stacked another control on the hips.
  EXPECT_EQ(ControlCount(r.Hips), 1u);

  Rig one = MakeRig(0x01000200u, nullptr);
  CPointer<CRTSReferenceControl> existing(new CRTSReferenceControl);
  // A single unnamed control on the chest is enough to make the step stop. It matches by type and
  // does not complete a half-marked skeleton: the hips stay without one.
  one.Chest->AddControl(existing.Get());
  EXPECT_EQ(AddRtsReferenceControls(one.Root.Get()), QV_NOTHING) << "any reference control marks the step";
  EXPECT_EQ(one.Hips->GetControl(), nullptr);
}

TEST(IkSteps, ReachChannelsOfTheBodyAndOfTheLimbs) {
  Rig r = MakeRig(0x01000200u, nullptr);
  ASSERT_EQ(CreateReachChannels(r.Root.Get()), QV_OK);
  const std::vector<WString> body = {u"ReachChannelLeftHand", u"ReachChannelRightHand", u"ReachChannelLeftFoot",
                                     u"ReachChannelRightFoot", u"ReachChannelHip",       u"ReachChannelNeck",
                                     u"ReachChannelLeftToe",   u"ReachChannelRightToe"};
  EXPECT_EQ(ChainNames(r.Manager), body);
  std::vector<std::int32_t> effectors;
  // The cast result is used unchecked, which holds while the chain has nothing but offset
  // controls. This loop must stay ahead of the limb step, which puts clip controls into the same
  // chain.
  for (CChainedControl* c = r.Manager->GetControl(); c; c = c->GetNextControl())
    effectors.push_back(ObjectCast<CReachOffsetsControl>(c)->HIKEffectorId);
  // Read side by side with the names in body: left hand 3, right hand 4, left foot 1, right foot
  // 2, hip 0, neck 10, toes 11 and 12. The ids do not follow the chain order.
  EXPECT_EQ(effectors, (std::vector<std::int32_t>{3, 4, 1, 2, 0, 10, 11, 12}));
  EXPECT_EQ(CreateReachChannels(r.Root.Get()), QV_NOTHING);

  ASSERT_EQ(CreateLimbReachChannels(r.Root.Get()), QV_OK);
  // The limb step works at both ends of the chain: five clip controls go in front of the eight
  // body channels and five offset controls behind them, 18 in total. The same five names occur
  // twice, in opposite orders.
  std::vector<WString> expected = {u"ReachChannelHead", u"ReachChannelRightElbow", u"ReachChannelLeftElbow",
                                   u"ReachChannelRightKnee", u"ReachChannelLeftKnee"};
  expected.insert(expected.end(), body.begin(), body.end());
  for (const char16_t* limb : {u"ReachChannelLeftKnee", u"ReachChannelRightKnee", u"ReachChannelLeftElbow",
                               u"ReachChannelRightElbow", u"ReachChannelHead"})
    expected.push_back(limb);
  EXPECT_EQ(ChainNames(r.Manager), expected);
  EXPECT_NE(ObjectCast<CReachClipControl>(r.Manager->GetControl()), nullptr);
  // Unlike the body step, a repeat answers QV_OK here, so the unchanged chain length is what shows
  // that nothing was added.
  EXPECT_EQ(CreateLimbReachChannels(r.Root.Get()), QV_OK);
  EXPECT_EQ(ChainNames(r.Manager).size(), expected.size()) << "both halves find their marker";

  // Sets a common starting value, so the 3 expected below must come from the mask step. Clip
  // controls fail the cast and are skipped.
  for (CChainedControl* c = r.Manager->GetControl(); c; c = c->GetNextControl())
    if (auto* offsets = ObjectCast<CReachOffsetsControl>(c)) offsets->OffsetFlag = 1;
  ASSERT_EQ(SetReachOffsetChannelMasks(r.Root.Get()), QV_OK);
  for (CChainedControl* c = r.Manager->GetControl(); c; c = c->GetNextControl())
    if (auto* offsets = ObjectCast<CReachOffsetsControl>(c)) {
      EXPECT_EQ(offsets->OffsetFlag, 3);
    }
}

TEST(IkSteps, ReachChannelsFindTheirMarkersAndNeedTheSolver) {
  {
    Rig r = MakeRig(0x01000200u, nullptr);
    CPointer<CReachOffsetsControl> hip;
    ASSERT_EQ(CreateReachOffsetsControl(hip, 3), QV_OK);
    hip->SetName(u"ReachChannelHip");
    // A lone hip channel stands for the whole body set: the step finds it by name and adds none of
    // the other seven.
    r.Manager->AddControl(hip.Get());
    EXPECT_EQ(CreateReachChannels(r.Root.Get()), QV_NOTHING);
    EXPECT_EQ(ControlCount(r.Manager), 1u);
  }
  {
    Rig r = MakeRig(0x01000200u, nullptr);
    r.Manager->AddControl(CreateReachClipControl(15, u"ReachChannelHead").Get());
    ASSERT_EQ(CreateLimbReachChannels(r.Root.Get()), QV_OK);
    // One control was there and five offset controls join it. With no marker at all the step would
    // have added ten.
    EXPECT_EQ(ControlCount(r.Manager), 6u) << "the clip form of the head marks the clip half only";
  }
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  // The returned pointer can be dropped because the parent keeps the child. With the bone root in
  // place, the solver is what this character lacks.
  Node(u"QV_BoneRoot", 0x01000200u, bare.Get());
  EXPECT_EQ(CreateReachChannels(bare.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(CreateLimbReachChannels(bare.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(SetReachOffsetChannelMasks(nullptr), QV_E_BAD_DATA);
}

// Positions come out of float transform arithmetic, so they are compared within 1e-4 per axis and
// not for equality.
void ExpectNear(const CVector3<float>& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

TEST(Grounding, HipsStandAboveTheOriginAtTheHeightTheLowestPointTouchesTheGround) {
  const float lowest = -3.0f;
  Rig r = MakeRig(0x01000100u, &lowest);
  CPointer<CCharacterData> data(new CCharacterData);
  data->OriginHipOffset = CVector3<float>(10, 20, 30);
  r.Root->AddCustomData(data.Get());
  CPointer<CRTSReferenceControl> reference(new CRTSReferenceControl);
  // Switched off beforehand, so that finding it active afterwards shows the step's own doing.
  reference->Active = false;
  r.Chest->AddControl(reference.Get());

  ASSERT_EQ(GroundCharacterAtOrigin(r.Root.Get()), QV_OK);
  // The hips start at (1, 2, 95) and the lowest vertex at -3. Grounding clears x and y and lifts z
  // by 3, which gives (0, 0, 98).
  ExpectNear(r.Hips->Basis.Translate, 0, 0, 98);
  // The stored offset moves by the same amount as the hips: (10, 20, 30) plus (-1, -2, 3) is (9,
  // 18, 33).
  ExpectNear(data->OriginHipOffset, 9, 18, 33);
  EXPECT_TRUE(reference->Active) << "reference controls are on again after the step";
  EXPECT_TRUE(r.Solver->Active);
  EXPECT_EQ(ControlCount(r.Hips), 0u) << "the bind-pose controls are gone";
  EXPECT_EQ(ControlCount(r.Chest), 1u);
  // Id 1 is the hips. The manager's T-pose has to follow the new position, or the solver would go
  // on working from the old stance.
  ExpectNear(r.Manager->GetTPoseByHikId(1).GetTranslation(), 0, 0, 98);

  // Standing on the ground already, a second run moves nothing.
  ASSERT_EQ(GroundCharacterAtOrigin(r.Root.Get()), QV_OK);
  ExpectNear(r.Hips->Basis.Translate, 0, 0, 98);
  ExpectNear(data->OriginHipOffset, 9, 18, 33);
}

TEST(Grounding, FootHeightPropertyFollowsTheCharacterRootName) {
  const float lowest = -3.0f;
  Rig r = MakeRig(0x01000200u, &lowest);
  CPointer<CCharacterData> data(new CCharacterData);
  r.Root->AddCustomData(data.Get());
  // 1.5 is a marker value that the calculation can't produce here, so a rewrite of the property is
  // visible.
  r.Manager->SetProperty(30, 1.5f);
  ASSERT_EQ(GroundCharacterAtOrigin(r.Root.Get()), QV_OK);
  EXPECT_NEAR(r.Manager->GetProperty(30), 11.0f, 1e-4f) << "foot height 8 above the lowest point -3";
  EXPECT_EQ(data->CharRootName, u"Hips");
  EXPECT_EQ(data->OriginHipOffset, CVector3<float>()) << "this character type keeps no hip offset";
  // The marker goes back in because a fresh calculation would give 11 again whether or not the
  // hips had moved: foot and lowest point shift together. Only a surviving 1.5 proves that the
  // second run left the property alone.
  r.Manager->SetProperty(30, 1.5f);
  ASSERT_EQ(GroundCharacterAtOrigin(r.Root.Get()), QV_OK);
  EXPECT_EQ(r.Manager->GetProperty(30), 1.5f) << "the root name already names the hips";
}

TEST(Grounding, MissingPiecesAndACharacterWithoutMeshes) {
  Rig r = MakeRig(0x01000200u, nullptr);
  // Copies the basis and changes just the scale, so the node's translation and rotation stay as
  // they were.
  CTransform<float> scaled = r.Bones->Basis;
  scaled.Scale = CVector3<float>(2, 2, 2);
  r.Bones->SetBasis(scaled);
  // QV_NOTHING does not mean untouched: the bone root's scale has been reset by the time the step
  // finds no mesh.
  EXPECT_EQ(GroundCharacterAtOrigin(r.Root.Get()), QV_NOTHING);
  EXPECT_EQ(r.Bones->Basis.Scale, CVector3<float>(1, 1, 1)) << "the scale is reset before the meshes are looked for";
  EXPECT_EQ(ControlCount(r.Hips), 0u);

  EXPECT_EQ(GroundCharacterAtOrigin(nullptr), QV_E_INVALID_ARG);
  // The pieces are added one at a time, so each failure has its own cause. Both give the same
  // code, and a caller can't tell from it which piece is absent; a null root has a code of its
  // own.
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  EXPECT_EQ(GroundCharacterAtOrigin(bare.Get()), QV_E_BAD_DATA) << "no bone root";
  Node(u"QV_BoneRoot", 0x01000200u, bare.Get());
  EXPECT_EQ(GroundCharacterAtOrigin(bare.Get()), QV_E_BAD_DATA) << "no solver";
}

TEST(IkSettings, HipsOffsetAnkleCompensationAndBodyLookAts) {
  Rig r = MakeRig(0x01000200u, nullptr);
  // All three settings start at values other than the expected ones, so each check depends on its
  // step having run.
  r.Manager->SetProperty(48, 4.0f);
  r.Manager->SetAnkleHeightCompensationMode(0);
  r.Manager->SetAnkleProximityCompensationMode(0);
  ASSERT_EQ(ResetHipsTOffsetZ(r.Root.Get()), QV_OK);
  ASSERT_EQ(EnableAnkleCompensation(r.Root.Get()), QV_OK);
  EXPECT_EQ(r.Manager->GetProperty(48), 0.0f);
  EXPECT_EQ(r.Manager->AnkleHeightCompensationMode, 1);
  EXPECT_EQ(r.Manager->AnkleProximityCompensationMode, 1);

  // The head is the chest here (humanoid id 15); its finger below keeps
  // its look-at, the hips' goes off with the head's own.
  r.Manager->SetBoneInfo({r.Hips, r.Chest}, {1, 15}, {CMatrix4<float>(), CMatrix4<float>()});
  // Has to run before the loop below hands out the look-at controls. A mapped head without a
  // control is a failure, not an empty success.
  EXPECT_EQ(DisableBodyLookAtControls(r.Root.Get()), QV_E_FAIL) << "the head carries no look-at control";
  CLookAtControl* looks[3] = {};
  CNode* owners[3] = {r.Chest, r.Finger, r.Hips};
  for (int i = 0; i < 3; ++i) {
    CPointer<CLookAtControl> look(new CLookAtControl);
    owners[i]->AddControl(look.Get());
    looks[i] = look.Get();
  }
  // The finger is a descendant of the head and keeps its control. The hips lie above the head, so
  // theirs is switched off together with the chest's.
  ASSERT_EQ(DisableBodyLookAtControls(r.Root.Get()), QV_OK);
  EXPECT_FALSE(looks[0]->Active);
  EXPECT_TRUE(looks[1]->Active);
  EXPECT_FALSE(looks[2]->Active);

  CPointer<CNode> holder = Node(u"Holder", 0x01000300u);
  // This node has no solver either, yet the answer is QV_NOTHING and not QV_E_BAD_DATA: the
  // object's kind is decided on before the solver is asked for.
  EXPECT_EQ(DisableBodyLookAtControls(holder.Get()), QV_NOTHING);
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  EXPECT_EQ(ResetHipsTOffsetZ(bare.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(EnableAnkleCompensation(bare.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(DisableBodyLookAtControls(bare.Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
