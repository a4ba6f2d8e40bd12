/*
 * Checks the MD5 functions and the stream digest against known values and against each other. Data
 * goes in through updates of any size, a finishing step pads it and yields the result, and the
 * digest class keeps that result as text until more data or a reset arrives.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv/foundation/Md5.h"
#include "qv/foundation/StreamDigest.h"

namespace {

TEST(Md5Test, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QV::Md5Hex(c.text, std::strlen(c.text)), c.md5) << c.text;
    QV::StreamDigest d;
    d.Update(c.text, std::strlen(c.text));
    d.Finish();
    EXPECT_STREQ(d.GetText(), c.md5) << c.text;
  }
}

// Lengths around the padding boundary, fed whole and in pieces of every size.
TEST(Md5Test, PiecewiseEqualsWholeAroundBlockBoundaries) {
  // Padding needs one byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly, while 56
  // spills into a second. 119 and 120 are the same pair one block later.
  for (std::size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::vector<unsigned char> data(len);
    // 37 is odd, so the bytes repeat only after 256 and a misplaced piece changes the digest.
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
    const std::string whole = QV::Md5Hex(data.data(), len);
    for (std::size_t piece : {1u, 3u, 7u, 63u, 64u, 65u}) {
      QV::Md5Context ctx;
      QV::Md5Init(ctx);
      QV::StreamDigest d;
      for (std::size_t at = 0; at < len; at += piece) {
        // The last piece is cut to what is left.
        const std::size_t n = std::min(piece, len - at);
        QV::Md5Update(ctx, data.data() + at, n);
        d.Update(data.data() + at, n);
      }
      unsigned char out[16];
      QV::Md5Final(ctx, out);
      EXPECT_EQ(QV::DigestToHex(out), whole) << len << "/" << piece;
      d.Finish();
      EXPECT_EQ(std::string(d.GetText()), whole) << len << "/" << piece;
    }
  }
}

TEST(StreamDigestTest, FinishIsIdempotentAndUpdateReopens) {
  QV::StreamDigest d;
  EXPECT_STREQ(d.GetText(), "");
  d.Update("abc", 3);
  EXPECT_FALSE(d.IsFinished());
  d.Finish();
  const std::string first = d.GetText();
  d.Finish();
  EXPECT_EQ(first, d.GetText());
  EXPECT_TRUE(d.IsFinished());
  d.Update("x", 1);
  EXPECT_FALSE(d.IsFinished());
  d.Reset();
  EXPECT_STREQ(d.GetText(), "");
  // Finishing straight after a reset gives the digest of empty input, so nothing of "abc" or "x"
  // remains.
  d.Finish();
  EXPECT_STREQ(d.GetText(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
