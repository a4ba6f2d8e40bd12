/*
 * Computes smooth bone weights on a triangle mesh by solving a heat equilibrium for each label.
 * Cotangent edge weights spread heat over the surface, while a term that grows as the bone gets
 * nearer ties each vertex to its nearest bone. The matrix is the same for all labels, so it is
 * factorised once and then solved in parallel with one right-hand side per label. Weights are
 * stored vertex by vertex, with labelCount entries for each.
 */
#include "weights/HeatSystem.h"

#include <tbb/parallel_for.h>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace autorig::core::weights {

namespace {

// One triangle's share of an edge, with the smaller vertex index in i. An edge shared by two
// triangles appears twice until the entries are merged after sorting.
struct Edge {
  std::uint32_t i, j;
  double w;
};

}  // namespace

// False means that progress asked to stop, and the solution may then be incomplete. During the
// solves progress is called from several worker threads, so the callback must tolerate concurrent
// calls.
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
    // The area is compared with the longest squared edge, which makes the test independent of the
    // model's scale. The negated comparison also rejects NaN.
    if (!(twiceArea > 1e-10 * scale) || !std::isfinite(twiceArea)) continue;  // degenerate: no area, no angles
    // Each corner receives a third of the triangle's area. A right triangle with legs of 1 has
    // twiceArea 1 and adds 1/6 to each corner, 0.5 in total.
    for (std::uint32_t v : t) mass[v] += twiceArea / 6.0;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t o = t[k], p = t[(k + 1) % 3], q = t[(k + 2) % 3];
      // Dot over cross length is the cotangent of the angle at o, and it weights the opposite edge
      // p-q. A right angle contributes 0 and a 45 degree angle 0.5.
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
    // The floor on the distance limits the pull of vertices lying on or very near a bone, where
    // 1/d² would otherwise blow up.
    heat[v] = mass[v] * heatScale / (d * d);
  }

  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(edges.size() * 2 + static_cast<std::size_t>(rows));
  std::vector<double> diagonal(static_cast<std::size_t>(rows), 0.0);
  for (std::size_t e = 0; e < edges.size();) {
    std::size_t f = e;
    double w = 0.0;
    while (f < edges.size() && edges[f].i == edges[e].i && edges[f].j == edges[e].j) w += edges[f++].w;
    // Clamping waits until the shares are summed, so an obtuse angle in one triangle can be offset
    // by its neighbour: 0.5 and -0.2 leave 0.3, whereas a sum of -0.1 drops the edge.
    w = std::min(std::max(w, 0.0), 1e4);
    if (w > 0.0) {
      const int ri = row[edges[e].i], rj = row[edges[e].j];
      // Only the lower triangle is stored, matching the Eigen::Lower solver below, so the larger
      // row index has to come first.
      triplets.emplace_back(std::max(ri, rj), std::min(ri, rj), -w);
      diagonal[static_cast<std::size_t>(ri)] += w;
      diagonal[static_cast<std::size_t>(rj)] += w;
    }
    e = f;
  }
  // Each full row sums to its heat term. If every nearest bone is among distinct labels, the
  // weights of a vertex therefore add up to 1 before clamping and rounding.
  for (std::size_t v = 0; v < n; ++v)
    if (row[v] >= 0) triplets.emplace_back(row[v], row[v], diagonal[static_cast<std::size_t>(row[v])] + heat[v]);

  // Vertices outside the system keep their nearest bone.
  for (std::size_t k = 0; k < labelCount; ++k)
    for (std::size_t v = 0; v < n; ++v)
      if (row[v] < 0 && nearest[v] == labels[k]) solution[v * labelCount + k] = 1.0f;
  if (!progress(0.05f)) return false;
  if (rows == 0) return progress(1.0f);

  Eigen::SparseMatrix<double> a(rows, rows);
  a.setFromTriplets(triplets.begin(), triplets.end());
  triplets.clear();
  triplets.shrink_to_fit();
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> llt;
  llt.compute(a);
  if (llt.info() != Eigen::Success) {
    // Not expected for this matrix (diagonally dominant with a positive
    // diagonal); fall back to the nearest bone.
    for (std::size_t k = 0; k < labelCount; ++k)
      for (std::size_t v = 0; v < n; ++v)
        if (row[v] >= 0) solution[v * labelCount + k] = nearest[v] == labels[k] ? 1.0f : 0.0f;
    return progress(1.0f);
  }
  if (!progress(0.3f)) return false;

  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  // The factorisation is only read here, and each label writes its own column of the solution, so
  // the tasks share nothing but the two atomics.
  tbb::parallel_for(std::size_t{0}, labelCount, [&](std::size_t k) {
    if (stop.load(std::memory_order_relaxed)) return;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(rows);
    for (std::size_t v = 0; v < n; ++v)
      if (row[v] >= 0 && nearest[v] == labels[k]) rhs[row[v]] = heat[v];
    const Eigen::VectorXd x = llt.solve(rhs);
    for (std::size_t v = 0; v < n; ++v)
      if (row[v] >= 0) solution[v * labelCount + k] = static_cast<float>(std::clamp(x[row[v]], 0.0, 1.0));
    // Labels finish in no fixed order, so the counter rather than k drives the reported fraction.
    const std::size_t finished = ++done;
    if (!progress(0.3f + 0.7f * static_cast<float>(finished) / static_cast<float>(labelCount)))
      stop.store(true, std::memory_order_relaxed);
  });
  if (stop.load()) return false;
  return progress(1.0f);
}

}  // namespace autorig::core::weights
