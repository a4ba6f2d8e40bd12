// fuzz_content_seeds <folder>: writes the seed corpus of the content-reader
// fuzz target, streams of every readable layout and LZMA containers.
#include <fstream>
#include <iostream>
#include <string>

#include "FixtureBytes.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"

namespace {

// Builds content streams in two ways: Written runs the engine's own writer over a small object
// graph, while main assembles older layouts field by field with the fixture byte helpers. Creator
// lists are registered before the first stream is written. A stream or container that fails to
// build ends main with 1, and the seeds saved up to then stay in the folder.
void Save(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stream written by the engine's own writer: a root record with custom
// data, a thumbnail record and one record in each list.
std::vector<std::uint8_t> Written(bool compressed) {
  using namespace QV;
  CStream stream;
  CPointer<CRawData> thumb(new CRawData), tabled(new CRawData), info(new CRawData);
  CPointer<CRawData> root(new CRawData), a(new CRawData), b(new CRawData);
  thumb->SetName(u"thumb");
  tabled->SetName(u"tabled");
  info->SetName(u"__KZ_FILE_FILE_TYPE_");
  // The length is passed beside the bytes because the value contains zeros, which would end it
  // early if it were taken as a C string.
  info->SetBytes(4, "\1\0\0\0");
  root->SetName(u"Root");
  a->SetName(u"A");
  // Exactly 24 characters, matching the length given; the repeated words leave the compressed
  // variant something to match.
  a->SetBytes(24, "node mesh bone node mesh");
  b->SetName(u"B");
  b->SetBytes(2, "xy");
  root->AddCustomData(a.Get());
  root->AddCustomData(b.Get());
  stream.SetThumbnail(thumb.Get());
  stream.AddObject(tabled.Get());
  stream.AddExtendInfo(info.Get());
  stream.AddRootNode(root.Get());
  stream.SetCompressed(compressed);
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
  stream.SetLzma(codec.Get());
  CMemoryIoBuffer buffer;
  stream.SetIoBuffer(&buffer);
  const Result r = stream.WriteAll(kStreamAllSections);
  // The buffer is declared after the stream and so is destroyed first; detaching it keeps the
  // stream from holding a pointer to a dead object. The bytes are then read from the buffer
  // directly.
  stream.SetIoBuffer(nullptr);
  // An empty vector is the failure signal, which main turns into exit code 1.
  if (Failed(r)) return {};
  return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetWritten());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_content_seeds <folder>\n";
    return 1;
  }
  using namespace QV::Fixture;
  const std::string folder = argv[1];
  QV::RegisterCreatorLists();
  for (bool compressed : {false, true}) {
    const auto written = Written(compressed);
    if (written.empty()) return 1;
    // The flag becomes a digit in the name, giving written_c0.bin and written_c1.bin.
    Save(folder, std::string("written_c") + char('0' + compressed) + ".bin", written);
  }
  // All four pairings of compression and digest, from v306_c0_d0.bin to v306_c1_d1.bin, so that
  // each check is met both with and without packed data.
  for (bool compressed : {false, true})
    for (bool digest : {false, true})
      Save(folder, std::string("v306_c") + char('0' + compressed) + "_d" + char('0' + digest) + ".bin",
           BuildCurrent(compressed, digest).bytes);

  // In this layout the version record and the root record are each wrapped by Sized, unlike the
  // 2.01 stream below, where the records are appended bare.
  Bytes s301 = Header(3, 1, false, false);
  s301.U32(0).U32(0).Sized(Bytes().U32(1).Narrow("CVersionData").Append(OlderRecord(2, 0, 5, u"FileAppVersion")));
  s301.Sized(Bytes().Narrow("_Root").Narrow("CNode").Append(OlderRecord(2, 1, 6, u"Root")));
  Save(folder, "v301.bin", s301.v);

  Bytes s201;
  // The 2.01 stream opens with plain text, 7 + 9 + 5 = 21 characters, and the space after the
  // version number is one of them.
  s201.Ascii("QVTelra").Ascii("123456789").Ascii("2.01 ");
  s201.Narrow("_Thumbnail").Narrow("CThumbnail").Append(OlderRecord(2, 1, 8, u"t")).Narrow("");
  s201.Narrow("_TelraRoot").Narrow("CNode").Append(OlderRecord(2, 1, 9, u"Top"));
  Save(folder, "v201.bin", s201.v);

  QV::CQVLzma codec;
  const std::string text = "a container of its own: node mesh bone node mesh bone 0.125 0.25 0.5";
  // Encode hands back an array through this pointer, and the caller owns it: it is copied into the
  // seed and then released with delete[].
  std::uint8_t* packed = nullptr;
  std::uint64_t length = 0;
  if (QV::Failed(codec.Encode(text.data(), text.size(), packed, length, nullptr, nullptr))) return 1;
  Save(folder, "container.lzma", std::vector<std::uint8_t>(packed, packed + length));
  delete[] packed;
  return 0;
}
