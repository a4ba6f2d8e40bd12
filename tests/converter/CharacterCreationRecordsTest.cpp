// The hair-offset and facial-hair group records: stored forms, the older
// stream form without a group, copies, and the chain kept across reference
// resolution for class version 105.
#include <gtest/gtest.h>

#include "ByteStream.h"
#include "qv/converter/CharacterCreationRecords.h"
#include "qv/converter/MeshOriginData.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::Bytes;
using qvtest::ByteStream;

// Bytes that stand before a record's own fields in a saved stream: 8 + 4 + 8 + 4 + 8 + 8 = 40.
// Body drops all 40, while the Load calls below start at byte 12, past the first 8 + 4, since Load
// does not read those. A change to the base part's stored form touches both this sum and the
// offset 12.
constexpr std::size_t kBasePart = 8 + 4 + 8 + 4 + 8 + 8;

// Also holds each saved record to its own GetDiskSize. The checks do not stop the test, so the
// bytes come back even after a failed save.
template <class T>
Bytes Save(const T& record) {
  ByteStream out;
  EXPECT_EQ(record.Save(out, nullptr), QV_OK);
  EXPECT_EQ(out.Data.size(), record.GetDiskSize());
  return out.Data;
}

// Needs at least kBasePart bytes; a shorter input would put the start iterator past the end.
Bytes Body(const Bytes& saved) { return Bytes(saved.begin() + kBasePart, saved.end()); }

TEST(CharacterCreationRecords, HairOffsetStoresItsMatrixRowByRow) {
  RegisterConverterClasses();
  CPointer<CBase> made;
  ASSERT_EQ(FindClassCreator("CHairOffsetData")(made), QV_OK);
  auto* created = ObjectCast<CHairOffsetData>(made.Get());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(Body(Save(*created)),
            B().floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).d) << "a new record holds the identity";
  EXPECT_EQ(created->GetMemorySize(), created->CCustomData::GetMemorySize() + 128);

  CHairOffsetData record;
  // Sixteen distinct values, 0.5 to 15.5, so a cell that changes place between Save and Load
  // shows: m[1][2] is 6.5 and m[2][1] is 9.5.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) record.HairOffset.m[r][c] = float(r * 4 + c) + 0.5f;
  const Bytes saved = Save(record);
  ASSERT_EQ(saved.size(), kBasePart + 64);
  CHairOffsetData loaded;
  ByteStream in(Bytes(saved.begin() + 12, saved.end()));
  CLoadContext link;
  ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(loaded.HairOffset, record.HairOffset);
  // One byte short: 104 saved bytes less the 12 skipped and the last one leave 91, so the matrix
  // finds 63 of its 64 bytes.
  ByteStream cut(Bytes(saved.begin() + 12, saved.end() - 1));
  CHairOffsetData partial;
  EXPECT_TRUE(Failed(partial.Load(cut, link, nullptr)));
  EXPECT_EQ(partial.HairOffset, CMatrix4<float>::Identity()) << "a short read keeps the matrix";

  CPointer<CBase> clone;
  ASSERT_EQ(record.Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CHairOffsetData>(clone.Get())->HairOffset, record.HairOffset);
  std::vector<CPointer<CBase>> replaced;
  EXPECT_EQ(record.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
}

TEST(CharacterCreationRecords, FacialHairGroupFollowsTheBasePartAndOlderStreamsHaveNone) {
  RegisterConverterClasses();
  CPointer<CBase> made;
  ASSERT_EQ(FindClassCreator("CAccessoryFacialHairCustomData")(made), QV_OK);
  CAccessoryFacialHairCustomData record;
  record.FacialHairGroup = 7;
  const Bytes saved = Save(record);
  ASSERT_EQ(saved.size(), kBasePart + 4);
  EXPECT_EQ(Body(saved), B().i32(7).d);
  {
    CAccessoryFacialHairCustomData loaded;
    ByteStream in(Bytes(saved.begin() + 12, saved.end()));
    CLoadContext link;
    ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(loaded.FacialHairGroup, 7);
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  {
    // A version-301 stream: the older object and custom-data parts, then the
    // class version (major, minor); no group is stored.
    B b;
    b.i32(2).i32(2).u64(4242).wstr(u"");
    b.i32(2).i32(3).u64(0);
    b.i32(1).i32(0);
    ByteStream in(b.d, 301);
    CAccessoryFacialHairCustomData older;
    CLoadContext link;
    ASSERT_EQ(older.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(older.FacialHairGroup, 0);
    EXPECT_EQ(Body(Save(older)), B().i32(0).d) << "saved again in the current form";

    // Laid out like the accepted stream above, but with class version 1.1 instead of 1.0, which is
    // what Load refuses.
    B newer;
    newer.i32(2).i32(2).u64(4243).wstr(u"");
    newer.i32(2).i32(3).u64(0);
    newer.i32(1).i32(1);
    ByteStream tooNew(newer.d, 301);
    CAccessoryFacialHairCustomData refused;
    EXPECT_EQ(refused.Load(tooNew, link, nullptr), QV_E_TOO_NEW);
  }
  // The chain a record carries survives the base's resolution only when the
  // stream records class version 105.
  for (std::int32_t version : {105, 100}) {
    ByteStream in(Bytes(saved.begin() + 12, saved.end()));
    // Must be set before Load and ResolveReferences, which both take this stream. The saved bytes
    // are the same in both passes, so the version alone decides the outcome.
    in.ClassVersions[&rtti::CAccessoryFacialHairCustomData] = version;
    CPointer<CAccessoryFacialHairCustomData> loaded(new CAccessoryFacialHairCustomData);
    CLoadContext link;
    ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
    CPointer<CRawData> carried(new CRawData);
    // Attached between the two calls on purpose: the record was saved without custom data, so the
    // stream's head is empty, and resolution either puts that empty head in place or leaves this
    // one.
    loaded->SetCustomDataHead(carried.Get());
    ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
    if (version == 105)
      EXPECT_EQ(loaded->GetCustomData(), carried.Get());
    else
      EXPECT_EQ(loaded->GetCustomData(), nullptr) << "the stored empty head stands";
  }

  CAccessoryFacialHairCustomData target;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(record.CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(target.FacialHairGroup, 7);
  EXPECT_EQ(target.RelinkByName(nullptr), QV_E_INVALID_ARG);
}

}  // namespace
}  // namespace QV
