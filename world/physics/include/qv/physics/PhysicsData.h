// The physics description record: a custom-data record that says, in one
// flat set of values, how its owner behaves physically (rigid or soft, the
// rigid-body parameters, the collision shape, a constraint to another object,
// further parameters that are kept but not shown, and the objects it holds).
// Nothing here interprets the values; they survive load, save, clone and copy.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/physics/PhysicsVocabulary.h"

namespace QV {

class CPhysicsData : public TFieldRecord<CPhysicsData> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsData)
  static const TFieldTable<CPhysicsData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  // Current streams hold every field, whatever class version they record.
  QV_PROTOCOL(Load, CopyTo, Mark)
  bool HasCustomData() const override;
  std::uint64_t GetMemorySize() const override;

  bool Active = true;
  std::int32_t ObjectType = OT_Rigid;
  float RigidMass = 0.0f;
  std::int32_t RigidType = RT_Dynamic;
  std::int32_t ShapeType = ST_Box;
  std::int32_t ShapeAxisType = AT_Z;
  float Friction = 0.5f;
  float Elasticity = 0.3f;
  float LinearDamping = 0.0f;
  float AngularDamping = 0.5f;
  bool Frozen = false;
  CBase* ConstraintTarget = nullptr;  // not counted
  std::int32_t RigidConstraintType = RCT_None;
  bool ConstraintCollision = true;
  float ConstraintBreakingThreshold = 3.4028235e38f;
  // Kept bit for bit, shown nowhere.
  float ExtFloat1 = 0.2f;
  std::int32_t ExtCount = 10;
  std::int32_t ExtMode1 = 1;
  CVector3<float> ExtVector1, ExtVector2;
  std::int32_t ExtMode2 = 1;
  std::int32_t ExtMode3 = 0;
  std::uint32_t ExtValue1 = 0, ExtValue2 = 0, ExtValue3 = 0, ExtValue4 = 0;
  std::int32_t ExtMode4 = 1;
  CVector3<float> ExtVector3, ExtVector4, ExtVector5, ExtVector6;
  std::uint32_t ExtValue5 = 0, ExtValue6 = 0;
  CVector3<float> ExtVector7;
  bool ExtFlag = false;
  std::uint32_t ExtValue7 = 0, ExtValue8 = 0, ExtValue9 = 0;
  float ExtFloat2 = 39.48f;
  float ExtFloat3 = 0.3f;
  std::array<bool, 6> ExtAxisFlags{};
  std::array<std::uint32_t, 6> ExtAxisValues{};
  CVector3<float> ExtVector8, ExtVector9, ExtVector10, ExtVector11;
  std::vector<CPointer<CBase>> HeldObjects;  // entries may be null
};

}  // namespace QV
