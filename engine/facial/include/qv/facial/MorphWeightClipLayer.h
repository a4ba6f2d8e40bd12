// Morph-weight controls that combine other morph-weight controls: the clip
// control plays its sources one after another with a blend between clips,
// the layer control adds its layers into channel ranges, each scaled by its
// own factor, and the reference control turns named facial weights into
// channels. A facial morpher's weights come from a layer control over a
// viseme clip control and a reference control.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/RTSClipControl.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMorphWeightClipControl : public CMorphWeightBaseControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CMorphWeightClipControl)

  CMorphWeightClipControl() : CClipBase<CClipKey>(this) {}
  // The weight list, the clip keys and the update type; no sources.
  CMorphWeightClipControl(const CMorphWeightClipControl& other);
  ~CMorphWeightClipControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sources join through InsertClip only.
  Result InsertLayer(CControl*) { return QV_E_INVALID_ARG; }
  Result InsertClip(CMorphWeightBaseControl* source, bool isStatic) { return AddClip(source, isStatic); }
  Result SetLayerAt(std::size_t index, CMorphWeightBaseControl* source) {
    return CClipBase<CClipKey>::SetLayerAt(index, source);
  }
  QVTime GetClipSourceLength(const CClipKey& k) const { return GetClipLength(k, nullptr); }

  // ---- control protocol
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;

  // ---- object protocol
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad,
              CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CMorphWeightBaseControl::HasCustomData(); }

  std::int32_t UpdateType = NORMAL_CLIP;

 private:
  Result ReadClipBody(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy);
  CMorphWeightBaseControl* WeightSourceOf(const CClipKey& k) const;
  // This list becomes a copy of the source's weights.
  Result TakeWeightsOf(const CMorphWeightBaseControl* source);
};

class CMorphWeightLayerControl : public CMorphWeightBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CMorphWeightLayerControl)

  CMorphWeightLayerControl() = default;
  // The weight list, the begin channels and the factors; no layers.
  CMorphWeightLayerControl(const CMorphWeightLayerControl& other)
      : CMorphWeightBaseControl(other), BeginChannel(other.BeginChannel), ChannelWeights(other.ChannelWeights) {}
  ~CMorphWeightLayerControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a layer at begin channel 0 with factor 1.0.
  Result InsertLayer(CMorphWeightBaseControl* layer);
  Result RemoveLayer(CMorphWeightBaseControl* layer);
  // Replaces a layer; its begin channel and factor stay.
  Result SetLayerAt(std::size_t index, CMorphWeightBaseControl* layer);
  Result RemoveAllLayers(bool validRelateToBody);
  std::size_t GetLayerCount() const { return Layers.size(); }
  CMorphWeightBaseControl* GetLayer(std::size_t i) const { return i < Layers.size() ? Layers[i].Get() : nullptr; }

  // ---- control protocol
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return child_controls::LastKeyTime(Layers); }
  Result SetControlledObject(CTelra* object) override;

  // ---- object protocol
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad,
              CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CMorphWeightBaseControl::HasCustomData(); }

  // One entry per layer: where its channel 0 lands and its factor.
  std::vector<std::uint32_t> BeginChannel;
  std::vector<float> ChannelWeights;

 private:
  Result ReadLayerBody(CIoStream& stream, CMemberLink& link, std::int32_t version);
  // The begin channel of layer i (0 where the public list falls short).
  std::uint32_t BeginOf(std::size_t i) const { return i < BeginChannel.size() ? BeginChannel[i] : 0; }

  std::vector<CPointer<CMorphWeightBaseControl>> Layers;
};

class CRefMorphWeightControl : public CMorphWeightBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CRefMorphWeightControl)

  CRefMorphWeightControl() = default;
  CRefMorphWeightControl(const CRefMorphWeightControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  void SetWeightNames(const std::vector<WString>& names);
  // Renames channel `index` without marking the control modified.
  Result SetWeightName(std::uint32_t index, const WString& name);
  const std::vector<WString>& GetWeightNameList() const { return WeightNameList; }
  const std::vector<std::uint64_t>& GetWeightNameHashes() const { return WeightNameHashList; }

  // ---- control protocol
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Reference ? Reference->GetLastKeyTime() : 0; }

  // ---- object protocol
  QV_PROTOCOL(Remap, Clone, CopyTo, Load, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return Reference != nullptr || CMorphWeightBaseControl::HasCustomData(); }

  // The facial weight object read (not owned; forgotten when it goes).
  CWatchedPointer<CFacialWeightObject> Reference;

 private:
  void RebuildHashes();

  std::vector<WString> WeightNameList;
  std::vector<std::uint64_t> WeightNameHashList;
};

}  // namespace QV
