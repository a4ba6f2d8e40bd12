// Flattening of a body-motion clip: a clip key that plays its source faster
// or slower, several times or through a time warp gets a source whose
// controls already carry speed, loops and warp in their keys, and the key
// becomes a plain single pass at speed 1. The times at which the source's
// transform keys have something to say on the clip's timeline, the copy of
// the source values at those times, the frame ranges of the hand-gesture
// clips and the loop offset of one sub-motion sample are the steps.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/motion/KeyTimes.h"
#include "qv/motion/MotionClips.h"

namespace QV {

class CControl;
class CKeyframeInterface;
class CMotionClipControl;
class CRTSControl;

// Gathered times of one transform control, in the order gathered; each time
// once (the first entry wins).
struct SRtsKeyTimes {
  std::vector<std::int32_t> Times;
  std::vector<std::int32_t> TransitionTypes;
  std::vector<float> TransitionStrengths;
  std::vector<std::int32_t> Sampled;  // 0 a source key, 1 a frame sample
  std::set<std::int32_t> Present;

  // 0, 1 when the time is present already, 0x80000002 out of memory.
  Result Append(std::int32_t time, std::int32_t type, float strength, std::int32_t sampled);
  std::size_t Size() const { return Times.size(); }
};

// A key of the transform at the time with the transition (the key setter of
// the keyframe interface).
Result AddTransformKey(CKeyframeInterface& control, QVTime time, const CTransform<float>& value, std::int32_t type,
                       float strength);

// The whole-key span of a motion clip key: every pass at the key's speed.
QVTime MotionClipWholeSpan(const MotionClipPart& channel, const CMotionClipKey& key);

// Replaces the single-weight key control of a layer stack (the motion's
// layers of a clip source, body or effector) by a copy whose curves hold the
// weights of clip key `keyIndex` over [from, to] on the clip's timeline, from
// its start. 0x80000005 without weight control.
Result FlattenLayerWeightKeys(const MotionClipPart& clips, std::size_t keyIndex, CControl& layers,
                              bool transformLayer, float frameRate, QVTime from, QVTime to);

// The per-pass root offset of key `keyIndex`'s clip source: the start
// position, the position change and the rotation change from the source's
// start to its end. 0x80000005 without a transform source, 0x80000004 past
// the keys.
Result GetLoopOffset(CMotionClipControl& channel, std::size_t keyIndex, CVector3<float>& start,
                     CVector3<float>& delta, CQuaternion<float>& turn);

// Every key of the source under clip key `keyIndex`, mapped into each loop
// on the clip's timeline (a key past the whole-key span ends its loop), the
// loop seams, frame samples back from a key whose gap holds `limit`
// (clip-relative when not negative) and the limit itself.
Result GatherRtsKeyTimes(const CMotionClipControl& channel, CKeyframeInterface& source, std::size_t keyIndex,
                         float frameRate, SRtsKeyTimes& times, QVTime limit);
// The source's keys (plug-in keys where both controls are curve controls and
// the source has one there) or values at the gathered times that fall in
// [from, to] on the channel's timeline, into the destination at their times
// from `from`.
Result CopyRtsKeysAtTimes(QVTime from, QVTime to, const CMotionClipControl& channel, std::size_t keyIndex,
                          CKeyframeInterface& source, CKeyframeInterface& destination, const SRtsKeyTimes& times);

// The frame ranges on the clip's timeline over which the clips of the
// hand-gesture layer (layer 2 of the key's source) play, with the index of
// each clip key; a range ends before the next one starts. 0x80000005 for a
// source that is not a three-layer transform layer.
Result ComputeSubClipFrameRanges(const CMotionClipControl& channel, std::size_t keyIndex, float frameRate,
                                 std::vector<std::int32_t>& starts, std::vector<std::int32_t>& ends,
                                 std::vector<std::int32_t>& indexes);

// One sub-motion sample: the source's local transform at `sourceTime`, with
// the root offset of every completed loop at timeline time `timelineTime`
// when the key accumulates its root, as a key of the destination at
// `destinationTime`. 0x80000005 when the source controls no node with a
// motion channel.
Result AddLoopOffsetKey(CRTSControl& source, QVTime sourceTime, CKeyframeInterface& destination,
                        QVTime destinationTime, const CMotionClipKey& key, QVTime timelineTime);

// Flattens the clip key that plays at the time on a body-motion channel; the
// new sub-motion control has the RTS flag `rtsFlag` and the settings' form.
// 1 when the key plays once at speed 1 without warp; 0x80000005 without a
// key there or a required control.
Result FlattenMotionClipKey(CMotionClipControl& channel, QVTime time, std::int32_t rtsFlag,
                            const SMotionSamplingSettings& settings);

}  // namespace QV
