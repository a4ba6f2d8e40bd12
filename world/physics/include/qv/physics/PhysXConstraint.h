// The joint family of the PhysX-shaped data model: scene objects that
// describe a joint between two scene objects (the joint frame relative to
// each, break thresholds, projection tolerances, three switches) and, for
// each kind, its limits and drives. Nothing here simulates or checks a
// joint: the classes hold, show, copy and store the values. The joined
// objects are not counted and are forgotten when they are destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CPhysXBaseConstraint : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXBaseConstraint)
  static const TFieldTable<CPhysXBaseConstraint>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  CBase* GetConstraintMajor() const { return ConstraintMajor.Get(); }
  CBase* GetConstraintMinor() const { return ConstraintMinor.Get(); }
  void SetConstraintMajor(CBase* object) { ConstraintMajor = object; }
  void SetConstraintMinor(CBase* object) { ConstraintMinor = object; }
  // A joint has no extent of its own.
  Result UpdateWorldBound() override { return QV_OK; }

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory, HasCustom)

  CWatchedPointer<CBase> ConstraintMajor;
  CWatchedPointer<CBase> ConstraintMinor;
  CMatrix4<float> LocalPoseMajor;
  CMatrix4<float> LocalPoseMinor;
  std::int32_t ConstraintType = RCT_None;
  bool ConstraintBreakable = false;
  float BreakingLinearThreshold = 10000.0f;
  float BreakingAngularThreshold = 10000.0f;
  float ProjectionLinearTolerance = -1.0f;
  float ProjectionAngularTolerance = -1.0f;
  bool CollisionEnabled = false;
  bool DriveLimitsAreForces = false;
};

// A joint kind over the PhysX-model base joint.
template <class Derived>
using TPhysXJointKind = TConstraintKind<Derived, CPhysXBaseConstraint>;

// Two values shown as a group of their own.
struct SPhysXSpringPair {
  static const TFieldTable<SPhysXSpringPair>& Fields();
  float Stiffness = 1000000.0f;
  float Damping = 1000.0f;
};
struct SPhysXBouncePair {
  static const TFieldTable<SPhysXBouncePair>& Fields();
  float Restitution = 0.3f;
  float BounceThreshold = 0.5f;
};
struct SPhysXAnglePair {
  static const TFieldTable<SPhysXAnglePair>& Fields();
  float Lower = -90.0f;
  float Upper = 90.0f;
};

// The limit values that the point-to-point, hinge and slide joints share,
// stored and shown among the kind's own members.
struct SPhysXJointLimit {
  static const TFieldTable<SPhysXJointLimit>& Fields();
  float Restitution = 0.3f;
  float BounceThreshold = 0.5f;
  float ContactDistance = 0.01f;
  float Stiffness = 1000000.0f;
  float Damping = 1000.0f;
};

// One drive of the generic joint.
struct SPhysXDrive {
  SPhysXSpringPair Spring{0.0f, 0.0f};
  float ForceLimit = std::numeric_limits<float>::max();
  bool AccelerationMode = false;
};

class CPhysXPointPointConstraint : public TPhysXJointKind<CPhysXPointPointConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXPointPointConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXPointPointConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 32;

  float ConeLimitAngleY = 90.0f;
  float ConeLimitAngleZ = 90.0f;
  SPhysXJointLimit Limit;
  bool IsSoftLimit = false;
};

class CPhysXHingeConstraint : public TPhysXJointKind<CPhysXHingeConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXHingeConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXHingeConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 48;

  std::int32_t LimitType = RCLT_LIMITED;
  float LimitAngleLower = -90.0f;
  float LimitAngleUpper = 90.0f;
  SPhysXJointLimit Limit;
  float DriveVelocity = 0.0f;
  float DriveForceLimit = std::numeric_limits<float>::max();
  float DriveGearRatio = 1.0f;
  bool DriveFreeSpin = false;
  bool IsSoftLimit = false;
  bool IsDriveActive = false;
};

class CPhysXSlideConstraint : public TPhysXJointKind<CPhysXSlideConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXSlideConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXSlideConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 32;

  float LimitLinearLower = -150.0f;
  float LimitLinearUpper = 150.0f;
  SPhysXJointLimit Limit;
  bool IsSoftLimit = false;
};

class CPhysXGenericConstraint : public TPhysXJointKind<CPhysXGenericConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXGenericConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXGenericConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 240;

  std::int32_t LimitTypeTX = RCLT_LOCKED;
  std::int32_t LimitTypeTY = RCLT_LOCKED;
  std::int32_t LimitTypeTZ = RCLT_LOCKED;
  std::int32_t LimitTypeRX = RCLT_LOCKED;
  std::int32_t LimitTypeRY = RCLT_LOCKED;
  std::int32_t LimitTypeRZ = RCLT_LOCKED;
  float LimitLinearContactDistance = 0.01f;
  float LimitLinearRange = 0.0f;
  SPhysXSpringPair LinearSpring;
  SPhysXBouncePair LinearBounce;
  float LimitAngleContactDistanceX = 0.01f;
  float LimitAngleContactDistanceYZ = 0.01f;
  SPhysXAnglePair AngleLimitX;
  float ConeLimitAngleY = 90.0f;
  float ConeLimitAngleZ = 90.0f;
  SPhysXSpringPair AngleSpringX;
  SPhysXSpringPair ConeSpring;
  SPhysXBouncePair AngleBounceX;
  SPhysXBouncePair ConeBounce;
  CVector3<float> DriveTargetPosition{0, 0, 0};
  CQuaternion<float> DriveTargetRotation{0, 0, 0, 1};
  CVector3<float> DriveGoalLinearVelocity{0, 0, 0};
  CVector3<float> DriveGoalAngularVelocity{0, 0, 0};
  std::array<SPhysXDrive, 6> Drives;
  bool IsSoftLimit = false;
  bool IsDriveActive = false;
};

class CPhysXDistanceConstraint : public TPhysXJointKind<CPhysXDistanceConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXDistanceConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXDistanceConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 24;

  float LimitDistanceMin = 0.0f;
  float LimitDistanceMax = 0.0f;
  float ErrorTolerance = -1.0f;
  float LimitStiffness = 0.0f;
  float LimitDamping = 0.0f;
  bool IsSoftLimit = false;
};

// No members of its own: its description is its title alone.
class CPhysXFixedConstraint : public TPhysXJointKind<CPhysXFixedConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXFixedConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPhysXFixedConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 0;

  void DescribeMembers(IMemberVisitor& visitor) override;
};

}  // namespace QV
