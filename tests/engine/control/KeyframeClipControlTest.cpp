// The keyframe clip control: clip extraction, persistence in the current
// layout (save-load cycles keep clip times and bytes), hand-built older
// layouts, damaged records, clone and copy.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeClipControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace control_test;

namespace {

CTransform<float> At(float x) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 0, 0);
  return t;
}

CKeyframeClipControl::Clip MakeClip(const WString& name, float start, float end) {
  CKeyframeClipControl::Clip c;
  c.SetName(name);
  c.ClipStart = start;
  c.ClipEnd = end;
  return c;
}

// Keys at 0, 100, 200, 300 whose x is their time, eased in.
CPointer<CKeyframeClipControl> FourKeys() {
  CPointer<CKeyframeClipControl> c(new CKeyframeClipControl);
  for (QVTime t : {0, 100, 200, 300}) c->SetKeyAt(t, At(float(t)), TT_EASE_IN, 70.0f);
  return c;
}

struct Extracted {
  std::vector<QVTime> times;
  std::vector<float> xs;
};

Extracted Keys(const CKeyframeControl& k) {
  Extracted e;
  for (const auto& key : k.GetRtsKeys()) {
    e.times.push_back(key.Time);
    e.xs.push_back(key.Value.Translate.x);
  }
  return e;
}

// Saves a control alone and loads the record back into `into` the way the
// content stream does: the stream's object reader consumes the record
// header (class id and record size) before the object's Load runs.
Result SaveAndLoad(const CBase& from, CBase& into, Bytes* saved = nullptr) {
  MemStream out(kStreamWriteVersion);
  QV_TRY(from.Save(out.Stream, nullptr));
  const Bytes bytes = out.Written();
  if (saved) *saved = bytes;
  if (bytes.size() < 12) return QV_E_BAD_DATA;
  std::uint64_t classId = 0;
  std::uint32_t size = 0;
  std::memcpy(&classId, bytes.data(), 8);
  std::memcpy(&size, bytes.data() + 8, 4);
  EXPECT_EQ(classId, from.GetRtti().ClassId);
  EXPECT_EQ(size, bytes.size() - 12);
  EXPECT_EQ(from.GetDiskSize(), bytes.size());
  MemStream in(kStreamWriteVersion, Bytes(bytes.begin() + 12, bytes.end()));
  QV_TRY(into.Load(in.Stream, *in.Link, nullptr));
  EXPECT_TRUE(in.AtEnd());
  return QV_OK;
}

TEST(KeyframeClipControl, ExtractClip) {
  struct Case {
    const char* what;
    float start, end, scale;
    std::vector<QVTime> times;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {"middle", 100, 200, 1.0f, {0, 100}, {100, 200}},
      {"after the last key", 500, 900, 1.0f, {0}, {300}},
      {"baked at frequency 2", 200, 400, 2.0f, {0, 100}, {100, 200}},
      {"scale 0 divides nothing", 100, 200, 0.0f, {0, 100}, {100, 200}},
      {"open end", 150, 5000, 1.0f, {50, 150}, {200, 300}},
      {"from before zero", -50, 100, 1.0f, {50, 150}, {0, 100}},
      {"far before zero", -1e30f, 100, 1.0f, {INT32_MAX}, {100}},  // saturates, no overflow
  };
  for (const Case& c : cases) {
    CPointer<CKeyframeClipControl> k = FourKeys();
    k->Frequency = 1.5f;
    k->ClipTimeScale = c.scale;
    k->Clips.push_back(MakeClip(u"Walk", c.start, c.end));
    k->SetModified(false);
    CPointer<CKeyframeControl> e = k->ExtractClip(0);
    ASSERT_TRUE(e) << c.what;
    EXPECT_TRUE(k->IsModified()) << c.what;
    const Extracted got = Keys(*e);
    EXPECT_EQ(got.times, c.times) << c.what;
    EXPECT_EQ(got.xs, c.xs) << c.what;
    EXPECT_EQ(e->GetName(), u"Walk");
    EXPECT_EQ(e->Frequency, 1.5f);
    EXPECT_EQ(e->LastIndex, c.times.size() - 1);
    // The extracted keys do not keep their transitions.
    for (const auto& key : e->GetRtsKeys()) {
      EXPECT_EQ(key.TransitionType, TT_LINEAR);
      EXPECT_EQ(key.TransitionStrength, 50.0f);
    }
  }

  // A frequency-2 control baked: the clip scale follows the frequency.
  CPointer<CKeyframeClipControl> baked(new CKeyframeClipControl);
  for (QVTime t : {0, 200, 400, 600}) baked->AddRtsKeyAt(t, At(float(t)));
  baked->Frequency = 2.0f;
  ASSERT_EQ(baked->BakeFrequency(), QV_OK);
  EXPECT_EQ(baked->ClipTimeScale, 2.0f);
  EXPECT_EQ(baked->GetRtsKeys()[1].Time, 100);

  // Frequency 0: nothing is baked and the clip times stay as they are.
  CPointer<CKeyframeClipControl> still = FourKeys();
  still->Frequency = 0.0f;
  still->BakeFrequency();
  still->Clips.push_back(MakeClip(u"A", 100, 200));
  CPointer<CKeyframeControl> e0 = still->ExtractClip(0);
  ASSERT_TRUE(e0);
  EXPECT_EQ(Keys(*e0).times, (std::vector<QVTime>{0, 100}));

  // No keys, or an index past the clips: no control.
  CPointer<CKeyframeClipControl> empty(new CKeyframeClipControl);
  empty->Clips.push_back(MakeClip(u"A", 0, 100));
  EXPECT_FALSE(empty->ExtractClip(0));
  EXPECT_FALSE(FourKeys()->ExtractClip(0));
  // All keys before zero are raised to zero; a clip starting later finds the
  // last key.
  CPointer<CKeyframeClipControl> early(new CKeyframeClipControl);
  early->AddRtsKeyAt(-100, At(1));
  early->Clips.push_back(MakeClip(u"A", 10, 20));
  CPointer<CKeyframeControl> e = early->ExtractClip(0);
  ASSERT_TRUE(e);
  EXPECT_EQ(Keys(*e).times, std::vector<QVTime>{0});
}

TEST(KeyframeClipControl, NamesKeepTheirFixedWidth) {
  CKeyframeClipControl::Clip c;
  c.SetName(WString(40, u'n'));
  EXPECT_EQ(c.Name().size(), 32u);  // no zero unit: all 32 units
  c.SetName(u"Run");
  EXPECT_EQ(c.Name(), u"Run");
  EXPECT_EQ(c.ClipName[3], u'\0');
}

TEST(KeyframeClipControl, SaveLoadCyclesDoNotDrift) {
  CPointer<CKeyframeClipControl> k = FourKeys();
  k->Weight = 1.0f;  // a blend weight in current records
  k->ClipTimeScale = 2.0f;
  k->Clips.push_back(MakeClip(u"Walk", 100.0f, 200.5f));
  k->Clips.push_back(MakeClip(u"Run", -30.0f, 0.0f));
  k->Clips[1].ValueA = 7;
  k->Clips[1].ValueB = -2;
  k->ClipPlacements.push_back({250.0f, 1, 3});
  k->ClipPlacements.push_back({0.0f, -1, 0});

  Bytes first;
  CPointer<CKeyframeClipControl> a(new CKeyframeClipControl);
  ASSERT_EQ(SaveAndLoad(*k, *a, &first), QV_OK);
  // keyframe part + 8 + 80 per clip + 12 per placement
  CPointer<CKeyframeControl> plain(new CKeyframeControl(*k));
  EXPECT_EQ(first.size(), plain->GetDiskSize() + 8 + 2 * 80 + 2 * 12);
  ASSERT_EQ(a->Clips.size(), 2u);
  EXPECT_EQ(a->Clips[0].ClipStart, 100.0f);
  EXPECT_EQ(a->Clips[0].ClipEnd, 200.5f);
  EXPECT_EQ(a->Clips[1].Name(), u"Run");
  EXPECT_EQ(a->Clips[1].ValueA, 7);
  EXPECT_EQ(a->Clips[1].ValueB, -2);
  ASSERT_EQ(a->ClipPlacements.size(), 2u);
  EXPECT_EQ(a->ClipPlacements[0].PlaceTime, 250.0f);
  EXPECT_EQ(a->ClipPlacements[0].ClipIndex, 1);
  EXPECT_EQ(a->ClipPlacements[0].PlaceLoopCount, 3u);
  // ClipTimeScale is not part of the record.
  EXPECT_EQ(a->ClipTimeScale, 1.0f);

  // Further cycles give the same bytes (apart from the object id).
  Bytes second;
  CPointer<CKeyframeClipControl> b(new CKeyframeClipControl);
  ASSERT_EQ(SaveAndLoad(*a, *b, &second), QV_OK);
  Bytes third;
  CPointer<CKeyframeClipControl> c(new CKeyframeClipControl);
  ASSERT_EQ(SaveAndLoad(*b, *c, &third), QV_OK);
  EXPECT_EQ(c->Clips[0].ClipStart, 100.0f);
  ASSERT_EQ(second.size(), third.size());
  auto withoutId = [](Bytes v) {
    std::fill(v.begin() + 12, v.begin() + 20, 0);
    return v;
  };
  EXPECT_EQ(withoutId(first), withoutId(second));
  EXPECT_EQ(withoutId(second), withoutId(third));
}

TEST(KeyframeClipControl, RoundTripThroughAContentStream) {
  scene_test::Creators();
  RegisterControlClasses();
  ResetUniqueIDs(1000);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> node = scene_test::MakeNode(u"Bone");
  root->AttachChild(node.Get());
  CPointer<CKeyframeClipControl> k = FourKeys();
  k->Clips.push_back(MakeClip(u"Walk", 100, 200));
  k->ClipPlacements.push_back({600.0f, 0, 2});
  node->AddControl(k.Get());
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* bone = ObjectCast<CNode>(r->GetChild(0));
  ASSERT_NE(bone, nullptr);
  auto* back = ObjectCast<CKeyframeClipControl>(bone->GetControl());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Clips.size(), 1u);
  EXPECT_EQ(back->Clips[0].ClipStart, 100.0f);
  EXPECT_EQ(back->GetKeyCount(), 4u);
  const Bytes second = scene_test::SaveRoot(r);
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

// ---------------------------------------------------------------- older layouts

// Object, world-object, control (2.05) and transform-control (2.02) parts
// of a version-301 stream.
B OlderControlParts(float weight) {
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"K");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(RT_CLAMP).F32(0.0f).F32(weight).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(2).I32(SM_DEFAULT_BASIS);
  return b;
}

// A keyframe part of class version 2.00 (channel layout, millisecond times)
// with keys at the given times.
B KeyframeV200(std::initializer_list<float> ms) {
  const auto n = static_cast<std::uint32_t>(ms.size());
  B b;
  b.U32(2).U32(0).Raw(std::vector<std::uint8_t>(65).data(), 65);
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) b.Floats({1, 0, 0, 0});
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) b.Floats({float(i), 0, 0});
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) b.Floats({1, 1, 1});
  b.U32(n);
  for (float f : ms) b.F32(f);
  b.U32(0).U32(0).U32(0).U32(0);
  return b;
}

// A keyframe part of class version 3.00 without keys.
B KeyframeV300() {
  B b;
  b.U32(3).U32(0).U32(0).U32(0);
  return b;
}

B WideName(const std::u16string& s) {
  B b;
  std::u16string padded = s;
  padded.resize(32, u'\0');
  return b.Raw(padded.data(), 64);
}

B NarrowName(const std::string& s) {
  B b;
  std::string padded = s;
  padded.resize(32, '\0');
  return b.Raw(padded.data(), 32);
}

Result LoadOlder(const B& record, CPointer<CKeyframeClipControl>& out) {
  MemStream s(301, record.v);
  out = new CKeyframeClipControl;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  return r;
}

TEST(KeyframeClipControlLegacy, ClipTimesAndNames) {
  struct Case {
    const char* what;
    B keyframe;
    float weight;
    std::uint32_t clipMinor;
    float storedStart, storedPlace;
    float start, place;
  };
  const Case cases[] = {
      // Weight holds a time offset here: the clips move with the keys.
      {"2.00 keys, 2.01 clips", KeyframeV200({0, 500}), 1.0f, 1, 100.0f, 40.0f, 99.0f, 40.0f},
      // Milliseconds: 500 ms at 60 frames per second are 3000 ticks.
      {"2.00 keys, 2.00 clips", KeyframeV200({0, 500}), 0.0f, 0, 500.0f, 500.0f, 3000.0f, 3000.0f},
      {"offset then ms", KeyframeV200({100, 600}), 100.0f, 0, 600.0f, 250.0f, 3000.0f, 1500.0f},
      // A blend weight: nothing is subtracted.
      {"3.00 keys, 2.01 clips", KeyframeV300(), 1.0f, 1, 100.0f, 40.0f, 100.0f, 40.0f},
  };
  for (const Case& c : cases) {
    B rec = OlderControlParts(c.weight);
    rec.Append(c.keyframe);
    rec.U32(2).U32(c.clipMinor);
    rec.U32(1).Append(WideName(u"Walk")).I32(4).I32(5).F32(c.storedStart).F32(c.storedStart);
    rec.U32(1).F32(c.storedPlace).I32(0).U32(2);
    CPointer<CKeyframeClipControl> k;
    ASSERT_EQ(LoadOlder(rec, k), QV_OK) << c.what;
    ASSERT_EQ(k->Clips.size(), 1u) << c.what;
    EXPECT_EQ(k->Clips[0].Name(), u"Walk") << c.what;
    EXPECT_EQ(k->Clips[0].ValueA, 4) << c.what;
    EXPECT_EQ(k->Clips[0].ClipStart, c.start) << c.what;
    EXPECT_EQ(k->Clips[0].ClipEnd, c.start) << c.what;
    ASSERT_EQ(k->ClipPlacements.size(), 1u) << c.what;
    EXPECT_EQ(k->ClipPlacements[0].PlaceTime, c.place) << c.what;
    EXPECT_EQ(k->ClipPlacements[0].PlaceLoopCount, 2u) << c.what;
  }

  // Below 2.00 the names are 32 single-byte characters.
  B rec = OlderControlParts(0.0f);
  rec.Append(KeyframeV300()).U32(1).U32(50);
  rec.U32(2);
  rec.Append(NarrowName("Caf\xe9")).I32(-1).I32(1).F32(0).F32(0);
  rec.Append(NarrowName(std::string(32, 'x'))).I32(-1).I32(1).F32(0).F32(0);
  rec.U32(0);
  CPointer<CKeyframeClipControl> k;
  ASSERT_EQ(LoadOlder(rec, k), QV_OK);
  ASSERT_EQ(k->Clips.size(), 2u);
  EXPECT_EQ(k->Clips[0].Name(), u"Caf\u00e9");
  EXPECT_EQ(k->Clips[1].Name(), WString(31, u'x'));  // no zero byte: 31 units kept
}

TEST(KeyframeClipControlLegacy, DamagedAndNewerRecords) {
  auto start = [] {
    B rec = OlderControlParts(0.0f);
    rec.Append(KeyframeV300());
    return rec;
  };
  CPointer<CKeyframeClipControl> k;
  // A class version newer than 2.1.
  B newer = start();
  newer.U32(2).U32(2).U32(0).U32(0);
  EXPECT_EQ(LoadOlder(newer, k), QV_E_TOO_NEW);
  // A clip count past the bytes.
  B many = start();
  many.U32(2).U32(1).U32(1000000).Append(WideName(u"A"));
  EXPECT_EQ(LoadOlder(many, k), QV_E_BAD_DATA);
  // A placement record cut short.
  B cut = start();
  cut.U32(2).U32(1).U32(0).U32(1).F32(0.0f).I32(0);
  EXPECT_NE(LoadOlder(cut, k), QV_OK);
  // A clip record cut short in the current layout.
  CPointer<CKeyframeClipControl> c = FourKeys();
  c->Clips.push_back(MakeClip(u"A", 0, 1));
  MemStream out(kStreamWriteVersion);
  ASSERT_EQ(c->Save(out.Stream, nullptr), QV_OK);
  Bytes bytes = out.Written();
  ASSERT_GT(bytes.size(), 42u);
  MemStream in(kStreamWriteVersion, Bytes(bytes.begin() + 12, bytes.end() - 30));
  CPointer<CKeyframeClipControl> back(new CKeyframeClipControl);
  EXPECT_NE(back->Load(in.Stream, *in.Link, nullptr), QV_OK);
}

TEST(KeyframeClipControl, CloneAndCopy) {
  CPointer<CKeyframeClipControl> k = FourKeys();
  k->Repeat = RT_WRAP;
  k->ClipTimeScale = 3.0f;
  k->Clips.push_back(MakeClip(u"Walk", 0, 100));
  k->ClipPlacements.push_back({5.0f, 0, 1});
  CPointer<CBase> out;
  ASSERT_EQ(k->Clone(out), QV_OK);
  auto* c = ObjectCast<CKeyframeClipControl>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Repeat, RT_CLAMP);
  EXPECT_EQ(c->ClipTimeScale, 3.0f);
  EXPECT_EQ(c->Clips.size(), 1u);
  EXPECT_EQ(c->ClipPlacements.size(), 1u);
  EXPECT_EQ(c->GetKeyCount(), 4u);
  std::vector<CPointer<CBase>> displaced;
  CPointer<CKeyframeClipControl> target(new CKeyframeClipControl);
  EXPECT_EQ(k->CopyTo(target.Get(), displaced), QV_E_INVALID_ARG);
  EXPECT_EQ(target->GetKeyCount(), 0u);
  EXPECT_EQ(CKeyframeClipControl().Repeat, RT_CLAMP);

  // Creation by class name.
  RegisterControlClasses();
  CPointer<CBase> made;
  ClassCreator creator = FindClassCreator("CKeyframeClipControl");
  ASSERT_NE(creator, nullptr);
  ASSERT_EQ(creator(made), QV_OK);
  EXPECT_NE(ObjectCast<CKeyframeClipControl>(made.Get()), nullptr);
}

}  // namespace
