// The walks of an object over the objects it holds by counted reference
// (a record's held objects, a wrinkle's images and groups): `each(f)` calls
// f(CPointer<CBase>&) for every slot in order, empty slots included.
#pragma once

#include <vector>

#include "qv/object/Base.h"
#include "qv/persistence/IoStream.h"

namespace QV::held_objects {

template <class Each>
CBase* FindInHeld(Each&& each, const ObjectFilter& filter) {
  CBase* found = nullptr;
  each([&](CPointer<CBase>& p) {
    if (!found && p) found = p->FindObject(filter);
  });
  return found;
}

template <class Each>
void CollectInHeld(Each&& each, std::vector<CBase*>& out, const ObjectFilter& filter) {
  each([&](CPointer<CBase>& p) {
    if (p) p->CollectObjects(out, filter);
  });
}

template <class Each>
bool MarkInHeld(Each&& each, const ObjectIdSet& ids) {
  bool any = false;
  each([&](CPointer<CBase>& p) {
    if (p) any = p->MarkByIdSet(ids) || any;
  });
  return any;
}

template <class Each>
void ClearMarksInHeld(Each&& each) {
  each([&](CPointer<CBase>& p) {
    if (p) p->ClearMarks();
  });
}

template <class Each>
Result CollectHeldForSave(Each&& each, CIoStream& stream, void* context) {
  Result first = QV_OK;
  each([&](CPointer<CBase>& p) {
    if (p && !Failed(first)) {
      const Result r = p->CollectForSave(stream, context);
      if (Failed(r)) first = r;
    }
  });
  return first;
}

template <class Each>
void VisitHeld(Each&& each, IReferenceVisitor& visitor) {
  each([&](CPointer<CBase>& p) { visitor.Visit(p.Get(), true); });
}

// The clone of a held object through the map (empty stays empty).
inline Result CloneHeld(const CPointer<CBase>& from, CPointer<CBase>& to, CloneMap& map, void* context) {
  to.Reset();
  if (!from) return QV_OK;
  CPointer<CBase> c;
  QV_TRY(from->CloneWithMap(c, map, context));
  to = c;
  return QV_OK;
}

}  // namespace QV::held_objects

// The find, collect, mark, clear-marks, collect-for-save and reference
// walks of a record over the objects it holds (its EachHeld): the base's
// walk first, then every held object that is set (the reference walk
// reports every slot, then the base's).
#define QV_HELD_OBJECT_WALKS(Class, Base)                                                          \
  ::QV::CBase* Class::FindObject(const ::QV::ObjectFilter& filter) {                               \
    if (::QV::CBase* found = Base::FindObject(filter)) return found;                               \
    return ::QV::held_objects::FindInHeld([this](auto f) { EachHeld(f); }, filter);                  \
  }                                                                                                \
  void Class::CollectObjects(std::vector<::QV::CBase*>& out, const ::QV::ObjectFilter& filter) {   \
    Base::CollectObjects(out, filter);                                                             \
    ::QV::held_objects::CollectInHeld([this](auto f) { EachHeld(f); }, out, filter);                 \
  }                                                                                                \
  bool Class::MarkByIdSet(const ::QV::ObjectIdSet& ids) {                                          \
    const bool own = Base::MarkByIdSet(ids);                                                       \
    const bool any = ::QV::held_objects::MarkInHeld([this](auto f) { EachHeld(f); }, ids) || own;    \
    SetMarked(any);                                                                                \
    return any;                                                                                    \
  }                                                                                                \
  void Class::ClearMarks() {                                                                       \
    Base::ClearMarks();                                                                            \
    ::QV::held_objects::ClearMarksInHeld([this](auto f) { EachHeld(f); });                           \
  }                                                                                                \
  ::QV::Result Class::CollectForSave(::QV::CIoStream& stream, void* context) {                     \
    const ::QV::Result r = Base::CollectForSave(stream, context);                                  \
    if (::QV::Failed(r) || r == ::QV::QV_NOTHING) return r;                                        \
    return ::QV::held_objects::CollectHeldForSave([this](auto f) { EachHeld(f); }, stream, context); \
  }                                                                                                \
  void Class::EnumReferences(::QV::IReferenceVisitor& visitor) {                                   \
    ::QV::held_objects::VisitHeld([this](auto f) { EachHeld(f); }, visitor);                         \
    Base::EnumReferences(visitor);                                                                 \
  }
