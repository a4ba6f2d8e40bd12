// Emptying a clip part (shared by the channel resets of the motion kit).
#pragma once

#include <cstddef>

#include "qv/control/Control.h"
#include "qv/foundation/Result.h"
#include "qv/motion/ClipParts.h"

namespace QV {

// keepStatic: the clip keys go and, from the last clip down, every clip not
// marked to be kept; else every clip, key and mark goes. The owner is
// marked modified.
template <class Part>
Result ClearClipPart(Part& part, CControl& owner, bool keepStatic) {
  if (keepStatic) {
    QV_TRY(ClearClipChannel(part, true));
  } else {
    QV_TRY(part.RemoveAllLayers(true));
    part.Keys.clear();
    part.ControlStatic.clear();
  }
  owner.SetModified(true);
  return QV_OK;
}

}  // namespace QV
