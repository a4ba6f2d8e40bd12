// A world object that keeps an ordered list of member objects it points to
// without owning them; saved as object ids and resolved after loading.
#pragma once

#include <vector>

#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

class CGroupData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CGroupData)
  CGroupData() = default;
  CGroupData(const CGroupData& other) = default;  // members copied, not owned

  QV_PROTOCOL(Remap, Clone, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CTelra::GetMemorySize() + 24; }
  bool HasCustomData() const override { return !Members.empty() || CTelra::HasCustomData(); }

  // The members in order; entries may be null. The group holds no
  // references: members must outlive their use through the group.
  std::vector<CBase*> Members;
};

}  // namespace QV
