// The common part of the transform controls that play one of several
// transform controls (their channels) at a time: the channel list, the
// binding of the channels to the controlled object, and the object
// protocol walked over the channels. The selector and the switcher derive
// from it; each saves the channel list inside its own record.
#pragma once

#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

// The channels are the holder's layer list: InsertLayer appends a control
// that is not chained and, when bound, already bound to this control's
// object by another holder; it is bound here and gains this control as
// parent. RemoveLayer takes a channel out; it is unbound when no parent is
// left.
class CRTSChannelControl : public TLayerList<CRTSControl, CRTSControl> {
 public:
  CRTSChannelControl() = default;

  // ---- control protocol
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;

  // ---- object protocol
  QV_PROTOCOL(Relink, Resolve, EnumRefs)
  bool HasCustomData() const override { return !Layers.empty() || CRTSControl::HasCustomData(); }

 protected:
  explicit CRTSChannelControl(const CRTSControl& base) : TLayerList(base) {}

  // Time of the channels: the time scaled by Frequency and rounded.
  QVTime ScaledTime(QVTime time) const { return RoundTicks(static_cast<float>(time) * Frequency); }
  // A clone through a map (a Holder) with every channel cloned into it; a
  // channel it refuses answers 0x80000003.
  template <class Holder>
  Result CloneWithChannels(CPointer<CBase>& clone, CloneMap& map, void* context) const {
    return CloneWithLayers<Holder>(clone, map, context, [](Holder& target, CRTSControl* channel, std::size_t) {
      return Failed(target.InsertLayer(channel)) ? QV_E_INVALID_ARG : QV_OK;
    });
  }
  // Hands the channels over to target; target's former channels go to
  // the displaced list.
  void MoveChannelsTo(CRTSChannelControl& target, std::vector<CPointer<CBase>>& displaced) const;
  // The older form of the layer slots: a count, then 32-bit ids.
  Result LoadChannels32(CIoStream& stream, CMemberLink& link);
};

}  // namespace QV
