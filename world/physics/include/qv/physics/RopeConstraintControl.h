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

class CPhysicsRopeConstraintControl
    : public TStepKeyDataControl<CPhysicsRopeConstraintControl, CPhysicsRopeXYZBufferKey> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRopeConstraintControl)
  using CXYZBufferKey = CPhysicsRopeXYZBufferKey;

  // Writes the current buffer into the controlled rope constraint's line
  // nodes (an empty buffer leaves them as they are); 0x80000003 when the
  // control drives no rope constraint.
  Result ApplyData() override;
  static constexpr const char16_t* kMemberGroup = u"CPhysicsRopeConstraintControl Member";
  static constexpr const char16_t* kKeysGroup = u"XYZBuffer Keys";
  static constexpr bool kTellsKeyCount = false;
  static constexpr std::uint64_t kMemory = 64;
  static constexpr std::uint64_t kMemoryPerKey = 48;

  // The key's points become the current buffer (a copy that cannot be made
  // leaves it as it was).
  void TakeKey(const CXYZBufferKey& key);
  // The current buffer is not copied.
  void CopyStateTo(CPhysicsRopeConstraintControl&) const {}

  std::vector<CVector3<float>> CurrentBuffer;  // the points in force after the last evaluation; not stored
};

}  // namespace QV
