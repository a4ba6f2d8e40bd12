// A short list of 32-bit indices, such as the corners of one polygon: up to
// three entries live in the list itself, longer lists on the heap. It takes
// 16 bytes where a std::vector takes 24 and a heap block besides, which is
// most of a polygon's memory on large meshes. Its interface is the part of
// std::vector's that polygon code uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <new>
#include <vector>

#include "qv/foundation/LargeBlocks.h"
#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

class CIndexList {
 public:
  using value_type = std::uint32_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::uint32_t&;
  using const_reference = const std::uint32_t&;
  using pointer = std::uint32_t*;
  using const_pointer = const std::uint32_t*;
  using iterator = std::uint32_t*;
  using const_iterator = const std::uint32_t*;

  CIndexList() = default;
  CIndexList(std::initializer_list<std::uint32_t> values) { assign(values.begin(), values.end()); }
  explicit CIndexList(size_type count, std::uint32_t value = 0) { assign(count, value); }
  CIndexList(const std::vector<std::uint32_t>& values) { assign(values.begin(), values.end()); }  // NOLINT
  template <class It, class = decltype(*std::declval<It>())>
  CIndexList(It first, It last) {
    assign(first, last);
  }
  CIndexList(const CIndexList& other) { assign(other.begin(), other.end()); }
  CIndexList(CIndexList&& other) noexcept { TakeFrom(other); }
  ~CIndexList() { Release(); }

  CIndexList& operator=(const CIndexList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CIndexList& operator=(CIndexList&& other) noexcept {
    if (this != &other) {
      Release();
      TakeFrom(other);
    }
    return *this;
  }
  CIndexList& operator=(const std::vector<std::uint32_t>& values) {
    assign(values.begin(), values.end());
    return *this;
  }
  CIndexList& operator=(std::initializer_list<std::uint32_t> values) {
    assign(values.begin(), values.end());
    return *this;
  }

  size_type size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::uint32_t* data() { return OnHeap() ? HeapData() : m_store; }
  const std::uint32_t* data() const { return OnHeap() ? HeapData() : m_store; }
  iterator begin() { return data(); }
  iterator end() { return data() + m_size; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + m_size; }
  std::uint32_t& operator[](size_type i) { return data()[i]; }
  const std::uint32_t& operator[](size_type i) const { return data()[i]; }
  std::uint32_t& front() { return data()[0]; }
  const std::uint32_t& front() const { return data()[0]; }
  std::uint32_t& back() { return data()[m_size - 1]; }
  const std::uint32_t& back() const { return data()[m_size - 1]; }

  void clear() {
    Release();
    m_size = 0;
  }
  void reserve(size_type) {}  // a list grows to its size when it is filled
  void resize(size_type count, std::uint32_t value = 0) {
    const size_type old = m_size;
    if (count == old) return;
    if (count < old) {
      Shrink(count);
      return;
    }
    Grow(count);
    std::fill(data() + old, data() + count, value);
  }
  void assign(size_type count, std::uint32_t value) {
    clear();
    resize(count, value);
  }
  template <class It>
  void assign(It first, It last) {
    // Copied out first: the source may be this list.
    const size_type count = static_cast<size_type>(std::distance(first, last));
    if (count <= kInline) {
      std::uint32_t values[kInline] = {};
      std::copy(first, last, values);
      clear();
      std::memcpy(m_store, values, sizeof values);
      m_size = static_cast<std::uint32_t>(count);
      return;
    }
    if constexpr (std::is_pointer_v<It>) {
      // A range from elsewhere is copied straight in; only one from this
      // list's own storage needs the copy.
      const auto from = reinterpret_cast<std::uintptr_t>(first);
      const auto own = reinterpret_cast<std::uintptr_t>(data());
      if (from + count * sizeof(*first) <= own || from >= own + m_size * sizeof(std::uint32_t)) {
        if (!OnHeap() || count > m_store[2]) {
          clear();
          Grow(count);
        } else {
          m_size = static_cast<std::uint32_t>(count);
        }
        std::copy(first, last, data());
        return;
      }
    }
    std::vector<std::uint32_t> copy(first, last);
    clear();
    Grow(count);
    std::copy(copy.begin(), copy.end(), data());
  }
  void push_back(std::uint32_t value) {
    Grow(m_size + 1u);
    data()[m_size - 1] = value;
  }

  friend bool operator==(const CIndexList& a, const CIndexList& b) {
    return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const CIndexList& a, const std::vector<std::uint32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static constexpr size_type kInline = 3;

  bool OnHeap() const { return m_size > kInline; }
  std::uint32_t* HeapData() const {
    std::uint32_t* p = nullptr;
    std::memcpy(&p, m_store, sizeof p);
    return p;
  }
  void SetHeap(std::uint32_t* p, std::uint32_t capacity) {
    std::memcpy(m_store, &p, sizeof p);
    m_store[2] = capacity;
  }
  void Release() {
    if (OnHeap()) delete[] HeapData();
  }
  void TakeFrom(CIndexList& other) {
    m_size = other.m_size;
    std::memcpy(m_store, other.m_store, sizeof m_store);
    other.m_size = 0;
  }
  // Size becomes count (larger than the size), keeping the entries.
  void Grow(size_type count) {
    if (count <= kInline) {
      m_size = static_cast<std::uint32_t>(count);
      return;
    }
    if (OnHeap() && count <= m_store[2]) {
      m_size = static_cast<std::uint32_t>(count);
      return;
    }
    const size_type capacity = std::max<size_type>(count, OnHeap() ? 2 * size_type{m_store[2]} : count);
    auto* p = new std::uint32_t[capacity];
    std::copy(begin(), end(), p);
    Release();
    SetHeap(p, static_cast<std::uint32_t>(capacity));
    m_size = static_cast<std::uint32_t>(count);
  }
  // Size becomes count (smaller than the size), keeping the first entries.
  void Shrink(size_type count) {
    if (OnHeap() && count <= kInline) {
      std::uint32_t* p = HeapData();
      std::memcpy(m_store, p, count * sizeof(std::uint32_t));
      delete[] p;
    }
    m_size = static_cast<std::uint32_t>(count);
  }

  std::uint32_t m_size = 0;
  // Inline entries, or the heap array's address (first two words) and its
  // capacity (third word).
  std::uint32_t m_store[kInline] = {};
};

// The polygon lists of a UVW map.
using CIndexListArray = std::vector<CIndexList, CLargeBlockAllocator<CIndexList>>;

// Lists of lists compare entry by entry, whichever list type holds them.
inline bool operator==(const CIndexListArray& a, const std::vector<std::vector<std::uint32_t>>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A u32 count and that many indices, bounded by the bytes left; the layout of
// ReadCountedArray and WriteCountedArray.
inline Result ReadCountedArray(CIoStream& stream, CIndexList& out) {
  std::vector<std::uint32_t> values;
  QV_TRY(ReadCountedArray(stream, values));
  out = values;
  return QV_OK;
}

inline Result WriteCountedArray(CIoStream& stream, const CIndexList& items) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(items.size())));
  if (items.empty()) return QV_OK;
  return stream.Write(items.data(), items.size() * sizeof(std::uint32_t));
}

}  // namespace QV
