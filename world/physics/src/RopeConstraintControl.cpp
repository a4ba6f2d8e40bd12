#include "qv/physics/RopeConstraintControl.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsFields.h"

namespace QV {

// ---------------------------------------------------------------- key

Result CPhysicsRopeXYZBufferKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CPhysicsRopeConstraintControlCXYZBufferKey, version));
  return ReadCountedArrayOrKeep(stream, XYZBuffer);
}

Result CPhysicsRopeXYZBufferKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CPhysicsRopeConstraintControlCXYZBufferKey));
  return WriteCountedArray(stream, XYZBuffer);
}

void CPhysicsRopeXYZBufferKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  DescribePointList(visitor, u"XYZBuffer", XYZBuffer, false);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- control

Result CPhysicsRopeConstraintControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysicsRopeConstraintControl>(out);
}

Result CPhysicsRopeConstraintControl::EvaluateData(QVTime time) {
  const CXYZBufferKey* key = nullptr;
  const Result r = FindKeyInForce(time, key);
  if (key == nullptr) return r;
  // A copy that cannot be made leaves the buffer as it was.
  try {
    CurrentBuffer = key->XYZBuffer;
  } catch (const std::bad_alloc&) {
  }
  return QV_OK;
}

Result CPhysicsRopeConstraintControl::ApplyData() {
  auto* rope = ObjectCast<CRopeConstraint>(GetControlledObject());
  if (rope == nullptr) return QV_E_INVALID_ARG;
  if (CurrentBuffer.empty()) return QV_OK;  // the rope keeps its points
  try {
    rope->LineNodes = CurrentBuffer;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CPhysicsRopeConstraintControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CDataControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsRopeConstraintControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  return CopyKeysTo(*t);
}

void CPhysicsRopeConstraintControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyedMembers(visitor, u"CPhysicsRopeConstraintControl Member", u"XYZBuffer Keys", false);
}

std::uint64_t CPhysicsRopeConstraintControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 64 + 48 * static_cast<std::uint64_t>(Keys.size());
}

}  // namespace QV
