// The eight corners of an axis-aligned box.
#pragma once

#include <vector>

#include "qv/foundation/Vector3.h"

namespace QV {

// corners becomes (min.x, min.y, min.z), (max.x, min.y, min.z),
// (max.x, max.y, min.z), (min.x, max.y, min.z), then the same four with max.z.
inline void FillBoxCorners(std::vector<CVector3<float>>& corners, const CVector3<float>& mn,
                           const CVector3<float>& mx) {
  corners.resize(8);
  corners[0] = {mn.x, mn.y, mn.z};
  corners[1] = {mx.x, mn.y, mn.z};
  corners[2] = {mx.x, mx.y, mn.z};
  corners[3] = {mn.x, mx.y, mn.z};
  corners[4] = {mn.x, mn.y, mx.z};
  corners[5] = {mx.x, mn.y, mx.z};
  corners[6] = {mx.x, mx.y, mx.z};
  corners[7] = {mn.x, mx.y, mx.z};
}

}  // namespace QV
