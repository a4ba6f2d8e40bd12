#include "qv/cameralight/LightKeyControls.h"

#include <algorithm>
#include <climits>

#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/cameralight/Light.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace light_keys {

// The keyed value of one field at t: the lower key's value plus the
// difference to the upper one, eased by the upper key's transition.
template <class Key, class Get>
float KeyedValue(const std::vector<Key>& keys, QVTime t, std::uint32_t& hint, Get get) {
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(t, keys, hint, f, lo, hi);
  const float a = get(keys[lo]), b = get(keys[hi]);
  return a + (b - a) * keys[hi].EvaluateTransition(f);
}

// The three channels of a colour, each by the keyed-value rule.
template <class Key, class Get>
Rgb KeyedColor(const std::vector<Key>& keys, QVTime t, std::uint32_t& hint, Get get) {
  Rgb out;
  out.x = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).x; });
  out.y = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).y; });
  out.z = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).z; });
  return out;
}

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
  QV_TRY(CheckStreamCount(stream, count, bytes));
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
  if (StreamVersion(stream) <= 301) return CLightControl::LoadLegacy(stream, link, progress);
  QV_TRY(CLightDataControl::Load(stream, link, progress));
  QV_TRY(ReadKeysOrKeep(stream, ColorKeys, CColorKey().GetDiskSize()));
  return ReadKeysOrKeep(stream, MultiplierKeys, CMultiplierKey().GetDiskSize());
}

Result CLightControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const Result base = CDataControl::Load(stream, link, progress);
  if (Failed(base)) return base;
  QV_TRY(ReadClassVersion(rtti::CLightDataControl, stream));
  QV_TRY(ReadClassVersion(rtti::CLightControl, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CLightControl);
  if (v >= 204) {
    QV_TRY(ReadKeysOrKeep(stream, ColorKeys, CColorKey().GetDiskSize()));
    return ReadKeysOrKeep(stream, MultiplierKeys, CMultiplierKey().GetDiskSize());
  }
  if (v == 203) {
    std::vector<CColorKey_V23> old;
    // Version 1.0 records are the shortest: no multiplier.
    QV_TRY(ReadRecords(stream, old, 28 + 8 + 12, [&](CColorKey_V23& k) { return k.Load(stream); }));
    std::vector<CColorKey> colors(old.size());
    std::vector<CMultiplierKey> multipliers(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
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
  struct Entry {
    Rgb Color = Rgb(1, 1, 1);
    std::int32_t Type = TT_LINEAR;
  };
  std::vector<QVTime> times;
  std::vector<Entry> entries;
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
      const std::int64_t offset = RoundTicks(Weight);
      for (QVTime& t : times)
        t = static_cast<QVTime>(std::clamp<std::int64_t>(std::int64_t(t) - offset, INT32_MIN, INT32_MAX));
    }
  }
  if (times.size() != entries.size()) return QV_E_BAD_DATA;
  std::vector<CColorKey> colors(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ConvertLegacyTimeToTicks(times[i]);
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

std::uint64_t CLightControl::GetMemorySize() const {
  return CLightDataControl::GetMemorySize() + sizeof(ColorKeys) + sizeof(MultiplierKeys) + 8 +
         ColorKeys.size() * sizeof(CColorKey) + MultiplierKeys.size() * sizeof(CMultiplierKey);
}

QVTime CLightControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!ColorKeys.empty()) last = std::max(last, ColorKeys.back().Time);
  if (!MultiplierKeys.empty()) last = std::max(last, MultiplierKeys.back().Time);
  return last;
}

Result CLightControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* light = ObjectCast<CLight>(GetControlledObject());
  if (light == nullptr) return QV_E_INVALID_ARG;
  Rgb color = light->Rgb;
  float multiplier = light->Multiplier;
  const QVTime local = RoundTicks(static_cast<float>(time) * Frequency);
  if (!ColorKeys.empty())
    color = KeyedColor(ColorKeys, local, ColorLastIndex, [](const CColorKey& k) -> const Rgb& { return k.Color; });
  if (!MultiplierKeys.empty())
    multiplier = KeyedValue(MultiplierKeys, local, MultiplierLastIndex,
                            [](const CMultiplierKey& k) { return k.Multiplier; });
  RgbData = color;
  Multiplier = multiplier;
  return QV_OK;
}

}  // namespace QV
