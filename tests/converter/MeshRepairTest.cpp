// Mesh repairs: skin weights sized to the vertex count, UV indices clamped
// into their maps, marker nodes removed, and idempotency of all three.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"

#include "qv/character/BoneSkinControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/object/Catalogue.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

// A node of a class derived from the plain node.
class BillboardNode : public CNode {
 public:
  // The class needs its own type record: the marker test depends on the step seeing this node as
  // something other than a plain CNode, although it derives from it.
  QV_DECLARE_RTTI(rtti::CBillboardNode)
};

using test::Node;

// A mesh of `vertices` positions under the parent.
CPointer<CTriMesh> Mesh(CNode* parent, std::uint32_t vertices, CPointer<CTriMeshData>* dataOut = nullptr) {
  // Only the number of vertices matters to these tests, so the positions are left unset.
  CPointer<CTriMesh> mesh(new CTriMesh);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(vertices);
  mesh->SetGeometryData(data.Get());
  parent->AttachChild(mesh.Get());
  // For tests that go on to add UV maps to the geometry.
  if (dataOut) *dataOut = data;
  return mesh;
}

TEST(MeshRepairs, SkinWeightSetsGetOneRecordPerVertex) {
  // One count above the 1000 vertices, one below and one equal to them, so the list is cut,
  // extended and left alone in turn.
  for (std::size_t records : {1200u, 800u, 1000u}) {
    CPointer<CNode> root = Node(u"Character", 0x01000200u);
    CPointer<CTriMesh> mesh = Mesh(root.Get(), 1000);
    auto* skin = new CBoneSkinControl;
    // The raw pointer is used after this call, so it depends on the mesh keeping the control
    // alive.
    ASSERT_EQ(mesh->AddControl(skin), QV_OK);
    skin->SkinWeightSet.resize(2);
    skin->SkinWeightSet[0].resize(records);
    // Each record is filled, so that a kept record can be told from an appended one.
    for (auto& w : skin->SkinWeightSet[0]) {
      w.BoneID = {7};
      w.PureWeight = {1.0f};
    }
    skin->SkinWeightSet[1].resize(5);
    ASSERT_EQ(ResizeSkinWeightsToVertexCount(root.Get()), QV_OK);
    ASSERT_EQ(skin->SkinWeightSet[0].size(), 1000u) << records;
    EXPECT_EQ(skin->SkinWeightSet[1].size(), 5u) << "only the first set is sized";
    EXPECT_EQ(skin->SkinWeightSet[0][0].BoneID, std::vector<std::uint32_t>{7});
    // With 800 records, 799 is the last one kept, and 800 to 999 are the new ones without bones or
    // weights.
    if (records < 1000) {
      EXPECT_EQ(skin->SkinWeightSet[0][records - 1].BoneID.size(), 1u);
      EXPECT_TRUE(skin->SkinWeightSet[0][records].BoneID.empty()) << "appended records are empty";
      EXPECT_TRUE(skin->SkinWeightSet[0][999].PureWeight.empty());
    }
  }
  // A mesh without skin is passed over; an empty weight list gets its set.
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  // This mesh has no skin control and comes before the one that has, so the step must go on past
  // it.
  Mesh(root.Get(), 4);
  CPointer<CTriMesh> bare = Mesh(root.Get(), 3);
  auto* empty = new CBoneSkinControl;
  ASSERT_EQ(bare->AddControl(empty), QV_OK);
  ASSERT_EQ(ResizeSkinWeightsToVertexCount(root.Get()), QV_OK);
  // The control starts without a single weight set; the step adds the first one and sizes it to
  // the three vertices.
  ASSERT_EQ(empty->SkinWeightSet.size(), 1u);
  EXPECT_EQ(empty->SkinWeightSet[0].size(), 3u);
}

TEST(MeshRepairs, UvIndicesPastTheirMapBecomeZero) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CTriMeshData> data;
  Mesh(root.Get(), 3, &data);
  CPointer<CUvwMap> map(new CUvwMap);
  // Four UVs make 0 to 3 the valid indices in the three index lists below.
  map->ResizeUvws(4);
  CPointer<CUvwMapData> indices(new CUvwMapData);
  indices->ResizeTriangleIndices(2);
  // Six corners for two triangles; 4 and 9 lie past the map and must become 0, while the other
  // four stay.
  const std::uint32_t corners[] = {0, 3, 4, 1, 9, 2};
  for (int i = 0; i < 6; ++i) indices->UVWTriIndex[i] = corners[i];
  indices->ResizeVertexMap(3);
  indices->VertexUVWMap[0] = 4;
  indices->VertexUVWMap[1] = 3;
  // The largest unsigned value checks that the index is not taken for a negative number that
  // passes as below the count.
  indices->VertexUVWMap[2] = 0xFFFFFFFFu;
  indices->Polygons = {{0, 4, 3}};
  map->SetMapData(indices.Get());
  ASSERT_EQ(data->AddUvwMap(map.Get()), QV_OK);

  // After the first run each index is below 4, so the second run must find nothing to change.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(ClampUvIndices(root.Get()), QV_OK);
    const std::uint32_t expected[] = {0, 3, 0, 1, 0, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices->UVWTriIndex[i], expected[i]) << i;
    EXPECT_EQ(indices->VertexUVWMap[0], 0u) << "an index equal to the count becomes 0";
    EXPECT_EQ(indices->VertexUVWMap[1], 3u) << "one less than the count stays";
    EXPECT_EQ(indices->VertexUVWMap[2], 0u);
    EXPECT_EQ(indices->Polygons, (std::vector<std::vector<std::uint32_t>>{{0, 0, 3}}));
  }

  // A mesh without geometry is reported as bad data here, unlike a mesh without skin in the weight
  // step, which is passed over.
  CPointer<CTriMesh> noData(new CTriMesh);
  root->AttachChild(noData.Get());
  EXPECT_EQ(ClampUvIndices(root.Get()), QV_E_BAD_DATA) << "a mesh without geometry data stops the step";
}

TEST(MeshRepairs, MarkerNodesUnderPlainNodesAreDetachedWithTheirSubtrees) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CNode> group = Node(u"Group", 0x01000200u, root.Get());
  // The test keeps its own pointers to the nodes, so detached ones stay alive and their parents
  // can still be asked for below.
  CPointer<CNode> marker = Node(u"Marker", 0x14000000u, group.Get());
  CPointer<CNode> inside = Node(u"Inside", 0x01000200u, marker.Get());
  CPointer<CNode> nested = Node(u"Nested", 0x14000000u, marker.Get());
  CPointer<CNode> nearly = Node(u"Nearly", 0x14000001u, root.Get());
  CPointer<CNode> billboard(new BillboardNode);
  root->AttachChild(billboard.Get());
  // Has the exact marker kind, so only the class of its parent can save it from being detached.
  CPointer<CNode> underOther = Node(u"UnderOther", 0x14000000u, billboard.Get());

  ASSERT_EQ(RemoveMarkerNodes(root.Get()), QV_OK);
  EXPECT_EQ(marker->GetParent(), nullptr);
  EXPECT_EQ(inside->GetParent(), marker.Get()) << "the subtree goes with its marker";
  EXPECT_EQ(nested->GetParent(), nullptr) << "a marker inside a marker is detached too";
  EXPECT_EQ(group->GetChildCount(), 0u);
  EXPECT_EQ(nearly->GetParent(), root.Get()) << "only the exact kind is a marker";
  EXPECT_EQ(underOther->GetParent(), billboard.Get()) << "children of other node classes are not visited";
  EXPECT_EQ(RemoveMarkerNodes(root.Get()), QV_OK);
  // The group, the near miss and the billboard remain; the group stays although it lost its only
  // child.
  EXPECT_EQ(root->GetChildCount(), 3u);
}

}  // namespace
}  // namespace QV::Convert
