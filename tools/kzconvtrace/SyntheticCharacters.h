// Small characters built in memory for the converter's trace: a root of a
// given kind with an avatar profile and character data, a bone root with
// one bone, one prop (holding a part of the same kind) and one particle
// holder below it.
#pragma once

#include <cstdint>

#include "qv/object/Handle.h"
#include "qv/scene/Node.h"

namespace kzconvtrace {

QV::CPointer<QV::CNode> MakeSyntheticCharacter(std::uint32_t kind);

}  // namespace kzconvtrace
