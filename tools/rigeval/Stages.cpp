/*
 * Wraps the core's joint and weight computations in timed calls and maps skeleton joints onto a
 * fixed set of 53 bone names. Which computations exist is settled at compile time by whether the
 * core's headers are found; a stage without its header returns a default StageRun, whose
 * `available` is false. The joint stages fill the caller's skeleton; the weight stages read it and
 * write the caller's weights, the body before the fingers. FoldedBone first accepts a name
 * IsCharacterizationBone knows, then tries name patterns, then climbs the parent chain.
 */
#include "Stages.h"

#include <chrono>
#include <set>

#if __has_include("autorig/core/Joints.h")
#include "autorig/core/Joints.h"
#define RIGEVAL_HAS_BODY_JOINTS 1
#endif
#if __has_include("autorig/core/Fingers.h")
#include "autorig/core/Fingers.h"
#define RIGEVAL_HAS_FINGER_JOINTS 1
#endif
#if __has_include("autorig/core/Weights.h")
#include "autorig/core/Weights.h"
#define RIGEVAL_HAS_WEIGHTS 1
#endif

namespace rigeval {
namespace core = autorig::core;

namespace {

// The clock is read right before and right after `f`, so what the callable writes through its
// captured references is ready when this returns. `failure` and `note` stay empty here; the joint
// stages fill them afterwards.
template <typename F>
StageRun Timed(F&& f) {
  StageRun r;
  r.available = true;
  auto t0 = std::chrono::steady_clock::now();
  r.status = f();
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

}  // namespace

const char* StatusName(core::Status s) {
  switch (s) {
    case core::Status::Ok: return "ok";
    case core::Status::Cancelled: return "cancelled";
    case core::Status::InvalidInput: return "invalid input";
    case core::Status::NotHumanoid: return "not humanoid";
  }
  return "?";
}

StageRun BodyJoints(const core::Model& model, core::Skeleton& skeleton) {
#ifdef RIGEVAL_HAS_BODY_JOINTS
  core::BodyInfo info;
  StageRun r = Timed([&] { return core::EvaluateBodyJoints(model, skeleton, nullptr, &info); });
  r.failure = info.failure;
  r.note = info.facingNote;
  return r;
#else
  (void)model, (void)skeleton;
  return {};
#endif
}

StageRun FingerJoints(const core::Model& model, core::Skeleton& skeleton, int fingersLeft, int fingersRight) {
#ifdef RIGEVAL_HAS_FINGER_JOINTS
  std::string failure;
  StageRun r = Timed([&] {
    return core::EvaluateFingerJoints(model, skeleton, fingersLeft, fingersRight, core::Hand::Both, nullptr, &failure);
  });
  r.failure = failure;
  return r;
#else
  (void)model, (void)skeleton, (void)fingersLeft, (void)fingersRight;
  return {};
#endif
}

StageRun BodyWeights(const core::Model& model, const core::Skeleton& skeleton, core::SkinWeights& weights,
                  core::SkinWeightsCache* cache) {
#ifdef RIGEVAL_HAS_WEIGHTS
  return Timed([&] {
    core::WeightsOptions o;
    // Both weight passes call the same core function and differ in `part` alone.
    o.part = core::SkinPart::Body;
    return core::ComputeSkinWeights(model, skeleton, o, nullptr, weights, cache);
  });
#else
  (void)model, (void)skeleton, (void)weights, (void)cache;
  return {};
#endif
}

StageRun FingerWeights(const core::Model& model, const core::Skeleton& skeleton, core::SkinWeights& weights,
                  core::SkinWeightsCache* cache) {
#ifdef RIGEVAL_HAS_WEIGHTS
  return Timed([&] {
    core::WeightsOptions o;
    o.part = core::SkinPart::Fingers;
    return core::ComputeSkinWeights(model, skeleton, o, nullptr, weights, cache);
  });
#else
  (void)model, (void)skeleton, (void)weights, (void)cache;
  return {};
#endif
}

bool IsCharacterizationBone(const std::string& name) {
  // Built once, on the first call: 7 middle bones, 2 x 8 limb bones and 2 x 15 finger bones make
  // the 53.
  static const std::set<std::string> kBones = [] {
    std::set<std::string> s;
    for (const char* n : {"Hip", "Waist", "Spine01", "Spine02", "NeckTwist01", "NeckTwist02", "Head"})
      s.insert(std::string("HX_Base_") + n);
    for (const char* side : {"L_", "R_"}) {
      for (const char* n : {"Thigh", "Calf", "Foot", "ToeBase", "Clavicle", "Upperarm", "Forearm", "Hand"})
        s.insert(std::string("HX_Base_") + side + n);
      for (const char* f : {"Thumb", "Index", "Mid", "Ring", "Pinky"})
        for (const char* k : {"1", "2", "3"}) s.insert(std::string("HX_Base_") + side + f + k);
    }
    return s;
  }();
  return kBones.count(name) != 0;
}

std::string FoldedBone(const core::Skeleton& skeleton, int joint) {
  if (joint < 0 || joint >= static_cast<int>(skeleton.joints.size())) return {};
  const std::string& name = skeleton.joints[joint].name;
  if (IsCharacterizationBone(name)) return name;
  const std::string prefix = "HX_Base_";
  if (name.rfind(prefix, 0) == 0) {
    std::string rest = name.substr(prefix.size());
    std::string side;
    if (rest.rfind("L_", 0) == 0 || rest.rfind("R_", 0) == 0) {
      side = rest.substr(0, 2);
      rest = rest.substr(2);
    }
    auto is = [&](const char* p) { return rest.rfind(p, 0) == 0; };
    std::string limb;
    if (is("Ribs") || is("Breast")) return "HX_Base_Spine02";
    if (is("Pelvis")) return "HX_Base_Hip";
    // `limb` is a candidate that still needs a side and a known name. "HX_Base_L_UpperarmTwist01"
    // leaves "UpperarmTwist01", which is cut at "Twist" to "Upperarm" and folds into
    // "HX_Base_L_Upperarm".
    if (is("Elbow")) limb = "Forearm";
    else if (is("Knee")) limb = "Calf";
    else if (rest.find("Toe") != std::string::npos) limb = "ToeBase";
    else if (rest.find("Twist") != std::string::npos) limb = rest.substr(0, rest.find("Twist"));
    if (!limb.empty() && !side.empty() && IsCharacterizationBone(prefix + side + limb)) return prefix + side + limb;
  }
  // Face bones, eyes and anything else: the nearest characterization bone above.
  for (int p = skeleton.joints[joint].parent, guard = 0; p >= 0 && guard < 1000;
       p = skeleton.joints[p].parent, ++guard) {
    // The climb ends at a root, at a parent index beyond the list or after 1000 steps, so a loop
    // among the parents cannot hang it.
    if (p >= static_cast<int>(skeleton.joints.size())) break;
    if (IsCharacterizationBone(skeleton.joints[p].name)) return skeleton.joints[p].name;
  }
  return {};
}

}  // namespace rigeval
