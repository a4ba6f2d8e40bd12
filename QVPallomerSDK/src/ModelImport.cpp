#include "ModelImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/FileUtil.h"
#include "qv/objstream/ObjStream.h"
#include "qv/progress/Progress.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

namespace {

constexpr float kGlobalFrameRate = 60.0f;

QV::WString LowerExtension(const QV::WString& path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == QV::WString::npos) return QV::WString();
  QV::WString extension = path.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return extension;
}

// The triangle meshes under root, each once, in the order first found.
std::vector<QV::CTriMesh*> CollectMeshes(QV::CNode& root) {
  std::vector<QV::CBase*> found;
  QV::ObjectFilter filter;
  filter.Rtti = &QV::CTriMesh::Rtti();
  root.CollectObjects(found, filter);
  std::vector<QV::CTriMesh*> meshes;
  for (QV::CBase* object : found) {
    auto* mesh = static_cast<QV::CTriMesh*>(object);
    if (std::find(meshes.begin(), meshes.end(), mesh) == meshes.end()) meshes.push_back(mesh);
  }
  return meshes;
}

// Imported models carry a keyframe control on the root, every mesh and every
// mesh's parent, so that later steps can key and place them.
bool CarriesKeyframeControl(const QV::CTelra& object) {
  for (QV::CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (QV::ObjectCast<QV::CKeyframeControl>(c)) return true;
  return false;
}

QV::Result EnsureKeyframeControl(QV::CTelra& object) {
  if (CarriesKeyframeControl(object)) return QV::QV_OK;
  QV::CPointer<QV::CKeyframeControl> control(new (std::nothrow) QV::CKeyframeControl);
  if (!control) return QV::QV_E_OUT_OF_MEMORY;
  return object.AddControl(control.Get());
}

QV::Result UpdateModel(QV::CNode& root) { return root.UpdateWorld(0, 0, kGlobalFrameRate, false, 0); }

QV::Result ImportObj(QV::CPointer<QV::CNode>& loaded, const QV::WString& path, QV::CProgress* progress) {
  if (!QV::FileExists(path)) return QV::QV_E_FILE_NOT_FOUND;
  const QV::Result read = QV::LoadObjScene(loaded, path, KZ::CImportObjOption(), progress);
  if (QV::StopsCaller(read)) return read;
  if (!loaded || CollectMeshes(*loaded).empty()) return QV::QV_E_FAIL;
  return QV::QV_OK;
}

// Reads an FBX file and hands its meshes to the SDK as one flat model: every
// mesh's parent node hangs directly under a new root. The mesh's world
// placement at time 0 is moved into its vertices and normals first, so that
// the model keeps its shape when the transforms above it are dropped.
QV::Result ImportFbx(QV::CPointer<QV::CNode>& out, const QV::WString& path) {
  if (!QV::FileExists(path)) return QV::QV_E_FILE_NOT_FOUND;
  QV::FbxLoadSettings settings;
  settings.Path = path;
  QV::CPointer<QV::CNode> loaded;
  QV_TRY(QV::LoadFbxScene(loaded, settings, false, nullptr));
  if (!loaded) return QV::QV_E_BAD_DATA;
  QV_TRY(UpdateModel(*loaded));
  const std::vector<QV::CTriMesh*> meshes = CollectMeshes(*loaded);
  QV::CPointer<QV::CNode> model(new (std::nothrow) QV::CNode);
  if (!model) return QV::QV_E_BAD_DATA;
  model->SetName(loaded->GetName());
  model->CustomID = loaded->CustomID;
  model->SetModified(true);
  for (QV::CTriMesh* mesh : meshes) {
    QV::CPointer<QV::CTriMesh> keep(mesh);
    auto* parent = QV::ObjectCast<QV::CNode>(mesh->GetParent());
    if (!parent) continue;
    QV::CPointer<QV::CNode> keepParent(parent);
    const QV::CMatrix4<float> world = mesh->WorldMatrix;
    for (std::size_t d = 0; d < mesh->GetDataCount(); ++d) {
      QV::CGeometryData* data = mesh->GetData(d);
      if (!data) continue;
      for (QV::CVector3<float>& v : data->XYZ) v = world.TransformCoord(v);
      QV::CMatrix4<float> rotation = world;
      rotation.SetTranslation(QV::CVector3<float>(0, 0, 0));
      QV::CMatrix4<float> inverse;
      if (rotation.Inverse(inverse)) {
        const QV::CMatrix4<float> normalMatrix = inverse.Transposed();
        for (QV::CVector3<float>& n : data->Normal) {
          QV::CVector3<float> m = normalMatrix.TransformCoord(n);
          const float length = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
          if (length > 0) m = QV::CVector3<float>(m.x / length, m.y / length, m.z / length);
          n = m;
        }
      }
      data->UpdateBound();
    }
    QV_TRY(mesh->RemoveAllControls());
    QV_TRY(parent->RemoveAllControls());
    if (QV::CNode* grand = QV::ObjectCast<QV::CNode>(parent->GetParent())) QV_TRY(grand->DetachChild(parent));
    QV::CPointer<QV::CKeyframeControl> control(new (std::nothrow) QV::CKeyframeControl);
    if (!control) return QV::QV_E_OUT_OF_MEMORY;
    QV_TRY(parent->AddControl(control.Get()));
    mesh->Basis = QV::CTransform<float>::Identity();
    mesh->WorldRotate = QV::CMatrix3<float>();
    mesh->WorldMatrix = QV::CMatrix4<float>();
    mesh->SetModified(true);
    parent->Basis = parent->Local = QV::CTransform<float>::Identity();
    parent->SetModified(true);
    if (parent != model.Get()) QV_TRY(model->AttachChild(parent));
  }
  QV_TRY(UpdateModel(*model));
  out = model;
  return QV::QV_OK;
}

// Gives the model, every mesh and every mesh's parent their keyframe control
// and brings the model up to date.
QV::Result PrepareModel(QV::CNode& model) {
  const std::vector<QV::CTriMesh*> meshes = CollectMeshes(model);
  if (meshes.empty()) return QV::QV_E_FAIL;
  QV_TRY(EnsureKeyframeControl(model));
  for (QV::CTriMesh* mesh : meshes) {
    QV_TRY(EnsureKeyframeControl(*mesh));
    if (QV::CSpatial* parent = mesh->GetParent()) QV_TRY(EnsureKeyframeControl(*parent));
  }
  return UpdateModel(model);
}

}  // namespace

QV::Result ImportModelImpl(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) {
  // The file is read and prepared in a model of its own; the imported model
  // and the rig data are replaced only when the import succeeded and was not
  // cancelled, so a failed or cancelled import keeps what was there.
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.2f));
  const QV::WString extension = LowerExtension(path);
  QV::CPointer<QV::CNode> loaded;
  if (extension == u".obj") {
    QV_TRY_STOP(ImportObj(loaded, path, progress));
  } else if (extension == u".fbx") {
    QV_TRY_STOP(ImportFbx(loaded, path));
  } else {
    return QV::QV_E_FAIL;
  }
  QV_TRY(PrepareModel(*loaded));
  QV_TRY_STOP(QV::EndProgressRange(progress, true));
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.8f));
  QV_TRY_STOP(QV::EndProgressRange(progress, true));
  if (progress != nullptr && progress->IsCancelled()) return QV::QV_CANCELLED;
  state.importedModel = loaded;
  state.Module().ClearRigData();  // its result is not looked at
  return QV::QV_OK;
}

QV::Result MoveAndRotateModelImpl(SdkGlobalState& state, double tx, double ty, double tz, double qx, double qy,
                                  double qz, double qw, bool yUp, QV::CProgress* progress) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  // Numbers that are not finite floats would move every vertex to NaN.
  for (const double v : {tx, ty, tz, qx, qy, qz, qw})
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return QV::QV_E_INVALID_ARG;
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.1f));
  const float x = static_cast<float>(qx), y = static_cast<float>(qy), z = static_cast<float>(qz),
              w = static_cast<float>(qw);
  float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                   {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                   {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
  float t[3] = {static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz)};
  if (yUp) {
    // A M A^-1 with A = rows (1,0,0), (0,0,-1), (0,1,0); A^-1 is its transpose.
    const float a[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    float am[3][3] = {}, r[3][3] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) am[i][j] += a[i][k] * m[k][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += am[i][k] * a[j][k];
    std::copy(&r[0][0], &r[0][0] + 9, &m[0][0]);
    const float ty0 = t[1];
    t[1] = -t[2];
    t[2] = ty0;
  }
  QV::EndProgressRange(progress, true);
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.2f));
  std::vector<QV::CTriMesh*> meshes = CollectMeshes(*state.importedModel);
  std::sort(meshes.begin(), meshes.end(),
            [](const QV::CTriMesh* a, const QV::CTriMesh* b) { return a->GetNorqID() < b->GetNorqID(); });
  QV::EndProgressRange(progress, true);
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.7f));
  const float share = meshes.empty() ? 1.0f : 1.0f / static_cast<float>(meshes.size());
  for (QV::CTriMesh* mesh : meshes) {
    QV_TRY_STOP(QV::BeginProgressRange(progress, share));
    QV::CGeometryData* data = mesh->GetData(0);
    if (!data) return QV::QV_E_BAD_DATA;
    for (QV::CVector3<float>& v : data->XYZ) {
      const float px = v.x + t[0], py = v.y + t[1], pz = v.z + t[2];
      v = QV::CVector3<float>(px * m[0][0] + py * m[1][0] + pz * m[2][0], px * m[0][1] + py * m[1][1] + pz * m[2][1],
                              px * m[0][2] + py * m[1][2] + pz * m[2][2]);
    }
    data->UpdateBound();
    if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
    if (!CarriesKeyframeControl(*mesh)) return QV::QV_E_BAD_DATA;
    QV::EndProgressRange(progress, true);
  }
  QV::EndProgressRange(progress, true);
  return UpdateModel(*state.importedModel);
}

}  // namespace QVSdk
