#include "qv/physics/RigidData.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

const TFieldTable<CPhysicsRigidData>& CPhysicsRigidData::Fields() {
  using T = CPhysicsRigidData;
  const PhysicsNames rigid = RigidTypeNames();
  const PhysicsNames shapes = ShapeTypeNames();
  const PhysicsNames axes = AxisTypeNames();
  static const TFieldTable<T> table(nullptr, {
      Field<&T::MotionType>(u"Motion Type").Enum(rigid.Names, rigid.Count),
      Field<&T::Mass>(u"Mass"),
      Field<&T::Friction>(u"Friction"),
      Field<&T::Elasticity>(u"Elasticity"),
      Field<&T::LinearDamping>(u"Linear Damping"),
      Field<&T::AngularDamping>(u"Angular Damping"),
      Field<&T::CollisionShapeType>(u"Collsion Shape Type").Enum(shapes.Names, shapes.Count),
      Field<&T::CollisionShapeAxisType>(u"Collison Shape Axis Type").Enum(axes.Names, axes.Count),
      Field<&T::CollisionShapeMargin>(u"Collision Shape Margin"),
      Field<&T::CollisionShapeLocalTransform, TTransformCodec>(u"Collision Shape Local Transform"),
  });
  return table;
}

Result CPhysicsRigidData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsRigidData>(out); }

Result CPhysicsRigidData::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CBase::RelinkByName(root);
}

Result CPhysicsRigidData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CPhysicsBaseRigidData::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsRigidData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  Fields().Copy(*this, *t);
  try {
    t->CollisionShapeXYZ = CollisionShapeXYZ;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CPhysicsRigidData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPhysicsRigidData::LoadLegacy(stream, link, progress);
  QV_TRY(CPhysicsBaseRigidData::Load(stream, link, progress));
  CollisionShapeXYZ.clear();
  return Fields().Read(stream, *this);
}

Result CPhysicsRigidData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CPhysicsRigidData, stream));
  CollisionShapeXYZ.clear();
  return Fields().Read(stream, *this);
}

Result CPhysicsRigidData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CPhysicsBaseRigidData::ResolveReferences(stream, link);
  return Failed(r) ? r : QV_OK;
}

Result CPhysicsRigidData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CPhysicsBaseRigidData::CollectForSave(stream, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CPhysicsRigidData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CPhysicsBaseRigidData::Save(stream, progress));
  return Fields().Write(stream, *this);
}

void CPhysicsRigidData::DescribeRigidMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsRigidData Member");
  visitor.EnterGroup();
  Fields().DescribeFields(visitor, *this);
  DescribePointList(visitor, u"Collision Shape XYZ", CollisionShapeXYZ, true);
  visitor.LeaveGroup();
}

void CPhysicsRigidData::DescribeMembers(IMemberVisitor& visitor) {
  DescribeRigidMembers(visitor);
  CPhysicsBaseRigidData::DescribeMembers(visitor);
}

std::uint64_t CPhysicsRigidData::GetMemorySize() const { return CPhysicsBaseRigidData::GetMemorySize() + 128; }

// ---------------------------------------------------------------- ragdoll

const TFieldTable<CPhysicsRagdollData>& CPhysicsRagdollData::Fields() {
  using T = CPhysicsRagdollData;
  static const TFieldTable<T> table(u"CPhysicsRagdollData Member", {
      Field<&T::BoneDepth>(u"Bone Depth"),
      Field<&T::BoneSkinWeight>(u"Bone Skin Weight"),
  });
  return table;
}

Result CPhysicsRagdollData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsRagdollData>(out); }

Result CPhysicsRagdollData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CPhysicsRigidData::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsRagdollData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  Fields().Copy(*this, *t);
  return QV_OK;
}

QV_LOAD_PARTS(CPhysicsRagdollData, CPhysicsRigidData)

Result CPhysicsRagdollData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return Fields().Read(stream, *this);
}

Result CPhysicsRagdollData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CPhysicsRigidData::Save(stream, progress));
  return Fields().Write(stream, *this);
}

void CPhysicsRagdollData::DescribeMembers(IMemberVisitor& visitor) {
  Fields().Describe(visitor, *this);
  CPhysicsRigidData::DescribeMembers(visitor);
}

std::uint64_t CPhysicsRagdollData::GetMemorySize() const { return CPhysicsRigidData::GetMemorySize() + 16; }

}  // namespace QV
