// OpenEXR through the RGBA interface of the OpenEXR library, over memory.
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfHeader.h>
#include <ImfChannelList.h>

#include <cstring>

#include "Codec.h"

namespace QV::codec {
namespace {

class MemoryIn : public Imf::IStream {
 public:
  MemoryIn(const std::uint8_t* data, std::size_t size) : Imf::IStream("memory"), Data(data), Size(size) {}
  bool read(char c[], int n) override {
    if (n < 0 || static_cast<std::size_t>(n) > Size - At) throw std::runtime_error("truncated");
    std::memcpy(c, Data + At, static_cast<std::size_t>(n));
    At += static_cast<std::size_t>(n);
    return At < Size;
  }
  uint64_t tellg() override { return At; }
  void seekg(uint64_t pos) override {
    if (pos > Size) throw std::runtime_error("seek");
    At = static_cast<std::size_t>(pos);
  }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
};

class MemoryOut : public Imf::OStream {
 public:
  explicit MemoryOut(Bytes& out) : Imf::OStream("memory"), Out(out) {}
  void write(const char c[], int n) override {
    const std::size_t end = At + static_cast<std::size_t>(n);
    if (Out.size() < end) Out.resize(end);
    std::memcpy(Out.data() + At, c, static_cast<std::size_t>(n));
    At = end;
  }
  uint64_t tellp() override { return At; }
  void seekp(uint64_t pos) override {
    if (Out.size() < pos) Out.resize(static_cast<std::size_t>(pos));
    At = static_cast<std::size_t>(pos);
  }

 private:
  Bytes& Out;
  std::size_t At = 0;
};

// Reads the first header and checks it before the library sets up for
// reading: it sizes its line, tile and compression buffers from the data
// window and tile size times the bytes of every channel, whatever the
// picture's bytes can hold, so a small header could make it allocate
// gigabytes. The limits are ours for the whole pixel of all channels.
bool ExrHeaderAllowed(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return false;
  int version = static_cast<int>(data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t(data[7]) << 24));
  if (version & 0x800) return false;  // deep data, not a picture
  MemoryIn in(data, size);
  in.seekg(8);
  Imf::Header header;
  header.readFrom(in, version);
  const Imath::Box2i dw = header.dataWindow();
  const std::int64_t w = static_cast<std::int64_t>(dw.max.x) - dw.min.x + 1;
  const std::int64_t h = static_cast<std::int64_t>(dw.max.y) - dw.min.y + 1;
  std::uint64_t channelBytes = 0;
  for (Imf::ChannelList::ConstIterator it = header.channels().begin(); it != header.channels().end(); ++it)
    channelBytes += it.channel().type == Imf::HALF ? 2 : 4;
  // Our frame buffer takes 8 bytes a pixel and the decoded picture 16.
  if (w <= 0 || h <= 0 || !ShapeAllowed(w, h, 24 + channelBytes)) return false;
  if (header.hasTileDescription()) {
    const Imf::TileDescription& t = header.tileDescription();
    if (!ShapeAllowed(t.xSize, t.ySize, 24 + channelBytes)) return false;
  }
  return true;
}

}  // namespace

int DecodeExr(const std::uint8_t* data, std::size_t size, Raster& out) {
  try {
    if (!ExrHeaderAllowed(data, size)) return kBadData;
    MemoryIn in(data, size);
    Imf::RgbaInputFile file(in);
    const Imath::Box2i dw = file.dataWindow();
    const std::int64_t w = static_cast<std::int64_t>(dw.max.x) - dw.min.x + 1;
    const std::int64_t h = static_cast<std::int64_t>(dw.max.y) - dw.min.y + 1;
    if (w <= 0 || h <= 0 || !ShapeAllowed(w, h, 16 + 8)) return kBadData;
    const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
    Imf::Array2D<Imf::Rgba> px(h, w);
    file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, w);
    file.readPixels(dw.min.y, dw.max.y);
    const int rc = out.Allocate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                alpha ? kPixelRGBAF : kPixelRGBF);
    if (rc != kOk) return rc;
    const int ch = alpha ? 4 : 3;
    float* d = reinterpret_cast<float*>(out.Pixels.data());
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) {
        const Imf::Rgba& p = px[y][x];
        float* q = d + (y * w + x) * ch;
        q[0] = p.r;
        q[1] = p.g;
        q[2] = p.b;
        if (alpha) q[3] = p.a;
      }
    return kOk;
  } catch (...) {
    return kBadData;
  }
}

int EncodeExr(const RgbaF& in, Bytes& out) {
  try {
    out.clear();
    MemoryOut stream(out);
    Imf::Header header(in.Width, in.Height);
    Imf::RgbaOutputFile file(stream, header, in.HasAlpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
    std::vector<Imf::Rgba> px(static_cast<std::size_t>(in.Width) * in.Height);
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = Imf::Rgba(in.Pixels[i * 4], in.Pixels[i * 4 + 1], in.Pixels[i * 4 + 2], in.Pixels[i * 4 + 3]);
    file.setFrameBuffer(px.data(), 1, in.Width);
    file.writePixels(in.Height);
    return kOk;
  } catch (...) {
    return kFail;
  }
}

}  // namespace QV::codec
