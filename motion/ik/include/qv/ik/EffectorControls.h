// The effector controls: the base of the controls that produce one IK
// effector's record over time, and the container of a character's 44
// effector channels that hands their records to the IK manager.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "qv/control/Control.h"
#include "qv/control/MotionClipControl.h"
#include "qv/ik/IkMan.h"

namespace QV {

namespace rtti {
extern const CRtti CEffectorBaseControl;
extern const CRtti CEffectorControl;
}  // namespace rtti

class CEffectorBaseControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorBaseControl)
  enum EReferenceMode : std::int32_t { DefaultTPose = 0, Identity = 1, TPoseTranslation = 2 };

  CEffectorBaseControl() = default;
  // Takes the effector and the reference mode; the record starts default.
  CEffectorBaseControl(const CEffectorBaseControl& other)
      : CControl(other), Effector(other.Effector), ReferenceMode(other.ReferenceMode) {}

  QV_PROTOCOL(CopyTo, Load, Save, Describe, Memory)
  WString GetName() const override;
  // An effector control never writes into its controlled object.
  Result ApplyRts() override { return QV_E_FAIL; }
  virtual void SetEffector(std::int32_t effector) { Effector = effector; }

  // The record's default by the reference mode: the manager's T-pose
  // effector (mode 0), its T-pose position (mode 2), or the identity;
  // weights 0, Pull 1. 0x80000000 for an invalid effector, or for modes 0
  // and 2 without a controlled manager.
  Result ResetEffectorData();

  std::int32_t Effector = -1;
  std::int32_t ReferenceMode = DefaultTPose;
  CEffectorData Data;
};

class CEffectorControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorControl)
  CEffectorControl() = default;
  // Copies the weights, the bone root and the motion channel; no slots.
  CEffectorControl(const CEffectorControl& other);
  ~CEffectorControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)
  Result EvaluateRts(QVTime time) override;
  Result ApplyRts() override;
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override;

  CEffectorBaseControl* GetEffectorControl(std::uint32_t i) const {
    return i < Slots.size() ? Slots[i].Get() : nullptr;
  }
  Result SetEffectorControl(std::uint32_t i, CPointer<CEffectorBaseControl> control);
  void SetBoneRootAndMotionChannel(CNode* boneRoot, CMotionClipControl* motionChannel);
  CNode* GetBoneRoot() const { return BoneRoot; }
  CMotionClipControl* GetMotionChannel() const { return MotionChannel; }

  // A point and a rotation from bone-root space into world space, with the
  // bone root's current pose or its pose at a time while its motion channel
  // plays only one clip. 0x80000000 without a bone root.
  Result BoneRootToWorld(CVector3<float>& translation, CQuaternion<float>& rotation) const;
  Result BoneRootToWorldAtClipTime(CVector3<float>& translation, CQuaternion<float>& rotation, QVTime time,
                                   std::uint32_t clip);

  std::vector<float> ChannelWeights;

 private:
  std::array<CPointer<CEffectorBaseControl>, kIkEffectorCount> Slots{};
  CNode* BoneRoot = nullptr;
  CMotionClipControl* MotionChannel = nullptr;
  std::map<std::uint32_t, std::map<QVTime, CMatrix4<float>>> WorldMatrixCache;
  std::map<std::uint32_t, std::map<QVTime, CMatrix3<float>>> WorldRotateCache;
  bool Evaluating = false;
};

}  // namespace QV
