// Growable array whose additions answer QV_E_OUT_OF_MEMORY instead of throwing.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "qv/foundation/Result.h"

namespace QV {

// Thin wrapper over std::vector for code that passes Result codes instead of exceptions. Growing
// may move the elements, so pointers, references and iterators taken earlier don't outlive an
// addition.
template <class T>
class CArrayList {
 public:
  CArrayList() = default;

  Result Add(const T& v) {
    try {
      // If memory runs out, push_back leaves the list as it was, so the caller may carry on with
      // the old content.
      m_items.push_back(v);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
  Result Add(T&& v) {
    try {
      m_items.push_back(std::move(v));
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
  // Inserts at index (0..count); QV_E_RANGE beyond the end.
  Result InsertAt(std::size_t index, const T& v) {
    // An index equal to the count is allowed and appends; RemoveAt refuses that same index.
    if (index > m_items.size()) return QV_E_RANGE;
    try {
      m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), v);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
  Result RemoveAt(std::size_t index) {
    if (index >= m_items.size()) return QV_E_RANGE;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return QV_OK;
  }
  Result Reserve(std::size_t n) {
    try {
      // Catches std::exception because reserve and resize throw std::length_error, not
      // std::bad_alloc, for a count beyond the vector's maximum.
      m_items.reserve(n);
    } catch (const std::exception&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
  Result Resize(std::size_t n) {
    try {
      m_items.resize(n);
    } catch (const std::exception&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
  void Clear() { m_items.clear(); }

  std::size_t GetCount() const { return m_items.size(); }
  std::size_t size() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }
  // Not range-checked, unlike InsertAt and RemoveAt: i must be below GetCount().
  T& operator[](std::size_t i) { return m_items[i]; }
  const T& operator[](std::size_t i) const { return m_items[i]; }
  T* GetData() { return m_items.data(); }
  const T* GetData() const { return m_items.data(); }
  auto begin() { return m_items.begin(); }
  auto end() { return m_items.end(); }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 private:
  std::vector<T> m_items;
};

}  // namespace QV
