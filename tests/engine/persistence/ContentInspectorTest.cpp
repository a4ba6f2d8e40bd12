// The read-only walk over stream bytes that kzdump prints: layouts of every
// readable version, digests, and damaged input.
#include <gtest/gtest.h>

#include <memory>

#include "FixtureBytes.h"
#include "qv/persistence/ContentInspector.h"
#include "qv/persistence/QVLzma.h"

namespace QV {
namespace {

using Fixture::Bytes;

using Fixture::BuildCurrent;
using Fixture::Built;
using Fixture::kClasses;

TEST(ContentInspector, ReadsEveryPartOfTheCurrentLayout) {
  // Compression and digest are independent header choices, so all four combinations must yield the
  // same records.
  for (bool compressed : {false, true}) {
    for (bool digest : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compressed " << compressed << " digest " << digest);
      const Built b = BuildCurrent(compressed, digest);
      SInspection r;
      // The inspector gets class names from this callback. An empty string means the id is
      // unknown.
      const auto names = [](std::uint64_t id) { return id == 0x11c05050 ? std::string("CNode") : std::string(); };
      ASSERT_EQ(InspectContent(b.bytes.data(), b.bytes.size(), r, names), QV_OK) << r.error;
      // The version is major times 100 plus minor, so a header of 3 and 6 reads as 306.
      EXPECT_EQ(r.version, 306);
      EXPECT_EQ(r.dataVersion, 306);
      EXPECT_EQ(r.compressed, compressed);
      EXPECT_EQ(r.classTable, kClasses);
      EXPECT_EQ(r.bodyClassTable, kClasses);
      // The sizes are asserted, not just expected, because the next lines index into the records.
      ASSERT_EQ(r.thumbnail.records.size(), 1u);
      EXPECT_EQ(r.thumbnail.records[0].name, u"thumb");
      ASSERT_EQ(r.objectTable.records.size(), 1u);
      EXPECT_EQ(r.objectTable.records[0].objectId, 91u);
      ASSERT_EQ(r.extendInfo.records.size(), 2u);
      EXPECT_EQ(r.extendInfo.records[0].name, u"__KZ_FILE_DATA_TYPE_");
      // Custom-data head, then the class data.
      EXPECT_EQ(r.extendInfo.records[0].data,
                (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x01}));
      ASSERT_EQ(r.objects.records.size(), 2u);
      EXPECT_TRUE(r.objects.records[0].root);
      EXPECT_EQ(r.objects.records[0].className, "CNode");
      EXPECT_EQ(r.objects.records[0].recordSize, 8 + 4 + 8 + 8 + 4u);
      EXPECT_FALSE(r.objects.records[1].root);
      EXPECT_EQ(r.objects.records[1].name, u"Child");
      // The flag tells whether the file carries a digest; its absence is not an error.
      EXPECT_EQ(r.objectsDigest.present, digest);
      EXPECT_EQ(r.objectTableDigest.present, digest);
    }
  }
}

TEST(ContentInspector, DigestCoversTheBodyButNotTheThumbnail) {
  for (bool compressed : {false, true}) {
    const Built b = BuildCurrent(compressed, true);
    auto thumb = b.bytes;
    // Flipping the lowest bit turns 't' (0x74) into 'u' (0x75), which gives the "uhumb" expected
    // below. The record stays well formed, so only a digest over the thumbnail could object, and
    // none does.
    thumb[b.thumbnailNameAt] ^= 0x01;  // a character of the thumbnail's name
    SInspection r;
    EXPECT_EQ(InspectContent(thumb.data(), thumb.size(), r), QV_OK) << r.error;
    EXPECT_EQ(r.thumbnail.records[0].name, u"uhumb");

    auto body = b.bytes;
    body[body.size() - 40] ^= 0x01;  // just before the digest text
    const Result flipped = InspectContent(body.data(), body.size(), r);
    // In a packed body the flipped bit may break decompression before any digest is compared, or
    // unpack to different bytes that then fail the digest. Unpacked bytes still parse, so there
    // only the digest can catch the change.
    if (compressed) {
      EXPECT_TRUE(flipped == QV_E_DIGEST || flipped == QV_E_BAD_DATA) << r.error;
    } else {
      EXPECT_EQ(flipped, QV_E_DIGEST) << r.error;
    }
    auto text = b.bytes;
    // Choosing between two letters guarantees that the last character really changes, whatever the
    // digest ends in.
    text.back() = text.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(InspectContent(text.data(), text.size(), r), QV_E_DIGEST);
    // The digest details are filled in even though the call failed, so a caller can still report
    // the mismatch.
    EXPECT_FALSE(r.objectsDigest.Matches());
  }
}

TEST(ContentInspector, OlderVersions) {
  // 301: sectioned, classes by name, older records.
  Bytes s301 = Fixture::Header(3, 1, false, false);
  // An empty section still takes up its size field. Leaving one out would make the reader take the
  // next section for it.
  s301.U32(0);  // thumbnail
  s301.U32(0);  // object table
  s301.Sized(Bytes().U32(1).Narrow("CVersionData").Append(Fixture::OlderRecord(2, 0, 5, u"FileAppVersion")));
  Bytes body301;
  // The "_Root" tag before the class name marks the object as a root. "Kid" follows with its class
  // name alone and is therefore a plain object.
  body301.Narrow("_Root").Narrow("CNode").Append(Fixture::OlderRecord(2, 1, 6, u"Root"));
  body301.Narrow("CNode").Append(Fixture::OlderRecord(2, 0, 7, u"Kid"));
  s301.Sized(body301);

  // 201: the older header, tags and sized records.
  Bytes s201;
  // The older header holds the version as text: "2.01 " reads as 201 and "1.50 " as 150.
  s201.Ascii("QVTelra").Ascii("123456789").Ascii("2.01 ");
  s201.Narrow("_Thumbnail").Narrow("CThumbnail").Append(Fixture::OlderRecord(2, 1, 8, u"t"));
  s201.Narrow("");
  s201.Narrow("_TelraRoot").Narrow("CNode").Append(Fixture::OlderRecord(2, 1, 9, u"Top"));

  // 150: the older header; records carry no sizes.
  Bytes s150;
  // The stream stops after the thumbnail tag, and that is accepted as a file with no objects.
  s150.Ascii("QVTelra").Ascii("123456789").Ascii("1.50 ").Narrow("_TelraThumbnail");

  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t version;
    std::size_t records;
  };
  for (const Case& c : {Case{"301", s301, 301, 2}, Case{"201", s201, 201, 1}, Case{"150", s150, 150, 0}}) {
    SInspection r;
    ASSERT_EQ(InspectContent(c.bytes.v.data(), c.bytes.Size(), r), QV_OK) << c.what << ": " << r.error;
    EXPECT_EQ(r.version, c.version) << c.what;
    ASSERT_EQ(r.objects.records.size(), c.records) << c.what;
    if (c.records) {
      EXPECT_TRUE(r.objects.records[0].root) << c.what;
      EXPECT_EQ(r.objects.records[0].className, "CNode") << c.what;
    }
  }
  SInspection r;
  ASSERT_EQ(InspectContent(s301.v.data(), s301.Size(), r), QV_OK);
  EXPECT_EQ(r.objects.records[1].objectId, 7u);
  EXPECT_EQ(r.extendInfo.records[0].name, u"FileAppVersion");
  // The same result object is used again. Finding "Top" first, where the 301 stream had "Root",
  // shows that a new inspection replaces the earlier records.
  ASSERT_EQ(InspectContent(s201.v.data(), s201.Size(), r), QV_OK);
  EXPECT_EQ(r.thumbnail.records[0].className, "CThumbnail");
  EXPECT_EQ(r.objects.records[0].name, u"Top");
}

TEST(ContentInspector, DamagedInputIsReportedNotTrusted) {
  const Built good = BuildCurrent(false, true);
  // Each call starts from a fresh copy of the good bytes, so one case's damage never reaches
  // another.
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    auto v = good.bytes;
    std::memcpy(v.data() + at, &value, 4);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Result expected;
  };
  // The offsets follow the layout. The header takes 17 bytes: a 7-character tag, two 4-byte
  // numbers and two flags. The class table's size is at 17, its count at 21, and its 28 bytes end
  // at 49, where the thumbnail size stands; the record size is at 61. Version 302 is below the
  // current 306 but has no known layout, so it is bad data, while 307 is too new.
  std::vector<Case> cases = {
      {"empty", {}, QV_E_BAD_DATA},
      {"other tag", Bytes().Ascii("_QVNorX").I32(3).I32(6).U8(0).U8(0).v, QV_E_BAD_DATA},
      {"version 302", Fixture::Header(3, 2, false, false).U32(0).v, QV_E_BAD_DATA},
      {"version 307", Fixture::Header(3, 7, false, false).U32(0).v, QV_E_TOO_NEW},
      {"older header without a version", Bytes().Ascii("QVTelra").Ascii("12345678901234").v, QV_E_BAD_DATA},
      {"huge class count", patched(17 + 4, 0xFFFFFFFF), QV_E_BAD_DATA},
      {"table size past the end", patched(17, 0x7FFFFFF0), QV_E_BAD_DATA},
      {"thumbnail size past the end", patched(17 + 4 + 28, 0xFFFFFFF0), QV_E_BAD_DATA},
      {"record size past its section", patched(17 + 4 + 28 + 4 + 8, 0x10000), QV_E_BAD_DATA},
      {"objects size other than the rest", patched(good.bodyAt - 4, 12), QV_E_BAD_DATA},
  };
  // The cuts fall inside the tag (5), one byte short of the full header (16), inside the class
  // table (40), and near the end of the file, where the digest text is.
  for (std::size_t cut : {std::size_t{5}, std::size_t{16}, std::size_t{40}, good.bytes.size() - 33,
                          good.bytes.size() - 1}) {
    cases.push_back({"truncated", {good.bytes.begin(), good.bytes.begin() + static_cast<long>(cut)}, QV_E_BAD_DATA});
  }
  for (const Case& c : cases) {
    SInspection r;
    EXPECT_EQ(InspectContent(c.bytes.data(), c.bytes.size(), r), c.expected) << c.what << ": " << r.error;
    // A failing call must also leave a message, not just a result code.
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
}

TEST(ContentInspector, PackedBodyWithForgedSizeIsRefused) {
  // Built without a digest, so the refusal has to come from the size check itself.
  Built b = BuildCurrent(true, false);
  // Claim 3 GiB of unpacked bytes for a few hundred packed ones.
  const std::uint64_t forged = 3ull << 30;
  // The eight-byte unpacked size follows the five LZMA property bytes at the start of the packed
  // body.
  std::memcpy(b.bytes.data() + b.bodyAt + 5, &forged, 8);
  SInspection r;
  EXPECT_EQ(InspectContent(b.bytes.data(), b.bytes.size(), r), QV_E_BAD_DATA);
  // QV_E_BAD_DATA covers many kinds of damage, so the message is checked to show that the claimed
  // size was the reason.
  EXPECT_NE(r.error.find("unpacked"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace QV
