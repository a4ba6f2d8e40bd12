// Handle lists (references to other objects saved as ids) and glue records.
#pragma once

#include <string>
#include <vector>

#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CHandleData;
extern const CRtti CGlue;
}  // namespace rtti

// A list of references that holds no counts.
class CHandleData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CHandleData)
  CHandleData() = default;
  CHandleData(const CHandleData&) = default;

  QV_PROTOCOL(Remap, CopyClone, CopyTo, Load, LegacyAsLoad, Resolve, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CCustomData::GetMemorySize() + 24 + 8 * Handles.size(); }
  bool HasCustomData() const override { return !Handles.empty() || CCustomData::HasCustomData(); }
  virtual void OnHandlesChanged() {}

  std::vector<CBase*> Handles;
};

// A filler record; the current format stores only its custom-data part.
class CGlue : public CCustomData {
 public:
  struct Entry {
    std::uint64_t ID = 0;
    std::string ClassName;
    std::int32_t DiskSize = 0;
    std::vector<char> Data;
  };

  QV_DECLARE_RTTI(rtti::CGlue)
  CGlue() = default;
  CGlue(const CGlue& other);

  QV_PROTOCOL(CopyClone)
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    return CCustomData::CopyTo(target, replaced);
  }
  QV_PROTOCOL(Load, LoadLegacy, Describe, Memory)

  // Description = the text after its last backslash; one to four filler
  // entries from a generator seeded by the record and the text.
  Result Fill(const WString& text);

  WString Description;
  std::int32_t Count = 0;
  std::vector<Entry> Entries;
};

}  // namespace QV
