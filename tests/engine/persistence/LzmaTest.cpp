// The LZMA container: layout, round trips, refusals, and the stand-alone
// decoder of xz as an independent check.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qv/persistence/QVLzma.h"
#include "qv/progress/Progress.h"
#include "qvtest/Needs.h"

namespace QV {
namespace {

// Repeatable text-like data is packed with CQVLzma, and the 13-byte header, the unpacked bytes and
// the refusal of damaged containers are checked, with xz as a second decoder. The generator here
// depends only on its size and seed, so a failure can be repeated. Later tests write small
// property files and pass them either through Encode, where the effect shows in the container's
// header and in the progress object, or straight to ReadLzmaEncoderProps, which shows the fields
// and the result code.
std::vector<std::uint8_t> TextLike(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"node ", "mesh ", "bone ", "Hips ", "Spine ", "0.125 ", "\n", "weight "};
  std::vector<std::uint8_t> out;
  out.reserve(n);
  std::uint32_t x = seed;
  while (out.size() < n) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The word is
    // picked from the upper bits because the low bits of such a generator repeat after a short
    // period.
    x = x * 214013u + 2531011u;
    const char* w = words[(x >> 16) % 8];
    // The length is tested for each character, so the last word may be cut and the output has
    // exactly n bytes.
    for (const char* c = w; *c && out.size() < n; ++c) out.push_back(static_cast<std::uint8_t>(*c));
    if ((x >> 24) % 5 == 0 && out.size() < n) out.push_back(static_cast<std::uint8_t>(x >> 8));  // some noise
  }
  return out;
}

// Takes over the array that Encode allocates and frees it with delete[].
struct Packed {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint64_t length = 0;
};

Packed Pack(const std::vector<std::uint8_t>& source) {
  CQVLzma codec;
  std::uint8_t* out = nullptr;
  Packed p;
  EXPECT_EQ(codec.Encode(source.data(), source.size(), out, p.length, nullptr, nullptr), QV_OK);
  p.bytes.reset(out);
  return p;
}

TEST(QVLzma, RoundTripAndHeaderLayout) {
  // Sizes 0 and 1 cover the containers that are mostly header; the packing ratio is therefore
  // checked only from 4096 up.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{300000}}) {
    const auto source = TextLike(n, static_cast<std::uint32_t>(n));
    Packed p = Pack(source);
    ASSERT_GE(p.length, CQVLzma::kHeaderSize);
    EXPECT_EQ(CQVLzma::StoredUnpackSize(p.bytes.get()), n);
    // The three settings share one byte: (2 * 5 + 0) * 9 + 3 = 93, or 0x5D.
    EXPECT_EQ(p.bytes[0], (2 * 5 + 0) * 9 + 3) << "pb 2, lp 0, lc 3";
    if (n >= 4096) {
      EXPECT_LT(p.length, n / 2) << "text-like data packs";
    }

    CQVLzma codec;
    std::uint32_t unpack = 0;
    ASSERT_EQ(codec.ReadUnpackSize(p.bytes.get(), unpack), QV_OK);
    ASSERT_EQ(unpack, n);
    // The spare byte keeps data() usable when n is 0. Decode is told n, and the spare is dropped
    // before the comparison.
    std::vector<std::uint8_t> back(n + 1, 0xEE);
    ASSERT_EQ(codec.Decode(p.bytes.get(), p.length, back.data(), n, nullptr), QV_OK) << n;
    back.pop_back();
    EXPECT_EQ(back, source);
  }
}

TEST(QVLzma, CapacityAndLimits) {
  // The expected value is 1000000 + 50000 + 65536.
  EXPECT_EQ(CQVLzma::EncodeCapacity(1000000), 1115536u);
  CQVLzma codec;
  std::uint8_t* out = nullptr;
  std::uint64_t length = 0;
  std::uint8_t one = 1;
  // Refused before anything is allocated (the source is never read).
  EXPECT_EQ(codec.Encode(&one, 0xF0000001ull, out, length, nullptr, nullptr), QV_E_RANGE);
  // A null pointer shows that the refusal leaves the caller nothing to free.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(codec.GetHeaderSize(), 13u);

  // Byte 0 holds the packed settings, bytes 1 to 4 the dictionary size with the lowest byte first
  // (here 1 << 24), and bytes 5 to 12 the unpacked size.
  std::uint8_t header[13] = {93, 0, 0, 0, 1};
  // The low 32 bits of this size are 16, so ReadUnpackSize reports a harmless-looking 16 while
  // Decode must look at all 64 bits.
  const std::uint64_t big = (1ull << 32) + 16;
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<std::uint8_t>(big >> (8 * i));
  std::uint32_t low = 0;
  ASSERT_EQ(codec.ReadUnpackSize(header, low), QV_OK);
  EXPECT_EQ(low, 16u);
  // The low 32 bits alone do not make the container acceptable.
  std::uint8_t dest[16];
  EXPECT_EQ(codec.Decode(header, sizeof header, dest, 16, nullptr), QV_E_BAD_DATA);
  // Twelve bytes cannot hold the header, which counts as a wrong argument and not as bad data.
  EXPECT_EQ(codec.Decode(header, 12, dest, 16, nullptr), QV_E_INVALID_ARG);
}

TEST(QVLzma, DamagedContainersAreRefused) {
  const auto source = TextLike(20000, 7);
  const Packed p = Pack(source);
  const std::vector<std::uint8_t> good(p.bytes.get(), p.bytes.get() + p.length);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t destLength;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated body", {good.begin(), good.end() - good.size() / 3}, source.size()});
  cases.push_back({"header only", {good.begin(), good.begin() + 13}, source.size()});
  auto sizeTooBig = good;
  // Byte 4 of the size field is worth 2^32, and the low half still matches the destination.
  sizeTooBig[5 + 4] = 1;  // 2^32 + n
  cases.push_back({"stored size beyond the limit", sizeTooBig, source.size()});
  auto unknownSize = good;
  // A size field with all bits set is how the LZMA file format says that the size is not known in
  // advance.
  std::memset(unknownSize.data() + 5, 0xFF, 8);
  cases.push_back({"unknown size", unknownSize, source.size()});
  cases.push_back({"destination shorter than stored", good, source.size() - 1});
  auto longer = good;
  // 20000 is 0x4E20, so adding one to the low byte gives 0x4E21 without a carry. The destination
  // grows with it, so the size comparison passes and the data itself has to run short.
  longer[5] = static_cast<std::uint8_t>(longer[5] + 1);  // claims one byte more than the data has
  cases.push_back({"stored size longer than the data", longer, source.size() + 1});

  CQVLzma codec;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> dest(c.destLength);
    EXPECT_EQ(codec.Decode(c.bytes.data(), c.bytes.size(), dest.data(), dest.size(), nullptr), QV_E_BAD_DATA)
        << c.what;
  }
  // Flipped bytes in the coded data: refused, or (rarely) decoded to other
  // bytes of the right length, never a success with a short result.
  int refused = 0;
  // Starts beyond the 13-byte header and samples about sixteen places across the coded data.
  for (std::size_t at = 20; at < good.size(); at += good.size() / 16) {
    auto bad = good;
    bad[at] ^= 0x5A;
    std::vector<std::uint8_t> dest(source.size());
    const Result r = codec.Decode(bad.data(), bad.size(), dest.data(), dest.size(), nullptr);
    EXPECT_TRUE(r == QV_OK || r == QV_E_BAD_DATA) << at;
    if (r == QV_E_BAD_DATA) {
      ++refused;
    } else {
      EXPECT_NE(dest, source);
    }
  }
  // Without this the loop would also pass if no change were ever noticed.
  EXPECT_GT(refused, 0);
}

TEST(QVLzma, XzReadsTheContainer) {
  QV_NEED(qvtest::MissingTool(qvtest::kXz));
  const auto source = TextLike(100000, 3);
  const Packed p = Pack(source);
  const std::string dir = testing::TempDir();
  // Named per process: test runs of several checkouts share the folder.
  const std::string tag = std::to_string(::getpid());
  const std::string packed = dir + "/qv_lzma_test_" + tag + ".lzma";
  const std::string plain = dir + "/qv_lzma_test_" + tag + ".out";
  {
    std::ofstream f(packed, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p.bytes.get()), static_cast<std::streamsize>(p.length));
  }
  // The inner block above has closed the packed file by now, so xz sees all of it.
  ASSERT_EQ(std::system((std::string(qvtest::kXz.Path) + " --format=lzma -d -c '" + packed + "' > '" + plain + "'").c_str()), 0);
  std::ifstream in(plain, std::ios::binary);
  std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, source);
  std::remove(packed.c_str());
  std::remove(plain.c_str());
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// Writes property files for the tests and removes them afterwards. A name used twice within a test
// overwrites the earlier file, which the loops below rely on to give each case fresh contents.
class LzmaPropertyFileTest : public testing::Test {
protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "/qv_lzma_" + std::to_string(::getpid()) + "_" + name + ".ini";
    std::ofstream(path) << text;
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& p : paths_) std::remove(p.c_str());
  }
  static WString W(const std::string& s) { return WString(s.begin(), s.end()); }
  std::vector<std::string> paths_;
};

// Holds each key except "progress", which the tests append or leave out. With lc 1 and lp and pb 0
// the settings byte is (0 * 5 + 0) * 9 + 1 = 1.
const char kAllKeys[] =
    "[propsinf]\nlevel=3\ndictSize=65536\nlc=1\nlp=0\npb=0\nalgo=0\nfb=32\nbtMode=0\nnumHashBytes=4\nmc=16\n"
    "writeEndMark=0\nnumThreads=1\n";

TEST_F(LzmaPropertyFileTest, PropertiesComeFromTheFileOrTheDefaults) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    std::uint8_t propsByte;
    std::uint32_t dictSize;
  };
  // In the last case reading stops at the absent "lc", yet Encode still succeeds with what it has.
  // The file's lp=3 must not count: it would make the settings byte (0 * 5 + 3) * 9 = 27 instead
  // of 0.
  const Case cases[] = {
      {"no file: the SDK's defaults", "", 0x5D, 1u << 24},
      {"every key", std::string(kAllKeys) + "progress=true\n", 1, 65536},
      {"no \"lc\": level and dictSize, zero for the rest", "[propsinf]\nlevel=2\ndictSize=131072\nlp=3\n", 0, 131072},
  };
  const auto source = TextLike(50000, 11);
  for (const Case& c : cases) {
    const WString path = W(c.text.empty() ? testing::TempDir() + "/qv_lzma_none.ini" : Write("case", c.text));
    CQVLzma codec;
    std::uint8_t* out = nullptr;
    std::uint64_t length = 0;
    ASSERT_EQ(codec.Encode(source.data(), source.size(), out, length, nullptr, &path), QV_OK) << c.what;
    std::unique_ptr<std::uint8_t[]> owned(out);
    EXPECT_EQ(out[0], c.propsByte) << c.what;
    std::uint32_t dict = 0;
    // The dictionary size starts at the odd offset 1, so it is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&dict, out + 1, 4);
    EXPECT_EQ(dict, c.dictSize) << c.what;
    std::vector<std::uint8_t> back(source.size());
    ASSERT_EQ(codec.Decode(out, length, back.data(), back.size(), nullptr), QV_OK) << c.what;
    EXPECT_EQ(back, source) << c.what;
  }
}

// Answers that all is well and nothing is cancelled, so encoding runs to its end; the value and
// the depth come from the base class.
class CountingProgress : public CSimpleProgress {
public:
  Result Reserved1() override { return QV_OK; }
  void Reserved2() override {}
  bool IsCancelled() override { return false; }
  Result Reserved3() override { return QV_OK; }
  Result Report() override { return QV_OK; }
};

TEST_F(LzmaPropertyFileTest, EncoderProgressSpansTheSourceOnce) {
  const auto source = TextLike(1 << 20, 5);
  for (const bool reports : {true, false}) {
    CountingProgress progress;
    CQVLzma codec;
    std::uint8_t* out = nullptr;
    std::uint64_t length = 0;
    const WString file = W(Write("progress", std::string(kAllKeys) + (reports ? "progress=true\n" : "progress=false\n")));
    ASSERT_EQ(codec.Encode(source.data(), source.size(), out, length, &progress, &file), QV_OK);
    std::unique_ptr<std::uint8_t[]> owned(out);
    EXPECT_EQ(progress.GetDepth(), 1u) << "every range is closed";
    if (reports) {
      EXPECT_GT(progress.GetValue(), 0.5f);
      // The small excess allows for rounding when many float shares are added.
      EXPECT_LE(progress.GetValue(), 1.0001f) << "shares of the source add up to at most the whole";
    } else {
      EXPECT_EQ(progress.GetValue(), 0.0f) << "\"progress\" false drops the progress object";
    }
  }
}

TEST_F(LzmaPropertyFileTest, ProgressKeyAndStopsAtTheFirstMissingKey) {
  // Any non-null address will do, because the test only asks whether the slot was cleared.
  CProgress* const someone = reinterpret_cast<CProgress*>(0x1000);  // never called
  struct Case {
    const char* what;
    std::string text;
    Result result;
    bool keepsProgress;
    std::int32_t numThreads, lc;
  };
  // A missing "progress" key is reported as a failure, though the keys before it have been stored.
  // In the last case the file does say progress=false, but reading has stopped at "lc" by then, so
  // the slot keeps its pointer and numThreads stays 0.
  const Case cases[] = {
      {"progress true", std::string(kAllKeys) + "progress=true\n", QV_OK, true, 1, 1},
      {"progress false", std::string(kAllKeys) + "progress=false\n", QV_OK, false, 1, 1},
      {"no progress key", kAllKeys, QV_E_FAIL, true, 1, 1},
      {"no lc", "[propsinf]\nlevel=2\ndictSize=4096\nlp=1\nprogress=false\n", QV_E_FAIL, true, 0, 0},
  };
  for (const Case& c : cases) {
    SLzmaEncoderProps props;
    CProgress* slot = someone;
    EXPECT_EQ(ReadLzmaEncoderProps(props, slot, W(Write("p", c.text))), c.result) << c.what;
    EXPECT_EQ(slot != nullptr, c.keepsProgress) << c.what;
    EXPECT_EQ(props.numThreads, c.numThreads) << c.what;
    EXPECT_EQ(props.lc, c.lc) << c.what;
    // Only the case without "lc" expects 0 here, so this selects that row.
    if (c.lc == 0) {
      EXPECT_EQ(props.level, 2);
      EXPECT_EQ(props.dictSize, 4096);
      EXPECT_EQ(props.lp, 0) << "keys after the missing one are not read";
    }
  }
  SLzmaEncoderProps props;
  CProgress* slot = someone;
  // Read directly, a missing file is an error; Encode turns the same situation into the default
  // settings.
  EXPECT_EQ(ReadLzmaEncoderProps(props, slot, W(testing::TempDir() + "/qv_lzma_missing.ini")), QV_E_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace QV
