/*
 * Animates light values from key frames: colour and multiplier, spot cone and ranges, point range,
 * and the on state and strength of image lights. Loading picks a layout from the stream version
 * and then the stored class version, turning old parallel arrays into key lists. For spot and
 * point lights, EvaluateData fills the control's own members and ApplyData then writes them into
 * the light, so evaluation has to come first. The image light control writes into its light while
 * evaluating. The last-index members are handed to the key searches.
 */
#include "qv/cameralight/LightKeyControls.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/cameralight/ImageLight.h"
#include "qv/cameralight/Light.h"
#include "qv/control/KeyedValue.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace light_keys {

// The legacy key times: a counted float list of milliseconds, rounded.
Result ReadMilliseconds(CIoStream& stream, std::vector<QVTime>& times) {
  return StreamReadKeyTimes(stream, 0, times, 1, 0);
}

// A counted list of records of type V, read field by field by `read`; the
// count is checked against the bytes left at `bytes` a record.
template <class V, class Read>
Result ReadRecords(CIoStream& stream, std::vector<V>& out, std::uint32_t bytes, Read read) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Checked before the allocation, so that a corrupt count fails here instead of sizing the list.
  // With 16-byte records a count of 1000 needs 16000 bytes left in the stream.
  QV_TRY(CheckStreamCount(stream, count, bytes));
  // The records fill a local list that is moved out at the end, so a read failing halfway leaves
  // the caller's list as it was.
  std::vector<V> values(count);
  for (V& v : values) QV_TRY(read(v));
  out = std::move(values);
  return QV_OK;
}

// A group holding a hint member and one numbered entry per key.
template <class Key>
void DescribeHintedKeys(IMemberVisitor& visitor, const char16_t* hintName, std::uint32_t* hint,
                        const char16_t* title, std::vector<Key>& keys) {
  visitor.MemberUInt(hintName, hint, true);
  DescribeKeyGroup(visitor, title, keys);
}

// Older records of 16 bytes whose first float is the value.
Result ReadWideFloats(CIoStream& stream, std::vector<float>& out) {
  return ReadRecords(stream, out, 16, [&](float& f) {
    // The 4 bytes read and the 12 skipped must add up to the record size of 16 given above.
    QV_TRY(ReadValue(stream, f));
    return stream.Skip(12);
  });
}

// The legacy key times, each converted to ticks.
Result ReadConvertedTimes(CIoStream& stream, std::vector<QVTime>& times) {
  QV_TRY(ReadMilliseconds(stream, times));
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  return QV_OK;
}

}  // namespace light_keys

using namespace light_keys;

// ---------------------------------------------------------------- light control

const TFieldTable<CLightControl::CColorKey>& CLightControl::CColorKey::Fields() {
  static const TFieldTable<CColorKey> table(nullptr, {Field<&CColorKey::Color>(u"Color")});
  return table;
}

const TFieldTable<CLightControl::CMultiplierKey>& CLightControl::CMultiplierKey::Fields() {
  static const TFieldTable<CMultiplierKey> table(nullptr, {Field<&CMultiplierKey::Multiplier>(u"Multiplier")});
  return table;
}

// Records of version 1.0 hold no multiplier.
const TFieldTable<CLightControl::CColorKey_V23>& CLightControl::CColorKey_V23::Fields() {
  static const TFieldTable<CColorKey_V23> table(nullptr, {
      Field<&CColorKey_V23::Color>(u"Color"),
      Field<&CColorKey_V23::Multiplier>(u"Multiplier").Since(101),
  });
  return table;
}

Result CLightControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLightControl>(out); }

Result CLightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CLightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CLightDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CLightControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->ColorKeys = ColorKeys;
    t->MultiplierKeys = MultiplierKeys;
  }
  t->ColorLastIndex = ColorLastIndex;
  t->MultiplierLastIndex = MultiplierLastIndex;
  return QV_OK;
}

Result CLightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The class name in front makes the call non-virtual: a derived class that overrides LoadLegacy
  // still gets this class's reader for this part.
  if (StreamVersion(stream) <= 301) return CLightControl::LoadLegacy(stream, link, progress);
  QV_TRY(CLightDataControl::Load(stream, link, progress));
  QV_TRY(ReadKeysOrKeep(stream, ColorKeys, CColorKey().GetDiskSize()));
  return ReadKeysOrKeep(stream, MultiplierKeys, CMultiplierKey().GetDiskSize());
}

Result CLightControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Calls CDataControl's loader and not CLightDataControl's, so the version stamps of
  // CLightDataControl and CLightControl are read by hand here, base class first. The stored
  // CLightControl version then picks one of the layouts below.
  const Result base = CDataControl::Load(stream, link, progress);
  if (Failed(base)) return base;
  QV_TRY(ReadClassVersion(rtti::CLightDataControl, stream));
  QV_TRY(ReadClassVersion(rtti::CLightControl, stream));
  // Versions are the major number times 100 plus the minor one: 204 is 2.4, the first with two
  // separate key lists.
  const std::int32_t v = StoredClassVersion(stream, rtti::CLightControl);
  if (v >= 204) {
    QV_TRY(ReadKeysOrKeep(stream, ColorKeys, CColorKey().GetDiskSize()));
    return ReadKeysOrKeep(stream, MultiplierKeys, CMultiplierKey().GetDiskSize());
  }
  if (v == 203) {
    // At 2.3 one key held both colour and multiplier. Each old key is split into two with the same
    // time, type and strength, so both lists keep the old timing: three old keys give three colour
    // keys and three multiplier keys.
    std::vector<CColorKey_V23> old;
    // Version 1.0 records are the shortest: no multiplier.
    QV_TRY(ReadRecords(stream, old, 28 + 8 + 12, [&](CColorKey_V23& k) { return k.Load(stream); }));
    std::vector<CColorKey> colors(old.size());
    std::vector<CMultiplierKey> multipliers(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
      // Both new keys are seen through their shared base, since an initializer list needs one
      // element type; the transition fields are then copied by the same three lines.
      for (CTransitionKey* k : {static_cast<CTransitionKey*>(&colors[i]), static_cast<CTransitionKey*>(&multipliers[i])}) {
        k->Time = old[i].Time;
        k->TransitionType = old[i].TransitionType;
        k->TransitionStrength = old[i].TransitionStrength;
      }
      colors[i].Color = old[i].Color;
      multipliers[i].Multiplier = old[i].Multiplier;
    }
    ColorKeys = std::move(colors);
    MultiplierKeys = std::move(multipliers);
    return QV_OK;
  }
  // Below 2.3 the times and the records lie in separate lists and no multiplier keys are read, so
  // MultiplierKeys is left untouched on this path.
  struct Entry {
    Rgb Color = Rgb(1, 1, 1);
    std::int32_t Type = TT_LINEAR;
  };
  std::vector<QVTime> times;
  std::vector<Entry> entries;
  // Times come first at 2.2, records first before that. A record is 16 bytes with the type (12 for
  // the colour, 4 for the type) and 12 without.
  if (v == 202) {
    QV_TRY(ReadMilliseconds(stream, times));
    QV_TRY(ReadRecords(stream, entries, 16, [&](Entry& e) {
      QV_TRY(ReadValue(stream, e.Color));
      return ReadI32(stream, e.Type);
    }));
  } else {
    QV_TRY(ReadRecords(stream, entries, 12, [&](Entry& e) { return ReadValue(stream, e.Color); }));
    QV_TRY(ReadMilliseconds(stream, times));
    // Before 2.1 the base's weight held a time offset in milliseconds.
    if (v < 201 && Weight != 0.0f) {
      // Taken off while the times are still in milliseconds, ahead of the tick conversion below.
      // The subtraction runs in 64 bits and is clamped to the 32-bit range, so it cannot wrap: a
      // time of 500 with a weight of 200 becomes 300.
      const std::int64_t offset = RoundTicks(Weight);
      for (QVTime& t : times)
        t = static_cast<QVTime>(std::clamp<std::int64_t>(std::int64_t(t) - offset, INT32_MIN, INT32_MAX));
    }
  }
  // Times and records are paired by index, so the counts must match exactly; the spot and point
  // loaders accept surplus entries in one direction.
  if (times.size() != entries.size()) return QV_E_BAD_DATA;
  std::vector<CColorKey> colors(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ConvertLegacyTimeToTicks(times[i]);
    // EvaluateData multiplies its time by Frequency before the lookup, so dividing the key times
    // by it and resetting it to 1 below keeps the playback. With Frequency 2 a key at 4800 was
    // reached at time 2400; it now lies at 2400 and is reached at the same time.
    colors[i].Time = RoundTicks(static_cast<float>(times[i]) / Frequency);
    colors[i].Color = entries[i].Color;
    if (v == 202) colors[i].TransitionType = entries[i].Type;
  }
  ColorKeys = std::move(colors);
  Frequency = 1.0f;
  return QV_OK;
}

Result CLightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CLightDataControl::Save(stream, progress));
  // Load reads the lists back in this order, so the two methods must change together.
  QV_TRY(WriteKeys(stream, ColorKeys));
  return WriteKeys(stream, MultiplierKeys);
}

void CLightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLightControl Member");
  visitor.EnterGroup();
  DescribeHintedKeys(visitor, u"ColorLastIndex", &ColorLastIndex, u"Color Keys", ColorKeys);
  DescribeHintedKeys(visitor, u"MultiplierLastIndex", &MultiplierLastIndex, u"Multiplier Keys", MultiplierKeys);
  visitor.LeaveGroup();
  CLightDataControl::DescribeMembers(visitor);
}

// Keys are counted by list size, not capacity; the 8 stands for the two 32-bit search positions.
std::uint64_t CLightControl::GetMemorySize() const {
  return CLightDataControl::GetMemorySize() + sizeof(ColorKeys) + sizeof(MultiplierKeys) + 8 +
         ColorKeys.size() * sizeof(CColorKey) + MultiplierKeys.size() * sizeof(CMultiplierKey);
}

// Takes the last entry of each list as its latest key, which holds only while the lists are in
// ascending time order. With last keys at 4800 and 9600 the result is 9600; with no keys, or none
// after 0, it is 0.
QVTime CLightControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!ColorKeys.empty()) last = std::max(last, ColorKeys.back().Time);
  if (!MultiplierKeys.empty()) last = std::max(last, MultiplierKeys.back().Time);
  return last;
}

Result CLightControl::EvaluateData(QVTime time) {
  // A failure or QV_NOTHING from the base ends the evaluation before RgbData and Multiplier are
  // written.
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* light = ObjectCast<CLight>(GetControlledObject());
  if (light == nullptr) return QV_E_INVALID_ARG;
  // The light's own values are the starting point, so a channel without keys passes through
  // unchanged while the other is animated.
  Rgb color = light->Rgb;
  float multiplier = light->Multiplier;
  const QVTime local = RoundTicks(static_cast<float>(time) * Frequency);
  if (!ColorKeys.empty())
    color = KeyedVector3(ColorKeys, local, ColorLastIndex, [](const CColorKey& k) -> const Rgb& { return k.Color; });
  if (!MultiplierKeys.empty())
    multiplier = KeyedValue(MultiplierKeys, local, MultiplierLastIndex,
                            [](const CMultiplierKey& k) { return k.Multiplier; });
  RgbData = color;
  Multiplier = multiplier;
  return QV_OK;
}

// ---------------------------------------------------------------- spot light control

const TFieldTable<CSpotLightControl::CSpotLightKey>& CSpotLightControl::CSpotLightKey::Fields() {
  static const TFieldTable<CSpotLightKey> table(nullptr, {
      Field<&CSpotLightKey::FalloffPhiTheta>(u"FalloffPhiTheta"),
      Field<&CSpotLightKey::Range>(u"Range"),
      Field<&CSpotLightKey::Start>(u"Start").Since(101),
  });
  return table;
}

Result CSpotLightControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpotLightControl>(out); }

Result CSpotLightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSpotLightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CSpotLightControl* t = nullptr;
  return CopyKeysTo(*this, target, displaced, t);
}

Result CSpotLightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CSpotLightControl::LoadLegacy(stream, link, progress);
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CSpotLightControl, stream, link, progress, v));
  // The last 16 is the cone vector (12) plus Range (4). Start is left out because records before
  // version 101 do not hold it.
  return ReadKeysOrKeep(stream, Keys, 28 + 8 + 16);
}

// Before 2.3 the keys were parallel arrays: times, cones, ranges (16-byte
// records at 2.0) and, at 2.2, transition types. Cones and ranges must
// cover every time; entries beyond the times are ignored.
Result CSpotLightControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CSpotLightControl, stream, link, progress, v));
  if (v >= 203) return ReadKeysOrKeep(stream, Keys, 28 + 8 + 16);
  std::vector<QVTime> times;
  std::vector<CVector3<float>> cones;
  std::vector<float> ranges;
  std::vector<std::int32_t> types;
  QV_TRY(ReadConvertedTimes(stream, times));
  QV_TRY(ReadCountedArray(stream, cones));
  if (v == 200)
    QV_TRY(ReadWideFloats(stream, ranges));
  else
    QV_TRY(ReadCountedArray(stream, ranges));
  if (v == 202) QV_TRY(ReadCountedArray(stream, types));
  const std::size_t n = times.size();
  if (cones.size() < n || ranges.size() < n) return QV_E_BAD_DATA;
  // The times set the number of keys: 3 times with 5 cones and 5 ranges give 3 keys. Start was not
  // stored in these arrays, so it keeps the key's default.
  std::vector<CSpotLightKey> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i].Time = times[i];
    keys[i].FalloffPhiTheta = cones[i];
    keys[i].Range = ranges[i];
    // The type list is empty except at 2.2, and a short one is accepted: with 5 keys and 3 types,
    // the last two keep the default type.
    if (i < types.size()) keys[i].TransitionType = types[i];
  }
  Keys = std::move(keys);
  return QV_OK;
}

Result CSpotLightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CSpotLightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpotLightControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Range", &Range, true);
  visitor.MemberFloat(u"Start", &Start, true);
  visitor.MemberVector3(u"FalloffPhiTheta", &FalloffPhiTheta.x, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CSpotLightControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(CSpotLightKey) + 4 + 4 + 4 + 12;
}

Result CSpotLightControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Without keys the light's present values are copied into the control, so an ApplyData that
  // follows writes back what was there. Falloff, Phi and Theta go into x, y and z in that order.
  if (Keys.empty()) {
    auto* light = ObjectCast<CSpotLight>(GetControlledObject());
    if (light == nullptr) return QV_E_INVALID_ARG;
    Range = light->Range;
    Start = light->Start;
    FalloffPhiTheta = CVector3<float>(light->Falloff, light->Phi, light->Theta);
    return QV_OK;
  }
  using Key = CSpotLightKey;
  // The three lookups use one list, one time and one LastIndex. The controlled object's type is
  // not tested on this path; ApplyData does that.
  Range = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.Range; });
  Start = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.Start; });
  FalloffPhiTheta = KeyedVector3(Keys, time, LastIndex, [](const Key& k) -> const CVector3<float>& {
    return k.FalloffPhiTheta;
  });
  return QV_OK;
}

Result CSpotLightControl::ApplyData() {
  auto* light = ObjectCast<CSpotLight>(GetControlledObject());
  if (light == nullptr) return QV_E_INVALID_ARG;
  // Each pair holds the address of a light field and the value for it, so the loop writes into the
  // light although it copies the pairs. The x, y, z order has to match the packing in
  // EvaluateData.
  for (auto [to, from] : {std::pair{&light->Range, Range}, std::pair{&light->Start, Start},
                          std::pair{&light->Falloff, FalloffPhiTheta.x}, std::pair{&light->Phi, FalloffPhiTheta.y},
                          std::pair{&light->Theta, FalloffPhiTheta.z}}) {
    *to = from;
    light->SetModified(true);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- point light control

const TFieldTable<CPointLightControl::CRangeKey>& CPointLightControl::CRangeKey::Fields() {
  static const TFieldTable<CRangeKey> table(nullptr, {Field<&CRangeKey::Range>(u"Range")});
  return table;
}

Result CPointLightControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPointLightControl>(out); }

Result CPointLightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPointLightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CPointLightControl* t = nullptr;
  QV_TRY(CopyKeysTo(*this, target, displaced, t));
  // The copy begins its key search at index 0 instead of taking over this control's position.
  t->LastIndex = 0;
  return QV_OK;
}

Result CPointLightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPointLightControl::LoadLegacy(stream, link, progress);
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CPointLightControl, stream, link, progress, v));
  return ReadKeysOrKeep(stream, Keys, CRangeKey().GetDiskSize());
}

// Before 2.3 the keys were parallel arrays: times, then ranges (16-byte
// records at 2.0, floats at 2.1, range and transition type pairs
// otherwise); the times must cover every range. Records before 2.4 stored
// their times at the control's frequency.
Result CPointLightControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CPointLightControl, stream, link, progress, v));
  if (v >= 203) {
    QV_TRY(ReadKeysOrKeep(stream, Keys, CRangeKey().GetDiskSize()));
  } else {
    std::vector<QVTime> times;
    QV_TRY(ReadConvertedTimes(stream, times));
    std::vector<CRangeKey> keys;
    // The bytes taken must agree with the sizes passed to ReadRecords below: 4 + 12 at 2.0, 4 at
    // 2.1, and 4 + 4 otherwise. The explicit Result keeps the lambda's return type the same in its
    // three returns.
    auto read = [&](CRangeKey& k) {
      QV_TRY(ReadValue(stream, k.Range));
      if (v == 200) return stream.Skip(12);
      if (v == 201) return Result(QV_OK);
      return ReadI32(stream, k.TransitionType);
    };
    QV_TRY(ReadRecords(stream, keys, v == 200 ? 16 : v == 201 ? 4 : 8, read));
    // Here the ranges set the number of keys and extra times are ignored, the reverse of the spot
    // light: 5 times and 3 ranges give 3 keys.
    if (times.size() < keys.size()) return QV_E_BAD_DATA;
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i].Time = times[i];
    Keys = std::move(keys);
  }
  // Covers the 2.3 key list as well as the arrays. With Frequency 2 a key at 4800 moves to 2400,
  // and Frequency becomes 1 because the rate now sits in the key times.
  if (v < 204) {
    for (CRangeKey& k : Keys) k.Time = RoundTicks(static_cast<float>(k.Time) / Frequency);
    Frequency = 1.0f;
  }
  return QV_OK;
}

Result CPointLightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CPointLightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPointLightControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberFloat(u"Range", &Range, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CPointLightControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(CRangeKey) + 4 + 4;
}

Result CPointLightControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // With no keys the light's own range is taken over, so an ApplyData that follows leaves the
  // value as it was.
  if (Keys.empty()) {
    auto* light = ObjectCast<CPointLight>(GetControlledObject());
    if (light == nullptr) return QV_E_INVALID_ARG;
    Range = light->Range;
    return QV_OK;
  }
  Range = KeyedValue(Keys, time, LastIndex, [](const CRangeKey& k) { return k.Range; });
  return QV_OK;
}

Result CPointLightControl::ApplyData() {
  auto* light = ObjectCast<CPointLight>(GetControlledObject());
  if (light == nullptr) return QV_E_INVALID_ARG;
  // Writes whatever Range holds, so EvaluateData must have filled it beforehand.
  light->Range = Range;
  light->SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- image light control

const TFieldTable<CImageLightControl::CIblKey>& CImageLightControl::CIblKey::Fields() {
  static const TFieldTable<CIblKey> table(nullptr, {
      Field<&CIblKey::Active>(u"Active"),
      Field<&CIblKey::Strength>(u"Strength"),
  });
  return table;
}

Result CImageLightControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CImageLightControl>(out); }

Result CImageLightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CImageLightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CImageLightControl* t = nullptr;
  QV_TRY(CopyKeysTo(*this, target, displaced, t));
  t->LastIndex = LastIndex;
  return QV_OK;
}

Result CImageLightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CImageLightControl::LoadLegacy(stream, link, progress);
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CImageLightControl, stream, link, progress, v));
  return ReadKeysOrKeep(stream, Keys, CIblKey().GetDiskSize());
}

// Class 1.0 kept the keys as parallel arrays: times, (active, strength)
// pairs and transition types; there must be a time for every pair.
Result CImageLightControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CImageLightControl, stream, link, progress, v));
  if (v != 100) return ReadKeysOrKeep(stream, Keys, CIblKey().GetDiskSize());
  std::vector<QVTime> times;
  QV_TRY(ReadConvertedTimes(stream, times));
  std::vector<CIblKey> keys;
  // A pair is 5 bytes: one for the flag and four for the strength.
  QV_TRY(ReadRecords(stream, keys, 5, [&](CIblKey& k) {
    QV_TRY(ReadBool8(stream, k.Active));
    return ReadValue(stream, k.Strength);
  }));
  std::vector<std::int32_t> types;
  QV_TRY(ReadCountedArray(stream, types));
  if (times.size() < keys.size()) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i].Time = times[i];
    if (i < types.size()) keys[i].TransitionType = types[i];
  }
  Keys = std::move(keys);
  return QV_OK;
}

Result CImageLightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CImageLightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CImageLightControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CImageLightControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(CIblKey) + 4;
}

Result CImageLightControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* light = ObjectCast<CImageLight>(GetControlledObject());
  if (light == nullptr) return QV_E_INVALID_ARG;
  bool active = light->IsActive();
  float strength = light->Strength;
  if (!Keys.empty()) {
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    // Active does not blend: it takes the lower key's value, while Strength is mixed with a weight
    // from the upper key's transition. Strengths 1 and 3 at weight 0.25 give 1 + 2 * 0.25 = 1.5.
    FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
    active = Keys[lo].Active;
    strength = Keys[lo].Strength + (Keys[hi].Strength - Keys[lo].Strength) * Keys[hi].EvaluateTransition(f);
  }
  // Unlike in the spot and point controls, the values go straight into the light here. Without
  // keys its own values are written back and it is still marked modified.
  light->SetActive(active);
  light->Strength = strength;
  light->SetModified(true);
  return QV_OK;
}

}  // namespace QV
