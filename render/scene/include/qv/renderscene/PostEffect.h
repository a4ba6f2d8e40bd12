// A custom post-processing shader pass of a scene: whether it is on, its
// shader source (kept as stored), the values of its shader variables, the
// samplers and textures it binds and a few flags. A renderer outside the
// library compiles and runs it; the post-effect control animates the
// variables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Telra.h"

namespace QV {

class CPostEffect : public CTelra, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CPostEffect)

  enum ESupportedSystem : std::int32_t { SS_Auto = 0, SS_DX9 = 1, SS_DX10SS_DX11 = 2 };
  enum ETextureAddress : std::int32_t { TA_Clamp = 0, TA_Wrap = 1, TA_Mirror = 2, TA_Border = 3 };
  enum ETextureFilterType : std::int32_t { TFT_Point = 0, TFT_Linear = 1 };

  struct PostEffectVariable {
    std::int32_t Register = 0;
    std::array<float, 4> Data{0.0f, 0.0f, 0.0f, 0.0f};
  };
  struct CustomSampler {
    std::int32_t AddressU = TA_Clamp;
    std::int32_t AddressV = TA_Clamp;
    std::int32_t MinFilter = TFT_Point;
    std::int32_t MagFilter = TFT_Point;
    std::array<float, 4> BorderColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t SamplerSlot = 0;
  };
  struct CustomTexture {
    CPointer<CBase> Texture;  // counted
    std::uint32_t TextureSlot = 16;
  };

  CPostEffect() = default;
  // Every member, the samplers and the textures (their objects shared); the
  // render resource starts empty.
  CPostEffect(const CPostEffect& other);

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)

  bool Enable = true;
  bool HDR = false;
  bool LastEffect = false;
  std::int32_t SupportedSystem = SS_Auto;
  std::vector<char> Source;
  std::int32_t UncompressedSourceSize = 0;
  std::vector<PostEffectVariable> Variables;
  std::vector<CustomSampler> Samplers;
  std::vector<CustomTexture> Textures;
  std::int32_t ShaderCodeVersion = 0;

 private:
  // The texture objects in list order, nulls included.
  std::vector<CBase*> HeldTextures() const;
  Result ReadHead(CIoStream& stream);
  Result ReadSamplers(CIoStream& stream, CMemberLink& link, std::int32_t version);
};

// Describes each variable of a post effect for the user (a slider or a
// texture, the text shown for it, its numbers) and names the effect.
class CPostEffectData : public TFieldRecord<CPostEffectData> {
 public:
  QV_DECLARE_RTTI(rtti::CPostEffectData)
  enum EVariableType : std::int32_t { VT_Slider = 0, VT_Texture = 1 };

  struct PostEffectVariableInfo {
    static constexpr std::uint64_t kMinStoredBytes = 12;
    static const TFieldTable<PostEffectVariableInfo>& Fields();
    std::int32_t VariableType = VT_Slider;
    WString Display;
    std::vector<float> Params;
  };

  static const TFieldTable<CPostEffectData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);
  QV_PROTOCOL(Describe)

  std::vector<PostEffectVariableInfo> Variables;
  WString EffectName;
};

}  // namespace QV
