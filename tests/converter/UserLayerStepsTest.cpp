// Clips in the older user-layer form take the current one: the user's keys
// wrapped in a "UserLayer" with its weights in one single-weight key
// control, for body clips, effector clips and the clips of motion files.
#include <gtest/gtest.h>

#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/object/InternalSettings.h"

namespace QV::Convert {
namespace {

using test::Node;

// An older "Default" clip: the user's keys directly as layer 0.
CPointer<CRTSLayerControl> OlderClip() {
  CPointer<CRTSLayerControl> clip(new CRTSLayerControl);
  clip->SetName(u"Default");
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keys->SetName(u"Base Layer");
  EXPECT_EQ(clip->InsertLayer(keys.Get()), QV_OK);
  return clip;
}

// A clip control holding the clips, one key per clip.
template <class Channel>
CPointer<Channel> ClipsOf(const std::vector<CPointer<CRTSLayerControl>>& clips) {
  CPointer<Channel> channel(new Channel);
  channel->SetName(u"MotionChannel");
  for (std::size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(channel->AddClip(clips[i].Get(), false), QV_OK);
    typename std::remove_reference_t<decltype(channel->Keys)>::value_type key;
    key.Time = static_cast<QVTime>(i * 1000);
    key.Length = 600;
    key.ClipID = static_cast<std::int32_t>(i);
    channel->Keys.push_back(key);
  }
  return channel;
}

float WeightAt(CRTSLayerControl& user, std::size_t channel, QVTime time) {
  auto* weights = ObjectCast<CSingleWeightKeyControl>(user.GetControl());
  EXPECT_NE(weights, nullptr);
  if (!weights) return -1.0f;
  float value = -1.0f;
  EXPECT_EQ(weights->GetChannelCurve(channel)->Evaluate(time, value, -1.0f), QV_OK);
  return value;
}

std::vector<CMotionAlignData*> AlignRecords(const CBase& clip) {
  std::vector<CMotionAlignData*> out;
  for (CCustomData* d = clip.GetCustomData(); d; d = d->GetNext())
    if (auto* a = ObjectCast<CMotionAlignData>(d)) out.push_back(a);
  return out;
}

struct Character {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CNode* Hips = nullptr;
  std::vector<CPointer<CRTSLayerControl>> RootClips;
  CRTSLayerControl* RootLayer = nullptr;
  CRTSLayerControl* HipsClip = nullptr;
  CEffectorLayerControl* EffectorClip = nullptr;
  CEffectorKeyControl* EffectorKeys = nullptr;
};

// A character whose bone root plays three older clips through its root
// channel layer (weight keys with constraint 0.3), and whose hips play one
// clip that already has its user layer, with weight keys on its first layer
// of two. The IK manager's effector 3 plays an older effector clip.
Character MakeCharacter(std::uint32_t kind) {
  EXPECT_EQ(RegisterCurvePlugin(), QV_OK);
  Character c;
  c.Root = Node(u"Character", kind);
  c.Bones = Node(u"QV_BoneRoot", kind, c.Root.Get()).Get();
  c.Hips = Node(u"QV_Hips", kind, c.Bones).Get();
  for (int i = 0; i < 3; ++i) c.RootClips.push_back(OlderClip());
  CPointer<CRTSLayerControl> rootLayer(new CRTSLayerControl);
  rootLayer->SetName(u"RootChannelLayer");
  CPointer<CKeyframeControl> base(new CKeyframeControl);
  EXPECT_EQ(rootLayer->InsertLayer(base.Get()), QV_OK);
  EXPECT_EQ(rootLayer->InsertLayer(ClipsOf<CRTSClipControl>(c.RootClips).Get()), QV_OK);
  EXPECT_EQ(rootLayer->SetLayerWeightConstraintKey(0, 0, 1.0f, 0.3f, 0), QV_OK);
  EXPECT_EQ(rootLayer->SetLayerWeightConstraintKey(1, 600, 0.5f, 1.0f, 0), QV_OK);
  c.Bones->AddControl(rootLayer.Get());
  c.RootLayer = rootLayer.Get();

  CPointer<CRTSLayerControl> hipsClip(new CRTSLayerControl);
  hipsClip->SetName(u"Default");
  CPointer<CRTSLayerControl> user(new CRTSLayerControl);
  user->SetName(u"UserLayer");
  CPointer<CKeyframeControl> first(new CKeyframeControl), second(new CKeyframeControl);
  EXPECT_EQ(user->InsertLayer(first.Get()), QV_OK);
  EXPECT_EQ(user->InsertLayer(second.Get()), QV_OK);
  EXPECT_EQ(user->SetLayerWeightKey(0, 0, 0.5f, false, 0), QV_OK);
  EXPECT_EQ(user->SetLayerWeightKey(0, 6000, 1.0f, false, 0), QV_OK);
  EXPECT_EQ(hipsClip->InsertLayer(user.Get()), QV_OK);
  c.HipsClip = hipsClip.Get();
  c.Hips->AddControl(ClipsOf<CRTSClipControl>({hipsClip}).Get());

  CPointer<CNode> dummy = Node(u"IKSolverDummy", kind, c.Root.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  CPointer<CIkMan> manager;
  EXPECT_EQ(CreateCharacterIkMan(manager, {c.Hips}, {1}), QV_OK);
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());
  EXPECT_EQ(CreateEffectorChannel(c.Root.Get()), QV_OK);
  CEffectorControl* effectors = nullptr;
  EXPECT_EQ(GetSolverEffectorChannel(manager.Get(), effectors), QV_OK);
  auto* slot = effectors ? ObjectCast<CEffectorClipControl>(effectors->GetEffectorControl(3)) : nullptr;
  EXPECT_NE(slot, nullptr);
  if (!slot) return c;
  CPointer<CEffectorLayerControl> clip(new CEffectorLayerControl);
  clip->SetName(u"Default");
  CPointer<CEffectorKeyControl> keys;
  EXPECT_EQ(CreateEffectorKeyControl(keys), QV_OK);
  EXPECT_EQ(clip->InsertLayer(keys.Get()), QV_OK);
  EXPECT_EQ(slot->AddClip(clip.Get(), false), QV_OK);
  CMotionClipKey key;
  key.Time = 3000;
  key.Length = 600;
  key.ClipID = static_cast<std::int32_t>(slot->Clip.Layers.size()) - 1;
  EXPECT_EQ(slot->SetMotionClipKey(key), QV_OK);
  c.EffectorClip = clip.Get();
  c.EffectorKeys = keys.Get();
  return c;
}

TEST(UserLayers, BodyAndEffectorClipsTakeTheCurrentForm) {
  Character c = MakeCharacter(0x01000200u);
  ASSERT_EQ(ConvertBoneUserLayers(c.Root.Get()), QV_OK);

  for (const auto& key : c.RootLayer->GetKeyArrays())
    for (const CRTSLayerControl::CWeightKey& k : key->GetKeys()) EXPECT_EQ(k.Constraint, 1.0f) << k.Time;
  for (const CPointer<CRTSLayerControl>& clip : c.RootClips) {
    auto* user = ObjectCast<CRTSLayerControl>(clip->GetLayer(0));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->NameRef(), u"UserLayer");
    EXPECT_EQ(user->SlaveMode, SM_IDENTITY_LOCAL);
    EXPECT_EQ(user->WeightSource, 1u);
    ASSERT_EQ(user->GetLayerCount(), 1u);
    EXPECT_EQ(user->GetLayer(0)->NameRef(), u"Base Layer") << "the user's keys moved in";
    EXPECT_FLOAT_EQ(WeightAt(*user, 0, 0), 1.0f);
    // The bone root is a skeleton top: its clips align by the hips.
    std::vector<CMotionAlignData*> align = AlignRecords(*clip);
    ASSERT_EQ(align.size(), 1u);
    EXPECT_EQ(align[0]->BoneName, u"QV_Hips");
    EXPECT_EQ(align[0]->Mode, CMotionAlignData::Previous);
    EXPECT_EQ(align[0]->Attribute, CMotionAlignData::Translate);
    EXPECT_TRUE(align[0]->IsModified());
  }
  EXPECT_EQ(AddHipsAlignData(*c.RootClips[0]), QV_NOTHING) << "one record is enough";
  EXPECT_EQ(AlignRecords(*c.RootClips[0]).size(), 1u);
  EXPECT_TRUE(AlignRecords(*c.HipsClip).empty()) << "the hips are no skeleton top";
  // A clip that had its user layer keeps it; its weight keys move into the
  // weight control, one channel per layer.
  auto* user = ObjectCast<CRTSLayerControl>(c.HipsClip->GetLayer(0));
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(user->GetLayerCount(), 2u);
  EXPECT_FLOAT_EQ(WeightAt(*user, 0, 0), 0.5f);
  EXPECT_FLOAT_EQ(WeightAt(*user, 0, 6000), 1.0f);
  EXPECT_FLOAT_EQ(WeightAt(*user, 1, 0), 1.0f);
  EXPECT_TRUE(user->GetKeyArrays()[0]->GetKeys().empty());

  auto* effectorUser = ObjectCast<CEffectorLayerControl>(c.EffectorClip->GetLayer(0));
  ASSERT_NE(effectorUser, nullptr);
  EXPECT_EQ(effectorUser->NameRef(), u"UserLayer");
  EXPECT_EQ(effectorUser->ReferenceMode, CEffectorBaseControl::Identity);
  EXPECT_EQ(effectorUser->WeightLinkMode, 1);
  EXPECT_EQ(effectorUser->GetLayer(0), c.EffectorKeys);
  auto* effectorWeights = ObjectCast<CSingleWeightKeyControl>(effectorUser->GetControl());
  ASSERT_NE(effectorWeights, nullptr);
  float weight = 0.0f;
  ASSERT_EQ(effectorWeights->GetChannelCurve(0)->Evaluate(0, weight, -1.0f), QV_OK);
  EXPECT_FLOAT_EQ(weight, 1.0f);

  // Once the clip controls are of the current kind the step has nothing to do.
  CPointer<CMotionClipControl> current(new CMotionClipControl);
  c.Bones->AddControl(current.Get());
  EXPECT_EQ(ConvertBoneUserLayers(c.Root.Get()), QV_NOTHING);
}

TEST(UserLayers, SettingKindAndRefusals) {
  // With the repair switched off the constraint weights stay as loaded.
  bool& repair = GetValidateKitKZ8InternalSettings().ValidateKZ8RootLayerConstraintWeight;
  repair = false;
  Character kept = MakeCharacter(0x01000200u);
  const Result answer = ConvertBoneUserLayers(kept.Root.Get());
  repair = true;
  ASSERT_EQ(answer, QV_OK);
  EXPECT_EQ(kept.RootLayer->GetKeyArrays()[0]->GetKeys()[0].Constraint, 0.3f);

  // A root of the older motion kind converts its bones but no effector clip.
  Character kind3 = MakeCharacter(0x01000300u);
  ASSERT_EQ(ConvertBoneUserLayers(kind3.Root.Get()), QV_OK);
  EXPECT_NE(ObjectCast<CRTSLayerControl>(kind3.RootClips[2]->GetLayer(0)), nullptr);
  EXPECT_EQ(kind3.EffectorClip->GetLayer(0), kind3.EffectorKeys);

  // A clip that is no layer control.
  Character bad = MakeCharacter(0x01000200u);
  CPointer<CKeyframeControl> stray(new CKeyframeControl);
  auto* clips = ObjectCast<CRTSClipControl>(bad.RootLayer->GetLayer(1));
  ASSERT_NE(clips, nullptr);
  ASSERT_EQ(clips->SetLayerAt(1, stray.Get()), QV_OK);
  EXPECT_EQ(ConvertBoneUserLayers(bad.Root.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(ConvertBoneUserLayers(nullptr), QV_E_BAD_DATA);
}

TEST(UserLayers, MotionFileClipsTakeTheCurrentForm) {
  ASSERT_EQ(RegisterCurvePlugin(), QV_OK);  // the weight curves are of its float class
  EXPECT_EQ(ConvertMotionFileUserLayers(nullptr), QV_NOTHING);
  EXPECT_EQ(ConvertMotionFileUserLayers(Node(u"Clips", 0).Get()), QV_NOTHING) << "no motion root";
  CPointer<CNode> file = Node(u"QV_MotionFileRoot", 0x01000000u);
  CNode* motion = Node(u"QV_MotionRoot", 0x01000000u, file.Get()).Get();
  CNode* hips = Node(u"QV_Hips", 0x01000000u, motion).Get();
  std::vector<CPointer<CRTSLayerControl>> clips;
  for (CNode* node : {motion, hips}) {
    const std::vector<CPointer<CRTSLayerControl>> own = {OlderClip(), OlderClip()};
    node->AddControl(ClipsOf<CRTSClipControl>(own).Get());
    clips.insert(clips.end(), own.begin(), own.end());
  }
  ASSERT_EQ(ConvertMotionFileUserLayers(file.Get()), QV_OK);
  for (const CPointer<CRTSLayerControl>& clip : clips) {
    auto* user = ObjectCast<CRTSLayerControl>(clip->GetLayer(0));
    ASSERT_NE(user, nullptr);
    EXPECT_FLOAT_EQ(WeightAt(*user, 0, 0), 1.0f);
  }
  // Every node of the motion root needs its motion channel.
  Node(u"QV_Spine", 0x01000000u, hips);
  EXPECT_EQ(ConvertMotionFileUserLayers(file.Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
