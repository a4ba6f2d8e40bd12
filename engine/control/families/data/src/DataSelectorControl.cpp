/*
 * Plays one data control out of a list of layers, chosen either by priority or by a keyed channel.
 * CDataLayerListControl carries the shared list through cloning, reference resolving and copying,
 * and the two concrete controls add their way of choosing. On evaluation both run the CControl
 * step first, turn the incoming time into local time, and pass that to the layer they picked. The
 * selector asks the layers themselves which one claims the time, while the switcher reads a start
 * index from its channel keys. In the stream the layers follow the base part, and the switcher's
 * keys follow the layers.
 */
#include "qv/datacontrols/DataSelectorControl.h"

#include <cmath>
#include <new>

#include "qv/control/StepKeys.h"
#include "qv/datacontrols/ControlRecords.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- layer list

QV_CHILD_CONTROL_WALKS(CDataLayerListControl, CDataControl, Layers)

Result CDataLayerListControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(out, map, context);
  // QV_NOTHING ends the clone just as a failure does, so the layers are cloned only after the base
  // step reported a real result.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = dynamic_cast<CDataLayerListControl*>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneLayersInto(*target, map, context);
}

Result CDataLayerListControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base part takes its references before the layers take theirs, the same order in which the
  // two parts are loaded.
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  return ResolveLayers(stream, link);
}

Result CDataLayerListControl::PostLoad(CIoStream& stream) {
  return PostLoadDroppingLayerCycles([&] { return CDataControl::PostLoad(stream); });
}

void CDataLayerListControl::EnumReferences(IReferenceVisitor& visitor) {
  CDataControl::EnumReferences(visitor);
  VisitLayers(visitor);
}

// Both concrete CopyTo methods come through here, and they test the target's class first because
// this method takes the target as already typed. A failure in the base copy leaves the target's
// layers as they were.
Result CDataLayerListControl::HandOverTo(CDataLayerListControl& target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(&target, displaced));
  MoveLayersTo(target, displaced);
  return QV_OK;
}

// An inactive layer and an empty slot both give null, so a caller needs a single test.
CDataControl* CDataLayerListControl::ActiveLayer(std::size_t i) const {
  CDataControl* layer = GetLayer(i);
  return layer != nullptr && layer->Active ? layer : nullptr;
}

// ---------------------------------------------------------------- selector

Result CDataSelectorControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDataSelectorControl>(out); }

// Goes through the layers once, handing each the best claim so far; a layer that answers with a
// nonzero value replaces the earlier choice. If layers 1 and 3 of four accept, the result is 3. If
// none accepts, the result stays 0, so -1 is returned only for an empty list.
std::int64_t CDataSelectorControl::ChooseLayer(QVTime time) {
  if (Layers.empty()) return -1;
  QVTime bestStart = 0, bestEnd = 0;
  float bestPriority = 0.0f;
  std::int64_t chosen = 0;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CDataControl* layer = Layers[i].Get();
    // An empty slot (a reference that did not resolve) claims nothing.
    if (layer == nullptr || layer->QueryPriority(time, bestStart, bestEnd, bestPriority) == 0) continue;
    // The priority is refreshed before it is read below, so the next layers are measured against
    // its value at this time.
    layer->UpdatePriority(time, kGlobalFrameRate);
    chosen = static_cast<std::int64_t>(i);
    bestPriority = layer->Priority;
  }
  return chosen;
}

Result CDataSelectorControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // The choice uses the incoming time; only the chosen layer's update gets the local time computed
  // below.
  const std::int64_t chosen = ChooseLayer(time);
  if (chosen < 0) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  CDataControl* layer = GetLayer(static_cast<std::size_t>(chosen));
  // Index 0 is also the answer when no layer claimed the time, so the slot can be empty.
  if (layer == nullptr) return QV_NOTHING;
  const Result r = layer->UpdateData(local);
  // QV_NOTHING from the layer is reported as QV_OK; only failures pass through unchanged.
  return Failed(r) ? r : QV_OK;
}

QV_CHILD_CONTROL_RELINK(CDataSelectorControl, CDataControl, Layers)

Result CDataSelectorControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CDataSelectorControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  return HandOverTo(*t, displaced);
}

QV_LOAD_PARTS(CDataSelectorControl, CDataControl)

Result CDataSelectorControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  return LoadLayers(stream, link);
}

Result CDataSelectorControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return SaveLayers(stream);
}

std::uint64_t CDataSelectorControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 32 + 8 * static_cast<std::uint64_t>(Layers.size());
}

// ---------------------------------------------------------------- switcher

using CChannelKey = CDataSwitcherControl::CChannelKey;

const TFieldTable<CChannelKey>& CChannelKey::Fields() {
  static const TFieldTable<CChannelKey> table(nullptr, {Field<&CChannelKey::Channel>(u"Channel")});
  return table;
}

Result CDataSwitcherControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDataSwitcherControl>(out); }

// Gives the index of the layer at which the search for an active one starts. Without keys that is
// 0, the first layer.
std::uint32_t CDataSwitcherControl::ChannelAt(QVTime local) const {
  if (ChannelKeys.empty()) return 0;
  std::uint32_t index = 0;
  // Before the first key its channel applies too (index 0).
  FindStepKeyIndexAtTime(local, ChannelKeys, LastKeyIndex, index);
  return ChannelKeys[index].Channel;
}

// If the channel is 2 and layer 2 is inactive, layer 3 is tried next, but layers 0 and 1 are not.
// A channel of 7 with four layers skips the loop and gives QV_NOTHING.
Result CDataSwitcherControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // An empty list counts as success here, unlike in the selector, which answers with
  // QV_E_INVALID_ARG.
  if (Layers.empty()) return QV_OK;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  // From the channel on, the first active layer plays.
  for (std::size_t i = ChannelAt(local); i < Layers.size(); ++i)
    if (CDataControl* layer = ActiveLayer(i)) return layer->UpdateData(local);
  return QV_NOTHING;
}

// Every layer relinks; their answers are not used.
Result CDataSwitcherControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (auto& layer : Layers)
    if (layer) layer->RelinkByName(root);
  return CDataControl::RelinkByName(root);
}

Result CDataSwitcherControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CDataSwitcherControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(HandOverTo(*t, displaced));
  // The keys are copied only once the layers have been handed over, and a copy onto itself leaves
  // them alone.
  if (t != this) t->ChannelKeys = ChannelKeys;
  return QV_OK;
}

QV_LOAD_PARTS(CDataSwitcherControl, CDataControl)

Result CDataSwitcherControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  QV_TRY(LoadLayers(stream, link));
  // The remembered index belonged to the keys held before loading, so it starts again at 0 for the
  // new ones.
  LastKeyIndex = 0;
  if (!legacy || v > 100) return ReadKeyArray(stream, ChannelKeys);
  // Version 1.0: the key times (milliseconds) and the channels as two
  // lists, which must pair up.
  return ReadLegacyKeyLists<std::uint32_t>(stream, ChannelKeys,
                                           [](QVTime t, std::uint32_t channel) { return CChannelKey(t, channel); });
}

Result CDataSwitcherControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  return WriteKeys(stream, ChannelKeys);
}

void CDataSwitcherControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDataSwitcherControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, ChannelKeys);
  visitor.MemberUInt(u"Last Key Index", &LastKeyIndex, true);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CDataSwitcherControl::GetMemorySize() const {
  // Three layers and five keys add 64 + 24 + 120 = 208 to the base size.
  return CDataControl::GetMemorySize() + 64 + 8 * static_cast<std::uint64_t>(Layers.size()) +
         24 * static_cast<std::uint64_t>(ChannelKeys.size());
}

}  // namespace QV
