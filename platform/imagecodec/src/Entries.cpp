// The exported entries of the codec library: decoding files and memory into
// image records, encoding records into files and memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Codec.h"

// Turns encoded images into ImageRecord pixels and back behind a C interface. Loading runs from
// the bytes through Decode, which picks a decoder by signature and fills a packed Raster, to
// StoreRaster, which copies the rows into the record's storage. Saving runs the other way:
// ReadRecord widens the pixels to RGBA, Encode hands them to one encoder, and the result goes to a
// file or a malloc buffer. Records in storage mode 1 keep their pixels in blocks reached through
// g_storage, so QVImageImpSetBlockStorage has to run before they are loaded.
#define QV_CODEC_EXPORT extern "C" __attribute__((visibility("default")))

namespace QV::codec {
namespace {

ImageCodecBlockStorage g_storage{};

bool StorageReady() { return g_storage.MemAlloc && g_storage.MemFree && g_storage.Map && g_storage.UnMap; }

// UTF-16 engine path to a UTF-8 platform path with '/' separators.
std::string NativePath(const char16_t* path) {
  std::string out;
  if (!path) return out;
  for (const char16_t* p = path; *p; ++p) {
    std::uint32_t c = *p;
    // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. Reading p[1] stays inside the string, since at the last unit it is the
    // terminating zero and fails the range test.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c == '\\') c = '/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::uint32_t KindFromPath(const char16_t* path) {
  std::u16string p(path ? path : u"");
  const auto dot = p.find_last_of(u'.');
  if (dot == std::u16string::npos) return kImageFileUnknown;
  std::string ext;
  for (char16_t c : p.substr(dot + 1)) {
    if (c > 0x7F) return kImageFileUnknown;
    ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (ext == "bmp" || ext == "dib") return kImageFileBmp;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return kImageFileJpg;
  if (ext == "png" || ext == "qvpreviewimage") return kImageFilePng;
  if (ext == "tga") return kImageFileTga;
  if (ext == "gif") return kImageFileGif;
  if (ext == "tif" || ext == "tiff") return kImageFileTif;
  if (ext == "hdr") return kImageFileHdr;
  if (ext == "exr") return kImageFileExr;
  if (ext == "dds") return kImageFileDds;
  return kImageFileUnknown;
}

// Regular files only: a path that names a device, a pipe or a folder
// would block the open or never reach its end. The open does not wait for
// a pipe's writer; the check is made on the opened file.
int ReadWholeFile(const std::string& path, Bytes& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNotFound;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kNotFound;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return kIo;
  }
  out.clear();
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  return bad ? kIo : kOk;
}

int WriteWholeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return kIo;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only here; it runs after a
  // short write too, and both results must be good.
  const bool closed = std::fclose(f) == 0;
  return ok && closed ? kOk : kIo;
}

int Decode(std::uint32_t hint, const std::uint8_t* data, std::size_t size, std::uint32_t& kind, Raster& out) {
  // The signature wins over the hint: PNG data in a file named .jpg is decoded, and reported
  // through kind, as PNG. hint comes by value, so a caller may pass the same variable for both.
  kind = SniffKind(data, size);
  if (kind == kImageFileUnknown) kind = hint;  // tga has no signature
  switch (kind) {
    case kImageFilePng: return DecodePng(data, size, out);
    case kImageFileJpg: return DecodeJpeg(data, size, out);
    case kImageFileBmp:
    case kImageFileTga: return DecodeStb(data, size, out);
    case kImageFileHdr: return DecodeHdr(data, size, out);
    case kImageFileTif: return DecodeTiff(data, size, out);
    case kImageFileGif: return DecodeGif(data, size, out);
    case kImageFileExr: return DecodeExr(data, size, out);
    case kImageFileDds: return DecodeDds(data, size, out);
    default: return kNotSupported;
  }
}

// Places a raster into the record, keeping the record's storage mode.
int StoreRaster(ImageRecord& r, const Raster& raster) {
  // Mode 2 keeps its buffer: the pixels are written in place with the record's own Stride, so size
  // and pixel kind must match the raster exactly.
  if (r.StorageMode == 2) {
    if (r.Width != raster.Width || r.Height != raster.Height || r.PixelKind != raster.Kind || !r.Pixels) return kFail;
  } else {
    const std::int64_t bpp = raster.Bpp();
    std::int64_t stride = raster.Width * bpp;
    // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes take 15 bytes and get a stride of
    // 16.
    if (r.RowAlignment) stride = (stride + 3) & ~std::int64_t{3};
    std::int64_t size = stride * raster.Height;
    // Tail bytes for pixel sizes that are not a multiple of 4: one for 3-byte pixels, so two rows
    // of 16 take 33 bytes. A four-byte read at the last pixel then stays inside the buffer.
    if (bpp % 4) size += 4 - bpp % 4;
    // Checked before anything is released, so a raster refused here leaves the old picture in the
    // record.
    if (stride > INT32_MAX || size <= 0) return kBadData;
    // Release what the record held.
    if (r.StorageMode == 1 && r.BlockId >= 65537 && StorageReady()) {
      // Outstanding maps are undone before the block is given back, which also brings LockCount to
      // 0 for the new block.
      while (r.LockCount > 0) {
        g_storage.UnMap(r.BlockId);
        --r.LockCount;
      }
      g_storage.MemFree(&r.BlockId);
      r.Pixels = nullptr;
    } else if (r.StorageMode == 0) {
      // Mode 0 pixels go through std::free, so whoever fills such a record must have taken them
      // from malloc or calloc.
      std::free(r.Pixels);
      r.Pixels = nullptr;
    }
    // The old pixels are gone by now; clearing the shape keeps a record whose allocation fails
    // below from describing them.
    r.Width = r.Height = r.BytesPerPixel = r.PixelKind = 0;
    r.Stride = 0;
    if (r.StorageMode == 1) {
      if (!StorageReady()) return kFail;
      std::uint32_t id = 0;
      if (!g_storage.MemAlloc(static_cast<std::uint64_t>(size), &id)) return kNoMemory;
      r.BlockId = id;
    } else {
      r.Pixels = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(size)));
      if (!r.Pixels) return kNoMemory;
    }
    r.Width = raster.Width;
    r.Height = raster.Height;
    r.PixelKind = raster.Kind;
    r.BytesPerPixel = raster.Bpp();
    r.Stride = static_cast<std::int32_t>(stride);
  }
  std::uint8_t* dst = r.Pixels;
  const bool mapped = r.StorageMode == 1;
  if (mapped) {
    dst = static_cast<std::uint8_t*>(g_storage.Map(r.BlockId));
    if (!dst) return kNoMemory;
  }
  const std::size_t row = raster.RowBytes();
  for (std::int32_t y = 0; y < raster.Height; ++y)
    std::memcpy(dst + static_cast<std::size_t>(y) * r.Stride, raster.Pixels.data() + y * row, row);
  if (mapped) g_storage.UnMap(r.BlockId);
  if (r.ResolutionX == 0) r.ResolutionX = 96;
  if (r.ResolutionY == 0) r.ResolutionY = 96;
  return kOk;
}

float ToLinearByte(float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); }
// Clamps, then rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 2.0 gives 255.
std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(ToLinearByte(v) * 255.f + 0.5f); }

// Reads the record's pixels as float and 8-bit RGBA.
int ReadRecord(ImageRecord& r, Rgba8* out8, RgbaF* outF) {
  if (r.Width <= 0 || r.Height <= 0 || r.PixelKind < 0 || r.PixelKind > 14) return kInvalidArg;
  const std::uint8_t* src = r.Pixels;
  bool mapped = false;
  // Ids below 65537 count as no block, here and in StoreRaster; such a record is read through
  // Pixels instead.
  if (r.StorageMode == 1 && r.BlockId >= 65537) {
    if (!StorageReady()) return kFail;
    src = static_cast<const std::uint8_t*>(g_storage.Map(r.BlockId));
    mapped = src != nullptr;
  }
  if (!src) return kInvalidArg;
  const std::int32_t w = r.Width, h = r.Height, kind = r.PixelKind;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  int result = kOk;
  bool alpha = kind == kPixelBGRA8 || kind == kPixelRGBA16 || kind == kPixelRGBAF;
  bool grey = kind == kPixelGrey8 || kind == kPixelGrey16 || kind == kPixelGreyF;
  std::vector<float> f(n * 4);
  std::vector<std::uint8_t> b(n * 4);
  for (std::int32_t y = 0; y < h && result == kOk; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(y) * r.Stride;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * r.BytesPerPixel;
      float c[4] = {0, 0, 0, 1};
      std::uint8_t e[4] = {0, 0, 0, 255};
      bool have8 = true;
      auto u16 = [&](int i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
      };
      auto f32 = [&](int i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
      };
      switch (kind) {
        case kPixelBGRA8: e[0] = p[2]; e[1] = p[1]; e[2] = p[0]; e[3] = p[3]; break;
        case kPixelBGR8: e[0] = p[2]; e[1] = p[1]; e[2] = p[0]; break;
        case kPixelRGB8: e[0] = p[0]; e[1] = p[1]; e[2] = p[2]; break;
        case kPixelGrey8: e[0] = e[1] = e[2] = p[0]; break;
        case kPixelRGB565: {
          const std::uint16_t v = u16(0);
          // Scales 5 and 6 bits so that the ends meet 0 and 255: 31 gives 255, and 16 gives 4080 /
          // 31 = 131.
          e[0] = static_cast<std::uint8_t>(((v >> 11) & 31) * 255 / 31);
          e[1] = static_cast<std::uint8_t>(((v >> 5) & 63) * 255 / 63);
          e[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
          break;
        }
        // The high byte of each 16-bit channel is taken, 0x80FF giving 0x80; the float form is
        // then derived from that byte.
        case kPixelRGB16: for (int i = 0; i < 3; ++i) e[i] = static_cast<std::uint8_t>(u16(i) >> 8); break;
        case kPixelRGBA16: for (int i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(u16(i) >> 8); break;
        case kPixelGrey16: e[0] = e[1] = e[2] = static_cast<std::uint8_t>(u16(0) >> 8); break;
        case kPixelRGBF: have8 = false; for (int i = 0; i < 3; ++i) c[i] = f32(i); break;
        case kPixelRGBAF: have8 = false; for (int i = 0; i < 4; ++i) c[i] = f32(i); break;
        case kPixelGreyF: have8 = false; c[0] = c[1] = c[2] = f32(0); break;
        // This break leaves only the switch. The pixel is still written, then the test of result
        // ends both loops and control reaches the UnMap below.
        default: result = kNotSupported; break;
      }
      const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
      // Each pixel is read in one form and the other is derived from it; going to bytes cuts
      // floats above 1 to 255, so values beyond that survive only in the float form.
      if (have8) {
        for (int i = 0; i < 4; ++i) c[i] = e[i] / 255.f;
      } else {
        for (int i = 0; i < 4; ++i) e[i] = Byte(c[i]);
      }
      for (int i = 0; i < 4; ++i) {
        b[at + i] = e[i];
        f[at + i] = c[i];
      }
      if (result != kOk) break;
    }
  }
  if (mapped) g_storage.UnMap(r.BlockId);
  if (result != kOk) return result;
  if (out8) {
    out8->Width = w;
    out8->Height = h;
    out8->HasAlpha = alpha;
    out8->Grey = grey;
    out8->Pixels = std::move(b);
  }
  if (outF) {
    outF->Width = w;
    outF->Height = h;
    outF->HasAlpha = alpha;
    outF->Pixels = std::move(f);
  }
  return kOk;
}

int Encode(ImageRecord& r, std::uint32_t kind, int quality, Bytes& out) {
  if (kind == kImageFileHdr || kind == kImageFileExr) {
    RgbaF f;
    const int rc = ReadRecord(r, nullptr, &f);
    if (rc != kOk) return rc;
    return kind == kImageFileHdr ? EncodeHdr(f, out) : EncodeExr(f, out);
  }
  Rgba8 b;
  const int rc = ReadRecord(r, &b, nullptr);
  if (rc != kOk) return rc;
  switch (kind) {
    case kImageFilePng: return EncodePng(b, out);
    // Only JPEG uses the quality; 0, negative values and those over 100 mean 100.
    case kImageFileJpg: return EncodeJpeg(b, quality <= 0 || quality > 100 ? 100 : quality, out);
    case kImageFileBmp: return EncodeBmp(b, out);
    case kImageFileTga: return EncodeTga(b, out);
    case kImageFileTif: return EncodeTiff(b, out);
    case kImageFileGif: return EncodeGif(b, out);
    case kImageFileDds: return EncodeDds(b, out);
    default: return kNotSupported;
  }
}

}  // namespace

// Decoders call this on header sizes before they allocate. The sides are checked first, which
// bounds the factors of the product below; an empty side is refused too.
bool ShapeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
  return width * height * bytesPerPixel <= kMaxPixelBytes;
}

// The range check has to come first because kind indexes kPixelKindBytes. Pixels end up zeroed and
// without row padding, and a refused kind or shape leaves the raster as it was.
int Raster::Allocate(std::uint32_t width, std::uint32_t height, std::int32_t kind) {
  if (kind < 0 || kind > 14) return kInvalidArg;
  if (!ShapeAllowed(width, height, kPixelKindBytes[kind])) return kBadData;
  Width = static_cast<std::int32_t>(width);
  Height = static_cast<std::int32_t>(height);
  Kind = kind;
  Pixels.assign(static_cast<std::size_t>(width) * height * kPixelKindBytes[kind], 0);
  return kOk;
}

// The length is tested before memcmp, so data shorter than a signature, even empty, is not read
// past its end and simply does not match.
std::uint32_t SniffKind(const std::uint8_t* d, std::size_t n) {
  auto starts = [&](const char* s, std::size_t len) { return n >= len && std::memcmp(d, s, len) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return kImageFilePng;
  if (starts("\xFF\xD8\xFF", 3)) return kImageFileJpg;
  if (starts("BM", 2)) return kImageFileBmp;
  if (starts("GIF8", 4)) return kImageFileGif;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return kImageFileTif;
  if (starts("#?", 2)) return kImageFileHdr;
  if (starts("\x76\x2f\x31\x01", 4)) return kImageFileExr;
  if (starts("DDS ", 4)) return kImageFileDds;
  return kImageFileUnknown;
}

}  // namespace QV::codec

using namespace QV;
using namespace QV::codec;

QV_CODEC_EXPORT int QVImageImpInitialize() { return 0; }

// The table is copied, so the struct may go away after the call while its functions must stay
// callable. Blocks are freed through the table in force at that moment, so a new one must fit the
// blocks already handed out.
QV_CODEC_EXPORT int QVImageImpSetBlockStorage(const ImageCodecBlockStorage* storage) {
  if (!storage) return kInvalidArg;
  g_storage = *storage;
  return 0;
}

QV_CODEC_EXPORT int QVImageImpLoadFileInMemory(ImageRecord* record, std::uint32_t kind, const std::uint8_t* bytes,
                                               std::uint64_t count, void* progress) {
  if (!record || !bytes || count == 0) return kInvalidArg;
  // No exception may cross the C interface, so a std::bad_alloc, for example, ends as kFail; the
  // other loading and saving entries do the same.
  try {
    Raster raster;
    std::uint32_t found = kind;
    const int rc = Decode(kind, bytes, static_cast<std::size_t>(count), found, raster);
    if (rc != kOk) return rc;
    return StoreRaster(*record, raster);
  } catch (...) {
    return kFail;
  }
}

// The outputs bytes and count are cleared before the arguments are checked, so they are null and 0
// on failure. kind is written only on success, with the kind Decode settled on.
QV_CODEC_EXPORT int QVImageImpLoadFile(ImageRecord* record, std::uint32_t* kind, const char16_t* path,
                                       std::uint8_t** bytes, std::uint64_t* count, void* progress) {
  if (bytes) *bytes = nullptr;
  if (count) *count = 0;
  if (!record || !path) return kInvalidArg;
  try {
    Bytes file;
    int rc = ReadWholeFile(NativePath(path), file);
    if (rc != kOk) return rc;
    if (file.empty()) return kBadData;
    Raster raster;
    std::uint32_t found = KindFromPath(path);
    rc = Decode(found, file.data(), file.size(), found, raster);
    if (rc != kOk) return rc;
    rc = StoreRaster(*record, raster);
    if (rc != kOk) return rc;
    if (kind) *kind = found;
    // Running out of memory here does not fail the load: the record is filled, kOk is returned and
    // *bytes stays null, so callers must test it. QVImageImpReleaseMemory frees the copy.
    if (bytes && count) {
      auto* copy = static_cast<std::uint8_t*>(std::malloc(file.size()));
      if (copy) {
        std::memcpy(copy, file.data(), file.size());
        *bytes = copy;
        *count = file.size();
      }
    }
    return kOk;
  } catch (...) {
    return kFail;
  }
}

QV_CODEC_EXPORT int QVImageImpSaveFileInMemory(std::uint8_t** bytes, std::uint64_t* count, ImageRecord* record,
                                               std::uint32_t kind, std::int32_t quality, std::uint8_t flag,
                                               std::int32_t option) {
  if (!bytes || !count || !record) return kInvalidArg;
  *bytes = nullptr;
  *count = 0;
  try {
    Bytes encoded;
    const int rc = Encode(*record, kind, quality, encoded);
    if (rc != kOk) return rc;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(encoded.empty() ? 1 : encoded.size()));
    if (!copy) return kNoMemory;
    std::memcpy(copy, encoded.data(), encoded.size());
    *bytes = copy;
    *count = encoded.size();
    return kOk;
  } catch (...) {
    return kFail;
  }
}

QV_CODEC_EXPORT int QVImageImpSaveFile(ImageRecord* record, const char16_t* path, std::uint32_t quality,
                                       std::uint8_t flag, std::int32_t option) {
  if (!record || !path) return kInvalidArg;
  try {
    const std::uint32_t kind = KindFromPath(path);
    if (kind == kImageFileUnknown) return kNotSupported;
    // The picture is encoded in memory first, so a failed encode leaves an existing file at path
    // untouched.
    Bytes encoded;
    const int rc = Encode(*record, kind, static_cast<int>(quality), encoded);
    if (rc != kOk) return rc;
    return WriteWholeFile(NativePath(path), encoded);
  } catch (...) {
    return kFail;
  }
}

// Takes the malloc buffers handed out by QVImageImpLoadFile and QVImageImpSaveFileInMemory; null
// is allowed.
QV_CODEC_EXPORT void QVImageImpReleaseMemory(std::uint8_t* bytes) { std::free(bytes); }

// Animation files: GIF, every frame.
QV_CODEC_EXPORT int QVAnmImageLoadFile(AnmImageFrameSink* sink, const char16_t* path, std::int32_t, std::int32_t) {
  if (!sink || !sink->AddFrame || !path) return kInvalidArg;
  try {
    Bytes file;
    const int rc = ReadWholeFile(NativePath(path), file);
    if (rc != kOk) return rc;
    // The content decides here, not the extension.
    if (SniffKind(file.data(), file.size()) != kImageFileGif) return kBadData;
    return DecodeGifFrames(file.data(), file.size(), *sink);
  } catch (...) {
    return kFail;
  }
}
