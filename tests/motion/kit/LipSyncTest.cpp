// Clearing a character's lip sync (facial weight clips, viseme channels of
// the face layer, the face meshes and the accessories, the "AudioCts" cues
// with the audio data no cue plays any more), and the audio cue services of
// range clearing.
#include <gtest/gtest.h>

#include "../../media/audio/AudioFixtures.h"
#include "HumanoidFixture.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/LipSync.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

using audio_test::TrackWithCuesAt;

// Two clips each, the first marked to be kept.
template <class Channel, class Clip>
Channel* WithTwoClips(Channel* channel) {
  // Clip 0 sits at time 0 and is marked to be kept; clip 1 sits at 600 and is not. The tests rely
  // on this pairing to tell which clip survived.
  for (int i = 0; i < 2; ++i) {
    CPointer<Clip> clip(new Clip);
    EXPECT_EQ(channel->AddClip(clip.Get(), i == 0), QV_OK);
    // The key type is taken from the channel's own list, since the channel classes passed in don't
    // all need to share one key type.
    typename std::remove_reference_t<decltype(channel->Keys)>::value_type k;
    k.Time = 600 * i;
    // ClipID is the clip's position in the channel, which equals i only because the channel starts
    // empty. Adding the clip before its key means the key never refers to a clip that isn't there.
    k.ClipID = i;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

// The CustomID goes on a holder node above the mesh, not on the mesh. The mesh's control list
// keeps the channel alive after return, so the raw pointer handed back through `channel` lasts as
// long as the mesh does.
CPointer<CTriMesh> MeshUnder(CNode* parent, std::uint32_t customId, CMorphWeightClipControl*& channel) {
  CPointer<CNode> holder(new CNode);
  holder->CustomID = customId;
  parent->AttachChild(holder.Get());
  CPointer<CTriMesh> mesh(new CTriMesh);
  holder->AttachChild(mesh.Get());
  CPointer<CMorphWeightClipControl> c(new CMorphWeightClipControl);
  c->SetName(u"CtsVisemeChannel");
  EXPECT_EQ(mesh->AddControl(c.Get()), QV_OK);
  channel = WithTwoClips<CMorphWeightClipControl, CMorphWeightKeyControl>(c.Get());
  return mesh;
}

// A talking humanoid: a facial weight clip channel, a face layer with its
// viseme channel on the head, a face mesh and a glasses accessory with
// viseme morph channels, and "AudioCts" with cues at 0 and 600 playing one
// sound; the bank also holds an unplayed sound and an unplayed static one.
struct Talker {
  // The raw channel pointers belong to objects held through the character, and the tests use them
  // only while the Talker exists. The humanoid is declared first, as the constructor hangs
  // everything else on it.
  qvtest::Humanoid H = qvtest::MakeHumanoid();
  CFacialWeightClipControl* Weights = nullptr;
  CRTSClipControl* Visemes = nullptr;
  CMorphWeightClipControl* Face = nullptr;
  CMorphWeightClipControl* Glasses = nullptr;
  CPointer<CTriMesh> FaceMesh, GlassesMesh;
  CPointer<CAudioSource> Audio{new CAudioSource};
  CPointer<audio_test::FilledTrack> Track = TrackWithCuesAt({0, 600});
  CPointer<CAudioData> Played = audio_test::Sound(100), Unplayed = audio_test::Sound(100),
                       Kept = audio_test::Sound(100);

  Talker() {
    CFacialProfile* profile = nullptr;
    EXPECT_EQ(FindFacialProfile(H.Character.Get(), profile), QV_OK);
    // Without a head root, clearing finds nothing to do and answers QV_NOTHING, as the plain
    // humanoid in a later test shows.
    profile->HeadRoot = H[u"QV_Head"];
    CPointer<CFacialWeightObject> object(new CFacialWeightObject);
    EXPECT_EQ(H.Character->AddControl(object.Get()), QV_OK);
    CPointer<CFacialWeightClipControl> clip(new CFacialWeightClipControl);
    EXPECT_EQ(object->SetWeightControl(1, clip.Get()), QV_OK);
    Weights = WithTwoClips<CFacialWeightClipControl, CFacialWeightKeyControl>(clip.Get());

    // The layer and its channel are found by their names, so the strings here must match exactly.
    // The layer is attached to the head, the bone the range clearing test later names as its
    // viseme bone.
    CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
    layer->SetName(u"FaceLayer");
    EXPECT_EQ(H[u"QV_Head"]->AddControl(layer.Get()), QV_OK);
    CPointer<CRTSClipControl> visemes(new CRTSClipControl);
    visemes->SetName(u"CtsVisemeChannel");
    EXPECT_EQ(layer->InsertLayer(visemes.Get()), QV_OK);
    Visemes = WithTwoClips<CRTSClipControl, CRTSLayerControl>(visemes.Get());

    // The face mesh's holder carries the character's own CustomID, the glasses' holder a different
    // one. Both meshes have a channel of the same name, and lip sync clearing must reach both.
    FaceMesh = MeshUnder(H[u"QV_Head"], H.Character->CustomID, Face);
    GlassesMesh = MeshUnder(H.Character.Get(), 0x0F000B00, Glasses);

    // The source's name decides which service sees it: clearing lip sync looks for "AudioCts",
    // while the audio kind of range clearing looks for "AudioSource". One test renames it for that
    // reason.
    Audio->SetName(u"AudioCts");
    H[u"QV_Head"]->AttachChild(Audio.Get());
    // One cue playing Played is enough to hold that sound in the bank when unused sounds are
    // removed.
    static_cast<CAudioCue*>(Track->GetCue(0))->SetAudioData(Played.Get());
    EXPECT_EQ(Audio->AddTrack(Track.Get()), QV_OK);
    Kept->Static = true;
    // The bank keeps this order, and the tests compare the whole list: Played, Unplayed, Kept.
    for (CAudioData* d : {Played.Get(), Unplayed.Get(), Kept.Get()}) EXPECT_EQ(Audio->AddBankEntry(d, 0), QV_OK);
  }
};

TEST(LipSync, ClearingKeepsTheMarkedClipsAndTheStaticSoundWhenAsked) {
  Talker t;
  // The first flag keeps marked clips and static sounds, the second asks for the facial weights
  // and the third for the visemes with their audio.
  ASSERT_EQ(ClearLipSyncAnimation(t.H.Character.Get(), true, true, true), QV_OK);
  // Keeping a clip doesn't keep its key: every key goes, and the marked clip stays in the channel
  // unplaced.
  EXPECT_TRUE(t.Weights->Keys.empty());
  EXPECT_EQ(t.Weights->Layers.size(), 1u);
  EXPECT_TRUE(t.Visemes->Keys.empty());
  EXPECT_EQ(t.Visemes->Layers.size(), 1u);
  EXPECT_EQ(t.Face->Layers.size(), 1u);
  EXPECT_EQ(t.Glasses->Layers.size(), 1u) << "the accessory's channel is a viseme channel too";
  EXPECT_EQ(t.Track->GetCueCount(), 0u);
  // The cues have to go before the bank is trimmed. Played is dropped here only because no cue
  // refers to it any more, and Kept stays because it is static.
  EXPECT_EQ(t.Audio->GetBank(), (std::vector<CPointer<CAudioData>>{t.Kept})) << "no cue plays the others now";

  Talker all;
  ASSERT_EQ(ClearLipSyncAnimation(all.H.Character.Get(), false, true, true), QV_OK);
  EXPECT_TRUE(all.Weights->Layers.empty());
  EXPECT_TRUE(all.Visemes->Layers.empty());
  // ControlStatic holds one mark for each clip, so it has to shrink together with Layers.
  EXPECT_TRUE(all.Visemes->ControlStatic.empty());
  EXPECT_TRUE(all.Face->Layers.empty());
  EXPECT_TRUE(all.Audio->GetBank().empty());

  // Without the viseme flag only the facial weights go.
  Talker weights;
  ASSERT_EQ(ClearLipSyncAnimation(weights.H.Character.Get(), false, true, false), QV_OK);
  EXPECT_TRUE(weights.Weights->Layers.empty());
  EXPECT_EQ(weights.Visemes->Layers.size(), 2u);
  EXPECT_EQ(weights.Track->GetCueCount(), 2u);
}

TEST(LipSync, WhatIsNotThereToClear) {
  qvtest::Humanoid plain = qvtest::MakeHumanoid();
  EXPECT_EQ(ClearLipSyncAnimation(plain.Character.Get(), true, true, true), QV_NOTHING) << "no head root";
  Talker t;
  // Only the type is changed on an otherwise complete Talker, so the answer can't come from a
  // missing channel or head root.
  t.H.Character->CustomID = 0x01000301;
  EXPECT_EQ(ClearLipSyncAnimation(t.H.Character.Get(), true, true, true), QV_NOTHING) << "an unsupported type";
  Talker noViseme;
  // The head still has a complete face layer. One incomplete layer, here on the jaw, is enough to
  // make the whole call fail.
  CPointer<CRTSLayerControl> bare(new CRTSLayerControl);
  bare->SetName(u"FaceLayer");
  ASSERT_EQ(noViseme.H[u"QV_Jaw"]->AddControl(bare.Get()), QV_OK);
  EXPECT_EQ(ClearLipSyncAnimation(noViseme.H.Character.Get(), true, false, true), QV_E_BAD_DATA)
      << "a face layer without its viseme channel";
  // Neither facial weights nor visemes are asked for, so there is nothing to clear.
  EXPECT_EQ(ClearLipSyncAnimation(plain.Character.Get(), true, false, false), QV_NOTHING);
}

TEST(LipSync, UnplayedAudioDataLeavesTheBank) {
  Talker t;
  // With the flag set, a static sound stays although no cue plays it; only Unplayed goes. The
  // second call, without the flag, removes Kept too.
  ASSERT_EQ(RemoveUnusedAudioData(t.Audio.Get(), true), QV_OK);
  EXPECT_EQ(t.Audio->GetBank(), (std::vector<CPointer<CAudioData>>{t.Played, t.Kept}));
  // BankTime runs parallel to the bank, so removing a sound must remove its time at the same
  // index.
  EXPECT_EQ(t.Audio->BankTime.size(), 2u);
  ASSERT_EQ(RemoveUnusedAudioData(t.Audio.Get(), false), QV_OK);
  EXPECT_EQ(t.Audio->GetBank(), (std::vector<CPointer<CAudioData>>{t.Played}));
  // A missing source is reported as QV_E_CONTROL_MISSING, not as an invalid argument.
  EXPECT_EQ(RemoveUnusedAudioData(nullptr, false), QV_E_CONTROL_MISSING);
}

TEST(LipSync, TrimmingCuesFromACueStart) {
  struct Case {
    QVTime Start, End;
    bool Open;
    std::vector<QVTime> Left;
  };
  // Trimming acts only when the range starts exactly on a cue and isn't open. From 600 to 1200 it
  // removes the cues at both ends and leaves 0. A start of 700 matches no cue, and an open range
  // changes nothing, yet both still answer QV_OK.
  for (const Case& c : {Case{600, 1200, false, {0}}, Case{600, 1200, true, {0, 600, 1200}},
                       Case{700, 1200, false, {0, 600, 1200}}, Case{0, 600, true, {0, 600, 1200}}}) {
    SCOPED_TRACE(c.Start);
    qvtest::Humanoid h = qvtest::MakeHumanoid();
    CPointer<CAudioSource> source(new CAudioSource);
    source->SetName(u"AudioSource");
    h.Character->AttachChild(source.Get());
    CPointer<audio_test::FilledTrack> track = TrackWithCuesAt({0, 600, 1200});
    ASSERT_EQ(source->AddTrack(track.Get()), QV_OK);
    ASSERT_EQ(TrimAudioCuesAtRange(h.Character.Get(), c.Start, c.End, c.Open), QV_OK);
    EXPECT_EQ(audio_test::CueStarts(*track), c.Left);

    QVTime local = -1;
    // The cue found is the last one that starts by 650, and the local time counts from its start.
    // With all cues left that is the one at 600, 50 in; with only the first left it is that one,
    // 650 in.
    EXPECT_EQ(GetCueAtTime(*track, 650, local), track->GetCue(track->GetCueCount() > 1 ? 1 : 0));
    EXPECT_EQ(local, track->GetCueCount() > 1 ? 50 : 650);
  }
  qvtest::Humanoid bare = qvtest::MakeHumanoid();
  EXPECT_EQ(TrimAudioCuesAtRange(bare.Character.Get(), 0, 600, false), QV_E_CONTROL_MISSING) << "no audio source";
  // The category is checked before the source is looked for: the same character without a source
  // now answers QV_NOTHING instead of an error.
  bare.Character->CustomID = 0x04000100;
  EXPECT_EQ(TrimAudioCuesAtRange(bare.Character.Get(), 0, 600, false), QV_NOTHING) << "a category without audio";
  // A source without tracks is an error here, so a caller can rely on the track pointer only after
  // QV_OK.
  CAudioSource empty;
  CAudioTrack* first = nullptr;
  EXPECT_EQ(FirstAudioTrack(empty, first), QV_E_CONTROL_MISSING);
}

// A custom-morph channel with clips at 0 and 600, the partner of a link.
CPointer<CMorphWeightClipControl> Partner() {
  CPointer<CMorphWeightClipControl> channel(new CMorphWeightClipControl);
  WithTwoClips<CMorphWeightClipControl, CMorphWeightKeyControl>(channel.Get());
  // Replaces the marks set by WithTwoClips, leaving neither clip marked to be kept.
  channel->ControlStatic.assign(2, false);
  return channel;
}

// The link is stored on the holder alone; the partner gets none back. It is returned so that a
// test can check that gathering finds this very object.
CPointer<CClipLinkData> LinkTo(CBase* holder, CBase* partner) {
  CPointer<CClipLinkData> link(new CClipLinkData);
  link->AddLink(partner, LCT_CUSTOM_MORPH);
  EXPECT_EQ(holder->AddCustomData(link.Get()), QV_OK);
  return link;
}

std::vector<QVTime> Starts(const std::vector<CClipKey>& keys) {
  std::vector<QVTime> out;
  for (const CClipKey& k : keys) out.push_back(k.Time);
  return out;
}

SClipRange Range(QVTime start, QVTime end) {
  SClipRange r;
  r.Start = start;
  r.End = end;
  r.FrameRate = 60.0f;
  return r;
}

TEST(LipSync, RangeClearingOfVisemesFollowsTheirLinks) {
  Talker t;
  CFacialProfile* profile = nullptr;
  ASSERT_EQ(FindFacialProfile(t.H.Character.Get(), profile), QV_OK);
  // The profile's viseme bones tell range clearing which bones to search for a face layer. The
  // flag switches them on; the second half of this test switches it off.
  ASSERT_EQ(profile->Viseme().SetBones({t.H[u"QV_Head"]}, true), QV_OK);
  CPointer<CMorphWeightClipControl> partner = Partner();
  // Layer 1 is the clip at 600, the one inside the range used below, so its link must be followed.
  CPointer<CClipLinkData> link = LinkTo(t.Visemes->Layers[1].Get(), partner.Get());
  // A facial morpher on the face mesh plays its own viseme channel.
  CPointer<CMorpherControl> morpher(new CMorpherControl);
  morpher->SetName(u"FacialMorpher5.4");
  ASSERT_EQ(t.FaceMesh->AddControl(morpher.Get()), QV_OK);
  // This channel hangs on the morpher, while the mesh's own channel of the same name hangs on the
  // mesh. Range clearing must touch the first and leave the second whole.
  CPointer<CMorphWeightClipControl> morphed = Partner();
  morphed->SetName(u"CtsVisemeChannel");
  ASSERT_EQ(morpher->AddControl(morphed.Get()), QV_OK);

  SClipLinks links;
  // Gathering comes before clearing, as it only reads: the clip at 600 and its link still have to
  // be there. The clip at 0 lies outside the range.
  ASSERT_EQ(GatherClipLinksInRange(t.H.Character.Get(), LCT_VISEME, Range(300, 900), links), QV_OK);
  EXPECT_EQ(links.Times, (std::vector<QVTime>{600}));
  EXPECT_EQ(links.Links, (std::vector<CClipLinkData*>{link.Get()}));

  // The range is applied to the viseme clips, the face audio, the morpher's channel and the linked
  // partners, so each loses its entry at 600 and keeps the one at 0.
  ASSERT_EQ(ClearChannelClipsInRange(t.H.Character.Get(), LCT_VISEME, Range(300, 900)), QV_OK);
  EXPECT_EQ(Starts(t.Visemes->Keys), (std::vector<QVTime>{0})) << "the face layer's viseme clip in the range";
  EXPECT_EQ(audio_test::CueStarts(*t.Track), (std::vector<QVTime>{0})) << "the face audio cue in the range";
  EXPECT_EQ(Starts(partner->Keys), (std::vector<QVTime>{0})) << "the linked partner";
  EXPECT_EQ(Starts(morphed->Keys), (std::vector<QVTime>{0})) << "the facial morpher's viseme channel";
  EXPECT_EQ(Starts(t.Face->Keys), (std::vector<QVTime>{0, 600})) << "a channel of the mesh, not of a morpher";
  EXPECT_EQ(t.Weights->Keys.size(), 2u) << "facial weights are another kind";

  // A disabled viseme bone has no channel to gather; a face layer without
  // its viseme channel, or no face node, fails; other characters have none.
  Talker off;
  ASSERT_EQ(FindFacialProfile(off.H.Character.Get(), profile), QV_OK);
  // A bone that is switched off is passed over, so the call succeeds with an empty result. That
  // differs from an enabled bone whose channel can't be found, which is an error.
  ASSERT_EQ(profile->Viseme().SetBones({off.H[u"QV_Head"]}, false), QV_OK);
  SClipLinks none;
  EXPECT_EQ(GatherClipLinksInRange(off.H.Character.Get(), LCT_VISEME, Range(0, 900), none), QV_OK);
  EXPECT_TRUE(none.Links.empty());
  // The jaw is now the enabled bone, but Talker put its viseme channel on the head, so the lookup
  // fails.
  ASSERT_EQ(profile->Viseme().SetBones({off.H[u"QV_Jaw"]}, true), QV_OK);
  EXPECT_EQ(GatherClipLinksInRange(off.H.Character.Get(), LCT_VISEME, Range(0, 900), none), QV_E_BAD_DATA);
  profile->HeadRoot = nullptr;
  EXPECT_EQ(GatherClipLinksInRange(off.H.Character.Get(), LCT_VISEME, Range(0, 900), none), QV_E_BAD_DATA);
  // The head root is still null at this point, so QV_NOTHING shows that the character's type is
  // tested before the face node.
  off.H.Character->CustomID = 0x01000301;
  EXPECT_EQ(GatherClipLinksInRange(off.H.Character.Get(), LCT_VISEME, Range(0, 900), none), QV_NOTHING);
}

TEST(LipSync, RangeClearingOfAudioCuesFollowsTheirLinks) {
  Talker t;
  // Renamed because the audio kind searches for this name. The untouched Talker at the end of the
  // test keeps "AudioCts" and yields QV_NOTHING.
  t.Audio->SetName(u"AudioSource");
  CPointer<CMorphWeightClipControl> partner = Partner();
  // Cue 1 starts at 600. The raw pointer is compared before the clearing and not used afterwards,
  // when the track no longer holds the cue.
  CAudioCueBase* cue = t.Track->GetCue(1);
  CPointer<CClipLinkData> link = LinkTo(cue, partner.Get());
  SClipLinks links;
  ASSERT_EQ(GatherClipLinksInRange(t.H.Character.Get(), LCT_AUDIO, Range(300, 900), links), QV_OK);
  EXPECT_EQ(links.Times, (std::vector<QVTime>{600}));
  EXPECT_EQ(links.Objects, (std::vector<CBase*>{cue}));
  EXPECT_EQ(links.Links, (std::vector<CClipLinkData*>{link.Get()}));

  // The range starts exactly on the cue, so this also shows that the start of a range belongs to
  // it.
  ASSERT_EQ(ClearChannelClipsInRange(t.H.Character.Get(), LCT_AUDIO, Range(600, 900)), QV_OK);
  EXPECT_EQ(audio_test::CueStarts(*t.Track), (std::vector<QVTime>{0}));
  // The partner loses its clip at 600 through the cue's link, though it is a morph channel and not
  // an audio one.
  EXPECT_EQ(Starts(partner->Keys), (std::vector<QVTime>{0}));

  SClipLinks none;
  t.H.Character->CustomID = 0x04000100;
  EXPECT_EQ(GatherClipLinksInRange(t.H.Character.Get(), LCT_AUDIO, Range(0, 900), none), QV_NOTHING)
      << "a category without audio";
  Talker quiet;
  EXPECT_EQ(GatherClipLinksInRange(quiet.H.Character.Get(), LCT_AUDIO, Range(0, 900), none), QV_NOTHING)
      << "no \"AudioSource\"";
}

}  // namespace
}  // namespace QV
