/*
 * Gives a spatial object one reference to a target object, with a type, a collision flag and a
 * breaking threshold, and carries these through cloning, copying, streaming and description.
 * Loading takes two passes: the own part reads the target's id along with the plain values, and
 * the resolve step later turns the id into the object. Both passes, like saving, let the base
 * class go first, so ids are taken up in the order in which they were read.
 */
#include "qv/physics/Constraint.h"

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/scene/Node.h"

namespace QV {

Result CBaseConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBaseConstraint>(out); }

// A target that has no entry in the map was not cloned, so the clone goes on referring to the
// original object.
Result CBaseConstraint::RemapReferences(const CloneMap& map) {
  QV_TRY(CSpatial::RemapReferences(map));
  if (ConstraintTarget != nullptr)
    if (auto it = map.find(ConstraintTarget.Get()); it != map.end()) ConstraintTarget = it->second;
  return QV_OK;
}

Result CBaseConstraint::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (ConstraintTarget != nullptr) ConstraintTarget = FindAgainByName(root, ConstraintTarget.Get(), rtti::CNode);
  return CSpatial::RelinkByName(root);
}

bool CBaseConstraint::HasCustomData() const { return ConstraintTarget != nullptr || CSpatial::HasCustomData(); }

Result CBaseConstraint::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CSpatial::CopyTo(target, replaced));
  auto* t = ObjectCast<CBaseConstraint>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The target is shared, not cloned: afterwards both constraints refer to the same object. Moving
  // a clone over to a cloned target is the work of RemapReferences.
  t->ConstraintTarget = ConstraintTarget.Get();
  t->ConstraintType = ConstraintType;
  t->ConstraintCollision = ConstraintCollision;
  t->BreakingThreshold = BreakingThreshold;
  return QV_OK;
}

QV_LOAD_PARTS(CBaseConstraint, CSpatial)

// The same block in both layouts.
Result CBaseConstraint::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  // Only the id is taken here; ConstraintTarget itself changes in ResolveReferences. The order of
  // the four values must stay that of Save.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadI32(stream, ConstraintType));
  QV_TRY(ReadBool8(stream, ConstraintCollision));
  return ReadValue(stream, BreakingThreshold);
}

Result CBaseConstraint::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  ConstraintTarget = ::QV::ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CBaseConstraint::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CSpatial::CollectForSave(stream, context);
  // QV_NOTHING is no failure, yet it ends the collecting here too, before the target is visited.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (ConstraintTarget != nullptr) QV_TRY(ConstraintTarget->CollectForSave(stream, context));
  return QV_OK;
}

Result CBaseConstraint::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, ConstraintTarget.Get()));
  QV_TRY(WriteValue(stream, ConstraintType));
  QV_TRY(WriteBool8(stream, ConstraintCollision));
  return WriteValue(stream, BreakingThreshold);
}

void CBaseConstraint::DescribeMembers(IMemberVisitor& visitor) {
  const PhysicsNames types = RigidConstraintTypeNames();
  visitor.BeginGroup(u"CBaseConstraint Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Constraint Target", ConstraintTarget.Get());
  visitor.MemberEnum(u"Constraint Type", &ConstraintType, types.Names, types.Count, false);
  visitor.MemberBool(u"Constraint Collisiion", &ConstraintCollision, false);
  visitor.MemberFloat(u"Breaking Threshold", &BreakingThreshold, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

std::uint64_t CBaseConstraint::GetMemorySize() const { return CSpatial::GetMemorySize() + 24; }

}  // namespace QV
