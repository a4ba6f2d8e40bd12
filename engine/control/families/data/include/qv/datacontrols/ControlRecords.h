// Shared pieces of the data controls' records: the key lists of older files
// (streams up to 301), which stored the key times in milliseconds and the
// key values as separate counted lists, and the copy onto a control of the
// same class.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Time.h"
#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A counted float list of milliseconds, each non-negative time snapped to
// frames, then rounded to ticks.
Result ReadLegacyKeyTimes(CIoStream& stream, std::vector<QVTime>& out);

// The times, then a counted list of values of type V, one per time (lists
// that do not pair up are refused with 0x80000005); `keys` becomes
// make(time, value) of each pair.
template <class V, class Key, class Make>
Result ReadLegacyKeyLists(CIoStream& stream, std::vector<Key>& keys, Make&& make) {
  std::vector<QVTime> times;
  std::vector<V> values;
  QV_TRY(ReadLegacyKeyTimes(stream, times));
  QV_TRY(ReadCountedArray(stream, values));
  if (values.size() != times.size()) return QV_E_BAD_DATA;
  std::vector<Key> out;
  out.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) out.push_back(make(times[i], values[i]));
  keys = std::move(out);
  return QV_OK;
}

// A control's CopyTo onto a control of its own class T (0x80000005 for any
// other, which is left untouched): the Base part's copy, then own(target)
// when the target is another object.
template <class T, class Base, class Own>
Result CopyOntoSameClass(const T& self, CBase* target, std::vector<CPointer<CBase>>& displaced, Own&& own) {
  auto* t = ObjectCast<T>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(self.Base::CopyTo(target, displaced));
  if (t != &self) own(*t);
  return QV_OK;
}

}  // namespace QV
