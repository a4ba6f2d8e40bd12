// The side textures of an FBX-to-OBJ export, and OBJ -> engine -> OBJ with
// textures -> engine keeping counts, positions, materials and texture files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ObjFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/objstream/ObjStream.h"
#include "qv/shape2d/ImageRecordOps.h"
#include "qvtest/Needs.h"

using namespace QV;
using obj_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// An image file of the extension's format, its pixels one colour.
void WriteImage(const fs::path& file, ImageFillColor fill = {0.5f, 0.5f, 0.5f, 1}) {
  // Saving expects the folder to be there, so the missing parents are made first. The ASSERT lines
  // below leave only this helper when they fail: the calling test records the failure and runs on.
  fs::create_directories(file.parent_path());
  CPointer<CImage> image(new CImage(0));
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 2, 2, 0, fill), QV_OK);
  ASSERT_EQ(image->SaveToFile(FromNativePath(file.string())), QV_OK);
}

// Holds the tree and, apart from it, its one material, so a test can read the texture slots after
// the call without searching the tree.
struct Scene {
  CPointer<CNode> root;
  CPointer<CStandardMaterial> skin;
};

// RootNode / Body / BodyMesh with the material Skin.
Scene MakeScene(const WString& rootName = u"RootNode", const WString& materialName = u"Skin") {
  Scene s;
  s.root.Reset(new CNode);
  s.root->SetName(rootName);
  CPointer<CNode> body(new CNode);
  body->SetName(u"Body");
  // The mesh gets no geometry. The texture lookup these scenes serve goes by the names of nodes,
  // mesh and material, so names and one material are enough.
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"BodyMesh");
  s.skin.Reset(new CStandardMaterial);
  s.skin->SetName(materialName);
  mesh->SetMaterial(s.skin.Get());
  body->AttachChild(mesh.Get());
  s.root->AttachChild(body.Get());
  return s;
}

// Gives "-" when the slot holds no texture map. That is shorter than every file name the tests
// expect, so EndsWith then fails with a readable value where a null pointer would end the run.
WString SourceOf(CStandardMaterial& m, std::uint32_t channel) {
  auto* map = ObjectCast<CTextureMap>(m.GetTexture(channel));
  return map ? map->SourcePath : WString(u"-");
}

// The length test must come first: size() is unsigned, so with "-" against "Skin_ao.tga" the
// subtraction 1 - 11 would wrap round to a huge start position and compare() would throw.
bool EndsWith(const WString& text, const WString& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The temp folder stays empty, so there is no "textures" beside model.fbx. That is reported as
// QV_NOTHING, apart from QV_OK and from the bad-data code for a null root, and the material keeps
// its state.
TEST(ObjSideTextures, WithoutATexturesFolderNothingHappens) {
  TempFolder folder("side-none");
  Scene s = MakeScene();
  EXPECT_EQ(AttachSideTextures(s.root.Get(), folder.Wide("model.fbx")), QV_NOTHING);
  EXPECT_EQ(s.skin->GetShaderType(), CStandardMaterial::kShaderLegacy);  // the default, untouched
  EXPECT_EQ(AttachSideTextures(nullptr, folder.Wide("model.fbx")), QV_E_BAD_DATA);
}

// Puts one image per kind into a single material folder and checks that each lands in its own
// slot. Body is absent from the path although the mesh hangs under it: the root's folder also
// serves meshes further down.
TEST(ObjSideTextures, KindsLoadIntoTheirSlotsAndSetTheShaderType) {
  TempFolder folder("side-kinds");
  // The root named RootNode takes the FBX file's title as its folder.
  const fs::path skin = folder.Path() / "textures" / "model" / "model" / "BodyMesh" / "Skin";
  // The metallic image exists as PNG and as BMP with the same base name. The table below expects
  // the BMP, which pins the order in which extensions are tried.
  WriteImage(skin / "Skin_metallic.png");
  WriteImage(skin / "Skin_metallic.bmp");
  WriteImage(skin / "Skin_roughness.jpg");
  WriteImage(skin / "Skin_ao.tga");
  // A new material's blend mode asks for the "_blend_multiply" name, so this file fills the blend
  // slot without the test setting a mode.
  WriteImage(skin / "Skin_blend_multiply.png");
  WriteImage(skin / "Skin_Displacement.png");
  WriteImage(skin / "Skin_Glow.png");
  // A decoy: the text after "glow" means it names no kind, so the slot must end up with
  // Skin_Glow.png.
  WriteImage(skin / "Skin_glow_wrong.png");
  Scene s = MakeScene();
  ASSERT_EQ(AttachSideTextures(s.root.Get(), folder.Wide("model.fbx")), QV_OK);
  const struct {
    std::uint32_t channel;
    const char16_t* tail;
  } cases[] = {{TC_METALLIC, u"Skin_metallic.bmp"},          {TC_ROUGHNESS, u"Skin_roughness.jpg"},
               {TC_AO, u"Skin_ao.tga"},                      {TC_DIFFUSE_BLEND, u"Skin_blend_multiply.png"},
               {TC_DISPLACEMENT, u"Skin_Displacement.png"}, {TC_GLOW, u"Skin_Glow.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_TRUE(EndsWith(SourceOf(*s.skin, c.channel), c.tail)) << ToNativePath(SourceOf(*s.skin, c.channel));
    auto* map = ObjectCast<CTextureMap>(s.skin->GetTexture(c.channel));
    ASSERT_NE(map, nullptr);
    // A path in SourcePath alone would not do. The map must also hold an image that was really
    // read, which the IsValid check below confirms.
    auto* image = ObjectCast<CImage>(map->GetSource());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsValid());
    EXPECT_EQ(map->uUvwChannel, 0u);
  }
  // No file was written for the diffuse kind, so its slot must stay empty and not pick up a
  // neighbour.
  EXPECT_EQ(s.skin->GetTexture(TC_DIFFUSE), nullptr);
  // Metallic and roughness were both found, which gives shader type 0. With metallic alone the
  // type becomes 1, as the next test shows.
  EXPECT_EQ(s.skin->GetShaderType(), 0);
}

// Three images lie in three node folders, so the slot that gets filled tells which folder was
// searched. The first scene draws from two of them at once: metallic from Body's folder and
// roughness from the root's, both into the same material.
TEST(ObjSideTextures, NodeFoldersFollowTheNamingMode) {
  TempFolder folder("side-nodes");
  const fs::path textures = folder.Path() / "textures";
  WriteImage(textures / "model" / "Body" / "BodyMesh" / "Skin" / "Skin_metallic.png");
  WriteImage(textures / "model" / "rootnode" / "BodyMesh" / "Skin" / "Skin_roughness.png");
  WriteImage(textures / "Top" / "Body" / "BodyMesh" / "Skin" / "Skin_ao.png");
  // A child's own folder counts; only metallic: the legacy shader.
  Scene s = MakeScene(u"rootnode");
  ASSERT_EQ(AttachSideTextures(s.root.Get(), folder.Wide("model.fbx")), QV_OK);
  EXPECT_NE(s.skin->GetTexture(TC_METALLIC), nullptr);
  // A root named rootnode uses its own name, which has a folder here.
  EXPECT_NE(s.skin->GetTexture(TC_ROUGHNESS), nullptr);
  EXPECT_EQ(s.skin->GetShaderType(), 0);

  // No folder is called RootNodes and the name is not replaced by the file title, so only Body's
  // folder adds a texture. Roughness stays empty, and metallic without roughness gives type 1.
  Scene other = MakeScene(u"RootNodes");
  ASSERT_EQ(AttachSideTextures(other.root.Get(), folder.Wide("model.fbx")), QV_OK);
  EXPECT_NE(other.skin->GetTexture(TC_METALLIC), nullptr);
  EXPECT_EQ(other.skin->GetTexture(TC_ROUGHNESS), nullptr);
  EXPECT_EQ(other.skin->GetShaderType(), 1);

  // Another naming mode names the base folder after the root.
  Scene top = MakeScene(u"Top");
  // With 0 as the third argument the search starts at textures/Top, not at textures/model. The
  // ambient occlusion image there is found, while the metallic one under textures/model must stay
  // out of reach.
  ASSERT_EQ(AttachSideTextures(top.root.Get(), folder.Wide("model.fbx"), 0), QV_OK);
  EXPECT_NE(top.skin->GetTexture(TC_AO), nullptr);
  EXPECT_EQ(top.skin->GetTexture(TC_METALLIC), nullptr);
}

// Names come from the imported file: one that would step out of its folder
// is passed over, so no image outside the textures tree is read.
TEST(ObjSideTextures, NamesThatLeaveTheirFolderArePassedOver) {
  TempFolder folder("side-unsafe");
  const fs::path node = folder.Path() / "textures" / "model" / "model";
  // These folders make the ".." steps resolvable on disk. For the name "../Skin2" the path
  // BodyMesh/../Skin2/../Skin2_metallic.png would end at the image written just below, so the slot
  // stays empty only if the name itself is turned down.
  fs::create_directories(node / "BodyMesh");
  fs::create_directories(node / "Skin2");
  WriteImage(node / "Skin2_metallic.png");
  WriteImage(folder.Path() / "textures" / "model" / "Skin_metallic.png");
  for (const char16_t* name : {u"../Skin2", u"..", u"/abs", u""}) {
    Scene s = MakeScene(u"RootNode", name);
    // Starts from the type that is not the default. If the pass still set a type for a material
    // without textures, the change to the legacy one would show.
    s.skin->SetShaderType(CStandardMaterial::kShaderPbr);
    ASSERT_EQ(AttachSideTextures(s.root.Get(), folder.Wide("model.fbx")), QV_OK);
    EXPECT_EQ(s.skin->GetTexture(TC_METALLIC), nullptr) << ToNativePath(name);
    EXPECT_EQ(s.skin->GetShaderType(), CStandardMaterial::kShaderPbr);  // untouched
  }
}

// All three candidate files exist in each round, so only the mode decides which one is taken. Mode
// 5 has no word of its own and falls back to the plain "_blend" name.
TEST(ObjSideTextures, TheBlendTextureIsNamedByTheBlendMode) {
  TempFolder folder("side-blend");
  const fs::path skin = folder.Path() / "textures" / "model" / "model" / "BodyMesh" / "Skin";
  WriteImage(skin / "Skin_blend_multiply.png");
  WriteImage(skin / "Skin_blend_addition.png");
  WriteImage(skin / "Skin_blend.png");
  const struct {
    std::int32_t mode;
    const char16_t* tail;
  } cases[] = {{CStandardMaterial::TBT_Add, u"Skin_blend_addition.png"}, {5, u"Skin_blend.png"},
               {CStandardMaterial::TBT_Modulate, u"Skin_blend_multiply.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Scene s = MakeScene();
    s.skin->DiffTexBlend = c.mode;
    ASSERT_EQ(AttachSideTextures(s.root.Get(), folder.Wide("model.fbx")), QV_OK);
    EXPECT_TRUE(EndsWith(SourceOf(*s.skin, TC_DIFFUSE_BLEND), c.tail));
  }
}

// Modes outside the named ones, negative values included, get the plain suffix, so a mode read
// from a file can hold any number.
TEST(ObjSideTextures, BlendModeSuffixes) {
  EXPECT_EQ(BlendModeSuffix(0), u"_blend_multiply");
  EXPECT_EQ(BlendModeSuffix(1), u"_blend_addition");
  EXPECT_EQ(BlendModeSuffix(2), u"_blend_overlay");
  EXPECT_EQ(BlendModeSuffix(5), u"_blend");
  EXPECT_EQ(BlendModeSuffix(-1), u"_blend");
}

// Collects the meshes below a node in the order CollectObjects meets them. The pointers are
// borrowed: the caller must keep the root alive while it uses them.
std::vector<CTriMesh*> MeshesOf(CNode* root) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  root->CollectObjects(found, filter);
  std::vector<CTriMesh*> meshes;
  // The cast is unchecked and relies on the filter above, which lets through only objects of the
  // mesh type.
  for (CBase* b : found) meshes.push_back(static_cast<CTriMesh*>(b));
  return meshes;
}

// Pairs the meshes of two scenes by position in the list, so both trees must yield them in the
// same order. Names are not compared.
void ExpectSameMeshes(CNode* a, CNode* b) {
  const auto ma = MeshesOf(a), mb = MeshesOf(b);
  ASSERT_EQ(ma.size(), mb.size());
  for (std::size_t i = 0; i < ma.size(); ++i) {
    CTriMeshData* da = ma[i]->GetMeshData(0);
    CTriMeshData* db = mb[i]->GetMeshData(0);
    ASSERT_TRUE(da && db);
    ASSERT_EQ(da->TriangleQuantity, db->TriangleQuantity);
    EXPECT_EQ(da->XYZ.GetCount(), db->XYZ.GetCount());
    // Goes corner by corner through the index list, so vertices may be numbered differently as
    // long as each triangle corner has the same position. Two triangles give corners 0 to 5. The
    // 3ull makes the product 64 bits wide, so a large count cannot wrap.
    for (std::uint64_t c = 0; c < 3ull * da->TriangleQuantity; ++c) {
      const auto pa = da->XYZ[da->XYZTriIndex[c]], pb = db->XYZ[db->XYZTriIndex[c]];
      // A fatal check, so a wrong mesh stops at its first bad corner and does not print one
      // failure for each that follows.
      ASSERT_NEAR(pa.x, pb.x, 1e-5);
      ASSERT_NEAR(pa.y, pb.y, 1e-5);
      ASSERT_NEAR(pa.z, pb.z, 1e-5);
    }
  }
}

// Returns the first material with exactly this name, or null. The filter keeps the address of the
// name, which must therefore live until CollectObjects returns; a temporary made in the call does.
CStandardMaterial* MaterialNamed(CNode* root, const WString& name) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CStandardMaterial::Rtti();
  filter.Name = &name;
  root->CollectObjects(found, filter);
  return found.empty() ? nullptr : static_cast<CStandardMaterial*>(found[0]);
}

TEST(ObjRoundTrip, TexturedModelKeepsMeshesMaterialsAndTextureFiles) {
  TempFolder folder("textured");
  folder.Write("in/tex/skin.png", obj_test::TinyPng(false));
  // Three different colour values, so that swapped channels would be noticed when the pixels are
  // compared at the end.
  WriteImage(folder.Path() / "in" / "tex" / "spec.bmp", {0.25f, 0.5f, 0.75f, 1});
  // Group two reuses points 2 and 3 of group one and adds point 5, so the loader has to split a
  // shared point list between meshes. The first face is a quad, the second a triangle.
  folder.Write("in/a.obj",
               "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.25 0.5 3\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "g one\nusemtl Skin___Base\ns 1\nf 1/1 2/2 3/3 4/4\ng two\nusemtl Cloth\nf 2/2 5/3 3/4\n");
  folder.Write("in/a.mtl",
               "newmtl Skin___Base\nKd 0.5 0.25 1\nNs 40\nmap_Kd tex/skin.png\nmap_Ks tex/spec.bmp\n"
               "newmtl Cloth\nKd 0 0 1\n");
  CPointer<CNode> first;
  ASSERT_EQ(LoadObjScene(first, folder.Wide("in/a.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  ASSERT_EQ(SaveObjScene(folder.Wide("out/b.obj"), first.Get()), QV_OK);
  // The files are named after the material and the channel, not after skin.png and spec.bmp, while
  // the extension keeps each image's own format.
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "b" / "Skin___Base_diffuse.png"));
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "b" / "Skin___Base_specular.bmp"));
  CPointer<CNode> second;
  ASSERT_EQ(LoadObjScene(second, folder.Wide("out/b.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  ExpectSameMeshes(first.Get(), second.Get());
  // "Skin___Base" in the file is "Skin Base" in the engine, since three underscores stand for a
  // space. The files saved above carry the underscores again, and the second load turns them back.
  for (const char16_t* name : {u"Skin Base", u"Cloth"}) {
    SCOPED_TRACE(ToNativePath(name));
    CStandardMaterial* a = MaterialNamed(first.Get(), name);
    CStandardMaterial* b = MaterialNamed(second.Get(), name);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->Diffuse.x, b->Diffuse.x, 1e-6);
    EXPECT_NEAR(a->Diffuse.y, b->Diffuse.y, 1e-6);
    EXPECT_NEAR(a->Diffuse.z, b->Diffuse.z, 1e-6);
    EXPECT_NEAR(a->Shininess, b->Shininess, 1e-6);
    for (std::uint32_t channel : {TC_DIFFUSE, TC_SPECULAR}) {
      auto* ma = ObjectCast<CTextureMap>(a->GetTexture(channel));
      auto* mb = ObjectCast<CTextureMap>(b->GetTexture(channel));
      // Both scenes must have the map or both must lack it. Cloth has none, so its rounds end at
      // the continue.
      ASSERT_EQ(ma == nullptr, mb == nullptr);
      if (!ma) continue;
      auto* ia = ObjectCast<CImage>(ma->GetSource());
      auto* ib = ObjectCast<CImage>(mb->GetSource());
      ASSERT_TRUE(ia && ib);
      EXPECT_TRUE(ia->HasSamePixels(ib));
      // The reloaded map has to point at the file written by the save. If it still named
      // in/tex/skin.png, the pixels would match all the same, so the path is checked too.
      EXPECT_TRUE(EndsWith(mb->SourcePath, channel == TC_DIFFUSE ? u"Skin___Base_diffuse.png"
                                                                 : u"Skin___Base_specular.bmp"));
    }
  }
}

// Runs the same mesh comparison on a full character model. Materials and textures are not compared
// here.
TEST(ObjRoundTrip, TheSharedBodyKeepsItsMeshes) {
  QV_NEED(qvtest::MissingShared("models/humanoid-cc0/body.obj"));
  const std::string body = qvtest::SharedPath("models/humanoid-cc0/body.obj");
  TempFolder folder("body");
  CPointer<CNode> first;
  ASSERT_EQ(LoadObjScene(first, FromNativePath(body), KZ::CImportObjOption(), nullptr), QV_OK);
  ASSERT_EQ(SaveObjScene(folder.Wide("body.obj"), first.Get()), QV_OK);
  CPointer<CNode> second;
  ASSERT_EQ(LoadObjScene(second, folder.Wide("body.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  ExpectSameMeshes(first.Get(), second.Get());
}

// The export's OBJ half on a scene loaded from OBJ in place of the FBX file:
// side textures from the folder beside the FBX path reach the MTL, and skin
// controls are switched off.
TEST(ObjExport, LoadedSceneGetsSideTexturesAndIsWrittenUnskinned) {
  // No model.fbx is ever written. The export takes the scene as given and uses that path just for
  // its folder and its title "model", which lead to in/textures/model.
  TempFolder folder("export");
  folder.Write("in/a.obj", "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng Body\nusemtl Skin\nf 1 2 3\n");
  folder.Write("in/a.mtl", "newmtl Skin\nKd 1 1 1\n");
  CPointer<CNode> root;
  ASSERT_EQ(LoadObjScene(root, folder.Wide("in/a.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  std::vector<CTriMesh*> meshes = MeshesOf(root.Get());
  ASSERT_EQ(meshes.size(), 1u);
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  ASSERT_EQ(meshes[0]->AddControl(skin.Get()), QV_OK);
  // The folder is built from names read back from the loaded scene, so the test does not depend on
  // how the loader names nodes and meshes.
  auto* node = ObjectCast<CNode>(meshes[0]->GetParent());
  ASSERT_NE(node, nullptr);
  const CStandardMaterial* material = MaterialNamed(root.Get(), u"Skin");
  ASSERT_NE(material, nullptr);
  const fs::path materialFolder = folder.Path() / "in" / "textures" / "model" / ToNativePath(node->GetName()) /
                                  ToNativePath(meshes[0]->GetName()) / ToNativePath(material->GetName());
  WriteImage(materialFolder / (ToNativePath(material->GetName()) + "_metallic.png"));
  // The capital G belongs to the source file only. The export names its copy after the channel,
  // which is why the MTL line below has "_glow.png".
  WriteImage(materialFolder / (ToNativePath(material->GetName()) + "_Glow.png"));
  ASSERT_EQ(ExportLoadedSceneToObj(root.Get(), folder.Wide("in/model.fbx"), folder.Wide("out/model.obj")), QV_OK);
  EXPECT_FALSE(skin->Active);
  // Binary mode keeps the "\r\n" line ends as written, and the searches below include them.
  std::ifstream in(folder.Path() / "out" / "model.mtl", std::ios::binary);
  std::stringstream mtl;
  mtl << in.rdbuf();
  const std::string name = ToNativePath(material->GetName());
  // The path is relative to the MTL file, with "model/" being the folder named after the OBJ's
  // title.
  EXPECT_NE(mtl.str().find("    map_Pm model/" + name + "_metallic.png\r\n"), std::string::npos) << mtl.str();
  // The export writes the extra rows.
  EXPECT_NE(mtl.str().find("    glow model/" + name + "_glow.png\r\n"), std::string::npos) << mtl.str();
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "model" / (name + "_metallic.png")));
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "model.obj"));
}

}  // namespace
