// The rigid-state control: step keys that switch the rigid type of a
// physics body over time (from kinematic to dynamic at a frame, say). The
// evaluation picks the key in force; applying writes its type into the
// driven body's rigid data without marking the data modified.
#pragma once

#include <cstdint>

#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/physics/StepKeyControl.h"

namespace QV {

// A rigid type from a time on.
class CPhysicsRigidStateKey
    : public TKeyRecord<CPhysicsRigidStateKey, CTimeKey, rtti::CPhysicsRigidStateControlCStateKey> {
 public:
  static const TFieldTable<CPhysicsRigidStateKey>& Fields();
  // An entry of its own: the time, then the rigid type.
  void DescribeMembers(IMemberVisitor& visitor) override;

  std::int32_t RigidType = RT_Dynamic;
};

class CPhysicsRigidStateControl : public TStepKeyDataControl<CPhysicsRigidStateControl, CPhysicsRigidStateKey> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRigidStateControl)
  using CStateKey = CPhysicsRigidStateKey;

  // Writes the chosen type into the rigid data of the driven physics body
  // (its rigid type) or PhysX-model body (its motion type); 0x80000003 when
  // the control drives neither, 0x80000005 when the body has no rigid data.
  Result ApplyData() override;
  static constexpr const char16_t* kMemberGroup = u"CPhysicsRigidStateControl Member";
  static constexpr const char16_t* kKeysGroup = u"State Keys";
  static constexpr bool kTellsKeyCount = true;
  static constexpr std::uint64_t kMemory = 32;
  static constexpr std::uint64_t kMemoryPerKey = 24;

  void TakeKey(const CStateKey& key) { CurrentRigidType = key.RigidType; }
  void CopyStateTo(CPhysicsRigidStateControl& target) const { target.CurrentRigidType = CurrentRigidType; }

  std::int32_t CurrentRigidType = RT_Dynamic;  // chosen by the last evaluation; not stored
};

}  // namespace QV
