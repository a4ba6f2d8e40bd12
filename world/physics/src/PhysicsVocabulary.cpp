#include "qv/physics/PhysicsVocabulary.h"

namespace QV {

PhysicsNames ObjectTypeNames() {
  static const WString names[] = {u"OT_Rigid", u"OT_Soft"};
  return {names, 2};
}

PhysicsNames RigidTypeNames() {
  static const WString names[] = {u"RT_Dynamic", u"RT_Static", u"RT_Kinematic", u"RT_Frozen"};
  return {names, 4};
}

PhysicsNames ShapeTypeNames() {
  static const WString names[] = {u"ST_Box",        u"ST_Cylinder",    u"ST_Sphere",   u"ST_Capsule",
                                  u"ST_Cone",       u"ST_ConvexHull",  u"ST_BoundingMesh", u"ST_Compound",
                                  u"ST_HeightMap",  u"ST_ObjectMesh",  u"ST_Plane"};
  return {names, 11};
}

PhysicsNames AxisTypeNames() {
  static const WString names[] = {u"AT_X", u"AT_Y", u"AT_Z", u"AT_NX", u"AT_NY", u"AT_NZ", u"TotalAxis"};
  return {names, 7};
}

PhysicsNames RigidConstraintTypeNames() {
  static const WString names[] = {u"RCT_None",    u"RCT_PointPoint", u"RCT_Hinge",     u"RCT_Slider",
                                  u"RCT_Generic", u"RCT_Spring",     u"RCT_ConeTwist", u"RCT_Rope"};
  return {names, 8};
}

PhysicsNames ConstraintLimitTypeNames() {
  static const WString names[] = {u"RCLT_INVALID", u"RCLT_LIMITED", u"RCLT_LOCKED", u"RCLT_FREE"};
  return {names, 4};
}

}  // namespace QV
