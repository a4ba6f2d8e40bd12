// The custom-morph channels of a mesh node: the "CustomMorpher" morpher in
// the node's chain holds the user's morph targets, and its
// "CustomMorphChannel" layer control animates target i's weight in layer i,
// as clips of one-channel weight key controls. A target combined with morphs
// of other meshes keys their layers alike. These are the custom-morph
// services of the save-time clear.
#pragma once

#include <cstddef>
#include <vector>

#include "qv/charcreate/CombinedMorph.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"

namespace QV {

class CTelra;
class CMorpherControl;
class CMorphWeightLayerControl;
struct SAnimationClearServices;

// 0x80000005 when the node has no "CustomMorpher" or it no
// "CustomMorphChannel" (the morpher is set when found).
Result FindCustomMorphChannel(CTelra* node, CMorpherControl*& morpher, CMorphWeightLayerControl*& channel);
// Whether target i carries combined morphs (false for a missing target);
// 0x80000005 without "CustomMorpher".
Result HasCombinedMorphs(CTelra* node, std::size_t target, bool& out);
Result GetCombinedMorphs(CTelra* node, std::size_t target, std::vector<CCombineMorphCustomData::CMorph>& out);

// Clears the clips of target i's layer (and of the layers of its combined
// morphs) that start within [start, end], then keys the weight in a new clip
// at start on each of them.
Result KeyCustomMorphWeight(CTelra* node, QVTime start, QVTime end, std::size_t target, float weight);
// Clears every clip of target i's layer from time zero to its last key.
Result ClearCustomMorphChannel(CTelra* node, std::size_t target, float frameRate);
// Every custom-morph weight of the meshes in each root's scope becomes one
// key at time zero holding the weight the channel shows.
Result ResetCustomMorphChannels(const std::vector<CTelra*>& roots, float frameRate);

// Fills the custom-morph step of the save-time clear.
void FillAnimationClearServices(SAnimationClearServices& services);

}  // namespace QV
