/*
 * Provides a control that switches and queries an activity through two callbacks, and a derived
 * one that depends on another node. SyncWithTarget asks the object to bind the control, and
 * BindActivity stores the callbacks if ControlTarget allows it. The reference control passes depth
 * and input gathering on to ReferenceNode, which it holds as a plain pointer and which loading and
 * cloning have to set anew.
 */
#include "qv/control/DataControl.h"
#include "qv/object/Protocol.h"

#include <new>

#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CDataControl::SyncWithTarget() {
  // Without an object both callbacks are dropped, so that they cannot act on the one that was
  // left.
  if (Object == nullptr) {
    IsActiveQuery = nullptr;
    Activate = nullptr;
    return QV_NOTHING;
  }
  return Object->BindDataControl(this);
}

Result CDataControl::BindActivity(std::function<Result(bool)> setter, std::function<bool(CBase*)> query) {
  // For other targets nothing is stored, and callbacks already held stay in place. ControlTarget
  // therefore has to be set before binding.
  if (ControlTarget != CT_POPCORNFX_EMIT) return QV_NOTHING;
  Activate = std::move(setter);
  IsActiveQuery = std::move(query);
  return QV_OK;
}

Result CDataControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CDataControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The callbacks are not copied here; SyncWithTarget is the way to have the object bind the copy.
  t->ControlTarget = ControlTarget;
  return QV_OK;
}

QV_LOAD_PARTS(CDataControl, CControl)

// The older form holds the version chunk only.
Result CDataControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  // Where the value is not stored, ControlTarget keeps what it had before the load.
  if (!legacy && v >= 201) QV_TRY(ReadI32(stream, ControlTarget));
  return QV_OK;
}

Result CDataControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  return WriteValue(stream, ControlTarget);
}

void CDataControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kTargets[] = {u"NoneVisibility", u"PopcornFxEmit", u""};
  CControl::DescribeMembers(visitor);
  visitor.BeginGroup(u"CDataControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"ControlTarget", &ControlTarget, kTargets, 3, false);
  visitor.LeaveGroup();
}

std::uint64_t CDataControl::GetMemorySize() const {
  return CControl::GetMemorySize() + sizeof(CDataControl) - sizeof(CControl);
}

// ---------------------------------------------------------------- reference control

Result CRTSReferenceControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  // An inactive control adds neither depth nor inputs from its node, and GatherInputs makes the
  // same test. An active one without a node succeeds and adds nothing.
  if (!Active) return QV_NOTHING;
  if (ReferenceNode != nullptr) ReferenceNode->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

Result CRTSReferenceControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (!Active) return QV_NOTHING;
  return ReferenceNode != nullptr ? ReferenceNode->GatherRtsUpdate(sets, onlyMarked) : QV_OK;
}

// Moves the reference from the original node to its clone. If the node has no entry in the map,
// the call fails and ReferenceNode still points to the original.
Result CRTSReferenceControl::RemapReferences(const CloneMap& map) {
  if (ReferenceNode == nullptr) return QV_OK;
  auto it = map.find(ReferenceNode);
  if (it == map.end()) return QV_E_INVALID_ARG;
  ReferenceNode = ObjectCast<CNode>(it->second);
  return QV_OK;
}

Result CRTSReferenceControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CRTSReferenceControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSReferenceControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Source and copy refer to the same node until RemapReferences moves one of them.
  t->ReferenceNode = ReferenceNode;
  return QV_OK;
}

Result CRTSReferenceControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // Older streams put a class version ahead of the reference, which has to be read first to reach
  // it.
  if (StreamVersion(stream) < 302) QV_TRY(ReadClassVersion(rtti::CRTSReferenceControl, stream));
  return StreamReadObjectReference64(stream, link);
}

Result CRTSReferenceControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // Has to follow the base call, because the base takes the references that were queued before
  // this one.
  ReferenceNode = ObjectCast<CNode>(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CRTSReferenceControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  // Only a failure stops here. After QV_NOTHING the node is still collected, as Save writes no
  // more than a reference to it.
  if (Failed(r)) return r;
  if (ReferenceNode != nullptr) QV_TRY(ReferenceNode->CollectForSave(stream, context));
  return QV_OK;
}

Result CRTSReferenceControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteObjectReference(stream, ReferenceNode);
}

void CRTSReferenceControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSReferenceControl Member");
  CDataControl::DescribeMembers(visitor);
}

}  // namespace QV
