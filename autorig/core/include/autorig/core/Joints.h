// Body joint placement: finds the joints of a standing humanoid (Z up, facing
// -Y, arms from a T pose to a 60 degree A pose) from its meshes.
//
// The union of the meshes is voxelised into a solid (robust to open surfaces,
// overlapping clothes and stray triangles); its extremities (head, hands and
// feet) are the persistent maxima of the geodesic distance from the torso.
// Limbs are followed by the level sets of that distance (cross-sections
// perpendicular to the limb), legs, neck and head by horizontal sections;
// joints sit at the cross-section features (narrowest wrist and ankle, the
// crotch, the armpit, the neck) and, between them, at anatomical ratios along
// the limb's centre line.
#pragma once

#include <string>

#include "autorig/core/Skeleton.h"
#include "autorig/core/Types.h"

namespace autorig::core {

// What the body evaluation found besides the joints.
struct BodyInfo {
  float height = 0.0f;   // Z extent of the model
  Vec3 leftHandTip;      // farthest point of each hand from the torso
  Vec3 rightHandTip;
  // The model's turn about the up axis (radians, anticlockwise seen from
  // above) from facing -Y: a model that faced elsewhere was rigged turned to
  // face -Y, and the head and foot measures are those of the turned model.
  float turn = 0.0f;
  // The model's own up axis (a unit vector): a model tipped off +Z (exported
  // leaning) was rigged stood upright, turned about the origin by the least
  // rotation that takes this axis to +Z; the turn above, the head and foot
  // measures are those of the upright model.
  Vec3 up{0.0f, 0.0f, 1.0f};
  HeadShape head;
  FootShape leftFoot, rightFoot;
  // Where the model's shape told no front (straight legs over feet that
  // show no way), the facing taken and why; empty where the shape told it.
  std::string facingNote;
  // Why the last evaluation failed: the step, what was not found and a hint
  // ("legs: no two legs below the hips; is the model upright?"). Empty on Ok.
  std::string failure;
};

// Places every body joint of `skeleton` (made with MakeBaseSkeleton() when
// empty); finger joints get a first estimate from the hand's extent. On any
// answer but Ok the skeleton is left unchanged and `info->failure` says why.
//   InvalidInput  no usable triangle (empty model, only degenerate faces)
//   NotHumanoid   no head, two hands and two feet could be found
//   Cancelled     `progress` asked to stop
// A model that faces another way than -Y (turned a few degrees, or facing
// +Y as some tools export) is found so by its shape and rigged as if turned
// to face -Y; the joints are then turned back onto it, the character's left
// on its own left. A model tipped a few degrees off +Z (its soles, or the
// floor under them, not level) is stood upright the same way first.
Status EvaluateBodyJoints(const Model& model, Skeleton& skeleton, Progress* progress = nullptr,
                          BodyInfo* info = nullptr);

// The secondary bones placed from the main joints with the measures an
// evaluation found (PlaceSecondaryBones in the model's own facing).
void PlaceSecondaryBones(Skeleton& skeleton, const BodyInfo& info);

}  // namespace autorig::core
