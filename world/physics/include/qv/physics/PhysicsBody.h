// The physics body of a character or scene object: a control that holds its
// object's physics description (the kind of body, one rigid data, its
// constraints and its soft-body data) and takes part in the object protocol
// on their behalf. It computes nothing over time; it schedules its
// constraints in the data pass.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Control.h"
#include "qv/object/Protocol.h"
#include "qv/physics/HoldingWalks.h"
#include "qv/physics/SoftBodyData.h"

namespace QV {

// The kinds of a body, combined as bit flags.
enum EPhysicsObjectType : std::int32_t {
  POT_RIGID = 1,
  POT_RAGDOLL = 2,
  POT_SOFT = 4,
  POT_PARTIALSOFT = 8,
};

// The shown text of a kind: each set flag's name followed by a blank.
WString PhysicsObjectTypeText(std::int32_t kinds);

class CPhysicsBody : public THoldingWalks<CControl> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsBody)

  CPhysicsBody() = default;
  // The kinds, the parameter and the soft data (shared); no rigid data and
  // no constraints.
  CPhysicsBody(const CPhysicsBody& other);
  static Result CreateInstance(CPointer<CBase>& out);

  // Constraint i, or null when i is not below the number of constraints.
  CBase* GetData(std::uint64_t i) const { return i < ConstraintList.size() ? ConstraintList[i].Get() : nullptr; }

  QVTime GetLastKeyTime() const override { return 0; }
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  QV_PROTOCOL(Clone, CloneMap, CopyTo, LoadParts, Resolve, Save, Describe, Memory, HasCustom)

  bool BodyActive = false;  // the body's own switch, stored and shown as "Active"
  std::int32_t ObjectType = 0;
  CPointer<CPhysicsBaseRigidData> RigidData;
  std::vector<CPointer<CBase>> ConstraintList;  // entries may be null
  float BodyParameter = 0.04f;
  std::vector<CPointer<CPhysicsSoftDataBase>> SoftDataList;  // entries may be null

 protected:
  // The rigid data, the constraints and the soft data, nulls left out.
  std::vector<CBase*> Holdings() const override;

 private:
  Result LoadInlineRigidData(CIoStream& stream);
  // The record of the older stream layout, as class version v stores it.
  Result LoadOlderRecord(CIoStream& stream, CMemberLink& link, std::int32_t v);

  bool RigidQueued = false;  // the last load queued a rigid-data id
};

}  // namespace QV
