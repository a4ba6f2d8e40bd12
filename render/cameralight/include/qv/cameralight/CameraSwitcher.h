// The camera switcher: the world object that says which camera a scene is
// seen through, with its own camera (held under a node of its own), the
// selected, follow, updated and picture-in-picture cameras and a mode; and
// the control that switches cameras over time by keys.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/cameralight/Camera.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Node.h"

namespace QV {

// The cameras a switcher names are watched: one that dies is dropped.
using CCameraRef = CWatchedPointer<CCamera>;

class CCameraSwitcherControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CCameraSwitcherControl)

  class CCameraKey : public CTimeKey {
   public:
    CCameraKey() = default;
    CCameraKey(QVTime time, CCamera* camera) : CTimeKey(time), Camera(camera) {}
    const CRtti& GetRtti() const override { return rtti::CCameraSwitcherControlCCameraKey; }
    std::int32_t GetClassVersion() const override { return rtti::CCameraSwitcherControlCCameraKey.Version(); }
    // The camera's id goes to the load's pending references.
    Result LoadWith(CIoStream& stream, CMemberLink& link);
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 12 + 16; }

    CCameraRef Camera;
  };

  CCameraSwitcherControl() = default;
  // The data-control part and the keys (cameras shared); no current camera.
  CCameraSwitcherControl(const CCameraSwitcherControl& other) : CDataControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts a key in time order; at an existing time only its camera changes.
  Result SetKey(const CCameraKey& key);
  // 0x80000004 when i is not below the key count.
  Result SetKeyCamera(std::size_t i, CCamera* camera);
  std::size_t GetKeyCount() const { return Keys.size(); }

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool HasCustomData() const override { return !Keys.empty() || CDataControl::HasCustomData(); }
  QV_PROTOCOL(Remap, Clone, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, Memory)

  std::vector<CCameraKey> Keys;
  CCameraRef CurrentCamera;
  std::uint32_t LastIndex = 0;

 private:
  Result ReadKeys(CIoStream& stream, CMemberLink& link);
};

class CCameraSwitcher : public CTelra, public CDestroyWatcher {
 public:
  QV_DECLARE_RTTI(rtti::CCameraSwitcher)
  enum EMode : std::int32_t { CM_Browse = 0, CM_Switch = 1 };

  CCameraSwitcher() = default;
  // The cameras and the mode; the node, the attached object and the watch
  // start empty (a clone through a map brings the first two).
  CCameraSwitcher(const CCameraSwitcher& other);
  ~CCameraSwitcher() override { SetPipviewCamera(nullptr); }

  static Result CreateInstance(CPointer<CBase>& out);

  // The picture-in-picture camera; when it dies, the switcher's own camera
  // takes its place.
  void SetPipviewCamera(CCamera* camera);
  CCamera* GetPipviewCamera() const { return PipviewCamera; }
  // The updated camera when the flag is set and there is one, else the
  // picture-in-picture camera.
  CCamera* GetViewedCamera() const { return UseUpdatedCamera && UpdatedCamera ? UpdatedCamera.Get() : PipviewCamera; }

  QV_PROTOCOL(Remap, Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

  CPointer<CNode> CameraNode;
  CCameraRef SwitcherCamera;
  CCameraRef SelectedCamera;
  std::int32_t Mode = CM_Browse;
  bool UseUpdatedCamera = false;
  CCameraRef UpdatedCamera;
  CCameraRef FollowCamera;
  CPointer<CBase> AttachedObject;
  CPointer<CCameraSwitcherControl> LegacyControl;

 private:
  Result ReadCurrent(CIoStream& stream, CMemberLink& link);
  Result ReadOlder(CIoStream& stream, CMemberLink& link, std::int32_t version);

  CCamera* PipviewCamera = nullptr;  // watched by the switcher
};

}  // namespace QV
