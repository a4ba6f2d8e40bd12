/*
 * Describes seven kinds of constraint as tables of fields, each entry binding a member to its
 * title and, where needed, to value names, a codec or the record versions that hold it. A table is
 * built on the first call of its Fields method and the same static object is returned from then
 * on. The order of entries matters, because the older blocks stand at the place where an old
 * record holds their bytes. Small readers at the top handle those blocks, whose layout differs
 * from the present members.
 */
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsFields.h"

namespace QV {

namespace {

// The enumeration entries of the kinds, with their value names.
template <auto Member>
auto LimitField(const char16_t* name) {
  // The member is a template argument, so one helper serves the limit types of the point, hinge
  // and generic kinds and gives them the same list of value names.
  const PhysicsNames names = ConstraintLimitTypeNames();
  return Field<Member>(name).Enum(names.Names, names.Count);
}

// Older records of class 1.0 hold one limit type for every axis.
template <auto... Members>
struct TSingleLimitType {
  // One number is read and the fold expression assigns it to each member named in the template
  // arguments: with X, Y and Z listed, a stored 2 sets the three of them to 2. The members are
  // written only after the read, so a failed read leaves them as they were. The version argument
  // is part of the reader's signature and plays no role here.
  template <class T>
  static Result Read(CIoStream& stream, T& c, std::int32_t) {
    std::int32_t type = 0;
    QV_TRY(ReadI32(stream, type));
    ((c.*Members = type), ...);
    return QV_OK;
  }
};

// The line nodes: shown read-only as a point list, copied and counted,
// never stored.
struct TLineNodesCodec {
  using Points = std::vector<CVector3<float>>;
  static Result Read(CIoStream& s, Points& v) { return ReadCountedArray(s, v); }
  static Result Write(CIoStream& s, const Points& v) { return WriteCountedArray(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, Points* v, bool ro) { DescribePointList(m, n, *v, ro); }
  // A point counts as three floats of 4 bytes, so 100 points add 1200 bytes. The number of points
  // counts, not the capacity of the vector.
  static std::uint64_t Memory(const Points& v) { return 12 * v.size(); }
};

// Older records of the rope of class 1.0 hold the object's Active flag
// after the iterations.
Result ReadOlderActiveFlag(CIoStream& stream, CRopeConstraint& rope, std::int32_t) {
  // The flag goes through a setter instead of a member pointer, which is why an ordinary table
  // entry can't take it and a reader of its own is needed. It is read into a local first, so that
  // the rope keeps its state when the read fails.
  bool active = false;
  QV_TRY(ReadBool8(stream, active));
  rope.SetActive(active);
  return QV_OK;
}

}  // namespace

Result CPointPointConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPointPointConstraint>(out); }
Result CHingeConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CHingeConstraint>(out); }
Result CSlideConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSlideConstraint>(out); }
Result CGenericConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CGenericConstraint>(out); }
Result CConeTwistConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CConeTwistConstraint>(out); }
Result CSpringConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpringConstraint>(out); }
Result CRopeConstraint::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRopeConstraint>(out); }

// The limit types have two legacy layouts that meet without gap or overlap: a record of version
// 100 holds one 32-bit number, spread over the three axes, and one of version 101 holds three. If
// the two bounds were moved apart or made to overlap, the angle limits behind them would be read
// from the wrong bytes. OnlyIn keeps the single number out of the other stream form, where the
// three separate entries stand without a version condition of their own.
const TFieldTable<CPointPointConstraint>& CPointPointConstraint::Fields() {
  using C = CPointPointConstraint;
  static const TFieldTable<C> table(
      u"CPointPointConstraint Member",
      {
          OlderBlock<&TSingleLimitType<&C::LimitTypeX, &C::LimitTypeY, &C::LimitTypeZ>::Read<C>>()
              .Until(100)
              .OnlyIn(EStreamForm::Legacy),
          LimitField<&C::LimitTypeX>(u"Limit Type X").LegacySince(101),
          LimitField<&C::LimitTypeY>(u"Limit Type Y").LegacySince(101),
          LimitField<&C::LimitTypeZ>(u"Limit Type Z").LegacySince(101),
          Field<&C::LowerAngleLimit>(u"Lower Angle Limit"),
          Field<&C::UpperAngleLimit>(u"Upper Angle Limit"),
      });
  return table;
}

const TFieldTable<CHingeConstraint>& CHingeConstraint::Fields() {
  using C = CHingeConstraint;
  // The axis names are used only while the static table is being built; on later calls its
  // initializer no longer runs.
  const PhysicsNames axes = AxisTypeNames();
  static const TFieldTable<C> table(u"CHingeConstraint Member",
                                    {
                                        LimitField<&C::LimitType>(u"Limit Type"),
                                        Field<&C::LimitAxisType>(u"Limit Axis Type").Enum(axes.Names, axes.Count),
                                        Field<&C::LowerAngleLimit>(u"Lower Angle Limit"),
                                        Field<&C::UpperAngleLimit>(u"Upper Angle Limit"),
                                    });
  return table;
}

const TFieldTable<CSlideConstraint>& CSlideConstraint::Fields() {
  using C = CSlideConstraint;
  // Neither limit carries a version or form condition, so there is no older layout to keep in step
  // here.
  static const TFieldTable<C> table(u"CSlideConstraint Member", {
                                                                     Field<&C::LowerLimit>(u"Lower Limit"),
                                                                     Field<&C::UpperLimit>(u"Upper Limit"),
                                                                 });
  return table;
}

const TFieldTable<CGenericConstraint>& CGenericConstraint::Fields() {
  using C = CGenericConstraint;
  // The same split as for the point constraint, over six limit types: three for translation, then
  // three for rotation. A legacy record of version 100 with the single value 1 sets the six of
  // them to 1 and goes straight on to the linear limits, while version 101 holds six numbers at
  // that place. A new limit type would have to join both the older block's member list and the
  // separate entries, or old records would leave it at its former value.
  static const TFieldTable<C> table(
      u"CGenericConstraint Member",
      {
          OlderBlock<&TSingleLimitType<&C::LimitTypeTX, &C::LimitTypeTY, &C::LimitTypeTZ, &C::LimitTypeRX,
                                       &C::LimitTypeRY, &C::LimitTypeRZ>::Read<C>>()
              .Until(100)
              .OnlyIn(EStreamForm::Legacy),
          LimitField<&C::LimitTypeTX>(u"Limit Type TX").LegacySince(101),
          LimitField<&C::LimitTypeTY>(u"Limit Type TY").LegacySince(101),
          LimitField<&C::LimitTypeTZ>(u"Limit Type TZ").LegacySince(101),
          LimitField<&C::LimitTypeRX>(u"Limit Type RX").LegacySince(101),
          LimitField<&C::LimitTypeRY>(u"Limit Type RY").LegacySince(101),
          LimitField<&C::LimitTypeRZ>(u"Limit Type RZ").LegacySince(101),
          Field<&C::LowerLinearLimit>(u"Lower linear Limit"),
          Field<&C::UpperLinearLimit>(u"Upper linear Limit"),
          Field<&C::LowerAngleLimit>(u"Lower Angle Limit"),
          Field<&C::UpperAngleLimit>(u"Upper Angle Limit"),
      });
  return table;
}

const TFieldTable<CConeTwistConstraint>& CConeTwistConstraint::Fields() {
  using C = CConeTwistConstraint;
  // Three plain values without conditions; the entry order is that of the two cone radii and then
  // the twist.
  static const TFieldTable<C> table(u"CConeTwistConstraint Member", {
                                                                         Field<&C::ConeRadiusX>(u"Cone Radius X"),
                                                                         Field<&C::ConeRadiusY>(u"Cone Radius Y"),
                                                                         Field<&C::TwistAngle>(u"Twist Angle"),
                                                                     });
  return table;
}

const TFieldTable<CSpringConstraint>& CSpringConstraint::Fields() {
  using C = CSpringConstraint;
  // Six states come first, then six rest points in the same order: X, Y, Z, then the X, Y and Z
  // axes. The n-th state and the n-th rest point thus belong together, for instance the fourth of
  // each to the X axis. The linear and angle limits close the table. Two entries exchanged here
  // would also exchange their places in the record.
  static const TFieldTable<C> table(u"CSpringConstraint Member",
                                    {
                                        Field<&C::Stiffness>(u"Stiffness"),
                                        Field<&C::Damping>(u"Damping"),
                                        Field<&C::XState>(u"X  State"),
                                        Field<&C::YState>(u"Y  State"),
                                        Field<&C::ZState>(u"Z  State"),
                                        Field<&C::XAxisState>(u"X-Axis State"),
                                        Field<&C::YAxisState>(u"Y-Axis State"),
                                        Field<&C::ZAxisState>(u"Z-Axis State"),
                                        Field<&C::XRestPoint>(u"X Rest Point"),
                                        Field<&C::YRestPoint>(u"Y Rest Point"),
                                        Field<&C::ZRestPoint>(u"Z Rest Point"),
                                        Field<&C::XAxisRestPoint>(u"X-Axis Rest Point"),
                                        Field<&C::YAxisRestPoint>(u"Y-Axis Rest Point"),
                                        Field<&C::ZAxisRestPoint>(u"Z-Axis Rest Point"),
                                        Field<&C::LowerLinearLimit>(u"Lower linear Limit"),
                                        Field<&C::UpperLinearLimit>(u"Upper linear Limit"),
                                        Field<&C::LowerAngleLimit>(u"Lower Angle Limit"),
                                        Field<&C::UpperAngleLimit>(u"Upper Angle Limit"),
                                    });
  return table;
}

const TFieldTable<CRopeConstraint>& CRopeConstraint::Fields() {
  using C = CRopeConstraint;
  // The older block has to stay between the iterations and the collision flags: a legacy record of
  // version 100 holds one more flag there, and without this entry that flag would be taken for
  // RigidSoftCollision, with the rest shifted behind it. The line nodes are marked unstored and
  // read-only, so they appear in the description but take no place in the record, and their
  // position in the table has no effect on streams.
  static const TFieldTable<C> table(
      u"CRopeConstraint Member",
      {
          Field<&C::Segments>(u" Segment "),
          Field<&C::Mass>(u"Mass"),
          Field<&C::Color>(u"Color"),
          Field<&C::Stiffness>(u"Stiffness"),
          Field<&C::Damping>(u"Damping"),
          Field<&C::Iterations>(u" Iteration "),
          OlderBlock<&ReadOlderActiveFlag>().Until(100).OnlyIn(EStreamForm::Legacy),
          Field<&C::RigidSoftCollision>(u"RigidSoftCollision"),
          Field<&C::SoftSoftCollision>(u"SoftSoftCollision"),
          Field<&C::LineNodes, TLineNodesCodec>(u"Line Nodes").Unstored().ReadOnly(),
      });
  return table;
}

}  // namespace QV
