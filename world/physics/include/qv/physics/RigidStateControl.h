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

class CPhysicsRigidStateControl;

// A rigid type from a time on.
class CPhysicsRigidStateKey
    : public TKeyRecord<CPhysicsRigidStateKey, CTimeKey, rtti::CPhysicsRigidStateControlCStateKey> {
 public:
  static const TFieldTable<CPhysicsRigidStateKey>& Fields();
  // An entry of its own: the time, then the rigid type.
  void DescribeMembers(IMemberVisitor& visitor) override;

  std::int32_t RigidType = RT_Dynamic;
};

class CPhysicsRigidStateControl : public TStepKeyDataControl<CPhysicsRigidStateKey> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRigidStateControl)
  using CStateKey = CPhysicsRigidStateKey;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  // Writes the chosen type into the rigid data of the driven physics body;
  // 0x80000003 when the control drives no physics body, 0x80000005 when
  // the body has no rigid data.
  Result ApplyData() override;
  QV_PROTOCOL(CopyClone, CopyTo, Describe, Memory)

  std::int32_t CurrentRigidType = RT_Dynamic;  // chosen by the last evaluation; not stored
};

}  // namespace QV
