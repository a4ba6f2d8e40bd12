// Builds the library's process-wide objects while the shared library loads,
// before any export can be called.
#include "qv/sdk/LoadTime.h"

namespace {
[[maybe_unused]] const bool kLoaded = (QVSdk::Library(), true);
}
