// Timing of audio elements through their masters: absolute starts, lengths,
// the volume envelope, the cue search and range removal of a track, and
// the way copies and deep clones hand cues over.
#include <gtest/gtest.h>

#include "AudioFixtures.h"

namespace {

using namespace audio_test;

TEST(AudioTiming, AbsoluteStartLengthsAndTheCueSearch) {
  CPointer<CAudioTrack> track(new CAudioTrack);
  track->StartTime = 1200;
  track->Delay = 60;
  track->Speed = 2.0f;
  CPointer<CAudioCue> cue = CueAt(600);
  cue->MasterCue = track.Get();
  CAudioTiming r;
  cue->ComputeTiming(r);
  // The track's speed of 2 halves both its own delay and the cue's offset: 60 / 2 = 30 and 600 / 2
  // = 300. The track's own StartTime of 1200 is not scaled, as the track has no master.
  EXPECT_EQ(r.Start, 1200 + 30 + 300);

  // A free cue at speed 2 with a delay of 100 and one second of sound.
  CPointer<CAudioCue> free = CueAt(0);
  free->Speed = 2.0f;
  free->Delay = 100;
  free->SetAudioData(Sound(1000).Get());
  EXPECT_FLOAT_EQ(free->GetAudioData()->GetDurationMs(), 1000.0f);
  // One second is 6000 time units. The result equals (100 + 6000 / 2) / 2 = 1550, so the speed of
  // 2 acts twice on the sound but once on the delay.
  EXPECT_EQ(free->GetLocalLength(), 1550);
  EXPECT_EQ(free->GetPlayLength(), 1550);
  free->Padding = 200;
  // Padding is divided by the speed as well, 200 / 2 = 100, and counts toward the local length but
  // not toward the play length.
  EXPECT_EQ(free->GetLocalLength(), 1650);
  EXPECT_EQ(free->GetPlayLength(), 1550);
}

TEST(AudioTiming, DurationCountsWholeFramesOnly) {
  CPointer<CAudioData> data(new CAudioData);
  SWaveFormat stereo;
  stereo.Channels = 2;
  stereo.SamplesPerSec = 44100;
  // One second of stereo at 44100 frames and 4 bytes per frame is 176400 bytes. The second buffer
  // has 2 bytes more, half a frame, which must not lengthen the sound.
  data->SetPcm(stereo, std::vector<std::uint8_t>(176400));
  EXPECT_FLOAT_EQ(data->GetDurationMs(), 1000.0f);
  data->SetPcm(stereo, std::vector<std::uint8_t>(176402));
  EXPECT_FLOAT_EQ(data->GetDurationMs(), 1000.0f);
  SWaveFormat empty;
  // Zero channels make a frame size of zero, so the duration must come out as 0 instead of the
  // result of a division by zero.
  empty.Channels = 0;
  data->SetPcm(empty, std::vector<std::uint8_t>(100));
  EXPECT_EQ(data->GetDurationMs(), 0.0f) << "a format without frames has no length";
  CPointer<CAudioData> fresh(new CAudioData);
  EXPECT_EQ(fresh->Format.SamplesPerSec, 22050u);
  EXPECT_EQ(fresh->GetDurationMs(), 0.0f);
}

TEST(AudioTiming, VolumeEnvelopeMultipliesTheChainOnTheUnionOfTimes) {
  CPointer<CAudioTrack> track(new CAudioTrack);
  track->VolumeTimes = {0, 100};
  track->VolumeDatas = {1.0f, 0.5f};
  CPointer<CAudioCue> cue = CueAt(50);
  cue->MasterCue = track.Get();
  cue->VolumeTimes = {0, 100};
  cue->VolumeDatas = {0.8f, 1.0f};
  std::vector<QVTime> times;
  std::vector<float> values;
  cue->GetVolumeEnvelope(times, values);
  // The cue's points are relative to its start at 50, so 0 and 100 land at 50 and 150. Merged with
  // the track's 0 and 100 this gives four times, with no duplicates.
  ASSERT_EQ(times, (std::vector<QVTime>{0, 50, 100, 150}));
  ASSERT_EQ(values.size(), 4u);
  // Each value is track times cue. Between points a curve is interpolated, and outside them its
  // end value holds: at 0, 1.0 * 0.8; at 50, 0.75 * 0.8 = 0.6; at 100, 0.5 * 0.9 = 0.45; at 150,
  // 0.5 * 1.0.
  EXPECT_NEAR(values[0], 0.8f, 1e-6f);
  EXPECT_NEAR(values[1], 0.6f, 1e-6f);
  EXPECT_NEAR(values[2], 0.45f, 1e-6f);
  EXPECT_NEAR(values[3], 0.5f, 1e-6f);

  // Without points of its own an element leaves the master's curve; a
  // product above 1 is held at 1.
  CPointer<CAudioCue> plain = CueAt(0);
  plain->MasterCue = track.Get();
  // The output vectors are emptied before each further call, so the checks do not depend on what
  // the call does with earlier contents.
  times.clear();
  values.clear();
  plain->GetVolumeEnvelope(times, values);
  EXPECT_EQ(times, (std::vector<QVTime>{0, 100}));
  track->VolumeDatas = {2.0f, 2.0f};
  // Two curves at 2.0 multiply to 4.0, so each merged point has to be held at 1.
  cue->VolumeDatas = {2.0f, 2.0f};
  times.clear();
  values.clear();
  cue->GetVolumeEnvelope(times, values);
  for (float v : values) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(AudioTrack, FindsTheCueThatPlaysAtATime) {
  CPointer<FilledTrack> track = TrackWithCuesAt({0, 100, 200});
  // The answer is the last cue whose start is not after the time, so a start itself already
  // counts: 200 gives index 2. Before the first start the answer is -1, and the last cue has no
  // upper end.
  const std::pair<QVTime, std::int64_t> cases[] = {{-1, -1}, {0, 0}, {150, 1}, {200, 2}, {5000, 2}};
  for (auto [time, index] : cases) EXPECT_EQ(track->FindCueIndexAtTime(time), index) << time;
  CPointer<FilledTrack> one = TrackWithCuesAt({100});
  EXPECT_EQ(one->FindCueIndexAtTime(99), -1);
  EXPECT_EQ(one->FindCueIndexAtTime(100), 0);
  EXPECT_EQ(one->FindCueIndexAtTime(1000), 0);
  CPointer<CAudioTrack> none(new CAudioTrack);
  EXPECT_EQ(none->FindCueIndexAtTime(0), -1);
}

TEST(AudioTrack, RemovesCuesByStartAndClears) {
  struct Case {
    bool strict;
    QVTime from, to;
    Result answer;
    std::vector<QVTime> left;
  };
  // With `strict` false both ends belong to the range, so 100, 150 and 200 go; with `strict` true
  // just 150 goes. A range without cues changes nothing and answers QV_NOTHING.
  const Case cases[] = {{false, 100, 200, QV_OK, {50, 250}},
                        {true, 100, 200, QV_OK, {50, 100, 200, 250}},
                        {false, 300, 400, QV_NOTHING, {50, 100, 150, 200, 250}}};
  for (const Case& c : cases) {
    CPointer<FilledTrack> track = TrackWithCuesAt({50, 100, 150, 200, 250});
    // This reference keeps the cue at 150 alive after its removal, so its MasterCue can still be
    // read. Both successful rows remove that cue.
    CPointer<CAudioCueBase> kept(track->GetCue(2));
    EXPECT_EQ(track->RemoveCuesInRange(c.from, c.to, c.strict), c.answer);
    EXPECT_EQ(CueStarts(*track), c.left);
    if (c.answer == QV_OK) {
      EXPECT_EQ(kept->MasterCue, nullptr) << "a removed cue leaves its track";
    }
  }
  CPointer<FilledTrack> track = TrackWithCuesAt({0, 10});
  CPointer<CAudioCueBase> first(track->GetCue(0));
  EXPECT_EQ(track->RemoveCue(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(track->RemoveCue(first.Get()), QV_OK);
  EXPECT_EQ(first->MasterCue, nullptr);
  EXPECT_EQ(track->RemoveCue(first.Get()), QV_OK) << "a cue that is not there";
  // One cue is left, so index 1 is past the end and gives null.
  EXPECT_EQ(track->GetCue(1), nullptr);
  track->Loop = 3.0f;
  EXPECT_EQ(track->ClearCues(), QV_OK);
  EXPECT_EQ(track->GetCueCount(), 0u);
  // Clearing also puts Loop back to 1, not just the cue list.
  EXPECT_FLOAT_EQ(track->Loop, 1.0f);
}

TEST(AudioTrack, LengthsFollowTheLatestCue) {
  CPointer<FilledTrack> track(new FilledTrack);
  track->Speed = 2.0f;
  for (QVTime end : {300, 500}) {
    CPointer<CAudioCue> cue = CueAt(0);
    cue->Padding = end;  // a cue without sound ends after its padding
    track->Append(cue.Get());
  }
  // The later cue ends at 500, and the track's speed of 2 makes that 250. The cue ending at 300
  // has no influence.
  EXPECT_EQ(track->GetLocalLength(), 250);
  // With their padding gone the cues end at 0; the track pads to the target.
  track->Speed = 1.0f;
  track->SetLocalLength(1000);
  EXPECT_EQ(track->GetCue(0)->Padding, 0);
  EXPECT_EQ(track->GetCue(1)->Padding, 0);
  EXPECT_EQ(track->Padding, 1000);
  EXPECT_EQ(track->GetLocalLength(), 1000);
}

TEST(AudioTrack, CopyHandsTheCuesOverAndDeepCloneSortsThem) {
  CPointer<FilledTrack> track = TrackWithCuesAt({200, 100, 100});
  track->Loop = 2.0f;
  // Two cues share the start 100. Holding the last of them lets the test look up its clone in the
  // map and tell which of the two was kept.
  CPointer<CAudioCueBase> lastOfSameStart(track->GetCue(2));
  CloneMap map;
  CPointer<CBase> copied;
  ASSERT_EQ(track->CloneWithMap(copied, map, nullptr), QV_OK);
  auto* clone = ObjectCast<CAudioTrack>(copied.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(CueStarts(*clone), (std::vector<QVTime>{100, 200})) << "sorted, one cue per start";
  EXPECT_EQ(clone->GetCue(0), map.at(lastOfSameStart.Get())) << "the later cue of a start remains";
  EXPECT_EQ(clone->GetCue(0)->MasterCue, clone);
  EXPECT_FLOAT_EQ(clone->Loop, 2.0f);

  CPointer<CBase> plain;
  ASSERT_EQ(track->Clone(plain), QV_OK);
  // A cue has a single MasterCue and cannot sit in two tracks, so a plain clone starts without
  // cues.
  EXPECT_EQ(ObjectCast<CAudioTrack>(plain.Get())->GetCueCount(), 0u);

  CPointer<FilledTrack> target = TrackWithCuesAt({7});
  CPointer<CAudioCueBase> old(target->GetCue(0));
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(track->CopyTo(target.Get(), displaced), QV_OK);
  // The copy moves the cues: the source track ends empty and the MasterCue of each moved cue names
  // the target. All three arrive, since the merging of equal starts belongs to the deep clone.
  EXPECT_EQ(track->GetCueCount(), 0u);
  ASSERT_EQ(target->GetCueCount(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(target->GetCue(i)->MasterCue, target.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CAudioCue> cue = CueAt(0);
  EXPECT_EQ(cue->CopyAudioLinksTo(target.Get()), QV_E_BAD_DATA) << "audio links go to cues only";
}

TEST(AudioSource, TracksBelongToOneSourceAndTheBankKeepsItsTimes) {
  CPointer<CAudioSource> source(new CAudioSource), other(new CAudioSource);
  CPointer<CAudioTrack> track(new CAudioTrack);
  EXPECT_EQ(source->AddTrack(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(source->AddTrack(track.Get()), QV_OK);
  EXPECT_EQ(track->ParentAudioSource, source.Get());
  EXPECT_EQ(source->AddTrack(track.Get()), QV_E_BAD_DATA);
  // The track already has a parent, so another source refuses it just as its own source refuses a
  // second entry.
  EXPECT_EQ(other->AddTrack(track.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(source->GetTrack(1), nullptr);

  std::vector<CPointer<CAudioData>> sounds;
  for (int i = 0; i < 3; ++i) {
    sounds.push_back(Sound(10));
    ASSERT_EQ(source->AddBankEntry(sounds.back().Get(), 100 * i), QV_OK);
  }
  EXPECT_EQ(source->RemoveLinkedObject(sounds[1].Get()), QV_OK);
  // Bank and BankTime run in parallel, so removing the middle sound must also drop its time of
  // 100.
  EXPECT_EQ(source->BankTime, (std::vector<std::int64_t>{0, 200}));
  EXPECT_EQ(source->RemoveLinkedObject(sounds[1].Get()), QV_NOTHING);

  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(source->CopyTo(other.Get(), displaced), QV_OK);
  ASSERT_EQ(other->GetTrackCount(), 1u);
  EXPECT_EQ(other->GetTrack(0), track.Get()) << "tracks are shared";
  // Both sources now list the track, but it has one parent pointer, and that goes to the target of
  // the copy.
  EXPECT_EQ(track->ParentAudioSource, other.Get());
  EXPECT_EQ(other->GetBank().size(), 2u);

  CPointer<CBase> plain;
  ASSERT_EQ(other->Clone(plain), QV_OK);
  EXPECT_EQ(ObjectCast<CAudioSource>(plain.Get())->GetTrackCount(), 0u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(other->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* clone = ObjectCast<CAudioSource>(deep.Get());
  ASSERT_EQ(clone->GetTrackCount(), 1u);
  EXPECT_NE(clone->GetTrack(0), track.Get());
  EXPECT_EQ(clone->GetTrack(0)->ParentAudioSource, clone);
  EXPECT_EQ(clone->BankTime, (std::vector<std::int64_t>{0, 200}));

  // A track that outlives its source stops pointing at it.
  other.Reset();
  // Both sources listed the track, so both are released before the parent pointer is checked.
  source.Reset();
  EXPECT_EQ(track->ParentAudioSource, nullptr);
}

}  // namespace
