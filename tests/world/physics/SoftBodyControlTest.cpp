// The soft-body recording control: what it answers and writes in both
// passes (record mode, current positions, hidden or inactive meshes), its
// last key time, its record with the older layouts' tails, its copies and
// its description.
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "qv/physics/SoftBodyControl.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/TriMesh.h"

namespace {

using namespace QV;
using namespace physics_test;

// A mesh that runs its queued updaters when its world positions are
// brought up to date.
struct Rig {
  CPointer<CTriMesh> mesh{new CTriMesh};
  CPointer<CPhysicsSoftControl> control{new CPhysicsSoftControl};
  Rig() {
    EXPECT_EQ(mesh->AllocateWorldXYZ(3), QV_OK);
    EXPECT_EQ(mesh->AddControl(control.Get()), QV_OK);
  }
  void ClearFlags() {
    mesh->MarkWorldXYZUpdated(false);
    mesh->ReCalculateNormal = false;
  }
};

TEST(SoftBodyControl, AnswersItsLastKeyTime) {
  CPointer<CPhysicsSoftControl> c(new CPhysicsSoftControl);
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  c->Time = {0, 12000};
  c->Frequency = 2.0f;
  EXPECT_EQ(c->GetLastKeyTime(), 6000);
}

TEST(SoftBodyControl, RecordsWithoutWritingAndWritesTheCurrentPositions) {
  {
    CPointer<CPhysicsSoftControl> loose(new CPhysicsSoftControl);
    EXPECT_EQ(loose->EvaluateRts(100), QV_E_INVALID_ARG);
    EXPECT_EQ(loose->EvaluateData(100), QV_E_INVALID_ARG);
  }
  Rig rig;
  ASSERT_EQ(rig.control->EvaluateRts(100), QV_OK);
  EXPECT_TRUE(rig.mesh->SoftBodyFlag);

  // Record mode: before the first key nothing happens; from it on the key
  // is found and the mesh is marked, with the recording answer.
  rig.control->RecordMode = true;
  rig.control->Time = {6000, 9000, 12000};
  rig.control->LocalXYZ.resize(3);
  rig.ClearFlags();
  EXPECT_EQ(rig.control->EvaluateData(3000), QV_NOTHING);
  EXPECT_FALSE(rig.mesh->IsWorldXYZUpdated());
  EXPECT_EQ(rig.control->EvaluateData(6000), QV_E_NOT_SUPPORTED);
  EXPECT_TRUE(rig.mesh->IsWorldXYZUpdated());
  EXPECT_TRUE(rig.mesh->ReCalculateNormal);
  EXPECT_EQ(rig.control->EvaluateData(10000), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(rig.control->LastIndex, 1);

  // Playing: no positions, nothing; at the zero time nothing is queued.
  rig.control->RecordMode = false;
  rig.ClearFlags();
  EXPECT_EQ(rig.control->EvaluateData(100), QV_NOTHING);
  rig.control->RealtimeLocalXYZ = {CVector3<float>(1, 2, 3), CVector3<float>(4, 5, 6)};
  EXPECT_EQ(rig.control->EvaluateData(0), QV_OK);
  EXPECT_FALSE(rig.mesh->IsWorldXYZUpdated());
  // Two positions for three vertices: only the two are written.
  rig.mesh->WorldXYZ[2] = CVector3<float>(7, 8, 9);
  ASSERT_EQ(rig.control->EvaluateData(100), QV_OK);
  EXPECT_EQ(rig.mesh->WorldXYZ[1].y, 0.0f);  // queued, not yet run
  rig.mesh->UpdateWorldXYZ(true);
  EXPECT_EQ(rig.mesh->WorldXYZ[1].y, 5.0f);
  EXPECT_EQ(rig.mesh->WorldXYZ[2].z, 9.0f);
  EXPECT_TRUE(rig.mesh->ReCalculateNormal);

  // A hidden or inactive mesh is left alone before the mode is looked at.
  for (bool hidden : {true, false}) {
    rig.mesh->IsHide = hidden;
    rig.mesh->SetActive(hidden);
    rig.control->RecordMode = true;
    EXPECT_EQ(rig.control->EvaluateData(7000), QV_NOTHING);
  }
  rig.mesh->IsDynamic = false;
  EXPECT_FALSE(rig.control->IsChangingAt(0));
  EXPECT_TRUE(rig.mesh->IsDynamic);
}

TEST(SoftBodyControl, AQueuedUpdaterKeepsItsControl) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  ASSERT_EQ(mesh->AllocateWorldXYZ(1), QV_OK);
  mesh->MarkWorldXYZUpdated(false);
  {
    CPointer<CPhysicsSoftControl> c(new CPhysicsSoftControl);
    ASSERT_EQ(mesh->AddControl(c.Get()), QV_OK);
    c->RealtimeLocalXYZ = {CVector3<float>(3, 3, 3)};
    ASSERT_EQ(c->EvaluateData(100), QV_OK);
    ASSERT_EQ(mesh->RemoveControl(c.Get()), QV_OK);
  }
  mesh->UpdateWorldXYZ(true);
  EXPECT_EQ(mesh->WorldXYZ[0].x, 3.0f);
}

TEST(SoftBodyControl, LoadsEveryRecordVersion) {
  CPointer<CPhysicsSoftControl> source(new CPhysicsSoftControl);
  source->RecordMode = true;
  source->Time = {600, 1200};
  source->LocalXYZ = {{CVector3<float>(1, 2, 3)}};  // fewer lists than times
  source->RealtimeLocalXYZ = {CVector3<float>(4, 5, 6)};
  const Bytes base = Captured([&](CIoStream& s) { return source->CDataControl::Save(s, nullptr); });
  const Bytes saved = qvtest::SaveBytes(*source);
  const Bytes own = B().U8(1).U32(2).I32(600).I32(1200).U32(1).U32(1).Floats({1, 2, 3}).v;
  EXPECT_EQ(Tail(saved, base.size()), own);
  const std::uint64_t memory = source->GetMemorySize();
  source->LocalXYZ[0].push_back(CVector3<float>());
  EXPECT_EQ(source->GetMemorySize() - memory, 12u);

  B tail;  // the older layout's tail: a list, a value, pairs of ids and values
  tail.U32(2).U32(7).U32(8).U32(9).U64(1).U64(41).U64(5);
  const struct {
    std::int32_t version;
    bool withTail;
    QVTime firstTime;  // 600 ms are 3600 ticks
  } current[] = {{103, false, 600}, {102, false, 3600}, {101, true, 3600}};
  for (const auto& c : current) {
    SCOPED_TRACE(c.version);
    Bytes bytes = saved;
    if (c.withTail) bytes.insert(bytes.end(), tail.v.begin(), tail.v.end());
    CPointer<CPhysicsSoftControl> back(new CPhysicsSoftControl);
    const Loaded l = LoadRecord(*back, 306, bytes, {{&rtti::CPhysicsSoftControl, c.version}});
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_TRUE(back->RecordMode);
    ASSERT_EQ(back->Time.size(), 2u);
    EXPECT_EQ(back->Time[0], c.firstTime);
    EXPECT_EQ(back->LocalXYZ.size(), 1u);
    EXPECT_TRUE(back->RealtimeLocalXYZ.empty());
  }

  // Older streams always hold the list and the value, the pairs from 1.1.
  const Bytes dataPart = control_test::OlderControlParts().v;
  const std::size_t ownAt = base.size();
  for (std::int32_t v : {100, 101, 103}) {
    SCOPED_TRACE(v);
    B bytes;
    bytes.Append(dataPart).U32(2).U32(1).U32(1).U32(v - 100).Append(Tail(saved, ownAt));
    bytes.U32(1).U32(7).U32(9);
    if (v >= 101) bytes.U64(1).U64(41).U64(5);
    CPointer<CPhysicsSoftControl> back(new CPhysicsSoftControl);
    const Loaded l = LoadRecord(*back, 301, bytes.v);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_TRUE(l.atEnd);
    EXPECT_EQ(back->Time[1], v < 103 ? 7200 : 1200);
  }

  // A damaged count of position lists is refused before anything grows.
  Bytes damaged = saved;
  damaged[ownAt + 1 + 4 + 8 + 3] = 0x7F;
  CPointer<CPhysicsSoftControl> back(new CPhysicsSoftControl);
  EXPECT_EQ(LoadRecord(*back, 306, damaged).result, QV_E_BAD_DATA);
}

TEST(SoftBodyControl, CopiesClonesAndDescribes) {
  CPointer<CPhysicsSoftControl> c(new CPhysicsSoftControl);
  c->RecordMode = true;
  c->Time = {0, 100};
  c->LocalXYZ = {{CVector3<float>(1, 1, 1)}};
  c->RealtimeLocalXYZ = {CVector3<float>(2, 2, 2)};
  c->LastIndex = 1;
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* k = ObjectCast<CPhysicsSoftControl>(clone.Get());
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->RecordMode);
  EXPECT_TRUE(k->Time.empty());
  EXPECT_TRUE(k->LocalXYZ.empty());
  EXPECT_EQ(k->RealtimeLocalXYZ.size(), 1u);
  EXPECT_EQ(k->LastIndex, 0);

  CPointer<CPhysicsSoftControl> into(new CPhysicsSoftControl);
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(c->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->Time, c->Time);
  EXPECT_EQ(into->LocalXYZ.size(), 1u);
  EXPECT_TRUE(into->RealtimeLocalXYZ.empty());
  EXPECT_EQ(into->LastIndex, 0);
  CPointer<CGeometry> other(new CGeometry);
  EXPECT_NE(c->CopyTo(other.Get(), replaced), QV_OK);
  EXPECT_EQ(c->RelinkByName(nullptr), QV_E_INVALID_ARG);

  Names names;
  c->Time.push_back(200);  // a key without its list
  c->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysicsSoftControl Member", u"Record Mode", u"Time", u"list LocalXYZ",
                             u"Time", u"list LocalXYZ", u"Time", u"list LocalXYZ", u"group Update Data",
                             u"list Realtime Local XYZ", u"Last Index", u"group CDataControl Member"}));
}

}  // namespace
