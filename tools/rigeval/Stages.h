// The rigging core's stages as the evaluation tool and the benchmark run
// them: each stage reports whether the core provides it yet, its answer and
// its wall time.
#pragma once

#include <string>

#include "autorig/core/Types.h"

namespace autorig::core {
class SkinWeightsCache;
}

namespace rigeval {

struct StageRun {
  bool available = false;          // the core has this stage
  autorig::core::Status status = autorig::core::Status::Ok;
  double ms = 0.0;
  std::string failure;             // the core's reason when the stage failed
  std::string note;                // the core's remark on a stage that ran (how it took the model's facing)
  bool ok() const { return available && status == autorig::core::Status::Ok; }
};

const char* StatusName(autorig::core::Status s);

// Body joints into `skeleton` (the core's base skeleton when it is empty).
StageRun BodyJoints(const autorig::core::Model& model, autorig::core::Skeleton& skeleton);

// Finger joints of both hands.
StageRun FingerJoints(const autorig::core::Model& model, autorig::core::Skeleton& skeleton, int fingersLeft,
                      int fingersRight);

// Body weights (hands whole), then the split of the hands among the fingers.
// The two passes share the solid and the distance field through `cache`, as
// the module's do (none when null; the weights are the same either way).
StageRun BodyWeights(const autorig::core::Model& model, const autorig::core::Skeleton& skeleton,
                     autorig::core::SkinWeights& weights, autorig::core::SkinWeightsCache* cache = nullptr);
StageRun FingerWeights(const autorig::core::Model& model, const autorig::core::Skeleton& skeleton,
                       autorig::core::SkinWeights& weights, autorig::core::SkinWeightsCache* cache = nullptr);

// The 53 bones of the characterization table ("HX_Base_" names).
bool IsCharacterizationBone(const std::string& name);

// The characterization bone a bone's weight folds into: twist and share bones
// into their limb bone, the ribs and breasts into the upper chest, the pelvis
// into the hip, face bones into the head, toes into the toe base; otherwise
// the nearest characterization bone up the parent chain. Empty when none.
std::string FoldedBone(const autorig::core::Skeleton& skeleton, int joint);

}  // namespace rigeval
