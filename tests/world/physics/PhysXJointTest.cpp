// The PhysX-model joint family: the base record after the spatial record
// and each kind's record after it, in every stored class version and both
// stream forms, the joined objects through a stream, clones, copies and
// relinking, and the descriptions with their nesting.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string_view>

#include "PhysicsTestSupport.h"
#include "SceneFixtures.h"
#include "qv/object/ClassCreator.h"
#include "qv/physics/PhysXConstraint.h"
#include "qv/physics/PhysicsData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace physics_test;

// Stands in the default records wherever a force has no limit set, in the hinge's drive and in the
// six generic drives.
constexpr float kMax = std::numeric_limits<float>::max();
const B kIdentity = B().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

// The base record with the creator's defaults; the older forms leave out
// the breakable byte (and, in older streams, put the class chunk first).
Bytes BaseRecord(bool breakableByte, bool olderChunk = false) {
  // The current form takes 167 bytes: 16 for the two joined ids, 128 for the two poses, 4 for the
  // type, 1 for the breakable byte, 16 for four floats and 2 for the closing switches.
  B b;
  if (olderChunk) b.U32(1).U32(1);
  b.U64(0).U64(0).Append(kIdentity).Append(kIdentity).I32(RCT_None);
  if (breakableByte) b.U8(0);
  b.F32(10000).F32(10000).F32(-1).F32(-1).U8(0).U8(0);
  return b.v;
}

CPointer<CPhysXBaseConstraint> Create(const char* name) {
  // Registration comes first because creators are looked up by class name. Each call repeats it,
  // so registering twice has to be harmless.
  RegisterPhysicsClasses();
  CPointer<CBase> made;
  ClassCreator creator = FindClassCreator(name);
  // ASSERT macros cannot be used in a function that returns a value, so this records the failure
  // and the next line returns an empty pointer. An object of another class also ends up empty,
  // through the cast.
  EXPECT_NE(creator, nullptr) << name;
  if (creator == nullptr || Failed(creator(made))) return CPointer<CPhysXBaseConstraint>();
  return CPointer<CPhysXBaseConstraint>(ObjectCast<CPhysXBaseConstraint>(made.Get()));
}

// One row per kind: the creator's defaults after the base record, another
// record that loads and saves back byte for byte, the older form of that
// record (the switches of the current form left out), what the custom
// record sets, and what the older one leaves at its default.
struct JointRow {
  const char* name;
  Bytes defaults;
  Bytes custom;
  Bytes older;
  // Receives true for a record from an older stream. The custom records set each switch, so a
  // switch that the older form leaves out is expected to be false there and true otherwise.
  std::function<void(CPhysXBaseConstraint&, bool older)> check;
};

// Six drives take 78 bytes, stored member by member and not drive by drive: six stiffness and
// damping pairs, then six force limits, then six mode bytes. In the custom form drive 3 gets 3, 13
// and 23, and drive 4 alone has its mode set.
Bytes Drives(bool defaults) {
  B b;
  for (int i = 0; i < 6; ++i) b.F32(defaults ? 0.0f : float(i)).F32(defaults ? 0.0f : float(10 + i));
  for (int i = 0; i < 6; ++i) b.F32(defaults ? kMax : float(20 + i));
  for (int i = 0; i < 6; ++i) b.U8(!defaults && i == 4 ? 1 : 0);
  return b.v;
}

std::vector<JointRow> JointRows() {
  // Restitution, bounce threshold, contact distance, stiffness and damping, in the order that the
  // point, hinge and slide joints store them.
  const Bytes common = B().F32(0.3f).F32(0.5f).F32(0.01f).F32(1000000).F32(1000).v;
  // The part before the drives takes 156 bytes: six limit types and 33 floats. With 78 for the
  // drives and two switches, the generic joint's own record comes to 236.
  const Bytes genericHead =
      B().I32(2).I32(2).I32(2).I32(2).I32(2).I32(2).F32(0.01f).F32(0).F32(1000000).F32(1000).F32(0.3f).F32(0.5f)
          .F32(0.01f).F32(0.01f).F32(-90).F32(90).F32(90).F32(90).F32(1000000).F32(1000).F32(1000000).F32(1000)
          .F32(0.3f).F32(0.5f).F32(0.3f).F32(0.5f).Floats({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})
          .v;
  // The numbers mostly rise by one from field to field, so a member read one place too early or
  // late gets a wrong value. The tenth float, for example, must arrive in AngleLimitX.Upper and
  // the twentieth in ConeBounce.BounceThreshold.
  const Bytes genericCustom =
      B().I32(0).I32(1).I32(2).I32(3).I32(3).I32(1).Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
          .Floats({15, 16, 17, 18, 19, 20}).Floats({1, 2, 3, 0, 0, 0.7071f, 0.7071f, 4, 5, 6, 7, 8, 9})
          .Append(Drives(false))
          .v;
  return {
      {"CPhysXPointPointConstraint", B().F32(90).F32(90).Append(common).U8(0).v,
       B().F32(45).F32(30).Floats({1, 2, 3, 4, 5}).U8(1).v, B().F32(45).F32(30).Floats({1, 2, 3, 4, 5}).v,
       [](CPhysXBaseConstraint& c, bool older) {
         // The cast is unchecked. It holds because the object passed in was created under this
         // row's own class name.
         auto& k = static_cast<CPhysXPointPointConstraint&>(c);
         EXPECT_EQ(k.ConeLimitAngleZ, 30.0f);
         EXPECT_EQ(k.Limit.Damping, 5.0f);
         EXPECT_EQ(k.IsSoftLimit, !older);
       }},
      {"CPhysXHingeConstraint",
       B().I32(RCLT_LIMITED).F32(-90).F32(90).Append(common).F32(0).F32(kMax).F32(1).U8(0).U8(0).U8(0).v,
       B().I32(RCLT_FREE).Floats({-10, 10, 1, 2, 3, 4, 5, 6, 7, 8}).U8(1).U8(1).U8(1).v,
       B().Floats({-10, 10, 1, 2, 3, 4, 5, 6, 7, 8}).U8(1).v,
       [](CPhysXBaseConstraint& c, bool older) {
         auto& k = static_cast<CPhysXHingeConstraint&>(c);
         // The older record has no limit type and just one of the three switches, DriveFreeSpin.
         // The type therefore stays at its default, while the free-spin check is the same for both
         // forms.
         EXPECT_EQ(k.LimitType, older ? RCLT_LIMITED : RCLT_FREE);
         EXPECT_EQ(k.LimitAngleLower, -10.0f);
         EXPECT_EQ(k.DriveGearRatio, 8.0f);
         EXPECT_TRUE(k.DriveFreeSpin);
         EXPECT_EQ(k.IsSoftLimit, !older);
         EXPECT_EQ(k.IsDriveActive, !older);
       }},
      {"CPhysXSlideConstraint", B().F32(-150).F32(150).Append(common).U8(0).v,
       B().F32(-1).F32(1).Floats({1, 2, 3, 4, 5}).U8(1).v, B().F32(-1).F32(1).Floats({1, 2, 3, 4, 5}).v,
       [](CPhysXBaseConstraint& c, bool older) {
         auto& k = static_cast<CPhysXSlideConstraint&>(c);
         EXPECT_EQ(k.LimitLinearUpper, 1.0f);
         EXPECT_EQ(k.IsSoftLimit, !older);
       }},
      {"CPhysXGenericConstraint", B().Append(genericHead).Append(Drives(true)).U8(0).U8(0).v,
       B().Append(genericCustom).U8(1).U8(1).v, genericCustom,
       [](CPhysXBaseConstraint& c, bool older) {
         auto& k = static_cast<CPhysXGenericConstraint&>(c);
         EXPECT_EQ(k.LimitTypeTZ, RCLT_LOCKED);
         EXPECT_EQ(k.LimitTypeRX, RCLT_FREE);
         EXPECT_EQ(k.AngleLimitX.Upper, 10.0f);
         EXPECT_EQ(k.ConeBounce.BounceThreshold, 20.0f);
         // The rotation is stored with w last: the defaults end its four floats in 1, and the
         // custom record ends them in 0.7071.
         EXPECT_EQ(k.DriveTargetRotation.w, 0.7071f);
         EXPECT_EQ(k.DriveGoalAngularVelocity.z, 9.0f);
         EXPECT_EQ(k.Drives[5].Spring.Damping, 15.0f);
         EXPECT_EQ(k.Drives[3].ForceLimit, 23.0f);
         EXPECT_TRUE(k.Drives[4].AccelerationMode);
         EXPECT_FALSE(k.Drives[5].AccelerationMode);
         EXPECT_EQ(k.IsSoftLimit, !older);
         EXPECT_EQ(k.IsDriveActive, !older);
       }},
      {"CPhysXDistanceConstraint", B().F32(0).F32(0).F32(-1).F32(0).F32(0).U8(0).v,
       B().Floats({1, 2, 3, 4, 5}).U8(1).v, B().Floats({1, 2, 3, 4, 5}).v,
       [](CPhysXBaseConstraint& c, bool older) {
         auto& k = static_cast<CPhysXDistanceConstraint&>(c);
         EXPECT_EQ(k.ErrorTolerance, 3.0f);
         EXPECT_EQ(k.IsSoftLimit, !older);
       }},
      {"CPhysXFixedConstraint", {}, {}, {}, [](CPhysXBaseConstraint&, bool) {}},
  };
}

TEST(PhysXJoints, StoreTheirRecordAfterTheBaseRecordInEveryForm) {
  // Bytes each kind adds after the base record, in the order of the rows. The hinge's 47 are a
  // 4-byte limit type, ten floats and three switches; the fixed joint adds none.
  const std::size_t sizes[] = {29, 47, 29, 236, 21, 0};
  const std::vector<JointRow> rows = JointRows();
  // A joint of the base class alone gives the lower bound for the memory size of each kind.
  CPointer<CPhysXBaseConstraint> plain = Create("CPhysXBaseConstraint");
  ASSERT_NE(plain, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JointRow& row = rows[i];
    SCOPED_TRACE(row.name);
    CPointer<CPhysXBaseConstraint> c = Create(row.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string_view(c->GetRtti().Name), std::string_view(row.name));
    // The spatial part is captured separately, because its length is what separates it from the
    // joint's own bytes in the saved record.
    const Bytes spatial = Captured([&](CIoStream& s) { return c->CSpatial::Save(s, nullptr); });
    const Bytes saved = qvtest::SaveBytes(*c);
    EXPECT_EQ(Tail(saved, spatial.size()), B().Append(BaseRecord(true)).Append(row.defaults).v);
    EXPECT_EQ(c->GetDiskSize(), spatial.size() + 167 + sizes[i]);
    EXPECT_GE(c->GetMemorySize(), plain->GetMemorySize());

    // A custom record saves back byte for byte; a breakable byte of 2
    // reads as set.
    const Bytes prefix(saved.begin(), saved.begin() + std::ptrdiff_t(spatial.size()));
    B base;
    // The four floats are the two breaking thresholds and the two projection tolerances, so the 4
    // must turn up as the angular tolerance.
    base.U64(0).U64(0).Append(kIdentity).Append(kIdentity).I32(RCT_Generic).U8(2).Floats({1, 2, 3, 4}).U8(1).U8(0);
    CPointer<CPhysXBaseConstraint> back = Create(row.name);
    Loaded l = LoadRecord(*back, 306, B().Append(prefix).Append(base.v).Append(row.custom).v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_TRUE(back->ConstraintBreakable);
    EXPECT_EQ(back->ProjectionAngularTolerance, 4.0f);
    EXPECT_TRUE(back->CollisionEnabled);
    row.check(*back, false);
    // The breakable byte lies at 148, after two ids, two poses and the type. It was read from 2
    // but is saved as 1, so the expected record is changed before the comparison.
    base.v[8 + 8 + 128 + 4] = 1;
    EXPECT_EQ(Tail(qvtest::SaveBytes(*back), spatial.size()), B().Append(base.v).Append(row.custom).v);

    // A base record of class 1.0 has no breakable byte.
    CPointer<CPhysXBaseConstraint> v100 = Create(row.name);
    // The version is lowered for the base class alone, and the kind's record keeps its current
    // form. This shows that the two classes are versioned separately.
    l = LoadRecord(*v100, 306, B().Append(prefix).Append(BaseRecord(false)).Append(row.custom).v,
                   {{&rtti::CPhysXBaseConstraint, 100}});
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_FALSE(v100->ConstraintBreakable);
    row.check(*v100, false);

    // Older streams: the base's chunk and record without the breakable
    // byte, the kind's chunk and its older record.
    B older = OlderSpatialRecord();
    // The kind's chunk gives the class's present minor version, yet its switches are missing. In
    // older streams it is the stream version that decides whether they are read.
    older.Append(BaseRecord(false, true)).U32(1).U32(c->GetRtti().MinorVersion).Append(row.older);
    CPointer<CPhysXBaseConstraint> legacy = Create(row.name);
    l = LoadRecord(*legacy, 301, older.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_FALSE(legacy->ConstraintBreakable);
    row.check(*legacy, true);

    // Dropping the last byte must make the load fail rather than fill in a value. The fixed joint
    // is left out because it has no bytes of its own, and the cut would fall in the base record.
    if (!row.custom.empty()) {
      Bytes cut = B().Append(prefix).Append(base.v).Append(row.custom).v;
      cut.pop_back();
      EXPECT_TRUE(Failed(LoadRecord(*Create(row.name), 306, cut).result));
    }
  }

  // A hinge of class 1.0 has no limit type.
  CPointer<CPhysXHingeConstraint> hinge(new CPhysXHingeConstraint);
  const Bytes saved = qvtest::SaveBytes(*hinge);
  Bytes v100 = saved;
  // The hinge's own part is the last 47 bytes and starts with the limit type, so removing the four
  // bytes from 47 to 43 before the end gives the form without it.
  v100.erase(v100.end() - 47, v100.end() - 43);
  const Loaded l = LoadRecord(*hinge, 306, v100, {{&rtti::CPhysXHingeConstraint, 100}});
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(hinge->LimitType, RCLT_LIMITED);
}

TEST(PhysXJoints, KeepTheirJoinedObjectsThroughAStreamClonesCopiesAndRelinking) {
  ResetUniqueIDs(1400);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> arm = scene_test::MakeNode(u"Arm"), hand = scene_test::MakeNode(u"Hand");
  // The order of attaching matters below: after loading, the arm is child 0, the hand child 1 and
  // the joint child 2.
  ASSERT_EQ(root->AttachChild(arm.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(hand.Get()), QV_OK);
  CPointer<CPhysXGenericConstraint> joint(new CPhysXGenericConstraint);
  joint->SetName(u"Wrist");
  joint->SetConstraintMajor(arm.Get());
  joint->SetConstraintMinor(hand.Get());
  joint->LocalPoseMinor.m[3][1] = 2.0f;
  joint->Drives[2].ForceLimit = 5.0f;
  joint->DriveTargetPosition.y = 3.0f;
  joint->IsDriveActive = true;
  EXPECT_TRUE(joint->HasCustomData());
  ASSERT_EQ(root->AttachChild(joint.Get()), QV_OK);

  CStream in;
  CNode* back = ThroughStream(root.Get(), in);
  ASSERT_NE(back, nullptr);
  auto* loaded = ObjectCast<CPhysXGenericConstraint>(back->GetChild(2));
  ASSERT_NE(loaded, nullptr);
  // The joined objects must be the loaded nodes, found again by their ids, and not the originals
  // that are still alive here.
  EXPECT_EQ(loaded->GetConstraintMajor(), back->GetChild(0));
  EXPECT_EQ(loaded->GetConstraintMinor(), back->GetChild(1));
  EXPECT_EQ(loaded->LocalPoseMinor.m[3][1], 2.0f);
  EXPECT_EQ(loaded->Drives[2].ForceLimit, 5.0f);

  // A clone points to the same objects and takes every member.
  CPointer<CBase> clone;
  ASSERT_EQ(joint->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysXGenericConstraint>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetConstraintMajor(), arm.Get());
  EXPECT_EQ(c->Drives[2].ForceLimit, 5.0f);
  EXPECT_EQ(c->DriveTargetPosition.y, 3.0f);
  EXPECT_TRUE(c->IsDriveActive);
  // The map names the arm only. The major reference moves to the new node, while the minor one,
  // which the map does not know, keeps pointing to the original hand.
  CloneMap map{{arm.Get(), back->GetChild(0)}};
  ASSERT_EQ(c->RemapReferences(map), QV_OK);
  EXPECT_EQ(c->GetConstraintMajor(), back->GetChild(0));
  EXPECT_EQ(c->GetConstraintMinor(), hand.Get());

  // Relinking finds a joined object by its exact name among nodes only.
  CPointer<CNode> other = scene_test::MakeNode(u"Other");
  // Two near misses: a node whose name differs only in case, and a data object that has the right
  // name but is not a node.
  CPointer<CNode> lower = scene_test::MakeNode(u"hand");
  CPointer<CPhysicsData> named(new CPhysicsData);
  named->SetName(u"Arm");
  ASSERT_EQ(other->AttachChild(lower.Get()), QV_OK);
  ASSERT_EQ(other->AddCustomData(named.Get()), QV_OK);
  ASSERT_EQ(c->RelinkByName(back), QV_OK);
  EXPECT_EQ(c->GetConstraintMinor(), back->GetChild(1));
  // Neither name is found under this root, and both references become null instead of keeping the
  // objects they had. A caller that relinks against the wrong root loses them.
  ASSERT_EQ(c->RelinkByName(other.Get()), QV_OK);
  EXPECT_EQ(c->GetConstraintMajor(), nullptr);
  EXPECT_EQ(c->GetConstraintMinor(), nullptr);
  EXPECT_EQ(c->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // Onto another kind: the spatial and base members, then the refusal.
  CPointer<CPhysXHingeConstraint> hinge(new CPhysXHingeConstraint);
  // Values in three layers, the name from the spatial part, the major object and threshold from
  // the base joint, and the limit type from the hinge, show how far a copy gets.
  hinge->SetName(u"Elbow");
  hinge->SetConstraintMajor(arm.Get());
  hinge->BreakingAngularThreshold = 7.0f;
  hinge->LimitType = RCLT_FREE;
  CPointer<CPhysXSlideConstraint> slide(new CPhysXSlideConstraint);
  std::vector<CPointer<CBase>> replaced;
  // The refusal does not undo anything: the slide has already taken the name, the joined object
  // and the threshold. A caller cannot assume the target is unchanged after a failed copy.
  EXPECT_EQ(hinge->CopyTo(slide.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(slide->NameRef(), u"Elbow");
  EXPECT_EQ(slide->GetConstraintMajor(), arm.Get());
  EXPECT_EQ(slide->BreakingAngularThreshold, 7.0f);
  CPointer<CPhysXHingeConstraint> same(new CPhysXHingeConstraint);
  ASSERT_EQ(hinge->CopyTo(same.Get(), replaced), QV_OK);
  EXPECT_EQ(same->LimitType, RCLT_FREE);
  CPointer<CPhysXFixedConstraint> fixed(new CPhysXFixedConstraint), fixedInto(new CPhysXFixedConstraint);
  // Two fixed joints copy without error although the kind has no members of its own beyond the
  // base.
  EXPECT_EQ(fixed->CopyTo(fixedInto.Get(), replaced), QV_OK);
  EXPECT_EQ(hinge->CopyTo(arm.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(hinge->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  // Joints own none of the objects they refer to, so no copy above had anything to hand back, even
  // where it replaced a reference.
  EXPECT_TRUE(replaced.empty());

  // The joined objects are not kept alive by the joint.
  hinge->SetConstraintMinor(lower.Get());
  other.Reset();
  lower.Reset();
  EXPECT_EQ(hinge->GetConstraintMinor(), nullptr);
}

TEST(PhysXJoints, DescribeTheirMembersInTheirGroups) {
  // Adds braces for entering and leaving a group, so the order check below also covers the
  // nesting, and records a quaternion member by its name alone.
  struct Nesting : Names {
    void EnterGroup() override { Calls.push_back(u"{"); }
    void LeaveGroup() override { Calls.push_back(u"}"); }
    void MemberQuaternion(const WString& n, float*, bool) override { Calls.push_back(n); }
  };
  CPointer<CPhysXGenericConstraint> generic(new CPhysXGenericConstraint);
  Nesting g;
  generic->DescribeMembers(g);
  // InOrder accepts other entries between the listed ones, so the list can pick out some members
  // of each group. What it cannot show is how often a group appears, which is why the drive groups
  // are counted separately.
  EXPECT_TRUE(g.InOrder({u"group Generic Constraint Member", u"{", u"group Limit Type", u"{",
                         u"Limit Type TX 4 RCLT_FREE", u"Limit Type RZ 4 RCLT_FREE", u"}",
                         u"Limit Linear Contact Distance", u"Limit Linear Range XYZ",
                         u"group Limit Linear Spring Pair XYZ", u"{", u"Stiffness", u"Damping", u"}",
                         u"group Limit Linear Bounce Pair", u"{", u"Restitution", u"Bounce Threshold", u"}",
                         u"Limit Angle Contact Distance X", u"Limit Angle Contact Distance Y and Z",
                         u"group Limit Angle Pair X", u"{", u"Lower", u"Upper", u"}", u"Cone Limit Angle Y",
                         u"Cone Limit Angle Z", u"group Limit Angle Spring Pair X",
                         u"group Cone Limit Angle Spring Y and Z", u"group Limit Angle Bounce Pair X",
                         u"group Limit Angle Bounce Pair Y and Z", u"group Drive Target Pose", u"{", u"Position",
                         u"Rotation", u"}", u"group Drive Target Goal Velocity", u"{", u"Linear", u"Angular", u"}",
                         u"group Drive Information", u"{", u"group Drive Information", u"{", u"group Spring", u"{",
                         u"Stiffness", u"Damping", u"}", u"Force Limit", u"Is Acceleration Mode", u"}", u"}",
                         u"Is Soft Limit", u"Is Drive Active", u"}", u"group Base Constraint Member", u"{",
                         u"object Constraint Major", u"object Constraint Minor", u"list Local Pose Major",
                         u"list Local Pose Minor", u"Constraint Type 8 RCT_Rope", u"Constraint Breakable",
                         u"Breaking Linear Threshold", u"Projection Angular Tolerance", u"Collision Enabled",
                         u"Drive Limits Are Forces", u"}", u"group CSpatial Member"}));
  std::size_t driveGroups = 0;
  for (const auto& call : g.Calls) driveGroups += call == u"group Drive Information";
  // One enclosing group and one for each of the six drives, all under the same name.
  EXPECT_EQ(driveGroups, 7u);

  const struct {
    const char* name;
    std::vector<std::u16string> shown;
  } kinds[] = {
      {"CPhysXPointPointConstraint",
       {u"group PointToPoint Constraint Member", u"{", u"Cone Limit Angle Y", u"Limit BounceThreshold",
        u"Limit Damping", u"Is Soft Limit", u"}", u"group Base Constraint Member"}},
      {"CPhysXHingeConstraint",
       {u"group Hinge Constraint Member", u"{", u"Limit Type 4 RCLT_FREE", u"Limit Angle Lower", u"Drive Gear Ratio",
        u"Drive Free Spin", u"Is Soft Limit", u"Is Drive Active", u"}", u"group Base Constraint Member"}},
      {"CPhysXSlideConstraint",
       {u"group Slide Constraint Member", u"{", u"Limit Linear Lower", u"Limit Linear Upper", u"Is Soft Limit", u"}"}},
      {"CPhysXDistanceConstraint",
       {u"group Distance Constraint Member", u"{", u"Limit Distance Min", u"Error Tolerance", u"Is Soft Limit", u"}"}},
      {"CPhysXFixedConstraint", {u"group Fixed Constraint Member", u"group Base Constraint Member"}},
  };
  // A new recorder for each kind keeps the entries of one joint from satisfying the check of the
  // next.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    Nesting n;
    Create(k.name)->DescribeMembers(n);
    EXPECT_TRUE(n.InOrder(k.shown));
    if (std::string_view(k.name) == "CPhysXFixedConstraint") {
      // The fixed joint names its group but does not enter it: the base group follows directly as
      // the second entry, with no brace between them.
      EXPECT_EQ(n.Calls[1], u"group Base Constraint Member");
    }
  }
}

}  // namespace
