// A counted holder of one float curve of an attribute block, bound to the
// control that owns the block. Callers edit the curve's keys through it.
#pragma once

#include <atomic>
#include <memory>

#include "qv/control/Time.h"
#include "qv/object/Handle.h"
#include "qv/opentelra/PluginControl.h"

namespace QV {

template <class Owner>
class CCurveFloatArray final : public CHandle {
 public:
  CCurveFloatArray(Owner* owner, std::shared_ptr<ZT::RFloatControl> curve)
      : OwnerControl(owner), Curve(std::move(curve)) {}

  void AddRef() override { Count.fetch_add(1, std::memory_order_relaxed); }
  std::int32_t Release() override {
    const std::int32_t left = Count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // The curve's value at the time; `empty` when the curve has no key.
  Result Evaluate(QVTime time, float& value, float empty) const {
    if (!Curve) return QV_E_INVALID_ARG;
    const ZT::RTime t = time;
    return ZT::ToResult(Curve->Evaluate(t, value, empty));
  }

  Owner* GetOwner() const { return OwnerControl; }
  // Called by a dying owner, so that a holder kept elsewhere does not reach it.
  void ForgetOwner() { OwnerControl = nullptr; }
  const std::shared_ptr<ZT::RFloatControl>& GetCurve() const { return Curve; }

 private:
  ~CCurveFloatArray() override = default;

  std::atomic<std::int32_t> Count{0};
  Owner* OwnerControl;  // not counted: the owner holds this holder
  std::shared_ptr<ZT::RFloatControl> Curve;
};

// Makes the holder's curve pass through value at time (a new key gets
// `type`) and marks the holder's owner modified.
template <class Owner>
Result SetChannelValueAtTime(CCurveFloatArray<Owner>& holder, QVTime time, float value, std::int32_t type) {
  if (!holder.GetCurve()) return QV_E_INVALID_ARG;
  const ZT::RTime t = time;
  const Result r = ZT::ToResult(holder.GetCurve()->SetValueAt(t, value, type));
  if (r == QV_OK && holder.GetOwner() != nullptr) holder.GetOwner()->SetModified(true);
  return r;
}

}  // namespace QV
