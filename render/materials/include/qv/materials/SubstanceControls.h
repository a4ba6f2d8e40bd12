// The Substance controls. Each evaluates into the value map of its base
// (input uid to four floats), which the base hands to the controlled
// Substance object through the family interface:
// - the key control keeps keys of input values and blends the two keys
//   around a time by the later key's transition;
// - the clip control plays other Substance controls one after another on
//   its timeline and blends the input values of one clip into the next
//   one's;
// - the layer control evaluates a stack of Substance controls at the same
//   time: the first layer gives every value, the later ones add theirs to
//   the inputs whose descriptor type says that they add up.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/ChildControls.h"
#include "qv/control/FamilyClipControl.h"
#include "qv/control/Keys.h"

namespace QV {

// ---------------------------------------------------------------- key control

class CSubstanceControl : public CSubstanceBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceControl)

  // A value for any number of inputs at one time.
  class CInputKey : public CTransitionKey {
   public:
    QV_SIMPLE_RECORD(rtti::CSubstanceControlCInputKey)
    std::uint32_t GetDiskSize() const override { return 40 + 20 * static_cast<std::uint32_t>(Data.size()); }

    SubstanceValueMap Data;  // "kData"
  };

  CSubstanceControl() = default;
  // The base part and the keys.
  CSubstanceControl(const CSubstanceControl& other) : CSubstanceBaseControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // A key (at the zero time, linear) holding the value at t of every input
  // of the controlled object: without keys the object's own values, else
  // the blend of the two keys around t. A bracketing key that lacks one of
  // the object's inputs reads 0 for it and keeps that entry from then on.
  CInputKey GetKeyAtTime(QVTime t);
  // One key at the zero time holding every input's value, when the control
  // has no keys yet (0 either way); 0x80000003 without a controlled
  // Substance object.
  Result AddInitialKey();
  void ClearKeys();

  // 1 without keys (the value map emptied), else the value map becomes the
  // key at the time's values; 0x80000003 without a controlled Substance
  // object.
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  // Same class, as many keys, and key by key the same transition and, for
  // every input this side holds, the same four floats on the other side.
  bool CanControl(CTelra* object) const override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, Memory)

  std::vector<CInputKey> Keys;

 private:
  Result LoadAt(CIoStream& stream, CMemberLink& link, CProgress* progress, bool legacy);
};

// ---------------------------------------------------------------- clip control

class CSubstanceClipControl
    : public TFamilyClipControl<CSubstanceClipControl, CSubstanceBaseControl, SINGLE_FRAME_TO_KEY> {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceClipControl)

  using Snapshot = SubstanceValueMap;
  static constexpr bool kNeedsObject = false;
  void ResetOutputs() {}
  // The Substance object's current inputs, answered with 1; 0x80000005
  // without a controlled object.
  Result NoClipKeys();
  static Snapshot Outputs(const CSubstanceBaseControl& source) { return source.Values; }
  void TakeOutputs(const Snapshot& values) { Values = values; }
  // Every input the map already holds, blended from one clip's value to
  // the next one's (an input a clip lacks reads 0).
  void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next);
  void DescribeTitle(IMemberVisitor& visitor);
};

// ---------------------------------------------------------------- layer control

class CSubstanceLayerControl
    : public TLayerListControl<CSubstanceLayerControl, CSubstanceBaseControl, CSubstanceBaseControl> {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceLayerControl)

  CSubstanceLayerControl() = default;
  // The base part and the weights; no layers.
  CSubstanceLayerControl(const CSubstanceLayerControl& other) : TLayerListControl(other), ChannelWeights(other.ChannelWeights) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Every layer leaves; the layers and the weights end empty.
  Result RemoveAllLayers(bool validRelateToBody);

  // Without layers the object's own values; else layer 0's values, to
  // which every later layer adds its own for the inputs of the added type.
  // 0x80000003 without a controlled Substance object; a layer's failure
  // ends the evaluation.
  Result EvaluateData(QVTime time) override;
  // Same class, as many weights and layers, and layer by layer controls
  // that compare equal (the weight values are not compared).
  bool CanControl(CTelra* object) const override;
  QV_PROTOCOL(Relink, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, EnumRefs, Memory, HasCustom)

  // One per layer (1.0 for an inserted layer): stored, copied and shown;
  // the evaluation does not read them.
  std::vector<float> ChannelWeights;

 private:
  Result OnLayerInserted(CSubstanceBaseControl* layer) override;
  void OnLayerRemoved(std::size_t index) override;
  Result LoadOwnPart(CIoStream& stream, CMemberLink& link);
};

}  // namespace QV
