// Two transform controls without keys: a fixed rotation offset applied on
// top of the object's current transform, and a control that only captures
// the object's own transform.
#pragma once

#include "qv/control/RTSControl.h"

namespace QV {

class CRTSOffsetControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSOffsetControl)

  CRTSOffsetControl() = default;
  CRTSOffsetControl(const CRTSOffsetControl& other) = default;

  // Qz * Qy * Qx of the offset angles.
  CQuaternion<float> GetOffsetQuaternion() const;

  QVTime GetLastKeyTime() const override { return 0; }
  bool HasDataUpdate() const override { return Active; }
  Result EvaluateRts(QVTime time) override;
  Result Clone(CPointer<CBase>& out) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override { return CRTSControl::GetMemorySize() + sizeof(RotateOffset); }

  CVector3<float> RotateOffset;  // radians about x, y and z
};

class CPureRtsControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CPureRtsControl)

  CPureRtsControl() = default;
  CPureRtsControl(const CPureRtsControl& other) = default;

  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateRts(QVTime time) override;
  Result Clone(CPointer<CBase>& out) const override;
};

}  // namespace QV
