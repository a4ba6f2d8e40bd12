// The path control of an object's chain and its "PathChannelOffset"
// channel: creation, lookup of the offset channel, and clearing of both
// before a character is saved.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"

namespace QV {

class CControl;
class CPathControl;
class CSpatial;
class CTelra;

// 1 when the chain already has a path control; otherwise creates one at the
// chain's tail with its offset channel (a plug-in transform control in the
// path control's own chain that reports its evaluated transform to the
// path control as its offset), 0. Cameras and the node kinds that carry no
// scale get an offset channel without scale.
Result EnsurePathChannelOffset(CSpatial* object);
// Gives a path control whose own chain is empty its offset channel: a
// plug-in transform control named "PathChannelOffset" with the RTS flag,
// one identity key at time zero, no controlled object, bound to report its
// transform to the path control. 1 when the chain holds a control already.
Result AddPathOffsetChannel(CPathControl& path, std::int32_t rtsFlag);
// The first control in the chain of the object's path control (its offset
// channel); 0x80000005 when the object has no path control or that chain
// is empty.
Result GetPathControlTarget(const CTelra* object, CControl*& out);
// Removes every key of the object's path control; 1 without one.
Result ClearPathKeys(CTelra* object);
// Removes the keys of the path control's offset channel; 0x80000005 when
// there is no path control or no plug-in control at the head of its chain.
Result ClearPathOffsetKeys(CTelra* object);

}  // namespace QV
