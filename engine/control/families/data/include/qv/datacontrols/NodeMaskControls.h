// Mask controls of a selector node. A mask is a list of entries (32-bit
// numbers) that changes in steps over time; evaluating a mask control takes
// the key in force and keeps its entries, with one priority pair per entry,
// inside the control. The clip control plays mask controls one after
// another; the layer control unites the masks of its layers whose weight is
// not zero and is the one that writes the result into the selector node.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/datacontrols/Layer.h"
#include "qv/datacontrols/NodeSelControls.h"
#include "qv/object/Protocol.h"
#include "qv/scene/SelNode.h"

namespace QV {

class CNodeMaskControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeMaskControl)
  using MaskPriority = CSelNode::MaskPriority;

  class CMaskObjKey : public CTimeKey {
   public:
    CMaskObjKey() = default;
    CMaskObjKey(QVTime time, std::vector<std::uint32_t> mask) : CTimeKey(time), Mask(std::move(mask)) {}
    QV_SIMPLE_RECORD(rtti::CNodeMaskControlCMaskObjKey)
    std::uint32_t GetDiskSize() const override { return 24 + 4 * static_cast<std::uint32_t>(Mask.size()); }

    std::vector<std::uint32_t> Mask;
  };

  CNodeMaskControl() = default;
  // The data-control part, the hint and the keys; the run-time lists start
  // empty.
  CNodeMaskControl(const CNodeMaskControl& other) : CDataControl(other), LastIndex(other.LastIndex), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool IsDefinedAt(QVTime time) const override { return !Keys.empty() && time >= Keys.front().Time; }
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;
  bool HasCustomData() const override {
    return GetControlledObject() != nullptr || GetNextControl() != nullptr || CDataControl::HasCustomData();
  }

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint32_t LastIndex = 0;       // search hint, not stored
  std::vector<CMaskObjKey> Keys;     // sorted by Time
  // Run-time: the entries of the key in force, with one pair {Priority
  // truncated, entry} each.
  std::vector<std::uint32_t> CurrentMask;
  std::vector<MaskPriority> CurrentMaskPriorities;

 protected:
  // Takes over another mask control's run-time lists.
  void TakeResultOf(const CNodeMaskControl& source) {
    if (&source == this) return;
    CurrentMask = source.CurrentMask;
    CurrentMaskPriorities = source.CurrentMaskPriorities;
  }
};

class CNodeMaskClipControl : public CNodeMaskControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeMaskClipControl)
  CNodeMaskClipControl() : CClipBase<CClipKey>(this) {}
  // The mask part, the clip keys and the update type; no sources.
  CNodeMaskClipControl(const CNodeMaskClipControl& other)
      : CNodeMaskControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
    ClipKeys() = other.ClipKeys();
  }
  ~CNodeMaskClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // Sources join as clips only.
  Result InsertLayer(CControl*) { return QV_E_INVALID_ARG; }
  // Appends a source (0x80000003 for one that may not join).
  Result InsertClip(CNodeMaskControl* control, bool isStatic);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override {
    return SourcesFollow(object, CNodeMaskControl::SetControlledObject(object));
  }
  bool HasCustomData() const override { return !Layers.empty() || CNodeMaskControl::HasCustomData(); }

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, CollectSave,
              Save, Describe, EnumRefs, Memory)

  std::int32_t UpdateType = NORMAL_CLIP;  // not stored

  // The clip keys (the own mask keys are CNodeMaskControl::Keys).
  std::vector<CClipKey>& ClipKeys() { return CClipBase<CClipKey>::Keys; }
  const std::vector<CClipKey>& ClipKeys() const { return CClipBase<CClipKey>::Keys; }
};

class CNodeMaskLayerControl : public CNodeMaskControl, public CLayer<CNodeMaskControl> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeMaskLayerControl)

  class CWeightKey : public TOpenedKeyRecord<CWeightKey, CTransitionKey, rtti::CNodeMaskLayerControlCWeightKey> {
   public:
    CWeightKey() = default;
    CWeightKey(QVTime time, float weight, std::int32_t type = TT_LINEAR) : Weight(weight) {
      Time = time;
      TransitionType = type;
    }
    static const TFieldTable<CWeightKey>& Fields();

    float Weight = 1.0f;
  };
  using WeightRow = std::vector<CWeightKey>;

  CNodeMaskLayerControl() : CLayer<CNodeMaskControl>(this) {}
  // The mask part and the weight rows; no layers, hint 0.
  CNodeMaskLayerControl(const CNodeMaskLayerControl& other)
      : CNodeMaskControl(other), CLayer<CNodeMaskControl>(this), WeightRows(other.WeightRows) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The weight of layer i at t: 0 without a row or keys.
  float LayerWeight(std::size_t i, QVTime time);

  Result EvaluateData(QVTime time) override;
  // Writes the united mask into the selector node's run-time lists.
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return LayersLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override {
    return LayersFollow(object, CNodeMaskControl::SetControlledObject(object));
  }
  bool HasCustomData() const override { return !Layers.empty() || CNodeMaskControl::HasCustomData(); }

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs,
              Memory)

  std::vector<WeightRow> WeightRows;  // one per layer
  std::uint32_t SharedLastIndex = 0;  // search hint of every row, not stored

 protected:
  void OnLayerInserted() override { WeightRows.resize(Layers.size()); }
  void OnLayerRemoved(std::size_t index) override {
    if (index < WeightRows.size()) WeightRows.erase(WeightRows.begin() + static_cast<std::ptrdiff_t>(index));
  }
};

}  // namespace QV
