// The data controls of a particle system (CParticles):
// - the emit control switches emission on and off with step keys;
// - the particle control keeps a full set of emission settings with its own
//   on/off keys; it is carried by content but does not evaluate;
// - the atom control runs the particles: it emits into free slots while the
//   system emits, then moves, ages, sizes and colours every live particle.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Keys.h"
#include "qv/effects/ClassicRandom.h"
#include "qv/foundation/Color.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CParticles;

// The emission settings that the particle and atom controls share, in
// member order (their stored order differs: see the sources).
struct SParticleEmission {
  float Gravity = 0.0f;
  CVector3<float> GravityDir{0.0f, 0.0f, -1.0f};
  float Wind = 0.0f;
  CVector3<float> WindDir{0.0f, 0.0f, 0.0f};
  float EmitRate = 1.0f;  // particles per millisecond
  CVector3<float> EmitterPos{0.0f, 0.0f, 0.0f};
  CVector3<float> EmitterSize{0.0f, 0.0f, 0.0f};
  CVector3<float> MaxSpeed{2.0f, 10.0f, 2.0f};
  CVector3<float> MinSpeed{-2.0f, 0.0f, -2.0f};
  float DirRandomness = 0.0f;
  float MaxLife = 0.0f;
  float MinLife = 0.0f;
  float MaxAngle = 0.0f;
  float MinAngle = 0.0f;
  float StartAngle = 0.0f;
};

class CParticleEmitControl : public CParticleDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CParticleEmitControl)

  class CEmitKey : public CTimeKey {
   public:
    CEmitKey() = default;
    CEmitKey(QVTime time, bool emit) : CTimeKey(time), Emit(emit) {}
    const CRtti& GetRtti() const override { return rtti::CParticleEmitControlCEmitKey; }
    std::int32_t GetClassVersion() const override { return rtti::CParticleEmitControlCEmitKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return CTimeKey::GetDiskSize() + 9; }

    bool Emit = false;
  };

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts in time order; a key at an existing time is replaced.
  Result SetKey(const CEmitKey& key) { return SetSortedKey(Keys, key); }

  // Writes "Is Emitting" of the particle system from the key in force; 1
  // (after clearing the particles and the flag) before the first key or
  // without keys.
  Result EvaluateData(QVTime time) override;
  bool IsDefinedAt(QVTime time) const override;
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CEmitKey> Keys;
  std::uint32_t LastIndex = 0;  // search cache, not stored
  QVTime LastCtrlTime = 0;      // not stored

 private:
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);
};

class CParticleControl : public CParticleDataControl, public SParticleEmission {
 public:
  QV_DECLARE_RTTI(rtti::CParticleControl)

  CParticleControl() {
    MaxLife = 900.0f;
    MinLife = 180.0f;
  }

  static Result CreateInstance(CPointer<CBase>& out);

  // Divides every key time by the frequency (rounded), then sets the
  // frequency to 1.
  virtual void ApplyFrequencyToKeys();

  // This form does not evaluate: 0x8000000B, nothing changes.
  Result EvaluateData(QVTime) override { return QV_E_UNSUPPORTED_EVAL; }
  QVTime GetLastKeyTime() const override { return KeyTimes.empty() ? 0 : KeyTimes.back(); }

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Memory)

  CVector3<float> Size0{1.0f, 1.0f, 0.0f};
  CVector3<float> Size1{1.0f, 1.0f, 0.0f};
  CColor Color0{1.0f, 1.0f, 1.0f, 1.0f};
  CColor Color1{0.0f, 0.0f, 0.0f, 1.0f};
  // On/off keys: entry i switches emission to KeyEmit[i] at KeyTimes[i].
  std::vector<QVTime> KeyTimes;
  std::vector<bool> KeyEmit;

 private:
  Result ReadSettings(CIoStream& stream);
  Result ReadKeys(CIoStream& stream, std::int32_t version);
  void ConvertOlderTimes();
};

class CParticleAtomControl : public CParticleDataControl, public SParticleEmission {
 public:
  QV_DECLARE_RTTI(rtti::CParticleAtomControl)

  CParticleAtomControl() {
    MaxLife = 15.0f;
    MinLife = 3.0f;
  }

  static Result CreateInstance(CPointer<CBase>& out);

  // The simulation step at global time t (see the source).
  Result EvaluateData(QVTime time) override;
  // Emits up to `count` particles into the free slots of the system.
  Result EmitParticles(std::int32_t count, CClassicRandom& random);
  // The keyed size or colour at a life fraction.
  template <class V>
  V KeyValue(const std::vector<V>& keys, float fraction) const;

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  // Parallel keys over a particle's life: (SizeKey[i], ColorKey[i]) at the
  // life fraction PosRateKey[i].
  std::vector<CVector3<float>> SizeKey = std::vector<CVector3<float>>(4, CVector3<float>(0.0f, 0.0f, 0.0f));
  std::vector<CColor> ColorKey = std::vector<CColor>(4, CColor(0.0f, 0.0f, 0.0f, 0.0f));
  std::vector<float> PosRateKey = std::vector<float>(4, 0.0f);
  float AccQuantity = 0.0f;     // carried particle fraction, not stored
  std::int32_t LastIndex = 0;   // not stored
  QVTime LastCtrlTime = 0;      // not stored
  std::int32_t RandomSeed = 1;
  bool UseRandomSeed = false;
  float SizeMultiplier = 1.0f;

 private:
  CParticles* System() const;
};

}  // namespace QV
