// The keyed control of a lens flare's global look: its scale, brightness,
// centre position and colour, interpolated between time-sorted keys (the
// time is not scaled by the frequency) and written into the flare. Without
// keys it takes the flare's own values, so that applying writes them back.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CLensFlareControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CLensFlareControl)

  class CLensFlareKey : public TKeyRecord<CLensFlareKey, CTransitionKey, rtti::CLensFlareControlCLensFlareKey> {
   public:
    static const TFieldTable<CLensFlareKey>& Fields();
    float Scale = 1.0f;
    float Brightness = 1.0f;
    float CenterPositionX = 0.0f;
    float CenterPositionY = 0.0f;
    CVector3<float> Color = CVector3<float>(1, 1, 1);  // from key version 1.1
  };

  CLensFlareControl() = default;
  // The data-control part and the keys; the values and the hint start again.
  CLensFlareControl(const CLensFlareControl& other) : CDataControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // 0x80000003 without keys and without a lens flare to read.
  Result EvaluateData(QVTime time) override;
  // 0x80000003 unless the controlled object is a lens flare.
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, LegacyAsLoad, Save, Describe, Memory)

  std::vector<CLensFlareKey> Keys;
  std::uint32_t LastIndex = 0;  // the search hint, not stored
  float Scale = 0.0f;
  float Brightness = 0.0f;  // shown as "Brightness(Control)"
  float CenterPositionX = 0.0f;
  float CenterPositionY = 0.0f;
  CVector3<float> Color = CVector3<float>(0, 0, 0);
};

}  // namespace QV
