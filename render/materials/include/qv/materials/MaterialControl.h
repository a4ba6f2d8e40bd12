// The material control of older content: key lists of the light and
// opacity attributes, the texture weights and the UV placement of six
// texture channels, kept as parallel arrays. It is loaded, saved, copied
// and described without loss but computes nothing: its data evaluation is
// not supported. Current content uses the attribute and UV controls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMaterialControl : public CMaterialDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialControl)

  using Color = std::array<float, 3>;
  using WeightRecord = std::array<float, kMaterialChannelCount>;
  // Offset u, offset v, tiling u, tiling v.
  using UvRecord = std::array<float, 4>;

  struct LightData {
    std::vector<float> Time;
    std::vector<Color> Ambient, Diffuse, Specular;
    std::vector<float> Shininess, ShineStrength, SelfIllum;
  };
  struct SelfData {
    std::vector<float> Time, Opacity, Opfall, SoftThresh;
  };
  struct TextureData {
    std::vector<float> Time;
    std::vector<WeightRecord> Weights;
  };
  struct UvData {
    std::vector<float> Time;
    std::vector<UvRecord> Uv;
  };

  // The UV lists in stored order.
  enum EUvList : std::size_t { UV_DIFFUSE, UV_SPECULAR, UV_OPACITY, UV_BUMP, UV_GLOW, UV_REFLECT, UV_LIST_COUNT };
  // The search positions in shown order: light, self, texture, then the
  // UV lists.
  static constexpr std::size_t kLastIndexCount = 3 + UV_LIST_COUNT;

  CMaterialControl() = default;
  CMaterialControl(const CMaterialControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Not supported: the older control computes no values.
  Result EvaluateData(QVTime) override { return QV_E_UNSUPPORTED_EVAL; }
  QVTime GetLastKeyTime() const override { return 0; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  LightData Light;
  SelfData Self;
  TextureData Texture;
  std::array<UvData, UV_LIST_COUNT> UvLists;
  std::array<std::uint32_t, kLastIndexCount> LastIndex{};  // not stored

 private:
  Result ReadAttributeArrays(CIoStream& stream);
  // Every time array, converted from milliseconds to ticks.
  void TimesToTicks();
};

}  // namespace QV
