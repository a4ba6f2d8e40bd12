// A data control that keeps a closing upper eyelid from passing through the
// lower one. It holds pairs of vertex indices (an upper-lid vertex and its
// lower-lid partner) into its geometry's world vertices and timed keys with
// their easings; each evaluation posts an updater to the geometry that
// snaps the upper vertices that crossed their partner (all of them when the
// lids are shut) onto the partner's position. Pair 6 is the reference pair
// whose direction tells "crossed".
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/foundation/Buffer.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CBlinkMorphControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CBlinkMorphControl)

  // The pair whose lids give the closing direction.
  static constexpr std::size_t kReferencePair = 6;

  CBlinkMorphControl() = default;
  CBlinkMorphControl(const CBlinkMorphControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sets the pair count; the offsets become that many zero entries.
  Result SetMorphQuantity(std::uint32_t count);
  std::uint32_t GetMorphQuantity() const { return static_cast<std::uint32_t>(MorphOffset.size()); }

  // Whether the pair lists and the reference pair address vertices of a
  // buffer of `vertexCount` positions.
  bool PairsFit(std::uint64_t vertexCount) const;
  // Snaps the upper-lid vertices onto their partners: all of them at weight
  // 1 or when the reference pair is shut, else those that crossed their
  // partner along the reference direction. False (nothing moved) when the
  // pairs do not fit the buffer.
  bool SnapEyelids(CBuffer<CVector3<float>>& positions, float weight) const;

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return WeightTime.empty() ? 0 : WeightTime.back(); }
  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<CVector3<float>> MorphOffset;  // one per pair, not used by the evaluation
  std::vector<QVTime> WeightTime;
  std::vector<float> WeightData;  // not used by the evaluation
  std::vector<std::int32_t> TransitionType;
  std::vector<std::int32_t> UpGroupVertexIndexs;
  std::vector<std::int32_t> DownGroupVertexIndexs;
  std::uint32_t LastIndex = 0;  // search cache, not stored
};

// Enters the creator of the blink morph control.
void RegisterBlinkMorphControlClass();

}  // namespace QV
