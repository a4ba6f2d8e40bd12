// The root key classes (time key, transition key, RTS key), the transition
// curves their easing selects, and the search of time-sorted keys.
//
// Keys are light records: no object id, no name, stored by value inside
// their owner, which saves and loads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Easing.h"
#include "qv/foundation/Transform.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Helpers.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/IoStream.h"

namespace QV {

// ---------------------------------------------------------------- curves

// Exponent of the power curves for a strength: 1 -> 1, 50 -> 2, 100 -> 10.
float TransitionExponent(float strength);
// The eased value of t in [0, 1] for a transition type; types outside
// 1..35 answer t.
float EvaluateTransitionCurve(float t, std::int32_t type, float strength);
// Types 1..5 with the exponent 1/e; every other type answers t.
float EvaluateTransitionCurveRoot(float t, std::int32_t type, float strength);
// The easing of clip time warps (the same curves).
inline float EvaluateTimeWarpCurve(float t, std::int32_t type, float strength) {
  return EvaluateTransitionCurve(t, type, strength);
}
// The names of TT_INVALID..TT_EASE_IN_OUT_BOUNCE, in value order (38).
const WString* TransitionTypeNames();
inline constexpr std::int32_t kTransitionTypeNameCount = 38;

// Reads a key part's version header (two u32) and records it with the
// stream for the record; QV_E_TOO_NEW when newer than the record.
Result ReadKeyVersion(CIoStream& stream, const CRtti& record, std::int32_t& version);
Result WriteKeyVersion(CIoStream& stream, const CRtti& record);

// ---------------------------------------------------------------- keys

class CTimeKey : public CSimpleBase {
 public:
  CTimeKey() = default;
  explicit CTimeKey(QVTime time) : Time(time) {}

  virtual const CRtti& GetRtti() const { return rtti::CTimeKey; }
  virtual std::int32_t GetClassVersion() const { return rtti::CTimeKey.Version(); }
  virtual Result Load(CIoStream& stream);
  virtual Result Save(CIoStream& stream) const;
  virtual Result ResolveReferences() { return QV_OK; }
  virtual void DescribeMembers(IMemberVisitor& visitor);
  virtual std::uint32_t GetDiskSize() const { return 12; }

  bool operator==(const CTimeKey& o) const { return Time == o.Time; }

  QVTime Time = 0;
};

class CTransitionKey : public CTimeKey {
 public:
  CTransitionKey() = default;
  CTransitionKey(std::int32_t type, float strength) : TransitionType(type), TransitionStrength(strength) {}

  QV_SIMPLE_RECORD(rtti::CTransitionKey)
  std::uint32_t GetDiskSize() const override { return 28; }

  bool operator==(const CTransitionKey& o) const;
  float EvaluateTransition(float t) const { return EvaluateTransitionCurve(t, TransitionType, TransitionStrength); }

  std::int32_t TransitionType = TT_LINEAR;
  float TransitionStrength = 50.0f;

 protected:
  // The transition part alone (after the time part).
  Result LoadTransitionPart(CIoStream& stream);
  void DescribeTransition(IMemberVisitor& visitor);
};

// A key part whose own members are the field table Derived::Fields(),
// stored after the Base part under the part's own version header. Shown
// inside the table's group when it has a title: the time, the fields, then
// what the base part shows beyond the time (the transition).
template <class Derived, class Base, const CRtti& Record>
class TKeyRecord : public Base {
 public:
  using Base::Base;

  const CRtti& GetRtti() const override { return Record; }
  std::int32_t GetClassVersion() const override { return Record.Version(); }
  Result Load(CIoStream& stream) override {
    QV_TRY(Base::Load(stream));
    std::int32_t version = 0;
    QV_TRY(ReadKeyVersion(stream, Record, version));
    return Derived::Fields().Read(stream, self(), version);
  }
  Result Save(CIoStream& stream) const override {
    QV_TRY(Base::Save(stream));
    QV_TRY(WriteKeyVersion(stream, Record));
    return Derived::Fields().Write(stream, self());
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    const auto& fields = Derived::Fields();
    if (fields.Title()) {
      visitor.BeginGroup(fields.Title());
      visitor.EnterGroup();
    }
    CTimeKey::DescribeMembers(visitor);
    fields.DescribeFields(visitor, self());
    if constexpr (!std::is_same_v<Base, CTimeKey>) Base::DescribeMembers(visitor);
    if (fields.Title()) visitor.LeaveGroup();
  }
  std::uint32_t GetDiskSize() const override { return DiskSizeOf(self()); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

class CRtsKey : public TKeyRecord<CRtsKey, CTransitionKey, rtti::CRtsKey> {
 public:
  CRtsKey() = default;
  static const TFieldTable<CRtsKey>& Fields();
  // The transform is shown part by part.
  void DescribeMembers(IMemberVisitor& visitor) override;

  CTransform<float> Value = CTransform<float>::Identity();
};

// A u32 count and that many keys, each read by its own Load; the count is
// checked against the bytes left (a key's stored size each) before the
// list is made.
template <class Key>
Result ReadKeyArray(CIoStream& stream, std::vector<Key>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
  std::vector<Key> keys(count);
  for (Key& k : keys) QV_TRY(k.Load(stream));
  out = std::move(keys);
  return QV_OK;
}

// A u32 count and that many keys, each read by its own Load into a list of
// fresh keys; the first failure stops the reading and the keys keep what
// was read. A count of 0 leaves the list as it was. The count is checked
// against the bytes left (`fewestBytes` per key) before the list is made.
template <class Key>
Result ReadKeysUnlessNone(CIoStream& stream, std::vector<Key>& keys, std::uint64_t fewestBytes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, fewestBytes));
  try {
    keys.assign(count, Key());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (Key& key : keys) QV_TRY(key.Load(stream));
  return QV_OK;
}

template <class Key>
Result WriteKeys(CIoStream& stream, const std::vector<Key>& keys) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
  for (const Key& key : keys) QV_TRY(key.Save(stream));
  return QV_OK;
}

// A titled group holding one numbered entry per item, each item describing
// itself.
template <class List>
void DescribeKeyGroup(IMemberVisitor& visitor, const char16_t* title, List& items) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  DescribeListItems(visitor, items);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- key search

enum EKeySearch : std::int32_t {
  KS_NO_KEYS = 0,
  KS_BEFORE_FIRST = 1,
  KS_AFTER_LAST = 2,
  KS_ON_KEY = 3,
  KS_FORWARD = 4,
  KS_BACKWARD = 5,
};

// Brackets t within keys sorted by time, walking from the cached index
// (a hint; any value is accepted). See EKeySearch for the answers; codes 1
// and 2 mean "hold the first / last key", 3..5 "interpolate lo..hi by f".
template <class Keys, class TimeOf>
std::int32_t FindIndexAtTimeImpl(QVTime t, const Keys& keys, TimeOf timeOf, std::uint32_t& cached, float& f,
                                 std::uint32_t& lo, std::uint32_t& hi) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  if (n == 0) {
    lo = hi = 0;
    return KS_NO_KEYS;
  }
  if (t < timeOf(keys[0])) {
    f = 0.0f;
    cached = lo = hi = 0;
    return KS_BEFORE_FIRST;
  }
  if (t > timeOf(keys[n - 1])) {
    f = 0.0f;
    cached = lo = hi = n - 1;
    return KS_AFTER_LAST;
  }
  if (cached >= n) cached = 0;
  std::uint32_t i = cached;
  const QVTime ti = timeOf(keys[i]);
  auto fraction = [&](std::uint32_t a, std::uint32_t b) {
    const float num = static_cast<float>(static_cast<std::int64_t>(t) - timeOf(keys[a]));
    const float den = static_cast<float>(static_cast<std::int64_t>(timeOf(keys[b])) - timeOf(keys[a]));
    return num / den;
  };
  if (ti < t) {
    while (i + 1 < n && t >= timeOf(keys[i + 1])) cached = ++i;
    if (i + 1 < n) {
      lo = i;
      hi = i + 1;
    } else {
      lo = hi = i;
    }
    cached = hi;
    if (lo != hi && t != timeOf(keys[lo])) {
      f = fraction(lo, hi);
      return KS_FORWARD;
    }
    f = 0.0f;
    return KS_ON_KEY;
  }
  if (ti == t) {
    f = 0.0f;
    lo = hi = cached;
    return KS_ON_KEY;
  }
  std::uint32_t j = i;
  for (std::uint32_t step = 0; step < i; ++step) {
    --j;
    if (t >= timeOf(keys[j])) break;
    cached = j;
  }
  lo = j;
  hi = cached;
  cached = j;
  if (lo != hi && t != timeOf(keys[lo])) {
    f = fraction(lo, hi);
    return KS_BACKWARD;
  }
  f = 0.0f;
  return KS_ON_KEY;
}

template <class Key>
std::int32_t FindKeyIndexAtTime(QVTime t, const std::vector<Key>& keys, std::uint32_t& cached, float& f,
                                std::uint32_t& lo, std::uint32_t& hi) {
  return FindIndexAtTimeImpl(t, keys, [](const Key& k) { return k.Time; }, cached, f, lo, hi);
}

// The same over a vector of times, with the differences of that variant:
// an empty vector writes nothing; after a forward walk the cached index
// stays at the lower key; a walk that ends on a key answers 4 or 5 with
// fraction 0.
std::int32_t FindTimeIndexAtTime(QVTime t, const std::vector<QVTime>& times, std::uint32_t& cached, float& f,
                                 std::uint64_t& lo, std::uint64_t& hi);

// Key times of an owner: floats (rounded) when the stored version is below
// major.minor, int32 from then on. Counts are checked against the bytes
// left before anything is allocated.
Result StreamReadKeyTimes(CIoStream& stream, std::int32_t storedVersion, std::vector<QVTime>& out,
                          std::int32_t major, std::int32_t minor);
Result StreamWriteKeyTimes(CIoStream& stream, const std::vector<QVTime>& times);
Result StreamReadUInt32AsUInt64Vector(CIoStream& stream, std::vector<std::uint64_t>& out);

// Binary search of sorted keys for a time: true and the index on a hit,
// else false and the insertion position.
template <class Key>
bool BinarySearchKeyTime(const std::vector<Key>& keys, QVTime time, std::size_t& index) {
  if (keys.empty()) {
    index = 0;
    return false;
  }
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(keys.size()) - 1, mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (keys[static_cast<std::size_t>(mid)].Time == time) {
      index = static_cast<std::size_t>(mid);
      return true;
    }
    if (lo == hi) break;
    if (time < keys[static_cast<std::size_t>(mid)].Time)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  index = static_cast<std::size_t>(mid) + (keys[static_cast<std::size_t>(mid)].Time < time ? 1 : 0);
  return false;
}

// Sets a key in keys sorted by time, one key per time. When a key stands at
// its time, hit(stored, key) updates the stored one; else fresh(key) readies
// the key, which is inserted in its place. `at` (when given) receives the
// key's index. QV_E_OUT_OF_MEMORY when the list cannot grow.
template <class Key, class Hit, class Fresh>
Result SetSortedKey(std::vector<Key>& keys, Key key, Hit&& hit, Fresh&& fresh, std::size_t* at = nullptr) {
  std::size_t index = 0;
  if (BinarySearchKeyTime(keys, key.Time, index)) {
    hit(keys[index], key);
  } else {
    fresh(key);
    try {
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(index), key);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  if (at != nullptr) *at = index;
  return QV_OK;
}

// The same where a key replaces the one stored at its time.
template <class Key>
Result SetSortedKey(std::vector<Key>& keys, const Key& key, std::size_t* at = nullptr) {
  return SetSortedKey(keys, key, [](Key& stored, const Key& k) { stored = k; }, [](Key&) {}, at);
}

// The same for transition keys: a key of type TT_NONE keeps the transition
// of the key stored at its time, or takes the linear one (strength 50) when
// it is new.
template <class Key>
Result SetSortedTransitionKey(std::vector<Key>& keys, const Key& key, std::size_t* at = nullptr) {
  return SetSortedKey(
      keys, key,
      [](Key& stored, Key& k) {
        if (k.TransitionType == TT_NONE) {
          k.TransitionType = stored.TransitionType;
          k.TransitionStrength = stored.TransitionStrength;
        }
        stored = k;
      },
      [](Key& k) {
        if (k.TransitionType == TT_NONE) {
          k.TransitionType = TT_LINEAR;
          k.TransitionStrength = 50.0f;
        }
      },
      at);
}

}  // namespace QV
