// A transform control that stacks other transform controls as weighted
// layers. Each layer's weight and constraint are keyed over time; the
// constraint of one layer attenuates the layers on one side of it. The
// inverse solve gives the value one layer must have for the composition to
// reach a target.
#pragma once

#include <memory>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/ChildControls.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

enum ELayerType : std::uint32_t { LAYER_TYPE_BACKWARD_CONSTRAINT = 0, LAYER_TYPE_FORWARD_CONSTRAINT = 1 };
enum ELayerTransition : std::uint32_t { LAYER_TRANSITION_WEIGHT = 0, LAYER_TRANSITION_RTS = 1 };

// a + (b - a) t with the sign carried through the scale; quaternions slerped.
CTransform<float> InterpolateTransform(const CTransform<float>& a, const CTransform<float>& b, float t);

class CRTSLayerControl : public TLayerList<CRTSControl, CRTSControl> {
 public:
  QV_DECLARE_RTTI(rtti::CRTSLayerControl)

  class CWeightKey : public TKeyRecord<CWeightKey, CTransitionKey, rtti::CRTSLayerControlCWeightKey> {
   public:
    static const TFieldTable<CWeightKey>& Fields();
    float Weight = 1.0f;
    float Constraint = 1.0f;
  };

  // The weight keys of one layer, sorted by time with unique times. Shared
  // between controls after a copy; the owner is told about changes.
  class CWeightKeyArray {
   public:
    explicit CWeightKeyArray(CRTSLayerControl* owner) : Owner(owner) {}
    Result SetKey(CWeightKey key);
    Result RemoveKeyAt(std::size_t index);
    Result ReplaceKeyAt(std::size_t index, const CWeightKey& key);
    Result ClearKeys();
    Result LoadKeys(CIoStream& stream);
    const std::vector<CWeightKey>& GetKeys() const { return Keys; }
    std::vector<CWeightKey>& MutableKeys() { return Keys; }
    void SetOwner(CRTSLayerControl* owner) { Owner = owner; }

   private:
    CRTSLayerControl* Owner;
    std::vector<CWeightKey> Keys;
  };
  using ArrayPtr = std::shared_ptr<CWeightKeyArray>;

  CRTSLayerControl() = default;

  // ---- weight keys
  Result SetLayerWeightKey(std::size_t layer, QVTime time, float weight, bool autoConstraint, std::int32_t type);
  Result SetLayerWeightConstraintKey(std::size_t layer, QVTime time, float weight, float constraint,
                                     std::int32_t type);
  Result SetLayerKey(std::size_t layer, const CWeightKey& key);
  Result SetLayerKeyConstraintAt(std::size_t layer, std::size_t key, float constraint);
  Result ClearLayerKeys(std::size_t layer);
  Result ResetLayerKeyArrays();
  Result EnsureLayerKeyArrays(std::size_t count);
  // Derives the constraints of weight keys loaded from older layouts.
  void ConvertLegacyConstraints(std::uint32_t mode);
  // The local value layer `layer` must have at `time` for the composition
  // of all layers to equal `value` (in/out).
  Result ExtractLayerValue(std::size_t layer, QVTime time, CTransform<float>& value);

  // ---- layers
  const std::vector<ArrayPtr>& GetKeyArrays() const { return KeyArrays; }

  // Weights and constraints of every layer at a local time.
  void EvaluateWeightsAt(QVTime local, std::vector<float>& weights, std::vector<float>& constraints);

  // ---- control protocol
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsChangingAt(QVTime time) override;
  void SetChangedForClipLoop(bool changed) override;
  bool IsChangedForClipLoop() const override;
  Result EvaluateRts(QVTime time) override;
  // With WeightSource 1, a single-weight key control bound to this control
  // delivers the layer weights into WeightCache.
  Result BindDataControl(CTelra* object) override;

  // ---- object protocol
  QV_PROTOCOL(Relink, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, EnumRefs, Memory, HasCustom)

  static Result CreateInstance(CPointer<CBase>& out);

  std::uint32_t WeightSource = 0;
  std::uint32_t LayerType = LAYER_TYPE_FORWARD_CONSTRAINT;
  std::uint32_t LayerTransition = LAYER_TRANSITION_WEIGHT;
  std::uint32_t SharedLastIndex = 0;
  std::uint32_t ComposeMode = 0;
  QVTime LastLocalTime = 0;
  std::vector<float> WeightCache;
  std::vector<float> ConstraintCache;
  QVTime NextWeightKeyTime = 0;

 private:
  // The transform-control part of another control; no layers.
  explicit CRTSLayerControl(const CRTSControl& base) : TLayerList(base) {}
  // Every layer has its weight-key array; the inserted layer is the one
  // marked changed.
  Result OnLayerInserted(CRTSControl* layer) override;
  void OnLayerRemoved(std::size_t index) override;
  // Reads `count` weight-key arrays (checked against the bytes left) in
  // place of the current ones.
  Result LoadKeyArrays(CIoStream& stream, std::uint32_t count);
  void EvaluateLayerWeight(std::size_t layer, QVTime t, float& weight, float& constraint, QVTime& next);
  void ApplyConstraints(std::vector<float>& w, const std::vector<float>& c) const;
  Result ComposeLayers(QVTime t, const std::vector<float>& weights);
  QVTime LocalTimeOf(QVTime time) const { return RoundTicks(static_cast<float>(time) * Frequency); }

  std::vector<ArrayPtr> KeyArrays;
};

}  // namespace QV
