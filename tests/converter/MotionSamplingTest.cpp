// The legacy motion sampling step: the time range from the base keys (a key
// before the zero time dropped) and the soft-body clips, one row per frame of every motion bone,
// the look-at controls off while it samples and back afterwards (also when
// it fails), the zero-time mesh snapshot and the engine's 60 frames for a
// frame rate of 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConverterFixtures.h"
#include "SoftBodyFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/MotionClips.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;

struct Character {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CNode* Hips = nullptr;
  CNode* Head = nullptr;
  CKeyframeInterface* Base = nullptr;
  CLookAtControl* HeadLookAt = nullptr;
  CLookAtControl* EyeLookAt = nullptr;
};

// A character whose hips turn and rise over the keys given (ticks), with a
// head and an eye that carry look-at controls.
Character MakeCharacter(std::initializer_list<QVTime> keys, std::uint32_t kind = 0x01000200u) {
  Character c;
  c.Root = Node(u"Character", kind);
  c.Bones = Node(u"QV_BoneRoot", kind, c.Root.Get()).Get();
  EXPECT_EQ(EnsureRootChannelLayer(c.Bones), QV_OK);
  CRTSLayerControl* layer = nullptr;
  EXPECT_EQ(FindRootChannelLayer(c.Bones, layer), QV_OK);
  c.Base = ObjectCast<CKeyframeInterface>(layer->GetLayer(0));
  c.Hips = Node(u"QV_Hips", kind, c.Bones).Get();
  c.Head = Node(u"QV_Head", kind, c.Hips).Get();
  CNode* eye = Node(u"QV_L_Eye", kind, c.Hips).Get();
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetHikMap({{u"QV_Hips", 1}, {u"QV_Head", 15}});
  c.Root->AddCustomData(profile.Get());
  CPointer<CKeyframeControl> motion(new CKeyframeControl);
  for (QVTime t : keys) {
    CTransform<float> value = CTransform<float>::Identity();
    value.Translate = CVector3<float>(0, 0, 90.0f + static_cast<float>(t) / 600.0f);
    motion->SetKeyAt(t, value, TT_LINEAR, 50.0f);
    EXPECT_EQ(c.Base->SetKeyAt(t, CTransform<float>::Identity(), TT_LINEAR, 50.0f), QV_OK);
  }
  c.Hips->AddControl(motion.Get());
  CPointer<CLookAtControl> headLook(new CLookAtControl), eyeLook(new CLookAtControl);
  c.Head->AddControl(headLook.Get());
  eye->AddControl(eyeLook.Get());
  c.HeadLookAt = headLook.Get();
  c.EyeLookAt = eyeLook.Get();
  return c;
}

// A triangle below the holder; both carry a control, which the world update
// reaches.
CPointer<CTriMesh> AddTriangle(CNode* holder, const std::vector<CVector3<float>>& corners) {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  holder->AddControl(keys.Get());
  CPointer<CTriMesh> mesh(new CTriMesh);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->XYZ.Assign(corners.size(), corners.data());
  mesh->SetGeometryData(data.Get());
  holder->AttachChild(mesh.Get());
  CPointer<CKeyframeControl> meshKeys(new CKeyframeControl);
  mesh->AddControl(meshKeys.Get());
  return mesh;
}

TEST(MotionSampling, SamplesEveryFrameOfTheBaseKeysRange) {
  Character c = MakeCharacter({-1200, 0, 6000});
  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), cache, snapshot, 30.0f), QV_OK);
  EXPECT_EQ(c.Base->GetKeyCount(), 2u) << "the key before the zero time is gone";
  EXPECT_EQ(cache.StartTime, 0);
  EXPECT_EQ(cache.EndTime, 6000);
  ASSERT_EQ(cache.CharacterRanges.count(c.Root.Get()), 1u);
  EXPECT_EQ(cache.CharacterRanges[c.Root.Get()].End, 6000);
  ASSERT_EQ(cache.BoneRows.size(), 4u) << "the bone root and its three bones";
  const auto& rows = cache.BoneRows.at(c.Hips);
  ASSERT_EQ(rows.size(), 31u) << "frames 0 to 30 at 30 fps";
  for (std::size_t k : {std::size_t(0), std::size_t(15), std::size_t(30)}) {
    const float z = 90.0f + static_cast<float>(k) * 200.0f / 600.0f;
    EXPECT_NEAR(rows[k].Local.Translate.z, z, 1e-4f) << k;
    EXPECT_NEAR(rows[k].WorldMatrix.GetTranslation().z, z, 1e-4f) << k;
  }
  EXPECT_TRUE(c.HeadLookAt->Active && c.EyeLookAt->Active) << "the look-at controls are back on";
}

TEST(MotionSampling, WithoutMotionOneFrameAtTheEnginesRate) {
  Character c = MakeCharacter({});
  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), cache, snapshot, 0.0f), QV_OK);
  EXPECT_EQ(cache.StartTime, 0);
  EXPECT_EQ(cache.EndTime, 0);
  EXPECT_EQ(cache.BoneRows.at(c.Hips).size(), 1u);

  Character keyed = MakeCharacter({0, 6000});
  KernelLoadMaps rated;
  ASSERT_EQ(SampleLegacyCharacterMotion(keyed.Root.Get(), rated, snapshot, 0.0f), QV_OK);
  EXPECT_EQ(rated.BoneRows.at(keyed.Hips).size(), 61u) << "a frame rate of 0 samples at 60";
}

TEST(MotionSampling, RefusalsKeepEveryControlAsItWas) {
  // The second character of the holder carries an older motion root without
  // link channel: the step fails after the first one's look-at controls were
  // switched off, and they are back on.
  CPointer<CNode> scene = Node(u"Scene", 0x03000000u);
  CPointer<CNode> holder = Node(u"ManRoot", 0, scene.Get());
  Character first = MakeCharacter({0, 600}), second = MakeCharacter({0});
  holder->AttachChild(first.Root.Get());
  holder->AttachChild(second.Root.Get());
  CPointer<CNode> legacy = Node(u"QV_MotionRoot", 0x01000200u, second.Root.Get());
  EnsureRootChannelLayer(legacy.Get());
  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  EXPECT_EQ(SampleLegacyCharacterMotion(scene.Get(), cache, snapshot, 30.0f), QV_E_BAD_DATA);
  EXPECT_TRUE(first.HeadLookAt->Active && first.EyeLookAt->Active);

  Character lost = MakeCharacter({0});
  lost.Bones->SetName(u"Bones");
  EXPECT_EQ(SampleLegacyCharacterMotion(lost.Root.Get(), cache, snapshot, 30.0f), QV_E_FAIL) << "no motion owner";
  Character bare = MakeCharacter({0});
  CRTSLayerControl* layer = nullptr;
  ASSERT_EQ(FindRootChannelLayer(bare.Bones, layer), QV_OK);
  ASSERT_EQ(bare.Bones->RemoveControl(layer), QV_OK);
  EXPECT_EQ(SampleLegacyCharacterMotion(bare.Root.Get(), cache, snapshot, 30.0f), QV_E_BAD_DATA)
      << "a motion owner without root channel layer";
}

TEST(MotionSampling, SnapshotHoldsTheMeshesWorldVerticesAtTheZeroTime) {
  Character c = MakeCharacter({0});
  CPointer<CNode> holder = Node(u"Body", 0x01000200u, c.Root.Get());
  holder->Local.Translate = CVector3<float>(0, 0, 10);
  holder->Basis = holder->Local;
  CPointer<CTriMesh> mesh = AddTriangle(holder.Get(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SnapshotMeshWorldVertices(c.Root.Get(), snapshot), QV_OK);
  ASSERT_EQ(snapshot.Vertices.count(mesh.Get()), 1u);
  const auto& world = snapshot.Vertices.at(mesh.Get());
  ASSERT_EQ(world.size(), 3u);
  EXPECT_NEAR(world[1].x, 1.0f, 1e-5f);
  EXPECT_NEAR(world[1].z, 10.0f, 1e-5f);
  EXPECT_EQ(SnapshotMeshWorldVertices(nullptr, snapshot), QV_OK);
}

// The sampling's snapshot brings a prop's mesh back to where it stood
// before the conversion moved the prop: its own vertices follow so that its
// world shape at the zero time is the one sampled.
TEST(MotionSampling, ThePropMeshesWorldShapeComesBackAfterTheConversionMovedTheProp) {
  Character c = MakeCharacter({0, 600});
  CPointer<CNode> prop = Node(u"Lamp", 0x03000000u, c.Root.Get());
  prop->Local.Translate = CVector3<float>(5, 0, 2);
  prop->Basis = prop->Local;
  const CVector3<float> corner(0, 1, 3);
  CPointer<CTriMesh> mesh = AddTriangle(prop.Get(), {{0, 0, 0}, {1, 0, 0}, corner});
  CTriMeshData* data = mesh->GetMeshData(0);
  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), cache, snapshot, 30.0f), QV_OK);
  ASSERT_EQ(snapshot.Vertices.count(mesh.Get()), 1u);
  const std::vector<CVector3<float>> before = snapshot.Vertices.at(mesh.Get());
  ASSERT_EQ(before.size(), 3u);
  EXPECT_NEAR(before[2].x, 5.0f, 1e-5f);
  EXPECT_NEAR(before[2].z, 5.0f, 1e-5f);

  // The conversion gives the prop another rest transform.
  prop->Basis.Translate = CVector3<float>(-1, 4, 0);
  prop->Basis.Rotate = CQuaternion<float>(0, 0, std::sin(0.4f), std::cos(0.4f));
  ASSERT_EQ(RestoreMeshWorldVertices(prop.Get(), snapshot), QV_OK);
  ASSERT_EQ(c.Root->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  mesh->UpdateWorldXYZ(false);
  ASSERT_EQ(mesh->WorldXYZ.GetCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(mesh->WorldXYZ.GetData()[i].x, before[i].x, 1e-4f) << i;
    EXPECT_NEAR(mesh->WorldXYZ.GetData()[i].y, before[i].y, 1e-4f) << i;
    EXPECT_NEAR(mesh->WorldXYZ.GetData()[i].z, before[i].z, 1e-4f) << i;
  }
  EXPECT_GT(std::fabs(data->XYZ.GetData()[2].x - corner.x), 0.1f) << "the mesh's own vertices moved";
}

// A mesh that plays soft-body clips widens the range to its clips' end and
// has its world vertices sampled per frame as the clips give them.
TEST(MotionSampling, SoftBodyMeshesAreSampledOverTheirClips) {
  Character c = MakeCharacter({0, 600});
  CPointer<CTriMesh> mesh = AddTriangle(c.Hips, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  CPointer<CTriMesh> still = AddTriangle(c.Head, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  CPointer<CPhysicsSoftClipControl> clips(new CPhysicsSoftClipControl);
  ASSERT_EQ(mesh->AddControl(clips.Get()), QV_OK);
  CPointer<soft_test::MarkerSoftControl> layer(new soft_test::MarkerSoftControl(7.0f, 3));
  ASSERT_EQ(clips->AddLayer(layer.Get(), false), QV_OK);
  CClipKey key;
  key.Time = 1200;
  key.ClipID = 0;
  key.Length = 3010;  // ends at 4210, frame 21.05 at 30 fps: up to frame 22
  ASSERT_EQ(clips->SetClipKey(key), QV_OK);

  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), cache, snapshot, 30.0f), QV_OK);
  EXPECT_EQ(cache.StartTime, 0);
  EXPECT_EQ(cache.EndTime, 4400);
  ASSERT_EQ(cache.SoftBodyRanges.count(mesh.Get()), 1u);
  EXPECT_EQ(cache.SoftBodyRanges[mesh.Get()].Start, 1200);
  EXPECT_EQ(cache.SoftBodyRanges[mesh.Get()].End, 4400);
  EXPECT_EQ(cache.SoftBodyRanges.count(still.Get()), 0u);
  EXPECT_EQ(cache.MeshFrames.count(still.Get()), 0u);
  ASSERT_EQ(cache.MeshFrames.count(mesh.Get()), 1u);
  const auto& frames = cache.MeshFrames.at(mesh.Get());
  ASSERT_EQ(frames.size(), 23u);
  EXPECT_EQ(cache.BoneRows.at(c.Hips).size(), 23u);
  // Before the key the clip's first frame is held; then the clip plays.
  for (const auto& [frame, sourceTime] : {std::pair<std::size_t, float>{0, 0.0f}, {15, 1800.0f}, {22, 3010.0f}}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(frames[frame]);
    ASSERT_EQ(frames[frame]->GetCount(), 3u);
    EXPECT_FLOAT_EQ((*frames[frame])[1].x, 7.0f);
    EXPECT_FLOAT_EQ((*frames[frame])[1].y, sourceTime);
  }

  // A mesh whose control has no clips has an empty range and adds no time.
  clips->Keys.clear();
  KernelLoadMaps empty;
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), empty, snapshot, 30.0f), QV_OK);
  ASSERT_EQ(empty.SoftBodyRanges.count(mesh.Get()), 1u);
  EXPECT_EQ(empty.SoftBodyRanges[mesh.Get()].Start, 0);
  EXPECT_EQ(empty.SoftBodyRanges[mesh.Get()].End, 0);
  EXPECT_EQ(empty.EndTime, 600);
  EXPECT_EQ(empty.MeshFrames.at(mesh.Get()).size(), 4u) << "frames 0 to 3 of the character's own range";
}

}  // namespace
}  // namespace QV::Convert
