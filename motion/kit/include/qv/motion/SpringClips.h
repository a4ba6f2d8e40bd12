// The spring-state clips of the motion kit: making sure of a clip on a
// "SpringChannel" at a time, the key control that plays there, the keys of
// a spring-state clip, and the explosion of a looped spring-state clip into
// one single-key clip per key and loop. (The range removal and clip-link
// gathering of the channel are members of the families in ClipRanges.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/motion/ClipRanges.h"

namespace QV {

class CBase;
class CControl;
class CTelra;
class CSpringStateClipControl;
class CSpringStateKeyControl;

// Makes sure that a nested spring-state clip named after the range is keyed
// at the range start with the given transition range: a clip starting in
// that frame with that name and no clip-link record stays as it is; a nested
// clip starting there otherwise is emptied and reused; else a new one is
// appended. With a key control, the clip gets a spring-state key control
// keyed at its time zero.
Result PrepareSpringStateClip(CSpringStateClipControl& channel, const SClipRange& range, std::int32_t transitionRange,
                              bool withKeyControl);

// The same on the object's "SpringChannel" with no transition range;
// 0x80000005 when the object has no such channel, else 0 or the failure.
Result PrepareSpringStateClipAtZero(CTelra* object, const SClipRange& range, bool withKeyControl);

// The spring-state key control that plays at the time through the object's
// "SpringChannel" (directly or through one nested clip), with the time local
// to it; 0x80000005 without a channel, a clip or a key control there.
Result GetSpringKeyControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, CSpringStateKeyControl*& out);

// Appends the keys of a spring-state key control (its times, and +range for
// a key that switches the springs on, -range for one that switches them
// off), or of the clips of a spring-state clip control with their times
// divided by each clip key's speed. Other controls, and null, give nothing.
Result GatherSpringKeys(CControl* control, std::vector<QVTime>& times, std::vector<std::int32_t>& values);

// Replaces the looped spring-state clip of key `keyIndex` by one single-key
// clip per key of the clip and loop, each at the channel time where it falls
// and switching the springs as its key did. 0x80000004 for an index out of
// range; 0x80000005 when the clip carries a clip-link record (nothing
// changes).
Result ExplodeSpringClipKey(CSpringStateClipControl& channel, std::size_t keyIndex, float frameRate);

}  // namespace QV
