// Edits of the clips that play at a time, used when a motion is applied and
// when clips are flattened: removing the horizontal start offset of the
// root and hips clips, baking a control into keys, walking the motion bones,
// copying effector channel values and keys, and emptying an effector clip.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/motion/KeyTimes.h"
#include "qv/motion/MotionApply.h"

namespace QV {

class CNode;
class CRTSControl;
class CKeyframeInterface;
class CPluginRTSControl;
class CEffectorClipControl;
class CEffectorKeyControl;
class CAnimationLayerControlData;

// Fits the clip that plays at the time on the node's motion channel to the
// ground frame by frame: a new curve control of the skeleton root keeps the
// root's x and y and takes the ground's height under it, turned onto the
// ground's normal with mode 3, else keeping the sub-motion's rotation; it
// becomes layer 1 of the clip. 1 for a mode below 2; 0x80000005 when no clip
// plays at the time. Frames without ground get no keys.
Result SnapRootToGround(CNode* node, QVTime time, float frameRate, std::int32_t mode, const GroundProbe* ground);

// Moves a transform control's keys so that the first starts at x = y = 0
// (z and the rotations untouched): curve controls through their position
// curves, key controls key by key. 1 without keys; 0 for other controls.
Result RemoveStartOffsetXY(CRTSControl& control);
// Subtracts the channel's value at time zero from every key of the channel;
// 0x80000005 for a key that is not a float key or a missing channel.
Result ShiftCurveToZeroAtStart(CPluginRTSControl& control, std::uint32_t channel);
// The start offsets of the sub-motions that play at the time on the bind
// node (the hips) and then on the skeleton root.
Result RemoveRootAndHipsStartOffsets(CNode* character, QVTime time);

// One key per frame from 0 to floorf(end x rate / 6000): the source's local
// transform there.
Result BakeControlToKeys(CRTSControl& source, CKeyframeInterface& target, float frameRate, QVTime endTime);

// For every layer that the layer data marks inactive: that layer of the
// clip playing at the time goes inactive on every motion bone (and effector
// clip of a supported character), then the world is updated at time zero.
// 0x80000000 without a skeleton root, 0x80000005 when a bone has no clip
// there or its clip no such layer.
Result ApplyInactiveLayers(CNode* character, QVTime time, const CAnimationLayerControlData& layers);

// The motion bones of the skeleton root, those named "_Object_Pivot_Node_"
// left out; the first failure ends the walk.
Result ForEachMotionBone(CNode* skeletonRoot, const std::function<Result(CNode*)>& function);

// The source channel's value at the source time set at the target time on
// the target's channel. 1 for Pull and Resist (8, 9) and for a source
// channel without keys.
Result CopyEffectorChannelValue(const CEffectorKeyControl& source, QVTime sourceTime, CEffectorKeyControl& target,
                                QVTime targetTime, std::uint32_t channel);
// Every channel at every frame of [start, end] and at end, through the clip
// key's time mapping, to times from start.
Result BakeEffectorClipKeys(QVTime start, QVTime end, float frameRate, const CEffectorClipControl& clip,
                            std::size_t keyIndex, const CEffectorKeyControl& source, CEffectorKeyControl& target);
// The gathered channel times that fall within [start, end] on the clip's
// timeline, through the clip key's time mapping, to times from start.
Result CopyEffectorKeysAtTimes(QVTime start, QVTime end, const CEffectorClipControl& clip, std::size_t keyIndex,
                               const CEffectorKeyControl& source, CEffectorKeyControl& target,
                               const std::vector<SChannelTime>& times);
// Re-keys the sub-motion of the clip playing at the time on the node's
// motion channel so that it continues from the pose the preceding motion
// leaves there (read with that clip disabled): turned to start facing as the
// channel faces, or shifted to start where it stands. 1 for the first clip
// of the channel; 0x80000005 when no clip plays at the time or its source
// is not layered.
Result AlignClipRotation(CNode* node, QVTime time, float frameRate);
Result AlignClipTranslation(CNode* node, QVTime time, float frameRate);

// Hands the effector clip sources of a source character (one that a motion
// was loaded onto) to the target character's effector clips, each renamed;
// `key` ends as the first clip key of the last effector that had one. 1 for
// a target that is not a character; 0x80000005 without an IK manager or for
// an effector control that is not an effector clip, 0x80000003 without
// effector channel. An effector whose source clip holds no clip source has
// nothing to hand over.
Result MoveEffectorClipSources(CNode* source, CNode* target, const WString& name, CMotionClipKey& key);

// Every clip and clip key goes; the control is marked modified.
Result ClearEffectorClipControl(CEffectorClipControl& clip);

// The save-time clear of a character's IK channels: on the character's IK
// manager, every reach clip channel loses its clip keys and its clips not
// marked to be kept (the last collected first), every reach offsets control
// its offset keys, and the effector clip controls of effectors 0 to 17 every
// clip. A character without IK manager or effector channel has nothing
// to clear there.
Result ClearEffectorAndReachClips(CNode* character);

}  // namespace QV
