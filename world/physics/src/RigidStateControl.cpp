#include "qv/physics/RigidStateControl.h"

#include "qv/object/ClassCreator.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysicsBody.h"

namespace QV {

namespace {

// The names the keys show their rigid types by.
const WString* StateKeyRigidTypeNames() {
  static const WString names[] = {u"RT_DYNAMIC", u"RT_STATIC", u"RT_KINEMATIC", u"RT_FROZEN"};
  return names;
}

}  // namespace

const TFieldTable<CPhysicsRigidStateKey>& CPhysicsRigidStateKey::Fields() {
  using K = CPhysicsRigidStateKey;
  static const TFieldTable<K> table(nullptr, {
                                                 Field<&K::RigidType>(u"Rigid Type").Enum(StateKeyRigidTypeNames(), 4),
                                             });
  return table;
}

void CPhysicsRigidStateKey::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyEntry(visitor, *this, [&] { Fields().DescribeFields(visitor, *this); });
}

Result CPhysicsRigidStateControl::ApplyData() {
  CTelra* driven = GetControlledObject();
  CPhysicsBaseRigidData* data = nullptr;
  bool physX = false;
  if (auto* body = ObjectCast<CPhysicsBody>(driven)) {
    data = body->RigidData.Get();
  } else if (auto* physXBody = ObjectCast<CPhysXBody>(driven)) {
    data = physXBody->GetRigidData();
    physX = true;
  } else {
    return QV_E_INVALID_ARG;
  }
  if (data == nullptr) return QV_E_BAD_DATA;
  // The rigid data changes without being marked modified.
  const bool blocked = data->IsBlockModify();
  data->SetBlockModify(true);
  if (physX)
    data->SetMotionType(CurrentRigidType);
  else
    data->SetRigidType(CurrentRigidType);
  data->SetBlockModify(blocked);
  return QV_OK;
}

}  // namespace QV
