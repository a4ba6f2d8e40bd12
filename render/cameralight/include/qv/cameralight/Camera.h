// The camera object: a spatial object whose transform places and turns it,
// with the viewing settings a renderer needs (projection, clip planes, field
// of view and its axis, film aperture, depth of field, exposure, stereo)
// and, after each transform evaluation, its eye point, up vector and view
// direction in world space. A camera may look at a target object.
#pragma once

#include <cstdint>

#include "qv/control/AttributeTargets.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CCamera : public CSpatial, public ICameraAttributes {
 public:
  QV_DECLARE_RTTI(rtti::CCamera)

  enum EFitResolution : std::int32_t { FitResolution_Horizontal = 0, FitResolution_Vertical = 1 };
  enum EFovAxis : std::int32_t { FOV_X = 0, FOV_Y = 1, FOV_Z = 2, FOV_NX = 3, FOV_NY = 4, FOV_NZ = 5 };

  CCamera();
  CCamera(const CCamera& other) = default;
  ~CCamera() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The aperture height when the field-of-view axis is not X, else its
  // width: the film size that a focal length turns into a field of view.
  float GetApertureAlongFovAxis() const { return FovAxis != FOV_X ? ApertureHeight : ApertureWidth; }

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, EnumRefs, Memory, HasCustom)
  Result EvaluateRts(QVTime time) override;
  Result UpdateWorldBound() override;

  // ---- ICameraAttributes
  void SetWorldEyeUp(const CVector3<float>& v) override { WorldEyeUp = v; }
  void SetFocalDistance(float v) override { FocalDistance = v; }
  void SetFocalRange(float v) override { FocalRange = v; }
  void SetBlurness(float v) override { Blurness = v; }
  void SetDofNearTransitionRegion(float v) override { DofNearTransitionRegion = v; }
  void SetDofFarTransitionRegion(float v) override { DofFarTransitionRegion = v; }
  void SetDofNearBlurScale(float v) override { DofNearBlurScale = v; }
  void SetDofFarBlurScale(float v) override { DofFarBlurScale = v; }
  void SetDofMinBlendDistance(float v) override { DofMinBlendDistance = v; }
  void SetDofEffect(std::int32_t v) override { DofEffect = v; }
  void SetFrustumFov(float v) override { FrustumFov = v; }

  float FrustumN = 1.0f;
  float FrustumF = 2.0f;
  float FrustumFov = 1.0f;  // the full angle along the field-of-view axis, radians
  float VolumeL = -100.0f, VolumeR = 100.0f, VolumeT = -100.0f, VolumeB = 100.0f;
  CVector3<float> EyeLocation{0, 0, 0};
  CVector3<float> EyeUp{0, 1, 0};
  CVector3<float> EyeTarget{0, 0, -1};  // a direction in local space
  CVector3<float> WorldEyeLocation{0, 0, 0};
  CVector3<float> WorldEyeUp{0, 1, 0};
  CVector3<float> WorldEyeDirection{0, 0, -1};
  bool Perspective = true;
  bool FreeMode = true;
  bool Lock = false;
  bool ShowClipRange = false;
  bool ShowDofGizmo = false;
  float FocalDistance = 0.0f;
  float FocalRange = 1000.0f;
  float Blurness = 1.0f;
  float DofNearTransitionRegion = 0.0f;
  float DofFarTransitionRegion = 0.0f;
  float DofNearBlurScale = 1.0f;
  float DofFarBlurScale = 1.0f;
  bool DofDebugViewActive = false;
  float DofMinBlendDistance = 0.0f;
  float DofCenterColorWeight = 25.0f;
  float DofEdgeDecayPower = 1.5f;
  bool ExposureEnable = false;
  float EV100 = 1.0f;
  float Compensation = 1.0f;
  float SpeedDown = 3.0f;
  float SpeedUp = 5.0f;
  float LowPercent = 10.0f;
  float HighPercent = 90.0f;
  float MinEV100 = 9.7f;
  float MaxEV100 = 0.15f;
  std::int32_t DofEffect = 0;
  std::int32_t FitResolutionType = FitResolution_Vertical;
  float ApertureWidth = 36.0f;
  float ApertureHeight = 24.0f;
  std::int32_t FovAxis = FOV_Y;
  std::int32_t DofBokehType = 2;
  std::int32_t ExposureType = 0;
  bool DofIgnoreBackground = false;
  bool ShowTargetScene = false;
  bool Stereo = false;  // the stereo record
  std::int32_t ScreenDepth = 500;
  float Interocular = 6.0f;
  CPointer<CSpatial> Target;
  CPointer<CBase> LinkedObject;

 private:
  Result ReadBody(CIoStream& stream, CMemberLink& link, std::int32_t version);
};

}  // namespace QV
