// An index range [begin, end) that parallel loops split (oneTBB's range
// concept: empty, is_divisible and a splitting constructor).
#pragma once

#include <cstddef>
#include <iterator>

namespace QV {

// Construction and splitting keep m_begin <= m_end and m_grain >= 1, which size() and
// is_divisible() rely on.
template <class T>
class CRange2 {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;
    explicit iterator(T v = T()) : m_v(v) {}
    // Yields the index itself by value, as there is no stored element to refer to.
    T operator*() const { return m_v; }
    iterator& operator++() {
      ++m_v;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++m_v;
      return t;
    }
    bool operator==(const iterator& o) const { return m_v == o.m_v; }
    bool operator!=(const iterator& o) const { return m_v != o.m_v; }

   private:
    T m_v;
  };

  // An end below begin collapses to an empty range at begin; a grain of 0 becomes 1, so a single
  // index is not divisible.
  CRange2(T begin, T end, std::size_t grain = 1) : m_begin(begin), m_end(end < begin ? begin : end), m_grain(grain ? grain : 1) {}
  // Splits r: this takes the upper half, r keeps the lower.
  template <class Split>
  CRange2(CRange2& r, Split) : m_begin(r.Middle()), m_end(r.m_end), m_grain(r.m_grain) {
    // Must follow the initialisers, which need r's old end: [0, 5) leaves r as [0, 2) and this as
    // [2, 5).
    r.m_end = m_begin;
  }

  iterator begin() const { return iterator(m_begin); }
  iterator end() const { return iterator(m_end); }
  T First() const { return m_begin; }
  T Last() const { return m_end; }
  std::size_t size() const { return static_cast<std::size_t>(m_end - m_begin); }
  bool empty() const { return !(m_begin < m_end); }
  bool is_divisible() const { return size() > m_grain; }
  std::size_t grainsize() const { return m_grain; }

 private:
  // Adding half the distance avoids forming begin + end, which could overflow.
  T Middle() const { return static_cast<T>(m_begin + (m_end - m_begin) / 2); }
  T m_begin;
  T m_end;
  std::size_t m_grain;
};

}  // namespace QV
