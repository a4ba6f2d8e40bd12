// The key controls of the scene settings: a control of a family base that
// holds time-sorted keys of one kind, with the key operations they share.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

template <class Derived, class Base, class Key>
class TSceneKeyControl : public Base {
 public:
  TSceneKeyControl() = default;
  // The keys and the family part; the key search starts over.
  TSceneKeyControl(const TSceneKeyControl& other) : Base(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<Derived>(out); }

  // Inserts the key in time order, or replaces the key at its time.
  Result SetKey(const Key& key) {
    QV_TRY(SetSortedKey(Keys, key));
    this->SetModified(true);
    return QV_OK;
  }
  const std::vector<Key>& GetKeys() const { return Keys; }

  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(static_cast<const Derived&>(*this), out); }
  std::uint64_t GetMemorySize() const override {
    return Base::GetMemorySize() + sizeof(Keys) + sizeof(LastIndex) + Keys.size() * sizeof(Key);
  }

  std::uint32_t LastIndex = 0;  // the key search position

 protected:
  // The keys around t (lower and upper) and the upper key's easing of the
  // fraction between them.
  float Bracket(QVTime t, std::uint32_t& lo, std::uint32_t& hi) {
    float f = 0.0f;
    FindKeyIndexAtTime(t, Keys, LastIndex, f, lo, hi);
    return Keys[hi].EvaluateTransition(f);
  }
  // The keys into another control of the class (0x80000005 for any other
  // object), unless it is this one.
  Result CopyKeysTo(CBase* target) const {
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) t->Keys = Keys;
    return QV_OK;
  }

  std::vector<Key> Keys;
};

}  // namespace QV
