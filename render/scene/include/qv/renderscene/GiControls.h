// The controls that animate the two irradiance scales (diffuse and specular
// tracing) of a voxel global-illumination object: the family base, which
// holds the two values and writes them into the object, the key control,
// which blends time-sorted keys, and the clip control, which plays other
// GI controls on its timeline and cross-fades between them.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/FamilyClipControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/renderscene/SceneKeyControl.h"

namespace QV {

class CVxgiObject;

class CGiBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CGiBaseControl)
  static const TFieldTable<CGiBaseControl>& Fields();

  CGiBaseControl() = default;
  CGiBaseControl(const CGiBaseControl& other) = default;

  // The controlled object as a VXGI object, or null.
  CVxgiObject* Target() const;
  // Writes both scales into the VXGI object without marking it modified;
  // 0x80000003 without a controlled object, 0x80000005 for one of another
  // class.
  Result ApplyData() override;
  // The base is not made on its own.
  Result Clone(CPointer<CBase>&) const override { return QV_E_INVALID_ARG; }
  QV_PROTOCOL(CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  float DiffuseScale = 1.0f;
  float SpecularScale = 1.0f;
};

// A time and a diffuse and a specular scale: the key of the GI key control.
class CGiControlKey : public TKeyRecord<CGiControlKey, CTransitionKey, rtti::CGiKeyControlCGiKey> {
 public:
  static const TFieldTable<CGiControlKey>& Fields();
  void DescribeMembers(IMemberVisitor& visitor) override;
  float DiffuseScale = 1.0f;
  float SpecularScale = 1.0f;
};

class CGiKeyControl : public TSceneKeyControl<CGiKeyControl, CGiBaseControl, CGiControlKey> {
 public:
  QV_DECLARE_RTTI(rtti::CGiKeyControl)
  using CGiKey = CGiControlKey;

  // The scales of `a` and `b` blended by w into `out` (its time and
  // transition stay).
  static Result InterpolateKeys(const CGiKey& a, const CGiKey& b, CGiKey& out, float w);

  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyTo, Load, LoadLegacy, Save, Describe)

 private:
  Result LoadKeys(CIoStream& stream);
};

class CGiClipControl : public TFamilyClipControl<CGiClipControl, CGiBaseControl, SINGLE_FRAME_TO_KEY> {
 public:
  QV_DECLARE_RTTI(rtti::CGiClipControl)

  struct Snapshot {
    float Diffuse;
    float Specular;
  };
  static constexpr bool kNeedsObject = false;
  void ResetOutputs() {}
  // The VXGI object's own scales, answered with 1; 0x80000005 without one.
  Result NoClipKeys();
  static Snapshot Outputs(const CGiBaseControl& source) { return {source.DiffuseScale, source.SpecularScale}; }
  void TakeOutputs(const Snapshot& s);
  void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next);
  void DescribeTitle(IMemberVisitor& visitor);
  void AfterCopyTo(CGiClipControl& target) const;
};

}  // namespace QV
