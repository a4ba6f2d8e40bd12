// The clip-channel clean-up of any family (clearing the keys, erasing a
// window of keys), the range reset for objects that do not play, the
// adapters of the range clearing (custom data onto the clip of a frame, the
// link channel reset of an object, the material key clips of an object),
// the channel collections in a node's scope and the class adapters.
#include <gtest/gtest.h>

#include <algorithm>

#include "qv/audio/AudioSource.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/LinkControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/materials/Materials.h"
#include "qv/motion/ChannelCollections.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/ClipParts.h"
#include "qv/motion/ClipRanges.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

template <class T>
CPointer<T> Make() {
  return CPointer<T>(new T);
}

// clip is the index into the channel's Layers; loop count, length and the other fields keep their
// defaults.
CClipKey ClipKeyAt(QVTime time, std::size_t clip) {
  CClipKey k;
  k.Time = time;
  k.ClipID = static_cast<std::int32_t>(clip);
  return k;
}

std::vector<QVTime> Starts(const CRTSClipControl& channel) {
  std::vector<QVTime> out;
  for (const CClipKey& k : channel.Keys) out.push_back(k.Time);
  return out;
}

// A link channel with one link clip per time; the clip at index `kept` is
// marked to be kept.
CPointer<CRTSClipControl> LinkClipsAt(const std::vector<QVTime>& times, std::size_t kept) {
  // Clip i lands at layer i of the new channel, so the loop index doubles as ClipID. An index past
  // the end, such as 99, marks no clip as kept.
  auto channel = Make<CRTSClipControl>();
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The temporary pointer from Make dies at the end of this statement, so the channel has to
    // take its own hold on the clip during AddClip.
    EXPECT_EQ(channel->AddClip(Make<CLinkControl>().Get(), i == kept), QV_OK);
    EXPECT_EQ(channel->SetClipKey(ClipKeyAt(times[i], i)), QV_OK);
  }
  return channel;
}

TEST(ClipParts, AWindowOfKeysIsErasedAndTheClipsStay) {
  struct Case {
    QVTime From, To;
    bool Open;
    std::vector<QVTime> Left;
  };
  // The ends belong to a closed window but not to an open one: 1000..2000 takes two keys closed
  // and none open, 0..3000 open takes the two inner ones. A negative start and a window past the
  // last key are both accepted.
  const Case cases[] = {
      {1000, 2000, false, {0, 3000}},
      {1000, 2000, true, {0, 1000, 2000, 3000}},
      {0, 3000, true, {0, 3000}},
      {-5, 0x3FFFFFFF, false, {}},
      {3001, 9000, false, {0, 1000, 2000, 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.From << ".." << c.To << (c.Open ? " open" : " closed"));
    auto channel = LinkClipsAt({0, 1000, 2000, 3000}, 99);
    // Building the channel may have set the flag; clearing it lets the last check show that it is
    // raised just when a key was erased.
    channel->SetModified(false);
    ASSERT_EQ(EraseClipKeysInWindow(*channel, c.From, c.To, c.Open), QV_OK);
    EXPECT_EQ(Starts(*channel), c.Left);
    EXPECT_EQ(channel->Layers.size(), 4u);
    EXPECT_EQ(channel->IsModified(), c.Left.size() != 4u);
  }
}

TEST(ClipParts, ClearingAChannelKeepsTheKeptClipsOrAll) {
  auto channel = LinkClipsAt({0, 1000, 2000}, 1);
  CControl* kept = channel->Layers[1].Get();
  // The keys go whatever the flag says, even the key of the kept clip.
  ASSERT_EQ(ClearClipChannel(*channel, false), QV_OK);
  EXPECT_TRUE(channel->Keys.empty());
  EXPECT_EQ(channel->Layers.size(), 3u) << "without removeClips the clips stay";
  // Works on a channel whose keys are gone already. ControlStatic runs parallel to Layers, so its
  // entries for the two removed clips must go too, leaving a single true.
  ASSERT_EQ(ClearClipChannel(*channel, true), QV_OK);
  ASSERT_EQ(channel->Layers.size(), 1u);
  EXPECT_EQ(channel->Layers[0].Get(), kept);
  EXPECT_EQ(channel->ControlStatic, std::vector<bool>{true});
}

TEST(ClipRanges, TheRangeIsResetOnlyForAnObjectThatDoesNotPlay) {
  auto playing = Make<CNode>();
  auto still = Make<CNode>();
  still->PlayingUpdate = false;
  struct Case {
    const char* Name;
    const CTelra* Object;
    QVTime Start, End;
  };
  // A null object is treated like a playing one and leaves the range alone; for a still object
  // both ends become zero.
  for (const Case& c : {Case{"no object", nullptr, 3000, 4000}, Case{"playing", playing.Get(), 3000, 4000},
                        Case{"not playing", still.Get(), 0, 0}}) {
    SClipRange range;
    range.Start = 3000;
    range.End = 4000;
    ResetRangeUnlessPlaying(c.Object, range);
    EXPECT_EQ(range.Start, c.Start) << c.Name;
    EXPECT_EQ(range.End, c.End) << c.Name;
  }
  // The link key clip of a node that does not play lands at zero.
  ASSERT_EQ(EnsureLinkChannel(still.Get()), QV_OK);
  CRTSClipControl* channel = nullptr;
  ASSERT_EQ(FindLinkChannel(still.Get(), channel), QV_OK);
  SClipRange range;
  range.Start = 3000;
  // AppendLinkClip gets just the channel, so it must find the node, and whether that plays,
  // through it. The start of 3000 then lands at 0.
  ASSERT_EQ(AppendLinkClip(*channel, range), QV_OK);
  EXPECT_EQ(Starts(*channel), std::vector<QVTime>{0});
}

// A morph-weight channel of a node with clips keyed at the given times.
struct MorphClips {
  CPointer<CNode> Node = Make<CNode>();
  CPointer<CMorphWeightClipControl> Channel = Make<CMorphWeightClipControl>();
  explicit MorphClips(const std::vector<QVTime>& times) {
    EXPECT_EQ(Node->AddControl(Channel.Get()), QV_OK);
    for (QVTime t : times) {
      EXPECT_EQ(Channel->InsertClip(Make<CMorphWeightClipControl>().Get(), false), QV_OK);
      // InsertClip has just added the clip as the last layer, so size - 1 is its index.
      EXPECT_EQ(Channel->SetClipKey(ClipKeyAt(t, Channel->Layers.size() - 1)), QV_OK);
    }
  }
};

TEST(ClipClearing, CustomDataGoesOntoTheClipStartingInTheFrame) {
  struct Case {
    const char* Name;
    QVTime Time;
    bool Playing;
    Result Answer;
    std::size_t Clip;  // which clip takes the record
  };
  // 60 frames a second: the clip at 1200 starts in frame 12 (1200..1299).
  const Case cases[] = {
      {"the start itself", 1200, true, QV_OK, 1},
      {"later in the start frame", 1299, true, QV_OK, 1},
      {"the next frame", 1300, true, QV_E_BAD_DATA, 0},
      {"before the first clip", -100, true, QV_E_BAD_DATA, 0},
      {"an object that does not play counts from zero", 1250, false, QV_E_BAD_DATA, 0},
      {"an object that does not play, the first clip", 50, false, QV_OK, 0},
  };
  // At 60 fps a frame is 100 ticks, so 1299 / 100 is still frame 12 and 1300 / 100 is 13, where no
  // clip starts. In an object that does not play, 1250 no longer matches the clip at 1200,
  // although both lie in frame 12, while 50 still finds the clip at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MorphClips m({0, 1200});
    m.Node->PlayingUpdate = c.Playing;
    CPointer<CClipLinkData> links(new CClipLinkData);
    ASSERT_EQ(AddCustomDataToClipAtFrame(*m.Channel, c.Time, 60.0f, links.Get()), c.Answer);
    for (std::size_t i = 0; i < 2; ++i) {
      CBase* holder = nullptr;
      const bool holds = FindClipLink(*m.Channel->Layers[i], holder) == links.Get();
      EXPECT_EQ(holds, c.Answer == QV_OK && i == c.Clip) << "clip " << i;
    }
  }
}

TEST(ClipClearing, TheMorphWeightClipAtARangeTakesItsTransitionRange) {
  // No clips to begin with, so the call has to make both the clip and its key.
  MorphClips m({});
  SClipRange range;
  range.Start = 2400;
  range.TransitionRange = 900;
  range.Name = u"Smile";
  ASSERT_EQ(PrepareMorphWeightClipAt(*m.Channel, range, true), QV_OK);
  ASSERT_EQ(m.Channel->Keys.size(), 1u);
  EXPECT_EQ(m.Channel->Keys[0].Time, 2400);
  EXPECT_EQ(m.Channel->Keys[0].TransitionRange, 900);
  auto* clip = ObjectCast<CMorphWeightClipControl>(m.Channel->SourceOf(m.Channel->Keys[0]));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->NameRef(), u"Smile");
  ASSERT_EQ(clip->Layers.size(), 1u);
  // The new clip is itself a clip control and comes with one key control as its single layer.
  EXPECT_NE(ObjectCast<CMorphWeightKeyControl>(clip->Layers[0].Get()), nullptr);
}

// A prop node whose link channel holds a link clip at `at`, linked to the
// same kind of clip on a partner prop.
struct LinkedProps {
  CPointer<CNode> Prop = Make<CNode>(), Partner = Make<CNode>();
  CRTSClipControl* Channel = nullptr;
  CRTSClipControl* PartnerChannel = nullptr;
  explicit LinkedProps(QVTime at, std::uint32_t category = 0x02000000u) {
    // The high byte of CustomID is the category, the low bits keep the two props apart. The
    // partner stays in 0x02000000 whatever is passed for the prop.
    Prop->CustomID = category | 0x10u;
    Partner->CustomID = 0x02000000u | 0x20u;
    for (CNode* n : {Prop.Get(), Partner.Get()}) EXPECT_EQ(EnsureLinkChannel(n), QV_OK);
    EXPECT_EQ(FindLinkChannel(Prop.Get(), Channel), QV_OK);
    EXPECT_EQ(FindLinkChannel(Partner.Get(), PartnerChannel), QV_OK);
    for (CRTSClipControl* c : {Channel, PartnerChannel}) {
      auto clip = Make<CLinkControl>();
      // Names the clip so that it can be told from the replacement, which gets its name from the
      // range.
      clip->SetName(u"Old");
      EXPECT_EQ(c->AddClip(clip.Get(), false), QV_OK);
      EXPECT_EQ(c->SetClipKey(ClipKeyAt(at, 0)), QV_OK);
    }
    // The record sits on the prop's clip alone; clearing has to follow it from there to the
    // partner.
    CPointer<CClipLinkData> links(new CClipLinkData);
    EXPECT_EQ(links->AddLink(Partner.Get(), LCT_LINK), QV_OK);
    EXPECT_EQ(Channel->Layers[0]->AddCustomData(links.Get()), QV_OK);
  }
};

TEST(ClipClearing, ResettingALinkChannelClearsThePartnersAndAppendsAClip) {
  LinkedProps p(1200);
  SClipRange range;
  range.Start = range.End = 1200;
  range.TransitionRange = 700;
  // First the old clip at 1200 goes, with the partner's clip it is linked to, then a new one is
  // appended at the same time. That order leaves one key and one layer instead of two.
  ASSERT_EQ(ResetLinkChannelAt(p.Prop.Get(), range), QV_OK);
  EXPECT_TRUE(p.PartnerChannel->Keys.empty()) << "the linked clip went with it";
  EXPECT_TRUE(p.PartnerChannel->Layers.empty());
  ASSERT_EQ(p.Channel->Keys.size(), 1u);
  EXPECT_EQ(p.Channel->Keys[0].Time, 1200);
  // Link clips start without a transition: the 700 of the range is not taken over, unlike for the
  // morph-weight clip.
  EXPECT_EQ(p.Channel->Keys[0].TransitionRange, 0);
  ASSERT_EQ(p.Channel->Layers.size(), 1u);
  auto* clip = ObjectCast<CLinkControl>(p.Channel->Layers[0].Get());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->NameRef(), u"") << "a null name becomes the empty one";
  EXPECT_TRUE(clip->GetKeys().empty());

  // An object root of category 0x0C000000 clears nothing first.
  LinkedProps kept(1200, 0x0C000000u);
  // The prop's category skips the clearing step, so the link is not followed and the partner keeps
  // its key.
  ASSERT_EQ(ResetLinkChannelAt(kept.Prop.Get(), range), QV_OK);
  EXPECT_EQ(Starts(*kept.PartnerChannel), std::vector<QVTime>{1200});
  EXPECT_EQ(kept.Channel->Layers.size(), 2u) << "the old clip stays beside the new one";

  // A node without link channel fails after the clearing.
  auto bare = Make<CNode>();
  EXPECT_EQ(ResetLinkChannelAt(bare.Get(), range), QV_E_CONTROL_MISSING);
  EXPECT_EQ(ResetLinkChannelAt(nullptr, range), QV_E_INVALID_ARG);
}

TEST(ClipClearing, TheLoopedLinkClipExplodesThroughItsNode) {
  // Two link keys at 0 and 3000, one pass of 6000, two loops at 1200; an
  // older clip of the node at 7200 gives way to the exploded one there.
  auto node = Make<CNode>();
  ASSERT_EQ(EnsureLinkChannel(node.Get()), QV_OK);
  CRTSClipControl* channel = nullptr;
  ASSERT_EQ(FindLinkChannel(node.Get(), channel), QV_OK);
  auto looped = Make<CLinkControl>();
  for (QVTime t : {0, 3000}) {
    CLinkControl::CLinkKey k;
    k.Time = t;
    // A target on both link keys, so the checks at the end can show that it is carried into each
    // exploded clip.
    k.LinkObject.Reset(node.Get());
    ASSERT_EQ(looped->AddKey(k), QV_OK);
  }
  ASSERT_EQ(channel->AddClip(looped.Get(), false), QV_OK);
  ASSERT_EQ(channel->AddClip(Make<CLinkControl>().Get(), false), QV_OK);
  CClipKey k = ClipKeyAt(1200, 0);
  k.LoopCount = 2.0f;
  k.Length = 6000;
  ASSERT_EQ(channel->SetClipKey(k), QV_OK);
  // 7200 is the start of the second pass, 1200 + 6000, so this key collides with one the explosion
  // places.
  ASSERT_EQ(channel->SetClipKey(ClipKeyAt(7200, 1)), QV_OK);
  // (Held here, so that no clip made by the explosion can take its place in
  // memory and read as the older one.)
  const auto olderHeld = channel->Layers[1];
  CControl* older = olderHeld.Get();

  // Index 0 is the looped key: it was set first and is also the earlier one.
  ASSERT_EQ(ExplodeLinkClipKey(*channel, 0, 60.0f), QV_OK);
  EXPECT_EQ(Starts(*channel), (std::vector<QVTime>{1200, 4200, 7200, 10200}));
  // The older clip went with its key; the looped clip stays unkeyed.
  ASSERT_EQ(channel->Layers.size(), 5u);
  // Two layers at the start, minus the older clip, plus four new ones make five.
  EXPECT_EQ(channel->Layers[0].Get(), looped.Get());
  for (const auto& layer : channel->Layers) EXPECT_NE(layer.Get(), older);
  for (const CClipKey& key : channel->Keys) {
    auto* clip = ObjectCast<CLinkControl>(channel->SourceOf(key));
    ASSERT_NE(clip, nullptr);
    EXPECT_NE(clip, looped.Get());
    EXPECT_NE(clip, older);
    ASSERT_EQ(clip->GetKeys().size(), 1u);
    EXPECT_EQ(clip->GetKeys()[0].Time, 0);
    EXPECT_EQ(clip->GetKeys()[0].LinkObject.Get(), node.Get());
    EXPECT_EQ(key.TransitionRange, 0);
  }
}

// A standard material with one light and one texture clip control, and a
// second light control that has clips already.
TEST(ClipClearing, EveryMaterialClipControlOfAnObjectGetsAKeyClip) {
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  // The plain pointers are borrowed once AddControl has handed the controls to the material, which
  // must outlive their use below.
  auto* light = new CMaterialLightClipControl;
  auto* texture = new CMaterialTextureClipControl;
  auto* uv = new CMaterialUvClipControl;
  for (CControl* c : std::vector<CControl*>{light, texture, uv}) ASSERT_EQ(material->AddControl(c), QV_OK);
  SClipRange range;
  range.Name = u"Base";
  ASSERT_EQ(AppendMaterialLightClips(material.Get(), range), QV_OK);
  ASSERT_EQ(light->Keys.size(), 1u);
  EXPECT_NE(ObjectCast<CMaterialLightControl>(light->SourceOf(light->Keys[0])), nullptr);
  // The material carries all three channel kinds, so an append that reached beyond its own kind
  // would show here.
  EXPECT_TRUE(texture->Keys.empty());
  ASSERT_EQ(AppendMaterialTextureClips(material.Get(), range), QV_OK);
  ASSERT_EQ(texture->Keys.size(), 1u);
  EXPECT_EQ(texture->SourceOf(texture->Keys[0])->NameRef(), u"Base");
  EXPECT_TRUE(uv->Keys.empty());
  ASSERT_EQ(AppendMaterialUvClips(material.Get(), range), QV_OK);
  ASSERT_EQ(uv->Keys.size(), 1u);
  EXPECT_NE(ObjectCast<CMaterialUVControl>(uv->SourceOf(uv->Keys[0])), nullptr);
  EXPECT_EQ(light->Keys.size(), 1u) << "each kind only its own channels";
  // A null material counts as done for the append, whereas the collecting call below answers
  // QV_NOTHING for it.
  EXPECT_EQ(AppendMaterialLightClips(nullptr, range), QV_OK) << "nothing to append to";

  std::set<CBase*> found;
  ASSERT_EQ(CollectMaterialUvClipControls(material.Get(), found), QV_OK);
  EXPECT_EQ(found, std::set<CBase*>{uv});
  EXPECT_EQ(CollectMaterialLightClipControls(nullptr, found), QV_NOTHING);
}

TEST(ChannelCollections, SpatialsAndAudioSourcesInTheNodesScope) {
  auto root = Make<CNode>();
  root->CustomID = 0x02000010u;
  auto part = Make<CNode>(), foreign = Make<CNode>();
  // Scope goes by CustomID: part shares the root's, foreign does not. The audio source has no id
  // set here and hangs one level deeper, below part, yet it is still in scope.
  part->CustomID = root->CustomID;
  part->SetName(u"Part");
  foreign->CustomID = 0x03000020u;
  root->AttachChild(part.Get());
  root->AttachChild(foreign.Get());
  CPointer<CAudioSource> audio(new CAudioSource);
  part->AttachChild(audio.Get());

  std::set<CBase*> spatials;
  ASSERT_EQ(CollectSpatialsInScope(spatials, root.Get(), nullptr, false, nullptr, false), QV_OK);
  EXPECT_EQ(spatials.count(part.Get()), 1u);
  EXPECT_EQ(spatials.count(audio.Get()), 1u);
  EXPECT_EQ(spatials.count(foreign.Get()), 0u) << "another CustomID is out of scope";
  spatials.clear();
  // The fourth argument leaves nodes out; part is within the scope but is a CNode.
  ASSERT_EQ(CollectSpatialsInScope(spatials, root.Get(), nullptr, true, nullptr, false), QV_OK);
  EXPECT_EQ(spatials.count(part.Get()), 0u) << "a node is no plain spatial";
  const WString name = u"Part";
  spatials.clear();
  // The name filter drops the root and the audio source, so part is the whole result.
  ASSERT_EQ(CollectSpatialsInScope(spatials, root.Get(), &name, false, nullptr, false), QV_OK);
  EXPECT_EQ(spatials, std::set<CBase*>{part.Get()});
  EXPECT_EQ(CollectSpatialsInScope(spatials, nullptr, nullptr, false, nullptr, false), QV_NOTHING);

  std::vector<CAudioSource*> sources;
  // The vector is not cleared between passes, since the call adds to what is there and has to skip
  // sources already listed.
  for (int pass = 0; pass < 2; ++pass)
    ASSERT_EQ(CollectAudioSourcesInScope(sources, root.Get(), nullptr, false, nullptr, false), QV_OK);
  EXPECT_EQ(sources, std::vector<CAudioSource*>{audio.Get()}) << "the second pass adds no repeat";
  EXPECT_EQ(CollectAudioSourcesInScope(sources, nullptr, nullptr, false, nullptr, false), QV_NOTHING);
}

TEST(ChannelCollections, TheClassAdaptersKeepOnlyTheirClass) {
  auto data = Make<CDataClipControl>();
  auto layers = Make<CRTSLayerControl>();
  auto clips = Make<CRTSClipControl>();
  EXPECT_EQ(AsDataClipControl(CPointer<CBase>(data.Get())).Get(), data.Get());
  EXPECT_EQ(AsDataClipControl(CPointer<CBase>(layers.Get())).Get(), nullptr);
  EXPECT_EQ(AsRtsLayerControl(CPointer<CBase>(layers.Get())).Get(), layers.Get());
  // The adapter tests the class and returns null for a mismatch instead of failing; a null pointer
  // also gives null.
  EXPECT_EQ(AsRtsLayerControl(CPointer<CBase>(clips.Get())).Get(), nullptr);
  EXPECT_EQ(AsRtsLayerControl(CPointer<CBase>()).Get(), nullptr);
}

}  // namespace
}  // namespace QV
