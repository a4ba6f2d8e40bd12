// Data controls that own a list of data controls (their layers) driving
// the same object and let one of them act at a time: the selector asks
// every layer for its priority and evaluates the winner; the switcher's
// channel keys name the layer to use from their time on.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/datacontrols/Layer.h"
#include "qv/object/Protocol.h"

namespace QV {

// The common part of the two: the layer list with its walks, binding,
// record and references.
class CDataLayerListControl : public CDataControl, public CLayer<CDataControl> {
 public:
  CDataLayerListControl() : CLayer<CDataControl>(this) {}
  // The data-control part, without layers.
  CDataLayerListControl(const CDataLayerListControl& other) : CDataControl(other), CLayer<CDataControl>(this) {}

  // The latest of the layers' last keys on this control's timeline.
  QVTime GetLastKeyTime() const override { return LayersLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override {
    return LayersFollow(object, CDataControl::SetControlledObject(object));
  }
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CloneMap, Resolve, PostLoad, CollectSave, EnumRefs)
  bool HasCustomData() const override { return !Layers.empty() || CDataControl::HasCustomData(); }

 protected:
  // A copy's hand-over to a holder of the same class (the caller's test).
  Result HandOverTo(CDataLayerListControl& target, std::vector<CPointer<CBase>>& displaced) const;
  // The layer at `i` when it is set and active, else null.
  CDataControl* ActiveLayer(std::size_t i) const;
};

class CDataSelectorControl : public CDataLayerListControl {
 public:
  QV_DECLARE_RTTI(rtti::CDataSelectorControl)
  CDataSelectorControl() = default;
  CDataSelectorControl(const CDataSelectorControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The layer that wins at a time (the first when none claims it), or -1
  // without layers.
  std::int64_t ChooseLayer(QVTime time);
  Result EvaluateData(QVTime time) override;

  QV_PROTOCOL(Relink, CopyClone, CopyTo, LoadParts, Save, Memory)
};

class CDataSwitcherControl : public CDataLayerListControl {
 public:
  QV_DECLARE_RTTI(rtti::CDataSwitcherControl)

  class CChannelKey : public TKeyRecord<CChannelKey, CTimeKey, rtti::CDataSwitcherControlCChannelKey> {
   public:
    CChannelKey() = default;
    CChannelKey(QVTime time, std::uint32_t channel) : Channel(channel) { Time = time; }
    static const TFieldTable<CChannelKey>& Fields();

    std::uint32_t Channel = 0;
  };

  CDataSwitcherControl() = default;
  // The data-control part and the channel keys; no layers, search hint 0.
  CDataSwitcherControl(const CDataSwitcherControl& other) : CDataLayerListControl(other), ChannelKeys(other.ChannelKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The channel in force at a local time (the first key's before it; 0
  // without keys).
  std::uint32_t ChannelAt(QVTime local) const;
  Result EvaluateData(QVTime time) override;

  QV_PROTOCOL(Relink, CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint32_t LastKeyIndex = 0;  // search hint, not stored
  std::vector<CChannelKey> ChannelKeys;  // sorted by Time
};

}  // namespace QV
