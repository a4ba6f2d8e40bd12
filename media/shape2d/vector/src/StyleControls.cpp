/*
 * Animates fill, line, gradient and edge data from lists of timed keys. Per frame, EvaluateData
 * turns a time into an interpolated value held in the control, and ApplyData, which must come
 * after it, writes that value to the run-time fields of the controlled object, leaving the
 * authored ones alone. The style controls replace run-time values and wait for the Evaluated flag;
 * the morph controls add stored offsets, scaled by a weight, to the run-time records. Loading
 * accepts a list of whole keys or the older parallel lists, which are joined into keys, while
 * saving writes whole keys.
 */
#include "qv/vector2d/StyleControls.h"

#include <algorithm>

#include "qv/control/Time.h"
#include "qv/foundation/Matrix3.h"
#include "qv/object/MemberVisitor.h"

#include "VectorSupport.h"

namespace QV {

using namespace vector_support;

namespace {

// Gives a at weight 0 and moves towards b: from 2 to 6 at 0.25 it gives 3. The weight is not
// clamped, so one outside 0 to 1 extrapolates.
template <class T>
T Lerp(const T& a, const T& b, float w) {
  return a + (b - a) * w;
}

// This overload and the vector one below are chosen over the template for their types, and blend
// component by component with the scalar version.
CColor Lerp(const CColor& a, const CColor& b, float w) {
  return {Lerp(a.r, b.r, w), Lerp(a.g, b.g, w), Lerp(a.b, b.b, w), Lerp(a.a, b.a, w)};
}

CVector3<float> Lerp(const CVector3<float>& a, const CVector3<float>& b, float w) {
  return {Lerp(a.x, b.x, w), Lerp(a.y, b.y, w), Lerp(a.z, b.z, w)};
}

// Rows (R0 S.x, 0), (R1 S.y, 0), (R2 S.z, 0), (T, 1): scale, rotate, then
// translate, for row vectors.
CMatrix4<float> PlacementMatrix(const CQuaternion<float>& q, const CVector3<float>& t, const CVector3<float>& s) {
  CMatrix3<float> r;
  CQuaternion<float>::ToMatrix3(q, r);
  // Component i scales the whole of row i, so scaling acts along the object's own axes before the
  // rotation. With no rotation and a scale of (2, 1, 1), row 0 becomes (2, 0, 0, 0).
  const float scale[3] = {s.x, s.y, s.z};
  CMatrix4<float> m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m.m[row][col] = r.m[row][col] * scale[row];
    m.m[row][3] = 0.0f;
  }
  m.m[3][0] = t.x;
  m.m[3][1] = t.y;
  m.m[3][2] = t.z;
  m.m[3][3] = 1.0f;
  return m;
}

// The last key's time, not below the zero time.
template <class Key>
QVTime LastKeyTimeFromZero(const std::vector<Key>& keys) {
  // Looks at the last entry alone, so the keys must be in ascending order of time. An empty list
  // counts as time 0, and so does a last key at a negative time.
  return keys.empty() ? 0 : std::max<QVTime>(0, keys.back().Time);
}

// The transition type of a key in the member table: "TT_NONE" for negative
// types, else one of the first `count` names from TT_LINEAR.
void ReportTransitionType(IMemberVisitor& visitor, const WString& name, std::int32_t& type, std::int32_t count) {
  if (type < 0) {
    visitor.MemberText(name, u"TT_NONE");
    return;
  }
  // The pointer is moved past the first two names, so that type 0 shows the third one. The static
  // is set up once, on the first call with a non-negative type.
  static const WString* const kFromLinear = TransitionTypeNames() + 2;
  visitor.MemberEnum(name, &type, kFromLinear, count, false);
}

// Each entry of a key group: numbered from 0, with the items of `items`.
template <class Key, class Items>
void ReportKeyEntries(IMemberVisitor& visitor, std::vector<Key>& keys, Items&& items) {
  // The keys are passed as non-const because the visitor receives pointers to their fields.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    items(keys[i]);
    visitor.LeaveGroup();
  }
}

// ---- the parallel lists of the older layouts (class version 1.01 and
// below): key times in milliseconds, then one list per value, each with one
// entry per time. A list of another length is refused.

Result ReadOlderTimes(CIoStream& stream, std::int32_t version, std::vector<QVTime>& times) {
  // Times below zero keep the stored value; the others are converted in place to ticks.
  QV_TRY(StreamReadKeyTimes(stream, version, times, 1, 1));
  for (QVTime& t : times)
    if (t >= 0) ConvertLegacyTimeToTicks(t);
  return QV_OK;
}

// Reads the lists one after another and checks each against the number of times. The caller must
// pass them in stream order. Since lengths are checked here, AppendOlderKeys can index the lists
// without checks of its own.
template <class... Lists>
Result ReadOlderLists(CIoStream& stream, std::size_t count, Lists&... lists) {
  Result answer = QV_OK;
  auto one = [&](auto& list) {
    if (Failed(answer)) return;
    answer = ReadCountedArray(stream, list);
    // With 3 times and a list of 2 entries the answer becomes QV_E_BAD_DATA, and the lists after
    // it are not read.
    if (!Failed(answer) && list.size() != count) answer = QV_E_BAD_DATA;
  };
  (one(lists), ...);
  // The comma fold calls the lambda strictly from left to right, which keeps the reads in step
  // with the stream.
  return answer;
}

// One key per time, strength 50; `fill` sets the values of key i.
template <class Key, class Fill>
Result AppendOlderKeys(std::vector<Key>& keys, const std::vector<QVTime>& times, std::vector<float>& transitionTimes,
                       const std::vector<std::int32_t>& types, Fill&& fill) {
  // Appends to whatever the key list already holds. Every list handed in, including those used by
  // fill, must have at least as many entries as times.
  for (std::size_t i = 0; i < times.size(); ++i) {
    Key key;
    key.Time = times[i];
    key.TransitionType = types[i];
    key.TransitionStrength = 50.0f;
    key.TransitionTime = transitionTimes[i];
    // The conversion from milliseconds works on the key's own copy, after the value was taken from
    // the list.
    MsToFrameTicks(key.TransitionTime);
    fill(key, i);
    keys.push_back(key);
  }
  return QV_OK;
}

// A default-constructed key is made just to learn the size of one record on disk.
template <class Key>
Result ReadCurrentKeys(CIoStream& stream, std::vector<Key>& keys) {
  return ReadKeysUnlessNone(stream, keys, Key().GetDiskSize());
}

// The colour operations of the fill and line controls, on their keys.
template <class Key>
void AdjustKeyColors(std::vector<Key>& keys, float hue, float saturation, float brightness, float contrast,
                     bool invert) {
  for (Key& k : keys) AdjustColorHsl(k.Color, hue, saturation, brightness, contrast, invert);
}

// Every key gets the same colour, so the colour no longer changes over time, while the key times
// and opacities stay as they are.
template <class Key>
void SetKeyColors(std::vector<Key>& keys, float red, float green, float blue, float alpha, bool invert) {
  const CColor c = MakeColor(red, green, blue, alpha, invert);
  for (Key& k : keys) k.Color = c;
}

template <class Key>
std::uint64_t KeyBytes(const std::vector<Key>& keys) {
  return keys.size() * sizeof(Key);
}

}  // namespace

// ---------------------------------------------------------------- keys

namespace shape_keys {

// The table is a function-local static: it is built on the first call and shared by all keys of
// the type. The key time and the transition type are not among its fields.
const TFieldTable<CFillStyleKey>& CFillStyleKey::Fields() {
  static const TFieldTable<CFillStyleKey> table(nullptr, {
      Field<&CFillStyleKey::Color>(u"Color"),
      Field<&CFillStyleKey::Opacity>(u"Opacity"),
      Field<&CFillStyleKey::TransitionTime>(u"TransitionTime"),
  });
  return table;
}

// Each Record argument yields a separate key type with its own table, although the fields are the
// same.
template <const CRtti& Record>
const TFieldTable<TPlacementKey<Record>>& TPlacementKey<Record>::Fields() {
  static const TFieldTable<TPlacementKey> table(nullptr, {
      Field<&TPlacementKey::Rotation>(u"Rotation"),
      Field<&TPlacementKey::Translation>(u"Translation"),
      Field<&TPlacementKey::Scale>(u"Scale"),
      Field<&TPlacementKey::TransitionTime>(u"TransitionTime"),
  });
  return table;
}

// The template's members are defined in this source file, so the two key types in use are
// instantiated here; a further one needs its own line to link.
template class TPlacementKey<rtti::CBitmapFillStyleControlCBitmapFillStyleKey>;
template class TPlacementKey<rtti::CGradientFillStyleControlCGradientFillStyleKey>;

const TFieldTable<CLineStyleKey>& CLineStyleKey::Fields() {
  static const TFieldTable<CLineStyleKey> table(nullptr, {
      Field<&CLineStyleKey::Width>(u"Width"),
      Field<&CLineStyleKey::Color>(u"Color"),
      Field<&CLineStyleKey::Opacity>(u"Opacity"),
      Field<&CLineStyleKey::TransitionTime>(u"TransitionTime"),
  });
  return table;
}

const TFieldTable<CGradientMorphKey>& CGradientMorphKey::Fields() {
  static const TFieldTable<CGradientMorphKey> table(nullptr, {
      Field<&CGradientMorphKey::Weight>(u"Weight"),
      Field<&CGradientMorphKey::TransitionTime>(u"TransitionTime"),
  });
  return table;
}

const TFieldTable<CEdgeMorphKey>& CEdgeMorphKey::Fields() {
  static const TFieldTable<CEdgeMorphKey> table(nullptr, {
      Field<&CEdgeMorphKey::Weight>(u"Weight"),
      Field<&CEdgeMorphKey::TransitionTime>(u"TransitionTime"),
  });
  return table;
}

}  // namespace shape_keys

// ---------------------------------------------------------------- fill and line

template <class Derived, class Key>
QVTime TColorStyleControl<Derived, Key>::GetLastKeyTime() const {
  return LastKeyTimeFromZero(this->Keys);
}

// The change goes straight into the keys, so it shows after the next EvaluateData and ApplyData.
// The control is marked modified even if it has no keys.
template <class Derived, class Key>
void TColorStyleControl<Derived, Key>::AdjustColor(float hue, float saturation, float brightness, float contrast,
                                                   bool invert) {
  AdjustKeyColors(this->Keys, hue, saturation, brightness, contrast, invert);
  this->SetModified(true);
}

template <class Derived, class Key>
void TColorStyleControl<Derived, Key>::SetColor(float red, float green, float blue, float alpha, bool invert) {
  SetKeyColors(this->Keys, red, green, blue, alpha, invert);
  this->SetModified(true);
}

// Derived is passed on so that the key copy works on the concrete control class and not on this
// shared base.
template <class Derived, class Key>
Result TColorStyleControl<Derived, Key>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return this->template CopyKeysTo<Derived>(target, displaced);
}

// The stream decides whether the legacy path is taken. The callback hands over the reader for the
// parallel lists, which is specialised below for the fill and the line control, as their lists
// differ.
template <class Derived, class Key>
Result TColorStyleControl<Derived, Key>::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return this->LoadKeys(stream, link, progress, IsLegacyStream(stream),
                        [this](CIoStream& s, std::int32_t v) { return ReadOlderKeys(s, v); });
}

// Takes the legacy path without asking the stream.
template <class Derived, class Key>
Result TColorStyleControl<Derived, Key>::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return this->LoadKeys(stream, link, progress, true,
                        [this](CIoStream& s, std::int32_t v) { return ReadOlderKeys(s, v); });
}

template <class Derived, class Key>
Result TColorStyleControl<Derived, Key>::Save(CIoStream& stream, CProgress* progress) const {
  return this->SaveKeys(stream, progress);
}

using FillBase = TColorStyleControl<CFillStyleControl, shape_keys::CFillStyleKey>;
using LineBase = TColorStyleControl<CLineStyleControl, shape_keys::CLineStyleKey>;

// The fill lists follow the times in the order colours, opacities, transition times, types. The
// order of the arguments to ReadOlderLists is the stream layout and must not be changed.
template <>
Result FillBase::ReadOlderKeys(CIoStream& stream, std::int32_t v) {
  std::vector<QVTime> times;
  QV_TRY(ReadOlderTimes(stream, v, times));
  std::vector<CColor> colors;
  std::vector<float> opacities, transitionTimes;
  std::vector<std::int32_t> types;
  QV_TRY(ReadOlderLists(stream, times.size(), colors, opacities, transitionTimes, types));
  return AppendOlderKeys(Keys, times, transitionTimes, types, [&](auto& k, std::size_t i) {
    // Indexing is in range because ReadOlderLists has refused any list that does not match the
    // number of times.
    k.Color = colors[i];
    k.Opacity = opacities[i];
  });
}

// The line lists have the widths in front of the colours; from there on the order is that of the
// fill control.
template <>
Result LineBase::ReadOlderKeys(CIoStream& stream, std::int32_t v) {
  std::vector<QVTime> times;
  QV_TRY(ReadOlderTimes(stream, v, times));
  std::vector<float> widths, opacities, transitionTimes;
  std::vector<CColor> colors;
  std::vector<std::int32_t> types;
  QV_TRY(ReadOlderLists(stream, times.size(), widths, colors, opacities, transitionTimes, types));
  return AppendOlderKeys(Keys, times, transitionTimes, types, [&](auto& k, std::size_t i) {
    k.Width = widths[i];
    k.Color = colors[i];
    k.Opacity = opacities[i];
  });
}

// These instantiations must stay below the two specialisations of ReadOlderKeys, since a
// specialisation after the point of instantiation is ill-formed.
template class TColorStyleControl<CFillStyleControl, shape_keys::CFillStyleKey>;
template class TColorStyleControl<CLineStyleControl, shape_keys::CLineStyleKey>;

// ---------------------------------------------------------------- fill

Result CFillStyleControl::EvaluateData(QVTime time) {
  // A failure or QV_NOTHING from the base class ends the evaluation and leaves the previous colour
  // and opacity in place.
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  const CFillStyleKey *lo = nullptr, *hi = nullptr;
  float w = 0.0f;
  // Without a pair of keys to blend, the control shows the style's own authored colour and
  // opacity. Evaluated is not raised on this path.
  if (!Bracket(local, lo, hi, w)) {
    if (auto* style = ObjectCast<CFillStyle>(GetControlledObject())) {
      Color = style->Color;
      Opacity = style->Opacity;
    }
    return QV_OK;
  }
  // Both values use the same weight: opacity 1.0 to 0.0 at weight 0.25 gives 0.75.
  Color = Lerp(lo->Color, hi->Color, w);
  Opacity = Lerp(lo->Opacity, hi->Opacity, w);
  Evaluated = true;
  return QV_OK;
}

// Writes the run-time colour and opacity only; the authored Color and Opacity, which EvaluateData
// falls back to, stay untouched. QV_NOTHING says that there were no keys, no evaluated value or no
// fill style to write to.
Result CFillStyleControl::ApplyData() {
  auto* style = ObjectCast<CFillStyle>(GetControlledObject());
  if (Keys.empty() || !Evaluated || style == nullptr) return QV_NOTHING;
  style->RtColor = Color;
  style->RtOpacity = Opacity;
  return QV_OK;
}

void CFillStyleControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFillStyleControl Members");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Last Index", &LastIndex, true);
  ReportColor(visitor, u"Color", Color, true);
  visitor.MemberFloat(u"Opacity", &Opacity, true);
  visitor.BeginGroup(u"Runtime Data");
  visitor.EnterGroup();
  ReportKeyEntries(visitor, Keys, [&](CFillStyleKey& k) {
    visitor.MemberInt(u"Time", &k.Time, false);
    ReportColor(visitor, u"Color", k.Color, true);
    visitor.MemberFloat(u"Opacity", &k.Opacity, false);
    visitor.MemberFloat(u"Transition Time", &k.TransitionTime, false);
    ReportTransitionType(visitor, u"Transition Type", k.TransitionType, 6);
  });
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// The key part counts the keys present, not the capacity reserved for them.
std::uint64_t CFillStyleControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 4 + sizeof(Color) + 4 + KeyBytes(Keys);
}

// ---------------------------------------------------------------- bitmap and gradient fill

template <class Key, class Style>
QVTime TPlacementStyleControl<Key, Style>::GetLastKeyTime() const {
  return LastKeyTimeFromZero(this->Keys);
}

// Interpolates rotation, translation and scale separately and builds the matrix from the results.
// Blending two finished matrices instead would distort the rotation in between.
template <class Key, class Style>
Result TPlacementStyleControl<Key, Style>::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime local = this->ToLocalTime(time, GetLastKeyTime(), loops);
  const Key *lo = nullptr, *hi = nullptr;
  float w = 0.0f;
  if (!this->Bracket(local, lo, hi, w)) {
    // Scale 0 makes the upper three rows all zero. While the key list is empty, ApplyData does not
    // pass this matrix on.
    LocalMatrix = PlacementMatrix(CQuaternion<float>::Identity(), {0, 0, 0}, {0, 0, 0});
    return QV_OK;
  }
  CQuaternion<float> q;
  // Spherical interpolation keeps the result a rotation, which a componentwise blend of the
  // quaternions would not without normalising; translation and scale are blended linearly.
  CQuaternion<float>::Slerp(q, w, lo->Rotation, hi->Rotation);
  LocalMatrix = PlacementMatrix(q, Lerp(lo->Translation, hi->Translation, w), Lerp(lo->Scale, hi->Scale, w));
  Evaluated = true;
  return QV_OK;
}

// The Style parameter picks the class to cast to, so a controlled object of another kind gives
// QV_NOTHING and is left alone.
template <class Key, class Style>
Result TPlacementStyleControl<Key, Style>::ApplyData() {
  auto* style = ObjectCast<Style>(this->GetControlledObject());
  if (this->Keys.empty() || !Evaluated || style == nullptr) return QV_NOTHING;
  style->RtTransformMatrix = LocalMatrix;
  return QV_OK;
}

// Both placement controls share this layout: after the times come rotations, translations, scales,
// transition times and types, and the reads must keep that order.
template <class Key, class Style>
Result TPlacementStyleControl<Key, Style>::ReadOlderKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  QV_TRY(ReadOlderTimes(stream, version, times));
  std::vector<CQuaternion<float>> rotations;
  std::vector<CVector3<float>> translations, scales;
  std::vector<float> transitionTimes;
  std::vector<std::int32_t> types;
  QV_TRY(ReadOlderLists(stream, times.size(), rotations, translations, scales, transitionTimes, types));
  return AppendOlderKeys(this->Keys, times, transitionTimes, types, [&](auto& k, std::size_t i) {
    k.Rotation = rotations[i];
    k.Translation = translations[i];
    k.Scale = scales[i];
  });
}

// The titles are parameters because the two placement controls spell them differently; the rest of
// the report is common to both.
template <class Key, class Style>
void TPlacementStyleControl<Key, Style>::DescribeAs(IMemberVisitor& visitor, const char16_t* title,
                                                    const char16_t* transitionTime, const char16_t* transitionType) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(u"Last Index", &this->LastIndex, true);
  ReportMatrix4(visitor, u"Local Matrix", LocalMatrix, true);
  visitor.BeginGroup(u"Runtime Data");
  visitor.EnterGroup();
  ReportKeyEntries(visitor, this->Keys, [&](auto& k) {
    visitor.MemberInt(u"Time", &k.Time, false);
    visitor.MemberQuaternion(u"Rotation", &k.Rotation.x, false);
    visitor.MemberVector3(u"Translation", &k.Translation.x, false);
    visitor.MemberVector3(u"Scale", &k.Scale.x, false);
    visitor.MemberFloat(transitionTime, &k.TransitionTime, false);
    ReportTransitionType(visitor, transitionType, k.TransitionType, 6);
  });
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// The members are defined in this file, so both combinations are instantiated for the two classes
// defined through the macro below.
template class TPlacementStyleControl<shape_keys::CBitmapFillStyleKey, CBitmapFillStyle>;
template class TPlacementStyleControl<shape_keys::CGradientFillStyleKey, CGradientFillStyle>;

// The two placement controls differ in their class, their member titles
// and nothing else.
#define QV_PLACEMENT_CONTROL(Class, Title, TimeName, TypeName)                                            \
  Result Class::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {                    \
    return CopyKeysTo<Class>(target, displaced);                                                           \
  }                                                                                                        \
  Result Class::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {                         \
    return LoadPlacement(stream, link, progress, IsLegacyStream(stream));                                  \
  }                                                                                                        \
  Result Class::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {                   \
    return LoadPlacement(stream, link, progress, true);                                                    \
  }                                                                                                        \
  Result Class::Save(CIoStream& stream, CProgress* progress) const { return SaveKeys(stream, progress); } \
  void Class::DescribeMembers(IMemberVisitor& visitor) { DescribeAs(visitor, Title, TimeName, TypeName); } \
  std::uint64_t Class::GetMemorySize() const {                                                             \
    return CDataControl::GetMemorySize() + 4 + sizeof(LocalMatrix) + KeyBytes(Keys);                       \
  }

// Each use defines the copy, load, save, describe and size methods of one class. Load asks the
// stream whether it is legacy, while LoadLegacy passes true to the same LoadPlacement.
QV_PLACEMENT_CONTROL(CBitmapFillStyleControl, u"CBitmapFillStyleControl Member", u"Transition Time",
                     u"Transition Type")
QV_PLACEMENT_CONTROL(CGradientFillStyleControl, u"CGradientFillStyleControl Members", u"TransitionTime",
                     u"TransitionType")
#undef QV_PLACEMENT_CONTROL

// ---------------------------------------------------------------- line

Result CLineStyleControl::EvaluateData(QVTime time) {
  // As with the fill control, a base result of failure or QV_NOTHING leaves the earlier values
  // standing.
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  const CLineStyleKey *lo = nullptr, *hi = nullptr;
  float w = 0.0f;
  // Unlike the fill control, this one does not fall back to the style: width, colour and opacity
  // keep their last values and Evaluated is not raised.
  if (!Bracket(local, lo, hi, w)) return QV_OK;
  Width = Lerp(lo->Width, hi->Width, w);
  Color = Lerp(lo->Color, hi->Color, w);
  Opacity = Lerp(lo->Opacity, hi->Opacity, w);
  Evaluated = true;
  return QV_OK;
}

// Works like the fill control's version, with the width as a third run-time value. The style's
// authored values are not changed.
Result CLineStyleControl::ApplyData() {
  auto* style = ObjectCast<CLineStyle>(GetControlledObject());
  if (Keys.empty() || !Evaluated || style == nullptr) return QV_NOTHING;
  style->RtWidth = Width;
  style->RtColor = Color;
  style->RtOpacity = Opacity;
  return QV_OK;
}

void CLineStyleControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLineStyleControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Last Index", &LastIndex, true);
  ReportColor(visitor, u"Color", Color, true);
  visitor.MemberFloat(u"Width", &Width, true);
  visitor.MemberFloat(u"Opacity", &Opacity, true);
  visitor.BeginGroup(u"Key Data");
  visitor.EnterGroup();
  // The entries stand in a group of their own, so each EnterGroup here needs its LeaveGroup; a
  // missing one would shift everything the base class reports afterwards.
  ReportKeyEntries(visitor, Keys, [&](CLineStyleKey& k) {
    visitor.MemberInt(u"Time", &k.Time, false);
    visitor.MemberFloat(u"Width", &k.Width, false);
    ReportColor(visitor, u"Color", k.Color, false);
    visitor.MemberFloat(u"Opacity", &k.Opacity, false);
    visitor.MemberFloat(u"Transition Time", &k.TransitionTime, false);
    ReportTransitionType(visitor, u"Transition Types", k.TransitionType, 6);
  });
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CLineStyleControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 4 + sizeof(Color) + 8 + KeyBytes(Keys);
}

// ---------------------------------------------------------------- morph controls

namespace {

// The weight at a time: 0 without keys.
template <class Key>
float WeightAt(QVTime time, const std::vector<Key>& keys, std::uint32_t& lastIndex) {
  // The early return also protects the indexing below, which needs at least one key.
  if (keys.empty()) return 0.0f;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  // Yields the two neighbouring keys and the fraction between them. The last index is passed by
  // reference and belongs to the control, so it carries over from one call to the next.
  FindKeyIndexAtTime(time, keys, lastIndex, f, lo, hi);
  // The type of the later key shapes the way towards it. The strength is fixed at 50 here and is
  // not taken from the key. If the curve returns 0.25, weights 0.2 and 1.0 give 0.4.
  const float w = EvaluateTransitionCurve(f, keys[hi].TransitionType, 50.0f);
  return Lerp(keys[lo].Weight, keys[hi].Weight, w);
}

// Offset records: the quantity, then that many records (a quantity of 0
// leaves none).
template <class Record>
Result ReadOffsets(CIoStream& stream, std::uint32_t& quantity, std::vector<Record>& offsets) {
  // The quantity is kept in the control next to the records, because Save writes it in front of
  // them again.
  QV_TRY(ReadU32(stream, quantity));
  return ReadRecords(stream, quantity, offsets);
}

// The keys after the offsets: the key list, or for class versions 1.01 and
// below the parallel lists of times, weights, transition times and types.
template <class Key>
Result ReadMorphKeys(CIoStream& stream, std::vector<Key>& keys, std::int32_t version, bool legacy) {
  // The version counts only for legacy streams: a legacy 102 reads whole keys and a legacy 101
  // reads the parallel lists. A stream that is not legacy holds whole keys whatever version is
  // passed.
  if (!legacy || version >= 102) return ReadCurrentKeys(stream, keys);
  std::vector<QVTime> times;
  QV_TRY(ReadOlderTimes(stream, version, times));
  std::vector<float> weights, transitionTimes;
  std::vector<std::int32_t> types;
  QV_TRY(ReadOlderLists(stream, times.size(), weights, transitionTimes, types));
  return AppendOlderKeys(keys, times, transitionTimes, types, [&](auto& k, std::size_t i) { k.Weight = weights[i]; });
}

// The offsets onto another control: 1 when both share the records already.
template <class Record>
Result CopyOffsets(const std::vector<Record>& from, std::vector<Record>& to) {
  // Two empty lists also count as nothing to do, not just a list copied onto itself.
  if (&from == &to || (from.empty() && to.empty())) return QV_NOTHING;
  if (from.empty()) {
    to.clear();
    return QV_OK;
  }
  // Running out of memory becomes a result code, so the exception does not leave CopyTo, whose
  // callers check results.
  try {
    to = from;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

template <class Key>
void ReportMorphKeys(IMemberVisitor& visitor, std::vector<Key>& keys) {
  ReportKeyEntries(visitor, keys, [&](auto& k) {
    visitor.MemberInt(u"Time", &k.Time, false);
    visitor.MemberFloat(u"Weight", &k.Weight, false);
    visitor.MemberFloat(u"TransitionTime", &k.TransitionTime, false);
    // The morph keys offer 36 transition names, where the style keys offer 6.
    ReportTransitionType(visitor, u"", k.TransitionType, 36);
  });
}

}  // namespace

// ---- gradient morph

CGradientMorphControl::CGradientMorphControl(const CGradientMorphControl& other)
    : TKeyedShapeControl(other), OffsetQuantity(other.OffsetQuantity), Offsets(other.Offsets) {}

// Takes the list by value and moves it in, so a caller that passes a temporary pays for no copy.
// The quantity is set from the list, which keeps the two in step for Save.
void CGradientMorphControl::SetOffsets(std::vector<GradientRec> offsets) {
  Offsets = std::move(offsets);
  OffsetQuantity = static_cast<std::uint32_t>(Offsets.size());
  SetModified(true);
}

Result CGradientMorphControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // A control with nothing attached reports an error here, whereas ApplyData treats the same case
  // as QV_NOTHING.
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  Weight = WeightAt(time, Keys, LastIndex);
  return QV_OK;
}

// Adds the weighted offsets to the current run-time records. They are relative, so a second call
// without restoring the records in between would add them twice.
Result CGradientMorphControl::ApplyData() {
  auto* style = ObjectCast<CGradientFillStyle>(GetControlledObject());
  if (!Active || Keys.empty() || style == nullptr) return QV_NOTHING;
  // The quantity, the offset list and the style's records can differ in length; the shortest
  // decides, and records beyond it keep their values.
  const std::size_t n = std::min<std::size_t>({OffsetQuantity, Offsets.size(), style->RtGradientRecs.size()});
  for (std::size_t i = 0; i < n; ++i) {
    GradientRec rec = style->RtGradientRecs[i];
    const GradientRec& off = Offsets[i];
    // A ratio of 100 with an offset of 50 at weight 0.5 becomes 125. The sums are not clamped
    // here.
    rec.Ratio += off.Ratio * Weight;
    rec.Color.r += off.Color.r * Weight;
    rec.Color.g += off.Color.g * Weight;
    rec.Color.b += off.Color.b * Weight;
    rec.Color.a += off.Color.a * Weight;
    style->SetRtRecord(static_cast<std::uint32_t>(i), rec);
  }
  style->ReSync = true;
  return QV_OK;
}

// Offsets hold differences, not colours, so they cannot be adjusted directly. The full colour at
// weight 1 is formed first, adjusted, and the base is taken off again. With base red 0.2 and
// offset 0.3 the colour is 0.5; if that is adjusted to 0.8, the new offset is 0.6. The base comes
// from the style's run-time records, so the result depends on what they hold at the time of the
// call.
void CGradientMorphControl::AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert) {
  auto* style = ObjectCast<CGradientFillStyle>(GetControlledObject());
  // Without a gradient style there is no base colour to work from, so nothing changes and the
  // control is not marked modified.
  if (style == nullptr) return;
  const std::size_t n = std::min<std::size_t>({OffsetQuantity, Offsets.size(), style->RtGradientRecs.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const CColor& base = style->RtGradientRecs[i].Color;
    CColor& off = Offsets[i].Color;
    CColor c{base.r + off.r, base.g + off.g, base.b + off.b, base.a + off.a};
    AdjustColorHsl(c, hue, saturation, brightness, contrast, invert);
    off = CColor{c.r - base.r, c.g - base.g, c.b - base.b, c.a - base.a};
  }
  SetModified(true);
}

// Chooses the offsets so that at weight 1 the records reach the given colour. Base red 0.2 and
// target 1.0 give an offset of 0.8, and weight 0.5 then shows 0.6. The ratios of the offsets are
// kept.
void CGradientMorphControl::SetColor(float red, float green, float blue, float alpha, bool invert) {
  auto* style = ObjectCast<CGradientFillStyle>(GetControlledObject());
  if (style == nullptr) return;
  const CColor c = MakeColor(red, green, blue, alpha, invert);
  const std::size_t n = std::min<std::size_t>({OffsetQuantity, Offsets.size(), style->RtGradientRecs.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const CColor& base = style->RtGradientRecs[i].Color;
    Offsets[i].Color = CColor{c.r - base.r, c.g - base.g, c.b - base.b, c.a - base.a};
  }
  SetModified(true);
}

Result CGradientMorphControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CGradientMorphControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // On a copy onto itself the keys are already in place; CopyOffsets makes the same check for the
  // offsets.
  if (t != this) t->Keys = Keys;
  t->OffsetQuantity = OffsetQuantity;
  // The result speaks of the offsets alone: with no offsets on either side it is QV_NOTHING, even
  // though the keys were copied.
  return CopyOffsets(Offsets, t->Offsets);
}

// The offsets stand before the keys in both layouts; the version affects just the keys.
Result CGradientMorphControl::LoadOwn(CIoStream& stream, std::int32_t version, bool legacy) {
  QV_TRY(ReadOffsets(stream, OffsetQuantity, Offsets));
  return ReadMorphKeys(stream, Keys, version, legacy);
}

// A legacy stream is passed on before anything is read, so the base part is loaded once, by the
// matching method. Otherwise the class's current version goes along with legacy set to false.
Result CGradientMorphControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return LoadOwn(stream, Rtti().Version(), false);
}

Result CGradientMorphControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  // The class version lies between the base part and this class's own data, so it has to be
  // consumed before LoadOwn. The version stored in the stream, not the current one, then picks the
  // key layout.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  return LoadOwn(stream, StoredClassVersion(stream, Rtti()), true);
}

// Mirrors LoadOwn: quantity, offset records, keys. The keys go out as whole keys, so a control
// loaded from parallel lists is saved in the newer form.
Result CGradientMorphControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, OffsetQuantity));
  QV_TRY(WriteRecords(stream, Offsets, OffsetQuantity));
  return WriteKeys(stream, Keys);
}

void CGradientMorphControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CGradientMorphControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Weight", &Weight, true);
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberUInt(u"Offset Quantity", &OffsetQuantity, true);
  // The key entries are numbered directly within the member group, while the offsets below get a
  // group of their own.
  ReportMorphKeys(visitor, Keys);
  visitor.BeginGroup(u"Gradient Buffer");
  visitor.EnterGroup();
  // Goes by the list itself and not by the stored quantity, so the indexing cannot run past its
  // end.
  for (std::size_t i = 0; i < Offsets.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberFloat(u"Ratio", &Offsets[i].Ratio, false);
    ReportColor(visitor, u"Color", Offsets[i].Color);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CGradientMorphControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 16 + Offsets.size() * sizeof(GradientRec) + KeyBytes(Keys);
}

// ---- edge morph

CEdgeMorphControl::CEdgeMorphControl(const CEdgeMorphControl& other)
    : TKeyedShapeControl(other),
      StartOffset(other.StartOffset),
      OffsetQuantity(other.OffsetQuantity),
      Offsets(other.Offsets) {}

// Replaces the curve offsets only; StartOffset belongs to the same morph but is left as it was.
void CEdgeMorphControl::SetOffsets(std::vector<EdgeCurve> offsets) {
  Offsets = std::move(offsets);
  OffsetQuantity = static_cast<std::uint32_t>(Offsets.size());
  SetModified(true);
}

Result CEdgeMorphControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  // Brings the time into the range of the keys first, so that the weight follows the control's own
  // local time.
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  Weight = WeightAt(local, Keys, LastIndex);
  return QV_OK;
}

// Moves the edge's run-time path by the weighted offsets and leaves the authored curves alone. A
// control point at x = 10 with an offset of 4 at weight 0.5 lands on 12.
Result CEdgeMorphControl::ApplyData() {
  auto* edge = ObjectCast<CEdge>(GetControlledObject());
  if (!Active || Keys.empty() || edge == nullptr) return QV_NOTHING;
  const std::size_t n = std::min<std::size_t>({OffsetQuantity, Offsets.size(), edge->GetRtCurves().size()});
  for (std::size_t i = 0; i < n; ++i) {
    // Works on a copy and writes it back through SetRtCurve. The index stays below the size of the
    // run-time list, so that call cannot answer QV_E_RANGE and its result is not checked.
    EdgeCurve c = edge->GetRtCurves()[i];
    const EdgeCurve& off = Offsets[i];
    c.ControlPoint.x += off.ControlPoint.x * Weight;
    c.ControlPoint.y += off.ControlPoint.y * Weight;
    c.AnchorPoint.x += off.AnchorPoint.x * Weight;
    c.AnchorPoint.y += off.AnchorPoint.y * Weight;
    edge->SetRtCurve(static_cast<std::uint32_t>(i), c);
  }
  // The start point is not part of the curve records, so it is moved separately by the same
  // weight; otherwise the first curve would begin at the old place.
  const Point2 start = edge->RtStartPoint;
  edge->SetRtStartPoint({start.x + StartOffset.x * Weight, start.y + StartOffset.y * Weight});
  // Needed because SetRtCurve raises no flag: without it Refresh would keep the bound computed for
  // the earlier points.
  edge->RecalculateBound = true;
  // Makes the edge's next EvaluateData or Refresh restore the authored path, so that the offsets
  // of the next frame start from there and do not pile up.
  edge->ReSync = true;
  return QV_OK;
}

Result CEdgeMorphControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CEdgeMorphControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Key and offset lists are spared on a copy onto itself; assigning the plain values below to
  // themselves does no harm.
  if (t != this) t->Keys = Keys;
  t->StartOffset = StartOffset;
  t->OffsetQuantity = OffsetQuantity;
  return CopyOffsets(Offsets, t->Offsets);
}

// The start offset lies between the curve offsets and the keys, in both layouts. Save writes in
// the same order, and the two must be changed together.
Result CEdgeMorphControl::LoadOwn(CIoStream& stream, std::int32_t version, bool legacy) {
  QV_TRY(ReadOffsets(stream, OffsetQuantity, Offsets));
  QV_TRY(ReadF32(stream, StartOffset.x));
  QV_TRY(ReadF32(stream, StartOffset.y));
  return ReadMorphKeys(stream, Keys, version, legacy);
}

// Chooses between the layouts in the same way as the gradient morph: legacy streams go to
// LoadLegacy before the base part is read.
Result CEdgeMorphControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return LoadOwn(stream, Rtti().Version(), false);
}

Result CEdgeMorphControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  // Must come after the base part and before LoadOwn, as the stored version read here decides how
  // the keys are laid out.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  return LoadOwn(stream, StoredClassVersion(stream, Rtti()), true);
}

// The weight is not stored, since EvaluateData derives it from the keys.
Result CEdgeMorphControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, OffsetQuantity));
  QV_TRY(WriteRecords(stream, Offsets, OffsetQuantity));
  QV_TRY(WriteF32(stream, StartOffset.x));
  QV_TRY(WriteF32(stream, StartOffset.y));
  return WriteKeys(stream, Keys);
}

void CEdgeMorphControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CEdgeMorphControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Last Index", &LastIndex, true);
  visitor.MemberUInt(u"Offset Quantity", &OffsetQuantity, true);
  visitor.MemberFloat(u"Weight", &Weight, true);
  ReportPoint2(visitor, u"StartOffset", StartOffset.x, StartOffset.y, false);
  visitor.BeginGroup(u"Offsets");
  visitor.EnterGroup();
  // Shows the offsets that are really in the list, even if the quantity reported above differs.
  for (std::size_t i = 0; i < Offsets.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    ReportPoint2(visitor, u"EdgeCurve Control", Offsets[i].ControlPoint.x, Offsets[i].ControlPoint.y, false);
    ReportPoint2(visitor, u"EdgeCurve Anchor", Offsets[i].AnchorPoint.x, Offsets[i].AnchorPoint.y, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  ReportMorphKeys(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// An estimate: a fixed share for the members plus the records and keys now in the lists, without
// spare capacity.
std::uint64_t CEdgeMorphControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 24 + Offsets.size() * sizeof(EdgeCurve) + KeyBytes(Keys);
}

}  // namespace QV
