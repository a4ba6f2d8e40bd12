/*
 * Keeps a float curve as a list of keys sorted by time and computes its value at a time. Changes
 * to single keys go through a binary search by time, then the tangents of the touched key and its
 * neighbours are computed again, since they depend on the adjacent keys. Evaluation picks the
 * segment around the time and shapes it by the type of the key at its right end. The searches need
 * the times strictly rising, so code that writes the list directly must keep that order. Copied
 * keys wait in a separate buffer until they are pasted into a target control.
 */
#include "qv/curve/BezierFloatControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/foundation/Easing.h"

using ZT::RFloatKey;
using ZT::RStatus;
using ZT::RTime;

namespace {

// One past the highest type that Evaluate accepts (35), so it can't be mistaken for the type of a
// working key.
constexpr std::int32_t kNoKeyType = 36;
constexpr std::int32_t kBadIndexType = -2;
constexpr float kSmallestNonZero = 1.1920929e-07f;  // 2^-23, in place of an exact zero

// The exponent of the power transitions for a strength.
float StrengthExponent(float s) { return s <= 50.0f ? 1.0f + (s - 1.0f) * 0.020408163f : 2.0f + (s - 50.0f) * 0.16f; }

float Pow(float a, float e) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(e))); }

// The time passes through a float, so ticks beyond 16777216 may lose their lowest digits in
// tangent work.
CBezierPoint PointOf(const CBezierFloatKey& k) { return CBezierPoint{static_cast<float>(k.Time), k.Value}; }

}  // namespace

std::shared_ptr<ZT::RKey> CBezierFloatKey::Clone() const { return std::make_shared<CBezierFloatKey>(*this); }

CBezierFloatControl* CreateBezierFloatControl() { return new CBezierFloatControl; }

// CopiedKeys and FitPoints are left out, so a clone starts with an empty copy buffer.
CBezierFloatControl::CBezierFloatControl(const CBezierFloatControl& other)
    : RFloatControl(other), Keys(other.Keys), Flags(other.Flags) {}

RTime CBezierFloatControl::GetLastKeyTime() const { return Keys.empty() ? 0 : Keys.back().Time; }

// With `exact`, only a key at precisely `t` counts. Without it, times outside the curve give the
// nearest end key, and times between two keys give the earlier one. An empty curve fails in both
// modes, and `index` is left untouched on failure.
RStatus CBezierFloatControl::FindKeyIndex(const RTime& t, std::int32_t& index, bool exact) const {
  if (Keys.empty()) return RStatus::Fail();
  const auto last = static_cast<std::int32_t>(Keys.size() - 1);
  if (t == Keys.back().Time) { index = last; return RStatus::Ok(); }
  if (t == Keys.front().Time) { index = 0; return RStatus::Ok(); }
  if (!exact) {
    if (t > Keys.back().Time) { index = last; return RStatus::Ok(); }
    if (t < Keys.front().Time) { index = 0; return RStatus::Ok(); }
  }
  // Finds the first key that is not earlier than `t`, which is a match only if the times are
  // equal.
  auto it = std::lower_bound(Keys.begin(), Keys.end(), t, [](const CBezierFloatKey& k, RTime v) { return k.Time < v; });
  if (it != Keys.end() && it->Time == t) {
    index = static_cast<std::int32_t>(it - Keys.begin());
    return RStatus::Ok();
  }
  if (exact) return RStatus::Fail();
  // With keys at 0, 100 and 200 and `t` = 150, the search stops at index 2, so the result is 1.
  // The front check above has ruled out index 0, so this can't become -1.
  index = static_cast<std::int32_t>(it - Keys.begin()) - 1;
  return RStatus::Ok();
}

void CBezierFloatControl::UpdateTangents(std::int32_t i) {
  // Callers pass index - 1 and index + 1 without checks and rely on this return at both ends of
  // the curve.
  if (i < 0 || static_cast<std::size_t>(i) >= Keys.size()) return;
  const auto at = static_cast<std::size_t>(i);
  const CBezierPoint key = PointOf(Keys[at]);
  // An end key stands in as its own missing neighbour; the tangent code recognises this by the
  // equal times.
  const CBezierPoint prev = at > 0 ? PointOf(Keys[at - 1]) : key;
  const CBezierPoint next = at + 1 < Keys.size() ? PointOf(Keys[at + 1]) : key;
  CBezierTangent t = Keys[at].Tangent();
  t.ComputeTangents(&key, &prev, &next);
  CBezierTangent& kept = Keys[at].Tangent();
  // Only the four computed numbers are written back, so the kinds and the line mode stay as they
  // were set.
  kept.TangentInAngle = t.TangentInAngle;
  kept.TangentInWeight = t.TangentInWeight;
  kept.TangentOutAngle = t.TangentOutAngle;
  kept.TangentOutWeight = t.TangentOutWeight;
}

// Keeps times unique: a key at an existing time is overwritten, any other goes in at its sorted
// place. `index` receives the position in both cases, and false means the list could not grow.
bool CBezierFloatControl::InsertKey(const CBezierFloatKey& key, std::int32_t& index) {
  auto it = std::lower_bound(Keys.begin(), Keys.end(), key.Time,
                             [](const CBezierFloatKey& k, RTime v) { return k.Time < v; });
  // Taken before the insertion, which may move the storage and invalidate `it`.
  index = static_cast<std::int32_t>(it - Keys.begin());
  if (it != Keys.end() && it->Time == key.Time) {
    *it = key;
    return true;
  }
  try {
    Keys.insert(it, key);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Accepts any key derived from RFloatKey. A Bezier key replaces a stored one completely, while a
// plain float key at an existing time changes only the value, so type, weight and tangents
// survive.
RStatus CBezierFloatControl::SetKey(const ZT::RKey& key) {
  const auto* f = dynamic_cast<const RFloatKey*>(&key);
  if (f == nullptr) return RStatus::Fail();
  // With bit 1 of Flags set, an exact zero is stored as 2^-23; other values pass unchanged.
  const float value = (Flags & 1) != 0 && f->Value == 0.0f ? kSmallestNonZero : f->Value;
  std::int32_t index = 0;
  if (const auto* b = dynamic_cast<const CBezierFloatKey*>(f)) {
    CBezierFloatKey copy = *b;
    copy.Value = value;
    if (!InsertKey(copy, index)) return RStatus::Fail();
  } else {
    auto it = std::lower_bound(Keys.begin(), Keys.end(), f->Time,
                               [](const CBezierFloatKey& k, RTime v) { return k.Time < v; });
    if (it != Keys.end() && it->Time == f->Time) {
      it->Value = value;
      index = static_cast<std::int32_t>(it - Keys.begin());
    } else {
      CBezierFloatKey fresh;
      fresh.Time = f->Time;
      fresh.Value = value;
      if (!InsertKey(fresh, index)) return RStatus::Fail();
    }
  }
  // The new point is a neighbour of the keys on both sides, so their tangents are out of date as
  // well.
  UpdateTangents(index);
  UpdateTangents(index + 1);
  UpdateTangents(index - 1);
  Modified = 1;
  return RStatus::Ok();
}

// Returns a copy of the key at `t`, or, where there is none, a made-up key with the curve's value
// there. The curve gains no key from this.
RStatus CBezierFloatControl::GetKeyAtTime(const RTime& t, std::shared_ptr<ZT::RKey>& key) const {
  std::int32_t i = 0;
  if (FindKeyIndex(t, i, true).Succeeded) return GetKey(static_cast<std::uint32_t>(i), key);
  auto k = std::make_shared<CBezierFloatKey>();
  k->Time = t;
  // Evaluate is not const because it stores LastSegment; no key is changed through this cast.
  const_cast<CBezierFloatControl*>(this)->Evaluate(t, k->Value, 0.0f);
  k->TangentInType() = Auto;
  k->TangentOutType() = Auto;
  key = std::move(k);
  return RStatus::Ok();
}

RStatus CBezierFloatControl::MoveKey(const RTime& t, const RTime& delta) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  // Copied by value, because the erase below removes the original. If a key already sits at the
  // new time, SetKey overwrites it.
  CBezierFloatKey moved = Keys[static_cast<std::size_t>(i)];
  moved.Time += delta;
  Keys.erase(Keys.begin() + i);
  const RStatus s = SetKey(moved);
  std::stable_sort(Keys.begin(), Keys.end(), [](const CBezierFloatKey& a, const CBezierFloatKey& b) {
    return a.Time < b.Time;
  });
  Modified = 1;
  return s;
}

RStatus CBezierFloatControl::OffsetKeys(const RTime& delta) {
  if (Keys.empty()) return RStatus::Fail();
  // One shift for all keys keeps their order and their distances, so the tangents need no new
  // computation.
  for (auto& k : Keys) k.Time += delta;
  Modified = 1;
  return RStatus::Ok();
}

RStatus CBezierFloatControl::RemoveKey(const RTime& t) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  return RemoveKeyAt(static_cast<std::uint32_t>(i));
}

RStatus CBezierFloatControl::GetKeyTime(std::uint32_t index, RTime& t) const {
  if (index >= Keys.size()) return RStatus::Fail();
  t = Keys[index].Time;
  return RStatus::Ok();
}

RStatus CBezierFloatControl::RemoveKeyAt(std::uint32_t index) {
  if (index >= Keys.size()) return RStatus::Fail();
  Keys.erase(Keys.begin() + index);
  // After the erase, `index` holds the key that followed the removed one. These two keys are now
  // adjacent and need tangents for each other.
  UpdateTangents(static_cast<std::int32_t>(index) - 1);
  UpdateTangents(static_cast<std::int32_t>(index));
  Modified = 1;
  return RStatus::Ok();
}

RStatus CBezierFloatControl::GetKey(std::uint32_t index, std::shared_ptr<ZT::RKey>& key) const {
  if (index >= Keys.size()) return RStatus::Fail();
  // The caller gets a clone, so changing it does not reach the curve; CopyKeys relies on this when
  // it sets a new time.
  key = Keys[index].Clone();
  return RStatus::Ok();
}

RStatus CBezierFloatControl::RemoveAllKeys() {
  Modified = 1;
  // Swapping with an empty vector also gives the memory back, which clear() would not do.
  std::vector<CBezierFloatKey>().swap(Keys);
  return RStatus::Ok();
}

std::shared_ptr<ZT::RControl> CBezierFloatControl::Clone() const {
  return std::make_shared<CBezierFloatControl>(*this);
}

std::int32_t CBezierFloatControl::GetKeyType(std::uint32_t index) const {
  return index < Keys.size() ? Keys[index].Type : kBadIndexType;
}

std::int32_t CBezierFloatControl::GetKeyTypeAt(const RTime& t) const {
  std::int32_t i = 0;
  return FindKeyIndex(t, i, true).Succeeded ? Keys[static_cast<std::size_t>(i)].Type : kNoKeyType;
}

float CBezierFloatControl::GetKeyWeight(std::uint32_t index) const {
  return index < Keys.size() ? Keys[index].Weight : -1.0f;
}

float CBezierFloatControl::GetKeyWeightAt(const RTime& t) const {
  std::int32_t i = 0;
  return FindKeyIndex(t, i, true).Succeeded ? Keys[static_cast<std::size_t>(i)].Weight : -1.0f;
}

// The values that the getters return for a missing key (types 36 and -2, weight -1) leave the
// field as it is, so their results can be passed in unfiltered.
RStatus CBezierFloatControl::SetKeyTypeAndWeight(const RTime& t, std::int32_t type, float weight) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  CBezierFloatKey& k = Keys[static_cast<std::size_t>(i)];
  if (type != kNoKeyType && type != kBadIndexType) k.Type = type;
  if (weight >= 0.0f) k.Weight = weight;
  Modified = 1;
  return RStatus::Ok();
}

void CBezierFloatControl::CopyDataTo(ZT::RControl& target) const {
  auto* t = dynamic_cast<CBezierFloatControl*>(&target);
  // Only the keys are copied, not the flags. A target of another class is silently left alone.
  if (t != nullptr && t != this) t->Keys = Keys;
}

// An empty curve gives `empty`, and times outside the curve are held at the first or last key.
// `value` is not written when the type or tangent kind is unsupported.
RStatus CBezierFloatControl::Evaluate(const RTime& t, float& value, float empty) {
  if (Keys.empty()) {
    value = empty;
    return RStatus::Ok();
  }
  const RTime tc = std::clamp(t, Keys.front().Time, Keys.back().Time);
  // Playback asks for times in order: the segment of the last call (or the
  // one after it) is tried before the search.
  std::size_t i = LastSegment;
  // LastSegment may be out of date after keys were removed, so it is checked against the size
  // before use. Segments include their left time but not their right one, so a time on a key
  // belongs to the segment that starts there.
  if (!(i + 1 < Keys.size() && Keys[i].Time <= tc && tc < Keys[i + 1].Time)) {
    ++i;
    if (!(i + 1 < Keys.size() && Keys[i].Time <= tc && tc < Keys[i + 1].Time)) {
      std::int32_t found = 0;
      FindKeyIndex(tc, found, false);
      i = static_cast<std::size_t>(found);
    }
  }
  LastSegment = i;
  // A time exactly on a key returns the stored value with no arithmetic, and the last key has no
  // segment to its right.
  if (Keys[i].Time == t || i + 1 == Keys.size()) {
    value = Keys[i].Value;
    return RStatus::Ok();
  }
  const CBezierFloatKey& L = Keys[i];
  const CBezierFloatKey& R = Keys[i + 1];
  // The differences in 64 bits: stored times may lie further apart than 32 bits hold.
  const float u = static_cast<float>(std::int64_t{tc} - L.Time) / static_cast<float>(std::int64_t{R.Time} - L.Time);
  const float d = R.Value - L.Value;
  float result = 0.0f;
  // The right key decides how its segment is entered. Type -1 uses the tangents of both keys;
  // other types use formulas with the right key's weight.
  if (R.Type == -1) {
    const CBezierTangent& lt = L.Tangent();
    const CBezierTangent& rt = R.Tangent();
    if (lt.TangentOutType == Step || rt.TangentInType == Step) {
      // Holds the left value until `u` is within 1e-5 of 1, then jumps to the right value.
      result = L.Value + d * (std::fabs(u - 1.0f) < 1e-5f ? 1.0f : 0.0f);
    } else {
      switch (rt.TangentInType) {
        // The ease kinds use fixed squares and ignore the handles. At u = 0.5, EaseIn has covered
        // 0.25 of the difference and EaseOut 0.75.
        case EaseIn: result = L.Value + d * u * u; break;
        case EaseOut: result = L.Value + d * (1.0f - Pow(1.0f - u, 2.0f)); break;
        // Each half is scaled to its own 0 to 1 range: u = 0.25 gives 0.5 * 0.5 * 0.5 = 0.125.
        case EaseInOut: {
          const float f = u < 0.5f ? 0.5f * (2.0f * u) * (2.0f * u)
                                   : 0.5f + 0.5f * (1.0f - Pow(1.0f - 2.0f * (u - 0.5f), 2.0f));
          result = L.Value + d * f;
          break;
        }
        case EaseOutIn: {
          const float f = u < 0.5f ? 0.5f * (1.0f - Pow(1.0f - 2.0f * u, 2.0f))
                                   : 0.5f + 0.5f * (2.0f * (u - 0.5f)) * (2.0f * (u - 0.5f));
          result = L.Value + d * f;
          break;
        }
        // These kinds differ only in how their handles were computed earlier, so they share one
        // evaluation with the left key's out handle and the right key's in handle.
        case Beizier: case Linear: case Fast: case Slow: case Auto: case Smooth: {
          const float out0[2] = {lt.TangentOutAngle, lt.TangentOutWeight};
          const float in1[2] = {rt.TangentInAngle, rt.TangentInWeight};
          result = static_cast<float>(EvaluateBezierSegment(
              static_cast<float>(L.Time), L.Value, out0, static_cast<float>(R.Time), R.Value, in1,
              static_cast<float>(tc)));
          break;
        }
        default: return RStatus::Unsupported();
      }
    }
  } else {
    // A weight of 1 gives exponent 1, which makes the power curves linear; 50 gives 2 and 100
    // gives 10.
    const float e = StrengthExponent(R.Weight);
    switch (R.Type) {
      case 0: result = L.Value + d * u; break;
      case 1: result = L.Value; break;
      // Starts fast and slows down: with exponent 2, u = 0.5 gives 1 - 0.25 = 0.75 of the
      // difference, where type 3 gives 0.25.
      case 2: result = L.Value + d - d * Pow(1.0f - u, e); break;
      case 3: result = L.Value + d * Pow(u, e); break;
      // Slows toward the middle and speeds up after it; type 5 does the reverse. With exponent 2,
      // u = 0.25 gives 0.375 here and 0.125 there.
      case 4: {
        const float f = u < 0.5f ? 0.5f * (1.0f - Pow(1.0f - 2.0f * u, e)) : 0.5f + 0.5f * Pow(2.0f * (u - 0.5f), e);
        result = L.Value + d * f;
        break;
      }
      case 5: {
        const float f = u < 0.5f ? 0.5f * Pow(2.0f * u, e) : 0.5f + 0.5f * (1.0f - Pow(1.0f - 2.0f * (u - 0.5f), e));
        result = L.Value + d * f;
        break;
      }
      default:
        if (R.Type < 6 || R.Type > 35 || !QV::EvaluateEasing(R.Type, u, L.Value, d, R.Weight, result))
          return RStatus::Unsupported();
        break;
    }
  }
  value = result;
  return RStatus::Ok();
}

// `type` applies only when FindKey reports no key; otherwise the type, weight and tangents of the
// old key carry over.
RStatus CBezierFloatControl::SetValueAt(const RTime& t, float value, std::int32_t type) {
  CBezierFloatKey k;
  k.Time = t;
  k.Value = value;
  std::int32_t i = 0;
  if (FindKey(t, i).Succeeded && i >= 0) {
    const CBezierFloatKey& old = Keys[static_cast<std::size_t>(i)];
    k.Type = old.Type;
    k.Weight = old.Weight;
    k.Tangent() = old.Tangent();
  } else {
    k.Type = type;
    k.Weight = 50.0f;
    k.TangentInType() = Auto;
    k.TangentOutType() = Auto;
    k.TangentLineMode() = Unify;
    // Starting numbers only: both sides are Auto, so SetKey computes the angles and weights from
    // the neighbours.
    k.TangentInAngle() = 0.0f;
    k.TangentInWeight() = -0.1f;
    k.TangentOutAngle() = 0.0f;
    k.TangentOutWeight() = 0.1f;
  }
  return SetKey(k);
}

RStatus CBezierFloatControl::SetKeyValue(std::uint32_t index, float value) {
  if (index >= Keys.size()) return RStatus::Fail();
  Keys[index].Value = value;
  const auto i = static_cast<std::int32_t>(index);
  UpdateTangents(i);
  UpdateTangents(i + 1);
  UpdateTangents(i - 1);
  Modified = 1;
  return RStatus::Ok();
}

// Appends to the buffer, so repeated calls add up until ClearCopiedKeys. If an index fails, the
// copies made before it stay.
RStatus CBezierFloatControl::CopyKeys(const RTime& t, const std::vector<std::uint32_t>& indices) {
  for (std::uint32_t i : indices) {
    std::shared_ptr<ZT::RKey> copy;
    const RStatus s = GetKey(i, copy);
    if (!s.Succeeded) return s;
    if (!copy) return RStatus::Fail();
    copy->Time = t;
    try {
      CopiedKeys.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
      return RStatus::Fail();
    }
  }
  return RStatus::Ok();
}

RStatus CBezierFloatControl::PasteKeys(const RTime& offset, ZT::RControl& target) {
  // A copy of the buffer, so that pasting into this curve itself is safe.
  const std::vector<std::shared_ptr<ZT::RKey>> buffered = CopiedKeys;
  for (const auto& k : buffered) {
    // Shifts a clone, so the buffered times stay put and the same keys can be pasted again at
    // another offset.
    std::shared_ptr<ZT::RKey> shifted = k->Clone();
    shifted->Time += offset;
    const RStatus s = target.SetKey(*shifted);
    if (!s.Succeeded) return s;
  }
  return RStatus::Ok();
}

RStatus CBezierFloatControl::ClearCopiedKeys() {
  CopiedKeys.clear();
  return RStatus::Ok();
}

RStatus CBezierFloatControl::SetFlags(std::int32_t flags, bool set) {
  if (!set) return RStatus::Ok();
  Flags |= static_cast<std::uint32_t>(flags);
  // Applies the rule to keys already stored; SetKey applies it to the keys it takes in.
  if (flags & 1)
    for (auto& k : Keys)
      if (k.Value == 0.0f) k.Value = kSmallestNonZero;
  return RStatus::Ok();
}

RStatus CBezierFloatControl::ReserveKeys(std::uint64_t count) {
  // Checked in 64 bits first, so the cast below can't cut off a large count.
  if (count > Keys.max_size()) return RStatus::Fail();
  try {
    Keys.reserve(static_cast<std::size_t>(count));
  } catch (...) {
    return RStatus::Fail();
  }
  return RStatus::Ok();
}

RStatus CBezierFloatControl::GetKeyData(std::uint32_t index, ZT::RKey* key) const {
  auto* out = dynamic_cast<RFloatKey*>(key);
  if (out == nullptr || index >= Keys.size()) return RStatus::Fail();
  // A Bezier key receives everything, including the tangents; another float key gets only the four
  // fields it can hold.
  if (auto* whole = dynamic_cast<CBezierFloatKey*>(out)) {
    *whole = Keys[index];
    return RStatus::Ok();
  }
  const CBezierFloatKey& k = Keys[index];
  out->Time = k.Time;
  out->Type = k.Type;
  out->Weight = k.Weight;
  out->Value = k.Value;
  return RStatus::Ok();
}

RStatus CBezierFloatControl::GetKeyDataAt(const RTime& t, ZT::RKey* key) const {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  return GetKeyData(static_cast<std::uint32_t>(i), key);
}

RStatus CBezierFloatControl::Rebuild() {
  // The order of the loop doesn't matter, because tangents depend on the neighbours' times and
  // values, not on their tangents.
  for (std::size_t i = 0; i < Keys.size(); ++i) UpdateTangents(static_cast<std::int32_t>(i));
  Modified = 1;
  return RStatus::Ok();
}
