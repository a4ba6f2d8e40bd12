// The lattice deformer of 2D vector shapes: it rewrites the start points and
// curve points of a shape instance's own edge copies as weighted sums of the
// lattice points, taken into the instance's space by the inverse of
// Parent Local.
#pragma once

#include "qv/datacontrols/FFDControls.h"

namespace QV {

class CShapeFFDControl : public CFFDDeformer {
 public:
  QV_DECLARE_RTTI(rtti::CShapeFFDControl)

  CShapeFFDControl() = default;
  CShapeFFDControl(const CShapeFFDControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Edge by edge: the start point takes the next row, each curve the next
  // two (its control point, then its anchor point). Rows run out: the edges
  // after them keep their points. A singular Parent Local deforms nothing.
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone, LoadParts)

 protected:
  const char16_t* MembersTitle() const override { return u"CShapeFFDControl Member"; }
};

}  // namespace QV
