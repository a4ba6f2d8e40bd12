// Applying a motion to a character: the motion root of a stream, the motion
// channel lookups, the root channel layer and sub-motion forms, the clip-key
// and cross-fade edits, and a generated walk applied at 0 and at 2 s that
// plays back the source pose through the layered clips.
#include <gtest/gtest.h>

#include <cmath>

#include "WalkFixture.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/control/LinkControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/MotionApply.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/ObjectList.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/renderscene/GiControls.h"
#include "qv/renderscene/IblImageControls.h"
#include "qv/renderscene/Vxgi.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::kWatched;
using qvtest::MakeHumanoid;
using qvtest::MakeWalk;
using qvtest::Target;
using qvtest::Walk;
using qvtest::WorldAt;

class MotionApply : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the registration is repeated within one process; any
  // result that is not negative passes.
  void SetUp() override { ASSERT_GE(RegisterCurvePlugin(), 0); }
};

// Builds a named node through the class factory. The local made holds the object until the
// returned CPointer has taken its own reference, so the raw pointer n never outlives its owner.
CPointer<CNode> Node(const std::u16string& name, std::uint32_t id = 0) {
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  auto* n = static_cast<CNode*>(made.Get());
  n->SetName(name);
  n->CustomID = id;
  return CPointer<CNode>(n);
}


TEST_F(MotionApply, SelectsTheMotionRootOfAStream) {
  CPointer<CNode> first = Node(u"QV_MotionFileRoot"), layered = Node(u"QV_MotionWithUserLayerFileRoot"),
                  other = Node(u"Other");
  struct Case {
    std::vector<CBase*> Roots;
    std::uint32_t Flags;
    CNode* Root;
    std::uint32_t Kind;
  };
  CPointer<CObjectList> list(new CObjectList);
  list->AddObject(layered.Get());
  CPointer<CObjectList> plain(new CObjectList);
  plain->AddObject(first.Get());
  CPointer<CObjectList> none(new CObjectList);
  // The layered root wins wherever it stands among the roots, unless flag 0x80 is set, which gives
  // the first root instead. Roots inside an object list are found too. An empty list is no error:
  // the result is QV_OK with a null root, so callers must test the root.
  const std::vector<Case> cases = {
      {{first.Get(), layered.Get()}, 0, layered.Get(), MRK_USER_LAYER},
      {{first.Get(), layered.Get()}, 0x80, first.Get(), MRK_BONE_TRANSFER},
      {{first.Get(), other.Get()}, 0, first.Get(), MRK_BONE_TRANSFER},
      {{list.Get()}, 0, layered.Get(), MRK_USER_LAYER},
      {{plain.Get()}, 0, first.Get(), MRK_BONE_TRANSFER},
      {{none.Get()}, 0, nullptr, MRK_BONE_TRANSFER},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CStream stream;
    for (CBase* r : cases[i].Roots) ASSERT_EQ(stream.AddRootNode(r), QV_OK);
    // The start value 1 is no real node. The case that expects nullptr passes only if
    // SelectMotionRoot writes the output even when it finds nothing.
    CNode* root = reinterpret_cast<CNode*>(1);
    std::uint32_t kind = 0;
    EXPECT_EQ(SelectMotionRoot(stream, cases[i].Flags, root, kind), QV_OK);
    EXPECT_EQ(root, cases[i].Root) << "case " << i;
    EXPECT_EQ(kind, cases[i].Kind) << "case " << i;
  }
}

TEST_F(MotionApply, RootChannelLayerAndClipLookups) {
  Humanoid h = Target();
  CRTSLayerControl* layer = nullptr;
  ASSERT_EQ(FindRootChannelLayer(h.BoneRoot, layer), QV_OK);
  // The target's bone root comes with both layers in a fixed order, transform channel at 0 and
  // motion channel at 1, each with a single key of weight 1.
  ASSERT_EQ(layer->GetLayerCount(), 2u);
  EXPECT_EQ(layer->GetLayer(0)->NameRef(), u"TransformChannel");
  EXPECT_EQ(layer->GetLayer(0)->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(layer->GetLayer(1)->NameRef(), u"MotionChannel");
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(layer->GetKeyArrays()[i]->GetKeys().size(), 1u);
    EXPECT_EQ(layer->GetKeyArrays()[i]->GetKeys()[0].Weight, 1.0f);
  }
  // The layer is already there, so the call reports QV_NOTHING and adds no second one.
  EXPECT_EQ(EnsureRootChannelLayer(h.BoneRoot), QV_NOTHING);
  CMotionClipControl* channel = nullptr;
  // The hips have their motion channel directly and not inside a root channel layer. The layered
  // lookup therefore fails on them, while GetMotionChannel finds it.
  EXPECT_EQ(GetLayeredMotionChannel(h[u"QV_Hips"], channel), QV_E_BAD_DATA) << "no fallback";
  ASSERT_EQ(GetMotionChannel(h[u"QV_Hips"], channel), QV_OK);
  EXPECT_EQ(MakeUniqueClipName(h.Character.Get(), u"Walk"), u"Walk") << "no motion channel";

  // A looping clip holds its end time; a loop count of 0 never ends.
  CPointer<CRTSLayerControl> source(new CRTSLayerControl);
  source->SetName(u"Walk");
  ASSERT_EQ(channel->AddClip(source.Get(), false), QV_OK);
  CMotionClipKey key;
  key.Time = 600;
  key.ClipID = 0;
  key.Length = 1200;
  key.LoopCount = 2.0f;
  ASSERT_EQ(channel->SetMotionClipKey(key), QV_OK);
  CRTSLayerControl* found = nullptr;
  // Two loops of 1200 from 600 end at 600 + 2 * 1200 = 3000. That time still finds the clip, while
  // 3001 and 599 lie just outside it.
  EXPECT_EQ(FindClipAtTime(*channel, 3000, found), QV_OK);
  EXPECT_EQ(found, source.Get());
  EXPECT_EQ(FindClipAtTime(*channel, 3001, found), QV_E_BAD_DATA);
  EXPECT_EQ(FindClipAtTime(*channel, 599, found), QV_E_BAD_DATA);
  // The second argument is the index of the key. The channel has one key, so 0 is valid here and
  // index 1 is refused below with QV_E_RANGE.
  ASSERT_EQ(SetClipKeyLoopCount(*channel, 0, 0.0f), QV_OK);
  EXPECT_EQ(FindClipAtTime(*channel, 1000000, found), QV_OK);
  EXPECT_EQ(SetClipKeyLength(*channel, 1, 5), QV_E_RANGE);
  // The name is compared with the clip sources in the object's motion channel. Walk is taken, so
  // it gets the suffix (0), while Run is free and comes back unchanged.
  EXPECT_EQ(MakeUniqueClipName(h[u"QV_Hips"], u"Walk"), u"Walk(0)");
  EXPECT_EQ(MakeUniqueClipName(h[u"QV_Hips"], u"Run"), u"Run");
}

TEST_F(MotionApply, SubMotionFormsResampleTheOldControl) {
  Humanoid h = Target();
  qvtest::AddWalk(h, 0.5f, 30.0f);
  // The CPointer takes a reference before RemoveControl detaches the control from the bone, so the
  // walk survives until it is inserted into source.
  CPointer<CKeyframeControl> walk(static_cast<CKeyframeControl*>(FindControlOfKind(h[u"QV_L_Thigh"], rtti::CKeyframeControl)));
  ASSERT_EQ(h[u"QV_L_Thigh"]->RemoveControl(walk.Get()), QV_OK);
  CPointer<CRTSLayerControl> source(new CRTSLayerControl);
  CPointer<CRTSLayerControl> user;
  ASSERT_EQ(CreateUserLayer(user, 1), QV_OK);
  // The order of insertion matters: the user layer must be layer 0 and the motion layer 1, because
  // the conversion is checked on layer 1.
  ASSERT_EQ(source->InsertLayer(user.Get()), QV_OK);
  ASSERT_EQ(source->InsertLayer(walk.Get()), QV_OK);
  EXPECT_EQ(SetSubMotionControlKind(*source, false, 30.0f, 0), QV_NOTHING) << "keyframe form already";
  // Form 1 replaces the keyframe control by a curve control sampled from it. The walk lasts 0.5 s,
  // so 30 fps gives 0.5 * 30 = 15 steps and 16 keys, both ends included. A second request for the
  // same form returns QV_NOTHING.
  ASSERT_EQ(SetSubMotionControlKind(*source, false, 30.0f, 1), QV_OK);
  auto* curve = ObjectCast<CPluginRTSControl>(source->GetLayer(1));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->NameRef(), u"SubMotionChannel");
  EXPECT_EQ(curve->GetKeyCount(), 16u) << "frames 0 to 15 at 30 fps";
  EXPECT_EQ(SetSubMotionControlKind(*source, false, 30.0f, 1), QV_NOTHING);
  // An unknown form returns QV_OK and not QV_NOTHING, so QV_OK alone does not tell a caller that
  // the control was rebuilt.
  EXPECT_EQ(SetSubMotionControlKind(*source, false, 30.0f, 9), QV_OK) << "another kind changes nothing";
}

TEST_F(MotionApply, CrossFadeOfTheGestureLayer) {
  // First is the start of the first gesture clip; Layer1 and Layer2 are the expected (time,
  // weight) keys of the motion below and of the gesture layer.
  struct Case {
    QVTime First;
    std::vector<std::pair<QVTime, float>> Layer1, Layer2;
    std::int32_t FadeType;
  };
  // The fade takes up to 1200 before the gesture starts: for 5000 it runs from 5000 - 1200 = 3800.
  // At 700 there is less room, so it starts at 0 and the holding key drops out. At 0 no fade fits
  // and the weights are set by a single step key. At each key the two weights add up to 1.
  const std::vector<Case> cases = {
      {0, {{0, 0.0f}}, {{0, 1.0f}}, TT_STEP},
      {5000, {{0, 1.0f}, {3800, 1.0f}, {5000, 0.0f}}, {{0, 0.0f}, {3800, 0.0f}, {5000, 1.0f}}, TT_LINEAR},
      {700, {{0, 1.0f}, {700, 0.0f}}, {{0, 0.0f}, {700, 1.0f}}, TT_LINEAR},
  };
  for (const Case& c : cases) {
    CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
    CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
    CPointer<CRTSClipControl> gesture(new CRTSClipControl);
    CPointer<CKeyframeControl> clip(new CKeyframeControl);
    layer->InsertLayer(a.Get());
    // With only one layer there is nothing to fade between, so the call does nothing until the
    // motion and gesture layers are in place.
    EXPECT_EQ(SetSubLayerCrossFade(*layer), QV_NOTHING);
    layer->InsertLayer(b.Get());
    layer->InsertLayer(gesture.Get());
    gesture->AddClip(clip.Get(), false);
    CClipKey key;
    key.Time = c.First;
    key.ClipID = 0;
    gesture->SetClipKey(key);
    ASSERT_EQ(SetSubLayerCrossFade(*layer), QV_OK);
    auto keys = [&](std::size_t l) {
      std::vector<std::pair<QVTime, float>> out;
      for (const auto& k : layer->GetKeyArrays()[l]->GetKeys()) out.emplace_back(k.Time, k.Weight);
      return out;
    };
    EXPECT_EQ(keys(1), c.Layer1) << c.First;
    EXPECT_EQ(keys(2), c.Layer2) << c.First;
    // Only the last key's transition type is checked, the one at the gesture's start.
    EXPECT_EQ(layer->GetKeyArrays()[1]->GetKeys().back().TransitionType, c.FadeType);
  }
}

TEST_F(MotionApply, AppliedWalkPlaysTheSourcePoseAndNamesItsClips) {
  Humanoid target = Target();
  // Each application gets its own generated stream. The first walk must also stay alive to the
  // end, since its Times and Paths are the reference for the pose comparison.
  std::unique_ptr<Walk> first = MakeWalk(), second = MakeWalk();
  SMotionApplyOptions options;
  options.MotionName = u"Walk";
  ASSERT_EQ(ApplyMotionFromStream(first->Stream, target.Character.Get(), options, 0, 0), QV_OK);
  // 12000 ticks are 2 s, exactly the length of the first clip, so the second clip begins where the
  // first one ends and neither is cut or cleared.
  options.Time = 12000;
  ASSERT_EQ(ApplyMotionFromStream(second->Stream, target.Character.Get(), options, 0, 0), QV_OK);

  CMotionClipControl* hips = nullptr;
  ASSERT_EQ(GetMotionChannel(target[u"QV_Hips"], hips), QV_OK);
  ASSERT_EQ(hips->Keys.size(), 2u);
  EXPECT_EQ(hips->Keys[0].Time, 0);
  EXPECT_EQ(hips->Keys[1].Time, 12000);
  EXPECT_EQ(hips->Keys[0].Length, 12000) << "the longest bone clip";
  EXPECT_EQ(hips->SourceOf(hips->Keys[0])->NameRef(), u"Walk");
  // Both applications ask for Walk. The name is taken by the time of the second one, so its clip
  // source is called Walk(0).
  EXPECT_EQ(hips->SourceOf(hips->Keys[1])->NameRef(), u"Walk(0)");
  EXPECT_EQ(hips->Layers.size(), 2u) << "no clip source without a key is left";
  // A clip source is itself a layer control: layer 0 takes the user's edits, layer 1 the applied
  // motion and, on fingers only among the bones checked here, layer 2 the gesture.
  auto* source = ObjectCast<CRTSLayerControl>(hips->SourceOf(hips->Keys[0]));
  ASSERT_NE(source, nullptr);
  ASSERT_GE(source->GetLayerCount(), 2u);
  EXPECT_EQ(source->GetLayer(0)->NameRef(), u"UserLayer");
  EXPECT_EQ(source->GetLayer(1)->NameRef(), u"SubMotionChannel");
  // Comparing the addresses of the type records demands exactly this class, where ObjectCast would
  // also accept a derived one.
  EXPECT_EQ(&source->GetLayer(1)->GetRtti(), &CPluginRTSControl::Rtti()) << "curve form";

  CMotionClipControl* root = nullptr;
  ASSERT_EQ(GetLayeredMotionChannel(target.BoneRoot, root), QV_OK);
  ASSERT_EQ(root->Keys.size(), 2u);
  EXPECT_EQ(root->Keys[0].Attribute & 1u, 1u) << "the motion root's clips carry the root offset";
  // The layer data is looked up on the clip source in the root's motion channel, not on the
  // sources of single bones such as the hips.
  auto* data = FindAnimationLayerControlData(root->SourceOf(root->Keys[0]));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetLayers().size(), 1u);
  EXPECT_EQ(data->GetLayers()[0].Name, u"Base Layer");
  EXPECT_EQ(data->GetBaseMotionInfo().Name, u"Base Motion");

  CMotionClipControl* finger = nullptr;
  ASSERT_EQ(GetMotionChannel(target[u"QV_L_Index2"], finger), QV_OK);
  auto* fingerSource = ObjectCast<CRTSLayerControl>(finger->SourceOf(finger->Keys[0]));
  ASSERT_NE(fingerSource, nullptr);
  ASSERT_EQ(fingerSource->GetLayerCount(), 3u) << "a finger gets the gesture channel";
  EXPECT_EQ(fingerSource->GetLayer(2)->NameRef(), u"SubGestureChannel");
  // Weight 0 keeps the empty gesture layer out of the blend, so the finger plays layer 1 alone.
  EXPECT_EQ(fingerSource->GetKeyArrays()[2]->GetKeys()[0].Weight, 0.0f);

  float worst = 0.0f;
  for (std::size_t f = 0; f < first->Times.size(); ++f)
    for (QVTime offset : {QVTime(0), QVTime(12000)}) {
      // From 2 s on the second clip plays.
      if (!offset && first->Times[f] == 12000) continue;
      // A source time t is read at t for the first clip and at t + 12000 for the second, and both
      // are compared with the same path. The second clip's last frame, at 24000, is included,
      // while the first clip's last frame was skipped above because the second clip already plays
      // there.
      const auto now = WorldAt(target, first->Times[f] + offset, kWatched);
      for (std::size_t b = 0; b < kWatched.size(); ++b)
        worst = std::max(worst, (now[b] - first->Paths[f][b]).Length());
    }
  // One check covers the largest distance over all frames, both clips and all watched bones, so a
  // failure does not say which bone or time was off.
  EXPECT_LT(worst, 1e-3f) << "the source pose in both clips";
}

// A motion root's new clip aligns by the hips; the sampled control's clip
// links move to the clip it now plays in.
TEST_F(MotionApply, MotionRootClipsAlignByTheHipsAndTakeTheSourcesLinks) {
  Humanoid target = Target();
  CMotionClipControl* root = nullptr;
  ASSERT_EQ(GetLayeredMotionChannel(target.BoneRoot, root), QV_OK);
  CPointer<CKeyframeControl> source(new CKeyframeControl);
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(target.BoneRoot, LCT_ANIMATION);
  ASSERT_EQ(source->AddCustomData(links.Get()), QV_OK);
  // Starts at -1 so that the check after the build passes only if BuildMotionClipLayer has written
  // a real layer index.
  std::int32_t index = -1;
  ASSERT_EQ(BuildMotionClipLayer(*root, 7, u"Clip", source.Get(), index, 0, SMotionSamplingSettings()), QV_OK);
  ASSERT_GE(index, 0);
  CControl* clip = root->Layers[static_cast<std::size_t>(index)].Get();
  CMotionAlignData* align = nullptr;
  CClipLinkData* moved = nullptr;
  // Custom data forms a linked list that may hold records of several kinds, so each one is tried
  // against both types. A kind that is not found leaves its pointer null, and the checks below
  // then fail.
  for (CCustomData* d = clip->GetCustomData(); d; d = d->GetNext()) {
    if (auto* a = ObjectCast<CMotionAlignData>(d)) align = a;
    if (auto* l = ObjectCast<CClipLinkData>(d)) moved = l;
  }
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(align->BoneName, u"QV_Hips");
  EXPECT_EQ(align->Mode, CMotionAlignData::Previous);
  EXPECT_EQ(align->Attribute, CMotionAlignData::Translate);
  // The very same record has moved, not a copy of it. The links pointer holds a reference
  // throughout, so the comparison stays valid after the source has let go of it.
  EXPECT_EQ(moved, links.Get());
  for (CCustomData* d = source->GetCustomData(); d; d = d->GetNext())
    EXPECT_FALSE(d->IsKindOf(rtti::CClipLinkData)) << "the source keeps no link record";
}

TEST_F(MotionApply, AnotherBonesClipSourceHasNoAlignmentAndItsSubMotionIsTheSampledControl) {
  Humanoid h = Target();
  CMotionClipControl* root = nullptr;
  ASSERT_EQ(GetLayeredMotionChannel(h.BoneRoot, root), QV_OK);
  CPointer<CKeyframeControl> rootSource(new CKeyframeControl);
  std::int32_t index = -1;
  // The bone root gets its clip and key first, so the hips' clip built afterwards belongs to
  // another bone of a motion that already has a root clip.
  ASSERT_EQ(BuildMotionClipLayer(*root, RTS_ALL, u"Walk", rootSource.Get(), index, 0, {}), QV_OK);
  CMotionClipKey key;
  key.ClipID = index;
  key.Length = 1200;
  ASSERT_EQ(root->SetMotionClipKey(key), QV_OK);
  CMotionClipControl* hips = nullptr;
  ASSERT_EQ(GetMotionChannel(h[u"QV_Hips"], hips), QV_OK);
  CPointer<CKeyframeControl> bone(new CKeyframeControl);
  // Reuses index, which now names a layer of the hips' channel and no longer one of the root's.
  ASSERT_EQ(BuildMotionClipLayer(*hips, RTS_ALL, u"Walk", bone.Get(), index, 0, {}), QV_OK);
  auto* source = ObjectCast<CRTSLayerControl>(hips->Layers[static_cast<std::size_t>(index)].Get());
  ASSERT_NE(source, nullptr);
  // With default settings the given control itself becomes layer 1 and is renamed in place. Code
  // that still holds bone therefore shares it with the clip.
  EXPECT_EQ(source->GetLayer(1), bone.Get());
  EXPECT_EQ(bone->NameRef(), u"SubMotionChannel");
  for (CCustomData* d = source->GetCustomData(); d; d = d->GetNext())
    EXPECT_FALSE(d->IsKindOf(rtti::CMotionAlignData));
  CPointer<CRTSControl> out;
  // An unsupported form is an error here, unlike in SetSubMotionControlKind, which answers QV_OK
  // to form 9.
  EXPECT_EQ(MakeSubMotionChannel(2, RTS_ALL, {}, out, bone.Get()), QV_E_NOT_SUPPORTED) << "only the kind clips build";
}

TEST_F(MotionApply, AWorldMatrixIsLocalToTheLinkObjectWhileALinkDrivesTheNode) {
  CPointer<CNode> parent = Node(u"Parent"), prop = Node(u"Prop", 0x02000101u), carrier = Node(u"Carrier");
  parent->AttachChild(prop.Get());
  // Row 3 of the matrix holds the translation. The parent is moved only in y and the carrier only
  // in x, so the result shows which of the two the world matrix was made relative to.
  parent->WorldMatrix.m[3][1] = 3.0f;
  carrier->WorldMatrix.m[3][0] = 5.0f;
  // The link channel has to exist before FindLinkChannel can hand it out, and the clip must be
  // added before a key can name it by ClipID 0.
  ASSERT_EQ(EnsureLinkChannel(prop.Get()), QV_OK);
  CRTSClipControl* links = nullptr;
  ASSERT_EQ(FindLinkChannel(prop.Get(), links), QV_OK);
  CPointer<CLinkControl> link(new CLinkControl);
  ASSERT_EQ(links->AddClip(link.Get(), false), QV_OK);
  CClipKey clip;
  clip.Time = 1000;
  clip.ClipID = 0;
  ASSERT_EQ(links->SetClipKey(clip), QV_OK);
  CLinkControl::CLinkKey key;
  key.LinkObject = carrier.Get();
  ASSERT_EQ(link->AddKey(key), QV_OK);
  ASSERT_GE(links->UpdateRts(1200), 0);  // the link takes the carrier

  CMatrix4<float> world = CMatrix4<float>::Identity();
  world.m[3][0] = 6.0f;
  world.m[3][1] = 4.0f;
  CTransform<float> local;
  // At 1200 the link clip that starts at 1000 is playing, so the carrier is the reference: x = 6 -
  // 5 = 1 and y = 4 - 0 = 4.
  ASSERT_EQ(WorldMatrixToLocal(prop.Get(), world, local, 1200), QV_OK);
  EXPECT_NEAR(local.Translate.x, 1.0f, 1e-5f) << "from the carrier";
  EXPECT_NEAR(local.Translate.y, 4.0f, 1e-5f);
  // At 500 the link has not started and the parent at y = 3 is the reference: x = 6 - 0 = 6 and y
  // = 4 - 3 = 1.
  ASSERT_EQ(WorldMatrixToLocal(prop.Get(), world, local, 500), QV_OK);
  EXPECT_NEAR(local.Translate.x, 6.0f, 1e-5f) << "before the link clip, from the parent";
  EXPECT_NEAR(local.Translate.y, 1.0f, 1e-5f);
}

TEST_F(MotionApply, RefusesMotionThatNoBoneTakes) {
  Humanoid target = Target();
  CPointer<CNode> motion = Node(u"Motion", 0x01000101u);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000101u);
  CPointer<CNode> stranger = Node(u"Stranger", 0x01000101u);
  CPointer<CNode> pivot = Node(u"_Object_Pivot_Node_", 0x01000101u);
  // The motion has the usual shape, with a bone root under the motion root. Its only keys sit on
  // Stranger, a bone the target lacks, so the stream is readable but nothing in it can be applied.
  motion->AttachChild(bones.Get());
  bones->AttachChild(stranger.Get());
  bones->AttachChild(pivot.Get());
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  stranger->AddControl(keys.Get());
  SMotionApplyOptions options;
  options.MotionName = u"Lost";
  CStream stream;
  stream.AddRootNode(motion.Get());
  EXPECT_EQ(ApplyMotionFromStream(stream, target.Character.Get(), options, 0, 0), QV_E_CONTROL_MISSING);
  CMotionClipControl* hips = nullptr;
  ASSERT_EQ(GetMotionChannel(target[u"QV_Hips"], hips), QV_OK);
  // The refusal must leave both sides as they were: no clip source on the target's hips, and the
  // control still on its node in the stream.
  EXPECT_TRUE(hips->Layers.empty());
  EXPECT_EQ(stranger->GetControl(), keys.Get()) << "nothing moved";

  CPointer<CNode> prop = Node(u"Prop", 0x02000101u);
  // The target is checked as well as the stream: a prop gives QV_E_INVALID_ARG, while a stream
  // without roots gives QV_E_BAD_DATA even for a proper character.
  EXPECT_EQ(ApplyMotionFromStream(stream, prop.Get(), options, 0, 0), QV_E_INVALID_ARG);
  CStream empty;
  EXPECT_EQ(ApplyMotionFromStream(empty, target.Character.Get(), options, 0, 0), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

TEST_F(MotionApply, ApplyingAgainAtTheSameTimeReplacesTheClip) {
  Humanoid target = Target();
  SMotionApplyOptions options;
  options.MotionName = u"Walk";
  // The second pass starts at the same time as the first and replaces its clip. The third starts
  // at 11900, 100 before the end of the clip at 0, and still leaves that clip's key in place,
  // because clips are cleared by where they start and not by overlap.
  for (QVTime t : {QVTime(0), QVTime(0), QVTime(11900)}) {
    std::unique_ptr<Walk> walk = MakeWalk();
    options.Time = t;
    ASSERT_EQ(ApplyMotionFromStream(walk->Stream, target.Character.Get(), options, 0, 0), QV_OK);
  }
  CMotionClipControl* hips = nullptr;
  ASSERT_EQ(GetMotionChannel(target[u"QV_Hips"], hips), QV_OK);
  ASSERT_EQ(hips->Keys.size(), 2u) << "the clip at 0 was cleared before the second one; 11900 starts after it";
  // The remaining clip at 0 is called Walk(0) although the first Walk is gone, so a suffix does
  // not prove that a clip with the plain name exists.
  EXPECT_EQ(hips->SourceOf(hips->Keys[0])->NameRef(), u"Walk(0)");
  EXPECT_EQ(hips->Keys[1].Time, 11900);
  EXPECT_EQ(hips->Layers.size(), 2u) << "the cleared clip's source went with it";

  // Clearing the body motion in a range takes every motion channel's clips
  // that start there.
  SClipRange range;
  // The range covers the start at 11900 but not the one at 0, so one key remains in the hips'
  // channel and one in the root's.
  range.Start = 11000;
  range.End = 20000;
  range.FrameRate = 60.0f;
  ASSERT_EQ(ClearObjectClipsInRange(target.Character.Get(), LCT_ANIMATION, range), QV_OK);
  EXPECT_EQ(hips->Keys.size(), 1u);
  CMotionClipControl* root = nullptr;
  ASSERT_EQ(GetLayeredMotionChannel(target.BoneRoot, root), QV_OK);
  EXPECT_EQ(root->Keys.size(), 1u);
  // The range now runs from 0 to 20000 and would take the clip at 0 too; only KeepSelf preserves
  // it.
  range.KeepSelf = true;
  range.Start = 0;
  ASSERT_EQ(ClearChannelClipsInRange(target.Character.Get(), LCT_ANIMATION, range), QV_OK);
  EXPECT_EQ(hips->Keys.size(), 1u) << "the range keeps the object itself";
}

TEST_F(MotionApply, ClearingByLinkKind) {
  SClipRange range;
  range.Start = 500;
  range.End = 1500;
  range.FrameRate = 60.0f;
  // Puts one clip at 0 and one at 1000 into any clip channel; make is called on each pass, so the
  // two keys never share a control. The range 500 to 1500 then takes just the second, which is why
  // one key is left in each cleared channel. A failed ASSERT leaves only this lambda, and the test
  // goes on.
  const auto keyed = [](auto& channel, auto&& make) {
    for (QVTime t : {0, 1000}) {
      auto clip = make();
      ASSERT_EQ(channel.AddClip(clip.Get(), false), QV_OK);
      CClipKey k;
      k.Time = t;
      k.TransitionRange = 0;
      // The clip just added is the last layer, so its index is the layer count minus one.
      k.ClipID = static_cast<std::int32_t>(channel.Layers.size()) - 1;
      ASSERT_EQ(channel.SetClipKey(k), QV_OK);
    }
  };
  // The link channel of a prop.
  CPointer<CNode> prop = Node(u"Prop", 0x02000101u);
  ASSERT_EQ(EnsureLinkChannel(prop.Get()), QV_OK);
  CRTSClipControl* links = nullptr;
  ASSERT_EQ(FindLinkChannel(prop.Get(), links), QV_OK);
  keyed(*links, [] { return CPointer<CLinkControl>(new CLinkControl); });
  ASSERT_EQ(ClearObjectClipsInRange(prop.Get(), LCT_LINK, range), QV_OK);
  EXPECT_EQ(links->Keys.size(), 1u);
  // A custom-morph channel is itself the object.
  CPointer<CMorphWeightClipControl> morph(new CMorphWeightClipControl);
  keyed(*morph, [] { return CPointer<CMorphWeightClipControl>(new CMorphWeightClipControl); });
  ASSERT_EQ(ClearObjectClipsInRange(morph.Get(), LCT_CUSTOM_MORPH, range), QV_OK);
  EXPECT_EQ(morph->Keys.size(), 1u);
  // Here the object must be the channel itself, so a prop node is an invalid argument and not an
  // object with nothing to clear.
  EXPECT_EQ(ClearObjectClipsInRange(prop.Get(), LCT_CUSTOM_MORPH, range), QV_E_INVALID_ARG);
  // An image clip channel (IBL image or Substance) is itself the object;
  // the GI clips are those of the object's first GI clip control.
  CPointer<CIblImageClipControl> ibl(new CIblImageClipControl);
  keyed(*ibl, [] { return CPointer<CIblImageControl>(new CIblImageControl); });
  CPointer<CSubstanceClipControl> substance(new CSubstanceClipControl);
  keyed(*substance, [] { return CPointer<CSubstanceClipControl>(new CSubstanceClipControl); });
  // Both pointers are cast to CControl* because the elements of a braced list in a range-for must
  // have one common type.
  for (CControl* channel : {static_cast<CControl*>(ibl.Get()), static_cast<CControl*>(substance.Get())})
    ASSERT_EQ(ClearObjectClipsInRange(channel, LCT_IMAGE_CLIP, range), QV_OK);
  EXPECT_EQ(ibl->Keys.size(), 1u);
  EXPECT_EQ(ibl->Layers.size(), 1u) << "the cleared clip's control went with it";
  EXPECT_EQ(substance->Keys.size(), 1u);
  EXPECT_EQ(ClearObjectClipsInRange(prop.Get(), LCT_IMAGE_CLIP, range), QV_E_INVALID_ARG);
  CPointer<CVxgiObject> vxgi(new CVxgiObject);
  // Two GI clip controls with the same keys on one object show that the clearing stops at the
  // first it finds; the second keeps both of its keys.
  CPointer<CGiClipControl> gi(new CGiClipControl), second(new CGiClipControl);
  ASSERT_EQ(vxgi->AddControl(gi.Get()), QV_OK);
  ASSERT_EQ(vxgi->AddControl(second.Get()), QV_OK);
  keyed(*gi, [] { return CPointer<CGiKeyControl>(new CGiKeyControl); });
  keyed(*second, [] { return CPointer<CGiKeyControl>(new CGiKeyControl); });
  ASSERT_EQ(ClearObjectClipsInRange(vxgi.Get(), LCT_GI, range), QV_OK);
  EXPECT_EQ(gi->Keys.size(), 1u);
  EXPECT_EQ(second->Keys.size(), 2u) << "only the first GI clip control";
  // An object without GI clips counts as already cleared and gives QV_OK, unlike the morph and
  // image kinds, which refuse the same prop.
  EXPECT_EQ(ClearObjectClipsInRange(prop.Get(), LCT_GI, range), QV_OK) << "no GI clips";
  // Kinds of channels this engine does not carry, and reach channels of a
  // prop, have nothing to clear.
  EXPECT_EQ(ClearObjectClipsInRange(prop.Get(), 14, range), QV_OK);
  // 203 lies among the reach kinds 200 to 212, whose channel names are checked below.
  EXPECT_EQ(ClearObjectClipsInRange(prop.Get(), 203, range), QV_OK);
  EXPECT_EQ(ClearObjectClipsInRange(nullptr, LCT_LINK, range), QV_E_INVALID_ARG);

  struct Name {
    std::int32_t Kind;
    const char16_t* Text;
  };
  // The names run from kind 200 to kind 212. The neighbours 199 and 213 test both ends of the
  // range and must give a null pointer.
  for (const Name& n : {Name{200, u"ReachChannelLeftHand"}, Name{207, u"ReachChannelRightToe"},
                        Name{212, u"ReachChannelHead"}, Name{199, nullptr}, Name{213, nullptr}}) {
    const char16_t* got = GetReachChannelName(n.Kind);
    // The null case is split off because a WString must not be built from a null pointer. The
    // other names are compared as WString, so their text counts and not their address.
    if (n.Text == nullptr)
      EXPECT_EQ(got, nullptr) << n.Kind;
    else
      EXPECT_EQ(WString(got), WString(n.Text)) << n.Kind;
  }
}

}  // namespace
}  // namespace QV
