/*
 * Stores a float curve as a vector of keys sorted by time and interpolates between them. Lookups
 * by time go through FindKeyIndex, whose binary search needs strictly rising times; SetKey and
 * Load keep that order. A segment is shaped by the type and weight of the key at its right end.
 * Key edits such as SetKey and RemoveKeyAt raise Modified, and copied keys wait in a separate
 * buffer until PasteKeys sends them to a target.
 */
#include "qv/opentelra/FloatCurve.h"

#include <algorithm>
#include <cmath>

#include "qv/foundation/Easing.h"

namespace QV {

using ZT::RFloatKey;
using ZT::RStatus;
using ZT::RTime;

namespace {

// GetKeyTypeAt returns this when no key sits at the time. It is one past 35, the last type
// Evaluate accepts, and SetKeyTypeAndWeight takes it to mean that the type stays as it is.
constexpr std::int32_t kNoKeyType = 36;
constexpr float kSmallestNonZero = 1.1920929e-07f;  // 2^-23, in place of an exact zero
constexpr std::int32_t kBadIndexType = -2;

// The exponent of the power easings for a strength.
float StrengthExponent(float s) { return s <= 50.0f ? 1.0f + (s - 1.0f) * 0.020408163f : 2.0f + (s - 50.0f) * 0.16f; }

}  // namespace

// With exact set, succeeds only for a key at that very time. Otherwise it gives the last key not
// later than t, or the first key when t lies before it. Fails on an empty curve, and index is left
// untouched on failure.
RStatus CFloatCurve::FindKeyIndex(const RTime& t, std::int32_t& index, bool exact) const {
  if (Keys.empty()) return RStatus::Fail();
  const auto last = static_cast<std::int32_t>(Keys.size() - 1);
  if (t == Keys.back().Time) { index = last; return RStatus::Ok(); }
  if (t == Keys.front().Time) { index = 0; return RStatus::Ok(); }
  if (!exact) {
    if (t > Keys.back().Time) { index = last; return RStatus::Ok(); }
    if (t < Keys.front().Time) { index = 0; return RStatus::Ok(); }
  }
  auto it = std::lower_bound(Keys.begin(), Keys.end(), t, [](const RFloatKey& k, RTime v) { return k.Time < v; });
  if (it != Keys.end() && it->Time == t) {
    index = static_cast<std::int32_t>(it - Keys.begin());
    return RStatus::Ok();
  }
  if (exact) return RStatus::Fail();
  // The search stops at the first key later than t, so the one before it starts the segment. With
  // keys at 0, 100 and 200, a time of 150 stops at index 2 and gives 1.
  index = static_cast<std::int32_t>(it - Keys.begin()) - 1;
  return RStatus::Ok();
}

// Where no key exists, a temporary one is made from the evaluated curve value and not stored in
// the curve. Either way the caller gets a separate object, so changing it does not change the
// curve.
RStatus CFloatCurve::GetKeyAtTime(const RTime& t, std::shared_ptr<ZT::RKey>& key) const {
  std::int32_t i = 0;
  if (FindKeyIndex(t, i, true).Succeeded) return GetKey(static_cast<std::uint32_t>(i), key);
  auto k = std::make_shared<RFloatKey>();
  k->Time = t;
  const_cast<CFloatCurve*>(this)->Evaluate(t, k->Value, 0.0f);
  key = std::move(k);
  return RStatus::Ok();
}

RStatus CFloatCurve::MoveKey(const RTime& t, const RTime& delta) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  // Copied before the erase, which invalidates the element. SetKey then puts it back in sorted
  // position, replacing a key that already sits at the new time.
  RFloatKey moved = Keys[static_cast<std::size_t>(i)];
  moved.Time += delta;
  Keys.erase(Keys.begin() + i);
  SetKey(moved);
  Modified = 1;
  return RStatus::Ok();
}

RStatus CFloatCurve::OffsetKeys(const RTime& delta) {
  if (Keys.empty()) return RStatus::Fail();
  // Shifting by the same amount keeps the order, so no sorting is needed.
  for (auto& k : Keys) k.Time += delta;
  Modified = 1;
  return RStatus::Ok();
}

RStatus CFloatCurve::RemoveKey(const RTime& t) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  return RemoveKeyAt(static_cast<std::uint32_t>(i));
}

RStatus CFloatCurve::GetKeyTime(std::uint32_t index, RTime& t) const {
  if (index >= Keys.size()) return RStatus::Fail();
  t = Keys[index].Time;
  return RStatus::Ok();
}

RStatus CFloatCurve::RemoveKeyAt(std::uint32_t index) {
  if (index >= Keys.size()) return RStatus::Fail();
  Keys.erase(Keys.begin() + index);
  Modified = 1;
  return RStatus::Ok();
}

RStatus CFloatCurve::GetKey(std::uint32_t index, std::shared_ptr<ZT::RKey>& key) const {
  if (index >= Keys.size()) return RStatus::Fail();
  key = Keys[index].Clone();
  return RStatus::Ok();
}

// Inserts the key in sorted position or replaces the one at the same time, so times stay unique. A
// key that is not an RFloatKey is refused.
RStatus CFloatCurve::SetKey(const ZT::RKey& key) {
  const auto* k = dynamic_cast<const RFloatKey*>(&key);
  if (k == nullptr) return RStatus::Fail();
  RFloatKey copy;
  copy.Time = k->Time;
  copy.Type = k->Type;
  copy.Weight = k->Weight;
  // While flag bit 0 is set, an exact zero is not stored; SetFlags applies the same rule to keys
  // that exist when the bit is turned on.
  copy.Value = (Flags & 1) != 0 && k->Value == 0.0f ? kSmallestNonZero : k->Value;
  auto it = std::lower_bound(Keys.begin(), Keys.end(), copy.Time,
                             [](const RFloatKey& a, RTime v) { return a.Time < v; });
  if (it != Keys.end() && it->Time == copy.Time) *it = copy;
  else Keys.insert(it, copy);
  Modified = 1;
  return RStatus::Ok();
}

RStatus CFloatCurve::RemoveAllKeys() {
  Modified = 1;
  std::vector<RFloatKey>().swap(Keys);
  return RStatus::Ok();
}

std::shared_ptr<ZT::RControl> CFloatCurve::Clone() const { return std::make_shared<CFloatCurve>(*this); }

// One chunk "FloatKeys": u32 flags, u32 count, then per key i32 time,
// i32 type, f32 weight, f32 value.
RStatus CFloatCurve::Save(ZT::RISave* save) const {
  if (save == nullptr) return RStatus::Fail();
  RStatus s = save->BeginChunk(u"FloatKeys");
  if (!s.Succeeded) return s;
  save->Write(Flags);
  save->Write(static_cast<std::uint32_t>(Keys.size()));
  for (const auto& k : Keys) {
    // Time is narrowed to 32 bits here, and Load reads it back at that width.
    save->Write(static_cast<std::int32_t>(k.Time));
    save->Write(k.Type);
    save->Write(k.Weight);
    s = save->Write(k.Value);
    if (!s.Succeeded) return s;
  }
  return save->EndChunk();
}

RStatus CFloatCurve::Load(ZT::RILoad* load) {
  if (load == nullptr) return RStatus::Fail();
  RStatus s = load->BeginChunk(u"FloatKeys");
  if (!s.Succeeded) return s;
  std::uint32_t flags = 0, count = 0;
  // A stored key takes four fields of 4 bytes, so the count is checked against the bytes left
  // before memory is reserved: with 100 bytes left, at most 6 keys are accepted.
  if (!load->Read(flags).Succeeded || !load->Read(count).Succeeded || count > load->BytesLeft() / 16)
    return RStatus::Fail();
  std::vector<RFloatKey> keys;
  keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    RFloatKey k;
    std::int32_t time = 0;
    if (!load->Read(time).Succeeded || !load->Read(k.Type).Succeeded || !load->Read(k.Weight).Succeeded ||
        !load->Read(k.Value).Succeeded)
      return RStatus::Fail();
    k.Time = time;
    // Keys that are not later than the last one would break the order.
    if (!keys.empty() && k.Time <= keys.back().Time) continue;
    keys.push_back(k);
  }
  // Replaced only after the keys have been read, so a short read leaves the curve as it was.
  Keys = std::move(keys);
  Flags = flags;
  return load->EndChunk();
}

std::int32_t CFloatCurve::GetKeyType(std::uint32_t index) const {
  return index < Keys.size() ? Keys[index].Type : kBadIndexType;
}

std::int32_t CFloatCurve::GetKeyTypeAt(const RTime& t) const {
  std::int32_t i = 0;
  return FindKeyIndex(t, i, true).Succeeded ? Keys[static_cast<std::size_t>(i)].Type : kNoKeyType;
}

float CFloatCurve::GetKeyWeight(std::uint32_t index) const { return index < Keys.size() ? Keys[index].Weight : -1.0f; }

float CFloatCurve::GetKeyWeightAt(const RTime& t) const {
  std::int32_t i = 0;
  return FindKeyIndex(t, i, true).Succeeded ? Keys[static_cast<std::size_t>(i)].Weight : -1.0f;
}

// Type and weight can be changed separately: the two marker types leave the type alone, and a
// negative weight leaves the weight alone. These are the values the getters return for a missing
// key.
RStatus CFloatCurve::SetKeyTypeAndWeight(const RTime& t, std::int32_t type, float weight) {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  RFloatKey& k = Keys[static_cast<std::size_t>(i)];
  if (type != kNoKeyType && type != kBadIndexType) k.Type = type;
  if (weight >= 0.0f) k.Weight = weight;
  Modified = 1;
  return RStatus::Ok();
}

void CFloatCurve::CopyDataTo(ZT::RControl& target) const {
  auto* t = dynamic_cast<CFloatCurve*>(&target);
  if (t != nullptr && t != this) t->Keys = Keys;
}

RStatus CFloatCurve::Evaluate(const RTime& t, float& value, float empty) {
  if (Keys.empty()) {
    value = empty;
    return RStatus::Ok();
  }
  // Times outside the keys are held at the ends. Before the first key this leads to u = 0, where
  // types -1 to 5 give the first key's value.
  const RTime tc = std::clamp(t, Keys.front().Time, Keys.back().Time);
  std::int32_t found = 0;
  FindKeyIndex(tc, found, false);
  const auto i = static_cast<std::size_t>(found);
  // The last key has no segment to its right, so its value is returned before Keys[i + 1] could be
  // read out of range.
  if (Keys[i].Time == t || i + 1 == Keys.size()) {
    value = Keys[i].Value;
    return RStatus::Ok();
  }
  const RFloatKey& L = Keys[i];
  const RFloatKey& R = Keys[i + 1];
  // Strictly rising key times keep the divisor above zero.
  const float u = static_cast<float>(tc - L.Time) / static_cast<float>(R.Time - L.Time);
  const float d = R.Value - L.Value;
  // Weight 1 gives exponent 1, a straight line; 50 gives about 2 and 100 gives 10. The two slopes
  // of StrengthExponent meet at 50.
  const float e = StrengthExponent(R.Weight);
  float f = 0.0f;
  switch (R.Type) {
    case -1:  // no tangent data here: a straight segment
    case 0: f = u; break;
    // Holds the left value until the right key's time is reached.
    case 1: f = 0.0f; break;
    case 2: f = 1.0f - std::pow(1.0f - u, e); break;
    // Starts steep and flattens at the end. Between values 10 and 20 with weight 50, u = 0.5 gives
    // f = 1 - 0.25 = 0.75 and so 17.5; type 3 mirrors this with f = 0.25 and 12.5.
    case 3: f = std::pow(u, e); break;
    case 4:
      // Flattens in the middle: with exponent 2, u = 0.25 gives 0.5 * (1 - 0.25) = 0.375. Type 5
      // is flat at both ends and gives 0.125 there.
      f = u < 0.5f ? 0.5f * (1.0f - std::pow(1.0f - 2.0f * u, e)) : 0.5f + 0.5f * std::pow(2.0f * (u - 0.5f), e);
      break;
    case 5:
      f = u < 0.5f ? 0.5f * std::pow(2.0f * u, e) : 0.5f + 0.5f * (1.0f - std::pow(1.0f - 2.0f * (u - 0.5f), e));
      break;
    default: {
      // The easing curves of the transition types, from the left value.
      float eased = 0.0f;
      // The easing result already includes the left value, so it is returned directly and bypasses
      // the scaling below. An unsupported type leaves value unchanged.
      if (R.Type < 6 || R.Type > 35 || !EvaluateEasing(R.Type, u, L.Value, d, R.Weight, eased))
        return RStatus::Unsupported();
      value = eased;
      return RStatus::Ok();
    }
  }
  value = L.Value + d * f;
  return RStatus::Ok();
}

// A key already at t keeps its type and weight and gets just the new value; the type argument
// applies to a newly made key, which starts with weight 50.
RStatus CFloatCurve::SetValueAt(const RTime& t, float value, std::int32_t type) {
  RFloatKey k;
  k.Time = t;
  k.Value = value;
  std::int32_t i = 0;
  if (FindKeyIndex(t, i, true).Succeeded) {
    k.Type = Keys[static_cast<std::size_t>(i)].Type;
    k.Weight = Keys[static_cast<std::size_t>(i)].Weight;
  } else {
    k.Type = type;
    k.Weight = 50.0f;
  }
  return SetKey(k);
}

RStatus CFloatCurve::SetKeyValue(std::uint32_t index, float value) {
  if (index >= Keys.size()) return RStatus::Fail();
  Keys[index].Value = value;
  Modified = 1;
  return RStatus::Ok();
}

// The copies are stamped with t in place of their own time and added to what the buffer already
// holds. A bad index stops the loop, but copies made before it stay in the buffer.
RStatus CFloatCurve::CopyKeys(const RTime& t, const std::vector<std::uint32_t>& indices) {
  for (std::uint32_t i : indices) {
    std::shared_ptr<ZT::RKey> copy;
    const RStatus s = GetKey(i, copy);
    if (!s.Succeeded) return s;
    if (!copy) return RStatus::Fail();
    copy->Time = t;
    CopiedKeys.push_back(std::move(copy));
  }
  return RStatus::Ok();
}

RStatus CFloatCurve::PasteKeys(const RTime& offset, ZT::RControl& target) {
  // A copy of the buffer, so that pasting into this curve itself is safe.
  const std::vector<std::shared_ptr<ZT::RKey>> buffered = CopiedKeys;
  for (const auto& k : buffered) {
    // Cloned again so that the offset does not alter the buffer and the same keys can be pasted
    // repeatedly. A key copied with t = 100 and pasted with offset 50 lands at 150.
    std::shared_ptr<ZT::RKey> shifted = k->Clone();
    shifted->Time += offset;
    const RStatus s = target.SetKey(*shifted);
    if (!s.Succeeded) return s;
  }
  return RStatus::Ok();
}

RStatus CFloatCurve::ClearCopiedKeys() {
  CopiedKeys.clear();
  return RStatus::Ok();
}

RStatus CFloatCurve::SetFlags(std::int32_t flags, bool set) {
  if (!set) return RStatus::Ok();
  Flags |= static_cast<std::uint32_t>(flags);
  // SetKey replaces zeros only as keys come in, so those already stored are converted when the bit
  // is set.
  if (flags & 1)
    for (auto& k : Keys)
      if (k.Value == 0.0f) k.Value = kSmallestNonZero;
  return RStatus::Ok();
}

RStatus CFloatCurve::ReserveKeys(std::uint64_t count) {
  // Tested before the cast, which could otherwise cut a 64-bit count short where size_t is
  // narrower.
  if (count > Keys.max_size()) return RStatus::Fail();
  try {
    Keys.reserve(static_cast<std::size_t>(count));
  } catch (...) {
    return RStatus::Fail();
  }
  return RStatus::Ok();
}

// Fills a key the caller owns, without the allocation GetKey makes. Fails for null or for a key
// that is not an RFloatKey.
RStatus CFloatCurve::GetKeyData(std::uint32_t index, ZT::RKey* key) const {
  auto* out = dynamic_cast<RFloatKey*>(key);
  if (out == nullptr || index >= Keys.size()) return RStatus::Fail();
  const RFloatKey& k = Keys[index];
  out->Time = k.Time;
  out->Type = k.Type;
  out->Weight = k.Weight;
  out->Value = k.Value;
  return RStatus::Ok();
}

RStatus CFloatCurve::GetKeyDataAt(const RTime& t, ZT::RKey* key) const {
  std::int32_t i = 0;
  if (!FindKeyIndex(t, i, true).Succeeded) return RStatus::Fail();
  return GetKeyData(static_cast<std::uint32_t>(i), key);
}

RStatus CFloatCurve::Rebuild() {
  // Nothing is derived from the keys here; the edit is recorded.
  Modified = 1;
  return RStatus::Ok();
}

}  // namespace QV
