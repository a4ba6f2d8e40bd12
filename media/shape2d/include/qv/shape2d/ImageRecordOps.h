// Operations on image records: creation in heap or block storage, locking,
// copying (through storage windows), conversion between pixel kinds,
// scaling, rectangle drawing, colour/alpha splitting, the run-block picture
// format, and small colour helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/imagecodec/ImageRecord.h"

namespace QV {

struct ImageFillColor {
  float R = 0, G = 0, B = 0, A = 0;
};

inline bool IsBlockStorageId(std::uint32_t id) { return id >= 65537; }

bool ImageRecordIsValid(const ImageRecord* record);
// Bytes of one pixel of a kind, 0 for a kind outside 0..14.
std::int32_t PixelKindBytes(std::int32_t kind);
bool PixelKindHasAlpha(std::int32_t kind);

Result ImageRecordCreate(ImageRecord* record, std::int32_t width, std::int32_t height, std::int32_t kind,
                         const ImageFillColor& fill = {});
Result ImageRecordLock(ImageRecord* record);
Result ImageRecordUnlock(ImageRecord* record);
Result ImageRecordUnlockAll(ImageRecord* record);
Result ImageRecordRelease(ImageRecord* record);
Result ImageRecordCopy(ImageRecord* destination, const ImageRecord* source);
Result ImageRecordConvert(ImageRecord* source, std::int32_t kind, ImageRecord* destination);
Result ImageRecordScale(ImageRecord* source, std::int32_t width, std::int32_t height, ImageRecord* destination);
Result ImageRecordDrawRegion(ImageRecord* destination, std::int32_t x, std::int32_t y, ImageRecord* source,
                             std::int32_t sourceX, std::int32_t sourceY, std::int32_t width, std::int32_t height,
                             std::uint8_t opacity);
Result ImageRecordSplitColorAndAlpha(ImageRecord* source, ImageRecord* colour, ImageRecord* alpha);
Result ImageRecordFill(ImageRecord* record, const std::uint8_t* pixel);
// Bytes of the pixel rows (stride x height), 0 for an empty record.
std::uint64_t ImageRecordPixelBytes(const ImageRecord* record);

// Run block: width, height, kind, then signed 32-bit run headers.
Result DecodeRunImage(ImageRecord* record, const std::uint8_t* block, std::uint64_t length);
// The built-in placeholder picture (128 x 128, kind 0) as a run block.
const std::uint8_t* PlaceholderRunBlock(std::uint64_t& length);

// Resamples whole rasters with a triangle filter. Rows may carry padding:
// the strides give the bytes from one row to the next. 1 done, 0 for a null
// buffer or an unsupported pixel size.
int ResampleImageStrided(std::int32_t srcW, std::int32_t srcH, std::int32_t bpp, const std::uint8_t* src,
                         std::int64_t srcStride, std::int32_t dstW, std::int32_t dstH, std::uint8_t* dst,
                         std::int64_t dstStride, bool sixteenBitGrey = false);
// Packed rows.
int ResampleImage(std::int32_t srcW, std::int32_t srcH, std::int32_t bpp, const std::uint8_t* src, std::int32_t dstW,
                  std::int32_t dstH, std::uint8_t* dst);

// 16.16 fixed-point quotient.
std::int32_t FixedDivide(std::int32_t a, std::int32_t b);
// Components in blue, green, red order.
void RgbToHsl(float c0, float c1, float c2, float& hue, float& lightness, float& saturation, bool clamp);
void HslToRgb(float hue, float lightness, float saturation, float& c0, float& c1, float& c2, bool clamp);

// File kinds and extensions ("png" <-> 3 ...).
std::uint32_t ImageFileKindFromExtension(WStringView extension);
WString ImageFileKindExtension(std::uint32_t kind);

}  // namespace QV
