// The lookups into an effector clip source (layers, sub-motion keys, the
// further key control, the edited control by layer selection) and the key
// insertion into a channel curve.
#include <gtest/gtest.h>

#include "qv/character/AnimationLayerData.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/scene/Node.h"
#include "qv/retarget/EffectorClipSources.h"

namespace QV {
namespace {

// One clip playing a source whose entry 0 holds two key layers around a
// layer control, entry 1 the sub-motion keys and entry 2 a further key
// control; a second clip key names no source.
struct EffectorClip {
  CPointer<CEffectorClipControl> Clips{new CEffectorClipControl};
  CPointer<CEffectorLayerControl> Source{new CEffectorLayerControl};
  CPointer<CEffectorLayerControl> Layers{new CEffectorLayerControl};
  CPointer<CEffectorKeyControl> First{new CEffectorKeyControl}, Second{new CEffectorKeyControl};
  CPointer<CEffectorKeyControl> Sub{new CEffectorKeyControl}, Further{new CEffectorKeyControl};
  // Insertion order sets every index used below. Inside Layers, First is 0, the nested layer
  // control 1 and Second 2; inside Source, Layers is 0, Sub 1 and Further 2.
  EffectorClip() {
    EXPECT_EQ(Layers->InsertLayer(First.Get()), QV_OK);
    CPointer<CEffectorLayerControl> nested(new CEffectorLayerControl);
    EXPECT_EQ(Layers->InsertLayer(nested.Get()), QV_OK);
    EXPECT_EQ(Layers->InsertLayer(Second.Get()), QV_OK);
    EXPECT_EQ(Source->InsertLayer(Layers.Get()), QV_OK);
    EXPECT_EQ(Source->InsertLayer(Sub.Get()), QV_OK);
    EXPECT_EQ(Source->InsertLayer(Further.Get()), QV_OK);
    EXPECT_EQ(Clips->AddClip(Source.Get(), false), QV_OK);
    CMotionClipKey key;
    key.ClipID = 0;
    EXPECT_EQ(Clips->SetMotionClipKey(key), QV_OK);
    key.Time = 6000;
    // One clip was added, so no source answers to 5. SetMotionClipKey still accepts such a key; it
    // is the later source lookup that reports it.
    key.ClipID = 5;
    EXPECT_EQ(Clips->SetMotionClipKey(key), QV_OK);
  }
};

// Runs the lookups on a well-formed source first, then on small malformed ones that each break one
// rule about the entries.
TEST(EffectorClipSources, FindTheEntriesOfTheClipSource) {
  EffectorClip c;
  CEffectorLayerControl* source = nullptr;
  ASSERT_EQ(GetEffectorClipSourceOfKey(*c.Clips, 0, source), QV_OK);
  EXPECT_EQ(source, c.Source.Get());
  EXPECT_EQ(GetEffectorClipSourceOfKey(*c.Clips, 1, source), QV_E_BAD_DATA) << "a key without source";
  // The successful lookup above left the source in this pointer, so null here shows that a failed
  // lookup clears its output.
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(GetEffectorClipSourceOfKey(*c.Clips, 2, source), QV_E_BAD_DATA) << "past the keys";

  EXPECT_EQ(GetEffectorSourceLayers(*c.Source), c.Layers.Get());
  std::vector<CEffectorKeyControl*> keys;
  ASSERT_EQ(CollectEffectorKeyControls(*c.Source, keys), QV_OK);
  EXPECT_EQ(keys, (std::vector<CEffectorKeyControl*>{c.First.Get(), c.Second.Get()})) << "key layers only, in order";
  CEffectorKeyControl* further = nullptr;
  ASSERT_EQ(GetEffectorSourceKeyControl(*c.Source, further), QV_OK);
  EXPECT_EQ(further, c.Further.Get());
  CEffectorKeyControl* sub = nullptr;
  ASSERT_EQ(GetEffectorSubMotionControl(*c.Source, sub), QV_OK);
  EXPECT_EQ(sub, c.Sub.Get());
  EXPECT_EQ(AsEffectorKeyControl(CPointer<CBase>(c.Sub.Get())).Get(), c.Sub.Get());
  EXPECT_EQ(AsEffectorKeyControl(CPointer<CBase>(c.Layers.Get())).Get(), nullptr);

  // A source whose entry 0 is a key control has no layers; one with fewer
  // than three entries has no further key control.
  CEffectorLayerControl bare;
  // With a single key control as entry 0, this one source serves three refusals: there are no
  // layers to collect from, no entry 1 for the sub-motion and no entry 2 for the further keys.
  EXPECT_EQ(bare.InsertLayer(c.Sub.Get()), QV_OK);
  EXPECT_EQ(GetEffectorSourceLayers(bare), nullptr);
  keys.clear();
  EXPECT_EQ(CollectEffectorKeyControls(bare, keys), QV_E_BAD_DATA);
  EXPECT_EQ(GetEffectorSourceKeyControl(bare, further), QV_E_BAD_DATA);
  EXPECT_EQ(GetEffectorSubMotionControl(bare, sub), QV_E_BAD_DATA) << "one entry only";
  // Cleared by the failure: the earlier success had set it to the sub-motion control.
  EXPECT_EQ(sub, nullptr);
  CEffectorLayerControl layeredSub;
  EXPECT_EQ(layeredSub.InsertLayer(c.Layers.Get()), QV_OK);
  // The temporary pointer lives until the end of the full expression, so the raw pointer it hands
  // out stays valid for the whole call.
  EXPECT_EQ(layeredSub.InsertLayer(CPointer<CEffectorLayerControl>(new CEffectorLayerControl).Get()), QV_OK);
  EXPECT_EQ(GetEffectorSubMotionControl(layeredSub, sub), QV_E_BAD_DATA) << "entry 1 of another class";
  // Layers without a key control collect nothing, which fails too.
  CEffectorLayerControl onlyNested;
  CPointer<CEffectorLayerControl> inner(new CEffectorLayerControl), nested(new CEffectorLayerControl);
  // Unlike the bare source, entry 0 is a proper layer control here, so the failure comes from the
  // empty result and not from the class of the entry.
  EXPECT_EQ(inner->InsertLayer(nested.Get()), QV_OK);
  EXPECT_EQ(onlyNested.InsertLayer(inner.Get()), QV_OK);
  EXPECT_EQ(CollectEffectorKeyControls(onlyNested, keys), QV_E_BAD_DATA);
}

TEST(EffectorClipSources, TheEditedKeyControlFollowsTheLayerSelection) {
  EffectorClip c;
  struct Case {
    std::int32_t Layer;
    bool UseSubMotion;
    CEffectorKeyControl* Expected;  // null: 0x80000005
  };
  // The layer number counts every entry of the list, the nested layer control included, which is
  // why Second is 2 and not 1. In the last row 7 is far past the three layers and still succeeds:
  // with the sub-motion chosen, the layer number plays no part.
  for (const Case& k : std::vector<Case>{{0, false, c.First.Get()},
                                         {2, false, c.Second.Get()},
                                         {1, false, nullptr},  // a layer control, not keys
                                         {3, false, nullptr},  // at the layer count
                                         {-1, false, nullptr},
                                         {7, true, c.Sub.Get()}}) {
    CEffectorKeyControl* out = nullptr;
    EXPECT_EQ(GetEditedEffectorKeyControl(*c.Source, k.Layer, k.UseSubMotion, out),
              k.Expected != nullptr ? QV_OK : QV_E_BAD_DATA)
        << k.Layer << " " << k.UseSubMotion;
    EXPECT_EQ(out, k.Expected);
  }
  CAnimationLayerControlData selection;
  CAnimationLayerControlData::CLayerInfo info;
  // Three records match the three layers of the source, so the selection of layer 2 refers to one
  // that exists.
  for (int i = 0; i < 3; ++i) selection.AddLayerInfo(info);
  selection.SetCurrentLayer({2, false});
  CEffectorKeyControl* out = nullptr;
  ASSERT_EQ(GetEditedEffectorKeyControl(*c.Source, selection, out), QV_OK);
  EXPECT_EQ(out, c.Second.Get());
}

// AddCurveKey is handed only the curve, yet the control that owns the curve has to end up marked
// as modified.
TEST(EffectorClipSources, AddedCurveKeysMarkTheirControl) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  CPointer<CEffectorKeyControl> keys;
  ASSERT_EQ(CreateEffectorKeyControl(keys), QV_OK);
  CPointer<CEffectorKeyControl::Curve> curve = keys->GetChannelCurve(0);
  ASSERT_TRUE(curve);
  // Lowers the flag after the set-up, so that only the key added below can have raised it.
  keys->SetModified(false);
  ZT::RFloatKey key;
  key.Time = 1200;
  key.Value = 2.5f;
  ASSERT_EQ(AddCurveKey(*curve, key), QV_OK);
  EXPECT_TRUE(keys->IsModified());
  float v = 0.0f;
  ASSERT_EQ(curve->Evaluate(1200, v, 0.0f), QV_OK);
  EXPECT_FLOAT_EQ(v, 2.5f);
  // The time stays 1200 and just the value changes, so a count of one key below means replacement
  // rather than a second key beside the first.
  key.Value = 4.0f;
  ASSERT_EQ(AddCurveKey(*curve, key), QV_OK);
  EXPECT_EQ(curve->GetCurve()->GetKeyCount(), 1u) << "a key of the same time is replaced";
}

// The lookup goes from the character through its IK record and manager to the effector channel,
// then to the control in the effector's slot. The answers tell the failures apart: a null
// character or no channel gives QV_E_INVALID_ARG, while a slot without a clip control gives
// QV_E_BAD_DATA.
TEST(EffectorClipSources, TheClipControlOfAnEffectorOfTheCharacter) {
  CPointer<CNode> character(new CNode);
  CPointer<CIkManData> record(new CIkManData);
  character->AddCustomData(record.Get());
  record->IkMan = new CIkMan(2);
  CEffectorClipControl* found = nullptr;
  EXPECT_EQ(GetEffectorClipControl(character.Get(), 3, found), QV_E_INVALID_ARG) << "no effector channel";
  CPointer<CEffectorControl> channel(new CEffectorControl);
  channel->SetName(u"EffectorChannel");
  ASSERT_EQ(record->IkMan->AddControl(channel.Get()), QV_OK);
  CPointer<CEffectorClipControl> wrist(new CEffectorClipControl);
  ASSERT_EQ(channel->SetEffectorControl(3, wrist), QV_OK);
  ASSERT_EQ(channel->SetEffectorControl(4, CPointer<CEffectorBaseControl>(new CEffectorKeyControl)), QV_OK);
  struct Row {
    std::uint32_t Effector;
    Result Answer;
    CEffectorClipControl* Control;
  };
  // Slot 4 holds a key control, which is the wrong class, and slots 5 and 40 were never filled.
  // The output pointer is shared by the rows, so the null expected for 4 also shows that the
  // control found for 3 was cleared.
  for (const Row& r : {Row{3, QV_OK, wrist.Get()}, Row{4, QV_E_BAD_DATA, nullptr}, Row{5, QV_E_BAD_DATA, nullptr},
                       Row{40, QV_E_BAD_DATA, nullptr}}) {
    EXPECT_EQ(GetEffectorClipControl(character.Get(), r.Effector, found), r.Answer) << r.Effector;
    EXPECT_EQ(found, r.Control) << r.Effector;
  }
  EXPECT_EQ(GetEffectorClipControl(nullptr, 3, found), QV_E_INVALID_ARG);
  record->IkMan->RemoveControl(channel.Get());
}

}  // namespace
}  // namespace QV
