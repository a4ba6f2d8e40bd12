// The soft-physics channels of a character: finding its soft-body clip
// channels, and emptying them before the character is saved.
#pragma once

#include <set>

#include "qv/object/Base.h"
#include "qv/scene/Node.h"

namespace QV {

// The soft-body clip controls that the object's own collection answers with
// the filter (its class record replaced by the soft-body clip control's); 1
// for a null object.
Result CollectPhysicsSoftClipControls(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter = {});

// Empties the node's soft-body clip channels: of a human or creature
// character those on meshes whose parent is of the character's type or an
// accessory, of any other node those in its CustomID scope. The first
// failure answers; 0x80050000 for a null node.
Result ClearSoftPhysicsChannels(CNode* node);

}  // namespace QV
