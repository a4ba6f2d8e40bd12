// Emptying a clip part (shared by the channel resets of the motion kit).
#pragma once

#include <cstddef>

#include "qv/control/Control.h"
#include "qv/foundation/Result.h"

namespace QV {

// keepStatic: the clip keys go and, from the last clip down, every clip not
// marked to be kept; else every clip, key and mark goes. The owner is
// marked modified.
template <class Part>
Result ClearClipPart(Part& part, CControl& owner, bool keepStatic) {
  if (keepStatic) {
    part.Keys.clear();
    for (std::size_t i = part.Layers.size(); i-- > 0;) {
      if (i < part.ControlStatic.size() && part.ControlStatic[i]) continue;
      QV_TRY(part.RemoveLayer(part.Layers[i].Get()));
    }
  } else {
    QV_TRY(part.RemoveAllLayers(true));
    part.Keys.clear();
    part.ControlStatic.clear();
  }
  owner.SetModified(true);
  return QV_OK;
}

}  // namespace QV
