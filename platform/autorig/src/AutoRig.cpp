// The module's surface. The folders and the finger type are kept; the rigging
// work itself (joints, weights, T pose) is not wired to the rigging core yet,
// so every operation that would need it answers a general failure.
#include "autorig/AutoRig.h"

namespace AutoRig {

namespace {
// Shared by the status-returning operations below, so a caller that checks results sees a plain
// failure instead of an empty success.
constexpr QV::Result kNotAvailable = QV::QV_E_FAIL;
}

CAutoRig::CAutoRig() = default;
CAutoRig::~CAutoRig() = default;

// The folder is stored without checking that it exists, so QV_OK says nothing about its contents.
QV::Result CAutoRig::SetDataPath(const QV::WString& dataFolder) {
  m_dataPath = dataFolder;
  return QV::QV_OK;
}

// The alignment data folder has its own member, so this call and SetDataPath do not overwrite each
// other and may come in either order.
QV::Result CAutoRig::SetMeshAlignmentFolder(const QV::WString& executableFolder, const QV::WString& dataFolder,
                                            const QV::WString& tempFolder) {
  m_executableFolder = executableFolder;
  m_alignmentDataFolder = dataFolder;
  m_alignmentTempFolder = tempFolder;
  return QV::QV_OK;
}

// Nothing is held yet, so there is nothing to forget.
QV::Result CAutoRig::ClearRigData() { return QV::QV_OK; }

QV::Result CAutoRig::SetModelForEvaluateJoint(const QV::CArrayList<QV::CTriMesh*>&, EAxisType) { return kNotAvailable; }
QV::Result CAutoRig::SetModelForSkin(QV::CNode*, EAxisType) { return kNotAvailable; }
QV::Result CAutoRig::CreateSkeleton(ESkeletonType) { return kNotAvailable; }
QV::Result CAutoRig::CreateDefaultJoint(EDefaultJointType) { return kNotAvailable; }
// The progress object is ignored here and in the other operations that take one, so a caller gets
// no progress steps before the failure.
QV::Result CAutoRig::EvaluateBodyJoint(QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::EvaluateFingerJoint(QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::EvaluateOneHandFingerJoint(EHandType, QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::RigBodySkin(QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::RigFingerSkin(QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::ApplyBodyJoint(bool, bool) { return kNotAvailable; }
QV::Result CAutoRig::ApplyFingerJoint(bool) { return kNotAvailable; }
QV::Result CAutoRig::RemoveRemainJoint() { return kNotAvailable; }
QV::Result CAutoRig::ApplySkeletonAndSkinWeight(QV::CNode*, QV::CProgress*) { return kNotAvailable; }
QV::Result CAutoRig::ConvertToTPoseRotation(QV::CNode*) { return kNotAvailable; }
// The list queries leave the caller's array as it was. Entries from an earlier use remain in it,
// so the result has to be checked, not the array's size.
QV::Result CAutoRig::GetBodyJointList(QV::CArrayList<QV::WString>&) { return kNotAvailable; }
QV::Result CAutoRig::GetFingerJointList(QV::CArrayList<QV::WString>&) { return kNotAvailable; }
QV::Result CAutoRig::GetDefaultBodyJointList(EDefaultJointType, QV::CArrayList<QV::WString>&) { return kNotAvailable; }
// Null is the answer for every joint name, so callers must test it before following the pointer.
QV::CNode* CAutoRig::GetJointNode(const QV::WString&) { return nullptr; }
QV::CNode* CAutoRig::GetSkeletonRoot() { return nullptr; }
// The predicates ignore the name, so false here does not show that a joint exists or is unmasked.
bool CAutoRig::IsJointMasked(const QV::WString&) { return false; }
bool CAutoRig::CanSetJointMask(const QV::WString&) { return false; }
bool CAutoRig::IsFingerJoint(const QV::WString&) { return false; }
bool CAutoRig::IsJointRotatable(const QV::WString&) { return false; }
// Fails for every joint, in agreement with CanSetJointMask answering false.
QV::Result CAutoRig::SetJointMask(const QV::WString&, bool) { return kNotAvailable; }

// The type is stored without a range check and handed back by GetFingerType; no operation here
// reads it.
void CAutoRig::SetFingerType(EFingerType type) { m_fingerType = type; }
EFingerType CAutoRig::GetFingerType() { return m_fingerType; }

}  // namespace AutoRig
