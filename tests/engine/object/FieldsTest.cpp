// Field tables: one list of members drives reading (gated by the stored
// class version), writing, description, copy and memory size.
#include "qv/object/Fields.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "RecordTestSupport.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/RawDataStream.h"

using namespace QV;
using qvtest::B;
using qvtest::Bytes;

namespace {

struct Sample {
  WString Label;
  std::int32_t Mode = 0;
  float Weight = 1.0f;
  bool Enabled = false;
  double Pair[2] = {0, 0};
  std::uint32_t Hidden = 0;

  Result Save(CIoStream& stream) const;
  static const TFieldTable<Sample>& Fields();
};

const WString kModes[] = {u"OFF", u"ON", u"AUTO"};

const TFieldTable<Sample>& Sample::Fields() {
  static const TFieldTable<Sample> table(u"Sample Member", {
      Field<&Sample::Label>(u"Label"),
      Field<&Sample::Mode>(u"Mode").Enum(kModes, 3),
      Field<&Sample::Weight>(u"Weight").Since(102),
      Field<&Sample::Enabled>(u"Enabled").ReadOnly(),
      Field<&Sample::Pair>(u"Pair").Hidden(),
      Field<&Sample::Hidden>(u"Hidden").Hidden(),
  });
  return table;
}

Result Sample::Save(CIoStream& stream) const { return Fields().Write(stream, *this); }

// Records what the description shows, one line a row.
struct Recorder : IMemberVisitor {
  std::vector<std::string> Rows;
  static std::string Narrow(const WString& w) { return std::string(w.begin(), w.end()); }
  void BeginGroup(const WString& t) override { Rows.push_back("group " + Narrow(t)); }
  void EnterGroup() override { Rows.push_back("enter"); }
  void LeaveGroup() override { Rows.push_back("leave"); }
  void MemberString(const WString& n, WString*, bool ro) override { Row("string", n, ro); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool ro) override {
    Row("enum" + std::to_string(count) + Narrow(names[0]), n, ro);
  }
  void MemberFloat(const WString& n, float*, bool ro) override { Row("float", n, ro); }
  void MemberBool(const WString& n, bool*, bool ro) override { Row("bool", n, ro); }
  void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { Row("uint", n, ro); }
  void Row(const std::string& kind, const WString& n, bool ro) {
    Rows.push_back(kind + " " + Narrow(n) + (ro ? " ro" : ""));
  }
};

Result ReadSample(const Bytes& bytes, Sample& out, std::int32_t version) {
  CRawDataIStream in(bytes.data(), bytes.size(), 306);
  return Sample::Fields().Read(in, out, version);
}

}  // namespace

TEST(FieldTable, WritesEveryFieldInTableOrderAndCountsThem) {
  Sample s;
  s.Label = u"ab";
  s.Mode = 2;
  s.Weight = 0.5f;
  s.Enabled = true;
  s.Pair[0] = 1.5;
  s.Pair[1] = -2.0;
  s.Hidden = 7;
  qvtest::ByteSink sink;
  ASSERT_EQ(s.Save(sink), QV_OK);
  const Bytes expected = B().Wide(u"ab").I32(2).F32(0.5f).U8(1).F64(1.5).F64(-2.0).U32(7).v;
  EXPECT_EQ(sink.Data, expected);
  EXPECT_EQ(DiskSizeOf(s), expected.size());
}

TEST(FieldTable, ReadsOnlyTheFieldsTheStoredVersionHolds) {
  struct Case {
    std::int32_t Version;
    Bytes Data;
    float Weight;
  };
  const Case cases[] = {
      {101, B().Wide(u"x").I32(1).U8(1).F64(3).F64(4).U32(9).v, 1.0f},           // before Weight
      {102, B().Wide(u"x").I32(1).F32(0.25f).U8(1).F64(3).F64(4).U32(9).v, 0.25f},  // from Weight on
  };
  for (const Case& c : cases) {
    Sample s;
    ASSERT_EQ(ReadSample(c.Data, s, c.Version), QV_OK) << c.Version;
    EXPECT_EQ(s.Label, u"x");
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.Weight, c.Weight) << c.Version;
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.Pair[1], 4.0);
    EXPECT_EQ(s.Hidden, 9u);
  }
}

TEST(FieldTable, ShortDataFailsAtTheShortField) {
  Sample s;
  const Bytes full = B().Wide(u"x").I32(1).F32(0.25f).U8(1).F64(3).F64(4).U32(9).v;
  for (std::size_t cut : {std::size_t(0), std::size_t(3), full.size() - 1}) {
    Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_TRUE(Failed(ReadSample(part, s, 200))) << cut;
  }
  // A string count larger than the bytes left is refused before anything is allocated.
  EXPECT_TRUE(Failed(ReadSample(B().U32(0x7FFFFFFF).v, s, 200)));
}

TEST(FieldTable, DescribesShownFieldsInItsGroup) {
  Sample s;
  Recorder r;
  Sample::Fields().Describe(r, s);
  const std::vector<std::string> expected = {
      "group Sample Member", "enter", "string Label", "enum3OFF Mode", "float Weight", "bool Enabled ro", "leave",
  };
  EXPECT_EQ(r.Rows, expected);
}

TEST(FieldTable, CopiesEveryFieldAndCountsMemory) {
  Sample a;
  a.Label = u"abc";
  a.Mode = 1;
  a.Pair[1] = 8.0;
  a.Hidden = 3;
  Sample b;
  Sample::Fields().Copy(a, b);
  EXPECT_EQ(b.Label, u"abc");
  EXPECT_EQ(b.Mode, 1);
  EXPECT_EQ(b.Pair[1], 8.0);
  EXPECT_EQ(b.Hidden, 3u);
  Sample::Fields().Copy(b, b);  // onto itself: unchanged
  EXPECT_EQ(b.Label, u"abc");
  // string 32 + 2 a unit, then the values' sizes
  EXPECT_EQ(Sample::Fields().MemorySize(a), (32u + 6u) + 4u + 4u + 1u + 16u + 4u);
}

// A custom-data record over a table keeps the layout and the copy of a
// hand-written one: the custom-data part first, then the fields.
TEST(FieldRecord, CustomDataRecordRoundTripsThroughItsTable) {
  CPointer<CExCntData> a(new CExCntData);
  a->DLURL = u"d";
  a->WebURL = u"w";
  const Bytes bytes = qvtest::SaveBytes(*a);
  const Bytes fields = B().Wide(u"d").Wide(u"w").v;
  ASSERT_GE(bytes.size(), fields.size());
  EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(fields.size()), bytes.end()), fields);
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* c = ObjectCast<CExCntData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DLURL, u"d");
  EXPECT_EQ(c->WebURL, u"w");
  EXPECT_EQ(c->GetDiskSize(), bytes.size());
}

namespace {

// A raw stream that tells how many bytes are left, as file streams do.
struct BudgetedStream : CRawDataIStream, IStreamBudget {
  explicit BudgetedStream(const Bytes& b) : CRawDataIStream(b.data(), b.size(), 306) {}
  std::uint64_t BytesLeft() const override { return GetRemaining(); }
};

// A record whose layout changed over its versions: a 64-bit index before
// 104, a value dropped from 101 to 103, and a struct and a list of structs
// read by the record's own stored version.
struct Part {
  static const TFieldTable<Part>& Fields();
  static constexpr std::uint64_t kMinStoredBytes = 4;
  WString Name;
  bool Flag = true;
};
struct Versioned {
  static const TFieldTable<Versioned>& Fields();
  std::int32_t Index = 0;
  std::vector<Part> Parts;
  Part Main;
  float Weight = 1.0f;
};

const TFieldTable<Part>& Part::Fields() {
  static const TFieldTable<Part> table(nullptr, {
      Field<&Part::Name>(u"Name"),
      Field<&Part::Flag>(u"Flag").Since(103),
  });
  return table;
}

const TFieldTable<Versioned>& Versioned::Fields() {
  static const TFieldTable<Versioned> table(u"Versioned", {
      OlderForm<&Versioned::Index, std::uint64_t>().Until(103),
      Field<&Versioned::Index>(u"Index").Since(104),
      Dropped<Versioned, std::uint32_t>().Since(101).Until(103),
      Group<Versioned>(u"Parts"),
      Field<&Versioned::Parts>(u"Part"),
      Field<&Versioned::Main>(u"Main").Since(102),
      GroupEnd<Versioned>(),
      Field<&Versioned::Weight>(u"Weight"),
  });
  return table;
}

}  // namespace

TEST(FieldTable, VersionGatesReadOlderFormsAndDropRetiredValues) {
  struct Case {
    std::int32_t Version;
    Bytes Data;
    bool PartFlag;
    WString Main;
  };
  const Case cases[] = {
      {100, B().U64(0x100000002ull).U32(1).Wide(u"p").F32(2).v, true, u""},
      {101, B().U64(0x100000002ull).U32(77).U32(1).Wide(u"p").F32(2).v, true, u""},
      {102, B().U64(2).U32(77).U32(1).Wide(u"p").Wide(u"m").F32(2).v, true, u"m"},
      {103, B().U64(2).U32(77).U32(1).Wide(u"p").U8(0).Wide(u"m").U8(0).F32(2).v, false, u"m"},
      {104, B().I32(2).U32(1).Wide(u"p").U8(0).Wide(u"m").U8(0).F32(2).v, false, u"m"},
  };
  for (const Case& c : cases) {
    Versioned v;
    v.Parts.resize(3);
    BudgetedStream in(c.Data);
    ASSERT_EQ(Versioned::Fields().Read(in, v, c.Version), QV_OK) << c.Version;
    EXPECT_EQ(in.GetRemaining(), 0u) << c.Version;
    EXPECT_EQ(v.Index, 2) << "the low 32 bits of the older form; " << c.Version;
    ASSERT_EQ(v.Parts.size(), 1u) << "a read list replaces the member";
    EXPECT_EQ(v.Parts[0].Name, u"p");
    EXPECT_EQ(v.Parts[0].Flag, c.PartFlag) << c.Version;
    EXPECT_EQ(v.Main.Name, c.Main) << c.Version;
    EXPECT_EQ(v.Weight, 2.0f);
  }
  // Saving writes the current form only, and a copy and the memory size
  // pass over the older entries.
  Versioned v;
  v.Index = 5;
  v.Parts.push_back({u"a", false});
  qvtest::ByteSink sink;
  ASSERT_EQ(Versioned::Fields().Write(sink, v), QV_OK);
  EXPECT_EQ(sink.Data, B().I32(5).U32(1).Wide(u"a").U8(0).Wide(u"").U8(1).F32(1).v);
  Versioned w;
  Versioned::Fields().Copy(v, w);
  EXPECT_EQ(w.Index, 5);
  ASSERT_EQ(w.Parts.size(), 1u);
  EXPECT_EQ(w.Parts[0].Name, u"a");
  EXPECT_EQ(Versioned::Fields().MemorySize(v), 4u + (24u + 34u + 1u) + (32u + 1u) + 4u);
  // A list count the bytes left cannot hold is refused before the elements.
  const Bytes huge = B().I32(0).U32(0x40000000).v;
  BudgetedStream in(huge);
  EXPECT_EQ(Versioned::Fields().Read(in, w, 104), QV_E_BAD_DATA);
  // A stream that cannot tell its size fails at the first missing element.
  CRawDataIStream raw(huge.data(), huge.size(), 306);
  EXPECT_TRUE(Failed(Versioned::Fields().Read(raw, w, 104)));
  EXPECT_EQ(w.Parts.size(), 1u) << "a failed list read keeps the member";
}

TEST(FieldTable, GroupsAndMemberStructsAreShownAsGroups) {
  Versioned v;
  v.Parts.resize(2);
  Recorder r;
  Versioned::Fields().Describe(r, v);
  const std::vector<std::string> expected = {
      "group Versioned", "enter",  //
      "group Parts", "enter",      //
      "group Part", "enter", "string Name", "bool Flag", "leave",
      "group Part", "enter", "string Name", "bool Flag", "leave",
      "group Main", "enter", "string Name", "bool Flag", "leave",
      "leave",  // Parts
      "float Weight", "leave",
  };
  EXPECT_EQ(r.Rows, expected);
}

namespace {

// A record read from both stream forms: a nested member the older form
// holds from 103, two bytes only older streams hold, a value the current
// form dropped after 104, a member only the current form holds from 105,
// a map stored values first, and members that stay out of one copy.
struct Knot {
  static constexpr std::uint64_t kMinStoredBytes = 4;
  static const TFieldTable<Knot>& Fields();
  std::int32_t Turns = 0;
  bool operator==(const Knot&) const = default;
};
struct Blink {
  float Rate = 1.0f;
  std::int32_t Count = 0;
};
struct Formed {
  static const TFieldTable<Formed>& Fields();
  Blink Eye;
  std::uint32_t Tag = 0;
  std::map<WString, Knot> Knots;
  bool Shown = false;     // stored nowhere, copied by CopyTo only
  float Cached = 0.0f;    // copied by clones only
  float Kept = 0.0f;      // copied by neither
};

const TFieldTable<Knot>& Knot::Fields() {
  static const TFieldTable<Knot> table(nullptr, {Field<&Knot::Turns>(u"Turns")});
  return table;
}

const TFieldTable<Formed>& Formed::Fields() {
  static const TFieldTable<Formed> table(nullptr, {
      Field<&Formed::Shown>(u"Shown").Unstored().CopiedOnlyBy(kCopyByCopyTo),
      Dropped<Formed, std::uint16_t>().OnlyIn(EStreamForm::Legacy).Until(101),
      Field<Nested<&Formed::Eye, &Blink::Rate>>(u"Eye.Rate").LegacySince(103),
      Dropped<Formed, std::uint32_t>().CurrentUntil(104).OnlyIn(EStreamForm::Current),
      Field<Nested<&Formed::Eye, &Blink::Count>>(u"Eye.Count"),
      Field<&Formed::Tag>(u"Tag").OnlyIn(EStreamForm::Current).Since(105),
      Field<&Formed::Knots, TValuesThenNamesCodec<Knot>>(u"Knots"),
      Field<&Formed::Cached>(u"Cached").CopiedOnlyBy(kCopyByClone),
      Field<&Formed::Kept>(u"Kept").NotCopied(),
  });
  return table;
}

// Two knots stored values first; the repeated name keeps the first value.
Bytes KnotsBytes() { return B().U32(3).I32(7).I32(8).I32(9).Wide(u"b").Wide(u"a").Wide(u"b").v; }

}  // namespace

TEST(FieldTable, StreamFormsGateEntriesApart) {
  const EStreamForm legacy = EStreamForm::Legacy, current = EStreamForm::Current;
  struct Case {
    EStreamForm Form;
    std::int32_t Version;
    Bytes Data;
    float Rate;
    std::uint32_t Tag;
  };
  const Case cases[] = {
      {legacy, 101, B().U16(0xFFFF).I32(3).Raw(KnotsBytes().data(), KnotsBytes().size()).F32(0.5f).F32(6).v, 1.0f, 0},
      {legacy, 102, B().I32(3).Raw(KnotsBytes().data(), KnotsBytes().size()).F32(0.5f).F32(6).v, 1.0f, 0},
      {legacy, 105, B().F32(2).I32(3).Raw(KnotsBytes().data(), KnotsBytes().size()).F32(0.5f).F32(6).v, 2.0f, 0},
      {current, 100, B().F32(2).U32(99).I32(3).Raw(KnotsBytes().data(), KnotsBytes().size()).F32(0.5f).F32(6).v,
       2.0f, 0},
      {current, 105, B().F32(2).I32(3).U32(44).Raw(KnotsBytes().data(), KnotsBytes().size()).F32(0.5f).F32(6).v,
       2.0f, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Form == legacy ? "legacy " : "current ") << c.Version);
    Formed f;
    BudgetedStream in(c.Data);
    ASSERT_EQ(Formed::Fields().Read(in, nullptr, f, c.Version, c.Form), QV_OK);
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_EQ(f.Eye.Rate, c.Rate);
    EXPECT_EQ(f.Eye.Count, 3);
    EXPECT_EQ(f.Tag, c.Tag);
    EXPECT_EQ(f.Knots, (std::map<WString, Knot>{{u"a", {8}}, {u"b", {7}}}));
  }
  // Saving writes the current layout: the values in name order, then the
  // names; the unstored member is not written.
  Formed f;
  f.Eye = {2.0f, 3};
  f.Tag = 44;
  f.Knots = {{u"a", {8}}, {u"b", {7}}};
  qvtest::ByteSink sink;
  ASSERT_EQ(Formed::Fields().Write(sink, f), QV_OK);
  EXPECT_EQ(sink.Data, B().F32(2).I32(3).U32(44).U32(2).I32(8).I32(7).Wide(u"a").Wide(u"b").F32(0).F32(0).v);
  // A count the bytes left cannot hold is refused.
  const Bytes huge = B().F32(2).I32(3).U32(44).U32(0x10000000).v;
  BudgetedStream in(huge);
  EXPECT_EQ(Formed::Fields().Read(in, nullptr, f, 105, current), QV_E_BAD_DATA);
}

TEST(FieldTable, CopiesTakeTheMembersOfTheirKind) {
  Formed from;
  from.Eye = {2.0f, 3};
  from.Shown = true;
  from.Cached = 4.0f;
  from.Kept = 5.0f;
  Formed byCopyTo, byClone;
  Formed::Fields().Copy(from, byCopyTo, kCopyByCopyTo);
  Formed::Fields().Copy(from, byClone, kCopyByClone);
  EXPECT_EQ(byCopyTo.Eye.Rate, 2.0f);
  EXPECT_EQ(byClone.Eye.Count, 3);
  EXPECT_EQ(byCopyTo.Shown, true);
  EXPECT_EQ(byClone.Shown, false);
  EXPECT_EQ(byCopyTo.Cached, 0.0f);
  EXPECT_EQ(byClone.Cached, 4.0f);
  EXPECT_EQ(byCopyTo.Kept, 0.0f);
  EXPECT_EQ(byClone.Kept, 0.0f);
  // Shown: the unstored member and the nested ones, the map as groups.
  Recorder r;
  from.Knots = {{u"a", {8}}};
  Formed::Fields().Describe(r, from);
  const std::vector<std::string> expected = {
      "bool Shown", "float Eye.Rate", "uint Tag", "group Knots", "enter", "group a", "enter", "leave", "leave",
      "float Cached", "float Kept"};
  EXPECT_EQ(r.Rows, expected);
}
