// Bone heat diffusion over a triangle surface (see Weights.h).
#pragma once

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "weights/VoxelField.h"

namespace autorig::core::weights {

// The system (L + M H) w_b = M H p_b for the bones b of a surface, where
// H = heatScale / max(distance, minDistance)^2 and p_b marks the vertices
// whose nearest bone is b. The matrix does not depend on the bones, so one
// prepared system serves every set of bones solved on the same surface.
class HeatSystem {
 public:
  HeatSystem();
  ~HeatSystem();
  HeatSystem(HeatSystem&&) noexcept;
  HeatSystem& operator=(HeatSystem&&) noexcept;

  // What depends on the surface alone: the Laplacian, the vertex areas, the
  // coarse system and the ordering of its factor.
  void PrepareSurface(const std::vector<V3>& positions, const std::vector<std::array<std::uint32_t, 3>>& triangles);
  bool SurfaceReady() const { return surfaceReady_; }

  // Adds the heat of `distance` and factorises (after PrepareSurface).
  // Answers false when `progress` asks to stop (the system is then not
  // ready).
  bool Factorize(const std::vector<double>& distance, double heatScale, double minDistance,
                 const std::function<bool(float)>& progress);
  bool Ready() const { return ready_; }

  // Solves for every label of `labels` (bones solved in parallel).
  // `solution` receives one column of n weights per label (label-major),
  // clamped to [0, 1]. Vertices of no usable triangle take their nearest
  // bone alone. Answers false when `progress` asks to stop.
  bool Solve(const std::vector<int>& nearest, const std::vector<int>& labels,
             const std::function<bool(float)>& progress, std::vector<float>& solution) const;

 private:
  using Factor = Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;

  Eigen::SparseMatrix<double> CoarseMatrix(const std::vector<double>& diagonal) const;

  bool surfaceReady_ = false;
  bool ready_ = false;
  std::size_t n_ = 0;
  std::vector<double> mass_;             // lumped area per vertex
  std::vector<int> row_;                 // vertex -> row, -1 outside the system
  std::vector<std::uint32_t> vertexOf_;  // row -> vertex
  std::vector<double> heat_;             // per vertex
  // Off-diagonal entries row by row (compressed rows).
  std::vector<std::uint32_t> rowStart_;
  std::vector<std::uint32_t> column_;
  std::vector<double> value_;
  std::vector<double> edgeDiagonal_;  // row sums of the Laplacian
  std::vector<double> diagonal_;
  std::vector<int> aggregate_;  // row -> row of the coarse system
  int coarseRows_ = 0;
  std::unique_ptr<Factor> factor_;
  bool factored_ = false;
};

}  // namespace autorig::core::weights
