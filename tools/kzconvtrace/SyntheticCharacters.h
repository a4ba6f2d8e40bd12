// Small characters built in memory for the converter's trace: a root of a
// given kind with an avatar profile, character data and a facial profile,
// a bone root with the hips and the head, the IK solver node over them, one prop
// (holding a part of the same kind) and one particle holder below it.
#pragma once

#include <cstdint>

#include "qv/object/Handle.h"
#include "qv/scene/Node.h"

namespace kzconvtrace {

QV::CPointer<QV::CNode> MakeSyntheticCharacter(std::uint32_t kind);

// Gives the character a head below `hips` with its look-at control, the IK
// solver node ("IKSolverDummy" with its solver control) over a manager that
// maps the hips and the head, and the facial profile, as characterization
// does.
void AttachCharacterRig(QV::CNode* character, QV::CNode* hips);

}  // namespace kzconvtrace
