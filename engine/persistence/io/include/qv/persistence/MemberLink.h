// The load context of one object: what the stream hands to the object's
// Load and ResolveReferences. Load queues the ids of the objects it refers
// to; ResolveReferences takes them back in the same order.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace QV {

class CBase;

class CLoadContext {
 public:
  CLoadContext() = default;
  // The context holds a reference to its object. The object's class (CBase
  // or one derived from it) is known where a context is given its object,
  // so that is where the holding code is compiled.
  template <class T>
  explicit CLoadContext(T* object) {
    Hold(object);
  }
  CLoadContext(const CLoadContext&) = delete;
  CLoadContext& operator=(const CLoadContext&) = delete;
  ~CLoadContext() { Drop(); }

  void AddRef() { Refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  CBase* GetObject() const { return Object; }
  // Makes the context stand for another object and takes over its id, so
  // that references to the loaded id resolve to the replacement.
  template <class T>
  void SetObject(T* object) {
    Hold(object);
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
  template <class T>
  void Hold(T* object) {
    if (object) object->AddRef();
    Drop();
    Object = object;
    ReleaseObject = [](CBase* held) { static_cast<T*>(held)->Release(); };
  }
  void Drop() {
    if (CBase* old = std::exchange(Object, nullptr)) ReleaseObject(old);
  }

  std::atomic<std::int32_t> Refs{0};
  bool Resolved = false;
  CBase* Object = nullptr;
  void (*ReleaseObject)(CBase*) = nullptr;
  std::uint64_t ObjectId = 0;
  std::vector<std::uint64_t> Pending;
  std::size_t Cursor = 0;
};

}  // namespace QV
