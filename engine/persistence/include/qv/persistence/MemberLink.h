// The load context of one object: what the stream hands to the object's
// Load and ResolveReferences. Load queues the ids of the objects it refers
// to; ResolveReferences takes them back in the same order.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qv/object/Base.h"

namespace QV {

class CLoadContext {
 public:
  CLoadContext() = default;
  explicit CLoadContext(CBase* object) : Object(object) {}
  CLoadContext(const CLoadContext&) = delete;
  CLoadContext& operator=(const CLoadContext&) = delete;

  void AddRef() { Refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  CBase* GetObject() const { return Object.Get(); }
  // Makes the context stand for another object and takes over its id, so
  // that references to the loaded id resolve to the replacement.
  void SetObject(CBase* object) {
    Object = object;
    if (object) ObjectId = object->GetNorqID();
  }
  std::uint64_t GetObjectId() const { return ObjectId; }
  void SetObjectId(std::uint64_t id) { ObjectId = id; }

  bool IsResolved() const { return Resolved; }
  void SetResolved(bool resolved) { Resolved = resolved; }

  void AppendReference(std::uint64_t id) { Pending.push_back(id); }
  // The next pending id (the cursor advances); 0 once all are taken.
  std::uint64_t NextReference() { return Cursor < Pending.size() ? Pending[Cursor++] : 0; }
  std::size_t PendingCount() const { return Pending.size(); }
  std::size_t GetCursor() const { return Cursor; }
  const std::vector<std::uint64_t>& PendingReferences() const { return Pending; }

 private:
  std::atomic<std::int32_t> Refs{0};
  bool Resolved = false;
  CPointer<CBase> Object;
  std::uint64_t ObjectId = 0;
  std::vector<std::uint64_t> Pending;
  std::size_t Cursor = 0;
};

}  // namespace QV
