/*
 * Presents nine float curves (three rotation angles, three positions, three scales) held in a data
 * block as one transform control. Reading gathers the nine channel values at a time and turns the
 * angles into a quaternion by the block's Euler order; writing splits a transform into nine
 * floats, shifts the angles next to those of the previous key and hands each float to its curve.
 * The curves own the keys, while KeyTimes mirrors their times in sorted order and gives this
 * control its key indices. An edit that changes key times therefore has to insert into KeyTimes or
 * rebuild it, and drop IndexToTime, which is filled from it on demand.
 */
#include "qv/curve/CurveRTSControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/curve/CurvePlugin.h"
#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/opentelra/DataBlock.h"

using ZT::RStatus;
using ZT::RTime;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Turns stepped one at a time before the distance is cut by fmod first.
constexpr int kMaxTurnSteps = 64;

// The position in this table is the channel number used throughout: 0 to 2 rotation, 3 to 5
// position, 6 to 8 scale. Code that tests for i >= 6 or loops over the first three channels relies
// on this order.
const char16_t* const kChannelPaths[CCurveRTSControl::kChannelCount] = {
    u"Rotation/RotationX", u"Rotation/RotationY", u"Rotation/RotationZ", u"Position/PositionX", u"Position/PositionY",
    u"Position/PositionZ", u"Scale/ScaleX",       u"Scale/ScaleY",       u"Scale/ScaleZ"};

// First, middle and last axis of each Euler order.
const int kAxes[6][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}};

// Goes through a matrix because the Euler order is applied there. The results are stored by axis
// (x, y, z) whatever the order, so they match channels 0 to 2.
void AnglesOf(const QV::CQuaternion<float>& q, std::int32_t order, float out[3]) {
  QV::CMatrix3<float> m;
  QV::CQuaternion<float>::ToMatrix3(q, m);
  m.ToEuler(order, &out[0], &out[1], &out[2]);
}

}  // namespace

float UnwrapAngleNear(float r, float a) {
  if (!std::isfinite(r) || !std::isfinite(a)) return a;
  // Far away: whole turns are removed at once, so the steps below stay few.
  if (std::fabs(r - a) > kMaxTurnSteps * kTwoPi) a = r + std::fmod(a - r, kTwoPi);
  // Near exactly half a turn, rounding could make the loop add and subtract the same turn forever.
  // Remembering the direction ends it at the first reversal.
  bool added = false, subtracted = false;
  for (int step = 0; step < 2 * kMaxTurnSteps && std::fabs(r - a) > kPi; ++step) {
    if (a > r) {
      a -= kTwoPi;
      if (added) break;
      subtracted = true;
    } else {
      a += kTwoPi;
      if (subtracted) break;
      added = true;
    }
  }
  return a;
}

std::shared_ptr<ZT::RKey> CCurveRTSKey::Clone() const {
  // The copy constructor copies only the shared pointers, so both keys would point to the same
  // float keys. The loop below gives the copy its own; null entries stay null.
  auto copy = std::make_shared<CCurveRTSKey>(*this);
  for (auto& [channel, key] : copy->Channels)
    if (key) key = std::dynamic_pointer_cast<ZT::RFloatKey>(key->Clone());
  return copy;
}

namespace QV {

void CCurveRtsInternalSettings::ReadSettings(IInternalSettingSource& source) {
  // When on, a new key time is inserted alone; when off, each such edit gathers the times of all
  // curves again.
  MinimumUpdateTime = source.GetBool(u"CurveRts", u"MinimumUpdateTime", true);
  // When on, GetKeyTime answers from an index map instead of walking KeyTimes from its start.
  CacheIndexToTime = source.GetBool(u"CurveRts", u"CacheIndexToTime", true);
}

// One settings object serves every control in the process. It is read at each use, so a change
// through the returned reference counts from the next call on.
CCurveRtsInternalSettings& GetCurveRtsInternalSettings() {
  static CCurveRtsInternalSettings settings;
  return settings;
}

}  // namespace QV

CCurveRTSControl* CreateCurveRTSControl() { return new CCurveRTSControl; }

void DeclareCurveRtsAttributes(ZT::RIPlugin& plugin) {
  // The three keyable names are the first parts of the channel paths, and "EulerOrder" is the name
  // EulerOrder() reads, so they have to change together.
  plugin.DeclareAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE);
  plugin.DeclareAttribute(u"Rotation", ZT::AT_ROTATION, ZT::AF_KEYABLE);
  plugin.DeclareAttribute(u"Scale", ZT::AT_SCALE, ZT::AF_KEYABLE);
  plugin.DeclareAttribute(u"EulerOrder", ZT::AT_INT, ZT::AF_STORABLE);
}

CCurveRTSControl::CCurveRTSControl() {
  // Every channel gets a name here, which is what lets later code use ChannelNames.at() for 0 to 8
  // without a test.
  for (std::uint32_t i = 0; i < kChannelCount; ++i) SetChannelName(i, kChannelPaths[i], true);
}

// IndexToTime is not copied; it starts empty and the first GetKeyTime fills it from the copied
// KeyTimes.
CCurveRTSControl::CCurveRTSControl(const CCurveRTSControl& other)
    : RTransformControl(other), ChannelNames(other.ChannelNames), KeyTimes(other.KeyTimes) {}

// Without replace, an existing name is kept and QV_NOTHING tells the caller so. Curves are looked
// up by name at each access, so a new name takes effect at once, but KeyTimes is not refreshed
// here.
QV::Result CCurveRTSControl::SetChannelName(std::uint32_t index, const QV::WString& name, bool replace) {
  try {
    auto [it, inserted] = ChannelNames.emplace(index, name);
    if (inserted) return QV::QV_OK;
    if (!replace) return QV::QV_NOTHING;
    it->second = name;
  } catch (const std::bad_alloc&) {
    return QV::QV_E_OUT_OF_MEMORY;
  }
  return QV::QV_OK;
}

// Null means there is no data block, no name for the channel, or no float control under that name.
// Callers have to test for it, since a channel may hold a plain value instead of a curve.
std::shared_ptr<ZT::RFloatControl> CCurveRTSControl::GetChannelCurve(std::uint32_t channel) const {
  if (!Data) return nullptr;
  auto it = ChannelNames.find(channel);
  if (it == ChannelNames.end()) return nullptr;
  return std::dynamic_pointer_cast<ZT::RFloatControl>(Data->GetControl(it->second));
}

std::int32_t CCurveRTSControl::EulerOrder() const {
  if (!Data) return 0;
  const std::int32_t order = Data->GetValue(u"EulerOrder", 0, nullptr).ToInt32();
  // Anything outside 0 to 5 becomes 0, which keeps the order usable as an index into kAxes.
  return order >= 0 && order <= 5 ? order : 0;
}

RStatus CCurveRTSControl::GetEulerOrder(std::int32_t& order) {
  order = EulerOrder();
  return RStatus::Ok();
}

RTime CCurveRTSControl::GetLastKeyTime() const {
  // Starting from 0 means that a control without keys, or with negative key times only, reports 0.
  RTime last = 0;
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) last = std::max(last, c->GetLastKeyTime());
  return last;
}

bool CCurveRTSControl::HasKeys() const {
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i); c && c->HasKeys()) return true;
  return false;
}

// Only an exact time matches. The index is the position in the merged KeyTimes, not in any single
// curve; on failure it is set to 0, so the status has to be checked.
RStatus CCurveRTSControl::FindKey(const RTime& t, std::int32_t& index) const {
  auto it = KeyTimes.find(t);
  if (it == KeyTimes.end()) {
    index = 0;
    return RStatus::Fail();
  }
  index = static_cast<std::int32_t>(std::distance(KeyTimes.begin(), it));
  return RStatus::Ok();
}

RStatus CCurveRTSControl::GetKeyTime(std::uint32_t index, RTime& t) const {
  if (index >= KeyTimes.size()) return RStatus::Fail();
  if (QV::GetCurveRtsInternalSettings().CacheIndexToTime) {
    // The map is refilled only when empty, so code that changes KeyTimes must clear it, or old
    // indices would keep their old times.
    if (IndexToTime.empty()) {
      std::uint32_t i = 0;
      for (std::int32_t time : KeyTimes) IndexToTime.emplace(i++, time);
    }
    auto it = IndexToTime.find(index);
    if (it == IndexToTime.end()) return RStatus::Fail();
    t = it->second;
    return RStatus::Ok();
  }
  t = *std::next(KeyTimes.begin(), static_cast<std::ptrdiff_t>(index));
  return RStatus::Ok();
}

// Merges the key times of all curves into KeyTimes. It is the way back to a consistent state after
// edits whose effect on the times is not known here, such as moves, loads and fits.
RStatus CCurveRTSControl::RebuildKeyTimes() {
  KeyTimes.clear();
  IndexToTime.clear();
  try {
    for (std::uint32_t i = 0; i < kChannelCount; ++i) {
      auto c = GetChannelCurve(i);
      if (!c || !c->HasKeys()) continue;
      for (std::uint32_t k = 0, n = static_cast<std::uint32_t>(c->GetKeyCount()); k < n; ++k) {
        RTime t = 0;
        if (c->GetKeyTime(k, t).Succeeded) KeyTimes.insert(t);
      }
    }
  } catch (const std::bad_alloc&) {
    return RStatus::Fail();
  }
  return RStatus::Ok();
}

// Enters one time without asking the curves, which is cheaper than a rebuild but right only when
// the curves' other times are unchanged. `always` forces this path even when MinimumUpdateTime is
// off.
void CCurveRTSControl::InsertKeyTime(RTime t, bool always) {
  if (always || QV::GetCurveRtsInternalSettings().MinimumUpdateTime) {
    try {
      KeyTimes.insert(t);
    } catch (const std::bad_alloc&) {
      RebuildKeyTimes();
      return;
    }
    // An insert shifts the index of every later key: adding 50 to 0, 100 moves 100 from index 1 to
    // 2. The map is dropped and refilled at the next lookup.
    if (QV::GetCurveRtsInternalSettings().CacheIndexToTime) IndexToTime.clear();
  } else {
    RebuildKeyTimes();
  }
}

void CCurveRTSControl::AddKeyTime(RTime t) { InsertKeyTime(t, false); }

// Finds the last key strictly before t. With keys at 0, 100 and 200, t = 150 gives 100, t = 100
// gives 0, t = 300 gives 200 by the shortcut, and t = 0 fails.
RStatus CCurveRTSControl::FindPreviousKeyTime(RTime t, RTime& previous) const {
  if (KeyTimes.empty()) return RStatus::Fail();
  if (*KeyTimes.rbegin() < t) {
    previous = *KeyTimes.rbegin();
    return RStatus::Ok();
  }
  auto it = KeyTimes.lower_bound(t);
  if (it == KeyTimes.begin()) return RStatus::Fail();
  previous = *std::prev(it);
  return RStatus::Ok();
}

// A rotation has two Euler triples per turn range: the given one, and the one with half a turn
// added to the first and last angle and the middle one mirrored to pi minus itself. Both are
// unwrapped towards the reference and the one with the smaller summed distance is kept. In order 0
// with reference (3, 1.5, 3) and angles (0, 1.5, 0), the first is 6.0 away and the second, about
// (3.14, 1.64, 3.14), only 0.42, so the second wins.
void CCurveRTSControl::MakeEulerContinuous(const float* reference, float* angles, std::int32_t order) {
  if (order < 0 || order > 5) order = 0;
  float S[3], U[3];
  for (int n = 0; n < 3; ++n) S[n] = UnwrapAngleNear(reference[n], angles[n]);
  const int i = kAxes[order][0], j = kAxes[order][1], k = kAxes[order][2];
  U[i] = kPi + S[i];
  U[k] = kPi + S[k];
  U[j] = kPi - S[j];
  for (int n = 0; n < 3; ++n) U[n] = UnwrapAngleNear(reference[n], U[n]);
  float dS = 0.0f, dU = 0.0f;
  for (int n = 0; n < 3; ++n) {
    dS += std::fabs(reference[n] - S[n]);
    dU += std::fabs(reference[n] - U[n]);
  }
  // On a tie the plain triple S is kept.
  const float* R = dS > dU ? U : S;
  for (int n = 0; n < 3; ++n) angles[n] = R[n];
}

// Splits a transform into the nine channel values in channel order. `reference` is the time of an
// earlier key whose stored angles the new ones should continue; null leaves the angles as the
// matrix gives them.
void CCurveRTSControl::ChannelValues(const QV::CTransform<float>& value, const RTime* reference, float out[9]) const {
  const std::int32_t order = EulerOrder();
  AnglesOf(value.Rotate, order, out);
  if (reference != nullptr && Data) {
    float ref[3];
    for (int n = 0; n < 3; ++n) ref[n] = Data->GetChannelValue(ChannelNames.at(n), *reference, nullptr).ToFloat();
    MakeEulerContinuous(ref, out, order);
  }
  out[3] = value.Translate.x;
  out[4] = value.Translate.y;
  out[5] = value.Translate.z;
  out[6] = value.Scale.x;
  out[7] = value.Scale.y;
  out[8] = value.Scale.z;
}

RStatus CCurveRTSControl::Evaluate(const RTime& t, QV::CTransform<float>& value) {
  // Set first, so that a negative time fails with the identity in `value` and not with old
  // contents.
  value = QV::CTransform<float>::Identity();
  if (t < 0) return RStatus::Fail();
  float c[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  if (Data) {
    for (std::uint32_t i = 0; i < kChannelCount; ++i) {
      RStatus status;
      const float v = Data->GetChannelValue(ChannelNames.at(i), t, &status).ToFloat();
      auto curve = GetChannelCurve(i);
      // A curve without keys is ignored so that the defaults in c hold, above all 1 for scale. A
      // channel with no curve at all still counts, because SetKeyFromTransform may have stored a
      // plain value there.
      if (status.Code == 0 && (!curve || curve->HasKeys())) c[i] = v;
    }
  }
  QV::CMatrix3<float> m;
  QV::CMatrix3<float>::FromEuler(m, EulerOrder(), c[0], c[1], c[2]);
  QV::CQuaternion<float>::FromMatrix3(value.Rotate, m);
  value.Translate = QV::CVector3<float>(c[3], c[4], c[5]);
  value.Scale = QV::CVector3<float>(c[6], c[7], c[8]);
  return RStatus::Ok();
}

// Works at any time from 0 on, not just at keys. Only Time and Transform are written; the key's
// Type and Weight stay as the caller left them.
RStatus CCurveRTSControl::GetTransformKeyAt(const RTime& t, ZT::RTransformKey* key) {
  if (key == nullptr || t < 0) return RStatus::Fail();
  key->Time = t;
  return Evaluate(t, key->Transform);
}

RStatus CCurveRTSControl::GetTransformKey(std::uint32_t index, ZT::RTransformKey* key) {
  RTime t = 0;
  if (!GetKeyTime(index, t).Succeeded) return RStatus::Fail();
  return GetTransformKeyAt(t, key);
}

// Builds a key for any time, asking each curve for its own key there, whereas GetKey takes in only
// channels that really have a key at the indexed time.
RStatus CCurveRTSControl::GetKeyAtTime(const RTime& t, std::shared_ptr<ZT::RKey>& key) const {
  if (t < 0) return RStatus::Fail();
  auto k = std::make_shared<CCurveRTSKey>();
  k->Time = t;
  const_cast<CCurveRTSControl*>(this)->Evaluate(t, k->Transform);
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto curve = GetChannelCurve(i);
    if (!curve) continue;
    std::shared_ptr<ZT::RKey> got;
    if (!curve->GetKeyAtTime(t, got).Succeeded) continue;
    auto f = std::dynamic_pointer_cast<ZT::RFloatKey>(got);
    if (!f) continue;
    // A scale curve without keys counts as 1, the same default Evaluate uses, so the channel key
    // agrees with the transform.
    if (i >= 6 && !curve->HasKeys()) f->Value = 1.0f;
    k->Channels[i] = std::move(f);
  }
  key = std::move(k);
  return RStatus::Ok();
}

RStatus CCurveRTSControl::GetKey(std::uint32_t index, std::shared_ptr<ZT::RKey>& key) const {
  RTime t = 0;
  if (index >= KeyTimes.size()) return RStatus::Fail();
  if (RStatus s = GetKeyTime(index, t); !s.Succeeded) return s;
  auto k = std::make_shared<CCurveRTSKey>();
  k->Time = t;
  const_cast<CCurveRTSControl*>(this)->Evaluate(t, k->Transform);
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto curve = GetChannelCurve(i);
    // The index argument belongs to the merged list, so each curve has to be searched by time.
    // With merged times 0, 100, 200 and a curve keyed at 0 and 200, index 2 is that curve's key 1.
    // Channels without a key at t are left out, and SetKey then leaves their curves alone.
    std::int32_t at = 0;
    if (!curve || !curve->FindKey(t, at).Succeeded) continue;
    std::shared_ptr<ZT::RKey> got;
    if (!curve->GetKey(static_cast<std::uint32_t>(at), got).Succeeded) continue;
    if (auto f = std::dynamic_pointer_cast<ZT::RFloatKey>(got)) k->Channels[i] = std::move(f);
  }
  key = std::move(k);
  return RStatus::Ok();
}

// Takes two kinds of key: a curve key brings complete float keys for the channels it lists, while
// a transform key is split into all nine channels.
RStatus CCurveRTSControl::SetKey(const ZT::RKey& key) {
  if (const auto* curveKey = dynamic_cast<const CCurveRTSKey*>(&key)) {
    const bool fresh = KeyTimes.count(curveKey->Time) == 0;
    for (const auto& [channel, fk] : curveKey->Channels) {
      if (!fk || channel >= kChannelCount) continue;
      auto curve = GetChannelCurve(channel);
      if (!curve) continue;
      // The incoming key is const and its channel keys may carry other times, so a clone is
      // stamped with the time of the whole key.
      std::shared_ptr<ZT::RKey> timed = fk->Clone();
      timed->Time = curveKey->Time;
      curve->SetKey(*timed);
    }
    if (fresh) InsertKeyTime(curveKey->Time, false);
    Modified = 1;
    return RStatus::Ok();
  }
  if (const auto* transformKey = dynamic_cast<const ZT::RTransformKey*>(&key)) return SetKeyFromTransform(*transformKey);
  return RStatus::Fail();
}

RStatus CCurveRTSControl::SetKeyFromTransform(const ZT::RTransformKey& key) {
  const RTime t = key.Time;
  const bool fresh = KeyTimes.count(t) == 0;
  RTime reference = 0;
  // The reference is the key strictly before t, never the key being replaced, so rotation
  // continues from its predecessor.
  const bool hasReference = FindPreviousKeyTime(t, reference).Succeeded;
  float v[9];
  ChannelValues(key.Transform, hasReference ? &reference : nullptr, v);
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto curve = GetChannelCurve(i);
    if (curve) {
      CBezierFloatKey k;
      k.Time = t;
      k.Value = v[i];
      k.Type = key.Type;
      k.Weight = key.Weight;
      // These tangents are for a new key; an existing Bezier key at t overrides them below.
      k.TangentInType() = Linear;
      k.TangentOutType() = Linear;
      k.TangentInWeight() = -0.1f;
      k.TangentOutWeight() = 0.1f;
      std::int32_t at = 0;
      std::shared_ptr<ZT::RKey> old;
      // Setting a transform over an existing key should change its value only, so the old type,
      // weight and tangents are carried over.
      if (curve->FindKey(t, at).Succeeded && curve->GetKey(static_cast<std::uint32_t>(at), old).Succeeded) {
        if (const auto* b = dynamic_cast<const CBezierFloatKey*>(old.get())) {
          k.Type = b->Type;
          k.Weight = b->Weight;
          const CBezierTangent& o = b->Tangent();
          k.TangentInType() = o.TangentInType;
          k.TangentOutType() = o.TangentOutType;
          k.TangentInAngle() = o.TangentInAngle;
          k.TangentOutAngle() = o.TangentOutAngle;
          k.TangentInWeight() = o.TangentInWeight;
          k.TangentOutWeight() = o.TangentOutWeight;
        }
      }
      if (RStatus s = curve->SetKey(k); !s.Succeeded) return s;
    } else if (Data) {
      // A channel without a float curve keeps its value directly in the data block, where Evaluate
      // picks it up.
      Data->SetValue(ChannelNames.at(i), t, ZT::RVariant(v[i]));
    }
  }
  if (fresh) InsertKeyTime(t, false);
  Modified = 1;
  return RStatus::Ok();
}

RStatus CCurveRTSControl::SetValueAt(const RTime& t, const QV::CTransform<float>& value) {
  const bool fresh = KeyTimes.count(t) == 0;
  RTime reference = 0;
  const bool hasReference = FindPreviousKeyTime(t, reference).Succeeded;
  float v[9];
  ChannelValues(value, hasReference ? &reference : nullptr, v);
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto curve = std::dynamic_pointer_cast<CBezierFloatControl>(GetChannelCurve(i))) curve->SetValueAt(t, v[i], -1);
  Modified = 1;
  // Inserted alone even when MinimumUpdateTime is off, so this call does not cost a full rebuild.
  if (fresh) InsertKeyTime(t, true);
  return RStatus::Ok();
}

RStatus CCurveRTSControl::SetKeyValue(std::uint32_t index, const QV::CTransform<float>& value) {
  if (index >= KeyTimes.size()) return RStatus::Fail();
  RTime reference = 0;
  // Key 0 has no predecessor, so its angles are stored without unwrapping.
  const bool hasReference = index > 0 && GetKeyTime(index - 1, reference).Succeeded;
  float v[9];
  ChannelValues(value, hasReference ? &reference : nullptr, v);
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto curve = std::dynamic_pointer_cast<CBezierFloatControl>(GetChannelCurve(i))) curve->SetKeyValue(index, v[i]);
  Modified = 1;
  if (!QV::GetCurveRtsInternalSettings().MinimumUpdateTime) RebuildKeyTimes();
  return RStatus::Ok();
}

RStatus CCurveRTSControl::MoveKey(const RTime& t, const RTime& delta) {
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) c->MoveKey(t, delta);
  // A moved key can land on a time that already exists, and other curves may still have a key at
  // the old one, so the times are gathered afresh.
  RebuildKeyTimes();
  Modified = 1;
  return RStatus::Ok();
}

RStatus CCurveRTSControl::OffsetKeys(const RTime& delta) {
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) c->OffsetKeys(delta);
  RebuildKeyTimes();
  Modified = 1;
  return RStatus::Ok();
}

RStatus CCurveRTSControl::RemoveKey(const RTime& t) {
  bool removed = false;
  // The removal stands before the || so that it runs on every curve; the other way round, the
  // first success would skip the rest. One curve that had the key is enough for Ok.
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) removed = c->RemoveKey(t).Succeeded || removed;
  RebuildKeyTimes();
  Modified = 1;
  return removed ? RStatus::Ok() : RStatus::Fail();
}

RStatus CCurveRTSControl::RemoveKeyAt(std::uint32_t index) {
  RTime t = 0;
  if (!GetKeyTime(index, t).Succeeded) return RStatus::Fail();
  return RemoveKey(t);
}

RStatus CCurveRTSControl::RemoveAllKeys() {
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) c->RemoveAllKeys();
  KeyTimes.clear();
  IndexToTime.clear();
  Modified = 1;
  return RStatus::Ok();
}

// Gives the type shared by all curves with a key at t. The result is 36 when none has one and -2
// as soon as two differ, so types 1, 1, 2 give -2.
std::int32_t CCurveRTSControl::GetKeyTypeAt(const RTime& t) const {
  std::int32_t type = 36;
  bool any = false;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto c = GetChannelCurve(i);
    std::int32_t at = 0;
    if (!c || !c->FindKey(t, at).Succeeded) continue;
    const std::int32_t mine = c->GetKeyTypeAt(t);
    if (!any) type = mine;
    else if (mine != type) return -2;
    any = true;
  }
  return type;
}

// Works like GetKeyTypeAt, with -1 for no key at t and 50 for differing weights.
float CCurveRTSControl::GetKeyWeightAt(const RTime& t) const {
  float weight = -1.0f;
  bool any = false;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto c = GetChannelCurve(i);
    std::int32_t at = 0;
    if (!c || !c->FindKey(t, at).Succeeded) continue;
    const float mine = c->GetKeyWeightAt(t);
    if (!any) weight = mine;
    else if (mine != weight) return 50.0f;
    any = true;
  }
  return weight;
}

RStatus CCurveRTSControl::SetKeyTypeAndWeight(const RTime& t, std::int32_t type, float weight) {
  for (std::uint32_t i = 0; i < kChannelCount; ++i)
    if (auto c = GetChannelCurve(i)) c->SetKeyTypeAndWeight(t, type, weight);
  Modified = 1;
  return RStatus::Ok();
}

std::shared_ptr<ZT::RControl> CCurveRTSControl::Clone() const { return std::make_shared<CCurveRTSControl>(*this); }

void CCurveRTSControl::ForbidZeroScale(std::uint32_t channel) {
  if (auto c = std::dynamic_pointer_cast<CBezierFloatControl>(GetChannelCurve(channel))) c->SetFlags(1, true);
}

void CCurveRTSControl::SetAttribute(std::shared_ptr<ZT::RDataBlock> data) {
  // The base call comes first because the scale curves are looked up through the data block.
  RControl::SetAttribute(std::move(data));
  for (std::uint32_t i = 6; i < 9; ++i) ForbidZeroScale(i);
}

RStatus CCurveRTSControl::LoadData(QV::CIoStream& stream, QV::CMemberLink* link, QV::CProgress* progress) {
  auto* block = dynamic_cast<QV::CDataBlock*>(Data.get());
  const bool loaded = block != nullptr && link != nullptr && block->LoadData(stream, *link, progress) == QV::QV_OK;
  // Done even when loading failed, so that KeyTimes matches whatever the curves now hold. The
  // scale flags are set again because loading may bring in other curves.
  RebuildKeyTimes();
  for (std::uint32_t i = 6; i < 9; ++i) ForbidZeroScale(i);
  return loaded ? RStatus::Ok() : RStatus::Fail();
}

void CCurveRTSControl::CopyDataTo(ZT::RControl& target) const {
  auto* t = dynamic_cast<CCurveRTSControl*>(&target);
  if (t == nullptr) return;
  // Contents are copied only between two different controls whose blocks are both CDataBlock; the
  // target's times are rebuilt in any case.
  if (t != this && dynamic_cast<QV::CDataBlock*>(Data.get()) && dynamic_cast<QV::CDataBlock*>(t->Data.get()))
    Data->CopyTo(*t->Data);
  t->RebuildKeyTimes();
}

// Samples the source's rotation at each whole frame strictly between keys i - 1 and i, so that its
// interpolation survives in Euler curves. At 30 fps, keys at 0 and 1000 are frames 0 and 5, giving
// samples at 200, 400, 600 and 800. fps must be above zero. The samples go straight to the curves,
// so the caller has to rebuild KeyTimes.
void CCurveRTSControl::BakeRotationBetweenKeys(ZT::RTransformControl& source, std::uint32_t i,
                                               const ZT::RTransformKey& key, float fps) {
  if (i == 0) return;
  ZT::RTransformKey previous;
  if (!source.GetTransformKey(i - 1, &previous).Succeeded) return;
  const auto frameOf = [fps](RTime t) {
    const float f = std::floor(static_cast<float>(t) * fps / 6000.0f);
    // Converting a float beyond the integer range is undefined, so a huge or NaN frame number
    // becomes 0.
    return std::fabs(f) < 2147483520.0f ? static_cast<std::int64_t>(f) : std::int64_t{0};
  };
  const std::int64_t f0 = frameOf(previous.Time), f1 = frameOf(key.Time);
  const std::int32_t order = EulerOrder();
  std::shared_ptr<ZT::RFloatControl> curves[3] = {GetChannelCurve(0), GetChannelCurve(1), GetChannelCurve(2)};
  for (std::int64_t f = f0 + 1; f < f1; ++f) {
    const std::int64_t ticks = f * 6000;
    if (ticks > INT32_MAX || ticks < INT32_MIN) break;
    const RTime t = static_cast<RTime>(std::lround(static_cast<float>(static_cast<std::int32_t>(ticks)) / fps));
    QV::CTransform<float> value;
    source.Evaluate(t, value);
    float angles[3];
    AnglesOf(value.Rotate, order, angles);
    for (int n = 0; n < 3; ++n) {
      if (!curves[n]) continue;
      CBezierFloatKey k;
      k.Time = t;
      k.Value = angles[n];
      curves[n]->SetKey(k);
    }
  }
}

// Goes through neighbouring keys and moves the later one by a turn if that brings it nearer. After
// 3.0, a value of -3.0 has the candidates -3.0 and 3.283 and becomes 3.283. The next pair starts
// from the value just written, so corrections carry forward.
void CCurveRTSControl::UnwrapRotationCurve(CBezierFloatControl& curve) {
  for (std::uint32_t i = 0; i + 1 < curve.GetKeyCount(); ++i) {
    CBezierFloatKey a, b;
    if (!curve.GetKeyData(i, &a).Succeeded || !curve.GetKeyData(i + 1, &b).Succeeded) return;
    // Noise around zero must not decide a half-turn tie. After -0.000001, a value of pi would turn
    // into -pi; with a base of 0 the distances are equal and pi stays.
    const float base = std::fabs(a.Value) < 1e-5f ? 0.0f : a.Value;
    const float v = b.Value;
    const float lo = v < 0.0f ? v : v - kTwoPi;
    const float hi = v < 0.0f ? v + kTwoPi : v;
    const float dl = std::fabs(lo - base), dh = std::fabs(hi - base);
    b.Value = dl < dh ? lo : dh < dl ? hi : (v < 0.0f ? hi : v);
    curve.SetKey(b);
  }
}

RStatus CCurveRTSControl::ConvertFrom(const ZT::RControl& source, const float& framesPerSecond) {
  auto* src = dynamic_cast<ZT::RTransformControl*>(const_cast<ZT::RControl*>(&source));
  // Converting from itself is refused, since RemoveAllKeys below would erase the source.
  if (src == nullptr || src == this) return RStatus::Fail();
  const float fps = framesPerSecond > 0.0f ? framesPerSecond : QV::kGlobalFrameRate;
  // The order from here on matters: keys are copied and rotation is baked, then the angles are
  // unwrapped, then fitted, so the fit does not meet full-turn jumps. A source without keys leaves
  // this control empty and still succeeds.
  RemoveAllKeys();
  const std::uint64_t count = src->GetKeyCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    ZT::RTransformKey key;
    src->GetTransformKey(i, &key);
    if (key.Type == 0 || count == 1) key.Type = -1;
    SetKey(key);
    if (i > 0) BakeRotationBetweenKeys(*src, i, key, fps);
  }
  for (std::uint32_t n = 0; n < 3; ++n)
    if (auto c = std::dynamic_pointer_cast<CBezierFloatControl>(GetChannelCurve(n))) UnwrapRotationCurve(*c);
  if (count > 1) {
    for (std::uint32_t i = 1; i < count; ++i) {
      RTime t0 = 0, t1 = 0;
      // Fitting runs span by span between the source's own key times, on the rotation curves only,
      // as the other channels received no baked samples.
      if (!src->GetKeyTime(i - 1, t0).Succeeded || !src->GetKeyTime(i, t1).Succeeded) continue;
      for (std::uint32_t n = 0; n < 3; ++n)
        if (auto c = GetChannelCurve(n)) c->FitKeys(t0, t1, fps, 0.0001f);
    }
  }
  // Baking, unwrapping and fitting work on the curves directly, so KeyTimes is brought up to date
  // once at the end.
  RebuildKeyTimes();
  Modified = 1;
  return RStatus::Ok();
}
