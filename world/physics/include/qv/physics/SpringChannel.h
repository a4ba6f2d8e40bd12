// The spring-state channel of a spring data: the clip control "SpringChannel"
// on the data, a nested clip control per clip and a key control in it that
// switches the springs on and off.
#pragma once

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CSpringData;
class CTelra;
class CSpringStateClipControl;
class CSpringStateKeyControl;

// The "SpringChannel" of a spring data (or of any object: the first control
// of its chain of exactly the spring-state clip class with that name), or
// null.
CSpringStateClipControl* FindSpringChannelOf(const CTelra* data);

// Makes sure the channel has a clip at `time`: a nested clip control named
// `clipName` holding a key control, both played from their start. A clip
// already starting at that tick whose source has the name and no clip-link
// record stays as it is; a nested clip control there is emptied and reused.
// `range` is the new clip keys' transition range.
Result EnsureSpringStateClip(CSpringStateClipControl& channel, QVTime time, QVTime range,
                             const WString& clipName = WString());

// The key control that plays at `time` through the data's channel (directly
// or through one nested clip), with the time local to it (the time since
// each clip's start times its speed, rounded). 0x80000005 when there is no
// channel, no clip or no key control there.
Result FindSpringStateKeyControl(const CTelra* data, QVTime time, QVTime& localTime,
                                 CSpringStateKeyControl*& out);

// Switches the data's springs on or off at `time`: the channel's clip made
// sure of, then a key with the default range set at the local time.
// 0x80000005 without a channel.
Result SetSpringStateAtTime(CSpringData* data, QVTime time, bool on);

}  // namespace QV
