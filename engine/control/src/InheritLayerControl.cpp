/*
 * Evaluates a stack of layer controls in which each layer is composed on top of those before it.
 * For every layer it records a world matrix, scale and rotation that include the object's parent,
 * while the running result without the parent becomes Local. The last layer's records become the
 * control's own world values. Loading, saving and cloning carry the layers along with Inherited,
 * which governs how layers compose with each other.
 */
#include "qv/control/InheritLayerControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- control protocol

Result CRTSInheritLayerControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CSpatial* self = GetSpatial();
  // The object's parent and its inheritance setting are needed below, so a control without a
  // spatial object cannot be evaluated.
  if (self == nullptr) return QV_NOTHING;
  if (Layers.empty()) {
    CaptureObjectTransform();
    return QV_NOTHING;
  }
  // Layers receive time scaled by Frequency alone, without the repeat mode: 600 at Frequency 2
  // becomes 1200.
  const QVTime local = RoundTicks(static_cast<float>(time) * Frequency);
  Local = CTransform<float>::Identity();
  CMatrix3<float> PS, PR;
  CMatrix4<float> PM;
  const std::size_t n = Layers.size();
  // All three lists get their full size before the loop, because the loop holds references into
  // them that resizing would invalidate.
  LayerWorldMatrices.assign(n, CMatrix4<float>::Identity());
  LayerWorldScales.assign(n, CMatrix3<float>::Identity());
  LayerWorldRotates.assign(n, CMatrix3<float>::Identity());
  for (std::size_t i = 0; i < n; ++i) {
    CMatrix3<float>& S = LayerWorldScales[i];
    CMatrix3<float>& R = LayerWorldRotates[i];
    CMatrix4<float>& M = LayerWorldMatrices[i];
    if (CRTSControl* layer = Layers[i].Get()) {
      const Result r = layer->UpdateRts(local);
      // Only a failure ends the loop, and the world values of the last successful evaluation then
      // remain. A layer that returns QV_NOTHING is still composed, with the Local it has.
      if (Failed(r)) return r;
      TransformToWorldRecords(layer->Local, S, R, M);
      ComposeWithParentWorldRecords(S, R, M, PS, PR, PM, static_cast<std::uint32_t>(Inherited));
    } else {
      // An unresolved slot passes the layers before it on unchanged.
      S = PS;
      R = PR;
      M = PM;
    }
    // The running values are saved before the parent is composed into S, R and M in place. In the
    // reverse order the parent would enter again with each layer, three times by the third.
    PS = S;
    PR = R;
    PM = M;
    ComposeWithParentWorld(S, R, M, self->GetParent(), self->Inherited);
  }
  CTransform<float> accumulated;
  // If the matrix cannot be split into a transform, Local stays the identity set above. The world
  // values are taken over either way, and back() is valid because an empty stack has returned
  // earlier.
  if (CTransform<float>::FromMatrix(accumulated, PM) == QV_OK) Local = accumulated;
  WorldScale = LayerWorldScales.back();
  WorldRotate = LayerWorldRotates.back();
  WorldMatrix = LayerWorldMatrices.back();
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_RELINK(CRTSInheritLayerControl, CRTSControl, Layers)

Result CRTSInheritLayerControl::Clone(CPointer<CBase>& out) const {
  // Only the CRTSControl part is passed to the constructor, so the list of layers is not copied
  // along, and Inherited has to be set by hand.
  auto* c = new (std::nothrow) CRTSInheritLayerControl(static_cast<const CRTSControl&>(*this));
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  c->Inherited = Inherited;
  // Ownership goes to out before SyncFrom, so the new object is not leaked if that fails.
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CRTSInheritLayerControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  return CloneWithLayers<CRTSInheritLayerControl>(
      clone, map, context, [](CRTSInheritLayerControl& target, CRTSControl* layer, std::size_t) { return target.InsertLayer(layer); });
}

Result CRTSInheritLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSInheritLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->LastIndex = LastIndex;
  t->Inherited = Inherited;
  // A copy onto itself keeps its layers.
  if (t == this) return QV_OK;
  // MoveAll takes both lists as changeable, hence the cast. Callers should not count on the source
  // keeping its layers after a copy to another control.
  auto* self = const_cast<CRTSInheritLayerControl*>(this);
  child_controls::MoveAll(*self, self->Layers, *t, t->Layers, displaced);
  return QV_OK;
}

QV_LOAD_PARTS(CRTSInheritLayerControl, CRTSControl)

Result CRTSInheritLayerControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  // The layers come before Inherited, and Save writes them in the same order.
  QV_TRY(LoadLayers(stream, link));
  return ReadI32(stream, Inherited);
}

Result CRTSInheritLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return ResolveLayers(stream, link, false);
}

Result CRTSInheritLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  return WriteValue(stream, Inherited);
}

void CRTSInheritLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSInheritLayerControl Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"LastIndex", &LastIndex, true);
  visitor.MemberInt(u"Inherited", &Inherited, false);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CRTSInheritLayerControl::EnumReferences(IReferenceVisitor& visitor) { VisitLayers(visitor); }

std::uint64_t CRTSInheritLayerControl::GetMemorySize() const {
  // Capacity is counted instead of size, because the lists keep their memory when the number of
  // layers shrinks.
  return CRTSControl::GetMemorySize() + sizeof(CRTSInheritLayerControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*) + LayerWorldMatrices.capacity() * sizeof(CMatrix4<float>) +
         (LayerWorldScales.capacity() + LayerWorldRotates.capacity()) * sizeof(CMatrix3<float>);
}

}  // namespace QV
