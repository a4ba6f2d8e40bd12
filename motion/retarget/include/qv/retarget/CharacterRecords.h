// The character-creation records among a node's custom data, found as the
// avatar profile is (the first of its class in the chain).
#pragma once

#include "qv/foundation/Result.h"

namespace QV {

class CNode;
class CAvatarShapingProfile;
class CAvatarPartData;

// 0, or 0x80000005 (and null) without one.
Result GetAvatarShapingProfileOf(const CNode* node, CAvatarShapingProfile*& out);
// 0, or 1 (and null) without one: a node need not carry part data.
Result GetAvatarPartDataOf(const CNode* node, CAvatarPartData*& out);

}  // namespace QV
