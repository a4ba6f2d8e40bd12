#include "weights/HeatSystem.h"

#include <tbb/parallel_for.h>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

namespace autorig::core::weights {

namespace {

// Edge weights below this floor (from obtuse triangles, where cotangent
// weights turn negative) are raised to it, so that no edge of the surface
// comes apart.
const double kMinEdgeWeight = 0.05;

struct Edge {
  std::uint32_t i, j;
  double w;
};

}  // namespace

bool HeatSystem::Solve(const std::vector<V3>& positions, const std::vector<std::array<std::uint32_t, 3>>& triangles,
                       const std::vector<int>& nearest, const std::vector<double>& distance, double heatScale,
                       double minDistance, const std::vector<int>& labels, const std::function<bool(float)>& progress,
                       std::vector<float>& solution) {
  const std::size_t n = positions.size();
  const std::size_t labelCount = labels.size();
  solution.assign(n * labelCount, 0.0f);
  if (labelCount == 0) return progress(1.0f);

  // Cotangent weights (clamped at zero, which keeps the system an M-matrix
  // and the weights between 0 and 1) and lumped vertex areas.
  std::vector<double> mass(n, 0.0);
  std::vector<Edge> edges;
  edges.reserve(triangles.size() * 3);
  for (const auto& t : triangles) {
    const V3& a = positions[t[0]];
    const V3& b = positions[t[1]];
    const V3& c = positions[t[2]];
    const double twiceArea = (b - a).cross(c - a).norm();
    const double scale = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
    if (!(twiceArea > 1e-10 * scale) || !std::isfinite(twiceArea)) continue;  // degenerate: no area, no angles
    for (std::uint32_t v : t) mass[v] += twiceArea / 6.0;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t o = t[k], p = t[(k + 1) % 3], q = t[(k + 2) % 3];
      const double cot = (positions[p] - positions[o]).dot(positions[q] - positions[o]) / twiceArea;
      edges.push_back({std::min(p, q), std::max(p, q), 0.5 * cot});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });

  // Only vertices with area enter the system.
  std::vector<int> row(n, -1);
  int rows = 0;
  for (std::size_t v = 0; v < n; ++v)
    if (mass[v] > 0.0) row[v] = rows++;
  std::vector<double> heat(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    const double d = std::max(distance[v], minDistance);
    heat[v] = mass[v] * heatScale / (d * d);
  }

  // The matrix as rows of (column, value) over the system's vertices.
  std::vector<std::vector<std::pair<int, double>>> offDiagonal(static_cast<std::size_t>(rows));
  std::vector<double> diagonal(static_cast<std::size_t>(rows), 0.0);
  for (std::size_t e = 0; e < edges.size();) {
    std::size_t f = e;
    double w = 0.0;
    while (f < edges.size() && edges[f].i == edges[e].i && edges[f].j == edges[e].j) w += edges[f++].w;
    w = std::min(std::max(w, kMinEdgeWeight), 1e4);
    if (w > 0.0) {
      const int ri = row[edges[e].i], rj = row[edges[e].j];
      offDiagonal[static_cast<std::size_t>(ri)].push_back({rj, -w});
      offDiagonal[static_cast<std::size_t>(rj)].push_back({ri, -w});
      diagonal[static_cast<std::size_t>(ri)] += w;
      diagonal[static_cast<std::size_t>(rj)] += w;
    }
    e = f;
  }
  std::vector<std::size_t> vertexOfRow(static_cast<std::size_t>(rows));
  for (std::size_t v = 0; v < n; ++v)
    if (row[v] >= 0) {
      vertexOfRow[static_cast<std::size_t>(row[v])] = v;
      diagonal[static_cast<std::size_t>(row[v])] += heat[v];
    }

  // Vertices outside the system keep their nearest bone.
  for (std::size_t k = 0; k < labelCount; ++k)
    for (std::size_t v = 0; v < n; ++v)
      if (row[v] < 0 && nearest[v] == labels[k]) solution[v * labelCount + k] = 1.0f;
  if (!progress(0.05f)) return false;
  if (rows == 0) return progress(1.0f);

  // Meshes up to kDirectRows vertices: one sparse Cholesky factor serves
  // every bone. Larger ones: the same system coarsened by merging each vertex
  // with its neighbours (the coarse matrix is P^T A P for the piecewise
  // constant P), solved exactly there, and the result carried back and
  // relaxed by a few Gauss-Seidel sweeps of the full system.
  constexpr int kDirectRows = 60000;
  std::vector<int> aggregate(static_cast<std::size_t>(rows));
  int coarseRows = rows;
  if (rows > kDirectRows) {
    std::fill(aggregate.begin(), aggregate.end(), -1);
    coarseRows = 0;
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
      if (aggregate[r] >= 0) continue;
      bool free = true;
      for (const auto& [c, w] : offDiagonal[r]) free = free && aggregate[static_cast<std::size_t>(c)] < 0;
      if (!free) continue;
      aggregate[r] = coarseRows;
      for (const auto& [c, w] : offDiagonal[r]) aggregate[static_cast<std::size_t>(c)] = coarseRows;
      ++coarseRows;
    }
    // Vertices left over join the aggregate they are most strongly tied to.
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
      if (aggregate[r] >= 0) continue;
      double best = 0.0;
      for (const auto& [c, w] : offDiagonal[r])
        if (aggregate[static_cast<std::size_t>(c)] >= 0 && -w >= best) {
          best = -w;
          aggregate[r] = aggregate[static_cast<std::size_t>(c)];
        }
      if (aggregate[r] < 0) aggregate[r] = coarseRows++;
    }
  } else {
    std::iota(aggregate.begin(), aggregate.end(), 0);
  }

  std::vector<Eigen::Triplet<double>> triplets;
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    const int I = aggregate[r];
    triplets.emplace_back(I, I, diagonal[r]);
    for (const auto& [c, w] : offDiagonal[r]) {
      const int J = aggregate[static_cast<std::size_t>(c)];
      if (J <= I) triplets.emplace_back(I, J, w);  // each pair once per direction: keep the lower half
    }
  }
  Eigen::SparseMatrix<double> a(coarseRows, coarseRows);
  a.setFromTriplets(triplets.begin(), triplets.end());
  std::vector<Eigen::Triplet<double>>().swap(triplets);
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> llt;
  llt.compute(a);
  const bool factored = llt.info() == Eigen::Success;
  if (!progress(0.3f)) return false;

  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  tbb::parallel_for(std::size_t{0}, labelCount, [&](std::size_t k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const int label = labels[k];
    std::vector<double> rhs(static_cast<std::size_t>(rows), 0.0);
    Eigen::VectorXd coarse = Eigen::VectorXd::Zero(coarseRows);
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
      if (nearest[vertexOfRow[r]] == label) {
        rhs[r] = heat[vertexOfRow[r]];
        coarse[aggregate[r]] += rhs[r];
      }
    std::vector<double> x(static_cast<std::size_t>(rows), 0.0);
    if (factored) {
      const Eigen::VectorXd y = llt.solve(coarse);
      for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) x[r] = y[aggregate[r]];
      if (coarseRows < rows) {
        for (int sweep = 0; sweep < 4; ++sweep) {
          for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
            double sum = rhs[r];
            for (const auto& [c, w] : offDiagonal[r]) sum -= w * x[static_cast<std::size_t>(c)];
            x[r] = sum / diagonal[r];
          }
          for (std::size_t r = static_cast<std::size_t>(rows); r-- > 0;) {
            double sum = rhs[r];
            for (const auto& [c, w] : offDiagonal[r]) sum -= w * x[static_cast<std::size_t>(c)];
            x[r] = sum / diagonal[r];
          }
        }
      }
    } else {
      // Not expected (the matrix is diagonally dominant with a positive
      // diagonal): the bone keeps its own region alone.
      for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) x[r] = rhs[r] > 0.0 ? 1.0 : 0.0;
    }
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
      solution[vertexOfRow[r] * labelCount + k] = static_cast<float>(std::clamp(x[r], 0.0, 1.0));
    const std::size_t finished = ++done;
    if (!progress(0.3f + 0.7f * static_cast<float>(finished) / static_cast<float>(labelCount)))
      stop.store(true, std::memory_order_relaxed);
  });
  if (stop.load()) return false;
  return progress(1.0f);
}

}  // namespace autorig::core::weights
