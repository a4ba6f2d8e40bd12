// Re-posing a rigged character before rigging it again: the artist's skin
// weights (read from the character's FBX file) move the surface with the
// artist's skeleton by linear blend skinning, so that a T-posed character can
// be measured in an A pose, with its arms forward or its elbows bent, against
// reference joints that moved with its bones.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autorig/core/Types.h"
#include "autorig/core/Skeleton.h"

namespace rigeval {

// The skin of a model file: its points in the file's frame and each point's
// weights by bone.
struct FileSkin {
  std::vector<std::string> bones;
  std::vector<autorig::core::Vec3> points;
  std::vector<std::vector<std::pair<int, float>>> weights;  // per point: (bone, weight)
  // Per bone: the nearest ancestor of the file's bone hierarchy (the bone
  // itself first) that `SkinBoneJoints` may find among the reference's joints.
  std::vector<std::vector<std::string>> lineage;
};

// Reads the meshes of an FBX file: the points of every mesh placed in the
// file's scene, the weights of every cluster; a mesh without clusters moves
// with the node it hangs from. Answers false with a message when the file
// cannot be read or holds no skin.
bool ReadFbxSkin(const std::string& path, FileSkin& skin, std::string& error);

// The pose asked for, in degrees. armsDown: the upper arms end that far below
// the horizontal (turned about the shoulder in the vertical plane through the
// arm; unset leaves them). armsForward: then swung forward about the vertical
// through the shoulder. elbows: the forearms then bent forward about the
// elbow. leftOnly poses the left arm (side 0) alone, the right as modelled
// (one arm lowered beside a level one).
// legsOut: each thigh turned out from the hip, in the plane of the thigh
// and the side (a wider stance). knees: the thighs then swung forward about
// the hips by half of it and the shins bent back about the moved knees by
// all of it (knees bent, the ankles back under the hips). The feet keep
// their turn whatever the legs do (only carried along with the ankles).
struct ReposeAngles {
  std::optional<double> armsDown;
  double armsForward = 0;
  double elbows = 0;
  bool leftOnly = false;
  double legsOut = 0;
  double knees = 0;
  bool Active() const { return armsDown.has_value() || armsForward != 0 || elbows != 0 || LegsActive(); }
  bool LegsActive() const { return legsOut != 0 || knees != 0; }
};

// The reference's bones of one arm: the heads of the upper arm (the
// shoulder), the forearm (the elbow) and, where the rig has one, the hand.
struct ArmBones {
  std::string upper, fore, hand;
};

// A rigid move: p -> r (p - from) + to.
struct Rigid {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
  autorig::core::Vec3 Apply(autorig::core::Vec3 p) const;
};

// Each reference joint's move for the pose (model frame: Z up, front -Y).
// The upper arm's subtree turns about the shoulder, the forearm's about the
// moved elbow. Answers false with a message when an arm's bones are missing.
bool PoseMoves(const autorig::core::Skeleton& reference, const std::array<ArmBones, 2>& arms, const ReposeAngles& angles,
               std::vector<Rigid>& moves, std::string& error);

// The reference's bones of one leg: the heads of the thigh (the hip), the
// shin (the knee) and the foot (the ankle).
struct LegBones {
  std::string thigh, shin, foot;
};

// The legs' moves for the pose, over the joints of the legs' subtrees in
// `moves` (from PoseMoves, the same size as the reference's joints); the
// other joints keep theirs. Answers false with a message, changing nothing,
// when a leg's bones are missing.
bool LegMoves(const autorig::core::Skeleton& reference, const std::array<LegBones, 2>& legs, const ReposeAngles& angles,
              std::vector<Rigid>& moves, std::string& error);

// Per bone of the skin, the reference joint that carries it: the bone of the
// same name, else its nearest ancestor that the reference has; -1 for none.
std::vector<int> SkinBoneJoints(const FileSkin& skin, const autorig::core::Skeleton& reference);

// Moves the model's vertices by the skin and the reference joints by their
// bones. toFile maps a model position to the file's frame, where it is
// looked up among the skin's points (within `tolerance`, file units).
// A vertex that no bone of the reference carries stays where it is. Answers
// false with a message, changing nothing, when a vertex is no point of the
// skin.
bool ReposeModel(const FileSkin& skin, const std::function<autorig::core::Vec3(autorig::core::Vec3)>& toFile, double tolerance,
                 const std::vector<Rigid>& moves, autorig::core::Model& model, autorig::core::Skeleton& reference, std::string& error);

}  // namespace rigeval
