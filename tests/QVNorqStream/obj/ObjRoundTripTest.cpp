// An imported OBJ scene saved as a content file and loaded back: meshes,
// polygons, UVW maps, materials and texture references come back as they
// were, and saving the loaded scene again gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ObjFixtures.h"
#include "qv/object/ClassCreator.h"
#include "qv/objstream/ObjStream.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/IoRef.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/uniqueid/UniqueId.h"
#include "qvtest/Needs.h"

using namespace QV;
using obj_test::TempFolder;
using obj_test::TinyPng;

namespace {

// The static local runs the set-up once per process, however many tests call this and in whatever
// order they run.
void RoundTripClasses() {
  static const bool done = [] {
    ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
    RegisterShape2dClasses();
    RegisterMaterialClasses();
    RegisterSceneClasses();
    RegisterCreatorLists();
    return true;
  }();
  (void)done;
}

// A text picture of everything the round trip must keep, object ids left out.
class SceneDump {
 public:
  // Clears the old text first, so one SceneDump can describe several scenes in turn, as RoundTrip
  // does with its three.
  std::string Of(CSpatial* root) {
    Out.str("");
    Spatial(root, 0);
    return Out.str();
  }

 private:
  template <class T>
  void List(const char* name, const T& values) {
    // The count goes before the values, so a changed length shows even where the values run into
    // each other.
    Out << name << '[' << std::size(values) << ']';
    for (const auto& v : values) Out << ' ' << v;
    Out << '\n';
  }

  void Vectors(const char* name, const CBuffer<CVector3<float>>& values) {
    Out << name << '[' << values.GetCount() << ']';
    // Floats print with the stream's default six significant digits, so two scenes compare equal
    // here when they agree to that precision.
    for (const auto& v : values) Out << ' ' << v.x << ',' << v.y << ',' << v.z;
    Out << '\n';
  }

  void Texture(CTexture* texture) {
    if (texture == nullptr) {
      Out << "none\n";
      return;
    }
    Out << texture->GetRtti().Name << " \"" << std::string(texture->NameRef().begin(), texture->NameRef().end())
        << "\"\n";
    // Holds two further textures, each written by calling this method again; an absent one prints
    // "none", so a lost half shows up in the text.
    if (auto* bump = ObjectCast<CNormalBumpTex>(texture)) {
      Out << "  normal/bump " << bump->NormalEnable << bump->BumpEnable << bump->InverY << ' ' << bump->NormalScale
          << ' ' << bump->BumpScale << "\n  ";
      Texture(bump->GetNormalTexture());
      Out << "  ";
      Texture(bump->GetBumpTexture());
    } else if (auto* map = ObjectCast<CTextureMap>(texture)) {
      Out << "  channel " << map->uUvwChannel;
      // Size, pixel kind and embedded byte count stand for the image; the pixels themselves are
      // not printed.
      if (auto* image = ObjectCast<CImage>(map->GetSource()))
        Out << " image " << image->GetWidth() << 'x' << image->GetHeight() << " kind "
            << int(image->GetRecord().PixelKind) << " bytes " << image->GetEmbedSize();
      else
        Out << " source " << (map->GetSource() ? "other" : "none");
      Out << '\n';
    }
  }

  void Material(CBase* material) {
    // A multi material prints its count and then each entry in order, because triangles refer to
    // entries by index.
    if (auto* multi = ObjectCast<CMultiMaterial>(material)) {
      Out << "multi " << multi->GetSubMaterialCount() << '\n';
      for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i) Material(multi->GetSubMaterial(i));
      return;
    }
    auto* m = ObjectCast<CStandardMaterial>(material);
    if (m == nullptr) {
      Out << "material " << (material ? "other" : "none") << '\n';
      return;
    }
    Out << "standard \"" << std::string(m->NameRef().begin(), m->NameRef().end()) << "\" " << m->Ambient.x << ' '
        << m->Diffuse.x << ',' << m->Diffuse.y << ',' << m->Diffuse.z << ' ' << m->Specular.z << ' ' << m->Opacity
        << ' ' << m->Shininess << ' ' << m->ShineStrength << ' ' << m->TwoSided << ' ' << m->GetShaderType() << ' '
        << int(m->PbrSubtype) << '\n';
    List("weights", m->TextureWeight);
    // Only occupied channels are printed, with their number, so a texture that moved to another
    // channel changes the text.
    for (std::uint32_t c = 0; c < TC_COUNT; ++c)
      if (CTexture* t = m->GetTexture(c)) {
        Out << "texture " << c << ' ';
        Texture(t);
      }
  }

  void Mesh(CTriMesh& mesh) {
    Material(mesh.GetMaterial());
    // Only the first mesh data entry is described; a mesh without one prints "no data" rather than
    // nothing.
    CTriMeshData* d = mesh.GetMeshData(0);
    if (d == nullptr) {
      Out << "no data\n";
      return;
    }
    Out << d->GetRtti().Name << " triangles " << d->TriangleQuantity << '\n';
    Vectors("xyz", d->XYZ);
    Vectors("normal", d->Normal);
    List("xyzTri", d->XYZTriIndex);
    List("normalTri", d->NormalTriIndex);
    List("mtl", d->TriangleMtlID);
    List("smooth", d->Smooth);
    for (std::size_t i = 0; i < d->GetUvwMapCount(); ++i) {
      CUvwMap* map = d->GetUvwMap(i);
      // Printed before the null check, so a map slot that came back empty is still visible.
      Out << "uvw map " << i << '\n';
      if (map == nullptr) continue;
      Vectors("uvw", map->UVW);
      if (CUvwMapData* data = map->GetMapData()) {
        List("uvwTri", data->UVWTriIndex);
        for (const auto& p : data->Polygons) List("uvwPolygon", p);
      }
    }
    // Polygon records exist on this class only; other mesh data ends with the triangle lists
    // above.
    if (auto* poly = ObjectCast<CPolyMeshData>(d)) {
      Out << "polygons " << poly->GetPolygonCount() << " smooth " << poly->HasSmoothFlag << '\n';
      for (const PolygonRecord& p : poly->Polygons) {
        Out << "polygon " << p.MaterialID << ' ' << p.SmoothID << '\n';
        List(" xyz", p.XYZIndex);
        List(" normal", p.NormalIndex);
        List(" color", p.ColorIndex);
        List(" vertex", p.VertexIndex);
      }
    }
  }

  // Writes a node before its children, and children in their stored order, so a changed order is a
  // difference too. Empty child slots are passed over.
  void Spatial(CSpatial* s, int depth) {
    Out << std::string(2 * depth, ' ') << s->GetRtti().Name << " \""
        << std::string(s->NameRef().begin(), s->NameRef().end()) << "\"\n";
    if (auto* mesh = ObjectCast<CTriMesh>(s)) Mesh(*mesh);
    if (auto* node = ObjectCast<CNode>(s))
      for (std::size_t i = 0; i < node->GetChildCount(); ++i)
        if (CSpatial* child = node->GetChild(i)) Spatial(child, depth + 1);
  }

  std::ostringstream Out;
};

// A file that cannot be opened gives an empty vector, not an error, so callers check for emptiness
// before they compare.
std::vector<char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The node comes out of the stream as a bare pointer, so the stream belongs to the caller, who
// keeps it in scope as long as the node is used.
CNode* LoadContent(CStream& stream, const std::string& path) {
  // The codec is set before the load, which may have to unpack a compressed file.
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
  stream.SetLzma(codec.Get());
  const Result r = LoadFilePackage(stream, FromNativePath(path), nullptr, kPackageSaveFlags);
  EXPECT_EQ(r, QV_OK) << path;
  // More or fewer than one root answers null without a message of its own; the caller's ASSERT_NE
  // reports it.
  if (Failed(r) || stream.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<CNode>(stream.GetRootNode(0));
}

// Writes the scene as OBJ into its own folder and answers the MTL's texture
// lines, each with whether the file it names was written.
std::string ExportedTextureLines(CNode* scene, const TempFolder& folder, const std::string& name) {
  // Each export has a folder of its own, so files left by an earlier export cannot make a later
  // one look complete.
  const std::filesystem::path out = folder.Path() / name;
  std::filesystem::create_directories(out);
  EXPECT_EQ(SaveObjScene(FromNativePath((out / "scene.obj").string()), scene), QV_OK) << name;
  std::ifstream mtl(out / "scene.mtl");
  std::string line, lines;
  while (std::getline(mtl, line)) {
    // Accepts both line endings, since getline leaves the carriage return in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Texture lines are the indented ones that name a file.
    const std::size_t at = line.find_first_not_of(' ');
    // Lines that start in the first column, such as a material's opening line, and blank lines
    // hold no texture.
    if (at == 0 || at == std::string::npos) continue;
    line = line.substr(at);
    // Takes what follows the last blank, so the fixtures' image names must not contain blanks.
    const std::string file = line.substr(line.find_last_of(' ') + 1);
    // Colours and plain numbers are indented as well; they are sorted out by their first letters
    // or by having no dot in the last word. What remains becomes, for example, "map_Kd skin.png
    // (written)".
    if (line[0] == 'K' || line[0] == 'N' || line.rfind("d ", 0) == 0 || file.find('.') == std::string::npos) continue;
    lines += line + (std::filesystem::exists(out / file) ? " (written)\n" : " (missing)\n");
  }
  return lines;
}

// Imports the OBJ, saves it, loads it back and compares; then saves the
// loaded scene twice over fresh loads, which must give the same bytes.
void RoundTrip(const WString& objPath, const TempFolder& folder, bool compress, std::string& imported,
               std::string* textureLines = nullptr) {
  RoundTripClasses();
  CObjStream importer;
  // A failed ASSERT leaves only this function, not the test that called it; imported is then still
  // empty and the caller's searches fail too.
  ASSERT_EQ(importer.Load(objPath), QV_OK);
  auto* scene = ObjectCast<CNode>(importer.GetScene());
  ASSERT_NE(scene, nullptr);
  SceneDump dump;
  // Taken before any export or save, so it describes the scene as the importer built it.
  imported = dump.Of(scene);
  const std::string exported = ExportedTextureLines(scene, folder, "imported");
  if (textureLines != nullptr) *textureLines = exported;

  const std::string first = (folder.Path() / "first.kzAvatar").string();
  ASSERT_EQ(SaveContentFile(FromNativePath(first), scene, compress, nullptr, nullptr, nullptr, nullptr, nullptr),
            QV_OK);
  std::string second = (folder.Path() / "second.kzAvatar").string();
  {
    CStream loaded;
    // Both loads count ids from the same number, so the second and third files can match byte for
    // byte. The first file is left out of that comparison because its ids came from the import.
    ResetUniqueIDs(50000);
    CNode* back = LoadContent(loaded, first);
    ASSERT_NE(back, nullptr);
    const std::string reloaded = dump.Of(back);
    // Compared inside EXPECT_TRUE to keep two very long texts out of the log; the message gives
    // the offset of the first difference instead. The four-iterator form of mismatch also copes
    // with texts of unequal length.
    EXPECT_TRUE(reloaded == imported) << "the loaded scene differs from the imported one at byte "
                                      << std::mismatch(reloaded.begin(), reloaded.end(), imported.begin(),
                                                       imported.end())
                                                 .first -
                                             reloaded.begin();
    // Written as OBJ again, the loaded scene's embedded images become the
    // same texture lines and files as the imported scene's.
    EXPECT_EQ(ExportedTextureLines(back, folder, "reloaded"), exported);
    ASSERT_EQ(SaveContentFile(FromNativePath(second), back, compress, nullptr, nullptr, nullptr, nullptr, nullptr),
              QV_OK);
  }
  const std::string third = (folder.Path() / "third.kzAvatar").string();
  {
    // A new stream after the inner scope has ended the previous one, so this load shares none of
    // its state.
    CStream loaded;
    ResetUniqueIDs(50000);
    CNode* back = LoadContent(loaded, second);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(dump.Of(back) == imported);
    ASSERT_EQ(SaveContentFile(FromNativePath(third), back, compress, nullptr, nullptr, nullptr, nullptr, nullptr),
              QV_OK);
  }
  const std::vector<char> a = ReadFile(second), b = ReadFile(third);
  // Two files that could not be read would be equal as empty vectors.
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "a saved, loaded and saved again scene changes its bytes";
}

// Positions, texture coordinates and normals of the scene fixtures.
const char* const kSceneElements =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 2 0\nv 0 0 1\nv 1 0 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
    "vn 0 0 1\nvn 0 1 0\n";

// The body group goes from Skin to Cloth and back to Skin, which must reuse the first entry: hence
// two sub-materials, not three. Its quad, pentagon and triangle are the three polygons looked for
// below, and the pentagon accounts for the list of five texture indices.
TEST(ObjRoundTrip, ImportedSceneSurvivesSaveAndLoad) {
  TempFolder folder("roundtrip");
  folder.Write("skin.png", TinyPng(false));
  folder.Write("cloth.png", TinyPng(true));
  folder.Write("skin_n.png", TinyPng(false));
  folder.Write("rough.png", TinyPng(false));
  folder.Write("scene.mtl",
               "newmtl Skin\nKa 0.1 0.1 0.1\nKd 0.9 0.7 0.6\nKs 0.2 0.2 0.2\nNs 25\nd 1\n"
               "map_Kd skin.png\nmap_bump skin_n.png\n"
               "newmtl Cloth\nKd 0.1 0.2 0.8\nd 0.5\nmap_Kd cloth.png\nmap_Pr rough.png\n"
               "newmtl Bare\nKd 0.5 0.5 0.5\n");
  folder.Write("scene.obj",
               std::string("mtllib scene.mtl\n") + kSceneElements +
               "g body\nusemtl Skin\ns 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
               "usemtl Cloth\ns off\nf 2/2/2 5/5/2 6/3/2 7/4/2 3/1/2\n"
               "usemtl Skin\nf 1/1/1 3/3/1 4/4/1\n"
               "g extra\nusemtl Bare\nf 8/1/1 9/2/1 1/3/1\n");
  std::string imported, textures;
  RoundTrip(folder.Wide("scene.obj"), folder, true, imported, &textures);
  // Every texture of the fixture is written on export, before and after
  // (the cloth's diffuse image with alpha also stands for its opacity).
  EXPECT_EQ(std::count(textures.begin(), textures.end(), '\n'), 5) << textures;
  EXPECT_EQ(textures.find("(missing)"), std::string::npos) << textures;
  // What the comparison covered: two meshes, a multi material of three
  // entries, texture maps with images and a normal/bump texture, polygons.
  EXPECT_NE(imported.find("multi 2"), std::string::npos) << imported;
  // The searches guard against an empty comparison: two scenes that both lost their materials or
  // polygons would still be equal.
  EXPECT_NE(imported.find("standard \"Cloth\""), std::string::npos);
  EXPECT_NE(imported.find("texture 8 CNormalBumpTex"), std::string::npos);
  EXPECT_NE(imported.find("  CTextureMap \"\"\n  channel 0 image 1x1"), std::string::npos);
  EXPECT_NE(imported.find("texture 3 CTextureMap"), std::string::npos);
  EXPECT_NE(imported.find("polygons 3"), std::string::npos);
  EXPECT_NE(imported.find("uvwPolygon[5]"), std::string::npos);
}

// The bytes of the scene an OBJ load builds (ids counted from 1), with the
// stream's read lists freed while the last mesh is built or kept.
std::vector<char> ImportedSceneBytes(const WString& objPath, std::uint32_t flags, bool releaseLists,
                                     const TempFolder& folder) {
  RoundTripClasses();
  // Starts every import at the same id, so that two calls can give equal bytes.
  ResetUniqueIDs(1);
  CObjStream importer;
  // The four low bits of the flag word, one for each option. They and ReleaseReadLists are set
  // before Load, which acts on them.
  importer.ConvertUpAxis = (flags & 1u) != 0;
  importer.ReindexPerGroup = (flags & 2u) != 0;
  importer.KeepWholeVertexList = (flags & 4u) != 0;
  importer.ReadNormals = (flags & 8u) != 0;
  importer.ReleaseReadLists = releaseLists;
  const Result r = importer.Load(objPath);
  EXPECT_EQ(r, QV_OK) << "flags " << flags;
  // An empty answer marks the failure, and the caller's check for emptiness then stops the loop.
  if (r != QV_OK) return {};
  if (releaseLists) {
    // Confirms that the lists really were freed; otherwise both runs would take the same path and
    // the comparison would show nothing.
    EXPECT_TRUE(importer.Positions.empty() && importer.Faces.empty() && importer.CornerPositions.empty());
  }
  // Every call writes the same path. That works because the bytes are read into memory before the
  // next call overwrites the file.
  const std::string out = (folder.Path() / "scene.kzAvatar").string();
  EXPECT_EQ(SaveContentFile(FromNativePath(out), ObjectCast<CNode>(importer.GetScene()), false, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            QV_OK);
  return ReadFile(out);
}

// Freeing what the reader collected while the last mesh is built changes
// nothing in the scene, under every flag word: groups sharing positions,
// texture coordinates, normals, smoothing groups, several materials, long
// polygons, relative indices and corners without coordinates.
TEST(ObjRoundTrip, FreeingTheReadListsBuildsTheSameScene) {
  TempFolder folder("release-lists");
  folder.Write("scene.mtl", "newmtl Skin\nKd 0.9 0.7 0.6\nnewmtl Cloth\nKd 0.1 0.2 0.8\n");
  // Nine positions are known at the faces, so -2 and -1 mean 8 and 9. The last group has neither
  // texture coordinates nor normals and names no material of its own.
  folder.Write("scene.obj",
               std::string("mtllib scene.mtl\n") + kSceneElements +
               "g body\nusemtl Skin\ns 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
               "usemtl Cloth\ns 2\nf 2/2/2 5/5/2 6/3/2 7/4/2 3/1/2\n"
               "usemtl Skin\ns off\nf 1//1 3//1 4//1\n"
               "g extra\nusemtl Cloth\nf -2/1/1 -1/2/1 1/3/1\nf 8 9 2\n"
               "g plain\nf 3 4 5\n");
  const WString obj = folder.Wide("scene.obj");
  // 0 to 15 covers every combination of the four option bits.
  for (std::uint32_t flags = 0; flags < 16; ++flags) {
    const std::vector<char> kept = ImportedSceneBytes(obj, flags, false, folder);
    const std::vector<char> freed = ImportedSceneBytes(obj, flags, true, folder);
    // Checking one side is enough: if only the freed run failed, its empty result would differ
    // from this one.
    ASSERT_FALSE(kept.empty()) << "flags " << flags;
    EXPECT_TRUE(kept == freed) << "flags " << flags;
  }
}

// The CC0 body of the shared models, when present.
TEST(ObjRoundTrip, SharedBodySurvivesSaveAndLoad) {
  QV_NEED(qvtest::MissingShared("models/humanoid-cc0/body.obj"));
  const std::string body = qvtest::SharedPath("models/humanoid-cc0/body.obj");
  TempFolder folder("roundtrip-body");
  std::string imported;
  // Saved without compression, unlike the small scene above, so both forms of the content file are
  // covered.
  RoundTrip(FromNativePath(body), folder, false, imported);
  // This count belongs to this particular model file and changes if the model is replaced.
  EXPECT_NE(imported.find("polygons 13378"), std::string::npos);
}

}  // namespace
