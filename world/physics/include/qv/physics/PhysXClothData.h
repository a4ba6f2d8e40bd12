// One piece of cloth of the PhysX-shaped data model: the triangle mesh and
// the material of it that the cloth covers, index and weight lists of its
// vertices, vertices pinned to scene nodes, and the cloth's simulation
// parameters (solver and stiffness frequencies, four stiffness phases,
// damping, friction, drag and inertia scales, tethers, self collision,
// sleeping and wind). The mesh, material and anchors belong to the scene:
// they are not counted and are forgotten when they are destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/physics/FieldTableProtocol.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

class CPhysXClothData : public TFieldTableProtocol<CPhysXClothData, CBase> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXClothData)
  static const TFieldTable<CPhysXClothData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  // The stiffness of one phase: 0 vertical, 1 horizontal, 2 shearing,
  // 3 bending.
  struct StiffnessConfig {
    static const TFieldTable<StiffnessConfig>& Fields();
    float Stiffness = 1.0f;
    float StiffnessMultiplier = 1.0f;
    float CompressionLimit = 1.0f;
    float StretchLimit = 1.0f;
  };

  // A vertex pinned to a node, at a position relative to it.
  struct FixedData {
    std::uint32_t Index = 0;
    CWatchedPointer<CNode> Anchor;
    CVector3<float> RelativeXyz{0, 0, 0};
  };

  struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;
  };

  // Copies the phase's four values into out; a phase outside 0 to 3
  // answers 0x80000003 and leaves out as it was.
  Result GetStiffnessConfig(std::int32_t phase, StiffnessConfig& out) const;

  CTriMesh* GetTriangleMesh() const { return TriangleMesh.Get(); }
  CBase* GetStandardMaterial() const { return StandardMaterial.Get(); }

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, Load, CollectSave, Memory, HasCustom)
  // The older stream form holds nothing of its own.
  Result LoadLegacy(CIoStream&, CMemberLink&, CProgress*) override { return QV_OK; }

  CWatchedPointer<CTriMesh> TriangleMesh;
  CWatchedPointer<CBase> StandardMaterial;  // a standard material
  std::vector<std::uint32_t> ClothXyzIndex;
  std::vector<std::uint32_t> ClothXyzTriangleIndex;
  std::vector<FixedData> ClothXyzFixedData;
  std::vector<float> ClothXyzWeight;
  bool EnableGPUSimulation = false;
  bool EnableCCD = true;
  bool EnableCollideWithRigidBody = true;
  bool EnableGravity = true;
  float ClothMass = 1.0f;
  bool EnableMassFromMesh = true;
  float SolverFrequency = 240.0f;
  float StiffnessFrequency = 10.0f;
  StiffnessConfig VerticalStiffness;
  StiffnessConfig HorizontalStiffness;
  StiffnessConfig ShearingStiffness;
  StiffnessConfig BendingStiffness{0.9f, 1.0f, 1.0f, 1.0f};
  CVector3<float> DampingCoefficient{0.5f, 0.5f, 0.5f};
  float FrictionCoefficient = 0.5f;
  float CollisionMassScale = 20.0f;
  CVector3<float> LinearDragCoefficient{0, 0, 0};
  CVector3<float> AngularDragCoefficient{0, 0, 0};
  CVector3<float> LinearInertiaScale{1, 1, 1};
  CVector3<float> AngularInertiaScale{1, 1, 1};
  CVector3<float> CentrifugalInertiaScale{1, 1, 1};
  CVector3<float> ExternalAcceleration{0, 0, 0};
  std::vector<CVector3<float>> ParticleAccelerations;
  float TetherStiffness = 1.0f;
  float TetherStretchLimit = 1.0f;
  bool EnableVirtualParticles = false;
  float TriangleAreaLimit = 6.0f;
  bool EnableSelfCollision = false;
  float SelfCollisionDistance = 0.0f;
  float SelfCollisionStiffness = 0.9f;
  float ContactOffset = 0.0f;
  float RestOffset = 0.0f;
  float SleepLinearVelocity = 0.05f;
  float WakeCounterValue = 0.4f;
  float WindFrequency = 0.5f;
  Vector2 WindRandomFactor{1.0f, 2.0f};
};

}  // namespace QV
