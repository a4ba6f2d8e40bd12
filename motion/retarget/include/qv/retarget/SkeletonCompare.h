// How far two skeletons differ, and so how a motion recorded on one is put
// onto the other.
#pragma once

#include <cstdint>
#include <string>

#include "qv/foundation/Result.h"

namespace QV {

class CNode;

enum ESkeletonMatch : std::int32_t {
  SKELETON_SAME = 0,             // bake the hips and play the motion as it is
  SKELETON_DIFFERENT = 1,        // retarget by humanoid ids
  SKELETON_BASIS_DIFFERS = 2,    // retarget by bone names
  SKELETON_MISSING_HIK_BONES = 3 // refuse
};

inline constexpr float kTPoseAngleTolerance = 0.01f;
inline constexpr float kTPoseTranslationTolerance = 0.05f;
inline constexpr float kBasisTolerance = 1e-4f;

// Leaves no marks on either character.
std::int32_t CompareSkeletons(CNode* motion, CNode* target);
// Clears the marks under the character and marks its humanoid-IK bones and
// every object that holds one (the path from the character down to them);
// 0x80000005 when the character has no humanoid-IK bones.
Result MarkIkSolverBones(CNode* character);
// Whether the marked bones below the two bones have the same names, level by
// level (below the target's head nothing is compared; an unmatched bone that
// only carries a display mesh does not count).
bool CompareBoneTrees(CNode* motionBone, CNode* targetBone);
bool CheckHikBonesPresent(CNode* motion, CNode* target);
bool CompareHikSkeletons(CNode* motion, CNode* target);
bool BonesHaveEqualBasis(const CNode* a, const CNode* b);

// Diagnostics of the comparison go to "RetargetCheck.txt" in this folder;
// empty (the default) turns them off.
void SetRetargetCheckFolder(std::string folder);
void AppendRetargetCheckLine(const std::string& text);

}  // namespace QV
