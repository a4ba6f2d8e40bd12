/*
 * Forwards the control protocol to a set of child channels held in Layers, and gives derived
 * classes helpers to move and load them. Slots may be empty, so the loops test each one.
 */
#include "qv/control/RTSChannelControl.h"

#include <algorithm>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- control protocol

Result CRTSChannelControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  // Channels are asked in this control's scaled time, not in the caller's.
  const QVTime local = ScaledTime(time);
  for (auto& channel : Layers)
    if (channel) QV_TRY(channel->ComputeInputRtsDepth(local, depth, probe));
  return QV_OK;
}

// The results of the channels are dropped; QV_NOTHING means only that there are no slots.
Result CRTSChannelControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Layers.empty()) return QV_NOTHING;
  for (auto& channel : Layers)
    if (channel) channel->GatherInputs(sets, onlyMarked);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_RELINK(CRTSChannelControl, CRTSControl, Layers)

Result CRTSChannelControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, true);
}

void CRTSChannelControl::EnumReferences(IReferenceVisitor& visitor) { VisitLayers(visitor); }

// ---------------------------------------------------------------- helpers of the derived classes

void CRTSChannelControl::MoveChannelsTo(CRTSChannelControl& target, std::vector<CPointer<CBase>>& displaced) const {
  if (&target == this) return;
  // The method is const, yet moving takes the children out of this object, so the const is cast
  // away.
  auto* self = const_cast<CRTSChannelControl*>(this);
  child_controls::MoveAll(*self, self->Layers, target, target.Layers, displaced);
}

Result CRTSChannelControl::LoadChannels32(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint32_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  Layers.clear();
  // The slots stay empty at first. The ids are queued in slot order, for ResolveReferences to fill
  // them later.
  Layers.resize(ids.size());
  for (std::uint32_t id : ids) link.AppendReference(id);
  return QV_OK;
}

}  // namespace QV
