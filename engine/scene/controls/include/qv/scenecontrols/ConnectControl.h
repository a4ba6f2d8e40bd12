// The data control that, attached to the second mesh of a seam, runs the
// seam weld of its connect data every time that mesh's data is evaluated.
#pragma once

#include "qv/control/DataControl.h"
#include "qv/scene/ConnectData.h"

namespace QV {

class CConnectControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CConnectControl)

  CConnectControl() = default;
  // The data-control part, sharing the same connect data.
  CConnectControl(const CConnectControl& other) : CDataControl(other), Data(other.Data) {}
  ~CConnectControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  CConnectData* GetConnectData() const { return Data.Get(); }
  // Replaces the data and marks the control modified.
  void SetConnectData(CConnectData* data);

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, EnumRefs, Memory, HasCustom)
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;

 private:
  CPointer<CConnectData> Data;
};

}  // namespace QV
