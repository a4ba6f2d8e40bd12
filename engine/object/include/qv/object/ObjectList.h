// An owning list of objects, saved as references and passed every protocol
// operation on to its entries.
#pragma once

#include <vector>

#include "qv/object/Base.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CObjectList;
}

class CObjectList : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CObjectList)
  CObjectList() = default;
  CObjectList(const CObjectList& other) : CBase(other) {}  // a copy starts empty

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LegacyAsLoad, Resolve, CollectSave, Save, EnumRefs)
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
