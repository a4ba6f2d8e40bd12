// The work behind the exports until the engine's model, readers and writers
// exist. Each operation runs the checks that come before the engine's part and
// then answers the failure it would answer with nothing to work on: no model
// can be imported yet, so every later step finds its input missing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "qv/foundation/FileUtil.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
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

// The engine's global frame rate, with which the hand-over updates the model.
constexpr float kWorldFrameRate = 60.0f;

// The triangle meshes under a node, each once, in the order first found.
void CollectTriMeshes(QV::CSpatial* s, std::vector<QV::CTriMesh*>& out, std::set<QV::CTriMesh*>& seen) {
  if (s == nullptr) return;
  if (auto* m = QV::ObjectCast<QV::CTriMesh>(s))
    if (seen.insert(m).second) out.push_back(m);
  if (auto* n = QV::ObjectCast<QV::CNode>(s))
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) CollectTriMeshes(n->GetChild(i), out, seen);
}

std::vector<QV::CTriMesh*> TriMeshesOf(QV::CNode* root) {
  std::vector<QV::CTriMesh*> out;
  std::set<QV::CTriMesh*> seen;
  CollectTriMeshes(root, out, seen);
  return out;
}

// Lowers the model so that its lowest vertex lies at Z = 0 and remembers how
// far it was. A model without vertices (no meshes, or only empty ones) is
// left as it is: 1.
QV::Result PlaceModelOnGround(SdkGlobalState& state, QV::CNode* root) {
  if (root == nullptr) return QV::QV_E_BAD_DATA;
  const std::vector<QV::CTriMesh*> meshes = TriMeshesOf(root);
  // World vertices that were never made (a model fresh from its reader)
  // come from one world update first.
  bool missing = false;
  for (QV::CTriMesh* m : meshes)
    missing |= m->GetMeshData(0) != nullptr && m->WorldXYZ.GetCount() != m->GetMeshData(0)->XYZ.GetCount();
  if (missing) QV_TRY(root->UpdateWorld(0, 0, kWorldFrameRate, true, 0));
  float lowest = std::numeric_limits<float>::max();
  bool any = false;
  for (QV::CTriMesh* m : meshes) {
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
    for (const QV::CVector3<float>& p : m->WorldXYZ)
      if (std::isfinite(p.z)) {
        lowest = std::min(lowest, p.z);
        any = true;
      }
  }
  if (!any) return QV::QV_NOTHING;
  for (QV::CTriMesh* m : meshes) {
    for (QV::CVector3<float>& p : m->WorldXYZ) p.z -= lowest;
    if (m->GetMeshData(0) != nullptr && m->WorldXYZ.GetCount() == m->GetMeshData(0)->XYZ.GetCount())
      QV_TRY(m->ApplyWorldVertexBuffer());
  }
  state.modelHeightOffset = lowest;
  return QV::QV_OK;
}

// Opens the next range of a rigging stage, with its name; null progress
// objects skip the range calls.
QV::Result NextStage(QV::CProgress* progress, bool first, float fraction, const QV::WString& name) {
  if (progress == nullptr) return QV::QV_OK;
  if (!first) QV_TRY_STOP(progress->EndRange(true));
  QV_TRY_STOP(progress->BeginRange(fraction));
  progress->SetStepName(name);
  return QV::QV_OK;
}

QV::Result CloseStages(QV::CProgress* progress) {
  if (progress == nullptr) return QV::QV_OK;
  QV_TRY_STOP(progress->EndRange(true));
  return progress->IsCancelled() ? QV::QV_CANCELLED : QV::QV_OK;
}

// The imported model cloned with its references re-pointed into the clone;
// the clone becomes the rigged copy.
QV::Result CloneImportedModel(SdkGlobalState& state) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  QV::CPointer<QV::CBase> clone;
  QV::CloneMap map;
  QV_TRY(state.importedModel->CloneWithMap(clone, map, nullptr));
  auto* node = QV::ObjectCast<QV::CNode>(clone.Get());
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  state.riggedCopy = node;
  return QV::CTelra::RemapReferencesInTree(node, map);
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

QV::Result CPendingRiggingOperations::HandOverModel(SdkGlobalState& state, QV::CProgress* progress) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  AutoRig::CAutoRig& module = state.Module();
  QV::CNode* root = state.importedModel.Get();
  if (progress) QV_TRY_STOP(progress->BeginRange(0.1f));
  QV_TRY(PlaceModelOnGround(state, root));
  QV_TRY(root->UpdateWorld(0, 0, kWorldFrameRate, true, 0));
  const std::vector<QV::CTriMesh*> meshes = TriMeshesOf(root);
  for (QV::CTriMesh* m : meshes)
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
  QV_TRY(module.ClearRigData());
  if (progress) {
    QV_TRY_STOP(progress->EndRange(true));
    QV_TRY_STOP(progress->BeginRange(0.45f));
  }
  QV::CArrayList<QV::CTriMesh*> list;
  for (QV::CTriMesh* m : meshes) QV_TRY(list.Add(m));
  QV_TRY(module.SetModelForEvaluateJoint(list, AutoRig::AT_Engine));
  if (progress) {
    QV_TRY_STOP(progress->EndRange(true));
    QV_TRY_STOP(progress->BeginRange(0.45f));
  }
  QV_TRY(module.SetModelForSkin(root, AutoRig::AT_Engine));
  if (progress) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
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

QV::Result CPendingRiggingOperations::AutoRigBody(SdkGlobalState& state, QV::CProgress* progress) {
  AutoRig::CAutoRig& module = state.Module();
  QV_TRY_STOP(NextStage(progress, true, 0.7f, u"Rig Body"));
  QV_TRY_STOP(module.RigBodySkin(progress));
  QV_TRY_STOP(CloneImportedModel(state));
  QV::CNode* copy = state.riggedCopy.Get();
  QV_TRY_STOP(NextStage(progress, false, 0.25f, u"Apply SkinWeight"));
  QV_TRY_STOP(module.ApplySkeletonAndSkinWeight(copy, progress));
  QV_TRY_STOP(NextStage(progress, false, 0.05f, u"Convert to T Pose"));
  QV_TRY_STOP(module.ConvertToTPoseRotation(copy));
  return CloseStages(progress);
}

QV::Result CPendingRiggingOperations::AutoRigFinger(SdkGlobalState& state, QV::CProgress* progress) {
  // Without a model there is no tree to rig: refused before the module runs.
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  AutoRig::CAutoRig& module = state.Module();
  QV::CNode* root = state.importedModel.Get();
  QV_TRY_STOP(NextStage(progress, true, 0.7f, u"Rig Finger"));
  QV_TRY_STOP(module.RigFingerSkin(progress));
  QV_TRY_STOP(NextStage(progress, false, 0.25f, u"Apply SkinWeight"));
  QV_TRY_STOP(module.ApplySkeletonAndSkinWeight(root, progress));
  QV_TRY_STOP(NextStage(progress, false, 0.05f, u"Convert to T Pose"));
  QV_TRY_STOP(module.ConvertToTPoseRotation(root));
  return CloseStages(progress);
}

QV::Result CPendingRiggingOperations::AutoRigAll(SdkGlobalState& state, QV::CProgress* progress) {
  AutoRig::CAutoRig& module = state.Module();
  QV_TRY_STOP(NextStage(progress, true, 0.25f, u"Rig Body"));
  QV_TRY_STOP(module.RigBodySkin(progress));
  QV_TRY_STOP(NextStage(progress, false, 0.45f, u"Rig Finger"));
  QV_TRY_STOP(module.RigFingerSkin(progress));
  QV_TRY_STOP(CloneImportedModel(state));
  QV::CNode* copy = state.riggedCopy.Get();
  QV_TRY_STOP(NextStage(progress, false, 0.25f, u"Apply SkinWeight"));
  QV_TRY_STOP(module.ApplySkeletonAndSkinWeight(copy, progress));
  QV_TRY_STOP(NextStage(progress, false, 0.05f, u"Convert to T Pose"));
  QV_TRY_STOP(module.ConvertToTPoseRotation(copy));
  return CloseStages(progress);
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
