// The neutral bind pose of a character of the newest type, and the scope
// that holds the character in it: every bone below the bone root gets a key
// control named "BindPoseMaker" with one key of its neutral transform, the
// IK solver control is switched off and the morphers are frozen; removing
// the scope takes exactly those controls off again and gives the solver its
// "Active" value back. No node or control is left marked modified by the
// controls coming and going. And the reset of a character's bone
// inheritance, which keeps every bone where it stands.
#pragma once

#include <map>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CControl;

inline constexpr const char16_t* kBindPoseControlName = u"BindPoseMaker";

using BoneTransforms = std::map<WString, CTransform<float>>;

// For every bone of the generation's neutral bind-pose table: the bone's
// current local transform (identity when absent) turned by the rotation
// that takes the generation's neutral basis to the bind pose. Only for type
// 0x01000400: 0x80000003 for a null character, 1 for another type,
// 0x80000005 without avatar profile.
Result ComputeNeutralBindPose(CNode* character, const BoneTransforms& currentLocal, BoneTransforms& bindPose);

class CBindPoseMakerScope {
 public:
  // Does not apply: Apply does, and the destructor removes what Apply put
  // on (with a world update) unless the pose is to stay after the scope.
  CBindPoseMakerScope(CNode* character, bool keepAfterScope) : Character(character), KeepAfterScope(keepAfterScope) {}
  ~CBindPoseMakerScope();
  CBindPoseMakerScope(const CBindPoseMakerScope&) = delete;
  CBindPoseMakerScope& operator=(const CBindPoseMakerScope&) = delete;

  // Leave the morphers alone; leave the bones below the head without pose.
  void SetSkipMorphs(bool skip) { SkipMorphs = skip; }
  void SetExcludeHeadSubtree(bool exclude) { ExcludeHeadSubtree = exclude; }

  // 0x80000000 for a null character, 1 for a type other than 0x01000400 or
  // a character that carries the pose already, 0x80000005 without bone
  // root (or without head when the head's subtree is left out).
  Result Apply();
  // 1 when this scope put nothing on; 0x80000005 without bone root.
  Result Remove(bool updateWorld);
  bool WasAlreadyApplied() const { return AlreadyApplied; }

 private:
  Result PosedBones(std::vector<CNode*>& out) const;

  CNode* Character = nullptr;
  bool AlreadyApplied = false;
  bool KeepAfterScope = false;
  bool SkipMorphs = false;
  bool ExcludeHeadSubtree = false;
  bool Placed = false;  // Apply began putting controls on
  CControl* Solver = nullptr;
  bool SavedSolverActive = true;
};

// Every bone below the character's bone root (the bone root included) but
// the head's subtree inherits its parent's translation, rotation and scale
// ("Inherited" 448), and every bone's basis and local transform are set so
// that it keeps its world transform at the zero time. 0x80000000 for a
// node that is not a character, 0x80000005 without bone root.
Result ResetBoneInheritance(CNode* character);

}  // namespace QV
