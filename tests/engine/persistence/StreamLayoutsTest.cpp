// The object-graph stream over every accepted layout: older tags and
// versions, the compressed body, the size report and the partial reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../object/RecordTestSupport.h"
#include "qv/object/Catalogue.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/RawData.h"
#include "qv/persistence/QVLzma.h"
#include "qv/progress/Progress.h"

using namespace QV;
using namespace qvtest;

namespace {

Bytes Tag(const char* t) { return Bytes(t, t + 7); }

// "QVTelra" and the 14-byte block with the version text at its tenth byte.
Bytes OlderHeader(const char* versionText) {
  Bytes b = Tag("QVTelra");
  std::string block(14, '\0');
  std::memcpy(&block[9], versionText, std::strlen(versionText));
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// A raw-data record of stream version 105: every class level takes the
// stream version; ids are 4 bytes; names are narrow.
Bytes RawRecord105(std::uint32_t id, const std::string& name, std::uint32_t next, Bytes payload) {
  B b;
  b.U32(id).Narrow(name);                        // base: 4-byte id, ANSI name
  b.U32(0).U32(0).U32(0);                      // older custom-data block (no link)
  b.Narrow("").U32(0).U32(0);                    // dropped fields below custom-data 2.2
  b.U32(next);                                 // next reference, 4 bytes
  b.U32(std::uint32_t(payload.size())).U32(payload.empty() ? 0 : 1).Append(payload);
  return b.v;
}

Bytes Header(int minor, bool compressed, bool digest) {
  B b;
  b.Append(Tag("_QVNorq")).I32(3).I32(minor).U8(compressed).U8(digest);
  return b.v;
}

Bytes ClassTable() {
  B b;
  const RttiMap& map = GetRttiMap();
  b.U32(std::uint32_t(4 + 12 * map.size())).U32(std::uint32_t(map.size()));
  for (auto& [id, r] : map) b.U64(std::uint64_t(id)).U32(std::uint32_t(r->Version()));
  return b.v;
}

// A current raw-data record (after its class id) with no chain.
Bytes RawItem(std::uint64_t id, const std::u16string& name, Bytes payload, bool root) {
  const Bytes rec = B().U64(id).Wide(name).U64(0).U64(0).U32(std::uint32_t(payload.size()))
                        .U32(payload.empty() ? 0 : 1).Append(payload).v;
  return Item306(rtti::CRawData.ClassId, rec, root);
}

std::string Md5Text(const Bytes& b, std::size_t from, std::size_t to) {
  StreamDigest d;
  d.Update(b.data() + from, to - from);
  d.Finish();
  return d.GetText();
}

}  // namespace

TEST(StreamLayouts, VersionBelow200WithTelraThumbnailAndNarrowNames) {
  EnsureCreators();
  RegisterClassCreator("CThumbnail", &CreateObjectOf<CRawData>);  // a stand-in image class for this fixture
  B b;
  b.Append(OlderHeader("1.5")).Narrow("_TelraThumbnail").Append(RawRecord105(1, "thumb", 0, {9}));
  b.Narrow("_TelraRoot").Narrow("CRawData").Append(RawRecord105(2, "root", 3, {}));
  b.Narrow("CRawData").Append(RawRecord105(3, "tail", 0, {1, 2}));
  CStream s;
  ASSERT_EQ(ReadStream(s, b.v), QV_OK);
  std::int32_t v = 0;
  s.GetVersion(v);
  EXPECT_EQ(v, 105);
  ASSERT_NE(s.GetThumbnail(), nullptr);
  EXPECT_EQ(s.GetThumbnail()->NameRef(), u"thumb");
  ASSERT_EQ(s.GetRootNodeCount(), 1u);
  auto* root = ObjectCast<CRawData>(s.GetRootNode(0));
  EXPECT_EQ(root->NameRef(), u"root");
  ASSERT_NE(root->GetNext(), nullptr);
  EXPECT_EQ(static_cast<CRawData*>(root->GetNext())->GetBytes(), (std::vector<std::uint8_t>{1, 2}));

  // Without the thumbnail flag nothing can be reached: nothing is read.
  CStream none;
  EXPECT_EQ(ReadStream(none, b.v, 0, kStreamObjects), QV_OK);
  EXPECT_EQ(none.GetRootNodeCount(), 0u);
  // Below 200 the thumbnail tag must be the older one.
  B bad;
  bad.Append(OlderHeader("1.5")).Narrow("_Thumbnail");
  CStream refused;
  EXPECT_EQ(ReadStream(refused, bad.v), QV_E_BAD_DATA);
}

TEST(StreamLayouts, Version201WithExtendInfoAndRecordSizes) {
  EnsureCreators();
  // Stream 201: every class level starts with its version chunk; the older
  // custom-data block of a 2.1 class has three 8-byte values.
  auto record = [](std::uint64_t id, const std::u16string& name) {
    return B().Ver(2, 2).U64(id).Wide(name).Ver(2, 1).U64(0).U64(0).U64(0).Ver(2, 3).U64(0).Ver(2, 0).U32(0).U32(0).v;
  };
  B b;
  b.Append(OlderHeader("2.01")).Narrow("");  // no thumbnail
  const Bytes info = record(1, u"info");
  b.Narrow("_ExtendInfo").U32(1).Narrow("CRawData").U32(std::uint32_t(info.size())).Append(info);
  const Bytes root = record(2, u"root");
  b.Narrow("_Root").Narrow("CRawData").U32(std::uint32_t(root.size())).Append(root);
  CStream s;
  ASSERT_EQ(ReadStream(s, b.v), QV_OK);
  ASSERT_EQ(s.GetExtendInfoCount(), 1u);
  EXPECT_EQ(s.GetExtendInfoAt(0)->NameRef(), u"info");
  ASSERT_EQ(s.GetRootNodeCount(), 1u);
  EXPECT_EQ(s.GetRootNode(0)->NameRef(), u"root");
}

TEST(StreamLayouts, Versions304And305DigestCoverage) {
  EnsureCreators();
  for (int minor : {4, 5}) {
    const Bytes tableItem = RawItem(1, u"table", {}, false);
    const Bytes tableRecord(tableItem.begin(), tableItem.end());
    B b;
    b.Append(Header(minor, false, true)).Append(ClassTable()).U32(0);
    // Object table: count, record; from 305 its digest.
    const Bytes table = B().U32(1).Append(tableRecord).v;
    B tableSection;
    tableSection.Append(table);
    if (minor == 5) {
      const std::string text = Md5Text(table, 0, table.size());
      tableSection.Append(Bytes(text.begin(), text.end()));
    }
    b.U32(std::uint32_t(tableSection.v.size())).Append(tableSection.v).U32(0);
    B body;
    if (minor == 5) body.Append(ClassTable());
    body.Append(RawItem(2, u"root", {4, 4}, true));
    const std::string digest = Md5Text(body.v, 0, body.v.size());
    b.U32(std::uint32_t(body.v.size() + 32)).Append(body.v).Append(Bytes(digest.begin(), digest.end()));
    CStream s;
    ASSERT_EQ(ReadStream(s, b.v), QV_OK) << minor;
    ASSERT_EQ(s.GetObjectCount(), 1u);
    ASSERT_EQ(s.GetRootNodeCount(), 1u);
    EXPECT_EQ(ObjectCast<CRawData>(s.GetRootNode(0))->GetBytes(), (std::vector<std::uint8_t>{4, 4}));
    if (minor == 5) {
      Bytes flipped = b.v;
      flipped[17 + ClassTable().size() + 4 + 4 + 4 + 12] ^= 1;  // a byte of the table's record
      CStream f;
      EXPECT_EQ(ReadStream(f, flipped), QV_E_DIGEST);
    }
  }
}

TEST(StreamLayouts, CompressedBodyRoundTripAndRefusals) {
  CPointer<CRawData> root(new CRawData);
  std::vector<std::uint8_t> payload(2000, 0x5A);
  root->SetBytes(payload.size(), payload.data());
  root->SetName(u"packed");
  CQVLzma* codec = new CQVLzma;
  CStream w;
  w.SetLzma(codec);
  codec->Release();
  w.SetCompressed(true);
  w.AddRootNode(root.Get());
  const Bytes bytes = WriteStream(w);
  EXPECT_EQ(bytes[15], 1);
  CStream plain;
  plain.AddRootNode(root.Get());
  EXPECT_LT(bytes.size() + 1500, WriteStream(plain).size()) << "the repetitive payload is packed";

  CStream r;
  CQVLzma* decoder = new CQVLzma;
  r.SetLzma(decoder);
  decoder->Release();
  ASSERT_EQ(ReadStream(r, bytes), QV_OK);
  ASSERT_EQ(r.GetRootNodeCount(), 1u);
  EXPECT_EQ(ObjectCast<CRawData>(r.GetRootNode(0))->GetBytes(), payload);

  // Without a codec the lists still read, the objects are refused.
  CStream noCodec;
  EXPECT_EQ(ReadStream(noCodec, bytes), QV_E_INVALID_ARG);
  EXPECT_EQ(ReadStream(noCodec, bytes, 0, kStreamThumbnail | kStreamObjectTable | kStreamExtendInfo), QV_OK);

  // A forged unpacked size is refused before anything is reserved for it.
  {
    Bytes forged = bytes;
    // The objects size field sits right before the container; find it from the end.
    std::size_t at = 0;
    for (std::size_t i = 0; i + 4 <= forged.size(); ++i) {
      std::uint32_t v;
      std::memcpy(&v, forged.data() + i, 4);
      if (i + 4 + v == forged.size() && v > 32) at = i + 4;
    }
    ASSERT_NE(at, 0u);
    const std::uint32_t huge = 0xEFFFFFFFu;
    std::memcpy(forged.data() + at + 5, &huge, 4);
    StreamDigest digest;
    digest.Update(forged.data() + at, forged.size() - 32 - at);
    digest.Finish();
    std::memcpy(forged.data() + forged.size() - 32, digest.GetText(), 32);
    CStream f;
    CQVLzma* c = new CQVLzma;
    f.SetLzma(c);
    c->Release();
    EXPECT_EQ(ReadStream(f, forged), QV_E_BAD_DATA);
  }

  // A damaged container byte fails the digest.
  Bytes flipped = bytes;
  flipped[flipped.size() - 40] ^= 0x10;
  CStream d;
  CQVLzma* c3 = new CQVLzma;
  d.SetLzma(c3);
  c3->Release();
  EXPECT_EQ(ReadStream(d, flipped), QV_E_DIGEST);
}

TEST(StreamLayouts, OversizedContainerIsRefusedBeforeAllocation) {
  B b;
  b.Append(Header(6, true, true)).U32(0).U32(0).U32(0).U32(0).I32(3).I32(6).U32(0xF0000001u + 32).U32(0);
  CStream s;
  CQVLzma* codec = new CQVLzma;
  s.SetLzma(codec);
  codec->Release();
  EXPECT_EQ(ReadStream(s, b.v), QV_E_RANGE);
}

TEST(StreamLayouts, FirstExtendInfoOnlyAndRootsOnlyWhereMarked) {
  CStream w;
  CPointer<CRawData> i1(new CRawData), i2(new CRawData), notRoot(new CRawData), root(new CRawData);
  i1->SetName(u"first");
  i2->SetName(u"second");
  w.AddExtendInfo(i1.Get());
  w.AddExtendInfo(i2.Get());
  root->AddCustomData(notRoot.Get());
  w.AddRootNode(root.Get());
  const Bytes bytes = WriteStream(w);
  CStream r;
  ASSERT_EQ(ReadStream(r, bytes, 0, kStreamFirstExtendInfoOnly | kStreamObjects), QV_OK);
  ASSERT_EQ(r.GetExtendInfoCount(), 2u);
  EXPECT_EQ(r.GetExtendInfoAt(0)->NameRef(), u"first");
  EXPECT_EQ(r.GetExtendInfoAt(1), nullptr);
  EXPECT_EQ(r.GetRootNodeCount(), 1u);
}

TEST(StreamLayouts, SaveSizeReportListsCollectionAndWriting) {
  const std::string path = std::string(QV_BINARY_DIR) + "/stream_size_report.txt";
  CSaveTelraSettings& settings = GetSaveTelraSettings();
  settings.SaveSizeFile = WString(path.begin(), path.end());
  CPointer<CRawData> root(new CRawData);
  root->SetName(u"r");
  CStream w;
  w.AddRootNode(root.Get());
  WriteStream(w);
  WriteStream(w);  // only the second save's lines stay
  settings.SaveSizeFile.clear();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string table = std::to_string(4 + 12 * GetRttiMap().size());
  EXPECT_EQ(text.str(), "[0] Rtti:CRawData Name:r Size:50\nVersion Size : " + table + "\n[0] Size : 50\n");
  std::remove(path.c_str());
}

TEST(StreamLayouts, ProgressRangesAreBalancedOverBothPasses) {
  auto progress = MakeAutoRigProgress();
  ASSERT_TRUE(progress);
  CPointer<CRawData> root(new CRawData), next(new CRawData);
  root->AddCustomData(next.Get());
  CStream w;
  w.SetProgress(progress.get());
  w.AddRootNode(root.Get());
  const Bytes bytes = WriteStream(w);
  EXPECT_EQ(progress->GetDepth(), 1u);
  EXPECT_FLOAT_EQ(progress->GetOverallValue(), 1.0f);  // two halves
  auto reading = MakeAutoRigProgress();
  CStream r;
  r.SetProgress(reading.get());
  ASSERT_EQ(ReadStream(r, bytes), QV_OK);
  EXPECT_EQ(reading->GetDepth(), 1u);
  EXPECT_NEAR(reading->GetOverallValue(), 0.95f, 1e-4);  // four leading parts, the hooks and the objects
}
