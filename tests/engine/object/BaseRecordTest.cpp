// The object record and the custom-data record: golden bytes, sizes, the
// legacy layouts and whole-stream round trips.
#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/RawData.h"

using namespace QV;
using namespace qvtest;

namespace {
class Plain : public CBase {};
}  // namespace

TEST(ObjectRecord, GoldenBytesAndSizes) {
  ResetUniqueIDs(0x0102030405060708ull);
  CPointer<Plain> empty(new Plain);
  EXPECT_EQ(SaveBytes(*empty), B().u64(rtti::CBase.ClassId).u32(20).u64(0x0102030405060708ull).u32(0).u64(0).d);
  EXPECT_EQ(empty->GetDiskSize(), 32u);

  CPointer<Plain> named(new Plain);
  named->SetName(u"ab");
  EXPECT_EQ(SaveBytes(*named), B().u64(rtti::CBase.ClassId).u32(24).u64(named->GetNorqID()).wstr(u"ab").u64(0).d);
  EXPECT_EQ(named->GetDiskSize(), 36u);
  EXPECT_EQ(named->GetMemorySize(), 100u);

  CPointer<CCustomData> record(new CCustomData), next(new CCustomData);
  EXPECT_EQ(record->GetDiskSize(), 40u);
  EXPECT_EQ(record->GetMemorySize(), 104u);
  record->AddCustomData(next.Get());  // the record's own chain
  CPointer<CCustomData> third(new CCustomData);
  record->SetNextLink(third.Get());
  EXPECT_EQ(SaveBytes(*record), B()
                                    .u64(rtti::CCustomData.ClassId)
                                    .u32(28)
                                    .u64(record->GetNorqID())
                                    .u32(0)
                                    .u64(next->GetNorqID())
                                    .u64(third->GetNorqID())
                                    .d);
}

TEST(ObjectRecord, StreamRoundTripIsByteStable) {
  auto build = [] {
    CPointer<CRawData> root(new CRawData);
    root->SetName(u"root");
    CPointer<CRawData> a(new CRawData);
    const std::uint8_t bytes[] = {9, 8, 7};
    a->SetBytes(3, bytes);
    CPointer<CXmlRawData> b(new CXmlRawData);
    root->AddCustomData(a.Get());
    root->AddCustomData(b.Get());
    return root;
  };
  ResetUniqueIDs(1);
  CPointer<CRawData> root = build();
  const Bytes first = WriteRoots({root.Get()});
  ResetUniqueIDs(1);
  CStream loaded;
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  CBase* back = loaded.GetRootNode(0);
  EXPECT_EQ(back->NameRef(), u"root");
  auto* a = ObjectCast<CRawData>(back->GetCustomData());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetBytes(), (std::vector<std::uint8_t>{9, 8, 7}));
  ASSERT_NE(a->GetNext(), nullptr);
  EXPECT_EQ(&a->GetNext()->GetRtti(), &rtti::CXmlRawData);
  CStream again;
  again.AddRootNode(back);
  EXPECT_EQ(WriteStream(again), first);
}

TEST(ObjectRecord, DuplicateIdInOneLoadAnswersIdTakenAndKeepsEarlierObjects) {
  EnsureCreators();
  const Bytes record = B().bytes(LegacyCustomData(7)).ver(2, 0).u32(0).u32(0).d;
  const Bytes items = B().bytes(Item301("CRawData", record, true)).bytes(Item301("CRawData", record)).d;
  CStream stream;
  EXPECT_EQ(ReadStream(stream, Stream301(items)), QV_E_ID_TAKEN);
  ASSERT_EQ(stream.GetRootNodeCount(), 1u);  // the first object stays intact
  EXPECT_EQ(&stream.GetRootNode(0)->GetRtti(), &rtti::CRawData);
}

TEST(ObjectRecord, LegacyBaseVersionNewerThanReaderIsRefused) {
  EnsureCreators();
  const Bytes record = B().ver(2, 3).u64(7).wstr(u"").ver(2, 3).u64(0).ver(2, 0).u32(0).u32(0).d;
  CStream stream;
  EXPECT_EQ(ReadStream(stream, Stream301(Item301("CRawData", record))), QV_E_TOO_NEW);
}

TEST(ObjectRecord, LegacyChainLoadsAndLinks) {
  EnsureCreators();
  // Owner 1 has no chain in this layout; record 2 links record 3 through its next reference.
  const Bytes r2 = B().bytes(LegacyCustomData(2, 3, u"two")).ver(2, 0).u32(0).u32(0).d;
  const Bytes r3 = B().bytes(LegacyCustomData(3, 0, u"three")).ver(2, 0).u32(2).u32(1).u8(0xAA).u8(0xBB).d;
  const Bytes items = B().bytes(Item301("CRawData", r2, true)).bytes(Item301("CRawData", r3)).d;
  CStream stream;
  ASSERT_EQ(ReadStream(stream, Stream301(items)), QV_OK);
  auto* two = ObjectCast<CRawData>(stream.GetRootNode(0));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->NameRef(), u"two");
  auto* three = ObjectCast<CRawData>(two->GetNext());
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->NameRef(), u"three");
  EXPECT_EQ(three->GetBytes(), (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

TEST(ObjectRecord, UnresolvedReferenceIsDeferred) {
  EnsureCreators();
  const Bytes record = B().bytes(LegacyCustomData(2, 99)).ver(2, 0).u32(0).u32(0).d;
  CStream stream;
  ASSERT_EQ(ReadStream(stream, Stream301(Item301("CRawData", record, true))), QV_OK);
  ASSERT_EQ(stream.GetDeferredReferences().count(99), 1u);
  EXPECT_EQ(stream.GetDeferredReferences().at(99).size(), 1u);
}
