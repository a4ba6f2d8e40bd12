// A world object that stores the eight corners of a box as plain points; it
// computes nothing from them and is tied to no node. Geometry may keep one
// as a dynamic box whose corners bound it.
#pragma once

#include <array>

#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Telra.h"

namespace QV {

class CBoundingBox : public CTelra, public IBoxCorners {
 public:
  QV_DECLARE_RTTI(rtti::CBoundingBox)
  CBoundingBox() = default;
  CBoundingBox(const CBoundingBox& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  const CVector3<float>* GetBoxCorners() const override { return Corners.data(); }

  std::array<CVector3<float>, 8> Corners{};
};

}  // namespace QV
