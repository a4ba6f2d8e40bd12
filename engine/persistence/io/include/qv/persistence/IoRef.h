// A counted reference to an object with AddRef and Release (buffers, codecs,
// mass storages). The release that reaches zero deletes the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace QV {

// The count that TIoRef holds: a fresh object starts with one reference, and
// the release that reaches zero deletes it.
class CIoCounted {
public:
  CIoCounted() = default;
  CIoCounted(const CIoCounted&) = delete;
  CIoCounted& operator=(const CIoCounted&) = delete;
  virtual ~CIoCounted() = default;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

private:
  std::atomic<std::int32_t> refs_{1};
};

template <class T>
class TIoRef {
public:
  TIoRef() = default;
  // Takes over a reference the caller already holds (a fresh object starts
  // with one).
  static TIoRef Adopt(T* object) {
    TIoRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static TIoRef Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }
  TIoRef(const TIoRef& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  TIoRef(TIoRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TIoRef& operator=(TIoRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~TIoRef() { Reset(); }

  void Reset() {
    if (T* old = std::exchange(object_, nullptr)) old->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

}  // namespace QV
