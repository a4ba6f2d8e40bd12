// Moving the travel of a character's hips onto its skeleton root for the
// clip that plays at a time: every frame of the clip is sampled, the root
// gets a key that follows the hips across the ground (and, when asked, turns
// with them and takes their height), and the hips are keyed again so that
// their world motion stays what it was. The motion application reaches it
// through the motion kit's apply services, which this library fills.
#pragma once

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/motion/MotionApply.h"

namespace QV {

class CNode;

// The clip playing at `time` on the character's hips and skeleton root;
// `mode` 0 leaves the root's translation as it is. 0x80000000 for a null
// node, a node of category 0x09 or one without skeleton root; 0x80000005
// without bind node, without a clip key at the time or, for a supported
// character, without IK manager; 0x80000002 when no motion controller can be
// made. Unless told to skip them, the effectors of a supported character are
// captured every frame and keyed into their clips at the time. The isolated clips are put back and the
// effector-clip evaluation switch restored on every return.
Result SampleHipToRoot(CNode* character, QVTime time, std::int32_t mode, float frameRate,
                       const SHipToRootOptions& options);

// Updates the transform of `top` and of every node down to `bottom` at the
// time, top first. 0x80000003 when `top` is neither `bottom` nor one of its
// ancestors.
Result UpdateChainRts(CNode* top, CNode* bottom, QVTime time);

// Empties the keyframe layers of the user layer of the clip at or before
// the time on the node's motion channel.
Result ClearClipLayerKeysAtTime(CNode* node, QVTime time);
// Empties the effector key layers of the clip playing at the time on
// effector 0's clip control. 1 for a character type without effectors.
Result ClearEffectorClipKeysAtTime(CNode* character, QVTime time);
// Both of the above: the hips' clip layers, then the effector clip of the
// hips' top ancestor.
Result ClearHipsClipKeysAtTime(CNode* hips, QVTime time);

// Fills the motion kit's apply services (hip-to-root sampling, the start
// offsets, clip alignment, grounding, inactive layers and the effector clip
// hand-over) and, through the IK, its motion controller's effector services.
// Run once at start-up.
void InstallMotionApplyServices();

}  // namespace QV
