// The object walks over the few objects a camera or light holds beside its
// own tree (an attached object, a node, a track, a light source): each walk
// visits the set ones in the order given.
#pragma once

#include <initializer_list>
#include <vector>

#include "qv/object/Base.h"

namespace QV::held_objects {

inline CBase* Find(std::initializer_list<CBase*> held, const ObjectFilter& filter) {
  for (CBase* o : held)
    if (o != nullptr)
      if (CBase* found = o->FindObject(filter)) return found;
  return nullptr;
}

inline void Collect(std::initializer_list<CBase*> held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (CBase* o : held)
    if (o != nullptr) o->CollectObjects(out, filter);
}

// Whether the object's own answer or any held object's is marked.
inline bool Mark(std::initializer_list<CBase*> held, const ObjectIdSet& ids, bool own) {
  for (CBase* o : held)
    if (o != nullptr) own = o->MarkByIdSet(ids) || own;
  return own;
}

inline void ClearMarks(std::initializer_list<CBase*> held) {
  for (CBase* o : held)
    if (o != nullptr) o->ClearMarks();
}

// The held objects' collection for a save after the object's own answered
// `own` (a failure or 1 stands).
inline Result CollectForSave(std::initializer_list<CBase*> held, CIoStream& stream, void* context, Result own) {
  if (Failed(own) || own == QV_NOTHING) return own;
  for (CBase* o : held)
    if (o != nullptr) QV_TRY(o->CollectForSave(stream, context));
  return QV_OK;
}

}  // namespace QV::held_objects

// Defines the find, collect, mark and clear-marks walks of a class over its
// base's walk and then its held objects, given as a braced list of pointers:
//   QV_HELD_OBJECT_WALKS(CLight, CSpatial, {AttachedObject.Get()})
#define QV_HELD_OBJECT_WALKS(Class, Base, ...)                                                   \
  ::QV::CBase* Class::FindObject(const ::QV::ObjectFilter& filter) {                             \
    if (::QV::CBase* found = Base::FindObject(filter)) return found;                             \
    return ::QV::held_objects::Find(__VA_ARGS__, filter);                                        \
  }                                                                                              \
  void Class::CollectObjects(std::vector<::QV::CBase*>& out, const ::QV::ObjectFilter& filter) { \
    Base::CollectObjects(out, filter);                                                           \
    ::QV::held_objects::Collect(__VA_ARGS__, out, filter);                                       \
  }                                                                                              \
  bool Class::MarkByIdSet(const ::QV::ObjectIdSet& ids) {                                        \
    const bool found = ::QV::held_objects::Mark(__VA_ARGS__, ids, Base::MarkByIdSet(ids));       \
    SetMarked(found);                                                                            \
    return found;                                                                                \
  }                                                                                              \
  void Class::ClearMarks() {                                                                     \
    Base::ClearMarks();                                                                          \
    ::QV::held_objects::ClearMarks(__VA_ARGS__);                                                 \
  }
