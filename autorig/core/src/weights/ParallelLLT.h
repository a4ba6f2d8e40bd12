// A sparse Cholesky factor whose numeric factorisation runs on many threads
// and gives Eigen's serial factor bit for bit.
#pragma once

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <cstdint>
#include <vector>

namespace autorig::core::weights {

// Eigen's simplicial LLT (its ordering, pattern and solves) with a numeric
// factorisation that takes rows in parallel. Row k of the factor needs only
// the rows below it in the elimination tree, so the tree's branches are
// independent: each task takes a leaf and climbs while it is the last child
// of the next row to finish. Every row is computed with the operations, in
// the order, of Eigen's serial loop, so the factor is the same bit for bit
// however the rows are spread over threads.
class ParallelLLT : public Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> {
 public:
  // Orders and analyses the pattern of the lower triangle `ids`, whose values
  // number its entries, and answers for each entry of the permuted upper
  // triangle that the factorisation reads the number of the entry it holds.
  std::vector<std::uint32_t> Analyze(const Eigen::SparseMatrix<double>& ids);

  // The permuted upper triangle, whose values the caller sets before each
  // factorisation.
  double* PermutedValues() { return permuted_.valuePtr(); }

  // Factorises the permuted matrix; false when it is not positive definite.
  bool FactorizePermuted();

  // Factorises the lower triangle `a`, of the pattern analysed, as Eigen's
  // factorize() does.
  bool Factorize(const Eigen::SparseMatrix<double>& a);

 private:
  using Upper = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  struct Scratch {
    std::vector<double> y;
    std::vector<int> pattern, tags;
  };
  // Row k of the factor (Eigen's up-looking step); false when its pivot is
  // not positive.
  bool Row(int k, Scratch& s);

  Upper permuted_;
};

}  // namespace autorig::core::weights
