// The particle system object: a geometry whose vertices are particle
// slots. It stores the settings of the system (slot count, blend and facing
// modes, softness, global-illumination settings, an active flag) and the
// run-time state of every particle, which the particle controls fill and
// which is never saved.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Color.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"

namespace QV {

class CParticles : public CGeometry {
 public:
  QV_DECLARE_RTTI(rtti::CParticles)

  enum EBlendMode : std::int32_t { EAlphaBlend = 0, EAdditive = 1, ESubtractive = 2 };
  enum EFaceToMode : std::int32_t { EFaceCam = 0, EVertical = 1, EHorizontal = 2 };

  // More slots than this are refused as an allocation that cannot be made.
  static constexpr std::uint32_t kMaxSlots = 1u << 24;

  CParticles() = default;
  // The settings only: no slots, no runtime data.
  CParticles(const CParticles& other);
  ~CParticles() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sizes the vertex positions, the world positions and every per-particle
  // list to n slots and clears the particles. The count is kept only when
  // every list could be sized (else it falls back to 0).
  Result SetMaxQuantity(std::uint32_t n);
  // Lifetimes, timers, speeds and gravity of every slot back to zero.
  void ResetRuntimeData();
  // Slots every per-particle list holds.
  std::size_t SlotCount() const;

  // ---- object protocol
  QV_PROTOCOL(Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  bool NeedsRtsUpdate(QVTime) const override { return true; }
  bool NeedsDataUpdate(QVTime) const override { return true; }
  Result UpdateWorldBound() override;

  // Saved settings.
  std::uint32_t MaxQuantity = 0;
  std::int32_t BlendMode = EAlphaBlend;
  std::int32_t FaceToMode = EFaceCam;
  std::uint32_t Softness = 0;
  float GIStrength = 1.0f;
  bool GISuperSampling = false;
  bool GiIllumination = false;
  bool ParticleActive = true;
  // Run-time state, written by the particle controls.
  std::uint32_t LiveQuantity = 0;
  std::vector<CVector3<float>> Size;
  std::vector<float> TotalLife;  // milliseconds
  std::vector<float> LeftLife;   // milliseconds
  std::vector<float> Angle;
  CBuffer<CColor> RGBAColor;
  std::vector<CVector3<float>> PointLinearSpeed;
  std::vector<CVector3<float>> UpdatePointLinearSpeed;
  std::vector<float> PointAngleChange;
  std::vector<float> RandomnessUpdateTime;
  std::vector<float> AccGravity;
  CVector3<float> EmitterWorldPos;
  bool IsEmitting = false;

 private:
  static const TFieldTable<CParticles>& SettingFields();
};

}  // namespace QV
