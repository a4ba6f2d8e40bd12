// BMP, TGA and Radiance HDR through stb_image and stb_image_write.
#include <cstring>

#include "Codec.h"

#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 32768
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBIW_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace QV::codec {
namespace {

void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

bool Fits(std::size_t size) { return size <= static_cast<std::size_t>(INT32_MAX); }

// Whether a file of this many bytes can hold that many pixels. No file of
// these formats packs more than 64 pixels into a byte (a TGA run-length
// packet repeats one pixel at most 128 times and takes two bytes or more; a
// 1-bit BMP holds 8 pixels a byte; an RGBE run about 16). The readers give
// zeros past the end of the data, so a header that claims more would have
// them fill a large picture from nothing.
bool PixelsFitBytes(int w, int h, std::size_t size) {
  return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= 64ull * size;
}

}  // namespace

int DecodeStb(const std::uint8_t* data, std::size_t size, Raster& out) {
  if (!Fits(size)) return kBadData;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) return kBadData;
  if (!ShapeAllowed(w, h, 4) || !PixelsFitBytes(w, h, size)) return kBadData;
  const bool alpha = channels == 2 || channels == 4;
  const int want = alpha ? 4 : 3;
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, want);
  if (!px) return kBadData;
  const int rc = out.Allocate(w, h, alpha ? kPixelBGRA8 : kPixelBGR8);
  if (rc == kOk) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* d = out.Pixels.data() + i * want;
      const stbi_uc* s = px + i * want;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (alpha) d[3] = s[3];
    }
  }
  stbi_image_free(px);
  return rc;
}

int DecodeHdr(const std::uint8_t* data, std::size_t size, Raster& out) {
  if (!Fits(size)) return kBadData;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) return kBadData;
  if (!ShapeAllowed(w, h, 12) || !PixelsFitBytes(w, h, size)) return kBadData;
  float* px = stbi_loadf_from_memory(data, static_cast<int>(size), &w, &h, &channels, 3);
  if (!px) return kBadData;
  const int rc = out.Allocate(w, h, kPixelRGBF);
  if (rc == kOk) std::memcpy(out.Pixels.data(), px, out.Pixels.size());
  stbi_image_free(px);
  return rc;
}

int EncodeBmp(const Rgba8& in, Bytes& out) {
  out.clear();
  const int ch = in.HasAlpha ? 4 : 3;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(in.Width) * in.Height * ch);
  for (std::size_t i = 0, n = static_cast<std::size_t>(in.Width) * in.Height; i < n; ++i)
    for (int c = 0; c < ch; ++c) packed[i * ch + c] = in.Pixels[i * 4 + c];
  return stbi_write_bmp_to_func(Append, &out, in.Width, in.Height, ch, packed.data()) ? kOk : kFail;
}

int EncodeTga(const Rgba8& in, Bytes& out) {
  out.clear();
  const int ch = in.HasAlpha ? 4 : 3;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(in.Width) * in.Height * ch);
  for (std::size_t i = 0, n = static_cast<std::size_t>(in.Width) * in.Height; i < n; ++i)
    for (int c = 0; c < ch; ++c) packed[i * ch + c] = in.Pixels[i * 4 + c];
  return stbi_write_tga_to_func(Append, &out, in.Width, in.Height, ch, packed.data()) ? kOk : kFail;
}

int EncodeHdr(const RgbaF& in, Bytes& out) {
  out.clear();
  // RGBE holds non-negative finite values only; the writer converts the
  // scaled components to bytes unchecked, so NaN and negatives go to 0 and
  // larger values to the largest exponent it can store.
  std::vector<float> packed(static_cast<std::size_t>(in.Width) * in.Height * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(in.Width) * in.Height; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = in.Pixels[i * 4 + c];
      packed[i * 3 + c] = !(v > 0.0f) ? 0.0f : (v > 1e38f ? 1e38f : v);
    }
  return stbi_write_hdr_to_func(Append, &out, in.Width, in.Height, 3, packed.data()) ? kOk : kFail;
}

}  // namespace QV::codec
