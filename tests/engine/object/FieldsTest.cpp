// Field tables: one list of members drives reading (gated by the stored
// class version), writing, description, copy and memory size.
#include "qv/object/Fields.h"

#include <gtest/gtest.h>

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
