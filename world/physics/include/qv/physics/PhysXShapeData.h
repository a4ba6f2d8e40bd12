// The collision shape of the PhysX-shaped data model: geometry kind and
// axis, how the shape takes part in simulation and queries, its surface
// material with optional per-material values, contact and rest offsets,
// its local pose, its points, a few derived geometry values (kept, never
// computed here) and one held object.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/physics/FieldTableProtocol.h"
#include "qv/physics/HoldingWalks.h"
#include "qv/physics/PhysicsVocabulary.h"

namespace QV {

// How two touching shapes combine their friction or restitution.
enum ECombineMode : std::int32_t { MCM_AVERAGE = 0, MCM_MIN = 1, MCM_MULTIPLY = 2, MCM_MAX = 3 };
PhysicsNames CombineModeNames();  // 4

// The bits of a shape's behaviour.
enum EShapeBehaviorFlag : std::int32_t {
  BM_SIMULATION_SHAPE = 1,
  BM_SCENE_QUERY_SHAPE = 2,
  BM_TRIGGER_SHAPE = 4,
  BM_PARTICLE_DRAIN = 8,
};
// The names of the set bits, in bit order, each with its trailing blank.
WString ShapeBehaviorText(std::int32_t bits);

class CPhysXShapeData : public TFieldTableProtocol<CPhysXShapeData, THoldingWalks<CBase>> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXShapeData)
  static const TFieldTable<CPhysXShapeData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  // One entry of the multi-materials.
  struct ShapeMaterial {
    float StaticFriction = 0.5f;
    float DynamicFriction = 0.5f;
    float Restitution = 0.5f;
  };

  CPhysXShapeData() = default;
  // The stored members; the derived ones keep their defaults and the held
  // object is not taken.
  CPhysXShapeData(const CPhysXShapeData& other);

  CBase* GetAttachedObject() const { return AttachedObject.Get(); }

  QV_PROTOCOL(CopyClone, CloneMap, CopyTo, Memory, HasCustom)

  std::int32_t ShapeType = ST_Box;
  std::int32_t ShapeAxisType = AT_Y;
  std::int32_t BehaviorMode = BM_SIMULATION_SHAPE | BM_SCENE_QUERY_SHAPE;
  std::int32_t FrictionCombineMode = MCM_MULTIPLY;
  std::int32_t RestitutionCombineMode = MCM_MULTIPLY;
  float DynamicFriction = 0.05f;
  float StaticFriction = 0.05f;
  float Restitution = 0.5f;
  std::vector<ShapeMaterial> MultiMaterials;
  float ContactOffset = 0.8f;
  float RestOffset = 0.5f;
  CTransform<float> ShapeLocalTransform = CTransform<float>::Identity();
  std::vector<CVector3<float>> ShapeXYZ;
  // Derived values: shown read-only, never saved, not taken by a clone.
  CVector3<float> HalfExtents{0, 0, 0};
  float Radius = 0.0f;
  float HalfHeight = 0.0f;
  CVector3<float> DerivedVector{0, 0, 0};
  CMatrix4<float> DerivedMatrixA = RowsShiftedDown();
  CMatrix4<float> DerivedMatrixB = ZeroMatrix4();
  CMatrix3<float> DerivedMatrix3 = CMatrix3<float>::Zero();
  CPointer<CBase> AttachedObject;

 protected:
  std::vector<CBase*> Holdings() const override;

 private:
  // The identity's rows moved down by one: rows (0,0,0,0), (1,0,0,0),
  // (0,1,0,0), (0,0,1,0).
  static constexpr CMatrix4<float> RowsShiftedDown() {
    CMatrix4<float> m = ZeroMatrix4();
    for (int r = 1; r < 4; ++r) m.m[r][r - 1] = 1.0f;
    return m;
  }
  static constexpr CMatrix4<float> ZeroMatrix4() {
    CMatrix4<float> m;
    for (auto& row : m.m)
      for (float& v : row) v = 0.0f;
    return m;
  }
  Result ReadFields(CIoStream& stream, CMemberLink& link, EStreamForm form);
};

}  // namespace QV
