// PNG through libpng and JPEG through libjpeg-turbo.
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "Codec.h"

namespace QV::codec {
namespace {

// Decodes PNG and JPEG bytes into a Raster and encodes Rgba8 pictures into bytes, all in memory.
// Both libraries report errors through callbacks that must not return, so each decoder and encoder
// sets a jump target first; the callbacks jump there, the library's structures are destroyed and
// an error code is returned. Vectors are therefore made before the setjmp. The decoders check the
// header's size against the file's length before the raster is allocated, ask the library for the
// raster's channel order and let it write straight into the raster's rows.
struct PngReadSource {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngReadSource*>(png_get_io_ptr(png));
  // At never passes Size, so the subtraction cannot wrap. png_error does not come back: it ends in
  // PngFail, which jumps to the setjmp of the running call.
  if (n > s->Size - s->At) png_error(png, "truncated");
  std::memcpy(out, s->Data + s->At, n);
  s->At += n;
}

void PngWrite(png_structp png, png_bytep in, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + n);
}
void PngFlush(png_structp) {}
void PngQuiet(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

int DecodePng(const std::uint8_t* data, std::size_t size, Raster& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kNoMemory;
  }
  PngReadSource src{data, size, 0};
  std::vector<png_bytep> rows;
  int result = kBadData;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
  }
  // Set before the header is read, so png_read_info itself refuses larger sides.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_read_fn(png, &src, PngRead);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  // Deflate expands a byte to 1,032 at most, so rows of the stored size
  // must fit in that many times the file's bytes; the picture is refused
  // before its buffer is set up otherwise.
  if (static_cast<std::uint64_t>(png_get_rowbytes(png, info)) * h > 1032ull * size) png_longjmp(png, 1);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const bool deep = depth == 16;
  const bool grey = (type & PNG_COLOR_MASK_COLOR) == 0;
  // type is the stored one and does not change with the transformations, so transparency from a
  // tRNS chunk is counted separately; an 8-bit palette picture with one becomes BGRA8.
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  std::int32_t kind;
  if (grey && !alpha) {
    kind = deep ? kPixelGrey16 : kPixelGrey8;
  } else {
    // Grey with alpha is widened to colour, so 8-bit data becomes BGRA8 and 16-bit data RGBA16.
    // Only the 8-bit kinds are stored blue first.
    if (grey) png_set_gray_to_rgb(png);
    kind = deep ? (alpha ? kPixelRGBA16 : kPixelRGB16) : (alpha ? kPixelBGRA8 : kPixelBGR8);
    if (!deep) png_set_bgr(png);
  }
  if (deep) png_set_swap(png);  // little-endian 16-bit channels
  png_set_interlace_handling(png);
  // The transformations have to be requested before this call; it recomputes the row size that is
  // compared with the raster's below.
  png_read_update_info(png, info);
  result = out.Allocate(w, h, kind);
  if (result != kOk) png_longjmp(png, 1);
  result = kBadData;
  // libpng writes whole rows through bare pointers, so a larger row than the raster's would run
  // into the next one or past the end.
  if (png_get_rowbytes(png, info) != out.RowBytes()) png_longjmp(png, 1);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.Pixels.data() + y * out.RowBytes();
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return kOk;
}

int EncodePng(const Rgba8& in, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return kNoMemory;
  }
  // One channel for opaque grey, 4 with alpha, 3 otherwise. The loop below takes that many from
  // the start of each RGBA pixel: with 3 channels, pixel 2 is read from byte 8 and written to byte
  // 6.
  const int channels = in.Grey && !in.HasAlpha ? 1 : (in.HasAlpha ? 4 : 3);
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(in.Width) * in.Height * channels);
  for (std::size_t i = 0, n = static_cast<std::size_t>(in.Width) * in.Height; i < n; ++i)
    for (int c = 0; c < channels; ++c) packed[i * channels + c] = in.Pixels[i * 4 + c];
  out.clear();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return kFail;
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, in.Width, in.Height, 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : (channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::int32_t y = 0; y < in.Height; ++y)
    png_write_row(png, packed.data() + static_cast<std::size_t>(y) * in.Width * channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return kOk;
}

namespace {

struct JpegError {
  // Must stay the first member: info->err points to it, and JpegFail casts that pointer back to
  // JpegError to reach Jump.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->Jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegNoText(j_common_ptr) {}

}  // namespace

int DecodeJpeg(const std::uint8_t* data, std::size_t size, Raster& out) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.Manager);
  err.Manager.error_exit = JpegFail;
  err.Manager.emit_message = JpegQuiet;
  err.Manager.output_message = JpegNoText;
  // Changed between setjmp and longjmp; without volatile its value after the jump would be
  // indeterminate.
  volatile int result = kBadData;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    return result;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const bool grey = info.num_components == 1;
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The first DC scan takes at least one bit for each 8 x 8 block of each
  // component, so a file holds no more than 512 pixels a byte; past its end
  // the library makes up data, and a short file claiming a large picture
  // would have it decode that whole picture from nothing.
  const bool fits = static_cast<std::uint64_t>(info.image_width) * info.image_height <= 1024ull * size;
  // For 10,000 bytes the limit is 10,240,000 pixels: 3200 x 3200 just passes and 3200 x 3201 is
  // refused.
  if (!fits || !ShapeAllowed(info.image_width, info.image_height, 3)) {
    result = kBadData;
    std::longjmp(err.Jump, 1);
  }
  jpeg_start_decompress(&info);
  const int rc = out.Allocate(info.output_width, info.output_height, grey ? kPixelGrey8 : kPixelBGR8);
  if (rc != kOk) {
    result = rc;
    std::longjmp(err.Jump, 1);
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.Pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.RowBytes();
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return kOk;
}

int EncodeJpeg(const Rgba8& in, int quality, Bytes& out) {
  jpeg_compress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.Manager);
  err.Manager.error_exit = JpegFail;
  err.Manager.emit_message = JpegQuiet;
  err.Manager.output_message = JpegNoText;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(in.Width) * 3);
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return kFail;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = in.Width;
  info.image_height = in.Height;
  // Alpha is dropped. Grey takes the first channel alone, since ReadRecord stores the same value
  // in all three.
  info.input_components = in.Grey ? 1 : 3;
  info.in_color_space = in.Grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and would overwrite a quality set earlier, so the order
  // of these calls matters.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* src = in.Pixels.data() + static_cast<std::size_t>(info.next_scanline) * in.Width * 4;
    const int ch = info.input_components;
    for (std::int32_t x = 0; x < in.Width; ++x)
      for (int c = 0; c < ch; ++c) row[x * ch + c] = src[x * 4 + c];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // buffer and length are final only after jpeg_finish_compress, as the library may move the
  // buffer while it grows; it comes from malloc, hence std::free.
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return kOk;
}

}  // namespace QV::codec
