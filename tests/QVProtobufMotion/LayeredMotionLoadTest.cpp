// The motion kit's steps after a layered motion load: the IK manager from
// the bone map and the IK settings, and the layer data of the first clip
// source.
#include <gtest/gtest.h>

#include <algorithm>

#include "MotionStreamFixtures.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/control/RTSClipControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/IkMan.h"
#include "qv/motion/MotionClips.h"
#include "qv/persistence/Stream.h"
#include "qv/protobufmotion/LayeredMotionLoad.h"
#include "qv/protobufmotion/ProtobufMotionCore.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;
using namespace qvtest;

// Root "R" with the fifteen core bones below it, "QV_ExtendedRoot" beside
// them with "X" (id 16) below, and "Y" (id 17) beside them.
MotionData ExtendedStream() {
  // A parent is given as an index into the bone list. R is 0, b1 to b15 are 1 to 15,
  // QV_ExtendedRoot is 16, so X with parent 16 hangs below it, while Y with parent 0 hangs below
  // R.
  MotionData data;
  SetGlobal(data, 2, 0, true);
  AddBone(data, "R", 0);
  // The HIK flag is set on this stream, and such a load needs ids 1 to 15 exactly once each.
  for (int id = 1; id <= 15; ++id) AddBone(data, "b" + std::to_string(id), 0, id);
  AddBone(data, "QV_ExtendedRoot", 0);
  AddBone(data, "X", 16, 16);
  AddBone(data, "Y", 0, 17);
  data.mutable_bone()->add_propertytypes(3.0f);
  data.mutable_bone()->set_enableinversejointelbow(true);
  return data;
}

class LayeredMotionLoad : public MotionFiles {
 protected:
  // The base class registers the creator lists and scene classes and makes the test's directory,
  // so it runs first. A failed assertion here keeps the test body from running.
  void SetUp() override {
    MotionFiles::SetUp();
    ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
  }
  // The core keeps what it read from the file, and the later steps take it together with the
  // stream, so both must come from the same Load.
  CProtobufMotionCore core;
  CStream stream;
};

// Load only builds the bone tree; LoadMotionWithIk then puts the manager on the root as custom
// data.
TEST_F(LayeredMotionLoad, TheExtendedRootsBonesStayOutOfTheSolve) {
  ASSERT_EQ(core.Load(Write(ExtendedStream()), &stream, 0, nullptr, 0), QV_OK);
  ASSERT_EQ(stream.GetRootNodeCount(), 1u);
  EXPECT_EQ(LoadMotionWithIk(core, stream), QV_OK);
  auto* data = FindData<CIkManData>(stream.GetRootNode(0));
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->IkMan.Get(), nullptr);
  const CIkMan& manager = *data->IkMan;
  std::vector<std::int32_t> ids = manager.GetHikIds();
  // The order in which the manager lists its ids is not part of the check, so they are sorted
  // before comparing.
  std::sort(ids.begin(), ids.end());
  std::vector<std::int32_t> expected;
  for (int id = 1; id <= 15; ++id) expected.push_back(id);
  // Id 17 stays although it lies above the core ids: a bone is dropped for its place below the
  // extended root, not for its number.
  expected.push_back(17);
  EXPECT_EQ(ids, expected) << "X below the extended root is left out";
  EXPECT_EQ(manager.GetProperty(0), 3.0f);
  EXPECT_EQ(LoadLayeredMotion(core, stream), QV_NOTHING) << "one root: no layered motion";
}

// The bones do carry ids 1 and 2, but the stream's HIK flag is off. The load still succeeds, and
// the root has no CIkManData.
TEST_F(LayeredMotionLoad, AMotionWithoutMappedBonesGetsNoManager) {
  MotionData data;
  SetGlobal(data, 2, 0, false);
  AddBone(data, "R", 0, 1);
  AddBone(data, "A", 0, 2);
  ASSERT_EQ(LoadProtobufMotionFile(Write(data), stream, 0, 0), QV_OK);
  EXPECT_EQ(FindData<CIkManData>(stream.GetRootNode(0)), nullptr);
}

TEST_F(LayeredMotionLoad, BothRootsShareTheManagerWhenTheSecondHasNoEffectorControl) {
  MotionData data = ExtendedStream();
  // One control record is enough to produce a second root; it goes to bone R, and the other bones
  // of the layered tree stay without controls.
  FillKeyframe(*data.add_motionwithlayerkey()->add_rtscontrol(), {0});
  ASSERT_EQ(core.Load(Write(data), &stream, 0, nullptr, 0), QV_OK);
  ASSERT_EQ(stream.GetRootNodeCount(), 2u);
  // QV_NOTHING reports the absent effector control only. The manager is attached to both roots all
  // the same, so a caller must not read this result as "no manager".
  EXPECT_EQ(LoadMotionWithIk(core, stream), QV_NOTHING);
  auto* first = FindData<CIkManData>(stream.GetRootNode(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FindData<CIkManData>(stream.GetRootNode(1)), first);
  // The layered tree's first bone has no motion channel to take the layer data.
  EXPECT_EQ(LoadLayeredMotion(core, stream), QV_E_BAD_DATA);
}

TEST_F(LayeredMotionLoad, LayerRecordsBecomeLayerInfoWithTheDefaultsForWhatIsMissing) {
  MotionData data;
  SetGlobal(data, 2, 0);
  AddBone(data, "R", 0);
  AddBone(data, "A", 0);
  auto* motion = data.add_motionwithlayerkey();
  // Control records match bones by position: this one goes to R, the next one to A. The channel is
  // therefore looked up on child 0 of the layered root.
  FillKeyframe(*motion->add_rtscontrol(), {0});
  Control& channel = *motion->add_rtscontrol();
  channel.set_controltype(1);
  channel.set_controlname("MotionChannel");
  channel.add_childcontrol()->set_controltype(2);
  // Two records of three names give six layers in record order, so index 3 is the first name of
  // the second record, "one1". With only one colour, active flag and state per record, the second
  // and third layers of a record must fall back to defaults.
  for (int r = 0; r < 2; ++r) {
    auto* record = data.add_animationlayercontroldata();
    for (const char* name : {"one", "two", "three"}) record->add_layername(std::string(name) + std::to_string(r));
    auto* c = record->add_layercolor();
    c->set_r(0.25f); c->set_g(0.5f); c->set_b(1.0f);
    record->add_layeractive(false);
    record->add_layerstate(true);
    // Only the second record describes the base motion and the current layer. The colour needs its
    // state, and the data index needs the sub-motion flag, or the record is refused.
    if (r == 1) {
      auto* base = record->mutable_basemotioncolor();
      base->set_r(1); base->set_g(1); base->set_b(0);
      record->set_basemotionstate(false);
      record->set_dataindex(2);
      record->set_usesubmotion(false);
    }
  }
  ASSERT_EQ(LoadProtobufMotionFile(Write(data), stream, 0, 0), QV_OK);
  // There is no flattened motion in this stream, yet the layered tree is still root 1.
  CRTSClipControl* clip = nullptr;
  ASSERT_EQ(GetMotionClipChannel(dynamic_cast<CNode*>(dynamic_cast<CNode*>(stream.GetRootNode(1))->ChildAt(0)), clip),
            QV_OK);
  auto* layers = FindData<CAnimationLayerControlData>(clip->Layers.at(0).Get());
  ASSERT_NE(layers, nullptr);
  const auto& info = layers->GetLayers();
  ASSERT_EQ(info.size(), 6u);
  using Color = CAnimationLayerControlData::CColor3;
  EXPECT_EQ(info[0].Color, (Color{0.25f, 0.5f, 1.0f}));
  // The stored false overrides the default, which is true, as the next layer shows.
  EXPECT_FALSE(info[0].Active);
  EXPECT_EQ(info[1].Color, Color{}) << "the default colour";
  EXPECT_TRUE(info[1].Active);
  EXPECT_TRUE(info[2].Editable);
  EXPECT_EQ(info[3].Name, u"one1");
  // The last record's base motion and current layer hold.
  EXPECT_EQ(layers->GetBaseMotionInfo().Color, (Color{1, 1, 0}));
  EXPECT_FALSE(layers->GetBaseMotionInfo().Editable);
  // No active flag was stored for the base motion, so this is its default.
  EXPECT_TRUE(layers->GetBaseMotionInfo().Active);
  EXPECT_EQ(layers->GetCurrentLayerIndex(), 2);
}

}  // namespace
