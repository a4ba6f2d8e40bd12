/*
 * Combines the weight tables of child controls, each mapping a name hash to a float, into one
 * table of its own. The clip control plays its sources along a key track and crossfades two of
 * them at most; the layer control evaluates its layers together and sums them by channel weight.
 * Both run the base class first, then update the children, then read the children's tables. Each
 * keeps an array parallel to Layers, ControlStatic or ChannelWeights, which loading cuts or pads
 * to the same length. A change of controlled object is passed on to the children.
 */
#include "qv/facial/FacialWeightClipLayer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "LayerParts.h"
#include "qv/control/ChildControls.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Slots are written in order without skipping empty ones, which keeps each layer at the index of
// its channel weight.
Result WriteIds(CIoStream& stream, const auto& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  for (const auto& c : list) QV_TRY(WriteObjectReference(stream, c.Get()));
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- clip control

CFacialWeightClipControl::CFacialWeightClipControl(const CFacialWeightClipControl& other)
    : CFacialWeightBaseControl(other), CClipBase<CMotionClipKey>(this) {
  // The clip base is tied to this object and not copied from the other, so the keys are copied by
  // hand. Layers is not taken over here.
  Keys = other.Keys;
}

CFacialWeightClipControl::~CFacialWeightClipControl() { RemoveAllLayers(false); }

Result CFacialWeightClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CFacialWeightClipControl>(out);
}

// Null means an index past the last key, or a source that is missing or not a facial weight
// control.
CFacialWeightBaseControl* CFacialWeightClipControl::WeightSourceOf(std::uint32_t key) const {
  if (key >= Keys.size()) return nullptr;
  return ObjectCast<CFacialWeightBaseControl>(SourceOf(Keys[key]));
}

// Brings the source of key k up to date. With atStart the source is held at its beginning;
// otherwise its time counts from the key, so a local time of 500 and a key at 300 give 200, which
// ToSourceTime then converts.
Result CFacialWeightClipControl::UpdateKeySource(std::uint32_t k, QVTime lt, bool atStart,
                                                 CFacialWeightBaseControl*& source) {
  source = WeightSourceOf(k);
  if (source == nullptr) return QV_OK;  // a key whose source is gone plays nothing
  const CMotionClipKey& key = Keys[k];
  const QVTime local = atStart ? 0 : TickSum(std::int64_t(lt) - key.Time);
  // Results that are not failures, QV_NOTHING among them, become QV_OK, since the caller reads the
  // source's table either way.
  const Result r = source->UpdateRts(ToSourceTime(local, key));
  return Failed(r) ? r : QV_OK;
}

Result CFacialWeightClipControl::EvaluateRts(QVTime time) {
  const Result base = CFacialWeightBaseControl::EvaluateRts(time);
  // QV_NOTHING from the base ends the evaluation with the previous table still in place.
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime lt = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t i = 0, j = 0;
  float w = 1.0f;
  const std::int32_t found = CMotionClipWindows(*this).FindClipBlend(lt, i, j, w);
  // Without keys the names stay in the table with the value 0 and do not vanish from it.
  if (found == CB_NO_KEYS) return ResetWeights();

  CFacialWeightBaseControl* outgoing = nullptr;
  QV_TRY(UpdateKeySource(i, lt, found == CB_BEFORE_FIRST, outgoing));
  WeightTable table;
  // A copy, because the fade below writes into it and the source's own table must stay as
  // evaluated. Without a source the table stays empty.
  if (outgoing != nullptr) table = outgoing->GetFacialWeightData();
  if (found == CB_FADE_IN || found == CB_FADE_OUT) {
    CFacialWeightBaseControl* incoming = nullptr;
    QV_TRY(UpdateKeySource(j, lt, false, incoming));
    // A window that is not positive, or keys that make the progress leave
    // 0..1, take the incoming clip.
    if (!(w >= 0.0f && w <= 1.0f)) w = 1.0f;
    const WeightTable* other = incoming != nullptr ? &incoming->GetFacialWeightData() : nullptr;
    // The outgoing clip's names decide which entries exist; a name found only in the incoming clip
    // is not added during the fade. A value of 0.8 heading for 0.2 at w = 0.25 becomes 0.65.
    for (auto& [hash, value] : table) {
      float target = 0.0f;  // a name the incoming clip lacks fades out
      if (other != nullptr)
        if (auto it = other->find(hash); it != other->end()) target = it->second;
      value += (target - value) * w;
    }
  }
  // Replaced in one step at the end, so a source that fails to update leaves the former table
  // intact.
  FacialWeightData = std::move(table);
  return QV_OK;
}

// The base goes first, and its failure or QV_NOTHING ends the call before a source is touched. The
// binding of the sources is handed over as a callback that carries the base's result.
Result CFacialWeightClipControl::SetControlledObject(CTelra* object) {
  const Result own = CFacialWeightBaseControl::SetControlledObject(object);
  if (Failed(own) || own == QV_NOTHING) return own;
  return layer_parts::FollowObject(Layers, object, [&] { return BindSources(object, own); });
}

QV_CHILD_CONTROL_WALKS(CFacialWeightClipControl, CFacialWeightBaseControl, Layers)

QV_CLIP_HOLDER_CLONES(CFacialWeightClipControl, CFacialWeightBaseControl)

Result CFacialWeightClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CFacialWeightClipControl* t = nullptr;
  return layer_parts::CopyClipHolder<CFacialWeightClipControl, CFacialWeightBaseControl>(*this, target, displaced, t);
}

Result CFacialWeightClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CFacialWeightBaseControl::Load(stream, link, progress));
  // This fixes the length of Layers, to which the flags below are fitted.
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(ReadClipKeys(stream, 85));
  std::vector<std::uint8_t> flags;
  QV_TRY(ReadCountedArray(stream, flags));
  // Flags are stored as bytes and become bools here. The resize after it gives one per source:
  // with four sources and two stored flags, the last two are false; surplus flags are dropped.
  ControlStatic.assign(flags.begin(), flags.end());
  ControlStatic.resize(Layers.size(), false);
  return QV_OK;
}

QV_CHILD_SLOTS_RESOLVE(CFacialWeightClipControl, CFacialWeightBaseControl, Layers, CFacialWeightBaseControl)

QV_CHILD_SLOTS_POSTLOAD(CFacialWeightClipControl, CFacialWeightBaseControl, Layers)

Result CFacialWeightClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFacialWeightBaseControl::Save(stream, progress));
  // KeysFirst matches Load, which reads the keys before the flags.
  return SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

void CFacialWeightClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFacialWeightClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  CFacialWeightBaseControl::DescribeMembers(visitor);
}

QV_CHILD_SLOTS_ENUM(CFacialWeightClipControl, CFacialWeightBaseControl, Layers)

std::uint64_t CFacialWeightClipControl::GetMemorySize() const {
  // An estimate from element counts; a source counts as one pointer, not with its own size.
  return CFacialWeightBaseControl::GetMemorySize() + 64 + Layers.size() * sizeof(void*) +
         Keys.size() * sizeof(CMotionClipKey) + ControlStatic.size();
}

// ---------------------------------------------------------------- layer control

CFacialWeightLayerControl::~CFacialWeightLayerControl() { child_controls::ReleaseAll(*this, Layers, false); }

Result CFacialWeightLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CFacialWeightLayerControl>(out);
}

Result CFacialWeightLayerControl::InsertLayer(CFacialWeightBaseControl* layer) {
  QV_TRY(layer_parts::Insert(*this, Layers, layer));
  // Added only once the insert has succeeded, so a refused layer leaves the weights as they were.
  ChannelWeights.push_back(1.0f);
  SetModified(true);
  return QV_OK;
}

Result CFacialWeightLayerControl::RemoveLayer(CFacialWeightBaseControl* layer) {
  // ChannelWeights goes along because a layer's weight has to leave with it; otherwise the weights
  // after it would apply to the wrong layers.
  return layer_parts::Remove(*this, Layers, layer, ChannelWeights);
}

// The new layer takes over the channel weight of the slot. It is checked before the replacement,
// so a refused layer leaves the old one in place.
Result CFacialWeightLayerControl::SetLayerAt(std::size_t index, CFacialWeightBaseControl* layer) {
  if (index >= Layers.size()) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::CheckInsertable(*this, layer));
  return child_controls::ReplaceAt(*this, Layers, index, layer);
}

Result CFacialWeightLayerControl::RemoveAllLayers(bool validRelateToBody) {
  QV_TRY(child_controls::ReleaseAll(*this, Layers, validRelateToBody));
  // Reached only when the release succeeded, so a failure does not strip the weights from layers
  // that are still there.
  ChannelWeights.clear();
  return QV_OK;
}

Result CFacialWeightLayerControl::SetChannelWeight(std::size_t index, float value) {
  // Only the index is checked; the value is stored without clamping.
  if (index >= ChannelWeights.size()) return QV_E_RANGE;
  ChannelWeights[index] = value;
  SetModified(true);
  return QV_OK;
}

// Lets a CSingleWeightKeyControl drive Expressivenes: the first weight it reports is taken, or 1
// when it reports none. The callback captures this control, so it may run only while the control
// lives.
Result CFacialWeightLayerControl::BindDataControl(CTelra* object) {
  auto* weights = ObjectCast<CSingleWeightKeyControl>(object);
  if (weights == nullptr) return QV_NOTHING;
  weights->SetWeightCallback([this](std::vector<float> w) {
    Expressivenes = w.empty() ? 1.0f : w.front();
    return QV_OK;
  });
  return QV_OK;
}

Result CFacialWeightLayerControl::EvaluateRts(QVTime time) {
  const Result base = CFacialWeightBaseControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  FacialWeightData.clear();
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CFacialWeightBaseControl* layer = Layers[i].Get();
    if (layer == nullptr) continue;
    // An inactive layer is still updated and gets the factor 0, so its names remain in the table
    // without adding to it.
    const float x = layer->Active ? ChannelWeights[i] : 0.0f;
    const Result r = layer->UpdateRts(time);
    if (Failed(r)) return r;
    // Sums by name hash, starting from 0 because the table was just cleared. Two layers giving 0.5
    // and 0.4 for one name, with channel weights 1 and 0.5 and an Expressivenes of 1, yield 0.7.
    // The sum is not clamped.
    for (const auto& [hash, value] : layer->GetFacialWeightData()) FacialWeightData[hash] += x * (value * Expressivenes);
  }
  return QV_OK;
}

Result CFacialWeightLayerControl::SetControlledObject(CTelra* object) {
  const Result own = CFacialWeightBaseControl::SetControlledObject(object);
  if (Failed(own) || own == QV_NOTHING) return own;
  return layer_parts::FollowObject(Layers, object, [&] { return child_controls::BindAll(Layers, object, own); });
}

QV_CHILD_CONTROL_WALKS(CFacialWeightLayerControl, CFacialWeightBaseControl, Layers)

Result CFacialWeightLayerControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CFacialWeightLayerControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CFacialWeightBaseControl::CloneWithMap(clone, map, context);
  // Besides a failure, QV_NOTHING also returns here, and then no layer is cloned.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CFacialWeightLayerControl>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return layer_parts::CloneInto<CFacialWeightBaseControl>(Layers, *target, target->Layers, map, context);
}

Result CFacialWeightLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CFacialWeightLayerControl>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CFacialWeightBaseControl::CopyTo(target, displaced));
  t->Expressivenes = Expressivenes;
  // A copy onto itself has to stop here, because HandOver works on the source's and the target's
  // layer lists as two separate ones.
  if (t == this) return QV_OK;
  auto* self = const_cast<CFacialWeightLayerControl*>(this);
  layer_parts::HandOver(*self, self->Layers, *t, t->Layers, displaced);
  // Copied after the layers, so that the target's weights line up with the list it has just
  // received.
  t->ChannelWeights = ChannelWeights;
  return QV_OK;
}

Result CFacialWeightLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CFacialWeightBaseControl::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(ReadCountedArray(stream, ChannelWeights));
  // One channel weight per layer, whatever the file held.
  ChannelWeights.resize(Layers.size(), 1.0f);
  // Save does not write this value, so a loaded control starts from the neutral factor.
  Expressivenes = 1.0f;
  return QV_OK;
}

QV_CHILD_SLOTS_RESOLVE(CFacialWeightLayerControl, CFacialWeightBaseControl, Layers, CFacialWeightBaseControl)

QV_CHILD_SLOTS_POSTLOAD(CFacialWeightLayerControl, CFacialWeightBaseControl, Layers)

Result CFacialWeightLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFacialWeightBaseControl::Save(stream, progress));
  QV_TRY(WriteIds(stream, Layers));
  return WriteCountedArray(stream, ChannelWeights);
}

void CFacialWeightLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFacialWeightLayerControl Member");
  visitor.EnterGroup();
  ReportIndexedFloats(visitor, u"ChannelWeights", ChannelWeights);
  visitor.MemberFloat(u"Expressivenes", &Expressivenes, false);
  visitor.LeaveGroup();
  CFacialWeightBaseControl::DescribeMembers(visitor);
}

QV_CHILD_SLOTS_ENUM(CFacialWeightLayerControl, CFacialWeightBaseControl, Layers)

std::uint64_t CFacialWeightLayerControl::GetMemorySize() const {
  return CFacialWeightBaseControl::GetMemorySize() + 48 + Layers.size() * sizeof(void*) + ChannelWeights.size() * 4;
}

}  // namespace QV
