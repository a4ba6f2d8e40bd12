#include "qv/motion/ClipColours.h"

#include <random>

#include "qv/motion/KeyTimes.h"

namespace QV {

std::vector<ClipColourEntry>& ClipColourPalette() {
  static std::vector<ClipColourEntry> palette;
  return palette;
}

Result InsertColourKey(ClipColourSet& colours, const ClipColour& colour) { return InsertIntoSet(colours, colour); }

Result PickClipColours(CAnimationLayerControlData* data, const ClipColourSet& used) {
  const std::vector<ClipColourEntry>& palette = ClipColourPalette();
  if (palette.empty()) return QV_NOTHING;
  if (data == nullptr) return QV_E_INVALID_ARG;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> draw(0, palette.size() - 1);
  std::size_t pick = draw(random);
  // Redraw while the neighbours wear the fill colour, unless they wear every
  // entry's (the redraw would then never end).
  bool anyFree = false;
  for (const ClipColourEntry& e : palette) anyFree |= used.count(e[0]) == 0;
  while (anyFree && used.count(palette[pick][0]) != 0) pick = draw(random);
  const ClipColourEntry& e = palette[pick];
  data->SetClipColors(e[0], e[2], e[1]);
  return QV_OK;
}

}  // namespace QV
