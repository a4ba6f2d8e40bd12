// A text listing of what an FBX file imports into.
#include <cstdio>
#include <set>

#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/TextCodec.h"
#include "qv/materials/Materials.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/UvwMap.h"
#include "qv/shape2d/Image.h"

namespace QV {
namespace {

std::string U8(const WString& s) { return WideToUtf8(s); }

// Takes three doubles whatever the format holds: callers with fewer values pass 0 for the rest,
// and printf ignores arguments the format does not use. snprintf cuts the text at 127 characters,
// which the short formats used here stay below.
std::string Format(const char* format, double a, double b, double c) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// Reports the keys of the first control in the chain that has a keyframe interface; later ones are
// not added. An object without such a control gives 0, the same as one whose control is empty.
std::uint64_t KeyCount(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<CKeyframeInterface>(c)) return k->GetKeyCount();
  return 0;
}

// Writes one line for the object and then its children one level deeper, two spaces per depth. The
// position comes from the world matrix, while the key count belongs to the object's own control.
void DumpTree(CSpatial& node, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + U8(node.GetName());
  out += ObjectCast<CTriMesh>(&node) ? " (mesh)" : "";
  out += " keys " + std::to_string(KeyCount(node));
  const CVector3<float> p = node.WorldMatrix.GetTranslation();
  out += Format(" at (%.6g %.6g %.6g)", p.x, p.y, p.z);
  // Printed in decimal, so the 0x1C0 that ImportNode sets for inherit type 2 shows as 448.
  if (node.Inherited) out += " inherit " + std::to_string(node.Inherited);
  out += "\n";
  if (auto* n = ObjectCast<CNode>(&node))
    for (std::size_t i = 0; i < n->GetChildCount(); ++i)
      if (CSpatial* child = n->GetChild(i)) DumpTree(*child, depth + 1, out);
}

// The seen set is shared by the calls for all meshes, so a material used twice is listed once.
// Multi-materials go into the set too, which also ends the recursion if one contains itself.
void DumpMaterial(CBase* material, std::set<CBase*>& seen, std::string& out) {
  if (!material || !seen.insert(material).second) return;
  if (auto* multi = ObjectCast<CMultiMaterial>(material)) {
    for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i) DumpMaterial(multi->GetSubMaterial(i), seen, out);
    return;
  }
  auto* m = ObjectCast<CStandardMaterial>(material);
  if (!m) return;
  out += "  " + U8(m->GetName()) + Format(": diffuse (%.4g %.4g %.4g)", m->Diffuse.x, m->Diffuse.y, m->Diffuse.z);
  out += Format(" opacity %.4g\n", m->Opacity, 0, 0);
  for (std::uint32_t channel = 0; channel < TC_COUNT; ++channel) {
    CTexture* texture = m->GetTexture(channel);
    if (!texture) continue;
    // A bump texture is a holder: its normal texture is preferred, its bump texture is the second
    // choice, and the image is then looked up in whichever was taken.
    if (auto* bump = ObjectCast<CNormalBumpTex>(texture)) texture = bump->GetNormalTexture() ? bump->GetNormalTexture() : bump->GetBumpTexture();
    auto* map = ObjectCast<CTextureMap>(texture);
    auto* image = map ? ObjectCast<CImage>(map->GetSource()) : nullptr;
    out += "    channel " + std::to_string(channel) + ": " + (image ? U8(image->GetName()) : std::string("(no image)"));
    if (image) {
      out += ' ';
      out += std::to_string(image->GetRecord().Width);
      out += 'x';
      out += std::to_string(image->GetRecord().Height);
    }
    out += "\n";
  }
}

}  // namespace

// Appends to out without clearing it. A failed load adds nothing, while a missing root is noticed
// after the header and the takes were written, so out then holds a partial listing along with the
// error.
Result DumpFbxFile(const WString& path, std::string& out) {
  FbxLoadSettings settings;
  settings.Path = path;
  CPointer<CNode> root;
  FbxLoadReport report;
  const Result result = LoadFbxScene(root, settings, false, nullptr, &report);
  if (Failed(result)) return result;
  out += "file " + U8(path) + "\n";
  out += "header " + report.HeaderText + ", version " + std::to_string(report.FileVersion[0]) + "." +
         std::to_string(report.FileVersion[1]) + "." + std::to_string(report.FileVersion[2]) + "\n";
  out += "takes " + std::to_string(report.TakeNames.size()) + "\n";
  for (const WString& take : report.TakeNames) out += "  " + U8(take) + "\n";
  if (!root) return QV_E_BAD_DATA;
  out += "nodes\n";
  DumpTree(*root, 1, out);
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  root->CollectObjects(found, filter);
  // The sets keep each mesh and material to one entry, should it turn up again. Skins, shapes and
  // materials get strings of their own because a single walk over the meshes fills three sections
  // that are printed after it.
  std::set<CBase*> seenMeshes, seenMaterials;
  std::string skins, shapes, materials;
  out += "meshes\n";
  for (CBase* object : found) {
    auto* mesh = static_cast<CTriMesh*>(object);
    if (!seenMeshes.insert(mesh).second) continue;
    auto* data = ObjectCast<CPolyMeshData>(mesh->GetData(0));
    if (!data) continue;
    out += "  " + U8(mesh->GetName()) + ": vertices " + std::to_string(data->XYZ.GetCount()) + ", triangles " +
           std::to_string(data->TriangleQuantity) + ", polygons " + std::to_string(data->Polygons.size()) +
           ", normals " + std::to_string(data->Normal.GetCount()) + ", colours " +
           std::to_string(data->Color.GetCount()) + ", uv maps " + std::to_string(data->GetUvwMapCount());
    for (std::size_t i = 0; i < data->GetUvwMapCount(); ++i)
      out += " [" + U8(data->GetUvwMap(i)->GetName()) + " " + std::to_string(data->GetUvwMap(i)->UVW.GetCount()) + "]";
    out += "\n";
    for (CControl* c = mesh->GetControl(); c; c = c->GetNextControl()) {
      auto* skin = ObjectCast<CBoneSkinControl>(c);
      if (!skin) continue;
      // Counts over weight set 0, the one BindSkinBones fills. Vertices with 2, 0 and 3 weights
      // give 2 weighted vertices and 5 influences.
      std::uint64_t weighted = 0, influences = 0;
      if (!skin->SkinWeightSet.empty())
        for (const auto& w : skin->SkinWeightSet[0]) {
          weighted += w.PureWeight.empty() ? 0 : 1;
          influences += w.PureWeight.size();
        }
      skins += "  " + U8(mesh->GetName()) + ": bones " + std::to_string(skin->GetBoneCount()) + ", weighted vertices " +
               std::to_string(weighted) + ", influences " + std::to_string(influences) + "\n";
      for (CSpatial* bone : skin->ReferenceBone) skins += "    " + (bone ? U8(bone->GetName()) : std::string("?")) + "\n";
    }
    for (CControl* c = mesh->GetControl(); c; c = c->GetNextControl()) {
      auto* morpher = ObjectCast<CMorpherControl>(c);
      if (!morpher) continue;
      shapes += "  " + U8(mesh->GetName()) + " morpher \"" + U8(morpher->GetName()) + "\": base morphs " +
                std::to_string(morpher->GetMorphBaseCount()) + ", targets " +
                std::to_string(morpher->GetMorphTargetCount()) + "\n";
      for (std::size_t b = 0; b < morpher->GetMorphBaseCount(); ++b) {
        CPointer<CMorphData> morph = morpher->GetMorphBase(b);
        CBuffer<CVector3<float>> offsets;
        // A vertex counts as moved when any component of its offset differs from zero. If the
        // morph is null or its offsets cannot be read, the line still appears, with 0.
        std::size_t moved = 0;
        if (morph && Succeeded(morph->GetVertexOffsets(offsets)))
          for (const CVector3<float>& o : offsets) moved += (o.x != 0 || o.y != 0 || o.z != 0) ? 1 : 0;
        shapes += "    " + (morph ? U8(morph->GetName()) : std::string("?")) + ": moves " + std::to_string(moved) +
                  " vertices\n";
      }
      // Weight keys sit in the morpher's own control chain, not in the mesh's, hence this inner
      // walk. Channels with 3, 0 and 5 keys are reported as 3 channels and 8 keys: empty channels
      // count.
      for (CControl* k = morpher->GetControl(); k; k = k->GetNextControl()) {
        auto* layers = ObjectCast<CMorphWeightLayerControl>(k);
        if (!layers) continue;
        for (std::size_t l = 0; l < layers->GetLayerCount(); ++l)
          if (auto* keys = ObjectCast<CMorphWeightKeyControl>(layers->GetLayer(l))) {
            std::size_t count = 0;
            for (const auto& channel : keys->GetKeys()) count += channel.size();
            shapes += "    weight keys of take \"" + U8(layers->GetName()) + "\": channels " +
                      std::to_string(keys->GetKeys().size()) + ", keys " + std::to_string(count) + "\n";
          }
      }
    }
    DumpMaterial(mesh->GetMaterial(), seenMaterials, materials);
  }
  out += "skins\n" + skins;
  out += "blend shapes\n" + shapes;
  out += "materials\n" + materials;
  out += "cameras\n";
  std::vector<CBase*> cameras;
  ObjectFilter cameraFilter;
  cameraFilter.Rtti = &CCamera::Rtti();
  root->CollectObjects(cameras, cameraFilter);
  std::set<CBase*> seenCameras;
  for (CBase* object : cameras) {
    auto* camera = static_cast<CCamera*>(object);
    if (!seenCameras.insert(camera).second) continue;
    std::size_t fovKeys = 0;
    // Overwritten, not summed: with several camera controls the last one in the chain gives the
    // number.
    for (CControl* c = camera->GetControl(); c; c = c->GetNextControl())
      if (auto* fov = ObjectCast<CCameraControl>(c)) fovKeys = fov->GetFovKeys().size();
    // The camera is listed under its parent's name, since the import hangs the camera object below
    // the node that carried it in the file. The keys counted are the camera object's, not that
    // node's.
    out += "  " + (camera->GetParent() ? U8(camera->GetParent()->GetName()) : std::string("?")) +
           Format(": aperture %.4g x %.4g", camera->ApertureWidth, camera->ApertureHeight, 0) +
           Format(", clip %.4g to %.4g", camera->FrustumN, camera->FrustumF, 0) + ", keys " +
           std::to_string(KeyCount(*camera)) + ", field-of-view keys " + std::to_string(fovKeys) + "\n";
  }
  // Lights are left out with their subtrees; the import problem names
  // the node they hung under.
  out += "lights (not imported)\n";
  // Kind 3 with the text Light is what ImportNode records for a child it leaves out, with the
  // parent as the object. The text must match on both sides, or this section stays empty. The same
  // records appear again under problems, which is not filtered.
  for (const StreamRecord& r : report.Problems)
    if (r.Kind == 3 && r.Text == u"Light") out += "  under " + (r.Object ? U8(r.Object->GetName()) : std::string("?")) + "\n";
  out += "problems\n";
  for (const StreamRecord& r : report.Problems) out += "  " + std::to_string(r.Kind) + " " + U8(r.Text) + "\n";
  if (!report.MessageText.empty()) out += "messages\n" + U8(report.MessageText) + "\n";
  return QV_OK;
}

}  // namespace QV
