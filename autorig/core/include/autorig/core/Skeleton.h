// The "HX_Base_" skeleton the rigging core builds: its bone set, the bones'
// parents, and the placement of the secondary bones (twist, share, face and
// toe bones) from the main joints.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "autorig/core/Types.h"

namespace autorig::core {

// Name of the root node above the skeleton's bones (not a deforming bone).
inline constexpr std::string_view kBoneRootName = "HX_Base_BoneRoot";

// The 100 bone names of the base skeleton, grouped by region: head and neck,
// trunk, left hand, right hand, left arm, right arm, left leg, right leg.
const std::array<std::string_view, 100>& BaseBoneSet();

// The 53 bones a character needs for characterization (centre bones, then the
// left and right side bones): a subset of BaseBoneSet().
const std::array<std::string_view, 53>& CharacterizationBones();

// The skeleton with every bone of BaseBoneSet() under kBoneRootName, parents
// set (each parent precedes its children), all positions at the origin.
Skeleton MakeBaseSkeleton();

// The finger names of a hand, thumb first ("Thumb", "Index", "Mid", "Ring",
// "Pinky"), and the bone name of one finger joint ("HX_Base_L_Index2").
const std::array<std::string_view, 5>& FingerNames();
std::string FingerBoneName(Hand side, int finger, int segment /* 1..3 */);
std::string SideBoneName(Hand side, std::string_view part);  // "HX_Base_L_" + part

// Measures of the head that place the face bones; all in model units.
struct HeadShape {
  float topZ = 0.0f;       // crown
  float frontY = 0.0f;     // most forward point of the face (smallest Y)
  float backY = 0.0f;      // back of the skull (largest Y)
  float halfWidth = 0.0f;  // half of the skull's width along X
};

// Measures of a foot that place the toe bones.
struct FootShape {
  float halfWidth = 0.0f;  // half of the foot's width along X at the toe base
  float tipY = 0.0f;       // most forward point of the toes (smallest Y)
};

// Places the secondary bones (pelvis, twist and share bones, clavicle-side
// ribs and breasts, face, eye, jaw, tongue and teeth bones, toes) from the
// main joints already in `skeleton`. Bones missing from `skeleton` are skipped.
void PlaceSecondaryBones(Skeleton& skeleton, const HeadShape& head, const FootShape& leftFoot,
                         const FootShape& rightFoot);

// Default joint positions from the proportions of the model's bounding box:
// a standing figure facing -Y with arms in a 45 degree A pose. Answers
// InvalidInput when the model holds no finite vertex or has no height.
Status PlaceDefaultJoints(const Model& model, Skeleton& skeleton);

}  // namespace autorig::core
