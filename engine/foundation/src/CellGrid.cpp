/*
 * Appends to out the items of the cell under (x, y) in each block containing that point, without
 * repeats among them even when blocks share an item.
 */
#include "qv/foundation/CellGrid.h"

#include <climits>
#include <cmath>

namespace QV {
namespace {

// The factor is 1/6400, so cells are 6400 units wide: offset 7000 gives 1.09, index 1.
int CellIndex(float offset) {
  const float v = offset * 1.5625e-4f;
  // Also catches NaN; INT_MIN then fails the caller's 0 to 3 check.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void CollectGridCellItems(const std::vector<const CCellGridBlock*>& blocks, float x, float y,
                          std::vector<const void*>& out) {
  std::set<const void*> items;
  for (const CCellGridBlock* b : blocks) {
    if (!b) continue;
    if (!(b->minX <= x && x <= b->maxX && b->minY <= y && y <= b->maxY)) continue;
    const int column = CellIndex(x - b->minX);
    const int row = CellIndex(y - b->minY);
    if (column < 0 || column > 3 || row < 0 || row > 3) continue;
    const auto& cell = b->cells[row * 4 + column];
    items.insert(cell.begin(), cell.end());
  }
  if (out.capacity() < items.size()) out.reserve(items.size());
  out.insert(out.end(), items.begin(), items.end());
}

}  // namespace QV
