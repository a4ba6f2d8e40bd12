// The PhysX-model collision shape and cloth data: their records in every
// stored class version and both stream forms, the shape's derived values
// (loaded from older records, dropped on save, left out of clones), the
// held object of a shape, the cloth's mesh, material and anchors through a
// whole stream, clones, copies and relinking, and the body's and the rigid
// data's reach into them.
#include <gtest/gtest.h>

#include <cstring>

#include "PhysicsTestSupport.h"
#include "RecordTestSupport.h"
#include "SceneFixtures.h"
#include "qv/materials/Materials.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXClothData.h"
#include "qv/physics/PhysXRigidData.h"
#include "qv/physics/PhysXShapeData.h"
#include "qv/physics/PhysicsData.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"
#include "qvtest/StreamDigest.h"

namespace {

using namespace QV;
using namespace physics_test;

using qvtest::FindBytes;
using qvtest::RestampStreamDigest;

// Fifteen floats, 60 bytes: three ones, a 3x3 identity matrix and three zeros. The byte offsets
// used further down count on this length.
const B kIdentityTransform = B().Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});

// The shape record up to its entry count, the entries, and the part from
// the contact offset to the held object's id.
Bytes ShapeHead() {
  // Eight fields of four bytes each, so the head is 32 bytes long and the entry count that follows
  // it stands at offset 32 of the shape's own part.
  return B().I32(ST_Box).I32(AT_Y).I32(3).I32(MCM_MULTIPLY).I32(MCM_MULTIPLY).U32(0x3d4ccccdu).F32(0.05f).F32(0.5f).v;
}
// 76 bytes: two floats, the 60-byte transform and the 8-byte id. The id comes last, so a caller
// can set a held object without touching anything else; zero means none.
Bytes ShapeMiddle(std::uint64_t attached = 0) {
  return B().U32(0x3f4ccccdu).F32(0.5f).Append(kIdentityTransform).U64(attached).v;
}

TEST(PhysXShapeData, SavesItsRecordAndLoadsEveryClassVersion) {
  CPointer<CPhysXShapeData> shape(new CPhysXShapeData);
  // The qualified call runs the base class's Save alone, without the override. Its length marks
  // where the shape's own bytes begin, so the test stays right if the base record grows.
  const Bytes base = Captured([&](CIoStream& s) { return shape->CBase::Save(s, nullptr); });
  const Bytes saved = qvtest::SaveBytes(*shape);
  EXPECT_EQ(Tail(saved, base.size()), B().Append(ShapeHead()).U32(0).Append(ShapeMiddle()).U32(0).v);
  // 116 is the 32-byte head, a 4-byte entry count, the 76-byte middle and a 4-byte point count,
  // with both lists empty.
  EXPECT_EQ(shape->GetDiskSize(), base.size() + 116);
  // The base bytes of a real save stand in front of each hand-built record below, so that only the
  // shape's own part differs between the versions.
  const Bytes prefix(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));

  // One entry (static 0.2, dynamic 0.3, restitution 0.4) and two points.
  shape->MultiMaterials = {{0.2f, 0.3f, 0.4f}};
  shape->ShapeXYZ = {{1, 2, 3}, {4, 5, 6}};
  // The newest layout puts restitution first: 0.4, then static 0.2, then dynamic 0.3. The three
  // values differ so that a swapped pair shows up.
  const Bytes entry = B().U32(1).F32(0.4f).F32(0.2f).F32(0.3f).v;
  const Bytes points = B().U32(2).Floats({1, 2, 3, 4, 5, 6}).v;
  EXPECT_EQ(Tail(qvtest::SaveBytes(*shape), base.size()),
            B().Append(ShapeHead()).Append(entry).Append(ShapeMiddle()).Append(points).v);
  EXPECT_EQ(shape->GetDiskSize(), base.size() + 116 + 12 + 24);

  // Versions 100 and 101 store the same entry as static, dynamic, restitution. Read in the newer
  // order it would give a restitution of 0.2, which the checks on the loaded entry would catch.
  const Bytes ownOrder = B().U32(1).F32(0.2f).F32(0.3f).F32(0.4f).v;
  // Version 103 ends with five derived floats, the fourth being the radius (2). Version 104 adds
  // three more, whose last value, 12, must arrive as the z of the derived vector.
  const Bytes derived3 = B().Floats({7, 8, 9}).F32(2).F32(3).v;
  const Bytes derived4 = B().Append(derived3).Floats({10, 11, 12}).v;
  const struct {
    std::int32_t version;
    Bytes own;
    std::size_t points;
    float radius;
    float derivedZ;
  } rows[] = {
      {105, B().Append(ShapeHead()).Append(entry).Append(ShapeMiddle()).Append(points).v, 2, 0, 0},
      {104, B().Append(ShapeHead()).Append(entry).Append(ShapeMiddle()).Append(points).Append(derived4).v, 2, 2, 12},
      {103, B().Append(ShapeHead()).Append(entry).Append(ShapeMiddle()).Append(points).Append(derived3).v, 2, 2, 0},
      {101, B().Append(ShapeHead()).Append(ownOrder).Append(ShapeMiddle()).Append(points).v, 2, 0, 0},
      {100, B().Append(ShapeHead()).Append(ownOrder).Append(ShapeMiddle()).v, 0, 0, 0},
  };
  // Each row is the same shape in another layout. Versions 103 and 104 carry derived values after
  // the points, version 100 ends before the points, and a value the record lacks must keep its
  // default of zero.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    CPointer<CPhysXShapeData> back(new CPhysXShapeData);
    const Loaded l =
        LoadRecord(*back, 306, B().Append(prefix).Append(r.own).v, {{&rtti::CPhysXShapeData, r.version}});
    ASSERT_EQ(l.result, QV_OK);
    // Being at the end proves that the loader took exactly the bytes of that version. A field too
    // many or too few could otherwise pass unnoticed when the values happen to fit.
    EXPECT_TRUE(l.atEnd);
    ASSERT_EQ(back->MultiMaterials.size(), 1u);
    EXPECT_EQ(back->MultiMaterials[0].StaticFriction, 0.2f);
    EXPECT_EQ(back->MultiMaterials[0].DynamicFriction, 0.3f);
    EXPECT_EQ(back->MultiMaterials[0].Restitution, 0.4f);
    EXPECT_EQ(back->ShapeXYZ.size(), r.points);
    EXPECT_EQ(back->Radius, r.radius);
    EXPECT_EQ(back->DerivedVector.z, r.derivedZ);
    // A later save writes the newest layout: no derived values.
    EXPECT_EQ(qvtest::SaveBytes(*back).size(), base.size() + 116 + 12 + 12 * r.points);
  }

  // Older streams: the class chunk, the entries in the order of the
  // recorded class, and neither points nor derived values.
  B older;
  // Two 32-bit words stand between the older base record and the shape's fields. The held object's
  // id is 9 here, and it is the one link that must be queued for later resolution.
  older.Append(qvtest::LegacyBase(41)).U32(1).U32(1).Append(ShapeHead()).Append(ownOrder).Append(ShapeMiddle(9));
  CPointer<CPhysXShapeData> legacy(new CPhysXShapeData);
  const Loaded l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(l.queued, 1u);
  ASSERT_EQ(legacy->MultiMaterials.size(), 1u);
  EXPECT_EQ(legacy->MultiMaterials[0].Restitution, 0.4f);

  // More entries or points than bytes are refused before anything grows.
  Bytes damaged = B().Append(prefix).Append(rows[0].own).v;
  // Offset 32 is the entry count, and its fourth byte is the highest one in little-endian order.
  // Setting it to 0x40 turns the count 1 into 0x40000001, over a billion entries.
  damaged[base.size() + 32 + 3] = 0x40;
  // The temporary pointer lives until the end of the full expression, so the shape still exists
  // while the record loads and the result is read.
  EXPECT_EQ(LoadRecord(*CPointer<CPhysXShapeData>(new CPhysXShapeData), 306, damaged).result, QV_E_BAD_DATA);
  damaged = B().Append(prefix).Append(rows[0].own).v;
  // With one entry the point count stands at 32 + 4 + 12 + 76 = 124. The same change turns 2 into
  // 0x40000002 points.
  damaged[base.size() + 124 + 3] = 0x40;
  EXPECT_EQ(LoadRecord(*CPointer<CPhysXShapeData>(new CPhysXShapeData), 306, damaged).result, QV_E_BAD_DATA);
}

TEST(PhysXShapeData, DescribesCopiesAndClones) {
  CPointer<CPhysXShapeData> shape(new CPhysXShapeData);
  // Adds to the recorded names a list of those that were passed as read-only, for float and vector
  // members. Both overrides call the base first, so the order check still sees these members.
  struct Shown : Names {
    std::vector<std::u16string> ReadOnly;
    void MemberFloat(const WString& n, float* v, bool ro) override {
      Names::MemberFloat(n, v, ro);
      if (ro) ReadOnly.push_back(n);
    }
    void MemberVector3(const WString& n, float* v, bool ro) override {
      Names::MemberVector3(n, v, ro);
      if (ro) ReadOnly.push_back(n);
    }
  } names;
  shape->MultiMaterials = {{0.2f, 0.3f, 0.4f}};
  shape->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysXShapeData Member", u"Shape Type 11 ST_Plane", u"Shape Axis Type 7 TotalAxis",
                             u"Behavior Mode=BM_SIMULATION_SHAPE BM_SCENE_QUERY_SHAPE ",
                             u"Friction Combine Mode 4 MCM_MAX", u"Restitution Combine Mode 4 MCM_MAX",
                             u"Dynamic Friction", u"Static Friction", u"Restitution", u"group Multi-materials",
                             u"Static Friction", u"Dynamic Friction", u"Restitution", u"Contact Offset",
                             u"Rest Offset", u"group Shape Local Transform", u"list Shape XYZ",
                             u"Half Extents (read-only)", u"Radius", u"Half Height",
                             u"Derived Vector (read-only)", u"list Derived Matrix A", u"list Derived Matrix B",
                             u"list Derived Matrix 3", u"group CBase Member"}));
  EXPECT_TRUE(std::find(names.ReadOnly.begin(), names.ReadOnly.end(), u"Radius") != names.ReadOnly.end());
  EXPECT_FALSE(names.Has(u"Attached Object"));
  // Each set flag is written as its name and a space, the last one included, so no flags at all
  // give an empty text.
  EXPECT_EQ(ShapeBehaviorText(BM_TRIGGER_SHAPE | BM_PARTICLE_DRAIN), u"BM_TRIGGER_SHAPE BM_PARTICLE_DRAIN ");
  EXPECT_EQ(ShapeBehaviorText(0), u"");
  // A new shape's matrix A is not the identity: row 1 starts with a one where row 0 starts with a
  // zero.
  EXPECT_EQ(shape->DerivedMatrixA.m[1][0], 1.0f);
  EXPECT_EQ(shape->DerivedMatrixA.m[0][0], 0.0f);
  EXPECT_EQ(shape->DerivedMatrixA.m[3][2], 1.0f);

  // A clone takes the stored members and leaves the derived ones and the
  // held object; a copy takes them all and shares the held object.
  CPointer<CPhysicsData> attached(new CPhysicsData);
  attached->SetName(u"Held");
  shape->Radius = 2.0f;
  shape->ShapeXYZ = {{1, 2, 3}};
  shape->AttachedObject = attached.Get();
  EXPECT_TRUE(shape->HasCustomData());
  CPointer<CBase> clone;
  // A plain clone has no map in which to record a cloned held object, and it leaves that link
  // empty. The cloning with a map below duplicates the held object as well.
  ASSERT_EQ(shape->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysXShapeData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Radius, 0.0f);
  EXPECT_EQ(c->ShapeXYZ.size(), 1u);
  EXPECT_EQ(c->MultiMaterials.size(), 1u);
  EXPECT_EQ(c->GetAttachedObject(), nullptr);
  CloneMap map;
  ASSERT_EQ(shape->CloneWithMap(clone, map, nullptr), QV_OK);
  // The second cloning put a new object into the same pointer, so c has to be fetched again; the
  // old value belongs to the first clone.
  c = ObjectCast<CPhysXShapeData>(clone.Get());
  ASSERT_NE(c->GetAttachedObject(), nullptr);
  EXPECT_NE(c->GetAttachedObject(), attached.Get());
  EXPECT_EQ(c->GetAttachedObject()->NameRef(), u"Held");

  CPointer<CPhysXShapeData> into(new CPhysXShapeData);
  CPointer<CPhysicsData> old(new CPhysicsData);
  into->AttachedObject = old.Get();
  // The target starts with two other points and a held object of its own, so the checks can tell a
  // replaced list from an extended one.
  into->ShapeXYZ = {{9, 9, 9}, {8, 8, 8}};
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(shape->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->Radius, 2.0f);
  EXPECT_EQ(into->ShapeXYZ, shape->ShapeXYZ);
  EXPECT_EQ(into->GetAttachedObject(), attached.Get());
  // The copy hands the displaced held object to the caller in this list instead of just dropping
  // it.
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), old.Get());
  // An empty source list must empty the target's list too, not leave the old points there.
  shape->ShapeXYZ.clear();
  ASSERT_EQ(shape->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_TRUE(into->ShapeXYZ.empty());
  // Copying a shape onto itself must keep its entries. A copy that cleared the target first would
  // wipe its own source.
  ASSERT_EQ(shape->CopyTo(shape.Get(), replaced), QV_OK);
  EXPECT_EQ(shape->MultiMaterials.size(), 1u);
  CPointer<CPhysXRigidData> rigid(new CPhysXRigidData);
  // The target must be of the same class. Rigid data is refused here as a target for a shape, and
  // further down as a source for one.
  EXPECT_EQ(shape->CopyTo(rigid.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(shape->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(shape->RelinkByName(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(rigid->CopyTo(shape.Get(), replaced), QV_E_INVALID_ARG);
}

// The cloth record up to the per-record lists, as the creator leaves it
// (D to the end), with the parts of the later class versions apart.
struct ClothParts {
  Bytes settings, particles, tether, selfCollision, rest, wind;
  // Builds the record as the given version stores it. The later parts sit in the middle of the
  // record, not at its end: the particles go before the tether part and the self-collision switch
  // before the rest, so an old record cannot be made by cutting a new one short.
  Bytes Joined(std::int32_t version) const {
    B b;
    b.Append(settings);
    if (version >= 101) b.Append(particles);
    b.Append(tether);
    if (version >= 102) b.Append(selfCollision);
    b.Append(rest);
    if (version >= 103) b.Append(wind);
    return b.v;
  }
};

ClothParts DefaultClothParts() {
  ClothParts p;
  // These settings take 173 bytes. The first run of sixteen floats is four stiffness groups of
  // four values, and the 0.9 opens the fourth group, which is phase 3 in the stiffness test.
  p.settings = B().U8(0).U8(1).U8(1).U8(1).F32(1).U8(1).F32(240).F32(10)
                   .Floats({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.9f, 1, 1, 1})
                   .Floats({0.5f, 0.5f, 0.5f})
                   .F32(0.5f)
                   .F32(20)
                   .Floats({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0})
                   .v;
  p.particles = B().U32(0).v;
  p.tether = B().F32(1).F32(1).U8(0).F32(6).v;
  p.selfCollision = B().U8(0).v;
  p.rest = B().F32(0).U32(0x3f666666u).F32(0).F32(0).U32(0x3d4ccccdu).U32(0x3ecccccdu).v;
  p.wind = B().F32(0.5f).F32(1).F32(2).v;
  return p;
}

TEST(PhysXClothData, SavesItsRecordAndLoadsEveryClassVersion) {
  CPointer<CPhysXClothData> cloth(new CPhysXClothData);
  const Bytes base = Captured([&](CIoStream& s) { return cloth->CBase::Save(s, nullptr); });
  const ClothParts parts = DefaultClothParts();
  // 32 bytes: two object ids and four list counts, all zero.
  const Bytes emptyLists = B().U64(0).U64(0).U32(0).U32(0).U32(0).U32(0).v;
  const Bytes saved = qvtest::SaveBytes(*cloth);
  EXPECT_EQ(Tail(saved, base.size()), B().Append(emptyLists).Append(parts.Joined(103)).v);
  // 259 is the 32 bytes of ids and empty lists plus 227 bytes of parts: 173 + 4 + 13 + 1 + 24 +
  // 12.
  EXPECT_EQ(cloth->GetDiskSize(), base.size() + 259);
  const Bytes prefix(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));

  // Lists of every kind; the ids queue in record order.
  auto listsWithIds = [](std::uint64_t mesh, std::uint64_t material, std::uint64_t anchor) {
    // The count of the fixed records stands at offset 44: 16 bytes of ids, 12 for the two indices
    // with their count, and 8 each for the triangle and weight lists. A fixed record takes 24
    // bytes: an index, an anchor id and three floats.
    return B().U64(mesh).U64(material).U32(2).U32(7).U32(8).U32(1).U32(9).U32(1).F32(0.25f)
        .U32(2).U32(3).U64(anchor).Floats({1, 2, 3}).U32(4).U64(0).Floats({4, 5, 6})
        .v;
  };
  const Bytes lists = listsWithIds(5, 6, 10);
  ClothParts custom = parts;
  custom.particles = B().U32(1).Floats({0, 0, -9.8f}).v;
  // A stored switch of 3 must load as true. Saving it again writes 1, so the resaved bytes differ
  // from the loaded ones in this place.
  custom.selfCollision = B().U8(3).v;
  custom.wind = B().F32(0.75f).F32(3).F32(4).v;
  const struct {
    std::int32_t version;
    std::size_t particles;
    bool selfCollision;
    float windFrequency;
  } rows[] = {{103, 1, true, 0.75f}, {102, 1, true, 0.5f}, {101, 1, false, 0.5f}, {100, 0, false, 0.5f}};
  // Going down the versions, the wind values fall back to their defaults first, then the
  // self-collision switch and last the particle list, while the fields stored after each missing
  // part must still land in place.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    CPointer<CPhysXClothData> back(new CPhysXClothData);
    const Bytes record = B().Append(prefix).Append(lists).Append(custom.Joined(r.version)).v;
    const Loaded l = LoadRecord(*back, 306, record, {{&rtti::CPhysXClothData, r.version}});
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    // The fresh record already queues its mesh and material ids, although both are zero. The two
    // more are the anchors of the two fixed records, of which the second is zero as well.
    EXPECT_EQ(l.queued, LoadRecord(*CPointer<CPhysXClothData>(new CPhysXClothData), 306, saved).queued + 2);
    EXPECT_EQ(back->ClothXyzIndex, (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(back->ClothXyzTriangleIndex, (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(back->ClothXyzWeight, (std::vector<float>{0.25f}));
    ASSERT_EQ(back->ClothXyzFixedData.size(), 2u);
    EXPECT_EQ(back->ClothXyzFixedData[1].Index, 4u);
    EXPECT_EQ(back->ClothXyzFixedData[1].RelativeXyz.z, 6.0f);
    EXPECT_EQ(back->ParticleAccelerations.size(), r.particles);
    EXPECT_EQ(back->EnableSelfCollision, r.selfCollision);
    EXPECT_EQ(back->WindFrequency, r.windFrequency);
    EXPECT_EQ(back->WindRandomFactor.y, r.version >= 103 ? 4.0f : 2.0f);
    EXPECT_EQ(back->SelfCollisionStiffness, 0.9f);
    if (r.version == 103) {
      // Ids that no object of the stream bears are saved as none, a set
      // switch as 1.
      ClothParts resaved = custom;
      resaved.selfCollision = B().U8(1).v;
      EXPECT_EQ(Tail(qvtest::SaveBytes(*back), base.size()),
                B().Append(listsWithIds(0, 0, 0)).Append(resaved.Joined(103)).v);
      // Two fixed records, one particle and the list entries over the fresh record.
      EXPECT_EQ(back->GetDiskSize(), base.size() + 259 + 4 * 4 + 24 * 2 + 12);
    }
  }

  // Older streams hold the same record after the older base record.
  B older;
  // Unlike the older shape stream, this one has no extra words between the base record and the
  // cloth's own fields.
  older.Append(qvtest::LegacyBase(41)).Append(lists).Append(custom.Joined(103));
  CPointer<CPhysXClothData> legacy(new CPhysXClothData);
  const Loaded l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(legacy->WindRandomFactor.x, 3.0f);

  // More fixed records than bytes are refused before the list grows.
  Bytes damaged = B().Append(prefix).Append(lists).Append(custom.Joined(103)).v;
  // Offset 44 is the count of the fixed records; its highest byte turns 2 into 0x40000002.
  damaged[base.size() + 44 + 3] = 0x40;
  EXPECT_EQ(LoadRecord(*CPointer<CPhysXClothData>(new CPhysXClothData), 306, damaged).result, QV_E_BAD_DATA);
}

TEST(PhysXClothData, StiffnessPhasesSizesAndDescription) {
  CPointer<CPhysXClothData> cloth(new CPhysXClothData);
  // The sevens are no default of any phase, so a member the call failed to fill would keep a
  // seven.
  CPhysXClothData::StiffnessConfig phase{7, 7, 7, 7};
  ASSERT_EQ(cloth->GetStiffnessConfig(3, phase), QV_OK);
  EXPECT_EQ(phase.Stiffness, 0.9f);
  EXPECT_EQ(phase.StretchLimit, 1.0f);
  // The phase is read from the cloth's current members at each call, so a change to the vertical
  // group shows up at once in phase 0.
  cloth->VerticalStiffness.CompressionLimit = 0.25f;
  ASSERT_EQ(cloth->GetStiffnessConfig(0, phase), QV_OK);
  EXPECT_EQ(phase.CompressionLimit, 0.25f);
  // One past the last phase and one below the first. A refused call must leave the caller's
  // structure as it was.
  for (std::int32_t bad : {4, -1}) {
    phase.Stiffness = 7;
    EXPECT_EQ(cloth->GetStiffnessConfig(bad, phase), QV_E_INVALID_ARG);
    EXPECT_EQ(phase.Stiffness, 7.0f);
  }

  const std::uint64_t memory = cloth->GetMemorySize();
  const std::uint32_t disk = cloth->GetDiskSize();
  cloth->ClothXyzFixedData.resize(3);
  // Three fixed records add 3 x 24 bytes to the stream but 3 x 32 bytes in memory, so the two
  // sizes cannot share one figure per record.
  EXPECT_EQ(cloth->GetDiskSize(), disk + 72);
  EXPECT_EQ(cloth->GetMemorySize(), memory + 96);
  // Two indices and one particle make their groups list entries, while the triangle and weight
  // lists stay empty and must still show their group names.
  cloth->ClothXyzIndex = {1, 2};
  cloth->ParticleAccelerations.resize(1);

  Names names;
  cloth->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder(
      {u"group CPhysXClothData Member", u"object Triangle Mesh", u"object Standard Material", u"group Cloth Xyz Index",
       u"Cloth Xyz Index", u"Cloth Xyz Index", u"group Cloth Xyz Traingle Index", u"group Cloth Xyz Weight",
       u"group Cloth Xyz Fixed Data", u"object Anchor", u"Relative Xyz", u"Enable GPU Simulation", u"Cloth Mass",
       u"Stiffness Frequency", u"group Vertical Stiffness", u"Stiffness", u"Stiffness Multiplier",
       u"Compression Limit", u"Stretch Limit", u"group Horizontal Stiffness", u"group Shearing Stiffness",
       u"group Bending Stiffness", u"Damping Coefficient", u"Collision Mass Scale", u"External Acceration",
       u"group Particle Accelerations", u"Particle Accelerations", u"Tether Stiffness", u"Enable Self Collision",
       u"Wake Counter Value", u"Wind Frequncy", u"Wind Random Factor", u"group CBase Member"}));
}

// A mesh with a standard material, a bone and a body under a root: the
// cloth names the mesh, the material and the bone.
struct ClothScene {
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> bone = scene_test::MakeNode(u"Bone");
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(scene_test::MakeCube(true).Get());
  CPointer<CStandardMaterial> material{new CStandardMaterial};
  CPointer<CPhysXBody> body{new CPhysXBody};
  CPointer<CPhysXClothData> cloth{new CPhysXClothData};

  // The setup checks use EXPECT, since gtest's fatal ASSERT macros return from the function and
  // cannot be used in a constructor.
  ClothScene() {
    mesh->SetName(u"Skirt");
    material->SetName(u"Cotton");
    mesh->SetMaterial(material.Get());
    // The order matters: the bone becomes child 0 and the mesh child 1, and the test finds them by
    // these indices after loading.
    EXPECT_EQ(root->AttachChild(bone.Get()), QV_OK);
    EXPECT_EQ(root->AttachChild(mesh.Get()), QV_OK);
    cloth->TriangleMesh = mesh.Get();
    cloth->StandardMaterial = material.Get();
    cloth->ClothXyzFixedData.resize(1);
    cloth->ClothXyzFixedData[0].Anchor = bone.Get();
    cloth->ClothMass = 3.0f;
    body->ObjectType = PXOT_CLOTH;
    // The second entry is null on purpose. Collecting by material has to pass over it, and the
    // stream has to bring the list back with both places.
    body->ClothDataList = {cloth, CPointer<CPhysXClothData>()};
    body->WeightImageList.resize(1);
    body->WeightImageList[0].Material = material.Get();
    body->WeightImageList[0].WeightImage = new CPhysicsData;
    EXPECT_EQ(mesh->AddControl(body.Get()), QV_OK);
  }
};

TEST(PhysXClothData, KeepsItsMeshMaterialAndAnchorsThroughAStreamClonesAndRelinking) {
  ResetUniqueIDs(1200);
  ClothScene scene;
  // The list starts with one null entry to show that collecting adds to the list and does not
  // clear it.
  std::vector<CPhysXClothData*> found{nullptr};
  ASSERT_EQ(scene.body->CollectClothDataByMaterial(scene.material.Get(), found), QV_OK);
  ASSERT_EQ(found.size(), 2u);  // appended after what was there
  EXPECT_EQ(found[1], scene.cloth.Get());
  // An object that no cloth names as its material is no error: the call succeeds and adds nothing.
  // Only a null material is refused.
  ASSERT_EQ(scene.body->CollectClothDataByMaterial(scene.mesh.Get(), found), QV_OK);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(scene.body->CollectClothDataByMaterial(nullptr, found), QV_E_INVALID_ARG);
  EXPECT_TRUE(scene.cloth->HasCustomData());

  RegisterMaterialClasses();
  CStream in;
  CNode* back = ThroughStream(scene.root.Get(), in);
  ASSERT_NE(back, nullptr);
  auto* mesh = ObjectCast<CTriMesh>(back->GetChild(1));
  ASSERT_NE(mesh, nullptr);
  auto* body = ObjectCast<CPhysXBody>(mesh->GetControl());
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->ClothDataList.size(), 2u);
  CPhysXClothData* cloth = body->ClothDataList[0].Get();
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(cloth->ClothMass, 3.0f);
  // The loaded cloth must name the loaded mesh, the very node that carries its body, and not the
  // one in the original scene.
  EXPECT_EQ(cloth->GetTriangleMesh(), mesh);
  ASSERT_NE(cloth->GetStandardMaterial(), nullptr);
  EXPECT_EQ(cloth->GetStandardMaterial()->NameRef(), u"Cotton");
  EXPECT_EQ(cloth->ClothXyzFixedData[0].Anchor.Get(), back->GetChild(0));
  found.clear();
  ASSERT_EQ(body->CollectClothDataByMaterial(cloth->GetStandardMaterial(), found), QV_OK);
  EXPECT_EQ(found, std::vector<CPhysXClothData*>{cloth});
  EXPECT_NE(body->GetWeightImage(cloth->GetStandardMaterial()), nullptr);

  // A clone names the same scene objects until the map re-points them.
  CPointer<CBase> clone;
  ASSERT_EQ(scene.cloth->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysXClothData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTriangleMesh(), scene.mesh.Get());
  EXPECT_EQ(c->ClothXyzFixedData[0].Anchor.Get(), scene.bone.Get());
  // The map leads from old objects to new ones. Its last pair sends the material to a bone, an
  // object of the wrong class, to show that the link is then emptied and neither kept nor miscast.
  CloneMap map{{scene.mesh.Get(), mesh}, {scene.bone.Get(), back->GetChild(0)}, {scene.material.Get(), scene.bone.Get()}};
  ASSERT_EQ(c->RemapReferences(map), QV_OK);
  EXPECT_EQ(c->GetTriangleMesh(), mesh);
  EXPECT_EQ(c->ClothXyzFixedData[0].Anchor.Get(), back->GetChild(0));
  EXPECT_EQ(c->GetStandardMaterial(), nullptr);  // a node in the map is no material

  // Relinking finds each object again by its name among objects of its
  // class: a plain node bearing the mesh's name is no mesh.
  ASSERT_EQ(scene.cloth->RelinkByName(back), QV_OK);
  EXPECT_EQ(scene.cloth->GetTriangleMesh(), mesh);
  EXPECT_EQ(scene.cloth->GetStandardMaterial(), cloth->GetStandardMaterial());
  EXPECT_EQ(scene.cloth->ClothXyzFixedData[0].Anchor.Get(), back->GetChild(0));
  // A plain node with the mesh's name and nothing below it. The cloth's links still point at the
  // loaded scene, so the null results show that a failed search clears a link and does not leave
  // the old one.
  CPointer<CNode> impostor = scene_test::MakeNode(u"Skirt");
  ASSERT_EQ(scene.cloth->RelinkByName(impostor.Get()), QV_OK);
  EXPECT_EQ(scene.cloth->GetTriangleMesh(), nullptr);
  EXPECT_EQ(scene.cloth->GetStandardMaterial(), nullptr);
  EXPECT_EQ(scene.cloth->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // A copy takes everything, the scene objects included; another class is
  // refused.
  std::vector<CPointer<CBase>> replaced;
  CPointer<CPhysXClothData> into(new CPhysXClothData);
  ASSERT_EQ(cloth->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->GetTriangleMesh(), mesh);
  EXPECT_EQ(into->ClothMass, 3.0f);
  // The target was new and had no objects to displace, so nothing is handed back.
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(cloth->CopyTo(body, replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(cloth->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);

  // The scene objects are not kept alive by the cloth.
  scene.bone.Reset();
  c->ClothXyzFixedData[0].Anchor = nullptr;
  EXPECT_EQ(scene.cloth->ClothXyzFixedData[0].Anchor.Get(), nullptr);
}

TEST(PhysXRigidData, HoldsAShapeThroughAStreamAndRefusesALinkBackToItself) {
  ResetUniqueIDs(1300);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CPhysXBody> body(new CPhysXBody);
  body->ObjectType = PXOT_COLLISION_SHAPE;
  body->RigidData = new CPhysXRigidData;
  CPointer<CPhysXShapeData> shape(new CPhysXShapeData);
  shape->ShapeType = ST_Capsule;
  // The held object is plain physics data with no other owner; the shape's pointer keeps it alive.
  shape->AttachedObject = new CPhysicsData;
  body->RigidData->Shape = shape.Get();
  ASSERT_EQ(root->AddControl(body.Get()), QV_OK);
  CStream in;
  Bytes saved;
  CNode* back = ThroughStream(root.Get(), in, &saved);
  ASSERT_NE(back, nullptr);
  auto* b = ObjectCast<CPhysXBody>(back->GetControl());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->GetRigidData(), nullptr);
  auto* s = ObjectCast<CPhysXShapeData>(b->GetRigidData()->GetShape());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ShapeType, ST_Capsule);
  EXPECT_NE(ObjectCast<CPhysicsData>(s->GetAttachedObject()), nullptr);
  std::vector<CBase*> shapes;
  ObjectFilter filter;
  filter.Rtti = &rtti::CPhysXShapeData;
  b->GetRigidData()->GetShape()->CollectObjects(shapes, filter);
  // The walk counts the object it starts from: the shape itself passes the class filter, and the
  // plain data it holds does not.
  EXPECT_EQ(shapes, std::vector<CBase*>{s});

  // A stored shape whose held object is the rigid data that holds it: the
  // link back is dropped on load, so the walks end.
  shape->RestOffset = 12345.5f;
  Bytes cyclic = scene_test::SaveRoot(root.Get());
  // 12345.5 has an exact float value, and its four bytes serve as a landmark to find the shape's
  // record in the saved stream.
  const float marker = 12345.5f;
  const std::size_t at = FindBytes(cyclic, &marker, 4);
  ASSERT_NE(at, SIZE_MAX);
  const std::uint64_t rigidId = body->RigidData->GetNorqID();
  // After the 4 bytes of the rest offset come the 60 bytes of the transform, and then the held
  // object's id. The id is overwritten with that of the rigid data, which closes the loop; memcpy
  // is used because the position need not be aligned.
  std::memcpy(&cyclic[at + 4 + 60], &rigidId, 8);
  // The digest covers the changed bytes, so it has to be renewed after the id is patched and
  // before the stream is read.
  ASSERT_TRUE(RestampStreamDigest(cyclic));
  CStream again;
  ASSERT_EQ(scene_test::ReadStream(again, cyclic), QV_OK);
  auto* loaded = ObjectCast<CNode>(again.GetRootNode(0));
  ASSERT_NE(loaded, nullptr);
  auto* lb = ObjectCast<CPhysXBody>(loaded->GetControl());
  ASSERT_NE(lb, nullptr);
  ASSERT_NE(lb->GetRigidData(), nullptr);
  auto* ls = ObjectCast<CPhysXShapeData>(lb->GetRigidData()->GetShape());
  ASSERT_NE(ls, nullptr);
  // The marker value shows that the patched shape itself was loaded, so the empty link below is
  // not just that of a default shape.
  EXPECT_EQ(ls->RestOffset, 12345.5f);
  EXPECT_EQ(ls->GetAttachedObject(), nullptr);
  std::vector<CBase*> all;
  lb->CollectObjects(all, ObjectFilter{});
  EXPECT_FALSE(all.empty());
}

}  // namespace
