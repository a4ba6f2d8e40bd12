// Audio objects in content streams: the source with its tracks, cues and
// bank saved and loaded again with every back pointer restored, the record
// sizes, the older layouts, and damaged counts.
#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/audio/AudioClasses.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

#include "qvtest/ByteBuilder.h"

namespace {

using namespace audio_test;
using scene_test::Bytes;
using B = qvtest::ByteBuilder;

// The tests here that load a stream call this first, because the loader has to create an object
// for each class a stored record belongs to.
void Classes() {
  scene_test::Creators();
  RegisterAudioClasses();
}

// Builds a source with two tracks of two cues each and hands the four sounds back through
// `sounds`. They are appended track by track, so cue i of track t plays sounds[t * 2 + i]. The
// round-trip test uses that same index for the sounds and for the bank.
CPointer<CAudioSource> SourceWithTwoTracks(std::vector<CPointer<CAudioData>>& sounds) {
  CPointer<CAudioSource> source(new CAudioSource);
  source->SetName(u"AudioCts");
  // MaxProcess 3 and Mute true differ from the 1 and false that OlderSourceLayouts expects when a
  // stream lacks these fields, so a value lost on the way shows up.
  source->MaxProcess = 3;
  source->VolumeChannel = 2;
  source->Mute = true;
  source->Volume = 0.5f;
  for (int t = 0; t < 2; ++t) {
    CPointer<FilledTrack> track = TrackWithCuesAt({0, 600});
    track->SetName(t == 0 ? u"UserChannel" : u"Second");
    track->Loop = 2.0f;
    for (std::uint64_t i = 0; i < track->GetCueCount(); ++i) {
      sounds.push_back(Sound(100 + 10 * static_cast<std::uint32_t>(i)));
      static_cast<CAudioCue*>(track->GetCue(i))->SetAudioData(sounds.back().Get());
      // The size is read after the push, so the four bank times are 7, 14, 21 and 28. As they all
      // differ, a swapped or dropped entry changes BankTime.
      EXPECT_EQ(source->AddBankEntry(sounds.back().Get(), 7 * static_cast<std::int64_t>(sounds.size())), QV_OK);
    }
    EXPECT_EQ(source->AddTrack(track.Get()), QV_OK);
  }
  return source;
}

TEST(AudioPersistence, SourceTracksCuesAndBankComeBackWithTheirLinks) {
  Classes();
  ResetUniqueIDs(900);
  std::vector<CPointer<CAudioData>> sounds;
  CPointer<CAudioSource> source = SourceWithTwoTracks(sounds);
  CPointer<CNode> root(new CNode);
  root->SetName(u"Head");
  ASSERT_EQ(root->AttachChild(source.Get()), QV_OK);
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  // Loading draws ids from the same counter, so it goes back to 900 and the ids no longer depend
  // on how many objects were built before.
  ResetUniqueIDs(900);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  ObjectFilter filter;
  filter.Rtti = &CAudioSource::Rtti();
  auto* s = ObjectCast<CAudioSource>(back->FindObject(filter));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->MaxProcess, 3);
  EXPECT_EQ(s->VolumeChannel, 2);
  EXPECT_TRUE(s->Mute);
  EXPECT_FLOAT_EQ(s->Volume, 0.5f);
  EXPECT_EQ(s->BankTime, source->BankTime);
  ASSERT_EQ(s->GetTrackCount(), 2u);
  ASSERT_EQ(s->GetBank().size(), 4u);
  for (std::uint64_t t = 0; t < 2; ++t) {
    CAudioTrack* track = s->GetTrack(t);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->ParentAudioSource, s);
    // A track hangs on its source through ParentAudioSource and has no master here, while a cue
    // reaches its track through MasterCue.
    EXPECT_EQ(track->MasterCue, nullptr);
    EXPECT_FLOAT_EQ(track->Loop, 2.0f);
    ASSERT_EQ(track->GetCueCount(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i) {
      auto* cue = ObjectCast<CAudioCue>(track->GetCue(i));
      ASSERT_NE(cue, nullptr);
      EXPECT_EQ(cue->MasterCue, track);
      // The pointers are compared, not the contents: cue and bank must resolve to one shared
      // object, not to two equal ones. The samples are then compared by value, since `sounds`
      // still holds the originals.
      EXPECT_EQ(cue->GetAudioData(), s->GetBank()[t * 2 + i].Get()) << "a cue plays what the bank holds";
      EXPECT_EQ(cue->GetAudioData()->GetPcm(), sounds[t * 2 + i]->GetPcm());
    }
  }
  // Loaded objects take fresh ids in reading order, so the first save of a
  // loaded graph fixes the bytes; from then on they stay the same.
  const Bytes second = scene_test::SaveRoot(back);
  // The ids in the first save follow the order of construction, which need not be the reading
  // order, so only the lengths are compared.
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  // With the same starting id, `again` numbers its objects just as `back` did, which the byte
  // comparison below depends on.
  ResetUniqueIDs(900);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second) << "saving again gives the same bytes";
}

// A bare spatial that can be created by itself. Its record size is the baseline from which the
// source's own part is measured.
struct PlainSpatial : CSpatial {
  Result UpdateWorldBound() override { return QV_OK; }
};

TEST(AudioPersistence, RecordSizes) {
  CPointer<CAudioSource> source(new CAudioSource);
  const std::uint32_t spatial = CPointer<PlainSpatial>(new PlainSpatial)->GetDiskSize();
  // The 33 bytes match what OlderSource writes for minor version 4 with empty lists: three list
  // counts, Volume, Pitch, Speed, VolumeChannel and MaxProcess at 4 bytes each, plus one byte for
  // Mute.
  EXPECT_EQ(source->GetDiskSize(), spatial + 33);
  CPointer<CTelra> telra(new CTelra);
  CPointer<CAudioCue> cue(new CAudioCue);
  // The timing record is eleven 4-byte values, 44 bytes; the cue adds the 8-byte id of its audio
  // data.
  EXPECT_EQ(cue->GetDiskSize(), telra->GetDiskSize() + 44 + 8);
  CPointer<CAudioTrack> track(new CAudioTrack);
  // A track without cues adds a 4-byte cue count and the 4-byte Loop to the same timing record.
  EXPECT_EQ(track->GetDiskSize(), telra->GetDiskSize() + 44 + 8);
  CPointer<CAudioData> data(new CAudioData);
  EXPECT_EQ(data->GetDiskSize(), telra->GetDiskSize() + 22);
}

// An older source record: base, world object and spatial parts of class
// versions 2.2, 2.2 and 2.5, then the source's own version and fields.
B OlderSource(std::uint32_t minor, std::uint32_t banks) {
  B rec = stream_bytes::OlderBaseAndTelra(1, u"S");
  rec.U32(2).U32(5);
  for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) rec.F32(f);
  rec.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(0);
  rec.U32(2).U32(minor);
  rec.U32(0);                                   // no tracks
  rec.F32(0.25f).F32(1.5f).F32(2.0f).I32(4);    // Volume, Pitch, Speed, VolumeChannel
  // Each minor version appends to the one before: 1 the bank, 2 Mute, 3 MaxProcess, 4 the bank
  // times. Minor 5 gets the same fields as 4 and differs in its number alone.
  if (minor > 0) {
    rec.U32(banks);
    for (std::uint32_t i = 0; i < banks; ++i) rec.U64(0);
  }
  if (minor > 1) rec.U8(1);
  if (minor > 2) rec.I32(6);
  // Two times are written whatever `banks` says, so a caller that passes minor version 4 must pass
  // 2 banks for the count to agree with the data.
  if (minor > 3) rec.U32(banks).U64(11).U64(12);
  return rec;
}

TEST(AudioPersistence, OlderSourceLayouts) {
  Classes();
  struct Case {
    std::uint32_t minor;
    Result answer;
    std::size_t bank;
    bool mute;
    std::int32_t maxProcess;
    std::vector<std::int64_t> bankTime;
  };
  // Fields that a version lacks end at fixed values: minor 2 has a bank of two entries but no
  // times, so each entry gets -1, and MaxProcess stays 1. The bank ids are null, yet they count as
  // entries.
  const Case cases[] = {{0, QV_OK, 0, false, 1, {}},
                        {2, QV_OK, 2, true, 1, {-1, -1}},
                        {4, QV_OK, 2, true, 6, {11, 12}},
                        {5, QV_E_TOO_NEW, 0, false, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    CStream stream;
    EXPECT_EQ(scene_test::ReadStream(stream, stream_bytes::OlderStream("CAudioSource", OlderSource(c.minor, 2))),
              c.answer);
    // A refused stream has no source to look at, so the remaining values of the minor 5 row are
    // not compared.
    if (c.answer != QV_OK) continue;
    auto* s = ObjectCast<CAudioSource>(stream.GetRootNode(0));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->Volume, 0.25f);
    EXPECT_FLOAT_EQ(s->Speed, 2.0f);
    EXPECT_EQ(s->VolumeChannel, 4);
    EXPECT_EQ(s->GetBank().size(), c.bank);
    EXPECT_EQ(s->Mute, c.mute);
    EXPECT_EQ(s->MaxProcess, c.maxProcess);
    EXPECT_EQ(s->BankTime, c.bankTime);
  }
}

// A current-form cue record: the world-object part, the 44-byte timing
// record with the given start, and no audio data.
B CurrentCue(QVTime start) {
  B b = stream_bytes::CurrentTelra();
  b.I32(start).I32(0).I32(0).I32(0).I32(0).F32(1).F32(1).F32(1).I32(0).I32(0).F32(0);
  b.U64(0);
  return b;
}

TEST(AudioPersistence, CueTimesOfOlderVersionsAreMilliseconds) {
  Classes();
  // Both rows store a start of 1000. Version 203 means milliseconds, and at 6 time units per
  // millisecond that loads as 6000; version 204 already stores time units and keeps 1000.
  for (auto [version, start] : {std::pair<std::uint32_t, QVTime>{203, 6000}, {204, 1000}}) {
    SCOPED_TRACE(version);
    CStream stream;
    // The version is set for CAudioCueBase, not for CAudioCue, since the timing record belongs to
    // the base class.
    const Bytes bytes = stream_bytes::CurrentStream({{rtti::CAudioCueBase.ClassId, version}}, rtti::CAudioCue.ClassId,
                                                    CurrentCue(1000), u"C");
    ASSERT_EQ(scene_test::ReadStream(stream, bytes), QV_OK);
    auto* cue = ObjectCast<CAudioCue>(stream.GetRootNode(0));
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->StartTime, start);
  }
  // An older float record of class version 2.0: no delay, padding or priority.
  B rec = stream_bytes::OlderBaseAndTelra(1, u"C");
  rec.U32(2).U32(0);
  // Five times in milliseconds as floats; the first is the start, and 500 * 6 gives the 3000
  // expected below. With the three factors that follow, this record takes 32 bytes against 44 in
  // the current form.
  for (float f : {500.f, 0.f, 0.f, 0.f, 0.f}) rec.F32(f);
  rec.F32(1).F32(1).F32(2);
  rec.U32(2).U32(2).U64(0);  // the cue's own version, then its audio data
  CStream stream;
  ASSERT_EQ(scene_test::ReadStream(stream, stream_bytes::OlderStream("CAudioCue", rec)), QV_OK);
  auto* cue = ObjectCast<CAudioCue>(stream.GetRootNode(0));
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ(cue->StartTime, 3000);
  EXPECT_EQ(cue->Delay, 0);
  EXPECT_EQ(cue->Priority, 0.0f);
  EXPECT_FLOAT_EQ(cue->Speed, 2.0f);
}

TEST(AudioPersistence, TrackLoopIsAnIntegerInOlderVersions) {
  Classes();
  // Version 201 stores the integer 2, which must be converted to 2.0; taking its bits as a float
  // would give about 2.8e-45. Version 202 stores a float, so the fraction in 2.5 survives.
  for (auto [version, loop] : {std::pair<std::uint32_t, float>{201, 2.0f}, {202, 2.5f}}) {
    SCOPED_TRACE(version);
    B data = stream_bytes::CurrentTelra();
    data.I32(0).I32(0).I32(0).I32(0).I32(0).F32(1).F32(1).F32(1).I32(0).I32(0).F32(0);
    data.U32(0);
    if (version == 201)
      data.U32(2);
    else
      data.F32(2.5f);
    CStream stream;
    ASSERT_EQ(scene_test::ReadStream(stream, stream_bytes::CurrentStream({{rtti::CAudioTrack.ClassId, version}},
                                                                         rtti::CAudioTrack.ClassId, data, u"T")),
              QV_OK);
    auto* track = ObjectCast<CAudioTrack>(stream.GetRootNode(0));
    ASSERT_NE(track, nullptr);
    EXPECT_FLOAT_EQ(track->Loop, loop);
  }
}

TEST(AudioPersistence, DamagedCountsAndEmbeddedBytes) {
  Classes();
  // A track whose cue count runs past the bytes left.
  B data = stream_bytes::CurrentTelra();
  data.I32(0).I32(0).I32(0).I32(0).I32(0).F32(1).F32(1).F32(1).I32(0).I32(0).F32(0);
  // The count claims 268435456 cues, which at 8 bytes per id would be 2 GiB, while a single id
  // follows.
  data.U32(0x10000000).U64(1);
  CStream stream;
  // Any failure code passes here; the test does not fix which one is returned.
  EXPECT_TRUE(Failed(scene_test::ReadStream(
      stream, stream_bytes::CurrentStream({}, rtti::CAudioTrack.ClassId, data, u"T"))));

  // Embedded bytes of a kind that is not decoded come back unchanged, and
  // the object holds no samples.
  {
    ResetUniqueIDs(300);
    CPointer<CAudioData> sound(new CAudioData);
    sound->EnableEmbed = true;
    sound->EmbedFormat = AEF_WAV_PCM;
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    ASSERT_EQ(sound->StoreEmbedded(bytes.data(), 5), QV_OK);
    const Bytes first = scene_test::SaveRoot(sound.Get());
    CStream back;
    ResetUniqueIDs(300);
    ASSERT_EQ(scene_test::ReadStream(back, first), QV_OK);
    auto* loaded = ObjectCast<CAudioData>(back.GetRootNode(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->EmbeddedBytes(), bytes);
    EXPECT_TRUE(loaded->GetPcm().empty());
    // One object built after the reset gets the same id as the one loaded after the reset, so here
    // even the first save can be compared byte for byte.
    EXPECT_EQ(scene_test::SaveRoot(loaded), first);
  }
  // Embedded AAC bytes that do not decode fail the load.
  {
    ResetUniqueIDs(300);
    CPointer<CAudioData> sound(new CAudioData);
    sound->EnableEmbed = true;
    sound->EmbedFormat = AEF_ACC;
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    // The bytes are accepted here without being decoded; that happens on loading, where the
    // failure becomes the result of the whole read.
    ASSERT_EQ(sound->StoreEmbedded(bytes.data(), 5), QV_OK);
    CStream back;
    ResetUniqueIDs(300);
    EXPECT_EQ(scene_test::ReadStream(back, scene_test::SaveRoot(sound.Get())), QV_E_INVALID_ARG);
  }
}

}  // namespace
