// The layer part of a control that owns an ordered list of child controls
// (its layers), all bound to the owner's controlled object. Each layer
// holds one reference and names the owner among its parent objects; every
// operation here keeps both sides in step. A holder derives from its
// control base and from CLayer<T>, constructs the part with itself as the
// owner, and builds its walks, copies and records over the helpers below.
//
//   class CMyLayerControl : public CDataControl, public CLayer<CDataControl> {
//    public:
//     CMyLayerControl() : CLayer<CDataControl>(this) {}
//     ...
//   };
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Control.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

template <class T>
class CLayer {
 public:
  explicit CLayer(CControl* owner) : LayerOwner(owner) {}
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;
  // Every layer leaves the owner and, held by no other control, its object.
  virtual ~CLayer() { child_controls::ReleaseAll(*LayerOwner, Layers, false); }

  // Adds `child` at the end of `part`'s layers for `owner`, whose
  // controlled object is `object`: a null or chained child, the owner
  // itself, or a child bound elsewhere (or bound without parents) is
  // refused with 0x80000003, one that leads back to the owner with
  // 0x80000005; an owner already among the child's parents answers
  // 0x80000005. The child is bound to `object` and names the owner as a
  // parent.
  static Result AddLayerControl(CLayer& part, CControl* owner, T* child, CTelra* object) {
    if (child == nullptr || owner == nullptr || child == owner || child->GetNextControl() != nullptr)
      return QV_E_INVALID_ARG;
    if (child->GetControlledObject() != nullptr &&
        (!child->HasParentObjects() || child->GetControlledObject() != object))
      return QV_E_INVALID_ARG;
    if (CTelra::ControlReaches(child, owner)) return QV_E_BAD_DATA;
    const Result bound = child->SetControlledObject(object);
    if (Failed(bound)) return bound;
    QV_TRY(child->AddParentObject(owner));
    try {
      part.Layers.emplace_back(child);
    } catch (const std::bad_alloc&) {
      child->RemoveParentObject(owner);
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }

  // Takes `child` out of `part`'s layers (0x80000003 when it is not one):
  // it leaves the owner and, with no parent left, its object. `index`
  // receives where it stood.
  static Result RemoveLayerControl(CLayer& part, CControl* owner, T* child, std::size_t* index) {
    if (child == nullptr) return QV_E_INVALID_ARG;
    for (std::size_t i = 0; i < part.Layers.size(); ++i) {
      if (part.Layers[i].Get() != child) continue;
      QV_TRY(child->RemoveParentObject(owner));
      if (!child->HasParentObjects()) {
        const Result r = child->SetControlledObject(nullptr);
        if (Failed(r)) return r;
      }
      part.Layers.erase(part.Layers.begin() + static_cast<std::ptrdiff_t>(i));
      if (index != nullptr) *index = i;
      return QV_OK;
    }
    return QV_E_INVALID_ARG;
  }

  // ---- the layer operations
  virtual Result InsertLayer(T* child) {
    QV_TRY(AddLayerControl(*this, LayerOwner, child, LayerOwner->GetControlledObject()));
    OnLayerInserted();
    LayerOwner->SetModified(true);
    return QV_OK;
  }
  virtual Result RemoveLayer(T* child) {
    std::size_t at = 0;
    QV_TRY(RemoveLayerControl(*this, LayerOwner, child, &at));
    OnLayerRemoved(at);
    LayerOwner->SetModified(true);
    return QV_OK;
  }
  // Puts `child` in slot `index` (0x80000003 past the end or for a child
  // that may not join); the layer it replaces leaves the owner.
  virtual Result SetLayerAt(std::size_t index, T* child) {
    if (index >= Layers.size()) return QV_E_INVALID_ARG;
    QV_TRY(child_controls::CheckInsertable(*LayerOwner, child));
    return child_controls::ReplaceAt(*LayerOwner, Layers, index, child);
  }
  // Every layer leaves (with its body relation set to `flag` meanwhile);
  // the list ends empty. A failing unbind stops there.
  virtual Result RemoveAllLayers(bool flag) { return child_controls::ReleaseAll(*LayerOwner, Layers, flag); }

  std::size_t GetLayerCount() const { return Layers.size(); }
  T* GetLayer(std::size_t i) const { return i < Layers.size() ? Layers[i].Get() : nullptr; }

  std::vector<CPointer<T>> Layers;

 protected:
  // After a layer joined the end of the list, and after the layer at
  // `index` left it: a holder that keeps something per layer follows here.
  virtual void OnLayerInserted() {}
  virtual void OnLayerRemoved(std::size_t /*index*/) {}

  // The owner's new binding after its base part answered `own`: a failure
  // or 1 (unchanged) is answered as it is; else every layer follows (a
  // layer bound to another object is refused with 0x80000003).
  Result LayersFollow(CTelra* object, Result own) {
    if (Failed(own) || own == QV_NOTHING) return own;
    return child_controls::BindAll(Layers, object, own);
  }
  // The layers' last key on the owner's timeline.
  QVTime LayersLastKeyTime() const { return child_controls::LastKeyTime(Layers); }

  // A u32 count and each layer's 8-byte id (the null id for an empty slot).
  Result SaveLayers(CIoStream& stream) const {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
    for (const auto& layer : Layers) QV_TRY(WriteObjectReference(stream, layer.Get()));
    return QV_OK;
  }
  Result LoadLayers(CIoStream& stream, CMemberLink& link) { return StreamReadObjectReferenceList(stream, link, Layers); }
  // Binds the slots a load queued, in order (after the owner's base part);
  // files before the parent lists (control class version 204) make each
  // layer take the owner as parent.
  Result ResolveLayers(CIoStream& stream, CMemberLink& link) {
    for (auto& slot : Layers) CTelra::ResolveNextReference(stream, link, slot);
    if (StoredClassVersion(stream, rtti::CControl) < 204)
      for (auto& slot : Layers)
        if (slot) QV_TRY(slot->AddParentObject(LayerOwner));
    return QV_OK;
  }
  // Clones every layer through the map into `to` (whose owner is the
  // clone), added as AddLayerControl adds; a clone of another class answers
  // 0x80000005.
  Result CloneLayersInto(CLayer& to, CloneMap& map, void* context) const {
    return child_controls::CloneEach<T>(Layers, map, context, [&](T* clone, std::size_t) {
      return AddLayerControl(to, to.LayerOwner, clone, to.LayerOwner->GetControlledObject());
    });
  }
  // A copy's hand-over: `to`'s own layers go to `displaced` and leave it,
  // this owner's layers become `to`'s (this list ends empty), and layers
  // that `to` alone holds follow its object.
  void MoveLayersTo(CLayer& to, std::vector<CPointer<CBase>>& displaced) const {
    auto& from = const_cast<CLayer&>(*this);
    if (&to == &from) return;
    child_controls::MoveAll(*from.LayerOwner, from.Layers, *to.LayerOwner, to.Layers, displaced);
    for (auto& layer : to.Layers)
      if (layer && layer->GetParentObjects().size() == 1)
        layer->SetControlledObject(to.LayerOwner->GetControlledObject());
  }
  // Each layer as a held reference.
  void VisitLayers(IReferenceVisitor& visitor) {
    for (auto& layer : Layers)
      if (layer) visitor.Visit(layer.Get(), true);
  }
  // The owner's PostLoad: layers that lead back to the owner are dropped
  // first (answered as 0x80000005 before the base's answer), then
  // basePostLoad() runs.
  template <class BasePostLoad>
  Result PostLoadDroppingLayerCycles(BasePostLoad&& basePostLoad) {
    return child_controls::PostLoadDroppingCycles(*LayerOwner, Layers, basePostLoad);
  }

  CControl* LayerOwner;
};

}  // namespace QV
