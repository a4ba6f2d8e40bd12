// Which way is up for a standing model. Joint placement slices the body
// along +Z; a model tipped a few degrees off it (exported leaning, its axes
// converted a little wrong) is stood upright first and its joints are
// tipped back.
#pragma once

#include "autorig/core/Joints.h"
#include "autorig/core/Types.h"

namespace autorig::core::detail {

// The model's own up axis, a unit vector: the normal of the floor its feet
// stand on, from the surface its soles (or a ground plane under them) show
// from below. +Z when that surface tips less than a degree and a half from
// it, more than twenty-two degrees, or tells no clear plane (round feet,
// feet at different slopes, a robe's hem).
Vec3 UpAxis(const Model& model);

// A point turned about the origin by the least rotation that takes `up` to
// +Z, and back.
Vec3 StoodUp(const Vec3& p, const Vec3& up);
Vec3 TippedBack(const Vec3& p, const Vec3& up);

}  // namespace autorig::core::detail

namespace autorig::core {

// Body joint placement on a model standing along +Z (EvaluateBodyJoints
// stands the model upright first, then calls this).
// With `beforeTheLegs`, see detail::AnalyseBody.
Status EvaluateBodyJointsUpright(const Model& model, Skeleton& skeleton, Progress* progress, BodyInfo* info,
                                 bool beforeTheLegs = false);

// The secondary bones of a skeleton of a model standing along +Z.
void PlaceSecondaryBonesUpright(Skeleton& skeleton, const BodyInfo& info);

}  // namespace autorig::core
