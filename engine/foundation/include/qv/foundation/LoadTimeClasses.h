// Class records that the registry receives while the library loads, for
// classes of the effector, particle, wind, script-interface and Substance
// families, in their registration order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {

struct LoadTimeClassRecord {
  const char* name;
  const char* baseName;  // the base class's record name
  std::int32_t major;
  std::int32_t minor;
  std::int32_t Version() const { return major * 100 + minor; }
};

// The records in registration order; count receives their number.
const LoadTimeClassRecord* GetLoadTimeClassRecords(std::size_t& count);

}  // namespace QV
