// Feeds arbitrary bytes to the image codec library's decode-from-memory
// entry, the one the image resource calls for buffers and files alike.
// Input: one byte whose value modulo 10 is the file kind handed as the hint
// (what a file's extension says; it decides only for data without a
// signature) and whose top bit puts the pixels into block storage in place
// of the heap, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "qv/imagecodec/ImageRecord.h"

extern "C" {
int QVImageImpSetBlockStorage(const QV::ImageCodecBlockStorage* storage);
int QVImageImpLoadFileInMemory(QV::ImageRecord* record, std::uint32_t kind, const std::uint8_t* bytes,
                               std::uint64_t count, void* progress);
}

namespace {

// A minimal block storage: ids from 65,537 up, each a heap block.
std::map<std::uint32_t, void*> g_blocks;
std::uint32_t g_nextId = 65537;

bool MemAlloc(std::uint64_t size, std::uint32_t* id) {
  void* p = std::calloc(1, static_cast<std::size_t>(size));
  if (!p) return false;
  *id = g_nextId++;
  g_blocks[*id] = p;
  return true;
}
void MemFree(std::uint32_t* id) {
  auto it = g_blocks.find(*id);
  if (it != g_blocks.end()) {
    std::free(it->second);
    g_blocks.erase(it);
  }
  *id = 0;
}
void* Map(std::uint32_t id) {
  auto it = g_blocks.find(id);
  return it == g_blocks.end() ? nullptr : it->second;
}
void UnMap(std::uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    static const QV::ImageCodecBlockStorage storage{MemAlloc, MemFree, Map, UnMap};
    QVImageImpSetBlockStorage(&storage);
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const std::uint32_t hint = data[0] % 10u;
  QV::ImageRecord record;
  if (data[0] & 0x80) {
    record.StorageMode = 1;
    QVImageImpLoadFileInMemory(&record, hint, data + 1, size - 1, nullptr);
    if (record.BlockId >= 65537) MemFree(&record.BlockId);
    return 0;
  }
  if (QVImageImpLoadFileInMemory(&record, hint, data + 1, size - 1, nullptr) == 0 && record.Pixels) {
    // Touch the last byte of the last row, which the record says it holds.
    volatile std::uint8_t last = record.Pixels[static_cast<std::size_t>(record.Height - 1) * record.Stride +
                                               static_cast<std::size_t>(record.Width) * record.BytesPerPixel - 1];
    (void)last;
  }
  std::free(record.Pixels);
  return 0;
}
