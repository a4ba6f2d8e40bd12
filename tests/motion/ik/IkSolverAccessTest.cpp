// Reaching a character's IK manager and bones, and the floor-contact sizes
// measured from floor dummies.
#include "HumanoidFixture.h"
#include "IkFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/motion/FreezeScope.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/ik/EffectorControls.h"
#include "qv/control/DataControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"

using namespace iktest;

namespace {

// Builds small characters node by node and checks what is found on them and measured from them.
// Named attaches each node and gives it the CustomID that marks it as part of a character;
// Character is the bare skeleton with a manager, Walker a full humanoid caught in mid-step. The
// lookup tests read the manager's bone table, the suspension test watches controls go off and on
// with a scope, and the contact tests call the measurement and read the sizes back as manager
// properties. The character's CustomID affects how, or whether, the feet are measured.
CPointer<CNode> Named(const std::u16string& name, std::uint32_t customId, CNode* parent) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = customId;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

// A character with a bone root, hips, an unmapped node, a spine bone and a
// right ankle, whose manager hangs on a CIkManData record.
struct Character {
  std::uint32_t Id;
  // Declaration order matters: members are initialised in this order, and each node attaches to a
  // parent named before it. Moving Hips ahead of Root would hand Named an unset pointer.
  CPointer<CNode> Node, Root, Hips, Between, Spine, Ankle;
  CPointer<CIkManData> Record{new CIkManData};
  explicit Character(std::uint32_t id = 0x01000100)
      : Id(id),
        Node(Named(u"Character", id, nullptr)),
        Root(Named(u"QV_BoneRoot", id, Node.Get())),
        Hips(Named(u"Hips", id, Root.Get())),
        Between(Named(u"Between", id, Hips.Get())),
        Spine(Named(u"Spine", id, Between.Get())),
        Ankle(Named(u"RightFoot", id, Hips.Get())) {
    Node->AddCustomData(Record.Get());
    // Only hips, spine and ankle enter the bone table, as ids 1, 8 and 7. Root and Between stay
    // out so that the lookups can be tried on unmapped nodes.
    EXPECT_EQ(CreateCharacterIkMan(Record->IkMan, {Hips.Get(), Spine.Get(), Ankle.Get()}, {1, 8, 7}), QV_OK);
  }
  CIkMan& Man() { return *Record->IkMan; }
  CPointer<CNode> Dummy(const std::u16string& name, CVector3<float> at) {
    CPointer<CNode> d = Named(name, Id, Root.Get());
    d->Local.Translate = at;
    d->Basis = d->Local;  // the rest pose the measurement freezes to
    return d;
  }
};

TEST(IkSolverAccess, ManagerAndBoneLookups) {
  Character c;
  EXPECT_EQ(GetCharacterIkSolver(c.Node.Get()), &c.Man());
  EXPECT_EQ(GetHikBoneNode(c.Node.Get(), 8), c.Spine.Get());
  // Id 49 is not in the bone table, yet it finds the bone root node.
  EXPECT_EQ(GetHikBoneNode(c.Node.Get(), 49), c.Root.Get());
  EXPECT_EQ(FindHikIdAtOrAbove(c.Node.Get(), c.Between.Get()), 1) << "an unmapped node under the hips";
  // The search climbs towards the character, and above the hips there is no mapped bone left to
  // meet.
  EXPECT_EQ(FindHikIdAtOrAbove(c.Node.Get(), c.Root.Get()), -1);
  std::vector<CNode*> nodes;
  ASSERT_EQ(CollectSolverBoneNodes(c.Node.Get(), &c.Man(), nodes), QV_OK);
  // Between is listed although it has no id, because it lies on the way from the hips to the
  // spine. The bone root above them is not.
  EXPECT_EQ(nodes, (std::vector<CNode*>{c.Hips.Get(), c.Between.Get(), c.Spine.Get(), c.Ankle.Get()}));
  // A node with none of the manager's bones beneath it is reported as bad data, not as an empty
  // list.
  CNode lone;
  EXPECT_EQ(CollectSolverBoneNodes(&lone, &c.Man(), nodes), QV_E_BAD_DATA);

  // A record without manager ends the search; the bone root needs none.
  c.Record->IkMan.Reset();
  EXPECT_EQ(GetCharacterIkSolver(c.Node.Get()), nullptr);
  EXPECT_EQ(GetHikBoneNode(c.Node.Get(), 49), c.Root.Get());
  EXPECT_EQ(GetHikBoneNode(c.Node.Get(), 8), nullptr);
}

TEST(IkSolverAccess, ASuspensionSwitchesTheSolverAndReferenceControlsOff) {
  Character c;
  {
    CSuspendIkSolverScope none(c.Node.Get());
    EXPECT_FALSE(none.IsHolding()) << "no solver control";
  }
  CPointer<CNode> dummy = Named(u"IKSolverDummy", c.Id, c.Node.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  ASSERT_EQ(dummy->AddControl(solver.Get()), QV_OK);
  // One reference control sits on a bone, the other on a prop under the same root with a different
  // CustomID, to show where the walk stops.
  CPointer<CRTSReferenceControl> inside(new CRTSReferenceControl), outside(new CRTSReferenceControl);
  ASSERT_EQ(c.Spine->AddControl(inside.Get()), QV_OK);
  CPointer<CNode> foreign = Named(u"Prop", 0x02000000, c.Root.Get());
  ASSERT_EQ(foreign->AddControl(outside.Get()), QV_OK);
  inside->Active = false;  // switched on again at the end whatever it was
  {
    CSuspendIkSolverScope hold(c.Node.Get());
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_FALSE(solver->Active);
    EXPECT_FALSE(inside->Active);
    EXPECT_TRUE(outside->Active) << "a node of another CustomID is not walked";
  }
  EXPECT_TRUE(solver->Active);
  EXPECT_TRUE(inside->Active);
  // With the solver already off the scope has nothing to hold, and leaving it must not switch the
  // solver on, which the last check confirms.
  solver->Active = false;
  {
    CSuspendIkSolverScope idle(c.Node.Get());
    EXPECT_FALSE(idle.IsHolding()) << "an inactive solver control";
  }
  EXPECT_FALSE(solver->Active);
}

TEST(IkSolverAccess, EffectorChannelAndEffectorWalk) {
  Character c;
  CEffectorControl* channel = nullptr;
  // Before a channel is attached the call fails and leaves the pointer null.
  EXPECT_EQ(GetCharacterEffectorChannel(c.Node.Get(), channel), QV_E_INVALID_ARG);
  EXPECT_EQ(channel, nullptr);
  CPointer<CEffectorControl> made(new CEffectorControl);
  made->SetName(u"EffectorChannel");
  c.Man().AddControl(made.Get());
  ASSERT_EQ(GetCharacterEffectorChannel(c.Node.Get(), channel), QV_OK);
  EXPECT_EQ(channel, made.Get());
  EXPECT_EQ(GetSolverEffectorChannel(nullptr, channel), QV_E_INVALID_ARG);
  c.Man().RemoveControl(made.Get());

  int calls = 0;
  // The comma counts the call and then returns the code. QV_CANCELLED is no failure, so the walk
  // goes on over all 18 effectors and still ends with QV_OK.
  EXPECT_EQ(ForEachHikEffectorIndex([&](std::int32_t) { return ++calls, QV_CANCELLED; }), QV_OK);
  EXPECT_EQ(calls, 18);
  calls = 0;
  // A failing code ends the walk at once and is handed back: effectors 0, 1, 2 and 3 make four
  // calls.
  EXPECT_EQ(ForEachHikEffectorIndex([&](std::int32_t e) { return ++calls, e == 3 ? QV_E_BAD_DATA : QV_OK; }),
            QV_E_BAD_DATA);
  EXPECT_EQ(calls, 4);
}

TEST(IkFloorContact, SizesFromTheFootDummies) {
  struct Case {
    float z;            // height of the sole plane in the ankle's frame
    float before;       // PT_FootBottomToAnkle before
    float bottom;       // and after
  };
  // The size keeps the sign the property had before. A sole 8 below the ankle gives 8 when the old
  // value was 0, but -8 when it was -1.
  for (const Case k : {Case{0, 0, 0}, Case{-8, 0, 8}, Case{-8, -1, -8}}) {
    SCOPED_TRACE(k.z);
    Character c;
    c.Man().SetProperty(PT_FootBottomToAnkle, k.before);
    // The ankle stands at the origin, so the sizes can be read off the dummies: the first lies 20
    // in front of the second, the third 10 behind the ankle, and the fifth 10 to the side.
    auto d1 = c.Dummy(u"QV_R_Foot01_Floor01", {0, -20, k.z});
    auto d2 = c.Dummy(u"QV_R_Foot01_Floor02", {0, 0, k.z});
    auto d3 = c.Dummy(u"QV_R_Foot01_Floor03", {0, 10, k.z});
    auto d5 = c.Dummy(u"QV_R_Foot01_Floor05", {10, 0, k.z});
    ASSERT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_OK);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootBottomToAnkle), k.bottom, 1e-5f);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootMiddleToAnkle), 0, 1e-5f);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootBackToAnkle), 10, 1e-5f);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootFrontToMiddle), 20, 1e-5f);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootInToAnkle), 0, 1e-5f);
    EXPECT_NEAR(c.Man().GetProperty(PT_FootOutToAnkle), 10, 1e-5f);
  }
}

TEST(IkFloorContact, NothingIsWrittenWithoutUsableDummies) {
  {
    Character c;  // no dummies at all
    // Missing dummies are an ordinary case, reported as QV_NOTHING and not as a failure.
    EXPECT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_NOTHING);
    EXPECT_EQ(SetHandFloorContact(c.Node.Get(), true), QV_NOTHING);
  }
  {
    Character c;  // D5 on D2
    auto d1 = c.Dummy(u"QV_R_Foot01_Floor01", {0, -20, 0});
    auto d2 = c.Dummy(u"QV_R_Foot01_Floor02", {3, 3, 0});
    auto d3 = c.Dummy(u"QV_R_Foot01_Floor03", {0, 10, 0});
    // The fifth dummy lies exactly on the second, so the two span no length across the foot. The
    // call gives up before writing, and the property read beforehand stays as it was.
    auto d5 = c.Dummy(u"QV_R_Foot01_Floor05", {3, 3, 0});
    const float before = c.Man().GetProperty(PT_FootBackToAnkle);
    EXPECT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_NOTHING);
    EXPECT_EQ(c.Man().GetProperty(PT_FootBackToAnkle), before);
  }
  {
    // Only the CustomID differs from the first block. 0x01000300 gives QV_NOTHING for foot and
    // hand, whereas 0x01000105 below makes the foot call fail with QV_E_FAIL and still gives
    // QV_NOTHING for the hand.
    Character c(0x01000300);
    EXPECT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_NOTHING);
    EXPECT_EQ(SetHandFloorContact(c.Node.Get(), true), QV_NOTHING);
  }
  {
    Character c(0x01000105);
    EXPECT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_E_FAIL);
    EXPECT_EQ(SetHandFloorContact(c.Node.Get(), true), QV_NOTHING);
  }
}

TEST(IkFloorContact, SkinnedCharacterWithoutInfluencesUsesTheEmptyBound) {
  Character c(0x01000200);
  // An empty bound counts as the origin, so each size is the ankle's own distance from it: 8 in
  // height, 2 to the back, and 10 to either side.
  c.Ankle->Local.Translate = {-10, 2, 8};
  c.Ankle->Basis = c.Ankle->Local;
  ASSERT_EQ(SetFootFloorContact(c.Node.Get(), false, true), QV_OK);
  EXPECT_EQ(c.Man().GetProperty(PT_FootBottomToAnkle), 8.0f);
  EXPECT_EQ(c.Man().GetProperty(PT_FootBackToAnkle), 2.0f);
  EXPECT_EQ(c.Man().GetProperty(PT_FootMiddleToAnkle), 0.0f) << "the ankle stands in for the missing toe";
  EXPECT_EQ(c.Man().GetProperty(PT_FootInToAnkle), 10.0f);
  EXPECT_EQ(c.Man().GetProperty(PT_FootOutToAnkle), 10.0f);
}

// A walking humanoid posed mid-step with its right foot hidden, and a
// manager over its hips, right ankle and right toe.
struct Walker {
  qvtest::Humanoid H;
  CPointer<CIkManData> Record{new CIkManData};
  explicit Walker(std::uint32_t id) : H(qvtest::MakeHumanoid(1.0f, id)) {
    qvtest::AddWalk(H, 1.0f, 30.0f);
    H.Character->AddCustomData(Record.Get());
    EXPECT_EQ(CreateCharacterIkMan(Record->IkMan, {H[u"QV_Hips"], H[u"QV_R_Foot"], H[u"QV_R_ToeBase"]}, {1, 7, 17}),
              QV_OK);
    EXPECT_GE(H.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
    // Guards the fixture itself. At rest the foot has y = 0, so a foot beyond -40 makes sure that
    // measuring the walking pose by mistake would give visibly different sizes.
    EXPECT_LT(H[u"QV_R_Foot"]->WorldMatrix.GetTranslation().y, -40.0f) << "half a second into the walk";
    // Hidden so that the tests can see whether a measurement puts the visibility back.
    H[u"QV_R_Foot"]->IsHide = true;
  }
  CIkMan& Man() { return *Record->IkMan; }
  std::size_t FreezeControls() {
    std::vector<CBase*> all;
    H.Character->CollectObjects(all, ObjectFilter{});
    std::size_t n = 0;
    // The comparison adds 1 for each object bearing the freeze control's name and 0 for the
    // others.
    for (CBase* b : all) n += b->NameRef() == kFreezeControlName;
    return n;
  }
};

TEST(IkFloorContact, TheFootIsMeasuredInTheRestPoseAndTheCharacterLeftAsItWas) {
  // Rest pose: ankle (-9, 0, 6), toe (-9, -12, 0); no vertex is skinned, so
  // the bound is empty.
  Walker w(0x01000200);
  // From the ankle and toe above and a bound at the origin: height 6 - 0, back 0 - 0, ankle to toe
  // 12, toe to bound 12, and 9 to both sides. In the walking pose the y distances would be far
  // larger.
  ASSERT_EQ(SetFootFloorContact(w.H.Character.Get(), false, true), QV_OK);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootBottomToAnkle), 6.0f, 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootBackToAnkle), 0.0f, 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootMiddleToAnkle), 12.0f, 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootFrontToMiddle), 12.0f, 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootInToAnkle), 9.0f, 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootOutToAnkle), 9.0f, 1e-4f);
  // The measurement freezes the character for its own duration, and none of its freeze controls
  // may stay behind.
  EXPECT_EQ(w.FreezeControls(), 0u);
  EXPECT_TRUE(w.H[u"QV_R_Foot"]->IsHide) << "hidden again after the measurement";

  // A character frozen already is measured as it stands; the guard adds and
  // removes nothing.
  Walker frozen(0x01000200);
  CDisableHikEmptyControlScope hold(frozen.H.Character.Get(), false, false, false);
  // Counted after the outer scope has frozen the character, so the later comparison covers only
  // what the measurement adds or removes.
  const std::size_t controls = frozen.FreezeControls();
  ASSERT_EQ(SetFootFloorContact(frozen.H.Character.Get(), false, true), QV_OK);
  EXPECT_EQ(frozen.FreezeControls(), controls);
  EXPECT_NEAR(frozen.Man().GetProperty(PT_FootBottomToAnkle), 6.0f, 1e-4f);
}

TEST(IkFloorContact, AnAvatarsBodyMeshIsMeasuredBesideItsShoes) {
  // Type 0x01000400: the shoe's meshes carry no skin, the body mesh has one
  // vertex moved by the right foot; the profile names the foot as a floor
  // contact bone.
  Walker w(0x01000400);
  w.H.Profile->BodyMeshName = u"Body";
  CFloorContactBoneData contact;
  contact.Name = u"QV_R_Foot";
  contact.ContactFlags = 0x102;
  w.H.Profile->FloorContactData.push_back(contact);

  CPointer<CNode> shoe(new CNode);
  // The shoe has a CustomID of its own, while the node holding the body mesh carries the
  // character's.
  shoe->CustomID = 0x0F000400;
  w.H.Character->AttachChild(shoe.Get());
  CPointer<CTriMeshData> shoeData(new CTriMeshData);
  shoeData->AllocateXYZ(1);
  CPointer<CTriMesh> shoeMesh(new CTriMesh);
  shoeMesh->SetGeometryData(shoeData.Get());
  shoe->AttachChild(shoeMesh.Get());

  CPointer<CNode> holder(new CNode);
  holder->CustomID = 0x01000400;
  w.H.Character->AttachChild(holder.Get());
  CPointer<CTriMeshData> bodyData(new CTriMeshData);
  bodyData->AllocateXYZ(1);
  bodyData->XYZ[0] = {-20, 30, 1};
  CPointer<CTriMesh> body(new CTriMesh);
  body->SetName(u"Body");
  body->SetGeometryData(bodyData.Get());
  holder->AttachChild(body.Get());
  auto* skin = new CBoneSkinControl;
  ASSERT_EQ(body->AddControl(skin), QV_OK);
  skin->AddBone(w.H[u"QV_R_Foot"], CMatrix4<float>(), CMatrix4<float>());
  // The single vertex follows bone 0, the right foot, with full weight, so its world position
  // depends on that bone alone.
  skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}});

  ASSERT_EQ(SetFootFloorContact(w.H.Character.Get(), true, true), QV_OK);
  // The skinned position is filled in while measuring. The expected sizes are taken from it, so
  // they hold wherever the rest pose puts the vertex.
  ASSERT_EQ(body->WorldXYZ.size(), 1u);
  const CVector3<float> v = body->WorldXYZ[0];
  const CVector3<float> a = w.H[u"QV_R_Foot"]->WorldMatrix.GetTranslation();
  EXPECT_NEAR(a.y, 0.0f, 1e-4f) << "measured in the rest pose";
  // Each size is the distance between ankle and vertex along one axis: z for the height, y for the
  // back, x for the inner side.
  EXPECT_NEAR(w.Man().GetProperty(PT_FootBottomToAnkle), std::fabs(a.z - v.z), 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootBackToAnkle), std::fabs(v.y - a.y), 1e-4f);
  EXPECT_NEAR(w.Man().GetProperty(PT_FootInToAnkle), std::fabs(v.x - a.x), 1e-4f);
  // With an empty bound this size would be 0, since the ankle's y is 0 at rest. A value above 1
  // shows that the body vertex was counted.
  EXPECT_GT(w.Man().GetProperty(PT_FootBackToAnkle), 1.0f) << "the body vertex spans the bound";
}

}  // namespace
