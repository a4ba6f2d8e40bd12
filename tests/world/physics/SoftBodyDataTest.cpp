// The soft-body description data: the parameter record and its older
// versions, the partial data's lists and named lists, the fixed groups of
// the soft data, copies, clones, descriptions and references that forget
// destroyed objects.
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "SceneFixtures.h"
#include "qv/physics/SoftBodyData.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;
using namespace physics_test;

// The default parameters after the mesh id.
B DefaultParameters() {
  // These fields come to 123 bytes: 16 for the four leading numbers, 80 for the twenty floats, 5
  // flag bytes, 8 for the two collision types, then 1 + 4 + 1 + 8. The mesh id is left out so that
  // callers can put their own in front.
  B b;
  b.F32(0.1f).I32(2).F32(1.0f).I32(2);
  b.Floats({1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, 0.1f, 1.0f, 0.7f, 0.1f, 1.0f, 0.5f,
            0.5f, 0.5f, 0.5f});
  b.U8(1).U8(0).U8(0).U8(0).U8(1).I32(SRCT_SDF_RS).I32(SSCT_CL_SS).U8(1).I32(8).U8(1).F32(0.01f).F32(0.5f);
  return b;
}

// The qualified call to CBase::Save records the base part alone. Its length tells Tail where the
// class's own bytes start, so the test doesn't depend on how long the base part is. The other save
// tests here use the same split.
TEST(SoftBodyData, SavesTheParameterRecord) {
  CPointer<CPhysicsSoftDataBase> d(new CPhysicsSoftDataBase);
  CPointer<CTriMesh> mesh(new CTriMesh);
  d->SetTriMesh(mesh.Get());
  const Bytes base = Captured([&](CIoStream& s) { return d->CBase::Save(s, nullptr); });
  const Bytes own = B().U64(mesh->GetNorqID()).Append(DefaultParameters()).v;
  // 8 bytes of mesh id plus the 123 of DefaultParameters. GetDiskSize must give the same total
  // that Save writes, so a new field has to be added to both.
  ASSERT_EQ(own.size(), 131u);
  EXPECT_EQ(Tail(qvtest::SaveBytes(*d), base.size()), own);
  EXPECT_EQ(d->GetDiskSize(), base.size() + 131u);
}

// Each pass writes a record just as long as its version allows, and atEnd proves that the loader
// took neither more nor less. The stored values differ from the constructor's defaults, so each
// check tells a field that was read from one that kept its default: ClusterCount is 3 when read
// and 8 when version 1.0 lacks it.
TEST(SoftBodyData, LoadsEveryOlderParameterVersion) {
  for (std::int32_t v : {100, 101, 102, 103}) {
    SCOPED_TRACE(v);
    B b;
    b.Append(qvtest::LegacyBase(3)).Ver(1, v - 100).U64(0).F32(2.0f).I32(3).F32(4.0f).I32(5);
    // The floats run from 10 to 29, so the last one, SoftSoftImpulseSplit, is 29 only if all
    // twenty were read in step.
    for (int i = 0; i < 20; ++i) b.F32(10.0f + float(i));
    b.U8(0).U8(1).U8(1);
    if (v > 100) b.U8(1).U8(0).I32(SRCT_CL_RS).I32(SSCT_VF_SS).U8(0).I32(3).U8(0);
    if (v >= 102) b.F32(0.25f);
    if (v >= 103) b.F32(0.75f);
    CPointer<CPhysicsSoftDataBase> d(new CPhysicsSoftDataBase);
    const Loaded l = LoadRecord(*d, 301, b.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(d->SolverIterationsP, 5);
    EXPECT_EQ(d->SoftSoftImpulseSplit, 29.0f);
    EXPECT_TRUE(d->EnableSoftSelfCollision);
    const bool v101 = v > 100;
    EXPECT_EQ(d->MassFromFaces, v101);
    EXPECT_EQ(d->GenerateBendingConstraints, !v101);
    EXPECT_EQ(d->SoftRigidCollisionType, v101 ? SRCT_CL_RS : SRCT_SDF_RS);
    EXPECT_EQ(d->SoftSoftCollisionType, v101 ? SSCT_VF_SS : SSCT_CL_SS);
    EXPECT_EQ(d->GenerateClusters, !v101);
    EXPECT_EQ(d->ClusterCount, v101 ? 3 : 8);
    EXPECT_EQ(d->EnableRandomizeConstraints, !v101);
    EXPECT_EQ(d->RestThreshold, v >= 102 ? 0.25f : 0.01f);
    EXPECT_EQ(d->RestTimeThreshold, v >= 103 ? 0.75f : 0.5f);
  }
  // Nothing follows the version number 1.4, so the refusal has to come from the version itself,
  // before any field is read.
  CPointer<CPhysicsSoftDataBase> d(new CPhysicsSoftDataBase);
  EXPECT_EQ(LoadRecord(*d, 301, B().Append(qvtest::LegacyBase(3)).Ver(1, 4).v).result, QV_E_TOO_NEW);
}

TEST(PartialSoftData, StoresItsListsAndNamedListsInKeyOrder) {
  CPointer<CPhysicsPartialSoftData> d(new CPhysicsPartialSoftData);
  // The derived constructor replaces some base defaults: ClusterCount goes from 8 to 1,
  // BendingConstraints from 2 to 1 and LinearStiffness from 1.0 to 0.5.
  EXPECT_EQ(d->BendingConstraints, 1);
  EXPECT_EQ(d->LinearStiffness, 0.5f);
  EXPECT_TRUE(d->MassFromFaces);
  EXPECT_EQ(d->SoftSoftCollisionType, SSCT_VF_SS);
  EXPECT_EQ(d->ClusterCount, 1);
  EXPECT_EQ(d->AnchorsHardness, 0.7f);  // a base default kept
  d->SoftXyzId = {4, 5};
  d->SoftXyzWeight = {0.5f, 1.0f};
  d->FixedName = u"Pin";
  // The keys go in as b, ab, a and must come out as a, ab, b, so the bytes depend on the names and
  // not on the order of insertion. The empty list under a is still written, with a count of 0.
  d->NamedXyzIdLists[u"b"] = {1};
  d->NamedXyzIdLists[u"ab"] = {2, 3};
  d->NamedXyzIdLists[u"a"] = {};
  const Bytes base = Captured([&](CIoStream& s) { return d->CPhysicsSoftDataBase::Save(s, nullptr); });
  // In order: material id, SoftName, SoftXyzId, SoftXyzTriId, FixedName, FixedXyzId, the weights
  // and the named lists. The count of named lists takes 64 bits, while the counts inside the lists
  // take 32.
  const Bytes own = B().U64(0)
                        .Wide(u"")
                        .U32(2).U32(4).U32(5)
                        .U32(0)
                        .Wide(u"Pin")
                        .U32(0)
                        .U32(2).F32(0.5f).F32(1.0f)
                        .U64(3)
                        .Wide(u"a").U32(0)
                        .Wide(u"ab").U32(2).U32(2).U32(3)
                        .Wide(u"b").U32(1).U32(1)
                        .v;
  const Bytes saved = qvtest::SaveBytes(*d);
  EXPECT_EQ(Tail(saved, base.size()), own);
  const std::uint64_t memory = d->GetMemorySize();
  d->NamedXyzIdLists[u"b"].push_back(9);
  EXPECT_EQ(d->GetMemorySize() - memory, 4u);

  CPointer<CPhysicsPartialSoftData> back(new CPhysicsPartialSoftData);
  const Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  // Loading the base part alone gives the number of ids it queues. The one extra is the material
  // id, which is queued even though it is 0 here.
  EXPECT_EQ(l.queued, LoadRecord(*CPointer<CPhysicsSoftDataBase>(new CPhysicsSoftDataBase), 306, base).queued + 1);
  EXPECT_TRUE(back->SoftName.empty());
  EXPECT_EQ(back->FixedName, u"Pin");
  EXPECT_EQ(back->SoftXyzWeight, (std::vector<float>{0.5f, 1.0f}));
  ASSERT_EQ(back->NamedXyzIdLists.size(), 3u);
  EXPECT_EQ(back->NamedXyzIdLists[u"ab"], (std::vector<std::uint32_t>{2, 3}));

  // A damaged count of named lists fails before anything is made.
  Bytes damaged = saved;
  // Skips the material id (8), the empty name (4), two ids with their count (12), an empty list
  // (4), the name Pin (4 + 3 * 2), an empty list (4) and two weights with their count (12). Byte 7
  // is the top byte of the little-endian count, so 3 becomes 0x4000000000000003.
  const std::size_t countAt = base.size() + 8 + 4 + 12 + 4 + 10 + 4 + 12;
  damaged[countAt + 7] = 0x40;
  EXPECT_EQ(LoadRecord(*back, 306, damaged).result, QV_E_BAD_DATA);
}

TEST(PartialSoftData, LoadsItsFirstRecordWithUnitWeights) {
  // The base part stays at its version 1.3 in both passes; only the partial data's own version
  // changes.
  B params;
  params.Append(qvtest::LegacyBase(3)).Ver(1, 3).U64(0).Append(DefaultParameters());
  for (std::int32_t v : {100, 101}) {
    SCOPED_TRACE(v);
    B b = params;
    b.Ver(1, v - 100);
    if (v > 100) b.U64(0);  // the material id
    b.Wide(u"Skirt").U32(3).U32(1).U32(2).U32(3).U32(1).U32(0).Wide(u"").U32(0);
    if (v > 100) b.U32(3).F32(0.5f).F32(0.5f).F32(0.5f).U64(0);
    CPointer<CPhysicsPartialSoftData> d(new CPhysicsPartialSoftData);
    const Loaded l = LoadRecord(*d, 301, b.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(d->SoftName, u"Skirt");
    EXPECT_EQ(d->SoftXyzTriId, (std::vector<std::uint32_t>{0}));
    // Version 1.0 has no weights, so the loader makes one of 1.0 for each of the three ids in
    // SoftXyzId. An object completed this way comes back marked as modified, while one read from
    // 1.1 does not.
    EXPECT_EQ(d->SoftXyzWeight, std::vector<float>(3, v > 100 ? 0.5f : 1.0f));
    EXPECT_EQ(d->IsModified(), v == 100);
    EXPECT_EQ(d->GetStandardMaterial(), nullptr);
  }
}

TEST(SoftData, StoresItsFixedGroups) {
  CPointer<CPhysicsSoftData> d(new CPhysicsSoftData);
  CPointer<CNode> anchor(new CNode);
  d->FixedData.resize(2);
  d->FixedData[0].Enable = true;
  d->FixedData[0].Name = u"Hem";
  d->FixedData[0].XyzId = {7, 8};
  d->FixedData[0].Anchor = anchor.Get();
  d->FixedData[0].RelTransform = CTransform<float>::Identity();
  const Bytes base = Captured([&](CIoStream& s) { return d->CPhysicsSoftDataBase::Save(s, nullptr); });
  B own;
  own.U32(2).U8(1).Wide(u"Hem").U32(2).U32(7).U32(8).U64(anchor->GetNorqID());
  own.Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}).U32(0);
  own.U8(0).Wide(u"").U32(0).U64(0).Value(CTransform<float>()).U32(0);
  const Bytes saved = qvtest::SaveBytes(*d);
  EXPECT_EQ(Tail(saved, base.size()), own.v);
  // An empty group takes 81 bytes: 1 flag, 4 for the name, 4 for the id count, 8 for the anchor
  // id, 60 for the transform and 4 reserved. The first group adds 6 for the letters of Hem and 8
  // for its two ids; the leading 4 are the group count.
  EXPECT_EQ(saved.size() - base.size(), 4u + 81 + 6 + 8 + 81);

  // Readers skip the reserved bytes; each anchor id is queued.
  Bytes reserved = saved;
  // The first reserved byte of group 0, after the count, flag, name, ids, anchor id and transform.
  // The second group must still load in step behind it.
  reserved[base.size() + 4 + 1 + 10 + 12 + 8 + 60] = 0x5A;
  CPointer<CPhysicsSoftData> back(new CPhysicsSoftData);
  const Loaded l = LoadRecord(*back, 306, reserved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  ASSERT_EQ(back->FixedData.size(), 2u);
  EXPECT_EQ(back->FixedData[0].Name, u"Hem");
  EXPECT_EQ(back->FixedData[0].XyzId, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(back->FixedData[0].RelTransform.Scale.x, 1.0f);
  EXPECT_FALSE(back->FixedData[1].Enable);
  // One id for each group, including the second group's 0.
  EXPECT_EQ(l.queued, LoadRecord(*CPointer<CPhysicsSoftDataBase>(new CPhysicsSoftDataBase), 306, base).queued + 2);

  // A count of groups larger than the bytes left is refused before growing.
  Bytes damaged = saved;
  // The top byte of the 32-bit count, which turns 2 groups into 0x10000002.
  damaged[base.size() + 3] = 0x10;
  EXPECT_EQ(LoadRecord(*back, 306, damaged).result, QV_E_BAD_DATA);
}

TEST(SoftBodyData, CopiesClonesDescribesAndForgetsDestroyedObjects) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Cloth");
  CPointer<CNode> anchor(new CNode);
  anchor->SetName(u"Pin");
  CPointer<CPhysicsSoftData> d(new CPhysicsSoftData);
  d->SetTriMesh(mesh.Get());
  d->FixedData.resize(1);
  d->FixedData[0].Anchor = anchor.Get();
  d->Mass = 3.0f;
  CPointer<CBase> clone;
  // A plain clone gets its own id but points at the same mesh and anchor as the source.
  ASSERT_EQ(d->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPhysicsSoftData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->GetNorqID(), d->GetNorqID());
  EXPECT_EQ(c->GetTriMesh(), mesh.Get());
  EXPECT_EQ(c->FixedData[0].Anchor.Get(), anchor.Get());
  EXPECT_EQ(c->Mass, 3.0f);

  std::vector<CPointer<CBase>> replaced;
  CPointer<CPhysicsSoftData> into(new CPhysicsSoftData);
  ASSERT_EQ(d->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->GetTriMesh(), mesh.Get());
  EXPECT_EQ(into->FixedData.size(), 1u);
  CPointer<CPhysicsPartialSoftData> partial(new CPhysicsPartialSoftData);
  // The two classes are siblings that share only CPhysicsSoftDataBase. A failed copy therefore
  // doesn't leave its target untouched.
  EXPECT_EQ(d->CopyTo(partial.Get(), replaced), QV_E_INVALID_ARG);
  EXPECT_EQ(partial->Mass, 3.0f);  // the shared part was copied first
  EXPECT_EQ(d->RelinkByName(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(partial->SetStandardMaterial(anchor.Get()), QV_E_INVALID_ARG);

  // Relinking finds the mesh again by name under a new root.
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> other(new CTriMesh);
  other->SetName(u"Cloth");
  ASSERT_EQ(root->AttachChild(other.Get()), QV_OK);
  // A name that isn't found clears the reference and still answers QV_OK, so callers have to check
  // the anchor themselves. Only the clone is relinked; d keeps the first mesh for the checks at
  // the end.
  ASSERT_EQ(c->RelinkByName(root.Get()), QV_OK);
  EXPECT_EQ(c->GetTriMesh(), other.Get());
  EXPECT_EQ(c->FixedData[0].Anchor.Get(), nullptr);  // no node of that name under the root

  Names names;
  d->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysicsSoftData Member", u"group FixedData", u"Name=", u"Enable",
                             u"object Anchor", u"group XyzId", u"group CPhysicsSoftDataBase Member",
                             u"object TriMesh", u"Mass", u"BendingConstraints", u"CollisionMargin",
                             u"SolverIterationsP", u"group Attribute", u"LinearStiffness", u"SoftSoftImpulseSplit",
                             u"EnableSoftVersusRigidCollision", u"GenerateBendingConstraints", u"GenerateClusters",
                             u"ClusterCount", u"EnableRandomizeConstraints", u"Rest Threshold",
                             u"Rest Time Threshold", u"SoftRigidCollisionType 2 SRCT_CL_RS",
                             u"SoftSoftCollisionType 2 SSCT_CL_SS"}));
  Names partialNames;
  partial->DescribeMembers(partialNames);
  EXPECT_TRUE(partialNames.InOrder({u"group CPhysicsPartialSoftData Member", u"object Standard Material",
                                    u"SoftName=", u"FixedName=", u"group SoftXyzId", u"group SoftXyzTriId",
                                    u"group FixedXyzId"}));
  // Unlike CPhysicsSoftData, the partial data doesn't go on to describe the base parameters.
  EXPECT_FALSE(partialNames.Has(u"Mass"));

  // A destroyed mesh or anchor is forgotten, not left dangling.
  EXPECT_TRUE(d->HasCustomData());
  // The test's pointer is the owning one: d still refers to the mesh, yet the mesh goes away and d
  // then answers null. Data objects thus don't keep their mesh or anchor alive.
  mesh.Reset();
  c->SetTriMesh(nullptr);
  into.Reset();
  EXPECT_EQ(d->GetTriMesh(), nullptr);
  anchor.Reset();
  EXPECT_EQ(d->FixedData[0].Anchor.Get(), nullptr);
  // The fixed group itself is still in FixedData, so the answer follows the live references and
  // not the number of groups.
  EXPECT_FALSE(d->HasCustomData());
}

}  // namespace
