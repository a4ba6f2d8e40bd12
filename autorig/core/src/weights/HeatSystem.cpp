#include "weights/HeatSystem.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <Eigen/Sparse>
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

// Where the full system is relaxed, rows whose coarse weight is below this
// for every bone of a group (and that are no bone's own) keep their coarse
// weight: a skin weight that small is dropped long before the four kept,
// and the rows near them change by no more than about as much.
const double kQuietWeight = 1e-6;

// A buffer left unset, so that the tasks that fill it are the first to touch
// its pages.
template <class T>
std::unique_ptr<T[]> Unset(std::size_t n) {
  return std::unique_ptr<T[]>(new T[n]);
}

// One triangle's share of the weight of an edge from a vertex to `other`;
// `place` orders the shares of an edge as the triangles come.
struct Share {
  std::uint32_t other;
  std::uint64_t place;
  double w;
};

}  // namespace

HeatSystem::HeatSystem(int directRows) : directRows_(directRows) {}
HeatSystem::~HeatSystem() = default;
HeatSystem::HeatSystem(HeatSystem&&) noexcept = default;
HeatSystem& HeatSystem::operator=(HeatSystem&&) noexcept = default;

void HeatSystem::PrepareSurface(const std::vector<V3>& positions,
                                const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  ready_ = false;
  surfaceReady_ = false;
  const std::size_t n = positions.size();
  const std::size_t triangleCount = triangles.size();
  n_ = n;

  // Cotangent weights (clamped at zero, which keeps the system an M-matrix
  // and the weights between 0 and 1) and lumped vertex areas. The triangles
  // are taken in parallel; each vertex then sums the shares of its triangles
  // in triangle order, and each edge its triangles' shares in that order.
  const auto twiceAreas = Unset<double>(triangleCount);
  const auto halfCot = Unset<std::array<double, 3>>(triangleCount);  // of the edge opposite each corner
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, triangleCount, 2048), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
          const auto& t = triangles[k];
          const V3& a = positions[t[0]];
          const V3& b = positions[t[1]];
          const V3& c = positions[t[2]];
          const double twiceArea = (b - a).cross(c - a).norm();
          const double scale = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
          twiceAreas[k] = 0.0;
          if (!(twiceArea > 1e-10 * scale) || !std::isfinite(twiceArea)) continue;  // degenerate: no area, no angles
          twiceAreas[k] = twiceArea;
          for (int e = 0; e < 3; ++e) {
            const std::uint32_t o = t[e], p = t[(e + 1) % 3], q = t[(e + 2) % 3];
            const double cot = (positions[p] - positions[o]).dot(positions[q] - positions[o]) / twiceArea;
            halfCot[k][static_cast<std::size_t>(e)] = 0.5 * cot;
          }
        }
      });

  // The triangles with area around each vertex (three distinct corners
  // each), in triangle order.
  std::vector<std::uint32_t> incidenceStart(n + 1, 0);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, triangleCount, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k)
          if (twiceAreas[k] != 0.0)
            for (std::uint32_t v : triangles[k])
              std::atomic_ref<std::uint32_t>(incidenceStart[v + 1]).fetch_add(1, std::memory_order_relaxed);
      });
  for (std::size_t v = 0; v < n; ++v) incidenceStart[v + 1] += incidenceStart[v];
  const auto incidence = Unset<std::uint32_t>(incidenceStart[n]);
  {
    std::vector<std::uint32_t> cursor(incidenceStart.begin(), incidenceStart.end() - 1);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, triangleCount, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t k = r.begin(); k != r.end(); ++k)
            if (twiceAreas[k] != 0.0)
              for (std::uint32_t v : triangles[k])
                incidence[std::atomic_ref<std::uint32_t>(cursor[v]).fetch_add(1, std::memory_order_relaxed)] =
                    static_cast<std::uint32_t>(k);
        });
  }
  std::vector<double> mass(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v) {
      std::sort(incidence.get() + incidenceStart[v], incidence.get() + incidenceStart[v + 1]);
      double m = 0.0;
      for (std::uint32_t i = incidenceStart[v]; i < incidenceStart[v + 1]; ++i) m += twiceAreas[incidence[i]] / 6.0;
      mass[v] = m;
    }
  });

  // Only vertices with area enter the system.
  row_.assign(n, -1);
  int rows = 0;
  for (std::size_t v = 0; v < n; ++v)
    if (mass[v] > 0.0) row_[v] = rows++;
  const std::size_t rowCount = static_cast<std::size_t>(rows);
  vertexOf_.resize(rowCount);
  for (std::size_t v = 0; v < n; ++v)
    if (row_[v] >= 0) vertexOf_[static_cast<std::size_t>(row_[v])] = static_cast<std::uint32_t>(v);

  // The matrix by rows of (column, value) over the system's vertices, the
  // columns in order: the weight of each edge (its triangles' shares summed)
  // in the rows of both its ends. Each row gathers its vertex's shares, in
  // two passes: one to count the edges, one to write them.
  tbb::enumerable_thread_specific<std::vector<Share>> gathered;
  // Calls f(other, weight) for each edge of v, in the order of `other`.
  auto forEdges = [&](std::uint32_t v, std::vector<Share>& shares, auto&& f) {
    shares.clear();
    for (std::uint32_t i = incidenceStart[v]; i < incidenceStart[v + 1]; ++i) {
      const std::uint32_t k = incidence[i];
      const auto& t = triangles[k];
      const std::size_t c = t[0] == v ? 0 : t[1] == v ? 1 : 2;
      const std::size_t e1 = (c + 1) % 3, e2 = (c + 2) % 3;  // the edges from v lie opposite the other corners
      shares.push_back({t[e2], 3 * std::uint64_t{k} + e1, halfCot[k][e1]});
      shares.push_back({t[e1], 3 * std::uint64_t{k} + e2, halfCot[k][e2]});
    }
    for (std::size_t i = 1; i < shares.size(); ++i) {
      const Share x = shares[i];
      std::size_t j = i;
      for (; j > 0 &&
             (x.other < shares[j - 1].other || (x.other == shares[j - 1].other && x.place < shares[j - 1].place));
           --j)
        shares[j] = shares[j - 1];
      shares[j] = x;
    }
    for (std::size_t s = 0; s < shares.size();) {
      const std::uint32_t other = shares[s].other;
      double w = 0.0;
      for (; s < shares.size() && shares[s].other == other; ++s) w += shares[s].w;
      f(other, std::min(std::max(w, kMinEdgeWeight), 1e4));
    }
  };
  rowStart_.assign(rowCount + 1, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rowCount, 512), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Share>& shares = gathered.local();
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      std::uint32_t count = 0;
      forEdges(vertexOf_[i], shares, [&](std::uint32_t, double) { ++count; });
      rowStart_[i + 1] = count;
    }
  });
  for (std::size_t r = 0; r < rowCount; ++r) rowStart_[r + 1] += rowStart_[r];
  column_.resize(rowStart_[rowCount]);
  value_.resize(rowStart_[rowCount]);
  edgeDiagonal_.resize(rowCount);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rowCount, 512), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Share>& shares = gathered.local();
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      std::uint32_t at = rowStart_[i];
      double sum = 0.0;
      forEdges(vertexOf_[i], shares, [&](std::uint32_t other, double w) {
        column_[at] = static_cast<std::uint32_t>(row_[other]);
        value_[at++] = -w;
        sum += w;
      });
      edgeDiagonal_[i] = sum;
    }
  });
  mass_ = std::move(mass);
  aggregate_.assign(rowCount, 0);
  coarseRows_ = rows;
  factor_.reset();
  factored_ = false;
  if (rows == 0) {
    surfaceReady_ = true;
    return;
  }

  // Meshes up to directRows_ vertices: one sparse Cholesky factor serves
  // every bone. Larger ones: the same system coarsened by merging each vertex
  // with its neighbours (the coarse matrix is P^T A P for the piecewise
  // constant P), solved exactly there, and the result carried back and
  // relaxed by a few Gauss-Seidel sweeps of the full system.
  if (rows > directRows_) {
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
  PrepareCoarse();
  surfaceReady_ = true;
}

// The coarse matrix's lower triangle is the sum, entry by entry, of the
// diagonal of each row and of its entries whose column falls in the same or
// a lower aggregate, taken row by row and, within a row, the diagonal first
// and then the columns in order. What each entry sums is set here once; the
// factorisation adds the values in that order, as a sparse matrix built from
// that list of entries would.
void HeatSystem::PrepareCoarse() {
  const std::size_t rowCount = vertexOf_.size();
  const std::size_t coarse = static_cast<std::size_t>(coarseRows_);
  // The rows of each aggregate, in order.
  std::vector<std::uint32_t> memberStart(coarse + 1, 0), members(rowCount);
  for (std::size_t r = 0; r < rowCount; ++r) ++memberStart[static_cast<std::size_t>(aggregate_[r]) + 1];
  for (std::size_t c = 0; c < coarse; ++c) memberStart[c + 1] += memberStart[c];
  {
    std::vector<std::uint32_t> cursor(memberStart.begin(), memberStart.end() - 1);
    for (std::size_t r = 0; r < rowCount; ++r)
      members[cursor[static_cast<std::size_t>(aggregate_[r])]++] = static_cast<std::uint32_t>(r);
  }
  // What coarse row I sums, as (column J, source) in order, a source below
  // rowCount naming a row's diagonal and one above it the entry
  // source - rowCount; sorted by column, each column's sources in order.
  // Each term as a key: its column high, its place in the row's list low,
  // so that sorting the keys sorts by column and keeps each column's
  // sources in order.
  struct Term {
    std::uint64_t key;
    std::uint32_t source;
    std::uint32_t column() const { return static_cast<std::uint32_t>(key >> 32); }
  };
  tbb::enumerable_thread_specific<std::vector<Term>> listed;
  auto terms = [&](std::size_t I, std::vector<Term>& out) {
    out.clear();
    auto add = [&](std::uint32_t column, std::uint32_t source) {
      out.push_back({std::uint64_t{column} << 32 | out.size(), source});
    };
    for (std::uint32_t m = memberStart[I]; m < memberStart[I + 1]; ++m) {
      const std::uint32_t r = members[m];
      add(static_cast<std::uint32_t>(I), r);
      for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
        const std::uint32_t J = static_cast<std::uint32_t>(aggregate_[column_[k]]);
        if (J <= I) add(J, static_cast<std::uint32_t>(rowCount + k));
      }
    }
    std::sort(out.begin(), out.end(), [](const Term& a, const Term& b) { return a.key < b.key; });
  };
  // Entries and sources per coarse row, then both written in row order.
  std::vector<std::uint32_t> entryStart(coarse + 1, 0), sourceCount(coarse + 1, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, coarse, 256), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Term>& out = listed.local();
    for (std::size_t I = r.begin(); I != r.end(); ++I) {
      terms(I, out);
      std::uint32_t entries = 0;
      for (std::size_t t = 0; t < out.size(); ++t) entries += t == 0 || out[t].column() != out[t - 1].column();
      entryStart[I + 1] = entries;
      sourceCount[I + 1] = static_cast<std::uint32_t>(out.size());
    }
  });
  for (std::size_t c = 0; c < coarse; ++c) {
    entryStart[c + 1] += entryStart[c];
    sourceCount[c + 1] += sourceCount[c];
  }
  const std::size_t entries = entryStart[coarse];
  std::vector<std::uint32_t> entryColumn(entries);
  sourceStart_.assign(entries + 1, 0);
  source_.resize(sourceCount[coarse]);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, coarse, 256), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Term>& out = listed.local();
    for (std::size_t I = r.begin(); I != r.end(); ++I) {
      terms(I, out);
      std::size_t entry = entryStart[I];
      std::uint32_t at = sourceCount[I];
      for (std::size_t t = 0; t < out.size(); ++t) {
        if (t > 0 && out[t].column() != out[t - 1].column()) sourceStart_[++entry] = at;
        if (t == 0) {
          sourceStart_[entry] = at;
        }
        entryColumn[entry] = out[t].column();
        source_[at++] = out[t].source;
      }
    }
  });
  sourceStart_[entries] = static_cast<std::uint32_t>(source_.size());
  // The lower triangle with each entry's number for its value: the ordering
  // and the shape of the factor depend on the pattern alone, which the heat
  // leaves as it is.
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(entries);
  for (std::size_t I = 0; I < coarse; ++I)
    for (std::size_t e = entryStart[I]; e < entryStart[I + 1]; ++e)
      triplets.emplace_back(static_cast<int>(I), static_cast<int>(entryColumn[e]), static_cast<double>(e));
  Eigen::SparseMatrix<double> ids(coarseRows_, coarseRows_);
  ids.setFromTriplets(triplets.begin(), triplets.end());
  factor_ = std::make_unique<ParallelLLT>();
  permutedSource_ = factor_->Analyze(ids);
}

bool HeatSystem::Factorize(const std::vector<double>& distance, double heatScale, double minDistance,
                           const std::function<bool(float)>& progress) {
  ready_ = false;
  if (!surfaceReady_) return false;
  const std::size_t rowCount = vertexOf_.size();
  heat_.resize(n_);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n_, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v) {
      const double d = std::max(distance[v], minDistance);
      heat_[v] = mass_[v] * heatScale / (d * d);
    }
  });
  diagonal_.resize(rowCount);
  rowHeat_.resize(rowCount);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rowCount, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      rowHeat_[i] = heat_[vertexOf_[i]];
      diagonal_[i] = edgeDiagonal_[i] + rowHeat_[i];
    }
  });
  if (!progress(0.15f)) return false;
  factored_ = false;
  if (rowCount != 0) {
    // The coarse matrix's entries, straight into the permuted triangle the
    // factorisation reads.
    double* values = factor_->PermutedValues();
    auto term = [&](std::uint32_t s) { return s < rowCount ? diagonal_[s] : value_[s - rowCount]; };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, permutedSource_.size(), 4096),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t e = r.begin(); e != r.end(); ++e) {
                          const std::uint32_t entry = permutedSource_[e];
                          double sum = term(source_[sourceStart_[entry]]);
                          for (std::uint32_t s = sourceStart_[entry] + 1; s < sourceStart_[entry + 1]; ++s)
                            sum += term(source_[s]);
                          values[e] = sum;
                        }
                      });
    if (!progress(0.3f)) return false;
    factored_ = factor_->FactorizePermuted();
  }
  ready_ = true;
  return progress(1.0f);
}

bool HeatSystem::Solve(const std::vector<int>& nearest, const std::vector<int>& labels,
                       const std::function<bool(float)>& progress, HeatColumns& solution) const {
  const std::size_t n = n_;
  const std::size_t labelCount = labels.size();
  solution.Reset(n, labelCount);
  if (labelCount == 0) return progress(1.0f);
  const std::size_t rows = vertexOf_.size();

  // Each column is written whole by the task that solves its bone, so that
  // the pages of the result are first touched by many threads. Vertices
  // outside the system keep their nearest bone.
  auto store = [&](std::size_t k, auto&& weightOfRow) {
    float* column = solution.Column(k);
    const int label = labels[k];
    for (std::size_t v = 0; v < n; ++v) {
      const int r = row_[v];
      column[v] = r < 0 ? (nearest[v] == label ? 1.0f : 0.0f) : weightOfRow(static_cast<std::size_t>(r));
    }
  };
  if (rows == 0) {
    tbb::parallel_for(std::size_t{0}, labelCount, [&](std::size_t k) { store(k, [](std::size_t) { return 0.0f; }); });
    return progress(1.0f);
  }

  // The bone of each row, and its heat, side by side.
  std::vector<RowSource> source(rows);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) source[i] = {rowHeat_[i], nearest[vertexOf_[i]]};
  });

  // Bones in groups: one pass over the matrix relaxes every bone of a group,
  // each with the arithmetic it would have alone, so the grouping changes
  // the time and not the result. Where the full system is relaxed, groups
  // of up to eight (the matrix is read once for all of them), as many as
  // there are workers where the bones allow, so that the groups take one
  // round of the workers; bones one by one where the coarse
  // solve is exact (nothing to share).
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  const std::size_t workers = static_cast<std::size_t>(std::max(
      1, std::min<int>(tbb::this_task_arena::max_concurrency(), static_cast<int>(tbb::global_control::active_value(
                                                                    tbb::global_control::max_allowed_parallelism)))));
  const bool relaxed = static_cast<std::size_t>(coarseRows_) < rows;
  const std::size_t group = relaxed ? std::clamp<std::size_t>((labelCount + workers - 1) / workers, 1, 8) : 1;
  tbb::enumerable_thread_specific<std::vector<double>> scratch;
  tbb::enumerable_thread_specific<std::vector<std::uint8_t>> activeRows;
  auto solveGroups = [&](auto groupSize) {
    constexpr std::size_t kGroup = decltype(groupSize)::value;
    const std::size_t groups = (labelCount + kGroup - 1) / kGroup;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups, 1), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t g = range.begin(); g != range.end(); ++g) {
        if (stop.load(std::memory_order_relaxed)) return;
        const std::size_t first = g * kGroup;
        const std::size_t width = std::min(kGroup, labelCount - first);
        int label[kGroup];
        for (std::size_t l = 0; l < kGroup; ++l) label[l] = l < width ? labels[first + l] : -2;
        // The right-hand side of bone l at row r: the row's heat where the
        // bone is the row's nearest (-2 names no bone).
        auto rhs = [&](std::size_t r, std::size_t l) { return source[r].label == label[l] ? source[r].heat : 0.0; };
        // Row r of bone l at r * kGroup + l; a group short of bones leaves the
        // rest zero.
        std::vector<double>& x = scratch.local();
        x.resize(rows * kGroup);
        if (factored_) {
          Eigen::MatrixXd coarse = Eigen::MatrixXd::Zero(coarseRows_, static_cast<Eigen::Index>(width));
          for (std::size_t l = 0; l < width; ++l)
            for (std::size_t r = 0; r < rows; ++r)
              if (source[r].label == label[l]) coarse(aggregate_[r], static_cast<Eigen::Index>(l)) += source[r].heat;
          const Eigen::MatrixXd y = factor_->solve(coarse);
          for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t l = 0; l < kGroup; ++l)
              x[r * kGroup + l] = l < width ? y(aggregate_[r], static_cast<Eigen::Index>(l)) : 0.0;
          if (relaxed) {
            // Each bone is relaxed on its own rows and those where its coarse
            // weight is above kQuietWeight, in order; the rest keep the
            // coarse weight. A row's mask tells the bones it is relaxed for
            // (a group has at most eight).
            std::vector<std::uint8_t>& active = activeRows.local();
            active.resize(rows);
            for (std::size_t r = 0; r < rows; ++r) {
              unsigned mask = 0;
              for (std::size_t l = 0; l < width; ++l)
                if (source[r].label == label[l] || x[r * kGroup + l] > kQuietWeight) mask |= 1u << l;
              active[r] = static_cast<std::uint8_t>(mask);
            }
            auto relax = [&](std::size_t r) {
              const unsigned mask = active[r];
              if (mask == 0) return;
              double sum[kGroup];
              for (std::size_t l = 0; l < kGroup; ++l) sum[l] = rhs(r, l);
              for (std::uint32_t e = rowStart_[r]; e < rowStart_[r + 1]; ++e) {
                const double w = value_[e];
                const double* xc = x.data() + static_cast<std::size_t>(column_[e]) * kGroup;
                for (std::size_t l = 0; l < kGroup; ++l) sum[l] -= w * xc[l];
              }
              const double d = diagonal_[r];
              for (std::size_t l = 0; l < kGroup; ++l)
                if (mask >> l & 1u) x[r * kGroup + l] = sum[l] / d;
            };
            for (int sweep = 0; sweep < 4; ++sweep) {
              for (std::size_t r = 0; r < rows; ++r) relax(r);
              for (std::size_t r = rows; r-- > 0;) relax(r);
            }
          }
        } else {
          // Not expected (the matrix is diagonally dominant with a positive
          // diagonal): the bone keeps its own region alone.
          for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t l = 0; l < kGroup; ++l) x[r * kGroup + l] = rhs(r, l) > 0.0 ? 1.0 : 0.0;
        }
        for (std::size_t l = 0; l < width; ++l)
          store(first + l, [&](std::size_t r) { return static_cast<float>(std::clamp(x[r * kGroup + l], 0.0, 1.0)); });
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
    case 4: solveGroups(std::integral_constant<std::size_t, 4>{}); break;
    case 5: solveGroups(std::integral_constant<std::size_t, 5>{}); break;
    case 6: solveGroups(std::integral_constant<std::size_t, 6>{}); break;
    case 7: solveGroups(std::integral_constant<std::size_t, 7>{}); break;
    default: solveGroups(std::integral_constant<std::size_t, 8>{}); break;
  }
  if (stop.load()) return false;
  return progress(1.0f);
}

}  // namespace autorig::core::weights
