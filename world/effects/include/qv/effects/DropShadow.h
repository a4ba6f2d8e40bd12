// The settings of a drop shadow: opacity, colour, a background flag and two
// matrices, stored for the drawing side. Nothing here computes with them.
#pragma once

#include "qv/foundation/Color.h"
#include "qv/foundation/Matrix4.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CDropShadowData : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CDropShadowData)

  CDropShadowData() = default;
  CDropShadowData(const CDropShadowData& other) = default;
  ~CDropShadowData() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- object protocol
  QV_PROTOCOL(Relink, CopyClone, CopyTo, LoadParts, Save, Describe, Memory)
  // The world bound's centre follows the world matrix; 0.
  Result UpdateWorldBound() override;

  float Opacity = 0.0f;
  CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  bool BackGround = false;
  CMatrix4<float> Transform;
  CMatrix4<float> RootRTS;  // stored before "Transform"
};

}  // namespace QV
