/*
 * Turns a loaded OBJ scene into an indented plain-text report. DumpObjFile loads a file through a
 * CObjStream set up from flag bits, prints the result code and, on QV_OK, hands the scene and the
 * stream's records to DescribeObjScene. From there the walk goes from nodes to meshes, materials
 * and texture channels, each helper appending its lines to one shared string and passing on a
 * depth one greater for what lies beneath. Textures that could not be loaded come last.
 */
#include "qv/objstream/ObjDump.h"

#include <cstdio>

#include "qv/foundation/TextCodec.h"

namespace QV {

namespace {

std::string Quote(const WString& text) {
  std::string quoted(1, '"');
  quoted += WideToUtf8(text);
  quoted += '"';
  return quoted;
}

void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// "%g" keeps six significant digits, so 0.1f prints as 0.1 rather than the longer value it has as
// a double.
std::string Number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(v));
  return buffer;
}

void DescribeTexture(std::string& out, int depth, const char* channel, CTexture* texture) {
  Indent(out, depth);
  out += "channel ";
  out += channel;
  // SetMaterialTexture wraps a bump channel's map in slot 0 of a CNormalBumpTex, so it is
  // unwrapped here to reach the file name.
  if (auto* bump = ObjectCast<CNormalBumpTex>(texture)) {
    out += " bump";
    texture = bump->GetMap(0);
  }
  if (auto* map = ObjectCast<CTextureMap>(texture)) {
    // The file name only, so that reports do not depend on where files lie.
    const WString& path = map->SourcePath;
    // Either separator ends the folder part: "a\b/c.png" gives "c.png", and a path with neither is
    // printed whole.
    const std::size_t at = path.find_last_of(u"\\/");
    out += ' ';
    out += Quote(at == WString::npos ? path : path.substr(at + 1));
  }
  out += "\n";
}

void DescribeMaterial(std::string& out, int depth, std::size_t index, CMaterial* material) {
  Indent(out, depth);
  out += "material ";
  out += std::to_string(index);
  auto* standard = ObjectCast<CStandardMaterial>(material);
  if (!standard) {
    if (material) {
      out += ' ';
      out += Quote(material->GetName());
      out += '\n';
    } else {
      out += " none\n";
    }
    return;
  }
  const auto& d = standard->Diffuse;
  for (const std::string& part :
       {std::string(" "), Quote(standard->GetName()), std::string(" diffuse "), Number(d.x), std::string(" "),
        Number(d.y), std::string(" "), Number(d.z), std::string(" opacity "), Number(standard->Opacity),
        std::string(" shininess "), Number(standard->Shininess), std::string("\n")})
    out += part;
  // Lines follow channel numbers, not the order of the MTL statements, and channels without a
  // texture are left out.
  for (std::uint32_t c = 0; c < TC_COUNT; ++c) {
    if (CTexture* texture = standard->GetTexture(c)) {
      const std::string word = WideToUtf8(TextureChannelWord(c, false));
      DescribeTexture(out, depth + 1, word.c_str(), texture);
    }
  }
}

void DescribeMesh(std::string& out, int depth, CTriMesh& mesh) {
  Indent(out, depth);
  out += "mesh " + Quote(mesh.GetName());
  CTriMeshData* data = mesh.GetMeshData(0);
  if (data) {
    auto* poly = ObjectCast<CPolyMeshData>(data);
    CUvwMap* uv = data->GetUvwMap(0);
    // The uvs figure counts the entries of the first UV map only, while uvmaps counts the maps.
    out += " vertices " + std::to_string(data->XYZ.GetCount()) + " triangles " +
           std::to_string(data->TriangleQuantity) + " polygons " +
           std::to_string(poly ? poly->GetPolygonCount() : 0) + " normals " +
           std::to_string(data->Normal.GetCount()) + " uvs " + std::to_string(uv ? uv->UVW.GetCount() : 0) +
           " uvmaps " + std::to_string(data->GetUvwMapCount());
  }
  out += "\n";
  if (auto* multi = ObjectCast<CMultiMaterial>(mesh.GetMaterial())) {
    for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i)
      DescribeMaterial(out, depth + 1, i, multi->GetSubMaterial(i));
  } else if (auto* material = ObjectCast<CMaterial>(mesh.GetMaterial())) {
    // A single material is listed as index 0, in the same form as the first entry of a
    // multi-material.
    DescribeMaterial(out, depth + 1, 0, material);
  }
}

void DescribeSpatial(std::string& out, int depth, CSpatial* spatial) {
  // A mesh ends the descent. In a tree from BuildSceneNodes the root is at depth 0, group nodes at
  // 1, meshes at 2, materials at 3 and channels at 4, which is eight spaces.
  if (auto* mesh = ObjectCast<CTriMesh>(spatial)) {
    DescribeMesh(out, depth, *mesh);
    return;
  }
  Indent(out, depth);
  out += "node " + Quote(spatial->GetName()) + "\n";
  if (auto* node = ObjectCast<CNode>(spatial))
    for (std::size_t i = 0; i < node->GetChildCount(); ++i)
      if (CSpatial* child = node->GetChild(i)) DescribeSpatial(out, depth + 1, child);
}

}  // namespace

std::string DescribeObjScene(CNode* root, const std::vector<StreamRecord>& records) {
  std::string out;
  if (root) DescribeSpatial(out, 0, root);
  else out += "no root\n";
  for (const StreamRecord& r : records)
    if (r.Kind == 0) out += "missing " + Quote(r.Text) + "\n";
  return out;
}

std::string DumpObjFile(const WString& path, std::uint32_t flags) {
  // The bits combine: 10 (2 + 8) re-indexes per group and reads normals. With bits 2 and 4 both
  // set, re-indexing wins for the vertex list.
  CObjStream stream;
  stream.ConvertUpAxis = (flags & 1u) != 0;
  stream.ReindexPerGroup = (flags & 2u) != 0;
  stream.KeepWholeVertexList = (flags & 4u) != 0;
  stream.ReadNormals = (flags & 8u) != 0;
  const Result r = stream.Load(path);
  char head[48];
  std::snprintf(head, sizeof(head), "result 0x%08X\n", static_cast<unsigned>(r));
  // Any code but QV_OK, even a non-failing one, leaves the report at this single line.
  if (r != QV_OK) return head;
  return head + DescribeObjScene(ObjectCast<CNode>(stream.GetScene()), *stream.GetRecords());
}

}  // namespace QV
