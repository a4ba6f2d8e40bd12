// Owned, counted array of plain elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "qv/foundation/LargeBlocks.h"
#include "qv/foundation/Result.h"

namespace QV {

template <class T>
class CBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "CBuffer holds plain records");

 public:
  CBuffer() = default;
  CBuffer(const CBuffer& o) { CopyFrom(o); }
  CBuffer(CBuffer&& o) noexcept : m_count(o.m_count), m_data(o.m_data) {
    o.m_count = 0;
    o.m_data = nullptr;
  }
  CBuffer& operator=(const CBuffer& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  CBuffer& operator=(CBuffer&& o) noexcept {
    if (this != &o) {
      Clear();
      m_count = o.m_count;
      m_data = o.m_data;
      o.m_count = 0;
      o.m_data = nullptr;
    }
    return *this;
  }
  ~CBuffer() { Clear(); }

  // Count 0 answers 1 and changes nothing. Otherwise the array is remade when
  // the count differs, then filled from source, or zero-filled without one.
  // Answers 0, or QV_E_OUT_OF_MEMORY with the buffer left empty.
  Result Assign(std::uint64_t count, const T* source) {
    if (count == 0) return QV_NOTHING;
    if (count > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T)) {
      Clear();
      return QV_E_OUT_OF_MEMORY;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
    if (count != m_count) {
      Clear();
      // A new zero-filled array comes from calloc, which leaves pages fresh
      // from the system untouched (they read as zero): a large array that
      // stays mostly zero then takes no memory for its untouched pages.
      T* data = static_cast<T*>(source ? std::malloc(bytes) : std::calloc(static_cast<std::size_t>(count), sizeof(T)));
      if (!data) return QV_E_OUT_OF_MEMORY;
      AdviseLargeBlock(data, bytes);
      m_data = data;
      m_count = count;
      if (!source) return QV_OK;
    }
    if (source) {
      std::memmove(static_cast<void*>(m_data), source, bytes);
    } else {
      std::memset(static_cast<void*>(m_data), 0, bytes);
    }
    return QV_OK;
  }

  // Frees the array; the count becomes 0.
  void Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
  }

  std::uint64_t GetCount() const { return m_count; }
  std::size_t size() const { return static_cast<std::size_t>(m_count); }
  bool IsEmpty() const { return m_count == 0; }
  T* GetData() { return m_data; }
  const T* GetData() const { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_count; }

  // Takes the other buffer's array; the other is left empty.
  void TakeFrom(CBuffer& o) {
    if (this == &o) return;
    *this = static_cast<CBuffer&&>(o);
  }

 private:
  void CopyFrom(const CBuffer& o) {
    if (o.m_count == 0) return;
    if (Assign(o.m_count, o.m_data) < 0) Clear();  // a failed copy is an empty buffer
  }

  // Two words: a mesh holds a score of buffers, most of them small.
  std::uint64_t m_count = 0;
  T* m_data = nullptr;
};

}  // namespace QV
