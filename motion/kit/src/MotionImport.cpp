/*
 * Writes the motion file embedded in a loaded stream to a temporary file on disk and hands back
 * its path and kind. The stream must carry two named raw data blocks: one whose second 32-bit
 * value gives the kind, and one with the bytes to write. Outputs are set only after the write has
 * succeeded, so a failed import leaves the caller's values alone.
 */
#include "qv/motion/MotionImport.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qv/object/RawData.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"

namespace QV {

Result ImportMotionFileByExtension(CStream& stream, const WString& /*filePath*/, const WString& folder, WString& path,
                                   int& kind) {
  const CRawData* info = FindStreamRawData(&stream, u"MotionInfo");
  // Eight bytes are the minimum because the kind is read as four bytes at offset 4.
  if (info == nullptr || info->GetBytes().size() < 8) return QV_E_CONTROL_MISSING;
  const CRawData* file = FindStreamRawData(&stream, u"MotionFile");
  if (file == nullptr) return QV_E_CONTROL_MISSING;
  std::int32_t captureKind = 0;
  std::memcpy(&captureKind, info->GetBytes().data() + 4, sizeof captureKind);
  const char16_t* extension = captureKind == 1   ? u".cha"
                              : captureKind == 2 ? u".chb"
                              : captureKind == 3 ? u".htr"
                                                 : u".err";
  // A name of its own for every import, so that two loads never share (or
  // follow a planted) temporary file, and never the current folder.
  if (folder.empty()) return QV_E_IO;
  static std::atomic<unsigned> counter{0};
  const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // With folder "/tmp", process 812, a first import and kind 2, the result is
  // "/tmp/Motiontemp-812-0.chb".
  WString target = folder;
  if (target.back() != u'/' && target.back() != u'\\') target += u'/';
  target += u"Motiontemp-" + WString(unique.begin(), unique.end()) + extension;
  QV_TRY(WriteRawDataToFile(*file, target));
  path = std::move(target);
  // An unknown kind still writes its file, as ".err", and succeeds; the caller's kind then keeps
  // its earlier value.
  if (captureKind >= 1 && captureKind <= 3) kind = captureKind;
  return QV_OK;
}

}  // namespace QV
