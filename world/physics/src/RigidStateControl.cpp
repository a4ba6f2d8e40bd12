#include "qv/physics/RigidStateControl.h"

#include "qv/object/ClassCreator.h"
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
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  Fields().DescribeFields(visitor, *this);
  visitor.LeaveGroup();
}

Result CPhysicsRigidStateControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysicsRigidStateControl>(out);
}

Result CPhysicsRigidStateControl::EvaluateData(QVTime time) {
  const CStateKey* key = nullptr;
  const Result r = FindKeyInForce(time, key);
  if (key != nullptr) CurrentRigidType = key->RigidType;
  return r;
}

Result CPhysicsRigidStateControl::ApplyData() {
  auto* body = ObjectCast<CPhysicsBody>(GetControlledObject());
  if (body == nullptr) return QV_E_INVALID_ARG;
  CPhysicsBaseRigidData* data = body->RigidData.Get();
  if (data == nullptr) return QV_E_BAD_DATA;
  // The rigid data changes without being marked modified.
  const bool blocked = data->IsBlockModify();
  data->SetBlockModify(true);
  data->SetRigidType(CurrentRigidType);
  data->SetBlockModify(blocked);
  return QV_OK;
}

Result CPhysicsRigidStateControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CDataControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsRigidStateControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CopyKeysTo(*t));
  t->CurrentRigidType = CurrentRigidType;
  return QV_OK;
}

void CPhysicsRigidStateControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyedMembers(visitor, u"CPhysicsRigidStateControl Member", u"State Keys", true);
}

std::uint64_t CPhysicsRigidStateControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 32 + 24 * static_cast<std::uint64_t>(Keys.size());
}

}  // namespace QV
