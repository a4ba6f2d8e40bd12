// The effector layer control: one effector's record as a weighted stack of
// other effector controls, and the inverse question of which value one
// layer must hold for the stack to give a wanted pose.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/ik/EffectorControls.h"

namespace QV {

class CEffectorLayerControl : public CEffectorBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorLayerControl)
  CEffectorLayerControl() = default;
  // The effector, the reference mode, the weights and the link mode; no
  // layers (CloneWithMap brings them).
  CEffectorLayerControl(const CEffectorLayerControl& o)
      : CEffectorBaseControl(o), ChannelWeights(o.ChannelWeights), WeightLinkMode(o.WeightLinkMode) {}
  ~CEffectorLayerControl() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)
  Result EvaluateRts(QVTime time) override;
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override;
  void SetEffector(std::int32_t effector) override;
  // Installs the weight callback of a single-weight key control in this
  // control's chain when WeightLinkMode is 1; 1 otherwise.
  Result BindDataControl(CTelra* object) override;

  // ---- layers
  // Appends a layer of weight 1 with this control's effector.
  Result InsertLayer(CEffectorBaseControl* child);
  Result RemoveLayer(CEffectorBaseControl* child);
  // Replaces layer i; its weight stays.
  Result SetLayerAt(std::size_t i, CEffectorBaseControl* child);
  // Lets every layer go and empties both lists.
  Result RebindLayers(bool validRelateToBody);
  std::size_t GetLayerCount() const { return Layers.size(); }
  CEffectorBaseControl* GetLayer(std::size_t i) const { return i < Layers.size() ? Layers[i].Get() : nullptr; }

  // The translation and rotation layer k must hold at time t for the blend
  // to give (T, R): 0x80000003 for a bad layer, 1 without weights.
  Result SolveLayerValue(std::uint64_t k, QVTime t, CVector3<float>& translation, CQuaternion<float>& rotation);

  std::vector<float> ChannelWeights;
  std::int32_t WeightLinkMode = 0;

 private:
  std::vector<CPointer<CEffectorBaseControl>> Layers;
};

}  // namespace QV
