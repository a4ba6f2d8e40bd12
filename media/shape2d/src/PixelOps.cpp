/*
 * Does the per-pixel work for picture records: converting between pixel kinds, resampling, filling
 * and blending rectangles. A conversion packs the two kinds into one number, and ConvertPixel
 * switches on it for each pixel. Resampling computes weights per column and per row, filters
 * horizontally into a float buffer and then vertically into the destination. The functions that
 * take records lock them around the pixel loops, whereas the resampling functions take raw
 * pointers that must already be mapped.
 */
#include "PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QV {
namespace {

// Rec. 709 luma with blue first. Kind 1 callers pass bytes 0, 1, 2 and kind 12 callers pass 2, 1,
// 0, because their channel orders are opposite.
float Luma(float b, float g, float r) { return 0.0722f * b + 0.7152f * g + 0.2126f * r; }
// Clamps to 0 to 1 and rounds to nearest, so 0.5 becomes 128.
std::uint8_t To8(float x) {
  x = x < 0 ? 0.f : (x > 1 ? 1.f : x);
  return static_cast<std::uint8_t>(x * 255.f + 0.5f);
}
// Compresses bright values while keeping 0 and 1 fixed: 0.5 becomes about 0.67 and 3 becomes 1.5,
// which To8 then clamps to 255.
float Tone(float x) { return 2 * x / (x + 1); }
// Maps the middle half of the 16-bit range to a byte and clamps what lies outside. 0x7FFF is 16384
// / 32768 = 0.5 of the way and gives 128.
std::uint8_t Off8(std::uint16_t v) {
  if (v < 0x4000) return 0;
  if (v >= 0xC000) return 255;
  return static_cast<std::uint8_t>(std::lround((v - 16383) / 32768.f * 255.f));
}
// The same mapping as Off8, stretched to 16 bits: 0x7FFF gives 32768.
std::uint16_t Off16(std::uint16_t v) {
  if (v < 0x4000) return 0;
  if (v >= 0xC000) return 65535;
  return static_cast<std::uint16_t>(std::lround((v - 16383) / 32768.f * 65535.f));
}
// Clamps before the cast, because converting an out-of-range float to a byte is undefined. The
// fraction is cut off, not rounded.
std::uint8_t ClampByte(float v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The 16-bit and float accessors copy bytes because a pixel address need not be aligned for the
// wider type.
std::uint16_t Get16(const std::uint8_t* p, int i) {
  std::uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
void Put16(std::uint8_t* p, int i, std::uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }
float GetF(const std::uint8_t* p, int i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
void PutF(std::uint8_t* p, int i, float v) { std::memcpy(p + 4 * i, &v, 4); }

// Keeps the top five, six and five bits of red, green and blue, with red in the highest bits.
std::uint16_t Pack565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Kinds run from 0 to 14, so a factor of 16 gives each ordered pair its own number: 6 to 14 is
// 110. It is constexpr so it can serve as a case label.
constexpr int Pair(int from, int to) { return from * 16 + to; }

// One pixel by the rule of the pair; s and d point at the pixels.
void ConvertPixel(int pair, const std::uint8_t* s, std::uint8_t* d) {
  // The cases must match the table in ConversionSupported. A pair missing here falls to the
  // default and leaves the destination pixel as it was.
  switch (pair) {
    case Pair(0, 1): d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; break;
    case Pair(0, 2): case Pair(1, 2): Put16(d, 0, Pack565(s[2], s[1], s[0])); break;
    case Pair(12, 2): Put16(d, 0, Pack565(s[0], s[1], s[2])); break;
    case Pair(0, 6): case Pair(1, 6):
      PutF(d, 0, s[2] / 255.f); PutF(d, 1, s[1] / 255.f); PutF(d, 2, s[0] / 255.f); break;
    case Pair(0, 7): case Pair(1, 7):
      Put16(d, 0, static_cast<std::uint16_t>(s[2] * 255)); Put16(d, 1, static_cast<std::uint16_t>(s[1] * 255));
      Put16(d, 2, static_cast<std::uint16_t>(s[0] * 255)); break;
    case Pair(0, 12): case Pair(1, 12): d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; break;
    case Pair(0, 14): case Pair(1, 14):
      PutF(d, 0, s[2] / 255.f); PutF(d, 1, s[1] / 255.f); PutF(d, 2, s[0] / 255.f); PutF(d, 3, 1.f); break;
    case Pair(1, 0): d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; break;
    case Pair(1, 5): d[0] = ClampByte(Luma(s[0], s[1], s[2])); break;
    // Writes only the second byte, the high half of the 16-bit value on a little-endian machine.
    // The low half keeps the zero that ImageRecordCreate put there.
    case Pair(1, 10): d[1] = ClampByte(Luma(s[0], s[1], s[2])); break;
    case Pair(1, 13): PutF(d, 0, std::max(0.f, Luma(s[0], s[1], s[2]) / 255.f)); break;
    case Pair(5, 0): d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
    case Pair(5, 1): case Pair(5, 12): d[0] = d[1] = d[2] = s[0]; break;
    case Pair(5, 7): for (int i = 0; i < 3; ++i) Put16(d, i, static_cast<std::uint16_t>(s[0] * 255)); break;
    case Pair(5, 10): Put16(d, 0, static_cast<std::uint16_t>(s[0] * 255)); break;
    // Goes the opposite way to Off8: 0 becomes 16383, just below the lower bound there, so it
    // comes back as 0.
    case Pair(5, 11):
      Put16(d, 0, static_cast<std::uint16_t>(std::lround(s[0] * 255.0 * 32768.0 / 65535.0 + 16383.0))); break;
    case Pair(6, 0):
      d[0] = To8(Tone(GetF(s, 2))); d[1] = To8(Tone(GetF(s, 1))); d[2] = To8(Tone(GetF(s, 0))); d[3] = 255; break;
    case Pair(6, 1): d[0] = To8(Tone(GetF(s, 2))); d[1] = To8(Tone(GetF(s, 1))); d[2] = To8(Tone(GetF(s, 0))); break;
    case Pair(6, 12): d[0] = To8(Tone(GetF(s, 0))); d[1] = To8(Tone(GetF(s, 1))); d[2] = To8(Tone(GetF(s, 2))); break;
    // Splits the colour into a unit direction and its length, stored as the fourth channel: (0, 3,
    // 4) becomes (0, 0.6, 0.8, 5). Black has length 0 and skips the division.
    case Pair(6, 14): {
      float r = GetF(s, 0), g = GetF(s, 1), b = GetF(s, 2);
      const double l = std::sqrt(double(r) * r + double(g) * g + double(b) * b);
      if (l != 0) {
        r = static_cast<float>(r / l);
        g = static_cast<float>(g / l);
        b = static_cast<float>(b / l);
      }
      PutF(d, 0, r); PutF(d, 1, g); PutF(d, 2, b); PutF(d, 3, static_cast<float>(l));
      break;
    }
    case Pair(8, 0):
      d[0] = static_cast<std::uint8_t>(Get16(s, 2) >> 8); d[1] = static_cast<std::uint8_t>(Get16(s, 1) >> 8);
      d[2] = static_cast<std::uint8_t>(Get16(s, 0) >> 8); d[3] = static_cast<std::uint8_t>(Get16(s, 3) >> 8); break;
    case Pair(7, 1): case Pair(8, 1):
      d[0] = static_cast<std::uint8_t>(Get16(s, 2) >> 8); d[1] = static_cast<std::uint8_t>(Get16(s, 1) >> 8);
      d[2] = static_cast<std::uint8_t>(Get16(s, 0) >> 8); break;
    case Pair(7, 12): case Pair(8, 12):
      for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>(Get16(s, i) >> 8);
      break;
    case Pair(7, 5): case Pair(8, 5): {
      float x = 0.2126f * Get16(s, 0) + 0.7152f * Get16(s, 1) + 0.0722f * Get16(s, 2);
      // The weighted sum can stray past the range through rounding, so it is clamped before the
      // integer cast and the shift.
      x = x < 0 ? 0 : (x > 65535 ? 65535 : x);
      d[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> 8);
      break;
    }
    case Pair(9, 1): d[0] = Off8(Get16(s, 2)); d[1] = Off8(Get16(s, 1)); d[2] = Off8(Get16(s, 0)); break;
    case Pair(9, 12): for (int i = 0; i < 3; ++i) d[i] = Off8(Get16(s, i)); break;
    case Pair(9, 7): for (int i = 0; i < 3; ++i) Put16(d, i, Off16(Get16(s, i))); break;
    case Pair(10, 0): d[0] = d[1] = d[2] = d[3] = s[1]; break;
    case Pair(10, 1): case Pair(10, 12): d[0] = d[1] = d[2] = s[1]; break;
    case Pair(10, 5): d[0] = s[1]; break;
    case Pair(11, 5): d[0] = Off8(Get16(s, 0)); break;
    case Pair(12, 0): d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
    case Pair(12, 1): d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; break;
    case Pair(12, 5): d[0] = ClampByte(Luma(s[2], s[1], s[0])); break;
    case Pair(12, 6): PutF(d, 0, s[0] / 255.f); PutF(d, 1, s[1] / 255.f); PutF(d, 2, s[2] / 255.f); break;
    case Pair(12, 7): for (int i = 0; i < 3; ++i) Put16(d, i, static_cast<std::uint16_t>(s[i] * 255)); break;
    case Pair(12, 10): d[1] = ClampByte(Luma(s[2], s[1], s[0])); break;
    case Pair(13, 0): d[0] = d[1] = d[2] = static_cast<std::uint8_t>(GetF(s, 0) * 255.f); d[3] = 255; break;
    case Pair(13, 1): d[0] = d[1] = d[2] = static_cast<std::uint8_t>(GetF(s, 0) * 255.f); break;
    case Pair(14, 0): d[0] = To8(GetF(s, 2)); d[1] = To8(GetF(s, 1)); d[2] = To8(GetF(s, 0)); d[3] = To8(GetF(s, 3)); break;
    case Pair(14, 1): d[0] = To8(GetF(s, 2)); d[1] = To8(GetF(s, 1)); d[2] = To8(GetF(s, 0)); break;
    case Pair(14, 12): for (int i = 0; i < 3; ++i) d[i] = To8(GetF(s, i)); break;
    case Pair(14, 6): std::memcpy(d, s, 12); break;
    default: break;
  }
}

// Column and row filter weights of the triangle filter.
struct Contributions {
  std::vector<std::int32_t> First;  // first source index per destination index
  std::vector<std::int32_t> Count;
  std::vector<std::int32_t> Offset;  // into Weights
  std::vector<float> Weights;
};

// For each destination index, finds the run of source indices under a triangle centred on it, with
// weights that add up to 1. The runs are stored end to end in Weights and found through Offset.
Contributions MakeContributions(std::int32_t src, std::int32_t dst) {
  Contributions c;
  const double scale = static_cast<double>(dst) / src;
  // When shrinking, the triangle widens by the reduction factor so that no source pixel is passed
  // over; when enlarging, it reaches one source pixel to each side.
  const double support = scale < 1 ? 1.0 / scale : 1.0;
  c.First.resize(dst);
  c.Count.resize(dst);
  c.Offset.resize(dst);
  for (std::int32_t i = 0; i < dst; ++i) {
    // Aligns pixel centres, not corners. Shrinking four pixels to two, index 0 has its centre at
    // 0.5 with support 2, so sources 0, 1 and 2 weigh 0.75, 0.75 and 0.25 before scaling.
    const double centre = (i + 0.5) / scale - 0.5;
    const std::int32_t lo = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor(centre - support)));
    const std::int32_t hi = std::min<std::int32_t>(src - 1, static_cast<std::int32_t>(std::ceil(centre + support)));
    c.Offset[i] = static_cast<std::int32_t>(c.Weights.size());
    double sum = 0;
    std::int32_t first = -1, count = 0;
    std::vector<double> w;
    for (std::int32_t j = lo; j <= hi; ++j) {
      const double x = std::abs(j - centre) / support;
      const double weight = x < 1 ? 1 - x : 0;
      // Leading zeros are dropped so that First names a pixel that contributes. Trailing zeros
      // stay in the run, as its entries must be consecutive, and add nothing.
      if (weight <= 0 && first < 0) continue;
      if (first < 0) first = j;
      w.push_back(weight);
      sum += weight;
      ++count;
    }
    if (first < 0 || sum <= 0) {  // centre beyond the edge: the nearest pixel
      first = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(centre)), 0, src - 1);
      w.assign(1, 1.0);
      sum = 1;
      count = 1;
    }
    c.First[i] = first;
    c.Count[i] = count;
    // Dividing by the sum keeps brightness level at the borders, where part of the triangle hangs
    // outside the picture.
    for (double v : w) c.Weights.push_back(static_cast<float>(v / sum));
  }
  return c;
}

template <class T>
void Resample(std::int32_t sw, std::int32_t sh, int channels, const std::uint8_t* src, std::int64_t sstride,
              std::int32_t dw, std::int32_t dh, std::uint8_t* dst, std::int64_t dstride) {
  // The weights depend only on the sizes, so they are computed once per axis and shared by all
  // rows, columns and channels.
  const Contributions cx = MakeContributions(sw, dw), cy = MakeContributions(sh, dh);
  // Horizontal pass into a float working picture (sh rows of dw pixels).
  std::vector<float> mid(static_cast<std::size_t>(sh) * dw * channels);
  for (std::int32_t y = 0; y < sh; ++y) {
    const T* row = reinterpret_cast<const T*>(src + y * sstride);
    float* out = mid.data() + static_cast<std::size_t>(y) * dw * channels;
    for (std::int32_t x = 0; x < dw; ++x)
      for (int c = 0; c < channels; ++c) {
        float acc = 0;
        for (std::int32_t k = 0; k < cx.Count[x]; ++k) {
          // Copied bytewise because a row may start at an address that is not aligned for T.
          T v;
          std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(row) + ((cx.First[x] + k) * channels + c) * sizeof(T),
                      sizeof(T));
          acc += cx.Weights[cx.Offset[x] + k] * static_cast<float>(v);
        }
        out[x * channels + c] = acc;
      }
  }
  // The vertical pass reads only the float buffer, so the source is no longer needed once the
  // destination is being written.
  for (std::int32_t y = 0; y < dh; ++y) {
    std::uint8_t* out = dst + y * dstride;
    for (std::int32_t x = 0; x < dw; ++x)
      for (int c = 0; c < channels; ++c) {
        float acc = 0;
        for (std::int32_t k = 0; k < cy.Count[y]; ++k)
          acc += cy.Weights[cy.Offset[y] + k] *
                 mid[(static_cast<std::size_t>(cy.First[y] + k) * dw + x) * channels + c];
        T v;
        if constexpr (std::is_same_v<T, float>) {
          v = acc;
        } else {
          // Integer samples are rounded and held in range before the cast. Float samples are
          // stored as computed, so values above 1 survive.
          const float mx = static_cast<float>(std::numeric_limits<T>::max());
          v = static_cast<T>(acc <= 0 ? 0 : (acc >= mx ? mx : std::floor(acc + 0.5f)));
        }
        std::memcpy(out + (x * channels + c) * sizeof(T), &v, sizeof(T));
      }
  }
}

}  // namespace

// The pixel size alone selects sample type and channel count: 3 and 4 mean bytes, 6 and 8 mean
// 16-bit samples, 12 and 16 mean floats. Four bytes are thus never read as one float, and a
// single-float picture such as kind 13 must not be passed directly. Strides are in bytes; the
// result is 1 for success and 0 for arguments it can't handle.
int ResampleImageStrided(std::int32_t sw, std::int32_t sh, std::int32_t bpp, const std::uint8_t* src,
                         std::int64_t sstride, std::int32_t dw, std::int32_t dh, std::uint8_t* dst,
                         std::int64_t dstride, bool sixteenBitGrey) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
  switch (bpp) {
    case 1: Resample<std::uint8_t>(sw, sh, 1, src, sstride, dw, dh, dst, dstride); return 1;
    case 2:
      if (!sixteenBitGrey) return 1;  // no two-channel 8-bit form: left as it is
      Resample<std::uint16_t>(sw, sh, 1, src, sstride, dw, dh, dst, dstride);
      return 1;
    case 3: case 4: Resample<std::uint8_t>(sw, sh, bpp, src, sstride, dw, dh, dst, dstride); return 1;
    case 6: case 8: Resample<std::uint16_t>(sw, sh, bpp / 2, src, sstride, dw, dh, dst, dstride); return 1;
    case 12: case 16: Resample<float>(sw, sh, bpp / 4, src, sstride, dw, dh, dst, dstride); return 1;
    default: return 0;
  }
}

// For tightly packed pictures. The strides are computed in 64 bits so that wide rows can't
// overflow.
int ResampleImage(std::int32_t sw, std::int32_t sh, std::int32_t bpp, const std::uint8_t* src, std::int32_t dw,
                  std::int32_t dh, std::uint8_t* dst) {
  return ResampleImageStrided(sw, sh, bpp, src, std::int64_t{sw} * bpp, dw, dh, dst, std::int64_t{dw} * bpp);
}

// Writes one pixel and then doubles the filled part by copying it onto the space behind, which
// takes few large copies instead of one per pixel.
Result ImageRecordFill(ImageRecord* r, const std::uint8_t* pixel) {
  if (!r || !pixel) return QV_E_INVALID_ARG;
  QV_TRY(ImageRecordLock(r));
  if (!r->Pixels) return QV_E_INVALID_ARG;
  const std::size_t bpp = static_cast<std::size_t>(r->BytesPerPixel);
  const std::size_t row = static_cast<std::size_t>(r->Width) * bpp;
  const std::size_t stride = static_cast<std::size_t>(r->Stride);
  // Without row padding the picture is one unbroken run and is filled in one go. Otherwise a
  // single row is filled, because the pixel pattern would fall out of step across the padding.
  const std::size_t span = stride == row ? stride * r->Height : stride;
  std::memcpy(r->Pixels, pixel, std::min(bpp, span));
  // Each copy starts at a multiple of the pixel size, so the pattern stays in phase. With
  // three-byte pixels and a span of 30 the filled length goes 3, 6, 12, 24, 30.
  for (std::size_t filled = bpp; filled < span;) {
    const std::size_t n = std::min(filled, span - filled);
    std::memcpy(r->Pixels + filled, r->Pixels, n);
    filled += n;
  }
  // Copies the finished first row, padding included, to the rows below.
  if (stride != row)
    for (std::int32_t y = 1; y < r->Height; ++y) std::memcpy(r->Pixels + y * stride, r->Pixels, stride);
  ImageRecordUnlock(r);
  return QV_OK;
}

namespace pixel {

// Rows are indexed by source kind and list the destinations that ConvertPixel has a case for. Only
// the source is range-checked, as it is the index; an unknown destination is simply not found.
bool ConversionSupported(std::int32_t from, std::int32_t to) {
  static const std::vector<std::vector<int>> table = {
      /*0*/ {1, 2, 6, 7, 12, 14}, /*1*/ {0, 2, 5, 6, 7, 10, 12, 13, 14}, {}, {}, {}, /*5*/ {0, 1, 7, 10, 11, 12},
      /*6*/ {0, 1, 12, 14}, /*7*/ {1, 5, 12}, /*8*/ {0, 1, 5, 12}, /*9*/ {1, 7, 12}, /*10*/ {0, 1, 5, 12},
      /*11*/ {5}, /*12*/ {0, 1, 2, 5, 6, 7, 10}, /*13*/ {0, 1}, /*14*/ {0, 1, 6, 12}};
  if (from < 0 || from > 14) return false;
  const auto& row = table[from];
  return std::find(row.begin(), row.end(), to) != row.end();
}

// The destination must already exist with at least the size of the source, as ImageRecordConvert
// arranges, because the loops run over the source's dimensions. If the second lock fails, the
// first is given back.
Result ConvertRecord(ImageRecord* s, ImageRecord* d) {
  QV_TRY(ImageRecordLock(s));
  const Result lock = ImageRecordLock(d);
  if (lock < 0) {
    ImageRecordUnlock(s);
    return lock;
  }
  const int pair = Pair(s->PixelKind, d->PixelKind);
  for (std::int32_t y = 0; y < s->Height; ++y) {
    const std::uint8_t* sp = s->Pixels + static_cast<std::size_t>(y) * s->Stride;
    std::uint8_t* dp = d->Pixels + static_cast<std::size_t>(y) * d->Stride;
    for (std::int32_t x = 0; x < s->Width; ++x, sp += s->BytesPerPixel, dp += d->BytesPerPixel)
      ConvertPixel(pair, sp, dp);
  }
  ImageRecordUnlock(s);
  ImageRecordUnlock(d);
  return QV_OK;
}

// Clips the rectangle against both pictures and then blends pixel by pixel. The pair of kinds is
// not checked here; ImageRecordDrawRegion does that.
Result DrawRect(ImageRecord* d, std::int32_t x, std::int32_t y, ImageRecord* s, std::int32_t sx, std::int32_t sy,
                std::int32_t w, std::int32_t h, std::uint8_t o) {
  if (!ImageRecordIsValid(d) || !ImageRecordIsValid(s)) return QV_E_INVALID_ARG;
  if (x >= d->Width || y >= d->Height || sx >= s->Width || sy >= s->Height) return QV_E_INVALID_ARG;
  // One shared shift brings both left edges to zero or beyond and keeps source and destination
  // aligned. With x = -3 and sx = -5 the shift is 5, giving x = 2 and sx = 0.
  const std::int32_t skipX = std::max(sx < 0 ? -sx : 0, x < 0 ? -x : 0);
  x += skipX;
  sx += skipX;
  // The width loses the skipped columns and then stops at whichever right edge comes first.
  w = std::min({w - skipX, d->Width - x, s->Width - sx});
  const std::int32_t skipY = std::max(sy < 0 ? -sy : 0, y < 0 ? -y : 0);
  y += skipY;
  sy += skipY;
  h = std::min({h - skipY, d->Height - y, s->Height - sy});
  // A rectangle shifted wholly outside ends up negative and is an error, while one that is exactly
  // empty counts as done.
  if (w < 0 || h < 0) return QV_E_INVALID_ARG;
  if (w == 0 || h == 0) return QV_OK;
  // Locks are taken only after clipping, so the returns above have nothing to undo.
  QV_TRY(ImageRecordLock(s));
  const Result lock = ImageRecordLock(d);
  if (lock < 0) {
    ImageRecordUnlock(s);
    return lock;
  }
  const int dk = d->PixelKind, sk = s->PixelKind;
  // Moves the opacity to 1 to 256 so that a shift by 8 can stand in for a division by 255. With o
  // = 127 the factor is 128, and blending 200 onto 100 gives 100 + (128 * 100 >> 8) = 150.
  const int oo = o + 1;
  for (std::int32_t row = 0; row < h; ++row) {
    const std::uint8_t* sp = s->Pixels + static_cast<std::size_t>(sy + row) * s->Stride +
                             static_cast<std::size_t>(sx) * s->BytesPerPixel;
    std::uint8_t* dp = d->Pixels + static_cast<std::size_t>(y + row) * d->Stride +
                       static_cast<std::size_t>(x) * d->BytesPerPixel;
    for (std::int32_t col = 0; col < w; ++col, sp += s->BytesPerPixel, dp += d->BytesPerPixel) {
      if (dk == 1 && sk == 1) {
        for (int c = 0; c < 3; ++c)
          dp[c] = o == 255 ? sp[c] : static_cast<std::uint8_t>(dp[c] + ((oo * (sp[c] - dp[c])) >> 8));
      } else if (dk == 1 && sk == 0) {
        const int a = sp[3];
        if (a == 0) continue;
        int wgt;
        if (o == 255) {
          if (a == 255) {
            dp[0] = sp[0]; dp[1] = sp[1]; dp[2] = sp[2];
            continue;
          }
          wgt = a + 1;
        } else {
          // Combines opacity and source alpha on the 256 scale: 127 for both gives 128 * 128 >> 8
          // = 64, a quarter.
          wgt = a == 255 ? oo : static_cast<int>((static_cast<unsigned>(oo) * (a + 1)) >> 8);
        }
        for (int c = 0; c < 3; ++c) dp[c] = static_cast<std::uint8_t>(dp[c] + ((wgt * (sp[c] - dp[c])) >> 8));
      } else if (dk == 0 && sk == 1) {
        // A source without alpha replaces the colour outright, and the opacity is stored as the
        // new alpha instead of being blended in.
        dp[0] = sp[0]; dp[1] = sp[1]; dp[2] = sp[2]; dp[3] = o;
      } else if (dk == 0 && sk == 0) {
        const int a = sp[3];
        if (a == 0) continue;
        if (o == 255 && a == 255) {
          dp[0] = sp[0]; dp[1] = sp[1]; dp[2] = sp[2]; dp[3] = 255;
          continue;
        }
        // n and m are the source and destination coverage on the 256 scale, and p is their union,
        // m + n - m * n / 256. As m is at least 1, p is too, so the division below can't be by
        // zero.
        const unsigned n = o == 255 ? static_cast<unsigned>(a + 1) : (static_cast<unsigned>(oo) * (a + 1)) >> 8;
        const unsigned m = dp[3] + 1u;
        const int p = static_cast<int>(m + n - ((m * n) >> 8));
        for (int c = 0; c < 3; ++c) {
          // Weights each colour by its coverage, takes off the part of the destination hidden by
          // the source and divides by the union. With n = 128, m = 256, source 200 and destination
          // 100 this is (25600 + 25600 - 12800) / 256 = 150.
          const int v = (static_cast<int>(n * sp[c] + m * dp[c]) - static_cast<int>((m * dp[c] * n) >> 8)) / p;
          dp[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
        // Subtracting 1 returns the union from the 1 to 256 scale to a byte.
        dp[3] = static_cast<std::uint8_t>(std::clamp(p - 1, 0, 255));
      } else {  // 7 from 7, 9 from 9
        for (int c = 0; c < 3; ++c) {
          const int sv = Get16(sp, c), dv = Get16(dp, c);
          Put16(dp, c, o == 255 ? static_cast<std::uint16_t>(sv) : static_cast<std::uint16_t>(dv + ((oo * (sv - dv)) >> 8)));
        }
      }
    }
  }
  ImageRecordUnlock(s);
  ImageRecordUnlock(d);
  return QV_OK;
}

}  // namespace pixel
}  // namespace QV
