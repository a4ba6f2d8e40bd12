// The LZMA container that packs the body of an object-graph stream: a
// 13-byte header (properties byte, dictionary size, u64 unpacked size)
// followed by LZMA-coded data without an end marker, the stand-alone layout
// that `xz --format=lzma` reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/persistence/IoRef.h"

namespace QV {

class CProgress;

// Encoder properties, in the order of the property file's keys.
struct SLzmaEncoderProps {
  std::int32_t level = 0;
  std::int32_t dictSize = 0;
  std::int32_t lc = 0;
  std::int32_t lp = 0;
  std::int32_t pb = 0;
  std::int32_t algo = 0;
  std::int32_t fb = 0;
  std::int32_t btMode = 0;
  std::int32_t numHashBytes = 0;
  std::int32_t mc = 0;
  std::int32_t writeEndMark = 0;
  std::int32_t numThreads = 0;
};

// The LZMA SDK's defaults for every property.
SLzmaEncoderProps DefaultLzmaEncoderProps();

// Reads section "propsinf" of an INI file into props. The twelve integer
// keys are read in order; the first missing key ends the read with its code
// and leaves the earlier ones set. "progress" read as false clears
// progressSlot. A missing file answers 0x80000007.
Result ReadLzmaEncoderProps(SLzmaEncoderProps& props, CProgress*& progressSlot, const WString& path);

// Codecs are counted (TIoRef): a fresh one holds one reference.
class CLzmaInterFace : public CIoCounted {
public:
  virtual ~CLzmaInterFace() = default;
  // Packs source into a new container allocated with new[] (the caller frees
  // it with delete[]); outLength is its used size. propertyFile may be null.
  virtual Result Encode(const void* source, std::uint64_t sourceLength, std::uint8_t*& out,
                        std::uint64_t& outLength, CProgress* progress, const WString* propertyFile) = 0;
  // Unpacks a container into exactly destLength bytes.
  virtual Result Decode(const void* container, std::uint64_t containerLength, void* dest,
                        std::uint64_t destLength, CProgress* progress) = 0;
  // ORs the low 32 bits of the stored unpacked size into value.
  virtual Result ReadUnpackSize(const void* header, std::uint32_t& value) = 0;
  virtual std::uint32_t GetHeaderSize() const = 0;
};

class CQVLzma : public CLzmaInterFace {
public:
  static constexpr std::uint32_t kHeaderSize = 13;
  // Largest source Encode takes, and largest unpacked size Decode accepts.
  static constexpr std::uint64_t kMaxSourceLength = 0xF0000000u;
  // LZMA spends a fraction of a bit at least on every match of at most 273
  // bytes, so no container unpacks to much more than 8,000 times its size
  // (zeros reach about 7,000). A stored size beyond twice that is damage,
  // and refusing it keeps a forged size from reserving gigabytes.
  static constexpr std::uint64_t kMaxExpansion = 16384;
  // Whether a container of this many bytes can hold the stored size.
  static bool PlausibleUnpackSize(std::uint64_t stored, std::uint64_t containerLength) {
    return stored <= kMaxSourceLength && stored <= containerLength * kMaxExpansion + 65536;
  }

  Result Encode(const void* source, std::uint64_t sourceLength, std::uint8_t*& out, std::uint64_t& outLength,
                CProgress* progress, const WString* propertyFile) override;
  Result Decode(const void* container, std::uint64_t containerLength, void* dest, std::uint64_t destLength,
                CProgress* progress) override;
  Result ReadUnpackSize(const void* header, std::uint32_t& value) override;
  std::uint32_t GetHeaderSize() const override { return kHeaderSize; }

  // Output capacity that Encode allocates for a source of this length.
  static std::uint64_t EncodeCapacity(std::uint64_t sourceLength) { return sourceLength / 20 * 21 + 65536; }
  // The full 64-bit unpacked size stored in a header of 13 bytes.
  static std::uint64_t StoredUnpackSize(const void* header);
};

}  // namespace QV
