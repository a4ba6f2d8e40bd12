// Custom-data records: typed extra data chained onto any object through Next.
#pragma once

#include "qv/object/Base.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CCustomData;
}

class CCustomData : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CCustomData)

  CCustomData() = default;
  CCustomData(const CCustomData& other) : CBase(other) {}  // a copy is never in a chain
  ~CCustomData() override;

  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, EnumRefs)
  std::uint64_t GetMemorySize() const override { return CBase::GetMemorySize() + 8; }
  bool HasCustomData() const override { return Next != nullptr || CBase::HasCustomData(); }

  CCustomData* GetNext() const { return Next; }
  // Replaces the link (reference adjusted); no modified marks.
  void SetNextLink(CCustomData* next);

 protected:
  // The custom-data part of a derived record's load at any stream version:
  // the legacy branch up to 301, the current one above.
  Result LoadCustomDataPart(CIoStream& stream, CMemberLink& link, CProgress* progress) {
    return CCustomData::Load(stream, link, progress);
  }

 private:
  CCustomData* Next = nullptr;  // holds one reference
  std::uint8_t LegacyLinks = 1;  // links queued by the last load (2 for the older record block)
};

// A record class's Clone: a copy by the copy constructor put into the
// handle, answered by its SyncFrom with the source.
template <class T>
Result CloneByCopy(const T& source, CPointer<CBase>& out) {
  CPointer<T> copy(new (std::nothrow) T(source));
  if (!copy) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = copy.Get();
  return copy->SyncFrom(&source);
}

// True when `target` is reached from `from` along custom-data links (an
// object's custom data and each record's next record), `from` included.
// Loading refuses a link that would close such a loop: the chain would keep
// itself alive and every walk over it would never end.
bool CustomDataChainReaches(const CBase* from, const CBase* target);

}  // namespace QV
