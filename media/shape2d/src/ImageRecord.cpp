/*
 * Manages picture records: allocates their pixels, locks, copies, converts, scales and splits
 * them, and adds a run decoder plus small helpers for fixed-point division, colour and file
 * extensions. StorageMode decides how the memory behaves: mode 1 pixels live in a CMmf block and
 * have an address only while locked, mode 2 pixels are not freed here, and mode 0 pixels come from
 * the heap. ImageRecordCreate is the common entry for giving a destination its size, kind and
 * cleared memory. The pixel work then runs between lock and unlock, row by row through Stride,
 * while copying maps its own windows instead.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PixelOps.h"
#include "qv/mmf/Mmf.h"
#include "qv/shape2d/ImageRecordOps.h"

namespace QV {

namespace {

// Largest pixel block a record takes (stride x height plus padding).
constexpr std::int64_t kMaxRecordBytes = std::int64_t{1} << 31;

// Gives back one CMmf::UnMap for each counted Map. In mode 1 Pixels is the mapped address, so it
// is cleared as soon as the mappings are gone.
void DropLocks(ImageRecord* r) {
  while (r->LockCount > 0) {
    CMmf::UnMap(r->BlockId);
    --r->LockCount;
  }
  if (r->StorageMode == 1) r->Pixels = nullptr;
}

// Mode 2 memory is left alone, pointer included. The block id is tested before the mode, so a
// record that carries a block id frees the block and not the heap pointer.
void FreePixels(ImageRecord* r) {
  if (r->StorageMode == 2) return;
  if (IsBlockStorageId(r->BlockId)) {
    CMmf::MemFree(r->BlockId);
  } else if (r->StorageMode == 0) {
    std::free(r->Pixels);
  }
  r->Pixels = nullptr;
}

// A window of a record's pixels: the heap pixels directly, block storage
// through windows placed at multiples of the window size.
class CPixelWindow {
 public:
  explicit CPixelWindow(const ImageRecord* r) : R(r) {
    Total = ImageRecordPixelBytes(r);
    Window = CMmf::GetBlockSize(16777216);
  }
  ~CPixelWindow() { Close(); }
  // Address of byte `at` and the bytes reachable from it in this window.
  std::uint8_t* At(std::uint64_t at, std::uint64_t& available) {
    // Outside block storage one window covers the whole picture, so the rest of the pixels is
    // reachable from any offset.
    if (R->StorageMode != 1 || !IsBlockStorageId(R->BlockId)) {
      available = Total - at;
      return R->Pixels ? R->Pixels + at : nullptr;
    }
    // The mapped window is kept while offsets stay inside it, so a walk through neighbouring rows
    // maps anew only when it crosses a boundary.
    if (!Base || at < Start || at >= Start + Size) {
      Close();
      // Rounds down to a window boundary and cuts the last window at the end of the pixels. With
      // Window 100, Total 230 and at 210, Start is 200, Size is 30 and 20 bytes are available.
      Start = at / Window * Window;
      Size = std::min<std::uint64_t>(Window, Total - Start);
      Base = static_cast<std::uint8_t*>(CMmf::MapWindow(R->BlockId, Start, Size));
      if (!Base) return nullptr;
    }
    available = Start + Size - at;
    return Base + (at - Start);
  }

 private:
  void Close() {
    if (Base) CMmf::UnMapWindow(R->BlockId, Base, Size);
    Base = nullptr;
  }
  const ImageRecord* R;
  std::uint64_t Total = 0, Window = 0, Start = 0, Size = 0;
  std::uint8_t* Base = nullptr;
};

}  // namespace

// An unknown kind gives 0 instead of an index past the table.
std::int32_t PixelKindBytes(std::int32_t kind) { return kind >= 0 && kind <= 14 ? kPixelKindBytes[kind] : 0; }
bool PixelKindHasAlpha(std::int32_t kind) { return kind == 0 || kind == 8 || kind == 14; }

// An unlocked mode 1 record has no pixel address, so its block id counts as proof of pixels.
bool ImageRecordIsValid(const ImageRecord* r) {
  return r && (r->Pixels != nullptr || (r->StorageMode == 1 && IsBlockStorageId(r->BlockId)));
}

// Stride times height, without the few padding bytes that ImageRecordCreate adds. The factors are
// widened first so the product cannot overflow 32 bits.
std::uint64_t ImageRecordPixelBytes(const ImageRecord* r) {
  if (!r || r->Stride <= 0 || r->Height <= 0) return 0;
  return static_cast<std::uint64_t>(r->Stride) * static_cast<std::uint64_t>(r->Height);
}

Result ImageRecordCreate(ImageRecord* r, std::int32_t width, std::int32_t height, std::int32_t kind,
                         const ImageFillColor& fill) {
  if (!r || kind < 0 || kind > 14) return QV_E_INVALID_ARG;
  // A request for the same shape keeps the memory and only clears it. For a mode 2 record this is
  // the one way to succeed, since its memory can't be replaced.
  if (ImageRecordIsValid(r) && width == r->Width && height == r->Height && kind == r->PixelKind) {
    const std::uint64_t bytes = ImageRecordPixelBytes(r);
    if (bytes == 0) return QV_E_INVALID_ARG;
    QV_TRY(ImageRecordLock(r));
    if (r->Pixels) std::memset(r->Pixels, 0, bytes);
    if (r->StorageMode == 1) ImageRecordUnlock(r);
    return QV_OK;
  }
  if (r->StorageMode == 2) return QV_E_INVALID_ARG;
  if (width <= 0 || height <= 0) return QV_E_INVALID_ARG;
  const std::int64_t bpp = kPixelKindBytes[kind];
  std::int64_t stride = width * bpp;
  // Rounds a row up to four bytes: five pixels of three bytes take 15, which becomes 16.
  if (r->RowAlignment) stride = (stride + 3) & ~std::int64_t{3};
  // Dividing the limit by the height tests the product without computing it. The stride must also
  // fit the 32-bit field of the record.
  if (stride > INT32_MAX || stride > kMaxRecordBytes / height) return QV_E_INVALID_ARG;
  std::int64_t size = stride * height;
  // Rounds the last pixel up to a multiple of four bytes, so a four-byte read that starts on it
  // stays inside the block. Three-byte pixels get one extra byte, one-byte pixels three.
  if (bpp % 4) size += 4 - bpp % 4;
  if (size <= 0 || size > kMaxRecordBytes) return QV_E_INVALID_ARG;
  // The old picture is given up only after all the size checks, so a rejected request leaves the
  // record untouched. Unmapping comes before freeing because it needs the block to exist.
  DropLocks(r);
  FreePixels(r);
  r->Width = width;
  r->Height = height;
  r->PixelKind = kind;
  r->BytesPerPixel = static_cast<std::int32_t>(bpp);
  r->Stride = static_cast<std::int32_t>(stride);
  if (r->StorageMode == 1) {
    std::uint32_t id = 0;
    if (!CMmf::MemAlloc(static_cast<std::uint64_t>(size), id)) return QV_E_OUT_OF_MEMORY;
    r->BlockId = id;
    if (ImageRecordLock(r) < 0) return QV_E_OUT_OF_MEMORY;
  } else {
    r->BlockId = 0;
    r->Pixels = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(size)));
    if (!r->Pixels) return QV_E_OUT_OF_MEMORY;
  }
  std::memset(r->Pixels, 0, static_cast<std::size_t>(size));
  if (fill.R != 0 || fill.G != 0 || fill.B != 0 || fill.A != 0) {
    std::uint8_t px[16] = {};
    // Cuts off the fraction, so 0.5 becomes 127. Components must lie in 0 to 1, because a float
    // outside the byte range has no defined conversion.
    auto b = [](float v) { return static_cast<std::uint8_t>(v * 255.f); };
    switch (kind) {
      case 0: px[0] = b(fill.B); px[1] = b(fill.G); px[2] = b(fill.R); px[3] = b(fill.A); break;
      case 1: px[0] = b(fill.B); px[1] = b(fill.G); px[2] = b(fill.R); break;
      // The single-channel kinds 5 and 13 take their value from the A component and ignore the
      // colour.
      case 5: px[0] = b(fill.A); break;
      case 6: std::memcpy(px, &fill.R, 4); std::memcpy(px + 4, &fill.G, 4); std::memcpy(px + 8, &fill.B, 4); break;
      case 13: std::memcpy(px, &fill.A, 4); break;
      case 14:
        std::memcpy(px, &fill.R, 4); std::memcpy(px + 4, &fill.G, 4);
        std::memcpy(px + 8, &fill.B, 4); std::memcpy(px + 12, &fill.A, 4);
        break;
      default: break;
    }
    // ImageRecordFill takes a nested lock of its own. In mode 1 the count goes to two and back to
    // one, so Pixels stays set until the unlock below.
    ImageRecordFill(r, px);
  }
  if (r->StorageMode == 1) ImageRecordUnlock(r);
  return QV_OK;
}

// Locks nest, and each success needs its own unlock. Outside mode 1 nothing is counted and
// QV_NOTHING comes back, so callers test for a negative result and not for QV_OK.
Result ImageRecordLock(ImageRecord* r) {
  if (!r) return QV_E_INVALID_ARG;
  if (r->StorageMode != 1) return QV_NOTHING;
  void* p = CMmf::Map(r->BlockId);
  if (!p) return QV_E_OUT_OF_MEMORY;
  ++r->LockCount;
  r->Pixels = static_cast<std::uint8_t*>(p);
  return QV_OK;
}

// Pixels stays usable until the last nested unlock. A surplus call finds a count of zero and does
// nothing, which lets error paths unlock a record whose lock failed.
Result ImageRecordUnlock(ImageRecord* r) {
  if (!r || r->LockCount <= 0) return QV_NOTHING;
  if (--r->LockCount == 0) r->Pixels = nullptr;
  CMmf::UnMap(r->BlockId);
  return QV_OK;
}

Result ImageRecordUnlockAll(ImageRecord* r) {
  if (!r) return QV_E_INVALID_ARG;
  DropLocks(r);
  return QV_OK;
}

Result ImageRecordRelease(ImageRecord* r) {
  if (!r) return QV_E_INVALID_ARG;
  DropLocks(r);
  r->Width = r->Height = r->BytesPerPixel = r->PixelKind = 0;
  FreePixels(r);
  // FreePixels returns early for mode 2 and keeps the pointer, so it is dropped here for that
  // case.
  r->Pixels = nullptr;
  r->Stride = 0;
  return QV_OK;
}

Result ImageRecordCopy(ImageRecord* d, const ImageRecord* s) {
  if (!d || d == s) return QV_NOTHING;
  if (!ImageRecordIsValid(s)) return QV_E_INVALID_ARG;
  // Memory of a mode 2 destination can't be reallocated, so the copy goes ahead only when size and
  // kind already match.
  if (d->StorageMode == 2) {
    if (d->Width != s->Width || d->Height != s->Height || d->PixelKind != s->PixelKind) return QV_E_FAIL;
  } else {
    // A copy of a mode 2 source gets heap memory of its own, so it does not depend on the lifetime
    // of the source's pixels.
    const std::int16_t mode = s->StorageMode == 2 ? 0 : s->StorageMode;
    if (d->StorageMode != mode) {
      ImageRecordRelease(d);
      // ImageRecordRelease leaves the id in place, and FreePixels goes by the id. Without this
      // reset the Create below would free the old block again.
      d->BlockId = 0;
      d->StorageMode = mode;
    }
    QV_TRY(ImageRecordCreate(d, s->Width, s->Height, s->PixelKind));
  }
  // Only the real pixel bytes of a row are copied, since the two strides may differ.
  const std::uint64_t row = static_cast<std::uint64_t>(s->Width) * s->BytesPerPixel;
  CPixelWindow from(s), to(d);
  for (std::int32_t y = 0; y < s->Height; ++y) {
    std::uint64_t sa = static_cast<std::uint64_t>(y) * s->Stride, da = static_cast<std::uint64_t>(y) * d->Stride;
    std::uint64_t left = row;
    while (left > 0) {
      std::uint64_t sAvail = 0, dAvail = 0;
      std::uint8_t* sp = from.At(sa, sAvail);
      std::uint8_t* dp = to.At(da, dAvail);
      if (!sp || !dp) return QV_E_OUT_OF_MEMORY;
      // A piece ends at the row end or at the nearer window edge. With 100 bytes left, 60
      // reachable in the source and 80 in the destination, the pieces are 60, 20 and 20.
      const std::uint64_t n = std::min({left, sAvail, dAvail});
      std::memcpy(dp, sp, static_cast<std::size_t>(n));
      sa += n;
      da += n;
      left -= n;
    }
  }
  d->ResolutionX = s->ResolutionX;
  d->ResolutionY = s->ResolutionY;
  return QV_OK;
}

Result ImageRecordConvert(ImageRecord* s, std::int32_t kind, ImageRecord* d) {
  if (!ImageRecordIsValid(s) || kind < 0 || kind > 14) return QV_E_INVALID_ARG;
  ImageRecord work{};
  ImageRecord* src = s;
  // Converting in place needs a working copy, because creating the destination discards or clears
  // the very pixels to be read.
  if (!d || d == s) {
    if (s->PixelKind == kind) return QV_NOTHING;
    work.StorageMode = s->StorageMode == 2 ? 0 : s->StorageMode;
    const Result rc = ImageRecordCopy(&work, s);
    if (rc < 0) {
      ImageRecordRelease(&work);
      return rc;
    }
    src = &work;
    d = s;
  } else if (s->PixelKind == kind) {
    return ImageRecordCopy(d, s);
  }
  Result rc = ImageRecordCreate(d, src->Width, src->Height, kind);
  if (rc >= 0) {
    d->ResolutionX = src->ResolutionX;
    d->ResolutionY = src->ResolutionY;
    if (pixel::ConversionSupported(src->PixelKind, kind)) rc = pixel::ConvertRecord(src, d);
  }
  ImageRecordRelease(&work);
  return rc;
}

Result ImageRecordScale(ImageRecord* s, std::int32_t width, std::int32_t height, ImageRecord* d) {
  if (!ImageRecordIsValid(s) || width <= 0 || height <= 0) return QV_E_INVALID_ARG;
  ImageRecord work{};
  ImageRecord* src = s;
  CScopeRelease release{&work};
  // As in ImageRecordConvert, scaling in place reads from a copy while the caller's record is
  // rebuilt as the destination.
  if (!d || d == s) {
    work.StorageMode = s->StorageMode == 2 ? 0 : s->StorageMode;
    QV_TRY(ImageRecordCopy(&work, s));
    src = &work;
    d = s;
  }
  if (src->Width == width && src->Height == height) return d == src ? QV_OK : ImageRecordCopy(d, src);
  const std::int32_t kind = src->PixelKind;
  // These kinds are resampled in their own sample format. The others, kind 13 for example, go
  // through kind 1 below and are therefore filtered at eight bits a channel.
  const bool direct = kind == 0 || kind == 1 || (kind >= 6 && kind <= 12) || kind == 14;
  if (direct) {
    QV_TRY(ImageRecordCreate(d, width, height, kind));
    if (ImageRecordLock(src) < 0) return QV_E_OUT_OF_MEMORY;
    if (ImageRecordLock(d) < 0) {
      ImageRecordUnlock(src);
      return QV_E_OUT_OF_MEMORY;
    }
    // Kinds 10 and 11 are one 16-bit channel.
    const int ok = ResampleImageStrided(src->Width, src->Height, src->BytesPerPixel, src->Pixels, src->Stride, width,
                                        height, d->Pixels, d->Stride, kind == 10 || kind == 11);
    ImageRecordUnlock(src);
    ImageRecordUnlock(d);
    return ok ? QV_OK : QV_E_FAIL;
  }
  // Reserves the destination before the resampling. The final ImageRecordConvert asks for the same
  // shape and so reuses this memory.
  QV_TRY(ImageRecordCreate(d, width, height, kind));
  ImageRecord from{}, to{};
  CScopeRelease r1{&from}, r2{&to};
  // The scratch records are read without a lock, so they must not be in mode 1. As the kind is not
  // 1 here, ImageRecordConvert doesn't hand over to ImageRecordCopy, which would pass on the
  // storage mode of the source.
  QV_TRY(ImageRecordConvert(src, 1, &from));
  QV_TRY(ImageRecordCreate(&to, width, height, 1));
  const int ok = ResampleImageStrided(from.Width, from.Height, 3, from.Pixels, from.Stride, width, height, to.Pixels,
                                      to.Stride);
  if (!ok) return QV_E_FAIL;
  return ImageRecordConvert(&to, kind, d);
}

Result ImageRecordDrawRegion(ImageRecord* d, std::int32_t x, std::int32_t y, ImageRecord* s, std::int32_t sx,
                             std::int32_t sy, std::int32_t w, std::int32_t h, std::uint8_t opacity) {
  if (!d || !s) return QV_E_INVALID_ARG;
  const std::int32_t dk = d->PixelKind, sk = s->PixelKind;
  // pixel::DrawRect treats whatever is not kind 0 or 1 as three 16-bit channels, so a pair added
  // here needs a branch there too.
  const bool supported = (dk == 0 && (sk == 0 || sk == 1)) || (dk == 1 && (sk == 0 || sk == 1)) ||
                         (dk == 7 && sk == 7) || (dk == 9 && sk == 9);
  if (!supported) return QV_E_FAIL;
  return pixel::DrawRect(d, x, y, s, sx, sy, w, h, opacity);
}

// Writes the first three bytes of each pixel to one kind 1 picture and repeats the fourth byte
// over all three channels of another. The three records must be distinct, since both outputs are
// created before the source is read.
Result ImageRecordSplitColorAndAlpha(ImageRecord* s, ImageRecord* colour, ImageRecord* alpha) {
  if (!colour || !alpha || !s) return QV_E_INVALID_ARG;
  if (s->PixelKind != 0) return QV_E_NOT_SUPPORTED;
  QV_TRY(ImageRecordCreate(colour, s->Width, s->Height, 1));
  QV_TRY(ImageRecordCreate(alpha, s->Width, s->Height, 1));
  if (ImageRecordLock(s) < 0) return QV_E_OUT_OF_MEMORY;
  if (ImageRecordLock(colour) < 0 || ImageRecordLock(alpha) < 0) {
    ImageRecordUnlock(s);
    ImageRecordUnlock(colour);
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::int32_t yy = 0; yy < s->Height; ++yy) {
    const std::uint8_t* sp = s->Pixels + static_cast<std::size_t>(yy) * s->Stride;
    std::uint8_t* cp = colour->Pixels + static_cast<std::size_t>(yy) * colour->Stride;
    std::uint8_t* ap = alpha->Pixels + static_cast<std::size_t>(yy) * alpha->Stride;
    for (std::int32_t xx = 0; xx < s->Width; ++xx, sp += 4, cp += 3, ap += 3) {
      cp[0] = sp[0];
      cp[1] = sp[1];
      cp[2] = sp[2];
      ap[0] = ap[1] = ap[2] = sp[3];
    }
  }
  ImageRecordUnlock(s);
  ImageRecordUnlock(colour);
  ImageRecordUnlock(alpha);
  return QV_OK;
}

// The block starts with width, height and kind as 32-bit integers, followed by runs. A run header
// with the top bit clear is a count of literal bytes that follow; with the top bit set, its low 31
// bits are a count of bytes to skip.
Result DecodeRunImage(ImageRecord* r, const std::uint8_t* block, std::uint64_t length) {
  if (!r || !block || length < 12) return QV_E_INVALID_ARG;
  std::int32_t head[3];
  std::memcpy(head, block, 12);
  ImageRecordRelease(r);
  *r = ImageRecord{};
  QV_TRY(ImageRecordCreate(r, head[0], head[1], head[2]));
  const std::uint64_t total = static_cast<std::uint64_t>(r->Width) * r->BytesPerPixel * r->Height;
  // Runs may cross row ends and know nothing of stride, so they are unpacked into a tightly packed
  // buffer first.
  std::vector<std::uint8_t> flat(static_cast<std::size_t>(total), 0);
  std::uint64_t at = 12, pos = 0;
  while (at + 4 <= length) {
    std::int32_t header;
    std::memcpy(&header, block + at, 4);
    at += 4;
    if (header < 0) {
      // Skipped bytes keep the zero they started with: header 0x80000010 leaves 16 of them.
      // Skipping past the end touches no memory, and the next literal run then fails the bounds
      // check.
      pos += static_cast<std::uint32_t>(header) & 0x7FFFFFFFu;
      continue;
    }
    const std::uint64_t n = static_cast<std::uint64_t>(header);
    // A literal run that overruns the picture or the input turns the whole picture to 0xFF,
    // including the parts already decoded.
    if (pos + n > total || at + n > length) {
      std::fill(flat.begin(), flat.end(), 0xFF);
      break;
    }
    std::memcpy(flat.data() + pos, block + at, static_cast<std::size_t>(n));
    pos += n;
    at += n;
  }
  const std::uint64_t row = static_cast<std::uint64_t>(r->Width) * r->BytesPerPixel;
  for (std::int32_t y = 0; y < r->Height; ++y)
    std::memcpy(r->Pixels + static_cast<std::size_t>(y) * r->Stride, flat.data() + y * row, row);
  return QV_OK;
}

// Builds, on first use, a 128 by 128 kind 0 picture in the form DecodeRunImage reads: the 12-byte
// head, then one literal run of 65536 bytes, 65552 in all. The buffer is static, so callers must
// not free the pointer.
const std::uint8_t* PlaceholderRunBlock(std::uint64_t& length) {
  static const std::vector<std::uint8_t> block = [] {
    constexpr std::int32_t n = 128;
    std::vector<std::uint8_t> b(12 + 4 + n * n * 4);
    const std::int32_t head[4] = {n, n, 0, n * n * 4};
    std::memcpy(b.data(), head, 16);
    std::uint8_t* px = b.data() + 16;
    for (std::int32_t y = 0; y < n; ++y)
      for (std::int32_t x = 0; x < n; ++x) {
        // A four-pixel frame and both diagonals are opaque red, the rest opaque white, with bytes
        // in blue, green, red, alpha order.
        const bool frame = x < 4 || y < 4 || x >= n - 4 || y >= n - 4;
        const bool cross = std::abs(x - y) < 3 || std::abs(x + y - (n - 1)) < 3;
        std::uint8_t* p = px + (y * n + x) * 4;
        const bool red = frame || cross;
        p[0] = red ? 0 : 255;
        p[1] = red ? 0 : 255;
        p[2] = 255;
        p[3] = 255;
      }
    return b;
  }();
  length = block.size();
  return block.data();
}

// Returns the quotient scaled by 65536; 3 / 2 gives 98304. A zero divisor gives 0. Magnitudes are
// taken in unsigned arithmetic because negating the smallest int32 would overflow.
std::int32_t FixedDivide(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  std::uint32_t ua = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  const std::uint32_t ub = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
  const std::uint32_t whole = ua / ub;
  std::uint32_t rem = ua - whole * ub;
  std::uint32_t frac = 0;
  for (int bit = 15, shift = 1; bit >= 0; --bit, ++shift) {
    const std::uint32_t part = ub >> shift;
    if (rem >= part && part != 0) {
      frac |= 1u << bit;
      const bool done = rem == part;
      rem -= part;
      if (done) break;
    }
  }
  const std::uint32_t result = whole * 65536u + frac;
  const bool negative = (a < 0) != (b < 0);
  return static_cast<std::int32_t>(negative ? 0u - result : result);
}

// The inputs come in blue, green, red order. Hue is scaled to 0 to 1, and greys return early with
// hue and saturation 0, which keeps the divisions by the spread away from zero.
void RgbToHsl(float c0, float c1, float c2, float& hue, float& lightness, float& saturation, bool clamp) {
  auto cl = [](float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); };
  float b = c0, g = c1, r = c2;
  if (clamp) {
    b = cl(b);
    g = cl(g);
    r = cl(r);
  }
  hue = saturation = 0;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  lightness = (mx + mn) / 2;
  const float d = mx - mn;
  if (d == 0) return;
  saturation = lightness <= 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
  float h;
  if (r == mx)
    h = g == mn ? 5 + (mx - b) / d : 1 - (mx - g) / d;
  else if (g == mx)
    h = b == mn ? 1 + (mx - r) / d : 3 - (mx - b) / d;
  else
    h = r == mn ? 3 + (mx - g) / d : 5 - (mx - r) / d;
  // Pure red reaches h = 5 + 1 = 6 and thus hue 1, not 0; pure green gives 2 / 6 and pure blue 4 /
  // 6.
  hue = h / 6;
}

void HslToRgb(float hue, float lightness, float saturation, float& c0, float& c1, float& c2, bool clamp) {
  auto cl = [](float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); };
  if (clamp) {
    hue = cl(hue);
    lightness = cl(lightness);
    saturation = cl(saturation);
  }
  const float q = lightness <= 0.5f ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
  float r, g, b;
  if (saturation == 0) {
    r = g = b = lightness;
  } else {
    const float p = 2 * lightness - q;
    const float h6 = hue * 6;
    // Hue 1 yields sextant 6 with f = 0 and lands in the default branch, the same red as hue 0.
    // That matches what RgbToHsl returns for pure red.
    const int sextant = static_cast<int>(h6);
    const float f = h6 - sextant;
    switch (sextant) {
      case 1: r = q - (q - p) * f; g = q; b = p; break;
      case 2: r = p; g = q; b = p + (q - p) * f; break;
      case 3: r = p; g = q - (q - p) * f; b = q; break;
      case 4: r = p + (q - p) * f; g = p; b = q; break;
      case 5: r = q; g = p; b = q - (q - p) * f; break;
      default: r = q; g = p + (q - p) * f; b = p; break;
    }
  }
  c0 = b;
  c1 = g;
  c2 = r;
}

// Expects the extension without its dot, in either letter case. Non-ASCII, overlong and unknown
// text gives 0, which ImageFileKindExtension turns into an empty string.
std::uint32_t ImageFileKindFromExtension(WStringView ext) {
  if (ext.size() > 255) return 0;
  std::string e;
  for (char16_t c : ext) {
    if (c > 0x7F) return 0;
    e += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  static const struct {
    const char* Ext;
    std::uint32_t Kind;
  } table[] = {{"bmp", 1}, {"dib", 1}, {"jpg", 2}, {"jpeg", 2}, {"jpe", 2}, {"png", 3}, {"tga", 4},
               {"gif", 5}, {"tif", 6}, {"tiff", 6}, {"hdr", 7}, {"exr", 8}, {"qvpreviewimage", 3}, {"dds", 9}};
  for (const auto& t : table)
    if (e == t.Ext) return t.Kind;
  return 0;
}

// The order of the names must follow the kind numbers of the table above, as kind 1 is entry 0.
WString ImageFileKindExtension(std::uint32_t kind) {
  static const char16_t* const names[] = {u"bmp", u"jpg", u"png", u"tga", u"gif", u"tif", u"hdr", u"exr", u"dds"};
  if (kind < 1 || kind > 9) return {};
  return names[kind - 1];
}

}  // namespace QV
