/*
 * Derives transforms from the controlled object itself: one control adds a fixed rotation to the
 * object's local transform, the other captures the object's transform as it is. Both run the
 * CControl step first, pass its failure on, and answer QV_NOTHING while inactive. The rotation
 * offset is stored after the CRTSControl part.
 */
#include "qv/control/OffsetControls.h"
#include "qv/object/Protocol.h"

#include <new>

#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CQuaternion<float> CRTSOffsetControl::GetOffsetQuaternion() const {
  CQuaternion<float> qx, qy, qz;
  CQuaternion<float>::FromAxisAngle(qx, CVector3<float>(1, 0, 0), RotateOffset.x);
  CQuaternion<float>::FromAxisAngle(qy, CVector3<float>(0, 1, 0), RotateOffset.y);
  CQuaternion<float>::FromAxisAngle(qz, CVector3<float>(0, 0, 1), RotateOffset.z);
  // The product is qz * qy * qx. Rotations do not commute, so another order would change the
  // result for offsets on more than one axis.
  CQuaternion<float> q = qz;
  q *= qy;
  q *= qx;
  return q;
}

Result CRTSOffsetControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CSpatial* s = GetSpatial();
  if (s == nullptr) return QV_E_INVALID_ARG;
  // Local is taken afresh from the object, so the offset is not stacked on the result of the last
  // call kept here.
  Local = s->Local;
  Local.Rotate *= GetOffsetQuaternion();
  UpdateWorldFromLocal();
  StickyEnable = s->StickyEnable;
  StickyStart = s->StickyStart;
  StickyEnd = s->StickyEnd;
  return QV_OK;
}

Result CRTSOffsetControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CRTSOffsetControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSOffsetControl>(target);
  // The CRTSControl part has already been copied when this failure is returned.
  if (t == nullptr) return QV_E_BAD_DATA;
  t->RotateOffset = RotateOffset;
  return QV_OK;
}

QV_LOAD_PARTS(CRTSOffsetControl, CRTSControl)

Result CRTSOffsetControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  // The offset is read as raw bytes, so its size and layout must match what Save writes.
  return stream.Read(&RotateOffset, sizeof(RotateOffset), sizeof(RotateOffset));
}

Result CRTSOffsetControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  return stream.Write(&RotateOffset, sizeof(RotateOffset));
}

void CRTSOffsetControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSOffsetControl Member");
  visitor.EnterGroup();
  visitor.MemberVector3(u"Rotate Offset", &RotateOffset.x, false);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

Result CPureRtsControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CaptureObjectTransform();
  return QV_OK;
}

Result CPureRtsControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

}  // namespace QV
