#include "weights/HeatSystem.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace autorig::core::weights {

namespace {

// Edge weights below this floor (from obtuse triangles, where cotangent
// weights turn negative) are raised to it, so that no edge of the surface
// comes apart.
const double kMinEdgeWeight = 0.05;

struct Edge {
  std::uint32_t i, j;
  double w;
  std::uint32_t place = 0;  // order of its triangle and corner
};

}  // namespace

HeatSystem::HeatSystem() = default;
HeatSystem::~HeatSystem() = default;
HeatSystem::HeatSystem(HeatSystem&&) noexcept = default;
HeatSystem& HeatSystem::operator=(HeatSystem&&) noexcept = default;

void HeatSystem::PrepareSurface(const std::vector<V3>& positions,
                                const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  ready_ = false;
  surfaceReady_ = false;
  const std::size_t n = positions.size();
  n_ = n;

  // Cotangent weights (clamped at zero, which keeps the system an M-matrix
  // and the weights between 0 and 1) and lumped vertex areas. Each edge of
  // each triangle has its own place, so the triangles are taken in parallel;
  // copies of an edge are then summed in triangle order.
  std::vector<double> twiceAreas(triangles.size(), 0.0);
  std::vector<Edge> edges(triangles.size() * 3, Edge{0, 0, 0.0});
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangles.size(), 2048), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      const auto& t = triangles[k];
      const V3& a = positions[t[0]];
      const V3& b = positions[t[1]];
      const V3& c = positions[t[2]];
      const double twiceArea = (b - a).cross(c - a).norm();
      const double scale = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
      if (!(twiceArea > 1e-10 * scale) || !std::isfinite(twiceArea)) continue;  // degenerate: no area, no angles
      twiceAreas[k] = twiceArea;
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t o = t[e], p = t[(e + 1) % 3], q = t[(e + 2) % 3];
        const double cot = (positions[p] - positions[o]).dot(positions[q] - positions[o]) / twiceArea;
        edges[3 * k + static_cast<std::size_t>(e)] = {std::min(p, q), std::max(p, q), 0.5 * cot};
      }
    }
  });
  std::vector<double> mass(n, 0.0);
  {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < triangles.size(); ++k) {
      if (twiceAreas[k] == 0.0) continue;
      for (std::uint32_t v : triangles[k]) mass[v] += twiceAreas[k] / 6.0;
      for (std::size_t e = 0; e < 3; ++e) {
        edges[kept] = edges[3 * k + e];
        edges[kept].place = static_cast<std::uint32_t>(kept);
        ++kept;
      }
    }
    edges.resize(kept);
  }
  tbb::parallel_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
    if (x.i != y.i) return x.i < y.i;
    if (x.j != y.j) return x.j < y.j;
    return x.place < y.place;
  });

  // Only vertices with area enter the system.
  row_.assign(n, -1);
  int rows = 0;
  for (std::size_t v = 0; v < n; ++v)
    if (mass[v] > 0.0) row_[v] = rows++;
  const std::size_t rowCount = static_cast<std::size_t>(rows);

  // The matrix by rows of (column, value) over the system's vertices: each
  // edge once (its weights summed over its triangles), in both rows.
  std::vector<double> edgeWeight;
  for (std::size_t e = 0; e < edges.size();) {
    std::size_t f = e;
    double w = 0.0;
    while (f < edges.size() && edges[f].i == edges[e].i && edges[f].j == edges[e].j) w += edges[f++].w;
    w = std::min(std::max(w, kMinEdgeWeight), 1e4);
    if (w > 0.0) {
      edges[edgeWeight.size()] = edges[e];
      edgeWeight.push_back(w);
    }
    e = f;
  }
  edges.resize(edgeWeight.size());
  rowStart_.assign(rowCount + 1, 0);
  for (const Edge& e : edges) {
    ++rowStart_[static_cast<std::size_t>(row_[e.i]) + 1];
    ++rowStart_[static_cast<std::size_t>(row_[e.j]) + 1];
  }
  for (std::size_t r = 0; r < rowCount; ++r) rowStart_[r + 1] += rowStart_[r];
  column_.resize(rowStart_[rowCount]);
  value_.resize(rowStart_[rowCount]);
  edgeDiagonal_.assign(rowCount, 0.0);
  {
    std::vector<std::uint32_t> cursor(rowStart_.begin(), rowStart_.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const std::size_t ri = static_cast<std::size_t>(row_[edges[k].i]), rj = static_cast<std::size_t>(row_[edges[k].j]);
      const double w = edgeWeight[k];
      column_[cursor[ri]] = static_cast<std::uint32_t>(rj);
      value_[cursor[ri]++] = -w;
      column_[cursor[rj]] = static_cast<std::uint32_t>(ri);
      value_[cursor[rj]++] = -w;
      edgeDiagonal_[ri] += w;
      edgeDiagonal_[rj] += w;
    }
  }
  std::vector<Edge>().swap(edges);
  vertexOf_.resize(rowCount);
  for (std::size_t v = 0; v < n; ++v)
    if (row_[v] >= 0) vertexOf_[static_cast<std::size_t>(row_[v])] = static_cast<std::uint32_t>(v);
  mass_ = std::move(mass);
  aggregate_.assign(rowCount, 0);
  coarseRows_ = rows;
  factor_.reset();
  factored_ = false;
  if (rows == 0) {
    surfaceReady_ = true;
    return;
  }

  // Meshes up to kDirectRows vertices: one sparse Cholesky factor serves
  // every bone. Larger ones: the same system coarsened by merging each vertex
  // with its neighbours (the coarse matrix is P^T A P for the piecewise
  // constant P), solved exactly there, and the result carried back and
  // relaxed by a few Gauss-Seidel sweeps of the full system.
  constexpr int kDirectRows = 60000;
  if (rows > kDirectRows) {
    std::fill(aggregate_.begin(), aggregate_.end(), -1);
    coarseRows_ = 0;
    for (std::size_t r = 0; r < rowCount; ++r) {
      if (aggregate_[r] >= 0) continue;
      bool free = true;
      for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) free = free && aggregate_[column_[k]] < 0;
      if (!free) continue;
      aggregate_[r] = coarseRows_;
      for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) aggregate_[column_[k]] = coarseRows_;
      ++coarseRows_;
    }
    // Vertices left over join the aggregate they are most strongly tied to.
    for (std::size_t r = 0; r < rowCount; ++r) {
      if (aggregate_[r] >= 0) continue;
      double best = 0.0;
      for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k)
        if (aggregate_[column_[k]] >= 0 && -value_[k] >= best) {
          best = -value_[k];
          aggregate_[r] = aggregate_[column_[k]];
        }
      if (aggregate_[r] < 0) aggregate_[r] = coarseRows_++;
    }
  } else {
    std::iota(aggregate_.begin(), aggregate_.end(), 0);
  }

  // The ordering and the shape of the factor depend on the matrix's pattern
  // alone, which the heat leaves as it is.
  factor_ = std::make_unique<Factor>();
  factor_->analyzePattern(CoarseMatrix(edgeDiagonal_));
  surfaceReady_ = true;
}

Eigen::SparseMatrix<double> HeatSystem::CoarseMatrix(const std::vector<double>& diagonal) const {
  const std::size_t rowCount = vertexOf_.size();
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(rowCount + column_.size() / 2);
  for (std::size_t r = 0; r < rowCount; ++r) {
    const int I = aggregate_[r];
    triplets.emplace_back(I, I, diagonal[r]);
    for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
      const int J = aggregate_[column_[k]];
      if (J <= I) triplets.emplace_back(I, J, value_[k]);  // each pair once per direction: keep the lower half
    }
  }
  Eigen::SparseMatrix<double> a(coarseRows_, coarseRows_);
  a.setFromTriplets(triplets.begin(), triplets.end());
  return a;
}

bool HeatSystem::Factorize(const std::vector<double>& distance, double heatScale, double minDistance,
                           const std::function<bool(float)>& progress) {
  ready_ = false;
  if (!surfaceReady_) return false;
  heat_.assign(n_, 0.0);
  for (std::size_t v = 0; v < n_; ++v) {
    const double d = std::max(distance[v], minDistance);
    heat_[v] = mass_[v] * heatScale / (d * d);
  }
  diagonal_ = edgeDiagonal_;
  for (std::size_t v = 0; v < n_; ++v)
    if (row_[v] >= 0) diagonal_[static_cast<std::size_t>(row_[v])] += heat_[v];
  if (!progress(0.15f)) return false;
  factored_ = false;
  if (!vertexOf_.empty()) {
    const Eigen::SparseMatrix<double> a = CoarseMatrix(diagonal_);
    if (!progress(0.3f)) return false;
    factor_->factorize(a);
    factored_ = factor_->info() == Eigen::Success;
  }
  ready_ = true;
  return progress(1.0f);
}

bool HeatSystem::Solve(const std::vector<int>& nearest, const std::vector<int>& labels,
                       const std::function<bool(float)>& progress, std::vector<float>& solution) const {
  const std::size_t n = n_;
  const std::size_t labelCount = labels.size();
  solution.assign(n * labelCount, 0.0f);
  if (labelCount == 0) return progress(1.0f);

  // Vertices outside the system keep their nearest bone.
  for (std::size_t k = 0; k < labelCount; ++k)
    for (std::size_t v = 0; v < n; ++v)
      if (row_[v] < 0 && nearest[v] == labels[k]) solution[k * n + v] = 1.0f;
  const std::size_t rows = vertexOf_.size();
  if (rows == 0) return progress(1.0f);

  // Bones in groups: one pass over the matrix relaxes every bone of a group,
  // each with the arithmetic it would have alone. Groups of up to four where
  // the full system is relaxed, as long as every worker gets two groups;
  // bones one by one where the coarse solve is exact (nothing to share).
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  const std::size_t workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t group = static_cast<std::size_t>(coarseRows_) < rows
                                ? std::clamp<std::size_t>(labelCount / (2 * workers), 1, 4)
                                : 1;
  auto solveGroups = [&](auto groupSize) {
    constexpr std::size_t kGroup = decltype(groupSize)::value;
    const std::size_t groups = (labelCount + kGroup - 1) / kGroup;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups, 1), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t g = range.begin(); g != range.end(); ++g) {
        if (stop.load(std::memory_order_relaxed)) return;
        const std::size_t first = g * kGroup;
        const std::size_t width = std::min(kGroup, labelCount - first);
        // Row r of bone l at r * kGroup + l; a group short of bones leaves the
        // rest zero.
        std::vector<double> rhs(rows * kGroup, 0.0);
        Eigen::MatrixXd coarse = Eigen::MatrixXd::Zero(coarseRows_, static_cast<Eigen::Index>(width));
        for (std::size_t l = 0; l < width; ++l) {
          const int label = labels[first + l];
          for (std::size_t r = 0; r < rows; ++r)
            if (nearest[vertexOf_[r]] == label) {
              rhs[r * kGroup + l] = heat_[vertexOf_[r]];
              coarse(aggregate_[r], static_cast<Eigen::Index>(l)) += rhs[r * kGroup + l];
            }
        }
        std::vector<double> x(rows * kGroup, 0.0);
        if (factored_) {
          const Eigen::MatrixXd y = factor_->solve(coarse);
          for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t l = 0; l < width; ++l) x[r * kGroup + l] = y(aggregate_[r], static_cast<Eigen::Index>(l));
          if (static_cast<std::size_t>(coarseRows_) < rows) {
            auto relax = [&](std::size_t r) {
              double sum[kGroup];
              for (std::size_t l = 0; l < kGroup; ++l) sum[l] = rhs[r * kGroup + l];
              for (std::uint32_t e = rowStart_[r]; e < rowStart_[r + 1]; ++e) {
                const double w = value_[e];
                const double* xc = x.data() + static_cast<std::size_t>(column_[e]) * kGroup;
                for (std::size_t l = 0; l < kGroup; ++l) sum[l] -= w * xc[l];
              }
              const double d = diagonal_[r];
              for (std::size_t l = 0; l < kGroup; ++l) x[r * kGroup + l] = sum[l] / d;
            };
            for (int sweep = 0; sweep < 4; ++sweep) {
              for (std::size_t r = 0; r < rows; ++r) relax(r);
              for (std::size_t r = rows; r-- > 0;) relax(r);
            }
          }
        } else {
          // Not expected (the matrix is diagonally dominant with a positive
          // diagonal): the bone keeps its own region alone.
          for (std::size_t i = 0; i < rows * kGroup; ++i) x[i] = rhs[i] > 0.0 ? 1.0 : 0.0;
        }
        for (std::size_t l = 0; l < width; ++l) {
          float* column = solution.data() + (first + l) * n;
          for (std::size_t r = 0; r < rows; ++r)
            column[vertexOf_[r]] = static_cast<float>(std::clamp(x[r * kGroup + l], 0.0, 1.0));
        }
        const std::size_t finished = done += width;
        if (!progress(static_cast<float>(finished) / static_cast<float>(labelCount)))
          stop.store(true, std::memory_order_relaxed);
      }
    });
  };
  switch (group) {
    case 1: solveGroups(std::integral_constant<std::size_t, 1>{}); break;
    case 2: solveGroups(std::integral_constant<std::size_t, 2>{}); break;
    case 3: solveGroups(std::integral_constant<std::size_t, 3>{}); break;
    default: solveGroups(std::integral_constant<std::size_t, 4>{}); break;
  }
  if (stop.load()) return false;
  return progress(1.0f);
}

}  // namespace autorig::core::weights
