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
  DescribeKeyEntry(visitor, *this, [&] { DescribePointList(visitor, u"XYZBuffer", XYZBuffer, false); });
}

// ---------------------------------------------------------------- control

void CPhysicsRopeConstraintControl::TakeKey(const CXYZBufferKey& key) {
  try {
    CurrentBuffer = key.XYZBuffer;
  } catch (const std::bad_alloc&) {
  }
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

}  // namespace QV
