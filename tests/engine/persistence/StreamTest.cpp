// The object-graph stream: layout of what it writes, the read pass over
// every section, digests, versions and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The initializer of a function-local static runs once, so the creator lists are registered a
// single time however many reads call this.
void Creators() {
  static bool done = [] { RegisterCreatorLists(); return true; }();
  (void)done;
}

// The buffer lives only in this call, so it is detached before returning; otherwise the stream
// would keep a pointer to a destroyed buffer. The check is EXPECT_EQ because ASSERT_EQ cannot be
// used in a function that returns a value.
Bytes Write(CStream& s, std::uint32_t flags = kStreamAllSections) {
  CMemoryIoBuffer buffer;
  s.SetIoBuffer(&buffer);
  EXPECT_EQ(s.WriteAll(flags), QV_OK);
  s.SetIoBuffer(nullptr);
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetWritten());
}

// Hands the result back unchecked, since many tests expect a failure. The lenient mask comes
// before the section flags and names the sections in which records that cannot be created may be
// skipped.
Result Read(CStream& s, const Bytes& bytes, std::uint32_t lenient = 0, std::uint32_t flags = kStreamAllSections) {
  Creators();
  CMemoryIoBuffer buffer;
  buffer.Attach(bytes.size(), bytes.data());
  s.SetIoBuffer(&buffer);
  const Result r = s.ReadAll(lenient, flags);
  s.SetIoBuffer(nullptr);
  return r;
}

// Copying the bytes avoids a misaligned read. The value is taken in the host's byte order, and the
// offset is not checked against the size.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint64_t U64At(const Bytes& b, std::size_t at) {
  std::uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

CPointer<CRawData> Raw(const std::u16string& name, std::vector<std::uint8_t> bytes = {}) {
  CPointer<CRawData> r(new CRawData);
  r->SetName(name);
  if (!bytes.empty()) r->SetBytes(bytes.size(), bytes.data());
  return r;
}

// Offsets of the sections of a written stream.
struct Layout {
  // The members ending in Size hold the position of a 4-byte size field, not the size itself; the
  // section's content starts 4 bytes later.
  std::size_t thumbSize, tableSize, extendSize, dataVersion, objectsSize, body;
};
// Works only on a complete stream, as each offset is found by stepping over the section before it.
// In an empty stream with two classes T is 4 + 12 * 2 = 28, which puts the size fields at 49, 53
// and 57, the data version at 61, the objects size at 69 and the body at 73.
Layout Parse(const Bytes& b) {
  Layout l{};
  // Offset 17 follows the 7-byte tag, two 4-byte version numbers and two flag bytes.
  const std::uint32_t T = U32At(b, 17);
  l.thumbSize = 21 + T;
  l.tableSize = l.thumbSize + 4 + U32At(b, l.thumbSize);
  l.extendSize = l.tableSize + 4 + U32At(b, l.tableSize);
  l.dataVersion = l.extendSize + 4 + U32At(b, l.extendSize);
  l.objectsSize = l.dataVersion + 8;
  l.body = l.objectsSize + 4;
  return l;
}

// Re-stamps the objects digest after a fixture has been edited on purpose.
void Redigest(Bytes& b) {
  const Layout l = Parse(b);
  StreamDigest d;
  // The last 32 bytes are the digest text and are left out of what it covers. Without a new digest
  // an edited stream would be refused with QV_E_DIGEST before the edit itself was examined.
  d.Update(b.data() + l.body, b.size() - 32 - l.body);
  d.Finish();
  const std::string text = d.GetText();
  std::memcpy(b.data() + b.size() - 32, text.data(), 32);
}

}  // namespace

TEST(StreamWrite, EmptyStreamLayoutAndPredictedSize) {
  CStream s;
  std::uint32_t predicted = 0;
  // The size is predicted before anything is written and must match the real output to the byte.
  ASSERT_EQ(s.ComputeStreamSize(predicted), QV_OK);
  const Bytes b = Write(s);
  EXPECT_EQ(predicted, b.size());
  ASSERT_GE(b.size(), 21u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 7), "_QVNorq");
  EXPECT_EQ(U32At(b, 7), 3u);
  EXPECT_EQ(U32At(b, 11), 6u);
  EXPECT_EQ(b[15], 0);  // not compressed
  EXPECT_EQ(b[16], 1);  // digest enabled
  const RttiMap& map = GetRttiMap();
  const std::uint32_t T = U32At(b, 17);
  // A 4-byte count, then 12 bytes for each class: an 8-byte id and a 4-byte version.
  EXPECT_EQ(T, 4 + 12 * map.size());
  EXPECT_EQ(U32At(b, 21), map.size());
  // The first entry follows the table's size at 17 and its count at 21. Entries are expected in
  // the map's own order.
  std::size_t at = 25;
  for (const auto& [id, record] : map) {
    EXPECT_EQ(static_cast<std::int64_t>(U64At(b, at)), id);
    EXPECT_EQ(U32At(b, at + 8), static_cast<std::uint32_t>(record->Version()));
    at += 12;
  }
  const Layout l = Parse(b);
  EXPECT_EQ(U32At(b, l.thumbSize), 0u);
  EXPECT_EQ(U32At(b, l.tableSize), 0u);
  EXPECT_EQ(U32At(b, l.extendSize), 0u);
  EXPECT_EQ(U32At(b, l.dataVersion), 3u);
  EXPECT_EQ(U32At(b, l.dataVersion + 4), 6u);
  // The objects section repeats the class table with its size field, so even without objects it
  // holds 4 + T bytes and the 32-byte digest.
  EXPECT_EQ(U32At(b, l.objectsSize), 4 + T + 32);
  EXPECT_EQ(b.size(), l.body + 4 + T + 32);
}

TEST(StreamWrite, AliasIdIsListedWithTheSharedRecordsVersion) {
  CStream s;
  const Bytes b = Write(s);
  const std::uint64_t alias = MakeClassId("CCameraPluginRTSControl");
  bool found = false;
  // The table's content starts at 21 and is T bytes long. With T = 28 the entries lie at 25 and
  // 37, and the loop ends at 49.
  for (std::size_t at = 25; at < 21 + U32At(b, 17); at += 12)
    if (U64At(b, at) == alias) {
      found = true;
      EXPECT_EQ(U32At(b, at + 8), 103u);
    }
  EXPECT_TRUE(found);
}

TEST(StreamReadWrite, AllSectionsComeBackAndRewriteIsByteStable) {
  auto build = [](CStream& s) {
    CPointer<CRawData> thumb = Raw(u"thumb", {1, 2});
    CPointer<CRawData> table = Raw(u"table", {3});
    CPointer<CRawData> info = Raw(u"info", {4, 5, 6});
    CPointer<CRawData> rootA = Raw(u"A"), child = Raw(u"child", {7}), rootB = Raw(u"B");  // collection order
    rootA->AddCustomData(child.Get());
    rootA->AddCustomData(rootB.Get());  // B is reached from A and is a root too
    s.SetThumbnail(thumb.Get());
    s.AddObject(table.Get());
    s.AddExtendInfo(info.Get());
    s.AddRootNode(rootA.Get());
    s.AddRootNode(rootB.Get());
  };
  // Ids are part of the records, so the counter starts from the same value before building and
  // again before loading; otherwise the final byte comparison could fail on ids alone.
  ResetUniqueIDs(1);
  CStream original;
  build(original);
  std::uint32_t predicted = 0;
  ASSERT_EQ(original.ComputeStreamSize(predicted), QV_OK);
  const Bytes first = Write(original);
  EXPECT_EQ(predicted, first.size());

  ResetUniqueIDs(1);
  CStream loaded;
  ASSERT_EQ(Read(loaded, first), QV_OK);
  ASSERT_NE(loaded.GetThumbnail(), nullptr);
  EXPECT_EQ(loaded.GetThumbnail()->NameRef(), u"thumb");
  ASSERT_EQ(loaded.GetObjectCount(), 1u);
  EXPECT_EQ(loaded.GetObjectAt(0)->NameRef(), u"table");
  // An index past the end gives null, so callers can probe without asking for the count first.
  EXPECT_EQ(loaded.GetObjectAt(1), nullptr);
  ASSERT_EQ(loaded.GetExtendInfoCount(), 1u);
  EXPECT_EQ(static_cast<CRawData*>(loaded.GetExtendInfoAt(0))->GetBytes(), (std::vector<std::uint8_t>{4, 5, 6}));
  // The child is reached only through A and must not be listed as a root, while B is both a child
  // and a root and must be.
  ASSERT_EQ(loaded.GetRootNodeCount(), 2u);
  EXPECT_EQ(loaded.GetRootNode(0)->NameRef(), u"A");
  EXPECT_EQ(loaded.GetRootNode(1)->NameRef(), u"B");
  EXPECT_EQ(loaded.GetRootNode(2), nullptr);
  EXPECT_EQ(Write(loaded), first);
}

TEST(StreamRead, ObjectsDigestCoversBodyNotThumbnail) {
  CStream s;
  CPointer<CRawData> thumb = Raw(u"thumb"), root = Raw(u"root", {1, 2, 3});
  s.SetThumbnail(thumb.Get());
  s.AddRootNode(root.Get());
  const Bytes good = Write(s);
  const Layout l = Parse(good);
  StreamDigest d;
  d.Update(good.data() + l.body, good.size() - 32 - l.body);
  d.Finish();
  EXPECT_EQ(std::string(good.end() - 32, good.end()), d.GetText());

  Bytes body = good;
  // The digest text takes the last 32 bytes, so the byte just before it is the end of the payload,
  // and the record still has valid lengths.
  body[good.size() - 33] ^= 0x01;  // last payload byte of the root record
  CStream a;
  EXPECT_EQ(Read(a, body), QV_E_DIGEST);

  Bytes thumbFlip = good;
  // Only a character changes and no length field, so the thumbnail still parses and the result
  // depends on the digest's coverage alone.
  thumbFlip[l.thumbSize + 4 + 28] ^= 0x01;  // a byte of the thumbnail's name
  CStream b;
  EXPECT_EQ(Read(b, thumbFlip), QV_OK);
}

TEST(StreamRead, HeaderVersionsAndTags) {
  // Builds just the 17-byte header, lowest byte first, with the compression and digest flags both
  // off. Nothing follows it, so these cases must be decided by the tag and version.
  auto header = [](const char* tag, std::int32_t major, std::int32_t minor) {
    Bytes b(tag, tag + 7);
    for (std::int32_t v : {major, minor})
      for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    b.push_back(0);
    b.push_back(0);
    return b;
  };
  CStream s;
  EXPECT_EQ(Read(s, header("_QVNorq", 3, 2)), QV_E_BAD_DATA);
  // One minor version above the 3.6 that the writer produces.
  EXPECT_EQ(Read(s, header("_QVNorq", 3, 7)), QV_E_TOO_NEW);
  // Stored values whose version does not fit 32 bits are newer than any reader,
  // and a negative version is damage; neither may overflow.
  EXPECT_EQ(Read(s, header("_QVNorq", INT32_MAX, INT32_MAX)), QV_E_TOO_NEW);
  EXPECT_EQ(Read(s, header("_QVNorq", INT32_MIN, -1)), QV_E_BAD_DATA);
  EXPECT_EQ(Read(s, header("_QVNorx", 3, 6)), QV_E_BAD_DATA);
  // Too short for even the 7-byte tag; only a failure is required, not a particular code.
  EXPECT_TRUE(Failed(Read(s, Bytes{'_', 'Q'})));

  // Both spellings of the version text must give the same number, 201.
  for (const char* text : {"2.1", "2.01"}) {
    Bytes older = {'Q', 'V', 'T', 'e', 'l', 'r', 'a'};
    std::string block(14, ' ');
    // The text is copied without its terminator and stays delimited by the spaces of the block,
    // which has room for five characters from index 9.
    std::memcpy(&block[9], text, std::strlen(text));
    older.insert(older.end(), block.begin(), block.end());
    for (int i = 0; i < 2; ++i) older.insert(older.end(), {0, 0, 0, 0});  // empty thumbnail and extend-info tags
    CStream o;
    EXPECT_EQ(Read(o, older), QV_OK) << text;
    std::int32_t v = 0;
    o.GetVersion(v);
    EXPECT_EQ(v, 201) << text;
  }
}

TEST(StreamRead, UnknownClassIdIsRefusedOrSkippedWhenLenient) {
  CStream s;
  CPointer<CRawData> a = Raw(u"a"), b = Raw(u"b");
  s.AddRootNode(a.Get());
  s.AddRootNode(b.Get());
  Bytes bytes = Write(s);
  const Layout l = Parse(bytes);
  // The first item: root marker, class id.
  const std::size_t firstItem = l.body + 4 + U32At(bytes, l.body);
  // Stops the test if the layout has moved, rather than letting the next step overwrite unrelated
  // bytes.
  ASSERT_EQ(U64At(bytes, firstItem), kStreamRootMarker);
  const std::uint64_t bogus = MakeClassId("CNotRegisteredAnywhere");
  // The root marker takes 8 bytes, so the class id starts right after it.
  std::memcpy(bytes.data() + firstItem + 8, &bogus, 8);
  Redigest(bytes);
  CStream strict;
  EXPECT_EQ(Read(strict, bytes), QV_E_BAD_DATA);
  CStream lenient;
  ASSERT_EQ(Read(lenient, bytes, kStreamObjects), QV_OK);
  ASSERT_EQ(lenient.GetRootNodeCount(), 1u);
  // Skipping must end exactly at the next item, or the second root would not come back intact.
  EXPECT_EQ(lenient.GetRootNode(0)->NameRef(), u"b");
}

TEST(StreamRead, RecordCountBeyondItsBytesIsBadData) {
  CStream s;
  CPointer<CRawData> a = Raw(u"a", {1, 2, 3, 4});
  s.AddRootNode(a.Get());
  Bytes bytes = Write(s);
  // The raw-data count sits 8 + 4 bytes before the payload: make it huge.
  const std::size_t count = bytes.size() - 32 - 4 - 4 - 4;
  // Still positive as a signed 32-bit number, so a check for negative counts would not catch it;
  // the count has to be compared with the bytes that are there.
  const std::uint32_t huge = 0x7FFFFFF0u;
  std::memcpy(bytes.data() + count, &huge, 4);
  Redigest(bytes);
  CStream r;
  EXPECT_EQ(Read(r, bytes), QV_E_BAD_DATA);
}

TEST(StreamRead, RawBodyIsKeptAndWrittenBackUnchanged) {
  CStream s;
  CPointer<CRawData> a = Raw(u"a", {5, 6});
  s.AddRootNode(a.Get());
  const Bytes first = Write(s);
  CStream raw;
  ASSERT_EQ(Read(raw, first, 0, kStreamThumbnail | kStreamObjectTable | kStreamExtendInfo | kStreamObjectsRaw),
            QV_OK);
  // The raw flag keeps the body as bytes and builds no objects from it, so there are no roots to
  // list.
  EXPECT_EQ(raw.GetRootNodeCount(), 0u);
  EXPECT_FALSE(raw.GetRawBody().empty());
  // The kept bytes go back as they were, so this comparison needs no reset of the id counter.
  EXPECT_EQ(Write(raw), first);
}

TEST(StreamRoots, AddSetRemove) {
  CStream s;
  CPointer<CRawData> a = Raw(u"a"), b = Raw(u"b");
  EXPECT_EQ(s.AddRootNode(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(s.AddRootNode(a.Get()), QV_OK);
  // QV_NOTHING marks a call that changed nothing, here because the object is already a root; it is
  // distinct from both success and an error.
  EXPECT_EQ(s.AddRootNode(a.Get()), QV_NOTHING);
  // Setting replaces an existing entry and cannot append: with one root, index 1 is refused.
  EXPECT_EQ(s.SetRootNodeAt(1, b.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(s.SetRootNodeAt(0, a.Get()), QV_NOTHING);
  EXPECT_EQ(s.SetRootNodeAt(0, b.Get()), QV_OK);
  EXPECT_EQ(s.RemoveRootNode(a.Get()), QV_NOTHING);
  EXPECT_EQ(s.RemoveRootNode(b.Get()), QV_OK);
  // Inserting does accept an index equal to the count, which appends. The list is empty here, so 1
  // is refused and 0 works, after which 1 works too.
  EXPECT_EQ(s.InsertExtendInfoAt(1, a.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(s.InsertExtendInfoAt(0, a.Get()), QV_OK);
  EXPECT_EQ(s.InsertExtendInfoAt(1, b.Get()), QV_OK);
  EXPECT_EQ(s.GetExtendInfoAt(1), b.Get());
  EXPECT_EQ(s.RemoveExtendInfoAt(2), QV_E_RANGE);
}

TEST(StreamRead, KnownClassWithoutCreatorIsSkippedOnlyWhenLenient) {
  CStream s;
  CPointer<CRawData> a = Raw(u"a"), b = Raw(u"b");
  s.AddRootNode(a.Get());
  s.AddRootNode(b.Get());
  Bytes bytes = Write(s);
  const Layout l = Parse(bytes);
  const std::size_t firstItem = l.body + 4 + U32At(bytes, l.body);
  // Store the first record under a registered class that nothing can create here.
  const std::uint64_t spring = rtti::CSpringData.ClassId;
  // Only the class id changes; the record behind it is still raw data. Since the class is
  // registered, the strict read answers QV_E_UNKNOWN_CLASS, where an unregistered id gives
  // QV_E_BAD_DATA.
  std::memcpy(bytes.data() + firstItem + 8, &spring, 8);
  Redigest(bytes);
  CStream strict;
  EXPECT_EQ(Read(strict, bytes), QV_E_UNKNOWN_CLASS);
  CStream lenient;
  ASSERT_EQ(Read(lenient, bytes, kStreamObjects), QV_OK);
  ASSERT_EQ(lenient.GetRootNodeCount(), 1u);
  EXPECT_EQ(lenient.GetRootNode(0)->NameRef(), u"b");
}
