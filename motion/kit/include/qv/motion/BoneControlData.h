// The bone-control map of a character: the keyframe control that the
// characterization takes off each bone's chain, kept per bone node (null for
// a bone without one) in a custom-data record of the character.
#pragma once

#include <functional>
#include <map>

#include "qv/control/RTSControl.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"

namespace QV {

// Nodes ordered by their address; each entry holds a reference to its node
// and to its control.
struct SNodeAddressLess {
  bool operator()(const CPointer<CBase>& a, const CPointer<CBase>& b) const {
    return std::less<const CBase*>()(a.Get(), b.Get());
  }
};
using BoneControlMap = std::map<CPointer<CBase>, CPointer<CRTSControl>, SNodeAddressLess>;

// assign false: inserts the pair when the node has no entry (`inserted` 0;
// 1 when it had one, which stays). assign true: the node's entry, made when
// missing, takes the control (`inserted` 0). 0x80000002 out of memory.
Result InsertOrAssignControlPair(BoneControlMap& map, std::int32_t& inserted, CBase* node, CRTSControl* control,
                                 bool assign);

class CBoneControlData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CBoneControlData)
  CBoneControlData() = default;

  // Keeps the node's first control; always 0.
  Result AddBoneControl(CBase* node, CRTSControl* control);
  const BoneControlMap& GetBoneControls() const { return Controls; }

 private:
  BoneControlMap Controls;
};

}  // namespace QV
