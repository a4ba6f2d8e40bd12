// Motion content files of older versions may carry a whole motion-capture
// file (CHA, CHB or HTR) as raw data in place of engine motion: the capture
// goes back to a file of its own, which the capture readers then read.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CStream;

// Writes the "MotionFile" bytes of the stream's second root to a new file
// "Motiontemp-<unique>" with the extension of the capture kind (the 32-bit
// integer at byte 4 of "MotionInfo": 1 ".cha", 2 ".chb", 3 ".htr", other
// ".err") in the folder; the path then names that file and, for kinds 1 to
// 3, the kind record holds the kind. 0x80050003 when either record is
// missing or the info holds fewer than 8 bytes; 0x80000006 for an empty
// folder or a failed write. The file path is not used.
Result ImportMotionFileByExtension(CStream& stream, const WString& filePath, const WString& folder, WString& path,
                                   int& kind);

}  // namespace QV
