// The eyelid controls: each turns its bone from the current local rotation
// towards the basis rotation times an offset by a blink weight, moves it
// towards a destination node and can keep it on one side of a plane fixed
// to that node. The RTS blink control takes the weight from the facial
// weight object; the keyed blink control of older content from its keys.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSControl.h"
#include "qv/facial/FacialWeights.h"
#include "qv/object/Protocol.h"

namespace QV {

// What both blink controls hold and do beside their weights.
class CBlinkShape {
 public:
  // The bone's local transform closed by w: the rotation slerped towards
  // Basis x Offset and, with a destination, the translation moved towards
  // it (its origin reaches the destination at w = 1).
  CTransform<float> BlinkPose(const CSpatial& bone, float w) const;
  // With the constraint on and a destination: the bone's position kept on
  // the non-negative y side of the constraint frame.
  CTransform<float> ApplyBlinkConstraint(const CSpatial& bone, CTransform<float> t) const;

  // The destination node (not owned; forgotten when it goes).
  CWatchedPointer<CSpatial> Dst;
  CQuaternion<float> Offset{0.0f, 0.0f, 0.0f, 1.0f};
  bool Contraint = false;
  CMatrix4<float> ConstraintSpace;

 protected:
  // Dst's id (queued), the offset, the flag and the frame.
  Result ReadShape(CIoStream& stream, CMemberLink& link);
  Result WriteShape(CIoStream& stream) const;
  void CopyShapeTo(CBlinkShape& target) const;
  void RemapShape(const CloneMap& map);
  void RelinkShape(CBase* root);
  void DescribeShape(IMemberVisitor& visitor);
};

class CRtsBlinkControl : public CRTSControl, public CBlinkShape {
 public:
  QV_DECLARE_RTTI(rtti::CRtsBlinkControl)

  CRtsBlinkControl() { SlaveMode = SM_CURRENT_WORLD; }
  CRtsBlinkControl(const CRtsBlinkControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  void SetWeightNames(const std::vector<WString>& names);
  const std::vector<WString>& GetWeightNames() const { return WeightNames; }
  // The summed weight of the names in the weight object, at most 1.
  float BlinkWeight() const;

  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;

  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, Load, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return Dst || WeightObject || CRTSControl::HasCustomData(); }

  std::uint32_t LastIndex = 0;
  // Not owned; forgotten when it goes.
  CWatchedPointer<CFacialWeightObject> WeightObject;

 private:
  std::vector<WString> WeightNames;
  std::vector<std::uint64_t> WeightNameHashes;
};

class CBlinkControl : public CRTSControl, public CBlinkShape {
 public:
  QV_DECLARE_RTTI(rtti::CBlinkControl)

  class CBlinkKey : public TKeyRecord<CBlinkKey, CTransitionKey, rtti::CBlinkControlCBlinkKey> {
   public:
    static const TFieldTable<CBlinkKey>& Fields();
    float Weight = 0.0f;
  };

  CBlinkControl() { SlaveMode = SM_CURRENT_WORLD; }
  CBlinkControl(const CBlinkControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The weight of the keys at a local time (0 without keys).
  float WeightAt(QVTime localTime);

  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;

  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return Dst || CRTSControl::HasCustomData(); }

  std::vector<CBlinkKey> Keys;  // in time order
  std::uint32_t LastIndex = 0;

 private:
  Result ReadLegacyKeys(CIoStream& stream, std::int32_t version);
};

}  // namespace QV
