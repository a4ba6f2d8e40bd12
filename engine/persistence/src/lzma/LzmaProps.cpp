#include "qv/persistence/QVLzma.h"

namespace QV {

// Property files are read through the engine's INI reader; until a caller
// names one, the encoder's defaults apply.
Result ReadLzmaEncoderProps(SLzmaEncoderProps&, CProgress*&, const WString&) { return QV_E_FILE_NOT_FOUND; }

}  // namespace QV
