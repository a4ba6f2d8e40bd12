// The rotation-offset control turns what the controls before it left on
// the object; the pure control only captures the object's transform.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/OffsetControls.h"

using namespace QV;

namespace {

constexpr float kPi = 3.14159265358979f;

// The keyframe control goes on the node before the offset control, because the offset turns
// whatever rotation is already there. Keys added second would overwrite the turned rotation.
TEST(RTSOffsetControl, TurnsTheKeyedRotationEveryFrame) {
  CPointer<CNode> node = scene_test::MakeNode(u"Arm");
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  for (QVTime t : {0, 6000}) {
    CTransform<float> v = CTransform<float>::Identity();
    const float a = t == 0 ? 0.0f : kPi / 2;
    // A quaternion holds the sine and cosine of half the angle, so the quarter turn at 6000 is
    // stored as sin(pi/4) and cos(pi/4) about z.
    v.Rotate = CQuaternion<float>(0, 0, std::sin(a / 2), std::cos(a / 2));
    v.Translate = CVector3<float>(1, 2, 3);
    keys->AddRtsKeyAt(t, v);
  }
  CPointer<CRTSOffsetControl> offset(new CRTSOffsetControl);
  offset->RotateOffset = CVector3<float>(0, 0, kPi / 2);
  ASSERT_EQ(node->AddControl(keys.Get()), QV_OK);
  ASSERT_EQ(node->AddControl(offset.Get()), QV_OK);
  for (QVTime t : {0, 3000, 6000}) {
    ASSERT_EQ(node->UpdateWorld(t, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    // At 3000 the keys give pi/4, so the total is 3pi/4; at 6000 it is pi. The offset counts once
    // in each frame, since the keys write a new rotation before it is applied; a sum carried over
    // frames would miss these values.
    const float a = (kPi / 2) * t / 6000.0f + kPi / 2;  // keyed turn plus the offset
    EXPECT_NEAR(node->Local.Rotate.z, std::sin(a / 2), 1e-5) << t;
    EXPECT_NEAR(node->Local.Rotate.w, std::cos(a / 2), 1e-5) << t;
    EXPECT_EQ(node->Local.Translate.y, 2.0f);
    EXPECT_NEAR(node->WorldMatrix(0, 0), std::cos(a), 1e-5) << t;
  }
  // No offset leaves the transform as the keys put it; inactive answers 1.
  offset->RotateOffset = CVector3<float>(0, 0, 0);
  ASSERT_EQ(node->UpdateWorld(6000, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
  EXPECT_NEAR(node->Local.Rotate.z, std::sin(kPi / 4), 1e-6);
  offset->Active = false;
  // A copy taken before the call shows that an inactive control leaves its last rotation in place
  // and doesn't clear it.
  const CTransform<float> before = offset->Local;
  EXPECT_EQ(offset->EvaluateRts(0), QV_NOTHING);
  EXPECT_EQ(offset->Local.Rotate, before.Rotate);
  // This control is on no node, so even while active it has no object to work on and reports an
  // error, unlike the inactive case above.
  CPointer<CRTSOffsetControl> lone(new CRTSOffsetControl);
  lone->Active = true;
  EXPECT_EQ(lone->EvaluateRts(0), QV_E_INVALID_ARG);
}

TEST(RTSOffsetControl, PersistenceAndCopies) {
  CPointer<CRTSOffsetControl> c(new CRTSOffsetControl);
  c->RotateOffset = CVector3<float>(0.1f, -0.2f, 3.0f);
  control_test::MemStream out(306);
  ASSERT_EQ(c->Save(out.Stream, nullptr), QV_OK);
  CPointer<CRTSControl> base(new CRTSControl);
  control_test::MemStream baseOut(306);
  ASSERT_EQ(base->Save(baseOut.Stream, nullptr), QV_OK);
  // The class adds three 4-byte floats to the base record and no version of its own.
  EXPECT_EQ(out.Written().size(), baseOut.Written().size() + 12);

  scene_test::Creators();
  RegisterControlClasses();
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, scene_test::SaveRoot(node.Get())), QV_OK);
  auto* n = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(n, nullptr);
  auto* back = ObjectCast<CRTSOffsetControl>(n->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->RotateOffset.x, 0.1f);
  EXPECT_EQ(back->RotateOffset.y, -0.2f);
  EXPECT_EQ(back->RotateOffset.z, 3.0f);

  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CRTSOffsetControl>(clone.Get())->RotateOffset.z, 3.0f);
  std::vector<CPointer<CBase>> displaced;
  CPointer<CPureRtsControl> pure(new CPureRtsControl);
  // The target has to be a rotation-offset control too; another transform control is refused.
  EXPECT_EQ(c->CopyTo(pure.Get(), displaced), QV_E_BAD_DATA);

  // A pure control writes exactly the base's bytes.
  control_test::MemStream pureOut(306);
  ASSERT_EQ(pure->Save(pureOut.Stream, nullptr), QV_OK);
  EXPECT_EQ(pureOut.Written().size(), baseOut.Written().size());
}

// Basis and Local hold different x values, 5 and 7, so each result tells which transform was read.
// The last mode must also replace the 7 left in the control by the mode before it.
TEST(PureRtsControl, CapturesByMode) {
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  node->Basis.Translate = CVector3<float>(5, 0, 0);
  node->Local.Translate = CVector3<float>(7, 0, 0);
  CPointer<CPureRtsControl> c(new CPureRtsControl);
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  c->SlaveMode = SM_DEFAULT_BASIS;
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->Local.Translate.x, 5.0f);
  c->SlaveMode = SM_CURRENT_WORLD;
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->Local.Translate.x, 7.0f);
  c->SlaveMode = SM_IDENTITY_LOCAL;
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->Local.Translate.x, 0.0f);
}

}  // namespace
