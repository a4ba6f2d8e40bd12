// The engine objects that the SDK state owns: the kernel and the pose-offset
// manager. Until the offset road lands, its stand-in holds nothing.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/kernel/KZKernel.h"

namespace QVSdk {

class CPoseOffsetManagerStandIn {};

}  // namespace QVSdk
