// Small shared helpers of the object model: the root of the small record
// classes, the scope guard and the typed queries over find and collect.
#pragma once

#include <algorithm>
#include <functional>
#include <set>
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

Result CollectTriMeshesToList(CBase* node, std::vector<CBase*>& out, bool allowDuplicates);
Result CollectTriMeshes(CBase* node, std::set<CBase*>& out);
Result CollectSpatials(CBase* node, std::vector<CBase*>& out, bool allowDuplicates);
Result CollectMorpherControls(CBase* control, std::vector<CBase*>& out, bool allowDuplicates);
CBase* FindNodeByName(CBase* object, const WString& name);
CBase* FindFacialProfile(CBase* object);
CBase* FindCharacterData(CBase* object);

}  // namespace QV
