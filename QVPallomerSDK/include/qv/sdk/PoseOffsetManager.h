// The pose-offset manager: which character the offset road is editing, and
// the motion target built for it. One manager belongs to the SDK state and is
// replaced by Initialize; the state's motion-offset source holds the
// character's reference, the manager only points at it.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {
class CCharacterMotionTarget;
class CNode;
class CProgress;
}  // namespace QV

namespace QVSdk {

struct SdkGlobalState;

class CPoseOffsetManager {
 public:
  CPoseOffsetManager() = default;
  ~CPoseOffsetManager();
  CPoseOffsetManager(const CPoseOffsetManager&) = delete;
  CPoseOffsetManager& operator=(const CPoseOffsetManager&) = delete;

  // 0x80000005 for no node, 0x80000000 for a node that is not a character
  // root (CustomID outside 0x01000000..0x01FFFFFF); both keep the manager as
  // it was. Otherwise the node becomes the source with a new motion target.
  QV::Result AttachPoseOffsetSource(QV::CNode* node);
  // The source becomes null and the motion target is released.
  void ClearPoseOffsetSource();
  // Sets the "Rotate Offset" (radians) of the bone's rotation-offset control
  // and marks the control modified; 0x80000005 for a bone without one.
  static QV::Result SetBoneRotateOffset(QV::CNode* bone, const QV::CVector3<float>& radians);

  QV::CNode* GetSource() const { return m_source; }
  QV::CCharacterMotionTarget* GetMotionTarget() const { return m_target; }

 private:
  QV::CNode* m_source = nullptr;
  QV::CCharacterMotionTarget* m_target = nullptr;  // holds one count
};

// Loads a kzAvatar file as the motion-offset source: 0; 0x80000005 without a
// manager or when the file's first root is not a node; 0x80000000 when the
// root is not a character; 2 when cancelled; else the load's failure. A read
// that fails after its load leaves no source behind.
QV::Result ReadPoseOffsetSourceKZAvatar(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress);

// Turns the source's joint (the node of exactly that name under
// "QV_BoneRoot") by Euler angles in degrees (order x, y, z; with yUp in the
// host's Y-up axes). 0x80000005 without a manager or source, bone root,
// joint or offset control, or for angles that are not finite floats.
QV::Result SetPoseOffset(SdkGlobalState& state, const QV::WString& joint, double x, double y, double z, bool yUp);

}  // namespace QVSdk
