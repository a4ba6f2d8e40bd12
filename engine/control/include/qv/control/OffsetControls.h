// Two transform controls without keys: a fixed rotation offset applied on
// top of the object's current transform, and a control that only captures
// the object's own transform.
#pragma once

#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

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
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe)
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
  QV_PROTOCOL(Clone)
};

}  // namespace QV
