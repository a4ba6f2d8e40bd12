// The rigid data of a physics body: how it moves, its mass, friction,
// elasticity and damping, and the collision shape that stands for it. The
// ragdoll data adds a bone depth and a skin weight for a ragdoll bone.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/physics/RigidDataAccess.h"

namespace QV {

class CPhysicsRigidData : public TRigidDataAccess<CPhysicsRigidData, CPhysicsBaseRigidData> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRigidData)
  static const TFieldTable<CPhysicsRigidData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Relink, CopyClone, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, Memory)

  std::int32_t MotionType = RT_Dynamic;
  float Mass = 0.1f;
  float Friction = 0.5f;
  float Elasticity = 0.3f;
  float LinearDamping = 0.0f;
  float AngularDamping = 0.0f;
  std::int32_t CollisionShapeType = ST_Box;
  std::int32_t CollisionShapeAxisType = AT_X;
  float CollisionShapeMargin = 1.0f;
  CTransform<float> CollisionShapeLocalTransform = CTransform<float>::Identity();
  std::vector<CVector3<float>> CollisionShapeXYZ;  // in memory only: copied and cloned, never stored

 protected:
  // The rigid part's description, without the base's.
  void DescribeRigidMembers(IMemberVisitor& visitor);
};

class CPhysicsRagdollData : public CPhysicsRigidData {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRagdollData)
  static const TFieldTable<CPhysicsRagdollData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint64_t BoneDepth = 2147483647u;
  float BoneSkinWeight = 0.0f;
};

}  // namespace QV
