#include "qv/control/RTSChannelControl.h"

#include <algorithm>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CRTSChannelControl::~CRTSChannelControl() { RemoveAllLayers(false); }

// ---------------------------------------------------------------- channels

Result CRTSChannelControl::CheckInsertable(CRTSControl* c) const { return child_controls::CheckInsertable(*this, c); }

Result CRTSChannelControl::InsertLayer(CRTSControl* c) {
  QV_TRY(CheckInsertable(c));
  QV_TRY(child_controls::Append(*this, Channels, c));
  SetModified(true);
  return QV_OK;
}

Result CRTSChannelControl::RemoveLayer(CRTSControl* c) {
  std::size_t at = 0;
  return child_controls::Remove(*this, Channels, c, at);
}

Result CRTSChannelControl::SetLayerAt(std::size_t index, CRTSControl* c) {
  if (index >= Channels.size()) return QV_E_INVALID_ARG;
  QV_TRY(CheckInsertable(c));
  return child_controls::ReplaceAt(*this, Channels, index, c);
}

Result CRTSChannelControl::RemoveAllLayers(bool validRelateToBody) {
  return child_controls::ReleaseAll(*this, Channels, validRelateToBody);
}

// ---------------------------------------------------------------- control protocol

Result CRTSChannelControl::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  if (Failed(own) || own == QV_NOTHING) return own;
  return child_controls::BindAll(Channels, object, own);
}

QVTime CRTSChannelControl::GetLastKeyTime() const {
  return child_controls::LastKeyTime(Channels);
}

Result CRTSChannelControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  const QVTime local = ScaledTime(time);
  for (auto& channel : Channels)
    if (channel) QV_TRY(channel->ComputeInputRtsDepth(local, depth, probe));
  return QV_OK;
}

Result CRTSChannelControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Channels.empty()) return QV_NOTHING;
  for (auto& channel : Channels)
    if (channel) channel->GatherInputs(sets, onlyMarked);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CRTSChannelControl, CRTSControl, Channels)
QV_CHILD_CONTROL_RELINK(CRTSChannelControl, CRTSControl, Channels)

Result CRTSChannelControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  for (auto& slot : Channels) ResolveNextReference(stream, link, slot);
  // Files before the parent lists knew the holders only from their side.
  if (StoredClassVersion(stream, rtti::CControl) < 204)
    for (auto& slot : Channels)
      if (slot) QV_TRY(slot->AddParentObject(this));
  return QV_OK;
}


QV_CHILD_SLOTS_POSTLOAD(CRTSChannelControl, CRTSControl, Channels)
void CRTSChannelControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& channel : Channels) visitor.Visit(channel.Get(), true);
  CRTSControl::EnumReferences(visitor);
}

// ---------------------------------------------------------------- helpers of the derived classes

Result CRTSChannelControl::CloneChannelsInto(CRTSChannelControl& target, CloneMap& map, void* context) const {
  for (const auto& channel : Channels) {
    if (!channel) continue;
    CPointer<CBase> copy;
    QV_TRY(channel->CloneWithMap(copy, map, context));
    auto* c = ObjectCast<CRTSControl>(copy.Get());
    if (c == nullptr) return QV_E_BAD_DATA;
    if (Failed(target.InsertLayer(c))) return QV_E_INVALID_ARG;
  }
  return QV_OK;
}

void CRTSChannelControl::MoveChannelsTo(CRTSChannelControl& target, std::vector<CPointer<CBase>>& displaced) const {
  if (&target == this) return;
  auto* self = const_cast<CRTSChannelControl*>(this);
  child_controls::MoveAll(*self, self->Channels, target, target.Channels, displaced);
}

Result CRTSChannelControl::SaveChannels(CIoStream& stream) const {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Channels.size())));
  for (const auto& channel : Channels) QV_TRY(WriteObjectReference(stream, channel.Get()));
  return QV_OK;
}

Result CRTSChannelControl::LoadChannels(CIoStream& stream, CMemberLink& link) {
  return StreamReadObjectReferenceList(stream, link, Channels);
}

Result CRTSChannelControl::LoadChannels32(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint32_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  Channels.clear();
  Channels.resize(ids.size());
  for (std::uint32_t id : ids) link.AppendReference(id);
  return QV_OK;
}

}  // namespace QV
