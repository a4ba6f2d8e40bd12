// Viseme smoothing data and viseme data: their stored bytes, the fields of
// every class version, the millisecond times of older versions, copies,
// clones and the member reports.
#include <gtest/gtest.h>

#include "LipsyncFixtures.h"
#include "qv/audio/TalkData.h"
#include "qv/audio/VisemeData.h"

namespace {

using namespace lipsync_test;

// ---------------------------------------------------------------- smoothing

// A smoothing key as stored: the transition part, the version, the clip
// fields, then `parts` (count and settings) and `full` as given.
B SmoothKey(std::uint32_t minor, QVTime length, const Bytes& parts, const Bytes& full) {
  // A key with no part settings and a 31-byte full setting takes 72 bytes beyond its 28-byte
  // transition part and the characters of its name: 8 for the version, 25 for the clip fields, 4
  // for the name's length, 4 for the count and 31 for the full setting.
  B k;
  // The key time is fixed at 60, so a key compared with these bytes must have its Time set to 60
  // as well.
  k.U32(1).U32(1).I32(60).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
  k.U32(1).U32(minor);
  k.U8(1).U64(static_cast<std::uint64_t>(-1)).I32(length).U64(1).F32(1.0f).Wide(u"abc");
  k.Append(parts).Append(full);
  return k;
}

// A setting takes 28 bytes without flags (three 8-byte integers and a float) and 31 with them. The
// middle values 2 and 3 and the flag pattern 1, 0, 1 are fixed, so the expected settings in the
// tests repeat them.
Bytes Setting(std::int64_t strength, float weighting, bool flags) {
  B s;
  s.U64(static_cast<std::uint64_t>(strength)).U64(2).U64(3).F32(weighting);
  if (flags) s.U8(1).U8(0).U8(1);
  return s.v;
}

// Saves one key, compares it with bytes built by hand, then loads those same bytes into a fresh
// object. Checking both directions against one byte string keeps a matching mistake in Save and
// Load from cancelling out.
TEST(VisemeSmoothData, StoredKeys) {
  CPointer<CVisemeSmoothData> data(new CVisemeSmoothData);
  EXPECT_EQ(OwnPart(*data), B().U32(0).v);

  CVisemeSmoothKey key;
  key.Time = 60;
  key.Length = 600;
  key.Name = u"abc";
  // Id 5 is inserted before -1 on purpose: the stored bytes must list -1 first, whatever the order
  // of insertion.
  key.PartSettings[5] = {7, 2, 3, 0.5f, true, false, true};
  key.PartSettings[-1] = {8, 2, 3, 0.25f, true, false, true};
  key.Full = {9, 2, 3, 2.0f, true, false, true};
  // Each part setting costs 39 bytes, 8 for its id and 31 for the setting, so 28 + 72 + 6 + 78
  // gives 184. The 6 is the three UTF-16 characters of "abc".
  EXPECT_EQ(key.GetDiskSize(), 184u) << "28 + 72 + 6 + 2 x 39";
  data->Keys = {key};
  const Bytes parts = B().U32(2).U64(static_cast<std::uint64_t>(-1)).Append(Setting(8, 0.25f, true)).U64(5)
                          .Append(Setting(7, 0.5f, true)).v;
  // The minor version 2 here pins what Save writes: keys are stored as 1.2, with flags, a full
  // setting and a length that is not in milliseconds.
  const Bytes own = B().U32(1).Append(SmoothKey(2, 600, parts, Setting(9, 2.0f, true)).v).v;
  EXPECT_EQ(OwnPart(*data), own) << "part settings in ascending id order";

  CPointer<CVisemeSmoothData> back(new CVisemeSmoothData);
  ASSERT_EQ(LoadCurrent(*back, 100, own), QV_OK);
  ASSERT_EQ(back->Keys.size(), 1u);
  EXPECT_EQ(back->Keys[0].PartSettings, key.PartSettings);
  EXPECT_EQ(back->Keys[0].Full, key.Full);
  EXPECT_EQ(back->Keys[0].Length, 600);
  EXPECT_EQ(back->Keys[0].Name, u"abc");
  EXPECT_EQ(back->Keys[0].ClipID, -1);
}

// Loads keys of minor versions 0 to 3 into the same object again and again. Each successful load
// must replace the key list, since the checks look at Keys[0] every time.
TEST(VisemeSmoothData, OlderKeyVersions) {
  // 1.0: no part flags and no full setting.
  CPointer<CVisemeSmoothData> data(new CVisemeSmoothData);
  const Bytes one = B().U32(1).U64(4).Append(Setting(7, 0.5f, false)).v;
  // The empty last argument leaves the full setting out of the bytes, as a 1.0 key ends after its
  // part settings. A reader that expected one would run out of data here.
  ASSERT_EQ(LoadCurrent(*data, 100, B().U32(1).Append(SmoothKey(0, 0, one, {}).v).v), QV_OK);
  const CVisemeSmoothKey& k = data->Keys[0];
  EXPECT_EQ(k.PartSettings.at(4), (CVisemeSmoothKey::CSetting{7, 2, 3, 0.5f, false, false, false}));
  EXPECT_EQ(k.Full, CVisemeSmoothKey::CSetting{}) << "0, 0, 0, 1.0 and three clear flags";

  // Before 1.2 the length is in milliseconds, snapped to frames of 60 per
  // second.
  for (auto [ms, ticks] : {std::pair<QVTime, QVTime>{1000, 6000}, {5, 0}, {-4, -4}}) {
    // Times count 6000 to the second, so a frame is 100. 1000 ms is 60 frames and gives 6000; 5 ms
    // would be 30, less than half a frame, and gives 0; the negative -4 is passed through without
    // conversion.
    SCOPED_TRACE(ms);
    ASSERT_EQ(LoadCurrent(*data, 100, B().U32(1).Append(SmoothKey(1, ms, B().U32(0).v, Setting(0, 1, true)).v).v),
              QV_OK);
    EXPECT_EQ(data->Keys[0].Length, ticks);
  }

  // Ids keep their low 32 bits, signed; the first setting of an id wins.
  const Bytes ids = B().U32(3)
                        .U64((std::uint64_t(1) << 32) + 5).Append(Setting(1, 1, true))
                        .U64(static_cast<std::uint64_t>(-1)).Append(Setting(2, 1, true))
                        .U64(5).Append(Setting(3, 1, true)).v;
  // The first id, 2^32 + 5, is cut to 5, so the third entry is a duplicate of it. Three stored
  // settings therefore leave two in the map, and id 5 keeps strength 1 rather than 3.
  ASSERT_EQ(LoadCurrent(*data, 100, B().U32(1).Append(SmoothKey(2, 0, ids, Setting(0, 1, true)).v).v), QV_OK);
  ASSERT_EQ(data->Keys[0].PartSettings.size(), 2u);
  EXPECT_EQ(data->Keys[0].PartSettings.at(5).Strength, 1);
  EXPECT_EQ(data->Keys[0].PartSettings.at(-1).Strength, 2);

  // The key also lacks its full setting, yet the answer must be that it is too new, so the version
  // has to be judged before the missing bytes are noticed.
  EXPECT_EQ(LoadCurrent(*data, 100, B().U32(1).Append(SmoothKey(3, 0, B().U32(0).v, {}).v).v), QV_E_TOO_NEW);
  EXPECT_EQ(LoadCurrent(*data, 100, B().U32(50).v), QV_E_BAD_DATA) << "more keys than bytes";
}

TEST(VisemeSmoothData, CopiesClonesAndReports) {
  CPointer<CVisemeSmoothData> data(new CVisemeSmoothData);
  data->Keys.resize(1);
  data->Keys[0].PartSettings[3].Strength = 4;
  CVisemeSmoothKey a, b, out;
  EXPECT_EQ(data->Interpolate(a, b, out, 0.5f), QV_E_NOT_SUPPORTED);

  CPointer<CBase> clone;
  ASSERT_EQ(data->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CVisemeSmoothData>(clone.Get())->Keys[0].PartSettings.at(3).Strength, 4);
  CPointer<CVisemeSmoothData> target(new CVisemeSmoothData);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(data->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 1u);
  CPointer<CTalkData> other(new CTalkData);
  // The target is a valid object of another class, which is answered with QV_E_BAD_DATA.
  EXPECT_EQ(data->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  // A visitor that writes through the report changes nothing.
  struct Writer : Names {
    // Each override changes the value before passing the name on to the base class. A report that
    // handed out pointers to the live members would therefore leave 99 in the key.
    void MemberUInt64(const WString& n, std::uint64_t* v, bool ro) override {
      *v = 99;
      Names::MemberUInt64(n, v, ro);
    }
    void MemberFloat(const WString& n, float* v, bool ro) override {
      *v = 99;
      Names::MemberFloat(n, v, ro);
    }
  } writer;
  data->DescribeMembers(writer);
  // Strength, ClipID and Frequence still hold what they had before the report, which covers both
  // the integer and the float override.
  EXPECT_EQ(data->Keys[0].PartSettings.at(3).Strength, 4);
  EXPECT_EQ(data->Keys[0].ClipID, -1);
  EXPECT_FLOAT_EQ(data->Keys[0].Frequence, 1.0f);
  const std::vector<std::u16string> head(writer.List.begin(), writer.List.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::u16string>{u"[CVisemeSmoothData Member", u"[Keys", u"Time", u"IsSameSetting",
                                                u"ClipID", u"Length", u"LoopCount", u"Frequence", u"Name",
                                                u"PartVisemeID"}));
  // The report order differs from the stored order: the transition part opens the stored key, but
  // TransitionType is reported after the part and full settings.
  EXPECT_LT(writer.At(u"PartWeightingEnable"), writer.At(u"FullStrength"));
  EXPECT_LT(writer.At(u"FullWeightingEnable"), writer.At(u"TransitionType"));
}

// ---------------------------------------------------------------- viseme data

constexpr std::size_t kDefaultOwnBytes = 117;

// The default own part of a viseme data: no keys, -1, no words, empty
// text, no word indexes, sixteen 1.0 strengths, ShowWord, "Global_100", 0.
Bytes DefaultVisemeOwn() {
  // Six 4-byte fields, 64 bytes of strengths, 1 for ShowWord, 24 for the name (4 for its length,
  // 20 for ten characters) and a last 4 add up to 117. That sum must stay equal to
  // kDefaultOwnBytes.
  B b;
  b.U32(0).I32(-1).U32(0).U32(0).U32(0).U32(16);
  for (int i = 0; i < 16; ++i) b.F32(1.0f);
  b.U8(1).Wide(u"Global_100").I32(0);
  return b.v;
}

// The data-control part of a saved viseme data after its size field.
Bytes ControlPart() {
  // The object must be a fresh one: cutting 117 bytes off the end finds the start of the own part
  // only while each field has its default size. One key or a longer preset name would shift the
  // cut.
  CPointer<CVisemeData> fresh(new CVisemeData);
  const Bytes saved = qvtest::SaveBytes(*fresh);
  return Bytes(saved.begin() + 12, saved.end() - static_cast<std::ptrdiff_t>(kDefaultOwnBytes));
}

Result LoadViseme(CVisemeData& data, std::int32_t version, const Bytes& own) {
  // The control bytes come from a current save whatever the version, so differences between
  // versions show up in the own part alone.
  return LoadBody(data, Cat(ControlPart(), own), 306, version);
}

B VisemeKey(QVTime time, std::uint32_t id, float weight, std::uint32_t minor = 0) {
  // The key's own version comes before the transition part here, whereas a smoothing key stores it
  // after that part.
  B k;
  k.U32(1).U32(minor);
  k.U32(1).U32(1).I32(time).U32(1).U32(0).I32(TT_EASE_IN_OUT).F32(50.0f);
  k.U32(id).F32(weight);
  return k;
}

// The own part of a class version: keys, words from 1.1, word indexes from
// 1.2, strengths from 1.3, ShowWord from 1.4, the preset from 1.5, the aux
// value from 1.6.
Bytes VisemeOwn(std::int32_t version, std::uint32_t strengths = 16) {
  B b;
  // The keys are stored out of time order, 600 before 300, so that a reader or writer that sorted
  // them would be noticed.
  b.U32(2).Append(VisemeKey(600, 3, 0.5f).v).Append(VisemeKey(300, 4, 0.25f).v).I32(7);
  // The word times 1000 and 2500 are the same in each version; what they mean depends on the
  // version, as milliseconds before 1.7 and as plain time units from then on.
  if (version >= 101) b.U32(1).I32(1000).I32(2500).Wide(u"hi").Wide(u"hi there");
  if (version >= 102) b.U32(1).U16(0).U16(2);
  if (version >= 103) {
    b.U32(strengths);
    for (std::uint32_t i = 0; i < strengths; ++i) b.F32(0.5f);
  }
  if (version >= 104) b.U8(0);
  if (version >= 105) b.Wide(u"Soft");
  // Version 1.7 adds no field, so 106 and 107 give identical bytes and differ only in how the word
  // times are read.
  if (version >= 106) b.I32(9);
  return b.v;
}

TEST(VisemeData, StoredLayout) {
  CPointer<CVisemeData> data(new CVisemeData);
  EXPECT_EQ(OwnPart(*data, qvtest::SaveBytes(*data).size() - kDefaultOwnBytes), DefaultVisemeOwn());
  // This is the number of bytes in front of the own part. It is measured on the default object and
  // reused for the loaded one, whose own part has another length.
  const std::size_t control = qvtest::SaveBytes(*data).size() - kDefaultOwnBytes;

  CPointer<CVisemeData> full(new CVisemeData);
  ASSERT_EQ(LoadViseme(*full, 107, VisemeOwn(107)), QV_OK);
  EXPECT_EQ(OwnPart(*full, control), VisemeOwn(107)) << "saved back as read";
  ASSERT_EQ(full->Keys.size(), 2u);
  EXPECT_EQ(full->Keys[0].VisemeID, 3u);
  EXPECT_FLOAT_EQ(full->Keys[1].Weight, 0.25f);
  EXPECT_EQ(full->AuxIndex, 7);
  EXPECT_EQ(full->AuxValue, 9);
  EXPECT_EQ(full->Text, u"hi there");
  EXPECT_EQ(full->WordIndexes[0].Length, 2);
  EXPECT_FALSE(full->ShowWord);
  EXPECT_EQ(full->VisemeStrengthPresetName, u"Soft");
  // The keys were loaded as 600 and then 300, so a search for the greatest time would give 600
  // instead. An empty list gives 0.
  EXPECT_EQ(full->GetLastKeyTime(), 300) << "the last key in list order";
  EXPECT_EQ(data->GetLastKeyTime(), 0);
  // A key grown into the list eases in and out.
  EXPECT_EQ(CVisemeKey().TransitionType, TT_EASE_IN_OUT);
}

// Each row gives the values expected after loading the same content cut to that version. Fields
// the version lacks must show their defaults: strength 1.0, ShowWord true and the preset
// "Global_100".
TEST(VisemeData, ClassVersions) {
  struct Case {
    std::int32_t version;
    QVTime start, end;
    std::size_t wordIndexes;
    float strength;
    bool showWord;
    const char16_t* preset;
    std::int32_t aux;
  };
  const Case cases[] = {
      {100, 0, 0, 0, 1.0f, true, u"Global_100", 0},
      {102, 6000, 15000, 1, 1.0f, true, u"Global_100", 0},
      {105, 6000, 15000, 1, 0.5f, false, u"Soft", 0},
      {106, 6000, 15000, 1, 0.5f, false, u"Soft", 9},
      {107, 1000, 2500, 1, 0.5f, false, u"Soft", 9},
  };
  // In the rows below 107 the word times are converted: 1000 ms becomes 6000 and 2500 ms becomes
  // 15000, at 6 units per millisecond. Row 107 keeps 1000 and 2500 as stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CPointer<CVisemeData> data(new CVisemeData);
    // Set to a value no row expects, so that the 0 for versions 100 to 105 can come only from the
    // load.
    data->AuxValue = 5;
    ASSERT_EQ(LoadViseme(*data, c.version, VisemeOwn(c.version)), QV_OK);
    EXPECT_EQ(data->Words.size(), c.version >= 101 ? 1u : 0u);
    if (!data->Words.empty()) {
      EXPECT_EQ(data->Words[0].Start, c.start);
      EXPECT_EQ(data->Words[0].End, c.end);
    }
    EXPECT_EQ(data->WordIndexes.size(), c.wordIndexes);
    ASSERT_EQ(data->ClipVisemeStrength.size(), 16u);
    EXPECT_FLOAT_EQ(data->ClipVisemeStrength[15], c.strength);
    EXPECT_EQ(data->ShowWord, c.showWord);
    EXPECT_EQ(data->VisemeStrengthPresetName, c.preset);
    EXPECT_EQ(data->AuxValue, c.aux) << "becomes 0 unless stored";
  }
}

TEST(VisemeData, RefusedRecords) {
  CPointer<CVisemeData> data(new CVisemeData);
  // The count and the bytes agree with each other here, so it is the number fifteen itself that is
  // refused, with QV_E_FAIL rather than QV_E_BAD_DATA.
  EXPECT_EQ(LoadViseme(*data, 107, VisemeOwn(107, 15)), QV_E_FAIL) << "strengths must be sixteen";
  B newerKey;
  newerKey.U32(1).Append(VisemeKey(0, 0, 0, 1).v);
  EXPECT_EQ(LoadViseme(*data, 107, newerKey.v), QV_E_TOO_NEW);
  EXPECT_EQ(LoadViseme(*data, 107, B().U32(1000).v), QV_E_BAD_DATA) << "more keys than bytes";

  CPointer<CVisemeData> odd(new CVisemeData);
  // Saving keeps the same rule as loading: a list that is not sixteen long is refused instead of
  // written.
  odd->ClipVisemeStrength.resize(15);
  qvtest::ByteSink sink;
  EXPECT_EQ(odd->Save(sink, nullptr), QV_E_FAIL);
}

TEST(VisemeData, CopiesClonesAndReports) {
  CPointer<CVisemeData> data(new CVisemeData);
  ASSERT_EQ(LoadViseme(*data, 107, VisemeOwn(107)), QV_OK);
  CPointer<CBase> clone;
  ASSERT_EQ(data->Clone(clone), QV_OK);
  auto* c = ObjectCast<CVisemeData>(clone.Get());
  ASSERT_NE(c, nullptr);
  // The own part has no marker, so it is found by counting back from the end by its known length.
  EXPECT_EQ(OwnPart(*c, qvtest::SaveBytes(*c).size() - VisemeOwn(107).size()), VisemeOwn(107));
  CVisemeKey k;
  EXPECT_EQ(c->Interpolate(k, k, k, 0.5f), QV_E_NOT_SUPPORTED);

  CPointer<CVisemeData> target(new CVisemeData);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(data->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 2u);
  EXPECT_EQ(target->AuxIndex, 7);
  EXPECT_EQ(target->VisemeStrengthPresetName, u"Soft");
  CPointer<CVisemeSmoothData> other(new CVisemeSmoothData);
  EXPECT_EQ(data->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(data->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);

  Names names;
  data->DescribeMembers(names);
  // Two headings and the five members of the first key make seven names, so the eighth, Time
  // again, shows that the second key follows directly.
  const std::vector<std::u16string> head(names.List.begin(), names.List.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::u16string>{u"[CVisemeData Member", u"[Keys", u"Time", u"VisemeID", u"Weight",
                                                u"TransitionType", u"TransitionStrength", u"Time"}));
  for (const char16_t* n : {u"[Words", u"Start", u"End", u"Word", u"Text", u"[WordIndexes", u"WordIndex",
                            u"[ClipVisemeStrength", u"ShowWord", u"VisemeStrengthPresetName"})
    EXPECT_TRUE(names.Has(n)) << std::string(n, n + std::char_traits<char16_t>::length(n));
  // AuxIndex is stored and copied but does not appear in the report.
  EXPECT_FALSE(names.Has(u"AuxIndex"));
}

TEST(VisemeData, ComesBackThroughAStream) {
  Classes();
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CVisemeData> data(new CVisemeData);
    data->Keys.resize(1);
    data->Keys[0].Time = 120;
    data->Words.push_back({0, 60, u"oh"});
    // The returned CPointer is made from the raw pointer while the local one still holds the
    // object.
    return CPointer<CBase>(data.Get());
  });
  auto* data = ObjectCast<CVisemeData>(back.Get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Keys[0].Time, 120);
  EXPECT_EQ(data->Words[0].Word, u"oh");
}

}  // namespace
