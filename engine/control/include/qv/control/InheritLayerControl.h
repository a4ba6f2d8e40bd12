// A transform control that stacks its layers (other transform controls
// bound to the same object) as a chain of parents: each layer's transform
// is applied in the space of the layers before it, under the control's own
// inheritance flags, and the accumulated transform becomes Local.
#pragma once

#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CRTSInheritLayerControl : public TLayerList<CRTSControl, CRTSControl> {
 public:
  QV_DECLARE_RTTI(rtti::CRTSInheritLayerControl)

  CRTSInheritLayerControl() = default;

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Relink, Clone, CloneMap, CopyTo, LoadParts, Resolve, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CRTSControl::HasCustomData(); }

  std::int32_t LastIndex = 0;
  std::int32_t Inherited = 0;
  // Per layer, the accumulated records of the last evaluation.
  std::vector<CMatrix4<float>> LayerWorldMatrices;
  std::vector<CMatrix3<float>> LayerWorldScales;
  std::vector<CMatrix3<float>> LayerWorldRotates;

 private:
  // The transform-control part of another control; no layers.
  explicit CRTSInheritLayerControl(const CRTSControl& base) : TLayerList(base) {}
};

}  // namespace QV
