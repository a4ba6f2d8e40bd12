// The keyed controls of a light's colour and multiplier: records of every
// class version (hand-made bytes), evaluation against the light's own
// values, copies and clones, and the member description.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "qv/cameralight/ImageLight.h"
#include "qv/cameralight/Light.h"
#include "qv/cameralight/LightKeyControls.h"
#include "qv/object/MemberVisitor.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using B = qvtest::ByteBuilder;

// The time and transition parts of a key record.
B KeyHead(QVTime time, std::int32_t type = TT_LINEAR, float strength = 50.0f) {
  B b;
  b.U32(1).U32(1).I32(time).U32(1).U32(0).I32(type).F32(strength);
  return b;
}

// The older record of the base, world-object, control and data-control
// parts (control class 2.5; the given frequency), in a stream of 301.
B OlderControlParts(float frequency) {
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"Light");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(frequency).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(0);
  return b;
}

// The older parts with the light-data and light-control version chunks.
B OlderLightRecord(std::uint32_t minor, float frequency = 1.0f) {
  B b = OlderControlParts(frequency);
  // Two version chunks follow the shared parts: 2.0 for the light data and 2.minor for the light
  // control itself. The minor number is what selects the key layout the loader expects next.
  b.U32(2).U32(0).U32(2).U32(minor);
  return b;
}

// Save writes the object header (class id and size, 12 bytes) that the
// stream reads before Load; the record is what follows it.
std::vector<std::uint8_t> SavedRecord(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  // The size check runs on every call, so each test that saves through this helper also verifies
  // GetDiskSize for its object.
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return std::vector<std::uint8_t>(out.Data.begin() + 12, out.Data.end());
}

// The current record's base parts, as a fresh control writes them.
std::vector<std::uint8_t> CurrentBaseParts() {
  // Taking the bytes from a real Save spares the tests from spelling out the current base layout.
  // It works because a new control has no keys, which leaves just two zero counts of four bytes at
  // the end to cut off.
  std::vector<std::uint8_t> record = SavedRecord(CLightControl());
  record.resize(record.size() - 8);  // the two empty key lists
  return record;
}

// The control sits in a CPointer, so it stays alive when the struct is returned by value. Left is
// the number of bytes Load did not consume; zero after a successful load means that the layout was
// followed to the end.
struct Loaded {
  CPointer<CLightControl> Control{new CLightControl};
  Result Answer = QV_OK;
  std::size_t Left = 0;
};

Loaded LoadRecord(const B& record, std::int32_t streamVersion) {
  Loaded out;
  // The stream version, not the record, decides whether the older or the current base layout is
  // read, so it has to match the helper that built the bytes: 301 for the older parts, 306 for the
  // current ones.
  ByteStream in(record.v, streamVersion);
  CMemberLink link;
  out.Answer = out.Control->Load(in, link, nullptr);
  out.Left = in.BytesLeft();
  return out;
}

TEST(LightControl, CurrentRecordLoadsAndSavesByteForByte) {
  B record;
  record.Append(CurrentBaseParts());
  // Each list is a count followed by its keys, colours first. A colour key is the 28-byte head, 8
  // bytes of version and 12 of colour, 48 in all; a multiplier key has one float instead, giving
  // 40.
  record.U32(2);
  record.Append(KeyHead(0)).U32(1).U32(0).Floats({0.0f, 0.5f, 1.0f});
  record.Append(KeyHead(600, TT_STEP)).U32(1).U32(0).Floats({1.0f, 1.0f, 0.0f});
  record.U32(1);
  record.Append(KeyHead(300)).U32(1).U32(0).F32(4.0f);
  Loaded l = LoadRecord(record, 306);
  ASSERT_EQ(l.Answer, QV_OK);
  EXPECT_EQ(l.Left, 0u);
  ASSERT_EQ(l.Control->ColorKeys.size(), 2u);
  ASSERT_EQ(l.Control->MultiplierKeys.size(), 1u);
  EXPECT_EQ(l.Control->ColorKeys[1].Time, 600);
  EXPECT_EQ(l.Control->ColorKeys[1].TransitionType, TT_STEP);
  EXPECT_EQ(l.Control->ColorKeys[0].Color.y, 0.5f);
  EXPECT_EQ(l.Control->MultiplierKeys[0].Multiplier, 4.0f);
  // The colour list ends at 600 and the multiplier list at 300, so the later end of the two lists
  // is reported.
  EXPECT_EQ(l.Control->GetLastKeyTime(), 600);

  // All but the object's own id, which each run hands out afresh.
  const std::vector<std::uint8_t> saved = SavedRecord(*l.Control);
  ASSERT_EQ(saved.size(), record.v.size());
  // The object's id takes the first 8 bytes and is skipped; everything after it, base parts
  // included, must match.
  EXPECT_TRUE(std::equal(saved.begin() + 8, saved.end(), record.v.begin() + 8));
  EXPECT_EQ(CLightControl::CColorKey().GetDiskSize(), 48u);
  EXPECT_EQ(CLightControl::CMultiplierKey().GetDiskSize(), 40u);
  // The combined key of class version 2.3 is a colour key with one more float, 48 + 4 = 52.
  EXPECT_EQ(CLightControl::CColorKey_V23().GetDiskSize(), 52u);

  // A newer key record is refused.
  B newer;
  // The colour key's own version is 1.1 here while the control's base parts are current, so the
  // refusal has to come from the key and reach the caller of Load.
  newer.Append(CurrentBaseParts()).U32(1).Append(KeyHead(0)).U32(1).U32(1).Floats({0, 0, 0});
  EXPECT_EQ(LoadRecord(newer, 306).Answer, QV_E_TOO_NEW);
}

// Version 2.3 kept colour and multiplier in one key; 1.0 keys of that kind
// hold no multiplier.
TEST(LightControl, ClassVersion23SplitsItsKeys) {
  for (std::int32_t stream : {301, 306}) {
    SCOPED_TRACE(stream);
    B record = OlderLightRecord(3);
    // The same key bytes are placed after the current base parts, to show that the combined layout
    // is tied to the older stream and is not recognised by its content.
    if (stream == 306) {
      record = B();
      record.Append(CurrentBaseParts());
    }
    record.U32(3);
    // The first and third keys are 1.1 and end with a multiplier; the one between them is 1.0 and
    // is four bytes shorter. Misjudging that length would shift the third key, which the checks on
    // its colour and multiplier would reveal.
    record.Append(KeyHead(0, TT_STEP, 20.0f)).U32(1).U32(1).Floats({0.1f, 0.2f, 0.3f}).F32(2.0f);
    record.Append(KeyHead(100)).U32(1).U32(0).Floats({0.4f, 0.5f, 0.6f});
    record.Append(KeyHead(200)).U32(1).U32(1).Floats({0.7f, 0.8f, 0.9f}).F32(3.0f);
    Loaded l = LoadRecord(record, stream);
    if (stream == 306) {
      // The current form has no such list: the count is a colour list's.
      EXPECT_NE(l.Answer, QV_OK);
      continue;
    }
    ASSERT_EQ(l.Answer, QV_OK);
    EXPECT_EQ(l.Left, 0u);
    const auto& c = l.Control->ColorKeys;
    const auto& m = l.Control->MultiplierKeys;
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(m.size(), 3u);
    // Both halves of a split key must keep its time and transition, otherwise colour and
    // multiplier would drift apart where they used to move together.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c[i].Time, m[i].Time);
      EXPECT_EQ(c[i].TransitionType, m[i].TransitionType);
      EXPECT_EQ(c[i].TransitionStrength, m[i].TransitionStrength);
    }
    EXPECT_EQ(c[0].TransitionType, TT_STEP);
    EXPECT_EQ(m[0].TransitionStrength, 20.0f);
    EXPECT_EQ(c[2].Color.z, 0.9f);
    EXPECT_EQ(m[0].Multiplier, 2.0f);
    EXPECT_EQ(m[1].Multiplier, 1.0f) << "a 1.0 key keeps the default";
    EXPECT_EQ(m[2].Multiplier, 3.0f);
  }
}

TEST(LightControl, OlderParallelArrays) {
  // 2.2: times, then colours with their transition types; times in
  // milliseconds at 60 frames a second, divided by the frequency.
  {
    // At 60 frames a second 1000 ms are 6000 time units, and dividing by the frequency of 2 leaves
    // 3000.
    B record = OlderLightRecord(2, 2.0f);
    record.U32(2).F32(0.0f).F32(1000.0f);
    record.U32(2).Floats({1, 0, 0}).I32(TT_STEP).Floats({0, 1, 0}).I32(TT_LINEAR);
    Loaded l = LoadRecord(record, 301);
    ASSERT_EQ(l.Answer, QV_OK);
    EXPECT_EQ(l.Left, 0u);
    ASSERT_EQ(l.Control->ColorKeys.size(), 2u);
    EXPECT_EQ(l.Control->ColorKeys[1].Time, 3000);
    EXPECT_EQ(l.Control->ColorKeys[0].TransitionType, TT_STEP);
    EXPECT_EQ(l.Control->ColorKeys[1].TransitionStrength, 50.0f);
    EXPECT_EQ(l.Control->ColorKeys[1].Color.y, 1.0f);
    // The loader has already worked the frequency into the key times, so it must go back to 1.
    // Keeping 2 would speed the animation up twice, as EvaluateData scales the time by it.
    EXPECT_EQ(l.Control->Frequency, 1.0f);
    EXPECT_TRUE(l.Control->MultiplierKeys.empty());
  }
  // 2.1: colours first, then times.
  {
    // This layout stores neither transition types nor strengths. With the frequency at 1, 500 ms
    // become 500 * 6 = 3000, and the type falls back to linear.
    B record = OlderLightRecord(1);
    record.U32(2).Floats({1, 0, 0}).Floats({0, 0, 1});
    record.U32(2).F32(0.0f).F32(500.0f);
    Loaded l = LoadRecord(record, 301);
    ASSERT_EQ(l.Answer, QV_OK);
    EXPECT_EQ(l.Left, 0u);
    ASSERT_EQ(l.Control->ColorKeys.size(), 2u);
    EXPECT_EQ(l.Control->ColorKeys[1].Time, 3000);
    EXPECT_EQ(l.Control->ColorKeys[1].Color.z, 1.0f);
    EXPECT_EQ(l.Control->ColorKeys[1].TransitionType, TT_LINEAR);
  }
  // 2.0 under a control record of 2.0, whose weight held a time offset in
  // milliseconds.
  {
    B record;
    record.U32(2).U32(2).U64(41).Wide(u"Light");
    record.U32(2).U32(2).U64(0).U64(0).U64(0);
    // The 500 in the weight's place is the offset. It is subtracted from the stored times before
    // they are converted: (500 - 500) * 6 = 0 and (1000 - 500) * 6 = 3000.
    record.U32(2).U32(0).I32(0).F32(500.0f).F32(0.0f).U32(0).F32(1.0f).U8(1).U32(0).U32(0);
    // Three version chunks of 2.0 in a row: data control, light data and light control. The
    // colours and times after them are ordered as in 2.1.
    record.U32(2).U32(0).U32(2).U32(0).U32(2).U32(0);
    record.U32(2).Floats({1, 0, 0}).Floats({0, 0, 1});
    record.U32(2).F32(500.0f).F32(1000.0f);
    Loaded l = LoadRecord(record, 301);
    ASSERT_EQ(l.Answer, QV_OK);
    EXPECT_EQ(l.Left, 0u);
    ASSERT_EQ(l.Control->ColorKeys.size(), 2u);
    EXPECT_EQ(l.Control->ColorKeys[0].Time, 0);
    EXPECT_EQ(l.Control->ColorKeys[1].Time, 3000);
  }
  // Arrays that do not pair up, and a version newer than the class.
  {
    // Too few colours for the times here, and too few times for the colours in the next record.
    // Both must fail, whichever list is read first.
    B record = OlderLightRecord(2);
    record.U32(2).F32(0.0f).F32(1000.0f);
    record.U32(1).Floats({1, 0, 0}).I32(TT_STEP);
    EXPECT_EQ(LoadRecord(record, 301).Answer, QV_E_BAD_DATA);
    B shortTimes = OlderLightRecord(1);
    shortTimes.U32(2).Floats({1, 0, 0}).Floats({0, 0, 1}).U32(1).F32(0.0f);
    EXPECT_EQ(LoadRecord(shortTimes, 301).Answer, QV_E_BAD_DATA);
    // The record stops after the version chunk, so the answer has to be given before any key list
    // is looked for.
    EXPECT_EQ(LoadRecord(OlderLightRecord(5), 301).Answer, QV_E_TOO_NEW);
  }
  // 2.4 in the older stream: the two key lists.
  {
    B record = OlderLightRecord(4);
    // The trailing zero is the count of the multiplier list, which has to be present even when the
    // list is empty.
    record.U32(1).Append(KeyHead(10)).U32(1).U32(0).Floats({0.25f, 0, 0}).U32(0);
    Loaded l = LoadRecord(record, 301);
    ASSERT_EQ(l.Answer, QV_OK);
    EXPECT_EQ(l.Left, 0u);
    ASSERT_EQ(l.Control->ColorKeys.size(), 1u);
    EXPECT_EQ(l.Control->ColorKeys[0].Time, 10);
  }
}

CLightControl::CColorKey ColorKey(QVTime t, Rgb c) {
  CLightControl::CColorKey k;
  k.Time = t;
  k.Color = c;
  return k;
}

TEST(LightControl, EvaluatesFromTheLightsOwnValues) {
  CPointer<CPointLight> light(new CPointLight);
  auto* control = new CLightControl;
  // The control is evaluated before it is attached on purpose: without keys its values come from
  // the light, so it cannot answer without one.
  EXPECT_EQ(control->EvaluateData(0), QV_E_INVALID_ARG) << "no light";
  ASSERT_EQ(light->AddControl(control), QV_OK);
  light->Rgb = Rgb(0.2f, 0.3f, 0.4f);
  light->Multiplier = 5.0f;

  // Without keys the light's own values come back.
  ASSERT_EQ(control->EvaluateData(0), QV_OK);
  EXPECT_EQ(control->RgbData.y, 0.3f);
  EXPECT_EQ(control->Multiplier, 5.0f);
  ASSERT_EQ(control->ApplyData(), QV_OK);
  EXPECT_EQ(light->Rgb.z, 0.4f);
  EXPECT_EQ(light->Multiplier, 5.0f);

  // One key holds at every time; the multiplier stays the light's.
  control->ColorKeys = {ColorKey(100, Rgb(1, 0, 0))};
  // The fallback works per list: the colour now comes from its key while the multiplier list,
  // still empty, keeps passing the light's 5 through.
  for (QVTime t : {0, 100, 5000}) {
    ASSERT_EQ(control->EvaluateData(t), QV_OK);
    EXPECT_EQ(control->RgbData.x, 1.0f);
    EXPECT_EQ(control->Multiplier, 5.0f);
  }

  // The frequency scales the time searched: 50 at 2.0 searches 100.
  control->ColorKeys = {ColorKey(0, Rgb(0, 0, 0)), ColorKey(200, Rgb(1, 2, 4))};
  CLightControl::CMultiplierKey m0, m1;
  m1.Time = 200;
  m0.Multiplier = 0.0f;
  m1.Multiplier = 8.0f;
  control->MultiplierKeys = {m0, m1};
  control->Frequency = 2.0f;
  // The search time is 50 * 2 = 100, halfway between the keys at 0 and 200. That gives blue 4 / 2
  // = 2 and multiplier 8 / 2 = 4; without the scaling both would be half of that.
  ASSERT_EQ(control->EvaluateData(50), QV_OK);
  EXPECT_FLOAT_EQ(control->RgbData.z, 2.0f);
  EXPECT_FLOAT_EQ(control->Multiplier, 4.0f);
  ASSERT_EQ(control->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(light->Rgb.y, 1.0f);
  EXPECT_FLOAT_EQ(light->Multiplier, 4.0f);

  // An inactive control answers 1 and keeps its values.
  control->Active = false;
  // Had the control run, the scaled time of 400 would lie past the last key and the multiplier
  // would be 8, so the 4 below shows that nothing was evaluated.
  EXPECT_EQ(control->EvaluateData(200), QV_NOTHING);
  EXPECT_FLOAT_EQ(control->Multiplier, 4.0f);
}

TEST(LightControl, CopiesAndClones) {
  CPointer<CLightControl> source(new CLightControl);
  source->ColorKeys = {ColorKey(0, Rgb(1, 1, 0)), ColorKey(60, Rgb(0, 1, 1))};
  source->MultiplierKeys.resize(1);
  // The search hint is set to something other than 0 so that the checks on the copy and the clone
  // can tell a copied hint from a fresh one.
  source->ColorLastIndex = 1;
  source->MultiplierLastIndex = 0;
  std::vector<CPointer<CBase>> displaced;

  CPointer<CLightControl> target(new CLightControl);
  ASSERT_EQ(source->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(target->ColorKeys.size(), 2u);
  EXPECT_EQ(target->ColorKeys[1].Color.z, 1.0f);
  EXPECT_EQ(target->MultiplierKeys.size(), 1u);
  EXPECT_EQ(target->ColorLastIndex, 1u);
  // Copying onto itself must leave the keys in place; clearing the target before reading the
  // source would empty both.
  ASSERT_EQ(source->CopyTo(source.Get(), displaced), QV_OK);
  EXPECT_EQ(source->ColorKeys.size(), 2u);

  CPointer<CPointLight> other(new CPointLight);
  EXPECT_EQ(source->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  CPointer<CBase> clone;
  ASSERT_EQ(source->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CLightControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ColorKeys.size(), 2u);
  EXPECT_EQ(copy->ColorLastIndex, 1u);
}

// The groups, list items and members a description reports, in order;
// members marked read-only are also listed in ReadOnly.
struct Transcript : IMemberVisitor {
  std::vector<std::u16string> Lines;
  std::vector<std::u16string> ReadOnly;
  void BeginGroup(const WString& t) override { Lines.push_back(u"[" + t + u"]"); }
  // The index becomes a single character counted from '0', so the lines are readable for list
  // items 0 to 9 only, which the short lists in these tests stay within.
  void BeginListItem(std::int32_t i) override { Lines.push_back(u"#" + std::u16string(1, char16_t(u'0' + i))); }
  void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { Add(n, ro); }
  void MemberFloat(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberInt(const WString& n, std::int32_t*, bool ro) override { Add(n, ro); }
  void MemberVector3(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberBool(const WString& n, bool*, bool ro) override { Add(n, ro); }
  void MemberEnum(const WString& n, std::int32_t*, const WString*, std::int32_t, bool ro) override { Add(n, ro); }
  void Add(const WString& n, bool ro) {
    Lines.push_back(n);
    if (ro) ReadOnly.push_back(n);
  }
};

TEST(LightControl, DescribesItsMembers) {
  CLightControl control;
  control.ColorKeys.resize(1);
  control.MultiplierKeys.resize(1);
  Transcript t;
  control.DescribeMembers(t);
  const std::vector<std::u16string> head = {u"[CLightControl Member]", u"ColorLastIndex", u"[Color Keys]", u"#0",
                                            u"Time", u"Color"};
  // Guards the next line, which builds a range of head.size() lines and would run past the end of
  // a shorter transcript.
  ASSERT_GE(t.Lines.size(), head.size());
  EXPECT_EQ(std::vector<std::u16string>(t.Lines.begin(), t.Lines.begin() + head.size()), head);
  // Gives the position of the first match, or the number of lines if the name is missing. The
  // chain of comparisons below ends with one against that number, so it proves both the order and
  // that each name was found.
  auto at = [&](const std::u16string& s) { return std::find(t.Lines.begin(), t.Lines.end(), s) - t.Lines.begin(); };
  EXPECT_LT(at(u"Color"), at(u"MultiplierLastIndex"));
  EXPECT_LT(at(u"MultiplierLastIndex"), at(u"[Multiplier Keys]"));
  EXPECT_LT(at(u"[Multiplier Keys]"), at(u"Multiplier"));
  EXPECT_LT(at(u"Multiplier"), at(u"[CLightDataControl Member]"));
  EXPECT_LT(at(u"[CLightDataControl Member]"), static_cast<std::ptrdiff_t>(t.Lines.size()));
}

// ---------------------------------------------------------------- spot and point

// The older record of a control with its own version chunk after the
// data-control part.
B OlderControlRecord(std::uint32_t minor, float frequency = 1.0f) {
  B b = OlderControlParts(frequency);
  b.U32(2).U32(minor);
  return b;
}

// Loads into a control owned by the caller, so it serves different control classes. The left
// pointer may be null when the number of unread bytes does not matter, as in the checks for
// refused records.
template <class Control>
Result LoadInto(Control& control, const B& record, std::int32_t streamVersion, std::size_t* left = nullptr) {
  ByteStream in(record.v, streamVersion);
  CMemberLink link;
  const Result r = control.Load(in, link, nullptr);
  if (left) *left = in.BytesLeft();
  return r;
}

TEST(SpotLightControl, RecordsOfEveryVersion) {
  // Current keys: a 1.1 key with its start and a 1.0 key without.
  B record;
  record.Append(SavedRecord(CSpotLightControl()));
  // Cuts off the four-byte count of the empty key list, so that a count and keys of the test's own
  // can follow.
  record.v.resize(record.v.size() - 4);
  record.U32(2);
  // A 1.1 key is 28 + 8 + 12 + 4 + 4 = 56 bytes: head, version, cone, range and start. The 1.0 key
  // after it lacks the start and is 52, so the version has to be read key by key.
  record.Append(KeyHead(0)).U32(1).U32(1).Floats({0.1f, 0.2f, 0.3f}).F32(10.0f).F32(2.0f);
  record.Append(KeyHead(100)).U32(1).U32(0).Floats({0.4f, 0.5f, 0.6f}).F32(20.0f);
  CSpotLightControl current;
  // A value no successful load should leave, so the zero checked below must have been written by
  // the load.
  std::size_t left = 99;
  ASSERT_EQ(LoadInto(current, record, 306, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(current.Keys.size(), 2u);
  EXPECT_EQ(current.Keys[0].Start, 2.0f);
  EXPECT_EQ(current.Keys[1].Start, 0.0f) << "a 1.0 key keeps the default start";
  EXPECT_EQ(current.Keys[1].FalloffPhiTheta.y, 0.5f);
  EXPECT_EQ(current.Keys[1].Range, 20.0f);
  EXPECT_EQ(CSpotLightControl::CSpotLightKey().GetDiskSize(), 56u);

  // 2.2: two times, cones and ranges, three transition types.
  B older = OlderControlRecord(2, 2.0f);
  older.U32(2).F32(0.0f).F32(1000.0f);
  older.U32(2).Floats({1, 2, 3}).Floats({4, 5, 6});
  older.U32(2).F32(7.0f).F32(8.0f);
  // Three types for two keys. The surplus one has to be read, or bytes would be left over, but it
  // must not create a third key.
  older.U32(3).I32(TT_STEP).I32(TT_LINEAR).I32(TT_STEP);
  CSpotLightControl spot;
  ASSERT_EQ(LoadInto(spot, older, 301, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(spot.Keys.size(), 2u);
  EXPECT_EQ(spot.Keys[1].Time, 6000);
  EXPECT_EQ(spot.Keys[0].TransitionType, TT_STEP);
  EXPECT_EQ(spot.Keys[1].TransitionType, TT_LINEAR);
  EXPECT_EQ(spot.Keys[1].FalloffPhiTheta.z, 6.0f);
  EXPECT_EQ(spot.Keys[1].Range, 8.0f);
  EXPECT_EQ(spot.Frequency, 2.0f) << "the frequency stays";

  // 2.0: ranges in 16-byte records.
  B wide = OlderControlRecord(0);
  // The range is the first float of its 16-byte record; the three filler words after it must be
  // skipped.
  wide.U32(1).F32(0.0f).U32(1).Floats({1, 2, 3}).U32(1).F32(9.0f).U32(0xEEEEEEEE).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
  CSpotLightControl spot20;
  ASSERT_EQ(LoadInto(spot20, wide, 301, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(spot20.Keys.size(), 1u);
  EXPECT_EQ(spot20.Keys[0].Range, 9.0f);

  // Fewer cones than times is refused; so is a newer class.
  B fewer = OlderControlRecord(1);
  // Two times and two ranges but a single cone, so the second key could not be completed.
  fewer.U32(2).F32(0.0f).F32(10.0f).U32(1).Floats({1, 2, 3}).U32(2).F32(1.0f).F32(2.0f);
  CSpotLightControl refused;
  EXPECT_EQ(LoadInto(refused, fewer, 301), QV_E_BAD_DATA);
  EXPECT_EQ(LoadInto(refused, OlderControlRecord(4), 301), QV_E_TOO_NEW);
}

TEST(PointLightControl, OlderTimesFollowTheFrequency) {
  struct Case {
    std::int32_t Stream;
    std::uint32_t Minor;
    QVTime Want;
    float Frequency;
  };
  // The same key time of 3000 and frequency of 2 load differently. Version 2.3 divides, giving
  // 1500 with the frequency set back to 1; version 2.4 keeps 3000 and 2. Either way the key is
  // reached at the same rate.
  for (const Case& c : {Case{301, 3, 1500, 1.0f}, Case{301, 4, 3000, 2.0f}}) {
    SCOPED_TRACE(c.Minor);
    B record = OlderControlRecord(c.Minor, 2.0f);
    record.U32(1).Append(KeyHead(3000)).U32(1).U32(0).F32(5.0f);
    CPointLightControl point;
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(point, record, c.Stream, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(point.Keys.size(), 1u);
    EXPECT_EQ(point.Keys[0].Time, c.Want);
    EXPECT_EQ(point.Frequency, c.Frequency);
  }
  // The parallel arrays: 2.0 wide records, 2.1 floats, 2.2 pairs.
  for (std::uint32_t minor : {0u, 1u, 2u}) {
    SCOPED_TRACE(minor);
    B record = OlderControlRecord(minor);
    record.U32(2).F32(0.0f).F32(1000.0f).U32(2);
    for (float range : {3.0f, 4.0f}) {
      // One element per range: 16 bytes in 2.0, the bare float in 2.1, and the float with its
      // transition type in 2.2.
      record.F32(range);
      if (minor == 0) record.U32(0).U32(0).U32(0);
      if (minor == 2) record.I32(TT_STEP);
    }
    CPointLightControl point;
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(point, record, 301, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(point.Keys.size(), 2u);
    EXPECT_EQ(point.Keys[1].Time, 6000);
    EXPECT_EQ(point.Keys[1].Range, 4.0f);
    // Only 2.2 stores a type; the other two versions must fall back to linear.
    EXPECT_EQ(point.Keys[1].TransitionType, minor == 2 ? TT_STEP : TT_LINEAR);
  }
  B fewer = OlderControlRecord(1);
  // One time for two ranges: the second range has no time to become a key.
  fewer.U32(1).F32(0.0f).U32(2).F32(1.0f).F32(2.0f);
  CPointLightControl refused;
  EXPECT_EQ(LoadInto(refused, fewer, 301), QV_E_BAD_DATA);
  EXPECT_EQ(LoadInto(refused, OlderControlRecord(5), 301), QV_E_TOO_NEW);
}

TEST(SpotAndPointControls, EvaluateApplyAndCopy) {
  CPointer<CSpotLight> spot(new CSpotLight);
  auto* cone = new CSpotLightControl;
  EXPECT_EQ(cone->EvaluateData(0), QV_E_INVALID_ARG) << "no keys and no light";
  EXPECT_EQ(cone->ApplyData(), QV_E_INVALID_ARG);
  ASSERT_EQ(spot->AddControl(cone), QV_OK);
  spot->Range = 50.0f;
  spot->Start = 2.0f;
  spot->Falloff = 0.5f;
  // Without keys the light's own cone comes back.
  ASSERT_EQ(cone->EvaluateData(0), QV_OK);
  ASSERT_EQ(cone->ApplyData(), QV_OK);
  EXPECT_EQ(spot->Range, 50.0f);
  EXPECT_EQ(spot->Start, 2.0f);
  EXPECT_EQ(spot->Falloff, 0.5f);
  // Phi is not set anywhere in this test, so this is the value a new spot light starts with,
  // carried through evaluating and applying unchanged.
  EXPECT_EQ(spot->Phi, 1.5707964f);

  CSpotLightControl::CSpotLightKey a, b;
  b.Time = 100;
  b.Range = 10.0f;
  b.Start = 4.0f;
  b.FalloffPhiTheta = CVector3<float>(1, 2, 3);
  cone->Keys = {a, b};
  cone->Frequency = 2.0f;
  // Time 50 lies halfway between the keys at 0 and 100, so the range is 10 / 2 = 5. If the
  // frequency of 2 were applied, the search would hit 100 and the range would be 10.
  ASSERT_EQ(cone->EvaluateData(50), QV_OK);
  ASSERT_EQ(cone->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(spot->Range, 5.0f) << "the time is not scaled";
  EXPECT_FLOAT_EQ(spot->Start, 2.0f);
  EXPECT_FLOAT_EQ(spot->Theta, 1.5f);

  CPointer<CPointLight> point(new CPointLight);
  auto* range = new CPointLightControl;
  ASSERT_EQ(point->AddControl(range), QV_OK);
  CPointLightControl::CRangeKey r0, r1;
  r1.Time = 200;
  r1.Range = 8.0f;
  range->Keys = {r0, r1};
  range->Frequency = 2.0f;
  // Again halfway, 8 / 2 = 4, although the frequency is 2; a scaled time of 200 would give 8.
  ASSERT_EQ(range->EvaluateData(100), QV_OK);
  ASSERT_EQ(range->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(point->Range, 4.0f);
  // A point control drives only point lights.
  auto* stray = new CPointLightControl;
  stray->Keys = range->Keys;
  ASSERT_EQ(spot->AddControl(stray), QV_OK);
  // Evaluating succeeds because the keys alone supply the range. The wrong kind of light is
  // noticed in ApplyData, which must leave the spot light's range at 5.
  ASSERT_EQ(stray->EvaluateData(100), QV_OK);
  EXPECT_EQ(stray->ApplyData(), QV_E_INVALID_ARG);
  EXPECT_EQ(spot->Range, 5.0f);

  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(cone->CopyTo(range, displaced), QV_E_BAD_DATA);
  CPointer<CPointLightControl> copy(new CPointLightControl);
  // The target starts with a stale hint, so the 0 checked below must have been put there by the
  // copy.
  copy->LastIndex = 1;
  ASSERT_EQ(range->CopyTo(copy.Get(), displaced), QV_OK);
  EXPECT_EQ(copy->Keys.size(), 2u);
  EXPECT_EQ(copy->LastIndex, 0u);
  CPointer<CBase> clone;
  ASSERT_EQ(cone->Clone(clone), QV_OK);
  auto* spotClone = ObjectCast<CSpotLightControl>(clone.Get());
  ASSERT_NE(spotClone, nullptr);
  EXPECT_EQ(spotClone->Keys.size(), 2u);
  // The control being cloned holds an evaluated range of 5 at this point. The clone takes over the
  // keys but not that result, so it has to be evaluated before it is applied.
  EXPECT_EQ(spotClone->Range, 0.0f) << "evaluated values start again";

  Transcript t;
  cone->DescribeMembers(t);
  ASSERT_GE(t.Lines.size(), 6u);
  EXPECT_EQ(std::vector<std::u16string>(t.Lines.begin(), t.Lines.begin() + 6),
            (std::vector<std::u16string>{u"[CSpotLightControl Member]", u"Range", u"Start", u"FalloffPhiTheta", u"#0",
                                         u"Time"}));
}

TEST(ImageLightControl, SwitchesAtKeysAndBlendsTheStrength) {
  CPointer<CImageLight> light(new CImageLight);
  auto* control = new CImageLightControl;
  EXPECT_EQ(control->EvaluateData(0), QV_E_INVALID_ARG) << "no light";
  ASSERT_EQ(light->AddControl(control), QV_OK);
  light->Strength = 0.75f;
  // This control writes to its light during EvaluateData, so the light is checked without a call
  // to ApplyData. Without keys the light is on and keeps its own strength.
  ASSERT_EQ(control->EvaluateData(0), QV_OK);
  EXPECT_TRUE(light->IsActive());
  EXPECT_EQ(light->Strength, 0.75f);
  CImageLightControl::CIblKey off, on;
  on.Time = 100;
  on.Active = true;
  on.Strength = 1.0f;
  control->Keys = {off, on};
  // The switch and the strength behave differently between keys: halfway to the second key the
  // strength is already 0.5, but the light stays off as the first key says until time 100 is
  // reached.
  ASSERT_EQ(control->EvaluateData(50), QV_OK);
  EXPECT_FALSE(light->IsActive());
  EXPECT_FLOAT_EQ(light->Strength, 0.5f);
  ASSERT_EQ(control->EvaluateData(100), QV_OK);
  EXPECT_TRUE(light->IsActive());
  EXPECT_FLOAT_EQ(light->Strength, 1.0f);
  // Evaluation has already updated the light, so nothing is left to apply.
  EXPECT_EQ(control->ApplyData(), QV_NOTHING);
}

// ---------------------------------------------------------------- image light control records

// An image-light key record: the transition part, the key version 1.minor,
// the active byte and the strength.
B IblKey(QVTime time, std::uint8_t active, float strength, std::int32_t type = TT_LINEAR, float ease = 50.0f,
         std::uint32_t minor = 0) {
  B b = KeyHead(time, type, ease);
  b.U32(1).U32(minor).U8(active).F32(strength);
  return b;
}

// The current record of a new control without its (empty) key list.
B CurrentImageLightBase() {
  B b;
  b.Append(SavedRecord(CImageLightControl()));
  // The last four bytes are the count of an empty key list; each test appends its own count in
  // their place.
  b.v.resize(b.v.size() - 4);
  return b;
}

// The older record of the control at class version 1.minor.
B OlderImageLightRecord(std::uint32_t minor, float frequency = 1.0f) {
  B b = OlderControlParts(frequency);
  // The major version is 1 here, where the spot, point and light controls use 2, so their helpers
  // cannot build this record.
  b.U32(1).U32(minor);
  return b;
}

void ExpectSameKeys(const std::vector<CImageLightControl::CIblKey>& a,
                    const std::vector<CImageLightControl::CIblKey>& b) {
  // The sizes must match before the loop indexes both lists. A mismatch ends this helper only; the
  // calling test goes on to its next check.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].Time, b[i].Time);
    EXPECT_EQ(a[i].Active, b[i].Active);
    EXPECT_EQ(a[i].Strength, b[i].Strength);
    EXPECT_EQ(a[i].TransitionType, b[i].TransitionType);
    EXPECT_EQ(a[i].TransitionStrength, b[i].TransitionStrength);
  }
}

TEST(ImageLightControl, CurrentRecordLoadsAndSavesByteForByte) {
  EXPECT_EQ(CImageLightControl::CIblKey().GetDiskSize(), 41u);
  CImageLightControl::CIblKey fresh;
  EXPECT_FALSE(fresh.Active);
  EXPECT_EQ(fresh.Strength, 0.0f);

  B record = CurrentImageLightBase();
  // The two keys differ in every field, so swapped keys or fields would show up in the checks that
  // follow.
  record.U32(2).Append(IblKey(0, 1, 0.25f, TT_STEP, 20.0f)).Append(IblKey(100, 0, 1.5f));
  CPointer<CImageLightControl> control(new CImageLightControl);
  std::size_t left = 99;
  ASSERT_EQ(LoadInto(*control, record, 306, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(control->Keys.size(), 2u);
  EXPECT_TRUE(control->Keys[0].Active);
  EXPECT_EQ(control->Keys[0].Strength, 0.25f);
  EXPECT_EQ(control->Keys[0].TransitionType, TT_STEP);
  EXPECT_EQ(control->Keys[0].TransitionStrength, 20.0f);
  EXPECT_EQ(control->Keys[1].Time, 100);
  EXPECT_FALSE(control->Keys[1].Active);
  EXPECT_EQ(control->Keys[1].Strength, 1.5f);
  EXPECT_EQ(control->GetLastKeyTime(), 100);

  // Saved again, then loaded and saved once more: the same bytes each time
  // (all but the object's own id).
  const std::vector<std::uint8_t> first = SavedRecord(*control);
  ASSERT_EQ(first.size(), record.v.size());
  // Skips the 8 bytes of the object's id, which differs between the stored record and the loaded
  // object.
  EXPECT_TRUE(std::equal(first.begin() + 8, first.end(), record.v.begin() + 8));
  CImageLightControl again;
  B firstBytes;
  firstBytes.Append(first);
  ASSERT_EQ(LoadInto(again, firstBytes, 306), QV_OK);
  const std::vector<std::uint8_t> second = SavedRecord(again);
  EXPECT_TRUE(std::equal(second.begin() + 8, second.end(), first.begin() + 8));
  ASSERT_EQ(second.size(), first.size());

  // Any non-zero active byte reads as true and is written back as 1.
  B two = CurrentImageLightBase();
  // The stored flag is 2. It must read as true and be written back as 1, which is why the saved
  // bytes are compared with a record built with 1 and not with the input.
  two.U32(1).Append(IblKey(0, 2, 0.5f));
  CImageLightControl twice;
  ASSERT_EQ(LoadInto(twice, two, 306), QV_OK);
  ASSERT_EQ(twice.Keys.size(), 1u);
  EXPECT_TRUE(twice.Keys[0].Active);
  B one = CurrentImageLightBase();
  one.U32(1).Append(IblKey(0, 1, 0.5f));
  const std::vector<std::uint8_t> saved = SavedRecord(twice);
  ASSERT_EQ(saved.size(), one.v.size());
  EXPECT_TRUE(std::equal(saved.begin() + 8, saved.end(), one.v.begin() + 8));

  // A newer key record and a count beyond the bytes left are refused.
  B newer = CurrentImageLightBase();
  newer.U32(1).Append(IblKey(0, 1, 0.5f, TT_LINEAR, 50.0f, 1));
  CImageLightControl refused;
  EXPECT_EQ(LoadInto(refused, newer, 306), QV_E_TOO_NEW);
  B tooMany = CurrentImageLightBase();
  // The count promises 1000 keys of 41 bytes while a single one follows. It must be turned down
  // without leaving any keys behind.
  tooMany.U32(1000).Append(IblKey(0, 1, 0.5f));
  CImageLightControl bounded;
  EXPECT_EQ(LoadInto(bounded, tooMany, 306), QV_E_BAD_DATA);
  EXPECT_TRUE(bounded.Keys.empty());
}

TEST(ImageLightControl, OlderRecords) {
  // 1.1 in the older stream: the key list.
  {
    B record = OlderImageLightRecord(1);
    record.U32(1).Append(IblKey(30, 1, 0.75f));
    CImageLightControl control;
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(control, record, 301, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(control.Keys.size(), 1u);
    EXPECT_EQ(control.Keys[0].Time, 30);
    EXPECT_TRUE(control.Keys[0].Active);
    EXPECT_EQ(control.Keys[0].Strength, 0.75f);
  }
  // 1.0: times in milliseconds (not divided by the frequency), then
  // (active, strength) pairs, then transition types.
  {
    // The second time becomes 1000 * 6 = 6000. The frequency of 2 is neither divided out nor
    // reset.
    B record = OlderImageLightRecord(0, 2.0f);
    record.U32(2).F32(0.0f).F32(1000.0f);
    // The pairs are packed, one byte and then a float, five bytes each. The second flag is 3, so
    // non-zero counts as true in this layout too.
    record.U32(2).U8(0).F32(0.5f).U8(3).F32(2.0f);
    record.U32(2).I32(TT_STEP).I32(TT_LINEAR);
    CImageLightControl control;
    std::size_t left = 99;
    ASSERT_EQ(LoadInto(control, record, 301, &left), QV_OK);
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(control.Keys.size(), 2u);
    EXPECT_EQ(control.Keys[0].Time, 0);
    EXPECT_EQ(control.Keys[1].Time, 6000);
    EXPECT_FALSE(control.Keys[0].Active);
    EXPECT_TRUE(control.Keys[1].Active);
    EXPECT_EQ(control.Keys[0].Strength, 0.5f);
    EXPECT_EQ(control.Keys[1].Strength, 2.0f);
    EXPECT_EQ(control.Keys[0].TransitionType, TT_STEP);
    EXPECT_EQ(control.Keys[1].TransitionType, TT_LINEAR);
    EXPECT_EQ(control.Keys[1].TransitionStrength, 50.0f);
    EXPECT_EQ(control.Frequency, 2.0f) << "the frequency stays";
  }
  // Fewer transition types than keys: the others keep the default.
  {
    B record = OlderImageLightRecord(0);
    // Types may run short because a key has a default for them. Times may not, as the next record
    // shows.
    record.U32(2).F32(0.0f).F32(10.0f).U32(2).U8(1).F32(1.0f).U8(1).F32(2.0f).U32(1).I32(TT_STEP);
    CImageLightControl control;
    ASSERT_EQ(LoadInto(control, record, 301), QV_OK);
    ASSERT_EQ(control.Keys.size(), 2u);
    EXPECT_EQ(control.Keys[0].TransitionType, TT_STEP);
    EXPECT_EQ(control.Keys[1].TransitionType, TT_LINEAR);
  }
  // Fewer times than keys, a pair count beyond the bytes left, a newer class.
  B fewer = OlderImageLightRecord(0);
  // One time for two pairs, so the second pair could not be placed.
  fewer.U32(1).F32(0.0f).U32(2).U8(1).F32(1.0f).U8(0).F32(2.0f).U32(0);
  B tooMany = OlderImageLightRecord(0);
  // No times at all and a count of 1000 with the bytes of one pair behind it, so the count has to
  // be checked against what is left in the stream.
  tooMany.U32(0).U32(1000).U8(1).F32(1.0f).U32(0);
  // Both records must also leave the key list empty, so a caller does not end up with half-read
  // keys.
  for (const B* bad : {&fewer, &tooMany}) {
    CImageLightControl refused;
    EXPECT_EQ(LoadInto(refused, *bad, 301), QV_E_BAD_DATA);
    EXPECT_TRUE(refused.Keys.empty());
  }
  CImageLightControl newer;
  EXPECT_EQ(LoadInto(newer, OlderImageLightRecord(2), 301), QV_E_TOO_NEW);
}

TEST(ImageLightControl, CopiesAndClonesKeepEveryField) {
  CPointer<CImageLightControl> source(new CImageLightControl);
  CImageLightControl::CIblKey a, b;
  // The fields set on the keys and on the control are mostly away from their defaults, so a copy
  // that forgets one of them would be noticed.
  a.Strength = 0.1f;
  a.TransitionType = TT_STEP;
  a.TransitionStrength = 20.0f;
  b.Time = 50;
  b.Active = true;
  b.Strength = 0.9f;
  source->Keys = {a, b};
  source->LastIndex = 1;
  source->Frequency = 2.0f;
  source->Weight = 0.5f;
  source->Priority = 3.0f;
  source->Active = false;
  std::vector<CPointer<CBase>> displaced;

  CPointer<CImageLightControl> target(new CImageLightControl);
  // The target starts with three keys. The copy has to replace them; appending would give five and
  // overwriting in place would leave one behind.
  target->Keys.resize(3);
  ASSERT_EQ(source->CopyTo(target.Get(), displaced), QV_OK);
  ExpectSameKeys(target->Keys, source->Keys);
  EXPECT_EQ(target->LastIndex, 1u);
  EXPECT_EQ(target->Frequency, 2.0f);
  EXPECT_EQ(target->Weight, 0.5f);
  EXPECT_EQ(target->Priority, 3.0f);
  EXPECT_FALSE(target->Active);
  ASSERT_EQ(source->CopyTo(source.Get(), displaced), QV_OK);
  EXPECT_EQ(source->Keys.size(), 2u);

  CPointer<CSpotLightControl> other(new CSpotLightControl);
  EXPECT_EQ(source->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  // A null target gets the same answer as one of the wrong class.
  EXPECT_EQ(source->CopyTo(nullptr, displaced), QV_E_BAD_DATA);

  CPointer<CBase> clone;
  ASSERT_EQ(source->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CImageLightControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  ExpectSameKeys(copy->Keys, source->Keys);
  EXPECT_EQ(copy->LastIndex, 1u);
  EXPECT_EQ(copy->Frequency, 2.0f);
  EXPECT_EQ(copy->Weight, 0.5f);
  EXPECT_FALSE(copy->Active);
  // Just the sizes are compared, since source and clone carry different ids in their records.
  EXPECT_EQ(SavedRecord(*copy).size(), SavedRecord(*source).size());
}

TEST(ImageLightControl, DescribesItsMembers) {
  CImageLightControl control;
  // Two keys are needed to see the item index advance and the five key members repeat in the same
  // order.
  control.Keys.resize(2);
  Transcript t;
  control.DescribeMembers(t);
  const std::vector<std::u16string> head = {
      u"[CImageLightControl Member]", u"LastIndex", u"#0", u"Time", u"Active", u"Strength", u"TransitionType",
      u"TransitionStrength", u"#1", u"Time", u"Active", u"Strength", u"TransitionType", u"TransitionStrength"};
  // Strictly more lines than the head, because the base class's group has to follow it; this also
  // keeps the two ranges below within the list.
  ASSERT_GT(t.Lines.size(), head.size());
  EXPECT_EQ(std::vector<std::u16string>(t.Lines.begin(), t.Lines.begin() + head.size()), head);
  EXPECT_EQ(t.ReadOnly.front(), u"LastIndex") << "the hint alone is read-only among the control's own";
  // Then the data-control part.
  EXPECT_NE(std::find(t.Lines.begin() + head.size(), t.Lines.end(), u"[CDataControl Member]"), t.Lines.end());
}
}  // namespace
}  // namespace QV
