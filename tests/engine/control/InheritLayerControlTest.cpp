// The inherit-layer control: layers composed as a chain of parents under
// the control's inheritance flags, the layer list, copies and persistence.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/InheritLayerControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

// A layer holding one key with the given transform.
CPointer<CKeyframeControl> Layer(const CVector3<float>& translate, float degreesAboutZ = 0.0f, float scale = 1.0f) {
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = translate;
  t.Scale = CVector3<float>(scale, scale, scale);
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0, 0, 1), degreesAboutZ * 3.14159265f / 180.0f);
  EXPECT_EQ(k->SetKeyAt(0, t, TT_LINEAR, 50.0f), QV_OK);
  return k;
}

struct Rig {
  CPointer<CNode> node = scene_test::MakeNode(u"Spine");
  CPointer<CRTSInheritLayerControl> c{new CRTSInheritLayerControl};
  Rig() { EXPECT_EQ(node->AddControl(c.Get()), QV_OK); }
};

TEST(InheritLayerControl, LayersStackAsParentAndChild) {
  Rig r;
  // Without layers: 1, and the object keeps its transform.
  r.node->Local.Translate = CVector3<float>(3, 0, 0);
  EXPECT_EQ(r.c->EvaluateRts(0), QV_NOTHING);

  // The first layer moves by (1, 0, 0), the second turns 90 degrees about
  // Z under it: a point (1, 0, 0) of the second layer's space lands at
  // (1, 1, 0), and Local holds the translation and the rotation.
  auto moved = Layer(CVector3<float>(1, 0, 0));
  auto turned = Layer(CVector3<float>(0, 0, 0), 90.0f);
  ASSERT_EQ(r.c->InsertLayer(moved.Get()), QV_OK);
  ASSERT_EQ(r.c->InsertLayer(turned.Get()), QV_OK);
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.c->Local.Translate.x, 1.0f, 1e-6f);
  EXPECT_NEAR(r.c->Local.Translate.y, 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(r.c->Local.Rotate.z), std::sqrt(0.5f), 1e-6f);
  const CVector3<float> p = r.c->WorldMatrix.TransformCoord(CVector3<float>(1, 0, 0));
  EXPECT_NEAR(p.x, 1.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  ASSERT_EQ(r.c->LayerWorldMatrices.size(), 2u);
  EXPECT_NEAR(r.c->LayerWorldMatrices[0](3, 0), 1.0f, 1e-6f);

  // Inherited 448: the first layer's scale of 2 does not scale the second
  // layer's axes; its position (0, 1, 0) still follows the full matrix.
  ASSERT_EQ(r.c->RemoveAllLayers(false), QV_OK);
  auto scaled = Layer(CVector3<float>(1, 0, 0), 0.0f, 2.0f);
  auto child = Layer(CVector3<float>(0, 1, 0));
  ASSERT_EQ(r.c->InsertLayer(scaled.Get()), QV_OK);
  ASSERT_EQ(r.c->InsertLayer(child.Get()), QV_OK);
  r.c->Inherited = 448;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.c->Local.Translate.x, 1.0f, 1e-5f);
  EXPECT_NEAR(r.c->Local.Translate.y, 2.0f, 1e-5f);
  EXPECT_NEAR(r.c->Local.Scale.x, 1.0f, 1e-5f);
  r.c->Inherited = 0;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.c->Local.Scale.x, 2.0f, 1e-5f);

  // The world records place the result under the object's parent.
  CPointer<CNode> parent = scene_test::MakeNode(u"Hips");
  parent->AttachChild(r.node.Get());
  parent->WorldMatrix.SetTranslation(CVector3<float>(0, 0, 10));
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.c->WorldMatrix(3, 2), 10.0f, 1e-5f);
  EXPECT_NEAR(r.c->Local.Translate.z, 0.0f, 1e-5f);
}

TEST(InheritLayerControl, LayerListAndCopies) {
  Rig r;
  auto a = Layer(CVector3<float>(1, 0, 0));
  auto b = Layer(CVector3<float>(0, 1, 0));
  EXPECT_EQ(r.c->InsertLayer(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(r.c->InsertLayer(a.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), r.node.Get());
  EXPECT_EQ(a->GetParentObjects().size(), 1u);
  // A control bound elsewhere without parents is refused.
  CPointer<CNode> other = scene_test::MakeNode(u"Other");
  ASSERT_EQ(other->AddControl(b.Get()), QV_OK);
  EXPECT_EQ(r.c->InsertLayer(b.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(r.c->RemoveLayer(b.Get()), QV_E_INVALID_ARG);
  ASSERT_EQ(r.c->RemoveLayer(a.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), nullptr);

  ASSERT_EQ(r.c->InsertLayer(a.Get()), QV_OK);
  r.c->Inherited = 7;
  CPointer<CBase> clone;
  ASSERT_EQ(r.c->Clone(clone), QV_OK);
  auto* c2 = ObjectCast<CRTSInheritLayerControl>(clone.Get());
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->Inherited, 7);
  EXPECT_EQ(c2->GetLayerCount(), 0u);

  // CopyTo hands the layers over; a copy onto itself keeps them.
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(r.c->CopyTo(r.c.Get(), displaced), QV_OK);
  EXPECT_EQ(r.c->GetLayerCount(), 1u);
  CPointer<CRTSInheritLayerControl> target(new CRTSInheritLayerControl);
  ASSERT_EQ(r.c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(r.c->GetLayerCount(), 0u);
  EXPECT_EQ(target->GetLayerCount(), 1u);
  EXPECT_EQ(target->Inherited, 7);
  // The moved layer names the target as its holder, not the source.
  ASSERT_EQ(a->GetParentObjects().size(), 1u);
  EXPECT_EQ(a->GetParentObjects()[0], target.Get());
  CPointer<CRTSControl> plain(new CRTSControl);
  EXPECT_EQ(target->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(target->GetLastKeyTime(), 0);
}

TEST(InheritLayerControl, SaveLoadResolvesTheLayers) {
  scene_test::Creators();
  RegisterControlClasses();
  ResetUniqueIDs(70000);
  Rig r;
  auto a = Layer(CVector3<float>(1, 0, 0));
  auto b = Layer(CVector3<float>(0, 0, 0), 90.0f);
  ASSERT_EQ(r.c->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(r.c->InsertLayer(b.Get()), QV_OK);
  r.c->Inherited = 448;
  const scene_test::Bytes first = scene_test::SaveRoot(r.node.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(80000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  auto* back = ObjectCast<CRTSInheritLayerControl>(node->GetControl());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetLayerCount(), 2u);
  EXPECT_NE(ObjectCast<CKeyframeControl>(back->GetLayer(1)), nullptr);
  EXPECT_EQ(back->Inherited, 448);
  ASSERT_EQ(back->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(back->Local.Translate.x, 1.0f, 1e-6f);
  const scene_test::Bytes second = scene_test::SaveRoot(node);
  CStream again;
  ResetUniqueIDs(80000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
