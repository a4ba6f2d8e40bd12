// Which way a standing model faces about the up axis. Joint placement works
// on a model that faces -Y with its left side on +X; a model turned away
// from that (exported facing the other way, or turned a few degrees) is
// turned to face -Y first and its joints are turned back.
#pragma once

#include <string>

#include "autorig/core/Joints.h"
#include "autorig/core/Types.h"

namespace autorig::core::detail {

// The turn about the up axis (radians, anticlockwise seen from above) that
// takes a model facing -Y to the model given: 0 when the model faces -Y
// within a few degrees, or when its shape shows no side-to-side axis (arms
// down, a round body). Where the shape tells no front along its side axis,
// the front is taken on the -Y side and `note` (when given) says so.
float FacingTurn(const Model& model, std::string* note = nullptr);

// A point turned by `angle` about the up axis through the origin.
Vec3 TurnedAboutUp(const Vec3& p, float angle);

// The model with every vertex turned by `angle` about the up axis.
Model TurnedModel(const Model& model, float angle);

}  // namespace autorig::core::detail

namespace autorig::core {

// Body joint placement on a model that faces -Y (EvaluateBodyJoints turns
// the model to face -Y first, then calls this).
// With `beforeTheLegs`, see detail::AnalyseBody.
Status EvaluateBodyJointsFacingFront(const Model& model, Skeleton& skeleton, Progress* progress, BodyInfo* info,
                                     bool beforeTheLegs = false);

}  // namespace autorig::core
