// The binder of the image codec library: the shared library
// "libQVImageInternal.so" is loaded once, on first use, from the host
// executable's folder and bound by entry name. A library or entry that is
// missing answers 0x80000000 at every call and is not looked for again.
#pragma once

#include <cstdint>
#include <string>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/imagecodec/ImageRecord.h"

namespace QV {

class CProgress;

inline constexpr const char* kImageCodecLibraryName = "libQVImageInternal.so";

// Loads the library (once per process) and runs its initialisation.
Result ImageLibLoadDll();
// The entry of an index 0..11 (see the entry table), or null.
void* ImageLibGetEntryPoint(std::int32_t index);

// Where the library is looked for instead of the host executable's folder.
// Only for programs whose library sits elsewhere (the tests of this
// project); takes effect only before the first use.
void ImageLibSetLibraryFolder(const std::string& folder);

Result ImageLibLoadFile(ImageRecord* record, std::uint32_t* kind, const WString& path, std::uint8_t** bytes,
                        std::uint64_t* count, CProgress* progress);
Result ImageLibLoadFileInMemory(ImageRecord* record, std::uint32_t kind, const std::uint8_t* bytes,
                                std::uint64_t count, CProgress* progress);
Result ImageLibSaveFile(ImageRecord* record, const WString& path, std::uint32_t quality, std::uint8_t flag,
                        std::int32_t option);
// The buffer is released with std::free.
Result ImageLibSaveFileInMemory(std::uint8_t** bytes, std::uint64_t* count, ImageRecord* record, std::uint32_t kind,
                                std::int32_t quality, std::uint8_t flag, std::int32_t option);
// Returns a buffer that ImageLibLoadFile handed out.
Result ImageLibReleaseMemory(std::uint8_t* bytes);
// The frames of an animation file into the sink ("QVAnmImageLoadFile").
Result ImageLibAnmImageLoadFile(AnmImageFrameSink* sink, const WString& path);

}  // namespace QV
