// DirectDraw Surface: the top mip level of uncompressed (bit-mask) and
// DXT1, DXT3 and DXT5 surfaces; written as uncompressed 32-bit BGRA.
#include <cstring>

#include "Codec.h"

namespace QV::codec {
namespace {

// These are bits of the flag word inside the pixel format, not of the header's own flags at byte
// 8, which DecodeDds tests separately for the pitch.
constexpr std::uint32_t kFourCC = 0x4;
constexpr std::uint32_t kRgb = 0x40;
constexpr std::uint32_t kAlphaPixels = 0x1;
constexpr std::uint32_t kLuminance = 0x20000;

// Little-endian and read byte by byte, so the data needs no alignment. The top byte is widened to
// unsigned first, since shifting 128 or more by 24 would not fit a signed int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Channel value of a masked pixel, scaled to 8 bits.
std::uint8_t Masked(std::uint32_t pixel, std::uint32_t mask) {
  // An absent channel reads as 0; the search for the lowest set bit below would not end on an
  // empty mask.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // In 64 bits: masks of more than 24 bits would overflow the scaling.
  const std::uint64_t max = mask >> shift;
  // Adding half of max rounds to nearest. With mask 0x07E0 the shift is 5 and max is 63, so a
  // value of 32 gives (8160 + 31) / 63 = 130.
  const std::uint64_t v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// Scales with truncation, yet both ends are exact: 0 stays 0, and 31 or 63 becomes 255. A five-bit
// 16 gives 131.
void Color565(std::uint16_t c, int rgb[3]) {
  rgb[0] = ((c >> 11) & 31) * 255 / 31;
  rgb[1] = ((c >> 5) & 63) * 255 / 63;
  rgb[2] = (c & 31) * 255 / 31;
}

// One 4 x 4 colour block into BGRA.
void ColourBlock(const std::uint8_t* b, bool dxt1, std::uint8_t out[16][4]) {
  const std::uint16_t c0 = U16(b), c1 = U16(b + 2);
  int p[4][4];
  Color565(c0, p[0]);
  Color565(c1, p[1]);
  for (int i = 0; i < 4; ++i) p[0][3] = p[1][3] = 255;
  // In DXT1 the order of the two end colours selects the mode: c0 above c1 means two blends at
  // thirds, otherwise one midpoint and a transparent black. DXT3 and DXT5 carry alpha separately
  // and use the thirds whatever the order. Ends of 255 and 0 blend to 170 and 85, or to 127 in the
  // midpoint mode.
  if (!dxt1 || c0 > c1) {
    for (int i = 0; i < 3; ++i) {
      p[2][i] = (2 * p[0][i] + p[1][i]) / 3;
      p[3][i] = (p[0][i] + 2 * p[1][i]) / 3;
    }
    p[2][3] = p[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) {
      p[2][i] = (p[0][i] + p[1][i]) / 2;
      p[3][i] = 0;
    }
    p[2][3] = 255;
    p[3][3] = 0;
  }
  // Two bits per pixel, row by row from the lowest bits: pixel 5 uses bits 10 and 11. The palette
  // is R, G, B and is swapped to B, G, R on output.
  const std::uint32_t bits = U32(b + 4);
  for (int i = 0; i < 16; ++i) {
    const int k = (bits >> (2 * i)) & 3;
    out[i][0] = static_cast<std::uint8_t>(p[k][2]);
    out[i][1] = static_cast<std::uint8_t>(p[k][1]);
    out[i][2] = static_cast<std::uint8_t>(p[k][0]);
    out[i][3] = static_cast<std::uint8_t>(p[k][3]);
  }
}

// Replaces the alpha that ColourBlock wrote, so it must run after it. With a[0] above a[1] there
// are six blends: 210 and 0 give 180 down to 30. Otherwise there are four, and the last two
// entries are fixed at 0 and 255.
void AlphaBlock5(const std::uint8_t* b, std::uint8_t out[16][4]) {
  int a[8];
  a[0] = b[0];
  a[1] = b[1];
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  // The indices are three bits wide and cross byte borders, as pixel 5 does with bits 15 to 17, so
  // all 48 bits are joined first.
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i][3] = static_cast<std::uint8_t>(a[(bits >> (3 * i)) & 7]);
}

}  // namespace

int DecodeDds(const std::uint8_t* data, std::size_t size, Raster& out) {
  // The size test comes first; every fixed header field read below lies within these 128 bytes.
  if (size < 128 || std::memcmp(data, "DDS ", 4) != 0 || U32(data + 4) != 124) return kBadData;
  const std::uint32_t h = U32(data + 12), w = U32(data + 16);
  const std::uint8_t* pf = data + 76;
  const std::uint32_t flags = U32(pf + 4), fourcc = U32(pf + 8), bits = U32(pf + 12);
  const std::uint32_t rm = U32(pf + 16), gm = U32(pf + 20), bm = U32(pf + 24), am = U32(pf + 28);
  // Also rules out zero sides, so h - 1 in the length check further down cannot wrap around.
  if (!ShapeAllowed(w, h, 4)) return kBadData;
  const std::uint8_t* body = data + 128;
  const std::size_t left = size - 128;
  if (flags & kFourCC) {
    int kind;
    if (fourcc == 0x31545844u) kind = 1;       // DXT1
    else if (fourcc == 0x33545844u) kind = 3;  // DXT3
    else if (fourcc == 0x35545844u) kind = 5;  // DXT5
    else return kNotSupported;
    // Partial blocks at the edges are stored whole: 5 x 5 pixels take 2 x 2 blocks, 32 bytes in
    // DXT1.
    const std::uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4, blockBytes = kind == 1 ? 8 : 16;
    if (bw * bh * blockBytes > left) return kBadData;
    const int rc = out.Allocate(w, h, kPixelBGRA8);
    if (rc != kOk) return rc;
    for (std::uint64_t by = 0; by < bh; ++by)
      for (std::uint64_t bx = 0; bx < bw; ++bx) {
        const std::uint8_t* b = body + (by * bw + bx) * blockBytes;
        std::uint8_t px[16][4];
        // In DXT3 and DXT5 the first 8 bytes of a block hold alpha and the colours follow.
        ColourBlock(kind == 1 ? b : b + 8, kind == 1, px);
        if (kind == 3) {
          for (int i = 0; i < 16; ++i) {
            // Four bits per pixel, low half of the byte first; times 17 maps 15 to 255 exactly.
            const int v = (b[i / 2] >> (4 * (i & 1))) & 15;
            px[i][3] = static_cast<std::uint8_t>(v * 17);
          }
        } else if (kind == 5) {
          AlphaBlock5(b, px);
        }
        for (int i = 0; i < 16; ++i) {
          const std::uint64_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
          // Drops the padding pixels of edge blocks, which would otherwise land in the next row or
          // past the end.
          if (x >= w || y >= h) continue;
          std::memcpy(out.Pixels.data() + (y * w + x) * 4, px[i], 4);
        }
      }
    return kOk;
  }
  if (!(flags & (kRgb | kLuminance)) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return kNotSupported;
  const std::uint64_t bpp = bits / 8;
  const std::uint32_t pitchField = U32(data + 20);
  std::uint64_t pitch = w * bpp;
  // The header's pitch counts only if flagged and at least a full row; otherwise rows are taken as
  // packed.
  if ((U32(data + 8) & 0x8) && pitchField >= pitch) pitch = pitchField;
  // The last row needs no padding: 3 x 2 pixels of 24 bits with pitch 12 need 12 + 9 = 21 bytes.
  if (pitch * (h - 1) + w * bpp > left) return kBadData;
  // An alpha flag with an empty mask counts as no alpha, and the result is then three bytes per
  // pixel.
  const bool alpha = (flags & kAlphaPixels) && am;
  const int rc = out.Allocate(w, h, alpha ? kPixelBGRA8 : kPixelBGR8);
  if (rc != kOk) return rc;
  const int ob = out.Bpp();
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::uint8_t* s = body + y * pitch + x * bpp;
      std::uint32_t v = 0;
      for (std::uint64_t i = 0; i < bpp; ++i) v |= std::uint32_t(s[i]) << (8 * i);
      std::uint8_t* d = out.Pixels.data() + (y * w + x) * ob;
      if (flags & kLuminance) {
        // Grey surfaces keep their value under the red mask, so it is copied to all three
        // channels.
        d[0] = d[1] = d[2] = Masked(v, rm);
      } else {
        d[0] = Masked(v, bm);
        d[1] = Masked(v, gm);
        d[2] = Masked(v, rm);
      }
      if (alpha) d[3] = Masked(v, am);
    }
  return kOk;
}

int EncodeDds(const Rgba8& in, Bytes& out) {
  out.clear();
  const std::uint32_t w = static_cast<std::uint32_t>(in.Width), h = static_cast<std::uint32_t>(in.Height);
  Put32(out, 0x20534444);  // "DDS "
  Put32(out, 124);
  Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  Put32(out, h);
  Put32(out, w);
  Put32(out, w * 4);
  Put32(out, 0);  // depth
  Put32(out, 0);  // mip levels
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  // The pixel format starts here, at byte 76, after 19 words; the words up to the pixels must
  // total 128 bytes, which is where DecodeDds expects the body.
  Put32(out, 32);
  Put32(out, kRgb | kAlphaPixels);
  Put32(out, 0);
  Put32(out, 32);
  Put32(out, 0x00FF0000u);
  Put32(out, 0x0000FF00u);
  Put32(out, 0x000000FFu);
  Put32(out, 0xFF000000u);
  Put32(out, 0x1000);  // texture
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &in.Pixels[i * 4];
    // The header always declares an alpha mask, so images without alpha get 255 and do not read
    // back as transparent.
    out.insert(out.end(), {p[2], p[1], p[0], static_cast<std::uint8_t>(in.HasAlpha ? p[3] : 255)});
  }
  return kOk;
}

}  // namespace QV::codec
