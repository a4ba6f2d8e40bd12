// The base of controls that animate data rather than a transform, with the
// activity callbacks a controlled object installs, and the reference
// control that only orders updates after a reference node.
#pragma once

#include <functional>

#include "qv/control/Control.h"
#include "qv/scene/Node.h"
#include "qv/object/Protocol.h"

namespace QV {

enum EControlTarget : std::int32_t { CT_NONE_VISIBILITY = 0, CT_POPCORNFX_EMIT = 1, CT_HIDE_WHEN_EMPTY = 2 };

class CDataControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CDataControl)

  CDataControl() = default;
  CDataControl(const CDataControl& other) : CControl(other), ControlTarget(other.ControlTarget) {}

  // Asks the controlled object to install its callbacks; without one the
  // callbacks are emptied and 1 is answered.
  Result SyncWithTarget();
  // Switches the controlled object on or off through the installed
  // callback; 1 when none is installed.
  Result CallActivate(bool active) const { return Activate ? Activate(active) : QV_NOTHING; }
  bool HasActivityCallbacks() const { return static_cast<bool>(Activate); }
  bool QueryActive(CBase* object) const { return IsActiveQuery && IsActiveQuery(object); }

  QVTime GetLastKeyTime() const override { return 0; }
  bool HasDataUpdate() const override { return Active; }
  Result ApplyRts() override { return QV_NOTHING; }
  Result OnObjectChanged() override { return SyncWithTarget(); }
  Result BindActivity(std::function<Result(bool)> setter, std::function<bool(CBase*)> query) override;
  QV_PROTOCOL(CopyTo, LoadParts, Save, Describe, Memory)

  std::int32_t ControlTarget = CT_NONE_VISIBILITY;

 private:
  std::function<Result(bool)> Activate;
  std::function<bool(CBase*)> IsActiveQuery;
};

class CRTSReferenceControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSReferenceControl)

  CRTSReferenceControl() = default;
  CRTSReferenceControl(const CRTSReferenceControl& other) : CDataControl(other), ReferenceNode(other.ReferenceNode) {}

  Result ApplyData() override { return QV_NOTHING; }
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  QV_PROTOCOL(Remap)
  Result RelinkByName(CBase*) override { return QV_NOTHING; }
  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, CollectSave, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + sizeof(void*); }
  bool HasCustomData() const override { return ReferenceNode != nullptr || CDataControl::HasCustomData(); }

  CNode* ReferenceNode = nullptr;  // not owned
};

}  // namespace QV
