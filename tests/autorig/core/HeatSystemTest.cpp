// The heat system's parallel parts: the factor equals Eigen's serial one bit
// for bit, and the weights of the exact and the coarsened solves are the
// same bits on any number of threads and sum to one at every vertex.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "weights/HeatSystem.h"
#include "weights/ParallelLLT.h"

namespace autorig::core::weights {
namespace {

using Sparse = Eigen::SparseMatrix<double>;

// A lower triangle from (row, column, value) entries with row >= column.
Sparse Lower(int n, const std::vector<Eigen::Triplet<double>>& entries) {
  Sparse a(n, n);
  a.setFromTriplets(entries.begin(), entries.end());
  return a;
}

// The grid Laplacian of w x h points with a varying positive diagonal shift:
// a tree of many branches.
Sparse Grid(int w, int h) {
  std::vector<Eigen::Triplet<double>> t;
  auto at = [w](int x, int y) { return y * w + x; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double degree = 0.0;
      for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{0, -1}})
        if (x + dx >= 0 && y + dy >= 0) {
          const double weight = 0.5 + 0.01 * ((x * 7 + y * 13) % 17);
          t.emplace_back(at(x, y), at(x + dx, y + dy), -weight);
          degree += weight;
        }
      t.emplace_back(at(x, y), at(x, y), 4.5 + degree * 0.1 + 1e-3 * ((x * 31 + y * 17) % 11));
    }
  return Lower(w * h, t);
}

// Tridiagonal: the tree is one chain.
Sparse Chain(int n) {
  std::vector<Eigen::Triplet<double>> t;
  for (int i = 0; i < n; ++i) {
    t.emplace_back(i, i, 2.5 + 0.001 * i);
    if (i > 0) t.emplace_back(i, i - 1, -1.0);
  }
  return Lower(n, t);
}

// Separate blocks: a forest of several trees.
Sparse Blocks() {
  std::vector<Eigen::Triplet<double>> t;
  const Sparse a = Grid(20, 15), b = Chain(40);
  int offset = 0;
  for (int copy = 0; copy < 3; ++copy)
    for (const Sparse* m : {&a, &b}) {
      for (int k = 0; k < m->outerSize(); ++k)
        for (Sparse::InnerIterator it(*m, k); it; ++it)
          t.emplace_back(offset + static_cast<int>(it.row()), offset + static_cast<int>(it.col()), it.value());
      offset += static_cast<int>(m->rows());
    }
  return Lower(offset, t);
}

bool SameBits(const Sparse& x, const Sparse& y) {
  return x.rows() == y.rows() && x.nonZeros() == y.nonZeros() &&
         std::memcmp(x.outerIndexPtr(), y.outerIndexPtr(), sizeof(int) * static_cast<std::size_t>(x.outerSize() + 1)) ==
             0 &&
         std::memcmp(x.innerIndexPtr(), y.innerIndexPtr(), sizeof(int) * static_cast<std::size_t>(x.nonZeros())) == 0 &&
         std::memcmp(x.valuePtr(), y.valuePtr(), sizeof(double) * static_cast<std::size_t>(x.nonZeros())) == 0;
}

TEST(ParallelLLT, FactorIsEigensSerialFactorBitForBit) {
  const struct {
    const char* name;
    Sparse a;
  } cases[] = {{"grid", Grid(70, 60)}, {"chain", Chain(500)}, {"forest", Blocks()}, {"one", Chain(1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::SimplicialLLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> serial;
    serial.compute(c.a);
    ASSERT_EQ(serial.info(), Eigen::Success);
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(c.a.rows(), -1.0, 2.0);
    const Eigen::VectorXd expected = serial.solve(b);
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      ParallelLLT parallel;
      parallel.analyzePattern(c.a);
      tbb::task_arena(threads).execute([&] { EXPECT_TRUE(parallel.Factorize(c.a)); });
      EXPECT_EQ(parallel.info(), Eigen::Success);
      EXPECT_TRUE(SameBits(parallel.matrixL().nestedExpression(), serial.matrixL().nestedExpression()));
      const Eigen::VectorXd x = parallel.solve(b);
      EXPECT_EQ(std::memcmp(x.data(), expected.data(), sizeof(double) * static_cast<std::size_t>(x.size())), 0);
    }
  }
}

TEST(ParallelLLT, MatrixNotPositiveDefiniteFails) {
  Sparse a = Grid(30, 30);
  a.coeffRef(450, 450) = -1.0;
  Eigen::SimplicialLLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> serial;
  serial.compute(a);
  ParallelLLT parallel;
  parallel.analyzePattern(a);
  tbb::task_arena(8).execute([&] { EXPECT_FALSE(parallel.Factorize(a)); });
  EXPECT_EQ(serial.info(), Eigen::NumericalIssue);
  EXPECT_EQ(parallel.info(), Eigen::NumericalIssue);
}

// A closed capsule along Z of `rings` x `segments` vertices and two poles,
// with one label per band of rings.
struct Capsule {
  std::vector<V3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<double> distance;  // to the axis
  std::vector<int> nearest;
};

Capsule MakeCapsule(int rings, int segments, int bands) {
  Capsule c;
  const double length = 4.0;
  c.positions.emplace_back(0.0, 0.0, -0.3);
  for (int r = 0; r < rings; ++r) {
    const double z = length * r / (rings - 1);
    const double radius = 0.5 + 0.1 * std::sin(3.0 * z);
    for (int s = 0; s < segments; ++s) {
      const double a = 2.0 * M_PI * s / segments;
      c.positions.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
    }
  }
  c.positions.emplace_back(0.0, 0.0, length + 0.3);
  const auto ring = [&](int r, int s) { return static_cast<std::uint32_t>(1 + r * segments + (s % segments)); };
  const auto top = static_cast<std::uint32_t>(c.positions.size() - 1);
  for (int s = 0; s < segments; ++s) c.triangles.push_back({0, ring(0, s + 1), ring(0, s)});
  for (int r = 0; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      c.triangles.push_back({ring(r, s), ring(r, s + 1), ring(r + 1, s + 1)});
      c.triangles.push_back({ring(r, s), ring(r + 1, s + 1), ring(r + 1, s)});
    }
  for (int s = 0; s < segments; ++s) c.triangles.push_back({top, ring(rings - 1, s), ring(rings - 1, s + 1)});
  for (const V3& p : c.positions) {
    c.distance.push_back(std::hypot(p.x(), p.y()));
    c.nearest.push_back(std::clamp(static_cast<int>(p.z() / length * bands), 0, bands - 1));
  }
  return c;
}

// The weights of every band on `threads` workers, with the exact solve up to
// `directRows` rows.
std::vector<float> Solve(const Capsule& c, int bands, int directRows, int threads) {
  std::vector<float> out;
  tbb::task_arena(threads).execute([&] {
    HeatSystem heat(directRows);
    heat.PrepareSurface(c.positions, c.triangles);
    const auto go = [](float) { return true; };
    EXPECT_TRUE(heat.Factorize(c.distance, 1.0, 0.05, go));
    std::vector<int> labels;
    for (int b = 0; b < bands; ++b) labels.push_back(b);
    HeatColumns columns;
    EXPECT_TRUE(heat.Solve(c.nearest, labels, go, columns));
    for (int b = 0; b < bands; ++b) out.insert(out.end(), columns.Column(b), columns.Column(b) + c.positions.size());
  });
  return out;
}

TEST(HeatSystem, ExactAndCoarsenedSolvesGiveTheSameBitsOnAnyThreadsAndSumToOne) {
  const int bands = 7;
  const Capsule c = MakeCapsule(60, 40, bands);
  const std::size_t n = c.positions.size();
  for (const int directRows : {100000, 500}) {  // exact, then coarsened and relaxed
    SCOPED_TRACE(directRows);
    const std::vector<float> one = Solve(c, bands, directRows, 1);
    ASSERT_EQ(one.size(), n * bands);
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      const std::vector<float> many = Solve(c, bands, directRows, threads);
      ASSERT_EQ(many.size(), one.size());
      EXPECT_EQ(std::memcmp(many.data(), one.data(), sizeof(float) * one.size()), 0);
    }
    // Every vertex's nearest band is solved for: the weights sum to one.
    double worst = 0.0;
    for (std::size_t v = 0; v < n; ++v) {
      double sum = 0.0;
      for (int b = 0; b < bands; ++b) sum += one[static_cast<std::size_t>(b) * n + v];
      worst = std::max(worst, std::abs(sum - 1.0));
    }
    EXPECT_LT(worst, 1e-4);
  }
}

}  // namespace
}  // namespace autorig::core::weights
