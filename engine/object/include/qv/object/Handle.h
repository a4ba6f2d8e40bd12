// Intrusive reference counting and destroy watching at the root of the
// engine's class tree.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv/foundation/Result.h"

namespace QV {

// The counting interface of every shared engine object.
class CHandle {
 public:
  virtual ~CHandle() = default;
  virtual void AddRef() = 0;
  virtual std::int32_t Release() = 0;
};

class CDestroyWatcher;

// A set of pointers in ascending order, kept in one array: an object has a
// watcher or two, as a rule, and a tree node for each would cost more than
// the pointers themselves.
template <class T>
class CPointerSet {
 public:
  // Whether the pointer was added (false when it was there already).
  bool insert(T* p) {
    T** at = std::lower_bound(Items.data(), Items.data() + Items.size(), p);
    if (at != Items.data() + Items.size() && *at == p) return false;
    Items.insert(Items.begin() + (at - Items.data()), p);
    return true;
  }
  // Whether the pointer was there.
  bool erase(T* p) {
    T** at = std::lower_bound(Items.data(), Items.data() + Items.size(), p);
    if (at == Items.data() + Items.size() || *at != p) return false;
    Items.erase(Items.begin() + (at - Items.data()));
    return true;
  }
  std::size_t count(T* p) const { return std::binary_search(Items.begin(), Items.end(), p) ? 1 : 0; }
  std::size_t size() const { return Items.size(); }
  bool empty() const { return Items.empty(); }
  void clear() { std::vector<T*>().swap(Items); }
  typename std::vector<T*>::const_iterator begin() const { return Items.begin(); }
  typename std::vector<T*>::const_iterator end() const { return Items.end(); }

 private:
  std::vector<T*> Items;
};

// Holds the reference count and the watchers to tell when the object dies.
// A new object starts with a count of 0: its first holder adds the first
// reference and the last Release deletes it.
class CDestoryWatchableObject : public CHandle {
 public:
  CDestoryWatchableObject() = default;
  CDestoryWatchableObject(const CDestoryWatchableObject&) : CHandle() {}
  CDestoryWatchableObject& operator=(const CDestoryWatchableObject&) = delete;
  ~CDestoryWatchableObject() override;

  void AddRef() override { RefCount.fetch_add(1, std::memory_order_relaxed); }
  std::int32_t Release() override {
    const std::int32_t left = RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete this;
      return 0;
    }
    return left;
  }

  std::int32_t GetRefCount() const { return RefCount.load(std::memory_order_relaxed); }
  bool IsDestroying() const { return Destroying; }

  // Registers a watcher; ignored once the object is dying.
  void AddWatcher(CDestroyWatcher* watcher);
  // 0x80000003 for an unknown watcher, 1 while dying, else 0.
  Result RemoveWatcher(CDestroyWatcher* watcher);
  bool HasWatcher(CDestroyWatcher* watcher) const { return Watchers.count(watcher) != 0; }

  // Early death notice for destructors that must tell the watchers while
  // their own members are still intact.
  void NotifyDestroyed();

 private:
  void TellWatchers();

  std::atomic<std::int32_t> RefCount{0};
  bool Destroying = false;
  CPointerSet<CDestroyWatcher> Watchers;  // ascending pointer value: the notification order
};

// The other side: remembers what it watches and learns of their deaths.
class CDestroyWatcher {
 public:
  CDestroyWatcher() = default;
  CDestroyWatcher(const CDestroyWatcher&) = delete;
  CDestroyWatcher& operator=(const CDestroyWatcher&) = delete;
  virtual ~CDestroyWatcher();

  virtual void OnWatchedDestroyed(CDestoryWatchableObject* object) = 0;
  virtual void AddWatched(CDestoryWatchableObject* object) {
    if (!Destroying) Watched.insert(object);
  }
  virtual void RemoveWatched(CDestoryWatchableObject* object) {
    if (!Destroying) Watched.erase(object);
  }

  bool IsWatching(CDestoryWatchableObject* object) const { return Watched.count(object) != 0; }
  std::size_t WatchedCount() const { return Watched.size(); }
  bool IsDestroying() const { return Destroying; }

 private:
  CPointerSet<CDestoryWatchableObject> Watched;
  bool Destroying = false;
};

// Owning pointer over the intrusive count: adds a reference on store and
// releases it on reset or destruction.
template <class T>
class CPointer {
 public:
  CPointer() = default;
  CPointer(std::nullptr_t) {}
  CPointer(T* p) : P(p) { if (P) P->AddRef(); }
  CPointer(const CPointer& o) : CPointer(o.P) {}
  CPointer(CPointer&& o) noexcept : P(std::exchange(o.P, nullptr)) {}
  template <class U>
  CPointer(const CPointer<U>& o) : CPointer(o.Get()) {}
  ~CPointer() { if (P) P->Release(); }

  CPointer& operator=(const CPointer& o) { Reset(o.P); return *this; }
  CPointer& operator=(CPointer&& o) noexcept {
    if (this != &o) { T* old = std::exchange(P, std::exchange(o.P, nullptr)); if (old) old->Release(); }
    return *this;
  }
  CPointer& operator=(T* p) { Reset(p); return *this; }

  void Reset(T* p = nullptr) {
    if (p == P) return;
    if (p) p->AddRef();
    T* old = std::exchange(P, p);
    if (old) old->Release();
  }
  // Hands the held reference to the caller.
  T* Detach() { return std::exchange(P, nullptr); }

  T* Get() const { return P; }
  T* operator->() const { return P; }
  T& operator*() const { return *P; }
  explicit operator bool() const { return P != nullptr; }
  bool operator==(const CPointer& o) const { return P == o.P; }
  bool operator==(const T* p) const { return P == p; }

 private:
  T* P = nullptr;
};

// A pointer that does not count but watches: it turns null when the object
// it points at dies, so a holder that does not own its target (a controlled
// object, a link or look-at target, a skin's bones) never keeps a dangling
// address. An object that is already dying is not taken.
template <class T>
class CWatchedPointer final : private CDestroyWatcher {
 public:
  CWatchedPointer() = default;
  CWatchedPointer(std::nullptr_t) {}
  CWatchedPointer(T* p) { Reset(p); }
  CWatchedPointer(const CWatchedPointer& o) : CDestroyWatcher() { Reset(o.P); }
  CWatchedPointer& operator=(const CWatchedPointer& o) {
    Reset(o.P);
    return *this;
  }
  CWatchedPointer& operator=(T* p) {
    Reset(p);
    return *this;
  }
  ~CWatchedPointer() override { Reset(); }

  void Reset(T* p = nullptr) {
    if (p == P) return;
    if (P) Unwatch(P);
    P = nullptr;
    if (p && !Watchable(p)->IsDestroying()) {
      P = p;
      Watchable(p)->AddWatcher(this);
    }
  }

  T* Get() const { return P; }
  T* operator->() const { return P; }
  T& operator*() const { return *P; }
  operator T*() const { return P; }

 private:
  static CDestoryWatchableObject* Watchable(T* p) { return const_cast<std::remove_const_t<T>*>(p); }
  void Unwatch(T* p) { Watchable(p)->RemoveWatcher(this); }
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override {
    if (P != nullptr && Watchable(P) == object) P = nullptr;
  }

  T* P = nullptr;
};

// Makes a new object held by a pointer (the pointer holds the first reference).
template <class T, class... A>
CPointer<T> MakeObject(A&&... args) {
  return CPointer<T>(new T(std::forward<A>(args)...));
}

}  // namespace QV
