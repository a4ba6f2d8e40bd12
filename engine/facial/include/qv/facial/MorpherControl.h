// The morpher control: a data control of a mesh that adds its weighted
// morph targets onto the mesh's world vertex positions in the mesh's
// updater pass. Base morphs belong to the mesh and are only kept; target
// morphs are blended, each with one weight, and weight constraints cap
// single weights or the sum of two.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/facial/MorphData.h"
#include "qv/foundation/Buffer.h"
#include "qv/object/Protocol.h"

namespace QV {

class CGeometry;

class CMorpherControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMorpherControl)

  // Caps weight Channel at Maximum, or the sum of weights Channel and
  // TargetChannel when they differ (only Channel is lowered).
  struct CConstraintData {
    std::uint32_t Channel = 0xFFFFFFFFu;
    std::uint32_t TargetChannel = 0xFFFFFFFFu;
    float Maximum = 0.0f;
    bool operator==(const CConstraintData&) const = default;
  };

  CMorpherControl() = default;
  // The data-control part, Quantity, weights and constraints; no morphs.
  CMorpherControl(const CMorpherControl& other);
  ~CMorpherControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  Result AddMorphBase(CMorphData* morph);
  Result AddMorphTarget(CMorphData* morph);
  Result SetMorphTarget(std::size_t index, CMorphData* morph);
  Result RemoveMorphTarget(std::size_t index);
  Result ClearMorphBases();
  Result ClearMorphTargets();
  CPointer<CMorphData> GetMorphBase(std::size_t index) const;
  CPointer<CMorphData> GetMorphTarget(std::size_t index) const;
  std::size_t GetMorphBaseCount() const { return Bases.size(); }
  std::size_t GetMorphTargetCount() const { return Targets.size(); }
  Result UpdateVertexCount();
  // Copies as many weights as both lists have (the rest 0), zeroes the
  // weights of empty targets and applies the constraints in order.
  void SetWeights(const CBuffer<float>& weights);
  void SetWeights(const float* weights, std::size_t count);
  const CBuffer<float>& GetWeights() const { return Weights; }
  Result AddConstraint(std::uint32_t channel, std::uint32_t targetChannel, float maximum);
  Result ClearConstraints();
  const std::vector<CConstraintData>& GetConstraints() const { return Constraints; }
  // destination := source minus every applied weighted target (in place
  // when both are the same array).
  Result SubtractWeightedOffsets(CVector3<float>* destination, const CVector3<float>* source,
                                 std::uint64_t count) const;
  // Adds every applied weighted target onto the positions; true when any
  // target was added.
  bool AddWeightedTargets(CBuffer<CVector3<float>>& positions) const;
  std::uint32_t GetQuantity() const { return Quantity; }

  // ---- control protocol
  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;
  using CControl::GetChannelValue;
  // Kind 1: the weight of a channel index.
  bool GetChannelValue(std::uint32_t index, std::int32_t kind, float& value) const;

  // ---- object protocol
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

 private:
  Result CheckVertexCount(const CMorphData* morph, std::uint32_t& quantity) const;
  Result ReadBody(CIoStream& stream, CMemberLink& link, std::int32_t version);
  CGeometry* GetMesh() const;

  std::uint32_t Quantity = 0;
  CBuffer<float> Weights;
  std::vector<CConstraintData> Constraints;
  std::vector<CPointer<CMorphData>> Bases;
  std::vector<CPointer<CMorphData>> Targets;
  std::int32_t LoadedVersion = 102;
};

}  // namespace QV
