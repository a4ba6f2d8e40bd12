// What the attribute-family data controls write into the objects of other
// subsystems. Each owner class (camera, light, material, scene, Substance,
// soft body, image-based lighting) implements the interface of its family;
// a family control finds it on its controlled object by dynamic cast, so
// that the control library does not depend on the owners' libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"

namespace QV {

class CBase;

enum EDofEffect : std::int32_t { DOF_None = 0, DOF_Gauss = 1, DOF_CoC = 2, DOF_Hybrid = 3 };

class ICameraAttributes {
 public:
  virtual ~ICameraAttributes() = default;
  virtual void SetWorldEyeUp(const CVector3<float>& v) = 0;
  virtual void SetFocalDistance(float v) = 0;
  virtual void SetFocalRange(float v) = 0;
  virtual void SetBlurness(float v) = 0;
  virtual void SetDofNearTransitionRegion(float v) = 0;
  virtual void SetDofFarTransitionRegion(float v) = 0;
  virtual void SetDofNearBlurScale(float v) = 0;
  virtual void SetDofFarBlurScale(float v) = 0;
  virtual void SetDofMinBlendDistance(float v) = 0;
  virtual void SetDofEffect(std::int32_t v) = 0;
  virtual void SetFrustumFov(float v) = 0;
};

class ILightAttributes {
 public:
  virtual ~ILightAttributes() = default;
  virtual void SetRgb(const CVector3<float>& rgb) = 0;
  virtual void SetMultiplier(float v) = 0;
  virtual void SetDarkenShadowStrength(float v) = 0;
  virtual void SetShadowRgb(const CVector3<float>& rgb) = 0;
};

inline constexpr std::uint32_t kMaterialChannelCount = 13;

// Channel setters answer 0x80000004 for a channel above 12.
class IMaterialAttributes {
 public:
  virtual ~IMaterialAttributes() = default;
  virtual void SetAmbient(const CVector3<float>& rgb) = 0;
  virtual void SetDiffuse(const CVector3<float>& rgb) = 0;
  virtual void SetSpecular(const CVector3<float>& rgb) = 0;
  virtual void SetShininess(float v) = 0;
  virtual void SetShineStrength(float v) = 0;
  virtual void SetSelfIllum(float v) = 0;
  virtual void SetOpacity(float v) = 0;
  virtual Result SetTextureWeight(std::uint32_t channel, float weight) = 0;
  virtual Result SetTexUvRotate(std::uint32_t channel, float angle) = 0;
  virtual Result SetTexUvTranslate(std::uint32_t channel, float u, float v) = 0;
  virtual Result SetTexUvScale(std::uint32_t channel, float u, float v) = 0;
  // Drops what was derived from the values (called once after writing).
  virtual void Invalidate() = 0;
};

class ISceneAttributes {
 public:
  virtual ~ISceneAttributes() = default;
  virtual void SetAmbientColor(const CVector3<float>& rgb) = 0;
};

// A Substance input's uid to its value (up to four floats), in uid order.
using SubstanceValue = std::array<float, 4>;
using SubstanceValueMap = std::map<std::uint32_t, SubstanceValue>;

// The type of an input descriptor whose values the layers of a Substance
// layer control add up (the inputs of other types take the first layer's).
inline constexpr std::int32_t kSubstanceAddedInputType = 1;

class ISubstanceTarget {
 public:
  virtual ~ISubstanceTarget() = default;
  // Stores the values that changed.
  virtual Result ApplySubstanceValues(const SubstanceValueMap& values) = 0;
  // The current value of every input, in uid order; none by default.
  virtual SubstanceValueMap GetSubstanceValues() const { return {}; }
  // The value of one input as a new key takes it (an image input reads 0);
  // by default its current value, 0 for a uid the object does not have.
  virtual SubstanceValue GetSubstanceInputValue(std::uint32_t uid) {
    const SubstanceValueMap all = GetSubstanceValues();
    const auto it = all.find(uid);
    return it != all.end() ? it->second : SubstanceValue{};
  }
  // The type of the input's descriptor (see kSubstanceAddedInputType); 0
  // by default.
  virtual std::int32_t GetSubstanceInputType(std::uint32_t /*uid*/) { return 0; }
};

class ISoftBodyRealtime {
 public:
  virtual ~ISoftBodyRealtime() = default;
  virtual bool IsRealtimePrepared() const = 0;
  virtual Result PrepareRealtime() = 0;
  virtual std::size_t GetRealtimePositionCount() const = 0;
  virtual const CVector3<float>* GetRealtimePositions() const = 0;
  virtual Result AssignRealtimePositions(std::size_t count, const CVector3<float>* positions) = 0;
  virtual void ClearRealtimePositions() = 0;
  // Sets both realtime flags.
  virtual void SetRealtimeFlags() = 0;
};

class IImageLightAttributes {
 public:
  virtual ~IImageLightAttributes() = default;
  virtual void SetFirstImage(CBase* image) = 0;
  virtual void SetSecondImage(CBase* image) = 0;
  virtual void SetBlendWeight(float weight) = 0;
};

}  // namespace QV
