// The physics body: its kinds and their text, its record in current and
// older streams (with the older inline rigid data), its copies and clones,
// and a round trip through a whole stream with everything it holds.
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "SceneFixtures.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/RigidData.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace physics_test;

// Checks the body by comparing raw bytes and object addresses. The record tests save a body, cut
// off the base control part and compare the rest with bytes built by hand, then feed such bytes to
// LoadRecord, which loads but does not resolve references and so reports how many ids are waiting.
// The last two tests start from Holdings, a body with one object of each held kind, and follow
// those objects through clones, copies and a stream whose references are resolved.
TEST(PhysicsBody, ShowsItsKindsAsText) {
  // Each name in the text is followed by a space, the last one too; no kinds at all give an empty
  // text.
  const struct {
    std::int32_t kinds;
    const char16_t* text;
  } cases[] = {
      {0, u""},
      {POT_RIGID | POT_SOFT, u"POT_RIGID POT_SOFT "},
      {POT_RAGDOLL, u"POT_RAGDOLL "},
      {15, u"POT_RIGID POT_SOFT POT_RAGDOLL POT_PARTIALSOFT "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    EXPECT_EQ(PhysicsObjectTypeText(c.kinds), c.text);
    CPointer<CPhysicsBody> body(new CPhysicsBody);
    body->ObjectType = c.kinds;
    Names names;
    body->DescribeMembers(names);
    EXPECT_TRUE(names.InOrder({u"group CPhysicsBody Member", u"Active", WString(u"Object Type=") + c.text,
                               u"group CControl Member"}));
  }
}

TEST(PhysicsBody, SavesItsRecordAfterTheControlPart) {
  CPointer<CPhysicsBody> body(new CPhysicsBody);
  // The qualified call skips the body's own override, so base holds the control part alone and its
  // length tells where the body's fields begin.
  const Bytes base = Captured([&](CIoStream& s) { return body->CControl::Save(s, nullptr); });
  EXPECT_EQ(Tail(qvtest::SaveBytes(*body), base.size()), B().U8(0).I32(0).U64(0).F32(0.04f).U32(0).U32(0).v);
  // The 25 bytes are 1 for the active flag, 4 for the kinds, 8 for the rigid data id, 4 for the
  // parameter and 4 for each of the two list counts.
  EXPECT_EQ(body->GetDiskSize(), base.size() + 25u);

  CPointer<CPhysicsRigidData> rigid(new CPhysicsRigidData);
  CPointer<CPhysicsSoftData> soft(new CPhysicsSoftData);
  CPointer<CNode> constraint(new CNode);
  body->BodyActive = true;
  body->ObjectType = POT_SOFT;
  body->RigidData = rigid.Get();
  body->BodyParameter = 0.5f;
  body->ConstraintList = {CPointer<CBase>(constraint.Get()), CPointer<CBase>()};
  body->SoftDataList = {CPointer<CPhysicsSoftDataBase>(soft.Get())};
  const std::uint64_t empty = CPhysicsBody().GetMemorySize();
  // Each list entry adds 8 bytes, the null one too: two constraints and one soft data make 24.
  // Setting the rigid data adds nothing.
  EXPECT_EQ(body->GetMemorySize(), empty + 24u);
  const Bytes own = B().U8(1)
                        .I32(POT_SOFT)
                        .U64(rigid->GetNorqID())
                        .F32(0.5f)
                        .U32(2)
                        .U64(constraint->GetNorqID())
                        .U64(0)
                        .U32(1)
                        .U64(soft->GetNorqID())
                        .v;
  const Bytes saved = qvtest::SaveBytes(*body);
  EXPECT_EQ(Tail(saved, base.size()), own);

  // Loading queues the rigid data, two constraints and the soft data.
  CPointer<CPhysicsBody> back(new CPhysicsBody);
  // These bytes stop after the control part, so the count covers only the ids which that part
  // queues. The load's result is not looked at here.
  const std::size_t baseQueued = LoadRecord(*CPointer<CPhysicsBody>(new CPhysicsBody), 306, base).queued;
  const Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  // The null constraint, saved as id 0, is queued like the others: 1 rigid, 2 constraints and 1
  // soft data.
  EXPECT_EQ(l.queued, baseQueued + 4);
  EXPECT_TRUE(back->BodyActive);
  EXPECT_EQ(back->ObjectType, POT_SOFT);
  EXPECT_EQ(back->BodyParameter, 0.5f);
  EXPECT_EQ(back->ConstraintList.size(), 2u);
  EXPECT_EQ(back->SoftDataList.size(), 1u);
}

TEST(PhysicsBody, LoadsOlderClassVersions) {
  const std::size_t baseQueued =
      LoadRecord(*CPointer<CPhysicsBody>(new CPhysicsBody), 301, control_test::OlderControlParts().v).queued;
  // After mass, rigid type, shape and axis come friction, elasticity, linear and angular damping,
  // 32 bytes in all. Each value differs from its neighbours, so a swapped pair shows up in the
  // checks below.
  auto inlineRigid = [] {
    return B().F32(2.0f).I32(RT_Kinematic).I32(ST_Cone).I32(AT_NX).Floats({0.25f, 0.75f, 0.125f, 0.375f});
  };
  struct Case {
    std::int32_t version;
    B own;
    // Records before 2.0 hold a plain number that loading turns into a flag: 0 becomes POT_RIGID,
    // 1 becomes POT_SOFT and 5 leaves 0. From 2.0 on the 9 is taken as it is.
    std::int32_t kinds;
    bool inlineData;
    float parameter;
    // Inline rigid data is built during the load and queues nothing, so only list ids count: 77
    // and 78 in the first case. In the last case it is the rigid id 76 and constraint 77.
    std::size_t queued;
  };
  const Case cases[] = {
      // 1.0: a byte and a value before the constraints, two values after them.
      {100, B().U8(1).I32(0).Append(inlineRigid()).U8(9).U32(9).U32(1).U64(77).U32(8).U32(8).U32(1).U64(78),
       POT_RIGID, true, 0.04f, 2},
      // 1.1: the older soft kind; no parameter yet.
      {101, B().U8(1).I32(1).Append(inlineRigid()).U32(0).U32(0), POT_SOFT, true, 0.04f, 0},
      // 1.2: an unknown older kind keeps the default; the parameter is stored.
      {102, B().U8(1).I32(5).Append(inlineRigid()).F32(0.5f).U32(0).U32(1).U64(78), 0, true, 0.5f, 1},
      // 2.0: the kind flags as they are, the rigid data by reference.
      {200, B().U8(1).I32(9).U64(76).F32(0.5f).U32(1).U64(77).U32(0), 9, false, 0.5f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CPointer<CPhysicsBody> body(new CPhysicsBody);
    // The version is split into two numbers in front of the body's own fields: 102 is written as 1
    // and 2.
    const Bytes bytes =
        B().Append(control_test::OlderControlParts().v).U32(c.version / 100).U32(c.version % 100).Append(c.own).v;
    const Loaded l = LoadRecord(*body, 301, bytes);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(l.queued, baseQueued + c.queued);
    EXPECT_TRUE(body->BodyActive);
    EXPECT_EQ(body->ObjectType, c.kinds);
    EXPECT_EQ(body->BodyParameter, c.parameter);
    auto* rigid = ObjectCast<CPhysicsRigidData>(body->RigidData.Get());
    if (!c.inlineData) {
      // Id 76 is still waiting for the resolve step, so the pointer is null although the load
      // succeeded.
      EXPECT_EQ(rigid, nullptr);
      continue;
    }
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(rigid->GetMass(), 2.0f);
    EXPECT_EQ(rigid->GetRigidType(), RT_Kinematic);
    EXPECT_EQ(rigid->CollisionShapeType, ST_Cone);
    EXPECT_EQ(rigid->CollisionShapeAxisType, AT_NX);
    EXPECT_EQ(rigid->Friction, 0.25f);
    EXPECT_EQ(rigid->Elasticity, 0.75f);
    EXPECT_EQ(rigid->GetLinearDamping(), 0.125f);
    EXPECT_EQ(rigid->GetAngularDamping(), 0.375f);
    EXPECT_TRUE(rigid->IsModified());
  }
  CPointer<CPhysicsBody> body(new CPhysicsBody);
  // Version 2.1 is followed by a single byte, far less than a record, so the refusal has to come
  // from the version and not from running out of data.
  EXPECT_EQ(LoadRecord(*body, 301, B().Append(control_test::OlderControlParts().v).U32(2).U32(1).U8(0).v).result,
            QV_E_TOO_NEW);
}

// The pointers next to the body keep every held object alive when a test clears or replaces the
// body's lists, so addresses can still be compared afterwards. The second constraint is null on
// purpose, to take an empty entry through each operation.
struct Holdings {
  CPointer<CPhysicsBody> body{new CPhysicsBody};
  CPointer<CPhysicsRigidData> rigid{new CPhysicsRigidData};
  CPointer<CNode> constraint{new CNode};
  CPointer<CPhysicsSoftData> soft{new CPhysicsSoftData};
  Holdings() {
    body->ObjectType = POT_SOFT;
    body->BodyParameter = 0.25f;
    body->RigidData = rigid.Get();
    body->ConstraintList = {CPointer<CBase>(constraint.Get()), CPointer<CBase>()};
    body->SoftDataList = {CPointer<CPhysicsSoftDataBase>(soft.Get())};
  }
};

TEST(PhysicsBody, GivesItsConstraintsAndCopiesAndClones) {
  Holdings h;
  EXPECT_EQ(h.body->GetData(0), h.constraint.Get());
  EXPECT_EQ(h.body->GetData(1), nullptr);
  EXPECT_EQ(h.body->GetData(2), nullptr);
  // The largest index must not wrap in the range check: adding 1 to it would give 0 and let it
  // through.
  EXPECT_EQ(h.body->GetData(~0ull), nullptr);

  // A clone shares the soft data only.
  CPointer<CBase> shallow;
  ASSERT_EQ(h.body->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CPhysicsBody>(shallow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->RigidData.Get(), nullptr);
  EXPECT_TRUE(s->ConstraintList.empty());
  ASSERT_EQ(s->SoftDataList.size(), 1u);
  EXPECT_EQ(s->SoftDataList[0].Get(), h.soft.Get());
  EXPECT_EQ(s->BodyParameter, 0.25f);
  EXPECT_EQ(s->ObjectType, POT_SOFT);

  // Through a map everything held is cloned; null entries stay null.
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(h.body->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CPhysicsBody>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->RigidData.Get(), nullptr);
  EXPECT_NE(d->RigidData.Get(), h.rigid.Get());
  ASSERT_EQ(d->ConstraintList.size(), 2u);
  EXPECT_NE(d->ConstraintList[0].Get(), h.constraint.Get());
  EXPECT_NE(ObjectCast<CNode>(d->ConstraintList[0].Get()), nullptr);
  EXPECT_EQ(d->ConstraintList[1].Get(), nullptr);
  ASSERT_EQ(d->SoftDataList.size(), 1u);
  EXPECT_NE(d->SoftDataList[0].Get(), h.soft.Get());

  // Copying shares the holdings, hands back the target's and keeps its parameter.
  Holdings other;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(h.body->CopyTo(other.body.Get(), replaced), QV_OK);
  EXPECT_EQ(other.body->RigidData.Get(), h.rigid.Get());
  EXPECT_EQ(other.body->ConstraintList, h.body->ConstraintList);
  EXPECT_EQ(other.body->SoftDataList, h.body->SoftDataList);
  EXPECT_EQ(other.body->BodyParameter, 0.25f);
  // Both bodies start with 0.25, so the target needs a value of its own before a second copy can
  // show that the parameter is left alone.
  other.body->BodyParameter = 1.0f;
  ASSERT_EQ(h.body->CopyTo(other.body.Get(), replaced), QV_OK);
  EXPECT_EQ(other.body->BodyParameter, 1.0f);
  std::vector<CBase*> handed;
  for (const auto& p : replaced) handed.push_back(p.Get());
  // Each copy hands back four entries, the rigid data, two constraints with the null one included,
  // and the soft data, and appends them to the same vector. The first four are the target's own
  // holdings, in that order.
  EXPECT_EQ(handed.size(), 8u);
  EXPECT_EQ(handed[0], other.rigid.Get());
  EXPECT_EQ(handed[1], other.constraint.Get());
  EXPECT_EQ(handed[3], other.soft.Get());
  CPointer<CPhysicsSoftClipControl> foreign(new CPhysicsSoftClipControl);
  EXPECT_EQ(h.body->CopyTo(foreign.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(h.body->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(h.body->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // The walks reach every holding; any entry, even a null one, is held data.
  EXPECT_TRUE(h.body->MarkByIdSet({h.soft->GetNorqID()}));
  // The set holds only the soft data's id, so the mark on the body comes from the walk into its
  // soft list.
  EXPECT_TRUE(h.body->IsMarked());
  std::vector<CBase*> found;
  ObjectFilter rigidOnly;
  rigidOnly.Rtti = &rtti::CPhysicsRigidData;
  h.body->CollectObjects(found, rigidOnly);
  EXPECT_EQ(found, std::vector<CBase*>{h.rigid.Get()});
  CPointer<CPhysicsBody> nulls(new CPhysicsBody);
  EXPECT_FALSE(nulls->HasCustomData());
  nulls->SoftDataList.resize(1);
  EXPECT_TRUE(nulls->HasCustomData());
}

TEST(PhysicsBody, ComesBackFromAStreamWithWhatItHolds) {
  ResetUniqueIDs(900);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(scene_test::MakeCube(false).Get());
  ASSERT_EQ(root->AttachChild(mesh.Get()), QV_OK);
  Holdings h;
  h.body->BodyActive = true;
  h.body->ConstraintList.clear();
  h.soft->SetTriMesh(mesh.Get());
  h.soft->FixedData.resize(1);
  // This closes a loop: the root holds the body, the body the soft data, and the soft data points
  // back at the root. Loading must tie it to the one loaded root, not to a second copy.
  h.soft->FixedData[0].Anchor = root.Get();
  h.rigid->SetMass(4.0f);
  ASSERT_EQ(root->AddControl(h.body.Get()), QV_OK);

  Bytes first;
  CStream in;
  CNode* back = ThroughStream(root.Get(), in, &first);
  ASSERT_NE(back, nullptr);
  auto* body = ObjectCast<CPhysicsBody>(back->GetControl());
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->BodyActive);
  auto* rigid = ObjectCast<CPhysicsRigidData>(body->RigidData.Get());
  ASSERT_NE(rigid, nullptr);
  EXPECT_EQ(rigid->GetMass(), 4.0f);
  ASSERT_EQ(body->SoftDataList.size(), 1u);
  auto* soft = ObjectCast<CPhysicsSoftData>(body->SoftDataList[0].Get());
  ASSERT_NE(soft, nullptr);
  ASSERT_NE(soft->GetTriMesh(), nullptr);
  EXPECT_EQ(soft->GetTriMesh()->GetParent(), back);
  ASSERT_EQ(soft->FixedData.size(), 1u);
  EXPECT_EQ(soft->FixedData[0].Anchor.Get(), back);
  // Saving the loaded tree again must give as many bytes as the first time, so loading has neither
  // dropped nor doubled a part of the record.
  EXPECT_EQ(scene_test::SaveRoot(back).size(), first.size());
}

}  // namespace
