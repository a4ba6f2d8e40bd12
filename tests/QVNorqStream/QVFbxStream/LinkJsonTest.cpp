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
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXShapeData.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"

using namespace QV;

namespace {

// Builds small scenes in memory, has ParseLinkJson write the JSON file next to a given FBX path,
// and reads that file back with rapidjson. Despite its name ParseLinkJson is the writer here; the
// FBX itself is never created, as its path only supplies the folder and the stem. Textures are
// looked up by image pointer in LinkJsonTables, so the tables must be filled before the call.
// AddMesh supplies the node and mesh pairs that both tests hang their materials on.
CTriMesh* AddMesh(CNode& root, const WString& name, std::uint32_t parentId, CMaterial* material) {
  CPointer<CNode> node(new CNode);
  node->SetName(name + u"Node");
  // The id goes on the node above the mesh, not on the mesh itself.
  node->CustomID = parentId;
  root.AttachChild(node.Get());
  auto* mesh = new CTriMesh;
  mesh->SetName(name);
  node->AttachChild(mesh);
  mesh->SetMaterial(material);
  // The mesh is handed out as a raw pointer; the tree under root is what holds it, so it is good
  // only while that tree lives.
  return mesh;
}

TEST(LinkJson, WritesTheMaterialModelOfEveryMesh) {
  fbx_test::Setup();
  fbx_test::TempFolder folder;
  CPointer<CNode> root(new CNode);
  // The images are never loaded from a file; they serve as identities to look up in the export
  // table.
  CPointer<CImage> skin(new CImage(1)), pores(new CImage(1));
  auto texture = [](CImage* image) {
    auto* map = new CTextureMap;
    map->SetSource(image);
    // This channel is what the test expects back as MultiUV Index 1.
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
  // This image is deliberately left out of the export table, which leads to the empty path checked
  // further down.
  pbr->SetTexture(TC_ROUGHNESS, texture(pores.Get()));
  AddMesh(*root, u"Body", 0, legacy.Get());
  AddMesh(*root, u"Head", 0, pbr.Get());
  // Shares its material with Body, so the Node Type expected for Hair alone cannot come from the
  // material.
  AddMesh(*root, u"Hair", 0x0F000150u, legacy.Get());
  const std::string fbx = (folder.path / "rig.fbx").string();
  // The name has the stem of rig.fbx, so this is the very file that gets written. Its text is not
  // valid JSON, so any of it left behind would break the parse below.
  const std::string json = folder.Write("rig.json", "{ an old file that is not read");
  LinkJsonTables tables;
  // The table holds full paths, while the file is expected to hold them relative to the folder of
  // the FBX, as ./textures/skin.png.
  tables.ExportedTextures[skin.Get()] = {Utf8ToWide((folder.path / "textures" / "skin.png").string())};
  ASSERT_EQ(ParseLinkJson(*root, Utf8ToWide(fbx), tables), QV_OK);

  // Binary mode keeps the byte-order mark and the line breaks as they were written.
  std::ifstream in(json, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Guards the offset of 3 used below to step over the byte-order mark.
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("\n    \"rig\""), std::string::npos);  // four-space indentation
  rapidjson::Document doc;
  doc.Parse(bytes.c_str() + 3);
  ASSERT_FALSE(doc.HasParseError());
  ASSERT_TRUE(doc.HasMember("rig"));
  // The references from here on point into doc. rapidjson asserts on a missing member in
  // operator[], so the presence of the key is tested first.
  const auto& file = doc["rig"];
  EXPECT_STREQ(file["Version"].GetString(), "1.10.1822.1");
  EXPECT_TRUE(file["Scene"]["Name"].GetBool());
  EXPECT_TRUE(file["Scene"]["SupportShaderSelect"].GetBool());
  // The stem of the file name appears twice, as the top-level key and as the name of the object.
  const auto& object = file["Object"]["rig"];
  EXPECT_FALSE(object.HasMember("Generation"));
  EXPECT_TRUE(object["Physics"].IsObject());
  const auto& body = object["Meshes"]["Body"]["Materials"]["Skin"];
  EXPECT_STREQ(body["Material Type"].GetString(), "Tra");
  EXPECT_EQ(body["MultiUV Index"].GetInt(), 1);
  EXPECT_FALSE(body.HasMember("Node Type"));
  // Colours are scaled to 255 without rounding: 0.5 becomes 127.5.
  EXPECT_DOUBLE_EQ(body["Diffuse Color"][1].GetDouble(), 127.5);
  EXPECT_DOUBLE_EQ(body["Specular"].GetDouble(), 0.25);
  const auto& base = body["Textures"]["Base Color"];
  EXPECT_STREQ(base["Texture Path"].GetString(), "./textures/skin.png");
  // The texture weight is written in percent, 0.5 as 50.
  EXPECT_DOUBLE_EQ(base["Strength"].GetDouble(), 50.0);
  EXPECT_DOUBLE_EQ(base["Tiling"][1].GetDouble(), 3.0);
  EXPECT_FALSE(body.HasMember("Subsurface Scatter"));
  const auto& face = object["Meshes"]["Head"]["Materials"]["Face"];
  EXPECT_STREQ(face["Material Type"].GetString(), "Pbr");
  EXPECT_FALSE(face.HasMember("Specular") || face.HasMember("Glossiness"));
  // A texture that was not exported keeps its entry, with an empty path.
  EXPECT_STREQ(face["Textures"]["Roughness"]["Texture Path"].GetString(), "");
  EXPECT_DOUBLE_EQ(face["Subsurface Scatter"]["Radius"].GetDouble(), 2.0);
  EXPECT_STREQ(object["Meshes"]["Hair"]["Materials"]["Skin"]["Node Type"].GetString(), "Hair");
}

// The physics entry: the cloth settings of each material of a cloth body's
// mesh, and the collision shapes of a bone's body with their world values.
TEST(LinkJson, WritesTheClothAndCollisionShapesOfThePhysXModelBodies) {
  fbx_test::Setup();
  fbx_test::TempFolder folder;
  CPointer<CNode> root(new CNode);
  CPointer<CStandardMaterial> cotton(new CStandardMaterial), silk(new CStandardMaterial);
  cotton->SetName(u"Cotton");
  silk->SetName(u"Silk");
  // One mesh carries two materials, but only Cotton gets cloth data, so the test can tell settings
  // per material from settings per mesh.
  CPointer<CMultiMaterial> both(new CMultiMaterial);
  both->AddSubMaterial(cotton.Get());
  both->AddSubMaterial(silk.Get());
  CTriMesh* skirt = AddMesh(*root, u"Skirt", 0, both.Get());
  CPointer<CImage> weights(new CImage(1));
  CPointer<CPhysXBody> cloth(new CPhysXBody);
  cloth->ObjectType = PXOT_CLOTH;
  cloth->BodyActive = true;
  CPointer<CPhysXClothData> data(new CPhysXClothData);
  data->StandardMaterial = cotton.Get();
  data->TriangleMesh = skirt;
  data->ClothMass = 2.0f;
  data->DampingCoefficient.x = 0.25f;
  // These two values test the rounding: (1 - 0.875) * 100 is exactly 12.5, a true tie, and (1 -
  // 0.755) * 100 is about 24.5. They agree with the 13 and 25 expected below.
  data->TetherStiffness = 0.875f;
  data->VerticalStiffness.Stiffness = 0.755f;
  data->LinearInertiaScale = CVector3<float>(1.0f, 0.5f, 0.25f);
  data->EnableSelfCollision = true;
  cloth->ClothDataList = {data};
  cloth->WeightImageList.resize(1);
  // The weight image is tied to its material here, and its path comes from the export table like
  // that of any other texture.
  cloth->WeightImageList[0].Material = cotton.Get();
  cloth->WeightImageList[0].WeightImage = weights.Get();
  ASSERT_EQ(skirt->AddControl(cloth.Get()), QV_OK);

  CPointer<CNode> bone(new CNode);
  bone->SetName(u"Thigh");
  // The world matrix is set by hand, so the shape's world values have a known origin.
  bone->WorldMatrix.SetTranslation(CVector3<float>(0, 0, 10));
  root->AttachChild(bone.Get());
  CPointer<CPhysXBody> collider(new CPhysXBody);
  collider->ObjectType = PXOT_COLLISION_SHAPE;
  collider->RigidData = new CPhysXRigidData;
  CPointer<CPhysXShapeData> capsule(new CPhysXShapeData), plane(new CPhysXShapeData);
  capsule->SetName(u"Leg");
  capsule->ShapeType = ST_Capsule;
  capsule->ShapeAxisType = AT_Z;
  capsule->Radius = 3.0f;
  capsule->HalfHeight = 4.0f;
  capsule->ShapeLocalTransform.Translate = CVector3<float>(1, 0, 0);
  plane->SetName(u"Floor");
  plane->ShapeType = ST_Plane;
  // The plane hangs on the capsule instead of on the body, so it can be reached only by following
  // AttachedObject.
  capsule->AttachedObject = plane.Get();
  collider->RigidData->Shape = capsule.Get();
  ASSERT_EQ(bone->AddControl(collider.Get()), QV_OK);

  const std::string fbx = (folder.path / "dress.fbx").string();
  LinkJsonTables tables;
  tables.ExportedTextures[weights.Get()] = {Utf8ToWide((folder.path / "maps" / "cotton_w.png").string())};
  ASSERT_EQ(ParseLinkJson(*root, Utf8ToWide(fbx), tables), QV_OK);
  std::ifstream in((folder.path / "dress.json").string(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 3u);
  rapidjson::Document doc;
  doc.Parse(bytes.c_str() + 3);
  ASSERT_FALSE(doc.HasParseError());
  const auto& physics = doc["dress"]["Object"]["dress"]["Physics"];
  const auto& materials = physics["Soft Physics"]["Meshes"]["Skirt"]["Materials"];
  EXPECT_FALSE(materials.HasMember("Silk"));  // no cloth data of its own
  const auto& c = materials["Cotton"];
  EXPECT_TRUE(c["Activate Physics"].GetBool());
  EXPECT_TRUE(c["Use Global Gravity"].GetBool());
  EXPECT_STREQ(c["Weight Map Path"].GetString(), "./maps/cotton_w.png");
  EXPECT_DOUBLE_EQ(c["Mass"].GetDouble(), 2.0);
  EXPECT_DOUBLE_EQ(c["Damping"].GetDouble(), 0.25);
  // Not set by the test, so this checks a default, as do the gravity, Bending and Stiffness
  // Frequency values.
  EXPECT_DOUBLE_EQ(c["Solver Frequency"].GetDouble(), 240.0);
  EXPECT_DOUBLE_EQ(c["Elasticity"].GetDouble(), 13.0);  // 12.5 rounds away from zero
  EXPECT_DOUBLE_EQ(c["Stretch"].GetDouble(), 25.0);
  EXPECT_DOUBLE_EQ(c["Bending"].GetDouble(), 10.0);
  // The inertia scale is written times 10: 0.5 becomes 5.
  EXPECT_DOUBLE_EQ(c["Inertia"][1].GetDouble(), 5.0);
  EXPECT_TRUE(c["Self Collision"].GetBool());
  EXPECT_DOUBLE_EQ(c["Stiffness Frequency"].GetDouble(), 10.0);

  const auto& shapes = physics["Collision Shapes"]["Thigh"];
  EXPECT_FALSE(shapes.HasMember("Floor"));  // planes are not written
  const auto& leg = shapes["Leg"];
  // The collider's BodyActive was left alone, unlike that of the cloth.
  EXPECT_FALSE(leg["Bone Active"].GetBool());
  EXPECT_STREQ(leg["Bound Type"].GetString(), "Capsule");
  EXPECT_STREQ(leg["Bound Axis"].GetString(), "Z");
  // Values such as 0.8 have no exact float form, so they need a tolerance once widened to double;
  // 0.5 is exact and is compared directly.
  EXPECT_NEAR(leg["Margin"].GetDouble(), 0.8, 1e-6);
  EXPECT_NEAR(leg["Friction"].GetDouble(), 0.05, 1e-6);
  EXPECT_DOUBLE_EQ(leg["Elasticity"].GetDouble(), 0.5);
  // The local offset (1,0,0) added to the bone at (0,0,10) gives (1,0,10).
  EXPECT_DOUBLE_EQ(leg["WorldTranslate"][0].GetDouble(), 1.0);
  EXPECT_DOUBLE_EQ(leg["WorldTranslate"][2].GetDouble(), 10.0);
  EXPECT_EQ(leg["WorldRotationQ"].Size(), 4u);
  EXPECT_NEAR(leg["WorldScale"][0].GetDouble(), 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(leg["Radius"].GetDouble(), 3.0);
  // Twice the half height of 4, without the rounded ends; with the radius of 3 the whole capsule
  // would measure 14.
  EXPECT_DOUBLE_EQ(leg["Capsule Length"].GetDouble(), 8.0);
  EXPECT_FALSE(leg.HasMember("Extent"));
}

}  // namespace
