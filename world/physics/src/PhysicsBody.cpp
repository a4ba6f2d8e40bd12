#include "qv/physics/PhysicsBody.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/RigidData.h"

namespace QV {

WString PhysicsObjectTypeText(std::int32_t kinds) {
  WString text;
  if (kinds & POT_RIGID) text += u"POT_RIGID ";
  if (kinds & POT_SOFT) text += u"POT_SOFT ";
  if (kinds & POT_RAGDOLL) text += u"POT_RAGDOLL ";
  if (kinds & POT_PARTIALSOFT) text += u"POT_PARTIALSOFT ";
  return text;
}

CPhysicsBody::CPhysicsBody(const CPhysicsBody& other)
    : THoldingWalks<CControl>(other),
      BodyActive(other.BodyActive),
      ObjectType(other.ObjectType),
      BodyParameter(other.BodyParameter),
      SoftDataList(other.SoftDataList) {}

Result CPhysicsBody::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsBody>(out); }

std::vector<CBase*> CPhysicsBody::Holdings() const {
  std::vector<CBase*> out;
  if (RigidData) out.push_back(RigidData.Get());
  for (const auto& c : ConstraintList)
    if (c) out.push_back(c.Get());
  for (const auto& s : SoftDataList)
    if (s) out.push_back(s.Get());
  return out;
}

Result CPhysicsBody::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                      bool onlyMarked) {
  for (const auto& c : ConstraintList)
    if (auto* constraint = ObjectCast<CTelra>(c.Get()))
      QV_TRY(ScheduleDependentDataUpdate(constraint, set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

bool CPhysicsBody::HasCustomData() const {
  return RigidData != nullptr || !ConstraintList.empty() || !SoftDataList.empty() || CControl::HasCustomData();
}

// ---------------------------------------------------------------- clones and copies

Result CPhysicsBody::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPhysicsBody::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* body = ObjectCast<CPhysicsBody>(out.Get());
  if (body == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneHeld(RigidData, body->RigidData, map, context));
  body->ConstraintList.resize(ConstraintList.size());
  for (std::size_t i = 0; i < ConstraintList.size(); ++i)
    QV_TRY(CloneHeld(ConstraintList[i], body->ConstraintList[i], map, context));
  body->SoftDataList.resize(SoftDataList.size());
  for (std::size_t i = 0; i < SoftDataList.size(); ++i)
    QV_TRY(CloneHeld(SoftDataList[i], body->SoftDataList[i], map, context));
  return QV_OK;
}

Result CPhysicsBody::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsBody>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  t->BodyActive = BodyActive;
  t->ObjectType = ObjectType;
  if (t->RigidData) replaced.emplace_back(t->RigidData.Get());
  t->RigidData = RigidData;
  ShareList(ConstraintList, t->ConstraintList, replaced, t == this);
  ShareList(SoftDataList, t->SoftDataList, replaced, t == this);
  return QV_OK;
}

// ---------------------------------------------------------------- stream

QV_LOAD_PARTS(CPhysicsBody, CControl)

Result CPhysicsBody::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy) return LoadOlderRecord(stream, link, v);
  QV_TRY(ReadBool8(stream, BodyActive));
  QV_TRY(ReadI32(stream, ObjectType));
  RigidQueued = true;
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadValue(stream, BodyParameter));
  QV_TRY(StreamReadObjectReferenceList(stream, link, ConstraintList));
  return StreamReadObjectReferenceList(stream, link, SoftDataList);
}

// Older bodies hold their rigid parameters inline: mass, motion type, shape
// type, shape axis, friction, elasticity, linear and angular damping.
Result CPhysicsBody::LoadInlineRigidData(CIoStream& stream) {
  CPointer<CPhysicsRigidData> rigid(new (std::nothrow) CPhysicsRigidData);
  if (!rigid) return QV_E_OUT_OF_MEMORY;
  RigidData.Reset(rigid.Get());
  float mass = 0.0f, friction = 0.0f, elasticity = 0.0f, linear = 0.0f, angular = 0.0f;
  std::int32_t motion = 0, shape = 0, axis = 0;
  QV_TRY(ReadValue(stream, mass));
  QV_TRY(ReadI32(stream, motion));
  QV_TRY(ReadI32(stream, shape));
  QV_TRY(ReadI32(stream, axis));
  QV_TRY(ReadValue(stream, friction));
  QV_TRY(ReadValue(stream, elasticity));
  QV_TRY(ReadValue(stream, linear));
  QV_TRY(ReadValue(stream, angular));
  rigid->SetRigidType(motion);
  rigid->SetMass(mass);
  rigid->SetLinearDamping(linear);
  rigid->SetAngularDamping(angular);
  rigid->Friction = friction;
  rigid->Elasticity = elasticity;
  rigid->CollisionShapeType = shape;
  rigid->CollisionShapeAxisType = axis;
  rigid->SetModified(true);
  return QV_OK;
}

Result CPhysicsBody::LoadOlderRecord(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  QV_TRY(ReadBool8(stream, BodyActive));
  std::int32_t kind = 0;
  QV_TRY(ReadI32(stream, kind));
  if (v >= 200)
    ObjectType = kind;
  else if (kind == 0)
    ObjectType = POT_RIGID;
  else if (kind == 1)
    ObjectType = POT_SOFT;
  RigidQueued = v >= 200;
  if (RigidQueued)
    QV_TRY(StreamReadObjectReference64(stream, link));
  else
    QV_TRY(LoadInlineRigidData(stream));
  std::uint8_t droppedByte = 0;
  std::uint32_t dropped = 0;
  if (v < 101) {
    QV_TRY(ReadValue(stream, droppedByte));
    QV_TRY(ReadU32(stream, dropped));
  }
  if (v >= 102) QV_TRY(ReadValue(stream, BodyParameter));
  QV_TRY(StreamReadObjectReferenceList(stream, link, ConstraintList));
  if (v < 101) {
    QV_TRY(ReadU32(stream, dropped));
    QV_TRY(ReadU32(stream, dropped));
  }
  return StreamReadObjectReferenceList(stream, link, SoftDataList);
}

Result CPhysicsBody::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  // Objects of another class than a slot takes resolve to null.
  if (RigidQueued) CTelra::ResolveNextReference(stream, link, RigidData);
  for (auto& c : ConstraintList) CTelra::ResolveNextReference(stream, link, c);
  for (auto& s : SoftDataList) CTelra::ResolveNextReference(stream, link, s);
  return QV_OK;
}

Result CPhysicsBody::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteBool8(stream, BodyActive));
  QV_TRY(WriteValue(stream, ObjectType));
  QV_TRY(WriteObjectReference(stream, RigidData.Get()));
  QV_TRY(WriteValue(stream, BodyParameter));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ConstraintList.size())));
  for (const auto& c : ConstraintList) QV_TRY(WriteObjectReference(stream, c.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SoftDataList.size())));
  for (const auto& s : SoftDataList) QV_TRY(WriteObjectReference(stream, s.Get()));
  return QV_OK;
}

void CPhysicsBody::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsBody Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Active", &BodyActive, false);
  WString kinds = PhysicsObjectTypeText(ObjectType);
  visitor.MemberString(u"Object Type", &kinds, true);
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CPhysicsBody::GetMemorySize() const {
  return CControl::GetMemorySize() + 72 + 8 * (ConstraintList.size() + SoftDataList.size());
}

}  // namespace QV
