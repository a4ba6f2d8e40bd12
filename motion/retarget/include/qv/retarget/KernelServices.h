// The kernel's motion services from the motion kit, the retargeting tool and
// the IK: applying a motion stream to a character, the length of a named
// clip, the skeleton comparison, the transfer of a matching motion, the
// retarget of a motion root onto a character's skeleton and the fresh IK data
// of the retargeted skeleton. The kernel declares the slots; this library
// stands above it and fills them.
#pragma once

#include "qv/kernel/KZKernel.h"

namespace QV {

void InstallMotionServices(SKernelServices& services);

// The retargeted skeleton of a motion root: a bone tree of the character's
// bone names, bases and CustomID with one key per frame on every bone, made
// from the motion's bones by humanoid ids (by bone names when the motion has
// no humanoid table or `byNames` is set).
Result RetargetMotionRoot(CNode& source, CNode& character, const WString& motionName, std::int32_t frames,
                          float frameRate, bool byNames, CPointer<CNode>& result);

}  // namespace QV
