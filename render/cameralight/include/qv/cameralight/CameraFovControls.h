// The controls that animate a camera's field of view: the key control of
// field-of-view keys and the clip control that plays such controls one
// after another and blends into the next clip. Both hold the value in the
// field-of-view base, which writes it into the camera's "FrustumFov".
#pragma once

#include "qv/control/FamilyClipControl.h"
#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/control/AttributeFamilyControls.h"

namespace QV {

class CCameraFovKeyControl;
class CCameraFovClipControl;

namespace camera_fov {

class CFovKey : public TKeyRecord<CFovKey, CTransitionKey, rtti::CCameraFovKeyControlCFovKey> {
 public:
  CFovKey() = default;
  CFovKey(QVTime time, float fov) : FrustumFov(fov) { Time = time; }
  static const TFieldTable<CFovKey>& Fields();
  float FrustumFov = 0.0f;
};

// The key control runs without the control-base evaluation: a camera is
// needed first, then activity; without keys it takes the camera's value.
struct KeyFamily {
  using Base = CCameraFovBaseControl;
  using Key = CFovKey;
  using Value = float;
  static constexpr const CRtti& Record = rtti::CCameraFovKeyControl;
  static constexpr const char16_t* kTitle = u"CCameraFovControl Fov Data";
  static constexpr const char16_t* kHintName = u"LastFovIndex";
  static constexpr bool kDescribeBase = true;
  static constexpr bool kLastKeyFromZero = true;
  static Result Start(Base& control, QVTime time);
  static Result WithoutKeys(Base& control);
  static Value& Of(Base& control) { return control.Fov; }
  static const Value& Of(const Key& key) { return key.FrustumFov; }
};

// Without clip keys the clip takes the camera's value and answers 1.
struct ClipFamily {
  using Base = CCameraFovBaseControl;
  using Value = float;
  static Value Get(const Base& control) { return control.Fov; }
  static void Set(Base& control, const Value& v) { control.Fov = v; }
  static Result WithoutKeys(Base& control);
};

}  // namespace camera_fov

class CCameraFovKeyControl : public TFamilyKeyControl<CCameraFovKeyControl, camera_fov::KeyFamily> {
 public:
  using CFovKey = camera_fov::CFovKey;
};

class CCameraFovClipControl
    : public TValueFamilyClipControl<CCameraFovClipControl, camera_fov::ClipFamily, rtti::CCameraFovClipControl> {};

}  // namespace QV
