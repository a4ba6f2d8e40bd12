// Large arrays (mesh buffers of a million entries and more) are asked to be
// backed by huge pages where the system offers them on request: filling such
// an array then takes one page fault per 2 MiB instead of one per 4 KiB,
// which is most of the time of building a large mesh. Nothing changes in what
// the arrays hold, and a system without huge pages ignores the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace QV {

// Blocks from this size on are advised.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// Advises the whole 2 MiB pages inside [data, data + bytes) for huge pages;
// best before the block is first written.
inline void AdviseLargeBlock(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < kLargeBlockBytes) return;
  constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// A std::allocator that advises its large blocks.
template <class T>
struct CLargeBlockAllocator {
  using value_type = T;
  CLargeBlockAllocator() = default;
  template <class U>
  CLargeBlockAllocator(const CLargeBlockAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_alloc();
    void* p = ::operator new(n * sizeof(T));
    AdviseLargeBlock(p, n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
  template <class U>
  bool operator==(const CLargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace QV
