// Feeds arbitrary bytes to the readers of content files: the layout walk
// with its digest checks, and the LZMA container decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "qv/persistence/ContentInspector.h"
#include "qv/persistence/QVLzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QV::SInspection report;
  QV::InspectContent(data, size, report);

  // The bytes as a container on their own, decoded into the size they
  // claim when it is small enough for a fuzzing run.
  if (size >= QV::CQVLzma::kHeaderSize) {
    const std::uint64_t claimed = QV::CQVLzma::StoredUnpackSize(data);
    if (claimed <= (std::uint64_t{1} << 22)) {
      std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[claimed + 1]);
      if (out) {
        QV::CQVLzma codec;
        codec.Decode(data, size, out.get(), claimed, nullptr);
      }
    }
  }
  return 0;
}
