// The steps that finish moving a stored motion onto a character while the
// character loads: the hips' height matched to the character, the controls
// of extend bones moved into the retargeted skeleton keeping the target's
// offsets, and the keys of an extended motion root handed over.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CIkMan;
class CIkManData;
class CKeyframeInterface;

// Adds the difference of the two managers' T-pose hip heights to the motion
// hips' height keys; 1 without either manager, without keys or when the
// heights agree within 1e-5; 0x80000005 without the motion's hips.
Result MatchHipHeight(CNode* motionCharacter, CNode* character);

// Walks up from the two bones together while their bases' translations and
// scales agree (stopping where the target inherits no translation, rotation
// or scale of its parent); at the first difference the control's
// translation and scale become the target bone's own (its curves emptied,
// or its keys set to the target's basis).
Result KeepExtendBoneOffsets(CNode* sourceBone, CNode* targetBone, CKeyframeInterface* control);

// Moves the key controls of the character's extend bones from the motion
// root into the retargeted root, keeping the target's offsets; 1 for type
// 0x01000300 or a character without extend bones.
Result MoveExtendBoneControls(CNode* motionRoot, CNode* retargeted, CNode* character);

// Hands the keyframe control of every node below the extended root to the
// node of the same name in the retargeted root, in place of its curve
// control.
Result MoveExtendedRootKeyframes(CNode* extendedRoot, CNode* retargeted);

// The IK data of a retargeted skeleton: a clone of the character's manager
// whose bone table names, in the manager's order, the node of each bone's
// name under the retargeted root (null where it has none), with the
// manager's ids and T poses. The record is made when the holder is empty.
Result BuildMotionIkData(CPointer<CIkManData>& holder, CIkMan* manager, CNode* retargeted);

}  // namespace QV
