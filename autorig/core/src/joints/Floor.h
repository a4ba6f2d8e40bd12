// Parts of a model that are no part of the character: a ground plane, a
// shadow disc or a pedestal the character stands on, as downloaded models
// often bring; and the round pieces a model is built of.
#pragma once

#include <vector>

#include "autorig/core/Types.h"

namespace autorig::core::detail {

// The model without its floor parts: connected pieces of a mesh (vertices
// joined where they share a position) that lie flat at the very bottom and
// spread wider and deeper than a pair of feet. Answers false, leaving `out`
// alone, when the model has no such piece or nothing but such pieces.
bool WithoutFloorParts(const Model& model, Model& out);

// The model without its long straight pieces: connected pieces at least a
// fifth of the model's height long and at least six times as long as they
// are thick across either way (a sword, a staff, a spear or a gun held in a
// hand or hanging beside it, a hair card), other than the model's largest
// piece (the one with the most triangles, and the one whose bounds hold the
// most room). Answers false, leaving `out` alone, when there is none.
bool WithoutLongPieces(const Model& model, Model& out);

// The model without the pieces that are props, not body: connected pieces
// other than the largest (as above) that are rods (a sword, a staff, a
// spear: long and thin about their length, guard and pommel aside) or plates
// (a shield, a wing, a cape: wide and thin across), each at least a sixth of
// the model's height across. Answers false, leaving `out` alone, when there is none.
bool WithoutProps(const Model& model, Model& out);

// A connected piece whose surface spreads about as far every way (a ball, a
// cube, an eye): the centre of its bounds and its largest extent across them.
struct RoundPiece {
  Vec3 centre;
  float size = 0.0f;
};

// The model's round pieces of at least a dozen triangles and at most
// `largest` across.
std::vector<RoundPiece> RoundPieces(const Model& model, float largest);

}  // namespace autorig::core::detail
