// What a world object needs of the controls on its chains: walking and
// relinking a chain, binding a control to the object, and the steps of the
// world update that a chained control takes part in. The control base
// (CControl) implements it; the scene library knows controls through it only.
#pragma once

#include <cstdint>
#include <functional>

#include "qv/scene/Telra.h"

namespace QV {

struct DepthProbe;

class CChainedControl : public CTelra {
 public:
  // Every object of the control record's class is a chained control.
  static const CRtti& Rtti() { return rtti::CControl; }

  // The control base itself (the scene library passes it on unknown).
  virtual CControl* AsControl() = 0;
  virtual CChainedControl* GetNextControl() const = 0;
  virtual void SetNextChainedControl(CChainedControl* next) = 0;

  virtual CTelra* GetControlledObject() const = 0;
  virtual Result SetControlledObject(CTelra* object) = 0;
  virtual void ForgetControlledObject(const CTelra* owner) = 0;
  virtual bool HasParentObjects() const = 0;

  virtual bool IsActive() const = 0;
  virtual bool IsSimulation() const = 0;
  virtual bool UpdatesWhenInactive() const = 0;
  virtual bool IsChangingAt(QVTime time) = 0;
  virtual Result WriteDataValue() = 0;
  virtual Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) = 0;
  virtual Result GatherInputs(UpdateSets& sets, bool onlyMarked) = 0;
  // Whether GatherInputs may gather anything. A control that reads no other
  // object answers false and is not queued for its inputs at all.
  virtual bool GathersInputs() const = 0;
  virtual Result ApplyRtsGuarded() = 0;
  virtual Result ApplyDataGuarded() = 0;
  virtual Result BindActivity(std::function<Result(bool)> setter, std::function<bool(CBase*)> query) = 0;
};

}  // namespace QV
