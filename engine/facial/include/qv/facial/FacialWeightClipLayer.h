// Facial-weight controls that combine other facial-weight controls: the
// clip control plays its sources as motion clips and cross-fades their
// weight tables, the layer control sums its layers, each scaled by its
// channel weight and all by one master factor that a single-weight key
// control in its own chain can drive.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/facial/FacialWeights.h"
#include "qv/object/Protocol.h"

namespace QV {

class CFacialWeightClipControl : public CFacialWeightBaseControl, public CClipBase<CMotionClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CFacialWeightClipControl)

  CFacialWeightClipControl() : CClipBase<CMotionClipKey>(this) {}
  // The control part and the keys; no sources, no flags.
  CFacialWeightClipControl(const CFacialWeightClipControl& other);
  ~CFacialWeightClipControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sources join through InsertClip only.
  Result InsertLayer(CControl*) { return QV_E_INVALID_ARG; }
  Result InsertClip(CFacialWeightBaseControl* source, bool isStatic) { return AddClip(source, isStatic); }
  Result SetLayerAt(std::size_t index, CFacialWeightBaseControl* source) {
    return CClipBase<CMotionClipKey>::SetLayerAt(index, source);
  }

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;

  // ---- object protocol
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CFacialWeightBaseControl::HasCustomData(); }

 private:
  CFacialWeightBaseControl* WeightSourceOf(std::uint32_t key) const;
  // Brings the source of key k up to date at local time lt (the key's own
  // start when `atStart`).
  Result UpdateKeySource(std::uint32_t k, QVTime lt, bool atStart, CFacialWeightBaseControl*& source);
};

class CFacialWeightLayerControl : public CFacialWeightBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CFacialWeightLayerControl)

  CFacialWeightLayerControl() = default;
  // The control part, the channel weights and the master factor; no layers.
  CFacialWeightLayerControl(const CFacialWeightLayerControl& other)
      : CFacialWeightBaseControl(other), ChannelWeights(other.ChannelWeights), Expressivenes(other.Expressivenes) {}
  ~CFacialWeightLayerControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a layer on top with channel weight 1.0.
  Result InsertLayer(CFacialWeightBaseControl* layer);
  Result RemoveLayer(CFacialWeightBaseControl* layer);
  // Replaces a layer; its channel weight stays.
  Result SetLayerAt(std::size_t index, CFacialWeightBaseControl* layer);
  Result RemoveAllLayers(bool validRelateToBody);
  Result SetChannelWeight(std::size_t index, float value);
  std::size_t GetLayerCount() const { return Layers.size(); }
  CFacialWeightBaseControl* GetLayer(std::size_t i) const { return i < Layers.size() ? Layers[i].Get() : nullptr; }
  const std::vector<float>& GetChannelWeights() const { return ChannelWeights; }
  float GetExpressivenes() const { return Expressivenes; }

  // ---- control protocol
  // A single-weight key control bound to this control drives the master
  // factor with its first channel; anything else answers 1.
  Result BindDataControl(CTelra* object) override;
  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return child_controls::LastKeyTime(Layers); }
  Result SetControlledObject(CTelra* object) override;

  // ---- object protocol
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CFacialWeightBaseControl::HasCustomData(); }

 private:
  std::vector<CPointer<CFacialWeightBaseControl>> Layers;
  std::vector<float> ChannelWeights;
  float Expressivenes = 1.0f;  // not saved
};

}  // namespace QV
