// The physics description record and the rigid and ragdoll data: their
// stored records (golden bytes and every older class version), copies,
// clones, walks and descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "PhysicsTestSupport.h"
#include "qv/physics/PhysicsData.h"
#include "qv/physics/RigidData.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;
using namespace physics_test;

// Builds expected records field by field and compares them with what the physics data classes
// save, then loads the same layouts back under each class version. Every field in the older
// records gets its own value, so a field read at the wrong place shows up as a wrong number, and a
// field that a version lacks must keep its constructor default. The rigid and ragdoll tests do the
// same level by level, since each class in the chain writes its part after that of its base.
// Copies, clones and walks are checked by the addresses of the held objects.
float Bits(std::uint32_t u) {
  float f;
  // Copying the bytes keeps the exact bit pattern; reading the integer through a float pointer
  // would break the aliasing rules.
  std::memcpy(&f, &u, 4);
  return f;
}

// Stands for a run of fields whose default is zero, whatever their types, since only the byte
// count matters in the comparison.
B Zeros(std::size_t n) {
  B b;
  for (std::size_t i = 0; i < n; ++i) b.U8(0);
  return b;
}

TEST(PhysicsData, SavesTheDefaultRecordAfterItsCustomDataPart) {
  CPointer<CPhysicsData> d(new CPhysicsData);
  CPointer<CNode> target(new CNode);
  CPointer<CPhysicsRigidData> held(new CPhysicsRigidData);
  d->ConstraintTarget = target.Get();
  d->HeldObjects = {CPointer<CBase>(held.Get()), CPointer<CBase>()};
  // The qualified call writes the base part only; its length is then used to cut that part off the
  // full record.
  const Bytes base = Captured([&](CIoStream& s) { return d->CCustomData::Save(s, nullptr); });
  const Bytes all = qvtest::SaveBytes(*d);
  B expected;
  expected.U8(1).I32(OT_Rigid).F32(0.0f).I32(RT_Dynamic).I32(ST_Box).I32(AT_Z).Floats({0.5f, 0.3f, 0.0f, 0.5f});
  expected.U8(0).U64(target->GetNorqID()).I32(RCT_None).U8(1).U32(0x7F7FFFFFu);
  expected.F32(0.2f).I32(10).I32(1).Append(Zeros(24)).I32(1).I32(0).Append(Zeros(16)).I32(1);
  expected.Append(Zeros(48 + 8 + 12)).U8(0).Append(Zeros(12)).U32(0x421DEB85u).F32(0.3f);
  expected.Append(Zeros(6 + 24 + 48)).U32(2).U64(held->GetNorqID()).U64(0);
  // The fields take 286 bytes and the list count 4, which gives 290; the two held ids add 8 bytes
  // each, the null one written as 0.
  ASSERT_EQ(expected.Size(), 290u + 16u);
  EXPECT_EQ(Tail(all, base.size()), expected.v);
  EXPECT_FLOAT_EQ(d->ExtFloat2, Bits(0x421DEB85u));

  // Without held objects the record ends with a count of 0.
  d->HeldObjects.clear();
  EXPECT_EQ(qvtest::SaveBytes(*d).size() - base.size(), 290u);
  EXPECT_EQ(d->GetDiskSize(), base.size() + 290u);
  const std::uint64_t empty = d->GetMemorySize();
  d->HeldObjects.resize(3);
  // Three null entries still count 8 bytes each, so the size follows the length of the list and
  // not what is in it.
  EXPECT_EQ(d->GetMemorySize() - empty, 24u);
}

// The fields of a record of class version v in stream order, each with its
// own value: 1.0 lacks the constraint settings, 1.1 some further values.
B OlderFields(std::int32_t v) {
  // For 102 the fields come to 286 bytes, the same layout as the current record. Version 101 lacks
  // 118 of them and 100 lacks 5 more, which leaves 168 and 163 before the held list.
  B b;
  b.U8(0).I32(OT_Soft).F32(2.5f).I32(RT_Kinematic).I32(ST_Capsule).I32(AT_NY).Floats({0.1f, 0.2f, 0.3f, 0.4f});
  b.U8(1).U64(0).I32(RCT_Rope);
  // The collision flag and the breaking threshold, both unlike their defaults, so that a load
  // which skips them can be told from one which reads them.
  if (v > 100) b.U8(0).F32(7.0f);
  if (v > 101) b.F32(9.0f).I32(11).I32(12);
  b.Floats({1, 2, 3, 4, 5, 6});
  if (v > 101) b.I32(13);
  b.I32(14).U32(15).U32(16).U32(17).U32(18);
  if (v > 101) b.I32(19);
  // Twelve floats from 20 to 31 fill four vectors; the last of them is checked as ExtVector6.z.
  for (int i = 0; i < 12; ++i) b.F32(20.0f + float(i));
  b.U32(32).U32(33).Floats({34, 35, 36}).U8(1);
  if (v > 101) {
    b.U32(37).U32(38).U32(39).F32(40.0f).F32(41.0f);
    // Only the first and the last of the six axis flags are set, so a read that starts or stops
    // one byte off changes the last one.
    b.U8(1).U8(0).U8(0).U8(0).U8(0).U8(1);
    for (std::uint32_t i = 0; i < 6; ++i) b.U32(42 + i);
    for (int i = 0; i < 12; ++i) b.F32(50.0f + float(i));
  }
  b.U32(1).U64(0);  // one held entry, null
  return b;
}

TEST(PhysicsData, LoadsEveryOlderClassVersion) {
  for (std::int32_t v : {100, 101, 102}) {
    SCOPED_TRACE(v);
    CPointer<CPhysicsData> d(new CPhysicsData);
    const Bytes bytes = B().Append(qvtest::LegacyCustomData(5)).Ver(1, v - 100).Append(OlderFields(v)).v;
    const Loaded l = LoadRecord(*d, 301, bytes);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    // The record stores 0 here while a new object starts active, so false proves that the byte was
    // read.
    EXPECT_FALSE(d->Active);
    EXPECT_EQ(d->ObjectType, OT_Soft);
    EXPECT_EQ(d->ShapeAxisType, AT_NY);
    EXPECT_TRUE(d->Frozen);
    EXPECT_EQ(d->RigidConstraintType, RCT_Rope);
    EXPECT_EQ(d->ExtVector2.z, 6.0f);
    EXPECT_EQ(d->ExtMode3, 14);
    EXPECT_EQ(d->ExtVector6.z, 31.0f);
    EXPECT_TRUE(d->ExtFlag);
    ASSERT_EQ(d->HeldObjects.size(), 1u);
    // A 1.0 record has no such byte and the default true stays; the later ones store 0.
    EXPECT_EQ(d->ConstraintCollision, v == 100);
    EXPECT_EQ(d->ConstraintBreakingThreshold, v == 100 ? std::numeric_limits<float>::max() : 7.0f);
    // Only 1.2 carries the remaining fields. For 1.0 and 1.1 the right-hand values below are the
    // defaults of a new object.
    const bool all = v == 102;
    EXPECT_EQ(d->ExtFloat1, all ? 9.0f : 0.2f);
    EXPECT_EQ(d->ExtCount, all ? 11 : 10);
    EXPECT_EQ(d->ExtMode1, all ? 12 : 1);
    EXPECT_EQ(d->ExtMode2, all ? 13 : 1);
    EXPECT_EQ(d->ExtMode4, all ? 19 : 1);
    EXPECT_EQ(d->ExtFloat2, all ? 40.0f : 39.48f);
    EXPECT_EQ(d->ExtAxisFlags[5], all);
    // The six values run from 42 to 47, so index 5 holds 47; the twelve floats after them run from
    // 50 to 61.
    EXPECT_EQ(d->ExtAxisValues[5], all ? 47u : 0u);
    EXPECT_EQ(d->ExtVector11.z, all ? 61.0f : 0.0f);
  }
  CPointer<CPhysicsData> d(new CPhysicsData);
  // The fields are those of a complete 1.2 record, so only the version number 1.3 can cause the
  // refusal.
  EXPECT_EQ(LoadRecord(*d, 301, B().Append(qvtest::LegacyCustomData(5)).Ver(1, 3).Append(OlderFields(102)).v).result,
            QV_E_TOO_NEW);

  // A current stream holds the whole record whatever version it records.
  CPointer<CPhysicsData> source(new CPhysicsData);
  source->ExtFloat3 = 5.0f;
  source->ConstraintCollision = false;
  const Bytes saved = Captured([&](CIoStream& s) { return source->Save(s, nullptr); });
  // The class version is recorded as 100, yet the fields that 1.0 lacks must still be read.
  // Skipping them would leave the collision flag at true and shift everything behind it.
  const Loaded l = LoadRecord(*d, 306, saved, {{&rtti::CPhysicsData, 100}});
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(d->ExtFloat3, 5.0f);
  EXPECT_FALSE(d->ConstraintCollision);
}

TEST(PhysicsData, CopiesClonesWalksAndDescribes) {
  CPointer<CNode> target(new CNode);
  CPointer<CPhysicsRigidData> held(new CPhysicsRigidData);
  held->SetName(u"Held");
  CPointer<CPhysicsData> d(new CPhysicsData);
  d->ConstraintTarget = target.Get();
  d->HeldObjects = {CPointer<CBase>(held.Get()), CPointer<CBase>()};
  // Read as a float these bits are a NaN, which is unequal even to itself, so the checks compare
  // the integer.
  d->ExtValue5 = 0x7FC00001u;  // a payload kept bit for bit

  CPointer<CBase> shallow;
  ASSERT_EQ(d->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CPhysicsData>(shallow.Get());
  ASSERT_NE(s, nullptr);
  // Unlike the clone of a CPhysicsBody, which leaves its rigid data and constraints behind, this
  // one shares the held objects.
  EXPECT_EQ(s->HeldObjects[0].Get(), held.Get());
  EXPECT_EQ(s->ExtValue5, 0x7FC00001u);

  // Through a map the held objects are cloned; the constraint target moves
  // only to a clone made through the same map.
  CloneMap map;
  CPointer<CBase> deep, targetClone;
  ASSERT_EQ(d->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* c = ObjectCast<CPhysicsData>(deep.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->HeldObjects.size(), 2u);
  EXPECT_NE(c->HeldObjects[0].Get(), held.Get());
  EXPECT_NE(ObjectCast<CPhysicsRigidData>(c->HeldObjects[0].Get()), nullptr);
  EXPECT_EQ(c->HeldObjects[1].Get(), nullptr);
  // The map has no entry for the target yet, so the remap succeeds and leaves the pointer at the
  // original. References should therefore be remapped once all clones of a set have been made.
  EXPECT_EQ(c->RemapReferences(map), QV_OK);
  EXPECT_EQ(c->ConstraintTarget, target.Get());
  ASSERT_EQ(target->CloneWithMap(targetClone, map, nullptr), QV_OK);
  EXPECT_EQ(c->RemapReferences(map), QV_OK);
  EXPECT_EQ(c->ConstraintTarget, targetClone.Get());

  // Copying shares the held objects and hands back the target's own.
  CPointer<CPhysicsData> into(new CPhysicsData);
  CPointer<CPhysicsRigidData> old(new CPhysicsRigidData);
  into->HeldObjects = {CPointer<CBase>(old.Get())};
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(d->CopyTo(into.Get(), replaced), QV_OK);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), old.Get());
  EXPECT_EQ(into->HeldObjects, d->HeldObjects);
  EXPECT_EQ(into->ConstraintTarget, target.Get());
  EXPECT_EQ(into->ExtValue5, 0x7FC00001u);
  EXPECT_EQ(d->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<CPhysicsRigidData> foreign(new CPhysicsRigidData);
  EXPECT_EQ(d->CopyTo(foreign.Get(), replaced), QV_E_INVALID_ARG);

  // One held object in the id set marks the record.
  d->ClearMarks();
  EXPECT_TRUE(d->MarkByIdSet({held->GetNorqID()}));
  EXPECT_TRUE(d->IsMarked());
  const WString name = u"Held";
  ObjectFilter byName;
  // The filter keeps a pointer to the text, so name has to live as long as the filter is used.
  byName.Name = &name;
  EXPECT_EQ(d->FindObject(byName), held.Get());
  EXPECT_TRUE(d->HasCustomData());
  CPointer<CPhysicsData> bare(new CPhysicsData);
  // Two null entries do not count as held data here, whereas a single null entry in a CPhysicsBody
  // does.
  bare->HeldObjects.resize(2);
  EXPECT_FALSE(bare->HasCustomData());

  Names names;
  d->DescribeMembers(names);
  // An enumeration is recorded with the number of its names and the last of them, so a name added,
  // lost or moved to the end changes the entry.
  EXPECT_TRUE(names.InOrder({u"group CPhysicsData Member", u"Active", u"ObjectType 2 OT_Soft", u"RigidMass",
                             u"RigidType 3 RT_Kinematic", u"ShapeType 11 ST_Plane", u"ShapeAxisType 7 TotalAxis",
                             u"Friction", u"Elasticity", u"LinearDamping", u"AngularDamping", u"Frozen",
                             u"object ConstraintTarget", u"RigidConstraintType 8 RCT_Rope", u"ConstraintCollision",
                             u"ConstraintBreakingThreshold"}));
  EXPECT_FALSE(names.Has(u"ExtFloat1"));
  EXPECT_FALSE(names.Has(u"HeldObjects"));
}

// ---------------------------------------------------------------- rigid and ragdoll data

B IdentityTransform() { return B().Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}); }

// The sizes are 4 for the rigid type, 20 for five floats, 12 for shape, axis and margin, and 60
// for the transform: 96 bytes, the same as in the current record.
B RigidFields() {
  B b;
  b.I32(RT_Static).Floats({2.0f, 0.25f, 0.75f, 0.125f, 0.5f}).I32(ST_Sphere).I32(AT_NZ).F32(3.0f);
  return b.Append(IdentityTransform());
}

TEST(PhysicsRigidData, SavesItsRecordsAndLoadsEveryForm) {
  CPointer<CPhysicsRagdollData> r(new CPhysicsRagdollData);
  const Bytes base = Captured([&](CIoStream& s) { return r->CPhysicsBaseRigidData::Save(s, nullptr); });
  B rigid;
  rigid.I32(RT_Dynamic).Floats({0.1f, 0.5f, 0.3f, 0.0f, 0.0f}).I32(ST_Box).I32(AT_X).F32(1.0f).Append(IdentityTransform());
  ASSERT_EQ(rigid.Size(), 96u);
  const Bytes rigidOnly = Captured([&](CIoStream& s) { return r->CPhysicsRigidData::Save(s, nullptr); });
  EXPECT_EQ(Tail(rigidOnly, base.size()), rigid.v);
  // The ragdoll level adds 12 bytes after the rigid 96: the bone depth as a 64-bit value, by
  // default the largest 32-bit signed number, and the skin weight.
  EXPECT_EQ(Tail(qvtest::SaveBytes(*r), base.size()), B().Append(rigid).U64(2147483647u).F32(0.0f).v);

  // The points live in memory only: any load leaves them empty.
  r->CollisionShapeXYZ = {CVector3<float>(1, 2, 3)};
  r->BoneDepth = 4;
  r->Mass = 9.0f;
  const Bytes saved = Captured([&](CIoStream& s) { return r->Save(s, nullptr); });
  CPointer<CPhysicsRagdollData> back(new CPhysicsRagdollData);
  // The target starts with a point of its own, so an empty list after the load shows that it was
  // cleared and not merely left unread.
  back->CollisionShapeXYZ = {CVector3<float>(4, 5, 6)};
  Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(back->BoneDepth, 4u);
  EXPECT_EQ(back->Mass, 9.0f);
  EXPECT_TRUE(back->CollisionShapeXYZ.empty());

  // Older streams: each level with its own class chunk.
  const Bytes older =
      B().Append(qvtest::LegacyBase(7)).Ver(1, 1).Append(RigidFields()).Ver(1, 0).U64(12).F32(0.5f).v;
  // The same object is loaded again, so each value checked here must have replaced one from the
  // load before, such as the bone depth going from 4 to 12.
  l = LoadRecord(*back, 301, older);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(back->GetMotionType(), RT_Static);
  EXPECT_EQ(back->CollisionShapeAxisType, AT_NZ);
  EXPECT_EQ(back->AngularDamping, 0.5f);
  EXPECT_EQ(back->BoneDepth, 12u);
  EXPECT_EQ(back->BoneSkinWeight, 0.5f);
  CPointer<CPhysicsRigidData> plain(new CPhysicsRigidData);
  EXPECT_EQ(LoadRecord(*plain, 301, B().Append(qvtest::LegacyBase(7)).Ver(1, 2).Append(RigidFields()).v).result,
            QV_E_TOO_NEW);
  // Here the rigid level is a valid 1.1 and the refusal comes from the ragdoll level, whose
  // version is tested on its own.
  EXPECT_EQ(LoadRecord(*back, 301, B().Append(qvtest::LegacyBase(7)).Ver(1, 1).Append(RigidFields()).Ver(1, 1).v)
                .result,
            QV_E_TOO_NEW);
}

TEST(PhysicsRigidData, AccessorsCopiesAndClones) {
  CPointer<CPhysicsRigidData> r(new CPhysicsRigidData);
  r->SetRigidType(RT_Kinematic);
  EXPECT_EQ(r->GetMotionType(), RT_Kinematic);
  EXPECT_TRUE(r->IsModified());
  r->SetModified(false);
  // While blocked, a setter still stores its value but does not raise the modified flag. The flag
  // is cleared first, because setting the rigid type has raised it.
  r->SetBlockModify(true);
  r->SetMass(3.0f);
  EXPECT_EQ(r->GetMass(), 3.0f);
  EXPECT_FALSE(r->IsModified());
  r->SetBlockModify(false);

  r->CollisionShapeXYZ = {CVector3<float>(1, 2, 3)};
  CPointer<CBase> clone;
  ASSERT_EQ(r->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysicsRigidData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CollisionShapeXYZ.size(), 1u);
  // The clone has its own copy of the points, so changing one object's shape leaves the other's
  // alone. Unlike a saved record, a clone does keep the points.
  EXPECT_NE(c->CollisionShapeXYZ.data(), r->CollisionShapeXYZ.data());
  CPointer<CPhysicsRagdollData> doll(new CPhysicsRagdollData);
  ASSERT_EQ(doll->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CPhysicsRagdollData>(clone.Get())->BoneDepth, 2147483647u);

  // Rigid into ragdoll copies the rigid part; ragdoll into rigid copies it
  // and refuses the rest.
  std::vector<CPointer<CBase>> replaced;
  doll->BoneSkinWeight = 0.25f;
  ASSERT_EQ(r->CopyTo(doll.Get(), replaced), QV_OK);
  EXPECT_EQ(doll->GetMass(), 3.0f);
  EXPECT_EQ(doll->CollisionShapeXYZ.size(), 1u);
  EXPECT_EQ(doll->BoneSkinWeight, 0.25f);
  doll->SetLinearDamping(0.75f);
  // The error does not mean that nothing happened: the rigid part has already been copied, as the
  // damping of 0.75 shows. A caller must not take the target for unchanged after this result.
  EXPECT_EQ(doll->CopyTo(r.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(r->GetLinearDamping(), 0.75f);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(r->CopyTo(node.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(r->RelinkByName(nullptr), QV_E_INVALID_ARG);

  Names names;
  doll->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysicsRagdollData Member", u"Bone Depth", u"Bone Skin Weight",
                             u"group CPhysicsRigidData Member", u"Motion Type 4 RT_Frozen", u"Mass",
                             u"Collsion Shape Type 11 ST_Plane", u"Collison Shape Axis Type 7 TotalAxis",
                             u"Collision Shape Margin", u"list Collision Shape XYZ"}));
}

}  // namespace
