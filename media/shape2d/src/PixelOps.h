// Per-pixel routines behind the record operations.
#pragma once

#include "qv/shape2d/ImageRecordOps.h"

namespace QV {

// Releases a working record when the scope ends.
struct CScopeRelease {
  ImageRecord* R;
  ~CScopeRelease() { ImageRecordRelease(R); }
};

namespace pixel {
bool ConversionSupported(std::int32_t from, std::int32_t to);
// Destination already created with the source's size and the target kind.
Result ConvertRecord(ImageRecord* source, ImageRecord* destination);
Result DrawRect(ImageRecord* d, std::int32_t x, std::int32_t y, ImageRecord* s, std::int32_t sx, std::int32_t sy,
                std::int32_t w, std::int32_t h, std::uint8_t opacity);
}  // namespace pixel
}  // namespace QV
