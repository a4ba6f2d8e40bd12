// The rest pose of characters stored with bases that relied on partial
// inheritance and scale orientation: every bone's basis is re-expressed so
// that full parent composition gives the same world pose, the meshes' own
// vertices follow, and the solver's T-pose is taken again.
#include <new>
#include <vector>

#include "StepSupport.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

// The pure transform controls that hold the bones at their bases for one
// world update, taken away however the step ends.
class BasisHold {
 public:
  BasisHold() = default;
  BasisHold(const BasisHold&) = delete;
  BasisHold& operator=(const BasisHold&) = delete;
  ~BasisHold() {
    for (auto& [bone, control] : Held) bone->RemoveControl(control.Get());
  }
  Result Add(CNode* bone) {
    CPointer<CPureRtsControl> control(new (std::nothrow) CPureRtsControl);
    if (!control) return QV_E_OUT_OF_MEMORY;
    QV_TRY(bone->AddControl(control.Get()));
    Held.emplace_back(bone, control);
    return QV_OK;
  }
  Result Release() {
    while (!Held.empty()) {
      auto& [bone, control] = Held.back();
      QV_TRY(bone->RemoveControl(control.Get()));
      Held.pop_back();
    }
    return QV_OK;
  }

 private:
  std::vector<std::pair<CNode*, CPointer<CPureRtsControl>>> Held;
};

}  // namespace

Result MeshPositionsFromWorld(CTriMesh& mesh, const std::vector<CVector3<float>>& world,
                              std::vector<CVector3<float>>& out) {
  if (CBoneSkinControl* skin = FindControlOfClass<CBoneSkinControl>(&mesh)) {
    out = world;
    return skin->UnskinPositions(out, out);
  }
  CMatrix4<float> toLocal;
  if (!mesh.WorldMatrix.Inverse(toLocal)) return QV_E_BAD_DATA;
  out.resize(world.size());
  for (std::size_t i = 0; i < world.size(); ++i) out[i] = toLocal.TransformCoord(world[i]);
  return QV_OK;
}

Result ApplyWorldVerticesToMesh(CTriMesh& mesh) {
  CBoneSkinControl* skin = FindControlOfClass<CBoneSkinControl>(&mesh);
  if (!skin) return mesh.ApplyWorldVertexBuffer();
  CTriMeshData* data = mesh.GetMeshData(0);
  if (!data || data->XYZ.GetCount() != mesh.WorldXYZ.GetCount()) return QV_E_BAD_DATA;
  std::vector<CVector3<float>> positions;
  QV_TRY(MeshPositionsFromWorld(mesh, std::vector<CVector3<float>>(mesh.WorldXYZ.begin(), mesh.WorldXYZ.end()), positions));
  QV_TRY(data->XYZ.Assign(positions.size(), positions.data()));
  data->UpdateBound();
  data->SetModified(true);
  mesh.SetModified(true);
  return QV_OK;
}

Result BakeWorldPoseIntoBones(CNode* root) {
  if (!root || (root->CustomID & 0xFFFFFF00u) != 0x01000200u) return QV_NOTHING;
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  NodesOfOwnKind(boneRoot, boneRoot->CustomID, bones);
  BasisHold hold;
  for (CNode* bone : bones)
    if (bone == boneRoot || !FindControlOfClass<CShareControl>(bone)) QV_TRY(hold.Add(bone));
  // The transforms of the whole character, then the world vertices of the
  // meshes below the skeleton from their own chains (skin and morphs): a
  // data pass over the whole character would also evaluate its material
  // and facial channels into values that no file keeps.
  QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));
  const std::vector<CTriMesh*> meshes = TriMeshesUnder(boneRoot);
  for (CTriMesh* mesh : meshes) {
    QV_TRY(mesh->EvaluateData(0));
    mesh->UpdateWorldXYZ(false);
  }
  for (CNode* bone : bones) {
    CMatrix4<float> local = bone->WorldMatrix;
    RemoveParentWorld(local, bone->GetParent(), bone->Inherited);
    CTransform<float> basis;
    QV_TRY(CTransform<float>::FromMatrix(basis, local));
    basis.Stretch = CQuaternion<float>::Identity();
    bone->Basis = basis;
    bone->SetModified(true);
    QV_TRY(bone->UpdateRts(0));
  }
  for (CTriMesh* mesh : meshes) QV_TRY(ApplyWorldVerticesToMesh(*mesh));
  QV_TRY(hold.Release());
  return RefreshIkTPose(root);
}

}  // namespace QV::Convert
