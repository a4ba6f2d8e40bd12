// The constraint family: the base block after the spatial record and each
// kind's block after it, in current and older streams (the older single
// limit types and the rope's Active byte), the target through loads,
// clones, copies and relinking, the kinds' copies, the rope's unsaved line
// nodes, and the descriptions.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <limits>

#include "PhysicsTestSupport.h"
#include "SceneFixtures.h"
#include "qv/object/ClassCreator.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace physics_test;

// A physics body holding the constraints, added to the root, which is
// saved and read back into `in`; answers the loaded body (null when any
// step fails) and, when asked, the loaded root.
CPhysicsBody* BodyThroughStream(CNode* root, std::vector<CPointer<CBase>> constraints, CStream& in,
                                CNode** loadedRoot = nullptr) {
  CPointer<CPhysicsBody> body(new CPhysicsBody);
  // The body's whole list is replaced, and the order given is the order in which callers look the
  // constraints up with GetData.
  body->ConstraintList = std::move(constraints);
  if (Failed(root->AddControl(body.Get()))) return nullptr;
  CNode* back = ThroughStream(root, in);
  // Written once the body was added, and possibly null. If adding the body fails, the caller's
  // pointer is left untouched.
  if (loadedRoot != nullptr) *loadedRoot = back;
  // The answer is a plain pointer to an object loaded through the stream, so callers keep the
  // stream alive for as long as they use it.
  return back != nullptr ? ObjectCast<CPhysicsBody>(back->GetControl()) : nullptr;
}

// The base block (class chunk 1.0 first in older streams).
B BaseBlock(bool older) {
  // Holds the target id, constraint type, collision byte and breaking threshold: 8+4+1+4, which is
  // 17 bytes. The size checks in the tests rely on that sum.
  B b;
  if (older) b.U32(1).U32(0);
  b.U64(0).I32(RCT_None).U8(0).U32(0x7F7FFFFFu);
  return b;
}

TEST(BaseConstraint, SavesItsBlockAndLoadsBothLayouts) {
  CPointer<CBaseConstraint> c(new CBaseConstraint);
  CPointer<CNode> target(new CNode);
  // Calling the spatial class's Save directly gives the bytes in front of the block. Their length
  // tells Tail where the constraint's own bytes begin.
  const Bytes base = Captured([&](CIoStream& s) { return c->CSpatial::Save(s, nullptr); });
  EXPECT_EQ(Tail(qvtest::SaveBytes(*c), base.size()), B().U64(0).I32(RCT_None).U8(0).U32(0x7F7FFFFFu).v);
  c->SetConstraintTarget(target.Get());
  c->ConstraintType = RCT_Rope;
  c->ConstraintCollision = true;
  c->BreakingThreshold = 2.5f;
  const Bytes saved = qvtest::SaveBytes(*c);
  // The target is stored as its id, not as an embedded object.
  EXPECT_EQ(Tail(saved, base.size()), B().U64(target->GetNorqID()).I32(RCT_Rope).U8(1).F32(2.5f).v);
  EXPECT_EQ(c->GetDiskSize(), base.size() + 17u);

  CPointer<CBaseConstraint> back(new CBaseConstraint);
  // Loading the spatial part alone shows how many entries it queues for itself. The full record
  // must queue exactly one more, the target id.
  const std::size_t spatialQueued = LoadRecord(*CPointer<CBaseConstraint>(new CBaseConstraint), 306, base).queued;
  Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  // Reaching the end matters as much as the result: a reader that leaves bytes behind would put
  // the next object in the stream out of step.
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(l.queued, spatialQueued + 1);
  EXPECT_EQ(back->ConstraintType, RCT_Rope);
  EXPECT_TRUE(back->ConstraintCollision);
  EXPECT_EQ(back->BreakingThreshold, 2.5f);
  EXPECT_EQ(back->GetConstraintTarget(), nullptr);  // bound by the resolve step

  // Older streams carry the class chunk before the block; a collision byte
  // other than 1 reads as set.
  const B older = OlderSpatialRecord();
  const std::size_t olderQueued = LoadRecord(*CPointer<CBaseConstraint>(new CBaseConstraint), 301, older.v).queued;
  // Minor 0 is the accepted older layout. Minor 1 has the same bytes after it and is refused for
  // its number alone.
  for (std::int32_t minor : {0, 1}) {
    SCOPED_TRACE(minor);
    B record = older;
    // The id 7 belongs to no object in this test; it is there to be queued. The collision byte 5
    // has to read as true.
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
  // The anchor hangs below the root so that it is saved too; the loaded target is then found as
  // child 0.
  ASSERT_EQ(root->AttachChild(anchor.Get()), QV_OK);
  CPointer<CBaseConstraint> c(new CBaseConstraint);
  c->ConstraintType = RCT_Rope;
  c->SetConstraintTarget(anchor.Get());

  CStream in;
  CNode* back = nullptr;
  CPhysicsBody* b = BodyThroughStream(root.Get(), {CPointer<CBase>(c.Get())}, in, &back);
  ASSERT_NE(b, nullptr);
  auto* rope = ObjectCast<CBaseConstraint>(b->GetData(0));
  ASSERT_NE(rope, nullptr);
  EXPECT_EQ(rope->ConstraintType, RCT_Rope);
  ASSERT_NE(rope->GetConstraintTarget(), nullptr);
  EXPECT_EQ(rope->GetConstraintTarget()->NameRef(), u"Anchor");
  // Comparing with the loaded child rules out that the constraint still points at the original
  // anchor, which has the same name.
  EXPECT_EQ(rope->GetConstraintTarget(), back->GetChild(0));

  // A clone keeps the target; the copy refuses another class after the
  // spatial part; relinking finds the target again by name.
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  // The clone was made without a map, so it shares the original target and the target is not
  // cloned.
  EXPECT_EQ(ObjectCast<CBaseConstraint>(clone.Get())->GetConstraintTarget(), anchor.Get());
  std::vector<CPointer<CBase>> replaced;
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(c->CopyTo(node.Get(), replaced), QV_E_BAD_DATA);
  // Until here the constraint points at the anchor in the original tree. Relinking against the
  // loaded root moves it to the node of the same name there.
  ASSERT_EQ(c->RelinkByName(back), QV_OK);
  EXPECT_EQ(c->GetConstraintTarget(), back->GetChild(0));
  // A null root is an argument error, not a request to clear the target.
  EXPECT_EQ(c->RelinkByName(nullptr), QV_E_INVALID_ARG);
  EXPECT_TRUE(c->HasCustomData());

  Names names;
  c->DescribeMembers(names);
  // The strings are compared as the description reports them, spelling and spacing included.
  EXPECT_TRUE(names.InOrder({u"group CBaseConstraint Member", u"object Constraint Target",
                             u"Constraint Type 8 RCT_Rope", u"Constraint Collisiion", u"Breaking Threshold",
                             u"group CSpatial Member"}));
}

// One row per kind: its creator's defaults as stored after the base block,
// another block that loads and saves back byte for byte, a check of what
// that block set, and the memory the kind adds.
struct KindRow {
  const char* name;
  Bytes defaults;
  Bytes custom;
  std::function<void(CBaseConstraint&)> check;
  // Counted on top of the base constraint. For most kinds it is the size of the stored fields
  // rounded up to a multiple of eight: 36 becomes 40 and 86 becomes 88. The rope stores 34 bytes
  // yet adds 72, since it also has members that are not saved.
  std::uint64_t memory;
};

// The custom blocks count upwards so that each float has its own value. A check of one late member
// then also proves that the fields before it were read in the right number and order.
std::vector<KindRow> KindRows() {
  B zeros3;
  zeros3.Floats({0, 0, 0});
  return {
      {"CPointPointConstraint", B().I32(1).I32(1).I32(1).Append(zeros3).Append(zeros3).v,
       B().I32(2).I32(3).I32(0).Floats({1, 2, 3, 4, 5, 6}).v,
       [](CBaseConstraint& c) {
         // The cast is unchecked and relies on the name in the same row, because Create builds the
         // object from that name. The types 2, 3, 0 go to X, Y and Z, and the sixth float is the
         // upper limit's z.
         auto& k = static_cast<CPointPointConstraint&>(c);
         EXPECT_EQ(k.LimitTypeY, RCLT_FREE);
         EXPECT_EQ(k.UpperAngleLimit.z, 6.0f);
       },
       40},
      {"CHingeConstraint", B().I32(1).I32(0).F32(0).F32(0).v, B().I32(3).I32(5).F32(-1).F32(1).v,
       [](CBaseConstraint& c) {
         // The first int, 3, is the limit type and the second, 5, the axis.
         auto& k = static_cast<CHingeConstraint&>(c);
         EXPECT_EQ(k.LimitAxisType, AT_NZ);
         EXPECT_EQ(k.LowerAngleLimit, -1.0f);
       },
       16},
      {"CSlideConstraint", B().F32(0).F32(0).v, B().F32(-2).F32(2).v,
       [](CBaseConstraint& c) { EXPECT_EQ(static_cast<CSlideConstraint&>(c).UpperLimit, 2.0f); }, 8},
      {"CGenericConstraint",
       B().I32(1).I32(1).I32(1).I32(1).I32(1).I32(1).Append(zeros3).Append(zeros3).Append(zeros3).Append(zeros3).v,
       B().I32(0).I32(1).I32(2).I32(3).I32(2).I32(1).Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).v,
       [](CBaseConstraint& c) {
         // The six types run TX, TY, TZ, RX, RY, RZ, so the fourth, 3, is RX. The floats go in
         // threes: lower linear, upper linear from 4, lower angle from 7, upper angle from 10.
         auto& k = static_cast<CGenericConstraint&>(c);
         EXPECT_EQ(k.LimitTypeRX, RCLT_FREE);
         EXPECT_EQ(k.UpperLinearLimit.x, 4.0f);
         EXPECT_EQ(k.LowerAngleLimit.y, 8.0f);
       },
       72},
      {"CConeTwistConstraint", B().Floats({0, 0, 0}).v, B().Floats({0.5f, 0.25f, 2}).v,
       [](CBaseConstraint& c) { EXPECT_EQ(static_cast<CConeTwistConstraint&>(c).TwistAngle, 2.0f); }, 16},
      {"CSpringConstraint",
       B().F32(100).F32(1).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).Floats({0, 0, 0, 0, 0, 0}).Append(zeros3)
           .Append(zeros3).Append(zeros3).Append(zeros3).v,
       B().F32(50).F32(2).U8(1).U8(0).U8(1).U8(0).U8(0).U8(1).Floats({1, 2, 3, 4, 5, 6})
           .Floats({7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}).v,
       [](CBaseConstraint& c) {
         // The six flags are X, Y, Z and then the three axis flags, set to 1, 0, 1, 0, 0, 1. Six
         // rest points follow, the fifth for the Y axis, and then four limit vectors that end with
         // 18.
         auto& k = static_cast<CSpringConstraint&>(c);
         EXPECT_TRUE(k.ZState);
         EXPECT_FALSE(k.XAxisState);
         EXPECT_TRUE(k.ZAxisState);
         EXPECT_EQ(k.YAxisRestPoint, 5.0f);
         EXPECT_EQ(k.UpperAngleLimit.z, 18.0f);
       },
       88},
      {"CRopeConstraint", B().U32(10).F32(0.1f).Floats({0, 0, 0}).F32(1).F32(0).U32(4).U8(1).U8(1).v,
       B().U32(12).F32(2).Floats({1, 0.5f, 0}).F32(0.5f).F32(0.25f).U32(8).U8(0).U8(1).v,
       [](CBaseConstraint& c) {
         // The two flags at the end differ, so swapping them would be noticed.
         auto& k = static_cast<CRopeConstraint&>(c);
         EXPECT_EQ(k.Segments, 12u);
         EXPECT_EQ(k.Color.y, 0.5f);
         EXPECT_EQ(k.Iterations, 8u);
         EXPECT_FALSE(k.RigidSoftCollision);
         EXPECT_TRUE(k.SoftSoftCollision);
       },
       72},
  };
}

CPointer<CBaseConstraint> Create(const char* name) {
  // Runs on each call, so a test needs no set-up of its own and registration has to stand being
  // repeated.
  RegisterPhysicsClasses();
  CPointer<CBase> made;
  ClassCreator creator = FindClassCreator(name);
  EXPECT_NE(creator, nullptr) << name;
  // An unknown name or a failing creator gives a null pointer, which callers must test before use.
  if (creator == nullptr || Failed(creator(made))) return CPointer<CBaseConstraint>();
  // The returned pointer takes hold of the object before the local one lets go, so the object
  // survives the return. An object of another family comes back as null.
  return CPointer<CBaseConstraint>(ObjectCast<CBaseConstraint>(made.Get()));
}

// Each kind goes through the same steps: defaults as saved, a changed block loaded and saved
// again, the older layout, a version that is too new, and a record cut short. A new kind needs
// just a row in the table.
TEST(ConstraintKinds, StoreTheirBlockAfterTheBaseBlock) {
  for (const KindRow& row : KindRows()) {
    SCOPED_TRACE(row.name);
    CPointer<CBaseConstraint> c = Create(row.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string_view(c->GetRtti().Name), std::string_view(row.name));
    EXPECT_EQ(c->ConstraintType, RCT_None);  // no creator sets a type
    const Bytes spatial = Captured([&](CIoStream& s) { return c->CSpatial::Save(s, nullptr); });
    const Bytes saved = qvtest::SaveBytes(*c);
    EXPECT_EQ(Tail(saved, spatial.size()), B().Append(BaseBlock(false)).Append(row.defaults).v);
    EXPECT_EQ(c->GetDiskSize(), spatial.size() + 17 + row.defaults.size());
    CPointer<CBaseConstraint> base(new CBaseConstraint);
    EXPECT_EQ(c->GetMemorySize(), base->GetMemorySize() + row.memory);

    // The current form reads the block as saved, whatever class version
    // the stream records; a collision byte of 2 reads as set.
    B custom;
    // Reuses the spatial bytes of this very object and replaces all that follows them.
    custom.Append(Bytes(saved.begin(), saved.begin() + std::ptrdiff_t(spatial.size())));
    custom.U64(0).I32(RCT_Rope).U8(2).F32(9.0f).Append(row.custom);
    CPointer<CBaseConstraint> back = Create(row.name);
    const Loaded l = LoadRecord(*back, 306, custom.v, {{&back->GetRtti(), 100}});
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_TRUE(back->ConstraintCollision);
    row.check(*back);
    const Bytes again = qvtest::SaveBytes(*back);
    // Byte for byte the same as the input apart from the collision byte, which went in as 2 and is
    // written as 1.
    EXPECT_EQ(Tail(again, spatial.size()), B().U64(0).I32(RCT_Rope).U8(1).F32(9.0f).Append(row.custom).v);

    // Older streams: the kind's chunk before its block; a newer stored
    // version than the class's is refused.
    B older = OlderSpatialRecord();
    // The class's own minor version is the highest one the older layout may carry; the next number
    // up, tried below, must be refused.
    older.Append(BaseBlock(true)).U32(1).U32(back->GetRtti().MinorVersion).Append(row.custom);
    CPointer<CBaseConstraint> legacy = Create(row.name);
    const Loaded ol = LoadRecord(*legacy, 301, older.v);
    ASSERT_EQ(ol.result, QV_OK);
    EXPECT_TRUE(ol.atEnd);
    row.check(*legacy);
    B newer = OlderSpatialRecord();
    newer.Append(BaseBlock(true)).U32(1).U32(back->GetRtti().MinorVersion + 1).Append(row.custom);
    EXPECT_EQ(LoadRecord(*Create(row.name), 301, newer.v).result, QV_E_TOO_NEW);

    // A short block fails with the stream's answer.
    Bytes cut = custom.v;
    // The missing byte belongs to the kind's last field, so everything before it reads well and
    // the failure must still reach the caller.
    cut.pop_back();
    EXPECT_TRUE(Failed(LoadRecord(*Create(row.name), 306, cut).result));
  }
}

TEST(ConstraintKinds, OlderClassOneRecordsHoldOneLimitTypeAndTheRopesActiveFlag) {
  const B older = OlderSpatialRecord();
  {
    B r = older;
    // Version 1.0 has one limit type where the current block has three, so the single value must
    // be spread over X, Y and Z. If three ints were read, two of the floats would be lost to them.
    r.Append(BaseBlock(true)).U32(1).U32(0).I32(RCLT_LOCKED).Floats({1, 2, 3, 4, 5, 6});
    CPointer<CPointPointConstraint> c(new CPointPointConstraint);
    const Loaded l = LoadRecord(*c, 301, r.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(c->LimitTypeX, RCLT_LOCKED);
    EXPECT_EQ(c->LimitTypeY, RCLT_LOCKED);
    EXPECT_EQ(c->LimitTypeZ, RCLT_LOCKED);
    EXPECT_EQ(c->UpperAngleLimit.z, 6.0f);
  }
  {
    B r = older;
    // The same rule with six types: one stored value fills the linear and the angular ones alike.
    r.Append(BaseBlock(true)).U32(1).U32(0).I32(RCLT_FREE).Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    CPointer<CGenericConstraint> c(new CGenericConstraint);
    const Loaded l = LoadRecord(*c, 301, r.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    for (std::int32_t t : {c->LimitTypeTX, c->LimitTypeTY, c->LimitTypeTZ, c->LimitTypeRX, c->LimitTypeRY,
                           c->LimitTypeRZ})
      EXPECT_EQ(t, RCLT_FREE);
    EXPECT_EQ(c->UpperAngleLimit.z, 12.0f);
  }
  // The values 0 and 3 show that the byte is read as a flag, where anything other than zero means
  // active.
  for (std::uint8_t activeByte : {0, 3}) {
    SCOPED_TRACE(int(activeByte));
    B r = older;
    r.Append(BaseBlock(true)).U32(1).U32(0).U32(5).F32(1).Floats({0, 0, 0}).F32(1).F32(0).U32(4);
    // The active byte stands in front of the two collision flags. A reader that missed it would
    // shift both flags by one and leave a byte unread, which the end check reports.
    r.U8(activeByte).U8(0).U8(1);
    CPointer<CRopeConstraint> c(new CRopeConstraint);
    const Loaded l = LoadRecord(*c, 301, r.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(c->IsActive(), activeByte != 0);
    EXPECT_FALSE(c->RigidSoftCollision);
    EXPECT_TRUE(c->SoftSoftCollision);
  }
}

TEST(ConstraintKinds, CopyWithinTheirKindAndKeepTheRopesLineNodesOutOfTheStream) {
  CPointer<CHingeConstraint> hinge(new CHingeConstraint);
  CPointer<CNode> target(new CNode);
  hinge->SetName(u"Elbow");
  hinge->SetConstraintTarget(target.Get());
  hinge->ConstraintType = RCT_Hinge;
  hinge->LimitAxisType = AT_Y;
  hinge->UpperAngleLimit = 1.5f;
  std::vector<CPointer<CBase>> replaced;

  // Into another kind: the spatial and base members, then the refusal.
  CPointer<CSlideConstraint> slide(new CSlideConstraint);
  // A value of the slide's own, which the refused copy must not disturb.
  slide->UpperLimit = 7.0f;
  // The refusal does not undo anything: name, type and target have already gone over when the
  // kinds turn out to differ. A caller that gets this error holds a partly changed target.
  EXPECT_EQ(hinge->CopyTo(slide.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(slide->NameRef(), u"Elbow");
  EXPECT_EQ(slide->ConstraintType, RCT_Hinge);
  EXPECT_EQ(slide->GetConstraintTarget(), target.Get());
  EXPECT_EQ(slide->UpperLimit, 7.0f);

  CPointer<CHingeConstraint> other(new CHingeConstraint);
  ASSERT_EQ(hinge->CopyTo(other.Get(), replaced), QV_OK);
  EXPECT_EQ(other->LimitAxisType, AT_Y);
  EXPECT_EQ(other->UpperAngleLimit, 1.5f);
  CPointer<CBase> clone;
  ASSERT_EQ(hinge->Clone(clone), QV_OK);
  auto* h = ObjectCast<CHingeConstraint>(clone.Get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->UpperAngleLimit, 1.5f);
  EXPECT_EQ(h->GetConstraintTarget(), target.Get());

  // The rope's line nodes go with copies and clones, not into the stream.
  CPointer<CRopeConstraint> rope(new CRopeConstraint);
  rope->LineNodes = {CVector3<float>(1, 2, 3), CVector3<float>(4, 5, 6)};
  CPointer<CRopeConstraint> bare(new CRopeConstraint);
  // Two nodes of three floats are 2 x 12, so 24 bytes more.
  EXPECT_EQ(rope->GetMemorySize(), bare->GetMemorySize() + 24);
  // The pointer is used again and lets go of the hinge's clone, so h must not be used from here
  // on.
  ASSERT_EQ(rope->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CRopeConstraint>(clone.Get())->LineNodes, rope->LineNodes);
  CPointer<CRopeConstraint> into(new CRopeConstraint);
  ASSERT_EQ(rope->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->LineNodes, rope->LineNodes);
  // Copying from a rope without nodes empties the list, so a copy replaces the nodes and does not
  // append to them.
  ASSERT_EQ(bare->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_TRUE(into->LineNodes.empty());
  EXPECT_EQ(rope->GetDiskSize(), bare->GetDiskSize());
  CPointer<CRopeConstraint> back(new CRopeConstraint);
  // One node is put in beforehand so that both a load that clears the list and one that fills it
  // from the saved rope's two nodes would change the count.
  back->LineNodes = {CVector3<float>(9, 9, 9)};
  ASSERT_EQ(LoadRecord(*back, 306, qvtest::SaveBytes(*rope)).result, QV_OK);
  EXPECT_EQ(back->LineNodes.size(), 1u);  // loading does not touch them
}

// Two kinds share one body, so this also checks that each reader stops where the next object
// starts and that the list keeps its order.
TEST(ConstraintKinds, ComeBackFromAStreamAndDescribeTheirGroupBeforeTheBase) {
  ResetUniqueIDs(970);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CSpringConstraint> spring(new CSpringConstraint);
  spring->ConstraintType = RCT_Spring;
  // One flag in the middle of the row of six, so a reading that is off by one position loses it.
  spring->YState = true;
  spring->UpperLinearLimit = CVector3<float>(1, 2, 3);
  CPointer<CRopeConstraint> rope(new CRopeConstraint);
  rope->ConstraintType = RCT_Rope;
  rope->Segments = 3;
  rope->LineNodes = {CVector3<float>(1, 1, 1)};

  CStream in;
  CPhysicsBody* b = BodyThroughStream(root.Get(), {CPointer<CBase>(spring.Get()), CPointer<CBase>(rope.Get())}, in);
  ASSERT_NE(b, nullptr);
  auto* s = ObjectCast<CSpringConstraint>(b->GetData(0));
  auto* r = ObjectCast<CRopeConstraint>(b->GetData(1));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(s->YState);
  EXPECT_EQ(s->UpperLinearLimit.z, 3.0f);
  EXPECT_EQ(r->Segments, 3u);
  // The saved rope had a node, while the loaded one is a new object that gets none from the
  // stream.
  EXPECT_TRUE(r->LineNodes.empty());

  Names springNames;
  spring->DescribeMembers(springNames);
  // A kind reports its own group first, then the base constraint's and last the spatial one, the
  // reverse of the order in which the blocks are stored.
  EXPECT_TRUE(springNames.InOrder({u"group CSpringConstraint Member", u"Stiffness", u"Damping", u"X  State",
                                   u"Z-Axis State", u"X Rest Point", u"Z-Axis Rest Point", u"Lower linear Limit",
                                   u"Upper linear Limit", u"Lower Angle Limit", u"Upper Angle Limit",
                                   u"group CBaseConstraint Member", u"group CSpatial Member"}));
  Names ropeNames;
  rope->DescribeMembers(ropeNames);
  EXPECT_TRUE(ropeNames.InOrder({u"group CRopeConstraint Member", u" Segment ", u"Mass", u"Color", u" Iteration ",
                                 u"RigidSoftCollision", u"SoftSoftCollision", u"list Line Nodes",
                                 u"Line Nodes (read-only)", u"group CBaseConstraint Member"}));
  Names hingeNames;
  // The temporary pointer keeps the constraint alive until the end of this statement; the names
  // recorded in hingeNames remain afterwards.
  CPointer<CHingeConstraint>(new CHingeConstraint)->DescribeMembers(hingeNames);
  EXPECT_TRUE(hingeNames.InOrder({u"group CHingeConstraint Member", u"Limit Type 4 RCLT_FREE",
                                  u"Limit Axis Type 7 TotalAxis", u"Lower Angle Limit"}));
}

}  // namespace
