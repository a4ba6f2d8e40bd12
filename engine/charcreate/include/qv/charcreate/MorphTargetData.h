// The weights a morpher control's target morphs hold over its base morphs:
// list i belongs to target i, element j to base morph j. Kept, copied and
// saved; nothing here evaluates them.
#pragma once

#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMorpherControl;

class CMorphTargetData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CMorphTargetData)

  CMorphTargetData() = default;
  CMorphTargetData(const CMorphTargetData& other) : CCustomData(other), WeightData(other.WeightData) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends one list when it is as long as the control's base morphs (and
  // as the first list held); 0x80000003 otherwise.
  Result AddTargetWeights(const CMorpherControl& morpher, const std::vector<float>& weights);

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<std::vector<float>> WeightData;

 private:
};

}  // namespace QV
