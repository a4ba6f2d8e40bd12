/*
 * Checks the image record operations on small pictures whose results can be worked out by hand,
 * plus one large picture for copying between storage modes. A test sets storage mode and row
 * alignment through Rec, lets ImageRecordCreate or an operation allocate the pixels, and compares
 * bytes. With storage mode 0 the pixels are read directly; with mode 1 they are reachable only
 * between lock and unlock. Pixel kinds are given as plain numbers, and rows are addressed by
 * Stride because they may end in padding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv/mmf/Mmf.h"
#include "qv/shape2d/ImageRecordOps.h"

using namespace QV;

namespace {

// Owns one record and releases it when the test ends, also after a failed ASSERT leaves the
// function early.
struct Rec {
  ImageRecord r{};
  // Mode and alignment are set before anything is created, since they decide where the pixels go
  // and how long a row is.
  explicit Rec(std::int16_t mode = 0, std::int16_t align = 0) {
    r.StorageMode = mode;
    r.RowAlignment = align;
  }
  ~Rec() { ImageRecordRelease(&r); }
  // Valid only while Pixels is set, which for storage mode 1 means while the record is locked.
  std::uint8_t* Px(int x, int y) { return r.Pixels + y * r.Stride + x * r.BytesPerPixel; }
};

// Here i counts channels, not pixels; copying the bytes avoids reading a float through a byte
// pointer.
float F(const std::uint8_t* p, int i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
std::uint16_t U16(const std::uint8_t* p, int i) {
  std::uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

}  // namespace

TEST(ImageRecord, CreateSizesLockingAndRelease) {
  Rec a;
  ASSERT_EQ(ImageRecordCreate(&a.r, 1, 1, 1), QV_OK);
  // One pixel of kind 1 takes three bytes; with alignment on, the same row is rounded up to four.
  EXPECT_EQ(a.r.Stride, 3);
  Rec b(0, 1);
  ASSERT_EQ(ImageRecordCreate(&b.r, 1, 1, 1), QV_OK);
  EXPECT_EQ(b.r.Stride, 4);
  EXPECT_EQ(ImageRecordCreate(&a.r, 0, 1, 1), QV_E_INVALID_ARG);
  // Kind 14 is accepted elsewhere in these tests, so 15 is tried as the first number past the
  // range.
  EXPECT_EQ(ImageRecordCreate(&a.r, 1, 1, 15), QV_E_INVALID_ARG);
  // A size that does not fit is refused instead of wrapping around.
  EXPECT_EQ(ImageRecordCreate(&a.r, 0x7FFFFFFF, 0x7FFFFFFF, 14), QV_E_INVALID_ARG);

  // Block storage: two locks need two unlocks; same shape zeroes in place.
  Rec m(1);
  // Creating a block-stored record reserves the block but leaves Pixels null until the first lock.
  ASSERT_EQ(ImageRecordCreate(&m.r, 4, 2, 0), QV_OK);
  EXPECT_TRUE(ImageRecordIsValid(&m.r));
  EXPECT_EQ(m.r.Pixels, nullptr);
  const std::uint32_t block = m.r.BlockId;
  ASSERT_EQ(ImageRecordLock(&m.r), QV_OK);
  ASSERT_EQ(ImageRecordLock(&m.r), QV_OK);
  // A marker in the block, used further down to show that creating the record again clears it.
  m.r.Pixels[5] = 9;
  ASSERT_EQ(ImageRecordUnlock(&m.r), QV_OK);
  EXPECT_NE(m.r.Pixels, nullptr);
  ASSERT_EQ(ImageRecordUnlock(&m.r), QV_OK);
  EXPECT_EQ(m.r.Pixels, nullptr);
  // An unlock without a matching lock changes nothing and says so in its result.
  EXPECT_EQ(ImageRecordUnlock(&m.r), QV_NOTHING);
  ASSERT_EQ(ImageRecordCreate(&m.r, 4, 2, 0), QV_OK);
  EXPECT_EQ(m.r.BlockId, block);
  ImageRecordLock(&m.r);
  EXPECT_EQ(m.r.Pixels[5], 0);
  ImageRecordUnlock(&m.r);
  // Rec's destructor releases the record once more, so releasing an already released record has to
  // be harmless.
  ImageRecordRelease(&m.r);
  EXPECT_EQ(CMmf::GetSize(block), 0u);
}

TEST(ImageRecord, CopySelfAndAcrossStorageWindows) {
  Rec a;
  ASSERT_EQ(ImageRecordCreate(&a.r, 2, 2, 0), QV_OK);
  EXPECT_EQ(ImageRecordCopy(&a.r, &a.r), QV_NOTHING);
  // Larger than one 16 MiB window, rows not aligned to the window.
  Rec src(1), dst(0, 1);
  const int w = 1531, h = 2900;  // 3 bytes x 1531 x 2900 = 13.3 MB; stride 4593
  ASSERT_EQ(ImageRecordCreate(&src.r, w, h, 12), QV_OK);
  ImageRecordLock(&src.r);
  // Each byte depends on both its column and row, so a shifted or repeated row shows up: x = 10, y
  // = 20 gives 330, stored as 74.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) src.r.Pixels[y * src.r.Stride + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  ImageRecordUnlock(&src.r);
  Rec big(1);
  ASSERT_EQ(ImageRecordScale(&src.r, w, h, &big.r), QV_OK);  // same size: a copy
  ASSERT_EQ(ImageRecordCopy(&dst.r, &big.r), QV_OK);
  // dst was set up with mode 0, so the copy takes over the source's storage mode while keeping its
  // own alignment.
  EXPECT_EQ(dst.r.StorageMode, 1);
  ImageRecordLock(&dst.r);
  // A flag replaces an EXPECT for each of the 13 million bytes and lets the loops stop at the
  // first difference.
  bool same = true;
  for (int y = 0; y < h && same; ++y)
    for (int x = 0; x < w * 3; ++x)
      if (dst.r.Pixels[static_cast<std::size_t>(y) * dst.r.Stride + x] != static_cast<std::uint8_t>(x * 7 + y * 13)) {
        same = false;
        break;
      }
  ImageRecordUnlock(&dst.r);
  EXPECT_TRUE(same);
  EXPECT_EQ(dst.r.Stride, 4596);  // the destination keeps its row alignment
}

TEST(ImageRecord, ConversionRules) {
  Rec f;
  ASSERT_EQ(ImageRecordCreate(&f.r, 3, 1, 6), QV_OK);
  const float px[9] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 3, 4, 0};
  std::memcpy(f.r.Pixels, px, sizeof px);
  Rec b;
  ASSERT_EQ(ImageRecordConvert(&f.r, 1, &b.r), QV_OK);
  EXPECT_EQ(b.Px(0, 0)[0], 255);
  // Floats are not simply multiplied by 255: 1.0 gives 255, but 0.5 gives 170 where a linear scale
  // would give 127.
  EXPECT_EQ(b.Px(1, 0)[2], 170);
  Rec q;
  ASSERT_EQ(ImageRecordConvert(&f.r, 14, &q.r), QV_OK);
  // The vector 3, 4, 0 has length 5, so it is stored as 0.6, 0.8, 0 with the length in the fourth
  // channel.
  EXPECT_FLOAT_EQ(F(q.Px(2, 0), 0), 0.6f);
  EXPECT_FLOAT_EQ(F(q.Px(2, 0), 1), 0.8f);
  EXPECT_FLOAT_EQ(F(q.Px(2, 0), 3), 5.f);

  Rec g;
  ASSERT_EQ(ImageRecordCreate(&g.r, 2, 1, 5), QV_OK);
  g.r.Pixels[0] = 255;
  Rec o;
  ASSERT_EQ(ImageRecordConvert(&g.r, 11, &o.r), QV_OK);
  EXPECT_EQ(U16(o.Px(0, 0), 0), 0xBF00);
  // 0x3FFF is 16383, the offset subtracted on the way back, so this pixel has to read as 0.
  std::uint16_t low = 0x3FFF;
  std::memcpy(o.Px(1, 0), &low, 2);
  Rec back;
  ASSERT_EQ(ImageRecordConvert(&o.r, 5, &back.r), QV_OK);
  EXPECT_EQ(back.Px(0, 0)[0], 253);  // (0xBF00 - 16383) / 32768 x 255
  EXPECT_EQ(back.Px(1, 0)[0], 0);

  // 8-bit widens by x 255; in-place to the same kind answers 1.
  Rec c;
  ASSERT_EQ(ImageRecordCreate(&c.r, 1, 1, 0), QV_OK);
  std::uint8_t bgra[4] = {10, 20, 255, 7};
  std::memcpy(c.r.Pixels, bgra, 4);
  // A null destination converts the record in place.
  EXPECT_EQ(ImageRecordConvert(&c.r, 0, nullptr), QV_NOTHING);
  ASSERT_EQ(ImageRecordConvert(&c.r, 7, nullptr), QV_OK);
  EXPECT_EQ(c.r.PixelKind, 7);
  // The channel order changes as well: red, third in the source, comes first here as 65025, and
  // blue comes third as 2550.
  EXPECT_EQ(U16(c.r.Pixels, 0), 255 * 255);
  EXPECT_EQ(U16(c.r.Pixels, 2), 10 * 255);
  // A pair outside the table leaves zero pixels.
  Rec z;
  // The answer is still QV_OK, so only the pixels show that nothing was converted.
  ASSERT_EQ(ImageRecordConvert(&c.r, 13, &z.r), QV_OK);
  EXPECT_EQ(F(z.r.Pixels, 0), 0.f);
}

TEST(ImageRecord, FillWritesRowPadding) {
  Rec r(0, 1);
  ASSERT_EQ(ImageRecordCreate(&r.r, 3, 2, 1, ImageFillColor{1, 0, 0, 0}), QV_OK);
  // Three pixels take 9 bytes, rounded up to 12; the loops below rely on this stride.
  ASSERT_EQ(r.r.Stride, 12);
  // Pattern B, G, R = 0, 0, 255 repeated through the 3 padding bytes too.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.r.Pixels[y * 12 + i], i % 3 == 2 ? 255 : 0) << y << " " << i;
}

TEST(ImageRecord, DrawRegionRulesAndClipping) {
  Rec d, s;
  ASSERT_EQ(ImageRecordCreate(&d.r, 4, 1, 1), QV_OK);
  ASSERT_EQ(ImageRecordCreate(&s.r, 4, 1, 1), QV_OK);
  d.Px(0, 0)[0] = 0;
  s.Px(0, 0)[0] = 255;  // difference 255: opacity 0 moves it by 0
  d.Px(1, 0)[0] = 10;
  s.Px(1, 0)[0] = 9;  // difference -1: moves it by -1
  ASSERT_EQ(ImageRecordDrawRegion(&d.r, 0, 0, &s.r, 0, 0, 4, 1, 0), QV_OK);
  EXPECT_EQ(d.Px(0, 0)[0], 0);
  // These two results match a weight of 1/256 rounded down: 255/256 becomes 0, but -1/256 becomes
  // -1.
  EXPECT_EQ(d.Px(1, 0)[0], 9);

  for (int x = 0; x < 4; ++x) s.Px(x, 0)[1] = static_cast<std::uint8_t>(100 + x);
  // Starting at -3 cuts off the first three source pixels, so source pixel 3 lands on 0 and the
  // rest of the row stays untouched.
  ASSERT_EQ(ImageRecordDrawRegion(&d.r, -3, 0, &s.r, 0, 0, 4, 1, 255), QV_OK);
  EXPECT_EQ(d.Px(0, 0)[1], 103);
  EXPECT_EQ(d.Px(1, 0)[1], 0);
  // A start just past the right edge is an error, not a draw clipped to nothing.
  EXPECT_EQ(ImageRecordDrawRegion(&d.r, 4, 0, &s.r, 0, 0, 1, 1, 255), QV_E_INVALID_ARG);
  // The width of 99 is cut to the three pixels left in the destination, so its last one receives
  // source pixel 2.
  ASSERT_EQ(ImageRecordDrawRegion(&d.r, 1, 0, &s.r, 0, 0, 99, 1, 255), QV_OK);
  EXPECT_EQ(d.Px(3, 0)[1], 102);

  // Source-over of half-transparent red onto opaque blue.
  Rec a, b;
  ASSERT_EQ(ImageRecordCreate(&a.r, 1, 1, 0), QV_OK);
  ASSERT_EQ(ImageRecordCreate(&b.r, 1, 1, 0), QV_OK);
  const std::uint8_t red[4] = {0, 0, 255, 127}, blue[4] = {255, 0, 0, 255};
  std::memcpy(a.r.Pixels, red, 4);
  std::memcpy(b.r.Pixels, blue, 4);
  ASSERT_EQ(ImageRecordDrawRegion(&b.r, 0, 0, &a.r, 0, 0, 1, 1, 255), QV_OK);
  // n = 128, m = 256, p = 256: blue (256 * 255 - 128 * 255) / 256 = 127.
  EXPECT_EQ(b.r.Pixels[0], 127);
  EXPECT_EQ(b.r.Pixels[2], 127);
  EXPECT_EQ(b.r.Pixels[3], 255);
  Rec grey;
  ASSERT_EQ(ImageRecordCreate(&grey.r, 1, 1, 5), QV_OK);
  // An unsupported pair of kinds answers differently from a position out of range.
  EXPECT_EQ(ImageRecordDrawRegion(&grey.r, 0, 0, &a.r, 0, 0, 1, 1, 255), QV_E_FAIL);
}

TEST(ImageRecord, ScaleTriangleFilterAndPaddedRows) {
  Rec one;
  ASSERT_EQ(ImageRecordCreate(&one.r, 1, 1, 1), QV_OK);
  const std::uint8_t px[3] = {1, 2, 3};
  std::memcpy(one.r.Pixels, px, 3);
  Rec four(0, 1);
  ASSERT_EQ(ImageRecordScale(&one.r, 4, 4, &four.r), QV_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(four.Px(x, y), px, 3), 0);

  Rec two;
  ASSERT_EQ(ImageRecordCreate(&two.r, 2, 1, 0), QV_OK);
  const std::uint8_t pair[8] = {0, 100, 200, 255, 100, 200, 0, 255};
  std::memcpy(two.r.Pixels, pair, 8);
  // With a null destination the record is scaled in place, and each channel becomes the mean of
  // both pixels: 0 and 100 give 50.
  ASSERT_EQ(ImageRecordScale(&two.r, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(two.r.Pixels[0], 50);
  EXPECT_EQ(two.r.Pixels[1], 150);
  EXPECT_EQ(two.r.Pixels[2], 100);

  // Rows with padding (3 x 4 bytes of kind 1 -> stride 12 with alignment,
  // 9 without) keep their pixels in place when shrunk and grown.
  Rec padded(0, 1);
  ASSERT_EQ(ImageRecordCreate(&padded.r, 3, 3, 1, ImageFillColor{0, 1, 0, 0}), QV_OK);
  // The new rows are 15 bytes padded to 16, so both the old and the new stride have to be
  // respected.
  ASSERT_EQ(ImageRecordScale(&padded.r, 5, 2, nullptr), QV_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(padded.Px(x, y)[1], 255) << x << "," << y;

  // 16-bit grey is resampled as one channel.
  Rec g16;
  ASSERT_EQ(ImageRecordCreate(&g16.r, 2, 1, 10), QV_OK);
  const std::uint16_t gv[2] = {1000, 3000};
  std::memcpy(g16.r.Pixels, gv, 4);
  ASSERT_EQ(ImageRecordScale(&g16.r, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(U16(g16.r.Pixels, 0), 2000);
  EXPECT_EQ(ImageRecordScale(&g16.r, 0, 1, nullptr), QV_E_INVALID_ARG);
}

TEST(ImageRecord, SplitRunBlockAndNumbers) {
  Rec s, c, a;
  ASSERT_EQ(ImageRecordCreate(&s.r, 1, 1, 0), QV_OK);
  const std::uint8_t px[4] = {1, 2, 3, 4};
  std::memcpy(s.r.Pixels, px, 4);
  ASSERT_EQ(ImageRecordSplitColorAndAlpha(&s.r, &c.r, &a.r), QV_OK);
  EXPECT_EQ(c.r.Pixels[2], 3);
  // Alpha 4 is written to all three channels of the second picture, hence 12.
  EXPECT_EQ(a.r.Pixels[0] + a.r.Pixels[1] + a.r.Pixels[2], 12);
  // The colour half has no alpha left to split off.
  EXPECT_EQ(ImageRecordSplitColorAndAlpha(&c.r, &s.r, &a.r), QV_E_NOT_SUPPORTED);

  std::uint64_t length = 0;
  const std::uint8_t* block = PlaceholderRunBlock(length);
  // This equals 128 x 128 pixels of four bytes, 65536, plus 16 bytes.
  EXPECT_EQ(length, 65552u);
  Rec p;
  ASSERT_EQ(DecodeRunImage(&p.r, block, length), QV_OK);
  EXPECT_EQ(p.r.Width, 128);
  EXPECT_EQ(p.r.PixelKind, 0);
  // A literal run past the end paints every byte 255.
  const std::int32_t bad[5] = {1, 1, 1, 100, 0};
  // The run claims 100, but only four bytes follow it; decoding still answers QV_OK.
  ASSERT_EQ(DecodeRunImage(&p.r, reinterpret_cast<const std::uint8_t*>(bad), sizeof bad), QV_OK);
  EXPECT_EQ(p.r.Pixels[0], 255);

  // Numbers are 16.16 fixed point: 1 / 255 is 257 / 65536. The next case, 1 / 6, gives 10922.67
  // and is cut to 10922, and dividing by zero answers 0.
  EXPECT_EQ(FixedDivide(65536, 16711680), 257);
  EXPECT_EQ(FixedDivide(65536, 393216), 10922);
  EXPECT_EQ(FixedDivide(-65536, 131072), -32768);
  EXPECT_EQ(FixedDivide(5, 0), 0);

  float h, l, sat, b, g, r;
  // Colours are passed blue first, and lightness comes before saturation in both directions.
  RgbToHsl(0, 0, 1, h, l, sat, true);  // pure red
  EXPECT_FLOAT_EQ(h, 1.f);  // sextant 6 of 6
  EXPECT_FLOAT_EQ(l, 0.5f);
  EXPECT_FLOAT_EQ(sat, 1.f);
  HslToRgb(0.5f, 0.5f, 1, b, g, r, true);  // cyan
  EXPECT_FLOAT_EQ(r, 0.f);
  EXPECT_FLOAT_EQ(g, 1.f);
  EXPECT_FLOAT_EQ(b, 1.f);

  EXPECT_EQ(ImageFileKindFromExtension(u"JPEG"), 2u);
  EXPECT_EQ(ImageFileKindFromExtension(u"qvpreviewimage"), 3u);
  // An unknown extension answers 0, which callers have to treat as no kind.
  EXPECT_EQ(ImageFileKindFromExtension(u"webp"), 0u);
  EXPECT_EQ(ImageFileKindExtension(9), u"dds");
}
