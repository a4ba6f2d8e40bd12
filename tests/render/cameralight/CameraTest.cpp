// The camera and its controls: a saved tree loads back to the same members
// and the same bytes, the camera record has its documented size and an
// older record derives its transition regions; field-of-view keys are kept
// in order and evaluated between keys; the world eye vectors follow the
// camera's placement.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

// Looks at direct children only and returns the first camera, or null when there is none. The node
// keeps ownership.
CCamera* FindCamera(CNode& root) {
  for (std::size_t i = 0; i < root.GetChildCount(); ++i)
    if (auto* c = ObjectCast<CCamera>(root.GetChild(i))) return c;
  return nullptr;
}

// Walks the object's control chain and returns the first control that casts to T, or null. Looking
// up by type keeps the tests independent of the order in which controls are linked.
template <class T>
T* First(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<T>(c)) return k;
  return nullptr;
}

// Members are given values that can be told apart after loading, then the loaded tree is saved
// again. The final byte comparison also covers members that have no check of their own.
TEST(Camera, SavedTreeLoadsBackWithItsSettingsAndKeys) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  // The id counter restarts at the same number here and before loading. Otherwise the loaded
  // objects could get other ids and the two saves would differ in bytes.
  ResetUniqueIDs(4000);
  CPointer<CNode> root(new CNode);
  auto* camera = new CCamera;
  ASSERT_EQ(root->AttachChild(camera), QV_OK);
  camera->FrustumN = 2.5f;
  camera->FrustumF = 5000.0f;
  camera->ApertureWidth = 35.0f;
  camera->FovAxis = CCamera::FOV_X;
  camera->Lock = true;
  camera->Interocular = 7.5f;
  camera->MaxEV100 = 3.0f;
  camera->ShowTargetScene = true;
  auto* fov = new CCameraControl;
  ASSERT_EQ(camera->AddControl(fov), QV_OK);
  // Keys are set latest first, so the order checked after loading comes from sorting on insertion.
  ASSERT_EQ(fov->SetFovKey(CCameraControl::CFovKey(6000, 1.0f)), QV_OK);
  ASSERT_EQ(fov->SetFovKey(CCameraControl::CFovKey(0, 0.5f)), QV_OK);
  CCameraControl::CDofKey dof;
  dof.FocalRange = 12.0f;
  dof.DofEffect = 2;
  fov->DofKeys.push_back(dof);
  auto* place = new CCameraKeyframeControl;
  place->Smooth = false;
  ASSERT_EQ(camera->AddControl(place), QV_OK);
  ASSERT_EQ(place->SetKeyAt(3000, CTransform<float>::Identity(), -1, 50.0f), QV_OK);

  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(4000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  CCamera* again = FindCamera(*back);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FrustumN, 2.5f);
  EXPECT_EQ(again->FrustumF, 5000.0f);
  EXPECT_EQ(again->ApertureWidth, 35.0f);
  // With FOV_X the aperture along the axis is the width, so this also shows that FovAxis was
  // restored.
  EXPECT_EQ(again->GetApertureAlongFovAxis(), 35.0f);
  EXPECT_TRUE(again->Lock);
  EXPECT_EQ(again->Interocular, 7.5f);
  EXPECT_EQ(again->MaxEV100, 3.0f);
  EXPECT_TRUE(again->ShowTargetScene);
  // The test never sets Inherited, so this is the value a new camera has, and it must survive the
  // round trip.
  EXPECT_EQ(again->Inherited, 0x1C0u);
  auto* fovAgain = First<CCameraControl>(*again);
  ASSERT_NE(fovAgain, nullptr);
  ASSERT_EQ(fovAgain->GetFovKeys().size(), 2u);
  EXPECT_EQ(fovAgain->GetFovKeys()[0].Time, 0);
  EXPECT_EQ(fovAgain->GetFovKeys()[1].FrustumFov, 1.0f);
  ASSERT_EQ(fovAgain->DofKeys.size(), 1u);
  EXPECT_EQ(fovAgain->DofKeys[0].FocalRange, 12.0f);
  EXPECT_EQ(fovAgain->DofKeys[0].DofEffect, 2);
  auto* placeAgain = First<CCameraKeyframeControl>(*again);
  ASSERT_NE(placeAgain, nullptr);
  EXPECT_FALSE(placeAgain->Smooth);
  EXPECT_EQ(placeAgain->GetKeyCount(), 1u);
  EXPECT_EQ(first, scene_test::SaveRoot(back));
}

// One saved record is cut, relabelled or patched to stand for other versions, so the offsets here
// must move together with the layout that Save writes.
TEST(Camera, RecordSizeAndAnOlderRecord) {
  CCamera camera;
  camera.FrustumN = 3.0f;
  camera.FocalRange = 40.0f;
  ByteStream out;
  ASSERT_EQ(camera.Save(out, nullptr), QV_OK);
  ASSERT_GE(out.Data.size(), 206u);
  EXPECT_EQ(camera.GetDiskSize(), out.Data.size());
  // The camera's own part is the last 206 bytes, and the offsets below count from its start: 0 for
  // FrustumN, 142 for the stereo record's major version.
  const std::size_t spatial = out.Data.size() - 206;
  float n = 0;
  std::memcpy(&n, out.Data.data() + spatial, 4);
  EXPECT_EQ(n, 3.0f);
  std::uint32_t stereoMajor = 0;
  std::memcpy(&stereoMajor, out.Data.data() + spatial + 142, 4);
  EXPECT_EQ(stereoMajor, 1u);
  // Class version 2.05 ends after the field-of-view axis (offset 109) and
  // kept one range for both transition regions; it holds no stereo record.
  // The saved record without its object header and base part (class id,
  // size, object id, empty name, custom data).
  const std::size_t basePart = 8 + 4 + 8 + 4 + 8;
  // Copies the saved bytes from 32 up to, but not including, end, which is an offset into the full
  // saved data.
  auto record = [&](std::size_t end) {
    stream_bytes::B b;
    for (std::size_t i = basePart; i < end; ++i) b.U8(out.Data[i]);
    return b;
  };
  RegisterCameraLightClasses();
  CStream older;
  // Only the first 109 of the camera's 206 bytes are passed, so the version number 205 must stop
  // the reader before the missing 97.
  ASSERT_EQ(scene_test::ReadStream(older, stream_bytes::CurrentStream({{rtti::CCamera.ClassId, 205}},
                                                                      rtti::CCamera.ClassId, record(spatial + 109), u"C")),
            QV_OK);
  auto* loaded = ObjectCast<CCamera>(older.GetRootNode(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->FrustumN, 3.0f);
  // The single old range of 40 moves into both transition regions, and FocalRange itself is left
  // at 0.
  EXPECT_EQ(loaded->FocalRange, 0.0f);
  EXPECT_EQ(loaded->DofNearTransitionRegion, 40.0f);
  EXPECT_EQ(loaded->DofFarTransitionRegion, 40.0f);
  EXPECT_EQ(loaded->ScreenDepth, 500);
  // The whole current record loads; with a stereo record newer than 1.0 it
  // is refused.
  CStream current;
  ASSERT_EQ(scene_test::ReadStream(current, stream_bytes::CurrentStream({{rtti::CCamera.ClassId, 215}}, rtti::CCamera.ClassId,
                                                                        record(out.Data.size()), u"C")),
            QV_OK);
  // The same 40 stays in FocalRange when the record is labelled 215, so the move depends on the
  // version and not on the value.
  EXPECT_EQ(ObjectCast<CCamera>(current.GetRootNode(0))->FocalRange, 40.0f);
  stream_bytes::B newer = record(out.Data.size());
  const std::uint32_t two = 2;
  // The copy lacks the first 32 bytes, so basePart is taken off the offset. Only these four bytes
  // change, which ties the failure to the stereo version.
  std::memcpy(newer.v.data() + (spatial - basePart) + 142, &two, 4);
  CStream refused;
  EXPECT_TRUE(Failed(scene_test::ReadStream(refused, stream_bytes::CurrentStream({{rtti::CCamera.ClassId, 215}}, rtti::CCamera.ClassId, newer, u"C"))));
}

TEST(CameraControl, FieldOfViewKeysInOrderAndBetweenKeys) {
  CCameraControl control;
  // Inserted as 10, 0, 5, the keys must end up as 0, 5, 10, which puts time 5 at index 1.
  for (QVTime t : {10, 0, 5}) ASSERT_EQ(control.SetFovKey(CCameraControl::CFovKey(t, 0.1f * t)), QV_OK);
  ASSERT_EQ(control.GetFovKeys().size(), 3u);
  EXPECT_EQ(control.GetFovKeys()[1].Time, 5);
  // A key at an existing time replaces the old one, so the count stays at three and the value
  // becomes 9.
  ASSERT_EQ(control.SetFovKey(CCameraControl::CFovKey(5, 9.0f)), QV_OK);
  ASSERT_EQ(control.GetFovKeys().size(), 3u);
  EXPECT_EQ(control.GetFovKeys()[1].FrustumFov, 9.0f);
  ASSERT_EQ(control.ClearFovKeys(), QV_OK);
  EXPECT_TRUE(control.GetFovKeys().empty());

  CPointer<CCamera> camera(new CCamera);
  auto* fov = new CCameraControl;
  ASSERT_EQ(camera->AddControl(fov), QV_OK);
  // Without keys the camera's own value stays.
  camera->FrustumFov = 0.3f;
  // With no keys to evaluate, the control takes the 0.3 of the camera it is attached to.
  ASSERT_EQ(fov->EvaluateData(0), QV_OK);
  EXPECT_EQ(fov->FrustumFov, 0.3f);
  ASSERT_EQ(fov->SetFovKey(CCameraControl::CFovKey(0, 0.5f)), QV_OK);
  ASSERT_EQ(fov->SetFovKey(CCameraControl::CFovKey(6000, 1.0f)), QV_OK);
  // Time 3000 is halfway from 0 to 6000, so the result is 0.5 + 0.5 * (1.0 - 0.5) = 0.75. Times
  // outside the keys are held at the first or last value, not extrapolated.
  for (const auto& [t, want] : {std::pair{3000, 0.75f}, std::pair{-100, 0.5f}, std::pair{9000, 1.0f}}) {
    ASSERT_EQ(fov->EvaluateData(t), QV_OK);
    EXPECT_NEAR(fov->FrustumFov, want, 1e-6) << t;
  }
}

// The world eye vectors are stored members that EvaluateRts refreshes from WorldMatrix, so it has
// to run again after each change to the matrix.
TEST(Camera, WorldEyeVectorsFollowThePlacement) {
  CCamera camera;
  camera.WorldMatrix.SetTranslation(CVector3<float>(1, 2, 3));
  ASSERT_EQ(camera.EvaluateRts(0), QV_OK);
  EXPECT_EQ(camera.WorldEyeLocation.x, 1.0f);
  // The matrix has only a translation so far, so the eye keeps its default axes: looking along -Z
  // with +Y up.
  EXPECT_NEAR(camera.WorldEyeDirection.z, -1.0f, 1e-6);
  EXPECT_NEAR(camera.WorldEyeUp.y, 1.0f, 1e-6);
  // A zero scale leaves no up and, in free mode, no direction.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) camera.WorldMatrix(r, c) = 0.0f;
  // Zero-length axes must come out as zero vectors. The translation is untouched, so the eye
  // location still has y = 2.
  ASSERT_EQ(camera.EvaluateRts(0), QV_OK);
  EXPECT_EQ(camera.WorldEyeUp.Length(), 0.0f);
  EXPECT_EQ(camera.WorldEyeDirection.Length(), 0.0f);
  EXPECT_EQ(camera.WorldEyeLocation.y, 2.0f);
  // Switching the axis selects the aperture height instead of the width. It was never set here, so
  // 24 is the default.
  camera.FovAxis = CCamera::FOV_Y;
  EXPECT_EQ(camera.GetApertureAlongFovAxis(), 24.0f);
}

}  // namespace
}  // namespace QV
