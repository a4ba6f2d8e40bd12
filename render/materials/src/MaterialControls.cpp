/*
 * Evaluates light, texture and UV animation for materials through one shared form, a flat array of
 * floats per value kind. The kinds in material_values copy between that array and a control or
 * material, so the key and clip templates can blend slot by slot without knowing what a slot
 * means. A key control blends the two keys around a time; a clip control brings its source
 * controls to their local times and blends their results. The functions at the end give the
 * materials below a root their clip controls and register the classes by name.
 */
#include "qv/materials/MaterialControls.h"

#include <cmath>
#include <mutex>
#include <new>
#include <set>

#include "qv/control/ClipSteps.h"
#include "qv/materials/MaterialAttributeControl.h"
#include "qv/materials/MaterialControl.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Node.h"

namespace QV {

// ---------------------------------------------------------------- value kinds

namespace material_values {

namespace {

CStandardMaterial* MaterialOf(CTelra* object) { return ObjectCast<CStandardMaterial>(object); }

void PutRgb(const Rgb& c, float* out) {
  out[0] = c.x;
  out[1] = c.y;
  out[2] = c.z;
}

Rgb TakeRgb(const float* in) { return Rgb(in[0], in[1], in[2]); }

}  // namespace

// The layout is ambient 0 to 2, diffuse 3 to 5, specular 6 to 8, shininess 9, strength 10,
// self-illumination 11, opacity 12. Set, FromMaterial, LightKeyKind and SetLightKey use it too; a
// slot moved in one place only would blend one attribute into another.
Light::Values Light::Get(const Base& b) {
  Values v{};
  PutRgb(b.Ambient, &v[0]);
  PutRgb(b.Diffuse, &v[3]);
  PutRgb(b.Specular, &v[6]);
  v[9] = b.Shininess;
  v[10] = b.ShineStrength;
  v[11] = b.SelfIllum;
  v[12] = b.Opacity;
  return v;
}

void Light::Set(Base& b, const Values& v) {
  b.Ambient = TakeRgb(&v[0]);
  b.Diffuse = TakeRgb(&v[3]);
  b.Specular = TakeRgb(&v[6]);
  b.Shininess = v[9];
  b.ShineStrength = v[10];
  b.SelfIllum = v[11];
  b.Opacity = v[12];
}

// False means that the object is not a CStandardMaterial, and `v` is then untouched. The callers
// decide whether that is an error.
bool Light::FromMaterial(CTelra* object, Values& v) {
  CStandardMaterial* m = MaterialOf(object);
  if (m == nullptr) return false;
  PutRgb(m->Ambient, &v[0]);
  PutRgb(m->Diffuse, &v[3]);
  PutRgb(m->Specular, &v[6]);
  v[9] = m->Shininess;
  v[10] = m->ShineStrength;
  v[11] = m->SelfIllum;
  v[12] = m->Opacity;
  return true;
}

Texture::Values Texture::Get(const Base& b) { return b.Weights; }
void Texture::Set(Base& b, const Values& v) { b.Weights = v; }
bool Texture::FromMaterial(CTelra* object, Values& v) {
  CStandardMaterial* m = MaterialOf(object);
  if (m == nullptr) return false;
  for (std::size_t i = 0; i < kCount; ++i) v[i] = m->TextureWeight[i];
  return true;
}

// Five floats a channel: two of translation, two of scale, one of rotation. Channel 2 takes slots
// 10 to 14. The rotation is later blended as a plain number, with no wrap-around, so halfway from
// 350 to 10 is 180.
Uv::Values Uv::Get(const Base& b) {
  Values v{};
  for (std::size_t c = 0; c < kMaterialChannelCount; ++c) {
    const CMaterialUvBaseControl::Channel& ch = b.Channels[c];
    float* o = &v[5 * c];
    o[0] = ch.Translate[0];
    o[1] = ch.Translate[1];
    o[2] = ch.Scale[0];
    o[3] = ch.Scale[1];
    o[4] = ch.Rotate;
  }
  return v;
}

void Uv::Set(Base& b, const Values& v) {
  for (std::size_t c = 0; c < kMaterialChannelCount; ++c) {
    CMaterialUvBaseControl::Channel& ch = b.Channels[c];
    const float* in = &v[5 * c];
    ch.Translate[0] = in[0];
    ch.Translate[1] = in[1];
    ch.Scale[0] = in[2];
    ch.Scale[1] = in[3];
    ch.Rotate = in[4];
  }
}

bool Uv::FromMaterial(CTelra* object, Values& v) {
  CStandardMaterial* m = MaterialOf(object);
  if (m == nullptr) return false;
  for (std::size_t c = 0; c < kMaterialChannelCount; ++c) {
    float* o = &v[5 * c];
    o[0] = m->TexUvTranslate[c][0];
    o[1] = m->TexUvTranslate[c][1];
    o[2] = m->TexUvScale[c][0];
    o[3] = m->TexUvScale[c][1];
    o[4] = m->TexUvRotate[c];
  }
  return true;
}

}  // namespace material_values

// ---------------------------------------------------------------- keys

struct LightKeyKind {
  // A new light key has white colours and full opacity, with 0 for the three scalars between them.
  static constexpr std::array<float, 13> kDefault = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1};
  static void Describe(IMemberVisitor& v, std::array<float, 13>& x) {
    v.MemberVector3(u"Ambient", &x[0], false);
    v.MemberVector3(u"Diffuse", &x[3], false);
    v.MemberVector3(u"Specular", &x[6], false);
    v.MemberFloat(u"Shininess", &x[9], false);
    v.MemberFloat(u"ShineStrength", &x[10], false);
    v.MemberFloat(u"SelfIllum", &x[11], false);
    v.MemberFloat(u"Opacity", &x[12], false);
  }
  // Colours compare exactly, the scalars within 1e-5.
  static bool Same(const std::array<float, 13>& a, const std::array<float, 13>& b) {
    // Negated comparisons here and below make a NaN count as different, even from another NaN.
    for (std::size_t i = 0; i < 9; ++i)
      if (!(a[i] == b[i])) return false;
    // A difference of 0.000001 still counts as the same and 0.00002 does not, which lets rounding
    // noise pass.
    for (std::size_t i = 9; i < 13; ++i)
      if (!(std::fabs(a[i] - b[i]) < 1e-5f)) return false;
    return true;
  }
  static std::size_t StoredCount(std::int32_t) { return 13; }
};

struct TextureKeyKind {
  static constexpr std::array<float, 13> kDefault = {};
  static void Describe(IMemberVisitor& v, std::array<float, 13>& x) {
    static const char16_t* const kNames[13] = {
        u"Metallic Weight",   u"Diffuse Weight",      u"Specular Weight",     u"Roughness Weight", u"Glow Weight",
        u"Displacement Weight", u"Opacity Weight",    u"DiffuseBlend Weight", u"Bump Weight",      u"Reflection Weight",
        u"Refraction Weight", u"Cube Weight",         u"AO Weight"};
    for (std::size_t i = 0; i < 13; ++i) v.MemberFloat(kNames[i], &x[i], false);
  }
  static bool Same(const std::array<float, 13>& a, const std::array<float, 13>& b) {
    for (std::size_t i = 0; i < 13; ++i)
      if (!(std::fabs(a[i] - b[i]) < 1e-5f)) return false;
    return true;
  }
  // Keys of version 1.0 lack the ambient-occlusion weight.
  static std::size_t StoredCount(std::int32_t version) { return version < 101 ? 12 : 13; }
};

template <const CRtti& Record, class Kind>
TMaterialValueKey<Record, Kind>::TMaterialValueKey() : V(Kind::kDefault) {}

template <const CRtti& Record, class Kind>
Result TMaterialValueKey<Record, Kind>::Load(CIoStream& stream) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, Record, version));
  const std::size_t n = Kind::StoredCount(version);
  for (std::size_t i = 0; i < n; ++i) QV_TRY(ReadValue(stream, V[i]));
  // Reached only by a texture key older than 1.01: twelve floats fill slots 0 to 11 and the last
  // gets full weight. Light keys report 13 for every version.
  if (n < V.size()) V[12] = 1.0f;
  return QV_OK;
}

template <const CRtti& Record, class Kind>
Result TMaterialValueKey<Record, Kind>::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, Record));
  for (float f : V) QV_TRY(WriteValue(stream, f));
  return QV_OK;
}

template <const CRtti& Record, class Kind>
void TMaterialValueKey<Record, Kind>::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  Kind::Describe(visitor, V);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

template <const CRtti& Record, class Kind>
bool TMaterialValueKey<Record, Kind>::SameAs(const TMaterialValueKey& other) const {
  return CTransitionKey::operator==(other) && Kind::Same(V, other.V);
}

// The template bodies stand in this source file, so these instantiations are what other files link
// against; a new value key needs its own line here.
template class TMaterialValueKey<rtti::CMaterialLightControlCMtrlLightKey, LightKeyKind>;
template class TMaterialValueKey<rtti::CMaterialTextureControlCMtrlTextureKey, TextureKeyKind>;

// ---------------------------------------------------------------- key controls

template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<D>(out);
}

// The modified flag is raised only when the key went into the list; a failure leaves it alone.
template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::SetKey(Key key) {
  QV_TRY(SetSortedTransitionKey(Keys, key));
  this->SetModified(true);
  return QV_OK;
}

// An empty list is no failure: the material's own values are taken over, so the control adds
// nothing of its own. Only in that case must the object be a CStandardMaterial; with keys it is
// enough that there is one.
template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CTelra* object = this->GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  typename VK::Values v{};
  if (Keys.empty()) {
    if (!VK::FromMaterial(object, v)) return QV_E_INVALID_ARG;
    VK::Set(*this, v);
    return QV_OK;
  }
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(time, Keys, KeyHint, f, lo, hi);
  // The later key's transition shapes the fraction. From 2 to 6 at e = 0.25 a slot becomes 3. If
  // both indices name the same key, the difference is 0 and that key's own values come out.
  const float e = Keys[hi].EvaluateTransition(f);
  for (std::size_t i = 0; i < VK::kCount; ++i) v[i] = Keys[lo].V[i] + (Keys[hi].V[i] - Keys[lo].V[i]) * e;
  VK::Set(*this, v);
  return QV_OK;
}

// The argument is treated as another control, not as something to drive: true needs the same class
// D, the same number of keys and each pair equal under SameAs. A material gives false.
template <class D, class VK, const CRtti& R, class Key>
bool TMaterialKeyControl<D, VK, R, Key>::CanControl(CTelra* object) const {
  const auto* other = ObjectCast<D>(object);
  if (other == nullptr || other->Keys.size() != Keys.size()) return false;
  for (std::size_t i = 0; i < Keys.size(); ++i)
    if (!Keys[i].SameAs(other->Keys[i])) return false;
  return true;
}

template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(static_cast<const D&>(*this), out);
}

template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<D>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Older streams hold the control part only.
  if (StreamVersion(stream) <= 301) return Base::LoadLegacy(stream, link, progress);
  // From here on a key count and the keys follow. A count of zero returns early without touching
  // Keys.
  QV_TRY(Base::Load(stream, link, progress));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 88));
  Keys.assign(count, Key());
  for (Key& k : Keys) QV_TRY(k.Load(stream));
  return QV_OK;
}

template <class D, class VK, const CRtti& R, class Key>
Result TMaterialKeyControl<D, VK, R, Key>::Save(CIoStream& stream, CProgress* progress) const {
  // The count is written even when it is 0, because Load reads it before it can tell whether keys
  // follow.
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const Key& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

template <class D, class VK, const CRtti& R, class Key>
std::uint64_t TMaterialKeyControl<D, VK, R, Key>::GetMemorySize() const {
  return Base::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(Key);
}

template class TMaterialKeyControl<CMaterialLightControl, material_values::Light, rtti::CMaterialLightControl,
                                   CMtrlLightKey>;
template class TMaterialKeyControl<CMaterialTextureControl, material_values::Texture, rtti::CMaterialTextureControl,
                                   CMtrlTextureKey>;

namespace {

// A null `lastIndex` leaves that line out, as the light control does. The base description follows
// after the group is closed, so it stands beside the keys and not inside them.
template <class Control>
void DescribeKeyControl(Control& c, IMemberVisitor& visitor, const char16_t* title, std::uint32_t* lastIndex,
                        std::vector<typename std::remove_cv_t<std::remove_reference_t<decltype(c.GetKeys())>>::value_type>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  if (lastIndex != nullptr) visitor.MemberUInt(u"LastIndex", lastIndex, true);
  DescribeListItems(visitor, keys);
  visitor.LeaveGroup();
  c.CDataControl::DescribeMembers(visitor);
}

}  // namespace

// Packs the values in the slot order of material_values::Light and hands the key to SetKey. While
// IsTargetWithoutPlayingUpdate holds, the given time is ignored and the key is set at 0;
// SetTextureKey follows the same rule.
Result CMaterialLightControl::SetLightKey(QVTime time, const Rgb& ambient, const Rgb& diffuse, const Rgb& specular,
                                          float shininess, float shineStrength, float selfIllum, float opacity,
                                          std::int32_t type, float strength) {
  CMtrlLightKey k;
  k.Time = IsTargetWithoutPlayingUpdate() ? 0 : time;
  k.TransitionType = type;
  k.TransitionStrength = strength;
  k.V = {ambient.x, ambient.y, ambient.z,  diffuse.x, diffuse.y, diffuse.z, specular.x,
         specular.y, specular.z, shininess, shineStrength, selfIllum, opacity};
  return SetKey(k);
}

void CMaterialLightControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyControl(*this, visitor, u"CMaterialLightControl Light", nullptr, Keys);
}

Result CMaterialTextureControl::SetTextureKey(QVTime time, const std::array<float, kMaterialChannelCount>& weights,
                                              std::int32_t type, float strength) {
  CMtrlTextureKey k;
  k.Time = IsTargetWithoutPlayingUpdate() ? 0 : time;
  k.TransitionType = type;
  k.TransitionStrength = strength;
  for (std::size_t i = 0; i < kMaterialChannelCount; ++i) k.V[i] = weights[i];
  return SetKey(k);
}

void CMaterialTextureControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyControl(*this, visitor, u"CMaterialTextureControl Light", &LastIndex, Keys);
}

// ---------------------------------------------------------------- clip controls

template <class D, class K, const CRtti& R, bool L>
TMaterialClipControl<D, K, R, L>::TMaterialClipControl(const TMaterialClipControl& other)
    : Base(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
  // The clip base is built afresh for the new object, so the keys are copied by hand. The source
  // controls in Layers are not taken over here; CloneWithMap and CopyTo see to those.
  Keys = other.Keys;
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<D>(out);
}

// The length of the blend into clip b, counted back from its key. Normally it is b's own
// TransitionRange, held to the distance between the two keys: keys at 100 and 400 with a range of
// 500 give 300. Single-frame clips follow other rules unless UpdateType is NORMAL_CLIP.
template <class D, class K, const CRtti& R, bool L>
QVTime TMaterialClipControl<D, K, R, L>::TransitionRangeInto(std::uint32_t a, std::uint32_t b) const {
  const CClipKey& kb = Keys[b];
  bool singleFrame = false;
  if constexpr (L) {
    // The light clip tells a single-frame next clip by its source's own keys.
    const CControl* s = SourceOf(kb);
    // A frequency of 0 counts as 1 to keep the division below defined. A missing source counts as
    // a single frame.
    const float f = (s != nullptr && s->Frequency != 0.0f) ? s->Frequency : 1.0f;
    singleFrame = s == nullptr || RoundTicks(static_cast<float>(s->GetLastKeyTime()) / f) <= 0;
    if (UpdateType != NORMAL_CLIP && singleFrame) return TickSum(std::int64_t(kb.Time) - GetClipEndTime(a));
  } else {
    // The other kinds go by the clip length. SINGLE_FRAME_TO_KEY blends over the whole gap between
    // the clips: with a ending at 250 and b at 400, that is 150. The remaining special types give
    // 0, which holds clip a up to the key and then jumps.
    singleFrame = GetClipLength(kb, nullptr) <= 0;
    if (UpdateType != NORMAL_CLIP && singleFrame)
      return UpdateType == SINGLE_FRAME_TO_KEY ? TickSum(std::int64_t(kb.Time) - GetClipEndTime(a)) : 0;
  }
  return std::min<QVTime>(TickSum(std::int64_t(kb.Time) - Keys[a].Time), kb.TransitionRange);
}

// Sorts the time into four cases: no clips, before the first clip, within one clip, and blending
// into the next. Sources are brought up to date with UpdateData first and only then read with
// K::Get; a failing source ends the evaluation before this control's values are set.
template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::EvaluateData(QVTime t) {
  const Result base = CControl::EvaluateData(t);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::uint32_t a = 0, b = 0;
  QVTime r = 0;
  const std::int32_t code = FindClipKeyAtTime(t, static_cast<std::uint32_t>(LastClipIndex), a, b, r);
  // Kept as the starting point for the next search. Without keys `a` says nothing, so the old
  // position stays.
  if (code != CS_NO_KEYS) LastClipIndex = a;
  typename K::Values v{};
  if (code == CS_NO_KEYS) {
    CTelra* object = this->GetControlledObject();
    if (object == nullptr) return QV_E_BAD_DATA;
    // An object of another class is no error here, unlike in the key controls: the values just
    // stay as they were. Either way the answer is QV_NOTHING.
    if (K::FromMaterial(object, v)) K::Set(*this, v);
    return QV_NOTHING;
  }
  // A source that is not of the class Base gives null, which the three uses below turn into
  // QV_E_BAD_DATA.
  auto source = [this](std::uint32_t i) { return ObjectCast<Base>(SourceOf(Keys[i])); };
  if (code == CS_BEFORE_FIRST) {
    Base* first = source(0);
    if (first == nullptr) return QV_E_BAD_DATA;
    // Before the first key the start of the first clip is held, so the local time is 0 and not
    // negative.
    QV_TRY(first->UpdateData(ToSourceTime(0, Keys[0])));
    K::Set(*this, K::Get(*first));
    return QV_OK;
  }
  Base* current = source(a);
  if (current == nullptr) return QV_E_BAD_DATA;
  QV_TRY(current->UpdateData(ToSourceTime(TickSum(std::int64_t(t) - Keys[a].Time), Keys[a])));
  // r is the time left until clip b. With a range of 200, r = 300 shows clip a alone, while r = 50
  // feeds 1 - 50 / 200 = 0.75 into the transition curve.
  const QVTime range = a == b ? 0 : TransitionRangeInto(a, b);
  if (a == b || r > range) {
    K::Set(*this, K::Get(*current));
    return QV_OK;
  }
  // The current values are copied out before the next source is updated. If both keys name the
  // same source control, updating it for clip b would overwrite what clip a produced.
  const typename K::Values from = K::Get(*current);
  Base* next = source(b);
  if (next == nullptr) return QV_E_BAD_DATA;
  QV_TRY(next->UpdateData(ToSourceTime(0, Keys[b])));
  const typename K::Values to = K::Get(*next);
  // A range that is not positive counts as a finished blend, which also avoids dividing by zero.
  const float w = EvaluateTransitionCurve(range > 0 ? 1.0f - static_cast<float>(r) / static_cast<float>(range) : 1.0f,
                                          Keys[b].TransitionType, Keys[b].TransitionStrength);
  for (std::size_t i = 0; i < K::kCount; ++i) v[i] = from[i] + (to[i] - from[i]) * w;
  K::Set(*this, v);
  return QV_OK;
}

// The sources work on the same object, so a new one is handed on to them, but only when this
// control has taken it. After a failure or QV_NOTHING their binding stays as it was.
template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  if (Failed(own) || own == QV_NOTHING) return own;
  return BindSources(object, QV_OK);
}

// As in the key controls, this compares two controls of one class, here by their clips.
template <class D, class K, const CRtti& R, bool L>
bool TMaterialClipControl<D, K, R, L>::CanControl(CTelra* object) const {
  const auto* other = ObjectCast<D>(object);
  return other != nullptr && IsSameClips(*other);
}

template <class D, class K, const CRtti& R, bool L>
CBase* TMaterialClipControl<D, K, R, L>::FindObject(const ObjectFilter& filter) {
  if (CBase* found = Base::FindObject(filter)) return found;
  return child_controls::Find(Layers, filter);
}

template <class D, class K, const CRtti& R, bool L>
void TMaterialClipControl<D, K, R, L>::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  Base::CollectObjects(out, filter);
  child_controls::Collect(Layers, out, filter);
}

// The base answer goes in as the starting value, so this control ends up marked when either it or
// one of its sources is in the set.
template <class D, class K, const CRtti& R, bool L>
bool TMaterialClipControl<D, K, R, L>::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = child_controls::Mark(Layers, ids, Base::MarkByIdSet(ids));
  this->SetMarked(found);
  return found;
}

template <class D, class K, const CRtti& R, bool L>
void TMaterialClipControl<D, K, R, L>::ClearMarks() {
  Base::ClearMarks();
  child_controls::ClearMarks(Layers);
}

// A null root is refused before any source is touched. The sources come first, and a failure among
// them keeps the base from running.
template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::Relink(Layers, root));
  return Base::RelinkByName(root);
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(static_cast<const D&>(*this), out);
}

// The base makes the clone, then the sources are cloned into it with the same map, so both steps
// share what the map has recorded. After QV_NOTHING no sources are cloned.
template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = Base::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<D>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneSourcesInto(*target, map, context);
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(Base::CopyTo(target, displaced));
  return this->template CopyClipsTo<D>(target, displaced, [&](auto& t) { t.LastClipIndex = LastClipIndex; });
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Older streams hold the control part only.
  if (StreamVersion(stream) <= 301) return Base::LoadLegacy(stream, link, progress);
  QV_TRY(Base::Load(stream, link, progress));
  // KeysFirst has to match the order used in Save, and UpdateType follows the clip part in both.
  QV_TRY(this->LoadClipPart(stream, link, 78, EClipPartOrder::KeysFirst));
  return ReadI32(stream, UpdateType);
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(Base::ResolveReferences(stream, link));
  this->ResolveSources(stream, link);
  return QV_OK;
}

// The sources are separate objects and have to be collected as well, or the saved clips would
// refer to controls that were not written. Empty layers are skipped, and QV_NOTHING from the base
// ends the walk before the sources.
template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::CollectForSave(CIoStream& stream, void* context) {
  const Result r = Base::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& c : Layers)
    if (c) QV_TRY(c->CollectForSave(stream, context));
  return QV_OK;
}

template <class D, class K, const CRtti& R, bool L>
Result TMaterialClipControl<D, K, R, L>::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(this->SaveClipPart(stream, EClipPartOrder::KeysFirst));
  return WriteValue(stream, UpdateType);
}

template <class D, class K, const CRtti& R, bool L>
void TMaterialClipControl<D, K, R, L>::DescribeMembers(IMemberVisitor& visitor) {
  const char* name = R.Name;
  // Widens the class name one character at a time, which is right for plain ASCII names only.
  WString title(name, name + std::char_traits<char>::length(name));
  title += u" Member";
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.LeaveGroup();
  DescribeClipGroup(visitor, UpdateType);
  DescribeClipPart(visitor);
  Base::DescribeMembers(visitor);
}

template <class D, class K, const CRtti& R, bool L>
void TMaterialClipControl<D, K, R, L>::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  Base::EnumReferences(visitor);
}

// An estimate from fixed sizes per layer and key: a change to those types is not picked up here.
template <class D, class K, const CRtti& R, bool L>
std::uint64_t TMaterialClipControl<D, K, R, L>::GetMemorySize() const {
  return Base::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() + ControlStatic.size();
}

// The last argument picks the single-frame rule in TransitionRangeInto; the light clip is the one
// that passes true.
template class TMaterialClipControl<CMaterialUvClipControl, material_values::Uv, rtti::CMaterialUvClipControl, false>;
template class TMaterialClipControl<CMaterialLightClipControl, material_values::Light, rtti::CMaterialLightClipControl,
                                    true>;
template class TMaterialClipControl<CMaterialTextureClipControl, material_values::Texture,
                                    rtti::CMaterialTextureClipControl, false>;

// ---------------------------------------------------------------- characters

namespace {

// Leaves each material below the root with one control of class Clip. A material without one gets
// a new one; otherwise the last in its control chain stays and the rest are removed, so of A, B
// and C only C is left. Other controls are not touched. An error stops the walk with earlier
// materials already changed.
template <class Clip>
Result EnsureOneClipControl(CNode* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  std::vector<CBase*> materials;
  ObjectFilter filter;
  filter.Rtti = &CStandardMaterial::Rtti();
  filter.Derived = true;
  root->CollectObjects(materials, filter);
  std::set<CBase*> seen;
  for (CBase* object : materials) {
    // A material can turn up more than once in the collected list, for instance when several
    // objects share it; one visit is enough.
    if (!seen.insert(object).second) continue;
    auto* material = static_cast<CStandardMaterial*>(object);
    std::vector<Clip*> clips;
    for (CControl* c = material->GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl()))
      if (auto* clip = ObjectCast<Clip>(c)) clips.push_back(clip);
    if (clips.empty()) {
      CPointer<Clip> clip(new (std::nothrow) Clip);
      if (!clip) return QV_E_OUT_OF_MEMORY;
      QV_TRY(material->AddControl(clip.Get()));
      continue;
    }
    // The clips were gathered first because removing a control while following GetNextControl
    // would change the chain being walked.
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) QV_TRY(material->RemoveControl(clips[i]));
  }
  return QV_OK;
}

}  // namespace

Result EnsureMaterialLightClipControls(CNode* root) { return EnsureOneClipControl<CMaterialLightClipControl>(root); }
Result EnsureMaterialTextureClipControls(CNode* root) {
  return EnsureOneClipControl<CMaterialTextureClipControl>(root);
}
Result EnsureMaterialUvClipControls(CNode* root) { return EnsureOneClipControl<CMaterialUvClipControl>(root); }

// Ties each class name to its creator so that objects can be made from a name. Further calls, also
// from other threads, do nothing more than wait for the first to finish. The names must stay as
// they are, since a changed one would no longer match what asks for it.
void RegisterMaterialControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CMaterialLightControl", &CMaterialLightControl::CreateInstance},
        {"CMaterialTextureControl", &CMaterialTextureControl::CreateInstance},
        {"CMaterialUvClipControl", &CMaterialUvClipControl::CreateInstance},
        {"CMaterialUVControl", &CMaterialUVControl::CreateInstance},
        {"CMaterialAttributeControl", &CMaterialAttributeControl::CreateInstance},
        {"CMaterialControl", &CMaterialControl::CreateInstance},
        {"CMaterialLightClipControl", &CMaterialLightClipControl::CreateInstance},
        {"CMaterialTextureClipControl", &CMaterialTextureClipControl::CreateInstance},
        {"CSubstanceControl", &CSubstanceControl::CreateInstance},
        {"CSubstanceClipControl", &CSubstanceClipControl::CreateInstance},
        {"CSubstanceLayerControl", &CSubstanceLayerControl::CreateInstance},
    });
  });
}

}  // namespace QV
