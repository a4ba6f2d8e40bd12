// The work behind the exports until the engine's model, readers and writers
// exist. Each operation runs the checks that come before the engine's part and
// then answers the failure it would answer with nothing to work on: no model
// can be imported yet, so every later step finds its input missing.
#include "qv/foundation/FileUtil.h"
#include "qv/progress/Progress.h"
#include "qv/sdk/ModelImport.h"
#include "qv/sdk/RiggingOperations.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

namespace {

// The part of a path from its last "." on, lower-cased; empty without a ".".
QV::WString LowerExtension(const QV::WString& path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == QV::WString::npos) return QV::WString();
  QV::WString extension = path.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return extension;
}

// What a reader answers for a file it cannot read: missing, or not readable
// by a reader that is not built yet.
QV::Result UnreadableFile(const QV::WString& path) {
  return QV::FileExists(path) ? QV::QV_E_FAIL : QV::QV_E_FILE_NOT_FOUND;
}

}  // namespace

QV::Result CPendingRiggingOperations::ImportModel(SdkGlobalState& state, const QV::WString& path,
                                                  QV::CProgress* progress) {
  return ImportModelImpl(state, path, progress);
}

QV::Result CPendingRiggingOperations::ExportFbxToObj(SdkGlobalState&, const QV::WString& fbxPath, const QV::WString&,
                                                     QV::CProgress*) {
  return UnreadableFile(fbxPath);
}

QV::Result CPendingRiggingOperations::MoveAndRotateModel(SdkGlobalState& state, double tx, double ty, double tz,
                                                         double qx, double qy, double qz, double qw, bool yUp,
                                                         QV::CProgress* progress) {
  return MoveAndRotateModelImpl(state, tx, ty, tz, qx, qy, qz, qw, yUp, progress);
}

QV::Result CPendingRiggingOperations::HandOverModel(SdkGlobalState& state, QV::CProgress*) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::SetJointPosition(SdkGlobalState& state, const QV::WString& name, double, double,
                                                       double, bool) {
  if (!state.Module().GetJointNode(name)) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::SetJointRotation(SdkGlobalState& state, const QV::WString& name, double, double,
                                                       double, double, bool) {
  if (!state.Module().GetJointNode(name)) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::WString CPendingRiggingOperations::GetAllJointsInfo(SdkGlobalState&, bool) { return QV::WString(); }
QV::WString CPendingRiggingOperations::GetSavedJointsInfo(SdkGlobalState&, bool) { return QV::WString(); }
QV::WString CPendingRiggingOperations::GetJointInfo(SdkGlobalState&, const QV::WString&, bool) {
  return QV::WString();
}
QV::WString CPendingRiggingOperations::ConvertRotationPallomerToAutoRig(double, double, double, double) {
  return QV::WString();
}
QV::WString CPendingRiggingOperations::ConvertRotationAutoRigToPallomer(double, double, double, double) {
  return QV::WString();
}

QV::Result CPendingRiggingOperations::AutoRigBody(SdkGlobalState& state, QV::CProgress*) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::AutoRigFinger(SdkGlobalState& state, QV::CProgress*) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::AutoRigAll(SdkGlobalState& state, QV::CProgress*) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::Characterize(SdkGlobalState& state, QV::CProgress*) {
  if (!state.riggedCopy) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::ExportKZAvatar(SdkGlobalState& state, const QV::WString&) {
  if (!state.characterizedAvatar) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::ReadMotionOffsetSource(SdkGlobalState&, const QV::WString& path,
                                                             QV::CProgress*) {
  return UnreadableFile(path);
}

QV::Result CPendingRiggingOperations::SetMotionOffset(SdkGlobalState& state, const QV::WString&, double, double,
                                                      double, bool) {
  if (!state.motionOffsetSource) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

QV::Result CPendingRiggingOperations::ExportMotionOffsetResult(SdkGlobalState& state, const QV::WString&,
                                                               QV::CProgress*) {
  if (!state.motionOffsetSource) return QV::QV_E_BAD_DATA;
  return QV::QV_E_FAIL;
}

}  // namespace QVSdk
