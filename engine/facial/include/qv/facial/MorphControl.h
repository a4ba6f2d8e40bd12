// The older self-contained morph of a mesh: one dense shape of its own and
// its own weight keys. Each data pass weighs the shape by the keyed weight
// and adds it to the mesh's world positions through an updater (turned by
// the mesh's world matrix when those positions are in world space).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/foundation/Buffer.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"

namespace QV {

class CMorphControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMorphControl)

  CMorphControl() = default;
  // The keys and the shape; the search starts again at 0.
  CMorphControl(const CMorphControl& other);

  static Result CreateInstance(CPointer<CBase>& out);

  // n zero offsets (0x80000002, and none, when they cannot be made).
  Result SetOffsetCount(std::uint32_t n);
  std::uint32_t GetOffsetCount() const { return MorphQuantity; }
  CVector3<float>* GetOffsets() { return MorphOffset.GetData(); }

  // The keyed weight at a local time (0 without keys).
  float WeightAt(QVTime localTime);
  // Adds w x the shape to the positions (turned by `world`, translation
  // left out, when given). False when the buffer is shorter than the shape.
  bool AddWeighted(CBuffer<CVector3<float>>& positions, float w, const CMatrix4<float>* world) const;

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return WeightTime.empty() ? 0 : WeightTime.back(); }

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<float> WeightData;
  std::vector<QVTime> WeightTime;  // ascending ticks
  std::uint32_t LastIndex = 0;

 private:
  std::uint32_t MorphQuantity = 0;
  CBuffer<CVector3<float>> MorphOffset;
};

}  // namespace QV
