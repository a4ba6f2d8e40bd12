// A character held in its own rest pose for the length of a scope: every
// bone below the bone root gets an empty keyframe control named
// "DisableHikEmptyControl" that outranks its motion, the IK solver control
// is switched off, morphers optionally get an empty weight control of the
// same name, hidden objects are shown so that their geometry updates, and the
// world is updated once at the zero time. Nothing the scope touches is left
// marked modified, and every "IsHide" value comes back. The bind-rotation
// snapshot records each bone's world rotation in that pose.
#pragma once

#include <map>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CSpatial;
class CBase;
class CControl;

inline constexpr const char16_t* kFreezeControlName = u"DisableHikEmptyControl";

using ModifiedFlags = std::map<const CBase*, bool>;
// The modified flag of the object and of every control in its chain, and
// back (controls added in between keep theirs).
Result CaptureModifiedFlags(const CBase* object, ModifiedFlags& flags);
Result RestoreModifiedFlags(const CBase* object, const ModifiedFlags& flags);

Result AddDisableHikEmptyControls(CNode* character, CNode* boneRoot, bool skipFacialBones, bool alsoMorphs,
                                  bool holdHead, bool keepModifiedFlags);
Result RemoveDisableHikEmptyControls(CNode* character, CNode* boneRoot, bool skipFacialBones, bool alsoMorphs,
                                     bool holdHead, bool updateWorld, bool keepModifiedFlags);
Result AddDisableMorphControls(CNode* character, bool keepModifiedFlags, const WString& name);
Result RemoveDisableMorphControls(CNode* character, bool keepModifiedFlags, const WString& name);

class CDisableHikEmptyControlScope {
 public:
  CDisableHikEmptyControlScope(CNode* character, bool alsoMorphs, bool skipFacialBones, bool holdHead);
  ~CDisableHikEmptyControlScope() { Restore(false); }
  CDisableHikEmptyControlScope(const CDisableHikEmptyControlScope&) = delete;
  CDisableHikEmptyControlScope& operator=(const CDisableHikEmptyControlScope&) = delete;

  void Restore(bool updateWorld);
  bool WasAlreadyFrozen() const { return AlreadyFrozen; }

 private:
  CNode* Character = nullptr;
  bool AlreadyFrozen = false;
  std::map<CSpatial*, bool> SavedHide;
  bool AlsoMorphs = false;
  bool SkipFacialBones = false;
  bool HoldHead = false;
};

// What a measurement of the rest pose holds for its length (the floor
// contacts of the IK): the skeleton and meshes shown and frozen, the world
// current at time zero; nothing when the character is frozen already.
using CharacterPoseGuard = CDisableHikEmptyControlScope;

// A character held in its basis pose while the object lives: every object
// node without a share control gets a pure transform control of the
// helper's own name ("BasisPoseHelper" and a number, distinct for every
// live helper, so that nested helpers do not meet), its morphers get empty
// weight controls of that name, the IK solver control is switched off, and
// the world is updated at the zero time. Destroying it removes exactly its
// own controls and gives the solver its "Active" value back; no modified
// flag of a node or control changes.
class CBasisPoseHelper {
 public:
  explicit CBasisPoseHelper(CNode* character);
  ~CBasisPoseHelper();
  CBasisPoseHelper(const CBasisPoseHelper&) = delete;
  CBasisPoseHelper& operator=(const CBasisPoseHelper&) = delete;

  // 1 for a null character, 0x80000003 when applied already, else the
  // first failure of applying or 0.
  Result Apply();
  Result GetApplyResult() const { return Applied; }
  const WString& GetControlName() const { return ControlName; }

 private:
  void Remove();

  CNode* Character = nullptr;
  WString ControlName;
  CControl* Solver = nullptr;
  bool SavedSolverActive = true;
  Result Applied = QV_NOTHING;
};

class CBindRotationSnapshot {
 public:
  // 0x80000003 for a null or unsupported character, 1 for the one held.
  Result SetCharacter(CNode* character);
  Result Capture();
  // The rotation and world position that mirror the posed bone onto its
  // mirror bone relative to a common ancestor.
  Result MirrorRotation(CNode* bone, CNode* mirrorBone, CNode* ancestor, CMatrix3<float>& rotation,
                        CVector3<float>& position) const;

  const std::map<CNode*, CMatrix3<float>>& GetWorldRotations() const { return WorldRotations; }
  const std::map<CNode*, CMatrix3<float>>& GetInverseWorldRotations() const { return InverseWorldRotations; }

 private:
  CNode* Character = nullptr;
  CNode* BoneRoot = nullptr;
  std::map<CNode*, CMatrix3<float>> InverseWorldRotations;
  std::map<CNode*, CMatrix3<float>> WorldRotations;
};

}  // namespace QV
