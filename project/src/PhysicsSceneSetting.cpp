/*
 * Stores, loads and reports physics scene settings: a base block common to both engines, followed
 * by a block for Bullet or PhysX. One field table per block drives reading, writing and reporting,
 * so a change to a table changes all three. Each block opens with its own version head, which lets
 * base and engine blocks change independently. Saving writes the newest version; the entries for
 * older forms serve only to load earlier blocks.
 */
#include "qv/project/PhysicsSceneSetting.h"

#include "BlockVersion.h"
#include "qv/object/Fields.h"
#include "qv/object/MemberVisitor.h"

namespace QV {
namespace {

using S = CPhysicsSceneSetting;
using B = CBulletSceneSetting;
using X = CPhysXSceneSetting;

// Each constant is both the version a save writes and the newest one a load accepts. The base
// block's 102 is stored as 1 and 2; a head of 1 and 3 reads as 103 and is refused as too new. A
// field added to a table needs a raised constant and a matching Since.
constexpr std::int32_t kSceneVersion = 102;
constexpr std::int32_t kBulletVersion = 101;
constexpr std::int32_t kPhysXVersion = 103;

// The array is static so that the pointer stays valid after the return. Its length is passed
// separately in the PhysX table, 2 here and 4 for the next two, and must change along with the
// names.
const WString* BroadPhaseTypeNames() {
  static const WString names[] = {u"BPT_SWEEP_AND_PRUNE", u"BPT_MULTI_BOX_PRUNING"};
  return names;
}
const WString* FrictionTypeNames() {
  static const WString names[] = {u"FT_PATCH", u"FT_ONE_DIRECTIONAL", u"FT_TWO_DIRECTIONAL", u"FT_LEGACY_PATCH"};
  return names;
}
const WString* SubStepStrategyNames() {
  static const WString names[] = {u"SSS_SINGLE_STEP", u"SSS_FIXED_STEP", u"SSS_VARIABLE_STEP", u"SSS_FULL_STEP"};
  return names;
}

// A derived block: the base block, then the class's own.
template <class T>
Result LoadOverBase(T& setting, CIoStream& stream, std::int32_t newest, const TFieldTable<T>& own) {
  // The qualified name is needed: a plain Load would pick the engine class's own, which calls this
  // function again without end. If the base block fails, the engine block is not attempted; if the
  // engine block fails, the base fields have already been replaced.
  QV_TRY(setting.CPhysicsSceneSetting::Load(stream));
  return ReadVersionedBlock(stream, newest, own, setting);
}
template <class T>
Result SaveOverBase(const T& setting, CIoStream& stream, std::int32_t version, const TFieldTable<T>& own) {
  // Must keep the order of LoadOverBase, because nothing in the stream marks which block comes
  // first.
  QV_TRY(setting.CPhysicsSceneSetting::Save(stream));
  return WriteVersionedBlock(stream, version, own, setting);
}

// T comes from the table and Setting from the object, so one function serves both engines.
template <class T, class Setting>
void DescribeGroup(Setting& setting, IMemberVisitor& visitor, const WString& title, const TFieldTable<T>& own) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  // Base and engine fields appear in one group, although they are separate blocks in the stream.
  S::SceneFields().DescribeFields(visitor, setting);
  own.DescribeFields(visitor, setting);
  visitor.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- base block

const TFieldTable<S>& S::SceneFields() {
  // Update Rate and Max Sub Step Counts have two entries each: 8 bytes wide up to 1.0, the
  // member's own type from 1.1. The limits meet without overlap, so one entry of a pair applies to
  // a given version: 100 takes the older form, 102 the newer. A block of 1.1 lacks the two
  // switches, which then keep the values the object had before loading.
  static const TFieldTable<S> table(nullptr, {
      Field<&S::Gravity>(u"Gravity"),
      OlderForm<&S::UpdateRate, std::uint64_t>().Until(100),
      Field<&S::UpdateRate>(u"Update Rate").Since(101),
      OlderForm<&S::MaxSubStepCounts, std::uint64_t>().Until(100),
      Field<&S::MaxSubStepCounts>(u"Max Sub Step Counts").Since(101),
      Field<&S::EngineSwitchA>(u"").Since(102).Hidden(),
      Field<&S::EngineSwitchB>(u"").Since(102).Hidden(),
  });
  return table;
}

// The defaults live only in the class and its constructor, so a new default needs no change here.
void S::Reset() { *this = CPhysicsSceneSetting(); }

Result S::Load(CIoStream& stream) { return ReadVersionedBlock(stream, kSceneVersion, SceneFields(), *this); }

Result S::Save(CIoStream& stream) const { return WriteVersionedBlock(stream, kSceneVersion, SceneFields(), *this); }

std::uint32_t S::GetDiskSize() const { return DiskSizeOf(*this); }

// ---------------------------------------------------------------- Bullet

B::CBulletSceneSetting() { MaxSubStepCounts = 1; }

const TFieldTable<B>& B::BulletFields() {
  // This block's version is counted apart from the base block's: a saved Bullet setting has a base
  // head of 1 and 2, then a Bullet head of 1 and 1.
  static const TFieldTable<B> table(nullptr, {
      Field<&B::WorldScale>(u"World Scale"),
      OlderForm<&B::ConstraintIteration, std::uint64_t>().Until(100),
      Field<&B::ConstraintIteration>(u"Constraint Iteration").Since(101),
  });
  return table;
}

// Assigning a fresh object also resets the base members and runs this class's constructor, so
// MaxSubStepCounts returns to 1. The base Reset alone would miss that.
void B::Reset() { *this = CBulletSceneSetting(); }

Result B::Load(CIoStream& stream) { return LoadOverBase(*this, stream, kBulletVersion, BulletFields()); }

Result B::Save(CIoStream& stream) const { return SaveOverBase(*this, stream, kBulletVersion, BulletFields()); }

// ---------------------------------------------------------------- PhysX

X::CPhysXSceneSetting() { Gravity = CVector3<float>(0.0f, 0.0f, -980.0f); }

// Blocks above 1.1 are wide: their counts take 4 bytes, older ones 8. A
// block of 1.0 ends after CPU Thread Counts; the extra switch came in 1.3.
const TFieldTable<X>& X::PhysXFields() {
  // The counts change width at 102 here, not at 101 as in the other two tables. ExtraCount did not
  // exist in 1.0, so its older form covers 101 alone: version 100 skips it, 101 reads 8 bytes, 102
  // and above read the member's type. ExtraSwitch is newer than the entries after it but stands
  // before them, so its place in the list must not be moved to the end.
  static const TFieldTable<X> table(nullptr, {
      Field<&X::ToleranceLength>(u"Tolerance Length"),
      Field<&X::ToleranceMass>(u"Tolerance Mass"),
      Field<&X::ToleranceSpeed>(u"Tolerance Speed"),
      Field<&X::BroadPhaseType>(u"Broad Phase Type").Enum(BroadPhaseTypeNames(), 2),
      OlderForm<&X::MaxActors, std::uint64_t>().Until(101),
      Field<&X::MaxActors>(u"Max Actors").Since(102),
      OlderForm<&X::MaxDynamicRigidBodies, std::uint64_t>().Until(101),
      Field<&X::MaxDynamicRigidBodies>(u"Max Dynamic Rigid Bodies").Since(102),
      OlderForm<&X::MaxStaticShapes, std::uint64_t>().Until(101),
      Field<&X::MaxStaticShapes>(u"Max Static Shapes").Since(102),
      OlderForm<&X::MaxDynamicShapes, std::uint64_t>().Until(101),
      Field<&X::MaxDynamicShapes>(u"Max Dynamic Shapes").Since(102),
      OlderForm<&X::MaxConstraints, std::uint64_t>().Until(101),
      Field<&X::MaxConstraints>(u"Max Constraints").Since(102),
      OlderForm<&X::MaxBroadPhaseRegions, std::uint64_t>().Until(101),
      Field<&X::MaxBroadPhaseRegions>(u"Max Broad Phase Regions").Since(102),
      Field<&X::FrictionType>(u"Friction Type").Enum(FrictionTypeNames(), 4),
      Field<&X::BounceThresholdVelocity>(u"Bounce Threshold Velocity"),
      Field<&X::FrictionOffsetThreshold>(u"Friction Offset Threshold"),
      Field<&X::ActiveTransforms>(u"ENABLE Active Transforms"),
      Field<&X::CCD>(u"ENABLE CCD"),
      Field<&X::SimplifiedCCD>(u"ENABLE Simplified CCD"),
      OlderForm<&X::MaxCCDPasses, std::uint64_t>().Until(101),
      Field<&X::MaxCCDPasses>(u"Max CCD Passes").Since(102),
      Field<&X::AdaptiveForce>(u"Enable Adaptive Force"),
      Field<&X::KinematicStaticPairs>(u"Enable Kinematic-Static Pairs"),
      Field<&X::KinematicPairs>(u"Enable Kinematic Pairs"),
      Field<&X::PCM>(u"Enable PCM"),
      Field<&X::WakeCounterResetValue>(u"Wake Counter Reset Value"),
      Field<&X::UseGPU>(u"Use GPU"),
      Field<&X::SubStepStrategy>(u"Sub Step Strategy").Enum(SubStepStrategyNames(), 4),
      Field<&X::UseMultiThread>(u"Use Multi-Thread"),
      OlderForm<&X::CPUThreadCounts, std::uint64_t>().Until(101),
      Field<&X::CPUThreadCounts>(u"CPU Thread Counts").Since(102),
      Field<&X::ExtraSwitch>(u"").Since(103).Hidden(),
      OlderForm<&X::ExtraCount, std::uint64_t>().Since(101).Until(101),
      Field<&X::ExtraCount>(u"").Since(102).Hidden(),
      Field<&X::ExtraFactorA>(u"").Since(101).Hidden(),
      Field<&X::ExtraFactorB>(u"").Since(101).Hidden(),
  });
  return table;
}

// The fresh object brings back this engine's gravity of -980 along the third axis together with
// the base defaults.
void X::Reset() { *this = CPhysXSceneSetting(); }

Result X::Load(CIoStream& stream) { return LoadOverBase(*this, stream, kPhysXVersion, PhysXFields()); }

Result X::Save(CIoStream& stream) const { return SaveOverBase(*this, stream, kPhysXVersion, PhysXFields()); }

// Gives code outside this source a way to the group report, whose template and table choice stay
// in here.
void DescribeBulletSetting(CBulletSceneSetting& setting, IMemberVisitor& visitor, const WString& title) {
  DescribeGroup(setting, visitor, title, B::BulletFields());
}

void DescribePhysXSetting(CPhysXSceneSetting& setting, IMemberVisitor& visitor, const WString& title) {
  DescribeGroup(setting, visitor, title, X::PhysXFields());
}

}  // namespace QV
