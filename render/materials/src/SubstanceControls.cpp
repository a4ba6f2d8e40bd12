/*
 * Computes animated values for the inputs of a Substance object, held as a map from input uid to
 * four floats. Keys interpolate between stored maps, the clip code blends two snapshots, and the
 * layer control adds up the results of its child controls. Both EvaluateData methods ask CControl
 * first and pass on a failure or QV_NOTHING unchanged. They read from the controlled object but
 * leave their result in Values, which is where a layer control picks up what its children
 * computed. Saving and loading write and read the base part before a class's own part, so a change
 * to one order must be made in the other too.
 */
#include "qv/materials/SubstanceControls.h"

#include <new>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The controlled object as a Substance object, or null.
ISubstanceTarget* SubstanceOf(const CControl& control) {
  // The cast gives null both when nothing is controlled and when the object is of another kind, so
  // callers need just one test.
  return dynamic_cast<ISubstanceTarget*>(control.GetControlledObject());
}

// A success answered as 0.
Result Normalised(Result r) { return Failed(r) ? r : QV_OK; }

}  // namespace

// ---------------------------------------------------------------- input key

Result CSubstanceControl::CInputKey::Load(CIoStream& stream) {
  // The transition part of the key comes first, then the version, the entry count and the entries,
  // in the order Save writes them.
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CSubstanceControlCInputKey, version));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // An entry takes 20 bytes: 4 for the uid and 4 for each of four floats. The count is checked
  // before the loop, so that a damaged count is refused before entries are built from it.
  QV_TRY(CheckStreamCount(stream, count, 20));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t uid = 0;
    SubstanceValue value{};
    QV_TRY(ReadU32(stream, uid));
    for (float& v : value) QV_TRY(ReadValue(stream, v));
    try {
      // Data is not cleared beforehand, so an entry that was in the key before loading also wins
      // over a stored one of the same uid.
      Data.emplace(uid, value);  // the first entry of a uid is kept
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

// Writes the layout that Load reads. The entry count is stored in 32 bits.
Result CSubstanceControl::CInputKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CSubstanceControlCInputKey));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Data.size())));
  for (const auto& [uid, value] : Data) {
    QV_TRY(WriteValue(stream, uid));
    for (float v : value) QV_TRY(WriteValue(stream, v));
  }
  return QV_OK;
}

// The time comes first, then the values, then the transition. Every entry is reported under the
// same name and without its uid.
void CSubstanceControl::CInputKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  for (auto& entry : Data) visitor.MemberQuaternion(u"kData", entry.second.data(), false);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- key control

Result CSubstanceControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSubstanceControl>(out); }

// Builds a key holding interpolated values for each input the object has now; entries of inputs it
// no longer has are left out. Without a Substance object the key comes back empty, and without
// keys it carries the object's current values.
CSubstanceControl::CInputKey CSubstanceControl::GetKeyAtTime(QVTime t) {
  CInputKey out;
  ISubstanceTarget* substance = SubstanceOf(*this);
  if (substance == nullptr) return out;
  if (Keys.empty()) {
    out.Data = substance->GetSubstanceValues();
    return out;
  }
  // The hint is local and starts at 0 on each call, so no search position is kept between calls.
  std::uint32_t hint = 0, lo = 0, hi = 0;
  float f = 0.0f;
  FindKeyIndexAtTime(t, Keys, hint, f, lo, hi);
  // The easing belongs to the later key: its transition reshapes the linear fraction f into e
  // before the values are mixed.
  const float e = Keys[hi].EvaluateTransition(f);
  for (const auto& entry : substance->GetSubstanceValues()) {
    const std::uint32_t uid = entry.first;
    // A uid that a key lacks reads as four zeros, and the lookup also adds that zero entry to the
    // stored key. This is why the method cannot be const.
    const SubstanceValue a = Keys[lo].Data[uid];
    const SubstanceValue b = Keys[hi].Data[uid];
    SubstanceValue& v = out.Data[uid];
    // With a = 0.2, b = 0.6 and e = 0.5 a component becomes 0.2 + 0.4 * 0.5 = 0.4.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = a[i] + (b[i] - a[i]) * e;
  }
  return out;
}

// Makes a first key from the object's present input values. With keys already there it succeeds
// without changing anything or marking the control modified.
Result CSubstanceControl::AddInitialKey() {
  ISubstanceTarget* substance = SubstanceOf(*this);
  if (substance == nullptr) return QV_E_INVALID_ARG;
  if (!Keys.empty()) return QV_OK;
  try {
    CInputKey key;
    for (const auto& entry : substance->GetSubstanceValues())
      key.Data.emplace(entry.first, substance->GetSubstanceInputValue(entry.first));
    // The key is complete before it is added, so running out of memory while filling it leaves
    // Keys empty.
    Keys.push_back(std::move(key));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

// Clearing an empty list does not mark the control modified.
void CSubstanceControl::ClearKeys() {
  if (Keys.empty()) return;
  Keys.clear();
  SetModified(true);
}

// Stores the interpolated map in Values. Without a Substance object it fails and leaves Values as
// they were.
Result CSubstanceControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (SubstanceOf(*this) == nullptr) return QV_E_INVALID_ARG;
  if (Keys.empty()) {
    // Old results are dropped here, so that a layer control does not go on adding values from keys
    // that are gone.
    Values.clear();
    return QV_NOTHING;
  }
  Values = GetKeyAtTime(time).Data;
  return QV_OK;
}

// Answers whether the other control has the same animation: equal key count, equal transition
// parts in the same order, and for each entry here an equal one there. Components are compared
// exactly, without a tolerance, and a NaN equals nothing.
bool CSubstanceControl::CanControl(CTelra* object) const {
  const auto* other = ObjectCast<CSubstanceControl>(object);
  if (other == nullptr || other->Keys.size() != Keys.size()) return false;
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    const CInputKey& mine = Keys[i];
    const CInputKey& theirs = other->Keys[i];
    if (!(static_cast<const CTransitionKey&>(mine) == theirs)) return false;
    for (const auto& [uid, value] : mine.Data) {
      const auto it = theirs.Data.find(uid);
      if (it == theirs.Data.end()) return false;
      for (std::size_t c = 0; c < value.size(); ++c)
        if (!(value[c] == it->second[c])) return false;
    }
  }
  return true;
}

Result CSubstanceControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The target is checked first, so that a refused copy leaves it as it was.
Result CSubstanceControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CSubstanceControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CSubstanceBaseControl::CopyTo(target, displaced));
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

// Data of class version 101 holds the Substance base part; older data only
// the data-control part (the slave mode keeps its value). A key count of 0
// keeps the keys.
Result CSubstanceControl::LoadAt(CIoStream& stream, CMemberLink& link, CProgress* progress, bool legacy) {
  Result r = QV_OK;
  if (StoredClassVersion(stream, Rtti()) == 101)
    r = legacy ? CSubstanceBaseControl::LoadLegacy(stream, link, progress)
               : CSubstanceBaseControl::Load(stream, link, progress);
  else
    r = legacy ? CDataControl::LoadLegacy(stream, link, progress) : CDataControl::Load(stream, link, progress);
  QV_TRY(r);
  return ReadKeysUnlessNone(stream, Keys, CInputKey().GetDiskSize());
}

Result CSubstanceControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Older streams take the legacy path. The qualified name keeps the call in this class even when
  // a derived class has its own LoadLegacy.
  if (StreamVersion(stream) <= 301) return CSubstanceControl::LoadLegacy(stream, link, progress);
  return LoadAt(stream, link, progress, false);
}

Result CSubstanceControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadAt(stream, link, progress, true);
}

Result CSubstanceControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // A success other than QV_OK, such as QV_NOTHING, is turned into QV_OK here, so callers see
  // either a failure or plain success.
  return Normalised(CSubstanceBaseControl::ResolveReferences(stream, link));
}

Result CSubstanceControl::CollectForSave(CIoStream& stream, void* context) {
  return Normalised(CSubstanceBaseControl::CollectForSave(stream, context));
}

// The keys follow the base part, which is where LoadAt looks for them.
Result CSubstanceControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSubstanceBaseControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

// The keys are not shown.
void CSubstanceControl::DescribeMembers(IMemberVisitor& visitor) { CSubstanceBaseControl::DescribeMembers(visitor); }

std::uint64_t CSubstanceControl::GetMemorySize() const {
  // An estimate with a fixed 40 bytes for each key, whatever its number of entries: three keys add
  // 56 + 120 = 176 bytes to the base size.
  return CSubstanceBaseControl::GetMemorySize() + 56 + 40 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- clip control

Result CSubstanceClipControl::NoClipKeys() {
  // With no clip to play, Values take the object's own current values. An object that is not a
  // Substance leaves Values unchanged, and the answer is still QV_NOTHING.
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_BAD_DATA;
  if (const auto* substance = dynamic_cast<const ISubstanceTarget*>(object)) Values = substance->GetSubstanceValues();
  return QV_NOTHING;
}

void CSubstanceClipControl::BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w,
                                         const CClipKey& next) {
  // The fraction fed to the curve grows as d shrinks: d = 30 and w = 40 give 0.25, and d = 0 gives
  // 1. The width w must not be 0, as it is the divisor.
  const float k = EvaluateTransitionCurve(1.0f - d / w, next.TransitionType, next.TransitionStrength);
  static const SubstanceValue kNone{};
  // Just the uids already in Values are blended. One that is missing from a snapshot counts as
  // four zeros on that side, so it fades in from zero or out to zero.
  for (auto& [uid, value] : Values) {
    const auto a = from.find(uid);
    const auto b = to.find(uid);
    const SubstanceValue& va = a != from.end() ? a->second : kNone;
    const SubstanceValue& vb = b != to.end() ? b->second : kNone;
    for (std::size_t i = 0; i < 4; ++i) value[i] = va[i] + (vb[i] - va[i]) * k;
  }
}

void CSubstanceClipControl::DescribeTitle(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSubstanceClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- layer control

Result CSubstanceLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CSubstanceLayerControl>(out);
}

Result CSubstanceLayerControl::OnLayerInserted(CSubstanceBaseControl*) {
  try {
    // The new layer's weight is appended at 1.0, which matches its layer as long as layers are
    // added at the end too.
    ChannelWeights.push_back(1.0f);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

void CSubstanceLayerControl::OnLayerRemoved(std::size_t index) {
  // Erasing moves the later weights down with their layers. The test allows for a weight list
  // shorter than the layer list.
  if (index < ChannelWeights.size()) ChannelWeights.erase(ChannelWeights.begin() + static_cast<std::ptrdiff_t>(index));
}

Result CSubstanceLayerControl::RemoveAllLayers(bool validRelateToBody) {
  // The weights go after the layers have been removed, so a failure there leaves them in place.
  QV_TRY(TLayerListControl::RemoveAllLayers(validRelateToBody));
  ChannelWeights.clear();
  return QV_OK;
}

// Layer 0 supplies the starting values and later layers add to them. With no layers at all the
// object's current values are passed through.
Result CSubstanceLayerControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  ISubstanceTarget* substance = SubstanceOf(*this);
  if (substance == nullptr) return QV_E_INVALID_ARG;
  if (Layers.empty()) {
    Values = substance->GetSubstanceValues();
    return QV_OK;
  }
  // The sum is built apart from Values, so a layer that fails midway leaves the previous result
  // untouched.
  SubstanceValueMap sum;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CSubstanceBaseControl* layer = Layers[i].Get();
    if (layer == nullptr) continue;  // a slot whose control was not found
    QV_TRY(layer->UpdateData(time));
    // Slot 0 alone decides which uids the result has. If that slot is empty, sum stays empty and
    // the later layers find nothing to add to.
    if (i == 0) {
      sum = layer->Values;
      continue;
    }
    if (layer->Values.empty()) continue;
    for (auto& [uid, value] : sum) {
      // Inputs of any other type keep the value from layer 0. For the added type, 0.5 in layer 0
      // and 0.25 in layer 1 give 0.75.
      if (substance->GetSubstanceInputType(uid) != kSubstanceAddedInputType) continue;
      const auto it = layer->Values.find(uid);
      if (it == layer->Values.end()) continue;
      for (std::size_t c = 0; c < value.size(); ++c) value[c] += it->second[c];
    }
  }
  Values = std::move(sum);
  return QV_OK;
}

// Layers are compared pairwise by position through their own CanControl, while the weights are
// compared by count.
bool CSubstanceLayerControl::CanControl(CTelra* object) const {
  const auto* other = ObjectCast<CSubstanceLayerControl>(object);
  if (other == nullptr || other->ChannelWeights.size() != ChannelWeights.size() ||
      other->Layers.size() != Layers.size())
    return false;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    const CSubstanceBaseControl* mine = Layers[i].Get();
    CSubstanceBaseControl* theirs = other->Layers[i].Get();
    if (mine == nullptr || theirs == nullptr) {
      // Here at least one side is null, so the pointers are equal just when both slots are empty,
      // and such a pair counts as a match.
      if (mine != theirs) return false;
      continue;
    }
    if (!mine->CanControl(theirs)) return false;
  }
  return true;
}

QV_CHILD_CONTROL_RELINK(CSubstanceLayerControl, CSubstanceBaseControl, Layers)

// The target is checked first, so that a refused copy leaves it as it was.
// The layers pass to the target (which hands its own to `displaced`); a
// copy onto itself keeps them.
Result CSubstanceLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CSubstanceLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CSubstanceBaseControl::CopyTo(target, displaced));
  if (t == this) return QV_OK;
  HandOverLayersTo(*t, displaced);
  t->ChannelWeights = ChannelWeights;
  return QV_OK;
}

// The layer ids, then the weights (a count of 0 keeps them).
Result CSubstanceLayerControl::LoadOwnPart(CIoStream& stream, CMemberLink& link) {
  QV_TRY(LoadLayers(stream, link));
  return ReadCountedArrayOrKeep(stream, ChannelWeights);
}

Result CSubstanceLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CSubstanceLayerControl::LoadLegacy(stream, link, progress);
  // The current and the legacy path differ in how the base part is read; layers and weights follow
  // in the same form in both.
  QV_TRY(CSubstanceBaseControl::Load(stream, link, progress));
  return LoadOwnPart(stream, link);
}

Result CSubstanceLayerControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSubstanceBaseControl::LoadLegacy(stream, link, progress));
  return LoadOwnPart(stream, link);
}

Result CSubstanceLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, true);
}

Result CSubstanceLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  // Base part, layers, then weights: LoadOwnPart relies on this order.
  QV_TRY(CSubstanceBaseControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  return WriteCountedArray(stream, ChannelWeights);
}

void CSubstanceLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSubstanceLayerControl Member");
  visitor.EnterGroup();
  ReportIndexedFloats(visitor, u"ChannelWeights", ChannelWeights);
  visitor.LeaveGroup();
  CSubstanceBaseControl::DescribeMembers(visitor);
}

void CSubstanceLayerControl::EnumReferences(IReferenceVisitor& visitor) { VisitLayers(visitor); }

// Counts 4 bytes for a weight and 8 for a layer slot, but not the layers' own memory. Two layers
// with two weights add 8 + 16 + 56 = 80 bytes.
std::uint64_t CSubstanceLayerControl::GetMemorySize() const {
  return CSubstanceBaseControl::GetMemorySize() + 4 * static_cast<std::uint64_t>(ChannelWeights.size()) +
         8 * static_cast<std::uint64_t>(Layers.size()) + 56;
}

bool CSubstanceLayerControl::HasCustomData() const {
  // An empty slot still counts as a layer here, since the list's length is what is tested.
  return !Layers.empty() || CSubstanceBaseControl::HasCustomData();
}

}  // namespace QV
