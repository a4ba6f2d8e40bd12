// The object walks of a physics class that holds objects of its own (a
// body's rigid data, constraints, soft or cloth data and weight images; a
// rigid data's shape): the base's walk first, then each held object in
// order, as owned references; and the clone and share steps of their held
// objects.
#pragma once

#include <type_traits>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/Fields.h"
#include "qv/object/Handle.h"
#include "qv/object/HeldObjects.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The held object's clone through the clone map (none for none); a clone
// of another class than the slot takes leaves the slot empty.
template <class T>
Result CloneHeld(const CPointer<T>& from, CPointer<T>& into, CloneMap& map, void* context) {
  into.Reset();
  return CloneRefMember(from, into, map, context);
}

// A copy's target hands its held objects to the replaced list and, unless
// it is the source, shares the source's.
template <class T>
void ShareList(const std::vector<CPointer<T>>& from, std::vector<CPointer<T>>& into,
               std::vector<CPointer<CBase>>& replaced, bool same) {
  for (const auto& p : into) replaced.emplace_back(p.Get());
  if (!same) into = from;
}

// A held object of a field table, bound as ResolveHeldObject binds it.
struct THeldCodec : TFieldCodec<CPointer<CBase>> {
  static Result Resolve(CIoStream& s, CMemberLink& link, CPointer<CBase>& v, const CBase& holder) {
    ResolveHeldObject(s, link, v, &holder);
    return QV_OK;
  }
};

template <class Base>
class THoldingWalks : public Base {
 public:
  using Base::Base;

  CBase* FindObject(const ObjectFilter& filter) override {
    if (CBase* found = Base::FindObject(filter)) return found;
    for (CBase* o : Holdings())
      if (CBase* found = o->FindObject(filter)) return found;
    return nullptr;
  }
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override {
    Base::CollectObjects(out, filter);
    for (CBase* o : Holdings()) o->CollectObjects(out, filter);
  }
  // Marked when the base or any held object is.
  bool MarkByIdSet(const ObjectIdSet& ids) override {
    bool marked = Base::MarkByIdSet(ids);
    for (CBase* o : Holdings()) marked |= o->MarkByIdSet(ids);
    this->SetMarked(marked);
    return marked;
  }
  void ClearMarks() override {
    Base::ClearMarks();
    for (CBase* o : Holdings()) o->ClearMarks();
  }
  // A null root answers 0x80000003; the held objects relink before the base.
  Result RelinkByName(CBase* root) override {
    if (root == nullptr) return QV_E_INVALID_ARG;
    for (CBase* o : Holdings()) QV_TRY(o->RelinkByName(root));
    return Base::RelinkByName(root);
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = Base::CollectForSave(stream, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    for (CBase* o : Holdings()) QV_TRY(o->CollectForSave(stream, context));
    return QV_OK;
  }
  void EnumReferences(IReferenceVisitor& visitor) override {
    for (CBase* o : Holdings()) visitor.Visit(o, true);
    Base::EnumReferences(visitor);
  }

 protected:
  // The held objects in walk order, nulls left out.
  virtual std::vector<CBase*> Holdings() const = 0;
};

}  // namespace QV
