// A copy of a character's bone tree for the retarget drivers: the bones
// under its bone root (nodes of the bone root's CustomID), each with a fresh
// transform control of its own.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/object/Base.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;

enum EBoneTreeControls : std::int32_t {
  BONE_TREE_KEYFRAME_CONTROLS = 0,  // a key control on every bone
  BONE_TREE_CURVE_CONTROLS = 1,     // a curve control, translating only where the catalogue says so
};

// Clones the subtree of the character's bone root into `clone`, recording
// every original node and its clone in `cloneMap`, and adds the new control
// to every cloned bone. 0x80050000 for a null character, 0x80050003 without
// bone root, 0x80000003 for another mode, 0x80000002 when a control cannot
// be made.
Result CloneBoneTreeWithControls(CPointer<CNode>& clone, CloneMap& cloneMap, CNode* character, std::int32_t mode);

}  // namespace QV
