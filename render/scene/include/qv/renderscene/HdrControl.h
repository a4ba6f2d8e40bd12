// The HDR control: keys that each hold a full set of nine high-dynamic-range
// settings of a scene; evaluating it blends the two keys around the time
// and writes the result into the controlled scene.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/renderscene/GlareLibrary.h"
#include "qv/renderscene/SceneKeyControl.h"

namespace QV {

// The nine HDR settings of a scene that an HDR key holds.
struct SHdrSettings {
  bool HDREnable = false;
  float BrightThreshold = 0.0f;
  float BloomScale = 0.0f;
  bool ToneEnable = false;
  float GaussianScalar = 0.0f;
  float Exposure = 0.0f;
  float AdaptSpeed = 0.0f;
  std::int32_t GlareType = GT_Disable;
  float GlareScale = 0.0f;
};

// A time and the nine settings: the key of the HDR control.
class CHdrControlKey : public TKeyRecord<CHdrControlKey, CTransitionKey, rtti::CHDRControlCHdrKey> {
 public:
  static const TFieldTable<CHdrControlKey>& Fields();
  void DescribeMembers(IMemberVisitor& visitor) override;
  // The nine settings after the transition part, without a version header
  // (the layout of class version 1.0).
  Result LoadSettings(CIoStream& stream);
  SHdrSettings V;
};

class CHDRControl : public TSceneKeyControl<CHDRControl, CDataControl, CHdrControlKey> {
 public:
  QV_DECLARE_RTTI(rtti::CHDRControl)
  using CHdrKey = CHdrControlKey;

  CHDRControl() = default;
  // The keys and the search position.
  CHDRControl(const CHDRControl& other) : TSceneKeyControl(other) { LastIndex = other.LastIndex; }

  // The blend of the keys around the time, written into the scene (marked
  // modified after each setting); 0x80000003 without a controlled object,
  // 0x80000005 for one that is not a scene.
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyTo, Load, LoadLegacy, Save, Describe)

 private:
  Result LoadKeys(CIoStream& stream);
  Result LoadVersion100(CIoStream& stream);
};

}  // namespace QV
