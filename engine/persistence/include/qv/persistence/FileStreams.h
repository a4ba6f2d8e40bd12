// Running a whole object-graph stream over a file: loading, and saving
// through the safe save (the old file survives any failure).
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CStream;
class CProgress;

// Loads a stream from a file with the stream's read pass. 0x80000003 for a
// null path, 0x80000007 for a missing file, 0x80000006 for one that cannot
// be opened; else the read pass's result. The stream's user context becomes
// the file's modification time (seconds since 1970, -1 when unknown). The
// stream does not keep the file buffer.
Result ReadStreamFromFile(CStream& stream, const WString* path, std::uint32_t lenientMask, std::uint32_t loadFlags,
                          CProgress* progress);

// Saves a stream with its write pass into a temporary file beside the
// target, which then replaces the target in one step. A failure of the write
// pass is answered and leaves the old target as it was; 0x80000006 when the
// temporary file cannot be made, 0x80000011 when the target is read-only or
// cannot be replaced.
Result WriteStreamToFile(CStream& stream, const WString& target, std::uint32_t saveFlags, CProgress* progress);

}  // namespace QV
