// The 6-connected parts of a set of voxels in a grid laid out x fastest, then
// y, then z, found over the set's runs along x: a few runs stand for a whole
// row, so the parts of a grid of millions of voxels are joined in a few
// hundred thousand steps.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "grid/Sets.h"

namespace autorig::core::grid {

struct RunParts {
  int nx = 0, ny = 0, nz = 0;
  // Runs of each row (y + ny z) from rowStart[row] to rowStart[row + 1].
  std::vector<std::uint32_t> rowStart;
  std::vector<std::int32_t> x0, x1;  // first and last x of each run
  // The part of each run, named by its first run (the part's first voxel in
  // index order lies in it).
  std::vector<std::uint32_t> part;

  std::size_t Runs() const { return x0.size(); }
  // Calls f(index, run) for every voxel of the runs whose part `keep`
  // accepts, rows in parallel.
  template <class Keep, class F>
  void ForVoxels(Keep&& keep, F&& f) const {
    tbb::parallel_for(tbb::blocked_range<int>(0, ny * nz, 16), [&](const tbb::blocked_range<int>& r) {
      for (int row = r.begin(); row != r.end(); ++row)
        for (std::uint32_t k = rowStart[static_cast<std::size_t>(row)]; k < rowStart[static_cast<std::size_t>(row) + 1];
             ++k) {
          if (!keep(part[k])) continue;
          const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(nx);
          for (int x = x0[k]; x <= x1[k]; ++x) f(base + static_cast<std::size_t>(x), k);
        }
    });
  }
};

// The parts of the voxels i where in(i) holds.
template <class In>
RunParts PartsOf(int nx, int ny, int nz, In&& in) {
  RunParts out;
  out.nx = nx, out.ny = ny, out.nz = nz;
  const std::size_t rows = static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
  const std::size_t width = static_cast<std::size_t>(nx);
  std::vector<std::uint32_t> count(rows, 0);
  auto scan = [&](std::size_t row, auto&& run) {
    const std::size_t base = row * width;
    for (int x = 0; x < nx; ++x) {
      if (!in(base + static_cast<std::size_t>(x))) continue;
      const int first = x;
      while (x + 1 < nx && in(base + static_cast<std::size_t>(x) + 1)) ++x;
      run(first, x);
    }
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 16), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t row = r.begin(); row != r.end(); ++row) scan(row, [&](int, int) { ++count[row]; });
  });
  out.rowStart.resize(rows + 1);
  out.rowStart[0] = 0;
  for (std::size_t row = 0; row < rows; ++row) out.rowStart[row + 1] = out.rowStart[row] + count[row];
  const std::size_t runs = out.rowStart[rows];
  out.x0.resize(runs), out.x1.resize(runs);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 16), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t row = r.begin(); row != r.end(); ++row) {
      std::uint32_t k = out.rowStart[row];
      scan(row, [&](int first, int last) { out.x0[k] = first, out.x1[k] = last, ++k; });
    }
  });
  // Runs of neighbouring rows that share an x touch; a part's root is its
  // lowest run, whatever order the joins come in.
  std::vector<std::uint32_t>& p = out.part;
  p.resize(runs);
  for (std::size_t k = 0; k < runs; ++k) p[k] = static_cast<std::uint32_t>(k);
  auto find = [&](std::uint32_t x) { return SetRoot(p, x); };
  auto join = [&](std::size_t a, std::size_t b) {
    std::uint32_t i = out.rowStart[a], j = out.rowStart[b];
    const std::uint32_t ei = out.rowStart[a + 1], ej = out.rowStart[b + 1];
    while (i < ei && j < ej) {
      if (out.x0[i] <= out.x1[j] && out.x0[j] <= out.x1[i]) {
        const std::uint32_t r1 = find(i), r2 = find(j);
        if (r1 != r2) p[std::max(r1, r2)] = std::min(r1, r2);
      }
      if (out.x1[i] < out.x1[j]) ++i;
      else ++j;
    }
  };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * static_cast<std::size_t>(z);
      if (y > 0) join(row, row - 1);
      if (z > 0) join(row, row - static_cast<std::size_t>(ny));
    }
  for (std::size_t k = 0; k < runs; ++k) p[k] = find(static_cast<std::uint32_t>(k));
  return out;
}

}  // namespace autorig::core::grid
