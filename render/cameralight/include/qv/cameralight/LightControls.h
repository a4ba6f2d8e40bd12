// The controls that animate lighting values: the scene's ambient colour
// (key control and clip control), a light's shadow darkening and shadow
// colour (key controls), and a light's volumetric-scattering settings.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/FamilyClipControl.h"
#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/control/AttributeFamilyControls.h"

namespace QV {

namespace light_values {

class CAmbientLightKey : public TElementKey<CAmbientLightKey, rtti::CAmbientLightControlCAmbientLightKey> {
 public:
  static const TFieldTable<CAmbientLightKey>& Fields();
  Rgb Color = Rgb(1, 1, 1);
};

class CLightShadowDarkenKey
    : public TElementKey<CLightShadowDarkenKey, rtti::CLightShadowDarkenControlCLightShadowDarkenKey> {
 public:
  static const TFieldTable<CLightShadowDarkenKey>& Fields();
  float Strength = 0.0f;
};

class CLightShadowColorKey
    : public TElementKey<CLightShadowColorKey, rtti::CLightShadowColorControlCLightShadowColorKey> {
 public:
  static const TFieldTable<CLightShadowColorKey>& Fields();
  Rgb Color = Rgb(0, 0, 0);
};

// The ambient and darken controls start with the control-base evaluation
// (an inactive control answers 1); the colour control tests its own
// activity only. All need a controlled object; without keys the value
// stays.
struct AmbientFamily {
  using Base = CAmbientLightBaseControl;
  using Key = CAmbientLightKey;
  using Value = Rgb;
  static constexpr const CRtti& Record = rtti::CAmbientLightControl;
  static constexpr const char16_t* kTitle = u"CAmbientLightControl Light";
  static constexpr const char16_t* kHintName = u"LastIndex";
  static constexpr bool kDescribeBase = false;
  static constexpr bool kLastKeyFromZero = false;
  static Result Start(Base& control, QVTime time);
  static Result WithoutKeys(Base&) { return QV_OK; }
  static Value& Of(Base& control) { return control.AmbientColor; }
  static const Value& Of(const Key& key) { return key.Color; }
};

struct DarkenFamily {
  using Base = CLightShadowDarkenBaseControl;
  using Key = CLightShadowDarkenKey;
  using Value = float;
  static constexpr const CRtti& Record = rtti::CLightShadowDarkenControl;
  static constexpr const char16_t* kTitle = u"CLightShadowDarkenControl Light";
  static constexpr const char16_t* kHintName = nullptr;
  static constexpr bool kDescribeBase = false;
  static constexpr bool kLastKeyFromZero = false;
  static Result Start(Base& control, QVTime time);
  static Result WithoutKeys(Base&) { return QV_OK; }
  static Value& Of(Base& control) { return control.DarkenStrength; }
  static const Value& Of(const Key& key) { return key.Strength; }
};

struct ShadowColorFamily {
  using Base = CLightShadowColorBaseControl;
  using Key = CLightShadowColorKey;
  using Value = Rgb;
  static constexpr const CRtti& Record = rtti::CLightShadowColorControl;
  static constexpr const char16_t* kTitle = u"CLightShadowColorControl Light";
  static constexpr const char16_t* kHintName = nullptr;
  static constexpr bool kDescribeBase = false;
  static constexpr bool kLastKeyFromZero = false;
  static Result Start(Base& control, QVTime time);
  static Result WithoutKeys(Base&) { return QV_OK; }
  static Value& Of(Base& control) { return control.ShadowColor; }
  static const Value& Of(const Key& key) { return key.Color; }
};

// Without clip keys the ambient clip answers 1 and its value stays.
struct AmbientClipFamily {
  using Base = CAmbientLightBaseControl;
  using Value = Rgb;
  static Value Get(const Base& control) { return control.AmbientColor; }
  static void Set(Base& control, const Value& v) { control.AmbientColor = v; }
  static Result WithoutKeys(Base&) { return QV_NOTHING; }
};

}  // namespace light_values

class CAmbientLightControl : public TFamilyKeyControl<CAmbientLightControl, light_values::AmbientFamily> {
 public:
  using CAmbientLightKey = light_values::CAmbientLightKey;
};

class CLightShadowDarkenControl
    : public TFamilyKeyControl<CLightShadowDarkenControl, light_values::DarkenFamily> {
 public:
  using CLightShadowDarkenKey = light_values::CLightShadowDarkenKey;
};

class CLightShadowColorControl
    : public TFamilyKeyControl<CLightShadowColorControl, light_values::ShadowColorFamily> {
 public:
  using CLightShadowColorKey = light_values::CLightShadowColorKey;
};

class CAmbientLightClipControl
    : public TValueFamilyClipControl<CAmbientLightClipControl, light_values::AmbientClipFamily,
                                     rtti::CAmbientLightClipControl> {};

// Animates a light's volumetric-scattering settings by keys; its own
// ApplyData writes them into the light.
class CVolumetricLightControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CVolumetricLightControl)

  class CVolumetricLightKey : public CTransitionKey {
   public:
    const CRtti& GetRtti() const override { return rtti::CVolumetricLightControlCVolumetricLightKey; }
    std::int32_t GetClassVersion() const override { return rtti::CVolumetricLightControlCVolumetricLightKey.Version(); }
    // Older key versions hold fewer values and some that are dropped.
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 28 + 56; }

    Rgb ScatterColor = Rgb(1, 1, 1);
    float Intensity = 2.0f;
    float MediumDensity = 10.0f;
    float Eccentricity = 0.85f;
    float FogTransmittance = 0.5f;
    float Attenuation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float FalloffPower = 1.0f;
  };
  // Sets every value of r to a + (b - a) * w.
  using Interpolator = Result (*)(const CVolumetricLightKey& a, const CVolumetricLightKey& b, CVolumetricLightKey& r,
                                  float w);
  static Result BlendVolumetricLightKeys(const CVolumetricLightKey& a, const CVolumetricLightKey& b,
                                         CVolumetricLightKey& r, float w);

  CVolumetricLightControl() = default;
  // The data-control part, the keys and the interpolator; the values and
  // the search hint start again.
  CVolumetricLightControl(const CVolumetricLightControl& other)
      : CDataControl(other), Keys(other.Keys), Interpolate(other.Interpolate) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory)

  std::vector<CVolumetricLightKey> Keys;
  Interpolator Interpolate = &BlendVolumetricLightKeys;
  std::uint32_t LastIndex = 0;
  // The current values.
  Rgb ScatterColor = Rgb(0, 0, 0);
  float Intensity = 0.0f;
  float MediumDensity = 0.0f;
  float Eccentricity = 0.0f;
  float FogTransmittance = 0.0f;
  float Attenuation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float FalloffPower = 0.0f;
};

}  // namespace QV
