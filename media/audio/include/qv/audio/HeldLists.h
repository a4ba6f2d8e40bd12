// Records that hold lists of other objects by counted reference (talk
// layers, talk clips, talk template collections). An entry may be empty; it
// is stored as the null id. Derived::kHeldLists names the lists, in the
// order in which the walks, clones, copies and the resolve step take them.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/CustomData.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/object/Protocol.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using HeldList = std::vector<CPointer<CBase>>;

// A u32 count and one 8-byte id per entry.
Result WriteHeldList(CIoStream& stream, const HeldList& list);
// The older form: a u32 count and 4-byte ids, widened and queued; the list
// is resized to the count with empty entries.
Result ReadNarrowHeldList(CIoStream& stream, CMemberLink& link, HeldList& list);
// Binds every entry to the next queued reference. An object that is the
// holder, or that reaches the holder again (through its walks or its
// custom-data chain), is left out: the graph would hold itself.
void ResolveHeldList(CIoStream& stream, CMemberLink& link, HeldList& list, const CBase& holder);

template <class Derived, class Base>
class THeldListRecord : public Base {
 public:
  THeldListRecord() = default;
  THeldListRecord(const THeldListRecord& other) = default;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CloneMap, CopyTo, Resolve, CollectSave, EnumRefs, HasCustom)

  // What a copy takes beyond the lists (nothing by default).
  void CopyValuesTo(Derived&) const {}

 protected:
  template <class F>
  void ForEachHeld(F&& f) const {
    for (HeldList Derived::* list : Derived::kHeldLists)
      for (const CPointer<CBase>& entry : self().*list)
        if (entry) f(entry.Get());
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

template <class Derived, class Base>
CBase* THeldListRecord<Derived, Base>::FindObject(const ObjectFilter& filter) {
  if (CBase* found = Base::FindObject(filter)) return found;
  CBase* found = nullptr;
  ForEachHeld([&](CBase* o) {
    if (!found) found = o->FindObject(filter);
  });
  return found;
}

template <class Derived, class Base>
void THeldListRecord<Derived, Base>::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  Base::CollectObjects(out, filter);
  ForEachHeld([&](CBase* o) { o->CollectObjects(out, filter); });
}

template <class Derived, class Base>
bool THeldListRecord<Derived, Base>::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = Base::MarkByIdSet(ids);
  ForEachHeld([&](CBase* o) { found = o->MarkByIdSet(ids) || found; });
  this->SetMarked(found);
  return found;
}

template <class Derived, class Base>
void THeldListRecord<Derived, Base>::ClearMarks() {
  Base::ClearMarks();
  ForEachHeld([](CBase* o) { o->ClearMarks(); });
}

template <class Derived, class Base>
Result THeldListRecord<Derived, Base>::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = Base::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<Derived>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (HeldList Derived::* list : Derived::kHeldLists) {
    const HeldList& from = self().*list;
    HeldList& into = clone->*list;
    into.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
      into[i].Reset();
      QV_TRY(CloneRefMember(from[i], into[i], map, context));
    }
  }
  return QV_OK;
}

template <class Derived, class Base>
Result THeldListRecord<Derived, Base>::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(Base::CopyTo(target, displaced));
  auto* t = ObjectCast<Derived>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  for (HeldList Derived::* list : Derived::kHeldLists) {
    for (const CPointer<CBase>& entry : t->*list)
      if (entry) displaced.push_back(entry);
    if (t != this) t->*list = self().*list;
  }
  self().CopyValuesTo(*t);
  return QV_OK;
}

template <class Derived, class Base>
Result THeldListRecord<Derived, Base>::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(Base::ResolveReferences(stream, link));
  for (HeldList Derived::* list : Derived::kHeldLists) ResolveHeldList(stream, link, self().*list, *this);
  return QV_OK;
}

template <class Derived, class Base>
Result THeldListRecord<Derived, Base>::CollectForSave(CIoStream& stream, void* context) {
  const Result r = Base::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  Result answer = QV_OK;
  ForEachHeld([&](CBase* o) {
    if (!Failed(answer)) {
      const Result held = o->CollectForSave(stream, context);
      if (Failed(held)) answer = held;
    }
  });
  return answer;
}

template <class Derived, class Base>
void THeldListRecord<Derived, Base>::EnumReferences(IReferenceVisitor& visitor) {
  constexpr std::size_t n = std::size(Derived::kHeldLists);
  for (std::size_t i = n; i-- > 0;)
    for (CPointer<CBase>& entry : self().*Derived::kHeldLists[i])
      if (entry) visitor.Visit(entry.Get(), true);
  Base::EnumReferences(visitor);
}

template <class Derived, class Base>
bool THeldListRecord<Derived, Base>::HasCustomData() const {
  for (HeldList Derived::* list : Derived::kHeldLists)
    if (!(self().*list).empty()) return true;
  return Base::HasCustomData();
}

}  // namespace QV
