// Audio instances: the 56-byte record and its older layouts with float and
// millisecond times, the played object through streams, clones and copies,
// and the data update that takes the played object along.
#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "RecordTestSupport.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/audio/AudioClasses.h"
#include "qv/audio/AudioInstance.h"
#include "qv/audio/VisemeData.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace audio_test;
using scene_test::Bytes;
using B = qvtest::ByteBuilder;

constexpr std::size_t kRecord = 56;

void Classes() {
  scene_test::Creators();
  RegisterAudioClasses();
}

// A current record: a default instance's spatial part (after its name and
// custom data), then `own`.
B CurrentInstance(const B& own) {
  CPointer<CAudioInstance> fresh(new CAudioInstance);
  const Bytes saved = qvtest::SaveBytes(*fresh);
  B b;
  b.v.assign(saved.begin() + 32, saved.end() - kRecord);
  return b.Append(own);
}

B Record(QVTime start, QVTime begin) {
  return B().I32(start).I32(begin).I32(0).I32(0).I32(0).F32(1).F32(1).F32(2).U64(0).I32(3).I32(0).I32(0).I32(4);
}

CAudioInstance* Loaded(CStream& stream, const Bytes& bytes, Result want = QV_OK) {
  EXPECT_EQ(scene_test::ReadStream(stream, bytes), want);
  return ObjectCast<CAudioInstance>(stream.GetRootNode(0));
}

TEST(AudioInstance, StoredRecordAndMillisecondVersions) {
  Classes();
  CPointer<CAudioInstance> fresh(new CAudioInstance);
  const Bytes saved = qvtest::SaveBytes(*fresh);
  ASSERT_GE(saved.size(), kRecord);
  const Bytes own(saved.end() - kRecord, saved.end());
  EXPECT_EQ(own, B().I32(0).I32(0).I32(0).I32(0).I32(0).F32(1).F32(1).F32(1).U64(0).I32(0).I32(0).I32(0).I32(0).v);

  for (auto [version, start] : {std::pair<std::uint32_t, QVTime>{204, 6000}, {205, 1000}}) {
    SCOPED_TRACE(version);
    CStream stream;
    CAudioInstance* i = Loaded(stream, stream_bytes::CurrentStream({{rtti::CAudioInstance.ClassId, version}},
                                                                   rtti::CAudioInstance.ClassId,
                                                                   CurrentInstance(Record(1000, 0)), u"I"));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->StartTime, start);
    EXPECT_FLOAT_EQ(i->Speed, 2.0f);
    EXPECT_EQ(i->VolumeChannel, 3);
    EXPECT_EQ(i->LoopCount, 4);
  }
}

// An older record: base, world-object and spatial parts, the instance's
// class version, then its fields in the layout of that version.
B OlderInstance(std::uint32_t minor) {
  B rec = stream_bytes::OlderBaseAndTelra(1, u"I");
  rec.U32(2).U32(5);
  for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) rec.F32(f);
  rec.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(0);
  rec.U32(2).U32(minor);
  rec.F32(2.5f).F32(1000.4f).F32(0).F32(0).F32(0);  // Start, Begin, End, Intro, Fade
  rec.F32(0.5f).F32(1).F32(1);                      // Volume, Pitch, Speed
  if (minor < 2)
    rec.U32(0);
  else
    rec.U64(0);
  if (minor >= 1) rec.I32(6);
  if (minor >= 3) rec.F32(500).F32(-2.5f).I32(8);
  if (minor >= 4) return B();  // not an older float layout
  return rec;
}

TEST(AudioInstance, OlderLayouts) {
  Classes();
  struct Case {
    std::uint32_t minor;
    std::int32_t channel;
    QVTime delay, padding;
    std::int32_t loops;
  };
  // Float times round to whole milliseconds (2.5 -> 3), which become ticks
  // on frames of 60 per second (3 ms -> frame 0 -> 0); negative times stay.
  for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{1, 6, 0, 0, 0}, Case{3, 6, 3000, -3, 8}}) {
    SCOPED_TRACE(c.minor);
    CStream stream;
    CAudioInstance* i = Loaded(stream, stream_bytes::OlderStream("CAudioInstance", OlderInstance(c.minor)));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->StartTime, 0);
    EXPECT_EQ(i->BeginTime, 6000);
    EXPECT_FLOAT_EQ(i->Volume, 0.5f);
    EXPECT_EQ(i->VolumeChannel, c.channel);
    EXPECT_EQ(i->DelayTime, c.delay);
    EXPECT_EQ(i->PaddingTime, c.padding);
    EXPECT_EQ(i->LoopCount, c.loops);
  }
  B newer = stream_bytes::OlderBaseAndTelra(1, u"I");
  newer.U32(2).U32(5);
  for (int k = 0; k < 15; ++k) newer.F32(0);
  newer.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(0).U32(2).U32(6);
  CStream stream;
  EXPECT_EQ(scene_test::ReadStream(stream, stream_bytes::OlderStream("CAudioInstance", newer)), QV_E_TOO_NEW);
}

TEST(AudioInstance, PlayedObjectThroughStreamsClonesCopiesAndUpdates) {
  Classes();
  ResetUniqueIDs(500);
  CPointer<CAudioInstance> instance(new CAudioInstance);
  instance->BeginTime = 100;
  instance->EndTime = 500;
  CPointer<CAudioData> sound = Sound(10);
  instance->AudioObject.Reset(sound.Get());
  EXPECT_TRUE(instance->HasCustomData());

  const Bytes first = scene_test::SaveRoot(instance.Get());
  CStream stream;
  ResetUniqueIDs(500);
  CAudioInstance* back = Loaded(stream, first);
  ASSERT_NE(back, nullptr);
  auto* played = ObjectCast<CAudioData>(back->AudioObject.Get());
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->GetPcm(), sound->GetPcm());
  EXPECT_EQ(back->EndTime, 500);

  CPointer<CBase> clone;
  ASSERT_EQ(instance->Clone(clone), QV_OK);
  auto* c = ObjectCast<CAudioInstance>(clone.Get());
  EXPECT_EQ(c->BeginTime, 100);
  EXPECT_EQ(c->EndTime, 500);
  EXPECT_EQ(c->AudioObject.Get(), sound.Get()) << "a clone shares the played object";
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(instance->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CAudioInstance>(deep.Get())->AudioObject.Get(), map.at(sound.Get()));

  CPointer<CAudioInstance> target(new CAudioInstance);
  CPointer<CAudioData> previous = Sound(5);
  target->AudioObject.Reset(previous.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(instance->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->EndTime, 500);
  EXPECT_EQ(target->AudioObject.Get(), sound.Get());
  ASSERT_FALSE(displaced.empty());
  EXPECT_EQ(displaced.back().Get(), previous.Get());
  CPointer<CAudioSource> source(new CAudioSource);
  source->Volume = 0.25f;
  EXPECT_EQ(instance->CopyTo(source.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_FLOAT_EQ(source->Volume, 0.25f);
  EXPECT_EQ(instance->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);

  // The data update takes the played object along (here one with a data
  // control of its own); without one only the instance is gathered.
  ASSERT_EQ(sound->AddControl(CPointer<CVisemeData>(new CVisemeData).Get()), QV_OK);
  DataUpdateSet set;
  ASSERT_EQ(instance->GatherDataUpdate(set, 0, true, false, false), QV_OK);
  EXPECT_TRUE(set.count(sound.Get()));
  DataUpdateSet alone;
  CPointer<CAudioInstance> silent(new CAudioInstance);
  ASSERT_EQ(silent->GatherDataUpdate(alone, 0, true, false, false), QV_OK);
  EXPECT_LE(alone.size(), 1u);
}

}  // namespace
