// The side textures of an FBX-to-OBJ export: images kept in a "textures"
// folder tree beside the FBX file, one folder per node, mesh and material,
// loaded into the materials' texture slots before the OBJ is written.
#include <set>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"

namespace QV {

namespace {

// Names come from the imported file. One that is not a single plain folder or
// file name (separators, ".", "..", empty) would lead the lookup out of the
// textures folder, so objects with such names are passed over.
bool IsPlainName(const WString& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"\\/") == WString::npos && name.find(u':') == WString::npos;
}

WString Join(const WString& folder, const WString& name) { return AppendBackslash(folder) + name; }

Result LoadKind(CStandardMaterial& material, const WString& basePath, std::uint32_t channel) {
  CPointer<CImage> image(new (std::nothrow) CImage(1));
  if (!image) return QV_E_OUT_OF_MEMORY;
  WString extension;
  if (Failed(image->LoadTryingExtensions(basePath, extension, nullptr))) return QV_OK;  // the slot keeps its texture
  CPointer<CTextureMap> map(new (std::nothrow) CTextureMap);
  if (!map) return QV_E_OUT_OF_MEMORY;
  map->SetSource(image.Get());
  map->SourcePath = basePath + extension;
  map->uUvwChannel = 0;
  return material.SetTexture(channel, map.Get());
}

Result AttachToMaterial(CStandardMaterial& material, const WString& folder) {
  const WString base = Join(folder, material.GetName());
  const struct {
    WString Suffix;
    std::uint32_t Channel;
  } kinds[] = {
      {u"_metallic", TC_METALLIC},
      {u"_roughness", TC_ROUGHNESS},
      {u"_ao", TC_AO},
      {BlendModeSuffix(material.DiffTexBlend), TC_DIFFUSE_BLEND},
      {u"_Displacement", TC_DISPLACEMENT},
      {u"_Glow", TC_GLOW},
  };
  for (const auto& kind : kinds) QV_TRY(LoadKind(material, base + kind.Suffix, kind.Channel));
  // Resource images ("_ResourceMap_" files) need external-material data,
  // which this engine's materials do not carry; such files are passed over.
  const bool pbr = material.GetTexture(TC_METALLIC) && material.GetTexture(TC_ROUGHNESS);
  material.SetShaderType(pbr ? 0 : 1);
  return QV_OK;
}

}  // namespace

WString BlendModeSuffix(std::int32_t mode) {
  switch (mode) {
    case 0: return u"_blend_multiply";
    case 1: return u"_blend_addition";
    case 2: return u"_blend_overlay";
    default: return u"_blend";
  }
}

Result AttachSideTextures(CNode* root, const WString& fbxPath, std::int32_t namingMode) {
  if (!root) return QV_E_BAD_DATA;
  const WString title = GetFileTitle(fbxPath);
  const WString baseName = namingMode == 8 ? title : root->GetName();
  if (!IsPlainName(baseName)) return QV_NOTHING;
  const WString baseFolder = Join(Join(GetFolderPath(fbxPath), u"textures"), baseName);
  if (!PathExists(baseFolder)) return QV_NOTHING;
  // The root first, then its direct children of the plain node class, so
  // that a child's own folder overrides what the root's folder gave.
  std::vector<CNode*> nodes{root};
  for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
    CNode* child = ObjectCast<CNode>(root->GetChild(i));
    if (child && &child->GetRtti() == &CNode::Rtti()) nodes.push_back(child);
  }
  for (CNode* node : nodes) {
    const WString nodeName = (namingMode == 8 && node->GetName() == u"RootNode") ? title : node->GetName();
    if (!IsPlainName(nodeName)) continue;
    const WString nodeFolder = Join(baseFolder, nodeName);
    if (!PathExists(nodeFolder)) continue;
    std::vector<CBase*> found;
    ObjectFilter meshFilter;
    meshFilter.Rtti = &CTriMesh::Rtti();
    node->CollectObjects(found, meshFilter);
    std::set<CTriMesh*> meshes;
    for (CBase* b : found) {
      auto* mesh = static_cast<CTriMesh*>(b);
      if (!meshes.insert(mesh).second || !IsPlainName(mesh->GetName())) continue;
      const WString meshFolder = Join(nodeFolder, mesh->GetName());
      if (!PathExists(meshFolder)) continue;
      std::vector<CBase*> materials;
      ObjectFilter materialFilter;
      materialFilter.Rtti = &CStandardMaterial::Rtti();
      mesh->CollectObjects(materials, materialFilter);
      std::set<CStandardMaterial*> seen;
      for (CBase* m : materials) {
        auto* material = static_cast<CStandardMaterial*>(m);
        if (!seen.insert(material).second || !IsPlainName(material->GetName())) continue;
        const WString materialFolder = Join(meshFolder, material->GetName());
        if (!PathExists(materialFolder)) continue;
        QV_TRY(AttachToMaterial(*material, materialFolder));
      }
    }
  }
  return QV_OK;
}

}  // namespace QV
