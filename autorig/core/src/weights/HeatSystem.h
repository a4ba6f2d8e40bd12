// Bone heat diffusion over a triangle surface (see Weights.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "weights/ParallelLLT.h"
#include "weights/VoxelField.h"

namespace autorig::core::weights {

// One column of weights per label over the vertices of a surface.
class HeatColumns {
 public:
  // Room for `labels` columns of `vertices` weights, left unset.
  void Reset(std::size_t vertices, std::size_t labels) {
    values_.reset(vertices * labels != 0 ? new float[vertices * labels] : nullptr);
    vertices_ = vertices;
  }
  void Clear() { Reset(0, 0); }
  float* Column(std::size_t k) { return values_.get() + k * vertices_; }
  const float* Column(std::size_t k) const { return values_.get() + k * vertices_; }
  float& At(std::size_t k, std::size_t v) { return values_[k * vertices_ + v]; }
  float At(std::size_t k, std::size_t v) const { return values_[k * vertices_ + v]; }

 private:
  std::unique_ptr<float[]> values_;
  std::size_t vertices_ = 0;
};

// The system (L + M H) w_b = M H p_b for the bones b of a surface, where
// H = heatScale / max(distance, minDistance)^2 and p_b marks the vertices
// whose nearest bone is b. The matrix does not depend on the bones, so one
// prepared system serves every set of bones solved on the same surface.
class HeatSystem {
 public:
  // Surfaces of up to `directRows` vertices with area are solved exactly;
  // larger ones through a coarsened system and relaxation (see
  // PrepareSurface).
  static constexpr int kDirectRows = 60000;
  explicit HeatSystem(int directRows = kDirectRows);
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
  // `solution` receives one column of n weights per label, clamped to
  // [0, 1]. Vertices of no usable triangle take their nearest
  // bone alone. Answers false when `progress` asks to stop.
  bool Solve(const std::vector<int>& nearest, const std::vector<int>& labels,
             const std::function<bool(float)>& progress, HeatColumns& solution) const;

 private:
  struct RowSource {
    double heat;
    int label;
  };

  void PrepareCoarse();

  int directRows_ = kDirectRows;
  bool surfaceReady_ = false;
  bool ready_ = false;
  std::size_t n_ = 0;
  std::vector<double> mass_;             // lumped area per vertex
  std::vector<int> row_;                 // vertex -> row, -1 outside the system
  std::vector<std::uint32_t> vertexOf_;  // row -> vertex
  std::vector<double> heat_;             // per vertex
  std::vector<double> rowHeat_;          // per row
  // Off-diagonal entries row by row (compressed rows).
  std::vector<std::uint32_t> rowStart_;
  std::vector<std::uint32_t> column_;
  std::vector<double> value_;
  std::vector<double> edgeDiagonal_;  // row sums of the Laplacian
  std::vector<double> diagonal_;
  std::vector<int> aggregate_;  // row -> row of the coarse system
  int coarseRows_ = 0;
  // What each entry of the coarse matrix's lower triangle sums, in order
  // (sources below the row count are diagonals, the others entries of
  // value_), and the entry each value of the factor's permuted matrix is.
  std::vector<std::uint32_t> sourceStart_;
  std::vector<std::uint32_t> source_;
  std::vector<std::uint32_t> permutedSource_;
  std::unique_ptr<ParallelLLT> factor_;
  bool factored_ = false;
};

}  // namespace autorig::core::weights
