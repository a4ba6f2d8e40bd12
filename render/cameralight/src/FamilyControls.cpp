// The key and clip controls of the value families (field of view, ambient
// colour, shadow darkening, shadow colour): the shared templates and what
// each family adds.
#include <algorithm>
#include <new>

#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/LightControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

float Mix(float a, float b, float w) { return a + (b - a) * w; }
Rgb Mix(const Rgb& a, const Rgb& b, float w) { return Rgb(Mix(a.x, b.x, w), Mix(a.y, b.y, w), Mix(a.z, b.z, w)); }

// The family base's own load answer: any success is 0.
template <class Base>
Result LoadBasePart(Base& control, CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const Result r = control.Base::Load(stream, link, progress);
  return Failed(r) ? r : QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- key controls

template <class D, class F>
Result TFamilyKeyControl<D, F>::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<D>(out);
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::SetKey(const Key& key) {
  QV_TRY(SetSortedKey(Keys, key));
  this->SetModified(true);
  return QV_OK;
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::EvaluateData(QVTime time) {
  const Result start = F::Start(*this, time);
  if (start != QV_OK) return start;
  if (Keys.empty()) return F::WithoutKeys(*this);
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
  F::Of(*this) = Mix(F::Of(Keys[lo]), F::Of(Keys[hi]), Keys[hi].EvaluateTransition(f));
  return QV_OK;
}

template <class D, class F>
QVTime TFamilyKeyControl<D, F>::GetLastKeyTime() const {
  if (Keys.empty()) return 0;
  return F::kLastKeyFromZero ? std::max<QVTime>(0, Keys.back().Time) : Keys.back().Time;
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(static_cast<const D&>(*this), out);
}

// The target must be of this class: its keys are replaced.
template <class D, class F>
Result TFamilyKeyControl<D, F>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(Base::CopyTo(target, displaced));
  auto* t = ObjectCast<D>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  t->LastIndex = 0;
  return QV_OK;
}

// The base part, then the keys.
template <class D, class F>
Result TFamilyKeyControl<D, F>::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart<Base>(*this, stream, link, progress));
  return ReadKeysOrKeep(stream, Keys, Key().GetDiskSize());
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(Base::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

template <class D, class F>
void TFamilyKeyControl<D, F>::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(F::kTitle);
  visitor.EnterGroup();
  if (F::kHintName != nullptr) visitor.MemberUInt(F::kHintName, &LastIndex, true);
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    Keys[i].DescribeMembers(visitor);
  }
  visitor.LeaveGroup();
  if constexpr (F::kDescribeBase)
    Base::DescribeMembers(visitor);
  else
    CDataControl::DescribeMembers(visitor);
}

template <class D, class F>
std::uint64_t TFamilyKeyControl<D, F>::GetMemorySize() const {
  return Base::GetMemorySize() + sizeof(Keys) + sizeof(LastIndex) + Keys.size() * sizeof(Key);
}

// ---------------------------------------------------------------- clip controls

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<D>(out);
}

template <class D, class F, const CRtti& R>
QVTime TFamilyClipControl<D, F, R>::TransitionRangeInto(std::uint32_t a, std::uint32_t b) const {
  const CClipKey& kb = Keys[b];
  if (UpdateType != NORMAL_CLIP && GetClipLength(kb, nullptr) <= 0)
    return UpdateType == SINGLE_FRAME_TO_KEY ? TickSum(std::int64_t(kb.Time) - GetClipEndTime(a)) : 0;
  return std::min<QVTime>(TickSum(std::int64_t(kb.Time) - Keys[a].Time), kb.TransitionRange);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::EvaluateData(QVTime t) {
  const Result base = CControl::EvaluateData(t);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::uint32_t a = 0, b = 0;
  QVTime r = 0;
  const std::int32_t code = FindClipKeyAtTime(t, static_cast<std::uint32_t>(LastClipIndex), a, b, r);
  if (code == CS_NO_KEYS) return F::WithoutKeys(*this);
  LastClipIndex = a;
  // A key whose ClipID names no source of the family's kind is bad data.
  auto source = [this](std::uint32_t i) { return ObjectCast<Base>(SourceOf(Keys[i])); };
  if (code == CS_BEFORE_FIRST) {
    Base* first = source(0);
    if (first == nullptr) return QV_E_BAD_DATA;
    QV_TRY(first->UpdateData(ToSourceTime(0, Keys[0])));
    F::Set(*this, F::Get(*first));
    return QV_OK;
  }
  Base* current = source(a);
  if (current == nullptr) return QV_E_BAD_DATA;
  QV_TRY(current->UpdateData(ToSourceTime(TickSum(std::int64_t(t) - Keys[a].Time), Keys[a])));
  const QVTime range = a == b ? 0 : TransitionRangeInto(a, b);
  if (a == b || r > range) {
    F::Set(*this, F::Get(*current));
    return QV_OK;
  }
  Base* next = source(b);
  if (next == nullptr) return QV_E_BAD_DATA;
  QV_TRY(next->UpdateData(ToSourceTime(0, Keys[b])));
  // On the next clip's start (r = 0) its first frame holds.
  const float x = range > 0 ? 1.0f - static_cast<float>(r) / static_cast<float>(range) : 1.0f;
  const float w = EvaluateTransitionCurve(x, Keys[b].TransitionType, Keys[b].TransitionStrength);
  F::Set(*this, Mix(F::Get(*current), F::Get(*next), w));
  return QV_OK;
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::SetControlledObject(CTelra* object) {
  return SourcesFollow(object, CControl::SetControlledObject(object));
}

template <class D, class F, const CRtti& R>
CBase* TFamilyClipControl<D, F, R>::FindObject(const ObjectFilter& filter) {
  if (CBase* found = Base::FindObject(filter)) return found;
  return child_controls::Find(Layers, filter);
}

template <class D, class F, const CRtti& R>
void TFamilyClipControl<D, F, R>::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  Base::CollectObjects(out, filter);
  child_controls::Collect(Layers, out, filter);
}

template <class D, class F, const CRtti& R>
bool TFamilyClipControl<D, F, R>::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = child_controls::Mark(Layers, ids, Base::MarkByIdSet(ids));
  this->SetMarked(found);
  return found;
}

template <class D, class F, const CRtti& R>
void TFamilyClipControl<D, F, R>::ClearMarks() {
  Base::ClearMarks();
  child_controls::ClearMarks(Layers);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::Relink(Layers, root));
  return Base::RelinkByName(root);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(static_cast<const D&>(*this), out);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = Base::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<D>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneSourcesInto(*target, map, context);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(Base::CopyTo(target, displaced));
  return this->template CopyClipsTo<D>(target, displaced, [&](auto& t) { t.LastClipIndex = LastClipIndex; });
}

// The base part, the source ids, the clip keys, the static flags and the
// update type, in every stream form.
template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart<Base>(*this, stream, link, progress));
  QV_TRY(this->LoadClipPart(stream, link, 78, EClipPartOrder::KeysFirst));
  return ReadI32(stream, UpdateType);
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(Base::ResolveReferences(stream, link));
  this->ResolveSources(stream, link);
  return QV_OK;
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::CollectForSave(CIoStream& stream, void* context) {
  const Result r = Base::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& c : Layers)
    if (c) QV_TRY(c->CollectForSave(stream, context));
  return QV_OK;
}

template <class D, class F, const CRtti& R>
Result TFamilyClipControl<D, F, R>::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(Base::Save(stream, progress));
  QV_TRY(this->SaveClipPart(stream, EClipPartOrder::KeysFirst));
  return WriteValue(stream, UpdateType);
}

template <class D, class F, const CRtti& R>
void TFamilyClipControl<D, F, R>::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kUpdate[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY", u""};
  WString title(R.Name, R.Name + std::char_traits<char>::length(R.Name));
  title += u" Member";
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Update Type", &UpdateType, kUpdate, 3, true);
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  Base::DescribeMembers(visitor);
}

template <class D, class F, const CRtti& R>
void TFamilyClipControl<D, F, R>::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  Base::EnumReferences(visitor);
}

template <class D, class F, const CRtti& R>
std::uint64_t TFamilyClipControl<D, F, R>::GetMemorySize() const {
  return Base::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() + ControlStatic.size();
}

// ---------------------------------------------------------------- field of view

const TFieldTable<camera_fov::CFovKey>& camera_fov::CFovKey::Fields() {
  static const TFieldTable<CFovKey> table(nullptr, {Field<&CFovKey::FrustumFov>(u"FrustumFov")});
  return table;
}

Result camera_fov::KeyFamily::Start(Base& control, QVTime) {
  if (ObjectCast<CCamera>(control.GetControlledObject()) == nullptr) return QV_E_INVALID_ARG;
  return control.Active ? QV_OK : QV_NOTHING;
}

Result camera_fov::KeyFamily::WithoutKeys(Base& control) {
  control.Fov = static_cast<CCamera*>(control.GetControlledObject())->FrustumFov;
  return QV_OK;
}

Result camera_fov::ClipFamily::WithoutKeys(Base& control) {
  auto* camera = ObjectCast<CCamera>(control.GetControlledObject());
  if (camera == nullptr) return QV_E_BAD_DATA;
  control.Fov = camera->FrustumFov;
  return QV_NOTHING;
}

template class TFamilyKeyControl<CCameraFovKeyControl, camera_fov::KeyFamily>;
template class TFamilyClipControl<CCameraFovClipControl, camera_fov::ClipFamily, rtti::CCameraFovClipControl>;

// ---------------------------------------------------------------- light values

namespace light_values {

namespace {

// The control-base evaluation (1 when inactive), then a controlled object.
Result StartWithChains(CDataControl& control, QVTime time) {
  const Result base = control.CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  return control.GetControlledObject() != nullptr ? QV_OK : QV_E_INVALID_ARG;
}

}  // namespace

const TFieldTable<CAmbientLightKey>& CAmbientLightKey::Fields() {
  static const TFieldTable<CAmbientLightKey> table(nullptr, {Field<&CAmbientLightKey::Color>(u"Ambient Color")});
  return table;
}

const TFieldTable<CLightShadowDarkenKey>& CLightShadowDarkenKey::Fields() {
  static const TFieldTable<CLightShadowDarkenKey> table(
      nullptr, {Field<&CLightShadowDarkenKey::Strength>(u"Light Shadow Darken Strength")});
  return table;
}

const TFieldTable<CLightShadowColorKey>& CLightShadowColorKey::Fields() {
  static const TFieldTable<CLightShadowColorKey> table(
      nullptr, {Field<&CLightShadowColorKey::Color>(u"Light Shadow Color Strength")});
  return table;
}

Result AmbientFamily::Start(Base& control, QVTime time) { return StartWithChains(control, time); }
Result DarkenFamily::Start(Base& control, QVTime time) { return StartWithChains(control, time); }
Result ShadowColorFamily::Start(Base& control, QVTime) {
  if (!control.Active) return QV_NOTHING;
  return control.GetControlledObject() != nullptr ? QV_OK : QV_E_INVALID_ARG;
}

}  // namespace light_values

template class TFamilyKeyControl<CAmbientLightControl, light_values::AmbientFamily>;
template class TFamilyKeyControl<CLightShadowDarkenControl, light_values::DarkenFamily>;
template class TFamilyKeyControl<CLightShadowColorControl, light_values::ShadowColorFamily>;
template class TFamilyClipControl<CAmbientLightClipControl, light_values::AmbientClipFamily,
                                  rtti::CAmbientLightClipControl>;

}  // namespace QV
