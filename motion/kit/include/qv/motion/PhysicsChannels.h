// The physics channels of an object: its physics body, the body's rope
// constraints, and the rigid-state and rope clip channels that the clip
// clearing and the clip-link gathering reach through them.
#pragma once

#include <vector>

#include "qv/motion/ClipRanges.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsBody.h"

namespace QV {

class CTelra;

// The first physics body of the object's control chain; 0x80050003 when the
// chain holds none (or the object has no chain).
Result FindPhysicsBodyControl(const CTelra* object, CPhysicsBody*& out);

// Appends the body's constraints (taken one by one through GetData) whose
// constraint type is RCT_Rope; answers 0.
Result CollectRopeEntries(const CPhysicsBody& body, std::vector<CBaseConstraint*>& out);

// The clips of the object's physics body's "RigidStateChannel" in the
// range removed; nothing for objects of the categories 0x04, 0x08, 0x0A and
// 0x0E. A missing body or channel is answered.
Result ClearRigidStateClipsInRange(CBase* object, const SClipRange& range);
// The clips in the range removed from the "RopeConstraintChannel" of each
// rope constraint of the object's physics body; a missing body or channel
// is answered.
Result ClearRopeConstraintClipsInRange(CBase* object, const SClipRange& range);
// The clip links of the "RigidStateChannel" of the physics body of an
// object of the categories 0x02 and 0x03 (1 for any other object).
Result GatherRigidStateClipLinks(CBase* object, const SClipRange& range, SClipLinks& out);

}  // namespace QV
