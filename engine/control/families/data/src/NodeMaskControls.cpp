/*
 * Turns a time into a list of mask entries, each paired with a priority. The plain control takes
 * the list from the step key in force; the clip control runs one source control, picked by its
 * clip keys, at a remapped time; the layer control joins the lists of its weighted layers. Both
 * composites run the plain evaluation first and go on only if it neither fails nor returns
 * QV_NOTHING. Results wait in CurrentMask and CurrentMaskPriorities until a parent control or
 * ApplyData picks them up, so evaluation has to come before applying.
 */
#include "qv/datacontrols/NodeMaskControls.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <utility>

#include "qv/control/StepKeys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- mask key

using CMaskObjKey = CNodeMaskControl::CMaskObjKey;

Result CMaskObjKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CNodeMaskControlCMaskObjKey, version));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // Version 1.0 stored pairs whose first half is not used.
  const std::uint32_t width = version == 100 ? 2 : 1;
  // The count comes from the stream, so it is checked against the bytes one entry takes (4, or 8
  // for pairs) before anything is sized by it.
  QV_TRY(CheckStreamCount(stream, n, 4 * width));
  std::vector<std::uint32_t> values;
  // The product is formed in 64 bits because a large n times 2 would wrap in 32 bits.
  QV_TRY(ReadArray(stream, values, std::uint64_t(n) * width));
  Mask.clear();
  Mask.reserve(n);
  // The index picks the last value of each group. With width 2 the values {1, 7, 1, 9} give the
  // entries 7 and 9 (indexes 1 and 3); with width 1 the index is simply i.
  for (std::uint32_t i = 0; i < n; ++i) Mask.push_back(values[i * width + width - 1]);
  return QV_OK;
}

Result CMaskObjKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CNodeMaskControlCMaskObjKey));
  return WriteCountedArray(stream, Mask);
}

void CMaskObjKey::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  for (std::uint32_t& entry : Mask) visitor.MemberUInt(u"Mask", &entry, false);
}

// ---------------------------------------------------------------- mask control

Result CNodeMaskControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeMaskControl>(out); }

Result CNodeMaskControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // The hint may stem from a longer key list, so it is cut down to the present key count before
  // the search uses it.
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  const std::int32_t code = FindStepKeyIndexAtTime(time, Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) {
    CurrentMask.clear();
    return QV_OK;
  }
  // With a key in force but no controlled object, the previous mask and priorities stay as they
  // are.
  if (GetControlledObject() == nullptr) return QV_OK;
  const CMaskObjKey& k = Keys[LastIndex];
  CurrentMask = k.Mask;
  // The clamp bound below, 2147483520, is the largest float under 2^31, so the cast cannot leave
  // the 32-bit range. A Priority of 2.7 becomes 2, and -2.7 becomes -2.
  CurrentMaskPriorities.clear();
  // Truncated toward zero (saturated; a NaN priority counts as 0).
  const std::int32_t priority =
      std::isnan(Priority) ? 0 : static_cast<std::int32_t>(std::clamp(Priority, -2147483520.0f, 2147483520.0f));
  // Every entry of the key gets the same priority: with priority 2 the mask {4, 9} yields the
  // pairs (2, 4) and (2, 9).
  for (std::uint32_t entry : k.Mask) CurrentMaskPriorities.push_back({priority, entry});
  return QV_OK;
}

// Competes with the start time of the key in force. Without such a key it returns 0 and leaves the
// caller's best values alone. The search also moves LastIndex, which the next evaluation starts
// from.
int CNodeMaskControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  const std::int32_t code = FindStepKeyIndexAtTime(time, Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) return 0;
  return ClaimPriority(Keys[LastIndex].Time, Priority, bestStart, end, bestPriority);
}

Result CNodeMaskControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The lambda adds only the keys to what the base class copies; the search hint and the evaluated
  // masks are not part of it.
  return CopyOntoSameClass<CNodeMaskControl, CDataControl>(*this, target, displaced,
                                                            [&](CNodeMaskControl& t) { t.Keys = Keys; });
}

QV_LOAD_PARTS(CNodeMaskControl, CDataControl)

Result CNodeMaskControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  // A hint found in the former keys means nothing for the ones about to be read.
  LastIndex = 0;
  return ReadKeysUnlessNone(stream, Keys, 24);
}

Result CNodeMaskControl::Save(CIoStream& stream, CProgress* progress) const {
  // The base part has to come first in the stream, since loading goes through the parts in class
  // order and reads these keys after it.
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CNodeMaskControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodeMaskControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  DescribeListItems(visitor, Keys);
  visitor.BeginList(u"CNodeMaskControl Member", static_cast<std::int32_t>(Keys.size()));
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CNodeMaskControl::GetMemorySize() const {
  // Counts 80 bytes for the object and 40 per key, so three keys add 200 to the base size. The
  // length of each key's mask list does not enter the sum.
  return CDataControl::GetMemorySize() + 80 + 40 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- clip control

Result CNodeMaskClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeMaskClipControl>(out);
}

Result CNodeMaskClipControl::InsertClip(CNodeMaskControl* control, bool isStatic) {
  if (control == nullptr) return QV_E_INVALID_ARG;
  return AddClip(control, isStatic);
}

Result CNodeMaskClipControl::EvaluateData(QVTime time) {
  // The inherited evaluation runs first and can end the call. What it leaves in the current mask
  // stays in place when no clip plays below.
  const Result own = CNodeMaskControl::EvaluateData(time);
  if (Failed(own) || own == QV_NOTHING) return own;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  // The clip keys are searched in local time, derived from the time of the last key; the loop
  // count that comes with it is not used here.
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  const auto& keys = ClipKeys();
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(keys.size()));
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  const std::int32_t code = FindClipKeyAtTime(local, LastIndex, current, next, remaining);
  if (code == CS_NO_KEYS || code == CS_BEFORE_FIRST) return QV_NOTHING;
  LastIndex = current;
  const CClipKey& k = keys[current];
  // A key without a source (or with one of another kind) plays nothing.
  auto* source = ObjectCast<CNodeMaskControl>(SourceOf(k));
  if (source == nullptr) return QV_NOTHING;
  // The source runs on time measured from the start of its key: at local time 500 a key at 200
  // gives 300, which ToSourceTime then maps with the settings of that key. The difference is taken
  // in 64 bits so that distant times cannot wrap.
  const Result r = source->UpdateData(ToSourceTime(TickSum(std::int64_t(local) - k.Time), k));
  if (Failed(r)) return r;
  // The result is taken over only after the source has updated without failure; before that, the
  // source could still hold the masks of another time.
  TakeResultOf(*source);
  return QV_OK;
}

QV_CHILD_CONTROL_WALKS(CNodeMaskClipControl, CNodeMaskControl, Layers)

Result CNodeMaskClipControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CNodeMaskControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CNodeMaskClipControl>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The base clone does not bring the sources along, so each one is cloned through the shared map
  // and inserted with its static flag. A clone that is not a mask control stops the copy with
  // QV_E_BAD_DATA.
  return CloneSourcesThrough(map, context, [&](CControl* c, bool isStatic) {
    auto* mask = ObjectCast<CNodeMaskControl>(c);
    return mask != nullptr ? target->InsertClip(mask, isStatic) : QV_E_BAD_DATA;
  });
}

Result CNodeMaskClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The class check comes before any copying, so a target of the wrong kind is refused unchanged.
  auto* t = ObjectCast<CNodeMaskClipControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CNodeMaskControl::CopyTo(target, displaced));
  const_cast<CNodeMaskClipControl*>(this)->CopyClipData(*t, displaced);
  t->LastIndex = LastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CNodeMaskClipControl, CNodeMaskControl)

Result CNodeMaskClipControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (!legacy || v > 100) return LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst);
  // Up to 1.0 no static flags: one false flag per source.
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(ReadClipKeys(stream, CClipKey().GetDiskSize()));
  // The flags run parallel to Layers, one per source, so they can be sized only once the source
  // list has been read.
  ControlStatic.assign(Layers.size(), false);
  return QV_OK;
}

Result CNodeMaskClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CNodeMaskControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  return QV_OK;
}

Result CNodeMaskClipControl::PostLoad(CIoStream& stream) {
  // Cycles among the sources are cut before the base class does its own work after loading. A
  // failure found here is held back until that work is done and is then returned.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CNodeMaskControl::PostLoad(stream));
  if (Failed(cycles)) return cycles;
  // Keys of older clips measured their length from the source plus an
  // offset.
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  // Decides by two versions whether the key lengths need converting. Below 100 they are converted
  // whatever the key version; at 100 and 101 only if the stored clip key version is under 103;
  // from 102 on they are left alone.
  if (v < 102 && !ClipKeys().empty() && (v < 100 || StoredClassVersion(stream, rtti::CClipKey) < 103))
    ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CNodeMaskClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMaskControl::Save(stream, progress));
  return SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

void CNodeMaskClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodeMaskClipControl Member");
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  DescribeUpdateType(visitor, UpdateType, true);
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  CNodeMaskControl::DescribeMembers(visitor);
}

void CNodeMaskClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CNodeMaskControl::EnumReferences(visitor);
}

std::uint64_t CNodeMaskClipControl::GetMemorySize() const {
  // Besides the fixed 152 bytes this counts 80 per clip key, 8 per source pointer and one per
  // static flag. The sources themselves are not included.
  return CNodeMaskControl::GetMemorySize() + 152 + 80 * static_cast<std::uint64_t>(ClipKeys().size()) +
         8 * static_cast<std::uint64_t>(Layers.size()) + ControlStatic.size();
}

// ---------------------------------------------------------------- layer control

using CWeightKey = CNodeMaskLayerControl::CWeightKey;

const TFieldTable<CWeightKey>& CWeightKey::Fields() {
  static const TFieldTable<CWeightKey> table(nullptr, {Field<&CWeightKey::Weight>(u"Weight")});
  return table;
}

Result CNodeMaskLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeMaskLayerControl>(out);
}

// Interpolates the weight of layer i between the two keys around the time. A layer with no row, or
// with an empty one, weighs 0 and so does not take part. All rows share one search hint, so
// SharedLastIndex holds whatever the last searched row left there.
float CNodeMaskLayerControl::LayerWeight(std::size_t i, QVTime time) {
  if (i >= WeightRows.size() || WeightRows[i].empty()) return 0.0f;
  const WeightRow& row = WeightRows[i];
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(time, row, SharedLastIndex, f, lo, hi);
  // The transition of the later key shapes the step between the two. Weights 0.2 and 0.8 with an
  // eased factor of 0.5 give 0.5; when both indexes name the same key the difference is 0 and its
  // weight comes out unchanged.
  return row[lo].Weight + (row[hi].Weight - row[lo].Weight) * row[hi].EvaluateTransition(f);
}

namespace {

// Appends each value of `from` that `seen` does not hold yet, in order.
template <class T, class Key, class KeyOf>
void AppendMissing(std::vector<T>& into, std::set<Key>& seen, const std::vector<T>& from, KeyOf keyOf) {
  // The set reports whether a key was new, so `into` keeps the order of first appearance while the
  // set only serves the lookup. The caller passes the same set for each layer, which carries the
  // check across layers.
  for (const T& v : from)
    if (seen.insert(keyOf(v)).second) into.push_back(v);
}

}  // namespace

Result CNodeMaskLayerControl::EvaluateData(QVTime time) {
  const Result own = CNodeMaskControl::EvaluateData(time);
  if (Failed(own) || own == QV_NOTHING) return own;
  // Without layers the mask from this control's own keys stands as the result; with layers it is
  // discarded and rebuilt from them.
  if (Layers.empty()) return QV_OK;
  CurrentMask.clear();
  CurrentMaskPriorities.clear();
  // Every weight first, then only the layers that take part run.
  std::vector<float> weights(Layers.size());
  for (std::size_t i = 0; i < Layers.size(); ++i) weights[i] = LayerWeight(i, time);
  // The union keeps the first occurrence of each entry and of each pair.
  std::set<std::uint32_t> entries;
  // Duplicates are judged separately for the two lists. Masks {3, 5} at priority 1 and {5, 8} at
  // priority 2 join to {3, 5, 8}, but all four pairs remain, because (1, 5) and (2, 5) differ.
  std::set<std::pair<std::int32_t, std::uint32_t>> pairs;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CNodeMaskControl* layer = Layers[i].Get();
    // The negated comparison also drops a NaN weight, which a plain "less than" test would let
    // through. The absolute value lets negative weights count. The weight only decides whether a
    // layer takes part; it does not scale the masks.
    if (layer == nullptr || !(std::fabs(weights[i]) >= 1e-5f)) continue;
    QV_TRY(layer->UpdateData(time));
    if (layer->CurrentMask.empty()) continue;
    AppendMissing(CurrentMask, entries, layer->CurrentMask, [](std::uint32_t e) { return e; });
    AppendMissing(CurrentMaskPriorities, pairs, layer->CurrentMaskPriorities,
                  [](const MaskPriority& p) { return std::make_pair(p.Priority, p.Mask); });
  }
  return QV_OK;
}

Result CNodeMaskLayerControl::ApplyData() {
  // The node receives both lists together, as the last evaluation left them; without a controlled
  // selection node nothing is written.
  if (CSelNode* node = ControlledSelNode(*this)) {
    node->RtMasks = CurrentMask;
    node->RtMaskPriorities = CurrentMaskPriorities;
  }
  return QV_NOTHING;
}

QV_CHILD_CONTROL_WALKS(CNodeMaskLayerControl, CNodeMaskControl, Layers)

// Every layer relinks; their answers are not used.
Result CNodeMaskLayerControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (auto& layer : Layers)
    if (layer) layer->RelinkByName(root);
  return CNodeMaskControl::RelinkByName(root);
}

Result CNodeMaskLayerControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CNodeMaskControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CNodeMaskLayerControl>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneLayersInto(*target, map, context);
}

Result CNodeMaskLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CNodeMaskLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CNodeMaskControl::CopyTo(target, displaced));
  // Copying onto itself stops here, because moving the layers from an object into itself would
  // disturb the very list being copied.
  if (t == this) return QV_OK;
  MoveLayersTo(*t, displaced);
  t->WeightRows = WeightRows;
  t->SharedLastIndex = SharedLastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CNodeMaskLayerControl, CNodeMaskControl)

Result CNodeMaskLayerControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  QV_TRY(LoadLayers(stream, link));
  std::uint32_t rows = 0;
  QV_TRY(ReadU32(stream, rows));
  if (rows == 0) return QV_OK;
  // Each row begins with at least a 4-byte count, so the row count is checked against that minimum
  // before the vector is resized to it.
  QV_TRY(CheckStreamCount(stream, rows, 4));
  WeightRows.resize(rows);
  for (WeightRow& row : WeightRows) QV_TRY(ReadKeysUnlessNone(stream, row, 40));
  return QV_OK;
}

Result CNodeMaskLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base class resolves its references first, followed by the layers, in the same order in
  // which the parts were read.
  QV_TRY(CNodeMaskControl::ResolveReferences(stream, link));
  return ResolveLayers(stream, link);
}

Result CNodeMaskLayerControl::PostLoad(CIoStream& stream) {
  return PostLoadDroppingLayerCycles([&] { return CNodeMaskControl::PostLoad(stream); });
}

Result CNodeMaskLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNodeMaskControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  // The row count is written even when it is 0, because loading expects it after the layers. It is
  // independent of the number of layers; LayerWeight deals with rows that are missing.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightRows.size())));
  for (const WeightRow& row : WeightRows) QV_TRY(WriteKeys(stream, row));
  return QV_OK;
}

void CNodeMaskLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSLayerControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"SharedLastIndex", &SharedLastIndex, true);
  for (std::size_t i = 0; i < WeightRows.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    DescribeListItems(visitor, WeightRows[i]);
    visitor.LeaveGroup();
  }
  visitor.BeginList(u"CRTSLayerControl Member", static_cast<std::int32_t>(WeightRows.size()));
  visitor.LeaveGroup();
  CNodeMaskControl::DescribeMembers(visitor);
}

void CNodeMaskLayerControl::EnumReferences(IReferenceVisitor& visitor) {
  VisitLayers(visitor);
  CNodeMaskControl::EnumReferences(visitor);
}

std::uint64_t CNodeMaskLayerControl::GetMemorySize() const {
  std::uint64_t keys = 0;
  for (const WeightRow& row : WeightRows) keys += row.size();
  // The keys of all rows are summed: two layers with rows of three and five keys add 64 + 16 + 256
  // = 336 bytes to the base size.
  return CNodeMaskControl::GetMemorySize() + 64 + 8 * static_cast<std::uint64_t>(Layers.size()) + 32 * keys;
}

}  // namespace QV
