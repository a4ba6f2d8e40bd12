// What the object-graph stream needs of the codec that packs its objects
// body: the unpacked size of a container, decoding and encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CProgress;

class IStreamCodec {
 public:
  virtual ~IStreamCodec() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  // The unpacked size stored in a container.
  virtual std::uint64_t ReadUnpackSize(const std::uint8_t* container, std::uint64_t size) = 0;
  virtual Result Decode(const std::uint8_t* container, std::uint64_t size, std::uint8_t* dest, std::uint64_t destSize,
                        CProgress* progress) = 0;
  virtual Result Encode(const std::uint8_t* source, std::uint64_t size, std::vector<std::uint8_t>& packed,
                        CProgress* progress, const WString& settingsPath) = 0;
};

}  // namespace QV
