// A prop whose motion is a one-frame pose clip over a single base key keeps
// that pose in its base keys.
#include <gtest/gtest.h>

#include <cmath>

#include "ConverterFixtures.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"

namespace QV::Convert {
namespace {

using test::Node;

CTransform<float> At(float x, float angle) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 1, 2);
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0, 0, 1), angle);
  return t;
}

CPointer<CKeyframeControl> Keys(const char16_t* name, std::initializer_list<std::pair<QVTime, CTransform<float>>> keys) {
  CPointer<CKeyframeControl> control(new CKeyframeControl);
  control->SetName(name);
  for (const auto& [t, value] : keys) EXPECT_EQ(control->SetKeyAt(t, value, TT_LINEAR, 50.0f), QV_OK);
  return control;
}

struct Prop {
  CPointer<CNode> Node;
  CRTSLayerControl* Layer = nullptr;
  CKeyframeControl *Base = nullptr, *UserKeys = nullptr, *Sub = nullptr;
};

// A prop with one base key and a pose clip of `length` ticks: the clip's
// user layer and sub-motion each hold a key.
Prop MakeProp(QVTime length, bool secondBaseKey = false) {
  Prop p;
  p.Node = Node(u"Prop", 0x03000000u);
  p.Node->Basis = At(7, 0.2f);
  CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
  layer->SetName(u"RootChannelLayer");
  layer->ComposeMode = 1;
  CPointer<CKeyframeControl> base = Keys(u"TransformChannel", {{0, At(3, 0.5f)}});
  if (secondBaseKey) {
    EXPECT_EQ(base->SetKeyAt(600, At(4, 0.5f), TT_LINEAR, 50.0f), QV_OK);
  }
  CPointer<CMotionClipControl> motion(new CMotionClipControl);
  motion->SetName(u"MotionChannel");
  CPointer<CRTSLayerControl> clip(new CRTSLayerControl), user(new CRTSLayerControl);
  clip->SetName(u"Default");
  user->SetName(u"UserLayer");
  CPointer<CKeyframeControl> userKeys = Keys(u"Base Layer", {{0, At(1, 0.1f)}});
  CPointer<CKeyframeControl> sub = Keys(u"SubMotionChannel", {{0, At(2, 0.3f)}});
  EXPECT_EQ(user->InsertLayer(userKeys.Get()), QV_OK);
  EXPECT_EQ(clip->InsertLayer(user.Get()), QV_OK);
  EXPECT_EQ(clip->InsertLayer(sub.Get()), QV_OK);
  EXPECT_EQ(motion->AddClip(clip.Get(), false), QV_OK);
  CMotionClipKey key;
  key.Length = length;
  key.ClipID = 0;
  EXPECT_EQ(motion->SetMotionClipKey(key), QV_OK);
  EXPECT_EQ(layer->InsertLayer(base.Get()), QV_OK);
  EXPECT_EQ(layer->InsertLayer(motion.Get()), QV_OK);
  EXPECT_EQ(p.Node->AddControl(layer.Get()), QV_OK);
  p.Layer = layer.Get();
  p.Base = base.Get();
  p.UserKeys = userKeys.Get();
  p.Sub = sub.Get();
  return p;
}

TEST(PoseClipFold, AOneFramePoseMovesIntoTheBaseKey) {
  Prop p = MakeProp(0);
  ASSERT_EQ(p.Layer->EvaluateRts(0), QV_OK);
  const CTransform<float> pose = p.Layer->Local;
  ASSERT_EQ(FoldPoseClipIntoBaseLayer(p.Node.Get()), QV_OK);
  EXPECT_EQ(p.Node->Basis.Translate, CVector3<float>(0, 0, 0));
  ASSERT_EQ(p.Base->GetKeyCount(), 1u);
  CRtsKey key;
  ASSERT_EQ(p.Base->GetKey(0, key), QV_OK);
  EXPECT_EQ(key.Time, 0);
  EXPECT_EQ(key.TransitionStrength, 50.0f);
  CTransform<float> stored;
  ASSERT_EQ(p.Base->GetKeyTransform(0, stored), QV_OK);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((&stored.Translate.x)[k], (&pose.Translate.x)[k], 1e-5f);
  EXPECT_NEAR(std::fabs(stored.Rotate.w), std::fabs(pose.Rotate.w), 1e-5f);
  EXPECT_EQ(p.UserKeys->GetKeyCount(), 0u);
  ASSERT_EQ(p.Sub->GetKeyCount(), 1u);
  ASSERT_EQ(p.Sub->GetKeyTransform(0, stored), QV_OK);
  EXPECT_EQ(stored.Translate, CVector3<float>(0, 0, 0)) << "the sub-motion holds the identity";
  // The prop stands as it stood.
  ASSERT_EQ(p.Layer->EvaluateRts(0), QV_OK);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((&p.Layer->Local.Translate.x)[k], (&pose.Translate.x)[k], 1e-4f);
}

TEST(PoseClipFold, LongerMotionStaysAndBadPropsAreRefused) {
  const struct {
    QVTime Length;
    bool SecondBaseKey;
  } kept[] = {{200, false}, {0, true}};
  for (const auto& c : kept) {
    Prop p = MakeProp(c.Length, c.SecondBaseKey);
    ASSERT_EQ(FoldPoseClipIntoBaseLayer(p.Node.Get()), QV_OK);
    EXPECT_EQ(p.UserKeys->GetKeyCount(), 1u) << c.Length;
    EXPECT_EQ(p.Base->GetKeyCount(), c.SecondBaseKey ? 2u : 1u);
    EXPECT_EQ(p.Node->Basis.Translate, CVector3<float>(0, 0, 0)) << "the basis is reset all the same";
  }
  Prop top = MakeProp(0);
  CPointer<CNode> part = Node(u"Part", 0x03000000u, top.Node.Get());
  EXPECT_EQ(FoldPoseClipIntoBaseLayer(part.Get()), QV_E_INVALID_ARG) << "not a top node";
  EXPECT_EQ(FoldPoseClipIntoBaseLayer(Node(u"Bare", 0x03000000u).Get()), QV_NOTHING) << "no motion layers";
  Prop noBase = MakeProp(0);
  CPointer<CMotionClipControl> stray(new CMotionClipControl);
  ASSERT_EQ(noBase.Layer->SetLayerAt(0, stray.Get()), QV_OK);
  EXPECT_EQ(FoldPoseClipIntoBaseLayer(noBase.Node.Get()), QV_E_BAD_DATA) << "no base keys";
}

}  // namespace
}  // namespace QV::Convert
