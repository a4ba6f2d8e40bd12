// The colours of a motion clip on the timeline: a clip takes its three
// colours from a palette entry whose fill colour its neighbours do not wear.
#pragma once

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "qv/character/AnimationLayerData.h"
#include "qv/foundation/Result.h"

namespace QV {

using ClipColour = CAnimationLayerControlData::CColor4;

// Colours compared byte by byte, as the colour sets hold them.
struct SClipColourBytes {
  bool operator()(const ClipColour& a, const ClipColour& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};
using ClipColourSet = std::set<ClipColour, SClipColourBytes>;

// One palette entry: the fill, font and selected fill colours of a clip.
using ClipColourEntry = std::array<ClipColour, 3>;

// The process-wide palette; nothing in the library fills it.
std::vector<ClipColourEntry>& ClipColourPalette();

// 0, or 0x80000002 out of memory; a colour already there stays as it is.
Result InsertColourKey(ClipColourSet& colours, const ClipColour& colour);

// Gives the layer data the colours of a palette entry drawn at random whose
// fill colour is not in `used` (any entry when all are); 1 for an empty
// palette.
Result PickClipColours(CAnimationLayerControlData* data, const ClipColourSet& used);

}  // namespace QV
