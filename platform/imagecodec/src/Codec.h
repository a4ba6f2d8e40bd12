// Internal parts of the codec library: decoded rasters and the format
// readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/imagecodec/ImageRecord.h"

namespace QV::codec {

inline constexpr int kOk = 0;
inline constexpr int kFail = static_cast<int>(0x80000000u);
inline constexpr int kNotSupported = static_cast<int>(0x80000001u);
inline constexpr int kNoMemory = static_cast<int>(0x80000002u);
inline constexpr int kInvalidArg = static_cast<int>(0x80000003u);
inline constexpr int kBadData = static_cast<int>(0x80000005u);
inline constexpr int kIo = static_cast<int>(0x80000006u);
inline constexpr int kNotFound = static_cast<int>(0x80000007u);

// Sizes a decoder accepts; a header asking for more is refused before
// anything is allocated.
inline constexpr std::uint32_t kMaxSide = 32768;
inline constexpr std::uint64_t kMaxPixelBytes = 512ull << 20;

// Decoded pixels in one pixel kind, rows packed top row first.
struct Raster {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Kind = 0;
  std::vector<std::uint8_t> Pixels;

  std::int32_t Bpp() const { return kPixelKindBytes[Kind]; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(Width) * Bpp(); }
  // Checks the shape against the limits and allocates; kBadData when refused.
  int Allocate(std::uint32_t width, std::uint32_t height, std::int32_t kind);
};

// Whether a header's shape may be decoded (within the limits, non-zero).
bool ShapeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel);

using Bytes = std::vector<std::uint8_t>;

std::uint32_t SniffKind(const std::uint8_t* data, std::size_t size);

int DecodePng(const std::uint8_t* data, std::size_t size, Raster& out);
int DecodeJpeg(const std::uint8_t* data, std::size_t size, Raster& out);
int DecodeStb(const std::uint8_t* data, std::size_t size, Raster& out);  // bmp, tga
int DecodeHdr(const std::uint8_t* data, std::size_t size, Raster& out);
int DecodeTiff(const std::uint8_t* data, std::size_t size, Raster& out);
int DecodeGif(const std::uint8_t* data, std::size_t size, Raster& out);
// Every frame of a GIF into the sink, each as its own BGRA rectangle with
// its place on the logical screen (transparent pixels have alpha 0).
int DecodeGifFrames(const std::uint8_t* data, std::size_t size, AnmImageFrameSink& sink);
int DecodeExr(const std::uint8_t* data, std::size_t size, Raster& out);
int DecodeDds(const std::uint8_t* data, std::size_t size, Raster& out);

// Encoders take 8-bit RGBA (alpha tells whether the alpha channel matters)
// or float RGBA, rows packed.
struct Rgba8 {
  std::int32_t Width = 0, Height = 0;
  bool HasAlpha = false;
  bool Grey = false;
  std::vector<std::uint8_t> Pixels;  // R, G, B, A
};
struct RgbaF {
  std::int32_t Width = 0, Height = 0;
  bool HasAlpha = false;
  std::vector<float> Pixels;  // R, G, B, A
};

int EncodePng(const Rgba8& in, Bytes& out);
int EncodeJpeg(const Rgba8& in, int quality, Bytes& out);
int EncodeBmp(const Rgba8& in, Bytes& out);
int EncodeTga(const Rgba8& in, Bytes& out);
int EncodeTiff(const Rgba8& in, Bytes& out);
int EncodeGif(const Rgba8& in, Bytes& out);
int EncodeDds(const Rgba8& in, Bytes& out);
int EncodeHdr(const RgbaF& in, Bytes& out);
int EncodeExr(const RgbaF& in, Bytes& out);

}  // namespace QV::codec
