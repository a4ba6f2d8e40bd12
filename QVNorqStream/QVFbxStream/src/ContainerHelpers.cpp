/*
 * Gathers objects of one class from a node's subtree into a caller's list without duplicates, sets
 * entries in maps between strings and object pointers, and clones an object into a handle. The two
 * collectors differ only in the RTTI they hand to one shared routine, and both map setters go
 * through one template.
 */
#include "qv/fbxstream/ContainerHelpers.h"

#include <algorithm>

#include "qv/character/BoneSkinControl.h"
#include "qv/materials/Materials.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

Result CollectInSubtree(CNode* node, std::vector<CBase*>& out, const CRtti& rtti, const WString* name,
                        NameCompareFn compare, bool exactClass, bool markedOnly) {
  if (!node) return QV_NOTHING;
  ObjectFilter filter;
  filter.Name = name;
  filter.Compare = compare;
  filter.Rtti = &rtti;
  filter.Derived = !exactClass;
  filter.OnlyMarked = markedOnly;
  std::vector<CBase*> found;
  try {
    node->CollectObjectsIf(found, node->CustomID, filter);
    // The caller's list may already hold objects from an earlier call, so each find is checked
    // against it, which also drops repeats within this search. Existing order is kept.
    for (CBase* object : found)
      if (std::find(out.begin(), out.end(), object) == out.end()) out.push_back(object);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

template <class Map, class Key, class Value>
Result SetEntry(Map& map, const Key& key, const Value& value, bool replace) {
  try {
    if (replace) {
      map[key] = value;
      return QV_OK;
    }
    // Without replace, a key already present keeps its value: setting "a" to Y where it holds X
    // leaves X and gives QV_NOTHING.
    return map.emplace(key, value).second ? QV_OK : QV_NOTHING;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

}  // namespace

Result CollectBoneSkinControlsInSubtree(CNode* node, std::vector<CBase*>& out, const WString* name,
                                        NameCompareFn compare, bool exactClass, bool markedOnly) {
  return CollectInSubtree(node, out, CBoneSkinControl::Rtti(), name, compare, exactClass, markedOnly);
}

Result CollectStandardMaterialsInSubtree(CNode* node, std::vector<CBase*>& out, const WString* name,
                                         NameCompareFn compare, bool exactClass, bool markedOnly) {
  return CollectInSubtree(node, out, CStandardMaterial::Rtti(), name, compare, exactClass, markedOnly);
}

Result CloneWithMapInto(CPointer<CBase>& handle, CloneMap& map, const CBase& object, void* context) {
  CPointer<CBase> clone;
  const Result result = object.CloneWithMap(clone, map, context);
  // A failed clone leaves the handle with what it held before.
  if (Succeeded(result)) handle = clone;
  return result;
}

Result SetWStringPointerMapEntry(std::map<WString, CBase*>& map, const WString& key, CBase* value, bool replace) {
  return SetEntry(map, key, value, replace);
}

Result SetPointerWStringMapEntry(std::map<CBase*, WString>& map, CBase* key, const WString& text, bool replace) {
  return SetEntry(map, key, text, replace);
}

}  // namespace QV
