// Decoder and encoder edge cases of the codec library reached through the
// image library's binder: headers that claim more than their bytes can hold
// and pixel values that a format cannot store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qv/shape2d/ImageCodecLib.h"
#include "qvtest/Needs.h"

using namespace QV;

namespace {

class CodecEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CodecEnvironment);

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Result Rc = QV_OK;
  ImageRecord Record;
  ~Decoded() { std::free(Record.Pixels); }
};

void Decode(Decoded& d, std::uint32_t kind, const Bytes& bytes) {
  d.Rc = ImageLibLoadFileInMemory(&d.Record, kind, bytes.data(), bytes.size(), nullptr);
}

}  // namespace

// Tiny files whose headers claim large pictures: the readers would give
// zeros past the end of the data and fill the whole picture from nothing.
TEST(CodecLimits, HeadersClaimingMorePixelsThanTheBytesHoldAreRefused) {
  // A run-length TGA of 2,560 x 29,699 pixels in 22 bytes.
  const Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 10, 3, 0x74, 24, 0xA0, 3, 0xC5, 0, 0xEA};
  // An uncompressed 24-bit BMP of 4,000 x 4,000 with four bytes of pixels.
  Bytes bmp(58, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 0xA0;
  bmp[19] = 0x0F;
  bmp[22] = 0xA0;
  bmp[23] = 0x0F;
  bmp[26] = 1;
  bmp[28] = 24;
  // A Radiance file of 3,000 x 3,000 with one pixel.
  const char* hdrText = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3000 +X 3000\n";
  Bytes hdr(hdrText, hdrText + std::strlen(hdrText));
  hdr.insert(hdr.end(), {128, 128, 128, 129});
  const struct {
    const char* Name;
    std::uint32_t Kind;
    const Bytes& Data;
  } cases[] = {{"tga", kImageFileTga, tga}, {"bmp", kImageFileBmp, bmp}, {"hdr", kImageFileHdr, hdr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Decoded d;
    Decode(d, c.Kind, c.Data);
    EXPECT_LT(d.Rc, 0);
    EXPECT_EQ(d.Record.Pixels, nullptr);
  }
  // A JPEG of ours with its frame header changed to 12,000 x 12,000.
  {
    std::vector<std::uint8_t> grey(8 * 8, 0x80);
    ImageRecord r;
    r.Width = r.Height = 8;
    r.PixelKind = kPixelGrey8;
    r.BytesPerPixel = 1;
    r.Stride = 8;
    r.StorageMode = 2;
    r.Pixels = grey.data();
    std::uint8_t* bytes = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(ImageLibSaveFileInMemory(&bytes, &count, &r, kImageFileJpg, 90, 0, 0), QV_OK);
    Bytes jpg(bytes, bytes + count);
    std::free(bytes);
    Decoded small;
    Decode(small, kImageFileJpg, jpg);
    EXPECT_EQ(small.Rc, QV_OK);
    const std::size_t sof = [&] {
      for (std::size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) return i;
      return jpg.size();
    }();
    ASSERT_LT(sof, jpg.size());
    jpg[sof + 5] = jpg[sof + 7] = 12000 >> 8;
    jpg[sof + 6] = jpg[sof + 8] = 12000 & 0xFF;
    Decoded d;
    Decode(d, kImageFileJpg, jpg);
    EXPECT_LT(d.Rc, 0);
    EXPECT_EQ(d.Record.Pixels, nullptr);
  }
  // A PNG header of 8,000 x 8,000 RGBA with no data after it.
  {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                 0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
      crc ^= png[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    Decoded d;
    Decode(d, kImageFilePng, png);
    EXPECT_LT(d.Rc, 0);
    EXPECT_EQ(d.Record.Pixels, nullptr);
  }
  // The same TGA header with the shape it can hold decodes.
  Bytes small = tga;
  small[12] = 4;
  small[13] = 0;
  small[14] = 1;
  small[15] = 0;
  Decoded d;
  Decode(d, kImageFileTga, small);
  EXPECT_EQ(d.Rc, QV_OK);
  EXPECT_EQ(d.Record.Width, 4);
  EXPECT_EQ(d.Record.Height, 1);
}

// RGBE holds non-negative finite values; others are brought into range
// before they are written.
TEST(CodecLimits, HdrWritesOutOfRangeFloatsAsTheNearestItCanHold) {
  const float values[] = {-5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          0.5f, -std::numeric_limits<float>::infinity(), 3e38f, 2.0f, 1.0f};
  std::vector<float> pixels(2 * 4);
  std::memcpy(pixels.data(), values, sizeof values);
  ImageRecord r;
  r.Width = 2;
  r.Height = 1;
  r.PixelKind = kPixelRGBAF;
  r.BytesPerPixel = 16;
  r.Stride = 32;
  r.StorageMode = 2;
  r.Pixels = reinterpret_cast<std::uint8_t*>(pixels.data());
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  ASSERT_EQ(ImageLibSaveFileInMemory(&bytes, &count, &r, kImageFileHdr, 0, 0, 0), QV_OK);
  Decoded d;
  d.Rc = ImageLibLoadFileInMemory(&d.Record, kImageFileHdr, bytes, count, nullptr);
  std::free(bytes);
  ASSERT_EQ(d.Rc, QV_OK);
  ASSERT_EQ(d.Record.PixelKind, kPixelRGBF);
  float back[6];
  for (int x = 0; x < 2; ++x) std::memcpy(back + 3 * x, d.Record.Pixels + x * d.Record.BytesPerPixel, 12);
  // First pixel: NaN and negatives are 0, infinity the largest value, in
  // whose scale 0.5 vanishes.
  EXPECT_EQ(back[0], 0.0f);
  EXPECT_EQ(back[1], 0.0f);
  EXPECT_GT(back[2], 1e37f);
  EXPECT_TRUE(std::isfinite(back[2]));
  // Second pixel keeps its scale.
  EXPECT_EQ(back[3], 0.0f);
  EXPECT_GT(back[4], 1e37f);
  EXPECT_TRUE(std::isfinite(back[4]));
}

namespace {

// A DDS of one uncompressed pixel row with the pixel format given.
Bytes MaskedDds(std::uint32_t w, std::uint32_t pfFlags, std::uint32_t bits, const std::uint32_t masks[4],
                const Bytes& pixels) {
  Bytes b(128, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007);
  put(12, 1);
  put(16, w);
  put(76, 32);
  put(80, pfFlags);
  put(88, bits);
  for (int i = 0; i < 4; ++i) put(92 + 4 * i, masks[i]);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

}  // namespace

// Channels are scaled from their mask's width to 8 bits, wide masks too.
TEST(CodecLimits, DdsMaskedChannelsScaleFromAnyMaskWidth) {
  const struct {
    const char* Name;
    std::uint32_t Flags, Bits, Masks[4];
    Bytes Pixel;
    std::uint8_t Grey;
  } cases[] = {
      {"l32 full", 0x20000, 32, {0xFFFFFFFFu, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 255},
      {"l32 half", 0x20000, 32, {0xFFFFFFFFu, 0, 0, 0}, {0x00, 0x00, 0x00, 0x80}, 128},
      {"l32 high 28 bits", 0x20000, 32, {0xFFFFFFF0u, 0, 0, 0}, {0xF0, 0xFF, 0xFF, 0xFF}, 255},
      {"l8", 0x20000, 8, {0xFF, 0, 0, 0}, {0x40}, 64},
      {"l16 in 4 bits", 0x20000, 16, {0x000F, 0, 0, 0}, {0x0F, 0x00}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Decoded d;
    Decode(d, kImageFileDds, MaskedDds(1, c.Flags, c.Bits, c.Masks, c.Pixel));
    ASSERT_EQ(d.Rc, QV_OK);
    ASSERT_EQ(d.Record.PixelKind, kPixelBGR8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Record.Pixels[i], c.Grey) << i;
  }
}

namespace {

// An OpenEXR scan-line header (R, G, B, A half channels, ZIP) with the data
// window given, an empty offset table and a little noise after it.
Bytes ExrHeader(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY) {
  Bytes b = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  auto text = [&](const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); };
  auto put = [&](std::int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  };
  text("channels");
  text("chlist");
  put(4 * 18 + 1);
  for (const char* name : {"A", "B", "G", "R"}) {
    text(name);
    put(1);   // half
    put(0);   // linear, reserved
    put(1);   // x sampling
    put(1);   // y sampling
  }
  b.push_back(0);
  text("compression");
  text("compression");
  put(1);
  b.push_back(3);
  for (const char* name : {"dataWindow", "displayWindow"}) {
    text(name);
    text("box2i");
    put(16);
    put(minX);
    put(minY);
    put(maxX);
    put(maxY);
  }
  b.push_back(0);
  b.resize(b.size() + 64, 0);
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<std::uint8_t>(i * 97 + 5));
  return b;
}

}  // namespace

// The library sizes its line buffers from the header alone; data windows
// that are empty by overflow or wider than the limits are refused first.
TEST(CodecLimits, ExrHeadersWithHostileDataWindowsAreRefused) {
  const struct {
    const char* Name;
    std::int32_t Window[4];
  } cases[] = {
      {"width wraps negative", {0, 0, -64512, 512}},
      {"wider than the limit", {0, 0, 40000, 0}},
      {"span past 32 bits", {-2147483647, 0, 2147483600, 3}},
      {"too many pixels", {0, 0, 30000, 30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Decoded d;
    Decode(d, kImageFileExr, ExrHeader(c.Window[0], c.Window[1], c.Window[2], c.Window[3]));
    EXPECT_LT(d.Rc, 0);
    EXPECT_EQ(d.Record.Pixels, nullptr);
  }
  // A damaged header (no display window, a data window whose width wraps)
  // on which the library set up a compression buffer of over 2 GB.
  const char damaged[] =
      "\x76\x2f\x31\x01\x02\x00\x00\x00\x63\x68\x61\x6e\x6e\x65\x6c\x73\x00\x63\x68\x6c\x69\x73\x74\x00"
      "\x49\x00\x00\x00\x41\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x42\x00"
      "\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x47\x00\x01\x00\x00\x00\x00\x00"
      "\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x52\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
      "\x01\x00\x00\x00\x00\x63\x6f\x6d\x70\x72\x65\x73\x73\x69\x6f\x6e\x00\x63\x6f\x6d\x70\x72\x65\x73"
      "\x73\x69\x6f\x6e\x00\x01\x00\x00\x00\x03\x64\x61\x74\x61\x57\x69\x6e\x64\x6f\x77\x00\x62\x6f\x78"
      "\x32\x69\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\xff\xff\x00\x02\x00\x00\x00\x64"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x6a\x40\xe5\x82"
      "\x29\x0c\x45\x40\x6a\xeb\x9e\x8a\xae\xaa\xf6\x1a\x64\xaa\x01\x95\x0b\xa6\x1a\xd0\x15\x01\x29\x00"
      "\xfd\x17\x3b\x81";
  Decoded d;
  Decode(d, kImageFileExr, Bytes(damaged, damaged + sizeof damaged - 1));
  EXPECT_LT(d.Rc, 0);
  EXPECT_EQ(d.Record.Pixels, nullptr);
}

// Only the first frame of a GIF is read: a later frame, however large or
// damaged, is not decoded or held.
TEST(CodecLimits, GifReadsOnlyItsFirstFrame) {
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ImageRecord r;
  r.Width = r.Height = 2;
  r.PixelKind = kPixelBGRA8;
  r.BytesPerPixel = 4;
  r.Stride = 8;
  r.StorageMode = 2;
  r.Pixels = rgba.data();
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  ASSERT_EQ(ImageLibSaveFileInMemory(&bytes, &count, &r, kImageFileGif, 0, 0, 0), QV_OK);
  Bytes gif(bytes, bytes + count);
  std::free(bytes);
  ASSERT_EQ(gif.back(), ';');
  Decoded first;
  Decode(first, kImageFileGif, gif);
  ASSERT_EQ(first.Rc, QV_OK);
  // A second frame of 65,535 x 65,535 whose data stops short.
  gif.pop_back();
  gif.insert(gif.end(), {',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 8, 3, 1, 2, 3});
  Decoded d;
  Decode(d, kImageFileGif, gif);
  ASSERT_EQ(d.Rc, QV_OK);
  ASSERT_EQ(d.Record.Width, 2);
  ASSERT_EQ(d.Record.Height, 2);
  EXPECT_EQ(0, std::memcmp(d.Record.Pixels, first.Record.Pixels, static_cast<std::size_t>(first.Record.Stride) * 2));
}

// Interlaced rows land where a plain file has them.
TEST(CodecLimits, InterlacedGifDecodesLikeAPlainOne) {
  QV_NEED(qvtest::MissingTool(qvtest::kConvert));
  char pattern[] = "/tmp/qv-gif-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string make = std::string(qvtest::kConvert.Path) + " -size 5x19 gradient:red-blue -colors 16 ";
  ASSERT_EQ(std::system((make + "-interlace none " + dir + "/plain.gif").c_str()), 0);
  ASSERT_EQ(std::system((make + "-interlace GIF " + dir + "/laced.gif").c_str()), 0);
  auto load = [&](const std::string& name, Decoded& d) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    Decode(d, kImageFileGif, b);
  };
  Decoded plain, laced;
  load("plain.gif", plain);
  load("laced.gif", laced);
  std::system(("rm -rf " + dir).c_str());
  ASSERT_EQ(plain.Rc, QV_OK);
  ASSERT_EQ(laced.Rc, QV_OK);
  ASSERT_EQ(laced.Record.Height, 19);
  ASSERT_EQ(laced.Record.PixelKind, plain.Record.PixelKind);
  EXPECT_EQ(0, std::memcmp(laced.Record.Pixels, plain.Record.Pixels, static_cast<std::size_t>(plain.Record.Stride) * 19));
}
