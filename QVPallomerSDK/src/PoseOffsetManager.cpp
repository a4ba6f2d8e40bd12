/*
 * Poses a character's bones by angle offsets. Reading a file takes its first root node, keeps it
 * in the global state and attaches it to the manager along with a motion target. Setting an offset
 * then finds a bone by name under that source and writes the rotation into the bone's offset
 * control. A source must be attached first, since without one SetPoseOffset answers QV_E_BAD_DATA.
 */
#include "qv/sdk/PoseOffsetManager.h"

#include <cmath>
#include <limits>
#include <new>

#include "qv/control/OffsetControls.h"
#include "qv/foundation/Matrix3.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/progress/Progress.h"
#include "qv/scene/Node.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

namespace {

// The top byte must be 0x01: 0x01000005 passes, 0x02000000 does not.
bool IsCharacterRoot(const QV::CNode& node) { return node.CustomID >= 0x01000000u && node.CustomID <= 0x01FFFFFFu; }

QV::CNode* FindNodeNamed(QV::CNode* under, const QV::WString& name) {
  QV::ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &QV::CNode::Rtti();
  filter.Derived = true;
  return QV::ObjectCast<QV::CNode>(under->FindObject(filter));
}

// Host Y-up rotations in engine Z-up axes: A M A^-1 with host (x, y, z)
// being engine (x, -z, y).
QV::CMatrix3<float> HostToEngine(const QV::CMatrix3<float>& m) {
  const QV::CMatrix3<float> a(1, 0, 0, 0, 0, -1, 0, 1, 0);
  // The transpose serves as the inverse because A is a pure rotation. A host turn of 30 degrees
  // about y becomes 30 about z.
  return a * m * a.Transposed();
}

// 1e300 is finite as a double but would not fit the later cast to float, hence the range test.
bool IsFiniteFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

CPoseOffsetManager::~CPoseOffsetManager() { ClearPoseOffsetSource(); }

QV::Result CPoseOffsetManager::AttachPoseOffsetSource(QV::CNode* node) {
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  if (!IsCharacterRoot(*node)) return QV::QV_E_FAIL;
  // The steps that return an error come before the old source is cleared, so a failure leaves the
  // previous attachment in place.
  auto* target = new (std::nothrow) QV::CCharacterMotionTarget();
  if (target == nullptr) return QV::QV_E_OUT_OF_MEMORY;
  // The manager's own reference, dropped in ClearPoseOffsetSource.
  target->AddRef();
  ClearPoseOffsetSource();
  m_source = node;
  m_target = target;
  // The target is filled as far as the character allows; an incomplete
  // skeleton does not keep its offsets from being set.
  (void)m_target->Attach(node, true);
  return QV::QV_OK;
}

void CPoseOffsetManager::ClearPoseOffsetSource() {
  m_source = nullptr;
  if (m_target != nullptr) {
    QV::CCharacterMotionTarget* target = m_target;
    m_target = nullptr;
    target->Release();
  }
}

QV::Result CPoseOffsetManager::SetBoneRotateOffset(QV::CNode* bone, const QV::CVector3<float>& radians) {
  if (bone == nullptr) return QV::QV_E_BAD_DATA;
  // The first offset control in the chain takes the angles, replacing earlier ones rather than
  // adding to them; a bone without one is refused.
  for (QV::CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl()) {
    auto* offset = QV::ObjectCast<QV::CRTSOffsetControl>(c);
    if (offset == nullptr) continue;
    offset->RotateOffset = radians;
    offset->SetModified(true);
    return QV::QV_OK;
  }
  return QV::QV_E_BAD_DATA;
}

QV::Result ReadPoseOffsetSourceKZAvatar(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) {
  CPoseOffsetManager* manager = state.poseOffsets.get();
  if (manager == nullptr) return QV::QV_E_BAD_DATA;
  if (progress) QV_TRY_STOP(progress->BeginRange(1.0f));
  QV::CStream stream;
  {
    if (progress) QV_TRY_STOP(progress->BeginRange(1.0f));
    // A failed open returns with the old source still attached; after the clear below it is gone,
    // even if the new root proves unusable.
    QV_TRY(QV::OpenContentFile(stream, path, progress, QV::kPackageSaveFlags));
    if (progress) QV_TRY_STOP(progress->EndRange(true));
  }
  QV::CNode* node =
      stream.GetRootNodeCount() > 0 ? QV::ObjectCast<QV::CNode>(stream.GetRootNode(0)) : nullptr;
  // The manager lets go of the old source before the state's reference to it
  // is released.
  manager->ClearPoseOffsetSource();
  state.motionOffsetSource = node;
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  const QV::Result attached = manager->AttachPoseOffsetSource(node);
  if (QV::Failed(attached)) {
    // A root that cannot be edited is no source: nothing is left to export.
    state.motionOffsetSource.Reset();
    return attached;
  }
  if (progress) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
}

QV::Result SetPoseOffset(SdkGlobalState& state, const QV::WString& joint, double x, double y, double z, bool yUp) {
  CPoseOffsetManager* manager = state.poseOffsets.get();
  if (manager == nullptr || manager->GetSource() == nullptr) return QV::QV_E_BAD_DATA;
  if (!IsFiniteFloat(x) || !IsFiniteFloat(y) || !IsFiniteFloat(z)) return QV::QV_E_BAD_DATA;
  QV::CNode* bones = FindNodeNamed(manager->GetSource(), u"QV_BoneRoot");
  if (bones == nullptr) return QV::QV_E_BAD_DATA;
  // Searching below the bone root keeps a node of the same name elsewhere in the character from
  // matching.
  QV::CNode* bone = FindNodeNamed(bones, joint);
  if (bone == nullptr) return QV::QV_E_BAD_DATA;
  constexpr float kDegree = 0.017453292f;
  QV::CVector3<float> a(static_cast<float>(x) * kDegree, static_cast<float>(y) * kDegree,
                        static_cast<float>(z) * kDegree);
  if (yUp) {
    QV::CMatrix3<float> m;
    // The matrix carries the combined rotation across the axis change; both Euler calls pass 0 so
    // the angles keep one convention.
    QV::CMatrix3<float>::FromEuler(m, 0, a.x, a.y, a.z);
    HostToEngine(m).ToEuler(0, &a.x, &a.y, &a.z);
  }
  QV_TRY(CPoseOffsetManager::SetBoneRotateOffset(bone, a));
  return QV::QV_OK;
}

}  // namespace QVSdk
