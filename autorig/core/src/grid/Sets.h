// Disjoint sets kept as a parent table: each element's root, found with
// path halving, so that repeated finds stay short.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace autorig::core::grid {

template <class Index>
Index SetRoot(std::vector<Index>& parent, Index x) {
  while (parent[static_cast<std::size_t>(x)] != x)
    x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
  return x;
}

// The same table shared by threads that join sets at once. A join links the
// larger of the two roots below the smaller with a compare-and-swap, so that
// links only ever point to lower elements and the sets come out as joined
// one after another; finds halve their paths as they go.
template <class Index>
Index SharedSetRoot(std::vector<Index>& parent, Index x) {
  for (;;) {
    std::atomic_ref<Index> link(parent[static_cast<std::size_t>(x)]);
    Index p = link.load(std::memory_order_relaxed);
    if (p == x) return x;
    const Index up = std::atomic_ref<Index>(parent[static_cast<std::size_t>(p)]).load(std::memory_order_relaxed);
    if (up != p) link.compare_exchange_weak(p, up, std::memory_order_relaxed);
    x = up;
  }
}

template <class Index>
void SharedSetJoin(std::vector<Index>& parent, Index a, Index b) {
  for (;;) {
    a = SharedSetRoot(parent, a);
    b = SharedSetRoot(parent, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    Index root = a;
    if (std::atomic_ref<Index>(parent[static_cast<std::size_t>(a)])
            .compare_exchange_strong(root, b, std::memory_order_relaxed))
      return;
  }
}

}  // namespace autorig::core::grid
