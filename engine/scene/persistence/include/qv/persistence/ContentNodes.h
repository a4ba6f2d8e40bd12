// Queries on loaded content that walk scene nodes.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"

namespace QV {

class CBase;
class CNode;

// Walks up from node and stops at the first node whose parent's CustomID
// lies in 0x0C000000..0x0CFFFFFF, or at the root. 0x80000003 for no node.
Result FindAncestorByTypeCategory(CNode* node, CNode*& found);
// The same walk with the range 0x0C000000..0x0C0000FF; null for no node.
CNode* FindTopBelowType0C(CNode* node);
// Sets the render state of every spatial object under object (only those
// of object's own CustomID when sameType is set), marking each modified.
// 0x80050000 for no object.
Result SetRenderStateInGraph(CBase* object, std::int32_t renderState, bool sameType);

}  // namespace QV
