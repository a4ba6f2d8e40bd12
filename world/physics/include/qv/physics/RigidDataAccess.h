// The rigid-data interface of a rigid data class over its own members: the
// motion type, mass and damping that bodies and the rigid-state control set
// and read without knowing the class. Self names them MotionType, Mass,
// LinearDamping and AngularDamping; every setter marks the object modified.
#pragma once

#include <cstdint>

namespace QV {

template <class Self, class Base>
class TRigidDataAccess : public Base {
 public:
  using Base::Base;

  void SetMotionType(std::int32_t type) override { Store(self().MotionType, type); }
  void SetRigidType(std::int32_t type) override { Store(self().MotionType, type); }
  void SetMass(float mass) override { Store(self().Mass, mass); }
  void SetLinearDamping(float damping) override { Store(self().LinearDamping, damping); }
  void SetAngularDamping(float damping) override { Store(self().AngularDamping, damping); }
  std::int32_t GetMotionType() const override { return self().MotionType; }
  std::int32_t GetRigidType() const override { return self().MotionType; }
  float GetMass() const override { return self().Mass; }
  float GetLinearDamping() const override { return self().LinearDamping; }
  float GetAngularDamping() const override { return self().AngularDamping; }

 private:
  template <class V>
  void Store(V& member, V value) {
    member = value;
    this->SetModified(true);
  }
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace QV
