// The FFD layer control (weighted blend into the lattice) and the FFD clip
// control (one source at a time).
#include <algorithm>
#include <mutex>
#include <new>

#include "qv/control/StepKeys.h"
#include "qv/datacontrols/FFDControls.h"
#include "qv/datacontrols/FFDShapeControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- weight key

Result CFFDDataLayerControl::CWeightKey::Load(CIoStream& stream) {
  // The transition part and the version come before the weight, in the order Save writes them.
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CFFDDataLayerControlCWeightKey, version));
  return ReadValue(stream, Weight);
}

Result CFFDDataLayerControl::CWeightKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CFFDDataLayerControlCWeightKey));
  return WriteValue(stream, Weight);
}

void CFFDDataLayerControl::CWeightKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberFloat(u"Weight", &Weight, false);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- layer control

Result CFFDDataLayerControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFFDDataLayerControl>(out); }

// Row i of WeightRows holds the weight keys of layer i. The resize gives a new layer at the end an
// empty row, which keeps it out of the blend until SetLayerWeightKey adds a key.
Result CFFDDataLayerControl::OnLayerInserted(CFFDDataControl*) {
  try {
    WeightRows.resize(Layers.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

void CFFDDataLayerControl::OnLayerRemoved(std::size_t index) {
  // Erasing the same index keeps rows and layers paired: after layer 1 of three is removed, the
  // old row 2 becomes row 1 along with its layer. The test is needed because a loaded control can
  // have fewer rows than layers.
  if (index < WeightRows.size()) WeightRows.erase(WeightRows.begin() + static_cast<std::ptrdiff_t>(index));
}

Result CFFDDataLayerControl::SetLayerWeightKey(std::size_t layer, const CWeightKey& key) {
  if (layer >= WeightRows.size()) return QV_E_RANGE;
  // The row has to stay sorted by time, because GetLayerWeight searches it that way.
  QV_TRY(SetSortedKey(WeightRows[layer], key));
  SetModified(true);
  return QV_OK;
}

// Interpolates the weight between the two keys around the time, with the upper key's transition as
// the factor. From 0.2 to 0.8 with e = 0.5 the weight is 0.5. A row without keys gives weight 0
// and QV_NOTHING, which is not a failure.
Result CFFDDataLayerControl::GetLayerWeight(std::size_t row, QVTime time, float& weight) {
  if (row >= WeightRows.size()) return QV_E_RANGE;
  const std::vector<CWeightKey>& keys = WeightRows[row];
  if (keys.empty()) {
    weight = 0.0f;
    return QV_NOTHING;
  }
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  // The same remembered index serves every row, so it is only a starting point for the search and
  // says nothing about a particular row.
  FindKeyIndexAtTime(time, keys, SharedLastIndex, f, lo, hi);
  const float e = keys[hi].EvaluateTransition(f);
  weight = keys[lo].Weight + (keys[hi].Weight - keys[lo].Weight) * e;
  return QV_OK;
}

// Evaluates the control's own keys first, then updates the layers and replaces the own points with
// their weighted sum. If the own keys give QV_NOTHING, the layers are not reached.
Result CFFDDataLayerControl::EvaluateData(QVTime time) {
  const Result own = CFFDDataControl::EvaluateData(time);
  if (Failed(own) || own == QV_NOTHING) return own;
  // Without layers the points from the control's own keys remain the result.
  if (Layers.empty()) return QV_OK;
  // Layers and weight keys share one time, scaled by Frequency: at time 1000 and Frequency 0.5
  // both are read at 500.
  const QVTime c = RoundTicks(static_cast<float>(time) * Frequency);
  // The blend covers the points that every contributing layer has (the
  // four corners of the usual 2 x 2 lattice).
  FFDPoints blend;
  bool contributed = false;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CFFDDataControl* layer = Layers[i].Get();
    if (layer == nullptr) continue;
    // A layer is updated even if it has no weight keys and adds nothing. A failure leaves before
    // the blend is stored, so EvaluatedPoints then hold the own keys' values.
    const Result r = layer->UpdateData(c);
    if (Failed(r)) return r;
    const FFDPoints& p = layer->GetEvaluatedPoints();
    if (i >= WeightRows.size() || WeightRows[i].empty() || p.empty()) continue;
    float w = 0.0f;
    QV_TRY(GetLayerWeight(i, c, w));
    if (!contributed) {
      // The first contributing layer sets the size, and the sum starts from zero, not from the
      // control's own points.
      blend.assign(p.size(), CVector3<float>(0.0f, 0.0f, 0.0f));
      contributed = true;
    }
    // The blend can only shrink: a layer with four points followed by one with three leaves three.
    // A longer layer is read only up to the blend's size, so p[j] stays in range below.
    if (p.size() < blend.size()) blend.resize(p.size());
    // Weights are not normalised. For x values 2 and 6, weights of 0.5 and 0.5 give 4, while 1 and
    // 1 give 8.
    for (std::size_t j = 0; j < blend.size(); ++j)
      blend[j] = CVector3<float>(blend[j].x + p[j].x * w, blend[j].y + p[j].y * w, blend[j].z + p[j].z * w);
  }
  // If no layer contributed, the own points stay; otherwise the blend replaces them entirely, even
  // when its weights add up to 0.
  if (contributed) EvaluatedPoints = std::move(blend);
  return QV_OK;
}

Result CFFDDataLayerControl::ApplyData() {
  // This is how the result reaches the lattice, whose GetLatticePositions then scales the points
  // to its box. A controlled object of another class is passed over silently.
  if (auto* lattice = ObjectCast<CFFDData>(GetControlledObject())) lattice->SetCurrentPoints(EvaluatedPoints);
  return QV_NOTHING;
}

Result CFFDDataLayerControl::RelinkByName(CBase* root) {
  // A null root is refused before any layer is touched. The layers' own results are ignored, and
  // the base part's result is returned.
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (auto& layer : Layers)
    if (layer) layer->RelinkByName(root);
  return CFFDDataControl::RelinkByName(root);
}

Result CFFDDataLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CFFDDataLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CFFDDataControl::CopyTo(target, displaced));
  // A copy onto itself must stop before the layers are handed over, since source and target would
  // be the same list.
  if (t == this) return QV_OK;
  HandOverLayersTo(*t, displaced);
  // The weight rows go along with the layers because the two are matched by index.
  t->WeightRows = WeightRows;
  t->SharedLastIndex = SharedLastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CFFDDataLayerControl, CFFDDataControl)

Result CFFDDataLayerControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  QV_TRY(LoadLayers(stream, link));
  std::uint32_t rows = 0;
  QV_TRY(ReadU32(stream, rows));
  // A stored count of zero leaves the rows already held in place.
  if (rows == 0) return QV_OK;
  // Each row is taken to need at least 4 bytes, so a count larger than the remaining data allows
  // is refused before memory is reserved.
  QV_TRY(CheckStreamCount(stream, rows, 4));
  try {
    WeightRows.resize(rows);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::vector<CWeightKey>& row : WeightRows) QV_TRY(ReadKeysUnlessNone(stream, row, CWeightKey().GetDiskSize()));
  return QV_OK;
}

Result CFFDDataLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, true);
}

Result CFFDDataLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFFDDataControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightRows.size())));
  // Empty rows are written as well; leaving one out would shift the weights of all later layers.
  for (const std::vector<CWeightKey>& row : WeightRows) QV_TRY(WriteKeys(stream, row));
  return QV_OK;
}

void CFFDDataLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFFDLayerControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"SharedLastIndex", &SharedLastIndex, true);
  for (std::size_t i = 0; i < WeightRows.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    for (std::size_t j = 0; j < WeightRows[i].size(); ++j) {
      visitor.BeginListItem(static_cast<std::int32_t>(j));
      WeightRows[i][j].DescribeMembers(visitor);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CFFDDataControl::DescribeMembers(visitor);
}

void CFFDDataLayerControl::EnumReferences(IReferenceVisitor& visitor) { VisitLayers(visitor); }

std::uint64_t CFFDDataLayerControl::GetMemorySize() const {
  std::uint64_t keys = 0;
  for (const auto& row : WeightRows) keys += row.size();
  // Two layers with five weight keys between them add 64 + 160 + 16 = 240.
  return CFFDDataControl::GetMemorySize() + 64 + 32 * keys + 8 * static_cast<std::uint64_t>(Layers.size());
}

// Layers alone are enough to count as custom data, even if the control has no keys of its own.
bool CFFDDataLayerControl::HasCustomData() const { return !Layers.empty() || CFFDDataControl::HasCustomData(); }

// ---------------------------------------------------------------- clip control

CFFDDataClipControl::CFFDDataClipControl(const CFFDDataClipControl& other)
    : CFFDDataControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
  // The clip base is constructed from this and not from other, so its keys are copied by hand. The
  // qualified name separates the clip keys from the point keys that CFFDDataControl also calls
  // Keys.
  CClipBase<CClipKey>::Keys = other.CClipBase<CClipKey>::Keys;
}

Result CFFDDataClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFFDDataClipControl>(out); }

Result CFFDDataClipControl::InsertClip(CControl* control, bool isStatic) {
  // Only controls that produce lattice points are accepted, because EvaluateData copies the points
  // of its source.
  if (ObjectCast<CFFDDataControl>(control) == nullptr) return QV_E_INVALID_ARG;
  return AddClip(control, isStatic);
}

// Finds the clip key for the local time, converts that time into the source's time, updates the
// source and takes over its points. The control's own keyed points are evaluated first and are
// overwritten when a clip plays.
Result CFFDDataClipControl::EvaluateData(QVTime time) {
  const Result own = CFFDDataControl::EvaluateData(time);
  if (Failed(own) || own == QV_NOTHING) return own;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  const std::vector<CClipKey>& keys = CClipBase<CClipKey>::Keys;
  // The remembered index can be larger than the current key list, for instance after the keys were
  // replaced, so it is limited before the search starts from it.
  ClipIndex = std::min<std::uint32_t>(ClipIndex, static_cast<std::uint32_t>(keys.size()));
  // ClipIndex is both the starting point and the result. Codes below SKS_AFTER_LAST leave here, so
  // the lookup in the next line relies on the search having found a key.
  if (FindStepKeyIndexAtTime(local, keys, ClipIndex, ClipIndex) < SKS_AFTER_LAST) return QV_NOTHING;
  const CClipKey& k = keys[ClipIndex];
  // The source runs on the time since the clip began: at 1500 with a key at 1000, ToSourceTime
  // gets 500. Subtracting in 64 bits keeps distant times from overflowing before TickSum brings
  // the value back to ticks.
  const QVTime sourceTime = ToSourceTime(TickSum(std::int64_t(local) - k.Time), k);
  // A key that names no source (or a source of another kind) plays nothing.
  auto* source = ObjectCast<CFFDDataControl>(SourceOf(k));
  if (source == nullptr) return QV_NOTHING;
  QV_TRY(source->UpdateData(sourceTime));
  // If the control is its own source, its points are already in place. Otherwise they are copied,
  // not moved, because the source keeps its result for other users.
  if (source != this) EvaluatedPoints = source->GetEvaluatedPoints();
  return QV_OK;
}

// The object walks reach the sources after the keyed part.
QV_CHILD_CONTROL_WALKS(CFFDDataClipControl, CFFDDataControl, Layers)
QV_CHILD_CONTROL_RELINK(CFFDDataClipControl, CFFDDataControl, Layers)

Result CFFDDataClipControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CFFDDataClipControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CFFDDataControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CFFDDataClipControl>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The cloned sources go in through InsertClip, so the class test applies to them and each keeps
  // its static flag.
  return CloneSourcesThrough(map, context, [&](CControl* c, bool isStatic) { return target->InsertClip(c, isStatic); });
}

Result CFFDDataClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The class test precedes the base copy, so a target of another class is refused before anything
  // in it changes.
  if (ObjectCast<CFFDDataClipControl>(target) == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CFFDDataControl::CopyTo(target, displaced));
  return CopyClipsTo<CFFDDataClipControl>(target, displaced, [&](auto& t) { t.ClipIndex = ClipIndex; });
}

Result CFFDDataClipControl::LoadSourcesAndKeys(CIoStream& stream, CMemberLink& link) {
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  return ReadClipKeys(stream, CClipKey().GetDiskSize());
}

Result CFFDDataClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 use the older layout. The qualified call selects this class's own
  // LoadLegacy even when the object is of a derived class.
  if (StreamVersion(stream) <= 301) return CFFDDataClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CFFDDataControl::Load(stream, link, progress));
  QV_TRY(LoadSourcesAndKeys(stream, link));
  return ReadStaticFlags(stream);
}

Result CFFDDataClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CFFDDataControl::LoadLegacy(stream, link, progress));
  // The class version has to be read at this point in the stream; the test after the sources and
  // keys depends on it.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  QV_TRY(LoadSourcesAndKeys(stream, link));
  if (StoredClassVersion(stream, Rtti()) > 100) return ReadStaticFlags(stream);
  // Class versions up to 100 store no static flags, so each source gets false and the flag list
  // stays as long as the source list.
  ControlStatic.assign(Layers.size(), false);
  return QV_OK;
}

Result CFFDDataClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CFFDDataControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  // For CControl versions below 204 this control is added as a parent of each source here. Empty
  // slots are skipped.
  if (StoredClassVersion(stream, rtti::CControl) < 204)
    for (auto& slot : Layers)
      if (slot) QV_TRY(slot->AddParentObject(this));
  return QV_OK;
}

Result CFFDDataClipControl::PostLoad(CIoStream& stream) {
  // Cycles among the sources are removed before the base part runs. A failure is held back until
  // the base has finished, so its own work after loading is still done.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CFFDDataControl::PostLoad(stream));
  if (Failed(cycles)) return cycles;
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  // Key lengths are worked out only for old records. Class version 101 with clip key version 102
  // qualifies, 101 with 103 does not, and 99 qualifies whatever the key version; from 102 on
  // nothing is done.
  if (v < 102 && !CClipBase<CClipKey>::Keys.empty() && (v < 100 || StoredClassVersion(stream, rtti::CClipKey) < 103))
    ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CFFDDataClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFFDDataControl::Save(stream, progress));
  return SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

void CFFDDataClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFFDDataClipControl Member");
  visitor.EnterGroup();
  DescribeUpdateAndClipPart(visitor, UpdateType);
  visitor.LeaveGroup();
  CFFDDataControl::DescribeMembers(visitor);
}

void CFFDDataClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CFFDDataControl::EnumReferences(visitor);
}

std::uint64_t CFFDDataClipControl::GetMemorySize() const {
  // Two clip keys, three sources and three static flags add 160 + 160 + 24 + 3 = 347.
  return CFFDDataControl::GetMemorySize() + 160 + 80 * CClipBase<CClipKey>::Keys.size() + 8 * Layers.size() +
         ControlStatic.size();
}

bool CFFDDataClipControl::HasCustomData() const { return !Layers.empty() || CFFDDataControl::HasCustomData(); }

// ---------------------------------------------------------------- registration

void RegisterFFDClasses() {
  // The flag makes repeated or simultaneous calls register the creators once, and a second caller
  // waits until the first has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CFFDData", &CFFDData::CreateInstance},
                                     {"CFFDDataControl", &CFFDDataControl::CreateInstance},
                                     {"CFFDDataLayerControl", &CFFDDataLayerControl::CreateInstance},
                                     {"CFFDDataClipControl", &CFFDDataClipControl::CreateInstance},
                                     {"CFFDControl", &CFFDControl::CreateInstance},
                                     {"CShapeFFDControl", &CShapeFFDControl::CreateInstance}});
  });
}

}  // namespace QV
