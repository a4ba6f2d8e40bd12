// T pose: the rotations that bring a placed skeleton into the T pose (arms
// level along +X on the left and -X on the right, legs straight down), the
// pose the character is characterized in.
#pragma once

#include <vector>

#include "autorig/core/Types.h"

namespace autorig::core {

// A unit quaternion (w, x, y, z) in the model's frame.
struct Rotation {
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

struct TPoseRotations {
  // Per joint (index as in Skeleton::joints): the rotation of the joint's
  // bone in world axes, about the joint, accumulated down the chain. A child
  // joint c of j moves to P'(c) = P'(j) + world[j] * (P(c) - P(j)).
  std::vector<Rotation> world;
  // Per joint: the rotation relative to its parent's, local[j] =
  // world[parent]^-1 * world[j] (world[j] for the root).
  std::vector<Rotation> local;
};

// Rotations of the upper arms, forearms and hands (their bones made level
// along +X or -X) and of the thighs and calves (made vertical, pointing down);
// every other bone follows its parent. A skeleton already in a T pose gets
// identity rotations, so applying the result and asking again changes
// nothing. Missing joints are skipped. A character turned about the up axis
// by `turn` (radians from facing -Y, BodyInfo::turn) has its arms made level
// along its own sides.
TPoseRotations ComputeTPose(const Skeleton& skeleton, float turn = 0.0f);

// The skeleton with the rotations applied (positions only).
Skeleton ApplyPose(const Skeleton& skeleton, const TPoseRotations& pose);

}  // namespace autorig::core
