// The effector clips of a motion apply: the clip source that an effector's
// clip control plays (a user layer, the sub-motion keys and the active
// channel, stacked in an effector layer control), the insertion of a new
// clip at the apply time, and the motion controller's effector services.
#pragma once

#include <cstdint>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CEffectorClipControl;
class CEffectorKeyControl;
class CEffectorLayerControl;

// "UserLayer": an effector layer control of reference mode 1 sharing the
// weights of a single-weight key control of `count` channels at 1.0.
Result CreateEffectorUserLayer(CPointer<CEffectorLayerControl>& out, std::size_t count);
// "EffectorActiveChannel" (reference mode 1) and "EffectorSubMotionChannel"
// (reference mode 2): new effector key controls, marked modified.
Result CreateEffectorActiveChannel(CPointer<CEffectorKeyControl>& out);
Result CreateEffectorSubMotionChannel(CPointer<CEffectorKeyControl>& out);

// A new clip source named `clipName` appended to the clip list, with the
// old "UserLayer" and "EffectorActiveChannel" of the list reused when there,
// `source` (or a new control) as the sub-motion entry; its user layer has
// as many layers as the clip playing on the character's skeleton root at
// the time has layer records (0x80000005 when no clip covers the time).
Result BuildEffectorClipLayer(CEffectorClipControl& clips, CNode* character, const WString& clipName,
                              CEffectorKeyControl* source, std::int32_t& clipIndex, QVTime time);
// Places the motion on the effector's track at t (kinds 0x201 and 0x801);
// 1 for any other kind.
Result InsertEffectorClip(CEffectorClipControl& clips, CNode* character, QVTime t,
                          const SMotionSamplingSettings& settings, const WString& clipName,
                          const WString& controlName, std::uint32_t kind, const CMotionClipKey& templateKey);

struct SClipRange;
class CReachClipControl;
// Removes the clips of the effector or reach track in the range, and the
// sources no key uses any more unless they are static.
Result RemoveEffectorClipsInRange(CEffectorClipControl& clips, const SClipRange& range);
Result RemoveReachClipsInRange(CReachClipControl& clips, const SClipRange& range);

// Fills the motion kit's effector services of the motion controller. Run
// once at start-up.
void InstallMotionEffectorServices();

}  // namespace QV
