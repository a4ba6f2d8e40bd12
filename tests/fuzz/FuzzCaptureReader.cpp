// Feeds arbitrary bytes to the motion-capture readers as the kernel's motion
// load does: the first byte picks the kind (HTR, CHA or CHB), the rest is
// written to a file of that kind in a private folder and loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzFolder.h"
#include "qv/capture/AnmStream.h"
#include "qv/foundation/Path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& folder = qvfuzz::FuzzFolder("capture");
  if (size == 0) return 0;
  static const char* const kinds[] = {"capture.htr", "capture.cha", "capture.chb"};
  const std::filesystem::path file = folder / kinds[data[0] % 3];
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  QV::CAnmStream stream;
  if (stream.Load(QV::FromNativePath(file.string()))) (void)stream.GetMotionKeyCount();
  return 0;
}
