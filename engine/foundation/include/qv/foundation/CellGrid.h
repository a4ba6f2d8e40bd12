// Coarse index over the ground plane: blocks of 4 x 4 square cells of 6400
// units, each cell listing the items that overlap it.
#pragma once

#include <set>
#include <vector>

namespace QV {

struct CCellGridBlock {
  static constexpr int kCellsPerSide = 4;
  static constexpr float kCellSize = 6400.0f;

  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::set<const void*> cells[kCellsPerSide * kCellsPerSide];  // index row * 4 + column
};

// Appends to out the distinct items of the cells holding (x, y) in every
// block, in item order; earlier contents of out stay in front.
void CollectGridCellItems(const std::vector<const CCellGridBlock*>& blocks, float x, float y,
                          std::vector<const void*>& out);

}  // namespace QV
