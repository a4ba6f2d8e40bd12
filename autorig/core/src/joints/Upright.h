// Which way is up for a standing model. Joint placement slices the body
// along +Z; a model tipped a few degrees off it (exported leaning, its axes
// converted a little wrong) is stood upright first and its joints are
// tipped back.
#pragma once

#include <utility>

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

// A body refused with `first` read once more another way: `attempt(placed,
// found)` places a copy of the skeleton and fills fresh body information.
// Where it succeeds, the skeleton and `info` take what it found; where it
// refuses too, they are left as they were and the first refusal stands.
template <class Attempt>
Status OrOnceMore(Status first, Skeleton& skeleton, BodyInfo* info, Attempt&& attempt) {
  Skeleton placed = skeleton;
  BodyInfo found;
  const Status again = attempt(placed, found);
  if (again == Status::Cancelled) return again;
  if (again != Status::Ok) return first;
  skeleton = std::move(placed);
  if (info) *info = std::move(found);
  return Status::Ok;
}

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
