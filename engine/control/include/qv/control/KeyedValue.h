// The value of keyed fields at a time, and the steps that the keyed data
// controls of the camera, light and effect families share: their record
// head in both stream forms and their copy of keys.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/Vector3.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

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

// The three components of a vector field (a colour, a cone), each by the
// keyed-value rule.
template <class Key, class Get>
CVector3<float> KeyedVector3(const std::vector<Key>& keys, QVTime t, std::uint32_t& hint, Get get) {
  CVector3<float> out;
  out.x = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).x; });
  out.y = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).y; });
  out.z = KeyedValue(keys, t, hint, [&](const Key& k) { return get(k).z; });
  return out;
}

// The data-control record, and in older streams the class's version chunk
// after it; the stored class version is answered.
inline Result LoadControlPart(CDataControl& control, const CRtti& record, CIoStream& stream, CMemberLink& link,
                              CProgress* progress, std::int32_t& version) {
  const Result r = control.CDataControl::Load(stream, link, progress);
  if (Failed(r)) return r;
  if (StreamVersion(stream) <= 301) QV_TRY(CBase::ReadClassVersion(record, stream));
  version = StoredClassVersion(stream, record);
  return QV_OK;
}

// The copy onto a control of class T: the data-control part, then the
// keys unless it is the same object; a target of another class answers
// 0x80000005.
template <class T>
Result CopyKeysTo(const T& source, CBase* target, std::vector<CPointer<CBase>>& displaced, T*& out) {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(source.CDataControl::CopyTo(target, displaced));
  out = ObjectCast<T>(target);
  if (out == nullptr) return QV_E_BAD_DATA;
  if (out != &source) out->Keys = source.Keys;
  return QV_OK;
}

}  // namespace QV
