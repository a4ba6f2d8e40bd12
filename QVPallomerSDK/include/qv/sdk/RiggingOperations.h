// The work behind the exports: import, placement, joint texts and edits,
// rigging, characterization, character files and offsets. The exports run
// their call frames (progress ranges, step ids, callback, result translation)
// around these operations.
//
// CPendingRiggingOperations is the work as far as the engine allows today:
// import, placement, joint texts and edits and rigging run on the engine's
// model, and character files and motion offsets go through the kernel; the
// operations whose engine part is still missing check what they can and
// answer the failure they would answer without it, never success.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {
class CProgress;
}

namespace QVSdk {

struct SdkGlobalState;

class IRiggingOperations {
 public:
  virtual ~IRiggingOperations() = default;

  virtual QV::Result ImportModel(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) = 0;
  virtual QV::Result ExportFbxToObj(SdkGlobalState& state, const QV::WString& fbxPath, const QV::WString& objPath,
                                    QV::CProgress* progress) = 0;
  virtual QV::Result MoveAndRotateModel(SdkGlobalState& state, double tx, double ty, double tz, double qx, double qy,
                                        double qz, double qw, bool yUp, QV::CProgress* progress) = 0;
  // Sets the model on the ground and hands it to the auto-rig module.
  virtual QV::Result HandOverModel(SdkGlobalState& state, QV::CProgress* progress) = 0;

  virtual QV::Result SetJointPosition(SdkGlobalState& state, const QV::WString& name, double x, double y, double z,
                                      bool yUp) = 0;
  virtual QV::Result SetJointRotation(SdkGlobalState& state, const QV::WString& name, double x, double y, double z,
                                      double w, bool yUp) = 0;
  // Texts; empty when they cannot be made.
  virtual QV::WString GetAllJointsInfo(SdkGlobalState& state, bool yUp) = 0;
  virtual QV::WString GetSavedJointsInfo(SdkGlobalState& state, bool yUp) = 0;
  virtual QV::WString GetJointInfo(SdkGlobalState& state, const QV::WString& name, bool yUp) = 0;
  virtual QV::WString ConvertRotationPallomerToAutoRig(double x, double y, double z, double w) = 0;
  virtual QV::WString ConvertRotationAutoRigToPallomer(double x, double y, double z, double w) = 0;

  virtual QV::Result AutoRigBody(SdkGlobalState& state, QV::CProgress* progress) = 0;
  virtual QV::Result AutoRigFinger(SdkGlobalState& state, QV::CProgress* progress) = 0;
  virtual QV::Result AutoRigAll(SdkGlobalState& state, QV::CProgress* progress) = 0;
  virtual QV::Result Characterize(SdkGlobalState& state, QV::CProgress* progress) = 0;
  virtual QV::Result ExportKZAvatar(SdkGlobalState& state, const QV::WString& path) = 0;

  virtual QV::Result ReadMotionOffsetSource(SdkGlobalState& state, const QV::WString& path,
                                            QV::CProgress* progress) = 0;
  virtual QV::Result SetMotionOffset(SdkGlobalState& state, const QV::WString& name, double x, double y, double z,
                                     bool yUp) = 0;
  // Runs inside the export's outer range and opens its own inner range.
  virtual QV::Result ExportMotionOffsetResult(SdkGlobalState& state, const QV::WString& path,
                                              QV::CProgress* progress) = 0;
};

class CPendingRiggingOperations final : public IRiggingOperations {
 public:
  QV::Result ImportModel(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) override;
  QV::Result ExportFbxToObj(SdkGlobalState& state, const QV::WString& fbxPath, const QV::WString& objPath,
                            QV::CProgress* progress) override;
  QV::Result MoveAndRotateModel(SdkGlobalState& state, double tx, double ty, double tz, double qx, double qy,
                                double qz, double qw, bool yUp, QV::CProgress* progress) override;
  QV::Result HandOverModel(SdkGlobalState& state, QV::CProgress* progress) override;
  QV::Result SetJointPosition(SdkGlobalState& state, const QV::WString& name, double x, double y, double z,
                              bool yUp) override;
  QV::Result SetJointRotation(SdkGlobalState& state, const QV::WString& name, double x, double y, double z, double w,
                              bool yUp) override;
  QV::WString GetAllJointsInfo(SdkGlobalState& state, bool yUp) override;
  QV::WString GetSavedJointsInfo(SdkGlobalState& state, bool yUp) override;
  QV::WString GetJointInfo(SdkGlobalState& state, const QV::WString& name, bool yUp) override;
  QV::WString ConvertRotationPallomerToAutoRig(double x, double y, double z, double w) override;
  QV::WString ConvertRotationAutoRigToPallomer(double x, double y, double z, double w) override;
  QV::Result AutoRigBody(SdkGlobalState& state, QV::CProgress* progress) override;
  QV::Result AutoRigFinger(SdkGlobalState& state, QV::CProgress* progress) override;
  QV::Result AutoRigAll(SdkGlobalState& state, QV::CProgress* progress) override;
  QV::Result Characterize(SdkGlobalState& state, QV::CProgress* progress) override;
  QV::Result ExportKZAvatar(SdkGlobalState& state, const QV::WString& path) override;
  QV::Result ReadMotionOffsetSource(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) override;
  QV::Result SetMotionOffset(SdkGlobalState& state, const QV::WString& name, double x, double y, double z,
                             bool yUp) override;
  QV::Result ExportMotionOffsetResult(SdkGlobalState& state, const QV::WString& path,
                                      QV::CProgress* progress) override;
};

}  // namespace QVSdk
