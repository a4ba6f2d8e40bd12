// The link side file: its layout for a legacy material with an exported
// texture, a PBR subsurface material with a texture the export did not
// write, and a hair mesh; the byte-order mark, the indentation, and an old
// side file replaced whole.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>

#include "FbxFixtures.h"
#include "qv/fbxstream/LinkJson.h"
#include "qv/foundation/TextCodec.h"
#include "qv/materials/Materials.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"

using namespace QV;

namespace {

CTriMesh* AddMesh(CNode& root, const WString& name, std::uint32_t parentId, CMaterial* material) {
  CPointer<CNode> node(new CNode);
  node->SetName(name + u"Node");
  node->CustomID = parentId;
  root.AttachChild(node.Get());
  auto* mesh = new CTriMesh;
  mesh->SetName(name);
  node->AttachChild(mesh);
  mesh->SetMaterial(material);
  return mesh;
}

TEST(LinkJson, WritesTheMaterialModelOfEveryMesh) {
  fbx_test::Setup();
  fbx_test::TempFolder folder;
  CPointer<CNode> root(new CNode);
  CPointer<CImage> skin(new CImage(1)), pores(new CImage(1));
  auto texture = [](CImage* image) {
    auto* map = new CTextureMap;
    map->SetSource(image);
    map->uUvwChannel = 1;
    return map;
  };
  CPointer<CStandardMaterial> legacy(new CStandardMaterial);
  legacy->SetName(u"Skin");
  legacy->SetShaderType(CStandardMaterial::kShaderLegacy);
  legacy->Diffuse = CVector3<float>(1.0f, 0.5f, 0.0f);
  legacy->ShineStrength = 0.25f;
  legacy->SetTexture(TC_DIFFUSE, texture(skin.Get()));
  legacy->SetTextureWeight(TC_DIFFUSE, 0.5f);
  legacy->SetTexUvScale(TC_DIFFUSE, 2.0f, 3.0f);
  CPointer<CStandardMaterial> pbr(new CStandardMaterial);
  pbr->SetName(u"Face");
  pbr->SetShaderType(CStandardMaterial::kShaderPbr);
  pbr->PbrSubtype = 1;
  pbr->Radius = 2.0f;
  pbr->SetTexture(TC_ROUGHNESS, texture(pores.Get()));
  AddMesh(*root, u"Body", 0, legacy.Get());
  AddMesh(*root, u"Head", 0, pbr.Get());
  AddMesh(*root, u"Hair", 0x0F000150u, legacy.Get());
  const std::string fbx = (folder.path / "rig.fbx").string();
  const std::string json = folder.Write("rig.json", "{ an old file that is not read");
  LinkJsonTables tables;
  tables.ExportedTextures[skin.Get()] = {Utf8ToWide((folder.path / "textures" / "skin.png").string())};
  ASSERT_EQ(ParseLinkJson(*root, Utf8ToWide(fbx), tables), QV_OK);

  std::ifstream in(json, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("\n    \"rig\""), std::string::npos);  // four-space indentation
  rapidjson::Document doc;
  doc.Parse(bytes.c_str() + 3);
  ASSERT_FALSE(doc.HasParseError());
  ASSERT_TRUE(doc.HasMember("rig"));
  const auto& file = doc["rig"];
  EXPECT_STREQ(file["Version"].GetString(), "1.10.1822.1");
  EXPECT_TRUE(file["Scene"]["Name"].GetBool());
  EXPECT_TRUE(file["Scene"]["SupportShaderSelect"].GetBool());
  const auto& object = file["Object"]["rig"];
  EXPECT_FALSE(object.HasMember("Generation"));
  EXPECT_TRUE(object["Physics"].IsObject());
  const auto& body = object["Meshes"]["Body"]["Materials"]["Skin"];
  EXPECT_STREQ(body["Material Type"].GetString(), "Tra");
  EXPECT_EQ(body["MultiUV Index"].GetInt(), 1);
  EXPECT_FALSE(body.HasMember("Node Type"));
  EXPECT_DOUBLE_EQ(body["Diffuse Color"][1].GetDouble(), 127.5);
  EXPECT_DOUBLE_EQ(body["Specular"].GetDouble(), 0.25);
  const auto& base = body["Textures"]["Base Color"];
  EXPECT_STREQ(base["Texture Path"].GetString(), "./textures/skin.png");
  EXPECT_DOUBLE_EQ(base["Strength"].GetDouble(), 50.0);
  EXPECT_DOUBLE_EQ(base["Tiling"][1].GetDouble(), 3.0);
  EXPECT_FALSE(body.HasMember("Subsurface Scatter"));
  const auto& face = object["Meshes"]["Head"]["Materials"]["Face"];
  EXPECT_STREQ(face["Material Type"].GetString(), "Pbr");
  EXPECT_FALSE(face.HasMember("Specular") || face.HasMember("Glossiness"));
  EXPECT_STREQ(face["Textures"]["Roughness"]["Texture Path"].GetString(), "");
  EXPECT_DOUBLE_EQ(face["Subsurface Scatter"]["Radius"].GetDouble(), 2.0);
  EXPECT_STREQ(object["Meshes"]["Hair"]["Materials"]["Skin"]["Node Type"].GetString(), "Hair");
}

}  // namespace
