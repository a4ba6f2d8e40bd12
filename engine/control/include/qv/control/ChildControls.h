// The object protocol over a control's list of child controls (layers,
// channels, sources): each operation runs on every child that is set; and
// the binding of children to their holder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "qv/control/Control.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/object/Base.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV::child_controls {

template <class List>
CBase* Find(List& children, const ObjectFilter& filter) {
  for (auto& child : children)
    if (child)
      if (CBase* found = child->FindObject(filter)) return found;
  return nullptr;
}

template <class List>
void Collect(List& children, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (auto& child : children)
    if (child) child->CollectObjects(out, filter);
}

// Marks every child; answers `found` or whether any child was marked.
template <class List>
bool Mark(List& children, const ObjectIdSet& ids, bool found) {
  for (auto& child : children)
    if (child) found = child->MarkByIdSet(ids) || found;
  return found;
}

template <class List>
void ClearMarks(List& children) {
  for (auto& child : children)
    if (child) child->ClearMarks();
}

// The first failure of the children's relinking is answered.
template <class List>
Result Relink(List& children, CBase* root) {
  for (auto& child : children)
    if (child) QV_TRY(child->RelinkByName(root));
  return QV_OK;
}

// Binds every child to the holder's new object, or unbinds them all for a
// null object. A child bound to another object is refused
// (QV_E_INVALID_ARG) and stops the walk; `own` (the holder's own answer) is
// answered when every child went through.
template <class List>
Result BindAll(List& children, CTelra* object, Result own) {
  for (auto& child : children) {
    if (!child) continue;
    if (object != nullptr) {
      if (child->GetControlledObject() != nullptr && child->GetControlledObject() != object) return QV_E_INVALID_ARG;
      const Result r = child->SetControlledObject(object);
      if (Failed(r)) return r;
    } else {
      child->SetControlledObject(nullptr);
    }
  }
  return own;
}

// The last key time of the children on the holder's timeline: each child's
// last key over its frequency, children of frequency 0 left out; 0 without
// children.
template <class List>
QVTime LastKeyTime(const List& children) {
  QVTime last = 0;
  for (const auto& child : children) {
    if (!child || child->Frequency == 0.0f) continue;
    last = std::max(last, RoundTicks(static_cast<float>(child->GetLastKeyTime()) / child->Frequency));
  }
  return last;
}

// A copy's move of the children from one holder to another: the target's
// own children leave it (handed to `displaced`), the source's become the
// target's, and the parent lists follow, so that no child keeps a holder
// that no longer holds it (the emptied source may be destroyed next).
template <class List>
void MoveAll(CControl& from, List& fromList, CControl& to, List& toList, std::vector<CPointer<CBase>>& displaced) {
  for (auto& child : toList) {
    if (!child) continue;
    child->RemoveParentObject(&to);
    displaced.emplace_back(child.Get());
  }
  toList = std::move(fromList);
  fromList.clear();
  for (auto& child : toList) {
    if (!child) continue;
    child->RemoveParentObject(&from);
    child->AddParentObject(&to);
  }
}

// Adds `child` (already checked as insertable) at the end of the holder's
// list, bound to the holder's object and naming the holder among its
// parents. The holder's changed mark is the caller's.
template <class List, class Child>
Result Append(CControl& holder, List& children, Child* child) {
  const Result bound = child->SetControlledObject(holder.GetControlledObject());
  if (Failed(bound)) return bound;
  QV_TRY(child->AddParentObject(&holder));
  try {
    children.emplace_back(child);
  } catch (const std::bad_alloc&) {
    child->RemoveParentObject(&holder);
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Takes `child` out of the holder's list (QV_E_INVALID_ARG when the list
// does not hold it): it leaves the holder and, held by no other control,
// its object. `index` is where it stood.
template <class List, class Child>
Result Remove(CControl& holder, List& children, Child* child, std::size_t& index) {
  if (child == nullptr) return QV_E_INVALID_ARG;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].Get() != child) continue;
    QV_TRY(child->RemoveParentObject(&holder));
    if (!child->HasParentObjects()) {
      const Result r = child->SetControlledObject(nullptr);
      if (Failed(r)) return r;
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    index = i;
    holder.SetModified(true);
    return QV_OK;
  }
  return QV_E_INVALID_ARG;
}

// Puts `child` (already checked as insertable) at `index` of the holder's
// list, bound to the holder's object and naming the holder among its
// parents; the child it replaces leaves the holder and, held by no other
// control, its object.
template <class List, class Child>
Result ReplaceAt(CControl& holder, List& children, std::size_t index, Child* child) {
  const Result bound = child->SetControlledObject(holder.GetControlledObject());
  if (Failed(bound)) return bound;
  QV_TRY(child->AddParentObject(&holder));
  if (auto* old = children[index].Get()) {
    old->RemoveParentObject(&holder);
    if (!old->HasParentObjects()) old->SetControlledObject(nullptr);
  }
  children[index].Reset(child);
  holder.SetModified(true);
  return QV_OK;
}

// Whether `child` may join the holder's list: set, not the holder, not
// chained, free or already bound to the holder's object as another holder's
// child, and not leading back to the holder (which would close a cycle).
inline Result CheckInsertable(const CControl& holder, const CControl* child) {
  if (child == nullptr || child == &holder || child->GetNextControl() != nullptr) return QV_E_INVALID_ARG;
  if (child->GetControlledObject() != nullptr &&
      (!child->HasParentObjects() || child->GetControlledObject() != holder.GetControlledObject()))
    return QV_E_INVALID_ARG;
  if (CTelra::ControlReaches(const_cast<CControl*>(child), &holder)) return QV_E_BAD_DATA;
  return QV_OK;
}

// After a load: a child that leads back to its holder is dropped from the
// list (0x80000005), so that no cycle stays behind.
template <class List>
Result DropCycles(CControl& holder, List& children) {
  Result result = QV_OK;
  for (auto& child : children) {
    if (child && CTelra::ControlReaches(child.Get(), &holder)) {
      child.Reset();
      result = QV_E_BAD_DATA;
    }
  }
  return result;
}

// Clones every set child with the map, as a Child, and hands each clone
// with its place in the list to add(clone, index); a clone of another
// class is refused (0x80000005).
template <class Child, class List, class Add>
Result CloneEach(const List& children, CloneMap& map, void* context, Add&& add) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i]) continue;
    CPointer<CBase> copy;
    QV_TRY(children[i]->CloneWithMap(copy, map, context));
    auto* clone = ObjectCast<Child>(copy.Get());
    if (clone == nullptr) return QV_E_BAD_DATA;
    QV_TRY(add(clone, i));
  }
  return QV_OK;
}

// A holder's PostLoad over its base's: children that lead back to the
// holder are dropped first, then `basePostLoad()` runs; the dropping's
// failure is answered before the base's answer.
template <class List, class BasePostLoad>
Result PostLoadDroppingCycles(CControl& holder, List& children, BasePostLoad&& basePostLoad) {
  const Result cycles = DropCycles(holder, children);
  const Result base = basePostLoad();
  return Failed(cycles) ? cycles : base;
}

// Lets every child go: each leaves the holder and, held by no other
// control, its object (with the body relation set as asked while it is
// unbound). A failure to unbind stops there and keeps the list.
template <class List>
Result ReleaseAll(CControl& holder, List& children, bool validRelateToBody) {
  for (auto& child : children) {
    if (!child) continue;
    const bool previous = child->SetValidRelateToBody(validRelateToBody);
    child->RemoveParentObject(&holder);
    if (!child->HasParentObjects()) {
      const Result r = child->SetControlledObject(nullptr);
      if (Failed(r)) {
        child->SetValidRelateToBody(previous);
        return r;
      }
    }
    child->SetValidRelateToBody(previous);
  }
  children.clear();
  return QV_OK;
}

}  // namespace QV::child_controls

// Declares a holder's operations on its member list of child layers (of
// class Layer): insert, remove, replace, release, their count and the layer
// at a place (null past the end).
#define QV_LAYER_LIST_OPERATIONS(Layer, List)                                              \
  ::QV::Result InsertLayer(Layer* control);                                                \
  ::QV::Result RemoveLayer(Layer* control);                                                \
  ::QV::Result SetLayerAt(std::size_t index, Layer* control);                              \
  ::QV::Result RemoveAllLayers(bool validRelateToBody);                                    \
  std::size_t GetLayerCount() const { return List.size(); }                                \
  Layer* GetLayer(std::size_t index) const { return index < List.size() ? List[index].Get() : nullptr; }

// Defines the find, collect, mark, clear-marks and collect-for-save walks
// of a holder class over its member list of children: the holder's own walk
// (through Base) first, then every child that is set; a holder that is not
// to be saved (or failed) keeps its children out of the save as well. Written once in the holder's source:
//   QV_CHILD_CONTROL_WALKS(CRTSLayerControl, CRTSControl, Layers)
#define QV_CHILD_CONTROL_WALKS(Class, Base, List)                                         \
  ::QV::CBase* Class::FindObject(const ::QV::ObjectFilter& filter) {                      \
    if (::QV::CBase* found = Base::FindObject(filter)) return found;                      \
    return ::QV::child_controls::Find(List, filter);                                      \
  }                                                                                       \
  void Class::CollectObjects(std::vector<::QV::CBase*>& out, const ::QV::ObjectFilter& filter) { \
    Base::CollectObjects(out, filter);                                                    \
    ::QV::child_controls::Collect(List, out, filter);                                     \
  }                                                                                       \
  bool Class::MarkByIdSet(const ::QV::ObjectIdSet& ids) {                                 \
    const bool found = ::QV::child_controls::Mark(List, ids, Base::MarkByIdSet(ids));     \
    SetMarked(found);                                                                     \
    return found;                                                                         \
  }                                                                                       \
  void Class::ClearMarks() {                                                              \
    Base::ClearMarks();                                                                   \
    ::QV::child_controls::ClearMarks(List);                                               \
  }                                                                                       \
  ::QV::Result Class::CollectForSave(::QV::CIoStream& stream, void* context) {            \
    const ::QV::Result r = Base::CollectForSave(stream, context);                         \
    if (::QV::Failed(r) || r == ::QV::QV_NOTHING) return r;                               \
    for (auto& child : List)                                                              \
      if (child) QV_TRY(child->CollectForSave(stream, context));                          \
    return ::QV::QV_OK;                                                                   \
  }

// Defines the PostLoad of a holder that only drops children leading back
// to it (see PostLoadDroppingCycles).
#define QV_CHILD_SLOTS_POSTLOAD(Class, Base, List)                                                   \
  ::QV::Result Class::PostLoad(::QV::CIoStream& stream) {                                            \
    return ::QV::child_controls::PostLoadDroppingCycles(*this, List, [&] { return Base::PostLoad(stream); }); \
  }

// Defines the holder's relinking: a null root is refused; the children are
// relinked first, then the holder itself.
#define QV_CHILD_CONTROL_RELINK(Class, Base, List)                 \
  ::QV::Result Class::RelinkByName(::QV::CBase* root) {            \
    if (root == nullptr) return ::QV::QV_E_INVALID_ARG;            \
    QV_TRY(::QV::child_controls::Relink(List, root));              \
    return Base::RelinkByName(root);                               \
  }

namespace QV {

// The object walks of a holder over its list of children (Holder::Children()):
// find, collect, mark and clear marks reach the children after the holder's
// base part; a holder that is not to be saved (or failed) keeps its children
// out of the save as well; after a load, children leading back to the
// holder are dropped.
template <class Base, class Holder>
class TChildWalks : public Base {
 public:
  TChildWalks() = default;
  TChildWalks(const TChildWalks&) = default;
  explicit TChildWalks(const Base& base) : Base(base) {}

  CBase* FindObject(const ObjectFilter& filter) override {
    if (CBase* found = Base::FindObject(filter)) return found;
    return child_controls::Find(children(), filter);
  }
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override {
    Base::CollectObjects(out, filter);
    child_controls::Collect(children(), out, filter);
  }
  bool MarkByIdSet(const ObjectIdSet& ids) override {
    const bool found = child_controls::Mark(children(), ids, Base::MarkByIdSet(ids));
    this->SetMarked(found);
    return found;
  }
  void ClearMarks() override {
    Base::ClearMarks();
    child_controls::ClearMarks(children());
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = Base::CollectForSave(stream, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    for (auto& child : children())
      if (child) QV_TRY(child->CollectForSave(stream, context));
    return QV_OK;
  }
  Result PostLoad(CIoStream& stream) override {
    return child_controls::PostLoadDroppingCycles(*this, children(), [&] { return Base::PostLoad(stream); });
  }

 private:
  auto& children() { return static_cast<Holder&>(*this).Children(); }
};

// A control that holds a list of child layers of class Layer: the list's
// insert, remove, replace and release, the layers' binding to the holder's
// object, their last key, the object walks over them and the dropping of
// layers leading back to the holder after a load. A holder that keeps
// something per layer follows the list through OnLayerInserted and
// OnLayerRemoved.
template <class Base, class Layer>
class TLayerList : public TChildWalks<Base, TLayerList<Base, Layer>> {
  using Walks = TChildWalks<Base, TLayerList<Base, Layer>>;

 public:
  TLayerList() = default;
  TLayerList(const TLayerList& other) : Walks(static_cast<const Base&>(other)) {}
  ~TLayerList() override { child_controls::ReleaseAll(*this, Layers, false); }

  // The layer joins at the end, bound to the holder's object.
  Result InsertLayer(Layer* layer) {
    QV_TRY(child_controls::CheckInsertable(*this, layer));
    QV_TRY(child_controls::Append(*this, Layers, layer));
    return OnLayerInserted(layer);
  }
  Result RemoveLayer(Layer* layer) {
    std::size_t at = 0;
    QV_TRY(child_controls::Remove(*this, Layers, layer, at));
    OnLayerRemoved(at);
    return QV_OK;
  }
  Result SetLayerAt(std::size_t index, Layer* layer) {
    if (index >= Layers.size()) return QV_E_INVALID_ARG;
    QV_TRY(child_controls::CheckInsertable(*this, layer));
    return child_controls::ReplaceAt(*this, Layers, index, layer);
  }
  Result RemoveAllLayers(bool validRelateToBody) { return child_controls::ReleaseAll(*this, Layers, validRelateToBody); }
  std::size_t GetLayerCount() const { return Layers.size(); }
  Layer* GetLayer(std::size_t i) const { return i < Layers.size() ? Layers[i].Get() : nullptr; }

  QVTime GetLastKeyTime() const override { return child_controls::LastKeyTime(Layers); }
  Result SetControlledObject(CTelra* object) override {
    const Result own = Base::SetControlledObject(object);
    if (Failed(own) || own == QV_NOTHING) return own;
    return child_controls::BindAll(Layers, object, own);
  }

  std::vector<CPointer<Layer>>& Children() { return Layers; }

 protected:
  // The holder part of another control, without its layers.
  explicit TLayerList(const Base& base) : Walks(base) {}

  // After a layer joined the list (the holder is marked changed) and after
  // the layer at `index` left it.
  virtual Result OnLayerInserted(Layer*) {
    this->SetModified(true);
    return QV_OK;
  }
  virtual void OnLayerRemoved(std::size_t /*index*/) {}

  // The layer slots in a stream: a 32-bit count and an 8-byte id each.
  Result SaveLayers(CIoStream& stream) const {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
    for (const auto& layer : Layers) QV_TRY(WriteObjectReference(stream, layer.Get()));
    return QV_OK;
  }
  Result LoadLayers(CIoStream& stream, CMemberLink& link) { return StreamReadObjectReferenceList(stream, link, Layers); }
  // Binds the slots a load queued, in order, after the holder's base part.
  // With adoptInOlderFiles, files before the parent lists (control class
  // version 204), which knew the holders only from their side, make each
  // layer take the holder as parent.
  Result ResolveLayers(CIoStream& stream, CMemberLink& link, bool adoptInOlderFiles) {
    QV_TRY(Base::ResolveReferences(stream, link));
    for (auto& slot : Layers) Base::ResolveNextReference(stream, link, slot);
    if (adoptInOlderFiles && StoredClassVersion(stream, rtti::CControl) < 204)
      for (auto& slot : Layers)
        if (slot) QV_TRY(slot->AddParentObject(this));
    return QV_OK;
  }
  // A clone through a map: the base part's clone, a Holder, then every
  // layer cloned with the map and handed to insert(holder, clone, index).
  template <class Holder, class Insert>
  Result CloneWithLayers(CPointer<CBase>& clone, CloneMap& map, void* context, Insert&& insert) const {
    const Result r = Base::CloneWithMap(clone, map, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    auto* target = ObjectCast<Holder>(clone.Get());
    if (target == nullptr) return QV_E_BAD_DATA;
    return child_controls::CloneEach<Layer>(Layers, map, context,
                                            [&](Layer* layer, std::size_t i) { return insert(*target, layer, i); });
  }

  // The layers (held), then the base part's references.
  void VisitLayers(IReferenceVisitor& visitor) {
    for (auto& layer : Layers) visitor.Visit(layer.Get(), true);
    Base::EnumReferences(visitor);
  }

  std::vector<CPointer<Layer>> Layers;
};

// A layer list whose holder, Derived, copies as a whole: a copy holds no
// layers, a clone through a map clones the layers into it, and a copy onto
// another holder hands the layers over.
template <class Derived, class Base, class Layer>
class TLayerListControl : public TLayerList<Base, Layer> {
 public:
  TLayerListControl() = default;
  TLayerListControl(const TLayerListControl& other) : TLayerList<Base, Layer>(other) {}

  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(static_cast<const Derived&>(*this), out); }
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override {
    return this->template CloneWithLayers<Derived>(clone, map, context, [](Derived& target, Layer* c, std::size_t) {
      QV_TRY(child_controls::CheckInsertable(target, c));
      return child_controls::Append(target, target.Layers, c);
    });
  }

 protected:
  // A copy's hand-over: the layers go to `to`, and those that `to` alone
  // holds follow its object.
  void HandOverLayersTo(TLayerListControl& to, std::vector<CPointer<CBase>>& displaced) const {
    auto& from = const_cast<TLayerListControl&>(*this);
    child_controls::MoveAll(from, from.Layers, to, to.Layers, displaced);
    for (auto& layer : to.Layers)
      if (layer && layer->GetParentObjects().size() == 1) layer->SetControlledObject(to.GetControlledObject());
  }
};

}  // namespace QV
