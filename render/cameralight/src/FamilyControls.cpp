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

// The weight is not clamped, so values outside 0 to 1 extrapolate. Mixing 30 and 60 with weight
// 0.25 gives 30 + 30 * 0.25 = 37.5.
float Mix(float a, float b, float w) { return a + (b - a) * w; }
Rgb Mix(const Rgb& a, const Rgb& b, float w) { return Rgb(Mix(a.x, b.x, w), Mix(a.y, b.y, w), Mix(a.z, b.z, w)); }

// The family base's own load answer: any success is 0.
template <class Base>
Result LoadBasePart(Base& control, CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified name calls the base version directly. A plain virtual call would land in the
  // derived Load, which calls this helper, and recurse without end.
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
  // Keeps the keys sorted by time, which the search in EvaluateData and the use of the last key in
  // GetLastKeyTime depend on.
  QV_TRY(SetSortedKey(Keys, key));
  this->SetModified(true);
  return QV_OK;
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::EvaluateData(QVTime time) {
  const Result start = F::Start(*this, time);
  // Any code but QV_OK ends the evaluation and is passed on, so an inactive control keeps its
  // previous value.
  if (start != QV_OK) return start;
  if (Keys.empty()) return F::WithoutKeys(*this);
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
  // The later key's transition reshapes the linear fraction before mixing. Between 40 at time 0
  // and 60 at time 10, time 5 gives f = 0.5; a transition that leaves it at 0.5 yields 50.
  F::Of(*this) = Mix(F::Of(Keys[lo]), F::Of(Keys[hi]), Keys[hi].EvaluateTransition(f));
  return QV_OK;
}

template <class D, class F>
QVTime TFamilyKeyControl<D, F>::GetLastKeyTime() const {
  if (Keys.empty()) return 0;
  // With kLastKeyFromZero set, a last key at -20 is reported as 0; without it, as -20.
  return F::kLastKeyFromZero ? std::max<QVTime>(0, Keys.back().Time) : Keys.back().Time;
}

template <class D, class F>
Result TFamilyKeyControl<D, F>::Clone(CPointer<CBase>& out) const {
  // The cast gives CloneByCopy the concrete class, so D must be the class that derives from this
  // template.
  return CloneByCopy(static_cast<const D&>(*this), out);
}

// The target must be of this class: its keys are replaced.
template <class D, class F>
Result TFamilyKeyControl<D, F>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(Base::CopyTo(target, displaced));
  auto* t = ObjectCast<D>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  // The search hint belonged to the replaced keys, so it starts over.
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
  // The base part comes first, as Load expects.
  QV_TRY(Base::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

template <class D, class F>
void TFamilyKeyControl<D, F>::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(F::kTitle);
  visitor.EnterGroup();
  // A family without a hint name leaves LastIndex out of the description.
  if (F::kHintName != nullptr) visitor.MemberUInt(F::kHintName, &LastIndex, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  // Families that clear kDescribeBase skip the lines of Base and continue with CDataControl.
  if constexpr (F::kDescribeBase)
    Base::DescribeMembers(visitor);
  else
    CDataControl::DescribeMembers(visitor);
}

template <class D, class F>
std::uint64_t TFamilyKeyControl<D, F>::GetMemorySize() const {
  return Base::GetMemorySize() + sizeof(Keys) + sizeof(LastIndex) + Keys.size() * sizeof(Key);
}

// ---------------------------------------------------------------- field of view

const TFieldTable<camera_fov::CFovKey>& camera_fov::CFovKey::Fields() {
  // The table is built on the first call and shared by all keys of this type from then on.
  static const TFieldTable<CFovKey> table(nullptr, {Field<&CFovKey::FrustumFov>(u"FrustumFov")});
  return table;
}

Result camera_fov::KeyFamily::Start(Base& control, QVTime) {
  // The camera is checked before the active flag, so even an inactive control on another kind of
  // object reports an error.
  if (ObjectCast<CCamera>(control.GetControlledObject()) == nullptr) return QV_E_INVALID_ARG;
  return control.Active ? QV_OK : QV_NOTHING;
}

Result camera_fov::KeyFamily::WithoutKeys(Base& control) {
  // The unchecked cast holds because EvaluateData runs Start first, which has already proved the
  // object to be a camera.
  control.Fov = static_cast<CCamera*>(control.GetControlledObject())->FrustumFov;
  return QV_OK;
}

// Takes the camera's own value but answers QV_NOTHING, unlike the key family, which answers QV_OK.
// The camera is checked here again, without relying on an earlier step.
Result camera_fov::ClipFamily::WithoutKeys(Base& control) {
  auto* camera = ObjectCast<CCamera>(control.GetControlledObject());
  if (camera == nullptr) return QV_E_BAD_DATA;
  control.Fov = camera->FrustumFov;
  return QV_NOTHING;
}

// The template bodies live in this source file, so each control class needs its explicit
// instantiation here, or other sources using it would fail to link.
template class TFamilyKeyControl<CCameraFovKeyControl, camera_fov::KeyFamily>;

// ---------------------------------------------------------------- light values

namespace light_values {

namespace {

// The control-base evaluation (1 when inactive), then a controlled object.
Result StartWithChains(CDataControl& control, QVTime time) {
  // The qualified call runs only the CControl step; a virtual call would return to the
  // EvaluateData that led here.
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
  // Does not run the CControl evaluation, and tests the active flag first, so an inactive control
  // without an object gives QV_NOTHING and not an error.
  if (!control.Active) return QV_NOTHING;
  return control.GetControlledObject() != nullptr ? QV_OK : QV_E_INVALID_ARG;
}

}  // namespace light_values

template class TFamilyKeyControl<CAmbientLightControl, light_values::AmbientFamily>;
template class TFamilyKeyControl<CLightShadowDarkenControl, light_values::DarkenFamily>;
template class TFamilyKeyControl<CLightShadowColorControl, light_values::ShadowColorFamily>;

}  // namespace QV
