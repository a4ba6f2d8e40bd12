// Shared by the Substance sources: the walks over an object's held objects
// after its base class's own step (absent objects are skipped), archive
// bytes in block storage, and leaving a linked-input record.
#pragma once

#include <vector>

#include "qv/materials/SubstanceBase.h"
#include "qv/mmf/MmfBuffer.h"
#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV::substance_support {

// The base step's find, else the first find among the held objects.
inline CBase* FindInHeld(CBase* found, const std::vector<CBase*>& held, const ObjectFilter& filter) {
  if (found) return found;
  for (CBase* object : held)
    if (object)
      if (CBase* inner = object->FindObject(filter)) return inner;
  return nullptr;
}

inline void CollectHeld(const std::vector<CBase*>& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (CBase* object : held)
    if (object) object->CollectObjects(out, filter);
}

// The base step's registration answer (a failure, or 1 when the object
// was registered already, stops here), then each held object's.
inline Result CollectHeldForSave(Result first, const std::vector<CBase*>& held, CIoStream& stream, void* context) {
  if (Failed(first) || first == QV_NOTHING) return first;
  for (CBase* object : held)
    if (object) {
      const Result r = object->CollectForSave(stream, context);
      if (Failed(r)) return r;
    }
  return QV_OK;
}

inline bool AnyHeld(const std::vector<CBase*>& held) {
  for (CBase* object : held)
    if (object) return true;
  return false;
}

// A u32 byte count and the bytes, mapped for the write only.
inline Result WriteBytes(CIoStream& stream, const CMmfBuffer<char>& bytes) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(bytes.GetCount())));
  if (bytes.IsEmpty()) return QV_OK;
  auto& mapped = const_cast<CMmfBuffer<char>&>(bytes);
  const char* p = mapped.Map();
  if (p == nullptr) return QV_E_OUT_OF_MEMORY;
  const Result r = stream.Write(p, bytes.GetCount());
  mapped.UnMap();
  return r;
}

// A u32 byte count and the bytes into the buffer; a count of 0 leaves the
// buffer as it was.
inline Result ReadBytes(CIoStream& stream, CMmfBuffer<char>& bytes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 1));
  QV_TRY(bytes.Assign(count, nullptr));
  char* p = bytes.Map();
  if (p == nullptr) return QV_E_OUT_OF_MEMORY;
  const Result r = stream.Read(p, count, count);
  bytes.UnMap();
  return r;
}

// `to` becomes a copy of `from` (emptied when `from` is empty); 0x80000002
// when no block can be had.
inline Result CopyBytes(const CMmfBuffer<char>& from, CMmfBuffer<char>& to) {
  if (&from == &to) return QV_OK;
  if (from.IsEmpty()) {
    to.Clear();
    return QV_OK;
  }
  auto& mapped = const_cast<CMmfBuffer<char>&>(from);
  const char* p = mapped.Map();
  if (p == nullptr) return QV_E_OUT_OF_MEMORY;
  const Result r = to.Assign(from.GetCount(), p);
  mapped.UnMap();
  return r;
}

// What a dying Substance object does with its linked-input record: it
// leaves the record's list (and the list's null entry goes too); when one
// object is then left linked, that object is unlinked as well; the record
// is marked modified. The object lets the record go.
inline void LeaveLinkedRecord(CSubstanceBase* self, CPointer<CSubstanceLinkedInputParams>& held) {
  CSubstanceLinkedInputParams* record = held.Get();
  if (record == nullptr) return;
  CPointer<CSubstanceLinkedInputParams> keep(record);
  if (record->IsLinked(self)) {
    record->RemoveLinkedObject(self);
    record->RemoveLinkedObject(nullptr);
    const std::vector<CSubstanceBase*> left = record->LinkedObjects();
    if (left.size() == 1) left.front()->SetLinkedInputParams(nullptr);
    record->SetModified(true);
  }
  held.Reset();
}

}  // namespace QV::substance_support
