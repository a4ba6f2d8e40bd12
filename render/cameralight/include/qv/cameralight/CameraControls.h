// The controls that animate a camera: the camera control with its
// field-of-view, depth-of-field and view-volume keys, and the camera
// keyframe control that places it.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/Keys.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CCameraControl : public CCameraDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CCameraControl)

  class CFovKey : public TKeyRecord<CFovKey, CTransitionKey, rtti::CCameraControlCFovKey> {
   public:
    CFovKey() = default;
    CFovKey(QVTime time, float fov) : FrustumFov(fov) { Time = time; }
    static const TFieldTable<CFovKey>& Fields();
    float FrustumFov = 0.0f;
  };
  class CCameraViewVolKey
      : public TKeyRecord<CCameraViewVolKey, CTransitionKey, rtti::CCameraControlCCameraViewVolKey> {
   public:
    static const TFieldTable<CCameraViewVolKey>& Fields();
    float VolumeLeft = 0.0f, VolumeRight = 0.0f, VolumeTop = 0.0f, VolumeBottom = 0.0f;
  };
  class CDofKey : public CTransitionKey {
   public:
    const CRtti& GetRtti() const override { return rtti::CCameraControlCDofKey; }
    std::int32_t GetClassVersion() const override { return rtti::CCameraControlCDofKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 28 + 44; }
    float FocalDistance = 0.0f, FocalRange = 0.0f, Blurness = 0.0f, NearTransitionRegion = 0.0f,
          FarTransitionRegion = 0.0f, NearBlurScale = 1.0f, FarBlurScale = 1.0f, MinBlendDistance = 0.0f;
    std::int32_t DofEffect = 0;
  };

  CCameraControl() = default;
  CCameraControl(const CCameraControl& other)
      : CCameraDataControl(other), DofKeys(other.DofKeys), FovKeys(other.FovKeys), ViewVolKeys(other.ViewVolKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts the key in time order; a key at an existing time replaces it.
  Result SetFovKey(const CFovKey& key);
  Result ClearFovKeys();
  const std::vector<CFovKey>& GetFovKeys() const { return FovKeys; }

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;

  std::vector<CDofKey> DofKeys;
  std::vector<CFovKey> FovKeys;
  std::vector<CCameraViewVolKey> ViewVolKeys;

 private:
  Result ReadLists(CIoStream& stream);
  std::uint32_t LastDofIndex = 0, LastFovIndex = 0, LastViewVolIndex = 0;
};

// The keyframe control of a camera. With Smooth set, two keys whose views
// meet in front of them are joined by an orbit (see CameraOrbit.h) rather
// than a straight move, and the camera's world eye follows it.
class CCameraKeyframeControl : public CKeyframeControl {
 public:
  QV_DECLARE_RTTI(rtti::CCameraKeyframeControl)
  CCameraKeyframeControl() = default;
  CCameraKeyframeControl(const CCameraKeyframeControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The keys' pose at a local time; scale and scale orientation always come
  // out as 1 and the identity.
  Result EvaluateAtLocalTime(QVTime local, CTransform<float>& out) override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  bool Smooth = true;

 private:
  Result ReadSmooth(CIoStream& stream);
};

// The clip control of a camera's transform. With Smooth set, two clips whose
// views meet in front of them blend along an orbit; clips it receives take
// its Smooth setting.
class CCameraRTSClipControl : public CRTSClipControl {
 public:
  QV_DECLARE_RTTI(rtti::CCameraRTSClipControl)
  CCameraRTSClipControl() = default;
  CCameraRTSClipControl(const CCameraRTSClipControl& other) : CRTSClipControl(other), Smooth(other.Smooth) {}

  // A new control plays single frames to its keys and is not modified.
  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a clip after giving it this control's Smooth (a camera keyframe
  // control directly, a camera clip control with all its clips).
  Result InsertClip(CControl* control, bool isStatic);
  // Sets Smooth on a camera clip control and on every camera clip or
  // keyframe control its keys play.
  static void SetSmoothDeep(CCameraRTSClipControl& control, bool smooth);

  void BlendTransforms(float w, const CTransform<float>& a, const CTransform<float>& b) override;
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)

  bool Smooth = true;
};

// Registers the creators of the camera classes (once).
void RegisterCameraLightClasses();

}  // namespace QV
