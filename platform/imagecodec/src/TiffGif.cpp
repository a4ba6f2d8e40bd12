// TIFF through libtiff and GIF through giflib, both over memory.
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "Codec.h"

namespace QV::codec {
namespace {

// A cursor over a byte buffer that the libtiff and giflib callbacks below receive as their user
// data. A non-null Out selects writing and then gives the length itself; otherwise In and Size
// describe borrowed input bytes. At is the one position that reads, writes and seeks share. It
// lives on the stack of the function that opens the codec handle, so the handle must be closed
// before that function returns.
struct MemoryFile {
  Bytes* Out = nullptr;           // writing
  const std::uint8_t* In = nullptr;  // reading
  std::size_t Size = 0;
  std::size_t At = 0;
};

// Serves both directions, because libtiff may read back parts of a file it is still writing. A
// request that crosses the end gives the bytes that remain, and one at or past the end gives 0.
tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  const std::size_t size = m->Out ? m->Out->size() : m->Size;
  const std::uint8_t* data = m->Out ? m->Out->data() : m->In;
  if (n < 0 || m->At >= size) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), size - m->At);
  std::memcpy(buf, data + m->At, k);
  m->At += k;
  return static_cast<tsize_t>(k);
}

// Writes at the cursor, not at the end, so libtiff can go back and patch offsets already written.
// The vector grows only when needed: with 10 bytes held, 4 bytes written at position 8 make it 12
// long and replace the last two.
tsize_t TiffWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (!m->Out || n < 0) return -1;
  const std::size_t end = m->At + static_cast<std::size_t>(n);
  if (m->Out->size() < end) m->Out->resize(end);
  std::memcpy(m->Out->data() + m->At, buf, static_cast<std::size_t>(n));
  m->At = end;
  return n;
}

toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  const std::size_t size = m->Out ? m->Out->size() : m->Size;
  std::uint64_t base = whence == SEEK_CUR ? m->At : (whence == SEEK_END ? size : 0);
  // off is unsigned, so a backward seek arrives as a huge number and the sum wraps: position 100
  // with an offset of -4 gives 96. A target before the start wraps to a value above the limit
  // below and is refused.
  const std::uint64_t to = base + off;
  if (to > (1ull << 40)) return static_cast<toff_t>(-1);
  // While writing, a seek past the end fills the gap with zero bytes. While reading, the cursor
  // just moves there and the next read returns 0.
  if (m->Out && to > m->Out->size()) m->Out->resize(static_cast<std::size_t>(to));
  m->At = static_cast<std::size_t>(to);
  return to;
}

// The caller owns both the MemoryFile and its buffer, so there is nothing to release here.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) {
  auto* m = static_cast<MemoryFile*>(h);
  return m->Out ? m->Out->size() : m->Size;
}
// Returning 0 tells libtiff that the file cannot be mapped, which leaves TiffRead as the way to
// the bytes.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// The handlers are global to libtiff, so this affects its other users in the process too. Failures
// are then seen through return values alone.
void Silence() {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

}  // namespace

// Takes one of two routes: plain 8-bit RGB or RGBA rows are copied with red and blue swapped, and
// other layouts go through libtiff's own RGBA conversion. Both leave tightly packed rows, top row
// first in reading order, in out. tif has to be closed on each return after the open succeeds.
int DecodeTiff(const std::uint8_t* data, std::size_t size, Raster& out) {
  Silence();
  MemoryFile m;
  m.In = data;
  m.Size = size;
  // The m in the mode turns off memory mapping, in line with TiffMap.
  TIFF* tif = TIFFClientOpen("memory", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (!tif) return kBadData;
  std::uint32_t w = 0, h = 0;
  std::uint16_t samples = 0, extra = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  // The dimensions come from the file, so they are checked before anything is allocated from them.
  if (!ShapeAllowed(w, h, 4)) {
    TIFFClose(tif);
    return kBadData;
  }
  std::uint16_t bits = 0, planar = 0, photometric = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // 8-bit contiguous RGB and RGBA scanlines are read as they are stored
  // (the RGBA interface would premultiply unassociated alpha).
  if (bits == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4) &&
      !TIFFIsTiled(tif) && TIFFScanlineSize(tif) == static_cast<tmsize_t>(w) * samples) {
    const int rc = out.Allocate(w, h, samples == 4 ? kPixelBGRA8 : kPixelBGR8);
    if (rc != kOk) {
      TIFFClose(tif);
      return rc;
    }
    // The scanline size test above makes this exactly the number of bytes TIFFReadScanline stores,
    // so the read cannot run past the row.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * samples);
    for (std::uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
        TIFFClose(tif);
        return kBadData;
      }
      std::uint8_t* d = out.Pixels.data() + static_cast<std::size_t>(y) * w * samples;
      for (std::uint32_t x = 0; x < w; ++x) {
        // The file has R, G, B order and the raster B, G, R: stored 10, 20, 30 becomes 30, 20, 10.
        // A fourth sample keeps its place.
        d[x * samples] = row[x * samples + 2];
        d[x * samples + 1] = row[x * samples + 1];
        d[x * samples + 2] = row[x * samples];
        if (samples == 4) d[x * samples + 3] = row[x * samples + 3];
      }
    }
    TIFFClose(tif);
    return kOk;
  }
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
  // libtiff's default raster starts at the bottom row; asking for top-left gives the row order the
  // copy below relies on. The last argument, 0, lets decoding go on past damaged data instead of
  // stopping at the first error.
  const int ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
  // rgba and extra are held locally, so the handle can go before the result is examined.
  TIFFClose(tif);
  if (!ok) return kBadData;
  const bool alpha = extra > 0;
  const int rc = out.Allocate(w, h, alpha ? kPixelBGRA8 : kPixelBGR8);
  if (rc != kOk) return rc;
  const int bpp = out.Bpp();
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const std::uint32_t p = rgba[i];
    std::uint8_t* d = out.Pixels.data() + i * bpp;
    d[0] = static_cast<std::uint8_t>(TIFFGetB(p));
    d[1] = static_cast<std::uint8_t>(TIFFGetG(p));
    d[2] = static_cast<std::uint8_t>(TIFFGetR(p));
    if (alpha) d[3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  return kOk;
}

// Writes one LZW strip holding the whole picture. The source has four bytes per pixel whether or
// not HasAlpha is set; without it the fourth byte is left out. out is cleared first and may hold
// partial output when kFail is returned.
int EncodeTiff(const Rgba8& in, Bytes& out) {
  Silence();
  out.clear();
  MemoryFile m;
  m.Out = &out;
  TIFF* tif = TIFFClientOpen("memory", "w", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (!tif) return kFail;
  const std::uint16_t ch = in.HasAlpha ? 4 : 3;
  // These tags fix the row layout, so they must be set before the first scanline is written.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(in.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(in.Height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, ch);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(in.Height));
  if (in.HasAlpha) {
    // Marks the fourth sample as alpha that is not multiplied into the colours, which fits the
    // sample values being copied unchanged.
    const std::uint16_t type = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(in.Width) * ch);
  bool ok = true;
  for (std::int32_t y = 0; y < in.Height && ok; ++y) {
    const std::uint8_t* s = in.Pixels.data() + static_cast<std::size_t>(y) * in.Width * 4;
    for (std::int32_t x = 0; x < in.Width; ++x)
      for (int c = 0; c < ch; ++c) row[x * ch + c] = s[x * 4 + c];
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
  }
  // Closing still writes pending data and the directory through m, so m and out must be alive
  // here. It also runs after a failed scanline, to free the handle.
  TIFFClose(tif);
  return ok ? kOk : kFail;
}

namespace {

// The giflib counterpart of TiffRead, for input only. A count below n tells giflib that the data
// has ended.
int GifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* m = static_cast<MemoryFile*>(gif->UserData);
  if (n <= 0 || m->At >= m->Size) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->Size - m->At);
  std::memcpy(buf, m->In + m->At, k);
  m->At += k;
  return static_cast<int>(k);
}

// Appends and ignores At, since giflib writes its output strictly from front to back. Out must be
// set.
int GifWrite(GifFileType* gif, const GifByteType* buf, int n) {
  auto* m = static_cast<MemoryFile*>(gif->UserData);
  m->Out->insert(m->Out->end(), buf, buf + n);
  return n;
}

}  // namespace

// The first frame, composed onto the logical screen; transparent pixels
// have alpha 0.
int DecodeGif(const std::uint8_t* data, std::size_t size, Raster& out) {
  MemoryFile m;
  m.In = data;
  m.Size = size;
  int error = 0;
  GifFileType* gif = DGifOpen(&m, GifRead, &error);
  if (!gif) return kBadData;
  if (!ShapeAllowed(gif->SWidth, gif->SHeight, 4)) {
    DGifCloseFile(gif, &error);
    return kBadData;
  }
  // Records up to the first image only: later frames are not shown, and
  // reading them all would hold every frame's pixels at once.
  auto fail = [&](int rc) {
    // gif owns the colour maps and the image description, so nothing may use them after this call.
    DGifCloseFile(gif, &error);
    return rc;
  };
  // Palette indices are 0 to 255, so -1 matches no pixel.
  int transparent = -1;
  bool haveControl = false;
  std::vector<GifPixelType> bits;
  for (bool haveImage = false; !haveImage;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return fail(kBadData);
    if (type == IMAGE_DESC_RECORD_TYPE) {
      // Fills gif->Image and reads the local colour map, if there is one; it has to come before
      // the pixel lines.
      if (DGifGetImageDesc(gif) != GIF_OK) return fail(kBadData);
      const GifImageDesc& d = gif->Image;
      if (!ShapeAllowed(d.Width, d.Height, 1)) return fail(kBadData);
      const std::size_t w = static_cast<std::size_t>(d.Width);
      bits.assign(w * static_cast<std::size_t>(d.Height), 0);
      // Interlaced rows come in four passes.
      const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      // The rows of one image are a single compressed stream, so they must be read in file order
      // and placed by y. For 10 interlaced rows the passes fill 0 and 8, then 4, then 2 and 6,
      // then 1, 3, 5, 7 and 9.
      const int passes = d.Interlace ? 4 : 1;
      for (int pass = 0; pass < passes; ++pass)
        for (int y = d.Interlace ? starts[pass] : 0; y < d.Height; y += d.Interlace ? steps[pass] : 1)
          if (DGifGetLine(gif, bits.data() + static_cast<std::size_t>(y) * w, d.Width) != GIF_OK)
            return fail(kBadData);
      haveImage = true;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return fail(kBadData);
      // The first graphic control block before the image gives its
      // transparent colour.
      GraphicsControlBlock gcb;
      // block[0] is the length of the sub-block and its data follows. It is decoded before the
      // loop below, because fetching the next sub-block replaces the buffer.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && !haveControl &&
          DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        transparent = gcb.TransparentColor;
        haveControl = true;
      }
      // The remaining sub-blocks must be consumed up to the terminator, where block becomes null;
      // otherwise the next record type would be read from the middle of the extension.
      while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return fail(kBadData);
    } else if (type == TERMINATE_RECORD_TYPE) {
      // The file ended before any image, so there is no picture to return.
      return fail(kBadData);
    }
  }
  // An image's own colour map takes precedence over the screen's.
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  // The raster has the size of the logical screen, not of the frame. An alpha channel is used only
  // when the control block names a transparent index.
  const int rc = out.Allocate(gif->SWidth, gif->SHeight, transparent >= 0 ? kPixelBGRA8 : kPixelBGR8);
  if (rc != kOk || !map) return fail(rc != kOk ? rc : kBadData);
  const int bpp = out.Bpp();
  const GifImageDesc& d = gif->Image;
  for (int y = 0; y < d.Height; ++y) {
    // The frame may reach beyond the screen, and the excess is clipped. With Top 5, a height of 10
    // and a screen of 12 rows, frame rows 0 to 6 land on 5 to 11 and the other three are skipped.
    const int sy = d.Top + y;
    if (sy < 0 || sy >= out.Height) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int sx = d.Left + x;
      if (sx < 0 || sx >= out.Width) continue;
      const int index = bits[static_cast<std::size_t>(y) * d.Width + x];
      // Transparent pixels and indices beyond the palette are not drawn; they keep what Allocate
      // put there.
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      std::uint8_t* p = out.Pixels.data() + (static_cast<std::size_t>(sy) * out.Width + sx) * bpp;
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
      if (bpp == 4) p[3] = 255;
    }
  }
  DGifCloseFile(gif, &error);
  return kOk;
}

// The frames as the file stores them: each frame's own rectangle, its
// graphic control block's disposal, delay and transparent colour, and the
// screen's background colour. Frames go to the sink one by one, so only one
// frame's pixels are held at a time.
int DecodeGifFrames(const std::uint8_t* data, std::size_t size, AnmImageFrameSink& sink) {
  MemoryFile m;
  m.In = data;
  m.Size = size;
  int error = 0;
  GifFileType* gif = DGifOpen(&m, GifRead, &error);
  if (!gif) return kBadData;
  // Closes the handle and passes the result through; each exit after a successful open uses it.
  auto finish = [&](int rc) {
    DGifCloseFile(gif, &error);
    return rc;
  };
  if (!ShapeAllowed(gif->SWidth, gif->SHeight, 4)) return finish(kBadData);
  // Blue, green, red, alpha. It stays all zero when there is no global colour map or the
  // background index lies outside it.
  std::uint8_t background[4] = {0, 0, 0, 0};
  if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
    background[0] = c.Blue;
    background[1] = c.Green;
    background[2] = c.Red;
    background[3] = 255;
  }
  // The values for a frame that has no control block of its own.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::vector<GifPixelType> bits;
  std::vector<std::uint8_t> pixels;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return finish(kBadData);
    // The trailer is the only successful end. A file without images therefore gives kOk with no
    // call to the sink, and frames already handed over are not taken back when a later record
    // fails.
    if (type == TERMINATE_RECORD_TYPE) return finish(kOk);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return finish(kBadData);
      // If several control blocks precede an image, the last one counts here, whereas DecodeGif
      // keeps the first.
      if (code == GRAPHICS_EXT_FUNC_CODE && block) DGifExtensionToGCB(block[0], block + 1, &gcb);
      while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return finish(kBadData);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return finish(kBadData);
    const GifImageDesc& d = gif->Image;
    // Checked with 4 bytes per pixel, because each frame is expanded to BGRA below.
    if (!ShapeAllowed(d.Width, d.Height, 4)) return finish(kBadData);
    const std::size_t w = static_cast<std::size_t>(d.Width), h = static_cast<std::size_t>(d.Height);
    bits.assign(w * h, 0);
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
      for (int y = d.Interlace ? starts[pass] : 0; y < d.Height; y += d.Interlace ? steps[pass] : 1)
        if (DGifGetLine(gif, bits.data() + static_cast<std::size_t>(y) * w, d.Width) != GIF_OK)
          return finish(kBadData);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return finish(kBadData);
    // Clearing the reused buffer gives skipped pixels colour 0 and alpha 0 instead of the previous
    // frame's content.
    pixels.assign(w * h * 4, 0);
    for (std::size_t i = 0; i < w * h; ++i) {
      const int index = bits[i];
      if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      pixels[i * 4 + 0] = c.Blue;
      pixels[i * 4 + 1] = c.Green;
      pixels[i * 4 + 2] = c.Red;
      pixels[i * 4 + 3] = 255;
    }
    ImageRecord record;
    record.Width = d.Width;
    record.Height = d.Height;
    record.BytesPerPixel = 4;
    record.PixelKind = kPixelBGRA8;
    // The record only points into pixels, which the next frame overwrites, so the sink must use or
    // copy the data during the call.
    record.Pixels = pixels.data();
    record.Stride = d.Width * 4;
    record.StorageMode = 2;
    // The position is passed unclipped and the delay in the file's unit, hundredths of a second. A
    // nonzero result stops decoding and goes back to the caller.
    const int rc = sink.AddFrame(sink.Context, gcb.DisposalMode, gcb.DelayTime, d.Left, d.Top, background, &record);
    if (rc != 0) return finish(rc);
    // A control block applies to one image only, so its values must not carry over to the next.
    gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
}

// Exact palette when the picture has at most 255 colours; otherwise a fixed
// 6 x 7 x 6 colour cube. Index 255 is transparent when alpha is in use.
int EncodeGif(const Rgba8& in, Bytes& out) {
  out.clear();
  const std::size_t n = static_cast<std::size_t>(in.Width) * in.Height;
  std::map<std::uint32_t, int> colours;
  bool exact = true;
  bool anyTransparent = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &in.Pixels[i * 4];
    if (in.HasAlpha && p[3] < 128) {
      anyTransparent = true;
      continue;
    }
    const std::uint32_t key = (p[0] << 16) | (p[1] << 8) | p[2];
    // emplace reports true only for a colour not seen before, so the 256th distinct colour ends
    // the exact palette. Entry 255 is kept out of it.
    if (colours.emplace(key, 0).second && colours.size() > 255) {
      exact = false;
      break;
    }
  }
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (!map) return kNoMemory;
  if (exact) {
    int k = 0;
    // The map is ordered by key, so palette entries run in ascending red, green, blue order, and
    // each colour's index is stored for the lookup below.
    for (auto& [key, index] : colours) {
      index = k;
      map->Colors[k] = GifColorType{static_cast<GifByteType>(key >> 16), static_cast<GifByteType>(key >> 8),
                                    static_cast<GifByteType>(key)};
      ++k;
    }
  } else {
    // Builds entries 0 to 251, with blue changing fastest, so k equals r * 42 + g * 6 + b. The
    // index formula further down depends on this order.
    for (int r = 0, k = 0; r < 6; ++r)
      for (int g = 0; g < 7; ++g)
        for (int b = 0; b < 6; ++b, ++k)
          map->Colors[k] = GifColorType{static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6),
                                        static_cast<GifByteType>(b * 51)};
  }
  std::vector<GifByteType> indices(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &in.Pixels[i * 4];
    if (in.HasAlpha && p[3] < 128) {
      indices[i] = 255;
    } else if (exact) {
      // An exact scan has seen every opaque pixel, so the key is present. The alpha test must stay
      // the same as in the first loop, or operator[] would insert a missing colour with index 0.
      indices[i] = static_cast<GifByteType>(colours[(p[0] << 16) | (p[1] << 8) | p[2]]);
    } else {
      // Rounds each channel to its nearest level. Red 200, green 100, blue 50 give levels 4, 2 and
      // 1, so the index is 168 + 12 + 1 = 181, whose entry is 204, 85, 51.
      indices[i] = static_cast<GifByteType>(((p[0] * 5 + 127) / 255) * 42 + ((p[1] * 6 + 127) / 255) * 6 +
                                            (p[2] * 5 + 127) / 255);
    }
  }
  MemoryFile m;
  m.Out = &out;
  int error = 0;
  GifFileType* gif = EGifOpen(&m, GifWrite, &error);
  if (!gif) {
    GifFreeMapObject(map);
    return kFail;
  }
  bool ok = EGifPutScreenDesc(gif, in.Width, in.Height, 8, 0, map) == GIF_OK;
  if (ok && anyTransparent) {
    // A control block applies to the image that follows it, so it goes between the screen and
    // image descriptors.
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 255;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
  }
  // No local colour map is given, so the image uses the screen's.
  ok = ok && EGifPutImageDesc(gif, 0, 0, in.Width, in.Height, false, nullptr) == GIF_OK;
  for (std::int32_t y = 0; y < in.Height && ok; ++y)
    ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * in.Width, in.Width) == GIF_OK;
  // Closing writes the trailer, so its failure counts as well. It is a statement of its own so
  // that it also runs, and frees gif, when ok is already false.
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  GifFreeMapObject(map);
  return ok && closed ? kOk : kFail;
}

}  // namespace QV::codec
