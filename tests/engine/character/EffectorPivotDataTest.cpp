// The effector pivot record: its three maps stored in key order, the older
// class versions (pivots dropped before 1.2, no sizes before 1.3, no
// opacities before 1.4), copies and the member description.
#include <gtest/gtest.h>

#include "SavedRecord.h"
#include "qv/character/EffectorPivotData.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using BB = qvtest::ByteBuilder;
using qvtest::Bytes;
using qvtest::ClassPart;

CMatrix4<float> Diagonal(float d) {
  CMatrix4<float> m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = d;
  return m;
}

TEST(EffectorPivotData, MapsAreStoredInKeyOrder) {
  CEffectorPivotData record;
  EXPECT_EQ(record.GetRtti().Version(), 104);
  EXPECT_EQ(ClassPart(record), BB().U32(0).U32(0).U32(0).v) << "three empty maps";
  record.PivotMatrices[CEffectorPivotData::RFootBack] = Diagonal(2.0f);
  record.PivotMatrices[CEffectorPivotData::LHandLeft] = Diagonal(1.0f);
  record.GizmoSizes[7] = 0.5f;
  record.GizmoOpacities[3] = 0.25f;
  record.GizmoOpacities[1] = 1.0f;
  EXPECT_EQ(ClassPart(record), BB().U32(2)
                                   .U32(1).Value(Diagonal(1.0f))
                                   .U32(13).Value(Diagonal(2.0f))
                                   .U32(1).U32(7).F32(0.5f)
                                   .U32(2).U32(1).F32(1.0f).U32(3).F32(0.25f).v);
}

TEST(EffectorPivotData, OlderVersionsHoldFewerMaps) {
  const Bytes twoPivots = BB().U32(2).U32(0).Value(Diagonal(1.0f)).U32(5).Value(Diagonal(3.0f)).v;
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
  ASSERT_EQ(qvtest::LoadClassPart(repeated, 102, BB().U32(2).U32(6).Value(Diagonal(1.0f)).U32(6).Value(Diagonal(4.0f)).v),
            QV_OK);
  ASSERT_EQ(repeated.PivotMatrices.size(), 1u);
  EXPECT_EQ(repeated.PivotMatrices.at(6).m[0][0], 4.0f);
  CEffectorPivotData cut;
  EXPECT_NE(qvtest::LoadClassPart(cut, 104, BB().U32(1).U32(0).v), QV_OK);
  CEffectorPivotData huge;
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
  c->GizmoSizes[2] = 9.0f;
  EXPECT_EQ(c->PivotMatrices.size(), 1u);
  EXPECT_EQ(record.GizmoSizes.at(2), 3.0f) << "the source keeps its own";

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

}  // namespace
}  // namespace QV
