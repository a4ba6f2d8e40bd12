#include "qv/physics/PhysicsData.h"

#include <algorithm>
#include <limits>

#include "qv/object/ClassCreator.h"

namespace QV {

const TFieldTable<CPhysicsData>& CPhysicsData::Fields() {
  using T = CPhysicsData;
  const PhysicsNames objects = ObjectTypeNames();
  const PhysicsNames rigid = RigidTypeNames();
  const PhysicsNames shapes = ShapeTypeNames();
  const PhysicsNames axes = AxisTypeNames();
  const PhysicsNames constraints = RigidConstraintTypeNames();
  // Older records lack some fields: 1.0 the constraint settings, 1.1 part
  // of the further parameters.
  static const TFieldTable<T> table(u"CPhysicsData Member", {
      Field<&T::Active>(u"Active"),
      Field<&T::ObjectType>(u"ObjectType").Enum(objects.Names, objects.Count),
      Field<&T::RigidMass>(u"RigidMass"),
      Field<&T::RigidType>(u"RigidType").Enum(rigid.Names, 3),  // the frozen type is not offered here
      Field<&T::ShapeType>(u"ShapeType").Enum(shapes.Names, shapes.Count),
      Field<&T::ShapeAxisType>(u"ShapeAxisType").Enum(axes.Names, axes.Count),
      Field<&T::Friction>(u"Friction"),
      Field<&T::Elasticity>(u"Elasticity"),
      Field<&T::LinearDamping>(u"LinearDamping"),
      Field<&T::AngularDamping>(u"AngularDamping"),
      Field<&T::Frozen>(u"Frozen"),
      Field<&T::ConstraintTarget, TLinkedObjectCodec>(u"ConstraintTarget"),
      Field<&T::RigidConstraintType>(u"RigidConstraintType").Enum(constraints.Names, constraints.Count),
      Field<&T::ConstraintCollision>(u"ConstraintCollision").Since(101),
      Field<&T::ConstraintBreakingThreshold>(u"ConstraintBreakingThreshold").Since(101),
      Field<&T::ExtFloat1>(u"ExtFloat1").Since(102).Hidden(),
      Field<&T::ExtCount>(u"ExtCount").Since(102).Hidden(),
      Field<&T::ExtMode1>(u"ExtMode1").Since(102).Hidden(),
      Field<&T::ExtVector1>(u"ExtVector1").Hidden(),
      Field<&T::ExtVector2>(u"ExtVector2").Hidden(),
      Field<&T::ExtMode2>(u"ExtMode2").Since(102).Hidden(),
      Field<&T::ExtMode3>(u"ExtMode3").Hidden(),
      Field<&T::ExtValue1>(u"ExtValue1").Hidden(),
      Field<&T::ExtValue2>(u"ExtValue2").Hidden(),
      Field<&T::ExtValue3>(u"ExtValue3").Hidden(),
      Field<&T::ExtValue4>(u"ExtValue4").Hidden(),
      Field<&T::ExtMode4>(u"ExtMode4").Since(102).Hidden(),
      Field<&T::ExtVector3>(u"ExtVector3").Hidden(),
      Field<&T::ExtVector4>(u"ExtVector4").Hidden(),
      Field<&T::ExtVector5>(u"ExtVector5").Hidden(),
      Field<&T::ExtVector6>(u"ExtVector6").Hidden(),
      Field<&T::ExtValue5>(u"ExtValue5").Hidden(),
      Field<&T::ExtValue6>(u"ExtValue6").Hidden(),
      Field<&T::ExtVector7>(u"ExtVector7").Hidden(),
      Field<&T::ExtFlag>(u"ExtFlag").Hidden(),
      Field<&T::ExtValue7>(u"ExtValue7").Since(102).Hidden(),
      Field<&T::ExtValue8>(u"ExtValue8").Since(102).Hidden(),
      Field<&T::ExtValue9>(u"ExtValue9").Since(102).Hidden(),
      Field<&T::ExtFloat2>(u"ExtFloat2").Since(102).Hidden(),
      Field<&T::ExtFloat3>(u"ExtFloat3").Since(102).Hidden(),
      Field<&T::ExtAxisFlags>(u"ExtAxisFlags").Since(102).Hidden(),
      Field<&T::ExtAxisValues>(u"ExtAxisValues").Since(102).Hidden(),
      Field<&T::ExtVector8>(u"ExtVector8").Since(102).Hidden(),
      Field<&T::ExtVector9>(u"ExtVector9").Since(102).Hidden(),
      Field<&T::ExtVector10>(u"ExtVector10").Since(102).Hidden(),
      Field<&T::ExtVector11>(u"ExtVector11").Since(102).Hidden(),
      Field<&T::HeldObjects>(u"HeldObjects").Hidden(),
  });
  return table;
}

Result CPhysicsData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsData>(out); }

Result CPhysicsData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return Fields().Read(stream, &link, *this, std::numeric_limits<std::int32_t>::max());
}

Result CPhysicsData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  replaced.insert(replaced.end(), t->HeldObjects.begin(), t->HeldObjects.end());
  Fields().Copy(*this, *t);
  return QV_OK;
}

bool CPhysicsData::MarkByIdSet(const ObjectIdSet& ids) {
  const bool marked = TFieldRecord<CPhysicsData>::MarkByIdSet(ids);
  SetMarked(marked);
  return marked;
}

bool CPhysicsData::HasCustomData() const {
  return ConstraintTarget != nullptr ||
         std::any_of(HeldObjects.begin(), HeldObjects.end(), [](const CPointer<CBase>& p) { return p != nullptr; }) ||
         CCustomData::HasCustomData();
}

std::uint64_t CPhysicsData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 328 + 8 * HeldObjects.size();
}

}  // namespace QV
