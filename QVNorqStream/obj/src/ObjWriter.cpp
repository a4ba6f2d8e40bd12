// Writing a scene as an OBJ file, its MTL library and its texture files.
// Lines end in CR LF; names are written in the ANSI code page with blanks
// escaped as "___"; indices are one-based and global over the file.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/NameTemplate.h"

namespace QV {

WString EscapeBlanks(const WString& name) {
  WString out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (c == u' ') out += u"___";
    else out += c;
  }
  return out;
}

namespace {

void Append(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n > 0) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(buffer) - 1));
}

void Line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

std::string Ansi(const WString& text) { return WideToAnsi(text); }

template <class T>
std::vector<T*> CollectUnder(CBase* root) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &T::Rtti();
  root->CollectObjects(found, filter);
  std::vector<T*> out;
  for (CBase* b : found) {
    T* t = static_cast<T*>(b);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

template <class T>
void SortById(std::vector<T*>& v) {
  std::sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->GetNorqID() < b->GetNorqID(); });
}

// base, then base_00, base_01 ... until a name not yet used.
WString UniqueName(const WString& base, const std::set<WString>& used, const std::set<WString>* escapedUsed) {
  auto taken = [&](const WString& candidate) {
    return escapedUsed ? escapedUsed->count(EscapeBlanks(candidate)) != 0 : used.count(candidate) != 0;
  };
  WString candidate = base;
  for (unsigned n = 0; taken(candidate); ++n) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "_%02u", n);
    candidate = base + AsciiToWide(digits);
  }
  return candidate;
}

CStandardMaterial* MaterialForId(CTriMesh& mesh, std::uint32_t id) {
  CBase* material = mesh.GetMaterial();
  if (auto* standard = ObjectCast<CStandardMaterial>(material)) return standard;
  if (auto* multi = ObjectCast<CMultiMaterial>(material)) {
    const std::size_t n = multi->GetSubMaterialCount();
    return n == 0 ? nullptr : ObjectCast<CStandardMaterial>(multi->GetSubMaterial(id % n));
  }
  return nullptr;
}

// The image inside a texture: a texture map's image, or for any other
// texture (a normal or bump texture) the image of the first map inside it
// that has one.
CImage* ImageOf(CTexture* texture) {
  if (!texture) return nullptr;
  if (auto* map = ObjectCast<CTextureMap>(texture)) return ObjectCast<CImage>(map->GetSource());
  std::vector<CBase*> maps;
  ObjectFilter filter;
  filter.Rtti = &CTextureMap::Rtti();
  texture->CollectObjects(maps, filter);
  for (CBase* b : maps)
    if (CImage* image = ObjectCast<CImage>(static_cast<CTextureMap*>(b)->GetSource())) return image;
  return nullptr;
}

// The texture map that gives a diffuse texture its UV channel.
CTextureMap* DiffuseMapOf(CStandardMaterial* material) {
  CTexture* texture = material ? material->GetTexture(TC_DIFFUSE) : nullptr;
  if (!texture) return nullptr;
  if (auto* map = ObjectCast<CTextureMap>(texture)) return map;
  ObjectFilter filter;
  filter.Rtti = &CTextureMap::Rtti();
  return ObjectCast<CTextureMap>(texture->FindObject(filter));
}

struct ChannelRow {
  std::uint32_t Channel;
  const char* Keyword;
  const char16_t* Name;
  bool Extra;
};

// The texture rows of a material's MTL entry, in the order they are written.
// The normal-or-bump row picks its keyword by the texture's kind.
constexpr ChannelRow kRows[] = {
    {TC_DIFFUSE, "map_Kd", u"diffuse", false},       {TC_OPACITY, "map_D", u"opacity", false},
    {TC_BUMP, nullptr, nullptr, false},              {TC_SPECULAR, "map_Ks", u"specular", false},
    {TC_METALLIC, "map_Pm", u"metallic", false},     {TC_ROUGHNESS, "map_Pr", u"roughness", false},
    {TC_REFLECTION, "map_refl", u"reflection", false}, {TC_GLOW, "glow", u"glow", true},
    {TC_DISPLACEMENT, "disp", u"displacement", true}, {TC_DIFFUSE_BLEND, "blend", u"blend", true},
    {TC_REFRACTION, "refr", u"refraction", true},    {TC_AO, "ao", u"ao", true},
};

WString LowerExtensionOf(const WString& path) {
  const std::size_t dot = path.rfind(u'.');
  const std::size_t sep = path.find_last_of(u"\\/");
  if (dot == WString::npos || (sep != WString::npos && dot < sep)) return WString();
  WString ext = path.substr(dot + 1);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

// A token value from names that imported files gave: no separators, drive
// colons or other characters a file name cannot hold, and never a "." or
// ".." that a pattern could turn into a folder step.
WString FileNamePart(const WString& value) {
  WString out = MakeValidFileName(value);
  if (!out.empty() && out.find_first_not_of(u'.') == WString::npos) out.assign(out.size(), u'_');
  return out;
}

// Whether a relative path written under the output folder stays there: no
// drive, and no "." or ".." step.
bool StaysInside(const WString& relative) {
  if (relative.empty()) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(u"\\/", start);
    if (end == WString::npos) end = relative.size();
    const WString step = relative.substr(start, end - start);
    if (step == u"." || step == u"..") return false;
    if (start == 0 && step.size() >= 2 && step[1] == u':') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

WString UdimTileOfMaterial(const WString& name) {
  static const struct {
    const char16_t* Name;
    const char16_t* Tile;
  } kTiles[] = {{u"Std_Skin_Head", u"1001"}, {u"Std_Skin_Body", u"1002"}, {u"Std_Skin_Arm", u"1003"},
                {u"Std_Skin_Leg", u"1004"},  {u"Std_Nails", u"1005"},     {u"Std_Eyelash", u"1006"}};
  for (const auto& t : kTiles)
    if (name == t.Name) return t.Tile;
  return u"1001";
}

WString StdSkinMaterialName(const WString& name) {
  return UdimTileOfMaterial(name) == u"1001" ? name : WString(u"Std_Skin_Head");
}

WString ExpandNamePattern(const std::map<WString, WString>& tokens, const WString& prefix, const WString& pattern) {
  return ExpandNameTemplate(tokens, prefix, pattern);
}

WString CObjStream::MaterialNameForPattern(const WString& name) const {
  return TextureNamePattern.find(u"$UDIM") != WString::npos ? StdSkinMaterialName(name) : name;
}

Result CObjStream::MakeMeshNames() {
  MeshNames.clear();
  std::vector<CTriMesh*> meshes = CollectUnder<CTriMesh>(Scene.Get());
  SortById(meshes);
  std::set<WString> used;
  for (CTriMesh* mesh : meshes) {
    const WString base = mesh->GetName().empty() ? WString(u"Default") : mesh->GetName();
    const WString name = UniqueName(base, used, nullptr);
    used.insert(name);
    MeshNames[mesh] = EscapeBlanks(name);
  }
  return QV_OK;
}

Result CObjStream::MakeMaterialNames() {
  MaterialNames.clear();
  std::vector<CStandardMaterial*> materials = CollectUnder<CStandardMaterial>(Scene.Get());
  SortById(materials);
  std::set<WString> used, escaped;
  for (CStandardMaterial* material : materials) {
    const WString base = material->GetName().empty() ? WString(u"Default") : material->GetName();
    const WString name = EscapeBlanks(UniqueName(base, used, &escaped));
    escaped.insert(name);
    MaterialNames[material] = name;
  }
  return QV_OK;
}

Result CObjStream::WriteMtl(std::string& out, const WString& folder, const WString& title) {
  SaveFolder = folder;
  SaveTitle = title;
  std::vector<CStandardMaterial*> materials = CollectUnder<CStandardMaterial>(Scene.Get());
  SortById(materials);
  if (!MeshFilter.empty()) {
    std::set<CStandardMaterial*> kept;
    for (CBase* object : MeshFilter)
      if (object)
        for (CStandardMaterial* m : CollectUnder<CStandardMaterial>(object)) kept.insert(m);
    std::erase_if(materials, [&](CStandardMaterial* m) { return kept.count(m) == 0; });
  }
  for (CStandardMaterial* m : materials) {
    const WString name = MaterialNames.count(m) ? MaterialNames[m] : WString();
    Line(out, "newmtl " + Ansi(MaterialNameForPattern(name)));
    Append(out, "    Ns %f\r\n", static_cast<double>(m->Shininess * 100.0f));
    Append(out, "    d %f\r\n", static_cast<double>(m->Opacity));
    Append(out, "    Ka %f %f %f\r\n", m->Ambient.x, m->Ambient.y, m->Ambient.z);
    Append(out, "    Kd %f %f %f\r\n", m->Diffuse.x, m->Diffuse.y, m->Diffuse.z);
    Append(out, "    Ks %f %f %f\r\n", m->Specular.x, m->Specular.y, m->Specular.z);
    for (const ChannelRow& row : kRows) {
      CTexture* texture = m->GetTexture(row.Channel);
      if (row.Channel == TC_BUMP) {
        if (ObjectCast<CNormalBumpTex>(texture)) {
          // A normal texture is an extra entry; its file is written either way.
          if (CImage* image = ImageOf(texture))
            WriteTextureEntry(out, image, name, "norm", u"normal", WriteExtraChannels);
        } else if (CImage* image = ImageOf(texture)) {
          WriteTextureEntry(out, image, name, "map_Bump", u"bump", true);
        }
        continue;
      }
      if (!ObjectCast<CTextureMap>(texture)) continue;
      if (CImage* image = ImageOf(texture))
        WriteTextureEntry(out, image, name, row.Keyword, row.Name, !row.Extra || WriteExtraChannels);
    }
    // Shader-variable and external-material textures have no data in this
    // engine's materials, so WriteShaderTextures and WriteResourceTextures
    // find nothing to add.
  }
  TextureFileNames.clear();
  return QV_OK;
}

void CObjStream::WriteTextureEntry(std::string& out, CImage* image, const WString& materialName, const char* keyword,
                                   const WString& channelName, bool enabled) {
  ExportTextureFile(image, materialName, channelName);
  if (!enabled) return;
  // An image for which no file name could be formed gets no line.
  const auto it = TextureFileNames.find(image);
  if (it != TextureFileNames.end()) Line(out, std::string("    ") + keyword + " " + Ansi(it->second.Name));
}

bool CObjStream::ExportTextureFile(CImage* image, const WString& materialName, const WString& channelName) {
  bool hasLink = false, lacksPixels = false;
  CImage::QueryState(image, hasLink, lacksPixels);
  if (!image || (lacksPixels && !hasLink)) return false;
  // Names that imported files gave become file-name parts only.
  std::map<WString, WString> tokens;
  tokens[u"$Material"] = FileNamePart(MaterialNameForPattern(materialName));
  tokens[u"$Channel"] = channelName.empty() ? WString(u"_Default") : FileNamePart(channelName);
  // Pixels are encoded in the image's own format; an image that only links
  // its file keeps that file's format.
  tokens[u"$Extension"] = lacksPixels ? LowerExtensionOf(image->GetLinkName()) : image->GetFormatName();
  tokens[u"$UDIM"] = UdimTileOfMaterial(materialName);
  const WString relative = ExpandNamePattern(tokens, WString(), TextureNamePattern);
  // The file must land under the OBJ's folder: a pattern or name that would
  // step out of it writes no file and no MTL line.
  if (!StaysInside(SaveTitle + relative)) return false;
  const WString fileName = SaveTitle + relative;
  const WString diskPath = SaveFolder + SaveTitle + relative;
  TextureFileNames.emplace(image, TextureFileName{CPointer<CImage>(image), fileName});
  if (Failed(CreateFolderPath(diskPath))) return true;
  // A file that cannot be written leaves the MTL line in place.
  if (lacksPixels) CopyFileTo(image->GetLinkName(), diskPath, true);
  else image->SaveToFile(diskPath, 100, 0, 0);
  return true;
}

Result CObjStream::WriteObj(std::string& out, const WString& mtlReference) {
  std::vector<CTriMesh*> meshes = CollectUnder<CTriMesh>(Scene.Get());
  if (WriteMaterials) Line(out, "mtllib ." + Ansi(mtlReference));
  std::int32_t currentSmooth = -1;
  std::uint32_t smoothBase = 1, positionBase = 1, normalBase = 1, uvBase = 1;
  bool haveRemembered = false;
  CStandardMaterial* remembered = nullptr;
  auto useMaterial = [&](CStandardMaterial* material, bool always) {
    if (WriteMaterials && material && (always || !haveRemembered || material != remembered)) {
      const WString name = MaterialNames.count(material) ? MaterialNames[material] : WString();
      Line(out, "usemtl " + Ansi(MaterialNameForPattern(name)));
    }
    haveRemembered = true;
    remembered = material;
  };
  for (CTriMesh* mesh : meshes) {
    if (!MeshFilter.empty() && MeshFilter.count(mesh) == 0) continue;
    CTriMeshData* data = mesh->GetMeshData(0);
    if (!data) continue;
    const WString& group = MeshNames[mesh];
    Line(out, "# " + Ansi(group));
    // World-space positions and normals: the data through the mesh's world
    // matrix (row vectors, translation in the last row).
    const auto& w = mesh->WorldMatrix.m;
    const auto& positions = data->XYZ;
    for (const auto& p : positions) {
      const float x = p.x * w[0][0] + p.y * w[1][0] + p.z * w[2][0] + w[3][0];
      const float y = p.x * w[0][1] + p.y * w[1][1] + p.z * w[2][1] + w[3][1];
      const float z = p.x * w[0][2] + p.y * w[1][2] + p.z * w[2][2] + w[3][2];
      if (ConvertUpAxis) Append(out, "v %.12f %.12f %.12f\r\n", x, z, -y);
      else Append(out, "v %.12f %.12f %.12f\r\n", x, y, z);
    }
    const auto& normals = data->Normal;
    for (const auto& n : normals) {
      const float x = n.x * w[0][0] + n.y * w[1][0] + n.z * w[2][0];
      const float y = n.x * w[0][1] + n.y * w[1][1] + n.z * w[2][1];
      const float z = n.x * w[0][2] + n.y * w[1][2] + n.z * w[2][2];
      if (ConvertUpAxis) Append(out, "vn %f %f %f\r\n", x, z, -y);
      else Append(out, "vn %f %f %f\r\n", x, y, z);
    }
    // The UV map of the diffuse texture's channel.
    std::uint32_t channel = 0;
    if (auto* multi = ObjectCast<CMultiMaterial>(mesh->GetMaterial())) {
      for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i) {
        if (CTextureMap* map = DiffuseMapOf(ObjectCast<CStandardMaterial>(multi->GetSubMaterial(i)))) {
          channel = map->uUvwChannel;
          break;
        }
      }
    } else if (CTextureMap* map = DiffuseMapOf(ObjectCast<CStandardMaterial>(mesh->GetMaterial()))) {
      channel = map->uUvwChannel;
    }
    CUvwMap* uv = data->GetUvwMap(channel);
    if (uv && uv->UVW.IsEmpty()) uv = nullptr;
    if (uv)
      for (const auto& t : uv->UVW) Append(out, "vt %f %f\r\n", t.x, t.y);
    if (data->GetUvwMapCount() > 1) Records.push_back({2, mesh, WString()});
    const std::uint64_t uvCount = uv ? uv->UVW.GetCount() : 0;
    Line(out, "g " + Ansi(group));
    std::uint32_t largest = 0;
    auto smoothing = [&](std::uint32_t id) {
      // An id past the signed range stands for no smoothing group: written
      // as such, it does not shift the ids of the meshes after it.
      const std::int32_t value = id > 0x7FFFFFFFu ? -2 : static_cast<std::int32_t>(id);
      if (value == currentSmooth) return;
      currentSmooth = value;
      if (value < 0) {
        Line(out, "s off");
        return;
      }
      largest = std::max(largest, id);
      Append(out, "s %u\r\n", smoothBase + id);
    };
    auto* poly = ObjectCast<CPolyMeshData>(data);
    CUvwMapData* uvData = uv ? uv->GetMapData() : nullptr;
    if (poly && !poly->Polygons.empty()) {
      const bool hasPositions = !poly->Polygons[0].XYZIndex.empty();
      const bool hasNormals = !poly->Polygons[0].NormalIndex.empty();
      const bool uvPolygons = uvData && uvData->Polygons.size() == poly->Polygons.size();
      for (const PolygonRecord& p : poly->Polygons)
        for (std::uint32_t index : p.XYZIndex)
          if (hasPositions && index >= positions.GetCount()) return QV_E_BAD_DATA;
      for (std::size_t pi = 0; pi < poly->Polygons.size(); ++pi) {
        const PolygonRecord& p = poly->Polygons[pi];
        useMaterial(MaterialForId(*mesh, p.MaterialID), false);
        smoothing(p.SmoothID);
        std::string face = "f ";
        const std::size_t corners = std::max(p.XYZIndex.size(), p.NormalIndex.size());
        for (std::size_t j = 0; j < corners; ++j) {
          if (hasPositions && j < p.XYZIndex.size()) Append(face, "%d", positionBase + p.XYZIndex[j]);
          face += '/';
          if (uvPolygons && j < uvData->Polygons[pi].size()) Append(face, "%d", uvBase + uvData->Polygons[pi][j]);
          face += '/';
          if (hasNormals && j < p.NormalIndex.size()) Append(face, "%d", normalBase + p.NormalIndex[j]);
          face += ' ';
        }
        Line(out, face);
      }
    } else {
      // Corners that name no position make no face line.
      if (data->XYZTriIndex.GetCount() < 3ull * data->TriangleQuantity) return QV_E_BAD_DATA;
      for (std::uint64_t c = 0; c < 3ull * data->TriangleQuantity; ++c)
        if (data->XYZTriIndex[c] >= positions.GetCount()) return QV_E_BAD_DATA;
      // Triangles gathered per material id, ids ascending.
      std::map<std::uint32_t, std::vector<std::uint32_t>> byMaterial;
      for (std::uint32_t t = 0; t < data->TriangleQuantity; ++t)
        byMaterial[t < data->TriangleMtlID.GetCount() ? data->TriangleMtlID[t] : 0].push_back(t);
      const bool uvTriangles = uvData && uvData->UVWTriIndex.GetCount() >= 3ull * data->TriangleQuantity;
      const bool normalTriangles = data->NormalTriIndex.GetCount() >= 3ull * data->TriangleQuantity;
      for (const auto& [id, triangles] : byMaterial) {
        CStandardMaterial* material = MaterialForId(*mesh, id);
        if (WriteMaterials && material) useMaterial(material, true);
        remembered = material;
        haveRemembered = true;
        for (std::uint32_t t : triangles) {
          if (t < data->Smooth.GetCount()) smoothing(data->Smooth[t]);
          std::string face = "f ";
          for (int c = 0; c < 3; ++c) {
            const std::uint32_t p = positionBase + data->XYZTriIndex[3 * t + c];
            const std::uint32_t n = normalBase + (normalTriangles ? data->NormalTriIndex[3 * t + c] : 0);
            if (uvTriangles) Append(face, "%u/%u/%u ", p, uvBase + uvData->UVWTriIndex[3 * t + c], n);
            else Append(face, "%u//%u ", p, n);
          }
          Line(out, face);
        }
      }
    }
    currentSmooth = -1;
    smoothBase += largest;
    positionBase += static_cast<std::uint32_t>(positions.GetCount());
    normalBase += static_cast<std::uint32_t>(normals.GetCount());
    uvBase += static_cast<std::uint32_t>(uvCount);
  }
  return QV_OK;
}

Result CObjStream::Save(const WString& path) {
  if (!Scene) return QV_E_BAD_DATA;
  Records.clear();
  const WString title = GetFileTitle(path);
  const WString folder = AppendBackslash(GetFolderPath(path));
  QV_TRY(MakeMeshNames());
  WString mtlReference;
  if (WriteMaterials) {
    QV_TRY(MakeMaterialNames());
    const std::size_t dot = path.rfind(u'.');
    const std::size_t sep = path.find_last_of(u"\\/");
    // A path whose last '.' is not in its file name gets ".mtl" appended.
    const WString mtlPath =
        (dot == WString::npos || (sep != WString::npos && dot < sep)) ? path + u".mtl" : path.substr(0, dot) + u".mtl";
    std::string mtl;
    QV_TRY(WriteMtl(mtl, folder, title));
    if (Failed(WriteBytesToFile(mtlPath, mtl.data(), mtl.size()))) return QV_E_IO;
    const std::size_t at = mtlPath.find_last_of(u"\\/");
    mtlReference = at == WString::npos ? u"/" + mtlPath : mtlPath.substr(at);
  }
  std::string obj;
  QV_TRY(WriteObj(obj, mtlReference));
  if (Failed(WriteBytesToFile(path, obj.data(), obj.size()))) return QV_E_IO;
  return QV_OK;
}

}  // namespace QV
