// The value names of the physics enumerations. Every value is stored as a
// signed 32-bit integer equal to its position in its table.
#pragma once

#include <cstdint>

#include "qv/foundation/WString.h"

namespace QV {

enum EObjectType : std::int32_t { OT_Rigid = 0, OT_Soft = 1 };
enum ERigidType : std::int32_t { RT_Dynamic = 0, RT_Static = 1, RT_Kinematic = 2, RT_Frozen = 3 };
enum EShapeType : std::int32_t {
  ST_Box = 0,
  ST_Cylinder = 1,
  ST_Sphere = 2,
  ST_Capsule = 3,
  ST_Cone = 4,
  ST_ConvexHull = 5,
  ST_BoundingMesh = 6,
  ST_Compound = 7,
  ST_HeightMap = 8,
  ST_ObjectMesh = 9,
  ST_Plane = 10,
};
enum EAxisType : std::int32_t { AT_X = 0, AT_Y = 1, AT_Z = 2, AT_NX = 3, AT_NY = 4, AT_NZ = 5, TotalAxis = 6 };
enum ERigidConstraintType : std::int32_t {
  RCT_None = 0,
  RCT_PointPoint = 1,
  RCT_Hinge = 2,
  RCT_Slider = 3,
  RCT_Generic = 4,
  RCT_Spring = 5,
  RCT_ConeTwist = 6,
  RCT_Rope = 7,
};
enum ERigidConstraintLimitType : std::int32_t { RCLT_INVALID = 0, RCLT_LIMITED = 1, RCLT_LOCKED = 2, RCLT_FREE = 3 };

// The name tables, each with its length.
struct PhysicsNames {
  const WString* Names;
  std::int32_t Count;
};
PhysicsNames ObjectTypeNames();            // 2
PhysicsNames RigidTypeNames();             // 4
PhysicsNames ShapeTypeNames();             // 11
PhysicsNames AxisTypeNames();              // 7, "TotalAxis" last
PhysicsNames RigidConstraintTypeNames();   // 8
PhysicsNames ConstraintLimitTypeNames();   // 4

}  // namespace QV
