// The controls that a layered motion's control records build: clip, layer,
// plug-in and effector controls, their keys, children and data blocks.
#include <gtest/gtest.h>

#include "MotionStreamFixtures.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/opentelra/ChunkStream.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/protobufmotion/ProtobufMotionCoreImp.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;
using namespace qvtest;

// A one-bone layered stream of version 2.0 (times in ticks) whose bone takes
// the given control record, and whose root takes the effector record.
class StreamControls : public MotionFiles {
 protected:
  // The base fixture is set up before anything else. The motion entry stays empty here, so each
  // test adds just the control records it needs before it calls LoadFirst.
  void SetUp() override {
    MotionFiles::SetUp();
    ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
    SetGlobal(data, 2, 0);
    AddBone(data, "root", 0);
    motion = data.add_motionwithlayerkey();
  }

  // The first control of the layered tree's root after a load.
  CControl* LoadFirst() {
    // A fresh core and stream for each call let a test change data and load again. The returned
    // control comes from output, so finish with it before the next call replaces that stream.
    core = std::make_unique<CProtobufMotionCore>();
    output = std::make_unique<CStream>();
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A failed
    // load is recorded here and the code goes on to the root count.
    EXPECT_EQ(core->Load(Write(data), output.get(), 0, nullptr, 0), QV_OK);
    // The layered tree is the second root node. With any other number of roots the result is null,
    // the same answer as for a root without a control, so a test that expects null needs a second
    // check that the tree exists.
    auto* root = output->GetRootNodeCount() == 2 ? dynamic_cast<CNode*>(output->GetRootNode(1)) : nullptr;
    return root ? root->GetControl() : nullptr;
  }
  // Steps one link along the control chain. Null means a null start, the end of the chain or a
  // next control of another type.
  template <class T>
  T* Next(CControl* c) {
    return c ? dynamic_cast<T*>(c->GetNextControl()) : nullptr;
  }

  MotionData data;
  // Points into data, which owns it, so records added through it are in the next file that
  // LoadFirst writes.
  QVProto::MMotionWithLayerKey* motion = nullptr;
  std::unique_ptr<CProtobufMotionCore> core;
  std::unique_ptr<CStream> output;
};

// Writes one clip key whose fixed fields the tests compare later. A type of -1 stands for a key
// that brings no transition of its own, and its strength is then ignored.
void AddClipKey(Control& c, int start, int type, float strength, float range = 0.0f) {
  auto* k = c.add_clipkey();
  k->set_strattime(start);
  k->set_length(60);
  k->set_frequency(2.0f);
  // Both loop counts are set, to different values, so a test can tell which one is read: the keys
  // come out with 1.5, not 9.
  k->set_loopcount(9);
  k->set_loopcountf(1.5f);
  k->set_transitiontype(type);
  k->set_transitionstrength(strength);
  k->set_transitionrange(range);
  k->set_clipid(0);
}

// Three key records give two keys: the two at time 10 become one, the one at 20 stands alone.
TEST_F(StreamControls, ClipKeysMergeByTimeAndRoundTheirTransitionRange) {
  Control& clip = *motion->add_rtscontrol();
  clip.set_controltype(1);
  clip.set_controlname("MotionChannel");
  clip.set_slavemode(1);
  AddClipKey(clip, 10, 3, 20.0f, 2.5f);
  AddClipKey(clip, 10, -1, 99.0f, 2.5f);  // takes the transition of the key it replaces
  // No earlier key sits at 20 to take a transition from, so this one falls back to type 0 and
  // strength 50, and the 99 is dropped.
  AddClipKey(clip, 20, -1, 99.0f, -2.5f);
  FillKeyframe(*clip.add_childcontrol(), {0, 30});
  // The child gets 2 where the clip has 1, which shows that each control takes the mode of its own
  // record.
  clip.mutable_childcontrol(0)->set_slavemode(2);
  auto* c = dynamic_cast<CRTSClipControl*>(LoadFirst());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), u"MotionChannel");
  EXPECT_EQ(c->SlaveMode, 1);
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->Keys[0].TransitionType, 3);
  EXPECT_EQ(c->Keys[0].TransitionStrength, 20.0f);
  // Halves round away from zero: 2.5 gives 3 and, below, -2.5 gives -3. Truncation or rounding to
  // even would give 2 and -2.
  EXPECT_EQ(c->Keys[0].TransitionRange, 3);
  EXPECT_EQ(c->Keys[0].LoopCount, 1.5f);
  EXPECT_EQ(c->Keys[0].Frequency, 2.0f);
  EXPECT_EQ(c->Keys[0].Length, 60);
  EXPECT_EQ(c->Keys[1].TransitionType, 0);
  EXPECT_EQ(c->Keys[1].TransitionStrength, 50.0f);
  EXPECT_EQ(c->Keys[1].TransitionRange, -3);
  ASSERT_EQ(c->Layers.size(), 1u);
  auto* source = dynamic_cast<CKeyframeControl*>(c->Layers[0].Get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetRtsKeys().size(), 2u);
  EXPECT_EQ(source->SlaveMode, 2);
}

TEST_F(StreamControls, LayerWeightsGoByLayerAndUserWeightsIntoTheirOwnControl) {
  Control& layers = *motion->add_rtscontrol();
  layers.set_controltype(2);
  FillKeyframe(*layers.add_childcontrol(), {0});
  FillKeyframe(*layers.add_childcontrol(), {0});
  // One weight entry for two layers: the second layer keeps no weight keys.
  auto* w = layers.add_channelkey()->add_layerkey();
  w->set_keytime(100);
  w->set_weight(0.5f);
  w->set_constraint(0.25f);
  auto* user = layers.add_userlayerweightkey()->add_layerkey();
  user->set_keytime(200);
  user->set_weight(0.75f);
  auto* c = dynamic_cast<CRTSLayerControl*>(LoadFirst());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetLayerCount(), 2u);
  ASSERT_GE(c->GetKeyArrays().size(), 2u);
  // The key is searched for, not taken by index, because the array may hold other keys besides the
  // one from the record.
  const auto& keys = c->GetKeyArrays()[0]->GetKeys();
  bool found = false;
  for (const auto& k : keys) found = found || (k.Time == 100 && k.Weight == 0.5f && k.Constraint == 0.25f);
  EXPECT_TRUE(found);
  for (const auto& k : c->GetKeyArrays()[1]->GetKeys()) EXPECT_NE(k.Time, 100);
  EXPECT_EQ(c->WeightSource, 1u);
  CSingleWeightKeyControl* weights = nullptr;
  // The user weights sit in a separate control on the layer control's own chain. The walk stops at
  // the first one of that type and leaves null if there is none.
  for (CChainedControl* n = c->GetControl(); n && !weights; n = n->GetNextControl())
    weights = dynamic_cast<CSingleWeightKeyControl*>(n);
  ASSERT_NE(weights, nullptr);
  ASSERT_EQ(weights->GetChannelCount(), 1u);
  float value = 0.0f;
  // 0.75, like 0.5 and 0.25 above, is exact in binary, so plain equality works for the stored and
  // evaluated floats.
  ASSERT_EQ(weights->GetChannelCurve(0)->Evaluate(200, value, -1.0f), QV_OK);
  EXPECT_EQ(value, 0.75f);
}

// Control records go to bones by position: the first, of unknown kind 9, belongs to the root and
// the second to the arm. The arm's keys show that the failed record neither ended the load nor
// shifted the later one.
TEST_F(StreamControls, UnknownKindsMakeNoControlAndTheLoadGoesOn) {
  AddBone(data, "arm", 0);
  motion->add_rtscontrol()->set_controltype(9);
  FillKeyframe(*motion->add_rtscontrol(), {5});
  motion->add_effectorcontrol()->set_controltype(2);  // not an effector kind
  EXPECT_EQ(LoadFirst(), nullptr);
  // Reads the stream that LoadFirst left in output, so it has to come after that call.
  auto* arm = dynamic_cast<CNode*>(dynamic_cast<CNode*>(output->GetRootNode(1))->ChildAt(0));
  ASSERT_NE(arm, nullptr);
  EXPECT_NE(dynamic_cast<CKeyframeControl*>(arm->GetControl()), nullptr);
}

TEST_F(StreamControls, EffectorTreesFillTheirSlotsClipsAndLayers) {
  // The bone's own record is added first, yet the effector control is expected at the head of the
  // chain with this one behind it.
  FillKeyframe(*motion->add_rtscontrol(), {0});
  Control& container = *motion->add_effectorcontrol();
  container.set_controltype(4);
  container.set_controlname("EffectorChannel");
  // Slot 0: a clip whose second source is of no effector kind.
  Control& clip = *container.add_childcontrol();
  clip.set_controltype(5);
  clip.set_slavemode(1);
  AddClipKey(clip, 30, 3, 20.0f, 4.0f);
  clip.add_childcontrol()->set_controltype(7);
  clip.add_childcontrol()->set_controltype(9);
  // Slot 1: a layer of two key controls with weights 0.2 then 0.7 for the first.
  Control& layer = *container.add_childcontrol();
  layer.set_controltype(6);
  layer.add_childcontrol()->set_controltype(7);
  layer.add_childcontrol()->set_controltype(7);
  // The loop makes two entries with one key each. The next two lines drop the second entry and add
  // 0.7 to the first, which leaves one entry holding 0.2 and then 0.7.
  for (float weight : {0.2f, 0.7f}) layer.add_channelkey()->add_layerkey()->set_weight(weight);
  layer.mutable_channelkey()->RemoveLast();
  layer.mutable_channelkey(0)->add_layerkey()->set_weight(0.7f);
  layer.add_userlayerweightkey()->add_layerkey()->set_weight(0.5f);
  // Slot 2: a key control.
  Control& key = *container.add_childcontrol();
  key.set_controltype(7);
  key.set_slavemode(2);

  CControl* first = LoadFirst();
  auto* effectors = dynamic_cast<CEffectorControl*>(first);
  ASSERT_NE(effectors, nullptr);
  EXPECT_EQ(effectors->GetName(), u"EffectorChannel");
  EXPECT_NE(Next<CKeyframeControl>(first), nullptr) << "the bone's own control follows";

  auto* c = dynamic_cast<CEffectorClipControl*>(effectors->GetEffectorControl(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ReferenceMode, 1);
  ASSERT_EQ(c->Clip.Keys.size(), 1u);
  EXPECT_EQ(c->Clip.Keys[0].Time, 30);
  EXPECT_EQ(c->Clip.Keys[0].LoopCount, 1.5f);
  EXPECT_EQ(c->Clip.Layers.size(), 1u) << "the fill stops at the source of no effector kind";

  auto* l = dynamic_cast<CEffectorLayerControl*>(effectors->GetEffectorControl(1));
  ASSERT_NE(l, nullptr);
  // The last key of an entry wins, so the first layer gets 0.7 and not 0.2. The second layer has
  // no entry and gets 1.0.
  EXPECT_EQ(l->ChannelWeights, (std::vector<float>{0.7f, 1.0f}));
  EXPECT_EQ(l->WeightLinkMode, 1);

  auto* k = dynamic_cast<CEffectorKeyControl*>(effectors->GetEffectorControl(2));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ReferenceMode, 2);
  // Three child records fill slots 0 to 2 in their order, and a slot past them reads as null.
  EXPECT_EQ(effectors->GetEffectorControl(3), nullptr);
}

// The item id of the attribute named `name` in a key control's block.
std::uint32_t AttributeKey(const CEffectorKeyControl& k, const WString& name) {
  // An attribute can lack a description, so that is tested before the name is read.
  for (const auto& [key, attribute] : k.GetCompoundData()->GetAttributes())
    if (attribute.Desc && attribute.Desc->GetName() == name) return key;
  // The failure is recorded but the caller carries on with id 0.
  ADD_FAILURE() << "no attribute " << WideToUtf8(name);
  return 0;
}

TEST_F(StreamControls, DataBlocksRestoreCurvesByItemIdAndCheckTheOtherKindsId) {
  // The chunk bytes of a curve keyed to 0.25 at 600.
  CPointer<CEffectorKeyControl> source;
  // This control is never loaded. It supplies the curve bytes and the ids, which works because a
  // loaded key control has the same block layout and ids.
  ASSERT_EQ(CreateEffectorKeyControl(source), QV_OK);
  // Channel 6 must be the curve stored under TranslateActive: its bytes are filed under that
  // attribute's id and looked for in channel 6 again after the load.
  ASSERT_EQ(SetChannelValueAtTime(*source->GetChannelCurve(6), 600, 0.25f, -1), QV_OK);
  QVSave save;
  save.Init();
  ASSERT_TRUE(source->GetChannelCurve(6)->GetCurve()->Save(&save).Succeeded);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  const std::uint32_t active = AttributeKey(*source, u"TranslateActive");
  const std::uint32_t blockId = source->GetCompoundData()->GetId();

  // The first flag and id go to the block message, the second flag to its curve entry. The last
  // field says whether 0.25 should come back.
  struct Case {
    const char* what;
    bool compound;
    std::uint32_t id;
    bool elementCompound;
    bool restored;
  } cases[] = {
      {"a compound message, whatever its id", true, blockId + 99, false, true},
      {"an element message naming the block's id", false, blockId, false, true},
      {"an element message naming another id", false, blockId + 1, false, false},
      {"a compound message for the element, found by its id", true, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MotionData d = data;
    Control& key = *d.mutable_motionwithlayerkey(0)->add_effectorcontrol();
    key.set_controltype(7);
    key.set_controlname("keys");
    auto* block = key.mutable_effectorkeycontrol()->mutable_datablock();
    block->set_iscompound(c.compound);
    block->set_itemid(static_cast<std::int32_t>(c.id));
    auto* element = block->add_compounddata();
    element->set_iscompound(c.elementCompound);
    element->set_itemid(static_cast<std::int32_t>(active));
    // Building the string from a range keeps zero bytes, which a C string would cut off.
    element->mutable_elementdata()->set_controldata(std::string(bytes.begin(), bytes.end()));
    // An entry for an item the block does not have is passed over.
    auto* missing = block->add_compounddata();
    missing->set_iscompound(false);
    missing->set_itemid(1000);
    // LoadFirst writes data and not the copy, so the copy has to be put back first.
    data = d;
    auto* k = dynamic_cast<CEffectorKeyControl*>(LoadFirst());
    ASSERT_NE(k, nullptr) << "a failing fill still hands the control out";
    EXPECT_EQ(k->NameRef(), u"keys");
    float value = 0.0f;
    ASSERT_EQ(k->GetChannelCurve(6)->Evaluate(600, value, -1.0f), QV_OK);
    // Compares two truths, so it also fails when a curve is restored that should not be. In the
    // third row the id is one off and the value must differ from 0.25.
    EXPECT_EQ(value == 0.25f, c.restored) << value;
    // Without this the next row would append a second effector record behind the old one. It goes
    // through data because the assignment above may have left the motion pointer stale.
    data.mutable_motionwithlayerkey(0)->clear_effectorcontrol();
  }
}

// An unknown class name does not cost the bone its control: the record still yields a named
// plug-in control with an object bound to it.
TEST_F(StreamControls, APluginRecordWithAnUnknownClassBindsTheDefaultClass) {
  Control& plugin = *motion->add_rtscontrol();
  plugin.set_controltype(3);
  plugin.set_controlname("curves");
  plugin.mutable_plugincontrol()->set_classname("no/such class");
  plugin.mutable_plugincontrol()->set_flag(1);
  auto* c = dynamic_cast<CPluginRTSControl*>(LoadFirst());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), u"curves");
  EXPECT_NE(c->GetPluginObject(), nullptr);
}

}  // namespace
