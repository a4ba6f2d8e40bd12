// A layered motion file through the kernel's motion load onto a generated
// character: the IK manager on the motion's roots, the layer data on the
// first clip source, and the keys playing on the character.
#include <gtest/gtest.h>

#include "MotionStreamFixtures.h"
#include "WalkFixture.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/IkMan.h"
#include "qv/kernel/KZKernel.h"
#include "qv/motion/MotionApply.h"
#include "qv/sdk/SdkGlobalState.h"

namespace {

using namespace QV;
using qvtest::Control;
using qvtest::MotionData;

// The humanoid's bones in pre-order (children in child order), so that a
// bone's ParentNodeIndex is its parent's place in the list.
void AddBones(MotionData& data, CNode* node, int parent, std::vector<CNode*>& order) {
  const int index = static_cast<int>(order.size());
  order.push_back(node);
  int hik = -1;
  for (const qvtest::BoneRow& row : qvtest::HumanoidRows())
    if (node->GetName() == row.Name && row.HikId > 0) hik = row.HikId;
  auto* bone = qvtest::AddBone(data, WideToUtf8(node->GetName()), parent, hik);
  const CVector3<float>& t = node->Basis.Translate;
  bone->mutable_translate()->set_x(t.x);
  bone->mutable_translate()->set_y(t.y);
  bone->mutable_translate()->set_z(t.z);
  qvtest::SetRotation(*bone, 0, 0, 0, 1);
  bone->mutable_scale()->set_x(1);
  bone->mutable_scale()->set_y(1);
  bone->mutable_scale()->set_z(1);
  bone->set_determinatsign(1);
  for (std::size_t c = 0; c < node->GetChildCount(); ++c)
    if (auto* child = dynamic_cast<CNode*>(node->ChildAt(c))) AddBones(data, child, index, order);
}

// A key of a bone at its rest place, moved by `offset`.
void AddRestKey(Control& c, int time, const CNode& bone, const CVector3<float>& offset = {}) {
  auto* k = c.add_keys();
  k->set_keytime(time);
  k->set_determinatsign(1);
  k->mutable_scale()->set_x(1);
  k->mutable_scale()->set_y(1);
  k->mutable_scale()->set_z(1);
  qvtest::SetRotation(*k, 0, 0, 0, 1);
  auto* s = k->mutable_stretch();
  s->set_x(0); s->set_y(0); s->set_z(0); s->set_a(1);
  k->mutable_translate()->set_x(bone.Basis.Translate.x + offset.x);
  k->mutable_translate()->set_y(bone.Basis.Translate.y + offset.y);
  k->mutable_translate()->set_z(bone.Basis.Translate.z + offset.z);
}

class LayeredMotionKernel : public qvtest::MotionFiles {
 protected:
  void SetUp() override {
    MotionFiles::SetUp();
    ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
    RegisterIkClassCreators();
  }
};

TEST_F(LayeredMotionKernel, AFileWrittenHereLoadsAndPlaysOnAGeneratedCharacter) {
  qvtest::Humanoid source = qvtest::MakeHumanoid();
  MotionData data;
  qvtest::SetGlobal(data, 2, 0, true);
  data.mutable_bone()->add_propertytypes(0.5f);
  std::vector<CNode*> order;
  AddBones(data, source.BoneRoot, -1, order);

  // The flattened motion: the hips walk 50 forward over one second (its
  // key times are milliseconds in this version), every other bone rests.
  auto* flat = data.add_flattenmotion();
  flat->set_basemotionname("Layered");
  for (CNode* bone : order) {
    Control& c = *flat->add_rtscontrol();
    c.set_controltype(0);
    AddRestKey(c, 0, *bone);
    const bool hips = bone->GetName() == u"QV_Hips";
    AddRestKey(c, 1000, *bone, hips ? CVector3<float>(0, -50, 0) : CVector3<float>());
  }
  // The layered motion: the hips' motion channel with a layer control as
  // its first clip source, and an effector tree for the root.
  auto* layered = data.add_motionwithlayerkey();
  layered->set_basemotionname("Layered");
  layered->add_rtscontrol()->set_controltype(0);
  Control& channel = *layered->add_rtscontrol();
  channel.set_controltype(1);
  channel.set_controlname("MotionChannel");
  channel.add_clipkey()->set_length(6000);
  Control& layer = *channel.add_childcontrol();
  layer.set_controltype(2);
  AddRestKey(*layer.add_childcontrol(), 0, *order[1]);
  Control& effectors = *layered->add_effectorcontrol();
  effectors.set_controltype(4);
  effectors.add_childcontrol()->set_controltype(7);
  auto* display = data.add_animationlayercontroldata();
  display->add_layername("Arms");
  display->add_layername("Legs");
  auto* red = display->add_layercolor();
  red->set_r(1); red->set_g(0); red->set_b(0);
  display->add_layerstate(false);
  display->set_dataindex(1);
  display->set_usesubmotion(false);

  CKZKernel kernel(0);
  QVSdk::InstallKernelServices(kernel);
  CStream stream;
  ASSERT_EQ(kernel.LoadMotionFile(stream, Write(data, 8000000, "walk.qvMotion"), 0, true), QV_OK);
  ASSERT_EQ(stream.GetRootNodeCount(), 2u);
  auto* root = dynamic_cast<CNode*>(stream.GetRootNode(0));
  auto* layeredRoot = dynamic_cast<CNode*>(stream.GetRootNode(1));
  ASSERT_NE(root, nullptr);
  ASSERT_NE(layeredRoot, nullptr);

  // One IK manager for both roots, over the mapped bones, holding the
  // layered root's effector control.
  auto* ikData = qvtest::FindData<CIkManData>(root);
  ASSERT_NE(ikData, nullptr);
  ASSERT_NE(ikData->IkMan.Get(), nullptr);
  EXPECT_EQ(qvtest::FindData<CIkManData>(layeredRoot), ikData);
  CIkMan& manager = *ikData->IkMan;
  std::size_t mapped = 0;
  for (const qvtest::BoneRow& row : qvtest::HumanoidRows()) mapped += row.HikId > 0 ? 1 : 0;
  EXPECT_EQ(manager.GetBones().size(), mapped) << "every bone with an id";
  ASSERT_NE(manager.GetBoneByHikId(1), nullptr);
  EXPECT_EQ(manager.GetBoneByHikId(1)->GetName(), u"QV_Hips");
  EXPECT_EQ(manager.GetTPoseByHikId(1).GetTranslation().z, 95.0f);
  EXPECT_EQ(manager.GetProperty(0), 0.5f);
  EXPECT_NE(dynamic_cast<CEffectorControl*>(manager.GetControl()), nullptr);
  for (CChainedControl* c = layeredRoot->GetControl(); c; c = c->GetNextControl())
    EXPECT_FALSE(c->IsKindOf(rtti::CEffectorControl)) << "moved to the manager";
  for (CChainedControl* c = root->GetControl(); c; c = c->GetNextControl())
    EXPECT_TRUE(c->IsKindOf(rtti::CKeyframeControl)) << "no temporary control is left";

  // The layer display records on the hips' first clip source.
  CRTSClipControl* clip = nullptr;
  ASSERT_EQ(GetMotionClipChannel(dynamic_cast<CNode*>(layeredRoot->ChildAt(0)), clip), QV_OK);
  ASSERT_FALSE(clip->Layers.empty());
  auto* layers = qvtest::FindData<CAnimationLayerControlData>(clip->Layers[0].Get());
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->GetLayers().size(), 2u);
  EXPECT_EQ(layers->GetLayers()[0].Name, u"Arms");
  EXPECT_EQ(layers->GetLayers()[0].Color, (CAnimationLayerControlData::CColor3{1, 0, 0}));
  EXPECT_FALSE(layers->GetLayers()[0].Editable);
  EXPECT_EQ(layers->GetLayers()[1].Color, CAnimationLayerControlData::CColor3{}) << "the default colour";
  EXPECT_TRUE(layers->GetLayers()[1].Editable);
  EXPECT_EQ(layers->GetBaseMotionInfo().Name, u"Base Motion");

  // The flattened motion plays on the character.
  qvtest::Humanoid target = qvtest::Target();
  SMotionApplyOptions options;
  options.MotionName = u"Layered";
  ASSERT_EQ(ApplyMotionFromStream(stream, target.Character.Get(), options, 0, 0), QV_OK);
  const auto start = qvtest::WorldAt(target, 0, {u"QV_Hips", u"QV_Head"});
  const auto end = qvtest::WorldAt(target, 6000, {u"QV_Hips", u"QV_Head"});
  EXPECT_NEAR((start[0] - CVector3<float>(0, 0, 95)).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR((end[0] - CVector3<float>(0, -50, 95)).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR(end[1].y - start[1].y, -50.0f, 1e-3f) << "the body follows the hips";
}

}  // namespace
