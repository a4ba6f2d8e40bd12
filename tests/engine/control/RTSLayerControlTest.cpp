// The RTS layer control: weight keys and constraints, weighted composition
// of keyframe layers, the inverse solve, persistence and bad indices.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

constexpr float kPi = 3.14159265358979f;

// Builds a pose from an axis and an angle in radians. The axis is normalised here, so it can have
// any length but zero, which would divide by zero; that is why even a turn by angle 0 passes a
// real axis. A quarter turn about x gives s = sin(pi/4) = 0.7071 and the quaternion (0.7071, 0, 0,
// 0.7071).
CTransform<float> Pose(float ax, float ay, float az, float angle, CVector3<float> t, float scale = 1.0f) {
  CTransform<float> p = CTransform<float>::Identity();
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  const float s = std::sin(angle / 2) / n;
  p.Rotate = CQuaternion<float>(ax * s, ay * s, az * s, std::cos(angle / 2));
  p.Translate = t;
  p.Scale = CVector3<float>(scale, scale, scale);
  return p;
}

// Holds its own reference to each object, so a test can let go of the bone or the layer control
// and still query the keyframe layers.
struct LayeredBone {
  CPointer<CNode> root, bone;
  CPointer<CRTSLayerControl> layer;
  CPointer<CKeyframeControl> base, extra;
};

// Layer 0: a full-weight turn about z with a move along x. Layer 1: a turn
// about x, a lift and a growth, its weight keyed from 0 at 0 to 1 at 6000.
LayeredBone MakeLayeredBone() {
  LayeredBone b;
  b.root = scene_test::MakeNode(u"Root");
  b.bone = scene_test::MakeNode(u"Spine");
  b.root->AttachChild(b.bone.Get());
  b.layer = new CRTSLayerControl;
  b.base = new CKeyframeControl;
  b.extra = new CKeyframeControl;
  b.base->AddRtsKeyAt(0, Pose(0, 0, 1, 0, {1, 0, 0}));
  b.base->AddRtsKeyAt(6000, Pose(0, 0, 1, kPi / 3, {3, 0, 0}));
  b.extra->AddRtsKeyAt(0, Pose(1, 0, 0, 0, {0, 2, 0}));
  b.extra->AddRtsKeyAt(6000, Pose(1, 0, 0, kPi / 2, {0, 2, 1}, 2.0f));
  // The control goes on the bone before the layers go in; LayersForgetTheirObjectWhenItGoes
  // expects both layers to be bound to the bone after that.
  b.bone->AddControl(b.layer.Get());
  EXPECT_EQ(b.layer->InsertLayer(b.base.Get()), QV_OK);
  EXPECT_EQ(b.layer->InsertLayer(b.extra.Get()), QV_OK);
  // The arguments are layer index, key time, weight, whether the constraint is derived from the
  // weight, and the transition. With this one key, layer 0 keeps weight 1 at later times too.
  EXPECT_EQ(b.layer->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR), QV_OK);
  EXPECT_EQ(b.layer->SetLayerWeightKey(1, 0, 0.0f, false, TT_LINEAR), QV_OK);
  EXPECT_EQ(b.layer->SetLayerWeightKey(1, 6000, 1.0f, false, TT_LINEAR), QV_OK);
  return b;
}

// Compares component by component. The quaternions q and -q are the same rotation but would fail
// here, so the sign has to match as well. The time only labels failures.
void ExpectNear(const CTransform<float>& a, const CTransform<float>& b, float tol, QVTime t) {
  EXPECT_NEAR(a.Sign, b.Sign, tol) << t;
  const float qa[8] = {a.Rotate.x, a.Rotate.y, a.Rotate.z, a.Rotate.w, a.Scale.x, a.Scale.y, a.Scale.z, 0};
  const float qb[8] = {b.Rotate.x, b.Rotate.y, b.Rotate.z, b.Rotate.w, b.Scale.x, b.Scale.y, b.Scale.z, 0};
  // Seven components count; the eighth slot of both arrays is filler.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(qa[i], qb[i], tol) << t << " component " << i;
  EXPECT_NEAR(a.Translate.x, b.Translate.x, tol) << t;
  EXPECT_NEAR(a.Translate.y, b.Translate.y, tol) << t;
  EXPECT_NEAR(a.Translate.z, b.Translate.z, tol) << t;
}

TEST(RTSLayerControl, ComposesWeightedLayersAndExtractsThemBack) {
  LayeredBone b = MakeLayeredBone();
  for (std::uint32_t mode : {0u, 1u}) {
    b.layer->ComposeMode = mode;
    for (QVTime t : {0, 1500, 3000, 4500, 6000}) {
      ASSERT_EQ(b.root->UpdateWorld(t, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
      ASSERT_EQ(b.layer->WeightCache.size(), 2u);
      // The single linear ramp makes the weight a plain fraction of the time: 1500 gives 0.25 and
      // 4500 gives 0.75.
      EXPECT_FLOAT_EQ(b.layer->WeightCache[1], t / 6000.0f);
      const CTransform<float> target = b.layer->Local;
      EXPECT_EQ(b.bone->Local.Translate.x, target.Translate.x);
      for (std::size_t k : {0u, 1u}) {
        if (k == 1 && t == 0) continue;  // weight 0: the layer has no say
        // ExtractLayerValue takes the composed transform in x and overwrites it with the layer's
        // own value, so each layer needs a fresh copy of the target.
        CTransform<float> x = target;
        ASSERT_EQ(b.layer->ExtractLayerValue(k, t, x), QV_OK);
        CKeyframeControl* layer = k == 0 ? b.base.Get() : b.extra.Get();
        // UpdateWorld has just evaluated the layers at t, so the layer's Local is the unweighted
        // pose that the inverse has to recover, in either compose mode.
        ExpectNear(x, layer->Local, 1e-5f, t);
      }
    }
  }
  // Half weight halves the lift of layer 1 at 3000 (independent mode).
  b.layer->ComposeMode = 0;
  // The loop ended at 6000 in mode 1, so the control is evaluated again before Local is read.
  ASSERT_EQ(b.root->UpdateWorld(3000, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
  // Layer 1 lifts by 2 and weighs 0.5 at 3000, which gives 1. Along x, layer 0 is halfway between
  // 1 and 3 and layer 1 adds nothing, which gives 2.
  EXPECT_NEAR(b.layer->Local.Translate.y, 1.0f, 1e-5);
  EXPECT_NEAR(b.layer->Local.Translate.x, 2.0f, 1e-5);
  // A weight of 0 extracts the identity.
  CTransform<float> x = b.layer->Local;
  ASSERT_EQ(b.layer->ExtractLayerValue(1, 0, x), QV_OK);
  EXPECT_EQ(x.Translate.y, 0.0f);
  EXPECT_EQ(x.Scale.x, 1.0f);
}

TEST(RTSLayerControl, ConstraintsActOnOneSide) {
  LayeredBone b = MakeLayeredBone();
  // Removes the ramp from 0 to 1, so that the key set next alone decides layer 1's weight.
  b.layer->ClearLayerKeys(1);
  // With the flag set, the constraint is 1 minus the weight: weight 1 stores constraint 0. Under
  // the backward type that factor silences layer 0, while under the forward type layer 0 keeps its
  // weight of 1.
  ASSERT_EQ(b.layer->SetLayerWeightKey(1, 0, 1.0f, true, TT_LINEAR), QV_OK);  // constraint 0
  b.layer->LayerType = LAYER_TYPE_FORWARD_CONSTRAINT;
  ASSERT_EQ(b.layer->EvaluateRts(100), QV_OK);
  EXPECT_EQ(b.layer->WeightCache, (std::vector<float>{1.0f, 1.0f}));
  b.layer->LayerType = LAYER_TYPE_BACKWARD_CONSTRAINT;
  ASSERT_EQ(b.layer->EvaluateRts(100), QV_OK);
  EXPECT_EQ(b.layer->WeightCache, (std::vector<float>{0.0f, 1.0f}));
  // A half weight with the auto constraint halves what it constrains.
  ASSERT_EQ(b.layer->SetLayerWeightKey(1, 0, 0.5f, true, TT_NONE), QV_OK);
  // A second key at time 0 replaces the first instead of adding to it.
  ASSERT_EQ(b.layer->GetKeyArrays()[1]->GetKeys().size(), 1u);
  ASSERT_EQ(b.layer->EvaluateRts(100), QV_OK);
  EXPECT_EQ(b.layer->WeightCache, (std::vector<float>{0.5f, 0.5f}));
  // Held weights between keys.
  b.layer->SetLayerWeightKey(0, 1000, 0.0f, false, TT_LINEAR);
  b.layer->LayerTransition = LAYER_TRANSITION_RTS;
  ASSERT_EQ(b.layer->EvaluateRts(500), QV_OK);
  // Linear weights would give 0.5 at 500, halved to 0.25. The expected 0.5 therefore shows that
  // the key at 0 is held until the next one.
  EXPECT_EQ(b.layer->WeightCache[0], 0.5f);  // 1 held, halved by layer 1
}

// Copying moves the layers to the target; their parent lists must follow,
// or destroying the emptied source leaves each layer holding freed memory.
TEST(RTSLayerControl, CopyMovesLayersWithTheirHolder) {
  LayeredBone b = MakeLayeredBone();
  CPointer<CRTSLayerControl> target(new CRTSLayerControl);
  CPointer<CKeyframeControl> old(new CKeyframeControl);
  ASSERT_EQ(target->InsertLayer(old.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  // The layer that the target held before is handed back in displaced, and the target is no longer
  // its parent.
  ASSERT_EQ(b.layer->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_FALSE(old->HasParentObjects());
  for (CKeyframeControl* layer : {b.base.Get(), b.extra.Get()}) {
    ASSERT_EQ(layer->GetParentObjects().size(), 1u);
    EXPECT_EQ(layer->GetParentObjects()[0], target.Get());
  }
  // The bone holds a reference to the control as well, so both have to be released before the
  // source is destroyed. Only then do the parent queries below show that no layer still points to
  // it.
  ASSERT_EQ(b.bone->RemoveControl(b.layer.Get()), QV_OK);
  b.layer.Reset();
  EXPECT_EQ(b.base->GetTopParentObject(), target.Get());
  EXPECT_EQ(b.extra->GetTopParentObject(), target.Get());
}

// Controls held past the object they drive forget it when it goes: the
// layer control and the layers it bound to that object too.
TEST(RTSLayerControl, LayersForgetTheirObjectWhenItGoes) {
  LayeredBone b = MakeLayeredBone();
  ASSERT_EQ(b.base->GetControlledObject(), b.bone.Get());
  ASSERT_EQ(b.extra->GetControlledObject(), b.bone.Get());
  ASSERT_EQ(b.root->DetachChild(b.bone.Get()), QV_OK);
  // After the detach this is the last reference, so the bone is destroyed here while the three
  // controls live on.
  b.bone.Reset();
  EXPECT_EQ(b.layer->GetControlledObject(), nullptr);
  EXPECT_EQ(b.base->GetControlledObject(), nullptr);
  EXPECT_EQ(b.extra->GetControlledObject(), nullptr);
}

TEST(RTSLayerControl, EmptyControlAndBadIndices) {
  CPointer<CNode> n = scene_test::MakeNode(u"N");
  n->Basis.Translate = CVector3<float>(4, 0, 0);
  CPointer<CRTSLayerControl> c(new CRTSLayerControl);
  n->AddControl(c.Get());
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  // With no layers, evaluation still succeeds and yields the node's basis translation.
  EXPECT_EQ(c->Local.Translate.x, 4.0f);
  UpdateSets sets;
  EXPECT_EQ(c->GatherInputs(sets, false), QV_NOTHING);
  EXPECT_FALSE(c->IsChangingAt(0));
  // The error code depends on the call: setting a weight or a constraint reports a range error,
  // clearing keys reports bad data and extracting reports an invalid argument.
  EXPECT_EQ(c->SetLayerWeightKey(0, 0, 1, false, 0), QV_E_RANGE);
  EXPECT_EQ(c->SetLayerKeyConstraintAt(0, 0, 1), QV_E_RANGE);
  EXPECT_EQ(c->ClearLayerKeys(3), QV_E_BAD_DATA);
  CTransform<float> x;
  EXPECT_EQ(c->ExtractLayerValue(0, 0, x), QV_E_INVALID_ARG);
  EXPECT_EQ(c->InsertLayer(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(c->RemoveLayer(nullptr), QV_E_INVALID_ARG);

  // A chained control is refused; removing a layer drops its keys.
  CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
  a->SetNextControl(b.Get());
  EXPECT_EQ(c->InsertLayer(a.Get()), QV_E_INVALID_ARG);
  a->SetNextControl(nullptr);
  ASSERT_EQ(c->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(c->InsertLayer(b.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), n.Get());
  // The key belongs to b at index 1. Once a is removed, b moves to index 0 and its key array has
  // to move with it, or the weight of 0.25 would be lost.
  c->SetLayerWeightKey(1, 0, 0.25f, false, 0);
  ASSERT_EQ(c->RemoveLayer(a.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), nullptr);
  EXPECT_FALSE(a->HasParentObjects());
  ASSERT_EQ(c->GetKeyArrays().size(), 1u);
  EXPECT_EQ(c->GetKeyArrays()[0]->GetKeys()[0].Weight, 0.25f);
}

TEST(RTSLayerControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  LayeredBone b = MakeLayeredBone();
  b.layer->LayerType = LAYER_TYPE_BACKWARD_CONSTRAINT;
  b.layer->ComposeMode = 1;
  const scene_test::Bytes first = scene_test::SaveRoot(b.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // Both loads restart the ids at the same number, so the loaded objects get equal ids and the
  // later saves can be compared byte for byte. The first save carries the original ids, so only
  // its size is compared.
  ResetUniqueIDs(20000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* bone = ObjectCast<CNode>(root->GetChild(0));
  ASSERT_NE(bone, nullptr);
  auto* layer = ObjectCast<CRTSLayerControl>(bone->GetControl());
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->GetLayerCount(), 2u);
  auto* extra = ObjectCast<CKeyframeControl>(layer->GetLayer(1));
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->GetKeyCount(), 2u);
  EXPECT_EQ(layer->GetKeyArrays()[1]->GetKeys().size(), 2u);
  EXPECT_EQ(layer->LayerType, LAYER_TYPE_BACKWARD_CONSTRAINT);
  EXPECT_EQ(layer->ComposeMode, 1u);
  const scene_test::Bytes second = scene_test::SaveRoot(root);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(20000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
