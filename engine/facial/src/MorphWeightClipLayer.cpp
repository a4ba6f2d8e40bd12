/*
 * Produces facial morph weights in three ways: by playing child controls as clips on a timeline,
 * by summing child controls as weighted layers, and by looking named weights up in a shared
 * object. In each case evaluation runs the common data-control step first, brings the sources up
 * to date, and then writes the result into the inherited Weights buffer, which the base class
 * later applies. The clip and layer controls keep per-source lists that must stay in step with
 * Layers. Load methods queue object ids that are resolved afterwards in the same order, so the
 * read, resolve and save sequences have to change together.
 */
#include "qv/facial/MorphWeightClipLayer.h"

#include <algorithm>
#include <new>
#include <string>

#include "LayerParts.h"
#include "qv/character/CustomDataIo.h"
#include "qv/control/ChildControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

WString Decimal(std::size_t v) {
  const std::string s = std::to_string(v);
  return WString(s.begin(), s.end());
}

// Writes a 32-bit count and then one reference per slot. Empty slots go through as well, so a
// layer's position still matches its entries in the lists that are indexed by layer.
Result WriteIds(CIoStream& stream, const auto& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  for (const auto& c : list) QV_TRY(WriteObjectReference(stream, c.Get()));
  return QV_OK;
}

// A vector<bool> has no plain byte storage to read into, so the bytes land in a temporary first. A
// nonzero byte becomes true.
Result ReadFlags(CIoStream& stream, std::vector<bool>& flags) {
  std::vector<std::uint8_t> bytes;
  QV_TRY(ReadCountedArray(stream, bytes));
  flags.assign(bytes.begin(), bytes.end());
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- clip control

CMorphWeightClipControl::CMorphWeightClipControl(const CMorphWeightClipControl& other)
    : CMorphWeightBaseControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
  // The clip base is constructed anew for this object rather than copied, so the keys are the only
  // part of it taken over here.
  Keys = other.Keys;
}

CMorphWeightClipControl::~CMorphWeightClipControl() { RemoveAllLayers(false); }

Result CMorphWeightClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CMorphWeightClipControl>(out);
}

// Gives null both when the key has no source and when the source is not a morph weight control.
// Callers must test for it.
CMorphWeightBaseControl* CMorphWeightClipControl::WeightSourceOf(const CClipKey& k) const {
  return ObjectCast<CMorphWeightBaseControl>(SourceOf(k));
}

// Copies the source's weights as they stand, so the caller has to update the source first. The
// channel count follows the source; with a null source the present count stays and the values
// become zero.
Result CMorphWeightClipControl::TakeWeightsOf(const CMorphWeightBaseControl* source) {
  if (source == nullptr) {
    // A key whose source is gone plays nothing.
    ZeroWeights();
    return QV_OK;
  }
  const CBuffer<float>& w = source->GetWeights();
  if (w.size() != Weights.size()) QV_TRY(SetChannelCount(w.size()));
  std::copy_n(w.GetData(), w.size(), Weights.GetData());
  return QV_OK;
}

// Picks the clip that is playing and copies its weights, or blends it into the following clip when
// time falls within that clip's transition window. The sources are updated from here at their own
// local time, and a failing source ends the evaluation with its error.
Result CMorphWeightClipControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::uint32_t c = 0, n = 0;
  QVTime gap = 0;
  const std::int32_t found = FindClipKeyAtTime(time, 0, c, n, gap);
  if (found == CS_NO_KEYS) {
    // Without keys the control still offers at least one channel, set to zero, and reports
    // QV_NOTHING.
    if (Weights.IsEmpty()) QV_TRY(SetChannelCount(1));
    ZeroWeights();
    return QV_NOTHING;
  }
  // Ahead of the first key the first clip's opening frame is held: its source is updated at local
  // time 0 and copied without any blend.
  if (found == CS_BEFORE_FIRST) {
    CMorphWeightBaseControl* first = WeightSourceOf(Keys[0]);
    if (first != nullptr) {
      const Result r = first->UpdateData(ToSourceTime(0, Keys[0]));
      if (Failed(r)) return r;
    }
    return TakeWeightsOf(first);
  }
  const CClipKey& kc = Keys[c];
  const CClipKey& kn = Keys[n];
  CMorphWeightBaseControl* current = WeightSourceOf(kc);
  if (current != nullptr) {
    // The subtraction is done in 64 bits before TickSum turns it back into a time. With a key at
    // 1000 and time 1250, the source is asked for clip offset 250.
    const Result r = current->UpdateData(ToSourceTime(TickSum(std::int64_t(time) - kc.Time), kc));
    if (Failed(r)) return r;
  }
  // span is the length of the blend window that ends at the next key, and gap is the time left
  // until that key. A normal clip, or a next source with a length of its own, uses the key's
  // transition range, cut to the distance between the keys: keys at 1000 and 1300 with a range of
  // 500 give 300. In SINGLE_FRAME_TO_KEY mode, a next source without length is blended over the
  // whole stretch from the end of clip c to the key. Otherwise span stays 0.
  std::int64_t span = 0;
  if (UpdateType == NORMAL_CLIP || GetClipSourceLength(kn) > 0)
    span = std::min<std::int64_t>(std::int64_t(kn.Time) - kc.Time, kn.TransitionRange);
  else if (UpdateType == SINGLE_FRAME_TO_KEY)
    span = std::int64_t(kn.Time) - GetClipEndTime(c);
  // Outside the window, or with no later clip, the current clip plays alone. A span of 500 and a
  // gap of 800 ends here.
  if (c == n || gap > span) return TakeWeightsOf(current);

  // Inside the window before clip n: c's weights now (taken before n's
  // source runs, which may be the same control) against n's first frame.
  std::vector<float> a;
  if (current != nullptr) a.assign(current->GetWeights().begin(), current->GetWeights().end());
  CMorphWeightBaseControl* next = WeightSourceOf(kn);
  if (next != nullptr) {
    // The next clip stands at its first frame for the whole blend; its own time starts to run once
    // its key is reached.
    const Result r = next->UpdateData(ToSourceTime(0, kn));
    if (Failed(r)) return r;
  }
  std::vector<float> b;
  if (next != nullptr) b.assign(next->GetWeights().begin(), next->GetWeights().end());
  // Sources may differ in channel count, so the result takes the larger one. Both inputs are
  // already local copies when Weights is resized.
  const std::size_t count = std::max(a.size(), b.size());
  if (count != Weights.size()) QV_TRY(SetChannelCount(count));
  // s rises from 0 at the start of the window to 1 at the next key. With a span of 500 and a gap
  // of 125 it is 0.75, which the next key's curve then reshapes into e.
  const float s = 1.0f - static_cast<float>(gap) / static_cast<float>(span);
  const float e = EvaluateTransitionCurve(s, kn.TransitionType, kn.TransitionStrength);
  for (std::size_t i = 0; i < count; ++i) {
    // A channel present on one side only is blended against zero. With a = {0.2, 0.8}, b = {1.0}
    // and e = 0.5 the result is {0.6, 0.4}: the first channel is mixed, the second fades out.
    if (i < a.size() && i < b.size())
      Weights[i] = a[i] + (b[i] - a[i]) * e;
    else if (i < b.size())
      Weights[i] = b[i] * e;
    else
      Weights[i] = a[i] - a[i] * e;
  }
  return QV_OK;
}

Result CMorphWeightClipControl::SetControlledObject(CTelra* object) {
  // The base call is an argument, so it has finished before SourcesFollow runs and its result
  // decides with the object how the sources are handled.
  return SourcesFollow(object, CMorphWeightBaseControl::SetControlledObject(object));
}

QV_CHILD_CONTROL_WALKS(CMorphWeightClipControl, CMorphWeightBaseControl, Layers)

QV_CLIP_HOLDER_CLONES(CMorphWeightClipControl, CMorphWeightBaseControl)

Result CMorphWeightClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The sources move to the target; it keeps its own update type.
  CMorphWeightClipControl* t = nullptr;
  return layer_parts::CopyClipHolder<CMorphWeightClipControl, CMorphWeightBaseControl>(*this, target, displaced, t);
}

// Reads the part shared by both load paths, in the order references, keys, flags, update type.
// Older layouts lack the later fields, so each version test must match what the stream holds, or
// the reads that follow start at the wrong byte.
Result CMorphWeightClipControl::ReadClipBody(CIoStream& stream, CMemberLink& link, std::int32_t version,
                                             bool legacy) {
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(ReadClipKeys(stream, 78));
  if (!legacy || version > 100) {
    QV_TRY(ReadFlags(stream, ControlStatic));
  } else {
    // Legacy data up to version 100 holds no flags, so each source gets false. This needs Layers
    // to have its slots already, which is why the references are read first.
    ControlStatic.assign(Layers.size(), false);
  }
  // When the field is absent, UpdateType keeps the value it had before the load.
  if (!legacy && version > 102) QV_TRY(ReadI32(stream, UpdateType));
  // Flags follow their sources one to one.
  ControlStatic.resize(Layers.size(), false);
  return QV_OK;
}

Result CMorphWeightClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call picks this class's own legacy reader without virtual dispatch, so a derived
  // class's override is not entered from here.
  if (StreamVersion(stream) <= 301) return CMorphWeightClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(LoadBasePart(stream, link, progress));
  return ReadClipBody(stream, link, StoredClassVersion(stream, rtti::CMorphWeightClipControl), false);
}

Result CMorphWeightClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart(stream, link, progress));
  // In the legacy layout the class version stands in the stream between the base part and the
  // body. It has to be read before StoredClassVersion is asked for it on the next line.
  QV_TRY(ReadClassVersion(rtti::CMorphWeightClipControl, stream));
  return ReadClipBody(stream, link, StoredClassVersion(stream, rtti::CMorphWeightClipControl), true);
}

QV_CHILD_SLOTS_RESOLVE(CMorphWeightClipControl, CMorphWeightBaseControl, Layers, CMorphWeightBaseControl)

Result CMorphWeightClipControl::PostLoad(CIoStream& stream) {
  QV_TRY(child_controls::PostLoadDroppingCycles(*this, Layers, [&] { return CMorphWeightBaseControl::PostLoad(stream); }));
  const std::int32_t v = StoredClassVersion(stream, rtti::CMorphWeightClipControl);
  // Decides whether key lengths need the legacy step, which runs only after the base and the
  // layers have been through their own post-load. Class version 102 or later skips it, and so do
  // versions 100 and 101 if the keys were stored at version 103 or later. For example, version 101
  // with keys of version 102 is resolved, and version 99 is resolved whatever its key version.
  if (v >= 102 || Keys.empty()) return QV_OK;
  if (v >= 100 && StoredClassVersion(stream, rtti::CClipKey) >= 103) return QV_OK;
  ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CMorphWeightClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMorphWeightBaseControl::Save(stream, progress));
  // Keys come before flags here, and UpdateType goes last, to match the order in which
  // ReadClipBody takes them.
  QV_TRY(SaveClipPart(stream, EClipPartOrder::KeysFirst));
  return WriteValue(stream, UpdateType);
}

void CMorphWeightClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphWeightClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  DescribeUpdateAndClipPart(visitor, UpdateType);
  CMorphWeightBaseControl::DescribeMembers(visitor);
}

QV_CHILD_SLOTS_ENUM(CMorphWeightClipControl, CMorphWeightBaseControl, Layers)

std::uint64_t CMorphWeightClipControl::GetMemorySize() const {
  // An estimate built from element counts, not from the capacity the vectors have reserved.
  return CMorphWeightBaseControl::GetMemorySize() + 64 + Layers.size() * sizeof(void*) +
         Keys.size() * sizeof(CClipKey) + ControlStatic.size();
}

// ---------------------------------------------------------------- layer control

CMorphWeightLayerControl::~CMorphWeightLayerControl() { child_controls::ReleaseAll(*this, Layers, false); }

Result CMorphWeightLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CMorphWeightLayerControl>(out);
}

// The per-layer entries are appended only after the insertion has succeeded, so a refused layer
// leaves the three lists equally long. A new layer starts at channel 0 with factor 1.
Result CMorphWeightLayerControl::InsertLayer(CMorphWeightBaseControl* layer) {
  QV_TRY(layer_parts::Insert(*this, Layers, layer));
  BeginChannel.push_back(0);
  ChannelWeights.push_back(1.0f);
  SetModified(true);
  return QV_OK;
}

Result CMorphWeightLayerControl::RemoveLayer(CMorphWeightBaseControl* layer) {
  // Both per-layer lists are passed along because they are indexed by layer position and would
  // otherwise be shifted against Layers.
  return layer_parts::Remove(*this, Layers, layer, BeginChannel, ChannelWeights);
}

// Swaps the layer in place. The slot's begin channel and factor are left alone, so the new layer
// inherits those of the old one.
Result CMorphWeightLayerControl::SetLayerAt(std::size_t index, CMorphWeightBaseControl* layer) {
  if (index >= Layers.size()) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::CheckInsertable(*this, layer));
  return child_controls::ReplaceAt(*this, Layers, index, layer);
}

Result CMorphWeightLayerControl::RemoveAllLayers(bool validRelateToBody) {
  // If the release fails, the begin channels and factors are still there to match the layers.
  QV_TRY(child_controls::ReleaseAll(*this, Layers, validRelateToBody));
  BeginChannel.clear();
  ChannelWeights.clear();
  return QV_OK;
}

// Sums the layers in two passes. The first updates each layer and finds the channel count needed;
// the second adds the scaled weights. A layer covers the channels from its begin channel onward,
// and overlapping layers add up without being normalized or clamped.
Result CMorphWeightLayerControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // With no layers the weights are left as they were.
  if (Layers.empty()) return QV_OK;
  std::size_t n = 0;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    if (!Layers[i]) continue;
    const Result r = Layers[i]->UpdateData(time);
    // Only a failure stops the loop. A layer that answers QV_NOTHING still contributes the weights
    // it currently holds.
    if (Failed(r)) return r;
    // The furthest channel reached sets the size. Three channels from 0 and four channels from 2
    // give max(3, 6) = 6, with channel 2 fed by both layers.
    n = std::max<std::size_t>(n, std::size_t(BeginOf(i)) + Layers[i]->GetChannelCount());
  }
  // Called on each evaluation, even when the count is unchanged, because the loop below
  // accumulates with += and must not add to the previous frame's sums.
  QV_TRY(SetChannelCount(n));
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    if (!Layers[i]) continue;
    const CBuffer<float>& w = Layers[i]->GetWeights();
    const float factor = i < ChannelWeights.size() ? ChannelWeights[i] : 1.0f;
    const std::size_t begin = BeginOf(i);
    // The index stays in range because the first pass counted begin plus the layer's channels;
    // that needs GetChannelCount and the size of GetWeights to agree. Values 0.4 at factor 0.5 and
    // 0.3 at factor 1 sum to 0.5.
    for (std::size_t j = 0; j < w.size(); ++j) Weights[begin + j] += factor * w[j];
  }
  return QV_OK;
}

Result CMorphWeightLayerControl::SetControlledObject(CTelra* object) {
  const Result own = CMorphWeightBaseControl::SetControlledObject(object);
  // The layers are bound only if this control itself took the object; a failure or QV_NOTHING is
  // returned without touching them.
  if (Failed(own) || own == QV_NOTHING) return own;
  return child_controls::BindAll(Layers, object, own);
}

QV_CHILD_CONTROL_WALKS(CMorphWeightLayerControl, CMorphWeightBaseControl, Layers)

Result CMorphWeightLayerControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMorphWeightLayerControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CMorphWeightBaseControl::CloneWithMap(clone, map, context);
  // The base may answer QV_NOTHING, in which case the layers are not cloned by this call.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CMorphWeightLayerControl>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return layer_parts::CloneInto<CMorphWeightBaseControl>(Layers, *target, target->Layers, map, context);
}

// Hands the layers over to the target instead of duplicating them, while the begin channels and
// factors are copied by value.
Result CMorphWeightLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CMorphWeightLayerControl>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CMorphWeightBaseControl::CopyTo(target, displaced));
  // Copying onto itself has to end here, before the list would be handed over to itself.
  if (t == this) return QV_OK;
  // The const is cast away because HandOver works on the source's own layer list as well as on the
  // target's.
  auto* self = const_cast<CMorphWeightLayerControl*>(this);
  layer_parts::HandOver(*self, self->Layers, *t, t->Layers, displaced);
  t->BeginChannel = BeginChannel;
  t->ChannelWeights = ChannelWeights;
  return QV_OK;
}

// Version 102 brought the begin channels and version 103 the factors. A version 102 body therefore
// reads its begin channels and gives each layer the factor 1.
Result CMorphWeightLayerControl::ReadLayerBody(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  if (version > 101) {
    QV_TRY(ReadCountedArray(stream, BeginChannel));
  } else {
    BeginChannel.assign(Layers.size(), 0);
  }
  if (version > 102) {
    QV_TRY(ReadCountedArray(stream, ChannelWeights));
  } else {
    ChannelWeights.assign(Layers.size(), 1.0f);
  }
  // One begin channel and one factor per layer, whatever the file held, so
  // that evaluation never reads past either list.
  BeginChannel.resize(Layers.size(), 0);
  ChannelWeights.resize(Layers.size(), 1.0f);
  return QV_OK;
}

Result CMorphWeightLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CMorphWeightLayerControl::LoadLegacy(stream, link, progress);
  QV_TRY(LoadBasePart(stream, link, progress));
  // The fixed 103 makes both version tests pass, so streams newer than 301 are read as holding
  // both lists.
  return ReadLayerBody(stream, link, 103);
}

Result CMorphWeightLayerControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMorphWeightLayerControl, stream));
  return ReadLayerBody(stream, link, StoredClassVersion(stream, rtti::CMorphWeightLayerControl));
}

QV_CHILD_SLOTS_RESOLVE(CMorphWeightLayerControl, CMorphWeightBaseControl, Layers, CMorphWeightBaseControl)

Result CMorphWeightLayerControl::PostLoad(CIoStream& stream) {
  QV_TRY(child_controls::PostLoadDroppingCycles(*this, Layers, [&] { return CMorphWeightBaseControl::PostLoad(stream); }));
  if (StoredClassVersion(stream, rtti::CMorphWeightLayerControl) <= 100) {
    // The oldest files did not bind their layers: bind them now.
    CTelra* object = GetControlledObject();
    if (object != nullptr) {
      // keep holds the object while this control is bound to null. Passing through null makes the
      // second call a real change of object, which is needed for the binding to go on to the
      // layers.
      CPointer<CTelra> keep(object);
      SetControlledObject(nullptr);
      SetControlledObject(object);
    }
  }
  return QV_OK;
}

Result CMorphWeightLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMorphWeightBaseControl::Save(stream, progress));
  // The order is the one ReadLayerBody expects: references, begin channels, factors.
  QV_TRY(WriteIds(stream, Layers));
  QV_TRY(WriteCountedArray(stream, BeginChannel));
  return WriteCountedArray(stream, ChannelWeights);
}

void CMorphWeightLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphWeightLayerControl Member");
  visitor.EnterGroup();
  visitor.BeginList(u"BeginChannel", static_cast<std::int32_t>(BeginChannel.size()));
  visitor.EnterGroup();
  // The visitor gets the address of each element, so the list must not be resized during the
  // visit.
  for (std::size_t i = 0; i < BeginChannel.size(); ++i) visitor.MemberUInt(Decimal(i), &BeginChannel[i], false);
  visitor.LeaveGroup();
  visitor.BeginList(u"ChannelWeights", static_cast<std::int32_t>(ChannelWeights.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < ChannelWeights.size(); ++i) visitor.MemberFloat(Decimal(i), &ChannelWeights[i], false);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CMorphWeightBaseControl::DescribeMembers(visitor);
}

QV_CHILD_SLOTS_ENUM(CMorphWeightLayerControl, CMorphWeightBaseControl, Layers)

std::uint64_t CMorphWeightLayerControl::GetMemorySize() const {
  return CMorphWeightBaseControl::GetMemorySize() + 72 + Layers.size() * sizeof(void*) + BeginChannel.size() * 4 +
         ChannelWeights.size() * 4;
}

// ---------------------------------------------------------------- reference control

Result CRefMorphWeightControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CRefMorphWeightControl>(out);
}

// Hash i belongs to name i, and evaluation uses the hashes alone. Whatever changes the names must
// therefore refresh the hashes too.
void CRefMorphWeightControl::RebuildHashes() {
  WeightNameHashList.clear();
  WeightNameHashList.reserve(WeightNameList.size());
  for (const WString& name : WeightNameList) WeightNameHashList.push_back(FacialWeightNameHash(name));
}

void CRefMorphWeightControl::SetWeightNames(const std::vector<WString>& names) {
  // When the caller passes this control's own list, the assignment is skipped and only the hashes
  // are rebuilt.
  if (&names != &WeightNameList) WeightNameList = names;
  RebuildHashes();
  SetModified(true);
}

Result CRefMorphWeightControl::SetWeightName(std::uint32_t index, const WString& name) {
  if (index >= WeightNameList.size()) return QV_E_RANGE;
  WeightNameList[index] = name;
  // Brings the hash list to the length of the names first, so that the index just checked against
  // the names is valid here too.
  WeightNameHashList.resize(WeightNameList.size());
  WeightNameHashList[index] = FacialWeightNameHash(name);
  return QV_OK;
}

// Fills one channel per name, in the order of the name list, by finding each name's hash in the
// reference's table. If the table holds 0.7 for the second of two names and nothing for the first,
// the weights become {0, 0.7}.
Result CRefMorphWeightControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (Weights.size() != WeightNameHashList.size()) QV_TRY(SetChannelCount(WeightNameHashList.size()));
  // The channel count has been settled by now, so a control without a reference still has one
  // channel per name.
  if (!Reference) return QV_NOTHING;
  const auto& table = Reference->GetWeights();
  for (std::size_t i = 0; i < WeightNameHashList.size(); ++i) {
    auto it = table.find(WeightNameHashList[i]);
    Weights[i] = it == table.end() ? 0.0f : it->second;
  }
  return QV_OK;
}

Result CRefMorphWeightControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CMorphWeightBaseControl::RemapReferences(map));
  // If the referenced object was cloned too, the reference moves to that clone. An object not in
  // the map stays shared with the original.
  if (Reference)
    if (auto it = map.find(Reference.Get()); it != map.end()) Reference = ObjectCast<CFacialWeightObject>(it->second);
  return QV_OK;
}

Result CRefMorphWeightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CRefMorphWeightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CRefMorphWeightControl>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CMorphWeightBaseControl::CopyTo(target, displaced));
  // The target shares the same weight object; it is not duplicated.
  t->Reference = Reference.Get();
  if (t != this) {
    t->WeightNameList = WeightNameList;
    t->WeightNameHashList = WeightNameHashList;
  }
  return QV_OK;
}

Result CRefMorphWeightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // For streams up to 301 only the base part is read: no reference id is queued and the names stay
  // as they are. ResolveReferences tests the same limit so that it does not take an id that was
  // never queued.
  if (StreamVersion(stream) <= 301) return CMorphWeightBaseControl::LoadLegacy(stream, link, progress);
  QV_TRY(LoadBasePart(stream, link, progress));
  if (StoredClassVersion(stream, rtti::CRefMorphWeightControl) <= 100) {
    // Files of version 1.0 carry a clip block that is read and dropped. Its
    // ids are not queued, so that the reference's own id is the one taken.
    std::uint32_t s = 0;
    QV_TRY(ReadU32(stream, s));
    std::vector<std::uint64_t> ids;
    QV_TRY(ReadArray(stream, ids, s));
    std::uint32_t k = 0;
    QV_TRY(ReadU32(stream, k));
    QV_TRY(CheckStreamCount(stream, k, 78));
    // Each key is loaded merely to move the stream past it; the reference id comes after the whole
    // block.
    for (std::uint32_t i = 0; i < k; ++i) {
      CClipKey dropped;
      QV_TRY(dropped.Load(stream));
    }
    std::uint32_t f = 0;
    QV_TRY(ReadU32(stream, f));
    std::vector<std::uint8_t> flags;
    QV_TRY(ReadArray(stream, flags, f));
    std::uint32_t tail = 0;
    QV_TRY(ReadU32(stream, tail));
  }
  QV_TRY(StreamReadObjectReference64(stream, link));
  std::vector<WString> names;  // none read keeps the list
  QV_TRY(StreamReadWStringVector(stream, names));
  if (!names.empty()) WeightNameList = std::move(names);
  RebuildHashes();
  return QV_OK;
}

Result CRefMorphWeightControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base takes its ids first, as its part was also read first. Swapping the two would give
  // this control another object's id.
  QV_TRY(CMorphWeightBaseControl::ResolveReferences(stream, link));
  if (StreamVersion(stream) > 301) Reference = ResolveNextReferenceAs<CFacialWeightObject>(stream, link);
  return QV_OK;
}

Result CRefMorphWeightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMorphWeightBaseControl::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Reference.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightNameList.size())));
  // Only the names are stored; Load computes the hashes again from them.
  for (const WString& name : WeightNameList) QV_TRY(WriteWString(stream, name));
  return QV_OK;
}

void CRefMorphWeightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRefMorphWeightControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"WeightNameList");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < WeightNameList.size(); ++i) visitor.MemberString(Decimal(i), &WeightNameList[i], false);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CMorphWeightBaseControl::DescribeMembers(visitor);
}

std::uint64_t CRefMorphWeightControl::GetMemorySize() const {
  std::uint64_t text = 0;
  for (const WString& name : WeightNameList) text += name.size() * 2;
  return CMorphWeightBaseControl::GetMemorySize() + 56 + text + WeightNameHashList.size() * 8;
}

}  // namespace QV
