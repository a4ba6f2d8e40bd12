// The pixel record shared by the image library and the image codec library
// (a plain layout, passed across the library boundary), and the entries the
// codec library exports.
#pragma once

#include <cstdint>

namespace QV {

struct ImageRecord {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BytesPerPixel = 0;
  std::int32_t PixelKind = 0;
  std::uint8_t* Pixels = nullptr;  // row 0; for block storage the mapped address while locked
  std::uint32_t ResolutionX = 0;
  std::uint32_t ResolutionY = 0;
  std::int32_t Stride = 0;
  std::int16_t StorageMode = 0;   // 0 heap (malloc/free), 1 block storage, 2 fixed
  std::int16_t RowAlignment = 0;  // non-zero: stride rounded up to a multiple of 4
  std::uint32_t BlockId = 0;      // 65,537 or more names a block
  std::int32_t LockCount = 0;
  void* Reserved = nullptr;
};

// Pixel kinds.
enum : std::int32_t {
  kPixelBGRA8 = 0,
  kPixelBGR8 = 1,
  kPixelRGB565 = 2,
  kPixelGrey8 = 5,
  kPixelRGBF = 6,
  kPixelRGB16 = 7,
  kPixelRGBA16 = 8,
  kPixelOffsetRGB16 = 9,
  kPixelGrey16 = 10,
  kPixelOffsetGrey16 = 11,
  kPixelRGB8 = 12,
  kPixelGreyF = 13,
  kPixelRGBAF = 14,
};

inline constexpr std::int32_t kPixelKindBytes[15] = {4, 3, 2, 2, 2, 1, 12, 6, 8, 6, 2, 2, 3, 4, 16};

// Image file kinds.
enum : std::uint32_t {
  kImageFileUnknown = 0,
  kImageFileBmp = 1,
  kImageFileJpg = 2,
  kImageFilePng = 3,
  kImageFileTga = 4,
  kImageFileGif = 5,
  kImageFileTif = 6,
  kImageFileHdr = 7,
  kImageFileExr = 8,
  kImageFileDds = 9,
};

// The block storage as the codec reaches it: the host hands these over
// right after loading the library, so that pixels of block-storage records
// land in the host's own storage.
struct ImageCodecBlockStorage {
  bool (*MemAlloc)(std::uint64_t size, std::uint32_t* id);
  void (*MemFree)(std::uint32_t* id);
  void* (*Map)(std::uint32_t id);
  void (*UnMap)(std::uint32_t id);
};

// Where the animated loader hands the frames of an animation file, one
// call per frame in playing order: the disposal mode, the delay in
// hundredths of a second, the frame's place on the logical screen, a colour
// (B, G, R, A) and the frame's pixels (a record the receiver copies). A
// non-zero answer stops the loading and is answered by the loader.
struct AnmImageFrameSink {
  void* Context;
  int (*AddFrame)(void* context, std::int32_t dispose, std::int32_t delay, std::int32_t x, std::int32_t y,
                  const std::uint8_t* bgra, const ImageRecord* pixels);
};

}  // namespace QV

// Entry signatures of the codec library (names as exported).
extern "C" {
using QVImageImpInitializeFn = int (*)();
using QVImageImpSetBlockStorageFn = int (*)(const QV::ImageCodecBlockStorage* storage);
using QVImageImpLoadFileFn = int (*)(QV::ImageRecord* record, std::uint32_t* kind, const char16_t* path,
                                     std::uint8_t** bytes, std::uint64_t* count, void* progress);
using QVImageImpLoadFileInMemoryFn = int (*)(QV::ImageRecord* record, std::uint32_t kind, const std::uint8_t* bytes,
                                             std::uint64_t count, void* progress);
using QVImageImpSaveFileFn = int (*)(QV::ImageRecord* record, const char16_t* path, std::uint32_t quality,
                                     std::uint8_t flag, std::int32_t option);
using QVImageImpSaveFileInMemoryFn = int (*)(std::uint8_t** bytes, std::uint64_t* count, QV::ImageRecord* record,
                                             std::uint32_t kind, std::int32_t quality, std::uint8_t flag,
                                             std::int32_t option);
using QVImageImpReleaseMemoryFn = void (*)(std::uint8_t* bytes);
// The animated loader: the frames of an animation file into the sink; the
// two integers are passed as 0.
using QVAnmImageLoadFileFn = int (*)(QV::AnmImageFrameSink* sink, const char16_t* path, std::int32_t,
                                     std::int32_t);
}
