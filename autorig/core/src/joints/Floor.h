// Parts of a model that are no part of the character: a ground plane, a
// shadow disc or a pedestal the character stands on, as downloaded models
// often bring.
#pragma once

#include "autorig/core/Types.h"

namespace autorig::core::detail {

// The model without its floor parts: connected pieces of a mesh (vertices
// joined where they share a position) that lie flat at the very bottom and
// spread wider and deeper than a pair of feet. Answers false, leaving `out`
// alone, when the model has no such piece or nothing but such pieces.
bool WithoutFloorParts(const Model& model, Model& out);

}  // namespace autorig::core::detail
