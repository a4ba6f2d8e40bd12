// The rope constraint control: step keys of point buffers played into the
// line nodes of the rope constraint it controls. The evaluation takes the
// points of the key in force as the current buffer; applying writes them
// into the rope.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"
#include "qv/physics/StepKeyControl.h"

namespace QV {

// The rope's points at a time.
class CPhysicsRopeXYZBufferKey : public CTimeKey {
 public:
  const CRtti& GetRtti() const override { return rtti::CPhysicsRopeConstraintControlCXYZBufferKey; }
  std::int32_t GetClassVersion() const override { return rtti::CPhysicsRopeConstraintControlCXYZBufferKey.Version(); }
  // A point count of 0 leaves the key's points as they are.
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint32_t GetDiskSize() const override {
    return CTimeKey::GetDiskSize() + 12 + 12 * static_cast<std::uint32_t>(XYZBuffer.size());
  }

  std::vector<CVector3<float>> XYZBuffer;
};

class CPhysicsRopeConstraintControl : public TStepKeyDataControl<CPhysicsRopeXYZBufferKey> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRopeConstraintControl)
  using CXYZBufferKey = CPhysicsRopeXYZBufferKey;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  // Writes the current buffer into the controlled rope constraint's line
  // nodes (an empty buffer leaves them as they are); 0x80000003 when the
  // control drives no rope constraint.
  Result ApplyData() override;
  QV_PROTOCOL(CopyClone, CopyTo, Describe, Memory)

  std::vector<CVector3<float>> CurrentBuffer;  // the points in force after the last evaluation; not stored
};

}  // namespace QV
