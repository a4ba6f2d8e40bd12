// Clearing the clips of one kind of channel over a time range before a new
// motion is placed there: the body motion and effector clips of a
// character, its link, boolean, audio, facial-weight, material, custom-morph
// and reach channels; and the names of the reach channels by link kind.
#pragma once

#include <cstdint>
#include <set>

#include "qv/character/ClipLinkData.h"
#include "qv/foundation/Result.h"
#include "qv/motion/ClipRanges.h"

namespace QV {

class CBase;

// The reach channels that clearing knows by link kind.
inline constexpr std::int32_t LCT_REACH_FIRST = 200;
inline constexpr std::int32_t LCT_REACH_LAST_CLEARED = 207;

// "ReachChannelLeftHand" (200) to "ReachChannelHead" (212); null for any
// other kind.
const char16_t* GetReachChannelName(std::int32_t kind);

// Removes the object's clips of the kind in the range. Kinds whose channels
// this engine does not carry have nothing to clear (0).
Result ClearObjectClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range);

// Clears the object's clips of the kind in the range, unless the range
// keeps the object itself. Clip-link records carry no partner lists in this
// engine, so no linked object is cleared with it and `baked` stays as it is.
Result ClearChannelClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range,
                                std::set<CBase*>* baked = nullptr);

}  // namespace QV
