// Small shared helpers of the object model: the root of the small record
// classes, the scope guard and the typed queries over find and collect.
#pragma once

#include <algorithm>
#include <functional>
#include <set>
#include <type_traits>
#include <vector>

#include "qv/object/Base.h"

namespace QV {

// Root of the key and small record classes that are not counted.
class CSimpleBase {
 public:
  virtual ~CSimpleBase() = default;
};

// Runs the held callable when it goes out of scope.
class CScopeExit {
 public:
  explicit CScopeExit(std::function<void()> action) : Action(std::move(action)) {}
  CScopeExit(const CScopeExit&) = delete;
  CScopeExit& operator=(const CScopeExit&) = delete;
  ~CScopeExit() {
    if (Action) Action();
  }

 private:
  std::function<void()> Action;
};

// Collects the objects of a class that the start object's CollectObjects
// reaches into the list; an object already in the list is skipped unless
// duplicates are allowed. Answers 1 for a null start, else 0.
Result CollectObjectsOfClass(CBase* start, const CRtti& record, std::vector<CBase*>& out, bool allowDuplicates,
                             const ObjectFilter& filter = {});
// The same into a set (each object once).
Result CollectObjectsOfClass(CBase* start, const CRtti& record, std::set<CBase*>& out,
                             const ObjectFilter& filter = {});
// The first object of the class that the start object's FindObject answers.
CBase* FindObjectOfClass(CBase* start, const CRtti& record, const ObjectFilter& filter = {});

// Each object of class T (with `derived`, also of its subclasses) that the
// root's CollectObjects reaches, once, in the order of the walk.
template <class T>
std::vector<T*> CollectDistinct(CBase& root, bool derived = false) {
  ObjectFilter filter;
  if constexpr (!std::is_same_v<T, CBase>) filter.Rtti = &T::Rtti();
  filter.Derived = derived;
  std::vector<CBase*> found;
  root.CollectObjects(found, filter);
  std::vector<T*> out;
  out.reserve(found.size());
  std::set<CBase*> seen;
  for (CBase* o : found)
    if (seen.insert(o).second) out.push_back(static_cast<T*>(o));
  return out;
}

Result CollectTriMeshesToList(CBase* node, std::vector<CBase*>& out, bool allowDuplicates);
Result CollectTriMeshes(CBase* node, std::set<CBase*>& out);
Result CollectSpatials(CBase* node, std::vector<CBase*>& out, bool allowDuplicates);
Result CollectMorpherControls(CBase* control, std::vector<CBase*>& out, bool allowDuplicates);
CBase* FindNodeByName(CBase* object, const WString& name);
CBase* FindFacialProfile(CBase* object);
CBase* FindCharacterData(CBase* object);

}  // namespace QV
