// fuzz_import_seeds <obj folder> <image folder>: writes the seed corpora of
// the OBJ import and image decode fuzz targets. OBJ seeds are small OBJ and
// MTL pairs in the target's input layout; image seeds are tiny images that
// the codec library's own encoders write in every format, and hand-made DDS
// surfaces of the kinds the encoder does not write.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "qv/imagecodec/ImageRecord.h"

// Produces two unrelated corpora, one for each folder argument. OBJ seeds are literal texts joined
// into one input by SaveObj. Image seeds start with the file kind byte that the decode target
// takes as its hint, followed either by what this encoder returns for a small ramp or by a DDS
// header and patterned surface data built by hand. An encoder hands its result back in a heap
// block, which the caller copies and frees.
extern "C" int QVImageImpSaveFileInMemory(std::uint8_t** bytes, std::uint64_t* count, QV::ImageRecord* record,
                                          std::uint32_t kind, std::int32_t quality, std::uint8_t flag,
                                          std::int32_t option);

namespace {

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Flag byte, OBJ text, NUL, MTL text.
void SaveObj(const std::string& folder, const std::string& name, std::uint8_t flags, const std::string& obj,
             const std::string& mtl) {
  // The separator is built by count and character, since appending the literal "\0" would add
  // nothing: it reads as an empty C string.
  Save(folder + "/" + name, std::string(1, static_cast<char>(flags)) + obj + std::string(1, '\0') + mtl);
}

void ObjSeeds(const std::string& folder) {
  const std::string cube =
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
  const std::string cubeFaces = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
  SaveObj(folder, "triangle", 9, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "");
  // Negative indices count back from the vertices read so far. The first face, after four
  // vertices, means 1 2 3 4; the second, after a fifth, means 3 4 5.
  SaveObj(folder, "negative", 9, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4 -3 -2 -1\nv 5 5 5\nf -3 -2 -1\n", "");
  // Smoothing changes between faces that share the same eight vertices, so a shared corner may
  // need different normals on different faces.
  SaveObj(folder, "smooth", 9,
          cube + "s on\nf 1 4 3 2\nf 5 6 7 8\ns 8\nf 1 2 6 5\nf 2 3 7 6\ns off\nf 3 4 8 7\nf 4 1 5 8\n", "");
  SaveObj(folder, "smooth_whole", 4, cube + "s 1\n" + cubeFaces, "");
  // The second group refers to vertices 5, 4 and 2, out of file order and partly shared with the
  // first group, so indices local to a group differ from those of the file.
  SaveObj(folder, "reindexed", 3, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 5 5 5\ng x\nf 1 2 3\ng y\nf 5 4 2\n", "");
  // Faces mix the corner forms v/vt/vn, v//vn and v/vt, and Skin is used again after Red___Paint,
  // so one material covers two separate runs of faces.
  SaveObj(folder, "full", 15,
          "mtllib f.mtl\no Body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
          "g a\nusemtl Skin\ns 1\nf 1/1/1 2/2/1 3/3/1\ng b\nusemtl Red___Paint\nf 2//1 4//1 3//1\nusemtl Skin\n"
          "f 1/1 3/3 4/2\n",
          "newmtl Skin\nKa 0.1 0.1 0.1\nKd 0.5 0.1 0.1\nKs 1 1 1\nNs 250\nd 0.5\nillum 2\nmap_Kd t.png\n"
          "map_Bump missing.png\nnorm u.png\nmap_D u.png\nrefl -type sphere t.png\nResource__Extra t.png\n"
          "Shader__Gloss u.png\nnewmtl Red___Paint\nKd 1 0 0\nTr 0.25\nmap_Kd textures\\u.png\nmap_Ks broken.png\n"
          "map_Pm t.png\nmap_Pr t.png\nglow u.png\ndisp t.png\nblend u.png\nrefr t.png\nao u.png\n");
  // Starts with the UTF-8 byte order mark. The last hex escape ends there only because m is no hex
  // digit; a letter from a to f in its place would be taken into the escape. The material Unknown
  // is used but not defined in the MTL text.
  SaveObj(folder, "bom_names", 9,
          "\xEF\xBB\xBFmtllib f.mtl\no My Object\ng Left Arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red___Paint\n"
          "f 1 2 3\ng Right:Arm\nusemtl Unknown\nf 3 2 1\n",
          "newmtl Red___Paint\nKd 0.5 0.1 0.1\nNs 250\nd 0.5\n");
}

// A 5 x 3 RGBA ramp, so that block formats get a partial block.
std::vector<std::uint8_t> Ramp() {
  std::vector<std::uint8_t> p(5 * 3 * 4);
  // The product is cut to a byte, so the ramp wraps: index 7 gives 259, stored as 3.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37);
  return p;
}

std::string Encoded(std::uint32_t kind, std::int32_t pixelKind) {
  std::vector<std::uint8_t> pixels = Ramp();
  QV::ImageRecord r;
  r.Width = 5;
  r.Height = 3;
  r.PixelKind = pixelKind;
  r.BytesPerPixel = QV::kPixelKindBytes[pixelKind];
  r.Stride = 5 * r.BytesPerPixel;
  // The ramp has four bytes per pixel, 60 in all. Resizing fits it to the pixel kind's stride:
  // smaller kinds lose the tail, larger ones are padded with zeros.
  pixels.resize(static_cast<std::size_t>(r.Stride) * 3);
  // Ramp bytes would make arbitrary floats, so real ones are written, from 0 to about 1.8 and thus
  // also above 1. The 60 floats fill 240 bytes, which requires 16 bytes per pixel for this kind.
  if (pixelKind == QV::kPixelRGBAF) {
    for (std::size_t i = 0; i < 5 * 3 * 4; ++i) {
      const float v = static_cast<float>(i % 7) * 0.3f;
      std::memcpy(pixels.data() + 4 * i, &v, 4);
    }
  }
  // Taken after the resize, which may move the vector's storage.
  r.Pixels = pixels.data();
  r.StorageMode = 2;
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  // An empty string means that the encoder did not accept this pairing of file and pixel kind;
  // ImageSeeds skips it and goes on.
  if (QVImageImpSaveFileInMemory(&bytes, &count, &r, kind, 90, 0, 0) != 0) return {};
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  std::free(bytes);
  return out;
}

void Put32(std::string& s, std::uint32_t v) {
  // Low byte first whatever the host's byte order, as DDS requires.
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// A DDS header: 124-byte surface description with the pixel format given.
std::string DdsHeader(std::uint32_t w, std::uint32_t h, std::uint32_t pfFlags, std::uint32_t fourcc,
                      std::uint32_t bits, const std::uint32_t masks[4]) {
  std::string s = "DDS ";
  // This size leaves out the four magic bytes. The words below add up to it: 4 + 14 + 8 + 5 = 31
  // words, or 124 bytes, so the surface data starts at byte 128.
  Put32(s, 124);
  Put32(s, 0x1 | 0x2 | 0x4 | 0x1000);
  // Height comes before width in the file, the reverse of the parameter order.
  Put32(s, h);
  Put32(s, w);
  for (int i = 0; i < 14; ++i) Put32(s, 0);  // pitch, depth, mips, reserved
  Put32(s, 32);
  Put32(s, pfFlags);
  Put32(s, fourcc);
  Put32(s, bits);
  for (int i = 0; i < 4; ++i) Put32(s, masks[i]);
  Put32(s, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(s, 0);
  return s;
}

void ImageSeeds(const std::string& folder) {
  struct Kind {
    const char* Name;
    std::uint32_t Kind;
  };
  const Kind kinds[] = {{"bmp", QV::kImageFileBmp}, {"jpg", QV::kImageFileJpg}, {"png", QV::kImageFilePng},
                        {"tga", QV::kImageFileTga}, {"gif", QV::kImageFileGif}, {"tif", QV::kImageFileTif},
                        {"hdr", QV::kImageFileHdr}, {"exr", QV::kImageFileExr}, {"dds", QV::kImageFileDds}};
  const std::int32_t pixelKinds[] = {QV::kPixelBGRA8, QV::kPixelBGR8, QV::kPixelGrey8, QV::kPixelRGBAF};
  // Nine file kinds by four pixel kinds make 36 attempts, and the pixel kind's number in the name
  // keeps the results apart.
  for (const Kind& k : kinds)
    for (std::int32_t pk : pixelKinds) {
      const std::string bytes = Encoded(k.Kind, pk);
      if (bytes.empty()) continue;
      const std::string prefix(1, static_cast<char>(k.Kind));
      Save(folder + "/" + k.Name + "-" + std::to_string(pk), prefix + bytes);
    }
  const std::uint32_t none[4] = {0, 0, 0, 0};
  const char* fourccs[] = {"DXT1", "DXT3", "DXT5"};
  for (int i = 0; i < 3; ++i) {
    std::uint32_t cc = 0;
    // Packs the letters low byte first, so that Put32 writes them back in reading order: DXT1
    // becomes 0x31545844.
    for (int b = 0; b < 4; ++b) cc |= std::uint32_t(static_cast<unsigned char>(fourccs[i][b])) << (8 * b);
    // At 6 x 5 neither side is a multiple of 4, so the surface needs 2 x 2 blocks with partly used
    // ones at the edges.
    std::string s = std::string(1, static_cast<char>(QV::kImageFileDds)) + DdsHeader(6, 5, 0x4, cc, 0, none);
    // A DXT1 block takes 8 bytes, a DXT3 or DXT5 block 16, so the four blocks come to 32 or 64
    // bytes.
    const std::size_t blockBytes = i == 0 ? 8 : 16;
    for (std::size_t b = 0; b < 4 * blockBytes; ++b) s += static_cast<char>(b * 53 + i);
    Save(folder + "/dds-" + fourccs[i], s);
  }
  struct Masked {
    const char* Name;
    std::uint32_t Flags, Bits, Masks[4];
  };
  // Each entry gives the pixel format flags, the bits per pixel and the masks in the order red,
  // green, blue, alpha; the luminance kinds use the red mask for grey.
  const Masked masked[] = {{"l8", 0x20000, 8, {0xFF, 0, 0, 0}},
                           {"a8l8", 0x20001, 16, {0xFF, 0, 0, 0xFF00}},
                           {"r5g6b5", 0x40, 16, {0xF800, 0x07E0, 0x001F, 0}},
                           {"a1r5g5b5", 0x41, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
                           {"r8g8b8", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
                           {"a2b10g10r10", 0x41, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}}};
  for (const Masked& m : masked) {
    std::string s = std::string(1, static_cast<char>(QV::kImageFileDds)) + DdsHeader(3, 2, m.Flags, 0, m.Bits, m.Masks);
    // Rows are packed without padding: six pixels take 6 bytes at 8 bits, 12 at 16, 18 at 24 and
    // 24 at 32.
    for (std::uint32_t b = 0; b < 3 * 2 * m.Bits / 8; ++b) s += static_cast<char>(b * 29 + 7);
    Save(folder + "/dds-" + m.Name, s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_import_seeds <obj folder> <image folder>\n";
    return 2;
  }
  ObjSeeds(argv[1]);
  ImageSeeds(argv[2]);
  return 0;
}
