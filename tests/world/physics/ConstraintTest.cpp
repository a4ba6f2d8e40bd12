// The constraint base: its block after the spatial record in current and
// older streams, its target through loads, clones, copies and relinking,
// and its description.
#include <gtest/gtest.h>

#include <limits>

#include "PhysicsTestSupport.h"
#include "SceneFixtures.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace physics_test;

TEST(BaseConstraint, SavesItsBlockAndLoadsBothLayouts) {
  CPointer<CBaseConstraint> c(new CBaseConstraint);
  CPointer<CNode> target(new CNode);
  const Bytes base = Captured([&](CIoStream& s) { return c->CSpatial::Save(s, nullptr); });
  EXPECT_EQ(Tail(qvtest::SaveBytes(*c), base.size()), B().U64(0).I32(RCT_None).U8(0).U32(0x7F7FFFFFu).v);
  c->SetConstraintTarget(target.Get());
  c->ConstraintType = RCT_Rope;
  c->ConstraintCollision = true;
  c->BreakingThreshold = 2.5f;
  const Bytes saved = qvtest::SaveBytes(*c);
  EXPECT_EQ(Tail(saved, base.size()), B().U64(target->GetNorqID()).I32(RCT_Rope).U8(1).F32(2.5f).v);
  EXPECT_EQ(c->GetDiskSize(), base.size() + 17u);

  CPointer<CBaseConstraint> back(new CBaseConstraint);
  const std::size_t spatialQueued = LoadRecord(*CPointer<CBaseConstraint>(new CBaseConstraint), 306, base).queued;
  Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(l.queued, spatialQueued + 1);
  EXPECT_EQ(back->ConstraintType, RCT_Rope);
  EXPECT_TRUE(back->ConstraintCollision);
  EXPECT_EQ(back->BreakingThreshold, 2.5f);
  EXPECT_EQ(back->GetConstraintTarget(), nullptr);  // bound by the resolve step

  // Older streams carry the class chunk before the block; a collision byte
  // other than 1 reads as set. The older spatial record: object, world
  // object and spatial 2.11 parts (identity basis, active, shown).
  B older;
  older.U32(2).U32(2).U64(41).Wide(u"C").U32(2).U32(2).U64(0).U64(0).U64(0);
  older.U32(2).U32(11).Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  older.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2).U64(0);
  const std::size_t olderQueued = LoadRecord(*CPointer<CBaseConstraint>(new CBaseConstraint), 301, older.v).queued;
  for (std::int32_t minor : {0, 1}) {
    SCOPED_TRACE(minor);
    B record = older;
    record.U32(1).U32(minor).U64(7).I32(RCT_Hinge).U8(5).F32(1.5f);
    CPointer<CBaseConstraint> legacy(new CBaseConstraint);
    l = LoadRecord(*legacy, 301, record.v);
    if (minor == 1) {
      EXPECT_EQ(l.result, QV_E_TOO_NEW);
      continue;
    }
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(l.queued, olderQueued + 1);
    EXPECT_EQ(legacy->ConstraintType, RCT_Hinge);
    EXPECT_TRUE(legacy->ConstraintCollision);
    EXPECT_EQ(legacy->BreakingThreshold, 1.5f);
  }
}

TEST(BaseConstraint, KeepsItsTargetThroughAStreamAndItsCopies) {
  ResetUniqueIDs(950);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> anchor = scene_test::MakeNode(u"Anchor");
  ASSERT_EQ(root->AttachChild(anchor.Get()), QV_OK);
  CPointer<CPhysicsBody> body(new CPhysicsBody);
  CPointer<CBaseConstraint> c(new CBaseConstraint);
  c->ConstraintType = RCT_Rope;
  c->SetConstraintTarget(anchor.Get());
  body->ConstraintList = {CPointer<CBase>(c.Get())};
  ASSERT_EQ(root->AddControl(body.Get()), QV_OK);

  CStream in;
  CNode* back = ThroughStream(root.Get(), in);
  ASSERT_NE(back, nullptr);
  auto* b = ObjectCast<CPhysicsBody>(back->GetControl());
  ASSERT_NE(b, nullptr);
  auto* rope = ObjectCast<CBaseConstraint>(b->GetData(0));
  ASSERT_NE(rope, nullptr);
  EXPECT_EQ(rope->ConstraintType, RCT_Rope);
  ASSERT_NE(rope->GetConstraintTarget(), nullptr);
  EXPECT_EQ(rope->GetConstraintTarget()->NameRef(), u"Anchor");
  EXPECT_EQ(rope->GetConstraintTarget(), back->GetChild(0));

  // A clone keeps the target; the copy refuses another class after the
  // spatial part; relinking finds the target again by name.
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CBaseConstraint>(clone.Get())->GetConstraintTarget(), anchor.Get());
  std::vector<CPointer<CBase>> replaced;
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(c->CopyTo(node.Get(), replaced), QV_E_BAD_DATA);
  ASSERT_EQ(c->RelinkByName(back), QV_OK);
  EXPECT_EQ(c->GetConstraintTarget(), back->GetChild(0));
  EXPECT_EQ(c->RelinkByName(nullptr), QV_E_INVALID_ARG);
  EXPECT_TRUE(c->HasCustomData());

  Names names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CBaseConstraint Member", u"object Constraint Target",
                             u"Constraint Type 8 RCT_Rope", u"Constraint Collisiion", u"Breaking Threshold",
                             u"group CSpatial Member"}));
}

}  // namespace
