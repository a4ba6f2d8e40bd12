// The engine objects that the SDK state owns: the kernel and the pose-offset
// manager.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/kernel/KZKernel.h"
#include "qv/sdk/PoseOffsetManager.h"
