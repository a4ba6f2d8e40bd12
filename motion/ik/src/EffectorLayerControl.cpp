/*
 * Blends the records of several child effector controls into one by weight, and can undo that
 * blend to find what a single layer must hold for a wanted total. Weight i belongs to layer i, so
 * inserting and removing edit both lists together, and loading rejects lists of different length.
 * The controlled object and the effector are passed down to the layers when they change here.
 * Layers hold this control as a parent, a link that has to be taken back before a layer is
 * dropped. Loading first gives slots, which reference resolution then fills or leaves empty.
 */
#include "qv/ik/EffectorLayerControl.h"

#include <cmath>
#include <new>

#include "IkInternal.h"
#include "qv/control/ChildControls.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// This is the inverse only for a unit quaternion; SolveLayerValue uses it to take a layer's
// rotation out of a product.
CQuaternion<float> Conjugate(const CQuaternion<float>& q) { return {-q.x, -q.y, -q.z, q.w}; }

// A zero or NaN length fails the n > 0 test and yields identity instead of a bad division; {0, 0,
// 0, 2} gives w = 1.
CQuaternion<float> Normalised(const CQuaternion<float>& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return n > 0.0f ? CQuaternion<float>{q.x / n, q.y / n, q.z / n, q.w / n} : CQuaternion<float>::Identity();
}

// Slerps from identity towards r, so w = 0 means no rotation and w = 1 means r itself.
// SolveLayerValue also passes 1 / weight to scale a share back up: a weight of 0.5 asks for w = 2,
// a step beyond r.
CQuaternion<float> Share(const CQuaternion<float>& r, float w) {
  CQuaternion<float> q;
  CQuaternion<float>::Slerp(q, w, CQuaternion<float>::Identity(), r);
  return q;
}

}  // namespace

CEffectorLayerControl::~CEffectorLayerControl() { RebindLayers(false); }

// ---- layers

Result CEffectorLayerControl::InsertLayer(CEffectorBaseControl* child) {
  QV_TRY(child_controls::CheckInsertable(*this, child));
  // The child is bound before it gets this parent, so a failed binding returns with the parent
  // link and both lists unchanged.
  const Result bound = child->SetControlledObject(GetControlledObject());
  if (Failed(bound)) return bound;
  QV_TRY(child->AddParentObject(this));
  try {
    Layers.emplace_back(child);
    ChannelWeights.push_back(1.0f);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  child->SetEffector(Effector);
  SetModified(true);
  return QV_OK;
}

Result CEffectorLayerControl::RemoveLayer(CEffectorBaseControl* child) {
  if (child == nullptr) return QV_E_INVALID_ARG;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    if (Layers[i].Get() != child) continue;
    QV_TRY(child->RemoveParentObject(this));
    // A child that still has another parent keeps its controlled object; only one without parents
    // is unbound.
    if (!child->HasParentObjects()) {
      const Result r = child->SetControlledObject(nullptr);
      if (Failed(r)) return r;
    }
    Layers.erase(Layers.begin() + static_cast<std::ptrdiff_t>(i));
    // The weight leaves with its layer, or later layers would take their neighbour's: removing
    // layer 0 from weights {1, 0.5, 0.2} must leave {0.5, 0.2}.
    if (i < ChannelWeights.size()) ChannelWeights.erase(ChannelWeights.begin() + static_cast<std::ptrdiff_t>(i));
    SetModified(true);
    return QV_OK;
  }
  return QV_E_INVALID_ARG;
}

Result CEffectorLayerControl::SetLayerAt(std::size_t i, CEffectorBaseControl* child) {
  if (i >= Layers.size()) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::CheckInsertable(*this, child));
  // The new child takes over slot i together with the weight already stored for it.
  QV_TRY(child_controls::ReplaceAt(*this, Layers, i, child));
  child->SetEffector(Effector);
  return QV_OK;
}

// Detaches the layers and empties both lists. The flag holds on a layer only while that layer is
// being detached; its former value is put back on the failure path too.
Result CEffectorLayerControl::RebindLayers(bool validRelateToBody) {
  for (auto& layer : Layers) {
    if (!layer) continue;
    const bool previous = layer->SetValidRelateToBody(validRelateToBody);
    if (layer->RemoveParentObject(this) == QV_OK && !layer->HasParentObjects()) {
      const Result r = layer->SetControlledObject(nullptr);
      if (Failed(r)) {
        layer->SetValidRelateToBody(previous);
        return r;
      }
    }
    layer->SetValidRelateToBody(previous);
  }
  Layers.clear();
  ChannelWeights.clear();
  return QV_OK;
}

// ---- evaluation

Result CEffectorLayerControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  // QV_NOTHING ends the evaluation as well, so the layers are not evaluated then.
  if (Failed(base) || base == QV_NOTHING) return base;
  if (Layers.empty()) return ResetEffectorData();
  // The sum needs a fresh record, or the previous evaluation would be added in again.
  Data = CEffectorData();
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CEffectorBaseControl* layer = Layers[i].Get();
    if (layer == nullptr || !layer->Active) continue;
    QV_TRY(layer->EvaluateRts(time));
    // A layer without a stored weight counts as weight zero. It is still evaluated, unlike an
    // empty or inactive one.
    const float w = i < ChannelWeights.size() ? ChannelWeights[i] : 0.0f;
    AccumulateEffectorData(Data, w, layer->Data);
  }
  return QV_OK;
}

// Inverts the blend for layer k: translation and rotation come in as the wanted total and leave as
// the value layer k must hold. The other layers' weighted shares are taken out and the rest is
// divided by the weight of k. With weights {1, 0.5, 0.25}, k = 1, a total x of 10 and layers 0 and
// 2 at x = 4 and x = 8: 10 - 2 - 4 = 4, and 4 / 0.5 = 8.
Result CEffectorLayerControl::SolveLayerValue(std::uint64_t k, QVTime t, CVector3<float>& translation,
                                              CQuaternion<float>& rotation) {
  if (k >= Layers.size()) return QV_E_INVALID_ARG;
  // The layers are updated in scaled time: with Frequency 2, t = 100 asks them for tick 200.
  const QVTime local = RoundTicks(static_cast<float>(t) * Frequency);
  if (ChannelWeights.empty()) return QV_NOTHING;
  auto take = [&](std::size_t i, bool upper) -> Result {
    const float w = i < ChannelWeights.size() ? ChannelWeights[i] : 0.0f;
    CEffectorBaseControl* layer = i < Layers.size() ? Layers[i].Get() : nullptr;
    if (w == 0.0f || layer == nullptr || !layer->Active) return QV_OK;
    QV_TRY(layer->UpdateRts(local));
    const CQuaternion<float> q = Share(layer->Data.R, w);
    // Rotations do not commute, so each share has to come off the end where it sits in the
    // product: layers above k on the right, layers below k on the left.
    rotation = Normalised(upper ? rotation * Conjugate(q) : Conjugate(q) * rotation);
    translation = CVector3<float>(translation.x - w * layer->Data.T.x, translation.y - w * layer->Data.T.y,
                                  translation.z - w * layer->Data.T.z);
    return QV_OK;
  };
  // Runs from the last layer down to k + 1, outermost factor first. With four weights and k = 1 it
  // visits 3, then 2; the test sees i before the decrement, so the unsigned index does not wrap.
  for (std::size_t i = ChannelWeights.size(); i-- > k + 1;) QV_TRY(take(i, true));
  // The left end is peeled from the outside as well, which here means ascending from layer 0.
  for (std::size_t j = 0; j < k; ++j) QV_TRY(take(j, false));
  const float wk = k < ChannelWeights.size() ? ChannelWeights[k] : 0.0f;
  // With almost no weight, no layer value could produce the remainder, and dividing would blow it
  // up; the neutral value is returned instead.
  if (std::fabs(wk) < 1e-5f) {
    translation = CVector3<float>();
    rotation = CQuaternion<float>::Identity();
  } else {
    rotation = Share(rotation, 1.0f / wk);
    translation = CVector3<float>(translation.x / wk, translation.y / wk, translation.z / wk);
  }
  return QV_OK;
}

// Takes weights from a key control only when WeightLinkMode is 1; otherwise nothing is linked. The
// callback captures this control by plain pointer, so it may run only during this control's
// lifetime.
Result CEffectorLayerControl::BindDataControl(CTelra* object) {
  auto* weights = ObjectCast<CSingleWeightKeyControl>(object);
  if (weights == nullptr || WeightLinkMode != 1) return QV_NOTHING;
  weights->SetWeightCallback([this](std::vector<float> w) -> Result {
    // A list of another length is refused and the old weights stay, which keeps weight i with
    // layer i.
    if (w.size() != ChannelWeights.size()) return QV_E_RANGE;
    ChannelWeights = std::move(w);
    return QV_OK;
  });
  return QV_OK;
}

Result CEffectorLayerControl::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  // The layers are rebound only if this control itself accepted the object.
  if (Failed(own) || own == QV_NOTHING) return own;
  const Result r = child_controls::BindAll(Layers, object, QV_OK);
  return Failed(r) ? r : QV_OK;
}

QVTime CEffectorLayerControl::GetLastKeyTime() const { return child_controls::LastKeyTime(Layers); }

void CEffectorLayerControl::SetEffector(std::int32_t effector) {
  CEffectorBaseControl::SetEffector(effector);
  for (auto& layer : Layers)
    if (layer) layer->SetEffector(effector);
}

// ---- object protocol

CBase* CEffectorLayerControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CControl::FindObject(filter)) return found;
  return child_controls::Find(Layers, filter);
}

void CEffectorLayerControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CControl::CollectObjects(out, filter);
  child_controls::Collect(Layers, out, filter);
}

bool CEffectorLayerControl::MarkByIdSet(const ObjectIdSet& ids) {
  // This control's own result goes into the pass over the layers, and the combined answer becomes
  // its mark.
  const bool marked = child_controls::Mark(Layers, ids, CControl::MarkByIdSet(ids));
  SetMarked(marked);
  return marked;
}

void CEffectorLayerControl::ClearMarks() {
  CTelra::ClearMarks();
  child_controls::ClearMarks(Layers);
}

Result CEffectorLayerControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Clones the layers through the shared map and attaches them to the new control; empty slots are
// skipped.
Result CEffectorLayerControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CEffectorLayerControl>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (const auto& layer : Layers) {
    if (!layer) continue;
    CPointer<CBase> made;
    QV_TRY(layer->CloneWithMap(made, map, context));
    auto* c = ObjectCast<CEffectorBaseControl>(made.Get());
    // A cloned layer has to stand alone, not at the head of a chain of controls. If it is already
    // bound, it must have a parent and share the clone's controlled object, since binding it again
    // would pull it away from another object.
    if (c == nullptr || c->GetNextControl() != nullptr) return QV_E_INVALID_ARG;
    if (c->GetControlledObject() != nullptr &&
        (!c->HasParentObjects() || c->GetControlledObject() != clone->GetControlledObject()))
      return QV_E_INVALID_ARG;
    const Result bound = c->SetControlledObject(clone->GetControlledObject());
    if (Failed(bound)) return bound;
    QV_TRY(c->AddParentObject(clone));
    clone->Layers.emplace_back(c);
  }
  return QV_OK;
}

Result CEffectorLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CEffectorBaseControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CEffectorLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself stops here, because the move below needs two distinct lists.
  if (t == this) return QV_OK;
  // The layers move to the copy.
  auto* self = const_cast<CEffectorLayerControl*>(this);
  child_controls::MoveAll(*self, self->Layers, *t, t->Layers, replaced);
  t->ChannelWeights = ChannelWeights;
  return QV_OK;
}

// The read order mirrors Save: base data, layer references, weights, link mode.
Result CEffectorLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CEffectorBaseControl::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(ReadCountedArray(stream, ChannelWeights));
  // The blend takes weight i for layer i: both lists must agree.
  if (ChannelWeights.size() != Layers.size()) return QV_E_BAD_DATA;
  // Streams with a class version below 200 carry no link mode; 0 keeps BindDataControl from
  // linking weights.
  WeightLinkMode = 0;
  if (StoredClassVersion(stream, rtti::CEffectorLayerControl) >= 200) QV_TRY(ReadI32(stream, WeightLinkMode));
  return QV_OK;
}

Result CEffectorLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  for (auto& slot : Layers) {
    // References are consumed in stream order, one per slot after those of the base class. A null
    // reference leaves an empty slot, which is why loops over Layers test for it; an object of
    // another type is bad data.
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if (found != nullptr && ObjectCast<CEffectorBaseControl>(found) == nullptr) return QV_E_BAD_DATA;
    slot.Reset(ObjectCast<CEffectorBaseControl>(found));
  }
  return QV_OK;
}

Result CEffectorLayerControl::PostLoad(CIoStream& stream) {
  // The result of dropping cycles is held back so that the base step still runs; a failure there
  // takes precedence.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CControl::PostLoad(stream));
  return cycles;
}

Result CEffectorLayerControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& layer : Layers)
    if (layer) QV_TRY(layer->CollectForSave(stream, context));
  return QV_OK;
}

Result CEffectorLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CEffectorBaseControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
  // An empty slot writes its null reference too, so positions still match the weights on loading.
  for (const auto& layer : Layers) QV_TRY(WriteObjectReference(stream, layer.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChannelWeights.size())));
  for (float w : ChannelWeights) QV_TRY(WriteValue(stream, w));
  return WriteValue(stream, WeightLinkMode);
}

void CEffectorLayerControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CEffectorLayerControl Member");
  v.EnterGroup();
  DescribeChannelWeights(v, ChannelWeights);
  v.LeaveGroup();
  CEffectorBaseControl::DescribeMembers(v);
}

void CEffectorLayerControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& layer : Layers)
    if (layer) visitor.Visit(layer.Get(), true);
  CControl::EnumReferences(visitor);
}

// The base total already includes the base part of the object, hence the subtraction. For the
// layers only the pointers count, not the controls they refer to.
std::uint64_t CEffectorLayerControl::GetMemorySize() const {
  return CEffectorBaseControl::GetMemorySize() + sizeof(CEffectorLayerControl) - sizeof(CEffectorBaseControl) +
         Layers.size() * sizeof(CPointer<CEffectorBaseControl>) + ChannelWeights.size() * sizeof(float);
}

bool CEffectorLayerControl::HasCustomData() const { return !Layers.empty() || CControl::HasCustomData(); }

}  // namespace QV
