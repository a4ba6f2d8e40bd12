// Feeds arbitrary bytes to the layout walk of content files (with its digest
// checks) and to the LZMA container decoder.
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
  // claim when that size is plausible.
  if (size >= QV::CQVLzma::kHeaderSize) {
    const std::uint64_t claimed = QV::CQVLzma::StoredUnpackSize(data);
    if (QV::CQVLzma::PlausibleUnpackSize(claimed, size)) {
      std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[claimed + 1]);
      if (out) {
        QV::CQVLzma codec;
        codec.Decode(data, size, out.get(), claimed, nullptr);
      }
    }
  }
  return 0;
}
