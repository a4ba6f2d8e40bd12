// The scene-wide parameters of the two physics engines a project can use:
// gravity, stepping, tolerances, limits and solver switches. The library
// carries them for the host (creates, resets, copies, describes and stores
// them); nothing here configures an engine.
//
// Each class stores a block of its own that starts with its version (major,
// minor); the derived blocks follow the base block. Older blocks kept some
// counts in 8 bytes, of which the low 32 bits are the value.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CIoStream;
class IMemberVisitor;
template <class T>
class TFieldTable;

class CPhysicsSceneSetting {
 public:
  CPhysicsSceneSetting() = default;
  CPhysicsSceneSetting(const CPhysicsSceneSetting&) = default;
  CPhysicsSceneSetting& operator=(const CPhysicsSceneSetting&) = default;
  virtual ~CPhysicsSceneSetting() = default;

  // Restores the defaults of the object's own class.
  virtual void Reset();
  virtual Result Load(CIoStream& stream);
  virtual Result Save(CIoStream& stream) const;
  // The bytes Save writes (counted): 30 here, 46 for Bullet, 128 for
  // PhysX.
  virtual std::uint32_t GetDiskSize() const;

  // The base block's members, in stored order.
  static const TFieldTable<CPhysicsSceneSetting>& SceneFields();

  CVector3<float> Gravity{0.0f, 0.0f, -9.8f};
  std::uint32_t UpdateRate = 60;
  std::uint32_t MaxSubStepCounts = 2;
  // Stored and copied, never shown nor read.
  bool EngineSwitchA = true;
  bool EngineSwitchB = true;
};

class CBulletSceneSetting : public CPhysicsSceneSetting {
 public:
  CBulletSceneSetting();

  void Reset() override;
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;

  static const TFieldTable<CBulletSceneSetting>& BulletFields();

  float WorldScale = 0.01f;
  std::uint32_t ConstraintIteration = 200;
};

class CPhysXSceneSetting : public CPhysicsSceneSetting {
 public:
  enum EBroadPhaseType : std::int32_t { BPT_SWEEP_AND_PRUNE = 0, BPT_MULTI_BOX_PRUNING = 1 };
  enum EFrictionType : std::int32_t { FT_PATCH = 0, FT_ONE_DIRECTIONAL, FT_TWO_DIRECTIONAL, FT_LEGACY_PATCH };
  enum ESubStepStrategy : std::int32_t { SSS_SINGLE_STEP = 0, SSS_FIXED_STEP, SSS_VARIABLE_STEP, SSS_FULL_STEP };

  CPhysXSceneSetting();

  void Reset() override;
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;

  static const TFieldTable<CPhysXSceneSetting>& PhysXFields();

  float ToleranceLength = 100.0f;
  float ToleranceMass = 1000.0f;
  float ToleranceSpeed = 980.0f;
  std::int32_t BroadPhaseType = BPT_SWEEP_AND_PRUNE;
  std::uint32_t MaxActors = 65536;
  std::uint32_t MaxDynamicRigidBodies = 65536;
  std::uint32_t MaxStaticShapes = 65536;
  std::uint32_t MaxDynamicShapes = 65536;
  std::uint32_t MaxConstraints = 65536;
  std::uint32_t MaxBroadPhaseRegions = 256;
  std::int32_t FrictionType = FT_PATCH;
  float BounceThresholdVelocity = 0.15f;
  float FrictionOffsetThreshold = 0.04f;
  bool ActiveTransforms = false;
  bool CCD = true;
  bool SimplifiedCCD = false;
  std::uint32_t MaxCCDPasses = 1;
  bool AdaptiveForce = true;
  bool KinematicStaticPairs = false;
  bool KinematicPairs = false;
  bool PCM = false;
  float WakeCounterResetValue = 4.0f;
  bool UseGPU = false;
  std::int32_t SubStepStrategy = SSS_SINGLE_STEP;
  bool UseMultiThread = true;
  std::uint32_t CPUThreadCounts = 2;
  // Stored and copied, never shown nor read.
  bool ExtraSwitch = false;
  std::uint32_t ExtraCount = 8;
  float ExtraFactorA = 2.0f;
  float ExtraFactorB = 0.9f;
};

// The member descriptions: a group titled `title` ("Bullet", "PhysX") with
// the named members in stored order.
void DescribeBulletSetting(CBulletSceneSetting& setting, IMemberVisitor& visitor, const WString& title);
void DescribePhysXSetting(CPhysXSceneSetting& setting, IMemberVisitor& visitor, const WString& title);

}  // namespace QV
