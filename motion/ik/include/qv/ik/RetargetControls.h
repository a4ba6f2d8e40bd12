// Live retargeting: a rig of a source and a target IK manager that carries
// the source skeleton's pose onto the target skeleton through the solver,
// and the transform control on each target bone that turns the bone's
// solved world transform into its local transform.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/RTSControl.h"
#include "qv/ik/IkMan.h"
#include "qv/object/Catalogue.h"

namespace QV {

class CRetargetData;

class CRetargetControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CRetargetControl)
  CRetargetControl() = default;
  // The transform part and the bone scale; no rig.
  CRetargetControl(const CRetargetControl& o) : CRTSControl(o), BoneScale(o.BoneScale) {}
  ~CRetargetControl() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)
  bool PrepareUpdate(QVTime time) override;
  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return 0; }
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;

  CRetargetData* GetRetargetData() const;
  void SetRetargetData(CRetargetData* data);
  void SetBoneScale(const CVector3<float>& scale) {
    BoneScale = scale;
    SetModified(true);
  }

  CVector3<float> BoneScale{1.0f, 1.0f, 1.0f};

 private:
  Result LoadOwnPart(CIoStream& stream, CMemberLink& link);
  CPointer<CTelra> Data;  // a CRetargetData
};

class CRetargetData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CRetargetData)
  enum EContactType : std::int32_t { CT_Normal = 0, CT_Ankle = 1, CT_Toe = 2, CT_Hoof = 3 };
  enum EFreezeState : std::int32_t { FS_Enable = 0, FS_Disable = 1, FS_Transition = 2 };

  struct FreezeRecord {
    CNode* SourceBone = nullptr;            // not owned
    CRetargetControl* TargetCtrl = nullptr;  // not owned
    std::int32_t FreezeState = FS_Disable;
    bool Active = false;
    CVector3<float> Position;
    CQuaternion<float> Rotate = CQuaternion<float>::Identity();
    std::int32_t EffectorId = -1;
    std::int32_t HikId = -1;
    QVTime TimeActive = 0, TimeStart = 0, TimeEnd = 0;
  };

  CRetargetData() = default;
  // The controls, the floor switches, the contact types and Quadruped; no
  // managers, default freeze records.
  CRetargetData(const CRetargetData& o);
  ~CRetargetData() override;

  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad,
              CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  virtual void OnRigChanged() {}

  Result CreateIkMans();
  Result SetSourceBoneInfo(const std::vector<CNode*>& bones, const std::vector<CMatrix4<float>>& tPoses,
                           const std::vector<std::int32_t>& hikIds);
  Result SetTargetBoneInfo(const std::vector<CNode*>& bones, const std::vector<CMatrix4<float>>& tPoses,
                           const std::vector<std::int32_t>& hikIds, const std::vector<CRetargetControl*>& controls);
  void SetSourceIkMan(CIkMan* manager) { SourceIkMan.Reset(manager); }
  CIkMan* GetSourceIkMan() const { return SourceIkMan.Get(); }
  CIkMan* GetIkMan() const { return TargetIkMan.Get(); }
  const std::vector<CRetargetControl*>& GetControls() const { return Controls; }

  // The rig's solve, run by its first control: 0 solved, 1 for any other
  // control, 2 without a manager or solver core.
  Result Solve(QVTime time, const CRetargetControl* caller);
  Result RaiseSourceDepth(const CRetargetControl* caller, QVTime time, std::int32_t& depth);

  bool EnableFloorFoot = false;
  bool EnableFloorHand = false;
  std::int32_t FootType = CT_Normal;
  std::int32_t HandType = CT_Normal;
  bool Quadruped = false;
  bool ResetReachBeforeSolve = false;
  bool EnableFreeze = true;
  FreezeRecord LeftHeel, RightHeel, LeftToe, RightToe;

 private:
  Result LoadOwnPart(CIoStream& stream, CMemberLink& link);
  void BindSourceFreeze();
  void BindTargetFreeze();

  std::vector<CRetargetControl*> Controls;  // not owned
  CPointer<CIkMan> SourceIkMan;
  CPointer<CIkMan> TargetIkMan;
};

}  // namespace QV
