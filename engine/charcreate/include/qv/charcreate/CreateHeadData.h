// The record the character-creation application leaves on a character
// whose head it created: eye and skin colours, a world matrix, the first
// and the current camera about the head bone, two fixed points, preset
// skins and masks, a vertex mapping, and six objects it holds and saves
// with itself. Kept, copied and saved, never interpreted.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CCreateHeadData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CCreateHeadData)

  static constexpr int kHeldCount = 6;
  struct CPoint2 {
    float X = 0.0f;
    float Y = 0.0f;
    bool operator==(const CPoint2&) const = default;
  };

  CCreateHeadData() = default;
  // Every member; the held objects are shared.
  CCreateHeadData(const CCreateHeadData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone)
  Result LoadLegacy(CIoStream&, CMemberLink&, CProgress*) override { return QV_OK; }
  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)

  CVector3<float> EyeColor{0.0f, 0.0f, 0.0f};
  CVector3<float> SkinColor{0.0f, 0.0f, 0.0f};
  // HeldObject1 ... HeldObject6, each holding a count.
  CPointer<CBase> HeldObjects[kHeldCount];
  std::vector<WString> PresetSkin;
  std::vector<WString> PresetMask;
  std::uint32_t TextureSize = 4096;
  CMatrix4<float> WorldMatrix = CMatrix4<float>::Identity();
  std::vector<std::uint32_t> AvatarSDKVertMapping;
  CVector3<float> OriginalCameraPosRefToHeadBone{0.0f, 0.0f, 0.0f};
  CVector3<float> OriginalCameraUpRefToHeadBone{0.0f, 0.0f, 0.0f};
  CVector3<float> OriginalCameraViewRefToHeadBone{0.0f, 0.0f, 0.0f};
  float OriginalCameraFovY = 0.0f;
  float OriginalCameraAspectRatio = 1.0f;
  CVector3<float> CameraPosRefToHeadBone{0.0f, 0.0f, 0.0f};
  CVector3<float> CameraUpRefToHeadBone{0.0f, 0.0f, 0.0f};
  CVector3<float> CameraViewRefToHeadBone{0.0f, 0.0f, 0.0f};
  float CameraFovY = 0.0f;
  float CameraAspectRatio = 1.0f;
  CPoint2 FixedPoint1;
  CPoint2 FixedPoint2;
  std::int32_t SdkType = 0;
  CVector3<float> OriginalEyeColor{0.0f, 0.0f, 0.0f};
  CVector3<float> OriginalSkinColor{0.0f, 0.0f, 0.0f};
  CVector3<float> ButtonColorOfEyeColor{0.0f, 0.0f, 0.0f};
  std::int32_t SelectedEyePresetIndex = 0;

 private:
  template <class F>
  void EachHeld(F&& f) {
    for (CPointer<CBase>& p : HeldObjects) f(p);
  }
  // The held objects whose ids the last load queued, in queue order.
  std::vector<int> QueuedHeld;
};

}  // namespace QV
