// Moving a motion from the skeleton it was recorded on (the source
// character, whose bones carry key controls) onto a target character.
//
// The paths follow the skeleton comparison: the same skeleton keeps its
// local motion and bakes the travel of the hips' ancestors into the hips;
// changed bases are retargeted by bone names (bones whose basis differs,
// and the matching bones below them, take their motion from the source's
// world motion); other proportions are retargeted by humanoid ids, each bone
// turning in the world as its source counterpart does relative to the bind
// pose, the hips travelling scaled by the measured hip scale, and the legs
// and arms then reaching for the scaled source feet and hands.
//
// Every path writes one key per frame into a new key control of each target
// motion bone named after the motion (an old key control of that bone is
// replaced). The per-bone and per-frame passes run on oneTBB when
// MultiThread is set and write disjoint rows and controls, so that the keys
// are the same, byte for byte, with and without threads.
#pragma once

#include <cstdint>
#include <string>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;

struct SRetargetOptions {
  WString MotionName = u"Motion";
  QVTime EndTime = 0;       // the last frame is at or before this time
  float FrameRate = 60.0f;  // 0 or below means 60
  bool MultiThread = true;
};

struct SRetargetReport {
  std::int32_t Comparison = -1;  // CompareSkeletons
  const char* Path = "";         // "bake hips", "by bone names", "by humanoid ids"
  float HipScale = 1.0f;
  std::size_t Frames = 0;
};

// Target hip height over source hip height in the bind poses (1 when either
// is not above its bone root).
float MeasureRetargetHipScale(CNode* source, CNode* target);
// The hip scale through the solvers: the motion's bones stand in their
// T pose far from the scene (their world records are left so), the target's
// solver takes that pose, and the scale is the target's hips over the first
// bone of the motion's table, axis by axis (an axis on which that bone
// stands at zero gives 1). 0x80000005 when either has no IK manager.
Result MeasureRetargetHipScale(CNode* motion, CNode* target, CVector3<float>& scale);

Result BakeHipsWorldMotion(CNode* source, CNode* target, const SRetargetOptions& options);
Result RetargetMotionByBoneNames(CNode* source, CNode* target, const SRetargetOptions& options);
Result RetargetMotionByHikIds(CNode* source, CNode* target, const SRetargetOptions& options);

// Compares the skeletons and takes the path that the answer asks for;
// 0x80000000 when the target has humanoid bones that the source lacks.
Result ApplyMotionToSkeleton(CNode* source, CNode* target, const SRetargetOptions& options,
                             SRetargetReport* report = nullptr);

}  // namespace QV
