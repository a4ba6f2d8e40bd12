// Generated humanoid skeletons in the T pose (Z up, facing -Y, centimetres):
// the bone table that the IK tools, tests and benchmarks build characters
// from, in several proportions.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"

namespace QV {

struct HumanoidProportions {
  float Height = 170.0f;    // top of the head above the floor
  float LegScale = 1.0f;    // thigh and shin lengths
  float ArmScale = 1.0f;    // upper arm and forearm lengths
  float SpineScale = 1.0f;  // hips to neck
  bool Fingers = false;     // three joints per finger and thumb (30 bones)
  bool Rolls = false;       // the eight roll bones
  bool Toes = false;        // three joints per toe on the first two toes (12 bones)
};

struct HumanoidBone {
  std::int32_t HikId = 0;
  std::int32_t Parent = -1;  // index into the table, -1 for the root
  CVector3<float> Position;  // world T-pose position
};

// Parents come before their children. The base skeleton has 25 bones
// (motion root, hips, three spine bones, neck, head, collars, arms, hands,
// finger bases, legs, feet and toe bases); knees bend slightly forward and
// elbows slightly back, so every limb has a bend plane.
std::vector<HumanoidBone> MakeHumanoidSkeleton(const HumanoidProportions& proportions = {});

// Nodes for a skeleton: one CNode per bone named "Bone<hikId>", children
// attached, local and world transforms of the T pose (identity rotations).
struct HumanoidRig {
  CPointer<CNode> Root;
  std::vector<CNode*> Bones;
  std::vector<std::int32_t> HikIds;
  std::vector<CMatrix4<float>> TPoses;
};
HumanoidRig BuildHumanoidRig(const std::vector<HumanoidBone>& skeleton);

}  // namespace QV
