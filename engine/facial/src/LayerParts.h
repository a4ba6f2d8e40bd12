// The parts the facial and morph-weight clip and layer controls (and the
// facial bones' blend control) share over their lists of child controls:
// reference resolving and reporting, the clone of a clip's sources, and a
// layer list's insert, remove, clone and hand-over.
#pragma once

#include <cstddef>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Control.h"

namespace QV::layer_parts {

// Checks and appends a layer, bound to the holder's object; the parallel
// lists and the changed mark are the caller's.
template <class List, class Layer>
Result Insert(CControl& holder, List& layers, Layer* layer) {
  QV_TRY(child_controls::CheckInsertable(holder, layer));
  return child_controls::Append(holder, layers, layer);
}

// Takes a layer out and the entry at its place out of each parallel list.
template <class List, class Layer, class... Parallel>
Result Remove(CControl& holder, List& layers, Layer* layer, Parallel&... parallel) {
  std::size_t at = 0;
  QV_TRY(child_controls::Remove(holder, layers, layer, at));
  [[maybe_unused]] auto erase = [at](auto& list) {
    if (at < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  };
  (erase(parallel), ...);
  return QV_OK;
}

// Each set layer cloned through the map and appended to the clone's list
// (the clone's parallel lists are left as its copy made them).
template <class Layer, class List>
Result CloneInto(const List& layers, CControl& target, List& targetLayers, CloneMap& map, void* context) {
  for (const auto& layer : layers) {
    if (!layer) continue;
    CPointer<CBase> copy;
    QV_TRY(layer->CloneWithMap(copy, map, context));
    auto* c = ObjectCast<Layer>(copy.Get());
    if (c == nullptr) return QV_E_BAD_DATA;
    QV_TRY(Insert(target, targetLayers, c));
  }
  return QV_OK;
}

// A clip holder's copy: the target must be of the holder's class; the
// base's copy, then the clip part (the keys, and the sources moving over).
template <class Class, class Base>
Result CopyClipHolder(const Class& self, CBase* target, std::vector<CPointer<CBase>>& displaced, Class*& t) {
  t = ObjectCast<Class>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(self.Base::CopyTo(target, displaced));
  const_cast<Class&>(self).CopyClipData(*t, displaced);
  return QV_OK;
}

// A holder's children follow its new object: all unbound for none, else
// bound by `bind` (whose failure is answered); 0 otherwise.
template <class List, class Bind>
Result FollowObject(List& children, CTelra* object, Bind&& bind) {
  if (object == nullptr) {
    for (auto& c : children)
      if (c) c->SetControlledObject(nullptr);
    return QV_OK;
  }
  const Result r = bind();
  return Failed(r) ? r : QV_OK;
}

// A copy hands the layers over; those the target alone holds follow its
// object.
template <class List>
void HandOver(CControl& from, List& fromList, CControl& to, List& toList, std::vector<CPointer<CBase>>& displaced) {
  child_controls::MoveAll(from, fromList, to, toList, displaced);
  for (auto& layer : toList)
    if (layer && layer->GetParentObjects().size() == 1) layer->SetControlledObject(to.GetControlledObject());
}

}  // namespace QV::layer_parts

// ResolveReferences of a holder: the base's references, then one slot of
// class Child per entry of the list.
#define QV_CHILD_SLOTS_RESOLVE(Class, Base, List, Child)                                         \
  ::QV::Result Class::ResolveReferences(::QV::CIoStream& stream, ::QV::CMemberLink& link) {     \
    QV_TRY(Base::ResolveReferences(stream, link));                                              \
    for (auto& slot : List) slot.Reset(ResolveNextReferenceAs<Child>(stream, link));            \
    return ::QV::QV_OK;                                                                         \
  }

// EnumReferences of a holder: its children (owned), then the base's.
#define QV_CHILD_SLOTS_ENUM(Class, Base, List)                      \
  void Class::EnumReferences(::QV::IReferenceVisitor& visitor) {    \
    for (auto& c : List) visitor.Visit(c.Get(), true);              \
    Base::EnumReferences(visitor);                                  \
  }
