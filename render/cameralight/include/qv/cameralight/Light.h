// The lights: the abstract light base with what every light kind shares
// (colour and multiplier, shadow settings, photometric data, area and tube
// shapes, the global-illumination flag and the volumetric-light settings),
// and the point, directional and spot lights with their geometric terms and
// the world-space copies of their vectors. Nothing here shades: the values
// are kept, animated by the light controls, saved and described.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeTargets.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CLight : public CSpatial, public CRenderResHolder, public ILightAttributes {
 public:
  QV_DECLARE_RTTI(rtti::CLight)

  // 1 directional, 2 point, 3 spot.
  virtual std::int32_t GetLightType() const = 0;

  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  // Only the kinds clone.
  Result Clone(CPointer<CBase>&) const override { return QV_E_INVALID_ARG; }
  bool NeedsRtsUpdate(QVTime) const override { return true; }
  bool NeedsDataUpdate(QVTime) const override { return true; }
  Result UpdateWorldBound() override;

  // ---- ILightAttributes
  void SetRgb(const CVector3<float>& rgb) override { Rgb = rgb; }
  void SetMultiplier(float v) override { Multiplier = v; }
  void SetDarkenShadowStrength(float v) override { DarkenShadowStrength = v; }
  void SetShadowRgb(const CVector3<float>& rgb) override { ShadowRgb = rgb; }

  // The stored runs of the record; exposed for the kinds' copies.
  static const TFieldTable<CLight>& HeadFields();
  static const TFieldTable<CLight>& ShadowFields();
  static const TFieldTable<CLight>& VolumeFields();
  static const TFieldTable<CLight>& TailFields();

  CVector3<float> Rgb{0, 0, 0};
  CVector3<float> ShadowRgb{0, 0, 0};
  float Multiplier = 1.0f;
  bool CastShadow = true;
  bool Illuminate = true;
  bool GiActive = true;
  bool Transmission = false;
  bool InverseSquare = true;
  bool IsArea = false;
  bool IsTube = false;
  bool ExtraShadowSetting = true;
  float Area[2] = {8.0f, 8.0f};
  CVector3<float> TubeLengthRadius{2.0f, 2.0f, 2.0f};
  float DarkenShadowStrength = 0.0f;
  float ShadowBias = -0.0001f;
  std::uint32_t ShadowMapResolution = 1024;
  std::uint32_t ShadowBlurScale = 3;
  bool ShadowBlurEnable = true;
  bool UseIndividualShadowSetting = false;
  std::int32_t ShadowType = 0;
  float SizeUv = 0.02f;
  float SourceAngle = 0.01f;
  std::vector<std::uint8_t> IesData;
  WString IesFileName;
  CPointer<CBase> AttachedObject;
  bool EnableNvvl = false;
  CVector3<float> NvvlScatterColor{1, 1, 1};
  float NvvlIntensity = 2.0f;
  float NvvlMediumDensity = 10.0f;
  float NvvlEccentricity = 0.85f;
  std::int32_t NvvlSpare = 0;
  float NvvlFogTransmittance = 0.5f;
  std::uint32_t NvvlTessellationLevel = 64;
  float NvvlAttenuation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  float NvvlFalloffPower = 1.0f;
  bool NvvlIntensitySyncLight = true;

 protected:
  CLight() = default;
  // Copies every member, the photometric bytes into a buffer of its own,
  // and shares the attached object; the render resource stays empty.
  CLight(const CLight& other) = default;

  // The world directions of the kinds: v by the transposed inverse of the
  // world matrix's 3x3 block (zero when it is singular), normalised.
  CVector3<float> ToWorldDirection(const CVector3<float>& v) const;

 private:
  Result ReadRecord(CIoStream& stream, CMemberLink& link, std::int32_t version);
  Result ReadLegacyRecord(CIoStream& stream, CMemberLink& link);
};

// What the point and spot lights share: their vectors and terms, and the
// evaluation of the world vectors.
class CLocalLight : public CLight {
 public:
  Result EvaluateData(QVTime time) override;

  CVector3<float> Location{0, 0, 0};
  CVector3<float> WorldLocation{0, 0, 0};
  CVector3<float> Direction{-0.0f, -0.0f, -1.0f};
  CVector3<float> WorldDirection{-0.0f, -0.0f, -1.0f};
  CVector3<float> Tangent{1, 0, 0};
  CVector3<float> WorldTangent{1, 0, 0};
  float Range = 1.6402824e17f;
  float Attenuation0 = 1.0f;
  float Attenuation1 = 0.0f;
  float Attenuation2 = 0.0f;

 protected:
  CLocalLight() = default;
  CLocalLight(const CLocalLight& other) = default;
  void CopyLocalTerms(CLocalLight& to) const;
  // The six vectors, shown read-only.
  void DescribeVectors(IMemberVisitor& visitor);
};

class CPointLight : public CLocalLight {
 public:
  QV_DECLARE_RTTI(rtti::CPointLight)
  // A point light takes no part in global illumination.
  CPointLight() { GiActive = false; }
  CPointLight(const CPointLight& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  std::int32_t GetLightType() const override { return 2; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

 private:
  Result ReadTerms(CIoStream& stream, bool legacy);
};

class CDirectionalLight : public CLight {
 public:
  QV_DECLARE_RTTI(rtti::CDirectionalLight)
  CDirectionalLight() = default;
  CDirectionalLight(const CDirectionalLight& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  std::int32_t GetLightType() const override { return 1; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;

  CVector3<float> Direction{-0.0f, -0.0f, -1.0f};
  bool ToonShading = false;
  CVector3<float> WorldDirection{-0.0f, -0.0f, -1.0f};

 private:
  Result ReadTerms(CIoStream& stream, bool legacy);
};

class CSpotLight : public CLocalLight {
 public:
  QV_DECLARE_RTTI(rtti::CSpotLight)
  // A spot light's volume is tessellated once.
  CSpotLight() { NvvlTessellationLevel = 1; }
  CSpotLight(const CSpotLight& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  std::int32_t GetLightType() const override { return 3; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  float Start = 1.0f;
  float Falloff = 0.0f;
  float Theta = 0.0f;
  float Phi = 1.5707964f;
  bool ToonShading = false;

 private:
  Result ReadTerms(CIoStream& stream, bool legacy);
};

}  // namespace QV
