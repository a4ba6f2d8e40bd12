// The Substance clip control: it plays other Substance controls one after
// another on its timeline and blends the input values of one clip into the
// next one's, keeping the result in the value map of its base, which the
// base hands to the controlled Substance object.
#pragma once

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/FamilyClipControl.h"

namespace QV {

class CSubstanceClipControl
    : public TFamilyClipControl<CSubstanceClipControl, CSubstanceBaseControl, SINGLE_FRAME_TO_KEY> {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceClipControl)

  using Snapshot = SubstanceValueMap;
  static constexpr bool kNeedsObject = false;
  void ResetOutputs() {}
  // The Substance object's current inputs, answered with 1; 0x80000005
  // without a controlled object.
  Result NoClipKeys();
  static Snapshot Outputs(const CSubstanceBaseControl& source) { return source.Values; }
  void TakeOutputs(const Snapshot& values) { Values = values; }
  // Every input the map already holds, blended from one clip's value to
  // the next one's (an input a clip lacks reads 0).
  void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next);
  void DescribeTitle(IMemberVisitor& visitor);
};

}  // namespace QV
