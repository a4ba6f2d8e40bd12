// Auto-rig node records: references to a node, further nodes, a skeleton
// mesh and a prop root, a mask flag per bone and a stage number.
#pragma once

#include <map>
#include <vector>

#include "qv/object/Fields.h"

namespace QV {

namespace rtti {
extern const CRtti CAutoRigNodeRecordData;
}

// Orders bones by object id, so that the saved order does not depend on
// where objects happen to live in memory.
struct CObjectIdLess {
  bool operator()(const CBase* a, const CBase* b) const {
    const std::uint64_t x = a ? a->GetNorqID() : 0, y = b ? b->GetNorqID() : 0;
    return x != y ? x < y : a < b;
  }
};

class CAutoRigNodeRecordData : public TFieldRecord<CAutoRigNodeRecordData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CAutoRigNodeRecordData)
  static const TFieldTable<CAutoRigNodeRecordData>& Fields();
  virtual void OnRecordChanged() {}

  CPointer<CBase> Node;
  std::vector<CPointer<CBase>> NodeList;
  CPointer<CBase> SkeletonMesh;
  CBase* PropRootNode = nullptr;  // not counted
  std::map<CBase*, bool, CObjectIdLess> BoneMaskMap;  // keys not counted
  std::uint32_t Stage = 0;

 private:
  std::vector<bool> PendingMasks;  // flags of the mask entries until they are resolved
};

}  // namespace QV
