#include "qv/control/RTSLayerControl.h"

#include "qv/control/Clip.h"

#include <cmath>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CTransform<float> InterpolateTransform(const CTransform<float>& a, const CTransform<float>& b, float t) {
  CTransform<float> out;
  BlendTransformsInto(out, t, a, b);
  return out;
}

namespace {

// A layer's transform taken at a weight: itself at weight 1, else eased in
// from the identity of its own sign.
CTransform<float> WeightedTransform(const CTransform<float>& l, float w) {
  if (std::fabs(w - 1.0f) < 1e-5f) return l;
  CTransform<float> id = CTransform<float>::Identity();
  id.Sign = l.Sign;
  return InterpolateTransform(id, l, w);
}

CVector3<float> RowTimes(const CVector3<float>& v, const CMatrix3<float>& m) {
  return CVector3<float>(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
                         v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2));
}

}  // namespace

// ---------------------------------------------------------------- weight keys

const TFieldTable<CRTSLayerControl::CWeightKey>& CRTSLayerControl::CWeightKey::Fields() {
  static const TFieldTable<CWeightKey> table(u"CWeightKey", {
      Field<&CWeightKey::Weight>(u"Weight"),
      Field<&CWeightKey::Constraint>(u"Constraint"),
  });
  return table;
}

Result CRTSLayerControl::CWeightKeyArray::SetKey(CWeightKey k) {
  QV_TRY(SetSortedTransitionKey(Keys, k));
  if (Owner) Owner->SetModified(true);
  return QV_OK;
}

Result CRTSLayerControl::CWeightKeyArray::RemoveKeyAt(std::size_t index) {
  if (index >= Keys.size()) return QV_E_RANGE;
  Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(index));
  if (Owner) Owner->SetModified(true);
  return QV_OK;
}

Result CRTSLayerControl::CWeightKeyArray::ReplaceKeyAt(std::size_t index, const CWeightKey& key) {
  if (index >= Keys.size()) return QV_E_INVALID_ARG;
  CWeightKey& k = Keys[index];
  k.TransitionType = key.TransitionType;
  k.TransitionStrength = key.TransitionStrength;
  k.Weight = key.Weight;
  k.Constraint = key.Constraint;
  if (Owner) Owner->SetModified(true);
  return QV_OK;
}

Result CRTSLayerControl::CWeightKeyArray::ClearKeys() {
  std::vector<CWeightKey>().swap(Keys);
  return QV_OK;
}

Result CRTSLayerControl::CWeightKeyArray::LoadKeys(CIoStream& stream) {
  std::vector<CWeightKey> loaded;
  QV_TRY(ReadKeyArray(stream, loaded));
  if (loaded.empty()) return QV_OK;
  // Keep the searches' order: ascending, one key per time (the later wins).
  std::stable_sort(loaded.begin(), loaded.end(), [](const CWeightKey& a, const CWeightKey& b) { return a.Time < b.Time; });
  std::vector<CWeightKey> unique;
  for (const CWeightKey& k : loaded) {
    if (!unique.empty() && unique.back().Time == k.Time)
      unique.back() = k;
    else
      unique.push_back(k);
  }
  Keys = std::move(unique);
  return QV_OK;
}

// ---------------------------------------------------------------- key operations


Result CRTSLayerControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRTSLayerControl>(out); }

Result CRTSLayerControl::SetLayerWeightKey(std::size_t layer, QVTime time, float weight, bool autoConstraint,
                                           std::int32_t type) {
  return SetLayerWeightConstraintKey(layer, time, weight, autoConstraint ? 1.0f - std::min(weight, 1.0f) : 1.0f, type);
}

Result CRTSLayerControl::SetLayerWeightConstraintKey(std::size_t layer, QVTime time, float weight, float constraint,
                                                     std::int32_t type) {
  CWeightKey k;
  k.Time = time;
  k.TransitionType = type;
  k.TransitionStrength = 50.0f;
  k.Weight = weight;
  k.Constraint = constraint;
  return SetLayerKey(layer, k);
}

Result CRTSLayerControl::SetLayerKey(std::size_t layer, const CWeightKey& key) {
  if (layer >= KeyArrays.size() || !KeyArrays[layer]) return QV_E_RANGE;
  return KeyArrays[layer]->SetKey(key);
}

Result CRTSLayerControl::SetLayerKeyConstraintAt(std::size_t layer, std::size_t key, float constraint) {
  if (layer >= KeyArrays.size() || !KeyArrays[layer] || key >= KeyArrays[layer]->GetKeys().size()) return QV_E_RANGE;
  CWeightKey k = KeyArrays[layer]->GetKeys()[key];
  k.Constraint = constraint;
  return KeyArrays[layer]->ReplaceKeyAt(key, k);
}

Result CRTSLayerControl::ClearLayerKeys(std::size_t layer) {
  if (layer >= KeyArrays.size() || !KeyArrays[layer]) return QV_E_BAD_DATA;
  KeyArrays[layer]->ClearKeys();
  SetModified(true);
  return QV_OK;
}

Result CRTSLayerControl::ResetLayerKeyArrays() {
  KeyArrays.clear();
  return EnsureLayerKeyArrays(Layers.size());
}

Result CRTSLayerControl::EnsureLayerKeyArrays(std::size_t count) {
  try {
    KeyArrays.resize(count);
    for (ArrayPtr& a : KeyArrays)
      if (!a) a = std::make_shared<CWeightKeyArray>(this);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- layers

Result CRTSLayerControl::OnLayerInserted(CRTSControl* layer) {
  QV_TRY(EnsureLayerKeyArrays(Layers.size()));
  layer->SetModified(true);
  return QV_OK;
}

void CRTSLayerControl::OnLayerRemoved(std::size_t index) {
  if (index < KeyArrays.size()) KeyArrays.erase(KeyArrays.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---------------------------------------------------------------- weights

void CRTSLayerControl::EvaluateLayerWeight(std::size_t i, QVTime t, float& weight, float& constraint, QVTime& next) {
  weight = 0.0f;
  constraint = 1.0f;
  next = t;
  if (i >= KeyArrays.size() || !KeyArrays[i] || KeyArrays[i]->GetKeys().empty()) return;
  const auto& keys = KeyArrays[i]->GetKeys();
  float f = 0.0f;
  std::uint32_t p = 0, n = 0;
  FindKeyIndexAtTime(t, keys, SharedLastIndex, f, p, n);
  const CWeightKey& kp = keys[p];
  const CWeightKey& kn = keys[n];
  const float e = kn.EvaluateTransition(f);
  next = std::max(t, kn.Time);
  if (LayerTransition == LAYER_TRANSITION_RTS) {
    weight = kp.Weight;
    constraint = kp.Constraint;
  } else {
    weight = kp.Weight + (kn.Weight - kp.Weight) * e;
    constraint = kp.Constraint + (kn.Constraint - kp.Constraint) * e;
  }
}

void CRTSLayerControl::ApplyConstraints(std::vector<float>& w, const std::vector<float>& c) const {
  float product = 1.0f;
  if (LayerType != LAYER_TYPE_BACKWARD_CONSTRAINT) {
    for (std::size_t i = 0; i < w.size(); ++i) {
      w[i] *= product;
      product *= c[i];
    }
  } else {
    for (std::size_t i = w.size(); i-- > 0;) {
      w[i] *= product;
      product *= c[i];
    }
  }
}

void CRTSLayerControl::EvaluateWeightsAt(QVTime t, std::vector<float>& weights, std::vector<float>& constraints) {
  weights.assign(Layers.size(), 0.0f);
  constraints.assign(Layers.size(), 1.0f);
  QVTime nearest = kUnboundedTime;
  bool any = false;
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    QVTime next = t;
    EvaluateLayerWeight(i, t, weights[i], constraints[i], next);
    if (next != t && next < nearest) {
      nearest = next;
      any = true;
    }
  }
  NextWeightKeyTime = any ? nearest : t;
  ApplyConstraints(weights, constraints);
}

Result CRTSLayerControl::ComposeLayers(QVTime t, const std::vector<float>& weights) {
  CTransform<float> r = CTransform<float>::Identity();
  bool stickyOn = false;
  QVTime stickyStart = kUnboundedTime, stickyEnd = 0;
  for (std::size_t i = 0; i < Layers.size() && i < weights.size(); ++i) {
    CRTSControl* layer = Layers[i].Get();
    const float w = weights[i];
    if (layer == nullptr || w == 0.0f || !layer->Active) continue;
    QV_TRY(layer->UpdateRts(t));
    const CTransform<float> W = WeightedTransform(layer->Local, w);
    if (ComposeMode == 1) {
      CMatrix3<float> rot;
      CQuaternion<float>::ToMatrix3(r.Rotate, rot);
      const CVector3<float> moved = RowTimes(W.Translate, rot);
      r.Translate = CVector3<float>(r.Translate.x + moved.x, r.Translate.y + moved.y, r.Translate.z + moved.z);
      r.Rotate = r.Rotate * W.Rotate;
    } else {
      r.Stretch = r.Stretch * W.Stretch;
      r.Rotate = r.Rotate * W.Rotate;
      r.Translate = CVector3<float>(r.Translate.x + W.Translate.x, r.Translate.y + W.Translate.y,
                                    r.Translate.z + W.Translate.z);
    }
    r.Sign = std::min(r.Sign, W.Sign);
    r.Scale = CVector3<float>(r.Scale.x * W.Scale.x, r.Scale.y * W.Scale.y, r.Scale.z * W.Scale.z);
    if (!stickyOn) {
      stickyOn = layer->StickyEnable;
      stickyStart = layer->StickyStart;
      stickyEnd = layer->StickyEnd;
    } else if (layer->StickyEnable) {
      stickyStart = std::min(stickyStart, layer->StickyStart);
      stickyEnd = std::max(stickyEnd, layer->StickyEnd);
    }
    Local = r;
  }
  Local = r;
  StickyEnable = stickyOn;
  StickyStart = stickyStart;
  StickyEnd = stickyEnd;
  return QV_OK;
}

Result CRTSLayerControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  if (Layers.empty()) {
    CaptureObjectTransform();
    return QV_OK;
  }
  const QVTime t = LocalTimeOf(time);
  if (WeightSource != 1) EvaluateWeightsAt(t, WeightCache, ConstraintCache);
  QV_TRY(ComposeLayers(t, WeightCache));
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CRTSLayerControl::ExtractLayerValue(std::size_t k, QVTime time, CTransform<float>& x) {
  if (k >= Layers.size()) return QV_E_INVALID_ARG;
  const QVTime t = LocalTimeOf(time);
  std::vector<float> weights = WeightCache, constraints;
  if (WeightSource != 1) EvaluateWeightsAt(t, weights, constraints);
  if (weights.empty() || k >= weights.size()) return QV_NOTHING;
  auto weighted = [&](std::size_t i, CTransform<float>& W) -> Result {
    CRTSControl* layer = Layers[i].Get();
    QV_TRY(layer->UpdateRts(t));
    CTransform<float> id = CTransform<float>::Identity();
    id.Sign = layer->Local.Sign;
    W = InterpolateTransform(id, layer->Local, weights[i]);
    W.Sign = layer->Local.Sign;
    return QV_OK;
  };
  auto usable = [&](std::size_t i) { return Layers[i] && weights[i] != 0.0f && Layers[i]->Active; };
  auto divideScale = [&](const CTransform<float>& W) {
    x.Scale = CVector3<float>(x.Scale.x / W.Scale.x, x.Scale.y / W.Scale.y, x.Scale.z / W.Scale.z);
  };
  for (std::size_t i = std::min(Layers.size(), weights.size()); i-- > k + 1;) {
    if (!usable(i)) continue;
    CTransform<float> W;
    QV_TRY(weighted(i, W));
    divideScale(W);
    if (ComposeMode == 1) {
      x.Rotate = x.Rotate * W.Rotate.Conjugate();
      CMatrix3<float> rot;
      CQuaternion<float>::ToMatrix3(x.Rotate, rot);
      const CVector3<float> moved = RowTimes(W.Translate, rot);
      x.Translate = CVector3<float>(x.Translate.x - moved.x, x.Translate.y - moved.y, x.Translate.z - moved.z);
    } else {
      x.Stretch = x.Stretch * W.Stretch.Conjugate();
      x.Rotate = x.Rotate * W.Rotate.Conjugate();
      x.Translate = CVector3<float>(x.Translate.x - W.Translate.x, x.Translate.y - W.Translate.y,
                                    x.Translate.z - W.Translate.z);
    }
    CQuaternion<float>::Normalize(x.Stretch);
    CQuaternion<float>::Normalize(x.Rotate);
  }
  for (std::size_t i = 0; i < k; ++i) {
    if (!usable(i)) continue;
    CTransform<float> W;
    QV_TRY(weighted(i, W));
    divideScale(W);
    if (ComposeMode == 1) {
      x.Rotate = W.Rotate.Conjugate() * x.Rotate;
      CMatrix3<float> rot, inv = CMatrix3<float>::Zero();
      CQuaternion<float>::ToMatrix3(W.Rotate, rot);
      if (std::fabs(rot.Determinant()) >= 1e-5f) rot.Inverse(inv);
      x.Translate = RowTimes(CVector3<float>(x.Translate.x - W.Translate.x, x.Translate.y - W.Translate.y,
                                             x.Translate.z - W.Translate.z),
                             inv);
    } else {
      x.Stretch = W.Stretch.Conjugate() * x.Stretch;
      x.Rotate = W.Rotate.Conjugate() * x.Rotate;
      x.Translate = CVector3<float>(x.Translate.x - W.Translate.x, x.Translate.y - W.Translate.y,
                                    x.Translate.z - W.Translate.z);
    }
    CQuaternion<float>::Normalize(x.Stretch);
    CQuaternion<float>::Normalize(x.Rotate);
  }
  const float w = weights[k];
  if (std::fabs(w) < 1e-5f) {
    x = CTransform<float>::Identity();
    return QV_OK;
  }
  const float inv = 1.0f / w;
  x.Scale = CVector3<float>(1.0f + (x.Scale.x - 1.0f) * inv, 1.0f + (x.Scale.y - 1.0f) * inv,
                            1.0f + (x.Scale.z - 1.0f) * inv);
  const CQuaternion<float> id = CQuaternion<float>::Identity();
  CQuaternion<float> q;
  CQuaternion<float>::Slerp(q, inv, id, x.Stretch);
  x.Stretch = q;
  CQuaternion<float>::Slerp(q, inv, id, x.Rotate);
  x.Rotate = q;
  x.Translate = CVector3<float>(x.Translate.x * inv, x.Translate.y * inv, x.Translate.z * inv);
  return QV_OK;
}

// ---------------------------------------------------------------- control protocol

Result CRTSLayerControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Layers.empty()) return QV_NOTHING;
  for (std::size_t i = 0; i < Layers.size(); ++i)
    if (Layers[i] && i < WeightCache.size() && WeightCache[i] != 0.0f) Layers[i]->GatherInputs(sets, onlyMarked);
  return QV_OK;
}

bool CRTSLayerControl::IsChangingAt(QVTime time) {
  if (Object == nullptr || Layers.empty()) return false;
  const QVTime t = LocalTimeOf(time);
  LastLocalTime = t;
  EvaluateWeightsAt(t, WeightCache, ConstraintCache);
  bool changing = false;
  for (std::size_t i = 0; i < Layers.size(); ++i)
    if (Layers[i] && WeightCache[i] != 0.0f) changing = Layers[i]->IsChangingAt(t) || changing;
  return changing;
}

void CRTSLayerControl::SetChangedForClipLoop(bool changed) {
  CControl::SetChangedForClipLoop(changed);
  for (auto& layer : Layers)
    if (layer) layer->SetChangedForClipLoop(changed);
}

bool CRTSLayerControl::IsChangedForClipLoop() const {
  if (CControl::IsChangedForClipLoop()) return true;
  for (const auto& layer : Layers)
    if (layer && layer->IsChangedForClipLoop()) return true;
  return false;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_RELINK(CRTSLayerControl, CRTSControl, Layers)

Result CRTSLayerControl::Clone(CPointer<CBase>& out) const {
  auto* c = new (std::nothrow) CRTSLayerControl(static_cast<const CRTSControl&>(*this));
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  c->WeightSource = WeightSource;
  c->LayerType = LayerType;
  c->LayerTransition = LayerTransition;
  c->ComposeMode = ComposeMode;
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CRTSLayerControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  // Each layer's clone takes the layer's weight keys along.
  return CloneWithLayers<CRTSLayerControl>(clone, map, context,
                                           [&](CRTSLayerControl& target, CRTSControl* layer, std::size_t j) {
                                             QV_TRY(target.InsertLayer(layer));
                                             if (j < KeyArrays.size() && KeyArrays[j])
                                               for (const CWeightKey& k : KeyArrays[j]->GetKeys())
                                                 QV_TRY(target.SetLayerKey(target.Layers.size() - 1, k));
                                             return QV_OK;
                                           });
}

Result CRTSLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  auto* self = const_cast<CRTSLayerControl*>(this);
  // The layers move to the target; the key arrays are shared.
  child_controls::MoveAll(*self, self->Layers, *t, t->Layers, displaced);
  t->KeyArrays = KeyArrays;
  for (ArrayPtr& a : t->KeyArrays)
    if (a) a->SetOwner(t);
  t->SharedLastIndex = SharedLastIndex;
  t->LayerType = LayerType;
  t->LayerTransition = LayerTransition;
  return QV_OK;
}

Result CRTSLayerControl::LoadKeyArrays(CIoStream& stream, std::uint32_t count) {
  QV_TRY(CheckStreamCount(stream, count, 4));
  KeyArrays.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto a = std::make_shared<CWeightKeyArray>(this);
    KeyArrays.push_back(a);
    QV_TRY(a->LoadKeys(stream));
  }
  return QV_OK;
}

Result CRTSLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CRTSLayerControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  QV_TRY(LoadLayers(stream, link));
  QV_TRY(ReadU32(stream, LayerType));
  QV_TRY(ReadU32(stream, LayerTransition));
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  QV_TRY(LoadKeyArrays(stream, m));
  const std::int32_t v = StoredClassVersion(stream, rtti::CRTSLayerControl);
  if (v >= 209) QV_TRY(ReadU32(stream, WeightSource));
  if (v >= 210) QV_TRY(ReadU32(stream, ComposeMode));
  return QV_OK;
}

namespace {

// Millisecond key times as frame-snapped ticks.
Result ReadLegacyTimes(CIoStream& stream, std::vector<QVTime>& out) {
  std::vector<float> ms;
  QV_TRY(ReadCountedArray(stream, ms));
  out.resize(ms.size());
  for (std::size_t i = 0; i < ms.size(); ++i) {
    MsToFrameTicks(ms[i]);
    out[i] = RoundTicks(ms[i]);
  }
  return QV_OK;
}

}  // namespace

Result CRTSLayerControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRTSLayerControl, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CRTSLayerControl);
  if (v < 203) {
    std::vector<std::uint32_t> ids;
    QV_TRY(ReadCountedArray(stream, ids));
    Layers.clear();
    Layers.resize(ids.size());
    for (std::uint32_t id : ids) link.AppendReference(id);
  } else {
    QV_TRY(LoadLayers(stream, link));
  }
  if (v <= 203) {
    std::uint32_t rows = 0;
    QV_TRY(ReadU32(stream, rows));
    QV_TRY(CheckStreamCount(stream, rows, 4));
    std::vector<std::vector<float>> table(rows);
    for (auto& row : table) QV_TRY(ReadCountedArray(stream, row));
    std::vector<QVTime> times, ranges;
    QV_TRY(ReadLegacyTimes(stream, times));
    std::vector<std::int32_t> types;
    if (v <= 200) {
      types.assign(table.size(), TT_LINEAR);
    } else {
      QV_TRY(ReadLegacyTimes(stream, ranges));
      QV_TRY(ReadCountedArray(stream, types));
    }
    LayerType = LAYER_TYPE_FORWARD_CONSTRAINT;
    LayerTransition = LAYER_TRANSITION_RTS;
    QV_TRY(EnsureLayerKeyArrays(Layers.size()));
    // Every time needs a row with one weight per layer and a type.
    if (table.size() < times.size() || types.size() < times.size()) return QV_E_BAD_DATA;
    for (std::size_t j = 0; j < Layers.size(); ++j)
      for (std::size_t k = 0; k < times.size(); ++k) {
        if (j >= table[k].size()) return QV_E_BAD_DATA;
        CWeightKey key;
        key.Time = times[k];
        key.TransitionType = types[k];
        key.Weight = table[k][j];
        key.Constraint = 1.0f;
        QV_TRY(KeyArrays[j]->SetKey(key));
      }
    ConvertLegacyConstraints(0);
    return QV_OK;
  }
  if (v <= 206) {
    std::uint32_t mode = 0;
    if (v <= 205)
      QV_TRY(ReadU32(stream, mode));
    else
      QV_TRY(ReadU32(stream, LayerType));
    if (v >= 205) QV_TRY(ReadU32(stream, LayerTransition));
    QV_TRY(EnsureLayerKeyArrays(Layers.size()));
    for (std::size_t j = 0; j < Layers.size(); ++j) {
      std::vector<QVTime> a, c;
      std::vector<float> b, e;
      std::vector<std::int32_t> d;
      QV_TRY(ReadLegacyTimes(stream, a));
      QV_TRY(ReadCountedArray(stream, b));
      QV_TRY(ReadLegacyTimes(stream, c));
      QV_TRY(ReadCountedArray(stream, d));
      if (v == 206)
        QV_TRY(ReadCountedArray(stream, e));
      else
        e.assign(a.size(), 1.0f);
      // The per-layer lists run parallel to the key times.
      if (b.size() < a.size() || d.size() < a.size() || e.size() < a.size()) return QV_E_BAD_DATA;
      for (std::size_t k = 0; k < a.size(); ++k) {
        CWeightKey key;
        key.Time = a[k];
        key.TransitionType = d[k];
        key.Weight = b[k];
        key.Constraint = e[k];
        QV_TRY(KeyArrays[j]->SetKey(key));
      }
    }
    if (v <= 205) {
      LayerType = mode != 1 ? LAYER_TYPE_FORWARD_CONSTRAINT : LAYER_TYPE_BACKWARD_CONSTRAINT;
      ConvertLegacyConstraints(mode);
    }
    return QV_OK;
  }
  QV_TRY(ReadU32(stream, LayerType));
  QV_TRY(ReadU32(stream, LayerTransition));
  std::uint32_t m = static_cast<std::uint32_t>(Layers.size());
  if (v >= 208) QV_TRY(ReadU32(stream, m));
  QV_TRY(LoadKeyArrays(stream, m));
  return QV_OK;
}

void CRTSLayerControl::ConvertLegacyConstraints(std::uint32_t mode) {
  for (ArrayPtr& a : KeyArrays) {
    if (!a) continue;
    for (CWeightKey& k : a->MutableKeys()) k.Constraint = mode != 0 ? 1.0f - std::min(k.Weight, 1.0f) : 1.0f;
  }
  if (mode == 0 && KeyArrays.size() == 2 && KeyArrays[0] && KeyArrays[1]) {
    for (CWeightKey& k : KeyArrays[0]->MutableKeys()) {
      float w = 0.0f, c = 1.0f;
      QVTime next = 0;
      EvaluateLayerWeight(1, k.Time, w, c, next);
      k.Constraint = std::fabs(w) >= 1e-5f ? 1.0f : 0.0f;
    }
  }
  SetModified(true);
}

Result CRTSLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, true);
}

Result CRTSLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  QV_TRY(WriteValue(stream, LayerType));
  QV_TRY(WriteValue(stream, LayerTransition));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(KeyArrays.size())));
  for (const ArrayPtr& a : KeyArrays) {
    const std::uint32_t n = a ? static_cast<std::uint32_t>(a->GetKeys().size()) : 0;
    QV_TRY(WriteValue(stream, n));
    if (a)
      for (const CWeightKey& k : a->GetKeys()) QV_TRY(k.Save(stream));
  }
  QV_TRY(WriteValue(stream, WeightSource));
  return WriteValue(stream, ComposeMode);
}

void CRTSLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kTypes[] = {u"LAYER_TYPE_BACKWARD_CONSTRAINT", u"LAYER_TYPE_FORWARD_CONSTRAINT"};
  static const WString kTransitions[] = {u"LAYER_TRANSITION_WEIGHT", u"LAYER_TRANSITION_RTS"};
  visitor.BeginGroup(u"CRTSLayerControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"SharedLastIndex", &SharedLastIndex, false);
  visitor.MemberEnum(u"LayerType", reinterpret_cast<std::int32_t*>(&LayerType), kTypes, 2, false);
  visitor.MemberEnum(u"LayerTransition", reinterpret_cast<std::int32_t*>(&LayerTransition), kTransitions, 2, false);
  for (std::size_t i = 0; i < KeyArrays.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    if (KeyArrays[i]) {
      auto& keys = KeyArrays[i]->MutableKeys();
      for (std::size_t j = 0; j < keys.size(); ++j) {
        visitor.BeginListItem(static_cast<std::int32_t>(j));
        keys[j].DescribeMembers(visitor);
      }
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CRTSLayerControl::EnumReferences(IReferenceVisitor& visitor) {
  VisitLayers(visitor);
}

std::uint64_t CRTSLayerControl::GetMemorySize() const {
  std::uint64_t size = CRTSControl::GetMemorySize() + sizeof(CRTSLayerControl) - sizeof(CRTSControl) +
                       Layers.capacity() * sizeof(void*) + (WeightCache.capacity() + ConstraintCache.capacity()) * 4;
  for (const ArrayPtr& a : KeyArrays)
    if (a) size += sizeof(CWeightKeyArray) + a->GetKeys().capacity() * sizeof(CWeightKey);
  return size;
}

bool CRTSLayerControl::HasCustomData() const { return !Layers.empty() || CRTSControl::HasCustomData(); }

Result CRTSLayerControl::BindDataControl(CTelra* object) {
  auto* weights = ObjectCast<CSingleWeightKeyControl>(object);
  if (weights == nullptr || WeightSource != 1) return QV_NOTHING;
  weights->SetWeightCallback([this](std::vector<float> w) {
    WeightCache = std::move(w);
    return QV_OK;
  });
  return QV_OK;
}

}  // namespace QV
