// The rigid data of the PhysX-shaped data model: the parameters of a rigid
// dynamic actor (state type, mass and damping, initial velocities, an
// external force and torque with their modes, centre of mass, continuous
// collision detection, sleeping, solver iterations), eight further
// settings that are only stored, and one held collision-shape object.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/physics/FieldTableProtocol.h"
#include "qv/physics/HoldingWalks.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/physics/RigidDataAccess.h"

namespace QV {

// How an external force or torque is applied.
enum EForceType : std::int32_t { FT_FORCE = 0, FT_IMPULSE = 1, FT_VELOCITY_CHANGE = 2, FT_ACCELERATION = 3 };
PhysicsNames ForceTypeNames();  // 4

// Settings kept as stored: copied, cloned, saved and loaded unchanged.
struct SPhysXExtraSettings {
  bool Flag0 = false;
  std::uint64_t Word0 = 2;  // stored as its low 32 bits
  float Value0 = 0.0f;
  float Value1 = 3.0f;
  float Value2 = 0.0001f;
  float Value3 = 1.0f;
  bool Flag1 = true;
  bool Flag2 = true;
};

class CPhysXRigidData;
// The older stream form reads the object record itself: the rigid-data base
// reads nothing there.
using CPhysXRigidDataBase =
    TFieldTableProtocol<CPhysXRigidData, TRigidDataAccess<CPhysXRigidData, THoldingWalks<CPhysicsBaseRigidData>>, CBase>;

class CPhysXRigidData : public CPhysXRigidDataBase {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXRigidData)
  static const TFieldTable<CPhysXRigidData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  CPhysXRigidData() = default;
  // Every member but the shape, which a copy does not take.
  CPhysXRigidData(const CPhysXRigidData& other);

  CBase* GetShape() const { return Shape.Get(); }

  QV_PROTOCOL(CopyClone, CloneMap, CopyTo, Memory, HasCustom)

  std::int32_t MotionType = RT_Dynamic;  // shown and stored as "State Type"
  float Mass = 0.1f;
  float LinearDamping = 0.01f;
  float AngularDamping = 0.01f;
  bool EnableWorldForceCoordinate = true;
  CVector3<float> LinearVelocity{0, 0, 0};
  CVector3<float> AngularVelocity{0, 0, 0};
  float MaxAngularVelocity = std::numeric_limits<float>::max();
  std::int32_t ExternalForceType = FT_VELOCITY_CHANGE;
  CVector3<float> ExternalForce{0, 0, 0};
  std::int32_t ExternalTorqueType = FT_VELOCITY_CHANGE;
  CVector3<float> ExternalTorque{0, 0, 0};
  bool EnableKinematicTargetForQuery = true;
  bool EnableGravity = true;
  CTransform<float> CenterOfMass = CTransform<float>::Identity();
  bool EnableCCD = true;
  bool EnableCCDFriction = false;
  float MinCCDAdvanceCoefficient = 0.15f;
  float SleepThreshold = 0.1f;
  bool EnableSendSleepEvent = false;
  float WakeCounterValue = 0.4f;
  std::uint64_t MinPositionIterations = 32;
  std::uint64_t MinVelocityIterations = 8;
  CPointer<CBase> Shape;  // owned; normally a PhysX shape data
  SPhysXExtraSettings ExtraSettings;

 protected:
  std::vector<CBase*> Holdings() const override;
};

}  // namespace QV
