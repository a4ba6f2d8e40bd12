// The binding of a loaded motion to a character: a motion node's keyframe
// control becomes a curve transform control sampled per frame (or back),
// keys keep only the channels a bone takes, and the default motion of a
// character load is recorded in its character data. The kernel reaches
// these through its service slots.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/kernel/KZKernel.h"

namespace QV {

class CNode;
class CStream;
class CKeyframeInterface;

// Replaces the object's first keyframe control (exact class) by a curve
// transform control of the RTS flag with the same slave mode and name,
// keyed once per frame from 0 to the control's end. 1 when the object has
// none.
Result ConvertKeyframeToCurve(CNode* object, float frameRate, std::int32_t rtsFlag);

// Replaces the object's first curve transform control by a keyframe control
// sampled the same way, then keeps of each key only the channels of the
// mask (ApplyRtsChannelMask with the reference node). 1 when the object has
// none.
Result ConvertCurveToKeyframe(CNode* object, float frameRate, std::uint32_t channelMask, const CNode* reference);

// Rewrites every key of the control from a base transform (the identity, or
// the reference node's basis when the mask is not 7 and the slave mode is
// the default basis), taking rotation (bit 0), translation (bit 1) and scale
// (bit 2) from the key.
Result ApplyRtsChannelMask(CKeyframeInterface& control, std::int32_t slaveMode, std::uint32_t channelMask,
                           const CNode* reference);

// Records the default motion of a stream (root 0 "QV_MotionFileRoot") in the
// character data: every keyframed control of the motion keeps one key at
// time 0 holding its pose there, and the stream's bytes go into the
// character data with the mode flag. 0x80000005 without such a root or
// without character data.
Result StoreDefaultMotion(CNode& character, CStream& motion, bool mode);

// Fills the kernel's motion-bone binding and default-motion slots.
void InstallMotionBindingServices(SKernelServices& services);

}  // namespace QV
