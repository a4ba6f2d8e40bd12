// The voxel global-illumination settings of a scene: whether it is on, how
// the scene is voxelized, how diffuse and specular light is traced through
// the voxels, the voxel ambient occlusion and two display switches. A
// renderer outside the library reads them; the GI controls animate the two
// irradiance scales of the tracing passes.
#pragma once

#include <cstdint>

#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CVxgiObject : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CVxgiObject)

  enum EVxgiDebugMode : std::int32_t {
    DISABLED = 0,
    ALLOCATION_MAP = 1,
    OPACITY_TEXTURE = 2,
    EMITTANCE_TEXTURE = 3,
    INDIRECT_IRRADIANCE_TEXTURE = 4,
  };
  enum EVxgiEmittanceFormat : std::int32_t { EF_NONE = 0, EF_PERFORMANCE = 1, EF_QUALITY = 2, EF_UNORM8 = 3,
                                             EF_FLOAT16 = 4, EF_FLOAT32 = 5 };
  enum EVxgiSpecularFilter : std::int32_t { FILTER_NONE = 0, FILTER_TEMPORAL = 1, FILTER_SIMPLE = 2 };

  CVxgiObject() = default;
  CVxgiObject(const CVxgiObject& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CVxgiObject>& Fields();

  Result UpdateWorldBound() override { return QV_OK; }
  QV_PROTOCOL(CopyClone, CopyTo, Load, Save, Describe, Memory)
  // Older streams are read by Load.
  Result LoadLegacy(CIoStream&, CMemberLink&, CProgress*) override { return QV_OK; }

  bool Enable = false;
  std::int32_t Debug = DISABLED;
  // voxelization
  std::uint32_t MapSize = 64;
  std::int32_t OpacityDirectionCount = 6;
  std::int32_t EmittanceFormat = EF_QUALITY;
  bool UseHighQualityEmittanceDownsampling = false;
  bool EnableMultiBounce = true;
  float GiRange = 120.0f;
  float VoxelIrradianceScale = 1.2f;
  // diffuse tracing
  std::uint32_t NumCones = 8;
  float DiffuseIrradianceScale = 1.0f;
  float DiffuseOpacityCorrectionFactor = 1.0f;
  float DiffuseInitialOffsetBias = 2.0f;
  float AmbientRange = 316.22f;
  float AmbientScale = 1.0f;
  float AmbientBias = 0.0f;
  float AmbientPower = 1.0f;
  float AmbientDistanceDarkening = 1.0f;
  // specular tracing
  bool EnableSpecularTracing = true;
  float SpecularIrradianceScale = 1.0f;
  float SpecularOpacityCorrectionFactor = 1.0f;
  float SpecularInitialOffsetBias = 2.0f;
  std::int32_t SpecularFilter = FILTER_SIMPLE;
  float TangentJitterScale = 0.0f;
  // ambient occlusion and display
  bool ComputeVxao = false;
  bool EnableAoAmplify = false;
  float VxaoIntensity = 1.0f;
  float VxaoContrast = 0.0f;
  float VxaoBrightness = 0.0f;
  bool EnableExtraShadowMap = true;
  bool ReplaceAmbientLight = true;
  bool DisplayRange = false;
  bool DisplayAnchor = false;

 private:
  Result LoadVersion104(CIoStream& stream);
};

}  // namespace QV
