// The record classes: golden bytes, round trips, legacy layouts, copying,
// cloning and damaged input.
#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "qv/object/AccData.h"
#include "qv/object/AutoRigNodeRecordData.h"
#include "qv/object/Catalogue.h"
#include "qv/object/DataBlockCustomData.h"
#include "qv/object/HandleData.h"
#include "qv/object/ObjectList.h"
#include "qv/object/LuaRawData.h"
#include "qv/object/SmallRecords.h"

using namespace QV;
using namespace qvtest;

namespace {

// The 40 bytes of an unnamed custom-data part without chain or next.
Bytes CustomPart(const CBase& o, std::uint32_t sizeField) {
  // The size field counts what follows it, not the class id or itself. A 61-byte record therefore
  // carries 61 - 12 = 49.
  return B().U64(o.GetRtti().ClassId).U32(sizeField).U64(o.GetNorqID()).U32(0).U64(0).U64(0).v;
}

// The offset must not exceed the length, or the iterator would pass the end. Tests use 40 to reach
// the fields after a custom-data part.
Bytes Tail(const Bytes& all, std::size_t from) { return Bytes(all.begin() + std::ptrdiff_t(from), all.end()); }

// The result is a plain pointer that holds no reference of its own, so the stream has to outlive
// its use.
template <class T>
T* RootAs(CStream& s) {
  return ObjectCast<T>(s.GetRootNode(0));
}

}  // namespace

// ---- accessory data

TEST(AccData, DefaultRecordIs61Bytes) {
  CPointer<CAccData> acc(new CAccData);
  const Bytes bytes = SaveBytes(*acc);
  ASSERT_EQ(bytes.size(), 61u);
  // The own fields take 4 + 4 + 1 + 4 + 4 + 4 = 21 bytes after the 40 of the shared part. By
  // default the idle flag is on and the bone id is -1.
  EXPECT_EQ(bytes, B().Append(CustomPart(*acc, 49)).U32(0).U32(0).U8(1).I32(-1).U32(0).I32(0).v);
}

TEST(AccData, OffsetsComeBackPairedWithTheirNamesInKeyOrder) {
  CPointer<CBase> back = ExpectStreamRoundTrip([] {
    CPointer<CAccData> acc(new CAccData);
    // The head goes in before the arm, yet the arm must come out first, because the map orders its
    // keys and "HX_A" sorts before "HX_H".
    acc->OffsetMap[u"HX_Head"] = CAccOffset{{0, 0, 0.5f, 0.5f}, {1, 2, 3}};
    acc->OffsetMap[u"HX_Arm"] = CAccOffset{{1, 0, 0, 0}, {4, 5, 6}};
    acc->DefBoneName = u"HX_Head";
    acc->DefaultBoneId = 15;
    acc->ActiveIdleMotion = false;
    acc->SecondaryName = u"s";
    acc->SecondaryValue = 7;
    // The returned pointer takes its own reference before the local one goes, so the record
    // survives the end of the builder.
    return CPointer<CBase>(acc.Get());
  });
  auto* acc = ObjectCast<CAccData>(back.Get());
  ASSERT_NE(acc, nullptr);
  ASSERT_EQ(acc->OffsetMap.size(), 2u);
  EXPECT_EQ(acc->OffsetMap.begin()->first, u"HX_Arm");
  // The third component tells the two entries apart: an offset paired with the wrong name would
  // read 6 here instead of 3.
  EXPECT_EQ(acc->OffsetMap[u"HX_Head"].Translate[2], 3.0f);
  EXPECT_EQ(acc->DefaultBoneId, 15);
  EXPECT_FALSE(acc->ActiveIdleMotion);
  EXPECT_EQ(acc->SecondaryValue, 7);
}

TEST(AccData, LegacyVersionsReorderRotationsAndDefaultTheIdleFlag) {
  EnsureCreators();
  struct Case {
    int minor;
    std::uint8_t flag;
    bool idle;
  } cases[] = {{2, 0, true}, {3, 0, false}, {6, 1, true}};
  // The 2.2 case stores 0 and still expects true, so the stored flag counts only from 2.3 on,
  // where 0 gives false.
  for (const Case& c : cases) {
    B record;
    record.Append(LegacyCustomData(5)).Ver(2, c.minor).U32(1);
    record.F32(1).F32(0).F32(0).F32(0);  // w, x, y, z below 2.4; x, y, z, w from 2.4
    record.F32(1).F32(2).F32(3).Wide(u"bone").Wide(u"def").U8(c.flag);
    // The bone id is stored from 2.5 on; writing it for an older minor version would put four
    // bytes in the record that its layout does not have.
    if (c.minor > 4) record.I32(9);
    CStream s;
    ASSERT_EQ(ReadStream(s, Stream301(Item301("CAccData", record.v, true))), QV_OK) << c.minor;
    auto* acc = RootAs<CAccData>(s);
    ASSERT_NE(acc, nullptr);
    const CAccOffset& o = acc->OffsetMap.at(u"bone");
    // The stored quaternion starts with 1 in each case. Read as w it belongs in slot 3, read as x
    // in slot 0, so the slot shows which order was applied.
    if (c.minor < 4) {
      EXPECT_EQ(o.Rotation[3], 1.0f);
      EXPECT_EQ(o.Rotation[0], 0.0f);
    } else {
      EXPECT_EQ(o.Rotation[0], 1.0f);
    }
    EXPECT_EQ(acc->DefBoneName, u"def");
    EXPECT_EQ(acc->ActiveIdleMotion, c.idle) << c.minor;
    EXPECT_EQ(acc->DefaultBoneId, c.minor > 4 ? 9 : -1);
  }
  // The highest minor version loaded above is 6. This record says 7 and stops after a zero count,
  // and the answer must name the version rather than the shortened data.
  const Bytes newer = B().Append(LegacyCustomData(5)).Ver(2, 7).U32(0).v;
  CStream s;
  EXPECT_EQ(ReadStream(s, Stream301(Item301("CAccData", newer))), QV_E_TOO_NEW);
}

TEST(AccData, CopyToKeepsTheTargetsIdleFlag) {
  CPointer<CAccData> a(new CAccData), b(new CAccData);
  a->OffsetMap[u"x"] = CAccOffset{};
  a->DefaultBoneId = 3;
  // Source and target start with opposite flags, so a copied flag would show, while the bone id
  // and the map must come across.
  a->ActiveIdleMotion = true;
  b->ActiveIdleMotion = false;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(a->CopyTo(b.Get(), replaced), QV_OK);
  EXPECT_EQ(b->OffsetMap.size(), 1u);
  EXPECT_EQ(b->DefaultBoneId, 3);
  EXPECT_FALSE(b->ActiveIdleMotion);
  // A missing target is answered with an error code.
  EXPECT_EQ(a->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
}

// ---- raw data

TEST(RawData, KindsStoreBytesAsTheyAreOrInverted) {
  const std::uint8_t bytes[] = {1, 2, 3};
  CPointer<CRawData> plain(new CRawData);
  CPointer<CLuaRawData> lua(new CLuaRawData);
  plain->SetBytes(3, bytes);
  lua->SetBytes(3, bytes);
  // The byte count comes first, then a flag that is 1 when bytes follow, then the bytes
  // themselves.
  EXPECT_EQ(Tail(SaveBytes(*plain), 40), B().U32(3).U32(1).U8(1).U8(2).U8(3).v);
  // The script record's own fields follow (see LuaRawDataTest).
  const Bytes luaRaw = Tail(SaveBytes(*lua), 40);
  // The first 11 bytes are count, flag and three inverted bytes: 1 becomes 0xFE, 2 becomes 0xFD
  // and 3 becomes 0xFC. GetBytes undoes this, so callers see the plain values.
  EXPECT_EQ(Bytes(luaRaw.begin(), luaRaw.begin() + 11), B().U32(3).U32(1).U8(0xFE).U8(0xFD).U8(0xFC).v);
  EXPECT_EQ(lua->GetBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  CPointer<CRawData> empty(new CRawData);
  // A record that was given no bytes writes both words as 0, eight bytes in all.
  EXPECT_EQ(Tail(SaveBytes(*empty), 40), B().U32(0).U32(0).v);
  // A size of zero is refused even with a valid pointer, so SetBytes is no way to empty a record.
  EXPECT_EQ(empty->SetBytes(0, bytes), QV_E_INVALID_ARG);

  CPointer<CBase> back = ExpectStreamRoundTrip([&] {
    CPointer<CLuaRawData> l(new CLuaRawData);
    l->SetBytes(3, bytes);
    return CPointer<CBase>(l.Get());
  });
  EXPECT_EQ(ObjectCast<CRawData>(back.Get())->GetBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(RawData, FlagWithoutCountLoadsEmptyAndCopyChecksTheClass) {
  EnsureCreators();
  // The flag promises bytes while the count is 0. The load must accept this and give an empty
  // record.
  const Bytes record = B().Append(CustomData306(4)).U32(0).U32(1).v;
  CStream s;
  ASSERT_EQ(ReadStream(s, Stream306({}, Item306(rtti::CRawData.ClassId, record, true))), QV_OK);
  EXPECT_TRUE(RootAs<CRawData>(s)->GetBytes().empty());

  CPointer<CRawData> src(new CRawData), dst(new CRawData);
  const std::uint8_t b[] = {5};
  // The target gets a byte beforehand so that its being empty afterwards proves that copying an
  // empty source clears old content.
  dst->SetBytes(1, b);
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(src->CopyTo(dst.Get(), replaced), QV_OK);
  EXPECT_TRUE(dst->GetBytes().empty());
  CPointer<CAccData> other(new CAccData);
  // Both classes are custom data, but they hold different fields, so the copy is refused.
  EXPECT_EQ(src->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);
}

TEST(RawData, LegacyXmlRecordCarriesTwoVersionChunks) {
  EnsureCreators();
  // The first 2.0 chunk opens the count, flag and two bytes; the second follows them and brings no
  // fields of its own. A reader that stopped before it would leave eight bytes of the record.
  const Bytes record = B().Append(LegacyCustomData(3)).Ver(2, 0).U32(2).U32(1).U8(7).U8(8).Ver(2, 0).v;
  CStream s;
  ASSERT_EQ(ReadStream(s, Stream301(Item301("CXmlRawData", record, true))), QV_OK);
  auto* xml = RootAs<CXmlRawData>(s);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->GetBytes(), (std::vector<std::uint8_t>{7, 8}));
}

// ---- small records

TEST(SmallRecords, GoldenLayouts) {
  CPointer<CAuthorInfo> author(new CAuthorInfo);
  // With nothing set, the record's own part is five zero words, 20 bytes.
  EXPECT_EQ(Tail(SaveBytes(*author), 40), B().U32(0).U32(0).U32(0).U32(0).U32(0).v);

  CPointer<CFbxRawData> fbx(new CFbxRawData);
  fbx->Info = true;
  // Six different values make the order visible: the pre-rotation gets 1 to 3 and the
  // post-rotation 4 to 6.
  for (int i = 0; i < 3; ++i) {
    fbx->PreRotation[i] = i + 1;
    fbx->PostRotation[i] = i + 4;
  }
  // The post-rotation is stored before the pre-rotation, so 4, 5, 6 come ahead of 1, 2, 3.
  // Swapping the two in Save or Load alone would exchange them in existing data.
  EXPECT_EQ(Tail(SaveBytes(*fbx), 40), B().U8(1).F64(4).F64(5).F64(6).F64(1).F64(2).F64(3).v);

  CPointer<CVersionData> version(new CVersionData);
  version->SetApp(u"Morvik", 8000000);
  version->SetDataVersion(306);
  // Both strings stand before both numbers; the unset second string still takes its four-byte zero
  // length.
  EXPECT_EQ(Tail(SaveBytes(*version), 40), B().Wide(u"Morvik").U32(0).I32(8000000).I32(306).v);

  CPointer<CExternalFileFlag> flag(new CExternalFileFlag);
  flag->Info = u"x";
  EXPECT_EQ(Tail(SaveBytes(*flag), 40), B().Wide(u"x").v);

  CPointer<CExCntData> cnt(new CExCntData);
  cnt->WebURL = u"w";
  // The unset string ahead of the address is written as a zero length, which keeps the address in
  // its place.
  EXPECT_EQ(Tail(SaveBytes(*cnt), 40), B().U32(0).Wide(u"w").v);

  CPointer<CGorvitaInfoData> video(new CGorvitaInfoData);
  video->Platform = 1;
  EXPECT_EQ(video->AddVideoName(9, u"b", false), QV_OK);
  EXPECT_EQ(video->AddVideoName(2, u"a", false), QV_OK);
  // Index 2 is already taken, so the call reports that it did nothing and the name "a" stays.
  EXPECT_EQ(video->AddVideoName(2, u"z", false), QV_NOTHING);
  // Names are written by rising index, not in the order they were added: 9 was added first but 2
  // is stored first. The count is 2 because the repeated index added no entry.
  EXPECT_EQ(Tail(SaveBytes(*video), 40), B().I32(1).U32(2).U32(2).Wide(u"a").U32(9).Wide(u"b").v);

  CPointer<CBufferData> buffer(new CBufferData);
  buffer->Bytes = {1, 2};
  // The layout is the same as for raw data: count, flag, then the bytes as they are.
  EXPECT_EQ(Tail(SaveBytes(*buffer), 40), B().U32(2).U32(1).U8(1).U8(2).v);
}

TEST(SmallRecords, EveryRecordRoundTrips) {
  // The result can be dropped here, because the helper itself compares the first save with the
  // save of the loaded record.
  ExpectStreamRoundTrip([] {
    CPointer<CAuthorInfo> a(new CAuthorInfo);
    a->Author = u"me";
    a->Reserve = u"r";
    return CPointer<CBase>(a.Get());
  });
  ExpectStreamRoundTrip([] {
    CPointer<CVersionData> v(new CVersionData);
    v->SetApp(u"Morvik", 8000000);
    v->Description = u"d";
    return CPointer<CBase>(v.Get());
  });
  CPointer<CBase> fbx = ExpectStreamRoundTrip([] {
    CPointer<CFbxRawData> f(new CFbxRawData);
    f->PreRotation[0] = 1.5;
    f->PostRotation[2] = -2.5;
    return CPointer<CBase>(f.Get());
  });
  // Equal saves alone would not reveal a field that is neither written nor read, so the loaded
  // values are checked too, one from each rotation.
  EXPECT_EQ(ObjectCast<CFbxRawData>(fbx.Get())->PreRotation[0], 1.5);
  EXPECT_EQ(ObjectCast<CFbxRawData>(fbx.Get())->PostRotation[2], -2.5);
  ExpectStreamRoundTrip([] {
    CPointer<CGorvitaInfoData> g(new CGorvitaInfoData);
    g->AddVideoName(5, u"five", true);
    return CPointer<CBase>(g.Get());
  });
  ExpectStreamRoundTrip([] {
    CPointer<CBufferData> b(new CBufferData);
    b->Bytes = {9, 9, 9};
    return CPointer<CBase>(b.Get());
  });
  ExpectStreamRoundTrip([] {
    CPointer<CExCntData> e(new CExCntData);
    e->DLURL = u"http://a";
    return CPointer<CBase>(e.Get());
  });
}

TEST(SmallRecords, LoadEdgeCases) {
  EnsureCreators();
  // A repeated video index keeps the first name.
  const Bytes gorvita = B().Append(CustomData306(4)).I32(0).U32(2).U32(5).Wide(u"first").U32(5).Wide(u"second").v;
  CStream g;
  ASSERT_EQ(ReadStream(g, Stream306({}, Item306(rtti::CGorvitaInfoData.ClassId, gorvita, true))), QV_OK);
  EXPECT_EQ(RootAs<CGorvitaInfoData>(g)->VideoNames.at(5), u"first");

  // A buffer with flag 0 is empty whatever its count says, and saves as count 0.
  const Bytes buffer = B().Append(CustomData306(4)).U32(7).U32(0).v;
  CStream b;
  ASSERT_EQ(ReadStream(b, Stream306({}, Item306(rtti::CBufferData.ClassId, buffer, true))), QV_OK);
  EXPECT_TRUE(RootAs<CBufferData>(b)->Bytes.empty());
  // The stored count of 7 must not live on in the record: a save that repeated it with no bytes
  // behind it would claim data that is not there.
  EXPECT_EQ(Tail(SaveBytes(*RootAs<CBufferData>(b)), 40), B().U32(0).U32(0).v);

  // Legacy version records: 2.1 is taken as 2.0, 2.2 is refused.
  for (int minor : {1, 2}) {
    const Bytes v = B().Append(LegacyCustomData(6)).Ver(2, minor).Wide(u"App").Wide(u"").I32(1).I32(2).v;
    CStream s;
    const Result r = ReadStream(s, Stream301(Item301("CVersionData", v, true)));
    if (minor == 1) {
      // The load is asserted before the root is used, since a failed load may leave no root to
      // cast.
      ASSERT_EQ(r, QV_OK);
      EXPECT_EQ(RootAs<CVersionData>(s)->AppName, u"App");
      EXPECT_EQ(RootAs<CVersionData>(s)->DataVersion, 2);
    } else {
      EXPECT_EQ(r, QV_E_TOO_NEW);
    }
  }

  // Copying between record classes is refused where the class is checked.
  CPointer<CAuthorInfo> a(new CAuthorInfo);
  CPointer<CBufferData> buf(new CBufferData);
  std::vector<CPointer<CBase>> replaced;
  // Both directions are tried, as each class makes its own check of the target.
  EXPECT_EQ(a->CopyTo(buf.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(buf->CopyTo(a.Get(), replaced), QV_E_BAD_DATA);
}

// ---- handle data and glue

TEST(HandleData, SavesIdsAndRelinksAfterLoading) {
  ResetUniqueIDs(1);
  CPointer<CObjectList> root(new CObjectList);
  CPointer<CRawData> a(new CRawData), b(new CRawData);
  CPointer<CHandleData> handles(new CHandleData);
  a->SetName(u"A");
  b->SetName(u"B");
  // The empty slot in the middle must keep its place: it is stored as id 0 and comes back as null,
  // so the handle after it stays at index 2.
  handles->Handles = {a.Get(), nullptr, b.Get()};
  // The handle record goes in ahead of its targets. When it is read, the two objects do not exist
  // yet, so its ids can be turned into pointers only after they are loaded.
  root->AddObject(handles.Get());
  root->AddObject(a.Get());
  root->AddObject(b.Get());
  // The own part is a count and one 8-byte id per slot, here 4 + 3 * 8 = 28 bytes.
  EXPECT_EQ(Tail(SaveBytes(*handles), 40), B().U32(3).U64(a->GetNorqID()).U64(0).U64(b->GetNorqID()).v);
  const Bytes first = WriteRoots({root.Get()});
  CStream s;
  ASSERT_EQ(ReadStream(s, first), QV_OK);
  auto* list = RootAs<CObjectList>(s);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetObjects().size(), 3u);
  auto* h = ObjectCast<CHandleData>(list->GetObjects()[0].Get());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->Handles.size(), 3u);
  // The handle must point at the very object in the list, not at a second copy with the same id.
  EXPECT_EQ(h->Handles[0], list->GetObjects()[1].Get());
  EXPECT_EQ(h->Handles[1], nullptr);
  EXPECT_EQ(h->Handles[2], list->GetObjects()[2].Get());
  // Nothing was chained to this record, yet it answers true, as it holds handles.
  EXPECT_TRUE(h->HasCustomData());

  // The map knows a new object for a but none for b, so the remap can treat the first handle and
  // must fail on the third.
  CloneMap map{{a.Get(), b.Get()}};
  EXPECT_EQ(handles->RemapReferences(map), QV_E_BAD_DATA);  // b is not in the map
  // A failed remap is not rolled back: slot 0 already holds the new pointer. A caller that gets
  // the error must not take the list to be unchanged.
  EXPECT_EQ(handles->Handles[0], b.Get());
}

TEST(Glue, CurrentFormatStoresOnlyTheCustomDataPart) {
  CPointer<CGlue> glue(new CGlue);
  ASSERT_EQ(glue->Fill(u"C:\\content\\pack.kzPack"), QV_OK);
  // The description is the part of the path after the last backslash.
  EXPECT_EQ(glue->Description, u"pack.kzPack");
  // The test pins ranges rather than exact content: one to four entries, ids from 4096 up, and 32
  // to 287 bytes of data in each.
  EXPECT_GE(glue->Entries.size(), 1u);
  EXPECT_LE(glue->Entries.size(), 4u);
  for (const auto& e : glue->Entries) {
    EXPECT_GE(e.ID, 4096u);
    EXPECT_GE(e.Data.size(), 32u);
    EXPECT_LE(e.Data.size(), 287u);
  }
  // Even with a description and at least one entry of 32 bytes, the save is just the 40 shared
  // bytes. What Fill sets therefore does not come back from a current stream.
  EXPECT_EQ(SaveBytes(*glue).size(), 40u);
  CPointer<CBase> back = ExpectStreamRoundTrip([] { return CPointer<CBase>(new CGlue); });
  EXPECT_TRUE(ObjectCast<CGlue>(back.Get())->Description.empty());
}

TEST(Glue, LegacyLayoutWithDoubledDescriptionAndEntryWord) {
  EnsureCreators();
  B record;
  // The entry count sits in the bits from 12 up. The other part has zeros in bits 12 to 15, so the
  // word becomes 0xABCD3FFF and the count reads as 3.
  record.Ver(1, 0).I32(4).U32(0xABCD0FFFu | (3u << 12));  // other bits carry nothing
  // The length is 2 units, and each unit is stored at twice its value: 0x41 becomes 0x82 and 0x42
  // becomes 0x84, low byte first. The reader has to halve them.
  record.U32(2).U8(0x82).U8(0).U8(0x84).U8(0);  // "AB" doubled
  record.Narrow("dropped").U32(0);
  // Unlike the other older records here, this one puts the custom-data part after some of its own
  // fields, so the order of these appends matters.
  record.Append(LegacyCustomData(8));
  // The filler depends on the description's length: 98 less its 2 units leaves 96 units of two
  // bytes, 192 bytes. With another length the entries would start at a different place.
  for (int i = 0; i < (98 - 2) * 2; ++i) record.U8(0xEE);
  for (int i = 0; i < 3; ++i) record.Narrow("CNode").U32(2).U8(1).U8(2);
  CStream s;
  // The line break is part of the class name in the stream; the name must match with it for the
  // record to be created as a CGlue.
  ASSERT_EQ(ReadStream(s, Stream301(Item301("CRTSClipControl\n", record.v, true))), QV_OK);
  auto* glue = RootAs<CGlue>(s);
  ASSERT_NE(glue, nullptr);
  EXPECT_EQ(glue->Description, u"AB");
  EXPECT_EQ(glue->Count, 4);
  ASSERT_EQ(glue->Entries.size(), 3u);
  // The last entry is the one checked because it is right only if the filler and both earlier
  // entries were passed with their exact lengths.
  EXPECT_EQ(glue->Entries[2].ClassName, "CNode");
  EXPECT_EQ(glue->Entries[2].Data.size(), 2u);
}

// ---- object lists

TEST(ObjectList, RoundTripCopyCloneAndFind) {
  CPointer<CBase> back = ExpectStreamRoundTrip([] {
    CPointer<CObjectList> list(new CObjectList);
    CPointer<CRawData> a(new CRawData);
    a->SetName(u"a");
    list->AddObject(a.Get());
    // A null entry is kept as a slot of its own, so the list still has three entries after loading
    // and the accessory record stays at index 2.
    list->AddObject(nullptr);
    CPointer<CAccData> b(new CAccData);
    list->AddObject(b.Get());
    return CPointer<CBase>(list.Get());
  });
  auto* list = ObjectCast<CObjectList>(back.Get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetObjects().size(), 3u);
  EXPECT_EQ(list->GetObjects()[1].Get(), nullptr);
  // The last argument decides whether derived classes match. No entry is exactly a CCustomData, so
  // the first search finds nothing, while the second stops at the raw-data record in slot 0.
  EXPECT_EQ(list->FindObject(nullptr, &rtti::CCustomData, false), nullptr);
  EXPECT_EQ(list->FindObject(nullptr, &rtti::CCustomData, true), list->GetObjects()[0].Get());
  const WString name = u"a";
  EXPECT_EQ(list->FindObject(&name, nullptr, false), list->GetObjects()[0].Get());

  CPointer<CBase> plain;
  // A plain clone does not take the children along; the list it gives is empty. The clone with a
  // map below copies them too.
  ASSERT_EQ(list->Clone(plain), QV_OK);
  EXPECT_TRUE(ObjectCast<CObjectList>(plain.Get())->GetObjects().empty());
  CloneMap map;
  CPointer<CBase> deep, again;
  ASSERT_EQ(list->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CObjectList>(deep.Get());
  ASSERT_EQ(d->GetObjects().size(), 3u);
  EXPECT_NE(d->GetObjects()[0].Get(), list->GetObjects()[0].Get());
  // The child was cloned with the list and is in the map. Asking again makes no second copy: the
  // call reports that it did nothing and hands out the existing clone, so shared references stay
  // shared.
  EXPECT_EQ(list->GetObjects()[0]->CloneWithMap(again, map, nullptr), QV_NOTHING);
  EXPECT_EQ(again.Get(), d->GetObjects()[0].Get());

  CPointer<CObjectList> target(new CObjectList);
  CPointer<CRawData> old(new CRawData);
  // The old child now has two holders, this test and the target.
  target->AddObject(old.Get());
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(list->CopyTo(target.Get(), replaced), QV_OK);
  // Copying shares the children with the source instead of cloning them, so both lists point at
  // the same object.
  EXPECT_EQ(target->GetObjects()[0].Get(), list->GetObjects()[0].Get());
  EXPECT_EQ(old->GetRefCount(), 1);  // released by the target
  CPointer<CObjectList> empty(new CObjectList);
  // A list's shared part ends after 32 bytes, eight less than a custom-data record's; the child
  // count follows directly.
  EXPECT_EQ(Tail(SaveBytes(*empty), 32), B().U32(0).v);
  EXPECT_FALSE(empty->HasCustomData());
}

// ---- typed attribute blocks

TEST(DataBlockCustomData, LayoutRoundTripAndDescriptorPlacement) {
  CPointer<CDataBlockCustomData> none(new CDataBlockCustomData);
  none->DataBlockId = u"id";
  EXPECT_EQ(Tail(SaveBytes(*none), 40), B().Wide(u"id").U8(0).v);
  // The nine bytes after the shared part are a 4-byte length, two characters of 2 bytes, and the
  // 1-byte flag that says there is no block.
  EXPECT_EQ(none->GetDiskSize(), 40u + 5 + 4);

  // Each call builds a new record with a new block, so the byte check and the round trip do not
  // share state.
  auto build = [] {
    CPointer<CDataBlockCustomData> rec(new CDataBlockCustomData);
    auto block = std::make_shared<CCompoundData>(0, AttributeDescList{});
    // The first attribute has no descriptor and the second has one, so both forms are stored side
    // by side.
    block->SetAttribute(0, 2.5f);
    block->SetAttribute(1, CQuatf{0, 0, 0, 1},
                        CAttributeDesc::CreateAttribute(u"Rot", ZT::AT_ROTATION, ZT::AF_DEFAULT));
    rec->Block = block;
    return rec;
  };
  CPointer<CDataBlockCustomData> rec = build();
  const Bytes bytes = SaveBytes(*rec);
  // After the empty id and the block flag come the count of 2 and the descriptors: 0 for the first
  // attribute, then 1 with name, type and flags for the second. No value stands between them; the
  // values follow later and are checked through the round trip.
  const Bytes head = B().U32(0).U8(1).U32(2).U8(0).U8(1).Wide(u"Rot").I32(ZT::AT_ROTATION).I32(ZT::AF_DEFAULT).v;
  // The length is asserted first so that the range cut out below stays inside the saved bytes.
  ASSERT_GE(bytes.size(), 40 + head.size());
  EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 40 + std::ptrdiff_t(head.size())), head);

  CPointer<CBase> back = ExpectStreamRoundTrip([&] { return CPointer<CBase>(build().Get()); });
  auto* loaded = ObjectCast<CDataBlockCustomData>(back.Get());
  auto* block = dynamic_cast<CCompoundData*>(loaded->Block.get());
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->FindAttribute(1), nullptr);
  ASSERT_NE(block->FindAttribute(1)->Desc, nullptr);
  EXPECT_EQ(block->FindAttribute(1)->Desc->GetName(), u"Rot");
  // The missing descriptor must come back as null, not as an empty one.
  EXPECT_EQ(block->FindAttribute(0)->Desc, nullptr);
  EXPECT_EQ(std::get<float>(block->FindAttribute(0)->Value), 2.5f);
  EXPECT_EQ(AttributeTypeName(0x1000002), u"AT_ROTATION");
  EXPECT_EQ(AttributeFlagName(3), u"AF_DEFAULT");

  CPointer<CBase> clone;
  ASSERT_EQ(rec->Clone(clone), QV_OK);
  // The pointers differ, so the clone has a block of its own and a change to one does not reach
  // the other.
  EXPECT_NE(ObjectCast<CDataBlockCustomData>(clone.Get())->Block, rec->Block);
  // Relinking without a map or source to look names up in is refused.
  EXPECT_EQ(rec->RelinkByName(nullptr), QV_E_BAD_DATA);
}

// ---- auto-rig node records

TEST(AutoRigNodeRecord, MinimalRecordWrites36BytesAfterTheCustomDataPart) {
  CPointer<CRawData> node(new CRawData);
  CPointer<CAutoRigNodeRecordData> rec(new CAutoRigNodeRecordData);
  rec->Node = node.Get();
  // The 36 bytes are the node id, list count, mesh id, prop root id, mask count and stage: 8 + 4 +
  // 8 + 8 + 4 + 4. An unset reference is stored as id 0.
  EXPECT_EQ(Tail(SaveBytes(*rec), 40), B().U64(node->GetNorqID()).U32(0).U64(0).U64(0).U32(0).U32(0).v);
}

TEST(AutoRigNodeRecord, FullRecordRoundTripsWithMasksInLoadedBones) {
  ResetUniqueIDs(1);
  CPointer<CObjectList> root(new CObjectList);
  CPointer<CAutoRigNodeRecordData> rec(new CAutoRigNodeRecordData);
  CPointer<CRawData> node(new CRawData), mesh(new CRawData), boneA(new CRawData), boneB(new CRawData),
      prop(new CRawData);
  // The names identify the bones after loading, when their addresses are new.
  boneA->SetName(u"A");
  boneB->SetName(u"B");
  rec->Node = node.Get();
  // The mesh is referred to twice, here and as the skeleton mesh, to show that both places come
  // back as one object.
  rec->NodeList = {CPointer<CBase>(mesh.Get()), nullptr};
  rec->SkeletonMesh = mesh.Get();
  rec->PropRootNode = prop.Get();
  rec->BoneMaskMap = {{boneA.Get(), true}, {boneB.Get(), false}};
  rec->Stage = 4;
  // The list owns the objects that the record points to without a count.
  for (CBase* o : std::initializer_list<CBase*>{rec.Get(), prop.Get(), boneA.Get(), boneB.Get()}) root->AddObject(o);
  // On top of the fixed 36 bytes come two list ids of 8 bytes and two masks of 8 + 1 bytes.
  EXPECT_EQ(rec->GetDiskSize(), 40u + 36 + 16 + 18);
  const Bytes first = WriteRoots({root.Get()});
  ResetUniqueIDs(1);  // objects come back in the order they were made
  CStream s;
  ASSERT_EQ(ReadStream(s, first), QV_OK);
  auto* list = RootAs<CObjectList>(s);
  auto* back = ObjectCast<CAutoRigNodeRecordData>(list->GetObjects()[0].Get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Stage, 4u);
  EXPECT_EQ(back->PropRootNode, list->GetObjects()[1].Get());
  ASSERT_EQ(back->NodeList.size(), 2u);
  EXPECT_EQ(back->NodeList[0].Get(), back->SkeletonMesh.Get());
  ASSERT_EQ(back->BoneMaskMap.size(), 2u);
  // The flag is matched by bone name, so the check does not depend on the order in which the map
  // yields its entries.
  for (auto& [bone, flag] : back->BoneMaskMap) EXPECT_EQ(flag, bone->NameRef() == u"A");
  EXPECT_EQ(WriteRoots({list}), first);
}

TEST(AutoRigNodeRecord, OlderVersionLoadsWithDefaults) {
  EnsureCreators();
  // Version 1.2: node, list, mesh, two dropped bytes; no prop root, masks or stage.
  const Bytes record = B().Append(CustomData306(3)).U64(0).U32(0).U64(0).U8(1).U8(1).v;
  CStream s;
  // The class table gives the version as 102 for 1.2; without this entry the reader would not know
  // to use the older layout.
  ASSERT_EQ(ReadStream(s, Stream306({{rtti::CAutoRigNodeRecordData.ClassId, 102}},
                                    Item306(rtti::CAutoRigNodeRecordData.ClassId, record, true))),
            QV_OK);
  auto* rec = RootAs<CAutoRigNodeRecordData>(s);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->PropRootNode, nullptr);
  EXPECT_TRUE(rec->BoneMaskMap.empty());
  EXPECT_EQ(rec->Stage, 0u);
  // A newer stored version than the reader's is refused.
  CStream n;
  EXPECT_EQ(ReadStream(n, Stream306({{rtti::CAutoRigNodeRecordData.ClassId, 107}},
                                    Item306(rtti::CAutoRigNodeRecordData.ClassId, record, true))),
            QV_E_TOO_NEW);
}

TEST(AutoRigNodeRecord, CloneKeepsOnlyMasksOfClonedBones) {
  CPointer<CRawData> owner(new CRawData), boneA(new CRawData), boneB(new CRawData);
  CPointer<CAutoRigNodeRecordData> rec(new CAutoRigNodeRecordData);
  // Both masks are on, so whether one survives cannot depend on its flag but only on whether its
  // bone was cloned.
  rec->BoneMaskMap = {{boneA.Get(), true}, {boneB.Get(), true}};
  owner->AddCustomData(rec.Get());
  CloneMap map;
  CPointer<CBase> boneClone, ownerClone;
  // The bone and its owner are cloned through the same map. This is how the record later learns of
  // the new bone A; nothing clones bone B.
  ASSERT_EQ(boneA->CloneWithMap(boneClone, map, nullptr), QV_OK);
  ASSERT_EQ(owner->CloneWithMap(ownerClone, map, nullptr), QV_OK);
  auto* cloned = ObjectCast<CAutoRigNodeRecordData>(ownerClone->GetCustomData());
  ASSERT_NE(cloned, nullptr);
  // The remap is a separate step after cloning. It replaces bone A by its clone and drops the mask
  // of bone B, which the map does not know.
  ASSERT_EQ(cloned->RemapReferences(map), QV_OK);
  ASSERT_EQ(cloned->BoneMaskMap.size(), 1u);
  EXPECT_EQ(cloned->BoneMaskMap.begin()->first, boneClone.Get());
  EXPECT_EQ(cloned->Node.Get(), nullptr);
}

TEST(AutoRigNodeRecord, EveryStoredVersionLoadsItsOwnFields) {
  EnsureCreators();
  // The references below use id 50, so this record must be in the stream for them to resolve to an
  // object.
  const Bytes other = B().Append(CustomData306(50)).U32(0).U32(0).v;  // a raw-data record with id 50
  for (std::uint32_t v = 100; v <= 106; ++v) {
    B rec;
    // Fields are added by version. Counted from here without the shared part, versions 100 to 106
    // take 20, 28, 30, 38, 36, 49 and 53 bytes; 104 is shorter than 103 because the two dropped
    // bytes are gone.
    rec.Append(CustomData306(3)).U64(50).U32(1).U64(50);  // node, one list element
    if (v >= 101) rec.U64(50);                           // skeleton mesh
    // The bytes are not zero, so a reader that failed to drop them would build a wrong prop root
    // id in 103 and miss the object.
    if (v == 102 || v == 103) rec.U8(0xAB).U8(0xCD);     // dropped
    if (v >= 103) rec.U64(50);                           // prop root
    if (v >= 105) rec.U32(1).U64(50).U8(1);              // one mask
    if (v >= 106) rec.U32(9);                            // stage
    const Bytes items = B()
                            .Append(Item306(rtti::CRawData.ClassId, other, false))
                            .Append(Item306(rtti::CAutoRigNodeRecordData.ClassId, rec.v, true))
                            .v;
    CStream s;
    ASSERT_EQ(ReadStream(s, Stream306({{rtti::CAutoRigNodeRecordData.ClassId, v}}, items)), QV_OK) << v;
    auto* r = RootAs<CAutoRigNodeRecordData>(s);
    ASSERT_NE(r, nullptr) << v;
    ASSERT_NE(r->Node.Get(), nullptr) << v;
    EXPECT_EQ(r->NodeList.size(), 1u);
    EXPECT_EQ(r->NodeList[0].Get(), r->Node.Get());
    // Since the references share one id, the node serves as the expected pointer; a field the
    // version lacks must stay at its default.
    EXPECT_EQ(r->SkeletonMesh.Get(), v >= 101 ? r->Node.Get() : nullptr) << v;
    EXPECT_EQ(r->PropRootNode, v >= 103 ? r->Node.Get() : nullptr) << v;
    EXPECT_EQ(r->BoneMaskMap.size(), v >= 105 ? 1u : 0u) << v;
    EXPECT_EQ(r->Stage, v >= 106 ? 9u : 0u) << v;
  }
}

// The member description names the referenced objects; the mesh stands
// before the further nodes, the masks and the stage after the record's
// group. The walks reach the owned references and the masked bones, not
// the prop root; the reference list names every owned slot, nulls too.
TEST(AutoRigNodeRecord, DescriptionAndWalksFollowTheReferenceKinds) {
  struct Rows : IMemberVisitor {
    std::vector<std::string> Seen;
    static std::string N(const WString& w) { return std::string(w.begin(), w.end()); }
    void BeginGroup(const WString& t) override { Seen.push_back("group " + N(t)); }
    // List items arrive through their own call and not as titled groups, but both are closed by
    // LeaveGroup.
    void BeginListItem(std::int32_t i) override { Seen.push_back("item " + std::to_string(i)); }
    void LeaveGroup() override { Seen.push_back("leave"); }
    // The value is read through the pointer during the call, so the record must pass one that is
    // valid, also for a null node, which shows as an empty name.
    void MemberString(const WString& n, WString* v, bool) override { Seen.push_back(N(n) + "=" + N(*v)); }
    void MemberBool(const WString& n, bool* v, bool) override { Seen.push_back(N(n) + (*v ? "=on" : "=off")); }
    void MemberUInt(const WString& n, std::uint32_t* v, bool) override { Seen.push_back(N(n) + "=" + std::to_string(*v)); }
  };
  struct Refs : IReferenceVisitor {
    std::vector<std::pair<CBase*, bool>> Seen;
    void Visit(CBase* o, bool owned) override { Seen.emplace_back(o, owned); }
  };
  ResetUniqueIDs(1);
  CPointer<CRawData> node(new CRawData), mesh(new CRawData), item(new CRawData), prop(new CRawData),
      bone(new CRawData);
  node->SetName(u"node");
  mesh->SetName(u"mesh");
  item->SetName(u"item");
  prop->SetName(u"prop");
  bone->SetName(u"bone");
  CPointer<CAutoRigNodeRecordData> rec(new CAutoRigNodeRecordData);
  // A new record has nothing to keep and answers false; once the references are set it answers
  // true.
  EXPECT_FALSE(rec->HasCustomData());
  rec->Node = node.Get();
  rec->NodeList = {CPointer<CBase>(item.Get()), nullptr};
  rec->SkeletonMesh = mesh.Get();
  rec->PropRootNode = prop.Get();
  rec->BoneMaskMap = {{bone.Get(), true}};
  rec->Stage = 3;
  EXPECT_TRUE(rec->HasCustomData());

  Rows rows;
  rec->DescribeMembers(rows);
  ASSERT_GE(rows.Seen.size(), 15u);
  // Only the record's own 15 calls are compared; what follows them belongs to the base classes.
  const std::vector<std::string> shown(rows.Seen.begin(), rows.Seen.begin() + 15);
  EXPECT_EQ(shown, (std::vector<std::string>{"group CAutoRigNodeRecordData Member", "NodeName=node",
                                             "SkeletonMesh=mesh", "item 0", "NodeName=item", "leave", "item 1",
                                             "NodeName=", "leave", "PropRootNode=prop", "leave",
                                             "group BoneMaskMap", "bone=on", "leave", "Stage=3"}));

  Refs refs;
  rec->EnumReferences(refs);
  // The five are the node, two list slots, the mesh and the masked bone. The list comes before the
  // mesh here, the other way round from the member description.
  ASSERT_GE(refs.Seen.size(), 5u);
  const std::vector<std::pair<CBase*, bool>> own(refs.Seen.begin(), refs.Seen.begin() + 5);
  EXPECT_EQ(own, (std::vector<std::pair<CBase*, bool>>{
                     {node.Get(), true}, {item.Get(), true}, {nullptr, true}, {mesh.Get(), true}, {bone.Get(), true}}));

  std::vector<CBase*> all;
  rec->CollectObjects(all, ObjectFilter{});
  // The objects are searched for one by one, so the test does not fix the order in which the walk
  // collects them.
  for (CBase* o : {static_cast<CBase*>(node.Get()), static_cast<CBase*>(mesh.Get()), static_cast<CBase*>(item.Get()),
                   static_cast<CBase*>(bone.Get())})
    EXPECT_NE(std::find(all.begin(), all.end(), o), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), prop.Get()), all.end());
}

// ---- loops in custom-data chains

// A stored chain that leads back to its holder (a record naming itself as
// its custom data, a next link back to the head, a record that is its own
// next) is refused with a code: loaded, it would keep itself alive and
// every walk over the chain would never end. The suite's leak check sees
// anything left alive.
TEST(CustomDataChain, LoopsAreRefusedOnLoad) {
  struct Case {
    const char* what;
    // The function ties the loop between two fresh records; the first is the one saved as root.
    std::function<void(CRawData&, CRawData&)> link;
  };
  const Case cases[] = {
      {"own custom data", [](CRawData& a, CRawData&) { a.SetCustomDataHead(&a); }},
      {"next back to the holder", [](CRawData& a, CRawData& b) { a.SetCustomDataHead(&b); b.SetNextLink(&a); }},
      {"own next", [](CRawData& a, CRawData& b) { a.SetCustomDataHead(&b); b.SetNextLink(&b); }},
      {"custom data of the next", [](CRawData& a, CRawData& b) { a.SetCustomDataHead(&b); b.SetCustomDataHead(&a); }},
  };
  for (const Case& c : cases) {
    CPointer<CRawData> a(new CRawData), b(new CRawData);
    const std::uint8_t payload[3] = {1, 2, 3};
    ASSERT_EQ(a->SetBytes(3, payload), QV_OK);
    c.link(*a, *b);
    // The loop must still stand while the stream is written, since it is the stored ids that carry
    // it to the reader.
    const Bytes bytes = WriteRoots({a.Get()});
    // Undo the loop in memory so that the objects made here can go.
    a->SetCustomDataHead(nullptr);
    // A case sets only some of these links, so clearing all three fits each of them.
    b->SetCustomDataHead(nullptr);
    b->SetNextLink(nullptr);
    CStream stream;
    EXPECT_EQ(ReadStream(stream, bytes), QV_E_BAD_DATA) << c.what;
  }
  // A plain chain of two still loads.
  CPointer<CRawData> a(new CRawData), b(new CRawData), d(new CRawData);
  // The chain runs from a to its head b and on to d. It has the same kinds of link as the refused
  // cases but ends, which shows that the check rejects loops and not chains as such.
  a->SetCustomDataHead(b.Get());
  b->SetNextLink(d.Get());
  const Bytes bytes = WriteRoots({a.Get()});
  CStream stream;
  EXPECT_EQ(ReadStream(stream, bytes), QV_OK);
  ASSERT_EQ(stream.GetRootNodeCount(), 1u);
  CCustomData* head = stream.GetRootNode(0)->GetCustomData();
  ASSERT_NE(head, nullptr);
  // The second link must survive the load too; a head without a next record would mean the chain
  // was cut.
  EXPECT_NE(head->GetNext(), nullptr);
}
