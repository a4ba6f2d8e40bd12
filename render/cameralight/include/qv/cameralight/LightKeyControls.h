// The keyed controls of a light's own values: its colour and multiplier
// (CLightControl), a spot light's cone (CSpotLightControl), a point
// light's range (CPointLightControl) and an image light's activity and
// strength (CImageLightControl). Each reads every older layout of its
// record; older records that kept their keys as parallel arrays must hold
// one entry of each array per key, else they are refused.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CLightControl : public CLightDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CLightControl)

  class CColorKey : public TKeyRecord<CColorKey, CTransitionKey, rtti::CLightControlCColorKey> {
   public:
    static const TFieldTable<CColorKey>& Fields();
    Rgb Color = Rgb(1, 1, 1);
  };
  class CMultiplierKey : public TKeyRecord<CMultiplierKey, CTransitionKey, rtti::CLightControlCMultiplierKey> {
   public:
    static const TFieldTable<CMultiplierKey>& Fields();
    float Multiplier = 1.0f;
  };
  // The keys of class version 2.3 records, colour and multiplier together;
  // split into the two lists on load and never kept.
  class CColorKey_V23 : public TKeyRecord<CColorKey_V23, CTransitionKey, rtti::CLightControlCColorKey_V23> {
   public:
    static const TFieldTable<CColorKey_V23>& Fields();
    Rgb Color = Rgb(1, 1, 1);
    float Multiplier = 1.0f;
  };

  CLightControl() = default;
  CLightControl(const CLightControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CColorKey> ColorKeys;
  std::vector<CMultiplierKey> MultiplierKeys;
  std::uint32_t ColorLastIndex = 0;
  std::uint32_t MultiplierLastIndex = 0;
};

// The cone of a spot light. Key times are not scaled by the frequency.
class CSpotLightControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CSpotLightControl)

  class CSpotLightKey : public TKeyRecord<CSpotLightKey, CTransitionKey, rtti::CSpotLightControlCSpotLightKey> {
   public:
    static const TFieldTable<CSpotLightKey>& Fields();
    CVector3<float> FalloffPhiTheta = CVector3<float>(0, 0, 0);
    float Range = 0.0f;
    float Start = 0.0f;  // from key version 1.1
  };

  CSpotLightControl() = default;
  // The data-control part and the keys; the values and the hint start again.
  CSpotLightControl(const CSpotLightControl& other) : CDataControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CSpotLightKey> Keys;
  std::uint32_t LastIndex = 0;  // the search hint, not stored
  float Range = 0.0f;
  float Start = 0.0f;
  CVector3<float> FalloffPhiTheta = CVector3<float>(0, 0, 0);
};

// The range of a point light. Key times are not scaled by the frequency.
class CPointLightControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CPointLightControl)

  class CRangeKey : public TKeyRecord<CRangeKey, CTransitionKey, rtti::CPointLightControlCRangeKey> {
   public:
    static const TFieldTable<CRangeKey>& Fields();
    float Range = 0.0f;
  };

  CPointLightControl() = default;
  CPointLightControl(const CPointLightControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CRangeKey> Keys;
  std::uint32_t LastIndex = 0;
  float Range = 0.0f;
};

// Switches an image-based light on and off and animates its strength; its
// evaluation writes straight into the light (nothing is left to apply).
// Key times are not scaled by the frequency.
class CImageLightControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CImageLightControl)

  class CIblKey : public TKeyRecord<CIblKey, CTransitionKey, rtti::CImageLightControlCIblKey> {
   public:
    static const TFieldTable<CIblKey>& Fields();
    bool Active = false;
    float Strength = 0.0f;
  };

  CImageLightControl() = default;
  CImageLightControl(const CImageLightControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override { return QV_NOTHING; }
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CIblKey> Keys;
  std::uint32_t LastIndex = 0;
};

}  // namespace QV
