// Process-wide service that hands out the 64-bit ids of engine objects.
//
// Ids of live objects are distinct and never 0. The counter is atomic, so
// objects may be built and destroyed on any thread. Tests reset the counter
// so that saved files are byte-stable from run to run.
#pragma once

#include <cstdint>

namespace QV {

// The next free id (never 0).
std::uint64_t QueryUniqueID();

// Gives an id back. Ids are not recycled, so this only keeps the count of
// live ids.
void ReleaseUniqueID(std::uint64_t id);

// Restarts the counter so that the next QueryUniqueID answers `next`
// (at least 1). Only for tests and tools that need reproducible ids.
void ResetUniqueIDs(std::uint64_t next = 1);

// Number of ids handed out and not yet given back.
std::int64_t LiveUniqueIDCount();

}  // namespace QV
