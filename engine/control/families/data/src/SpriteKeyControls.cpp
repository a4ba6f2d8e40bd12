#include "qv/datacontrols/SpriteKeyControls.h"

#include <mutex>

#include "qv/datacontrols/SpriteChannelControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/SelNode.h"

namespace QV {

void WriteRelativeLayers(CTelra* object, const std::vector<std::uint32_t>& layers) {
  if (auto* node = ObjectCast<CSelNode>(object)) node->RelativeLayer = layers;
}

// ---------------------------------------------------------------- patch key

Result CPatchObjKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CNodePatchControlCPatchObjKey, version));
  std::vector<CPatchPair> pairs;
  QV_TRY(ReadCountedArray(stream, pairs));
  Pairs = std::move(pairs);
  return QV_OK;
}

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

Result CNodePatchControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  if (SearchFromLast(LocalTime(time)) == SKS_NO_KEYS) LastIndex = 0;
  return QV_OK;
}

int CNodePatchControl::QueryPriority(QVTime time, QVTime& bestTime, QVTime& keyTime, float& bestPriority) {
  const std::int32_t code = FindStepKeyIndexAtTime(LocalTime(time), Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) return 0;
  const QVTime k = Keys[LastIndex].Time;
  if (bestTime > k || (bestTime == k && !(Priority > bestPriority))) return 0;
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
  CDataClipControl::EvaluateData(time);
  return QV_OK;
}

namespace {

// The answers that the patch clip control passes on: failures, else 0.
Result FailureOrOk(Result r) { return Failed(r) ? r : QV_OK; }

}  // namespace

Result CNodePatchClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  return FailureOrOk(CDataClipControl::CopyTo(target, replaced));
}

Result CNodePatchClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CNodePatchClipControl::LoadLegacy(stream, link, progress);
  return CDataClipControl::Load(stream, link, progress);
}

Result CNodePatchClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataClipControl::LoadLegacy(stream, link, progress));
  return ReadClassVersion(Rtti(), stream);
}

Result CNodePatchClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return FailureOrOk(CDataClipControl::ResolveReferences(stream, link));
}

Result CNodePatchClipControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataClipControl::CollectForSave(stream, context);
  return r == QV_NOTHING ? r : FailureOrOk(r);
}

Result CNodePatchClipControl::Save(CIoStream& stream, CProgress* progress) const {
  return FailureOrOk(CDataClipControl::Save(stream, progress));
}

void CNodePatchClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodePatchClipControl Member");
  CDataClipControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- sprite-map key control

Result CNodeMapKeyControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeMapKeyControl>(out); }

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

Result CNodeMapBaseControl::EvaluateData(QVTime time) {
  const Result own = CNodeMapKeyControl::EvaluateData(time);
  if (FailedOrNothing(own)) return own;
  return Layers.empty() ? QV_NOTHING : QV_OK;
}

Result CNodeMapBaseControl::UpdateLayers(QVTime time, PairList& values) {
  const Result own = CNodeMapBaseControl::EvaluateData(time);
  if (FailedOrNothing(own)) return own;
  values.clear();
  for (auto& layer : Layers) {
    if (!layer) continue;
    const Result r = layer->UpdateData(time);
    if (FailedOrNothing(r)) return r;
    values.push_back(layer->GetCurrentPair());
  }
  return QV_OK;
}

// The layers move to the target, whose former layers go to the caller.
Result CNodeMapBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CNodeMapKeyControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CNodeMapBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) HandOverLayersTo(*t, replaced);
  return QV_OK;
}

QV_LOAD_PARTS(CNodeMapBaseControl, CNodeMapKeyControl)

Result CNodeMapBaseControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  return LoadLayers(stream, link);
}

Result CNodeMapBaseControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, false);
}

Result CNodeMapBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMapKeyControl::Save(stream, progress));
  return SaveLayers(stream);
}

void CNodeMapBaseControl::EnumReferences(IReferenceVisitor& visitor) { VisitLayers(visitor); }

std::uint64_t CNodeMapBaseControl::GetMemorySize() const {
  return CNodeMapKeyControl::GetMemorySize() + 24 + 8 * static_cast<std::uint64_t>(Layers.size());
}

bool CNodeMapBaseControl::HasCustomData() const { return !Layers.empty() || CNodeMapKeyControl::HasCustomData(); }

// ---------------------------------------------------------------- layer map control

Result CNodeLayerMapControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeLayerMapControl>(out);
}

Result CNodeLayerMapControl::EvaluateData(QVTime time) {
  PairList key;
  const Result updated = UpdateLayers(time, key);
  if (FailedOrNothing(updated)) return updated;
  CurrentLayers.clear();
  const auto* found = LookupPairList(LayerMap, key);
  if (found == nullptr) return QV_NOTHING;
  CurrentLayers = *found;
  WriteRelativeLayers(GetControlledObject(), CurrentLayers);
  return QV_OK;
}

Result CNodeLayerMapControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  auto* t = ObjectCast<CNodeLayerMapControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CNodeMapBaseControl::CopyTo(target, replaced));
  if (t == this) return QV_OK;
  t->CurrentLayers = CurrentLayers;
  t->LayerMap = LayerMap;
  return QV_OK;
}

QV_LOAD_PARTS(CNodeLayerMapControl, CNodeMapBaseControl)

Result CNodeLayerMapControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadPairListMap(stream, LayerMap);
}

Result CNodeLayerMapControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMapBaseControl::Save(stream, progress));
  return WritePairListMap(stream, LayerMap);
}

std::uint64_t CNodeLayerMapControl::GetMemorySize() const {
  return CNodeMapBaseControl::GetMemorySize() + 72 + 4 * CurrentLayers.size() + PairListMapPayload(LayerMap);
}

// ---------------------------------------------------------------- patch object map control

Result CNodePatchObjMapControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodePatchObjMapControl>(out);
}

Result CNodePatchObjMapControl::EvaluateData(QVTime time) {
  PairList key;
  const Result updated = UpdateLayers(time, key);
  if (FailedOrNothing(updated)) return updated;
  CurrentPatchObjects.clear();
  const auto* found = LookupPairList(PatchTable, key);
  if (found == nullptr) return QV_NOTHING;
  CurrentPatchObjects = *found;
  return QV_OK;
}

Result CNodePatchObjMapControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CNodeMapBaseControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CNodePatchObjMapControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->CurrentPatchObjects = CurrentPatchObjects;
  t->PatchTable = PatchTable;
  return QV_OK;
}

QV_LOAD_PARTS(CNodePatchObjMapControl, CNodeMapBaseControl)

Result CNodePatchObjMapControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadPairListMap(stream, PatchTable);
}

Result CNodePatchObjMapControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMapBaseControl::Save(stream, progress));
  return WritePairListMap(stream, PatchTable);
}

std::uint64_t CNodePatchObjMapControl::GetMemorySize() const {
  return CNodeMapBaseControl::GetMemorySize() + 72 + 8 * CurrentPatchObjects.size() + PairListMapPayload(PatchTable);
}

// ---------------------------------------------------------------- registration

void RegisterSpriteControlClasses() {
  static std::once_flag once;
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
