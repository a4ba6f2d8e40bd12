// The mesh origin record: a mesh's vertex positions before cloth fitting
// changed them, in its own space and in world space.
#pragma once

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMeshOriginData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CMeshOriginData)

  CMeshOriginData() = default;
  // Copies both buffers; the Z offset is not copied.
  CMeshOriginData(const CMeshOriginData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  QV_PROTOCOL(CopyTo, Load, Save, Describe, Memory)

  // Replaces both buffers and marks the record modified.
  Result SetOriginalSkinBuffers(const CBuffer<CVector3<float>>& xyz, const CBuffer<CVector3<float>>& world);

  CBuffer<CVector3<float>> OriginalSkinWorldBuffer;
  CBuffer<CVector3<float>> OriginalSkinXyzBuffer;
  // Held in memory only: neither saved, loaded nor copied.
  float ImportWorldBufferZAxisOffset = 0.0f;
};

// Hands the creators of the converter's record classes to the class
// registry (once).
void RegisterConverterClasses();

}  // namespace QV
