// Spring-state clips in the motion kit: a nested clip made sure of at a
// range start, the key control playing at a time, gathering and exploding
// looped spring clips, and range clearing of the spring, particle and
// audio-cue link kinds.
#include <gtest/gtest.h>

#include <vector>

#include "qv/character/ClipLinkData.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/Particles.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/SpringClips.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using Key = CSpringStateKeyControl::CSpringKey;

// A spring data with its "SpringChannel".
struct Springs {
  // The data owns the channel through its control chain. Functions that are given just the data
  // have to find the channel there, and data without one makes them answer QV_E_BAD_DATA.
  CPointer<CSpringData> Data{new CSpringData};
  CPointer<CSpringStateClipControl> Channel{new CSpringStateClipControl};
  Springs() {
    Channel->SetName(u"SpringChannel");
    EXPECT_EQ(Data->AddControl(Channel.Get()), QV_OK);
  }
};

// A nested spring clip whose key control holds the keys, keyed at its zero.
CPointer<CSpringStateClipControl> NestedClip(const std::vector<Key>& keys, const WString& name = WString()) {
  CPointer<CSpringStateClipControl> clip(new CSpringStateClipControl);
  clip->SetName(name);
  // Two levels are needed: the clip's own key selects a layer, and that layer, the key control,
  // holds the on and off keys.
  CPointer<CSpringStateKeyControl> control(new CSpringStateKeyControl);
  for (const Key& k : keys) EXPECT_EQ(control->SetKey(k), QV_OK);
  EXPECT_EQ(clip->AddClip(control.Get(), false), QV_OK);
  CClipKey inner;
  // The key control is the clip's sole layer, so its index is 0.
  inner.ClipID = 0;
  EXPECT_EQ(clip->SetClipKey(inner), QV_OK);
  return clip;
}

// Places a clip on the channel at the time.
CControl* Place(CClipBase<CClipKey>& channel, CControl* clip, QVTime time, float loops = 1.0f, QVTime length = -1) {
  EXPECT_EQ(channel.AddClip(clip, false), QV_OK);
  CClipKey k;
  k.Time = time;
  // The zero is set on purpose: the preparing test passes 300, so the value tells an untouched key
  // from one that was written again.
  k.TransitionRange = 0;
  k.LoopCount = loops;
  k.Length = length;
  // The clip just added is the last layer. The cast comes before the subtraction, so the sum is
  // done in signed numbers.
  k.ClipID = static_cast<std::int32_t>(channel.Layers.size()) - 1;
  EXPECT_EQ(channel.SetClipKey(k), QV_OK);
  // The caller gets its own pointer back, so a clip made in the argument list can still be linked
  // or compared later, when the channel is what keeps it alive.
  return clip;
}

std::vector<QVTime> Starts(const CClipBase<CClipKey>& channel) {
  std::vector<QVTime> out;
  for (const CClipKey& k : channel.Keys) out.push_back(k.Time);
  return out;
}

SClipRange RangeOf(QVTime start, QVTime end, const char16_t* name = nullptr) {
  SClipRange r;
  r.Start = start;
  r.End = end;
  r.Name = name;
  // The frame rate decides which times share a frame; at 60 the tests count 1200 and 1210 as one
  // frame and 1000 and 1200 as two.
  r.FrameRate = 60.0f;
  return r;
}

TEST(SpringClips, PreparingAClipReusesOrKeepsWhatStartsInTheFrame) {
  struct Case {
    const char* What;
    QVTime Existing;          // start of a clip already there (-1: none)
    const char16_t* ExistingName;
    bool Linked;
    QVTime Start;
    const char16_t* Name;
    bool Kept;                // the clip there stays untouched
    bool Reused;              // the clip there is emptied and keyed again
    std::size_t Clips;        // clips of the channel afterwards
  };
  // A clip is kept only when frame, name and the lack of a link all agree. A start of 1210 falls
  // in the frame of the clip at 1200, so with the same name nothing changes; another name or a
  // link on that clip makes it be emptied and used again.
  const Case cases[] = {
      {"an empty channel gets a new clip", -1, u"", false, 1200, u"Walk", false, false, 1},
      {"same frame, same name, unlinked: nothing changes", 1200, u"Walk", false, 1210, u"Walk", true, false, 1},
      {"a null name is the empty name", 1200, u"", false, 1200, nullptr, true, false, 1},
      {"same frame, other name: reused", 1200, u"Run", false, 1200, u"Walk", false, true, 1},
      {"same frame, same name but linked: reused", 1200, u"Walk", true, 1200, u"Walk", false, true, 1},
      {"an earlier frame: a new clip", 1000, u"Walk", false, 1200, u"Walk", false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Springs s;
    CPointer<CSpringStateClipControl> old;
    // With -1 nothing is placed and old stays null, so the comparison with the resulting clip
    // further down is false, as a new clip requires.
    if (c.Existing >= 0) {
      old = NestedClip({Key(0, true)}, c.ExistingName);
      Place(*s.Channel, old.Get(), c.Existing);
      if (c.Linked) {
        // The record has no partner in it; its mere presence on the clip is enough to make the
        // clip count as linked.
        CPointer<CClipLinkData> link(new CClipLinkData);
        ASSERT_EQ(old->AddCustomData(link.Get()), QV_OK);
      }
    }
    ASSERT_EQ(PrepareSpringStateClip(*s.Channel, RangeOf(c.Start, c.Start, c.Name), 300, true), QV_OK);
    ASSERT_EQ(s.Channel->Layers.size(), c.Clips);
    // The prepared clip is the last key in each row: where two clips exist, the new one at 1200
    // follows the old one at 1000.
    const CClipKey& last = s.Channel->Keys.back();
    auto* clip = ObjectCast<CSpringStateClipControl>(s.Channel->SourceOf(last));
    ASSERT_NE(clip, nullptr);
    if (c.Kept) {
      EXPECT_EQ(clip, old.Get());
      EXPECT_EQ(last.Time, c.Existing);
      EXPECT_EQ(last.TransitionRange, 0);
      // A kept clip still holds its first key and its transition of 0, so the checks for a fresh
      // clip below do not apply to it.
      continue;
    }
    EXPECT_EQ(clip == old.Get(), c.Reused);
    EXPECT_EQ(last.Time, c.Start);
    EXPECT_EQ(last.TransitionRange, 300);
    EXPECT_EQ(clip->NameRef(), c.Name != nullptr ? WString(c.Name) : WString());
    // A reused clip came with a key control that had one key. Exactly one layer with no keys shows
    // that the old control was replaced and not joined by a second one.
    ASSERT_EQ(clip->Layers.size(), 1u) << "one fresh key control";
    auto* keys = ObjectCast<CSpringStateKeyControl>(clip->Layers[0].Get());
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->GetKeys().empty());
    ASSERT_EQ(clip->Keys.size(), 1u);
    EXPECT_EQ(clip->Keys[0].Time, 0);
  }
}

TEST(SpringClips, TheKeyControlAtATimeIsFoundThroughTheChannel) {
  Springs s;
  EXPECT_EQ(PrepareSpringStateClipAtZero(s.Data.Get(), RangeOf(600, 600), true), QV_OK);
  ASSERT_EQ(s.Channel->Keys.size(), 1u);
  EXPECT_EQ(s.Channel->Keys[0].TransitionRange, 0) << "no transition range";
  // The speed is changed in the stored key itself, so the lookup below has to read it from there.
  s.Channel->Keys[0].Frequency = 2.0f;
  // The marker -1 cannot be mistaken for a result; the lookup is expected to replace it with 600.
  QVTime local = -1;
  CSpringStateKeyControl* keys = nullptr;
  ASSERT_EQ(GetSpringKeyControlAtTime(s.Data.Get(), 900, local, keys), QV_OK);
  auto* clip = ObjectCast<CSpringStateClipControl>(s.Channel->SourceOf(s.Channel->Keys[0]));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(keys, clip->Layers[0].Get());
  EXPECT_EQ(local, 600) << "(900 - 600) at double speed";
  // The single clip starts at 600, so at 100 no clip has begun and there is no key control to
  // return.
  EXPECT_EQ(GetSpringKeyControlAtTime(s.Data.Get(), 100, local, keys), QV_E_BAD_DATA) << "before the first clip";

  CPointer<CSpringData> bare(new CSpringData);
  EXPECT_EQ(PrepareSpringStateClipAtZero(bare.Get(), RangeOf(0, 0), true), QV_E_BAD_DATA);
  EXPECT_EQ(GetSpringKeyControlAtTime(bare.Get(), 0, local, keys), QV_E_BAD_DATA);
}

TEST(SpringClips, GatheringGivesTimesAndSignedRangesThroughNestedClips) {
  CPointer<CSpringStateKeyControl> direct(new CSpringStateKeyControl);
  ASSERT_EQ(direct->SetKey(Key(0, true, 6000)), QV_OK);
  ASSERT_EQ(direct->SetKey(Key(3000, false, 1200)), QV_OK);
  std::vector<QVTime> times;
  std::vector<std::int32_t> values;
  ASSERT_EQ(GatherSpringKeys(direct.Get(), times, values), QV_OK);
  EXPECT_EQ(times, (std::vector<QVTime>{0, 3000}));
  // The sign carries the switch: the on key with range 6000 gives 6000, the off key with range
  // 1200 gives -1200.
  EXPECT_EQ(values, (std::vector<std::int32_t>{6000, -1200}));

  CPointer<CSpringStateClipControl> outer(new CSpringStateClipControl);
  // The clip sits at 500 and runs at speed 2, so the key at 3000 comes out as 3000 / 2 = 1500,
  // with no 500 added. Ranges are not scaled: -1200 stays -1200.
  Place(*outer, NestedClip({Key(0, true, 6000), Key(3000, false, 1200)}).Get(), 500);
  outer->Keys[0].Frequency = 2.0f;
  times.clear();
  values.clear();
  ASSERT_EQ(GatherSpringKeys(outer.Get(), times, values), QV_OK);
  EXPECT_EQ(times, (std::vector<QVTime>{0, 1500})) << "scaled by the speed; the key's start is not added";
  EXPECT_EQ(values, (std::vector<std::int32_t>{6000, -1200}));

  // The vectors are emptied by hand, so the checks at the end show that neither null nor a control
  // of another class adds anything, though both are answered with QV_OK.
  times.clear();
  values.clear();
  CPointer<CDataClipControl> other(new CDataClipControl);
  EXPECT_EQ(GatherSpringKeys(nullptr, times, values), QV_OK);
  EXPECT_EQ(GatherSpringKeys(other.Get(), times, values), QV_OK);
  EXPECT_TRUE(times.empty());
  EXPECT_TRUE(values.empty());
}

// The switch of each single-key clip of the channel, in key order.
std::vector<bool> Switches(Springs& s) {
  std::vector<bool> out;
  for (const CClipKey& k : s.Channel->Keys) {
    QVTime local = 0;
    CSpringStateKeyControl* keys = nullptr;
    // Each clip is looked up at its own start time, which is why the local time must be 0.
    EXPECT_EQ(GetSpringKeyControlAtTime(s.Data.Get(), k.Time, local, keys), QV_OK);
    // The expectation above does not stop the function, so this return keeps the next lines from
    // using a null pointer.
    if (keys == nullptr) return out;
    EXPECT_EQ(keys->GetKeys().size(), 1u);
    EXPECT_EQ(local, 0);
    if (!keys->GetKeys().empty()) out.push_back(keys->GetKeys()[0].On);
  }
  return out;
}

TEST(SpringClips, ALoopedClipExplodesIntoOneClipPerKeyAndLoop) {
  struct Case {
    const char* What;
    std::vector<Key> Keys;
    std::vector<QVTime> Starts;
    std::vector<bool> On;
  };
  // Each clip is placed at 1200 with two loops of 6000, so the passes begin at 1200 and 7200. A
  // key at 3000 lands at 4200 and 10200, while one at 7000 lies past the 6000 of a pass and gives
  // no clip. With range 0 a signed range reads the same for on and off, so the last row makes sure
  // the switch itself survives.
  const Case cases[] = {
      {"two keys, two loops from 1200", {Key(0, true), Key(3000, false)}, {1200, 4200, 7200, 10200},
       {true, false, true, false}},
      {"a key beyond one pass is never placed", {Key(0, false), Key(7000, true)}, {1200, 7200}, {false, false}},
      {"a key of no range keeps its switch", {Key(0, true, 0)}, {1200, 7200}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Springs s;
    Place(*s.Channel, NestedClip(c.Keys).Get(), 1200, 2.0f, 6000);
    // The index is that of the clip key in the channel; the looped clip is the only one, so it is
    // 0 and the exploded clips take its place.
    ASSERT_EQ(ExplodeSpringClipKey(*s.Channel, 0, 60.0f), QV_OK);
    EXPECT_EQ(Starts(*s.Channel), c.Starts);
    EXPECT_EQ(Switches(s), c.On);
  }

  Springs s;
  Place(*s.Channel, NestedClip({Key(0, true)}).Get(), 1200, 2.0f, 6000);
  // The channel has one clip key, so index 1 is just past the end.
  EXPECT_EQ(ExplodeSpringClipKey(*s.Channel, 1, 60.0f), QV_E_RANGE);
  CPointer<CClipLinkData> link(new CClipLinkData);
  // The link record goes on the nested clip, not on the channel, because it is the clip being
  // exploded that must be free of links.
  ASSERT_EQ(s.Channel->Layers[0]->AddCustomData(link.Get()), QV_OK);
  EXPECT_EQ(ExplodeSpringClipKey(*s.Channel, 0, 60.0f), QV_E_BAD_DATA);
  EXPECT_EQ(Starts(*s.Channel), (std::vector<QVTime>{1200})) << "a linked clip stays as it is";
}

// A custom-morph channel with a clip at each time.
CPointer<CMorphWeightClipControl> MorphChannel(std::initializer_list<QVTime> times) {
  CPointer<CMorphWeightClipControl> channel(new CMorphWeightClipControl);
  // The temporary reference lasts until Place returns; from then on the channel's layer list keeps
  // the clip.
  for (QVTime t : times) Place(*channel, CPointer<CMorphWeightClipControl>(new CMorphWeightClipControl).Get(), t);
  return channel;
}

CPointer<CClipLinkData> LinkClip(CControl* clip, CBase* partner, std::int32_t kind) {
  CPointer<CClipLinkData> link(new CClipLinkData);
  // The kind describes the partner's channel, not the clip that carries the link: a spring clip
  // linked to a morph channel is given LCT_CUSTOM_MORPH.
  link->AddLink(partner, kind);
  EXPECT_EQ(clip->AddCustomData(link.Get()), QV_OK);
  return link;
}

TEST(SpringClips, SpringAndParticleClipsClearWithTheirLinkedPartners) {
  // Spring clips at 0, 1000 and 2000; the one at 1000 is linked to a
  // custom-morph channel.
  Springs s;
  CPointer<CMorphWeightClipControl> morph = MorphChannel({0, 1000});
  std::vector<CControl*> springClips;
  for (QVTime t : {0, 1000, 2000}) springClips.push_back(Place(*s.Channel, NestedClip({Key(0, true)}).Get(), t));
  // Index 1 is the clip at 1000, since the vector was filled in the order 0, 1000, 2000.
  LinkClip(springClips[1], morph.Get(), LCT_CUSTOM_MORPH);
  SClipLinks links;
  ASSERT_EQ(GatherClipLinksInRange(s.Data.Get(), LCT_SPRING_STATE, RangeOf(0, 2000), links), QV_OK);
  // All three clips lie in the range, but just the linked one reports its time.
  EXPECT_EQ(links.Times, (std::vector<QVTime>{1000}));
  ASSERT_EQ(ClearChannelClipsInRange(s.Data.Get(), LCT_SPRING_STATE, RangeOf(500, 1500)), QV_OK);
  EXPECT_EQ(Starts(*s.Channel), (std::vector<QVTime>{0, 2000}));
  EXPECT_EQ(s.Channel->Layers.size(), 2u) << "the unused clip goes";
  // The morph channel was never passed in; its clip at 1000 went because the link on the cleared
  // spring clip led to it, and its clip at 0 stays.
  EXPECT_EQ(Starts(*morph), (std::vector<QVTime>{0}));

  // A particle system's clip at 1000 is linked to the spring clip at 2000.
  CPointer<CNode> emitter(new CNode);
  emitter->CustomID = 0x05000100u;
  CPointer<CParticles> particles(new CParticles);
  emitter->AttachChild(particles.Get());
  CPointer<CDataClipControl> channel(new CDataClipControl);
  channel->SetName(u"ParticleChannel");
  ASSERT_EQ(particles->AddControl(channel.Get()), QV_OK);
  Place(*channel, CPointer<CDataClipControl>(new CDataClipControl).Get(), 0);
  // The link names the spring data and not one of its clips, so which spring clip goes is settled
  // by time when the particle clip is cleared.
  LinkClip(Place(*channel, CPointer<CDataClipControl>(new CDataClipControl).Get(), 1000), s.Data.Get(),
           LCT_SPRING_STATE);
  // The partner is cleared in the frame where the linked clip starts: the
  // spring clip at 2000 stays, the one placed at 1000 goes.
  Place(*s.Channel, NestedClip({Key(0, false)}).Get(), 1000);
  // The set receives the partner objects reached by the clear; here that is the spring data alone.
  std::set<CBase*> baked;
  ASSERT_EQ(ClearChannelClipsInRange(emitter.Get(), LCT_PARTICLE, RangeOf(500, 1500), &baked), QV_OK);
  EXPECT_EQ(Starts(*channel), (std::vector<QVTime>{0}));
  EXPECT_EQ(Starts(*s.Channel), (std::vector<QVTime>{0, 2000}));
  EXPECT_EQ(baked, (std::set<CBase*>{s.Data.Get()}));

  // Missing channels.
  CPointer<CSpringData> bare(new CSpringData);
  EXPECT_EQ(ClearObjectClipsInRange(bare.Get(), LCT_SPRING_STATE, RangeOf(0, 0)), QV_E_BAD_DATA);
  EXPECT_EQ(GatherClipLinksInRange(bare.Get(), LCT_SPRING_STATE, RangeOf(0, 0), links), QV_E_BAD_DATA);
  CPointer<CParticles> silent(new CParticles);
  // The emitter now has two particle systems, and the first still has its channel. One system
  // without a channel is enough for both calls to answer with an error.
  emitter->AttachChild(silent.Get());
  EXPECT_EQ(ClearObjectClipsInRange(emitter.Get(), LCT_PARTICLE, RangeOf(0, 0)), QV_E_CONTROL_MISSING);
  EXPECT_EQ(GatherClipLinksInRange(emitter.Get(), LCT_PARTICLE, RangeOf(0, 0), links), QV_E_CONTROL_MISSING);
}

}  // namespace
}  // namespace QV
