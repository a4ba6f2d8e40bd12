// The "BooleanChannel" of an object: the on/off clips that switch it (a
// data clip control whose clips are boolean controls), the boolean control
// in force at a time, keying, gathering and exploding its clips, and the
// channels of a character's or prop's parts.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CBase;
class CBooleanControl;
class CControl;
class CDataClipControl;
class CNode;
class CTelra;

// The boolean control that a boolean channel plays at a time (looking one
// nested data clip control deep), with the time inside it; wrap folds the
// time into one pass of the outer key's clip. Null when no key plays or the
// clip is no boolean control.
CBooleanControl* GetBooleanControlAtTime(const CDataClipControl& channel, QVTime time, QVTime& localTime,
                                         bool wrap);

// The held control when it is a boolean control; the holder lets go.
CPointer<CBooleanControl> AsBooleanControl(CPointer<CBase> held);

// The key times and values of a boolean control, or of the boolean controls
// of a data clip control (nested times divided by their key's speed).
Result GatherBooleanKeys(CControl* control, std::vector<QVTime>& times, std::vector<bool>& bits);

// Keys the object's boolean value at a time: as a new one-key clip of its
// "BooleanChannel" (nothing without the channel), or into the boolean
// control in force there (0x80050003 when there is none).
Result SetBooleanKey(CTelra* object, QVTime time, bool value, bool asNewClip);

// Replaces the looped clip of a boolean channel's key by one new clip per
// key and loop (see ExplodeClipKeyWith).
Result ExplodeBooleanClipKey(CDataClipControl& channel, std::size_t keyIndex);

// The "BooleanChannel" of every part of a character, prop or accessory
// node (its spatials in scope, less the pivot node and, for a character,
// its deformation data and audio sources). 1 for other nodes; 0x80050003
// when a part has no channel.
Result CollectBooleanChannels(CNode* node, std::set<CDataClipControl*>& out);

}  // namespace QV
