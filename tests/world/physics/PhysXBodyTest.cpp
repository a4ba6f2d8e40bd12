// The PhysX-model body and rigid data: their records in every stored class
// version and both stream forms, the further settings kept bit for bit, the
// held shape, cloth and weight images through walks, clones, copies and a
// whole stream, and the rigid-state control switching such a body.
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "RecordTestSupport.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXRigidData.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/PhysicsData.h"
#include "qv/physics/RigidStateControl.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace physics_test;

// The parts of a rigid-data record: the four first members, the world-force
// switch (class 1.3 on), the members up to the iteration counts, the shape
// id and the further settings (class 1.2 on).
struct RigidParts {
  // The default parts measure 16 bytes for the head, 1 for the switch, 153 for the middle, 8 for
  // the shape id and 23 for the further settings, 201 together. The tests below use offsets built
  // from these sizes, so a part that grows or shrinks moves them.
  Bytes head, worldForce, middle, shape, extra;
  // Takes the tail as an argument instead of using extra, so the same parts can end in the current
  // settings, in the 40-byte block of class 1.1, or in nothing for older streams.
  Bytes Joined(bool withWorldForce, const Bytes& tail) const {
    B b;
    b.Append(head);
    if (withWorldForce) b.Append(worldForce);
    b.Append(middle).Append(shape).Append(tail);
    return b.v;
  }
};

// What a newly made object is expected to save. Several floats are given as raw 32-bit words, so
// the comparison is on exact bits and does not hang on how a decimal literal rounds.
RigidParts DefaultRigidParts() {
  RigidParts p;
  p.head = B().I32(RT_Dynamic).U32(0x3dcccccdu).U32(0x3c23d70au).U32(0x3c23d70au).v;
  p.worldForce = B().U8(1).v;
  p.middle = B().Floats({0, 0, 0, 0, 0, 0})
                 .U32(0x7f7fffffu)
                 .I32(FT_VELOCITY_CHANGE)
                 .Floats({0, 0, 0})
                 .I32(FT_VELOCITY_CHANGE)
                 .Floats({0, 0, 0})
                 .U8(1)
                 .U8(1)
                 .Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})
                 .U8(1)
                 .U8(0)
                 .U32(0x3e19999au)
                 .F32(0.1f)
                 .U8(0)
                 .U32(0x3ecccccdu)
                 .U64(32)
                 .U64(8)
                 .v;
  // With no shape held the id is written as 0; its eight bytes stay in the record.
  p.shape = B().U64(0).v;
  p.extra = B().U8(0).U32(2).F32(0).F32(3).U32(0x38d1b717u).F32(1).U8(1).U8(1).v;
  return p;
}

TEST(PhysXRigidData, SavesItsRecordAndLoadsEveryClassVersion) {
  CPointer<CPhysXRigidData> d(new CPhysXRigidData);
  // The qualified call saves the base class part alone. Its length is what Tail skips, so the
  // checks below see just the bytes this class adds.
  const Bytes base = Captured([&](CIoStream& s) { return d->CPhysicsBaseRigidData::Save(s, nullptr); });
  const RigidParts parts = DefaultRigidParts();
  const Bytes saved = qvtest::SaveBytes(*d);
  EXPECT_EQ(Tail(saved, base.size()), parts.Joined(true, parts.extra));
  EXPECT_EQ(Tail(saved, base.size()).size(), 201u);
  EXPECT_EQ(d->GetDiskSize(), base.size() + 201);
  // Real base bytes go in front of each handmade record, so a failed load points at the part under
  // test and not at a badly built base.
  const Bytes prefix(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));

  // The further settings survive as stored; the word keeps its low 32 bits.
  RigidParts custom = parts;
  // These values differ from the defaults, so a member that the loader skips shows up as a
  // mismatch.
  custom.head = B().I32(RT_Kinematic).F32(2).F32(0.5f).F32(0.25f).v;
  custom.worldForce = B().U8(0).v;
  custom.extra = B().U8(1).U32(0xFFFFFFF0u).U32(0x7FC00001u).F32(-1).F32(2).F32(4).U8(0).U8(1).v;
  const Bytes record = B().Append(prefix).Append(custom.Joined(true, custom.extra)).v;
  CPointer<CPhysXRigidData> back(new CPhysXRigidData);
  // In stream form 306 the record carries no class version of its own. Tests for an earlier class
  // version name it in the extra argument; without one the current version applies.
  Loaded l = LoadRecord(*back, 306, record);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(back->GetMotionType(), RT_Kinematic);
  EXPECT_FALSE(back->EnableWorldForceCoordinate);
  EXPECT_EQ(back->ExtraSettings.Word0, 0xFFFFFFF0u);
  EXPECT_TRUE(back->ExtraSettings.Flag0);
  // Compares bytes, not floats: a pattern such as 0x7FC00001 has to come back unchanged, whatever
  // it reads as.
  EXPECT_EQ(Tail(qvtest::SaveBytes(*back), base.size()), Tail(record, base.size()));
  back->ExtraSettings.Word0 = 0x1234567890ull;
  // The word starts at 179, which is 201 less the 23 bytes of settings plus 1 for Flag0. Of
  // 0x1234567890 the part 0x34567890 is written, lowest byte first, so byte 0 is 0x90 and byte 3
  // is 0x34. The 22 bytes from there on show that it took four bytes, not eight.
  EXPECT_EQ(Tail(qvtest::SaveBytes(*back), base.size() + 179).size(), 22u);
  EXPECT_EQ(Tail(qvtest::SaveBytes(*back), base.size() + 179)[0], 0x90);
  EXPECT_EQ(Tail(qvtest::SaveBytes(*back), base.size() + 179)[3], 0x34);

  // Class 1.2: no world-force byte (the member keeps its value).
  CPointer<CPhysXRigidData> v102(new CPhysXRigidData);
  // 102 stands for class 1.2. A loader that still read the switch would take one byte too many,
  // shift each later member and miss the end of the record.
  l = LoadRecord(*v102, 306, B().Append(prefix).Append(custom.Joined(false, custom.extra)).v,
                 {{&rtti::CPhysXRigidData, 102}});
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_TRUE(v102->EnableWorldForceCoordinate);
  EXPECT_EQ(v102->GetMass(), 2.0f);
  EXPECT_EQ(v102->ExtraSettings.Value1, -1.0f);

  // Class 1.1: a 40-byte block of further settings, with unused bytes.
  B block;
  // Seven unused bytes after Flag0 bring the 64-bit word to offset 8. The four floats fill 16 to
  // 31, the last two flags sit at 32 and 33, and six more unused bytes make up the 40. Unused
  // bytes hold 9, so they cannot pass for the 7 expected in the word.
  block.U8(1).U8(9).U8(9).U8(9).U8(9).U8(9).U8(9).U8(9).U64(7).F32(5).F32(6).F32(7).F32(8).U8(0).U8(1);
  block.U8(9).U8(9).U8(9).U8(9).U8(9).U8(9);
  ASSERT_EQ(block.v.size(), 40u);
  CPointer<CPhysXRigidData> v101(new CPhysXRigidData);
  l = LoadRecord(*v101, 306, B().Append(prefix).Append(custom.Joined(false, block.v)).v,
                 {{&rtti::CPhysXRigidData, 101}});
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_TRUE(v101->ExtraSettings.Flag0);
  EXPECT_EQ(v101->ExtraSettings.Word0, 7u);
  EXPECT_EQ(v101->ExtraSettings.Value3, 8.0f);
  EXPECT_FALSE(v101->ExtraSettings.Flag1);
  EXPECT_TRUE(v101->ExtraSettings.Flag2);

  // Older streams: the class chunk, neither the switch nor the settings.
  B older;
  // The chunk gives class 1.3, yet the record has no switch and no settings: in this stream form
  // their absence follows from the stream version, not from the class version.
  older.Append(qvtest::LegacyBase(41)).U32(1).U32(3).Append(custom.Joined(false, {}));
  CPointer<CPhysXRigidData> legacy(new CPhysXRigidData);
  l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(legacy->GetLinearDamping(), 0.5f);
  EXPECT_TRUE(legacy->EnableWorldForceCoordinate);
  EXPECT_EQ(legacy->ExtraSettings.Word0, 2u);
  // The minor version follows the four bytes of the major one, and its low byte comes first, so
  // this turns 1.3 into 1.4. Loading must refuse it instead of guessing at an unknown layout.
  older.v[qvtest::LegacyBase(41).size() + 4] = 4;  // a stored 1.4
  EXPECT_EQ(LoadRecord(*CPointer<CPhysXRigidData>(new CPhysXRigidData), 301, older.v).result, QV_E_TOO_NEW);
}

TEST(PhysXRigidData, AccessorsShapeCopiesAndClones) {
  CPointer<CPhysXRigidData> d(new CPhysXRigidData);
  // Clears the flag first, so that finding it set afterwards can be put down to SetMass.
  d->SetModified(false);
  d->SetMass(2.5f);
  EXPECT_EQ(d->GetMass(), 2.5f);
  EXPECT_TRUE(d->IsModified());
  CPointer<CPhysicsData> shape(new CPhysicsData);
  shape->SetName(u"Shape");
  d->Shape = shape.Get();
  d->ExtraSettings.Value0 = 9;
  EXPECT_TRUE(d->HasCustomData());
  std::vector<CBase*> found;
  ObjectFilter all;
  // The walk has to report the held shape, or code that gathers objects this way would miss it.
  d->CollectObjects(found, all);
  EXPECT_NE(std::find(found.begin(), found.end(), shape.Get()), found.end());

  CPointer<CBase> clone;
  // A plain clone copies the values, the further settings among them, but leaves the shape empty.
  // Only the clone made through a map, below, gets a shape, and that one is a new object with the
  // same name.
  ASSERT_EQ(d->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysXRigidData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetMass(), 2.5f);
  EXPECT_EQ(c->ExtraSettings.Value0, 9.0f);
  EXPECT_EQ(c->GetShape(), nullptr);
  CloneMap map;
  ASSERT_EQ(d->CloneWithMap(clone, map, nullptr), QV_OK);
  c = ObjectCast<CPhysXRigidData>(clone.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->GetShape(), nullptr);
  EXPECT_NE(c->GetShape(), shape.Get());
  EXPECT_EQ(c->GetShape()->NameRef(), u"Shape");

  // CopyTo shares the source's shape instead of cloning it. The shape that the target held before
  // is moved to this list, which keeps it alive for the caller.
  std::vector<CPointer<CBase>> replaced;
  CPointer<CPhysXRigidData> into(new CPhysXRigidData);
  CPointer<CPhysicsData> old(new CPhysicsData);
  into->Shape = old.Get();
  ASSERT_EQ(d->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->GetShape(), shape.Get());
  EXPECT_EQ(into->ExtraSettings.Value0, 9.0f);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), old.Get());
  // A target of another class and a null target get the same refusal, as does relinking without a
  // root.
  EXPECT_EQ(d->CopyTo(shape.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(d->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(d->RelinkByName(nullptr), QV_E_INVALID_ARG);

  Names names;
  d->DescribeMembers(names);
  // The name at the end of an enum entry is not the current value: this object is still
  // RT_Dynamic, while the entry reads RT_Frozen.
  EXPECT_TRUE(names.InOrder({u"group CPhysXRigidData Member", u"State Type 4 RT_Frozen", u"Mass",
                             u"Enable World Force Coordinate", u"Linear Velocity", u"External Force Type 4 FT_ACCELERATION",
                             u"Min Position Iterations", u"Min Velocity Iterations"}));
  // The further settings are stored and cloned but left out of the description.
  EXPECT_FALSE(names.Has(u"Word0"));
}

TEST(PhysXBody, SavesItsRecordAndLoadsEveryClassVersion) {
  CPointer<CPhysXBody> body(new CPhysXBody);
  const Bytes base = Captured([&](CIoStream& s) { return body->CControl::Save(s, nullptr); });
  const Bytes saved = qvtest::SaveBytes(*body);
  // An empty body adds 21 bytes: one for the active flag, four for the kind, eight for the rigid
  // data id and four for each of the two list counts.
  EXPECT_EQ(Tail(saved, base.size()), B().U8(0).I32(PXOT_RIGID).U64(0).U32(0).U32(0).v);
  EXPECT_EQ(body->GetDiskSize(), base.size() + 21);
  const Bytes prefix(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));

  const struct {
    std::int32_t version;
    // Class 1.3 stores two ids per weight image, 1.2 adds two 32-bit words after them, and 1.0
    // ends with the cloth list. A wrong entry size would leave the load short of the end or past
    // it.
    Bytes own;
    // Queued counts the ids left for linking, and an id of 0 counts as well. The 103 row gives one
    // rigid data id, two cloth ids and two ids for its image, so 5.
    std::size_t cloth, images, queued;
  } rows[] = {
      {103, B().U8(2).I32(PXOT_CLOTH).U64(5).U32(2).U64(6).U64(0).U32(1).U64(7).U64(8).v, 2, 1, 5},
      {102, B().U8(2).I32(PXOT_CLOTH).U64(5).U32(1).U64(6).U32(2).U64(7).U64(8).U32(1).U32(2).U64(9).U64(0).U32(3)
                .U32(4).v,
       1, 2, 6},
      {100, B().U8(2).I32(PXOT_CLOTH).U64(0).U32(1).U64(6).v, 1, 0, 2},
  };
  // The default record queues one id of its own, for the rigid data. Taking that off leaves what
  // the base class queues, and the rows add their own numbers to it.
  const std::size_t baseQueued = LoadRecord(*CPointer<CPhysXBody>(new CPhysXBody), 306, saved).queued - 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    CPointer<CPhysXBody> back(new CPhysXBody);
    back->WeightImageList.resize(3);  // loading starts the list over
    const Loaded l = LoadRecord(*back, 306, B().Append(prefix).Append(r.own).v, {{&rtti::CPhysXBody, r.version}});
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_TRUE(back->BodyActive);
    EXPECT_EQ(back->ObjectType, PXOT_CLOTH);
    EXPECT_EQ(back->ClothDataList.size(), r.cloth);
    EXPECT_EQ(back->WeightImageList.size(), r.images);
    EXPECT_EQ(l.queued, baseQueued + r.queued);
  }

  // Older streams: the class chunk, then the switch, the kind and the
  // rigid data id; no lists.
  control_test::B older = control_test::OlderControlParts();
  older.U32(1).U32(3).U8(1).I32(PXOT_TERRAIN).U64(5);
  CPointer<CPhysXBody> legacy(new CPhysXBody);
  // Filled beforehand, so the check below shows that loading empties the list even where the
  // stream has no lists.
  legacy->ClothDataList.resize(2);
  const Loaded l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(legacy->ObjectType, PXOT_TERRAIN);
  EXPECT_TRUE(legacy->ClothDataList.empty());

  // More weight-image entries than bytes are refused before the list grows.
  Bytes damaged = B().Append(prefix).Append(rows[0].own).v;
  // The image count starts 33 bytes into the body's part: 17 up to the end of the cloth count,
  // then 16 for two cloth ids. Setting its top byte turns 1 into 0x40000001.
  damaged[base.size() + 17 + 16 + 3] = 0x40;
  EXPECT_EQ(LoadRecord(*CPointer<CPhysXBody>(new CPhysXBody), 306, damaged).result, QV_E_BAD_DATA);
}

TEST(PhysXBody, NamesItsKindAndFindsWeightImages) {
  CPointer<CPhysXBody> body(new CPhysXBody);
  const struct {
    std::int32_t type;
    const char16_t* shown;
  } kinds[] = {{PXOT_CLOTH, u"PXOT_CLOTH"}, {PXOT_APEX_CLOTH, u"PXOT_APEX_CLOTH"}, {5, u""}, {0, u""}};
  // A value without a name of its own, such as 5 or 0 here, is shown as empty text and not
  // refused.
  for (const auto& k : kinds) {
    body->ObjectType = k.type;
    Names names;
    body->DescribeMembers(names);
    EXPECT_TRUE(names.Has(WString(u"Object Type=") + k.shown)) << k.type;
  }
  CPointer<CNode> material(new CNode), other(new CNode);
  CPointer<CPhysicsData> first(new CPhysicsData), second(new CPhysicsData);
  // Both entries name the same material with different images, so the lookup has to return the
  // first match. An unlisted material and a null one both give null.
  body->WeightImageList.resize(2);
  body->WeightImageList[0].Material = material.Get();
  body->WeightImageList[0].WeightImage = first.Get();
  body->WeightImageList[1].Material = material.Get();
  body->WeightImageList[1].WeightImage = second.Get();
  EXPECT_EQ(body->GetWeightImage(material.Get()), first.Get());
  EXPECT_EQ(body->GetWeightImage(other.Get()), nullptr);
  EXPECT_EQ(body->GetWeightImage(nullptr), nullptr);
  Names names;
  body->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysXBody Member", u"Active", u"group CWeightImage List", u"object Material",
                             u"object Material", u"group CControl Member"}));
  // The list refers to its materials without owning them. This variable holds the last reference,
  // so the reset destroys the node and the entry reads as null.
  material.Reset();  // a destroyed material is forgotten
  EXPECT_EQ(body->WeightImageList[0].Material.Get(), nullptr);
}

TEST(PhysXBody, SharesOnCopyClonesThroughTheMapAndComesBackFromAStream) {
  ResetUniqueIDs(990);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> material = scene_test::MakeNode(u"Cloth Material");
  ASSERT_EQ(root->AttachChild(material.Get()), QV_OK);
  CPointer<CPhysXBody> body(new CPhysXBody);
  body->BodyActive = true;
  body->ObjectType = PXOT_CLOTH;
  body->RigidData = new CPhysXRigidData;
  body->RigidData->Shape = new CPhysicsData;
  // The empty second entry is deliberate: it must keep its place through the clone and the stream,
  // since the list size is checked after both.
  body->ClothDataList = {CPointer<CPhysXClothData>(new CPhysXClothData), CPointer<CPhysXClothData>()};
  body->WeightImageList.resize(1);
  body->WeightImageList[0].Material = material.Get();
  body->WeightImageList[0].WeightImage = new CPhysicsData;

  // Clone alone: the materials without images, no rigid or cloth data.
  CPointer<CBase> clone;
  ASSERT_EQ(body->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysXBody>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetRigidData(), nullptr);
  EXPECT_TRUE(c->ClothDataList.empty());
  ASSERT_EQ(c->WeightImageList.size(), 1u);
  EXPECT_EQ(c->WeightImageList[0].Material.Get(), material.Get());
  EXPECT_EQ(c->WeightImageList[0].WeightImage, nullptr);
  // Through the map, with the materials re-pointed at their clones.
  CloneMap map;
  CPointer<CBase> materialClone;
  // The material has to be in the map before RemapReferences runs, which swaps a reference for the
  // clone the map gives for it.
  ASSERT_EQ(material->CloneWithMap(materialClone, map, nullptr), QV_OK);
  ASSERT_EQ(body->CloneWithMap(clone, map, nullptr), QV_OK);
  c = ObjectCast<CPhysXBody>(clone.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->RemapReferences(map), QV_OK);
  ASSERT_NE(c->GetRigidData(), nullptr);
  EXPECT_NE(c->GetRigidData(), body->GetRigidData());
  EXPECT_NE(c->GetRigidData()->GetShape(), nullptr);
  ASSERT_EQ(c->ClothDataList.size(), 2u);
  EXPECT_EQ(c->ClothDataList[1], nullptr);
  EXPECT_EQ(c->WeightImageList[0].Material.Get(), materialClone.Get());
  EXPECT_NE(c->WeightImageList[0].WeightImage, nullptr);

  // A copy shares what the source holds and hands back what the target held.
  std::vector<CPointer<CBase>> replaced;
  // Here c still holds the clones made above, and these are what comes back. The empty cloth entry
  // is handed back too, so replaced can contain null pointers, while the material is not listed
  // because the body does not own it.
  ASSERT_EQ(body->CopyTo(c, replaced), QV_OK);
  EXPECT_EQ(c->GetRigidData(), body->GetRigidData());
  EXPECT_EQ(c->WeightImageList[0].WeightImage, body->WeightImageList[0].WeightImage);
  EXPECT_EQ(replaced.size(), 4u);  // rigid data, two cloth entries, one image
  replaced.clear();
  // Copying a body onto itself must not empty its lists, which would happen if the target were
  // cleared before the source was read.
  ASSERT_EQ(body->CopyTo(body.Get(), replaced), QV_OK);
  EXPECT_EQ(body->ClothDataList.size(), 2u);
  EXPECT_EQ(body->WeightImageList.size(), 1u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(body->CopyTo(node.Get(), replaced), QV_E_BAD_DATA);  // no control: the control part refuses it
  CPointer<CPhysicsBody> other(new CPhysicsBody);
  // This target is a control, so the control part accepts it and the refusal comes from the body's
  // own check, with a different code.
  EXPECT_EQ(body->CopyTo(other.Get(), replaced), QV_E_INVALID_ARG);

  ASSERT_EQ(root->AddControl(body.Get()), QV_OK);
  CStream in;
  CNode* back = ThroughStream(root.Get(), in);
  ASSERT_NE(back, nullptr);
  auto* b = ObjectCast<CPhysXBody>(back->GetControl());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ObjectType, PXOT_CLOTH);
  ASSERT_NE(b->GetRigidData(), nullptr);
  EXPECT_NE(ObjectCast<CPhysicsData>(b->GetRigidData()->GetShape()), nullptr);
  ASSERT_EQ(b->ClothDataList.size(), 2u);
  EXPECT_NE(b->ClothDataList[0], nullptr);
  ASSERT_EQ(b->WeightImageList.size(), 1u);
  // The reference must lead to the loaded material, which is the first child of the loaded root,
  // and not to the original still alive in this test.
  EXPECT_EQ(b->WeightImageList[0].Material.Get(), back->GetChild(0));
  EXPECT_NE(b->GetWeightImage(back->GetChild(0)), nullptr);
}

TEST(PhysXBody, TakesItsMotionTypeFromARigidStateControl) {
  CPointer<CPhysXBody> body(new CPhysXBody);
  CPointer<CPhysicsRigidStateControl> c(new CPhysicsRigidStateControl);
  // A body is itself an object that can carry controls, and the rigid-state control acts on the
  // body it is attached to.
  ASSERT_EQ(body->AddControl(c.Get()), QV_OK);
  c->CurrentRigidType = RT_Static;
  EXPECT_EQ(c->ApplyData(), QV_E_BAD_DATA);  // no rigid data to switch
  body->RigidData = new CPhysXRigidData;
  // Cleared first to show that ApplyData switches the motion type without marking the data as
  // modified, unlike SetMass.
  body->RigidData->SetModified(false);
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_EQ(body->RigidData->GetMotionType(), RT_Static);
  EXPECT_FALSE(body->RigidData->IsModified());
}

}  // namespace
