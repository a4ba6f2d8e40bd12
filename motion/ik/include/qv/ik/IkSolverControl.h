// The control that solves a character's full-body IK once per frame: it
// lets the IK manager evaluate its own controls (the effector and reach
// records), hands the pose, effectors, reach and floor contacts to the
// solver, writes the solved pose back into the bones and re-applies the
// spine and head look-at controls on it. Every use of the solver core
// holds the core's mutex.
#pragma once

#include <vector>

#include "qv/control/Control.h"
#include "qv/ik/IkMan.h"

namespace QV {

namespace rtti {
extern const CRtti CIKSolverControl;
}

class CIKSolverControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CIKSolverControl)
  CIKSolverControl() = default;
  // Copies the lists; the copy has no manager.
  CIKSolverControl(const CIKSolverControl& other);

  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)

  QVTime GetLastKeyTime() const override { return 0; }
  Result ApplyRts() override { return QV_NOTHING; }
  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsChangingAt(QVTime time) override;
  void OnTargetUpdated() override;

  void SetIkMan(CIkMan* manager);
  CIkMan* GetIkMan() const { return IkMan.Get(); }
  void SetBoneNodes(const std::vector<CNode*>& bones) { Bones = bones; }
  const std::vector<CNode*>& GetBoneNodes() const { return Bones; }
  const std::vector<CControl*>& GetLookAtControls() const { return LookAts; }
  // The look-at controls below the hips, those of the head's subtree left
  // out, then the head's own one last.
  void RebuildAffectedNodes();

 private:
  void WriteBackSolvedPose();
  Result ReapplyLookAtControls(QVTime time);

  bool DepthGuard = false;
  CPointer<CIkMan> IkMan;
  std::vector<CNode*> Bones;
  std::vector<CControl*> LookAts;
};

// The slot takes the clone that the map holds for the object, or a new
// clone made through the map.
Result CloneReferenceWithMap(CloneMap& map, CPointer<CIkMan>& slot, const CIkMan* object, void* context);

}  // namespace QV
