// How far two skeletons differ, and so how a motion recorded on one is put
// onto the other.
#pragma once

#include <cstdint>
#include <string>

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

std::int32_t CompareSkeletons(CNode* motion, CNode* target);
bool CheckHikBonesPresent(CNode* motion, CNode* target);
bool CompareHikSkeletons(CNode* motion, CNode* target);
bool BonesHaveEqualBasis(const CNode* a, const CNode* b);

// Diagnostics of the comparison go to "RetargetCheck.txt" in this folder;
// empty (the default) turns them off.
void SetRetargetCheckFolder(std::string folder);
void AppendRetargetCheckLine(const std::string& text);

}  // namespace QV
