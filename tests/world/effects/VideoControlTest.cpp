// The video control and the video track control: play-state steps and
// volume blends, the clip in force on a track with its frame mode and loop
// flag, the stored keys of every version and the older records.
#include <gtest/gtest.h>

#include "../../engine/control/ControlTestSupport.h"
#include "EffectsFixtures.h"
#include "qv/effects/Video.h"
#include "qv/effects/VideoControls.h"

namespace QV {
namespace {

using namespace effects_test;
using control_test::MemStream;
using StateKey = CVideoControl::CVideoStateKey;
using VolumeKey = CVideoControl::CVideoVolumeKey;
using ClipKey = CVideoTrackControl::CVideoClipKey;
using TrackVolumeKey = CVideoTrackControl::CTrackVolumeKey;

StateKey State(QVTime t, std::int32_t s) {
  StateKey k;
  k.Time = t;
  k.PlayState = s;
  return k;
}

VolumeKey Volume(QVTime t, float v, std::int32_t type = TT_LINEAR) {
  VolumeKey k;
  k.Time = t;
  k.Volume = v;
  k.TransitionType = type;
  return k;
}

ClipKey Clip(QVTime t, std::int32_t video, std::uint32_t loops = 1) {
  ClipKey k;
  k.Time = t;
  k.VideoID = video;
  k.LoopCount = loops;
  return k;
}

// The stored time part of a key (version 1.01) and the transition part (1.00).
B TimePart(QVTime t) {
  B b;
  b.U32(1).U32(1).I32(t);
  return b;
}

B TransitionPart(QVTime t, std::int32_t type) {
  B b = TimePart(t);
  b.U32(1).U32(0).I32(type).F32(50.0f);
  return b;
}

struct VideoWithControl {
  VideoWithControl() { EXPECT_EQ(video->AddControl(control.Get()), QV_OK); }
  CPointer<CVideo> video{new CVideo};
  CPointer<CVideoControl> control{new CVideoControl};
};

TEST(VideoControl, StatesAndVolumeOverTime) {
  VideoWithControl v;
  v.control->StateKeys = {State(0, CVideo::PS_Playing), State(6000, CVideo::PS_Paused)};
  v.control->VolumeKeys = {Volume(0, 0.0f), Volume(6000, 1.0f)};
  const struct {
    QVTime t;
    std::int32_t state;
    float volume;
  } cases[] = {{-500, CVideo::PS_Playing, 0.0f}, {3000, CVideo::PS_Playing, 0.5f}, {5999, CVideo::PS_Playing, 5999.0f / 6000},
               {6000, CVideo::PS_Paused, 1.0f},  {9000, CVideo::PS_Paused, 1.0f},  {0, CVideo::PS_Playing, 0.0f}};
  for (const auto& c : cases) {
    ASSERT_EQ(v.control->EvaluateData(c.t), QV_OK) << c.t;
    EXPECT_EQ(v.video->PlayState, c.state) << c.t;
    EXPECT_NEAR(v.video->Volume, c.volume, 1e-6f) << c.t;
  }
  // A step transition holds the lower volume until the upper key.
  v.control->VolumeKeys[1].TransitionType = TT_STEP;
  ASSERT_EQ(v.control->EvaluateData(3000), QV_OK);
  EXPECT_EQ(v.video->Volume, 0.0f);
  ASSERT_EQ(v.control->EvaluateData(6000), QV_OK);
  EXPECT_EQ(v.video->Volume, 1.0f);
  // The first state key rules before its time.
  v.control->StateKeys = {State(1000, CVideo::PS_Playing)};
  v.video->PlayState = CVideo::PS_Stopped;
  ASSERT_EQ(v.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(v.video->PlayState, CVideo::PS_Playing);
  EXPECT_EQ(v.control->GetLastKeyTime(), 6000);
}

TEST(VideoControl, WhatItLeavesAlone) {
  VideoWithControl v;
  // Volume keys only: the play state stays, the video is still written.
  v.control->VolumeKeys = {Volume(0, 0.25f)};
  v.video->PlayState = CVideo::PS_Paused;
  v.video->SetModified(false);
  ASSERT_EQ(v.control->EvaluateData(100), QV_OK);
  EXPECT_EQ(v.video->PlayState, CVideo::PS_Paused);
  EXPECT_EQ(v.video->Volume, 0.25f);
  EXPECT_TRUE(v.video->IsModified());
  // No keys, or inactive: answer 1 and nothing changes.
  v.control->VolumeKeys.clear();
  v.video->Volume = 0.9f;
  EXPECT_EQ(v.control->EvaluateData(100), QV_NOTHING);
  v.control->VolumeKeys = {Volume(0, 0.25f)};
  v.control->Active = false;
  EXPECT_EQ(v.control->EvaluateData(100), QV_NOTHING);
  EXPECT_EQ(v.video->Volume, 0.9f);
  // Without a video: refused.
  CVideoControl loose;
  loose.StateKeys = {State(0, CVideo::PS_Paused)};
  EXPECT_EQ(loose.EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(VideoControl, StoredKeysCopiesAndOlderRecords) {
  Creators();
  CPointer<CVideoControl> c(new CVideoControl);
  c->StateKeys = {State(0, CVideo::PS_Playing), State(600, CVideo::PS_Stopped)};
  c->VolumeKeys = {Volume(0, 0.5f, TT_EASE_IN)};
  // Each state key takes the time key's bytes and 12, each volume key the
  // transition key's and 12; saved and loaded back they are the same.
  CVideoControl empty;
  EXPECT_EQ(c->GetDiskSize(), empty.GetDiskSize() + 2 * (12 + 12) + (28 + 12));
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(c.Get())), QV_OK);
  CPointer<CVideoControl> back(ObjectCast<CVideoControl>(s.GetRootNode(0)));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsSameAs(c.Get()));
  back->VolumeKeys[0].Volume += 0.01f;
  EXPECT_FALSE(back->IsSameAs(c.Get()));
  EXPECT_FALSE(c->IsSameAs(nullptr));
  // A key newer than its class is refused.
  B newer = TimePart(0);
  newer.U32(1).U32(1).I32(0);
  MemStream n(306, newer.v);
  StateKey k;
  EXPECT_EQ(k.Load(n.Stream), QV_E_TOO_NEW);
  // Copies and clones take the keys.
  CPointer<CVideoControl> target(new CVideoControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_TRUE(target->IsSameAs(c.Get()));
  CPointer<CVideoTrackControl> other(new CVideoTrackControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_TRUE(c->IsSameAs(ObjectCast<CControl>(clone.Get())));

  // Class versions 1.00 and 1.01 keep millisecond times and values apart;
  // a value without a time is read and dropped.
  for (std::uint32_t minor : {0u, 1u}) {
    B rec = control_test::OlderDataControlParts();
    rec.U32(1).U32(minor);
    rec.Append(control_test::Floats({0.0f, 1000.0f}));
    rec.Append(control_test::Ints({CVideo::PS_Paused, CVideo::PS_Playing, CVideo::PS_Stopped}));
    if (minor == 1) {
      rec.Append(control_test::Floats({500.0f}));
      rec.U32(2).F32(0.75f).I32(TT_STEP).F32(0.1f).I32(TT_LINEAR);
    }
    CPointer<CVideoControl> old;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, old), QV_OK) << minor;
    ASSERT_EQ(old->StateKeys.size(), 2u);
    EXPECT_EQ(old->StateKeys[0].PlayState, CVideo::PS_Paused);
    EXPECT_EQ(old->StateKeys[1].Time, 6000);
    EXPECT_EQ(old->StateKeys[1].PlayState, CVideo::PS_Playing);
    ASSERT_EQ(old->VolumeKeys.size(), minor == 1 ? 1u : 0u);
    if (minor == 1) {
      EXPECT_EQ(old->VolumeKeys[0].Time, 3000);
      EXPECT_EQ(old->VolumeKeys[0].Volume, 0.75f);
      EXPECT_EQ(old->VolumeKeys[0].TransitionType, TT_STEP);
    }
  }
}

struct TrackWithControl {
  TrackWithControl(std::initializer_list<QVTime> lengths) {
    for (QVTime length : lengths) {
      CPointer<CVideo> v(new CVideo);
      v->Length = length;
      EXPECT_EQ(track->AddVideo(v.Get()), QV_OK);
    }
    EXPECT_EQ(track->AddControl(control.Get()), QV_OK);
  }
  CPointer<CVideoTrack> track{new CVideoTrack};
  CPointer<CVideoTrackControl> control{new CVideoTrackControl};
};

struct Playback {
  QVTime time;
  QVTime start;
  std::int32_t index;
  std::int32_t frame;
  bool loop;
};

void ExpectTimeline(TrackWithControl& s, std::initializer_list<Playback> rows, const char* what) {
  for (const Playback& p : rows) {
    ASSERT_EQ(s.control->EvaluateData(p.time), QV_OK) << what << " at " << p.time;
    EXPECT_EQ(s.track->StartTime, p.start) << what << " at " << p.time;
    EXPECT_EQ(s.track->PlayIndex, p.index) << what << " at " << p.time;
    EXPECT_EQ(s.track->PlayFrame, p.frame) << what << " at " << p.time;
    EXPECT_EQ(s.track->Loop, p.loop) << what << " at " << p.time;
  }
}

constexpr std::int32_t kFirst = CVideoTrack::PF_FirstFrame;
constexpr std::int32_t kUpdate = CVideoTrack::PF_UpdateFrame;
constexpr std::int32_t kLast = CVideoTrack::PF_LastFrame;

TEST(VideoTrackControl, ClipInForce) {
  {
    // One clip of two loops of a 3000-tick video, from 6000 to 12000.
    TrackWithControl s({3000});
    s.control->ClipKeys = {Clip(6000, 0, 2)};
    ExpectTimeline(s,
                   {{0, 6000, 0, kFirst, false},
                    {6000, 6000, 0, kUpdate, true},
                    {9000, 6000, 0, kUpdate, true},
                    {12000, 6000, 0, kUpdate, false},
                    {12001, 6000, 0, kLast, false}},
                   "looping clip");
  }
  {
    // Two clips with a gap: the next clip's first frame shows in the gap.
    // Before the first key the track shows video 0, whatever that key names.
    TrackWithControl s({3000, 5000});
    s.control->ClipKeys = {Clip(1000, 1), Clip(10000, 0)};
    ExpectTimeline(s,
                   {{500, 1000, 0, kFirst, false},
                    {1000, 1000, 1, kUpdate, false},
                    {5999, 1000, 1, kUpdate, false},
                    {6001, 10000, 0, kFirst, false},
                    {10000, 10000, 0, kUpdate, false},
                    {13001, 10000, 0, kLast, false},
                    {2000, 1000, 1, kUpdate, false}},
                   "two clips");
  }
  {
    // A lost video lasts nothing; a clip naming no video lasts nothing.
    TrackWithControl s({3000, 3000});
    s.track->GetVideo(0)->LostVideo = true;
    s.control->ClipKeys = {Clip(0, 0), Clip(5000, 7, 3), Clip(9000, 1)};
    ExpectTimeline(s, {{1, 5000, 7, kFirst, false}, {5001, 9000, 1, kFirst, false}, {12001, 9000, 1, kLast, false}},
                   "empty clips");
  }
  {
    // Clip ends past the range of a time are held there.
    TrackWithControl s({0x40000000});
    s.control->ClipKeys = {Clip(0, 0, 0xFFFFFFFFu)};
    ExpectTimeline(s, {{0x3FFFFFFE, 0, 0, kUpdate, true}, {0x40000000, 0, 0, kLast, false}}, "saturated end");
  }
  {
    // No clips: nothing plays.
    TrackWithControl s({3000});
    ExpectTimeline(s, {{100, 0, -1, kFirst, false}}, "no clips");
  }
}

TEST(VideoTrackControl, VolumeMuteAndRefusals) {
  TrackWithControl s({3000});
  s.track->Volume = 0.2f;
  s.track->Mute = true;
  ASSERT_EQ(s.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(s.track->Volume, 1.0f);
  EXPECT_FALSE(s.track->Mute);
  TrackVolumeKey a, b;
  a.Time = 0;
  a.Volume = 0.0f;
  a.Mute = true;
  b.Time = 1000;
  b.Volume = 0.5f;
  s.control->VolumeKeys = {a, b};
  ASSERT_EQ(s.control->EvaluateData(500), QV_OK);
  EXPECT_FLOAT_EQ(s.track->Volume, 0.25f);
  EXPECT_TRUE(s.track->Mute);
  ASSERT_EQ(s.control->EvaluateData(2000), QV_OK);
  EXPECT_FLOAT_EQ(s.track->Volume, 0.5f);
  EXPECT_FALSE(s.track->Mute);
  EXPECT_EQ(s.control->GetLastKeyTime(), 1000);
  // Inactive: untouched; on no track: refused.
  s.control->Active = false;
  s.track->Volume = 0.9f;
  EXPECT_EQ(s.control->EvaluateData(500), QV_NOTHING);
  EXPECT_EQ(s.track->Volume, 0.9f);
  CVideoTrackControl loose;
  EXPECT_EQ(loose.EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(VideoTrackControl, StoredKeysOfEveryVersion) {
  Creators();
  CPointer<CVideoTrackControl> c(new CVideoTrackControl);
  c->ClipKeys = {Clip(0, 0, 2), Clip(6000, 1)};
  TrackVolumeKey v;
  v.Time = 100;
  v.Volume = 0.4f;
  v.Mute = true;
  c->VolumeKeys = {v};
  CVideoTrackControl empty;
  EXPECT_EQ(c->GetDiskSize(), empty.GetDiskSize() + 2 * (12 + 16) + (28 + 13));
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(c.Get())), QV_OK);
  CPointer<CVideoTrackControl> back(ObjectCast<CVideoTrackControl>(s.GetRootNode(0)));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsSameAs(c.Get()));
  back->VolumeKeys[0].Mute = false;
  EXPECT_FALSE(back->IsSameAs(c.Get()));

  // Keys of version 1.00: a clip key's one int is dropped, a volume key has no mute.
  B keys = TimePart(300);
  keys.U32(1).U32(0).I32(55);
  keys.Append(TransitionPart(400, TT_LINEAR));
  keys.U32(1).U32(0).F32(0.6f);
  MemStream k(306, keys.v);
  ClipKey clip;
  clip.VideoID = 4;
  clip.LoopCount = 9;
  ASSERT_EQ(clip.Load(k.Stream), QV_OK);
  EXPECT_EQ(clip.Time, 300);
  TrackVolumeKey vol;
  vol.Mute = true;
  ASSERT_EQ(vol.Load(k.Stream), QV_OK);
  EXPECT_TRUE(k.AtEnd());
  EXPECT_EQ(vol.Volume, 0.6f);
  EXPECT_TRUE(vol.Mute);  // not stored in 1.00

  // Older records: clip records of an older kind are read and dropped; 1.01
  // adds the volume curve, with as many keys as both lists hold.
  for (std::uint32_t minor : {0u, 1u, 2u}) {
    B rec = control_test::OlderDataControlParts();
    rec.U32(1).U32(minor);
    if (minor < 2) {
      rec.Append(control_test::Floats({0.0f, 1000.0f}));
      rec.Append(control_test::Ints({3, 4}));
    }
    if (minor == 1) {
      rec.Append(control_test::Floats({1000.0f}));
      rec.U32(1).F32(0.3f).I32(TT_STEP);
    }
    if (minor == 2) {
      rec.U32(1).Append(TimePart(50));
      rec.U32(1).U32(1).I32(1).I32(3);
      rec.U32(0);
    }
    CPointer<CVideoTrackControl> old;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, old), QV_OK) << minor;
    EXPECT_EQ(old->ClipKeys.size(), minor == 2 ? 1u : 0u) << minor;
    ASSERT_EQ(old->VolumeKeys.size(), minor == 1 ? 1u : 0u) << minor;
    if (minor == 1) {
      EXPECT_EQ(old->VolumeKeys[0].Time, 6000);
      EXPECT_EQ(old->VolumeKeys[0].Volume, 0.3f);
      EXPECT_FALSE(old->VolumeKeys[0].Mute);
    }
    if (minor == 2) {
      EXPECT_EQ(old->ClipKeys[0].VideoID, 1);
      EXPECT_EQ(old->ClipKeys[0].LoopCount, 3u);
    }
  }
}

}  // namespace
}  // namespace QV
