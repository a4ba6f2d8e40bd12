// Bone heat diffusion over a triangle surface (see Weights.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "weights/VoxelField.h"

namespace autorig::core::weights {

class HeatSystem {
 public:
  // Solves (L + M H) w_b = M H p_b for every label b of `labels`, where
  // H = heatScale / max(distance, minDistance)^2 and p_b marks the vertices
  // whose nearest bone is b. `solution` receives labels.size() weights per
  // vertex (vertex-major), clamped to [0, 1]. Vertices of no usable triangle
  // take their nearest bone alone. Answers false when `progress` asks to stop.
  bool Solve(const std::vector<V3>& positions, const std::vector<std::array<std::uint32_t, 3>>& triangles,
             const std::vector<int>& nearest, const std::vector<double>& distance, double heatScale,
             double minDistance, const std::vector<int>& labels, const std::function<bool(float)>& progress,
             std::vector<float>& solution);
};

}  // namespace autorig::core::weights
