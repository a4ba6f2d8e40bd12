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
// Adds nothing to CBase, so its records are saved under the CBase class id.
class Plain : public CBase {};
}  // namespace

TEST(ObjectRecord, GoldenBytesAndSizes) {
  // Fixes the next id so that the expected bytes can be written out.
  ResetUniqueIDs(0x0102030405060708ull);
  CPointer<Plain> empty(new Plain);
  // The header is an 8-byte class id and a 4-byte payload size. The payload is the id (8), the
  // empty name's length (4) and the custom data reference (8), which makes 20, or 32 with the
  // header.
  EXPECT_EQ(SaveBytes(*empty), B().U64(rtti::CBase.ClassId).U32(20).U64(0x0102030405060708ull).U32(0).U64(0).v);
  EXPECT_EQ(empty->GetDiskSize(), 32u);

  CPointer<Plain> named(new Plain);
  named->SetName(u"ab");
  // Two characters of two bytes each raise the payload from 20 to 24.
  EXPECT_EQ(SaveBytes(*named), B().U64(rtti::CBase.ClassId).U32(24).U64(named->GetNorqID()).Wide(u"ab").U64(0).v);
  EXPECT_EQ(named->GetDiskSize(), 36u);
  EXPECT_EQ(named->GetMemorySize(), 100u);

  CPointer<CCustomData> record(new CCustomData), next(new CCustomData);
  // The next link adds 8 bytes to the plain record: 32 + 8 = 40.
  EXPECT_EQ(record->GetDiskSize(), 40u);
  EXPECT_EQ(record->GetMemorySize(), 104u);
  record->AddCustomData(next.Get());  // the record's own chain
  CPointer<CCustomData> third(new CCustomData);
  // The two references must not be mixed up: the chain the record owns is written with the base
  // fields, and its link to the next record follows.
  record->SetNextLink(third.Get());
  EXPECT_EQ(SaveBytes(*record), B()
                                    .U64(rtti::CCustomData.ClassId)
                                    .U32(28)
                                    .U64(record->GetNorqID())
                                    .U32(0)
                                    .U64(next->GetNorqID())
                                    .U64(third->GetNorqID())
                                    .v);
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
  // Ids are part of the written bytes, so they start from a fixed value.
  ResetUniqueIDs(1);
  CPointer<CRawData> root = build();
  const Bytes first = WriteRoots({root.Get()});
  ResetUniqueIDs(1);
  CStream loaded;
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  CBase* back = loaded.GetRootNode(0);
  EXPECT_EQ(back->NameRef(), u"root");
  // The two attached records form one chain: the root refers to the first, and GetNext leads from
  // there to the second.
  auto* a = ObjectCast<CRawData>(back->GetCustomData());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetBytes(), (std::vector<std::uint8_t>{9, 8, 7}));
  ASSERT_NE(a->GetNext(), nullptr);
  EXPECT_EQ(&a->GetNext()->GetRtti(), &rtti::CXmlRawData);
  CStream again;
  again.AddRootNode(back);
  // Writing the loaded objects again must give identical bytes, which shows that loading lost,
  // reordered or renumbered nothing.
  EXPECT_EQ(WriteStream(again), first);
}

TEST(ObjectRecord, DuplicateIdInOneLoadAnswersIdTakenAndKeepsEarlierObjects) {
  EnsureCreators();
  // Both items below carry this same record with id 7, so the second one collides with the first.
  const Bytes record = B().Append(LegacyCustomData(7)).Ver(2, 0).U32(0).U32(0).v;
  const Bytes items = B().Append(Item301("CRawData", record, true)).Append(Item301("CRawData", record)).v;
  CStream stream;
  EXPECT_EQ(ReadStream(stream, Stream301(items)), QV_E_ID_TAKEN);
  ASSERT_EQ(stream.GetRootNodeCount(), 1u);  // the first object stays intact
  EXPECT_EQ(&stream.GetRootNode(0)->GetRtti(), &rtti::CRawData);
}

TEST(ObjectRecord, LegacyBaseVersionNewerThanReaderIsRefused) {
  EnsureCreators();
  // Written out field by field, not through LegacyCustomData, so that the test can choose the
  // version numbers.
  const Bytes record = B().Ver(2, 3).U64(7).Wide(u"").Ver(2, 3).U64(0).Ver(2, 0).U32(0).U32(0).v;
  CStream stream;
  EXPECT_EQ(ReadStream(stream, Stream301(Item301("CRawData", record))), QV_E_TOO_NEW);
}

TEST(ObjectRecord, LegacyChainLoadsAndLinks) {
  EnsureCreators();
  // Owner 1 has no chain in this layout; record 2 links record 3 through its next reference.
  const Bytes r2 = B().Append(LegacyCustomData(2, 3, u"two")).Ver(2, 0).U32(0).U32(0).v;
  const Bytes r3 = B().Append(LegacyCustomData(3, 0, u"three")).Ver(2, 0).U32(2).U32(1).U8(0xAA).U8(0xBB).v;
  // Record 2 comes before record 3, which it refers to, so the link can only be completed once the
  // later item is loaded.
  const Bytes items = B().Append(Item301("CRawData", r2, true)).Append(Item301("CRawData", r3)).v;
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
  // Record 2 names 99 as its next record, but no item in the stream has that id.
  const Bytes record = B().Append(LegacyCustomData(2, 99)).Ver(2, 0).U32(0).U32(0).v;
  CStream stream;
  ASSERT_EQ(ReadStream(stream, Stream301(Item301("CRawData", record, true))), QV_OK);
  // An open reference does not fail the load; it is kept under the id it waits for. This check
  // comes first because at() throws when the id is absent.
  ASSERT_EQ(stream.GetDeferredReferences().count(99), 1u);
  EXPECT_EQ(stream.GetDeferredReferences().at(99).size(), 1u);
}
