// Clip edits of a motion apply and of clip flattening: start offsets taken
// off the x and y translation, a control baked into keys frame by frame,
// the motion-bone walk, effector channel values and keys copied through a
// clip key's time mapping (never pull and resist), an effector clip emptied.
#include <gtest/gtest.h>

#include <cmath>

#include "HumanoidFixture.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/control/CurveFloatArray.h"
#include "qv/control/KeyframeControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/MotionClips.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/ClipEditing.h"

namespace QV {
namespace {

// A pure translation: rotation and scale stay at identity, so a test that needs a turn sets it
// afterwards.
CTransform<float> At(float x, float y, float z) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = {x, y, z};
  return t;
}

TEST(ClipEditing, StartOffsetsLeaveXAndYOnly) {
  // Registered before the first curve control is created; any result that is not negative counts
  // as success.
  ASSERT_GE(RegisterCurvePlugin(), 0);
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  EXPECT_EQ(RemoveStartOffsetXY(*keys), QV_NOTHING) << "no keys";
  CTransform<float> turned = At(8, 9, 4);
  turned.Rotate = qvtest::AxisAngle(0, 0, 1, 0.5f);
  // The first key's x and y, 5 and 7, are the offset taken from both keys: (5, 7, 3) becomes (0,
  // 0, 3) and (8, 9, 4) becomes (3, 2, 4). Height is not shifted.
  ASSERT_EQ(keys->SetKeyAt(0, At(5, 7, 3), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(keys->SetKeyAt(600, turned, TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(RemoveStartOffsetXY(*keys), QV_OK);
  CTransform<float> a, b;
  ASSERT_EQ(keys->GetKeyTransform(0, a), QV_OK);
  ASSERT_EQ(keys->GetKeyTransform(1, b), QV_OK);
  EXPECT_EQ(a.Translate, CVector3<float>(0, 0, 3));
  EXPECT_EQ(b.Translate, CVector3<float>(3, 2, 4));
  EXPECT_NEAR(b.Rotate.z, turned.Rotate.z, 1e-6f) << "rotations untouched";

  // The same numbers on a control backed by curves. Here the result is read by evaluating at the
  // key times, hence the tolerance instead of exact equality.
  CPointer<CPluginRTSControl> curves;
  ASSERT_EQ(CreateCurveRtsControl(curves, 7), QV_OK);
  ASSERT_EQ(curves->SetKeyAt(0, At(5, 7, 3), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(curves->SetKeyAt(600, At(8, 9, 4), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(RemoveStartOffsetXY(*curves), QV_OK);
  CTransform<float> c;
  ASSERT_EQ(curves->Evaluate(600, c), QV_OK);
  EXPECT_NEAR(c.Translate.x, 3.0f, 1e-4f);
  EXPECT_NEAR(c.Translate.y, 2.0f, 1e-4f);
  EXPECT_NEAR(c.Translate.z, 4.0f, 1e-4f);
  ASSERT_EQ(curves->Evaluate(0, c), QV_OK);
  EXPECT_NEAR(c.Translate.x, 0.0f, 1e-4f);
  // The helper that shifts a single curve reports a channel number the control does not have
  // instead of ignoring it.
  EXPECT_EQ(ShiftCurveToZeroAtStart(*curves, 40), QV_E_BAD_DATA) << "no such channel";
}

TEST(ClipEditing, BakingAControlGivesAKeyPerFrame) {
  CPointer<CKeyframeControl> source(new CKeyframeControl), target(new CKeyframeControl);
  ASSERT_EQ(source->SetKeyAt(0, At(0, 0, 0), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(source->SetKeyAt(6000, At(30, 0, 0), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(BakeControlToKeys(*source, *target, 30.0f, 0), QV_OK);
  EXPECT_EQ(target->GetKeyCount(), 1u) << "end time 0 gives the key at 0";
  // At 30 frames per second a frame is 200 ticks, so 6000 ticks make 30 steps and 31 keys with
  // both ends. The target already held a key at 0 from the call above, and it is not doubled.
  ASSERT_EQ(BakeControlToKeys(*source, *target, 30.0f, 6000), QV_OK);
  ASSERT_EQ(target->GetKeyCount(), 31u);
  QVTime t = 0;
  // Key 15 sits at 15 * 200 = 3000 ticks, halfway, where the linear source has reached half of its
  // 30 units.
  ASSERT_EQ(target->GetKeyTime(15, t), QV_OK);
  EXPECT_EQ(t, 3000);
  CTransform<float> v;
  ASSERT_EQ(target->GetKeyTransform(15, v), QV_OK);
  EXPECT_NEAR(v.Translate.x, 15.0f, 1e-4f);
}

TEST(ClipEditing, TheMotionBoneWalkStopsAtTheFirstFailure) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  std::size_t visited = 0;
  ASSERT_EQ(ForEachMotionBone(h.BoneRoot, [&](CNode* bone) {
              EXPECT_NE(bone->NameRef(), u"_Object_Pivot_Node_");
              // The comma operator counts the visit and then returns the success code that lets
              // the walk go on.
              return ++visited, QV_OK;
            }),
            QV_OK);
  // Without this lower bound a walk that visited nothing would pass the name check above.
  EXPECT_GT(visited, 50u);
  visited = 0;
  // The third bone answers with an error. The walk hands back that very code, and the count
  // staying at 3 shows that no further bone was visited.
  EXPECT_EQ(ForEachMotionBone(h.BoneRoot, [&](CNode*) { return ++visited == 3 ? QV_E_BAD_DATA : QV_OK; }),
            QV_E_BAD_DATA);
  EXPECT_EQ(visited, 3u);
}

struct Effectors {
  CPointer<CEffectorKeyControl> Source, Target;
  CPointer<CEffectorClipControl> Clip{new CEffectorClipControl};
  Effectors() {
    EXPECT_GE(RegisterCurvePlugin(), 0);
    EXPECT_EQ(CreateEffectorKeyControl(Source), QV_OK);
    EXPECT_EQ(CreateEffectorKeyControl(Target), QV_OK);
    // Channel 8 gets the same two keys as channel 0, so when a copy leaves it out, the reason is
    // the channel and not a lack of keys.
    for (std::uint32_t channel : {0u, 8u}) {
      EXPECT_EQ(SetChannelValueAtTime(*Source->GetChannelCurve(channel), 0, 0.0f, 0), QV_OK);
      EXPECT_EQ(SetChannelValueAtTime(*Source->GetChannelCurve(channel), 1200, 12.0f, 0), QV_OK);
    }
    // The clip covers 1000 to 2200 on the outer timeline, so an outer time t corresponds to t -
    // 1000 in the source.
    CMotionClipKey k;
    k.Time = 1000;
    k.Length = 1200;
    Clip->Clip.Keys.push_back(k);
  }
  static float ValueOf(const CEffectorKeyControl& c, std::uint32_t channel, QVTime t) {
    // Starts at -1, outside the 0 to 12 that the source curves are keyed with.
    float v = -1.0f;
    c.GetChannelCurve(channel)->Evaluate(t, v, -1.0f);
    return v;
  }
  float TargetAt(std::uint32_t channel, QVTime t) const { return ValueOf(*Target, channel, t); }
  float SourceAt(std::uint32_t channel, QVTime t) const { return ValueOf(*Source, channel, t); }
  std::uint64_t TargetKeys(std::uint32_t channel) const {
    return Target->GetChannelCurve(channel)->GetCurve()->GetKeyCount();
  }
};

TEST(ClipEditing, EffectorValuesGoThroughTheClipKeyButNeverPullOrResist) {
  Effectors e;
  EXPECT_EQ(CopyEffectorChannelValue(*e.Source, 600, *e.Target, 50, 8), QV_NOTHING) << "pull";
  EXPECT_EQ(CopyEffectorChannelValue(*e.Source, 600, *e.Target, 50, 1), QV_NOTHING) << "no keys";
  // The value at source time 600 is written at target time 50; the two times are independent of
  // each other. The check compares with the source's own curve, so it does not assume how the
  // curve runs between its keys.
  ASSERT_EQ(CopyEffectorChannelValue(*e.Source, 600, *e.Target, 50, 0), QV_OK);
  EXPECT_FLOAT_EQ(e.TargetAt(0, 50), e.SourceAt(0, 600));

  // The whole clip at 30 fps, from 1000 to 2200: frames at 0, 200, ... 1200.
  Effectors baked;
  // 1200 ticks at 200 per frame give 6 steps and 7 keys. Target times count from the window's
  // start, so outer time 2200 lands on 1200, where the source holds 12.
  ASSERT_EQ(BakeEffectorClipKeys(1000, 2200, 30.0f, *baked.Clip, 0, *baked.Source, *baked.Target), QV_OK);
  EXPECT_EQ(baked.TargetKeys(0), 7u);
  EXPECT_EQ(baked.TargetKeys(8), 0u);
  EXPECT_FLOAT_EQ(baked.TargetAt(0, 1200), 12.0f);
  EXPECT_FLOAT_EQ(baked.TargetAt(0, 400), baked.SourceAt(0, 400));
  // The clip control has a single key, so index 1 is out of range.
  EXPECT_EQ(BakeEffectorClipKeys(1000, 2200, 30.0f, *baked.Clip, 1, *baked.Source, *baked.Target), QV_E_RANGE);

  // Gathered times: inside the window they go, relative to its start; the
  // end of the window only while the source has a key that late.
  Effectors copied;
  // Source times, unsorted. Adding the clip's 1000 gives 1000 (before the window), 1600, 2500
  // (after it) and 1200; the entry for channel 8 is dropped because of its channel.
  const std::vector<SChannelTime> times = {{0, 0}, {0, 600}, {0, 1500}, {8, 600}, {0, 200}};
  ASSERT_EQ(CopyEffectorKeysAtTimes(1200, 2000, *copied.Clip, 0, *copied.Source, *copied.Target, times), QV_OK);
  EXPECT_EQ(copied.TargetKeys(0), 2u) << "600 and 200 fall in [1200, 2000] from the clip's 1000";
  // Source time 600 is outer time 1600, and counted from the window's start at 1200 that is 400.
  EXPECT_FLOAT_EQ(copied.TargetAt(0, 400), copied.SourceAt(0, 600));
  EXPECT_EQ(copied.TargetKeys(8), 0u);
}

TEST(ClipEditing, AnEffectorClipIsEmptied) {
  Effectors e;
  ASSERT_EQ(e.Clip->AddClip(e.Source.Get(), true), QV_OK);
  // Adding a clip may have marked the control; clearing the flag makes the last check speak for
  // the emptying alone.
  e.Clip->SetModified(false);
  ASSERT_EQ(ClearEffectorClipControl(*e.Clip), QV_OK);
  EXPECT_TRUE(e.Clip->Clip.Layers.empty());
  EXPECT_TRUE(e.Clip->Clip.Keys.empty());
  EXPECT_TRUE(e.Clip->IsModified());
}


// Clip 0 at time 0, its source played 1200 ticks.
CMotionClipKey FirstClipKey() {
  CMotionClipKey k;
  k.ClipID = 0;
  k.Length = 1200;
  return k;
}

// Every motion bone plays a clip at 0 whose source holds two layers, and
// the right wrist effector an effector clip of two layers too.
struct Layered {
  qvtest::Humanoid H = qvtest::MakeHumanoid();
  // Plain pointers to the innermost layer controls. Each lives as long as the bone, channel and
  // source above it do, so they are good while H is.
  std::vector<CRTSLayerControl*> Inner;
  CPointer<CIkManData> Record{new CIkManData};
  CPointer<CEffectorControl> Effectors{new CEffectorControl};
  CPointer<CEffectorLayerControl> EffectorInner{new CEffectorLayerControl};

  Layered() {
    std::vector<CNode*> bones;
    CCharacterMotionTarget target;
    EXPECT_EQ(target.Attach(H.Character.Get(), true), QV_OK);
    EXPECT_EQ(target.CollectMotionBones(bones), QV_OK);
    for (CNode* bone : bones) {
      CPointer<CMotionClipControl> channel(new CMotionClipControl);
      channel->SetName(u"MotionChannel");
      EXPECT_EQ(bone->AddControl(channel.Get()), QV_OK);
      // Two levels: the clip's source has one layer, and that layer is itself a layer control with
      // two keyframe layers. The layers whose activity the tests check are those of the inner one.
      CPointer<CRTSLayerControl> source(new CRTSLayerControl), inner(new CRTSLayerControl);
      for (int i = 0; i < 2; ++i) EXPECT_EQ(inner->InsertLayer(CPointer<CKeyframeControl>(new CKeyframeControl).Get()), QV_OK);
      EXPECT_EQ(source->InsertLayer(inner.Get()), QV_OK);
      // Adds the source alone. The key set next refers to it by ClipID 0, the first source of a
      // new channel.
      EXPECT_EQ(channel->AddClip(source.Get(), false), QV_OK);
      EXPECT_EQ(channel->SetClipKey(FirstClipKey()), QV_OK);
      Inner.push_back(inner.Get());
    }
    H.Character->AddCustomData(Record.Get());
    Record->IkMan = new CIkMan(2);
    Effectors->SetName(u"EffectorChannel");
    EXPECT_EQ(Record->IkMan->AddControl(Effectors.Get()), QV_OK);
    CPointer<CEffectorClipControl> wrist(new CEffectorClipControl);
    // The effector side repeats the nesting with effector layer controls, so the same layer
    // numbers apply to bones and effectors.
    CPointer<CEffectorLayerControl> source(new CEffectorLayerControl);
    for (int i = 0; i < 2; ++i) {
      CPointer<CEffectorKeyControl> keys;
      EXPECT_EQ(CreateEffectorKeyControl(keys), QV_OK);
      EXPECT_EQ(EffectorInner->InsertLayer(keys.Get()), QV_OK);
    }
    EXPECT_EQ(source->InsertLayer(EffectorInner.Get()), QV_OK);
    EXPECT_EQ(wrist->AddClip(source.Get(), false), QV_OK);
    EXPECT_EQ(wrist->SetMotionClipKey(FirstClipKey()), QV_OK);
    EXPECT_EQ(Effectors->SetEffectorControl(14, wrist), QV_OK);
  }
  // Takes the effector channel off the manager while both still exist, before the members are
  // destroyed.
  ~Layered() { Record->IkMan->RemoveControl(Effectors.Get()); }
};

TEST(ClipEditing, InactiveLayersGoInactiveOnEveryBoneAndEffector) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  CAnimationLayerControlData data;
  CAnimationLayerControlData::CLayerInfo on, off;
  off.Active = false;
  // Two entries, both active, to match the two layers of each inner control.
  data.AddLayerInfo(on);
  data.AddLayerInfo(on);
  {
    Layered l;
    ASSERT_EQ(ApplyInactiveLayers(l.H.Character.Get(), 600, data), QV_OK) << "every layer active";
    for (CRTSLayerControl* inner : l.Inner) EXPECT_TRUE(inner->GetLayer(1)->Active);
  }
  // Replaces the second entry, which leaves the list as active, inactive.
  data.RemoveLayerInfo(1);
  data.AddLayerInfo(off);
  Layered l;
  // 600 lies inside the clip from 0 to 1200. The clip playing at that moment decides whose layers
  // are touched.
  ASSERT_EQ(ApplyInactiveLayers(l.H.Character.Get(), 600, data), QV_OK);
  for (CRTSLayerControl* inner : l.Inner) {
    EXPECT_TRUE(inner->GetLayer(0)->Active);
    EXPECT_FALSE(inner->GetLayer(1)->Active);
  }
  EXPECT_TRUE(l.EffectorInner->GetLayer(0)->Active);
  EXPECT_FALSE(l.EffectorInner->GetLayer(1)->Active);
  // The clips end at 1200, and finding none at the given time is an error, not a case of nothing
  // to do.
  EXPECT_EQ(ApplyInactiveLayers(l.H.Character.Get(), 5000, data), QV_E_BAD_DATA) << "no clip plays at 5000";
  // The list now has three entries while the clips have two layers, so the inactive third one
  // cannot be applied.
  data.AddLayerInfo(off);
  EXPECT_EQ(ApplyInactiveLayers(l.H.Character.Get(), 600, data), QV_E_BAD_DATA) << "the clips have no third layer";
  EXPECT_EQ(ApplyInactiveLayers(nullptr, 600, data), QV_E_FAIL);
}


// A character with an IK manager whose effector channel holds an effector
// clip control for each of the 18 effectors.
struct EffectorRig {
  CPointer<CNode> Character{new CNode};
  CPointer<CIkManData> Record{new CIkManData};
  CPointer<CEffectorControl> Channel{new CEffectorControl};
  // Indexed by effector number, so Clips[14] is the control that the channel holds for effector
  // 14.
  std::vector<CPointer<CEffectorClipControl>> Clips;
  EffectorRig() {
    Character->CustomID = 0x01000101;
    Character->AddCustomData(Record.Get());
    Record->IkMan = new CIkMan(2);
    Channel->SetName(u"EffectorChannel");
    EXPECT_EQ(Record->IkMan->AddControl(Channel.Get()), QV_OK);
    for (std::uint32_t i = 0; i < 18; ++i) {
      Clips.emplace_back(new CEffectorClipControl);
      EXPECT_EQ(Channel->SetEffectorControl(i, Clips.back()), QV_OK);
    }
  }
  ~EffectorRig() { Record->IkMan->RemoveControl(Channel.Get()); }
  // Gives one effector a clip source and a key that plays it from the given time. The key's ClipID
  // is 0, so this suits an effector that has no source yet. The returned pointer stays good while
  // some clip control holds the source.
  CEffectorLayerControl* Give(std::uint32_t effector, QVTime time) {
    CPointer<CEffectorLayerControl> source(new CEffectorLayerControl);
    EXPECT_EQ(Clips[effector]->AddClip(source.Get(), false), QV_OK);
    CMotionClipKey k;
    k.Time = time;
    k.ClipID = 0;
    EXPECT_EQ(Clips[effector]->SetMotionClipKey(k), QV_OK);
    // The local pointer ends here, but the clip control took the source in above.
    return source.Get();
  }
};

TEST(EffectorClipTransfer, SourcesMoveToTheTargetsEffectorClips) {
  EffectorRig from, to;
  // Effectors 14 and 17 get sources with different key times, 300 and 900, so that the key handed
  // back can be traced to one of them.
  CEffectorLayerControl* wrist = from.Give(14, 300);
  from.Give(17, 900);
  CMotionClipKey key;
  // The source controls themselves change owner: the target ends up with the same object, not a
  // copy, and it carries the name passed in.
  ASSERT_EQ(MoveEffectorClipSources(from.Character.Get(), to.Character.Get(), u"Walk", key), QV_OK);
  EXPECT_TRUE(from.Clips[14]->Clip.Layers.empty());
  ASSERT_EQ(to.Clips[14]->Clip.Layers.size(), 1u);
  EXPECT_EQ(to.Clips[14]->Clip.Layers[0].Get(), wrist);
  EXPECT_EQ(wrist->NameRef(), u"Walk");
  EXPECT_EQ(to.Clips[17]->Clip.Layers.size(), 1u);
  EXPECT_TRUE(to.Clips[3]->Clip.Layers.empty()) << "an effector without clip source hands nothing over";
  // The key is overwritten as the effectors are gone through in order, so 17's time of 900 remains
  // and not 14's 300.
  EXPECT_EQ(key.Time, 900) << "the last effector's first clip key";

  // A target of a prop's type has no effectors to receive anything, which counts as nothing to do.
  CNode prop;
  prop.CustomID = 0x02000000;
  EXPECT_EQ(MoveEffectorClipSources(from.Character.Get(), &prop, u"Walk", key), QV_NOTHING);
  // This target has a humanoid type but no IK data attached, so the missing manager is an error.
  CPointer<CNode> bare(new CNode);
  bare->CustomID = 0x01000101;
  EXPECT_EQ(MoveEffectorClipSources(from.Character.Get(), bare.Get(), u"Walk", key), QV_E_BAD_DATA) << "no manager";
  // The effector channel is looked up by name, so renaming it hides it. The name is put back
  // before the next check, which needs the channel to be found.
  to.Channel->SetName(u"Other");
  EXPECT_EQ(MoveEffectorClipSources(from.Character.Get(), to.Character.Get(), u"Walk", key), QV_E_INVALID_ARG);
  to.Channel->SetName(u"EffectorChannel");
  // One effector with the wrong kind of control is enough for the call to fail, even though
  // effector 5 was never given a source.
  ASSERT_EQ(to.Channel->SetEffectorControl(5, CPointer<CEffectorBaseControl>(new CEffectorLayerControl)), QV_OK);
  EXPECT_EQ(MoveEffectorClipSources(from.Character.Get(), to.Character.Get(), u"Walk", key), QV_E_BAD_DATA)
      << "an effector control that is not an effector clip";
}


// A prop whose motion channel plays clip 0 (from 0, looping for ever, each
// pass moving along x and turning) and clip 1 (1800 to 3000, moving along
// y); each source's layer 1 is its sub-motion.
struct Prop {
  CPointer<CNode> Node{new CNode};
  CPointer<CMotionClipControl> Channel{new CMotionClipControl};
  CPointer<CRTSLayerControl> Second;
  CPointer<CKeyframeControl> SecondMotion{new CKeyframeControl};

  Prop() {
    Node->CustomID = 0x02000000;
    Channel->SetName(u"MotionChannel");
    EXPECT_EQ(Node->AddControl(Channel.Get()), QV_OK);
    CPointer<CKeyframeControl> first(new CKeyframeControl);
    CTransform<float> turned = At(10, 0, 0);
    turned.Rotate = qvtest::AxisAngle(0, 0, 1, 0.3f);
    EXPECT_EQ(first->SetKeyAt(0, At(0, 0, 0), TT_LINEAR, 50.0f), QV_OK);
    EXPECT_EQ(first->SetKeyAt(1200, turned, TT_LINEAR, 50.0f), QV_OK);
    // The second motion starts at y = 5 and not at 0, so a start that was not moved would show;
    // its own travel is 9 - 5 = 4.
    EXPECT_EQ(SecondMotion->SetKeyAt(0, At(0, 5, 0), TT_LINEAR, 50.0f), QV_OK);
    EXPECT_EQ(SecondMotion->SetKeyAt(1200, At(0, 9, 0), TT_LINEAR, 50.0f), QV_OK);
    // The order matters: the first call gets clip number 0 and the second number 1, and Second
    // keeps the source whose motion the alignment replaces.
    Add(first.Get(), 0, 0.0f);
    Second = Add(SecondMotion.Get(), 1800, 1.0f);
  }
  // Builds a source with an empty layer control as layer 0 and the motion as layer 1 at full
  // weight, then adds a key that plays it.
  CPointer<CRTSLayerControl> Add(CKeyframeControl* motion, QVTime at, float loops) {
    CPointer<CRTSLayerControl> source(new CRTSLayerControl);
    EXPECT_EQ(source->InsertLayer(CPointer<CRTSLayerControl>(new CRTSLayerControl).Get()), QV_OK);
    EXPECT_EQ(source->InsertLayer(motion), QV_OK);
    EXPECT_EQ(source->SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR), QV_OK);
    // Read before the source is added, so the count equals the index the new source is about to
    // get: 0, then 1.
    const auto id = static_cast<std::int32_t>(Channel->Layers.size());
    EXPECT_EQ(Channel->AddClip(source.Get(), false), QV_OK);
    CMotionClipKey k;
    k.Time = at;
    k.ClipID = id;
    k.Length = 1200;
    k.LoopCount = loops;
    EXPECT_EQ(Channel->SetClipKey(k), QV_OK);
    return source;
  }
  // The channel's world at the time without the second clip.
  CMatrix4<float> PrecedingWorldAt(QVTime t) {
    const std::vector<CMotionClipKey> keys = Channel->Keys;
    Channel->Keys.pop_back();
    EXPECT_EQ(Channel->UpdateRts(t), QV_OK);
    const CMatrix4<float> world = Channel->WorldMatrix;
    Channel->Keys = keys;
    return world;
  }
  // Looked up on each call, because aligning puts a new control in layer 1 and a pointer kept from
  // before would still show the old motion.
  CKeyframeInterface* NewMotion() const { return ObjectCast<CKeyframeInterface>(Second->GetLayer(1)); }
};

TEST(ClipAlignment, TheSecondClipStartsWhereTheFirstLeavesTheProp) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Prop p;
  // Must be read before aligning: it is where the first clip alone would have the prop at 2400,
  // the end of its second pass of 1200 ticks.
  const CVector3<float> t0 = p.PrecedingWorldAt(2400).GetTranslation();
  EXPECT_NEAR(t0.x, 10.0f, 1e-3f) << "the first clip's pass ends there";
  ASSERT_EQ(AlignClipTranslation(p.Node.Get(), 2400, 30.0f), QV_OK);
  CKeyframeInterface* keys = p.NewMotion();
  // The baked motion is a new control; the original keyframes are not edited in place.
  ASSERT_NE(keys, p.SecondMotion.Get());
  ASSERT_NE(keys, nullptr);
  // One key per frame of 200 ticks across the clip's 1200 ticks: 6 steps, 7 keys.
  ASSERT_EQ(keys->GetKeyCount(), 7u) << "frames 54 to 60 at 30 fps";
  CTransform<float> first, last;
  ASSERT_EQ(keys->GetKeyTransform(0, first), QV_OK);
  ASSERT_EQ(keys->GetKeyTransform(6, last), QV_OK);
  // The first key takes the first clip's position at the time passed in, 2400, and not at 1800,
  // where the second clip begins and the first is in the middle of a pass.
  EXPECT_NEAR(first.Translate.x, t0.x, 1e-3f);
  EXPECT_NEAR(first.Translate.y, t0.y, 1e-3f);
  EXPECT_NEAR(last.Translate.y - first.Translate.y, 4.0f, 1e-3f) << "the clip keeps its own travel";
  // The second clip is out of the channel while the preceding motion is sampled, so its key has to
  // be back afterwards.
  EXPECT_EQ(p.Channel->Keys.size(), 2u) << "the disabled clip is back";

  // Nothing precedes the first clip. At 1500 its first pass is over, but it loops without end and
  // the second clip does not begin until 1800, so the answer is the same.
  EXPECT_EQ(AlignClipTranslation(p.Node.Get(), 600, 30.0f), QV_NOTHING) << "the first clip";
  EXPECT_EQ(AlignClipTranslation(p.Node.Get(), 1500, 30.0f), QV_NOTHING) << "still the endless first clip";
  CPointer<CNode> bare(new CNode);
  bare->CustomID = 0x02000000;
  EXPECT_EQ(AlignClipTranslation(bare.Get(), 2400, 30.0f), QV_E_BAD_DATA) << "no motion channel";
}

TEST(ClipAlignment, TheSecondClipStartsFacingAsTheFirstLeavesTheProp) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Prop p;
  CMatrix4<float> w = p.PrecedingWorldAt(2400);
  // The rotation is read from the upper left 3x3 part of the world matrix; the translation plays
  // no role here.
  CMatrix3<float> upper;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) upper(i, j) = w(i, j);
  const CQuaternion<float> r0 = CQuaternion<float>::MakeFromMatrix3(upper);
  ASSERT_EQ(AlignClipRotation(p.Node.Get(), 2400, 30.0f), QV_OK);
  CTransform<float> first;
  ASSERT_EQ(p.NewMotion()->GetKeyTransform(0, first), QV_OK);
  // For unit quaternions the dot product is 1 or -1 when they describe the same rotation, so the
  // absolute value accepts either sign.
  const float dot = first.Rotate.x * r0.x + first.Rotate.y * r0.y + first.Rotate.z * r0.z + first.Rotate.w * r0.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << "the first key faces as the prop did";
  // Guards against an empty success: had the first clip left the prop unturned, an identity key
  // would pass as well. One pass turns 0.3 radians, which gives z = sin(0.15), about 0.149.
  EXPECT_GT(std::fabs(r0.z), 0.1f) << "the first clip turned the prop";
}

}  // namespace
}  // namespace QV
