// The rigid data of a physics body: how it moves, its mass, friction,
// elasticity and damping, and the collision shape that stands for it. The
// ragdoll data adds a bone depth and a skin weight for a ragdoll bone.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/physics/PhysicsVocabulary.h"

namespace QV {

class CPhysicsRigidData : public CPhysicsBaseRigidData {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsRigidData)
  static const TFieldTable<CPhysicsRigidData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  void SetMotionType(std::int32_t type) override { Store(MotionType, type); }
  void SetRigidType(std::int32_t type) override { Store(MotionType, type); }
  void SetMass(float mass) override { Store(Mass, mass); }
  void SetLinearDamping(float damping) override { Store(LinearDamping, damping); }
  void SetAngularDamping(float damping) override { Store(AngularDamping, damping); }
  std::int32_t GetMotionType() const override { return MotionType; }
  std::int32_t GetRigidType() const override { return MotionType; }
  float GetMass() const override { return Mass; }
  float GetLinearDamping() const override { return LinearDamping; }
  float GetAngularDamping() const override { return AngularDamping; }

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

 private:
  template <class V>
  void Store(V& member, V value) {
    member = value;
    SetModified(true);
  }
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
