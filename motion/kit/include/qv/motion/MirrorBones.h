// Left/right pairing of a skeleton's bones by name tokens.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;

// ASCII-only lower-casing (the classic "C" locale).
WString ToLowerWString(const WString& text);

// Pairs every bone of the list with the bone whose name is its own with a
// left token ("_l_", "l_", "_l", "_left", "left", "l") turned into the
// matching right token, compared without regard to ASCII case. Entries of
// both maps are only added, never replaced; the side map is not emptied (0
// for the bone that found its partner, 1 for the partner, 2 for an unpaired
// bone when `withUnpaired` asks for those). An empty list answers 0x80000003.
Result BuildMirrorBoneMap(const std::vector<CNode*>& bones, std::map<CNode*, CNode*>& mirror,
                          std::map<CNode*, std::int32_t>& side, bool withUnpaired);

}  // namespace QV
