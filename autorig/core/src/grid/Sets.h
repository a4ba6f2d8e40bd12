// Disjoint sets kept as a parent table: each element's root, found with
// path halving, so that repeated finds stay short.
#pragma once

#include <cstddef>
#include <vector>

namespace autorig::core::grid {

template <class Index>
Index SetRoot(std::vector<Index>& parent, Index x) {
  while (parent[static_cast<std::size_t>(x)] != x)
    x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
  return x;
}

}  // namespace autorig::core::grid
