// The effector pivot record: its three maps stored in key order, the older
// class versions (pivots dropped before 1.2, no sizes before 1.3, no
// opacities before 1.4), copies and the member description.
#include <gtest/gtest.h>

#include <string>

#include "SavedRecord.h"
#include "qv/character/EffectorPivotData.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using BB = qvtest::ByteBuilder;
using qvtest::Bytes;
using qvtest::ClassPart;

// Builds a matrix that one number identifies: d on the diagonal and 0 elsewhere.
CMatrix4<float> Diagonal(float d) {
  CMatrix4<float> m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = d;
  return m;
}

TEST(EffectorPivotData, MapsAreStoredInKeyOrder) {
  CEffectorPivotData record;
  EXPECT_EQ(record.GetRtti().Version(), 104);
  // The three zeros are the entry counts of the pivot, size and opacity maps, in that order.
  EXPECT_EQ(ClassPart(record), BB().U32(0).U32(0).U32(0).v) << "three empty maps";
  // The entries go in against key order, pivot 13 before 1 and opacity 3 before 1, so the bytes
  // below show that the stored order does not depend on insertion.
  record.PivotMatrices[CEffectorPivotData::RFootBack] = Diagonal(2.0f);
  record.PivotMatrices[CEffectorPivotData::LHandLeft] = Diagonal(1.0f);
  record.GizmoSizes[7] = 0.5f;
  record.GizmoOpacities[3] = 0.25f;
  record.GizmoOpacities[1] = 1.0f;
  // Each map is a count followed by its entries, a 32-bit key and then the matrix or float.
  EXPECT_EQ(ClassPart(record), BB().U32(2)
                                   .U32(1).Value(Diagonal(1.0f))
                                   .U32(13).Value(Diagonal(2.0f))
                                   .U32(1).U32(7).F32(0.5f)
                                   .U32(2).U32(1).F32(1.0f).U32(3).F32(0.25f).v);
}

TEST(EffectorPivotData, OlderVersionsHoldFewerMaps) {
  // Pivot types 0 and 5, shared by all four cases below; only the bytes after them differ by
  // version.
  const Bytes twoPivots = BB().U32(2).U32(0).Value(Diagonal(1.0f)).U32(5).Value(Diagonal(3.0f)).v;
  // Tail holds the maps that follow the pivots in that version, and the three numbers are the map
  // sizes expected after loading.
  struct Case {
    std::int32_t Version;
    Bytes Tail;
    std::size_t Pivots, Sizes, Opacities;
  } cases[] = {
      {101, {}, 0, 0, 0},
      {102, {}, 2, 0, 0},
      {103, BB().U32(1).U32(4).F32(2.0f).v, 2, 1, 0},
      {104, BB().U32(1).U32(4).F32(2.0f).U32(1).U32(4).F32(0.5f).v, 2, 1, 1},
  };
  // At 101 the two pivots are consumed but not kept; 102 keeps them, 103 adds one size and 104 one
  // opacity. A reader that skipped the old pivots without consuming them would leave bytes behind
  // and fail the load check.
  for (const Case& c : cases) {
    Bytes part = twoPivots;
    part.insert(part.end(), c.Tail.begin(), c.Tail.end());
    CEffectorPivotData record;
    ASSERT_EQ(qvtest::LoadClassPart(record, c.Version, part), QV_OK) << c.Version;  // every byte consumed
    EXPECT_EQ(record.PivotMatrices.size(), c.Pivots) << c.Version;
    EXPECT_EQ(record.GizmoSizes.size(), c.Sizes) << c.Version;
    EXPECT_EQ(record.GizmoOpacities.size(), c.Opacities) << c.Version;
  }
  // A repeated pivot type keeps the matrix read last; a short part fails.
  CEffectorPivotData repeated;
  // Both matrices carry key 6, and the second is stored over the first, so one entry with 4 on its
  // diagonal remains.
  ASSERT_EQ(qvtest::LoadClassPart(repeated, 102, BB().U32(2).U32(6).Value(Diagonal(1.0f)).U32(6).Value(Diagonal(4.0f)).v),
            QV_OK);
  ASSERT_EQ(repeated.PivotMatrices.size(), 1u);
  EXPECT_EQ(repeated.PivotMatrices.at(6).m[0][0], 4.0f);
  CEffectorPivotData cut;
  // The count promises one pivot, but the part ends after its key.
  EXPECT_NE(qvtest::LoadClassPart(cut, 104, BB().U32(1).U32(0).v), QV_OK);
  CEffectorPivotData huge;
  // The part claims 16,777,216 entries with no bytes behind the count, which is answered as bad
  // data.
  EXPECT_EQ(qvtest::LoadClassPart(huge, 104, BB().U32(0x01000000).v), QV_E_BAD_DATA);
}

TEST(EffectorPivotData, ClonesCopyTheMapsAndTheDescriptionNamesThePivots) {
  CEffectorPivotData record;
  record.PivotMatrices[CEffectorPivotData::RHandFront] = Diagonal(1.0f);
  record.GizmoSizes[2] = 3.0f;
  CPointer<CBase> clone;
  ASSERT_EQ(record.Clone(clone), QV_OK);
  auto* c = ObjectCast<CEffectorPivotData>(clone.Get());
  ASSERT_NE(c, nullptr);
  // Changing the clone's entry for key 2 from 3 to 9 shows that the two records do not share their
  // maps.
  c->GizmoSizes[2] = 9.0f;
  EXPECT_EQ(c->PivotMatrices.size(), 1u);
  EXPECT_EQ(record.GizmoSizes.at(2), 3.0f) << "the source keeps its own";

  // An enum adds its name and then the name of its current value, when that value is within the
  // list. Unnamed floats are skipped, which keeps the sixteen matrix cells out of the names.
  struct Seen : IMemberVisitor {
    std::vector<WString> Names;
    void BeginGroup(const WString& t) override { Names.push_back(t); }
    void BeginList(const WString& t, std::int32_t) override { Names.push_back(t); }
    void MemberEnum(const WString& n, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
      Names.push_back(n);
      if (*v >= 0 && *v < count) Names.push_back(names[*v]);
    }
    void MemberUInt(const WString& n, std::uint32_t*, bool) override { Names.push_back(n); }
    void MemberFloat(const WString& n, float*, bool) override {
      if (!n.empty()) Names.push_back(n);
    }
  } seen;
  record.DescribeMembers(seen);
  ASSERT_GE(seen.Names.size(), 9u);
  EXPECT_EQ(std::vector<WString>(seen.Names.begin(), seen.Names.begin() + 9),
            (std::vector<WString>{u"CEffectorPivotData Members", u"Effector Pivot Info", u"Data Info", u"Pivot Type",
                                  u"RHandFront", u"Local Matrix", u"Controller Info", u"Effector Id",
                                  u"Controller Gizmo Size"}));
}

// Every row the description shows, in order, with its value.
TEST(EffectorPivotData, DescriptionShowsEveryEntryInItsGroup) {
  CEffectorPivotData record;
  record.PivotMatrices[CEffectorPivotData::LFootBack] = Diagonal(2.0f);
  record.PivotMatrices[CEffectorPivotData::LHandFront] = Diagonal(1.0f);
  // Key 4 is listed before key 2, while the description is expected to show 2 first.
  record.GizmoSizes = {{4, 0.5f}, {2, 1.5f}};
  record.GizmoOpacities = {{9, 0.25f}};
  // Flattens the visit into one string of names, values and braces, so order, nesting and values
  // are checked in a single comparison.
  struct Rows : IMemberVisitor {
    std::string Text;
    void Put(const std::string& s) { Text += s + "|"; }
    // Narrows each UTF-16 unit to one char, which is enough for the ASCII names used here.
    static std::string N(const WString& w) { return std::string(w.begin(), w.end()); }
    void BeginGroup(const WString& t) override { Put("group " + N(t)); }
    void EnterGroup() override { Put("{"); }
    void LeaveGroup() override { Put("}"); }
    // Written as value/count: "Pivot Type=9/14" is value 9 out of 14 names.
    void MemberEnum(const WString& n, std::int32_t* v, const WString*, std::int32_t count, bool) override {
      Put(N(n) + "=" + std::to_string(*v) + "/" + std::to_string(count));
    }
    void MemberUInt(const WString& n, std::uint32_t* v, bool) override { Put(N(n) + "=" + std::to_string(*v)); }
    void MemberFloat(const WString& n, float* v, bool) override { Put(N(n) + "=" + std::to_string(*v)); }
    void MemberQuaternion(const WString& n, float* q, bool) override { Put(N(n) + "=" + std::to_string(q[0])); }
  } rows;
  record.DescribeMembers(rows);
  // A diagonal matrix's sixteen floats, unnamed.
  const auto Matrix = [](const std::string& d) {
    std::string text;
    // In sixteen cells the diagonal sits at 0, 5, 10 and 15, the multiples of 5. The suffix
    // matches std::to_string, which prints six decimals.
    for (int i = 0; i < 16; ++i) text += "=" + (i % 5 == 0 ? d : std::string("0")) + ".000000|";
    return text;
  };
  // Pivots appear by key, 0 before 9, each in its own Data Info group. Controller Info then lists
  // sizes for ids 2 and 4 and after them the opacity for id 9, with the id repeated before each
  // value. The empty groups of the base class close the text, so a change in what the base
  // describes also changes this string.
  const std::string expected = "group CEffectorPivotData Members|{|group Effector Pivot Info|{|"
      "group Data Info|{|Pivot Type=0/14|{|" + Matrix("1") + "}|}|"
      "group Data Info|{|Pivot Type=9/14|{|" + Matrix("2") + "}|}|}|"
      "group Controller Info|{|Effector Id=2|Controller Gizmo Size=1.500000|Effector Id=4|"
      "Controller Gizmo Size=0.500000|Effector Id=9|Controller Gizmo Opacity=0.250000|}|}|"
      "group CBase Member|{|}|group Debug|{|}|";
  EXPECT_EQ(rows.Text, expected);
}

}  // namespace
}  // namespace QV
