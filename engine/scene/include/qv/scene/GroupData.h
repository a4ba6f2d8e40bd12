// A world object that keeps an ordered list of member objects it points to
// without owning them; saved as object ids and resolved after loading.
#pragma once

#include <vector>

#include "qv/scene/Telra.h"

namespace QV {

class CGroupData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CGroupData)
  CGroupData() = default;
  CGroupData(const CGroupData& other) = default;  // members copied, not owned

  Result RemapReferences(const CloneMap& map) override;
  Result Clone(CPointer<CBase>& out) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override { return CTelra::GetMemorySize() + 24; }
  bool HasCustomData() const override { return !Members.empty() || CTelra::HasCustomData(); }

  // The members in order; entries may be null. The group holds no
  // references: members must outlive their use through the group.
  std::vector<CBase*> Members;
};

}  // namespace QV
