// An owning list of objects, saved as references and passed every protocol
// operation on to its entries.
#pragma once

#include <vector>

#include "qv/object/Base.h"

namespace QV {

namespace rtti {
extern const CRtti CObjectList;
}

class CObjectList : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CObjectList)
  CObjectList() = default;
  CObjectList(const CObjectList& other) : CBase(other) {}  // a copy starts empty

  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;
  bool MarkByIdSet(const ObjectIdSet& ids) override;
  void ClearMarks() override;
  Result Clone(CPointer<CBase>& out) const override;
  Result CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    return CObjectList::Load(stream, link, progress);
  }
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void EnumReferences(IReferenceVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override { return CBase::GetMemorySize() + 24; }
  bool HasCustomData() const override { return !Objects.empty() || CBase::HasCustomData(); }

  // Appends (null accepted) and marks the list modified.
  Result AddObject(CBase* object);
  // The first entry with the record (exact or derived) and the exact name.
  CBase* FindObject(const WString* name, const CRtti* record, bool derived) const;
  const std::vector<CPointer<CBase>>& GetObjects() const { return Objects; }

 private:
  std::vector<CPointer<CBase>> Objects;
};

}  // namespace QV
