// Feeds arbitrary bytes to the object-graph stream's read pass, as a content
// file load does: every class creator registered, the LZMA codec attached.
#include <cstddef>
#include <cstdint>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool creators = [] {
    QV::RegisterCreatorLists();
    return true;
  }();
  (void)creators;
  QV::CMemoryIoBuffer buffer;
  buffer.Attach(size, data);
  QV::CStream stream;
  QV::TIoRef<QV::CQVLzma> codec = QV::TIoRef<QV::CQVLzma>::Adopt(new QV::CQVLzma);
  stream.SetLzma(codec.Get());
  stream.SetIoBuffer(&buffer);
  stream.ReadAll(0, QV::kStreamAllSections);
  stream.SetIoBuffer(nullptr);
  return 0;
}
