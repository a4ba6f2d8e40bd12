// Small character operations: the heading of a turned forward direction
// about the up axis, bones that only carry a display mesh, and the name of
// a character's root bone in its character data.
#pragma once

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;

// The signed angle (radians, in (-pi, pi]) about +Z from the forward
// direction (0, -1, 0) to that direction taken through the inverse of
// `basis` and then `rotation`, projected onto the ground plane.
float HeadingAboutUp(const CMatrix3<float>& basis, const CMatrix3<float>& rotation);

// A node of its parent's CustomID (or 0x13000000) whose one child is a mesh.
bool IsBoneWithSingleMesh(const CNode* node);

// 0x80050000 for a null node, 1 without character data, else 0.
Result SetCharRootName(CNode* node, const WString& name);

}  // namespace QV
