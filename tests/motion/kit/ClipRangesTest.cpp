// The clip range services: the range test by frames (inclusive and
// exclusive, with and without transition ranges), removing the clips in a
// range while static sources stay, the nested morph-weight clip at a range
// start, the link and material key clips, the clip links of a range, the
// default layer data and the clip colour checks.
#include <gtest/gtest.h>

#include "qv/character/AnimationLayerData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/LinkControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/materials/MaterialControls.h"
#include "qv/motion/ClipColours.h"
#include "qv/motion/ClipRanges.h"
#include "qv/motion/MotionClips.h"

namespace QV {
namespace {

// The default transition of 1200 ticks is 12 frames at 60 a second. Tests that want a key to count
// by its time alone pass 0.
CClipKey KeyAt(QVTime time, std::int32_t clip, QVTime transition = 1200) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  k.TransitionRange = transition;
  return k;
}

TEST(ClipRanges, TheRangeTestComparesFrames) {
  struct Case {
    const char* Name;
    // With transitions counted, a key at 4000 with a transition of 1200 begins at 2800, frame 28,
    // which is not past the end frame 30. A key at 4200 begins at 3000, in frame 30 itself, which
    // an exclusive range leaves out.
    QVTime Start, End, Key, Transition;
    std::uint32_t Flags;
    // UseTransition is passed on to the range test and In is the answer for a key with a
    // transition range. In a range within one frame the transition does not help: the key at 2000
    // would begin at 800, ahead of frame 10, and is still out.
    bool UseTransition, In;
  };
  // 60 frames a second: 100 ticks a frame.
  const Case cases[] = {
      {"start frame, inclusive", 1000, 3000, 1050, 0, 0, true, true},
      {"start frame, exclusive", 1000, 3000, 1050, 0, kClipRangeExclusive, true, false},
      {"inside, exclusive", 1000, 3000, 2000, 0, kClipRangeExclusive, true, true},
      {"before the start", 1000, 3000, 999, 0, 0, true, false},
      {"end frame, inclusive", 1000, 3000, 3099, 0, 0, true, true},
      {"after the end", 1000, 3000, 3100, 0, 0, true, false},
      // A key whose transition begins by the end frame is in the range
      // when transitions count.
      {"transition reaches back into the range", 1000, 3000, 4000, 1200, 0, true, true},
      {"transition not asked for", 1000, 3000, 4000, 1200, 0, false, false},
      {"a clip counting from its own start", 1000, 3000, 4000, 1200, kClipRangeFromOwnStart, true, false},
      {"a range within one frame", 1000, 1050, 1000, 1200, 0, true, true},
      {"a range within one frame, later key", 1000, 1050, 2000, 1200, 0, true, false},
      {"transition ending in the end frame, exclusive", 1000, 3000, 4200, 1200, kClipRangeExclusive, true, false},
  };
  for (const Case& c : cases) {
    SClipRange range;
    range.Start = c.Start;
    range.End = c.End;
    range.Flags = c.Flags;
    range.FrameRate = 60.0f;
    EXPECT_EQ(ClipKeyInRange(KeyAt(c.Key, 0, c.Transition), range, c.UseTransition), c.In) << c.Name;
    CMotionClipKey motion;
    motion.Time = c.Key;
    // Integer division turns ticks into frames, so 3099 is frame 30 and in, while 3100 is frame 31
    // and out. The answer is worked out here because In allows for transitions, which motion keys
    // lack: the row with the key at 4000 is in for a clip key and out for a motion key.
    const QVTime e = c.Start / 100, f = c.End / 100, t = c.Key / 100;
    const bool in = (c.Flags & kClipRangeExclusive) ? t > e && t < f : t >= e && t <= f;
    EXPECT_EQ(ClipKeyInRange(motion, range, c.UseTransition), in) << c.Name << ": motion keys have no transition range";
  }
  // Ranges further down that set no FrameRate depend on this default as well.
  SClipRange zero;
  EXPECT_TRUE(ClipKeyInRange(KeyAt(50, 0, 0), zero, true)) << "a rate of 0 means 60: tick 50 is frame 0";
}

TEST(ClipRanges, RemovingKeepsStaticSourcesAndRenumbers) {
  CPointer<CRTSClipControl> channel(new CRTSClipControl);
  channel->SetName(u"LinkChannel");
  // These pointers keep the removed clips alive, so the addresses compared below cannot be reused
  // by another object.
  std::vector<CPointer<CLinkControl>> clips;
  for (int i = 0; i < 3; ++i) {
    clips.emplace_back(new CLinkControl);
    // Only the second clip, index 1, is static.
    ASSERT_EQ(channel->AddClip(clips.back().Get(), i == 1), QV_OK);
  }
  ASSERT_EQ(channel->SetClipKey(KeyAt(0, 0, 0)), QV_OK);
  ASSERT_EQ(channel->SetClipKey(KeyAt(1000, 1, 0)), QV_OK);
  ASSERT_EQ(channel->SetClipKey(KeyAt(2000, 2, 0)), QV_OK);
  // Clip 0 is used by two keys, at 0 and 3000. Both lie outside the first range, so the clip must
  // stay.
  ASSERT_EQ(channel->SetClipKey(KeyAt(3000, 0, 0)), QV_OK);
  // Cleared after the setup, so that the check below sees the change made by the removal alone.
  channel->SetModified(false);
  SClipRange range;
  range.Start = 500;
  range.End = 2500;
  // Keys at 1000 and 2000 go. The first belonged to the static clip, which stays without a key;
  // the second was the only key of clip 2, which goes with it.
  ASSERT_EQ(RemoveRtsClipsInRange(*channel, range), QV_OK);
  EXPECT_TRUE(channel->IsModified());
  ASSERT_EQ(channel->Keys.size(), 2u);
  EXPECT_EQ(channel->Keys[0].Time, 0);
  EXPECT_EQ(channel->Keys[1].Time, 3000);
  ASSERT_EQ(channel->Layers.size(), 2u) << "the static source stays without keys, the third goes";
  EXPECT_EQ(channel->Layers[0].Get(), clips[0].Get());
  EXPECT_EQ(channel->Layers[1].Get(), clips[1].Get());

  range.Start = 0;
  // Far enough to take both remaining keys. Clip 0 loses its last key and is removed, so the
  // static clip moves from index 1 to index 0.
  range.End = 90000;
  ASSERT_EQ(RemoveRtsClipsInRange(*channel, range), QV_OK);
  EXPECT_TRUE(channel->Keys.empty());
  ASSERT_EQ(channel->Layers.size(), 1u) << "only the static source is left";
  EXPECT_EQ(channel->Layers[0].Get(), clips[1].Get());

  CPointer<CMotionClipControl> motion(new CMotionClipControl);
  CPointer<CRTSLayerControl> source(new CRTSLayerControl);
  // Not static, so this source has to disappear together with its only key.
  ASSERT_EQ(motion->AddClip(source.Get(), false), QV_OK);
  CMotionClipKey k;
  k.ClipID = 0;
  k.Time = 600;
  ASSERT_EQ(motion->SetMotionClipKey(k), QV_OK);
  range.Start = 0;
  // 500 is frame 5 and the key at 600 is frame 6, so nothing is removed until the end moves to
  // 600, whose frame is included.
  range.End = 500;
  ASSERT_EQ(RemoveMotionClipsInRange(*motion, range), QV_OK);
  EXPECT_EQ(motion->Keys.size(), 1u) << "outside the range";
  range.End = 600;
  ASSERT_EQ(RemoveMotionClipsInRange(*motion, range), QV_OK);
  EXPECT_TRUE(motion->Keys.empty());
  EXPECT_TRUE(motion->Layers.empty());
}

TEST(ClipRanges, NestedMorphWeightClipAtTheRangeStart) {
  CPointer<CMorphWeightClipControl> channel(new CMorphWeightClipControl);
  SClipRange range;
  range.Start = 1200;
  range.End = 1200;
  range.Name = u"Smile";
  range.TransitionType = 0;
  // The third argument becomes the transition range of the key. The last one asks for a first
  // morph-weight key inside the new clip; the later calls pass false and get a clip without
  // layers.
  ASSERT_EQ(PrepareMorphWeightClip(*channel, range, 300, true), QV_OK);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 1200);
  EXPECT_EQ(channel->Keys[0].TransitionRange, 300);
  EXPECT_EQ(channel->Keys[0].TransitionType, 0);
  // The channel owns this clip. The pointer is used again after later calls, which works because
  // the same object is emptied and reused, not replaced.
  auto* clip = ObjectCast<CMorphWeightClipControl>(channel->SourceOf(channel->Keys[0]));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->NameRef(), u"Smile");
  ASSERT_EQ(clip->Layers.size(), 1u);
  EXPECT_NE(ObjectCast<CMorphWeightKeyControl>(clip->Layers[0].Get()), nullptr) << "keyed at its time zero";
  EXPECT_EQ(clip->Keys.size(), 1u);

  // The same name in the same frame: nothing changes.
  range.Start = 1250;
  ASSERT_EQ(PrepareMorphWeightClip(*channel, range, 0, true), QV_OK);
  EXPECT_EQ(channel->Keys[0].TransitionRange, 300);
  EXPECT_EQ(clip->Layers.size(), 1u);

  // Another name at that time: the clip is emptied and reused, its key
  // replaced.
  range.Start = 1200;
  range.Name = u"Frown";
  // The new key takes the transition of 0 in place of 300, and with false as the last argument the
  // emptied clip gets no key of its own.
  ASSERT_EQ(PrepareMorphWeightClip(*channel, range, 0, false), QV_OK);
  ASSERT_EQ(channel->Layers.size(), 1u);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].TransitionRange, 0);
  EXPECT_EQ(clip->NameRef(), u"Frown");
  EXPECT_TRUE(clip->Layers.empty());
  EXPECT_TRUE(clip->Keys.empty());

  // Another frame: a second clip.
  range.Start = 6000;
  ASSERT_EQ(PrepareMorphWeightClip(*channel, range, 0, false), QV_OK);
  EXPECT_EQ(channel->Layers.size(), 2u);
  EXPECT_EQ(channel->Keys.size(), 2u);
}

TEST(ClipRanges, LinkClipLayerDataAndClipColours) {
  CPointer<CRTSClipControl> channel(new CRTSClipControl);
  SClipRange range;
  range.Start = 3000;
  range.Name = u"Grab";
  // The link clip takes its transition from the range, where PrepareMorphWeightClip gets it as an
  // argument.
  range.TransitionRange = 400;
  ASSERT_EQ(AppendLinkClip(*channel, range), QV_OK);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 3000) << "a channel that drives no object keeps the start";
  EXPECT_EQ(channel->Keys[0].TransitionRange, 400);
  ASSERT_NE(ObjectCast<CLinkControl>(channel->SourceOf(channel->Keys[0])), nullptr);
  EXPECT_EQ(channel->SourceOf(channel->Keys[0])->NameRef(), u"Grab");

  CPointer<CRTSLayerControl> source(new CRTSLayerControl);
  ASSERT_EQ(EnsureAnimationLayerControlData(source.Get()), QV_OK);
  // The first call created the data, so the second finds it and has nothing to do. QV_NOTHING
  // tells the two apart without being an error.
  EXPECT_EQ(EnsureAnimationLayerControlData(source.Get()), QV_NOTHING);
  const CAnimationLayerControlData* data = FindAnimationLayerControlData(source.Get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetBaseMotionInfo().Name, u"Base Motion");
  EXPECT_FALSE(data->GetBaseMotionInfo().Active);
  EXPECT_TRUE(data->GetBaseMotionInfo().Editable);
  ASSERT_EQ(data->GetLayers().size(), 1u);
  EXPECT_EQ(data->GetLayers()[0].Name, u"Base Layer");
  EXPECT_TRUE(data->GetLayers()[0].Active);
  // Computed in float, as the comparison below is exact.
  const float g = 190.0f / 255.0f;
  EXPECT_EQ(data->GetLayers()[0].Color.G, g);

  CPointer<CMotionClipControl> motion(new CMotionClipControl);
  ASSERT_EQ(motion->AddClip(source.Get(), false), QV_OK);
  CMotionClipKey k;
  // The same key is set on both motion channels. Its ClipID 0 fits each, as each has a single
  // source.
  k.ClipID = 0;
  ASSERT_EQ(motion->SetMotionClipKey(k), QV_OK);
  EXPECT_EQ(AssignClipColor(*motion, 0), QV_OK);
  EXPECT_EQ(AssignClipColor(*motion, 90000), QV_OK) << "no clip plays there";
  CPointer<CMotionClipControl> other(new CMotionClipControl);
  CPointer<CLinkControl> plain(new CLinkControl);
  // AddClip accepts a link control as a source; it is the colour assignment that refuses it.
  ASSERT_EQ(other->AddClip(plain.Get(), false), QV_OK);
  ASSERT_EQ(other->SetMotionClipKey(k), QV_OK);
  EXPECT_EQ(AssignClipColor(*other, 0), QV_E_INVALID_ARG) << "a source of another class";
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

TEST(ClipRanges, ClipLinksOfTheClipsInARange) {
  CPointer<CRTSClipControl> channel(new CRTSClipControl);
  std::vector<CPointer<CLinkControl>> clips;
  std::vector<CPointer<CClipLinkData>> links;
  // Clips start at 0, 1000, 2000 and 3000. The first is in the range but has no record, and the
  // last starts in frame 30, after the end frame 25, so only clips 1 and 2 are reported.
  for (int i = 0; i < 4; ++i) {
    clips.emplace_back(new CLinkControl);
    ASSERT_EQ(channel->AddClip(clips.back().Get(), false), QV_OK);
    ASSERT_EQ(channel->SetClipKey(KeyAt(i * 1000, i, 0)), QV_OK);
    // A record is made for the first clip too, though never attached, so that clips[i] and
    // links[i] keep matching.
    links.emplace_back(new CClipLinkData);
    if (i > 0) {
      ASSERT_EQ(clips.back()->AddCustomData(links.back().Get()), QV_OK);
    }
  }
  SClipRange range;
  range.Start = 0;
  range.End = 2500;
  range.FrameRate = 60.0f;
  SClipLinks found;
  ASSERT_EQ(CollectRtsClipLinks(*channel, range, true, found), QV_OK);
  EXPECT_EQ(found.Times, std::vector<QVTime>({2000, 1000})) << "last key first; an unlinked clip is passed over";
  // Times, Objects and Links are filled side by side: entry 0 of each describes the clip at 2000.
  EXPECT_EQ(found.Objects, std::vector<CBase*>({clips[2].Get(), clips[1].Get()}));
  EXPECT_EQ(found.Links, std::vector<CClipLinkData*>({links[2].Get(), links[1].Get()}));

  // A linked clip at the range start is not left as it is.
  CPointer<CMorphWeightClipControl> morph(new CMorphWeightClipControl);
  range.Start = range.End = 1200;
  range.Name = u"Smile";
  // Made with an inner key, so the clip has a layer to lose in the second call.
  ASSERT_EQ(PrepareMorphWeightClip(*morph, range, 0, true), QV_OK);
  auto* clip = ObjectCast<CMorphWeightClipControl>(morph->SourceOf(morph->Keys[0]));
  CPointer<CClipLinkData> link(new CClipLinkData);
  ASSERT_EQ(clip->AddCustomData(link.Get()), QV_OK);
  // Same name and same frame, which would leave an unlinked clip untouched. The attached record is
  // what makes the call empty it.
  ASSERT_EQ(PrepareMorphWeightClip(*morph, range, 0, false), QV_OK);
  EXPECT_TRUE(clip->Layers.empty()) << "emptied and reused";
  EXPECT_EQ(morph->Layers.size(), 1u);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// Appends a material key clip at 100, then two more clips at 1000 and 2000,
// and clears 500 to 2500: the first clip stays.
template <class Channel, class Keys>
void AppendThenRemove(Result (*append)(Channel&, const SClipRange&), Result (*remove)(Channel&, const SClipRange&)) {
  // Keys is the class of clip that the channel class should receive from append. An ASSERT that
  // fails here leaves only this helper, not the test that called it.
  CPointer<Channel> channel(new Channel);
  SClipRange range;
  range.Start = 100;
  range.Name = u"Glow";
  ASSERT_EQ(append(*channel, range), QV_OK);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 100) << "a channel that drives no object keeps the start";
  // Kept to show at the end that the surviving clip is the same object.
  auto* made = ObjectCast<Keys>(channel->SourceOf(channel->Keys[0]));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->NameRef(), u"Glow");
  for (QVTime t : {1000, 2000}) {
    CPointer<Keys> more(new Keys);
    ASSERT_EQ(channel->AddClip(more.Get(), false), QV_OK);
    // The new clip is the last layer, so the ids are 1 and 2 after the appended clip 0.
    ASSERT_EQ(channel->SetClipKey(KeyAt(t, static_cast<std::int32_t>(channel->Layers.size()) - 1, 0)), QV_OK);
  }
  // Frames 5 to 25 take in the clips at 1000 and 2000, while the appended one at 100 is frame 1.
  range.Start = 500;
  range.End = 2500;
  ASSERT_EQ(remove(*channel, range), QV_OK);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Layers.size(), 1u);
  EXPECT_EQ(channel->SourceOf(channel->Keys[0]), made);
}

TEST(ClipRanges, MaterialKeyClipsAreAppendedAndRemoved) {
  {
    // The block ends the trace, so a failure in the texture run is not also labelled as light.
    SCOPED_TRACE("light");
    // The channel type is spelled out, which fixes the signature and so picks the matching
    // RemoveMaterialClipsInRange; the texture run passes the same name.
    AppendThenRemove<CMaterialLightClipControl, CMaterialLightControl>(&AppendMaterialLightClip,
                                                                       &RemoveMaterialClipsInRange);
  }
  {
    SCOPED_TRACE("texture");
    AppendThenRemove<CMaterialTextureClipControl, CMaterialTextureControl>(&AppendMaterialTextureClip,
                                                                           &RemoveMaterialClipsInRange);
  }
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// Three clips in a row; the palette of the test is emptied again on exit.
struct ColouredClips {
  CPointer<CMotionClipControl> Channel{new CMotionClipControl};
  std::vector<CPointer<CRTSLayerControl>> Sources;
  ColouredClips() {
    // Each clip lasts 1200 ticks and ends where the next begins, so tick 1300 falls in the middle
    // clip with a neighbour on either side.
    for (QVTime t : {0, 1200, 2400}) {
      CPointer<CRTSLayerControl> source(new CRTSLayerControl);
      EXPECT_EQ(EnsureAnimationLayerControlData(source.Get()), QV_OK);
      EXPECT_EQ(Channel->AddClip(source.Get(), false), QV_OK);
      CMotionClipKey k;
      k.Time = t;
      k.Length = 1200;
      // Read before the push_back below, so the count equals the index of the clip just added.
      k.ClipID = static_cast<std::int32_t>(Sources.size());
      EXPECT_EQ(Channel->SetMotionClipKey(k), QV_OK);
      Sources.push_back(source);
    }
  }
  // The palette is shared state outside this struct. Left filled, it would change the colours
  // picked in other tests.
  ~ColouredClips() { ClipColourPalette().clear(); }
  // Dereferences without a check: the constructor gave each source its data. The index must be
  // below 3.
  CAnimationLayerControlData& Data(std::size_t i) { return *FindAnimationLayerControlData(Sources[i].Get()); }
};

// The three slots are fill, font and selected fill. They differ in green and blue, so a mix-up of
// slots shows, and r tells the entries apart.
ClipColourEntry Entry(float r) { return {ClipColour{r, 0, 0, 1}, ClipColour{r, 1, 0, 1}, ClipColour{r, 0, 1, 1}}; }

TEST(ClipColours, AClipAvoidsTheFillColoursOfItsNeighbours) {
  ColouredClips clips;
  // A copy, so it holds the old colour whatever the assignment does to the data.
  const ClipColour before = clips.Data(1).GetClipFillColor();
  EXPECT_EQ(AssignClipColor(*clips.Channel, 1300), QV_OK);
  EXPECT_EQ(clips.Data(1).GetClipFillColor(), before) << "an empty palette changes nothing";
  EXPECT_EQ(PickClipColours(&clips.Data(1), {}), QV_NOTHING);

  ClipColourPalette() = {Entry(0.1f), Entry(0.2f), Entry(0.3f)};
  // The neighbours take the first and third entries, which leaves the second as the only free one.
  // SetClipColors is given slot 2 before slot 1.
  clips.Data(0).SetClipColors(Entry(0.1f)[0], Entry(0.1f)[2], Entry(0.1f)[1]);
  clips.Data(2).SetClipColors(Entry(0.3f)[0], Entry(0.3f)[2], Entry(0.3f)[1]);
  // Repeated so that a choice that varies between calls would be caught. From the second round on,
  // the middle clip already wears the expected colour, so its own fill must not count as taken.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(AssignClipColor(*clips.Channel, 1300), QV_OK);
    const CAnimationLayerControlData& middle = clips.Data(1);
    ASSERT_EQ(middle.GetClipFillColor(), Entry(0.2f)[0]) << "the one entry its neighbours do not wear";
    EXPECT_EQ(middle.GetClipFontColor(), Entry(0.2f)[1]);
    EXPECT_EQ(middle.GetClipSelectedFillColor(), Entry(0.2f)[2]);
  }
  // With every fill colour in use some entry is still taken.
  ClipColourSet all;
  // Only slot 0 goes into the set, as entries are ruled out by their fill colour.
  for (const ClipColourEntry& e : ClipColourPalette()) ASSERT_EQ(InsertColourKey(all, e[0]), QV_OK);
  // A duplicate is accepted with QV_OK and does not grow the set.
  ASSERT_EQ(InsertColourKey(all, Entry(0.1f)[0]), QV_OK);
  EXPECT_EQ(all.size(), 3u) << "a colour already there stays once";
  EXPECT_EQ(PickClipColours(&clips.Data(0), all), QV_OK);
}

}  // namespace
}  // namespace QV
