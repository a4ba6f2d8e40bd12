// Lookup of the marker nodes below which a character's motion data hangs.
#pragma once

#include "qv/scene/Node.h"

namespace QV {

// The direct child named "QV_ExtendedRoot" of a character node, else the
// node itself when it carries that name, else null.
CSpatial* FindExtendedRoot(CNode* node);
// The same for "QV_MotionRoot", among children that are nodes.
CSpatial* FindMotionRootMarker(CNode* node);

}  // namespace QV
