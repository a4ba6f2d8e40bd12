/*
 * Adds the next link that makes custom data records a chain, and carries searching, marking,
 * cloning, loading and saving along it. Each method lets CBase treat the record and its own custom
 * data, then goes on to Next, mostly by recursion. Links are counted references, so a chain that
 * led back to itself would never be freed; ResolveReferences checks for that before it stores a
 * link.
 */
#include "qv/object/CustomData.h"

#include <unordered_set>
#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CCustomData::~CCustomData() {
  if (Next) std::exchange(Next, nullptr)->Release();
}

void CCustomData::SetNextLink(CCustomData* next) {
  if (next == Next) return;
  if (next) next->AddRef();
  CCustomData* old = std::exchange(Next, next);
  if (old) old->Release();
}

// The mark condition is dropped here, so a search for marked objects that reaches a record tests
// it by class and name only.
CBase* CCustomData::FindObject(const ObjectFilter& filter) {
  const ObjectFilter f = filter.WithoutMarkFilter();
  if (CBase* found = CBase::FindObject(f)) return found;
  return Next ? Next->FindObject(f) : nullptr;
}

void CCustomData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  const ObjectFilter f = filter.WithoutMarkFilter();
  CBase::CollectObjects(out, f);
  if (Next) Next->CollectObjects(out, f);
}

// A record is marked when it or anything after it matches. In a chain A, B, C, an id set holding
// only B marks A and B but not C.
bool CCustomData::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CBase::MarkByIdSet(ids);
  if (Next) found |= Next->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CCustomData::ClearMarks() {
  CBase::ClearMarks();
  if (Next) Next->ClearMarks();
}

Result CCustomData::RelinkByName(CBase* newRoot) {
  if (!newRoot) return QV_E_INVALID_ARG;
  if (Next) QV_TRY(Next->RelinkByName(newRoot));
  return CBase::RelinkByName(newRoot);
}

Result CCustomData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(out, map, context);
  // QV_NOTHING means the record was cloned earlier in this run, and its followers with it, so the
  // chain is not linked twice.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CCustomData>(out.Get());
  if (Next && clone) {
    CPointer<CBase> next;
    QV_TRY(Next->CloneWithMap(next, map, context));
    clone->SetNextLink(ObjectCast<CCustomData>(next.Get()));
    clone->SetModified(true);
  }
  return QV_OK;
}

Result CCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CCustomData>(target);
  if (!t) return QV_OK;
  // Keeps the target's old followers alive through the swap, as the base does for the old head.
  if (t->Next) replaced.emplace_back(t->Next);
  t->SetNextLink(Next);
  return QV_OK;
}

Result CCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  LegacyLinks = 1;
  if (StreamVersion(stream) <= 301) return CCustomData::LoadLegacy(stream, link, progress);
  QV_TRY(CBase::Load(stream, link, progress));
  return StreamReadObjectReference64(stream, link);
}

Result CCustomData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));  // takes the base's legacy path
  const std::int32_t streamVersion = StreamVersion(stream);
  LegacyLinks = 1;
  if (streamVersion <= 300) {
    // A block of the older record layout, mostly dropped.
    std::int32_t v = streamVersion;
    if (streamVersion >= 200) {
      std::int32_t major = 0, minor = 0;
      QV_TRY(ReadI32(stream, major));
      QV_TRY(ReadI32(stream, minor));
      v = major * 100 + minor;
    }
    // The layout depends on v: a pair of 2 and 1 gives 201 and 64-bit fields, 101 to 200 use
    // 32-bit fields, and below 101 there is one skipped value and no link.
    if (v > 200) {
      std::uint64_t skipped = 0;
      QV_TRY(ReadU64(stream, skipped));
      QV_TRY(ReadU64(stream, skipped));
      QV_TRY(StreamReadObjectReference64(stream, link));
      // Records that this block queued an extra link, which ResolveReferences must take off first.
      LegacyLinks = 2;
    } else {
      std::uint32_t skipped = 0;
      QV_TRY(ReadU32(stream, skipped));
      if (v >= 101) {
        QV_TRY(ReadU32(stream, skipped));
        QV_TRY(StreamReadObjectReference(stream, link));
        LegacyLinks = 2;
      }
    }
  }
  QV_TRY(ReadClassVersion(rtti::CCustomData, stream));
  const std::int32_t own = StoredClassVersion(stream, rtti::CCustomData);
  if (own < 202) {
    WString dropped;
    std::uint32_t skipped = 0;
    QV_TRY(ReadWString(stream, dropped));
    QV_TRY(ReadU32(stream, skipped));
    QV_TRY(ReadU32(stream, skipped));
  }
  // Own versions from 201 on store the link in 64 bits, so version 201 has both the dropped fields
  // above and a wide link.
  return own > 200 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link);
}

Result CCustomData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base takes its reference first, because Load queued it first.
  Result result = CBase::ResolveReferences(stream, link);
  if (!Failed(result)) result = QV_OK;
  // A stored link that would make the chain reach its own holder again is
  // left out and the load fails.
  auto linkTo = [&result](CCustomData* holder, CBase* found) {
    CCustomData* next = ObjectCast<CCustomData>(found);
    if (next != nullptr && CustomDataChainReaches(next, holder)) {
      next = nullptr;
      result = QV_E_BAD_DATA;
    }
    holder->SetNextLink(next);
  };
  const std::int32_t v = StreamVersion(stream);
  // The older record block queued a second link ahead of the next reference.
  const bool olderBlock = v >= 101 && v <= 300 && LegacyLinks == 2;
  if (olderBlock) {
    linkTo(this, ResolveNextReference(stream, link, this));
    CCustomData* linked = Next;
    // With block link X and later link Y the chain becomes this, X, Y; if X is missing, Y follows
    // this record directly.
    CBase* second = ResolveNextReference(stream, link, linked ? linked : this);
    linkTo(linked ? linked : this, second);
  } else {
    linkTo(this, ResolveNextReference(stream, link, this));
  }
  return result;
}

Result CCustomData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  // QV_NOTHING stops here as well: the record was collected before, and its followers were visited
  // then.
  if (r != QV_OK) return r;
  if (Next) {
    const Result n = Next->CollectForSave(stream, context);
    if (Failed(n)) return n;
  }
  return QV_OK;
}

Result CCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  return WriteObjectReference(stream, Next);
}

void CCustomData::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Next, false);
  CBase::EnumReferences(visitor);
}

// Follows both custom data and next links with a work list. It answers true when from is the
// target itself, and false for a null start.
bool CustomDataChainReaches(const CBase* from, const CBase* target) {
  std::vector<const CBase*> pending{from};
  std::unordered_set<const CBase*> seen;
  while (!pending.empty()) {
    const CBase* at = pending.back();
    pending.pop_back();
    // The seen set makes the walk end even when the links already form a circle.
    if (at == nullptr || !seen.insert(at).second) continue;
    if (at == target) return true;
    pending.push_back(at->GetCustomData());
    if (at->GetRtti().IsA(CCustomData::Rtti())) pending.push_back(static_cast<const CCustomData*>(at)->GetNext());
  }
  return false;
}

}  // namespace QV
