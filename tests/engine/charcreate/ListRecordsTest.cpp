// The vertex-skin and picked-path-point records: every stored layout of the
// vertex-skin record, what an empty record writes, copies and clones, and
// counts that claim more than the record holds.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/charcreate/VertexSkinRecords.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

using qvtest::Saved;

// The base part of a fresh record, as the loads expect it first.
Bytes BasePart() { return Saved(CCustomData()); }

Result LoadVertexSkin(const Bytes& own, std::int32_t version, CVertexSkinCustomData& out) {
  const Bytes base = BasePart();
  B b;
  b.bytes(Bytes(base.begin() + 12, base.end()));  // the load starts after the class id and size
  b.bytes(own);
  ByteStream in(b.d);
  in.ClassVersions[&rtti::CVertexSkinCustomData] = version;
  CLoadContext link;
  return out.Load(in, link, nullptr);
}

TEST(VertexSkinRecord, EveryLayoutLoadsAndSavesTheNewest) {
  const std::size_t head = BasePart().size();
  struct Case {
    std::int32_t Version;
    Bytes Own;
    std::vector<std::uint32_t> Values, Paired;
    bool Flag;
  };
  const Case cases[] = {
      {100, B().u32(3).u32(7).u32(8).u32(9).d, {7, 8, 9}, {0, 0, 0}, false},
      {101, B().u32(2).u32(7).u32(8).u32(1).u32(5).d, {7, 8}, {5}, false},
      {101, B().u32(1).u32(7).u32(0).d, {7}, {}, false},
      {102, B().u32(1).u32(7).u32(1).u32(4).u8(9).d, {7}, {4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    CVertexSkinCustomData record;
    ASSERT_EQ(LoadVertexSkin(c.Own, c.Version, record), QV_OK);
    EXPECT_EQ(record.Values, c.Values);
    EXPECT_EQ(record.PairedValues, c.Paired);
    EXPECT_EQ(record.Flag, c.Flag);
    const Bytes again = Saved(record);
    ASSERT_EQ(again.size(), head + 9 + 4 * (c.Values.size() + c.Paired.size()));
    EXPECT_EQ(again.back(), c.Flag ? 1 : 0) << "true is written as 1";
    CVertexSkinCustomData reread;
    ASSERT_EQ(LoadVertexSkin(Bytes(again.begin() + static_cast<std::ptrdiff_t>(head), again.end()), 102, reread),
              QV_OK);
    const Bytes third = Saved(reread);
    EXPECT_EQ(Bytes(third.begin() + static_cast<std::ptrdiff_t>(head), third.end()),
              Bytes(again.begin() + static_cast<std::ptrdiff_t>(head), again.end()));
  }
  EXPECT_EQ(Saved(CVertexSkinCustomData()).size(), head + 9);

  CVertexSkinCustomData damaged;
  EXPECT_TRUE(Failed(LoadVertexSkin(B().u32(0x40000000).u32(1).d, 102, damaged)));
  EXPECT_TRUE(Failed(LoadVertexSkin(B().u32(1).u32(7).d, 102, damaged))) << "the rest is missing";
}

TEST(VertexSkinRecord, CopiesAndClonesCarryTheLists) {
  CVertexSkinCustomData source;
  source.Values = {1, 2};
  source.PairedValues = {3};
  source.Flag = true;
  CPointer<CBase> clone;
  ASSERT_EQ(source.Clone(clone), QV_OK);
  auto* copy = ObjectCast<CVertexSkinCustomData>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Saved(*copy).size(), Saved(source).size());
  CloneMap map;
  CPointer<CBase> mapped;
  ASSERT_EQ(source.CloneWithMap(mapped, map, nullptr), QV_OK);
  auto* withMap = ObjectCast<CVertexSkinCustomData>(mapped.Get());
  ASSERT_NE(withMap, nullptr);
  EXPECT_EQ(withMap->PairedValues, source.PairedValues);
  EXPECT_TRUE(withMap->Flag);
  CVertexSkinCustomData target;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(source.CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(target.Values, source.Values);
  CPickedPathPointData other;
  EXPECT_TRUE(Failed(source.CopyTo(&other, replaced)));
}

struct CountingVisitor : IMemberVisitor {
  int Calls = 0;
  void BeginGroup(const WString&) override { ++Calls; }
  void EnterGroup() override { ++Calls; }
  void LeaveGroup() override { ++Calls; }
};

TEST(PickedPathPointRecord, PointsKeptBitForBitAndNoMembersReported) {
  const std::size_t head = BasePart().size();
  CPickedPathPointData record;
  EXPECT_EQ(Saved(record).size(), head + 4);
  record.PathPoints = {0xFFEEDDCCBBAA9988ull, 1};
  const Bytes bytes = Saved(record);
  ASSERT_EQ(bytes.size(), head + 4 + 16);
  ByteStream in(Bytes(bytes.begin() + 12, bytes.end()));
  CLoadContext link;
  CPickedPathPointData loaded;
  ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(loaded.PathPoints, record.PathPoints);
  CPickedPathPointData target;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(record.CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(target.PathPoints, record.PathPoints);
  CountingVisitor visitor;
  record.DescribeMembers(visitor);
  EXPECT_EQ(visitor.Calls, 0);

  RegisterCharCreateClasses();
  for (const char* name : {"CVertexSkinCustomData", "CPickedPathPointData"}) {
    ClassCreator creator = FindClassCreator(name);
    ASSERT_NE(creator, nullptr) << name;
    CPointer<CBase> made;
    ASSERT_EQ(creator(made), QV_OK) << name;
    EXPECT_EQ(std::string(made->GetRtti().Name), name);
  }
}

}  // namespace
}  // namespace QV
