// The UVW-map controls: whole sets of coordinates per key written into a
// UVW map (stepped or linear), refused when the keys do not hold a whole
// set each; the clip control that plays them without blending, with its
// priority arithmetic; records of every class version (hand-made bytes);
// copies, clones and a round trip through a content stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "qv/materials/Materials.h"
#include "qv/materials/UvwMapControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/UvwMap.h"
#include "qv/uniqueid/UniqueId.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using B = qvtest::ByteBuilder;
using V3 = CVector3<float>;

// Every entry starts at (-1, -1, -1), which no key in these tests holds, so an entry a control
// left alone can be told from one it wrote.
CPointer<CUvwMap> MapOf(std::size_t n) {
  CPointer<CUvwMap> map(new CUvwMap);
  EXPECT_EQ(map->ResizeUvws(n), QV_OK);
  for (std::size_t i = 0; i < n; ++i) map->UVW[i] = V3(-1, -1, -1);
  return map;
}

// Two keys, at 0 and 6000, over two entries.
CPointer<CUvwMapControl> TwoKeys(std::int32_t firstType = TT_LINEAR) {
  CPointer<CUvwMapControl> c(new CUvwMapControl);
  c->UVWTime = {0, 6000};
  // The coordinates lie in one flat list, a whole set per key: entry i of key k is at k * 2 + i on
  // a two-entry map. Key 0 owns records 0 and 1, key 1 owns records 2 and 3. The list itself keeps
  // no set size.
  c->UVWData = {V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0), V3(0, 1, 1)};
  c->TransitionType = {firstType, TT_LINEAR};
  return c;
}

// The size is asserted first because the loop indexes the map by the wanted list. A failed ASSERT
// here ends only this helper, and the calling test goes on.
void ExpectEntries(const CUvwMap& map, const std::vector<V3>& want) {
  ASSERT_EQ(map.UVW.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(map.UVW[i].x, want[i].x);
    EXPECT_FLOAT_EQ(map.UVW[i].y, want[i].y);
    EXPECT_FLOAT_EQ(map.UVW[i].z, want[i].z);
  }
}

TEST(UvwMapControl, WritesTheKeysCoordinatesAtATime) {
  CPointer<CUvwMap> map = MapOf(2);
  CPointer<CUvwMapControl> c = TwoKeys();
  ASSERT_EQ(map->AddControl(c.Get()), QV_OK);
  struct Case {
    QVTime Time;
    std::vector<V3> Want;
  };
  // At 3000 the fraction is 3000 / 6000 = 0.5. At 1500 it is 0.25, so entry 1 goes from (1, 0, 0)
  // towards (0, 1, 1) and gives (0.75, 0.25, 0.25). Times before the first key or after the last
  // hold that key's coordinates instead of extrapolating.
  for (const Case& k : {Case{3000, {V3(0.5f, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)}},
                        Case{-100, {V3(0, 0, 0), V3(1, 0, 0)}},
                        Case{9000, {V3(1, 1, 0), V3(0, 1, 1)}},
                        Case{1500, {V3(0.25f, 0.25f, 0), V3(0.75f, 0.25f, 0.25f)}}}) {
    SCOPED_TRACE(k.Time);
    ASSERT_EQ(c->EvaluateData(k.Time), QV_OK);
    ExpectEntries(*map, k.Want);
  }
  // The local time follows the frequency.
  c->Frequency = 2.0f;
  // 1500 * 2 = 3000 of local time, so the result is that of the first case above.
  ASSERT_EQ(c->EvaluateData(1500), QV_OK);
  ExpectEntries(*map, {V3(0.5f, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)});

  // A step key holds its coordinates until the next key.
  CPointer<CUvwMap> stepped = MapOf(2);
  CPointer<CUvwMapControl> s = TwoKeys(TT_STEP);
  ASSERT_EQ(stepped->AddControl(s.Get()), QV_OK);
  // 5999 is the last tick before the second key. A linear key would be almost at the second set
  // here, so finding the first set untouched proves the step.
  ASSERT_EQ(s->EvaluateData(5999), QV_OK);
  ExpectEntries(*stepped, {V3(0, 0, 0), V3(1, 0, 0)});
  ASSERT_EQ(s->EvaluateData(6000), QV_OK);
  ExpectEntries(*stepped, {V3(1, 1, 0), V3(0, 1, 1)});
}

TEST(UvwMapControl, AnswersWithoutAMapKeysOrCoordinates) {
  CPointer<CUvwMapControl> loose = TwoKeys();
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  // Bound to an object that is not a UVW map.
  CPointer<CUvwMapData> data(new CUvwMapData);
  // Binding succeeds on the wrong kind of object; the refusal comes only when the control is
  // evaluated.
  ASSERT_EQ(data->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);

  CPointer<CUvwMap> map = MapOf(2);
  CPointer<CUvwMapControl> empty(new CUvwMapControl);
  ASSERT_EQ(map->AddControl(empty.Get()), QV_OK);
  // A control with no keys answers QV_OK although it writes nothing, while the same control made
  // inactive answers QV_NOTHING. Callers can tell the two apart only by the result.
  EXPECT_EQ(empty->EvaluateData(0), QV_OK);
  ExpectEntries(*map, {V3(-1, -1, -1), V3(-1, -1, -1)});
  EXPECT_EQ(empty->ApplyData(), QV_OK);
  empty->Active = false;
  EXPECT_EQ(empty->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(empty->ApplyData(), QV_NOTHING);

  CPointer<CUvwMap> none(new CUvwMap);
  CPointer<CUvwMapControl> keyed = TwoKeys();
  // A map of zero entries needs zero records per key, so the four records present are enough and
  // evaluation succeeds with nothing to write.
  ASSERT_EQ(none->AddControl(keyed.Get()), QV_OK);
  EXPECT_EQ(keyed->EvaluateData(3000), QV_OK) << "a map without coordinates";
}

// Every key must hold a whole set of the map's coordinates and a
// transition; otherwise nothing is written.
TEST(UvwMapControl, RefusesKeysThatDoNotHoldAWholeSet) {
  struct Case {
    const char* Name;
    std::size_t Entries;
    std::size_t Records;
    std::size_t Transitions;
  };
  // Two keys on two entries need 2 * 2 = 4 records and two transitions. With three entries the
  // need is 2 * 3 = 6, so the unchanged four records fall short.
  for (const Case& k : {Case{"records short of the last key", 2, 3, 2}, Case{"a transition short", 2, 4, 1},
                        Case{"the map grew", 3, 4, 2}, Case{"no records", 2, 0, 2}}) {
    SCOPED_TRACE(k.Name);
    CPointer<CUvwMap> map = MapOf(k.Entries);
    CPointer<CUvwMapControl> c = TwoKeys();
    c->UVWData.resize(k.Records);
    c->TransitionType.resize(k.Transitions);
    ASSERT_EQ(map->AddControl(c.Get()), QV_OK);
    // Times at or before the first key are tried too. With three records the first key's set is
    // whole, yet time 0 is refused, so the check covers the last key before a key is chosen.
    for (QVTime t : {-10, 0, 3000, 9000}) EXPECT_EQ(c->EvaluateData(t), QV_E_BAD_DATA) << t;
    ExpectEntries(*map, std::vector<V3>(k.Entries, V3(-1, -1, -1)));
  }
  // More records than the keys need are fine (a map that shrank).
  CPointer<CUvwMap> smaller = MapOf(1);
  CPointer<CUvwMapControl> c = TwoKeys();
  ASSERT_EQ(smaller->AddControl(c.Get()), QV_OK);
  // The set size comes from the map, now one entry, so the second key starts at record 1, which is
  // (1, 0, 0). Its original first coordinate, (1, 1, 0), sits at record 2 and is not used.
  ASSERT_EQ(c->EvaluateData(6000), QV_OK);
  ExpectEntries(*smaller, {V3(1, 0, 0)});
}

// ---------------------------------------------------------------- records

// The record after the header (class id and size) that the stream reads
// before Load.
std::vector<std::uint8_t> SavedRecord(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  // Checked on every call, so each test that saves through here also proves that GetDiskSize
  // agrees with the bytes written, header included.
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  // The 12 bytes dropped are the class id and the size. What remains begins with the object's own
  // 8-byte id.
  return std::vector<std::uint8_t>(out.Data.begin() + 12, out.Data.end());
}

// The base, world-object, control (2.5, with its weight) and data-control
// parts of a stream of 301, then the UVW base's and the class's chunks.
B OlderRecord(std::uint32_t major, std::uint32_t minor, float weight = 1.0f) {
  B b;
  // Each part opens with two U32 values, its major and minor version; here the base part is 2.2,
  // followed by the object id and the name.
  b.U32(2).U32(2).U64(41).Wide(u"Uvw");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  // The third value after the version is the weight. It matters to this class because records
  // below 2.1 take it off their key times.
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(weight).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(0);
  b.U32(2).U32(0);
  // The class's own version comes last, so a caller appends the class data straight after it.
  b.U32(major).U32(minor);
  return b;
}

template <class Control>
Result LoadInto(Control& control, const B& record, ByteStream& in, std::size_t* left = nullptr) {
  // This replaces whatever bytes the stream was made with. Only its version and class version
  // table carry over from the caller, which is why some tests construct it with an empty builder.
  in.Data = record.v;
  // The link lives only for this call, so the tests check what Load itself leaves in the control,
  // not objects found through the ids in the record.
  CMemberLink link;
  const Result r = control.Load(in, link, nullptr);
  // Zero bytes left shows that the whole record was consumed. A reader that skipped a field could
  // otherwise still answer QV_OK.
  if (left) *left = in.BytesLeft();
  return r;
}

TEST(UvwMapControl, CurrentRecordLoadsAndSavesByteForByte) {
  CPointer<CUvwMapControl> source = TwoKeys(TT_STEP);
  const std::vector<std::uint8_t> record = SavedRecord(*source);
  CUvwMapControl empty;
  // The empty control already writes the three counts, so the difference is pure data: four
  // coordinates of 12 bytes, two times and two transitions of 4 bytes each.
  EXPECT_EQ(record.size(), SavedRecord(empty).size() + 4 * 12 + 2 * 4 + 2 * 4);
  CUvwMapControl back;
  B b;
  b.Raw(record.data(), record.size());
  ByteStream in;
  // 99 is a value a correct load cannot leave, so a count that was not stored fails the check.
  std::size_t left = 99;
  ASSERT_EQ(LoadInto(back, b, in, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back.UVWTime, source->UVWTime);
  EXPECT_EQ(back.TransitionType, source->TransitionType);
  ASSERT_EQ(back.UVWData.size(), 4u);
  EXPECT_EQ(back.UVWData[3].z, 1.0f);
  const std::vector<std::uint8_t> again = SavedRecord(back);
  // The sizes must match before the comparison below, which walks the new record and reads the old
  // one in step with it.
  ASSERT_EQ(again.size(), record.size());
  // All but the object's own id.
  EXPECT_TRUE(std::equal(again.begin() + 8, again.end(), record.begin() + 8));

  // A current stream whose table gives class 2.2: float times in
  // milliseconds, converted.
  B older;
  // The last 12 bytes of an empty record are its three zero counts, for coordinates, times and
  // transitions. Cutting them keeps valid base parts in front of the hand-made lists.
  older.Raw(SavedRecord(empty).data(), SavedRecord(empty).size() - 12);
  older.U32(1).Floats({0.5f, 0.5f, 0.5f}).U32(1).F32(1000.4f).U32(1).I32(TT_STEP);
  CUvwMapControl converted;
  ByteStream in22;
  // A current stream takes the class version from this table, not from the record; 202 stands for
  // 2.2.
  in22.ClassVersions[&rtti::CUvwMapControl] = 202;
  ASSERT_EQ(LoadInto(converted, older, in22, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  // 1000.4 ms is brought to 1000 first and then multiplied by 6. Scaling before rounding would
  // give about 6002.
  EXPECT_EQ(converted.UVWTime, std::vector<QVTime>{6000});
  EXPECT_EQ(converted.TransitionType, std::vector<std::int32_t>{TT_STEP});
}

TEST(UvwMapControl, OlderRecordsOfEveryClassVersion) {
  struct Case {
    std::uint32_t Major, Minor;
    bool FloatTimes;
    bool Transitions;
    QVTime Want;
    std::int32_t WantType;
  };
  // Times of 1000 ms (weight 100 ms below 2.1) and 6000 ticks from 2.4.
  for (const Case& k : {Case{1, 99, true, false, 5400, TT_STEP}, Case{2, 0, true, false, 5400, TT_LINEAR},
                        Case{2, 1, true, false, 6000, TT_LINEAR}, Case{2, 2, true, true, 6000, TT_EASE_IN},
                        Case{2, 3, false, true, 6000, TT_EASE_IN}, Case{2, 4, false, true, 6000, TT_EASE_IN}}) {
    SCOPED_TRACE(k.Major * 100 + k.Minor);
    // The weight of 100 shows where it is applied: below 2.1 the time is (1000 - 100) * 6 = 5400,
    // from 2.1 on it is 1000 * 6 = 6000.
    B record = OlderRecord(k.Major, k.Minor, 100.0f);
    // One key on two entries, so two records belong to a single time.
    record.U32(2).Floats({0, 0, 0}).Floats({1, 1, 1});
    record.U32(1);
    const bool ticks = k.Major * 100 + k.Minor >= 204;
    if (k.FloatTimes)
      record.F32(1000.0f);
    else
      record.I32(ticks ? 6000 : 1000);
    // Records below 2.2 carry no transitions, and the load fills in one per key: TT_STEP for 1.99,
    // TT_LINEAR for 2.0 and 2.1.
    if (k.Transitions) record.U32(1).I32(TT_EASE_IN);
    CUvwMapControl c;
    ByteStream in(record.v, 301);
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(c, record, in, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(c.UVWTime, std::vector<QVTime>{k.Want});
    EXPECT_EQ(c.TransitionType, std::vector<std::int32_t>{k.WantType});
    EXPECT_EQ(c.UVWData.size(), 2u);
  }
  CUvwMapControl refused;
  ByteStream in(B().v, 301);
  // The record ends right after its version. Getting QV_E_TOO_NEW and not a data error shows that
  // the version is judged before any list is read.
  EXPECT_EQ(LoadInto(refused, OlderRecord(2, 5), in), QV_E_TOO_NEW);
  // A count beyond the bytes left is refused before anything is made.
  B huge = OlderRecord(2, 4);
  // The count asks for 0x10000000 records of 12 bytes, about 3 GB, while only 12 bytes follow.
  huge.U32(0x10000000).Floats({1, 2, 3});
  CUvwMapControl big;
  ByteStream in2(B().v, 301);
  EXPECT_EQ(LoadInto(big, huge, in2), QV_E_BAD_DATA);
}

// ---------------------------------------------------------------- clips

// A constant map control: one key of one coordinate.
CPointer<CUvwMapControl> Constant(V3 uvw) {
  // With a single key each time gives the same coordinates, so the value found in a map tells
  // which source wrote it.
  CPointer<CUvwMapControl> c(new CUvwMapControl);
  c->UVWTime = {0};
  c->UVWData = {uvw};
  c->TransitionType = {TT_LINEAR};
  return c;
}

CClipKey KeyAt(QVTime time, std::int32_t clip) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  // A clip starting at 0 therefore ends at 1200, the end the priority tests work with.
  k.Length = 1200;
  return k;
}

// A clip control on a one-entry map playing A from 0 and B from 6000.
struct TwoClips {
  CPointer<CUvwMap> map = MapOf(1);
  CPointer<CUvwMapClipControl> clip{new CUvwMapClipControl};
  CPointer<CUvwMapControl> a = Constant(V3(1, 0, 0)), b = Constant(V3(0, 1, 0));
  TwoClips() {
    // The clip control is bound to its map before the sources join it. EXPECT is used here because
    // the ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(map->AddControl(clip.Get()), QV_OK);
    EXPECT_EQ(clip->AddClip(a.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddClip(b.Get(), false), QV_OK);
    // Clip ids are positions in the order of the AddClip calls: 0 names a, 1 names b.
    EXPECT_EQ(clip->SetClipKey(KeyAt(0, 0)), QV_OK);
    EXPECT_EQ(clip->SetClipKey(KeyAt(6000, 1)), QV_OK);
  }
};

TEST(UvwMapClipControl, TheClipInForceWritesWithoutBlending) {
  TwoClips t;
  EXPECT_EQ(t.a->GetControlledObject(), t.map.Get()) << "sources write into the same map";
  EXPECT_EQ(t.clip->EvaluateData(-10), QV_NOTHING) << "before the first clip";
  ExpectEntries(*t.map, {V3(-1, -1, -1)});
  // 3000 and 5990 lie beyond the first clip's end at 1200, yet A still writes: for the coordinates
  // a clip stays in force until the next key starts.
  for (QVTime time : {0, 3000, 5990}) {
    SCOPED_TRACE(time);
    ASSERT_EQ(t.clip->EvaluateData(time), QV_OK);
    ExpectEntries(*t.map, {V3(1, 0, 0)});
  }
  ASSERT_EQ(t.clip->EvaluateData(6000), QV_OK);
  ExpectEntries(*t.map, {V3(0, 1, 0)});
  EXPECT_EQ(t.clip->LastIndex, 1u);
  EXPECT_EQ(t.clip->ApplyData(), QV_NOTHING);
  // The last key starts at 6000 and runs 1200, so the answer is the end of its clip and not its
  // start.
  EXPECT_EQ(t.clip->GetLastKeyTime(), 7200);

  // A key naming no source plays nothing and touches nothing.
  t.map->UVW[0] = V3(-1, -1, -1);
  // Only two sources exist, so id 7 names none. The entry is reset first so that a stray write
  // would show.
  t.clip->Keys[1].ClipID = 7;
  EXPECT_EQ(t.clip->EvaluateData(6000), QV_E_BAD_DATA);
  ExpectEntries(*t.map, {V3(-1, -1, -1)});

  CPointer<CUvwMapClipControl> loose(new CUvwMapClipControl);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
  CPointer<CUvwMap> map = MapOf(1);
  ASSERT_EQ(map->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->EvaluateData(0), QV_NOTHING) << "no clip keys";
}

TEST(UvwMapClipControl, PriorityOfTheClipInForce) {
  TwoClips t;
  t.a->Priority = 0.25f;
  t.clip->Keys[0].Priority = 0.5f;
  t.clip->Keys[1].Time = 9000;  // starts long after the first clip ends at 1200
  struct Case {
    QVTime Time;
    bool Persist;
    float Want;
  };
  // In play, the clip's priority is its key's plus its source's: 0.5 + 0.25 = 0.75. Before the
  // first clip it is 0. Past the end at 1200 it becomes 1.0 unless the key persists, which keeps
  // 0.75.
  for (const Case& k : {Case{600, false, 0.75f}, Case{-10, false, 0.0f}, Case{3000, false, 1.0f},
                        Case{3000, true, 0.75f}}) {
    SCOPED_TRACE(k.Time);
    t.clip->Keys[0].Persist = k.Persist;
    t.clip->UpdatePriority(k.Time, 60.0f);
    EXPECT_FLOAT_EQ(t.clip->Priority, k.Want);
  }
  // A next clip within half a frame of the end keeps the clip in play.
  t.clip->Keys[0].Persist = false;
  // At 60 frames a second a frame is 6000 / 60 = 100 ticks, half of it 50. The gap from 1200 to
  // 1240 is 40, so time 1210 still counts as within the clip.
  t.clip->Keys[1].Time = 1240;
  t.clip->UpdatePriority(1210, 60.0f);
  EXPECT_FLOAT_EQ(t.clip->Priority, 0.75f);
  t.clip->Active = false;
  // An inactive control answers QV_NOTHING but still sets its priority to 0, so an old value does
  // not linger.
  EXPECT_EQ(t.clip->UpdatePriority(600, 60.0f), QV_NOTHING);
  EXPECT_EQ(t.clip->Priority, 0.0f);
  t.clip->Active = true;

  // The priority offered against the best one so far.
  t.clip->Keys[1].Time = 9000;
  QVTime start = 0, end = 0;
  float best = 0.5f;
  // The answer 2 means a higher priority than the best so far, 1 an equal one, 0 no offer. With
  // 0.75 against 0.5 the best is raised, and start and end both move to the asked time.
  EXPECT_EQ(t.clip->QueryClipPriority(600, 60.0f, start, end, best), 2);
  EXPECT_EQ(start, 600);
  EXPECT_EQ(end, 600);
  EXPECT_FLOAT_EQ(best, 0.75f);
  start = 0;
  best = 1.0f;
  // The ended clip offers 1.0, equal to the best. The range runs from start to the asked time,
  // 3000; the 600 left in end does not limit it. Both then become the clip's end, 1200.
  EXPECT_EQ(t.clip->QueryClipPriority(3000, 60.0f, start, end, best), 1) << "equal, and the clip ended in (0, 3000]";
  EXPECT_EQ(start, 1200);
  EXPECT_EQ(end, 1200);
  // Now the range is (2000, 3000] and the clip's end at 1200 lies before it, so nothing is offered
  // and start keeps its value.
  start = 2000;
  EXPECT_EQ(t.clip->QueryClipPriority(3000, 60.0f, start, end, best), 0) << "ended before the range";
  EXPECT_EQ(start, 2000);
  EXPECT_EQ(t.clip->QueryClipPriority(-10, 60.0f, start, end, best), 0) << "before the first clip";
}

TEST(UvwMapClipControl, CopiesClonesAndTheirKinds) {
  TwoClips t;
  t.clip->LastIndex = 1;
  CloneMap map;
  CPointer<CBase> deep;
  // Cloning with a map takes the source controls along; the plain Clone further down leaves the
  // layers empty.
  ASSERT_EQ(t.clip->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* copy = ObjectCast<CUvwMapClipControl>(deep.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Layers.size(), 2u);
  EXPECT_EQ(copy->Keys.size(), 2u);
  EXPECT_EQ(copy->LastIndex, 1u);
  CPointer<CBase> shallow;
  ASSERT_EQ(t.clip->Clone(shallow), QV_OK);
  EXPECT_TRUE(ObjectCast<CUvwMapClipControl>(shallow.Get())->Layers.empty());

  std::vector<CPointer<CBase>> displaced;
  CPointer<CUvwMapControl> keys(new CUvwMapControl);
  // Copying needs the same kind of control on both sides. Sharing the data-control base is not
  // enough, in either direction.
  EXPECT_EQ(t.clip->CopyTo(keys.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(t.a->CopyTo(t.clip.Get(), displaced), QV_E_BAD_DATA);
  // 5 lies beyond the keys, so finding 0 after the copy shows that the index was overwritten along
  // with the data.
  keys->LastIndex = 5;
  t.a->LastIndex = 0;
  ASSERT_EQ(t.b->CopyTo(keys.Get(), displaced), QV_OK);
  EXPECT_EQ(keys->UVWData.size(), 1u);
  EXPECT_EQ(keys->UVWData[0].y, 1.0f);
  EXPECT_EQ(keys->LastIndex, 0u);
  CPointer<CBase> cloned;
  ASSERT_EQ(t.b->Clone(cloned), QV_OK);
  EXPECT_EQ(ObjectCast<CUvwMapControl>(cloned.Get())->UVWData.size(), 1u);

  // Only the derived controls are made.
  RegisterMaterialClasses();
  RegisterCreatorLists();
  CPointer<CBase> made;
  ASSERT_NE(FindClassCreator("CUvwMapDataControl"), nullptr);
  // The abstract base is registered under its name, so the lookup succeeds and it is the creator
  // that refuses.
  EXPECT_EQ(FindClassCreator("CUvwMapDataControl")(made), QV_E_INVALID_ARG);
  for (const char* name : {"CUvwMapControl", "CTriMeshUVWMapControl", "CUvwMapClipControl"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(FindClassCreator(name), nullptr);
    ASSERT_EQ(FindClassCreator(name)(made), QV_OK);
    EXPECT_NE(ObjectCast<CUvwMapDataControl>(made.Get()), nullptr);
  }
}

// Records the names and the order in which members are described, not their values. List items and
// groups are closed by the same call and so by the same "]" line, which makes the nesting readable
// in the expected lists.
struct Transcript : IMemberVisitor {
  std::vector<std::u16string> Lines;
  void BeginGroup(const WString& t) override { Lines.push_back(u"[" + t + u"]"); }
  // Writes the index as one digit, which holds for items 0 to 9.
  void BeginListItem(std::int32_t i) override { Lines.push_back(u"#" + std::u16string(1, char16_t(u'0' + i))); }
  void LeaveGroup() override { Lines.push_back(u"]"); }
  void MemberUInt(const WString& n, std::uint32_t*, bool) override { Lines.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Lines.push_back(n); }
  void MemberVector3(const WString& n, float*, bool) override { Lines.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool) override {
    // First and last name pin down which table was passed. The count must be at least 1.
    Lines.push_back(n + u":" + names[0] + u".." + names[count - 1]);
  }
};

TEST(UvwMapControls, DescribeTheirMembers) {
  CPointer<CUvwMapControl> c = TwoKeys();
  Transcript t;
  c->DescribeMembers(t);
  const std::vector<std::u16string> head = {
      u"[CUvwMapControl Member]", u"LastIndex", u"#0", u"UVWTime", u"UVWData",
      u"TransitionType:TT_LINEAR..TT_EASE_IN_OUT_BOUNCE", u"]", u"#1", u"UVWTime", u"UVWData",
      u"TransitionType:TT_LINEAR..TT_EASE_IN_OUT_BOUNCE", u"]", u"]"};
  ASSERT_GE(t.Lines.size(), head.size());
  EXPECT_EQ(std::vector<std::u16string>(t.Lines.begin(), t.Lines.begin() + head.size()), head);
  // The base classes' groups come after the class's own. Only their presence is checked, so
  // members added in between do not break this test.
  EXPECT_NE(std::find(t.Lines.begin() + head.size(), t.Lines.end(), u"[CDataControl Member]"), t.Lines.end());

  TwoClips clips;
  Transcript u;
  clips.clip->DescribeMembers(u);
  // The enum line ends in ".." because the last entry of the update type's name table is empty.
  const std::vector<std::u16string> clipHead = {u"[CUvwMapClipControl Member]", u"LastIndex", u"]",
                                                u"[CClip Member]", u"Update Type:NORMAL_CLIP..", u"]",
                                                u"[CClipBase Member]"};
  ASSERT_GE(u.Lines.size(), clipHead.size());
  EXPECT_EQ(std::vector<std::u16string>(u.Lines.begin(), u.Lines.begin() + clipHead.size()), clipHead);
}

// ---------------------------------------------------------------- clip records

TEST(UvwMapClipControl, OlderRecordsOfEveryClassVersion) {
  struct Case {
    std::uint32_t Minor;
  };
  // 2.0: 4-byte ids and the oldest 20-byte clip records.
  {
    B record = OlderRecord(2, 0);
    record.U32(2).U32(11).U32(12);
    // After the count comes one 20-byte record that holds its own start time: 600.4, clip id 1,
    // then three more words. The time becomes 600 with no scaling by 6, unlike the millisecond
    // times of 2.1 and later.
    record.U32(1).F32(600.4f).U32(1).U32(0).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
    CUvwMapClipControl c;
    ByteStream in(B().v, 301);
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(c, record, in, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(c.Layers.size(), 2u);
    EXPECT_EQ(c.ControlStatic, std::vector<bool>(2, false));
    ASSERT_EQ(c.Keys.size(), 1u);
    EXPECT_EQ(c.Keys[0].Time, 600);
    EXPECT_EQ(c.Keys[0].ClipID, 1);
    EXPECT_EQ(c.Keys[0].LoopCount, 1.0f);
  }
  // 2.1 and 2.2: float times in milliseconds and the fixed 36-byte records;
  // 2.3: the versioned records; 2.4 int times.
  for (std::uint32_t minor : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(minor);
    B record = OlderRecord(2, minor);
    // Source ids grew from 4 to 8 bytes with 2.2. The wrong width would shift everything after
    // them.
    if (minor == 1)
      record.U32(1).U32(11);
    else
      record.U32(1).U64(11);
    record.U32(1);
    if (minor < 4)
      record.F32(1000.0f);
    else
      record.I32(1000);
    record.U32(1);
    if (minor < 3) {
      record.F32(2.0f).I32(0).U32(3).F32(0).F32(0).F32(500.0f).F32(0.5f).F32(0).U8(1).U8(0).U8(0).U8(0);
    } else {
      // From 2.3 the clip record starts with its own version, holds the transition range as an
      // integer and adds a transition type. The older form has no type and loads as linear.
      record.U32(2).U32(1).F32(2.0f).I32(0).U32(3).F32(0).F32(0).I32(500).F32(0.5f).F32(0).U8(1).I32(TT_STEP).U8(0);
    }
    CUvwMapClipControl c;
    ByteStream in(B().v, 301);
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(c, record, in, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(c.Keys.size(), 1u);
    // 1000 * 6 = 6000 for all four versions. The integer times of 2.4 are still milliseconds here,
    // whereas the map control's 2.4 records already hold ticks.
    EXPECT_EQ(c.Keys[0].Time, 6000);
    EXPECT_EQ(c.Keys[0].Frequency, 2.0f);
    EXPECT_EQ(c.Keys[0].LoopCount, 3.0f);
    EXPECT_EQ(c.Keys[0].TransitionRange, 3000);
    EXPECT_TRUE(c.Keys[0].Persist);
    EXPECT_EQ(c.Keys[0].TransitionType, minor < 3 ? TT_LINEAR : TT_STEP);
    EXPECT_EQ(c.ControlStatic, std::vector<bool>{false});
  }
  // More key records than start times is refused.
  B more = OlderRecord(2, 4);
  // No sources, no start times, but one key record announced.
  more.U32(0).U32(0).U32(1);
  CUvwMapClipControl refused;
  ByteStream in(B().v, 301);
  EXPECT_EQ(LoadInto(refused, more, in), QV_E_BAD_DATA);
  ByteStream in2(B().v, 301);
  EXPECT_EQ(LoadInto(refused, OlderRecord(2, 9), in2), QV_E_TOO_NEW);
}

// 2.5 and 2.6 hold the current clip keys; 2.5 no flags. Keys older than
// 1.03 measured their length from the source's plus an offset, which the
// load resolves.
TEST(UvwMapClipControl, CurrentKeysInOlderRecordsAndTheirLengths) {
  for (std::uint32_t minor : {5u, 6u, 8u}) {
    SCOPED_TRACE(minor);
    B record = OlderRecord(2, minor);
    // The one source id is 0, so the layer exists without a control behind it.
    record.U32(1).U64(0);
    // A clip key of version 1.02: its length is an offset from the source's.
    record.U32(2);
    for (QVTime time : {0, 600}) {
      record.U32(1).U32(1).I32(time).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
      record.U32(1).U32(2).F32(1200.0f).I32(0).U32(1).U32(0).U32(0).I32(time == 0 ? 0 : 300);
      record.F32(1.0f).U8(0).F32(0.0f).U8(0).I32(TT_LINEAR).F32(50.0f).U32(0);
    }
    // Flags are stored from 2.6 on. For 2.5 the load supplies one false flag per source.
    if (minor > 5) record.U32(1).U8(1);
    CUvwMapClipControl c;
    ByteStream in(B().v, 301);
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(c, record, in, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(c.Keys.size(), 2u);
    EXPECT_EQ(c.ControlStatic, std::vector<bool>{minor > 5});
    // Setting a length by hand shows whether PostLoad touches it: below class version 2.7 it
    // becomes -1, in 2.8 the 5 survives.
    c.Keys[0].Length = 5;
    ASSERT_EQ(c.PostLoad(in), QV_OK);
    EXPECT_EQ(c.Keys[0].Length, minor < 7 ? -1 : 5) << "no offset: the source's own length";
    EXPECT_EQ(c.Keys[1].Length, minor < 7 ? 300 : -1) << "no source: the offset alone";
    // Resolving moves the offset into the length and clears it: 300 becomes the length and 0
    // remains. In 2.8 the offset stays 300, although the key itself has the same old version.
    EXPECT_EQ(c.Keys[1].LengthOffset, minor < 7 ? 0 : 300);
  }
}

TEST(UvwMapClipControl, RoundTripThroughAContentStream) {
  scene_test::Creators();
  RegisterMaterialClasses();
  // Ids are handed out from 700 when the graph is built and again before each load, so that
  // reloaded objects get matching ids and saved bytes can be compared.
  ResetUniqueIDs(700);
  TwoClips t;
  t.clip->ControlStatic = {false, true};
  const scene_test::Bytes first = scene_test::SaveRoot(t.map.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(700);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* map = ObjectCast<CUvwMap>(loaded.GetRootNode(0));
  ASSERT_NE(map, nullptr);
  auto* clip = ObjectCast<CUvwMapClipControl>(map->GetControl());
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Layers.size(), 2u);
  EXPECT_EQ(clip->ControlStatic, (std::vector<bool>{false, true}));
  ASSERT_EQ(clip->Keys.size(), 2u);
  EXPECT_EQ(clip->Keys[1].ClipID, 1);
  EXPECT_EQ(clip->UpdateType, NORMAL_CLIP);
  auto* b = ObjectCast<CUvwMapControl>(clip->Layers[1].Get());
  ASSERT_NE(b, nullptr);
  // The sources must point at the loaded map again, or the evaluation below would not reach it.
  EXPECT_EQ(b->GetControlledObject(), map);
  ASSERT_EQ(clip->EvaluateData(6000), QV_OK);
  EXPECT_EQ(map->UVW[0].y, 1.0f);
  const scene_test::Bytes second = scene_test::SaveRoot(map);
  // Only sizes are compared, since the evaluation above changed the map's coordinates. The exact
  // comparison comes next, between two saves with no evaluation in between.
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(700);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
}  // namespace QV
