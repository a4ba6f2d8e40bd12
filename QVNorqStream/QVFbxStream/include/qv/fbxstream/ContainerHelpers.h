// Small helpers of the interchange code: typed collections over a node's
// subtree, a clone into a handle, and keyed-container edits and lookups that
// answer a result code instead of throwing (0x80000002 when memory runs out).
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Base.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;

// Appends to out the bone skin controls (standard materials) of the node's
// subtree that are not in it yet, in the order found; the node's own
// CustomID is the object-type code of the search. A null node answers 1.
Result CollectBoneSkinControlsInSubtree(CNode* node, std::vector<CBase*>& out, const WString* name,
                                        NameCompareFn compare, bool exactClass, bool markedOnly);
Result CollectStandardMaterialsInSubtree(CNode* node, std::vector<CBase*>& out, const WString* name,
                                         NameCompareFn compare, bool exactClass, bool markedOnly);

// The handle takes the object's clone through the map; a failed clone
// leaves the handle as it was.
Result CloneWithMapInto(CPointer<CBase>& handle, CloneMap& map, const CBase& object, void* context);

// With replace: the key gets the value (0). Without: the pair is inserted
// only when the key is absent (0), else the old value stays (1).
Result SetWStringPointerMapEntry(std::map<WString, CBase*>& map, const WString& key, CBase* value, bool replace);
Result SetPointerWStringMapEntry(std::map<CBase*, WString>& map, CBase* key, const WString& text, bool replace);

template <class Map>
Result EraseMapNodeResult(Map& map, typename Map::iterator position) {
  map.erase(position);
  return QV_OK;
}

template <class T>
Result PushBackResult(std::vector<T>& vector, const T& value) {
  try {
    vector.push_back(value);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}
inline Result PushBackInt32B(std::vector<std::int32_t>& vector, std::int32_t value) {
  return PushBackResult(vector, value);
}

// n maps: surplus ones destroyed, new ones empty.
template <class Map>
Result ResizeMapVector(std::vector<Map>& maps, std::size_t n) {
  try {
    maps.resize(n);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

inline Result ClearTextPairs(std::vector<std::pair<WString, WString>>& pairs) {
  std::vector<std::pair<WString, WString>>().swap(pairs);
  return QV_OK;
}

// The value stored for the key, or one shared zero value of the map's value
// type when the key is absent (read only).
template <class Map>
const typename Map::mapped_type& MapAtOrDefault(const Map& map, const typename Map::key_type& key) {
  static const typename Map::mapped_type kDefault{};
  const auto it = map.find(key);
  return it == map.end() ? kDefault : it->second;
}

}  // namespace QV
