/*
 * Evaluates sprite controls that hold a single list of step keys, and a layered control that also
 * gathers the pairs of its child controls. Evaluation first runs the common control step, then
 * clamps LastIndex to the key count and searches from there, so LastIndex carries over from one
 * call to the next. The map key control keeps the pair it found in Current, from where a parent
 * takes it after updating the child. Class creators for these controls, and for the channel
 * controls and data maps, are registered together at the end.
 */
#include "qv/datacontrols/SpriteKeyControls.h"

#include <mutex>

#include "qv/datacontrols/SpriteChannelControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/SelNode.h"

namespace QV {

// Replaces the whole layer list of the node, also with an empty one. An object that is not a
// CSelNode is left alone.
void WriteRelativeLayers(CTelra* object, const std::vector<std::uint32_t>& layers) {
  if (auto* node = ObjectCast<CSelNode>(object)) node->RelativeLayer = layers;
}

// ---------------------------------------------------------------- patch key

Result CPatchObjKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CNodePatchControlCPatchObjKey, version));
  // The pairs are read into a local list first, so a failed read leaves Pairs as it was, although
  // the time part has already been loaded.
  std::vector<CPatchPair> pairs;
  QV_TRY(ReadCountedArray(stream, pairs));
  Pairs = std::move(pairs);
  return QV_OK;
}

// Time part, key version and pairs must be written in the order in which Load reads them.
Result CPatchObjKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CNodePatchControlCPatchObjKey));
  return WriteCountedArray(stream, Pairs);
}

void CPatchObjKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  for (CPatchPair& p : Pairs) {
    visitor.MemberUInt(u"Part", &p.Part, false);
    visitor.MemberUInt(u"Mask", &p.Mask, false);
  }
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- patch control

Result CNodePatchControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodePatchControl>(out); }

// Only moves LastIndex to the current key. A control without keys still returns QV_OK, unlike
// CNodeMapKeyControl, which reports QV_NOTHING.
Result CNodePatchControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  // The key list may have become shorter since the last search; the clamp allows the size itself,
  // one past the last key.
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  if (SearchFromLast(LocalTime(time)) == SKS_NO_KEYS) LastIndex = 0;
  return QV_OK;
}

// Offers the key at this time as a candidate for the best patch. It returns 0 and leaves the three
// output values untouched when there is no key yet or the present best stays, and returns 2 after
// taking over.
int CNodePatchControl::QueryPriority(QVTime time, QVTime& bestTime, QVTime& keyTime, float& bestPriority) {
  // LastIndex is both the start and the result of the search, so a query moves it even when it
  // returns 0.
  const std::int32_t code = FindStepKeyIndexAtTime(LocalTime(time), Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) return 0;
  const QVTime k = Keys[LastIndex].Time;
  // A later key beats an earlier one. At equal times only a strictly higher Priority takes over,
  // so on a full tie the earlier candidate stays.
  if (bestTime > k || (bestTime == k && !(Priority > bestPriority))) return 0;
  // A Frequency of 0 counts as 1, which avoids a division by zero. A key at 4800 with Frequency 2
  // is reported as 2400.
  const float f = Frequency != 0.0f ? Frequency : 1.0f;
  bestTime = keyTime = RoundTicks(static_cast<float>(k) / f);
  bestPriority = Priority;
  return 2;
}

// ---------------------------------------------------------------- patch clip control

Result CNodePatchClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodePatchClipControl>(out);
}

Result CNodePatchClipControl::EvaluateData(QVTime time) {
  // The base result is dropped on purpose of the interface here: callers get QV_OK whatever the
  // clip evaluation returned.
  CDataClipControl::EvaluateData(time);
  return QV_OK;
}

Result CNodePatchClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  return FailureOrOk(CDataClipControl::CopyTo(target, replaced));
}

Result CNodePatchClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return FailureOrOk(CDataClipControl::ResolveReferences(stream, link));
}

Result CNodePatchClipControl::CollectForSave(CIoStream& stream, void* context) {
  // QV_NOTHING is passed on to the caller as it is; the other wrappers of this class send every
  // result through FailureOrOk.
  const Result r = CDataClipControl::CollectForSave(stream, context);
  return r == QV_NOTHING ? r : FailureOrOk(r);
}

Result CNodePatchClipControl::Save(CIoStream& stream, CProgress* progress) const {
  return FailureOrOk(CDataClipControl::Save(stream, progress));
}

// ---------------------------------------------------------------- sprite-map key control

Result CNodeMapKeyControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeMapKeyControl>(out); }

// Current changes only when a key was found. With QV_NOTHING it still holds the pair of an earlier
// evaluation, so callers have to look at the result first.
Result CNodeMapKeyControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  const QVTime local = LocalTime(time);
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  if (SearchFromLast(local) == SKS_NO_KEYS) return QV_NOTHING;
  Current = Keys[LastIndex].Pair();
  return QV_OK;
}

// ---------------------------------------------------------------- layered sprite-map control

Result CNodeMapBaseControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeMapBaseControl>(out); }

// Needs both a key of its own and at least one layer slot to return QV_OK. Without layers Current
// has already been updated when QV_NOTHING is returned.
Result CNodeMapBaseControl::EvaluateData(QVTime time) {
  const Result own = CNodeMapKeyControl::EvaluateData(time);
  if (FailedOrNothing(own)) return own;
  return Layers.empty() ? QV_NOTHING : QV_OK;
}

// Fills values with the current pair of each layer, in layer order. Empty slots are skipped, so
// positions in values need not match those in Layers, and the control's own pair is not added.
Result CNodeMapBaseControl::UpdateLayers(QVTime time, PairList& values) {
  // The qualified name calls this class's version directly, even when a derived class overrides
  // EvaluateData.
  const Result own = CNodeMapBaseControl::EvaluateData(time);
  if (FailedOrNothing(own)) return own;
  values.clear();
  for (auto& layer : Layers) {
    if (!layer) continue;
    const Result r = layer->UpdateData(time);
    // One layer without a result ends the whole update; values then holds the pairs of the layers
    // before it, so it is complete only with QV_OK.
    if (FailedOrNothing(r)) return r;
    values.push_back(layer->GetCurrentPair());
  }
  return QV_OK;
}

QV_CHILD_CONTROL_WALKS(CNodeMapBaseControl, CNodeMapKeyControl, Layers)
QV_CHILD_SLOTS_POSTLOAD(CNodeMapBaseControl, CNodeMapKeyControl, Layers)

// Layers are cloned through the map once, however many owners hold them.
Result CNodeMapBaseControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CNodeMapKeyControl::CloneWithMap(clone, map, context);
  if (FailedOrNothing(r)) return r;
  auto* target = ObjectCast<CNodeMapBaseControl>(clone.Get());
  // The layers can only be cloned into a target of this class, so the type is checked before
  // CloneLayersInto.
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneLayersInto(*target, map, context);
}

// The layers move to the target, whose former layers go to the caller.
Result CNodeMapBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CNodeMapKeyControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CNodeMapBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  MoveLayersTo(*t, replaced);
  return QV_OK;
}

QV_LOAD_PARTS(CNodeMapBaseControl, CNodeMapKeyControl)

Result CNodeMapBaseControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  return LoadLayers(stream, link);
}

Result CNodeMapBaseControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CNodeMapKeyControl::ResolveReferences(stream, link));
  return ResolveLayers(stream, link);
}

// The layers follow the data of the base class, and SaveLayers has to stay in step with
// LoadLayers, which LoadOwnPart uses to read them.
Result CNodeMapBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMapKeyControl::Save(stream, progress));
  return SaveLayers(stream);
}

void CNodeMapBaseControl::EnumReferences(IReferenceVisitor& visitor) {
  VisitLayers(visitor);
  CNodeMapKeyControl::EnumReferences(visitor);
}

std::uint64_t CNodeMapBaseControl::GetMemorySize() const {
  return CNodeMapKeyControl::GetMemorySize() + 24 + 8 * static_cast<std::uint64_t>(Layers.size());
}

// Counts slots rather than objects, so a list that holds only empty slots is custom data too.
bool CNodeMapBaseControl::HasCustomData() const { return !Layers.empty() || CNodeMapKeyControl::HasCustomData(); }

// ---------------------------------------------------------------- layer map control

Result CNodeLayerMapControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeLayerMapControl>(out);
}

// Passes the list on through the same helper as the layer channel control, so only a CSelNode
// receives it.
void CNodeLayerMapControl::Found() { WriteRelativeLayers(GetControlledObject(), CurrentLayers); }

// ---------------------------------------------------------------- patch object map control

Result CNodePatchObjMapControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodePatchObjMapControl>(out);
}

// ---------------------------------------------------------------- registration

void RegisterSpriteControlClasses() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the classes once, and a call that arrives during
  // registration waits until it is done.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CNodePatchControl", &CNodePatchControl::CreateInstance},
        {"CNodePatchClipControl", &CNodePatchClipControl::CreateInstance},
        {"CNodeMapKeyControl", &CNodeMapKeyControl::CreateInstance},
        {"CNodeMapBaseControl", &CNodeMapBaseControl::CreateInstance},
        {"CNodeLayerMapControl", &CNodeLayerMapControl::CreateInstance},
        {"CNodePatchObjMapControl", &CNodePatchObjMapControl::CreateInstance},
        {"CNodeChannelKeyBaseControl", &CNodeChannelKeyBaseControl::CreateInstance},
        {"CLayerDataMap", &CLayerDataMap::CreateInstance},
        {"CNodeLayerChannelKeyControl", &CNodeLayerChannelKeyControl::CreateInstance},
        {"CNodeLayerChannelClipControl", &CNodeLayerChannelClipControl::CreateInstance},
        {"CPatchDataMap", &CPatchDataMap::CreateInstance},
        {"CNodePatchChannelKeyControl", &CNodePatchChannelKeyControl::CreateInstance},
        {"CNodePatchChannelClipControl", &CNodePatchChannelClipControl::CreateInstance},
    });
  });
}

}  // namespace QV
