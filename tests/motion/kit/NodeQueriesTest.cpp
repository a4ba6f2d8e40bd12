// Object roots by CustomID over a small scene: categories, types, exact ids,
// parts of one object, the triangle count, the node roots of a stream and
// the project data record.
#include <gtest/gtest.h>

#include "qv/motion/NodeQueries.h"
#include "qv/persistence/Stream.h"
#include "qv/project/ProjectData.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {
namespace {

// Builds small scenes and runs the node queries on them, comparing the returned pointers with the
// nodes that were put in. Scene hands out raw pointers and keeps a reference to everything it
// makes in Held, so those pointers stay good as long as the Scene lives, even for nodes without a
// parent. The ids given to Add decide what the queries find; the meshes give triangles to count or
// serve as children that are not nodes.
struct Scene {
  std::vector<CPointer<CBase>> Held;
  CNode* Add(CNode* parent, std::uint32_t id) {
    CPointer<CBase> m;
    CNode::CreateInstance(m);
    auto* n = static_cast<CNode*>(m.Get());
    n->CustomID = id;
    if (parent != nullptr) parent->AttachChild(n);
    Held.push_back(m);
    return n;
  }
  CTriMesh* Mesh(CNode* parent, std::uint32_t triangles) {
    CPointer<CBase> m;
    CTriMesh::CreateInstance(m);
    auto* mesh = static_cast<CTriMesh*>(m.Get());
    // With zero triangles the mesh gets no geometry data at all, which is how the tests make a
    // mesh without data.
    if (triangles > 0) {
      CPointer<CBase> d;
      CTriMeshData::CreateInstance(d);
      auto* data = static_cast<CTriMeshData*>(d.Get());
      data->TriangleQuantity = triangles;
      mesh->SetGeometryData(data);
    }
    parent->AttachChild(mesh);
    Held.push_back(m);
    return mesh;
  }
};

TEST(NodeQueries, RootsByCategoryTypeAndExactId) {
  Scene s;
  CNode* top = s.Add(nullptr, 0);
  CNode* a = s.Add(top, 0x01000101u);
  // It repeats its parent's id, so it counts as part of a; the rows below expect a without it.
  CNode* aBone = s.Add(a, 0x01000101u);  // a part of a
  CNode* b = s.Add(top, 0x01000102u);
  CNode* c = s.Add(top, 0x01000201u);
  CNode* prop = s.Add(top, 0x03000001u);
  CNode* underProp = s.Add(prop, 0x0A000005u);
  // The inner Add makes the parent first. The two ids differ, so both nodes are roots of their own
  // although one sits under the other.
  CNode* hidden = s.Add(s.Add(top, 0x04000001u), 0x04000002u);
  s.Mesh(top, 0);
  (void)aBone;

  struct Row {
    std::uint32_t Id;
    std::vector<CNode*> Expected;
  };
  // Zero digits at the end of an id widen the match: 0x01000000 takes a, b and c, 0x01000100 drops
  // c because its id is 0x01000201, and 0x01000101 is exact. Id 0 gives top, whose id is 0, and
  // not the mesh.
  for (const Row& r : std::vector<Row>{{0x01000000u, {a, b, c}},
                                       {0x01000100u, {a, b}},
                                       {0x01000101u, {a}},
                                       {0x0A000000u, {underProp}},
                                       {0, {top}},
                                       {0x04000000u, {static_cast<CNode*>(hidden->GetParent()), hidden}}}) {
    std::vector<CNode*> out;
    ASSERT_EQ(CollectObjectsByCustomId(top, out, r.Id, true), QV_OK);
    EXPECT_EQ(out, r.Expected) << std::hex << r.Id;
  }
  // The vector starts with a in it, so keeping the old content and finding a once more gives two
  // entries.
  std::vector<CNode*> twice = {a};
  ASSERT_EQ(CollectObjectsByCustomId(top, twice, 0x01000101u, false), QV_OK);
  EXPECT_EQ(twice, (std::vector<CNode*>{a, a})) << "without clearFirst roots are appended again";

  std::set<CNode*> set;
  // The category 03 query refuses top, whose id is 0, but takes a. The type 0A query further down
  // accepts the same top.
  EXPECT_EQ(CollectCategory03ObjectsIntoSet(top, set, true), QV_E_INVALID_ARG);
  ASSERT_EQ(CollectCategory03ObjectsIntoSet(a, set, true), QV_OK);
  // The one category 03 node, prop, lies beside a and not below it, so success comes with an empty
  // set.
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(CollectType0AObjectsIntoSet(top, set, true), QV_OK);
  EXPECT_EQ(set, std::set<CNode*>{underProp});
}

TEST(NodeQueries, TrianglesSkipMarkedParentsAndMeshesWithoutData) {
  Scene s;
  CNode* top = s.Add(nullptr, 0x01000101u);
  s.Mesh(top, 12);
  s.Mesh(s.Add(top, 0x01000101u), 30);
  // These 1000 triangles hang under a node with id 0x13000000 and stay out of the sum: 12 + 30 =
  // 42.
  s.Mesh(s.Add(top, 0x13000000u), 1000);
  s.Mesh(top, 0);
  EXPECT_EQ(CountMeshTriangles(top), 42u);
  EXPECT_EQ(CountMeshTriangles(nullptr), 0u);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

TEST(NodeQueries, StreamRootsThatAreNodes) {
  Scene s;
  CNode* first = s.Add(nullptr, 0x01000101u);
  CNode* second = s.Add(nullptr, 0x02000101u);
  CPointer<CBase> mesh;
  CTriMesh::CreateInstance(mesh);  // a spatial that is not a node
  CStream stream;
  EXPECT_EQ(GetFirstStreamRootNode(stream), nullptr) << "no roots";
  // The mesh has to be added first, because the check for root 0 below depends on this order.
  ASSERT_EQ(stream.AddRootNode(mesh.Get()), QV_OK);
  ASSERT_EQ(stream.AddRootNode(first), QV_OK);
  ASSERT_EQ(stream.AddRootNode(second), QV_OK);
  EXPECT_EQ(GetStreamRootNodes(stream), std::vector<CNode*>({first, second}));
  // The query looks at root 0 alone and does not go on to first at index 1, unlike
  // GetStreamRootNodes, which skips the mesh.
  EXPECT_EQ(GetFirstStreamRootNode(stream), nullptr) << "root 0 is not a node";
  CStream nodes;
  ASSERT_EQ(nodes.AddRootNode(second), QV_OK);
  EXPECT_EQ(GetFirstStreamRootNode(nodes), second);
}

// The project data is found by name and class among the custom data, and
// made once when asked to.
TEST(NodeQueries, ProjectDataIsFoundOrMadeOnce) {
  Scene scene;
  CNode* root = scene.Add(nullptr, 0x0C000000u);
  // Without an object there is nothing to attach a record to, so null comes back even when making
  // one is asked for.
  EXPECT_EQ(GetProjectRawData(nullptr, true), nullptr);
  EXPECT_EQ(GetProjectRawData(root, false), nullptr);
  // A record of another name, and another record under the name, are not it.
  CPointer<CProjectData> other(new CProjectData());
  other->SetName(u"Other");
  ASSERT_EQ(root->AddCustomData(other.Get()), QV_OK);
  CPointer<CCustomData> impostor(new CCustomData());
  impostor->SetName(u"ProjectRawDATA");
  ASSERT_EQ(root->AddCustomData(impostor.Get()), QV_OK);
  EXPECT_EQ(GetProjectRawData(root, false), nullptr);

  CProjectData* made = GetProjectRawData(root, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->NameRef(), u"ProjectRawDATA");
  EXPECT_EQ(made->HumanIkVersion, CProjectData::HIK_2016);
  EXPECT_EQ(GetProjectRawData(root, true), made) << "the second call finds the first record";
  EXPECT_EQ(GetProjectRawData(root, false), made);
  std::size_t records = 0;
  for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext()) records += ObjectCast<CProjectData>(d) != nullptr;
  // The two are other and made; the cast gives null for the impostor, which has the name but not
  // the class.
  EXPECT_EQ(records, 2u);
  // The query returns a plain pointer, so the count of 1 is the reference held by the object's
  // custom data. A caller that keeps the record longer than the object needs a reference of its
  // own.
  EXPECT_EQ(made->GetRefCount(), 1) << "the object owns the record";
}

}  // namespace
}  // namespace QV
