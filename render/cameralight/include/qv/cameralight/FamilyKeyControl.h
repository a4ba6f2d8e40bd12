// The key control of a value family: time-sorted keys of the family's
// value, blended between two keys by the later key's transition and
// written into the family base's value. The family says how evaluation
// starts (activity, the controlled object), what a control without keys
// does and how the control is shown.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A key whose description is one element: the time, the key's own fields
// and its transition.
template <class Derived, const CRtti& Record>
class TElementKey : public TKeyRecord<Derived, CTransitionKey, Record> {
 public:
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.EnterGroup();
    TKeyRecord<Derived, CTransitionKey, Record>::DescribeMembers(visitor);
    visitor.LeaveGroup();
  }
};

// A u32 count and that many keys, the count checked against the bytes left
// at `minBytes` a key; a count of 0 keeps the keys. On a failure the keys
// read before it keep their values and the others the defaults.
template <class Key>
Result ReadKeysOrKeep(CIoStream& stream, std::vector<Key>& out, std::uint32_t minBytes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, minBytes));
  std::vector<Key> keys(count);
  Result r = QV_OK;
  for (Key& k : keys)
    if (Failed(r = k.Load(stream))) break;
  out = std::move(keys);
  return Failed(r) ? r : QV_OK;
}

template <class Derived, class Family>
class TFamilyKeyControl : public Family::Base {
 public:
  using Base = typename Family::Base;
  using Key = typename Family::Key;
  QV_DECLARE_RTTI(Family::Record)
  TFamilyKeyControl() = default;
  // The base part and the keys; the search hint starts again.
  TFamilyKeyControl(const TFamilyKeyControl& other) : Base(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts the key in time order; a key at an existing time replaces it.
  Result SetKey(const Key& key);
  const std::vector<Key>& GetKeys() const { return Keys; }

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)

  std::vector<Key> Keys;
  std::uint32_t LastIndex = 0;  // the search hint, not stored
};

}  // namespace QV
