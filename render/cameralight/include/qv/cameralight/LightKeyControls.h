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

}  // namespace QV
