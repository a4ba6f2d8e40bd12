// Container additions that answer QV_E_OUT_OF_MEMORY instead of throwing.
#pragma once

#include <new>
#include <set>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

template <class T>
Result InsertPointerIntoSet(std::set<T*>& set, T* p) {
  try {
    set.insert(p);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

template <class T>
Result StdVector8PushBackResult(std::vector<T*>& v, T* p) {
  try {
    v.push_back(p);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Shrinks (dropping the tail) or grows with empty strings.
inline Result ResizeWStringVector(std::vector<WString>& v, std::size_t count) {
  try {
    v.resize(count);
  } catch (const std::exception&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace QV
