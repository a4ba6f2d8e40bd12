// Finger joint placement: three joints per finger (knuckle, middle and end
// joint) for hands of 1 to 5 fingers, from the hand region of the meshes.
//
// The hand region is cut from the model behind the wrist; its surface graph
// (mesh edges, so that touching fingers stay apart) gives geodesic distances
// from the wrist whose persistent maxima are the finger tips. Each finger's
// surface part is followed from the tip to its root by geodesic level sets;
// the knuckle sits where the finger leaves the palm, the middle and end joints
// at ratios of the finger's length. On a hand of two or more fingers the
// thumb is the finger whose root is farthest from the others along the palm.
#pragma once

#include <string>

#include "autorig/core/Skeleton.h"
#include "autorig/core/Types.h"

namespace autorig::core {

// Places the finger joints of one hand or both (Hand::Both), with
// `fingersLeft` / `fingersRight` fingers (1 to 5; a hand of n >= 2 fingers has
// a thumb and the first n - 1 of index, middle, ring and pinky, a hand of one
// finger a single index). Needs the body joints (Forearm and Hand) in
// `skeleton`. Joints of absent fingers are put at the hand joint. On any
// answer but Ok the skeleton is left unchanged and `failure` (when given) says
// why.
Status EvaluateFingerJoints(const Model& model, Skeleton& skeleton, int fingersLeft, int fingersRight,
                            Hand which, Progress* progress = nullptr, std::string* failure = nullptr);

}  // namespace autorig::core
