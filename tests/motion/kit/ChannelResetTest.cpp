// Emptying channels before a save: motion clips (with and without the
// static ones), link channels down to their base clip, look-at keys, and the
// save-time clear over a generated character with the services' steps.
#include <gtest/gtest.h>

#include "../../media/audio/AudioFixtures.h"
#include "HumanoidFixture.h"
#include "qv/audio/AudioSource.h"
#include "qv/character/CharacterTables.h"
#include "qv/character/FacialProfile.h"
#include "qv/facial/FacialSetup.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/scene/TriMesh.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"

namespace QV {
namespace {

// CreateInstance hands the object over as CBase; the cast back holds because T itself made it. The
// returned pointer takes its own reference before the local one is released.
template <class T>
CPointer<T> Make() {
  CPointer<CBase> m;
  EXPECT_EQ(T::CreateInstance(m), QV_OK);
  return CPointer<T>(static_cast<T*>(m.Get()));
}

// A "MotionChannel" on the bone with one clip per start time, the first `kept` static.
CMotionClipControl* AddMotionChannel(CNode* bone, std::vector<QVTime> starts, std::size_t kept) {
  // The raw pointer returned stays valid because the bone keeps the channel. The clip numbers
  // equal the loop index only because the channel starts out empty.
  auto channel = Make<CMotionClipControl>();
  channel->SetName(u"MotionChannel");
  EXPECT_EQ(bone->AddControl(channel.Get()), QV_OK);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto clip = Make<CRTSLayerControl>();
    EXPECT_EQ(channel->AddClip(clip.Get(), i < kept), QV_OK);
    CMotionClipKey k;
    k.Time = starts[i];
    k.ClipID = static_cast<std::int32_t>(i);
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel.Get();
}

TEST(ChannelReset, MotionClipsGoWithOrWithoutTheStaticOnes) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  CMotionClipControl* channel = AddMotionChannel(h[u"QV_L_Calf"], {0, 600, 1200}, 1);
  EXPECT_EQ(FindMotionChannel(h[u"QV_L_Calf"]), channel);
  // Asking to keep static clips saves their sources but not their keys, so all three keys go and
  // one source of three remains.
  ASSERT_EQ(ClearMotionClips(*channel, true), QV_OK);
  EXPECT_TRUE(channel->Keys.empty());
  EXPECT_EQ(channel->Layers.size(), 1u) << "the static clip stays";
  // With false the static source goes too. The calf is no motion root, so it needs no transform
  // control for this to succeed.
  ASSERT_EQ(ResetNodeMotion(h[u"QV_L_Calf"], false), QV_OK) << "not a motion root: only the channel empties";
  EXPECT_TRUE(channel->Layers.empty());

  // Only the bone root counts as a motion root here; neither the hips below it nor the character
  // node does.
  EXPECT_TRUE(IsMotionRootNode(h.BoneRoot));
  EXPECT_FALSE(IsMotionRootNode(h[u"QV_Hips"]));
  EXPECT_FALSE(IsMotionRootNode(h.Character.Get()));
  // A motion root must also have its transform keys emptied, so a missing control for them is an
  // error there.
  EXPECT_EQ(ResetNodeMotion(h.BoneRoot, false), QV_E_BAD_DATA) << "a motion root without transform control";
  auto root = Make<CKeyframeControl>();
  // One key is set first, so that the count of 0 after the reset proves a removal.
  root->SetKeyAt(0, h.BoneRoot->Basis, TT_LINEAR, 50.0f);
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  ASSERT_EQ(ResetNodeMotion(h.BoneRoot, false), QV_OK);
  EXPECT_EQ(root->GetKeyCount(), 0u);
}

// A link channel with clips at the given times; the first clip's key at 0 targets `target`.
CRTSClipControl* AddLinkChannel(CNode* node, std::vector<QVTime> starts, CSpatial* target) {
  // Ensuring comes first so that the lookup has a channel to find. The clip numbers count from 0,
  // which fits only a channel that held no clips before the loop.
  EXPECT_EQ(EnsureLinkChannel(node), QV_OK);
  CRTSClipControl* channel = nullptr;
  EXPECT_EQ(FindLinkChannel(node, channel), QV_OK);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto clip = Make<CLinkControl>();
    CLinkControl::CLinkKey key;
    key.Time = 0;
    key.LinkObject = target;
    EXPECT_EQ(clip->AddKey(key), QV_OK);
    EXPECT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
    CClipKey k;
    k.Time = starts[i];
    k.ClipID = static_cast<std::int32_t>(i);
    // An explicit length lets a test see the base clip's length being reset.
    k.Length = 3000;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

TEST(ChannelReset, LinkChannelsKeepTheirBaseClipAndFiltersProtect) {
  qvtest::Humanoid h = qvtest::MakeHumanoid(), prop = qvtest::MakeHumanoid();
  CRTSClipControl* channel = AddLinkChannel(h.BoneRoot, {0, 3000, 6000}, prop.BoneRoot);
  // The flag asks for a base clip: of three clips one is left, its key at 0, its length back from
  // 3000 to -1 and its link keys removed. The channel object itself is kept, so the pointer taken
  // before the clear is still good.
  ASSERT_EQ(ClearLinkChannel(h.BoneRoot, true, nullptr), QV_OK);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 0);
  EXPECT_EQ(channel->Keys[0].Length, -1);
  ASSERT_EQ(channel->Layers.size(), 1u);
  EXPECT_TRUE(static_cast<CLinkControl*>(channel->Layers[0].Get())->GetKeys().empty());

  // Trimming with a filter that holds every link target changes nothing.
  qvtest::Humanoid other = qvtest::MakeHumanoid();
  auto plain = Make<CLinkControl>();
  CLinkControl::CLinkKey key;
  // This control links to another bone of the same prop, so the filter has to cover targets in the
  // chain's own link control as well as those in the channel's clips.
  key.LinkObject = prop[u"QV_Hips"];
  ASSERT_EQ(plain->AddKey(key), QV_OK);
  CRTSClipControl* second = AddLinkChannel(other.BoneRoot, {0, 3000}, prop.BoneRoot);
  ASSERT_EQ(other.BoneRoot->AddControl(plain.Get()), QV_OK);
  // Both targets, the prop's bone root and its hips, belong to the character given as filter, so
  // the trim succeeds without removing anything.
  EXPECT_EQ(TrimLinkChannel(other.BoneRoot, 0, 0x3FFFFFFF, false, prop.Character.Get()), QV_OK);
  EXPECT_EQ(second->Keys.size(), 2u);
  // Without a filter the same range takes both clips, and because no base clip is asked for, the
  // channel ends up empty.
  EXPECT_EQ(TrimLinkChannel(other.BoneRoot, 0, 0x3FFFFFFF, false, nullptr), QV_OK);
  EXPECT_TRUE(second->Keys.empty());
  EXPECT_TRUE(second->Layers.empty());
  // A missing turntable channel or look-at control is answered with QV_NOTHING, not with an error.
  EXPECT_EQ(ClearTurntableChannel(other.BoneRoot, true, nullptr), QV_NOTHING);
  EXPECT_EQ(ClearLookAtKeys(other.BoneRoot, nullptr), QV_NOTHING);
}

TEST(ChannelReset, TheSaveTimeClearEmptiesEveryBoneAndRunsTheServicesInOrder) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  // The bone root is a motion root, and resetting one without a transform control fails, so it
  // gets a control before the clear.
  auto root = Make<CKeyframeControl>();
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  AddLinkChannel(h.BoneRoot, {0, 3000}, h[u"QV_Head"]);
  std::vector<CMotionClipControl*> channels;
  for (const char16_t* bone : {u"QV_Hips", u"QV_L_Hand", u"QV_Head", u"QV_Tail01"})
    channels.push_back(AddMotionChannel(h[bone], {0, 1200}, 1));
  // The forearm twist bone gets the same kind of channel, to show that the clear picks bones by
  // its own list and not by the presence of a channel.
  CMotionClipControl* untouched = AddMotionChannel(h[u"QV_L_ForearmTwist"], {0}, 0);
  auto lookAt = Make<CLookAtControl>();
  ASSERT_EQ(h[u"QV_Jaw"]->AddControl(lookAt.Get()), QV_OK);
  // A default key is enough here, since only its removal is checked.
  lookAt->MutableKeys().emplace_back();

  std::vector<std::string> calls;
  // Each callback records its name, so one list shows both which steps ran and in what order. The
  // option 2 given to the clear must arrive unchanged at the morph step.
  SAnimationClearServices services;
  services.ClearSpringAndSoftChannels = [&](CNode&) { calls.push_back("springs"); return QV_OK; };
  services.ResetCustomMorphChannels = [&](CNode&, std::int32_t option) {
    calls.push_back("morphs " + std::to_string(option));
    return QV_OK;
  };
  services.ClearEffectorAndReachClips = [&](CNode&) { calls.push_back("effectors"); return QV_OK; };
  services.ClearFacialAnimation = [&](CNode&) { calls.push_back("facial"); return QV_OK; };
  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 2, true, false, services), QV_OK);
  EXPECT_EQ(calls, (std::vector<std::string>{"springs", "morphs 2", "effectors", "facial"}));
  for (CMotionClipControl* c : channels) {
    EXPECT_TRUE(c->Keys.empty());
    EXPECT_TRUE(c->Layers.empty()) << "static clips go as well";
  }
  EXPECT_EQ(untouched->Keys.size(), 1u) << "not a motion bone";
  EXPECT_TRUE(lookAt->MutableKeys().empty());

  // A failing step stops the clear with its code.
  services.ClearEffectorAndReachClips = [](CNode&) { return QV_E_CONTROL_MISSING; };
  calls.clear();
  EXPECT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, true, true, services), QV_E_CONTROL_MISSING);
  EXPECT_EQ(calls, (std::vector<std::string>{"springs", "morphs 0"}));
  EXPECT_EQ(ClearCharacterAnimationForSave(nullptr, 0, true, true, services), QV_E_NULL_CONTROL_OBJECT);
}

// A material channel with clips at 0 and 1200 whose keys hold `value` in
// every entry.
// A Substance object double: a world object that reports its inputs.
class SubstanceInputs : public CNode, public ISubstanceTarget {
 public:
  // Applied values are dropped, so Inputs changes only when the test sets it and can later be
  // compared with the key that the clear writes.
  Result ApplySubstanceValues(const SubstanceValueMap&) override { return QV_OK; }
  SubstanceValueMap GetSubstanceValues() const override { return Inputs; }
  SubstanceValueMap Inputs;
};

template <class Channel, class KeyControl>
Channel* WithValueClips(CStandardMaterial& material, float value) {
  // The material holds the channel once it is added, so the raw pointer is usable for as long as
  // the material lives.
  auto* channel = new Channel;
  EXPECT_EQ(material.AddControl(channel), QV_OK);
  for (std::int32_t i = 0; i < 2; ++i) {
    CPointer<KeyControl> clip(new KeyControl);
    EXPECT_EQ(channel->AddClip(clip.Get(), i == 0), QV_OK);
    // The key type differs between the light and texture controls, so it is taken from what
    // GetKeys returns. The reference is stripped before the const, because a const behind a
    // reference would not be removed.
    typename std::remove_cv_t<std::remove_reference_t<decltype(clip->GetKeys())>>::value_type key;
    key.V.fill(value);
    EXPECT_EQ(clip->SetKey(key), QV_OK);
    CClipKey k;
    k.Time = 1200 * i;
    k.ClipID = i;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

TEST(ChannelReset, TheSaveTimeClearEmptiesBooleanMaterialAndAudioChannelsAndKeepsTheMaterialValues) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  auto root = Make<CKeyframeControl>();
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  // A mesh with a boolean channel and two materials: one with its three
  // clip channels holding clips, one without any.
  CPointer<CTriMesh> mesh(new CTriMesh);
  h[u"QV_Head"]->AttachChild(mesh.Get());
  ASSERT_EQ(AddBooleanChannel(mesh.Get()), QV_OK);
  // The boolean channel is the mesh's only control, so it is the head of the chain.
  auto* flags = ObjectCast<CDataClipControl>(mesh->GetControl());
  ASSERT_NE(flags, nullptr);
  auto flagClip = Make<CDataClipControl>();
  // The flag clip is added as a kept one, to show that this clear does not spare kept clips.
  ASSERT_EQ(flags->AddClip(flagClip.Get(), true), QV_OK);
  CClipKey flagKey;
  flagKey.ClipID = 0;
  ASSERT_EQ(flags->SetClipKey(flagKey), QV_OK);
  CPointer<CStandardMaterial> animated(new CStandardMaterial), plain(new CStandardMaterial);
  mesh->SetMaterial(animated.Get());
  h[u"QV_Hips"]->AttachChild(new CTriMesh);
  static_cast<CTriMesh*>(h[u"QV_Hips"]->GetChild(h[u"QV_Hips"]->GetChildCount() - 1))->SetMaterial(plain.Get());
  auto* light = WithValueClips<CMaterialLightClipControl, CMaterialLightControl>(*animated, 0.25f);
  auto* texture = WithValueClips<CMaterialTextureClipControl, CMaterialTextureControl>(*animated, 0.5f);
  auto* uv = new CMaterialUvClipControl;
  ASSERT_EQ(animated->AddControl(uv), QV_OK);
  // This source has no key placing it, so the clear has to empty the sources even where the key
  // list is already empty.
  ASSERT_EQ(uv->AddClip(Make<CMaterialLightControl>().Get(), false), QV_OK);
  // The material's Substance object, whose key control holds a key at 600.
  CPointer<SubstanceInputs> substance(new SubstanceInputs);
  substance->Inputs = {{4, {0.5f, 0, 0, 1}}};
  auto* substanceKeys = new CSubstanceControl;
  ASSERT_EQ(substance->AddControl(substanceKeys), QV_OK);
  CSubstanceControl::CInputKey old;
  old.Time = 600;
  // The old key differs from the current inputs in both time and values, so the result shows
  // whether the key was rewritten or merely left in place.
  old.Data = {{4, {2, 2, 2, 2}}};
  substanceKeys->Keys = {old};
  animated->SetSubstanceLink(substance.Get());
  // What the material shows now: the clips' values would be lost with them.
  animated->Diffuse = CVector3<float>(0.1f, 0.2f, 0.3f);
  animated->TextureWeight[2] = 0.75f;
  // "AudioSource" under the bone root: two cues playing one sound, and a
  // sound no cue plays.
  CPointer<CAudioSource> audio(new CAudioSource);
  audio->SetName(u"AudioSource");
  h.BoneRoot->AttachChild(audio.Get());
  CPointer<audio_test::FilledTrack> track = audio_test::TrackWithCuesAt({0, 600});
  CPointer<CAudioData> played = audio_test::Sound(100), unplayed = audio_test::Sound(100);
  static_cast<CAudioCue*>(track->GetCue(0))->SetAudioData(played.Get());
  ASSERT_EQ(audio->AddTrack(track.Get()), QV_OK);
  // Both sounds go into the bank, the one given to a cue and the one that is not. The bank can
  // only end up empty if the cues go before unused sounds are looked for.
  for (CAudioData* d : {played.Get(), unplayed.Get()}) ASSERT_EQ(audio->AddBankEntry(d, 0), QV_OK);

  // No services are passed, so what is checked below is done by the clear itself.
  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 60, true, true), QV_OK);
  EXPECT_TRUE(flags->Layers.empty());
  EXPECT_TRUE(flags->Keys.empty()) << "kept clips go too";
  EXPECT_TRUE(uv->Layers.empty());
  EXPECT_TRUE(uv->Keys.empty());
  // Light and texture channels are not left empty like the boolean and UV ones: each keeps one
  // base clip that holds the material's present look.
  ASSERT_EQ(light->Keys.size(), 1u);
  ASSERT_EQ(light->Layers.size(), 1u);
  EXPECT_EQ(light->Keys[0].Time, 0);
  EXPECT_EQ(light->Keys[0].ClipID, 0);
  auto* lightBase = ObjectCast<CMaterialLightControl>(light->Layers[0].Get());
  ASSERT_NE(lightBase, nullptr);
  ASSERT_EQ(lightBase->GetKeys().size(), 1u);
  // Entries 3 to 5 hold the diffuse colour, so 0.1 and 0.3 are its first and last parts. The exact
  // comparison works because the values are copied, not computed.
  EXPECT_EQ(lightBase->GetKeys()[0].V[3], 0.1f);
  EXPECT_EQ(lightBase->GetKeys()[0].V[5], 0.3f);
  EXPECT_EQ(lightBase->GetKeys()[0].V[12], animated->Opacity);
  ASSERT_EQ(texture->Layers.size(), 1u);
  auto* textureBase = ObjectCast<CMaterialTextureControl>(texture->Layers[0].Get());
  ASSERT_NE(textureBase, nullptr);
  ASSERT_EQ(textureBase->GetKeys().size(), 1u);
  EXPECT_EQ(textureBase->GetKeys()[0].V[2], 0.75f);
  ASSERT_EQ(substanceKeys->Keys.size(), 1u) << "the Substance keys go, and the current inputs are keyed";
  // The key at 600 is gone and a new one at 0 holds the object's current inputs.
  EXPECT_EQ(substanceKeys->Keys[0].Time, 0);
  EXPECT_EQ(substanceKeys->Keys[0].Data, substance->Inputs);
  EXPECT_EQ(track->GetCueCount(), 0u);
  EXPECT_TRUE(audio->GetBank().empty()) << "no cue plays either sound now";

  // A second clear finds only the base clips and keeps them as they are.
  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 60, true, true), QV_OK);
  ASSERT_EQ(light->Layers.size(), 1u);
  EXPECT_EQ(ObjectCast<CMaterialLightControl>(light->Layers[0].Get())->GetKeys()[0].V[3], 0.1f);

  // Without an audio source there is nothing to clear there.
  ASSERT_EQ(h.BoneRoot->DetachChild(audio.Get()), QV_OK);
  EXPECT_EQ(ClearCharacterAudio(h.Character.Get()), QV_NOTHING);
  // The audio step's QV_NOTHING does not count as a failure of the whole clear.
  EXPECT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 60, true, true), QV_OK);
  // The two helpers treat null differently: the material clear reports an error, the boolean one
  // accepts it as nothing to do.
  EXPECT_EQ(ClearMaterialAnimation(nullptr), QV_E_NULL_CONTROL_OBJECT);
  EXPECT_EQ(ClearBooleanChannel(nullptr), QV_OK);
}

// A "CtsVisemeChannel" on the node with clips at the given times, the first
// `kept` of them marked.
CRTSClipControl* AddVisemeChannel(CNode* node, std::vector<QVTime> starts, std::size_t kept) {
  // As with the motion channels, the node keeps the channel and the raw pointer is only borrowed.
  auto channel = Make<CRTSClipControl>();
  channel->SetName(u"CtsVisemeChannel");
  EXPECT_EQ(node->AddControl(channel.Get()), QV_OK);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto clip = Make<CRTSLayerControl>();
    EXPECT_EQ(channel->AddClip(clip.Get(), i < kept), QV_OK);
    CClipKey k;
    k.Time = starts[i];
    k.ClipID = static_cast<std::int32_t>(i);
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel.Get();
}

TEST(ChannelReset, TheVisemeResetRunsLastThroughTheCharacterTablesSlotAndItsAnswerIsIgnored) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  auto root = Make<CKeyframeControl>();
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  std::vector<std::string> calls;
  std::vector<CNode*> reset;
  // The hook is shared state that outlasts this call, and it refers to the local lists. It is
  // therefore replaced further down and emptied at the end of the test. It fails on purpose, to
  // show that its answer is dropped.
  ASSERT_EQ(SetVisemeChannelResetHook([&](CNode* node) {
              calls.push_back("visemes");
              reset.push_back(node);
              return QV_E_FAIL;
            }),
            QV_OK);
  // Only the facial callback is set; the steps without a callback are passed over, so the list has
  // two entries.
  SAnimationClearServices services;
  services.ClearFacialAnimation = [&](CNode&) { calls.push_back("facial"); return QV_OK; };
  EXPECT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, false, false, services), QV_OK)
      << "the hook's failure is not the clear's";
  EXPECT_EQ(calls, (std::vector<std::string>{"facial", "visemes"}));
  EXPECT_EQ(reset, (std::vector<CNode*>{h.Character.Get()}));
  // A failing step ends the clear before the hook.
  services.ClearFacialAnimation = [](CNode&) { return QV_E_CONTROL_MISSING; };
  calls.clear();
  EXPECT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, false, false, services), QV_E_CONTROL_MISSING);
  EXPECT_TRUE(calls.empty());

  // The installed hook is the lip-sync reset with every flag set, its answer
  // passed on: nothing to do without a facial profile that has a head root,
  // and no facial-weight clip control to clear on a character with one.
  ASSERT_EQ(InstallVisemeChannelResetHook(), QV_OK);
  // This is a reference to the shared slot, not a copy, so it is used only before the slot is
  // emptied below.
  const VisemeChannelResetHookFn& hook = VisemeChannelResetHook();
  ASSERT_TRUE(hook);
  qvtest::Humanoid prop = qvtest::MakeHumanoid(1.0f, 0x05000100u);
  EXPECT_EQ(hook(prop.Character.Get()), QV_NOTHING) << "not a character";
  CFacialProfile* profile = nullptr;
  ASSERT_EQ(FindFacialProfile(h.Character.Get(), profile), QV_OK);
  // Clearing the head root alone is enough to make the reset answer QV_NOTHING, although the
  // profile itself exists.
  profile->HeadRoot = nullptr;
  EXPECT_EQ(hook(h.Character.Get()), QV_NOTHING) << "a profile without head root";
  profile->HeadRoot = h[u"QV_Head"];
  // With the head root back in place the reset gets further and fails on the missing clip control.
  // The clear above would ignore this answer too.
  EXPECT_EQ(hook(h.Character.Get()), QV_E_BAD_DATA) << "no facial-weight clip control";

  // The viseme channels under the character lose their clips, the marked
  // ones kept when asked.
  CRTSClipControl* head = AddVisemeChannel(h[u"QV_Head"], {0, 600, 1200}, 1);
  CRTSClipControl* jaw = AddVisemeChannel(h[u"QV_Jaw"], {0, 600}, 1);
  // The first flag keeps marked sources, yet every key goes: the head channel drops from three
  // sources to one and the jaw channel from two to one.
  ASSERT_EQ(ResetLipSyncChannels(h.Character.Get(), true, false, true), QV_OK);
  EXPECT_TRUE(head->Keys.empty());
  EXPECT_EQ(head->Layers.size(), 1u);
  EXPECT_EQ(jaw->Layers.size(), 1u);
  // Without that flag the marked sources go as well, and the jaw's list of marks is emptied along
  // with them, so no mark outlives its source.
  ASSERT_EQ(ResetLipSyncChannels(h.Character.Get(), false, false, true), QV_OK);
  EXPECT_TRUE(head->Layers.empty());
  EXPECT_TRUE(jaw->Layers.empty());
  EXPECT_TRUE(jaw->ControlStatic.empty());
  // An empty function clears the slot, so later tests do not run with this hook.
  ASSERT_EQ(SetVisemeChannelResetHook({}), QV_OK);
  EXPECT_FALSE(VisemeChannelResetHook());
}

}  // namespace
}  // namespace QV
