/*
 * Checks that images and thumbnails keep their pixels through decoding, encoding, streaming,
 * cloning, caching and packaging. The codec tests write raw RGBA or hand-built files into the
 * shared temporary folder, load them through CImage and, where ImageMagick takes part, compare
 * DecodedRgba with the tool's own RGBA dump of the same file. The resource tests send objects
 * through a CStream, or feed damaged bytes straight to CImage::Load by way of ByteSource.
 * CodecEnvironment must have run before the first load. The folder and the image cache outlive a
 * single test, so file names differ between tests and the tests that check the cache clear it at
 * the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ImageTestFolder.h"
#include "RecordTestSupport.h"
#include "qv/foundation/Path.h"
#include "qv/mmf/Mmf.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/ContentInspector.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/ImageCache.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"
#include "qvtest/Needs.h"

using namespace QV;
using qvtest::Bytes;

namespace {

// GoogleTest runs SetUp once, before the first test. The folder has to be set that early because
// the codec library is looked for only once: naming a folder after the first attempt has no
// effect.
class CodecEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
    RegisterShape2dClasses();
  }
};
// Registered during static initialisation, so that it is in place before the tests are run.
// GoogleTest owns the object and deletes it; kEnv exists only to make the call happen.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CodecEnvironment);

using shape2d_test::TempDir;

// A missing or unreadable file gives an empty result instead of an error, so callers find out
// through their comparison of sizes.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& b) {
  // Opening for output truncates, so writing to an existing path replaces its whole content.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ImageMagick with the coders of every format compared here (OpenEXR comes
// with the extra coders).
std::string MissingMagick() { return qvtest::MissingMagickCoder("EXR", "libmagickcore-6.q16-6-extra"); }

const std::string kConvert = qvtest::kConvert.Path;

// True only when the command exits with status 0. The text goes to the shell unquoted, so the
// paths joined into it must hold no spaces or shell characters; the names built from TempDir()
// meet this.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The "-size 8x6" arguments below repeat these two numbers as text, because a raw RGBA file has no
// header to tell the tool its shape. Change them together.
constexpr int kW = 8, kH = 6;

// A test picture of few colours (GIF keeps them exactly), with alpha.
Bytes Pattern() {
  // Gives 8 * 6 * 4 = 192 bytes in R, G, B, A order, top row first. The factors keep each channel
  // within a byte: red reaches 7 * 32 = 224 and green 5 * 48 = 240. The left half is opaque and
  // the right half has alpha 128.
  Bytes b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      b.push_back(static_cast<std::uint8_t>(x * 32));
      b.push_back(static_cast<std::uint8_t>(y * 48));
      b.push_back(static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40));
      b.push_back(static_cast<std::uint8_t>(x < 4 ? 255 : 128));
    }
  return b;
}

// The pixels of a decoded image as 8-bit RGBA (floats clamped).
Bytes DecodedRgba(CImage& image) {
  Bytes out;
  ImageRecord& r = image.GetRecord();
  // Pixels are read only between LockPixels and UnlockPixels. A failed lock is reported but does
  // not stop the loop.
  EXPECT_GE(image.LockPixels(), 0);
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x) {
      // Rows are stepped by Stride, not Width * BytesPerPixel, because a row may end in padding.
      const std::uint8_t* p = r.Pixels + y * r.Stride + x * r.BytesPerPixel;
      // Alpha starts at 255, so kinds that store no alpha come out opaque.
      std::uint8_t c[4] = {0, 0, 0, 255};
      // Turns float channel i into a byte. memcpy avoids reading a float through a byte pointer.
      // Clamping comes first, so that the result fits a byte. Colour is then sRGB-encoded while
      // alpha (i == 3) stays linear: a stored 0.5 becomes 188 as colour but 128 as alpha.
      auto f = [&](int i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        // Float pictures hold linear light; the tool shows them sRGB-encoded.
        if (i < 3) v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
        return static_cast<std::uint8_t>(std::lround(v * 255));
      };
      // Kinds 0 and 1 store blue first, so bytes 0 and 2 swap places; kind 5 has one grey value
      // that is copied to three channels; kinds 6 and 14 hold three and four floats, already in
      // RGB order. Any other kind fails the test and yields opaque black.
      switch (r.PixelKind) {
        case 0: c[0] = p[2]; c[1] = p[1]; c[2] = p[0]; c[3] = p[3]; break;
        case 1: c[0] = p[2]; c[1] = p[1]; c[2] = p[0]; break;
        case 5: c[0] = c[1] = c[2] = p[0]; break;
        case 6: for (int i = 0; i < 3; ++i) c[i] = f(i); break;
        case 14: for (int i = 0; i < 4; ++i) c[i] = f(i); break;
        default: ADD_FAILURE() << "kind " << r.PixelKind;
      }
      out.insert(out.end(), c, c + 4);
    }
  image.UnlockPixels();
  return out;
}

// One row of the format table. Alpha says whether the alpha bytes are compared at all, Tolerance
// is the largest difference allowed in any compared byte, and Kind is the PixelKind the loader
// must choose.
struct FormatCase {
  const char* Ext;
  const char* Make;  // ImageMagick arguments before the output name
  bool Alpha;
  int Tolerance;
  std::int32_t Kind;
};

// Reads back what a ByteSink captured.
class ByteSource final : public CIoStream, public IStreamBudget {
 public:
  // Cannot wrap below zero, since Read never moves At past the end of Data.
  std::uint64_t BytesLeft() const override { return Data.size() - At; }
  explicit ByteSource(const Bytes& data) : Data(data) {}
  Result SetIoBuffer(CIoBuffer*) override { return 0; }
  Result SetProgress(CProgress*) override { return 0; }
  // Here size is the room at d and n the number of bytes wanted. A request larger than either the
  // room or the remaining data copies nothing and leaves At where it was, so a cut record shows up
  // as an error and not as a short read.
  Result Read(void* d, std::uint64_t size, std::uint64_t n) override {
    if (n > size || n > Data.size() - At) return QV_E_ID_TAKEN;
    std::memcpy(d, Data.data() + At, n);
    At += n;
    return 0;
  }
  Result Write(const void*, std::uint64_t) override { return QV_E_NOT_SUPPORTED; }
  Result Skip(std::uint32_t) override { return QV_E_NOT_SUPPORTED; }
  Result GetFolder(WString&) override { return 0; }
  // Makes the source answer as a stream of version 306, while GetClassVersion below reports the
  // current version of each class, so records are read in their present layout.
  Result GetVersion(std::int32_t& v) override { v = 306; return 0; }
  bool RegisterObject(std::uint64_t, CLoadContext*) override { return true; }
  CBase* FindObjectById(std::uint64_t) override { return nullptr; }
  void AddCollectedObject(CBase*) override {}
  Result GetClassVersion(std::int32_t& v, const CRtti* r) override { v = r->Version(); return 0; }
  Result SetClassVersion(const CRtti*, std::int32_t) override { return 0; }
  bool HasClassVersion(const CRtti*) override { return false; }
  void ClearClassVersions() override {}
  void DeferReference(std::uint64_t, CBase*) override {}

 private:
  // A reference, not a copy: the byte array must outlive the source.
  const Bytes& Data;
  std::size_t At = 0;
};

}  // namespace

// Each format made by ImageMagick decodes to the pixels that ImageMagick
// itself reads back from the same file.
TEST(ImageCodec, NineFormatsDecodeLikeTheToolThatMadeThem) {
  QV_NEED(MissingMagick());
  const std::string dir = TempDir();
  const std::string raw = dir + "/pattern.rgba";
  WriteFile(raw, Pattern());
  const std::string in = "-size 8x6 -depth 8 rgba:" + raw;
  // Even the JPEG row can demand a tolerance of 0, because two decodings of one file are compared
  // and the loss from encoding is in both. TGA is forced to a top-left origin because the tool
  // returns the rows of a bottom-left file in file order, which would look like a flipped picture.
  const FormatCase cases[] = {
      {"png", "", true, 0, 0},
      {"jpg", "-quality 95 -alpha off", false, 0, 1},
      {"bmp", "-alpha off", false, 0, 1},
      {"tga", "-orient TopLeft", true, 0, 0},
      {"gif", "-alpha off", false, 0, 1},
      {"tif", "", true, 0, 0},
      {"hdr", "-alpha off", false, 3, 6},
      {"exr", "", true, 1, 14},
      {"dds", "-define dds:compression=none", true, 0, 0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Ext);
    const std::string file = dir + "/made." + c.Ext;
    const std::string dump = file + ".rgba";
    ASSERT_TRUE(Shell(kConvert + " " + in + " " + c.Make + " " + file));
    ASSERT_TRUE(Shell(kConvert + " " + file + " -depth 8 rgba:" + dump));
    const Bytes expected = ReadFile(dump);
    CPointer<CImage> image(new CImage(1));
    ASSERT_GE(image->LoadFromFile(FromNativePath(file), nullptr), 0);
    EXPECT_EQ(image->GetRecord().PixelKind, c.Kind);
    ASSERT_EQ(image->GetWidth(), kW);
    ASSERT_EQ(image->GetHeight(), kH);
    const Bytes got = DecodedRgba(*image);
    // Must hold before the loop, which indexes both arrays with the same i.
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // In RGBA order each index with i % 4 == 3 is an alpha byte.
      if (!c.Alpha && i % 4 == 3) continue;
      worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    }
    EXPECT_LE(worst, c.Tolerance);
    EXPECT_TRUE(image->HasKeptBytes());
  }
}

TEST(ImageCodec, CompressedDdsDecodesLikeTheTool) {
  QV_NEED(qvtest::MissingTool(qvtest::kConvert));
  const std::string dir = TempDir();
  const std::string raw = dir + "/dxt.rgba";
  WriteFile(raw, Pattern());
  // DXT works on blocks of 4 x 4 pixels, so the height of 6 also exercises a bottom row of blocks
  // that is only half used.
  for (const char* compression : {"dxt1", "dxt5"}) {
    SCOPED_TRACE(compression);
    const std::string file = dir + "/made-" + compression + ".dds";
    ASSERT_TRUE(Shell(kConvert + " -size 8x6 -depth 8 rgba:" + raw + " -define dds:compression=" + compression +
                    " -define dds:mipmaps=0 " + file));
    ASSERT_TRUE(Shell(kConvert + " " + file + " -depth 8 rgba:" + file + ".rgba"));
    const Bytes expected = ReadFile(file + ".rgba");
    CPointer<CImage> image(new CImage(1));
    ASSERT_GE(image->LoadFromFile(FromNativePath(file), nullptr), 0);
    const Bytes got = DecodedRgba(*image);
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // For dxt1 the alpha bytes are left out of the comparison; for dxt5 they count.
      if (std::string(compression) == "dxt1" && i % 4 == 3) continue;
      worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    }
    // Both sides decode the same compressed file, so this allows only for different rounding of
    // the interpolated colours, not for compression loss.
    EXPECT_LE(worst, 2);
  }
}

// Our own writers: what we save reads back as the same pixels (lossless
// formats exactly), and ImageMagick agrees.
TEST(ImageCodec, OwnWritersRoundTrip) {
  QV_NEED(MissingMagick());
  const std::string dir = TempDir();
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), kW, kH, 0), QV_OK);
  const Bytes rgba = Pattern();
  image->LockPixels();
  // Copies the RGBA pattern into a kind 0 record, which stores B, G, R, A. For i = 10 the target
  // is row 10 / 8 = 1, column 10 % 8 = 2.
  for (int i = 0; i < kW * kH; ++i) {
    std::uint8_t* p = image->GetRecord().Pixels + (i / kW) * image->GetRecord().Stride + (i % kW) * 4;
    p[0] = rgba[i * 4 + 2];
    p[1] = rgba[i * 4 + 1];
    p[2] = rgba[i * 4];
    p[3] = rgba[i * 4 + 3];
  }
  image->UnlockPixels();
  for (const char* ext : {"png", "bmp", "tga", "tif", "dds", "gif", "exr", "hdr", "jpg"}) {
    SCOPED_TRACE(ext);
    const std::string file = dir + "/ours." + ext;
    ASSERT_EQ(image->SaveToFile(FromNativePath(file)), QV_OK);
    CPointer<CImage> back(new CImage(0));
    ASSERT_GE(back->LoadFromFile(FromNativePath(file), nullptr), 0);
    const Bytes got = DecodedRgba(*back);
    // Substring searches in a list of names; they work because no extension here is part of
    // another. GIF counts as lossless because 48 pixels can never need more than its 256 palette
    // entries.
    const bool lossless = std::string("png bmp tga tif dds gif").find(ext) != std::string::npos;
    // BMP and GIF are missing from this list, so only their colours are checked.
    const bool alpha = std::string("png tga tif dds exr").find(ext) != std::string::npos;
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (alpha || i % 4 != 3) worst = std::max(worst, std::abs(int(got[i]) - int(rgba[i])));
    // JPEG's chroma subsampling blurs the pattern's checkerboard: there only
    // the tool's reading is compared. Float formats hold linear light.
    if (std::string(ext) != "jpg" && std::string(ext) != "hdr" && std::string(ext) != "exr") { EXPECT_LE(worst, 0); }
    // ImageMagick takes the bottom-up rows of a TGA file whose origin is
    // bottom-left in file order, so our (bottom-left) TGA is not compared.
    if (std::string(ext) != "tga") {
      ASSERT_TRUE(Shell(kConvert + " " + file + " -depth 8 rgba:" + file + ".rgba"));
      const Bytes tool = ReadFile(file + ".rgba");
      ASSERT_EQ(tool.size(), got.size());
      int diff = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        if (alpha || i % 4 != 3) diff = std::max(diff, std::abs(int(got[i]) - int(tool[i])));
      // Lossless formats must match the tool exactly; JPEG, HDR and EXR may differ by 3 in a byte,
      // since each decoder rounds in its own way.
      EXPECT_LE(diff, lossless ? 0 : 3);
    }
  }
}

TEST(ImageCodec, PngSavedAsPngIsByteIdentical) {
  QV_NEED(qvtest::MissingTool(qvtest::kConvert));
  const std::string dir = TempDir();
  CPointer<CImage> made(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&made->GetRecord(), 5, 3, 1, ImageFillColor{0.2f, 0.4f, 0.6f, 0}), QV_OK);
  const std::string first = dir + "/first.png";
  ASSERT_EQ(made->SaveToFile(FromNativePath(first)), QV_OK);
  // Make the file differ from what our encoder would write: a text chunk.
  Bytes original = ReadFile(first);
  ASSERT_TRUE(Shell(kConvert + " " + first + " -set comment hello " + dir + "/tool.png"));
  original = ReadFile(dir + "/tool.png");
  // The tool's version takes the place of our own file, so a plain re-encode on saving would no
  // longer produce the same bytes.
  WriteFile(first, original);
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(image->LoadFromFile(FromNativePath(first), nullptr), QV_OK);
  // Format number 3 is PNG, the same number that LoadFromMemory and the legacy record use below.
  EXPECT_EQ(image->GetEmbedFormat(), 3);
  const std::string second = dir + "/second.png";
  ASSERT_EQ(image->SaveToFile(FromNativePath(second)), QV_OK);
  // Comparing whole files, not pixels, proves that the bytes kept from loading were written out
  // again: the encoder would have lost the tool's changes.
  EXPECT_EQ(ReadFile(second), original);
  // Another format is encoded.
  ASSERT_EQ(image->SaveToFile(FromNativePath(dir + "/second.bmp")), QV_OK);
  const Bytes bmp = ReadFile(dir + "/second.bmp");
  ASSERT_GE(bmp.size(), 2u);
  EXPECT_EQ(bmp[0], 'B');
}

TEST(ImageCodec, HostileAndBrokenFilesFailCleanly) {
  const std::string dir = TempDir();
  // A PNG header claiming 1,000,000 x 1,000,000 pixels.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
               0x00, 0x0F, 0x42, 0x40, 0x00, 0x0F, 0x42, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // A BMP header of 100,000 x 100,000.
  Bytes bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 40;
  // Little-endian sizes: A0 86 01 00 is 0x000186A0 = 100,000. At 24 bits a pixel the picture would
  // need about 30 GB, from a file of 54 bytes.
  bmp[18] = 0xA0; bmp[19] = 0x86; bmp[20] = 0x01;
  bmp[22] = 0xA0; bmp[23] = 0x86; bmp[24] = 0x01;
  bmp[26] = 1;
  bmp[28] = 24;
  // A DDS header of 30,000 x 30,000 with no body, and a truncated one.
  Bytes dds(128, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  dds[4] = 124;
  // 0x7530 is 30,000, which at 32 bits a pixel means 3.6 GB of pixels that the 128-byte file does
  // not have.
  dds[12] = 0x30; dds[13] = 0x75;
  dds[16] = 0x30; dds[17] = 0x75;
  dds[76] = 32;
  dds[80] = 0x40;
  dds[88] = 32;
  const struct {
    const char* Name;
    Bytes Data;
  } files[] = {{"huge.png", png},   {"huge.bmp", bmp}, {"huge.dds", dds},
               {"text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'}}, {"empty.tif", Bytes{}},
               {"cut.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}}, {"cut.exr", Bytes{0x76, 0x2f, 0x31, 0x01, 2}}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    WriteFile(dir + "/" + f.Name, f.Data);
    CPointer<CImage> image(new CImage(1));
    const Result rc = image->LoadFromFile(FromNativePath(dir + "/" + f.Name), nullptr);
    EXPECT_LT(rc, 0);
    // A failed load must also leave no half-made picture behind.
    EXPECT_FALSE(image->IsValid());
  }
  CPointer<CImage> image(new CImage(1));
  EXPECT_LT(image->LoadFromFile(FromNativePath(dir + "/absent.png"), nullptr), 0);
  EXPECT_LT(image->LoadFromMemory(3, png.data(), png.size(), nullptr), 0);
}

namespace {

// Saves the image as the only root of a stream and reads it back as a new object. The creators
// must be registered first, or the reader could not make a CImage from its class id. The result is
// null if the root is not a CImage, so callers test it before use.
CPointer<CImage> RoundTrip(CImage& image) {
  qvtest::EnsureCreators();
  CStream out;
  out.AddRootNode(&image);
  const Bytes bytes = qvtest::WriteStream(out);
  CStream in;
  EXPECT_EQ(qvtest::ReadStream(in, bytes), QV_OK);
  // The pointer is built before the local stream is destroyed, and its reference keeps the image
  // alive afterwards.
  return CPointer<CImage>(ObjectCast<CImage>(in.GetRootNode(0)));
}

}  // namespace

TEST(ImageResource, SavesEmbeddedRawAndLinked) {
  const std::string dir = TempDir();
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 3, 2, 0, ImageFillColor{1, 0.5f, 0, 1}), QV_OK);
  image->SetGamma(2.2f);
  image->KeyedBuffers()[4].Assign(3, "abc");
  image->KeyedBuffers()[9];  // empty buffers are dropped before saving

  // Embedded: encoded as PNG while preparing the save.
  ASSERT_EQ(image->PrepareSave(), QV_OK);
  EXPECT_GT(image->GetEmbedSize(), 8u);
  EXPECT_EQ(image->KeyedBuffers().size(), 1u);
  qvtest::SaveBytes(*image);  // disk size equals the bytes written
  CPointer<CImage> embedded = RoundTrip(*image);
  ASSERT_TRUE(embedded);
  EXPECT_TRUE(embedded->HasSamePixels(image.Get()));
  EXPECT_FLOAT_EQ(embedded->GetGamma(), 2.2f);
  ASSERT_EQ(embedded->KeyedBuffers().count(4), 1u);
  EXPECT_EQ(std::memcmp(embedded->KeyedBuffers()[4].Map(), "abc", 3), 0);
  embedded->KeyedBuffers()[4].UnMap();

  // Raw pixels.
  image->DropKeptBytes();
  // With embedding off and the kept PNG dropped, the pixels themselves go into the record, so this
  // path needs no encoding.
  image->SetEnableEmbed(false);
  qvtest::SaveBytes(*image);
  CPointer<CImage> raw = RoundTrip(*image);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->HasSamePixels(image.Get()));
  EXPECT_FALSE(raw->GetEnableEmbed());

  // Linked: only names travel; two links to one file share one image.
  const std::string file = dir + "/linked.png";
  ASSERT_EQ(image->SaveToFile(FromNativePath(file)), QV_OK);
  CPointer<CImage> a(new CImage(1)), b(new CImage(1));
  a->SetFilePath(FromNativePath(file));
  b->SetFilePath(FromNativePath(file));
  const Bytes linkedBytes = qvtest::SaveBytes(*a);
  const Bytes sig = {0x89, 'P', 'N', 'G'};
  // std::search returns the end when nothing is found, so this asserts that no PNG signature, and
  // hence no embedded picture, is in the record.
  EXPECT_EQ(std::search(linkedBytes.begin(), linkedBytes.end(), sig.begin(), sig.end()), linkedBytes.end());
  qvtest::EnsureCreators();
  CStream out;
  out.AddRootNode(a.Get());
  out.AddRootNode(b.Get());
  const Bytes bytes = qvtest::WriteStream(out);
  // Empties the cache so that the lookup further down can only find an image put there by this
  // read.
  ClearImageCacheForTests();
  CStream in;
  ASSERT_EQ(qvtest::ReadStream(in, bytes), QV_OK);
  auto* la = ObjectCast<CImage>(in.GetRootNode(0));
  ASSERT_TRUE(la);
  EXPECT_TRUE(la->HasSamePixels(image.Get()));
  EXPECT_FALSE(la->GetEnableEmbed());
  CPointer<CImage> cached = FindCachedImage(FromNativePath(file));
  EXPECT_EQ(cached.Get(), la);
  EXPECT_EQ(in.FindObjectById(b->GetNorqID()), nullptr);  // the id map is cleared after reading
  ClearImageCacheForTests();
}

TEST(ImageResource, CorruptEmbeddedBytesShowThePlaceholder) {
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 2, 2, 1), QV_OK);
  ASSERT_EQ(image->PrepareSave(), QV_OK);
  Bytes bytes = qvtest::SaveBytes(*image);
  const Bytes sig = {0x89, 'P', 'N', 'G'};
  auto at = std::search(bytes.begin(), bytes.end(), sig.begin(), sig.end());
  ASSERT_NE(at, bytes.end());
  // Changes the 'P' of the signature. The length stays the same, so the record around it still
  // parses and only the decoding fails.
  at[1] = 'X';
  ByteSource source(bytes);
  std::uint64_t classId = 0;
  std::uint32_t size = 0;
  // Skips the 8-byte class id and 4-byte size in front of the record, because Load expects the
  // source to stand at the record's body. ByteSource has no working Skip, so they are read and
  // ignored.
  source.Read(&classId, 8, 8);
  source.Read(&size, 4, 4);
  CPointer<CImage> loaded(new CImage(1));
  CLoadContext link(loaded.Get());
  // Undecodable picture bytes are not a load error: Load succeeds and puts in a placeholder 128
  // pixels wide, so the rest of a scene could still be read.
  ASSERT_EQ(loaded->Load(source, link, nullptr), QV_OK);
  EXPECT_EQ(loaded->GetWidth(), 128);
  EXPECT_EQ(loaded->GetRecord().PixelKind, 0);
  EXPECT_FALSE(loaded->HasKeptBytes());
}

TEST(ImageResource, HostileRawShapeIsRefused) {
  // A raw-pixel record claiming 60,000 x 60,000 float pixels with 16 bytes.
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 1, 1, 14), QV_OK);
  image->SetEnableEmbed(false);
  Bytes bytes = qvtest::SaveBytes(*image);
  // The two dimensions and the pixel kind, 12 bytes in a row, serve as the search key for finding
  // the shape inside the saved record.
  const Bytes shape = qvtest::B().U32(1).U32(1).U32(14).v;
  auto at = std::search(bytes.begin(), bytes.end(), shape.begin(), shape.end());
  ASSERT_NE(at, bytes.end());
  // The first shape would need 60,000 * 60,000 * 16 bytes, or 57.6 GB. The second has an unknown
  // pixel kind. In the third, 0x80000000 is negative as a signed 32-bit number, and 0x80000000 * 2
  // wraps to 0 in 32 bits, which would slip past a check of the product alone.
  for (const Bytes& bad : {qvtest::B().U32(60000).U32(60000).U32(14).v, qvtest::B().U32(1).U32(1).U32(99).v,
                           qvtest::B().U32(0x80000000u).U32(2).U32(14).v}) {
    Bytes damaged = bytes;
    // The offset is taken from bytes and applied to damaged, since an iterator into one vector is
    // not valid for its copy. Each replacement is also 12 bytes long, so nothing after it moves.
    std::copy(bad.begin(), bad.end(), damaged.begin() + (at - bytes.begin()));
    ByteSource source(damaged);
    std::uint64_t classId = 0;
    std::uint32_t size = 0;
    source.Read(&classId, 8, 8);
    source.Read(&size, 4, 4);
    CPointer<CImage> loaded(new CImage(1));
    CLoadContext link(loaded.Get());
    EXPECT_EQ(loaded->Load(source, link, nullptr), QV_E_BAD_DATA);
    EXPECT_FALSE(loaded->IsValid());
  }
}

TEST(ImageResource, CloneCopyAndCacheRules) {
  CPointer<CImage> image(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 2, 2, 0, ImageFillColor{0, 1, 0, 1}), QV_OK);
  ASSERT_EQ(image->PrepareSave(), QV_OK);
  CPointer<CBase> clone;
  ASSERT_GE(image->Clone(clone), 0);
  auto* c = ObjectCast<CImage>(clone.Get());
  ASSERT_TRUE(c);
  EXPECT_NE(c, image.Get());
  EXPECT_TRUE(c->HasSamePixels(image.Get()));
  EXPECT_EQ(c->GetKeptBytes(), image->GetKeptBytes());

  CPointer<CImage> target(new CImage(0));
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(image->CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_TRUE(target->HasSamePixels(image.Get()));
  CPointer<CThumbnail> other(new CThumbnail());
  // CopyTo needs a target of a matching class; a thumbnail is refused even though it holds an
  // image record too.
  EXPECT_EQ(image->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);

  // A linked image clones to itself; entering the cache stops embedding.
  image->SetFilePath(u"/nowhere/x.png");
  // This overwrites clone, which held the first copy, so c must not be used from here on.
  ASSERT_GE(image->Clone(clone), 0);
  EXPECT_EQ(clone.Get(), image.Get());
  AddImageToCache(u"/Some/Path.PNG", image.Get());
  EXPECT_FALSE(image->GetEnableEmbed());
  EXPECT_FALSE(image->HasKeptBytes());
  // The cache ignores case in paths: the entry was added as /Some/Path.PNG.
  EXPECT_EQ(FindCachedImage(u"/some/path.png").Get(), image.Get());
  CPointer<CImage> second(new CImage(1));
  // Taken after the temporary pointer of the lookup above is gone, so the only reference that can
  // disappear next is the one the cache holds.
  const std::int32_t before = image->GetRefCount();
  AddImageToCache(u"/SOME/path.png", second.Get());
  // Adding a second image under the same path replaces the entry and releases the first image
  // exactly once.
  EXPECT_EQ(image->GetRefCount(), before - 1);
  EXPECT_EQ(FindCachedImage(u"/some/path.png").Get(), second.Get());
  ClearImageCacheForTests();
}

TEST(Thumbnail, SaveLoadScaleAndPackageServices) {
  CPointer<CThumbnail> empty(new CThumbnail());
  // The size of a record without pixels, used as the baseline for the pixel bytes counted below.
  const Bytes base = qvtest::SaveBytes(*empty);
  CThumbnail bare;

  CPointer<CThumbnail> t(new CThumbnail());
  // Set before ImageRecordCreate, which lays out the rows.
  t->GetRecord().RowAlignment = 1;
  t->GetRecord().StorageMode = 1;
  ASSERT_EQ(ImageRecordCreate(&t->GetRecord(), 3, 2, 1, ImageFillColor{0, 0, 1, 0}), QV_OK);
  t->KeyColor = 77;
  const Bytes saved = qvtest::SaveBytes(*t);
  // A row of 3 pixels at 3 bytes is 9 bytes but is stored as 12, so two rows add 24 bytes and not
  // 18.
  EXPECT_EQ(saved.size(), base.size() + 2 * 12);  // rows keep their padding
  CStream out;
  out.AddRootNode(t.Get());
  CStream in;
  ASSERT_EQ(qvtest::ReadStream(in, qvtest::WriteStream(out)), QV_OK);
  auto* back = ObjectCast<CThumbnail>(in.GetRootNode(0));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetRecord().Stride, 12);
  EXPECT_EQ(back->KeyColor, 77u);

  // A zero size is refused before anything changes, which the unchanged width below confirms.
  EXPECT_EQ(t->Scale(0, 5), QV_E_INVALID_ARG);
  EXPECT_EQ(t->GetRecord().Width, 3);
  ASSERT_EQ(t->Scale(6, 4), QV_OK);
  EXPECT_EQ(t->GetRecord().Width, 6);

  // The package services make a JPEG of it and restore from one.
  const auto& services = GetPackageImageServices();
  ASSERT_TRUE(services.EncodeThumbnailJpeg);
  std::vector<std::uint8_t> jpeg;
  ASSERT_EQ(services.EncodeThumbnailJpeg(*t, jpeg), QV_OK);
  ASSERT_GT(jpeg.size(), 3u);
  EXPECT_EQ(jpeg[0], 0xFF);
  ASSERT_EQ(services.RestoreThumbnailJpeg(bare, jpeg.data(), jpeg.size()), QV_OK);
  // The JPEG was made after scaling, so the restored width is 6 and not the original 3.
  EXPECT_EQ(bare.GetRecord().Width, 6);
}

// A content package of a small scene with a real 400 x 300 thumbnail: the
// file's first extend-info record is the full-size picture as JPEG, the
// stored thumbnail is the scaled one, and loading restores the full size.
TEST(Thumbnail, ContentPackageKeepsTheFullSizePicture) {
  RegisterSceneClasses();
  RegisterCreatorLists();
  CPointer<CNode> root(new CNode), child(new CNode);
  root->SetName(u"Scene");
  root->AttachChild(child.Get());
  CPointer<CThumbnail> thumb(new CThumbnail());
  ASSERT_EQ(ImageRecordCreate(&thumb->GetRecord(), 400, 300, 1, ImageFillColor{200, 100, 50, 255}), QV_OK);
  const std::string file = TempDir() + "/thumb.kzAvatar";
  // Widens byte by byte, which is right only for plain ASCII paths such as this one.
  const WString path(file.begin(), file.end());
  // Saving scales the caller's thumbnail in place, so thumb no longer holds the 400 x 300 picture
  // afterwards.
  ASSERT_EQ(SaveContentFile(path, root.Get(), true, nullptr, thumb.Get(), nullptr, nullptr, nullptr), QV_OK);
  EXPECT_LT(thumb->GetRecord().Width, 400) << "the stored thumbnail is the scaled one";

  std::ifstream f(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  SInspection report;
  ASSERT_EQ(InspectContent(bytes.data(), bytes.size(), report), QV_OK) << report.error;
  ASSERT_FALSE(report.extendInfo.records.empty());
  EXPECT_EQ(report.extendInfo.records[0].name, u"HQ_Thumbnail_JPG");
  const auto& jpeg = report.extendInfo.records[0].data;
  const Bytes soi = {0xFF, 0xD8};
  // Searches for the JPEG start marker anywhere in the record instead of expecting it at the first
  // byte.
  EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), soi.begin(), soi.end()), jpeg.end()) << "JPEG bytes inside";

  CStream loaded;
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
  loaded.SetLzma(codec.Get());
  ASSERT_EQ(LoadFilePackage(loaded, path, nullptr, kPackageSaveFlags), QV_OK);
  auto* back = ObjectCast<CThumbnail>(loaded.GetThumbnail());
  ASSERT_NE(back, nullptr);
  // The stored thumbnail is smaller than this, so the full size can only have come from the JPEG
  // record.
  EXPECT_EQ(back->GetRecord().Width, 400);
  EXPECT_EQ(back->GetRecord().Height, 300);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  EXPECT_EQ(loaded.GetRootNode(0)->NameRef(), u"Scene");
  std::remove(file.c_str());
}

// An image of class version 2.5 in a stream of version 301: embedded PNG
// bytes, no gamma and no keyed buffers.
TEST(ImageResource, LegacyEmbeddedRecordLoads) {
  CPointer<CImage> made(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&made->GetRecord(), 3, 3, 1, ImageFillColor{0, 0, 1, 0}), QV_OK);
  std::uint8_t* png = nullptr;
  std::uint64_t count = 0;
  ASSERT_EQ(made->EncodeToMemory(&png, &count, 100, 0), QV_OK);
  // Copied before the free below: EncodeToMemory hands over a malloc-style buffer that the caller
  // has to release.
  const Bytes encoded(png, png + count);
  std::free(png);
  qvtest::B record;
  // Fields are appended in the order the reader takes them, so moving one would shift all that
  // follow.
  record.Append(qvtest::LegacyBase(0x1234)).Ver(2, 5).Wide(u"").Wide(u"").Wide(u"");
  record.U8(1).U8(0);  // storage mode (16-bit)
  // The picture part holds format number 3 (PNG), then the byte count, then exactly that many
  // bytes.
  record.U8(1).U32(3).U32(static_cast<std::uint32_t>(encoded.size())).Append(encoded);
  const Bytes stream = qvtest::Stream301(qvtest::Item301("CImage", record.v, true));
  CStream in;
  ASSERT_EQ(qvtest::ReadStream(in, stream), QV_OK);
  auto* image = ObjectCast<CImage>(in.GetRootNode(0));
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->HasSamePixels(made.Get()));
  EXPECT_EQ(image->GetEmbedSize(), encoded.size());
  // The record carries no gamma, so the image must report the default of 1.0.
  EXPECT_FLOAT_EQ(image->GetGamma(), 1.0f);
}
