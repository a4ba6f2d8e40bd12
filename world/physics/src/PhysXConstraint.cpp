/*
 * Describes the joints between two objects: a base with the links, poses and breaking thresholds,
 * and six kinds that add their own limits and drives. Each class and value struct has one static
 * field table, and the base joint's load, save, copy, remap and member view all go through its
 * table. Streams exist in a legacy and a current form, and the table entries state which form or
 * version holds a field. Small structs for springs, bounces and angles have untitled tables that
 * the kinds and the two local codecs reuse.
 */
#include "qv/physics/PhysXConstraint.h"

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

using JoinedCodec = TWatchedLinkCodec<CBase, rtti::CBase>;

template <auto Member>
auto LimitTypeField(const char16_t* name) {
  // Gives the hinge's single limit type and the six of the generic joint the same list of names,
  // so they cannot drift apart.
  const PhysicsNames names = ConstraintLimitTypeNames();
  return Field<Member>(name).Enum(names.Names, names.Count);
}

// The six drives: their spring pairs, then their force limits, then their
// acceleration switches. Shown as a group of six groups, one per drive,
// each with its spring, force limit and switch.
struct TDrivesCodec {
  using Drives = std::array<SPhysXDrive, 6>;
  static Result Read(CIoStream& s, Drives& v) {
    // Three separate loops are needed because the stream groups values by sort, not by drive. With
    // 8 bytes per spring and 4 per force limit, the limits begin at byte 48 and the switches at
    // byte 72, so the third drive's limit sits at 56. A merged loop would take the first force
    // limit from the second drive's spring.
    for (SPhysXDrive& d : v) QV_TRY(SPhysXSpringPair::Fields().Read(s, d.Spring));
    for (SPhysXDrive& d : v) QV_TRY(ReadValue(s, d.ForceLimit));
    for (SPhysXDrive& d : v) QV_TRY(ReadBool8(s, d.AccelerationMode));
    return QV_OK;
  }
  static Result Write(CIoStream& s, const Drives& v) {
    // Has to keep the same three passes as Read.
    for (const SPhysXDrive& d : v) QV_TRY(SPhysXSpringPair::Fields().Write(s, d.Spring));
    for (const SPhysXDrive& d : v) QV_TRY(WriteValue(s, d.ForceLimit));
    for (const SPhysXDrive& d : v) QV_TRY(WriteBool8(s, d.AccelerationMode));
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, Drives* v, bool ro) {
    m.BeginGroup(n);
    m.EnterGroup();
    for (SPhysXDrive& d : *v) {
      // The inner groups reuse the outer name, so the drives are told apart by their position in
      // the list.
      m.BeginGroup(n);
      m.EnterGroup();
      // The read-only flag is passed down to all three parts of a drive.
      TFieldCodec<SPhysXSpringPair>::Describe(m, u"Spring", &d.Spring, ro);
      m.MemberFloat(u"Force Limit", &d.ForceLimit, ro);
      m.MemberBool(u"Is Acceleration Mode", &d.AccelerationMode, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
  // Per drive 8 bytes of spring, 4 of force limit and 1 of switch give 13, so six drives count as
  // 78.
  static std::uint64_t Memory(const Drives&) { return 6 * 13; }
};

// The shared limit values, stored as their fields and shown among the
// kind's own members, without a group of their own.
struct TJointLimitCodec {
  static Result Read(CIoStream& s, SPhysXJointLimit& v) { return SPhysXJointLimit::Fields().Read(s, v); }
  static Result Write(CIoStream& s, const SPhysXJointLimit& v) { return SPhysXJointLimit::Fields().Write(s, v); }
  static void Describe(IMemberVisitor& m, const WString&, SPhysXJointLimit* v, bool) {
    // DescribeFields is used because the values join the members of the kind around them. The
    // field's own name and the read-only flag are therefore dropped, and the label "Limit" given
    // in the kinds' tables is not shown.
    SPhysXJointLimit::Fields().DescribeFields(m, *v);
  }
  // Five values of 4 bytes each.
  static std::uint64_t Memory(const SPhysXJointLimit&) { return 20; }
};

}  // namespace

// ---------------------------------------------------------------- base joint

const TFieldTable<CPhysXBaseConstraint>& CPhysXBaseConstraint::Fields() {
  using T = CPhysXBaseConstraint;
  // Fetched on each call, but used only on the first, when the static table is built.
  const PhysicsNames types = RigidConstraintTypeNames();
  static const TFieldTable<T> table(
      u"Base Constraint Member",
      {
          Field<&T::ConstraintMajor, JoinedCodec>(u"Constraint Major"),
          Field<&T::ConstraintMinor, JoinedCodec>(u"Constraint Minor"),
          Field<&T::LocalPoseMajor, TMatrix4Codec>(u"Local Pose Major"),
          Field<&T::LocalPoseMinor, TMatrix4Codec>(u"Local Pose Minor"),
          Field<&T::ConstraintType>(u"Constraint Type").Enum(types.Names, types.Count),
          Field<&T::ConstraintBreakable>(u"Constraint Breakable").CurrentSince(101),
          Field<&T::BreakingLinearThreshold>(u"Breaking Linear Threshold"),
          Field<&T::BreakingAngularThreshold>(u"Breaking Angular Threshold"),
          Field<&T::ProjectionLinearTolerance>(u"Projection Linear Tolerance"),
          Field<&T::ProjectionAngularTolerance>(u"Projection Angular Tolerance"),
          Field<&T::CollisionEnabled>(u"Collision Enabled"),
          Field<&T::DriveLimitsAreForces>(u"Drive Limits Are Forces"),
      });
  return table;
}

Result CPhysXBaseConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXBaseConstraint>(out); }

Result CPhysXBaseConstraint::RemapReferences(const CloneMap& map) {
  // The base goes first, and its failure returns before the joined links are changed.
  QV_TRY(CSpatial::RemapReferences(map));
  return Fields().Remap(*this, map);
}

// The joined objects are found again among the nodes under the root.
Result CPhysXBaseConstraint::RelinkByName(CBase* root) {
  // A null root is refused before either link is touched.
  if (root == nullptr) return QV_E_INVALID_ARG;
  // The codec in the table accepts a CBase for these links, while the search by name asks for
  // CNode.
  RelinkWatched(ConstraintMajor, root, rtti::CNode);
  RelinkWatched(ConstraintMinor, root, rtti::CNode);
  return CSpatial::RelinkByName(root);
}

Result CPhysXBaseConstraint::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CSpatial::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysXBaseConstraint>(target);
  // A target of another class is reported after the base copy has run, and none of this class's
  // fields are written to it.
  if (t == nullptr) return QV_E_BAD_DATA;
  Fields().Copy(*this, *t);
  return QV_OK;
}

QV_LOAD_PARTS(CPhysXBaseConstraint, CSpatial)

Result CPhysXBaseConstraint::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // The legacy flag chooses the stream form, and with the version it decides which entries are
  // read. Fields marked for one form or for a later version are passed over in other streams.
  return Fields().Read(stream, &link, *this, v, legacy ? EStreamForm::Legacy : EStreamForm::Current);
}

Result CPhysXBaseConstraint::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base resolves its references first, because its part also comes first in the stream.
  // Changing the order would hand the joined links references that belong to the base.
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  // The class's own version is used here, not that of the stream. Both joined links carry no
  // version mark in the table, so they are reached either way.
  return Fields().Resolve(stream, link, *this, Rtti().Version());
}

// The joined objects belong to the scene: they are not collected here.
Result CPhysXBaseConstraint::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CSpatial::CollectForSave(stream, context);
  // Failures and QV_NOTHING go back unchanged; other successes become QV_OK.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CPhysXBaseConstraint::Save(CIoStream& stream, CProgress* progress) const {
  // The base part is written before the fields of this class.
  QV_TRY(CSpatial::Save(stream, progress));
  return Fields().Write(stream, *this);
}

void CPhysXBaseConstraint::DescribeMembers(IMemberVisitor& visitor) {
  // Own members are shown before those of the base, the reverse of the order used in Save.
  Fields().Describe(visitor, *this);
  CSpatial::DescribeMembers(visitor);
}

// A flat figure is enough, since the table holds no lists. The joined objects are not counted.
std::uint64_t CPhysXBaseConstraint::GetMemorySize() const { return CSpatial::GetMemorySize() + 176; }

bool CPhysXBaseConstraint::HasCustomData() const {
  // One set link is enough, and the base is asked only when both are null.
  return ConstraintMajor != nullptr || ConstraintMinor != nullptr || CSpatial::HasCustomData();
}

// ---------------------------------------------------------------- pairs

const TFieldTable<SPhysXSpringPair>& SPhysXSpringPair::Fields() {
  // Untitled, because the pair appears inside another object's members. The drives codec reads and
  // writes through this table directly, so a field added here also shifts the stored layout of the
  // six drives and outdates the 8 bytes per spring in that codec's Memory.
  static const TFieldTable<SPhysXSpringPair> table(nullptr, {
                                                                Field<&SPhysXSpringPair::Stiffness>(u"Stiffness"),
                                                                Field<&SPhysXSpringPair::Damping>(u"Damping"),
                                                            });
  return table;
}

const TFieldTable<SPhysXBouncePair>& SPhysXBouncePair::Fields() {
  // Used by the generic joint for its linear, X angle and cone bounce. The other kinds take their
  // restitution from the shared limit instead.
  static const TFieldTable<SPhysXBouncePair> table(
      nullptr, {
                   Field<&SPhysXBouncePair::Restitution>(u"Restitution"),
                   Field<&SPhysXBouncePair::BounceThreshold>(u"Bounce Threshold"),
               });
  return table;
}

const TFieldTable<SPhysXAnglePair>& SPhysXAnglePair::Fields() {
  static const TFieldTable<SPhysXAnglePair> table(nullptr, {
                                                               Field<&SPhysXAnglePair::Lower>(u"Lower"),
                                                               Field<&SPhysXAnglePair::Upper>(u"Upper"),
                                                           });
  return table;
}

const TFieldTable<SPhysXJointLimit>& SPhysXJointLimit::Fields() {
  using L = SPhysXJointLimit;
  // The labels repeat "Limit" because these values are shown without a group, next to the members
  // of the joint kind. A field added here changes the point, hinge and slide joints together, and
  // the size of 20 in TJointLimitCodec has to follow.
  static const TFieldTable<L> table(nullptr, {
                                                 Field<&L::Restitution>(u"Limit Restitution"),
                                                 Field<&L::BounceThreshold>(u"Limit BounceThreshold"),
                                                 Field<&L::ContactDistance>(u"Limit Contact Distance"),
                                                 Field<&L::Stiffness>(u"Limit Stiffness"),
                                                 Field<&L::Damping>(u"Limit Damping"),
                                             });
  return table;
}

// ---------------------------------------------------------------- kinds

Result CPhysXPointPointConstraint::CreateInstance(CPointer<CBase>& out) {
  // Each kind needs a creator of its own so that the object made has the right class.
  return CreateObjectOf<CPhysXPointPointConstraint>(out);
}
Result CPhysXHingeConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXHingeConstraint>(out); }
Result CPhysXSlideConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXSlideConstraint>(out); }
Result CPhysXGenericConstraint::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysXGenericConstraint>(out);
}
Result CPhysXDistanceConstraint::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysXDistanceConstraint>(out);
}
Result CPhysXFixedConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXFixedConstraint>(out); }

// The soft-limit switches (and the hinge's drive switch) are held by the
// current stream form only.
const TFieldTable<CPhysXPointPointConstraint>& CPhysXPointPointConstraint::Fields() {
  using C = CPhysXPointPointConstraint;
  static const TFieldTable<C> table(u"PointToPoint Constraint Member",
                                    {
                                        Field<&C::ConeLimitAngleY>(u"Cone Limit Angle Y"),
                                        Field<&C::ConeLimitAngleZ>(u"Cone Limit Angle Z"),
                                        Field<&C::Limit, TJointLimitCodec>(u"Limit"),
                                        Field<&C::IsSoftLimit>(u"Is Soft Limit").OnlyIn(EStreamForm::Current),
                                    });
  return table;
}

const TFieldTable<CPhysXHingeConstraint>& CPhysXHingeConstraint::Fields() {
  using C = CPhysXHingeConstraint;
  // The limit type carries a version mark here, unlike the six limit types of the generic joint.
  static const TFieldTable<C> table(u"Hinge Constraint Member",
                                    {
                                        LimitTypeField<&C::LimitType>(u"Limit Type").CurrentSince(101),
                                        Field<&C::LimitAngleLower>(u"Limit Angle Lower"),
                                        Field<&C::LimitAngleUpper>(u"Limit Angle Upper"),
                                        Field<&C::Limit, TJointLimitCodec>(u"Limit"),
                                        Field<&C::DriveVelocity>(u"Drive Velocity"),
                                        Field<&C::DriveForceLimit>(u"Drive Force Limit"),
                                        Field<&C::DriveGearRatio>(u"Drive Gear Ratio"),
                                        Field<&C::DriveFreeSpin>(u"Drive Free Spin"),
                                        Field<&C::IsSoftLimit>(u"Is Soft Limit").OnlyIn(EStreamForm::Current),
                                        Field<&C::IsDriveActive>(u"Is Drive Active").OnlyIn(EStreamForm::Current),
                                    });
  return table;
}

const TFieldTable<CPhysXSlideConstraint>& CPhysXSlideConstraint::Fields() {
  using C = CPhysXSlideConstraint;
  // Uses the same shared limit as the hinge, but with linear bounds and no limit type or drive.
  static const TFieldTable<C> table(u"Slide Constraint Member",
                                    {
                                        Field<&C::LimitLinearLower>(u"Limit Linear Lower"),
                                        Field<&C::LimitLinearUpper>(u"Limit Linear Upper"),
                                        Field<&C::Limit, TJointLimitCodec>(u"Limit"),
                                        Field<&C::IsSoftLimit>(u"Is Soft Limit").OnlyIn(EStreamForm::Current),
                                    });
  return table;
}

const TFieldTable<CPhysXGenericConstraint>& CPhysXGenericConstraint::Fields() {
  using C = CPhysXGenericConstraint;
  // Group and GroupEnd entries name no member; they only wrap the entries between them, and there
  // are three balanced pairs. Short labels such as "Position" and "Linear" make sense only inside
  // their group, so such entries should stay between their markers. The drives open their groups
  // inside their own codec and need no markers here.
  static const TFieldTable<C> table(
      u"Generic Constraint Member",
      {
          Group<C>(u"Limit Type"),
          LimitTypeField<&C::LimitTypeTX>(u"Limit Type TX"),
          LimitTypeField<&C::LimitTypeTY>(u"Limit Type TY"),
          LimitTypeField<&C::LimitTypeTZ>(u"Limit Type TZ"),
          LimitTypeField<&C::LimitTypeRX>(u"Limit Type RX"),
          LimitTypeField<&C::LimitTypeRY>(u"Limit Type RY"),
          LimitTypeField<&C::LimitTypeRZ>(u"Limit Type RZ"),
          GroupEnd<C>(),
          Field<&C::LimitLinearContactDistance>(u"Limit Linear Contact Distance"),
          Field<&C::LimitLinearRange>(u"Limit Linear Range XYZ"),
          Field<&C::LinearSpring>(u"Limit Linear Spring Pair XYZ"),
          Field<&C::LinearBounce>(u"Limit Linear Bounce Pair"),
          Field<&C::LimitAngleContactDistanceX>(u"Limit Angle Contact Distance X"),
          Field<&C::LimitAngleContactDistanceYZ>(u"Limit Angle Contact Distance Y and Z"),
          Field<&C::AngleLimitX>(u"Limit Angle Pair X"),
          Field<&C::ConeLimitAngleY>(u"Cone Limit Angle Y"),
          Field<&C::ConeLimitAngleZ>(u"Cone Limit Angle Z"),
          Field<&C::AngleSpringX>(u"Limit Angle Spring Pair X"),
          Field<&C::ConeSpring>(u"Cone Limit Angle Spring Y and Z"),
          Field<&C::AngleBounceX>(u"Limit Angle Bounce Pair X"),
          Field<&C::ConeBounce>(u"Limit Angle Bounce Pair Y and Z"),
          Group<C>(u"Drive Target Pose"),
          Field<&C::DriveTargetPosition>(u"Position"),
          Field<&C::DriveTargetRotation>(u"Rotation"),
          GroupEnd<C>(),
          Group<C>(u"Drive Target Goal Velocity"),
          Field<&C::DriveGoalLinearVelocity>(u"Linear"),
          Field<&C::DriveGoalAngularVelocity>(u"Angular"),
          GroupEnd<C>(),
          Field<&C::Drives, TDrivesCodec>(u"Drive Information"),
          Field<&C::IsSoftLimit>(u"Is Soft Limit").OnlyIn(EStreamForm::Current),
          Field<&C::IsDriveActive>(u"Is Drive Active").OnlyIn(EStreamForm::Current),
      });
  return table;
}

const TFieldTable<CPhysXDistanceConstraint>& CPhysXDistanceConstraint::Fields() {
  using C = CPhysXDistanceConstraint;
  // Stiffness and damping are fields of this class, not taken from the shared limit, so
  // restitution, bounce threshold and contact distance do not apply to this kind.
  static const TFieldTable<C> table(u"Distance Constraint Member",
                                    {
                                        Field<&C::LimitDistanceMin>(u"Limit Distance Min"),
                                        Field<&C::LimitDistanceMax>(u"Limit Distance Max"),
                                        Field<&C::ErrorTolerance>(u"Error Tolerance"),
                                        Field<&C::LimitStiffness>(u"Limit Stiffness"),
                                        Field<&C::LimitDamping>(u"Limit Damping"),
                                        Field<&C::IsSoftLimit>(u"Is Soft Limit").OnlyIn(EStreamForm::Current),
                                    });
  return table;
}

const TFieldTable<CPhysXFixedConstraint>& CPhysXFixedConstraint::Fields() {
  // This kind adds no fields; the empty table still supplies the title used below.
  static const TFieldTable<CPhysXFixedConstraint> table(u"Fixed Constraint Member", {});
  return table;
}

void CPhysXFixedConstraint::DescribeMembers(IMemberVisitor& visitor) {
  // The group is opened by hand from the table's title, and the base members follow. No EnterGroup
  // is called, so no LeaveGroup is due.
  visitor.BeginGroup(Fields().Title());
  CPhysXBaseConstraint::DescribeMembers(visitor);
}

}  // namespace QV
