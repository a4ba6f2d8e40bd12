// Scene objects in the object-graph stream: record sizes, save-load-save
// byte stability, legacy spatial layouts, and damaged counts and indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SceneFixtures.h"
#include "qv/foundation/Md5.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/scene/BoundingMesh.h"
#include "qv/uniqueid/UniqueId.h"

#include "qvtest/ByteBuilder.h"

using namespace scene_test;

namespace {

// Little-endian byte builder for hand-made streams.
using B = qvtest::ByteBuilder;

B Floats(std::initializer_list<float> fs) {
  B b;
  for (float f : fs) b.F32(f);
  return b;
}

B IdentityBasis() { return Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}); }

// A version-306 stream holding one root record; `versions` lists the
// class versions the stream's table gives.
Bytes CurrentStream(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& versions, std::uint64_t classId,
                    const B& classData, const std::u16string& name) {
  B table;
  table.U32(static_cast<std::uint32_t>(4 + 12 * versions.size())).U32(static_cast<std::uint32_t>(versions.size()));
  for (auto [id, ver] : versions) table.U64(id).U32(ver);
  B s;
  s.Ascii("_QVNorq").I32(3).I32(6).U8(0).U8(1).Append(table);
  s.U32(0).U32(0).U32(0).I32(3).I32(6);
  B record;
  record.U64(77).Wide(name).U64(0).Append(classData);
  B body;
  body.Append(table).U64(kStreamRootMarker).U64(classId).Sized(record);
  const std::string digest = Md5Hex(body.v.data(), body.v.size());
  B objects = body;
  objects.Ascii(digest);
  s.Sized(objects);
  return s.v;
}

// A version-301 stream with one root record of the given class chain.
Bytes OlderStream(const std::string& className, const B& record) {
  B s;
  s.Ascii("_QVNorq").I32(3).I32(1);
  s.U32(0).U32(0).U32(0);
  B body;
  body.Narrow("_Root").Narrow(className).Sized(record);
  s.Sized(body);
  return s.v;
}

B OlderBaseAndTelra(std::uint64_t id, const std::u16string& name) {
  B b;
  b.U32(2).U32(2).U64(id).Wide(name);       // CBase 2.2
  b.U32(2).U32(2).U64(0).U64(0).U64(0);     // CTelra 2.2: two chains and the custom data
  return b;
}

// Node tail of the older layout, class version 2.5: CustomID, flags,
// no children, gizmo.
B OlderNodeTail(std::uint32_t customId) {
  B b;
  b.U32(2).U32(5).U32(customId).U8(1).U8(1).U8(0).U8(0).U32(0).U8(1).F32(5.0f);
  return b;
}

CNode* LoadSingleRoot(CStream& s, const Bytes& bytes, Result* answer = nullptr) {
  const Result r = ReadStream(s, bytes);
  if (answer) *answer = r;
  if (Failed(r) || s.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<CNode>(s.GetRootNode(0));
}

TEST(ScenePersistence, NodeRecordSizeAndBytes) {
  Creators();
  CPointer<CNode> root = MakeNode(u"Root");
  EXPECT_EQ(root->GetDiskSize(), 175u);
  CPointer<CNode> kid = MakeNode(u"Kid");
  root->AttachChild(kid.Get());
  EXPECT_EQ(root->GetDiskSize(), 183u);

  CPointer<CNode> lone = MakeNode(u"Root");
  const Bytes b = SaveRoot(lone.Get());
  const std::uint8_t head[] = {0x50, 0x50, 0xC0, 0x11, 0, 0, 0, 0, 0xA3, 0, 0, 0};
  // The record is the last thing before the digest.
  ASSERT_GT(b.size(), 32u + 175u);
  const std::size_t at = b.size() - 32 - 175;
  EXPECT_EQ(std::memcmp(b.data() + at, head, sizeof(head)), 0);
  // The spatial part: identity basis right after the base and world-object parts.
  const B basis = IdentityBasis();
  EXPECT_EQ(std::memcmp(b.data() + at + 32 + 2 * 4 + 16, basis.v.data(), 60), 0);
}

// Builds the same scene in the order the save collects it, so that the ids
// a load hands out match the saved ones.
CPointer<CNode> BuildScene() {
  ResetUniqueIDs(5000);
  CPointer<CNode> root = MakeNode(u"Root");
  root->CustomID = 0x01000000;
  CPointer<CNode> hips = MakeNode(u"Hips");
  hips->CustomID = 0x01000300;
  hips->Basis.Translate = CVector3<float>(0, 1, 0);
  root->AttachChild(hips.Get());
  CPointer<CNode> leg = MakeNode(u"Leg");
  leg->CustomID = 0x01000301;
  hips->AttachChild(leg.Get());
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Body");
  CPointer<CBoundingMesh> proxy(new CBoundingMesh);
  const CVector3<float> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint32_t corners[] = {0, 1, 2};
  proxy->XYZ.Assign(3, tri);
  proxy->XYZTriIndex.Assign(3, corners);
  proxy->TriangleQuantity = 1;
  proxy->Freeze = true;
  mesh->SetBoundingMesh(proxy.Get());
  proxy->SetReference(mesh.Get());
  CPointer<CTriMeshData> data = MakeCube(true);
  data->SetName(u"BodyData");
  CPointer<CUvwMap> map(new CUvwMap);
  map->SetMapData(new CUvwMapData);
  map->ResizeUvws(8);
  for (std::uint32_t i = 0; i < 8; ++i) map->UVW[i] = CVector3<float>(0.125f * i, 1.0f, 0.0f);
  map->GetMapData()->UVWTriIndex = data->XYZTriIndex;
  map->GetMapData()->Polygons = {{0, 1, 2, 3}};
  data->AddUvwMap(map.Get());
  const std::uint32_t ids[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  data->TriangleMtlID.Assign(12, ids);
  data->SortFacesByMaterial(nullptr);
  data->BuildRenderVertices(nullptr);
  mesh->SetGeometryData(data.Get());
  mesh->SubdivisionEnable = false;
  mesh->SmoothMesh = true;
  mesh->RealtimeLevel = 3;
  root->AttachChild(mesh.Get());
  return root;
}

TEST(ScenePersistence, SaveLoadSaveKeepsTheBytes) {
  Creators();
  CPointer<CNode> scene = BuildScene();
  const Bytes first = SaveRoot(scene.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(5000);
  Result r = QV_OK;
  CNode* root = LoadSingleRoot(loaded, first, &r);
  ASSERT_EQ(r, QV_OK);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->CustomID, 0x01000000u);
  auto* hips = ObjectCast<CNode>(root->GetChild(0));
  ASSERT_NE(hips, nullptr);
  EXPECT_EQ(hips->NameRef(), u"Hips");
  EXPECT_EQ(hips->Basis.Translate.y, 1.0f);
  EXPECT_EQ(hips->GetParent(), root);
  auto* mesh = ObjectCast<CTriMesh>(root->GetChild(1));
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->GetMeshData(0), nullptr);
  EXPECT_EQ(mesh->GetMeshData(0)->TriangleQuantity, 12u);
  EXPECT_EQ(mesh->GetMeshData(0)->VertexXYZMap.GetCount(), 24u);
  ASSERT_EQ(hips->GetChildCount(), 1u);
  EXPECT_EQ(hips->GetChild(0)->NameRef(), u"Leg");
  CTriMeshData* data = mesh->GetMeshData(0);
  ASSERT_EQ(data->GetUvwMapCount(), 1u);
  ASSERT_NE(data->GetUvwMap(0)->GetMapData(), nullptr);
  EXPECT_EQ(data->GetUvwMap(0)->UVW[7].x, 0.875f);
  EXPECT_EQ(data->AttributeRanges.size(), 6u);
  EXPECT_EQ(mesh->RealtimeLevel, 3);
  EXPECT_FALSE(mesh->SubdivisionEnable);
  ASSERT_NE(mesh->GetBoundingMesh(), nullptr);
  EXPECT_EQ(mesh->GetBoundingMesh()->GetReference(), mesh);
  EXPECT_TRUE(mesh->GetBoundingMesh()->Freeze);
  EXPECT_TRUE(mesh->GetBoundingMesh()->IsHide);  // not stored: back to the default

  const Bytes second = SaveRoot(root);
  EXPECT_EQ(first, second);
}

// Older spatial layouts: 4x4 matrix (150), rotation-translation-scale
// (205), and the current layout with one byte skipped (208, 210).
TEST(ScenePersistence, LegacySpatialLayoutsDecode) {
  Creators();
  {
    B rec = OlderBaseAndTelra(1, u"M150");
    rec.U32(1).U32(50);
    // Scale 2 on x, translation (3, 4, 5).
    rec.Append(Floats({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}));
    rec.U8(1).U32(2).U32(9).U32(9);  // Active, two ignored values
    rec.Append(OlderNodeTail(0x01000000));
    CStream s;
    Result r = QV_OK;
    CNode* n = LoadSingleRoot(s, OlderStream("CNode", rec), &r);
    ASSERT_EQ(r, QV_OK);
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(n->Basis.Scale.x * n->Basis.Sign, 2.0f, 1e-5f);
    EXPECT_NEAR(n->Basis.Translate.z, 5.0f, 1e-6f);
    EXPECT_EQ(n->CustomID, 0x01000000u);
    EXPECT_EQ(n->NameRef(), u"M150");
  }
  {
    B rec = OlderBaseAndTelra(2, u"R205");
    rec.U32(2).U32(5);
    rec.Append(Floats({0, 1, 0, -1, 0, 0, 0, 0, 1}));  // 90 degrees about z
    rec.Append(Floats({1, 2, 3})).Append(Floats({1, 1, 4}));
    rec.U32(0x10).U64(0).U64(0).U8(1).U8(1).U8(0).I32(RS_XRay);  // Inherited, ids, Active, IsHide, Freeze, RenderState
    rec.Append(OlderNodeTail(0));
    CStream s;
    Result r = QV_OK;
    CNode* n = LoadSingleRoot(s, OlderStream("CNode", rec), &r);
    ASSERT_EQ(r, QV_OK);
    ASSERT_NE(n, nullptr);
    const CMatrix4<float> m = n->Basis.GetMatrix();
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[2][2], 4.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][0], 1.0f, 1e-5f);
    EXPECT_EQ(n->Inherited, 0x10u);
    EXPECT_TRUE(n->IsHide);
    EXPECT_EQ(n->RenderState, RS_XRay);
  }
  {
    // Version 200 with the flag word 0x200 turns it into 0.
    B rec = OlderBaseAndTelra(3, u"R200");
    rec.U32(2).U32(0);
    rec.Append(Floats({1, 0, 0, 0, 1, 0, 0, 0, 1})).Append(Floats({0, 0, 0})).Append(Floats({1, 1, 1}));
    rec.U32(0x200).U32(0).U32(0).U8(1);
    rec.Append(OlderNodeTail(0));
    CStream s;
    CNode* n = LoadSingleRoot(s, OlderStream("CNode", rec));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Inherited, 0u);
  }
  const std::uint64_t spatialId = rtti::CSpatial.ClassId;
  const std::uint64_t nodeId = rtti::CNode.ClassId;
  for (std::uint32_t version : {208u, 210u, 211u}) {
    B data;
    data.U64(0).U64(0);  // world-object chains
    data.Append(Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 0, 0}));
    data.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal).U64(0);
    data.U8(0);  // the skipped byte (208, 210) or PlayingUpdate off (211)
    data.U32(0x02000000).U8(1).U8(1).U8(0).U8(0).U32(0).U8(1).F32(5.0f);
    data.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    CStream s;
    Result r = QV_OK;
    CNode* n = LoadSingleRoot(s, CurrentStream({{spatialId, version}, {nodeId, 211}}, nodeId, data, u"V"), &r);
    ASSERT_EQ(r, QV_OK) << version;
    ASSERT_NE(n, nullptr) << version;
    EXPECT_EQ(n->Basis.Translate.x, 7.0f);
    EXPECT_EQ(n->CustomID, 0x02000000u) << version;
    EXPECT_EQ(n->PlayingUpdate, version != 211) << version;
  }
}

// Old meshes held their triangle lists themselves and their vertex data
// inside the geometry record; the load builds one triangle-mesh data object.
TEST(ScenePersistence, LegacyMeshWithEmbeddedVertexData) {
  Creators();
  for (std::uint32_t meshMinor : {1u, 2u}) {
    B rec = OlderBaseAndTelra(1, u"OldMesh");
    rec.U32(2).U32(11).Append(IdentityBasis()).U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal).U64(0);
    rec.U32(2).U32(1);                                               // CGeometry 2.1: embedded data
    rec.U32(3).Append(Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})).U32(0);  // positions, no material ids
    rec.U32(3).U32(1).Append(Floats({0, 0, 0, 0, 0, 0, 0, 0, 0}));  // three normals
    rec.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);                  // no colours, no maps
    rec.U64(0).U8(0);                                               // material, IsBone
    rec.U32(2).U32(meshMinor);                                      // CTriMesh 2.01 or 2.02
    rec.U32(1).U32(1).U32(0).U32(1).U32(2).U32(1).U32(0).U32(1).U32(2);  // one face: xyz, normal
    rec.U32(0).U32(0).U32(0).U32(0);                                // colour, vertex, material, smooth
    rec.U32(0);                                                     // no UVW maps
    if (meshMinor == 2) rec.U32(0);                                 // no tangent records
    rec.U32(0);                                                     // no ranges
    CStream s;
    ASSERT_EQ(ReadStream(s, OlderStream("CTriMesh", rec)), QV_OK) << meshMinor;
    ASSERT_EQ(s.GetRootNodeCount(), 1u);
    auto* mesh = ObjectCast<CTriMesh>(s.GetRootNode(0));
    ASSERT_NE(mesh, nullptr);
    CTriMeshData* d = mesh->GetMeshData(0);
    ASSERT_NE(d, nullptr) << meshMinor;
    EXPECT_EQ(d->TriangleQuantity, 1u);
    EXPECT_EQ(d->XYZ.GetCount(), 3u);
    EXPECT_EQ(d->XYZTriIndex[2], 2u);
    EXPECT_EQ(mesh->LodAttachments.size(), 1u);
    EXPECT_TRUE(mesh->SubdivisionEnable);
    // Class 2.01 stored no vertex normals: they are rebuilt from the face.
    EXPECT_EQ(d->Normal[0].z, meshMinor == 1 ? 1.0f : 0.0f) << meshMinor;
  }
}

// Older child lists: below class 2.00 ids of 0 are dropped; at 2.00 and
// 2.01 every id keeps its entry and an id of 0 stays an empty entry.
TEST(ScenePersistence, LegacyChildListsKeepOrDropEmptyIds) {
  Creators();
  const auto spatial = [] {
    B b;
    b.U32(2).U32(11).Append(IdentityBasis()).U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal).U64(0);
    return b;
  };
  for (std::uint32_t minor : {99u, 101u}) {
    const std::uint32_t major = minor == 99 ? 1 : 2;
    const std::uint32_t version = major * 100 + minor % 100;
    B root = OlderBaseAndTelra(1, u"Top");
    root.Append(spatial()).U32(major).U32(minor % 100);
    root.U32(0).U8(1).U8(1);
    if (version >= 201) root.U8(0);  // IsBlock
    root.U32(3).U32(5).U32(0).U32(7);
    B body;
    body.Narrow("_Root").Narrow("CNode").Sized(root);
    for (std::uint64_t id : {5u, 7u}) {
      B kid = OlderBaseAndTelra(id, id == 5 ? u"Five" : u"Seven");
      kid.Append(spatial()).Append(OlderNodeTail(0));
      body.Narrow("CNode").Sized(kid);
    }
    B s;
    s.Ascii("_QVNorq").I32(3).I32(1).U32(0).U32(0).U32(0).Sized(body);
    CStream stream;
    ASSERT_EQ(ReadStream(stream, s.v), QV_OK) << version;
    auto* top = ObjectCast<CNode>(stream.GetRootNode(0));
    ASSERT_NE(top, nullptr);
    if (version < 200) {
      ASSERT_EQ(top->GetChildCount(), 2u);
      EXPECT_EQ(top->GetChild(1)->NameRef(), u"Seven");
    } else {
      ASSERT_EQ(top->GetChildCount(), 3u);
      EXPECT_EQ(top->GetChild(1), nullptr);
      EXPECT_EQ(top->GetChild(2)->GetParent(), top);
    }
  }
}

TEST(ScenePersistence, PivotNodeNameSetsPassiveBelowVersion210) {
  Creators();
  const std::uint64_t nodeId = rtti::CNode.ClassId;
  struct Case {
    std::u16string name;
    std::uint32_t version;
    bool passive;
  } cases[] = {{u"_Object_Pivot_Node_", 209, true}, {u"_Object_Pivot_Node_x", 209, false},
               {u"_Object_Pivot_Node_", 210, false}};
  for (const Case& c : cases) {
    B data;
    data.U64(0).U64(0).Append(IdentityBasis());
    data.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal).U64(0).U8(1);
    data.U32(0).U8(1).U8(1).U8(0).U8(0).U32(0).U8(1).F32(5.0f);
    for (std::uint32_t v = 206; v <= c.version; ++v) data.U8(0);  // the flags this version stores
    CStream s;
    CNode* n = LoadSingleRoot(s, CurrentStream({{nodeId, c.version}}, nodeId, data, c.name));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Passive, c.passive) << c.version;
  }
}

// Counts and indices from a file are checked: a count larger than the
// bytes left and an index past its array both answer 0x80000005.
TEST(ScenePersistence, DamagedCountsAndIndicesAreRefused) {
  Creators();
  const std::uint64_t nodeId = rtti::CNode.ClassId;
  B data;
  data.U64(0).U64(0).Append(IdentityBasis());
  data.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal).U64(0).U8(1);
  data.U32(0).U8(1).U8(1).U8(0).U8(0).U32(0x10000000);  // child count with no ids behind it
  CStream s;
  Result r = QV_OK;
  LoadSingleRoot(s, CurrentStream({{nodeId, 211}}, nodeId, data, u"Bad"), &r);
  EXPECT_EQ(r, QV_E_BAD_DATA);

  // A mesh data object whose face names a position that does not exist.
  CPointer<CTriMeshData> cube = MakeCube(true);
  cube->XYZTriIndex[4] = 8;
  CPointer<CTriMesh> mesh = MakeMesh(cube.Get());
  const Bytes bytes = SaveRoot(mesh.Get());
  ASSERT_FALSE(bytes.empty());
  CStream s2;
  EXPECT_EQ(ReadStream(s2, bytes), QV_E_BAD_DATA);

  // An attached object that is an ancestor would make tree walks endless.
  CPointer<CNode> top = MakeNode(u"top"), below = MakeNode(u"below");
  top->AttachChild(below.Get());
  below->SetFirstAttached(top.Get());
  const Bytes looped = SaveRoot(top.Get());
  below->SetFirstAttached(nullptr);
  ASSERT_FALSE(looped.empty());
  CStream s3;
  EXPECT_EQ(ReadStream(s3, looped), QV_E_BAD_DATA);

  // Two such links: the first refusal does not spare the second from its
  // check, or the tree would own itself through it and never be freed.
  CPointer<CNode> crown = MakeNode(u"crown"), left = MakeNode(u"left"), right = MakeNode(u"right");
  crown->AttachChild(left.Get());
  crown->AttachChild(right.Get());
  left->SetFirstAttached(crown.Get());
  right->SetFirstAttached(crown.Get());
  const Bytes twice = SaveRoot(crown.Get());
  left->SetFirstAttached(nullptr);
  right->SetFirstAttached(nullptr);
  ASSERT_FALSE(twice.empty());
  {
    CStream s5;
    EXPECT_EQ(ReadStream(s5, twice), QV_E_BAD_DATA);
    auto* loaded = ObjectCast<CNode>(s5.GetRootNode(0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetChildCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(loaded->GetChild(i)->GetFirstAttached(), nullptr);
  }

  // A material slot naming a node of the scene (here the mesh's own
  // parent) would make the tree own itself: refused, and nothing is left
  // owning itself (the leak check of the test run sees the rest).
  CPointer<CNode> holder = MakeNode(u"holder");
  CPointer<CTriMesh> worn = MakeMesh(MakeCube(true).Get());
  holder->AttachChild(worn.Get());
  worn->SetMaterial(holder.Get());
  const Bytes owned = SaveRoot(holder.Get());
  worn->SetMaterial(nullptr);
  ASSERT_FALSE(owned.empty());
  CStream s4;
  EXPECT_EQ(ReadStream(s4, owned), QV_E_BAD_DATA);
  if (auto* loadedHolder = ObjectCast<CNode>(s4.GetRootNode(0)))
    for (std::size_t i = 0; i < loadedHolder->GetChildCount(); ++i)
      if (auto* g = ObjectCast<CGeometry>(loadedHolder->GetChild(i))) { EXPECT_EQ(g->GetMaterial(), nullptr); }

  // Face lists whose length disagrees with the face count are not written.
  CPointer<CTriMeshData> shortList = MakeCube(true);
  shortList->TriangleQuantity = 13;
  CStreamCounter counter;
  EXPECT_EQ(shortList->Save(counter, nullptr), QV_E_BAD_DATA);
}

}  // namespace
