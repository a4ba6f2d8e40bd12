// Older prop motion sampled into the current clip tree, the world pose of
// every node kept frame by frame; a raw prop's clips kept as they are and
// made curves on the workers; and a prop whose motion is a one-frame pose
// clip over a single base key keeps that pose in its base keys.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/object/RawData.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using test::Node;

// Only x and the turn about z vary. At(0, 0) is still a move by (0, 1, 2) and not the identity, so
// a lost or doubled transform shows up in the poses.
CTransform<float> At(float x, float angle) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 1, 2);
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0, 0, 1), angle);
  return t;
}

// An empty list gives a named control without keys, which OlderProp uses for a prop that has no
// motion. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
CPointer<CKeyframeControl> Keys(const char16_t* name, std::initializer_list<std::pair<QVTime, CTransform<float>>> keys) {
  CPointer<CKeyframeControl> control(new CKeyframeControl);
  control->SetName(name);
  for (const auto& [t, value] : keys) EXPECT_EQ(control->SetKeyAt(t, value, TT_LINEAR, 50.0f), QV_OK);
  return control;
}

// The plain pointers borrow from the control tree that the node holds; they let a test look at one
// layer without walking down to it.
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
  // The basis starts away from zero, at (7, 1, 2), so the reset that the tests look for can be
  // seen.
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
  // Insertion order fixes the indices that other code relies on: in the clip, 0 is the user layer
  // and 1 the sub-motion; in the root layer, 0 is the base keys and 1 the motion channel.
  EXPECT_EQ(user->InsertLayer(userKeys.Get()), QV_OK);
  EXPECT_EQ(clip->InsertLayer(user.Get()), QV_OK);
  EXPECT_EQ(clip->InsertLayer(sub.Get()), QV_OK);
  EXPECT_EQ(motion->AddClip(clip.Get(), false), QV_OK);
  CMotionClipKey key;
  key.Length = length;
  // Clip 0 is the one just added. With a length of 0 the key plays a single pose instead of a
  // stretch of motion.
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
  // Kept as a copy, since the evaluation after the fold writes to the same Local.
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
  // The absolute value is compared because q and -q are the same rotation, and composing may yield
  // either sign.
  EXPECT_NEAR(std::fabs(stored.Rotate.w), std::fabs(pose.Rotate.w), 1e-5f);
  // The pose now lives in the base key, so the layers that held it must add nothing: the user keys
  // are emptied and the sub-motion's one key becomes the identity. Otherwise the pose would count
  // twice.
  EXPECT_EQ(p.UserKeys->GetKeyCount(), 0u);
  ASSERT_EQ(p.Sub->GetKeyCount(), 1u);
  ASSERT_EQ(p.Sub->GetKeyTransform(0, stored), QV_OK);
  EXPECT_EQ(stored.Translate, CVector3<float>(0, 0, 0)) << "the sub-motion holds the identity";
  // The prop stands as it stood.
  ASSERT_EQ(p.Layer->EvaluateRts(0), QV_OK);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((&p.Layer->Local.Translate.x)[k], (&pose.Translate.x)[k], 1e-4f);
}

TEST(PoseClipFold, LongerMotionStaysAndBadPropsAreRefused) {
  // Either condition alone prevents the fold: a clip with a length, or a second base key that
  // makes the base layer move.
  const struct {
    QVTime Length;
    bool SecondBaseKey;
  } kept[] = {{200, false}, {0, true}};
  for (const auto& c : kept) {
    Prop p = MakeProp(c.Length, c.SecondBaseKey);
    // The step returns QV_OK whether it folds or not, so a caller cannot tell the two apart by the
    // result.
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
  // Puts a motion clip control into slot 0, where the base keys were, so the layer stack exists
  // but has no keyframe control to fold into.
  ASSERT_EQ(noBase.Layer->SetLayerAt(0, stray.Get()), QV_OK);
  EXPECT_EQ(FoldPoseClipIntoBaseLayer(noBase.Node.Get()), QV_E_BAD_DATA) << "no base keys";
}

// ---------------------------------------------------------------- older prop motion

constexpr float kFps = 30.0f;

// A clip channel "MotionChannel" playing one keyframe clip over [0, length].
CPointer<CRTSClipControl> OlderClipChannel(CPointer<CKeyframeControl> clip, QVTime length) {
  CPointer<CRTSClipControl> channel(new CRTSClipControl);
  channel->SetName(u"MotionChannel");
  EXPECT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
  CClipKey key;
  key.Length = length;
  key.ClipID = 0;
  EXPECT_EQ(channel->SetClipKey(key), QV_OK);
  return channel;
}

// An older prop: the top's root channel layer moves it over its base keys
// and turns it through a clip of 6000 ticks; a part below plays a clip of
// its own straight from its chain.
struct OlderProp {
  CPointer<CNode> Top;
  CNode* Part = nullptr;
  CKeyframeControl* Base = nullptr;
  // The flags empty the motion but keep the structure: without clips the channels are there with
  // nothing in them, and without keys the base control is there with no key.
  explicit OlderProp(bool withClips = true, bool withKeys = true) {
    RegisterCurvePlugin();
    Top = Node(u"Lamp", 0x03000000u);
    Top->Basis = At(0, 0.0f);
    CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
    layer->SetName(u"RootChannelLayer");
    layer->ComposeMode = 0;  // the older composition of the whole stack
    // The base keys run to 12000 while the clip ends at 6000, so the sampled range has to come
    // from the longer of the two.
    CPointer<CKeyframeControl> base = withKeys ? Keys(u"TransformChannel", {{0, At(3, 0.0f)}, {12000, At(9, 0.4f)}})
                                               : Keys(u"TransformChannel", {});
    EXPECT_EQ(layer->InsertLayer(base.Get()), QV_OK);
    CPointer<CRTSClipControl> motion(new CRTSClipControl);
    motion->SetName(u"MotionChannel");
    if (withClips) motion = OlderClipChannel(Keys(u"Turn", {{0, At(0, 0.0f)}, {6000, At(1, 1.2f)}}), 6000);
    EXPECT_EQ(layer->InsertLayer(motion.Get()), QV_OK);
    EXPECT_EQ(layer->SetLayerWeightKey(0, 0, 1.0f, false, 0), QV_OK);
    EXPECT_EQ(layer->SetLayerWeightKey(1, 0, 1.0f, false, 0), QV_OK);
    EXPECT_EQ(Top->AddControl(layer.Get()), QV_OK);
    Base = base.Get();
    Part = Node(u"Shade", 0x03000000u, Top.Get()).Get();
    Part->Basis = Part->Local = At(0, 0.0f);
    CPointer<CRTSClipControl> own = withClips ? OlderClipChannel(Keys(u"Swing", {{0, At(0, 0.3f)}, {3000, At(2, -0.5f)}}), 3000)
                                              : CPointer<CRTSClipControl>(new CRTSClipControl);
    // OlderClipChannel has set this name already; the line matters for the empty channel, as
    // SubMotionOf looks for a chain control by that name.
    own->SetName(u"MotionChannel");
    EXPECT_EQ(Part->AddControl(own.Get()), QV_OK);
  }
};

// The world matrices of the nodes at every frame from 0 to `last`.
std::vector<std::vector<CMatrix4<float>>> WorldPoses(CNode* top, const std::vector<CNode*>& nodes, int last) {
  std::vector<std::vector<CMatrix4<float>>> out;
  for (int f = 0; f <= last; ++f) {
    // Turns a frame number into ticks: frame 66 at 30 fps is 13200, which is past the last base
    // key at 12000, so the hold after the end is compared as well.
    EXPECT_EQ(top->UpdateWorld(std::lround(f * 6000.0 / kFps), 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    out.emplace_back();
    for (CNode* n : nodes) out.back().push_back(n->WorldMatrix);
  }
  return out;
}

// Both arguments are indexed by frame, then by node, so they must come from the same node list. A
// failed ASSERT leaves this helper only, and the calling test goes on.
void ExpectSamePoses(const std::vector<std::vector<CMatrix4<float>>>& is,
                     const std::vector<std::vector<CMatrix4<float>>>& was) {
  ASSERT_EQ(is.size(), was.size());
  for (std::size_t f = 0; f < is.size(); ++f)
    for (std::size_t n = 0; n < is[f].size(); ++n)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          ASSERT_NEAR(is[f][n].m[i][j], was[f][n].m[i][j], 1e-4f) << "frame " << f << ", node " << n;
}

// The prop steps of the first stage, in their order.
void ConvertProp(CNode* prop) {
  // The order matters: sampling works on the older clip channels, the second step turns those
  // channels into motion clip controls, and the curve step comes last, on the finished clips.
  ASSERT_EQ(ConvertPropMotionToLayers(prop, kFps), QV_OK);
  ASSERT_TRUE(Succeeded(ConvertRtsClipsToMotionClips(prop)));
  ASSERT_TRUE(Succeeded(AddAnimationLayerControlData(prop)));
  ASSERT_EQ(ConvertPropSubMotionToCurves(prop, kFps), QV_OK);
}

// Returns null unless the node's motion is fully converted: the channel must be a motion clip
// control with a clip, and layer 1 of its first clip must be a plugin curve. A keyframe sub-motion
// therefore gives null too.
CPluginRTSControl* SubMotionOf(CNode* node) {
  CControl* channel = nullptr;
  for (CControl* c = node->GetControl(); c; c = c->GetNextControl()) {
    // The top node has its channel inside the root layer stack, at index 1, while a part has it
    // directly on its control chain.
    if (auto* layer = ObjectCast<CRTSLayerControl>(c); layer && layer->NameRef() == u"RootChannelLayer")
      channel = layer->GetLayer(1);
    else if (c->NameRef() == u"MotionChannel")
      channel = c;
  }
  auto* motion = ObjectCast<CMotionClipControl>(channel);
  if (!motion || motion->Layers.empty()) return nullptr;
  auto* clip = ObjectCast<CRTSLayerControl>(motion->Layers[0].Get());
  return clip ? ObjectCast<CPluginRTSControl>(clip->GetLayer(1)) : nullptr;
}

TEST(PropMotion, OlderMotionIsSampledIntoTheClipTreeAndEveryNodeKeepsItsWorldPose) {
  OlderProp p;
  const std::vector<CNode*> nodes = {p.Top.Get(), p.Part};
  // Taken before the conversion changes the controls; the matrices are copied, so later updates do
  // not alter them.
  const auto before = WorldPoses(p.Top.Get(), nodes, 66);
  ConvertProp(p.Top.Get());
  ExpectSamePoses(WorldPoses(p.Top.Get(), nodes, 66), before);

  auto* root = ObjectCast<CRTSLayerControl>(p.Top->GetControl());
  ASSERT_NE(root, nullptr);
  auto* motion = ObjectCast<CMotionClipControl>(root->GetLayer(1));
  ASSERT_NE(motion, nullptr);
  ASSERT_EQ(motion->Keys.size(), 1u);
  EXPECT_EQ(motion->Keys[0].Time, 0);
  // The turning clip was 6000 ticks long; the new one is 60 frames of 200 ticks and spans the base
  // keys as well.
  EXPECT_EQ(motion->Keys[0].Length, 12000) << "frames 0 to 60 of the base keys' range at 30 fps";
  for (CNode* n : nodes) {
    CPluginRTSControl* sub = SubMotionOf(n);
    ASSERT_NE(sub, nullptr) << n->NameRef().size();
    EXPECT_EQ(sub->GetName(), u"SubMotionChannel");
  }
  EXPECT_EQ(ConvertPropMotionToLayers(p.Top.Get(), kFps), QV_NOTHING) << "a converted prop has its motion clips";
}

TEST(PropMotion, APropWithoutMotionBuildsNothingAndAFrameRateOfZeroIsSixty) {
  OlderProp still(false, false);
  // The layers exist, so the step succeeds with nothing to sample; QV_NOTHING is kept for a prop
  // without motion layers, or one already converted.
  EXPECT_EQ(ConvertPropMotionToLayers(still.Top.Get(), kFps), QV_OK);
  EXPECT_EQ(still.Base->GetKeyCount(), 0u);
  EXPECT_EQ(SubMotionOf(still.Top.Get()), nullptr);

  OlderProp p;
  const std::vector<CNode*> nodes = {p.Top.Get(), p.Part};
  const auto before = WorldPoses(p.Top.Get(), nodes, 66);
  // A rate of 0 falls back to 60, or 100 ticks a frame. The poses are still compared every 200
  // ticks, which is every second sampled frame.
  ASSERT_EQ(ConvertPropMotionToLayers(p.Top.Get(), 0.0f), QV_OK);
  ASSERT_TRUE(Succeeded(ConvertRtsClipsToMotionClips(p.Top.Get())));
  ExpectSamePoses(WorldPoses(p.Top.Get(), nodes, 66), before);
  CPluginRTSControl* sub = SubMotionOf(p.Top.Get());
  // The curve step has not run here, so motion sampled from an older prop is already stored as a
  // curve. A raw prop's clips need that step.
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetLastKeyTime(), 12000);
  EXPECT_EQ(ConvertPropMotionToLayers(nullptr, kFps), QV_E_BAD_DATA);
  CPointer<CNode> bare = Node(u"Stone", 0x03000000u);
  Node(u"Chip", 0x03000000u, bare.Get());
  EXPECT_EQ(ConvertPropMotionToLayers(bare.Get(), kFps), QV_NOTHING) << "a prop stored without motion layers";
  // The curve step accepts a prop without motion and returns QV_OK, where the sampling step
  // returns QV_NOTHING.
  EXPECT_EQ(ConvertPropSubMotionToCurves(bare.Get(), kFps), QV_OK);
}

TEST(PropMotion, ARawPropKeepsItsClipsWhichBecomeCurvesOnTheWorkers) {
  RegisterCurvePlugin();
  CPointer<CNode> top = Node(u"Crowd", 0x03000000u);
  CPointer<CRawData> raw(new CRawData);
  raw->SetName(u"KZ8_Fbx_Raw_Prop");
  top->AddCustomData(raw.Get());
  std::vector<CNode*> nodes = {top.Get()};
  // When member i is added the list holds i + 1 nodes, so index i % 10 is in range. The first ten
  // members form a chain below the top; the others spread over its first ten nodes, giving a tree
  // both deep and wide.
  for (int i = 0; i < 99; ++i) nodes.push_back(Node(u"Member", 0x03000000u, nodes[static_cast<std::size_t>(i % 10)]).Get());
  std::vector<CKeyframeControl*> clips;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The offset repeats after 10 nodes and the turn after 7, so the same motion returns only
    // after 70. Node 13 gets x = 0.3 and a turn of 0.3. Results swapped between neighbouring nodes
    // would change the poses.
    const float x = 0.1f * static_cast<float>(i % 10);
    CPointer<CKeyframeControl> clip = Keys(u"Take", {{0, At(x, 0.0f)}, {4000, At(x + 1, 0.05f * static_cast<float>(i % 7))}});
    clips.push_back(clip.Get());
    ASSERT_EQ(nodes[i]->AddControl(OlderClipChannel(clip, 4000).Get()), QV_OK);
  }
  // Twenty frames of 200 ticks are 4000, exactly the length of the clips.
  const auto before = WorldPoses(top.Get(), nodes, 20);

  ASSERT_EQ(ConvertPropMotionToLayers(top.Get(), kFps), QV_OK);
  EXPECT_EQ(top->GetCustomData(), nullptr) << "the raw record is gone";
  EXPECT_EQ(clips[7]->GetName(), u"SubMotionChannel") << "the raw clip is the sub-motion as it is";
  // Two keys, as built: a raw clip is taken over without being sampled frame by frame, and the
  // pointer saved before the conversion still reaches it.
  EXPECT_EQ(clips[7]->GetKeyCount(), 2u);
  ASSERT_TRUE(Succeeded(ConvertRtsClipsToMotionClips(top.Get())));
  ASSERT_EQ(ConvertPropSubMotionToCurves(top.Get(), kFps), QV_OK);
  for (CNode* n : nodes) ASSERT_NE(SubMotionOf(n), nullptr) << "every node's sub-motion is a curve";
  ExpectSamePoses(WorldPoses(top.Get(), nodes, 20), before);
  // With the raw record removed and the clips converted, a second run finds nothing to do.
  EXPECT_EQ(ConvertPropMotionToLayers(top.Get(), kFps), QV_NOTHING);
}

}  // namespace
}  // namespace QV::Convert
