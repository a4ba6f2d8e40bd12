// The OBJ and MTL writer: exact bytes of a small scene, and OBJ -> engine ->
// OBJ -> engine keeping counts and positions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ObjFixtures.h"
#include "qv/objstream/ObjDump.h"
#include "qv/objstream/ObjStream.h"

using namespace QV;
using obj_test::TempFolder;

namespace {

// Drives SaveObjScene and LoadObjScene through real files in a temporary folder and checks the
// outcome as raw bytes or as loaded trees. Two builders supply scenes made in memory: a fixed
// textured triangle whose output is compared in full, and an adjustable mesh for smoothing ids and
// bad indices. The naming and round-trip tests start from OBJ text instead, so there the loader
// has to succeed before the writer is exercised. Text checks read the output through ReadAll,
// which gives an empty string for a file that cannot be opened, so a missing output shows up as a
// failed comparison.
std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode keeps the "\r\n" endings and the PNG bytes as stored; text mode may translate them
  // on some platforms.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One mesh "Body": three positions, normals and texture coordinates, one
// triangle of smoothing id 0, material "Skin Base" with a PNG diffuse map.
CPointer<CNode> MakeBodyScene(const std::string& pngPath) {
  CPointer<CNode> root(new CNode);
  root->SetName(u"Root");
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Body");
  CPointer<CPolyMeshData> data(new CPolyMeshData);
  data->AllocateXYZ(3);
  data->XYZ[0] = CVector3<float>(0, 0, 0);
  data->XYZ[1] = CVector3<float>(1, 0, 0);
  // The only position with unequal non-zero y and z, so it exposes the axis change: (x, y, z) is
  // written as (x, z, -y), here 0 2 -0.5.
  data->XYZ[2] = CVector3<float>(0, 0.5f, 2);
  data->AllocateNormal(3);
  for (int i = 0; i < 3; ++i) data->Normal[i] = CVector3<float>(0, -1, 0);
  data->AllocateTriangles(1);
  for (std::uint32_t c = 0; c < 3; ++c) data->XYZTriIndex[c] = data->NormalTriIndex[c] = c;
  PolygonRecord polygon;
  // The polygon record repeats the corners of the triangle index arrays, so both descriptions of
  // the face agree.
  polygon.XYZIndex = polygon.NormalIndex = {0, 1, 2};
  data->Polygons.push_back(polygon);
  CPointer<CUvwMap> uv(new CUvwMap);
  CPointer<CUvwMapData> uvData(new CUvwMapData);
  uv->SetMapData(uvData.Get());
  uv->ResizeUvws(3);
  uv->UVW[0] = CVector3<float>(0, 0, 0);
  uv->UVW[1] = CVector3<float>(1, 0, 0);
  uv->UVW[2] = CVector3<float>(0, 1, 0);
  uvData->Polygons.push_back({0, 1, 2});
  data->AddUvwMap(uv.Get());
  mesh->SetGeometryData(data.Get());
  CPointer<CStandardMaterial> skin(new CStandardMaterial);
  skin->SetName(u"Skin Base");
  // Written as a percentage: 0.25 becomes "Ns 25.000000".
  skin->Shininess = 0.25f;
  skin->Opacity = 1.0f;
  skin->Ambient = CVector3<float>(0, 0, 0);
  skin->Diffuse = CVector3<float>(1, 1, 1);
  skin->Specular = CVector3<float>(0.5f, 0.5f, 0.5f);
  CPointer<CTextureMap> map(new CTextureMap);
  CPointer<CImage> image(new CImage(1));
  // EXPECT, not ASSERT: the fatal macros return without a value and so do not compile in a
  // function that returns a pointer.
  EXPECT_EQ(image->LoadFromFile(FromNativePath(pngPath), nullptr), QV_OK);
  map->SetSource(image.Get());
  map->SourcePath = FromNativePath(pngPath);
  skin->SetTexture(TC_DIFFUSE, map.Get());
  mesh->SetMaterial(skin.Get());
  // The caller gets only the root, so the mesh and its material have to stay alive through the
  // tree once the local pointers are gone.
  root->AttachChild(mesh.Get());
  return root;
}

TEST(ObjWriter, WritesTheWorkedExampleByteForByte) {
  TempFolder folder("writer");
  const std::string png = folder.Write("src/skin.png", obj_test::TinyPng(false));
  CPointer<CNode> root = MakeBodyScene(png);
  ASSERT_EQ(SaveObjScene(folder.Wide("model.obj"), root.Get()), QV_OK);
  // The zeros in the last column of the first two positions are negative because y = 0 is negated
  // as a float. The normal (0, -1, 0) goes through the same axis change and comes out as 0 0 1.
  // Face corners count from 1 and each is followed by a space, the last one included.
  EXPECT_EQ(ReadAll(folder.Path() / "model.obj"),
            "mtllib ./model.mtl\r\n"
            "# Body\r\n"
            "v 0.000000000000 0.000000000000 -0.000000000000\r\n"
            "v 1.000000000000 0.000000000000 -0.000000000000\r\n"
            "v 0.000000000000 2.000000000000 -0.500000000000\r\n"
            "vn 0.000000 0.000000 1.000000\r\n"
            "vn 0.000000 0.000000 1.000000\r\n"
            "vn 0.000000 0.000000 1.000000\r\n"
            "vt 0.000000 0.000000\r\n"
            "vt 1.000000 0.000000\r\n"
            "vt 0.000000 1.000000\r\n"
            "g Body\r\n"
            "usemtl Skin___Base\r\n"
            "s 1\r\n"
            "f 1/1/1 2/2/2 3/3/3 \r\n");
  // The space in "Skin Base" becomes three underscores, and that spelling must match in usemtl,
  // newmtl and the texture's file name. The texture goes into a folder named after the OBJ file.
  EXPECT_EQ(ReadAll(folder.Path() / "model.mtl"),
            "newmtl Skin___Base\r\n"
            "    Ns 25.000000\r\n"
            "    d 1.000000\r\n"
            "    Ka 0.000000 0.000000 0.000000\r\n"
            "    Kd 1.000000 1.000000 1.000000\r\n"
            "    Ks 0.500000 0.500000 0.500000\r\n"
            "    map_Kd model/Skin___Base_diffuse.png\r\n");
  // An image in the format it was read from is written as the bytes read.
  EXPECT_EQ(ReadAll(folder.Path() / "model" / "Skin___Base_diffuse.png"), obj_test::TinyPng(false));
}

TEST(ObjWriter, NamesAreMadeUniqueAndIndicesRunOverTheFile) {
  TempFolder folder("names");
  folder.Write("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng Left Arm\nf 1 2 3 4\ng Right Arm\nf 2 4 3\n");
  CPointer<CNode> root;
  ASSERT_EQ(LoadObjScene(root, folder.Wide("in.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  // Both meshes named alike: the later one (by id) gets the suffix.
  auto* second = ObjectCast<CNode>(root->GetChild(1));
  // The loaded tree has a node per group with the mesh as its child, so the rename is done on the
  // mesh, whose name the "g" line carries.
  ObjectCast<CTriMesh>(second->GetChild(0))->SetName(u"Left Arm");
  ASSERT_EQ(SaveObjScene(folder.Wide("out.obj"), root.Get()), QV_OK);
  const std::string obj = ReadAll(folder.Path() / "out.obj");
  // The line ending is part of the search; without it "g Left___Arm" would also match the suffixed
  // name.
  EXPECT_NE(obj.find("g Left___Arm\r\n"), std::string::npos) << obj;
  EXPECT_NE(obj.find("g Left___Arm_00\r\n"), std::string::npos) << obj;
  // The second mesh's positions follow the first mesh's four.
  EXPECT_NE(obj.find("f 5/"), std::string::npos) << obj;
  const std::string mtl = ReadAll(folder.Path() / "out.mtl");
  // The input names no material, so both meshes carry the same default name and the second one
  // needs a suffix too.
  EXPECT_NE(mtl.find("newmtl obj_default\r\n"), std::string::npos) << mtl;
  EXPECT_NE(mtl.find("newmtl obj_default_00\r\n"), std::string::npos) << mtl;
}

TEST(ObjWriter, ARoundTripKeepsCountsAndPositions) {
  TempFolder folder("roundtrip");
  // The groups share positions 2 and 3 and mix a quad with a triangle, and smoothing on with
  // smoothing off.
  folder.Write("a.obj",
               "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.25 0.5 3\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "g one\nusemtl Red\ns 1\nf 1/1 2/2 3/3 4/4\ng two\nusemtl Blue\ns off\nf 2/2 5/3 3/4\n");
  folder.Write("a.mtl", "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n");
  CPointer<CNode> first;
  ASSERT_EQ(LoadObjScene(first, folder.Wide("a.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  ASSERT_EQ(SaveObjScene(folder.Wide("b.obj"), first.Get()), QV_OK);
  CPointer<CNode> second;
  ASSERT_EQ(LoadObjScene(second, folder.Wide("b.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  // Returns raw pointers that stay valid only while the tree they came from is held.
  auto meshes = [](CNode* root) {
    std::vector<CBase*> found;
    ObjectFilter filter;
    filter.Rtti = &CTriMesh::Rtti();
    root->CollectObjects(found, filter);
    return found;
  };
  const auto a = meshes(first.Get()), b = meshes(second.Get());
  // Fatal, as the loop below indexes both lists by the same i.
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto* da = ObjectCast<CPolyMeshData>(static_cast<CTriMesh*>(a[i])->GetMeshData(0));
    auto* db = ObjectCast<CPolyMeshData>(static_cast<CTriMesh*>(b[i])->GetMeshData(0));
    ASSERT_TRUE(da && db);
    EXPECT_EQ(db->TriangleQuantity, da->TriangleQuantity);
    EXPECT_EQ(db->GetPolygonCount(), da->GetPolygonCount());
    EXPECT_EQ(db->GetUvwMap(0)->UVW.GetCount(), da->GetUvwMap(0)->UVW.GetCount());
    // Each triangle corner names the same position in both trees.
    for (std::uint32_t c = 0; c < 3 * da->TriangleQuantity; ++c) {
      // Compared through the index arrays, so the two trees may store their positions in a
      // different order.
      const auto pa = da->XYZ[da->XYZTriIndex[c]], pb = db->XYZ[db->XYZTriIndex[c]];
      EXPECT_NEAR(pa.x, pb.x, 1e-6);
      EXPECT_NEAR(pa.y, pb.y, 1e-6);
      EXPECT_NEAR(pa.z, pb.z, 1e-6);
    }
  }
  // The default name would turn up if a usemtl name in b.obj had found no entry in b.mtl.
  EXPECT_EQ(DescribeObjScene(second.Get(), {}).find("obj_default"), std::string::npos);
}

// A mesh of one triangle per smoothing id over the same three positions;
// polygon data unless plain triangles are asked for.
CPointer<CTriMesh> TriangleMesh(const WString& name, const std::vector<std::uint32_t>& smoothIds, bool polygons,
                                std::uint32_t lastIndex = 2) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(name);
  CPointer<CTriMeshData> data(polygons ? new CPolyMeshData : new CTriMeshData);
  const auto n = static_cast<std::uint32_t>(smoothIds.size());
  data->AllocateXYZ(3);
  // One normal serves every corner, hence the zeros written to NormalTriIndex below.
  data->AllocateNormal(1);
  data->AllocateTriangles(n);
  data->AllocateSmooth();
  for (std::uint32_t t = 0; t < n; ++t) {
    data->XYZTriIndex[3 * t] = 0;
    data->XYZTriIndex[3 * t + 1] = 1;
    data->XYZTriIndex[3 * t + 2] = lastIndex;
    for (std::uint32_t c = 0; c < 3; ++c) data->NormalTriIndex[3 * t + c] = 0;
    // The smoothing id is stored per triangle here and per polygon below, so both kinds of data
    // should give the same "s" lines.
    data->Smooth[t] = smoothIds[t];
    if (auto* poly = ObjectCast<CPolyMeshData>(data.Get())) {
      PolygonRecord polygon;
      polygon.XYZIndex = {0, 1, lastIndex};
      polygon.SmoothID = smoothIds[t];
      poly->Polygons.push_back(polygon);
    }
  }
  mesh->SetGeometryData(data.Get());
  return mesh;
}

TEST(ObjWriter, FacesWithoutSmoothingDoNotShiftLaterIds) {
  for (bool polygons : {true, false}) {
    SCOPED_TRACE(polygons);
    TempFolder folder("smooth-off");
    CPointer<CNode> root(new CNode);
    root->AttachChild(TriangleMesh(u"A", {0, 0xFFFFFFFFu}, polygons).Get());
    root->AttachChild(TriangleMesh(u"B", {1}, polygons).Get());
    ASSERT_EQ(SaveObjScene(folder.Wide("s.obj"), root.Get()), QV_OK);
    const std::string obj = ReadAll(folder.Path() / "s.obj");
    // A failed find gives npos, the largest value, so a missing A block or "s off" breaks this
    // ordering. A missing "g B" would pass here and is caught by the next check.
    const std::size_t a = obj.find("g A\r\ns 1\r\nf "), off = obj.find("\r\ns off\r\nf "), b = obj.find("g B");
    EXPECT_TRUE(a < off && off < b) << obj;
    // Base 1, no largest id from the first mesh: id 1 is written as 2.
    EXPECT_NE(obj.find("g B\r\ns 2\r\nf "), std::string::npos) << obj;
  }
}

TEST(ObjWriter, CornersNamingNoPositionAreRefused) {
  for (bool polygons : {true, false}) {
    SCOPED_TRACE(polygons);
    TempFolder folder("bad-corner");
    CPointer<CNode> root(new CNode);
    // Three positions allow indices 0 to 2, so a last corner of 3 is the first one out of range.
    root->AttachChild(TriangleMesh(u"A", {0}, polygons, 3).Get());
    EXPECT_EQ(SaveObjScene(folder.Wide("bad.obj"), root.Get()), QV_E_BAD_DATA);
    // The refusal must also leave no OBJ file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "bad.obj"));
  }
}

}  // namespace
