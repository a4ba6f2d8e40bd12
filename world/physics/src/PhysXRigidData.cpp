/*
 * Holds the settings of a rigid body and its one held object, the shape. A static field table
 * covers the plain values, while the shape is marked as not copied and is handled by hand: cloning
 * gives the clone its own through the clone map, and CopyTo shares the source's. The further
 * settings have two stored layouts, separate fields from class version 102 on and a fixed 40-byte
 * block before that, and both fill the same members.
 */
#include "qv/physics/PhysXRigidData.h"

#include <cstring>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/physics/PhysicsFields.h"

namespace QV {

PhysicsNames ForceTypeNames() {
  // Static, so the returned pointer stays valid after the call. The count beside it has to match
  // the number of names.
  static const WString names[] = {u"FT_FORCE", u"FT_IMPULSE", u"FT_VELOCITY_CHANGE", u"FT_ACCELERATION"};
  return {names, 4};
}

namespace {

// A 64-bit word stored as its low 32 bits, widened without sign on load.
struct TLowWordCodec : TFieldCodec<std::uint64_t> {
  static Result Read(CIoStream& s, std::uint64_t& v) {
    std::uint32_t low = 0;
    QV_TRY(ReadU32(s, low));
    v = low;
    return QV_OK;
  }
  static Result Write(CIoStream& s, const std::uint64_t& v) {
    // The upper half is not stored: 0x100000005 is written as 5 and comes back as 5.
    return WriteValue(s, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  }
};

// Records before class 1.2 end in a 40-byte block holding the further
// settings: the first flag, seven unused bytes, the word, the four values,
// the two last flags and six unused bytes.
Result ReadOlderExtraSettings(CIoStream& stream, CPhysXRigidData& data, std::int32_t) {
  std::uint8_t block[40] = {};
  // A failed read returns before the settings are touched.
  QV_TRY(stream.Read(block, sizeof block, sizeof block));
  SPhysXExtraSettings& x = data.ExtraSettings;
  x.Flag0 = block[0] != 0;
  // All 8 bytes of the word are taken here, unlike in TLowWordCodec. The word fills bytes 8 to 15
  // and the four values 16 to 31, so the last flags sit at 32 and 33. The copies go through memcpy
  // because the raw bytes may not be read as other types directly.
  std::memcpy(&x.Word0, block + 8, 8);
  std::memcpy(&x.Value0, block + 16, 4);
  std::memcpy(&x.Value1, block + 20, 4);
  std::memcpy(&x.Value2, block + 24, 4);
  std::memcpy(&x.Value3, block + 28, 4);
  x.Flag1 = block[32] != 0;
  x.Flag2 = block[33] != 0;
  return QV_OK;
}

}  // namespace

const TFieldTable<CPhysXRigidData>& CPhysXRigidData::Fields() {
  using T = CPhysXRigidData;
  using X = SPhysXExtraSettings;
  const PhysicsNames rigid = RigidTypeNames();
  const PhysicsNames force = ForceTypeNames();
  // The older block and the separate extra fields exclude each other in the current form: a
  // version 101 record takes the block, a 102 record the eight fields. Moving one limit without
  // the other would read the settings twice or not at all. The older block is listed last because
  // it ends the record.
  static const TFieldTable<T> table(
      u"CPhysXRigidData Member",
      {
          Field<&T::MotionType>(u"State Type").Enum(rigid.Names, rigid.Count),
          Field<&T::Mass>(u"Mass"),
          Field<&T::LinearDamping>(u"Linear Damping"),
          Field<&T::AngularDamping>(u"Angular Damping"),
          Field<&T::EnableWorldForceCoordinate>(u"Enable World Force Coordinate").CurrentSince(103),
          Field<&T::LinearVelocity>(u"Linear Velocity"),
          Field<&T::AngularVelocity>(u"Angular Velocity"),
          Field<&T::MaxAngularVelocity>(u"Max Angular Velocity"),
          Field<&T::ExternalForceType>(u"External Force Type").Enum(force.Names, force.Count),
          Field<&T::ExternalForce>(u"External Force"),
          Field<&T::ExternalTorqueType>(u"External Torque Type").Enum(force.Names, force.Count),
          Field<&T::ExternalTorque>(u"External Torque"),
          Field<&T::EnableKinematicTargetForQuery>(u"Enable Kinematic Target For Query"),
          Field<&T::EnableGravity>(u"Enable Gravity"),
          Field<&T::CenterOfMass, TTransformCodec>(u"Center of Mass"),
          Field<&T::EnableCCD>(u"Enable CCD"),
          Field<&T::EnableCCDFriction>(u"Enable CCD Friction"),
          Field<&T::MinCCDAdvanceCoefficient>(u"Min CCD Advance Coefficient"),
          Field<&T::SleepThreshold>(u"Sleep Threshold"),
          Field<&T::EnableSendSleepEvent>(u"Enable Send Sleep Event"),
          Field<&T::WakeCounterValue>(u"Wake Counter Value"),
          Field<&T::MinPositionIterations>(u"Min Position Iterations"),
          Field<&T::MinVelocityIterations>(u"Min Velocity Iterations"),
          Field<&T::Shape, THeldCodec>(u"Shape").Hidden().NotCopied(),
          Field<Nested<&T::ExtraSettings, &X::Flag0>>(u"Flag0").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Word0>, TLowWordCodec>(u"Word0").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Value0>>(u"Value0").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Value1>>(u"Value1").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Value2>>(u"Value2").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Value3>>(u"Value3").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Flag1>>(u"Flag1").Hidden().CurrentSince(102),
          Field<Nested<&T::ExtraSettings, &X::Flag2>>(u"Flag2").Hidden().CurrentSince(102),
          OlderBlock<&ReadOlderExtraSettings>().Until(101).OnlyIn(EStreamForm::Current),
      });
  return table;
}

Result CPhysXRigidData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXRigidData>(out); }

CPhysXRigidData::CPhysXRigidData(const CPhysXRigidData& other) : CPhysXRigidDataBase(other) {
  // The table leaves the shape out, so the new object gets its shape later, in CloneWithMap.
  Fields().Copy(other, *this, kCopyByClone);
}

std::vector<CBase*> CPhysXRigidData::Holdings() const {
  // The pointer is borrowed, and without a shape the list is empty.
  if (Shape) return {Shape.Get()};
  return {};
}

Result CPhysXRigidData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CPhysicsBaseRigidData::CloneWithMap(out, map, context);
  // Checked before the output is used, since neither a failure nor QV_NOTHING promises a clone.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CPhysXRigidData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  return CloneHeld(Shape, clone->Shape, map, context);
}

Result CPhysXRigidData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CPhysicsBaseRigidData::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysXRigidData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  Fields().Copy(*this, *t);
  // The old shape is put in the caller's list before it is overwritten, so it stays alive until
  // the caller drops that list. Afterwards source and target refer to the same shape.
  if (t->Shape) replaced.emplace_back(t->Shape.Get());
  t->Shape = Shape;
  return QV_OK;
}

// The shape's own size is not included.
std::uint64_t CPhysXRigidData::GetMemorySize() const { return CPhysicsBaseRigidData::GetMemorySize() + 232; }

// A held shape is enough; the base is asked only without one.
bool CPhysXRigidData::HasCustomData() const { return Shape != nullptr || CPhysicsBaseRigidData::HasCustomData(); }

}  // namespace QV
