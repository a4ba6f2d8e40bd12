// The transform control of a facial bone: one target transform per facial
// weight name; each update moves from the rest pose towards every target by
// its name's current weight in the character's facial weight object and
// combines the moves into the bone's local transform. Its clip part (clip
// keys over child controls) only answers time queries and is kept with the
// control.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSControl.h"
#include "qv/facial/FacialWeights.h"
#include "qv/object/Protocol.h"

namespace QV {

class CRtsBlendControl : public CRTSControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CRtsBlendControl)

  CRtsBlendControl() : CClipBase<CClipKey>(this) {}
  // Everything but the child controls and their flags.
  CRtsBlendControl(const CRtsBlendControl& other);
  ~CRtsBlendControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- targets
  // A listed name's target is overwritten (1 when it is equal already); a
  // new name is appended with its target.
  Result SetBlendTarget(const WString& name, const CTransform<float>& target);
  void SetBlendTargets(const std::vector<WString>& names, const std::vector<CTransform<float>>& targets);
  std::vector<CTransform<float>> GetBlendTargets() const { return Targets; }
  void SetBlendTargetTransform(std::size_t index, const CTransform<float>& target);
  Result RemoveBlendTarget(const WString& name);
  Result RenameBlendTarget(const WString& oldName, const WString& newName);
  // Renames target `index` without marking the control modified.
  Result SetWeightName(std::size_t index, const WString& name);
  const std::vector<WString>& GetWeightNameList() const { return WeightNameList; }

  // The blend of the targets at the given weights (one per target).
  CTransform<float> BlendTargets(const std::vector<float>& weights) const;

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;
  float GetPriorityAt(QVTime time) const override;
  bool IsEnabledAt(QVTime time) const override;

  // ---- object protocol
  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave,
              Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override {
    return WeightObject != nullptr || !Layers.empty() || CRTSControl::HasCustomData();
  }

  std::uint32_t LastIndex = 0;
  std::int32_t UpdateType = NORMAL_CLIP;
  // The facial weight object read (not owned; forgotten when it goes).
  CWatchedPointer<CFacialWeightObject> WeightObject;

 private:
  void RebuildHashes();
  std::size_t IndexOf(const WString& name) const;

  std::vector<CTransform<float>> Targets;
  std::vector<WString> WeightNameList;
  std::vector<std::uint64_t> WeightNameHashList;
};

// X (+) Y, the way blended facial poses add up: the smaller sign, scales and
// stretches multiplied, X's rotation then Y's, translations added.
CTransform<float> AddFacialPose(const CTransform<float>& x, const CTransform<float>& y);

}  // namespace QV
