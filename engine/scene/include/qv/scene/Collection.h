// A named group of scene objects with display settings for the whole group
// (colour, show and freeze switches). It watches the objects it groups
// without owning them, so that an object that dies drops out of every
// collection that lists it, and it owns its nested collections.
#pragma once

#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/scene/Telra.h"

namespace QV {

class CCollection : public CTelra, public CDestroyWatcher {
 public:
  QV_DECLARE_RTTI(rtti::CCollection)

  CCollection() = default;
  // The world-object part, the same listed objects (watched by the copy as
  // well) and the settings; no nested collections.
  CCollection(const CCollection& other);
  ~CCollection() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // A reserved hook.
  virtual void ReservedCollectionHook() {}

  // Lists and watches an object: 1 for null or an object listed already.
  Result AddObjectMember(CBase* object);
  // Nests a collection: 1 for null or one nested already; 0x80000003 for a
  // collection that holds this one (directly or deeper), or this one.
  Result AddCollectionMember(CCollection* collection);
  const std::vector<CBase*>& GetObjectMembers() const { return ObjectMembers; }
  const std::vector<CPointer<CCollection>>& GetCollectionMembers() const { return CollectionMembers; }
  // Whether `collection` is this one or is nested in it at any depth.
  bool Holds(const CCollection* collection) const;

  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)

  bool CollectionShow = true;
  bool CollectionFreeze = false;
  CVector3<float> CollectionColor{40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f};  // red, green, blue

 private:
  // Watches every listed object that is not dying.
  void WatchMembers();
  // Stops watching an object that is no longer listed.
  void UnwatchIfUnlisted(CBase* object);

  std::vector<CBase*> ObjectMembers;  // not counted, watched
  std::vector<CPointer<CCollection>> CollectionMembers;
  bool ListsPending = false;  // the last load queued the two lists' ids
};

}  // namespace QV
