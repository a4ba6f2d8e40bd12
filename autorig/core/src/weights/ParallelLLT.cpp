/*
 * Computes a sparse Cholesky factor row by row, walking the elimination tree from its leaves to
 * its roots on TBB tasks. Analyze must run first, since it fixes the ordering, the tree and the
 * column layout that the numeric steps fill in. Values then reach permuted_ through Factorize or
 * directly from the caller, and FactorizePermuted schedules Row over them. Tasks share the factor
 * arrays, while work vectors belong to a thread.
 */
#include "weights/ParallelLLT.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>

namespace autorig::core::weights {

// The entry numbers travel through the same permutation as real values would, so reading them back
// gives the mapping. Afterwards permuted_ still holds these numbers, so real values must replace
// them before FactorizePermuted.
std::vector<std::uint32_t> ParallelLLT::Analyze(const Eigen::SparseMatrix<double>& ids) {
  analyzePattern(ids);
  permuted_.resize(ids.rows(), ids.cols());
  permuted_.selfadjointView<Eigen::Upper>() = ids.selfadjointView<Eigen::Lower>().twistedBy(m_P);
  std::vector<std::uint32_t> source(static_cast<std::size_t>(permuted_.nonZeros()));
  for (std::size_t e = 0; e < source.size(); ++e) source[e] = static_cast<std::uint32_t>(permuted_.valuePtr()[e]);
  return source;
}

bool ParallelLLT::Factorize(const Eigen::SparseMatrix<double>& a) {
  permuted_.resize(a.rows(), a.cols());
  permuted_.selfadjointView<Eigen::Upper>() = a.selfadjointView<Eigen::Lower>().twistedBy(m_P);
  return FactorizePermuted();
}

bool ParallelLLT::Row(int k, Scratch& s) {
  const int size = static_cast<int>(permuted_.rows());
  const int* Lp = m_matrix.outerIndexPtr();
  int* Li = m_matrix.innerIndexPtr();
  double* Lx = m_matrix.valuePtr();
  double* y = s.y.data();
  int* pattern = s.pattern.data();
  int* tags = s.tags.data();
  // The pattern of row k, in topological order.
  y[k] = 0.0;
  int top = size;
  tags[k] = k;
  m_nonZerosPerCol[k] = 0;
  for (Upper::InnerIterator it(permuted_, k); it; ++it) {
    int i = static_cast<int>(it.index());
    if (i <= k) {
      y[i] += it.value();
      // Climbs until a column already tagged k; the tag on k itself bounds the climb. The path
      // goes in front of earlier ones in climbing order: 2 then 5 is stored as 2, 5, so
      // descendants are eliminated before ancestors.
      int len = 0;
      for (; tags[i] != k; i = m_parent[i]) {
        pattern[len++] = i;
        tags[i] = k;
      }
      while (len > 0) pattern[--top] = pattern[--len];
    }
  }
  // Its values (a sparse triangular solve).
  double d = y[k] * m_shiftScale + m_shiftOffset;
  y[k] = 0.0;
  for (; top < size; ++top) {
    const int i = pattern[top];
    double yi = y[i];
    y[i] = 0.0;
    const double l_ki = yi / Lx[Lp[i]];
    yi = l_ki;
    // Column i so far holds its diagonal and the rows already appended. Only ancestors of i append
    // here, and they lie on one path, so they never run at the same time.
    const int p2 = Lp[i] + m_nonZerosPerCol[i];
    int p = Lp[i] + 1;
    for (; p < p2; ++p) y[Li[p]] -= Lx[p] * yi;
    d -= l_ki * yi;
    Li[p] = k;
    Lx[p] = l_ki;
    ++m_nonZerosPerCol[i];
  }
  const int p = Lp[k] + m_nonZerosPerCol[k]++;
  Li[p] = k;
  if (d <= 0.0) return false;
  Lx[p] = std::sqrt(d);
  return true;
}

bool ParallelLLT::FactorizePermuted() {
  const int size = static_cast<int>(permuted_.rows());
  m_diag.resize(0);
  std::vector<std::atomic<int>> pending(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k)
    if (m_parent[k] >= 0) pending[static_cast<std::size_t>(m_parent[k])].fetch_add(1, std::memory_order_relaxed);
  std::vector<int> leaves;
  for (int k = 0; k < size; ++k)
    if (pending[static_cast<std::size_t>(k)].load(std::memory_order_relaxed) == 0) leaves.push_back(k);
  tbb::enumerable_thread_specific<Scratch> scratch([size] {
    Scratch s;
    s.y.assign(static_cast<std::size_t>(size), 0.0);
    s.pattern.resize(static_cast<std::size_t>(size));
    s.tags.assign(static_cast<std::size_t>(size), -1);
    return s;
  });
  std::atomic<bool> failed{false};
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, leaves.size(), 16), [&](const tbb::blocked_range<std::size_t>& r) {
        Scratch& s = scratch.local();
        for (std::size_t l = r.begin(); l != r.end(); ++l) {
          for (int k = leaves[l];;) {
            if (failed.load(std::memory_order_relaxed)) return;
            if (!Row(k, s)) {
              failed.store(true, std::memory_order_relaxed);
              return;
            }
            // With two children, the first decrement returns 2 and stops, the second returns 1 and
            // climbs. The acquire-release order makes both subtrees' columns visible to the parent
            // row.
            const int parent = m_parent[k];
            // The last child to finish goes on with its parent; the others stop.
            if (parent < 0 || pending[static_cast<std::size_t>(parent)].fetch_sub(1, std::memory_order_acq_rel) != 1)
              break;
            k = parent;
          }
        }
      });
  m_info = failed.load() ? Eigen::NumericalIssue : Eigen::Success;
  m_factorizationIsOk = true;
  return !failed.load();
}

}  // namespace autorig::core::weights
