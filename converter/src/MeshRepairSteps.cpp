// Mesh repairs of older characters: skin weights sized to the vertex count,
// UV indices within their maps, and removal of marker nodes.
#include <algorithm>
#include <new>
#include <vector>

#include "qv/character/BoneSkinControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/MeshOriginData.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

constexpr std::uint32_t kMarkerNodeKind = 0x14000000u;

bool IsExactly(const CBase* object, const CRtti& record) {
  return object && object->GetRtti().ClassId == record.ClassId;
}

void CollectMarkerNodes(CNode* node, std::vector<CNode*>& out) {
  if (node->CustomID == kMarkerNodeKind) out.push_back(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->GetChild(i);
    if (IsExactly(child, rtti::CNode)) CollectMarkerNodes(static_cast<CNode*>(child), out);
  }
}

}  // namespace

Result ResizeSkinWeightsToVertexCount(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> meshes;
  CollectObjectsOfClass(root, rtti::CTriMesh, meshes, false);
  for (CBase* object : meshes) {
    auto* mesh = static_cast<CTriMesh*>(object);
    auto* skin = static_cast<CBoneSkinControl*>(FindObjectOfClass(mesh, rtti::CBoneSkinControl));
    if (!skin) continue;
    if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
    const CGeometryData* data = mesh->GetData(0);
    const std::size_t n = data ? static_cast<std::size_t>(data->GetVertexCount()) : mesh->WorldXYZ.GetCount();
    // A skin without weight sets gets its first set here, so that every
    // vertex has its record.
    if (skin->SkinWeightSet.empty()) skin->SkinWeightSet.emplace_back();
    CBoneSkinControl::WeightSet& weights = skin->SkinWeightSet.front();
    if (weights.size() != n) weights.resize(n);
  }
  return QV_OK;
}

Result ClampUvIndices(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> meshes;
  CollectObjectsOfClass(root, rtti::CTriMesh, meshes, false);
  for (CBase* object : meshes) {
    auto* mesh = static_cast<CTriMesh*>(object);
    CGeometryData* data = mesh->GetData(0);
    if (!data) return QV_E_BAD_DATA;
    auto* triData = ObjectCast<CTriMeshData>(data);
    if (!triData) continue;
    for (std::size_t u = 0; u < triData->GetUvwMapCount(); ++u) {
      CUvwMap* map = triData->GetUvwMap(u);
      if (!map || !map->GetMapData()) continue;
      const std::uint64_t count = map->UVW.GetCount();
      CUvwMapData& indices = *map->GetMapData();
      // Every index list of the map data points into the map's coordinates.
      for (CBuffer<std::uint32_t>* list : {&indices.UVWTriIndex, &indices.VertexUVWMap})
        for (std::uint64_t i = 0; i < list->GetCount(); ++i)
          if ((*list)[i] >= count) (*list)[i] = 0;
      for (CIndexList& polygon : indices.Polygons)
        for (std::uint32_t& index : polygon)
          if (index >= count) index = 0;
    }
  }
  return QV_OK;
}

Result RemoveMarkerNodes(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CNode*> markers;
  CollectMarkerNodes(root, markers);
  for (std::size_t i = markers.size(); i-- > 0;) {
    CNode* node = markers[i];
    if (!node->GetParent()) continue;
    CPointer<CNode> keep(node);  // the detachment may drop the last reference
    QV_TRY(node->DetachFromParent());
  }
  return QV_OK;
}

}  // namespace QV::Convert

namespace QV::Convert {
namespace {

// Custom data of exactly one class in the object's own chain.
CBase* FindOwnCustomData(const CBase* object, const CRtti& record) {
  for (CCustomData* d = object->GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == record.ClassId) return d;
  return nullptr;
}

// The meshes of an object: exact meshes among the object root and the
// descendants reached through nodes of the object root's kind.
void CollectObjectMeshes(CNode* node, std::uint32_t kind, std::vector<CTriMesh*>& out) {
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->GetChild(i);
    if (!child) continue;
    if (child->GetRtti().ClassId == rtti::CTriMesh.ClassId) {
      auto* mesh = static_cast<CTriMesh*>(child);
      if (std::find(out.begin(), out.end(), mesh) == out.end()) out.push_back(mesh);
    } else if (child->IsKindOf(rtti::CNode) && static_cast<CNode*>(child)->CustomID == kind) {
      CollectObjectMeshes(static_cast<CNode*>(child), kind, out);
    }
  }
}

}  // namespace

Result AddMeshOriginData(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  static constexpr std::uint32_t kTypes[] = {0x0F000100u, 0x0F000200u, 0x0F000300u,
                                             0x0F000400u, 0x0F000500u, 0x0F000900u};
  std::vector<CBase*> nodes;
  CollectObjectsOfClass(root, rtti::CNode, nodes, false);
  std::vector<CNode*> objects;
  for (std::uint32_t type : kTypes)
    for (CBase* object : nodes) {
      CNode* node = static_cast<CNode*>(object);
      if (!node->IsCustomIdType(type)) continue;
      const CSpatial* parent = node->GetParent();
      const bool top = !parent || !parent->IsKindOf(rtti::CNode) ||
                       static_cast<const CNode*>(parent)->CustomID != node->CustomID;
      if (top) objects.push_back(node);
    }
  for (CNode* object : objects) {
    std::vector<CTriMesh*> meshes;
    CollectObjectMeshes(object, object->CustomID, meshes);
    for (CTriMesh* mesh : meshes) {
      if (FindOwnCustomData(mesh, rtti::CMeshOriginData)) continue;
      CPointer<CMeshOriginData> record(new (std::nothrow) CMeshOriginData);
      if (!record) return QV_E_OUT_OF_MEMORY;
      QV_TRY(mesh->AddCustomData(record.Get()));
      // A mesh fitted to a body keeps its positions from before the fitting
      // in its cloth-fitting record; no class of this library makes that
      // record yet, so the mesh's own positions stand for it.
      CGeometryData* data = mesh->GetData(0);
      if (!data) return QV_E_BAD_DATA;
      if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
      QV_TRY(record->SetOriginalSkinBuffers(data->XYZ, mesh->WorldXYZ));
    }
  }
  return QV_OK;
}

}  // namespace QV::Convert
