// Camera orbits: the geometry (view lines, turning a view around, fitting
// the eye), when two poses can orbit, the orbit's ends and middle, and the
// smooth keyframe and clip controls that move a camera along it.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneFixtures.h"
#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/CameraOrbit.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using V3 = CVector3<float>;
using Q = CQuaternion<float>;

void ExpectNear(const V3& a, const V3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A camera pose at p looking along d, its up toward world Z.
CTransform<float> Pose(const V3& p, const V3& d) {
  CTransform<float> t = CTransform<float>::Identity();
  const CCamera camera;
  FitEyeToView(t.Translate, t.Rotate, camera, p, d, d.Cross(V3(0, 0, 1)).Cross(d));
  return t;
}

TEST(CameraOrbit, Geometry) {
  // Rotations compose right to left: (a * b) applies b first.
  const Q a = Q::MakeFromAxisAngle(V3(0, 0, 1), 1.5707963f);
  const Q b = Q::MakeFromAxisAngle(V3(1, 0, 0), 1.5707963f);
  ExpectNear(RotateVector(a * b, V3(0, 1, 0)), RotateVector(a, RotateVector(b, V3(0, 1, 0))));
  for (const V3& d : {V3(1, 0, 0), V3(0, 0, 1), V3(0, 0, -1), V3(0.6f, -0.8f, 0), V3(0.48f, 0.6f, 0.64f)}) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    CTransform<float> t = CTransform<float>::Identity();
    t.Rotate = RotationBetween(V3(0, 0, -1), d, V3(0, 1, 0));
    ExpectNear(ViewDirectionOf(t), d);
    CTransform<float> turned = t;
    Q::ReverseZ(t.Rotate, turned.Rotate);
    ExpectNear(ViewDirectionOf(turned), -d);  // turned around
  }
  V3 q1, q2;
  ASSERT_TRUE(ClosestPointsOfLines(V3(0, 0, 1), V3(1, 0, 0), V3(3, 5, -1), V3(0, 1, 0), q1, q2));
  ExpectNear(q1, V3(3, 0, 1));
  ExpectNear(q2, V3(3, 0, -1));
  EXPECT_FALSE(ClosestPointsOfLines(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(2, 0, 0), q1, q2)) << "parallel";
  EXPECT_FALSE(ClosestPointsOfLines(V3(0, 0, 0), V3(0, 0, 0), V3(0, 1, 0), V3(2, 0, 0), q1, q2)) << "no direction";

  // The eye fitted to a view: the eye point lands on the location, the eye
  // direction and up on the view's.
  CCamera camera;
  camera.EyeLocation = V3(0, 0, 1);
  V3 translation(0, 0, 0);
  Q rotation;
  FitEyeToView(translation, rotation, camera, V3(5, 0, 0), V3(1, 0, 0), V3(0, 0, 2));
  ExpectNear(RotateVector(rotation, camera.EyeTarget), V3(1, 0, 0));
  ExpectNear(RotateVector(rotation, camera.EyeUp), V3(0, 0, 1));
  ExpectNear(translation + RotateVector(rotation, camera.EyeLocation), V3(5, 0, 0));
}

TEST(CameraOrbit, TwoViewsOfOnePointOrbitItAndOthersDoNot) {
  const CTransform<float> a = Pose(V3(-10, 0, 0), V3(1, 0, 0));
  const CTransform<float> b = Pose(V3(0, -10, 0), V3(0, 1, 0));
  EXPECT_TRUE(CanOrbitBetween(a, b));
  EXPECT_FALSE(CanOrbitBetween(a, Pose(V3(0, 5, 0), V3(1, 0, 0)))) << "the same direction";
  EXPECT_FALSE(CanOrbitBetween(a, Pose(V3(0, 5, 0), V3(1, 0.02f, 0)))) << "turned by less than 0.031";
  EXPECT_FALSE(CanOrbitBetween(Pose(V3(-10, 0, 0), V3(-1, 0, 0)), Pose(V3(0, -10, 0), V3(0, -1, 0))))
      << "the views meet behind the cameras";

  for (float w : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(w);
    CTransform<float> out = CTransform<float>::Identity();
    out.Scale = V3(2, 2, 2);
    V3 up, direction;
    OrbitBetween(a, b, w, out, up, direction);
    // The camera looks at the focus (the origin) from the distance 10.
    const V3 expected = V3(1 - w, w, 0).Normalized();
    ExpectNear(direction, expected);
    ExpectNear(ViewDirectionOf(out), expected);
    ExpectNear(out.Translate, expected * -10.0f);
    EXPECT_NEAR(up.Dot(direction), 0.0f, 1e-5f);
    EXPECT_GT(up.z, 0.9f);
    EXPECT_EQ(out.Scale.x, 2.0f) << "the scale is left alone";
  }
}

struct CameraWithKeys {
  CPointer<CCamera> camera{new CCamera};
  CPointer<CCameraKeyframeControl> control{new CCameraKeyframeControl};
  CameraWithKeys(const CTransform<float>& a, const CTransform<float>& b) {
    EXPECT_EQ(camera->AddControl(control.Get()), QV_OK);
    EXPECT_EQ(control->SetKeyAt(0, a, TT_LINEAR, 50.0f), QV_OK);
    EXPECT_EQ(control->SetKeyAt(6000, b, TT_LINEAR, 50.0f), QV_OK);
  }
};

TEST(CameraKeyframeControl, SmoothKeysOrbitAndMoveTheWorldEye) {
  CTransform<float> a = Pose(V3(-10, 0, 0), V3(1, 0, 0));
  a.Scale = V3(3, 3, 3);
  const CTransform<float> b = Pose(V3(0, -10, 0), V3(0, 1, 0));
  CameraWithKeys k(a, b);
  CTransform<float> out;
  ASSERT_EQ(k.control->EvaluateAtLocalTime(3000, out), QV_OK);
  const V3 d = V3(1, 1, 0).Normalized();
  ExpectNear(out.Translate, d * -10.0f);
  ExpectNear(RotateVector(out.Rotate, k.camera->EyeTarget), d);
  ExpectNear(k.camera->WorldEyeLocation, d * -10.0f);
  ExpectNear(k.camera->WorldEyeDirection, d);
  EXPECT_FALSE(k.camera->IsBlockModify());
  ExpectNear(out.Scale, V3(1, 1, 1));

  // On a key: the key's pose, with the scale reset.
  ASSERT_EQ(k.control->EvaluateAtLocalTime(0, out), QV_OK);
  ExpectNear(out.Translate, a.Translate);
  ExpectNear(out.Scale, V3(1, 1, 1));

  // Without Smooth, or without a controlled camera: a straight move.
  k.control->Smooth = false;
  ASSERT_EQ(k.control->EvaluateAtLocalTime(3000, out), QV_OK);
  ExpectNear(out.Translate, V3(-5, -5, 0));
  CPointer<CCameraKeyframeControl> loose(new CCameraKeyframeControl);
  ASSERT_EQ(loose->SetKeyAt(0, a, TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(loose->SetKeyAt(6000, b, TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(loose->EvaluateAtLocalTime(3000, out), QV_OK);
  ExpectNear(out.Translate, V3(-5, -5, 0));

  // Views in the same direction move straight even with Smooth.
  CameraWithKeys same(Pose(V3(0, 0, 0), V3(1, 0, 0)), Pose(V3(0, 5, 0), V3(1, 0, 0)));
  ASSERT_EQ(same.control->EvaluateAtLocalTime(3000, out), QV_OK);
  ExpectNear(out.Translate, V3(0, 2.5f, 0));
}

TEST(CameraRTSClipControl, ClipsTakeItsSmoothAndItBlendsAlongTheOrbit) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  ResetUniqueIDs(500);
  CPointer<CBase> made;
  ASSERT_EQ(CCameraRTSClipControl::CreateInstance(made), QV_OK);
  CPointer<CCameraRTSClipControl> clips(static_cast<CCameraRTSClipControl*>(made.Get()));
  EXPECT_TRUE(clips->Smooth);
  EXPECT_EQ(clips->UpdateType, SINGLE_FRAME_TO_KEY);
  EXPECT_FALSE(clips->IsModified());

  CPointer<CCamera> camera(new CCamera);
  ASSERT_EQ(camera->AddControl(clips.Get()), QV_OK);
  CPointer<CCameraKeyframeControl> keys(new CCameraKeyframeControl);
  keys->Smooth = false;
  ASSERT_EQ(clips->InsertClip(keys.Get(), false), QV_OK);
  EXPECT_TRUE(keys->Smooth);
  EXPECT_TRUE(keys->IsModified());

  // A nested clip control passes the setting to the clips its keys play.
  CPointer<CCameraRTSClipControl> nested(new CCameraRTSClipControl);
  CPointer<CCameraKeyframeControl> inner(new CCameraKeyframeControl);
  ASSERT_EQ(nested->AddClip(inner.Get(), false), QV_OK);
  CClipKey key;
  key.ClipID = 0;
  ASSERT_EQ(nested->SetClipKey(key), QV_OK);
  clips->Smooth = false;
  ASSERT_EQ(clips->InsertClip(nested.Get(), false), QV_OK);
  EXPECT_FALSE(nested->Smooth);
  EXPECT_FALSE(inner->Smooth);

  const CTransform<float> a = Pose(V3(-10, 0, 0), V3(1, 0, 0));
  const CTransform<float> b = Pose(V3(0, -10, 0), V3(0, 1, 0));
  clips->BlendTransforms(0.5f, a, b);
  ExpectNear(clips->Local.Translate, V3(-5, -5, 0));  // Smooth off: the clip control's own blend
  clips->Smooth = true;
  clips->BlendTransforms(0.5f, a, b);
  ExpectNear(clips->Local.Translate, V3(1, 1, 0).Normalized() * -10.0f);
  ExpectNear(camera->WorldEyeDirection, V3(1, 1, 0).Normalized());

  // The record: the clip control's, then Smooth.
  clips->Smooth = false;
  const scene_test::Bytes bytes = scene_test::SaveRoot(camera.Get());
  ASSERT_FALSE(bytes.empty());
  CStream in;
  ResetUniqueIDs(500);
  ASSERT_EQ(scene_test::ReadStream(in, bytes), QV_OK);
  auto* back = ObjectCast<CCamera>(in.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* clipsBack = ObjectCast<CCameraRTSClipControl>(back->GetControl());
  ASSERT_NE(clipsBack, nullptr);
  EXPECT_FALSE(clipsBack->Smooth);
  EXPECT_EQ(clipsBack->Layers.size(), 2u);
  EXPECT_EQ(scene_test::SaveRoot(back).size(), bytes.size()) << "ids are given in load order";
  CPointer<CBase> copy;
  ASSERT_EQ(clipsBack->Clone(copy), QV_OK);
  EXPECT_FALSE(ObjectCast<CCameraRTSClipControl>(copy.Get())->Smooth);
}

}  // namespace
}  // namespace QV
