// Auto-rig node records: references to a node, further nodes, a skeleton
// mesh and a prop root, a mask flag per bone and a stage number.
#pragma once

#include <map>
#include <vector>

#include "qv/object/CustomData.h"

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

class CAutoRigNodeRecordData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAutoRigNodeRecordData)
  CAutoRigNodeRecordData() = default;
  CAutoRigNodeRecordData(const CAutoRigNodeRecordData& other);

  Result RemapReferences(const CloneMap& map) override;
  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;
  bool MarkByIdSet(const ObjectIdSet& ids) override;
  void ClearMarks() override;
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  Result CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  void EnumReferences(IReferenceVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override;
  bool HasCustomData() const override;
  virtual void OnRecordChanged() {}

  CPointer<CBase> Node;
  std::vector<CPointer<CBase>> NodeList;
  CPointer<CBase> SkeletonMesh;
  CBase* PropRootNode = nullptr;  // not counted
  std::map<CBase*, bool, CObjectIdLess> BoneMaskMap;  // keys not counted
  std::uint32_t Stage = 0;

 private:
  // Every counted or keyed object of the traversals, nulls skipped.
  std::vector<CBase*> Reached() const;
  std::int32_t LoadedVersion = 106;
  std::vector<bool> PendingMasks;  // flags of the mask entries until they are resolved
};

}  // namespace QV
