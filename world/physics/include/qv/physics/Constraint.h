// The constraint family: scene objects that describe a joint of the physics
// description, with the object it binds, its constraint type, its collision
// switch and its breaking threshold, and, for each joint kind, the limits
// of that kind. Readers select constraints by their type, not by their
// class. Nothing here simulates: the classes hold, show, copy and store the
// values.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/physics/FieldTableProtocol.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CBaseConstraint : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CBaseConstraint)
  static Result CreateInstance(CPointer<CBase>& out);

  CBase* GetConstraintTarget() const { return ConstraintTarget.Get(); }
  void SetConstraintTarget(CBase* target) { ConstraintTarget = target; }
  // A constraint has no extent of its own.
  Result UpdateWorldBound() override { return QV_OK; }

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory, HasCustom)

  std::int32_t ConstraintType = RCT_None;
  bool ConstraintCollision = false;
  float BreakingThreshold = std::numeric_limits<float>::max();

 private:
  CWatchedPointer<CBase> ConstraintTarget;  // not counted; forgets a destroyed object
};

// A joint kind: a base joint (the base constraint, or the PhysX-model base
// joint), then a block of the kind's own members, listed once in
// Derived::Fields() (stored after the base block in both stream forms, read
// by the class version the stream holds for the kind, shown in the kind's
// own group before the base's, copied by CopyTo onto a joint of the same
// kind; 0x80000005 for another kind, once the base part is copied). Derived
// names kMemoryAddition, the bytes its members add to the base's memory
// size.
template <class Derived, class Base = CBaseConstraint>
class TConstraintKind : public TFieldTableProtocol<Derived, Base> {
 public:
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(this->self(), out); }
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    QV_TRY(Base::CopyTo(target, replaced));
    Derived* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    Derived::Fields().Copy(this->self(), *t);
    return QV_OK;
  }
  std::uint64_t GetMemorySize() const override { return Base::GetMemorySize() + this->self().MemoryAddition(); }

 protected:
  std::uint64_t MemoryAddition() const { return Derived::kMemoryAddition; }
};

// Three limit types and two angle-limit vectors; records of class 1.0 of
// the older stream form hold one limit type for all three axes.
class CPointPointConstraint : public TConstraintKind<CPointPointConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CPointPointConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CPointPointConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 40;

  std::int32_t LimitTypeX = RCLT_LIMITED;
  std::int32_t LimitTypeY = RCLT_LIMITED;
  std::int32_t LimitTypeZ = RCLT_LIMITED;
  CVector3<float> LowerAngleLimit{0, 0, 0};
  CVector3<float> UpperAngleLimit{0, 0, 0};
};

class CHingeConstraint : public TConstraintKind<CHingeConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CHingeConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CHingeConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 16;

  std::int32_t LimitType = RCLT_LIMITED;
  std::int32_t LimitAxisType = AT_X;
  float LowerAngleLimit = 0.0f;
  float UpperAngleLimit = 0.0f;
};

class CSlideConstraint : public TConstraintKind<CSlideConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CSlideConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CSlideConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 8;

  float LowerLimit = 0.0f;
  float UpperLimit = 0.0f;
};

// Six limit types (three linear, three angular) and four limit vectors;
// records of class 1.0 of the older stream form hold one limit type for
// all six.
class CGenericConstraint : public TConstraintKind<CGenericConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CGenericConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CGenericConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 72;

  std::int32_t LimitTypeTX = RCLT_LIMITED;
  std::int32_t LimitTypeTY = RCLT_LIMITED;
  std::int32_t LimitTypeTZ = RCLT_LIMITED;
  std::int32_t LimitTypeRX = RCLT_LIMITED;
  std::int32_t LimitTypeRY = RCLT_LIMITED;
  std::int32_t LimitTypeRZ = RCLT_LIMITED;
  CVector3<float> LowerLinearLimit{0, 0, 0};
  CVector3<float> UpperLinearLimit{0, 0, 0};
  CVector3<float> LowerAngleLimit{0, 0, 0};
  CVector3<float> UpperAngleLimit{0, 0, 0};
};

class CConeTwistConstraint : public TConstraintKind<CConeTwistConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CConeTwistConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CConeTwistConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 16;

  float ConeRadiusX = 0.0f;
  float ConeRadiusY = 0.0f;
  float TwistAngle = 0.0f;
};

class CSpringConstraint : public TConstraintKind<CSpringConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CSpringConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CSpringConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 88;

  float Stiffness = 100.0f;
  float Damping = 1.0f;
  bool XState = false, YState = false, ZState = false;
  bool XAxisState = false, YAxisState = false, ZAxisState = false;
  float XRestPoint = 0.0f, YRestPoint = 0.0f, ZRestPoint = 0.0f;
  float XAxisRestPoint = 0.0f, YAxisRestPoint = 0.0f, ZAxisRestPoint = 0.0f;
  CVector3<float> LowerLinearLimit{0, 0, 0};
  CVector3<float> UpperLinearLimit{0, 0, 0};
  CVector3<float> LowerAngleLimit{0, 0, 0};
  CVector3<float> UpperAngleLimit{0, 0, 0};
};

// A rope: its segments, mass, colour and solver settings, and the points
// of its line. The line nodes are run-time data (the rope control fills
// them): copied and counted, never stored. Records of class 1.0 of the
// older stream form hold the object's Active flag after the iterations.
class CRopeConstraint : public TConstraintKind<CRopeConstraint> {
 public:
  QV_DECLARE_RTTI(rtti::CRopeConstraint)
  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CRopeConstraint>& Fields();
  static constexpr std::uint64_t kMemoryAddition = 72;

  std::uint32_t Segments = 10;
  float Mass = 0.1f;
  CVector3<float> Color{0, 0, 0};
  float Stiffness = 1.0f;
  float Damping = 0.0f;
  std::uint32_t Iterations = 4;
  bool RigidSoftCollision = true;
  bool SoftSoftCollision = true;
  std::vector<CVector3<float>> LineNodes;

 private:
  friend class TConstraintKind<CRopeConstraint>;
  std::uint64_t MemoryAddition() const { return kMemoryAddition + 12 * static_cast<std::uint64_t>(LineNodes.size()); }
};

}  // namespace QV
