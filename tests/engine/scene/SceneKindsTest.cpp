// The further node kinds and mesh records of the scene graph: bone display
// meshes, the group triangle mesh with its older layouts, billboard and
// share nodes, node lites, sprite nodes, element masks, collections, mirror
// surfaces, pick-group data, the seam weld of connect data and name
// templates. Record sizes are measured after the base part, by saving the
// base part alone into a counting sink.
#include <gtest/gtest.h>

#include <cmath>

#include "../character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/scene/BoneMesh.h"
#include "qv/scene/Collection.h"
#include "qv/scene/ConnectData.h"
#include "qv/scene/ElementMask.h"
#include "qv/scene/GroupTriMesh.h"
#include "qv/scene/MirrorSurface.h"
#include "qv/scene/NameTemplate.h"
#include "qv/scene/NodeLite.h"
#include "qv/scene/PickGroupData.h"
#include "qv/scene/SelNode.h"
#include "qv/scene/ShareNodes.h"
#include "qv/scene/SpriteNode.h"
#include "qvtest/StreamDigest.h"

using namespace scene_test;

namespace {

using V3 = CVector3<float>;
using stream_bytes::B;

// The qualified call Part::Save switches virtual dispatch off, so a derived object writes just the
// piece that Part contributes. Subtracting this from FullSize leaves the bytes of the derived
// class alone. Part has to be a base of T or T itself.
template <class Part, class T>
std::uint64_t PartSize(const T& object) {
  CStreamCounter counter;
  EXPECT_EQ(object.Part::Save(counter, nullptr), QV_OK);
  return counter.Written();
}

// Goes through the ordinary call on the object, so the count covers the base parts as well as the
// class's own values.
template <class T>
std::uint64_t FullSize(const T& object) {
  CStreamCounter counter;
  EXPECT_EQ(object.Save(counter, nullptr), QV_OK);
  return counter.Written();
}

// Saves one root and loads it back into `s`; the loaded root or null.
CBase* RoundTrip(CStream& s, CBase* root) {
  // An empty byte vector is how SaveRoot reports a failed save, so it is checked before reading.
  // The result is a raw pointer to an object loaded through `s`; callers declare the stream
  // themselves and keep it in scope for as long as they use the object.
  const Bytes bytes = SaveRoot(root);
  if (bytes.empty() || Failed(ReadStream(s, bytes)) || s.GetRootNodeCount() != 1) return nullptr;
  return s.GetRootNode(0);
}

float Length(const V3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---------------------------------------------------------------- bone meshes

TEST(BoneMeshes, ShapeAndBallFollowTheirTables) {
  CPointer<CBoneShapeMesh> shape(new CBoneShapeMesh);
  // Zero and negative lengths are refused, and the refusal must leave the mesh without data. The
  // check comes before the first good build, because afterwards GetData(0) would be non-null
  // anyway.
  EXPECT_TRUE(shape->IsBone);
  EXPECT_FALSE(shape->BuildBoneGeometry(0.0f));
  EXPECT_FALSE(shape->BuildBoneGeometry(-1.0f));
  EXPECT_EQ(shape->GetData(0), nullptr);
  ASSERT_TRUE(shape->BuildBoneGeometry(2.0f));
  const CTriMeshData* d = shape->GetMeshData(0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->XYZ.GetCount(), 6u);
  EXPECT_EQ(d->TriangleQuantity, 8u);
  // Vertex offsets for a bone of length 1. The build scales them by the length, so with length 2
  // the y of vertex 1 is 2 * 0.099397 = 0.198794, and the tip, vertex 3, lies at y = 2.
  const float a = 0.098558f, b = 0.099397f;
  const V3 expected[6] = {{0, 0, 0}, {-a, b, a}, {-a, b, -a}, {0, 1, 0}, {a, b, a}, {a, b, -a}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(d->XYZ[i].x, 2 * expected[i].x) << i;
    EXPECT_FLOAT_EQ(d->XYZ[i].y, 2 * expected[i].y) << i;
    EXPECT_FLOAT_EQ(d->XYZ[i].z, 2 * expected[i].z) << i;
  }
  EXPECT_FLOAT_EQ(d->XYZ[1].y, 0.198794f);
  // Eight triangles of three corners each. The order of the corners matters as well as the set,
  // since it fixes the winding and with it the side a face points to.
  const std::uint32_t tris[24] = {0, 5, 4, 4, 5, 3, 1, 2, 0, 1, 3, 2, 3, 1, 4, 1, 0, 4, 0, 2, 5, 2, 3, 5};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(d->XYZTriIndex[i], tris[i]) << i;
  // Building also sizes the world position buffer to the six vertices.
  EXPECT_EQ(shape->WorldXYZ.GetCount(), 6u);

  CPointer<CBoneNodeMesh> ball(new CBoneNodeMesh);
  // Built twice with different lengths: the second build has to install another data object and
  // record the new length, where the first object held the smaller ball.
  ASSERT_TRUE(ball->BuildBoneGeometry(1.0f));
  const CTriMeshData* first = ball->GetMeshData(0);
  ASSERT_TRUE(ball->BuildBoneGeometry(4.0f));
  EXPECT_EQ(ball->BoneLength, 4.0f);
  const CTriMeshData* e = ball->GetMeshData(0);
  EXPECT_NE(e, first);
  // An icosahedron split once: 12 corners plus one midpoint for each of its 30 edges gives 42
  // vertices, and 20 faces cut into four give 80 triangles.
  ASSERT_EQ(e->XYZ.GetCount(), 42u);
  ASSERT_EQ(e->TriangleQuantity, 80u);
  // The radius is an eighth of the bone length, so length 4 gives 0.5. Corner and midpoint
  // vertices must both lie on that sphere.
  for (int i = 0; i < 42; ++i) EXPECT_NEAR(Length(e->XYZ[i]), 0.5f, 1e-6f) << i;
  EXPECT_EQ(e->XYZ[0].z, 0.5f);
  // The constants belong to a bone of length 1. Times 4 they give x = 0.447212 and z = 0.223608,
  // and the root of the sum of their squares is 0.5 again.
  EXPECT_NEAR(e->XYZ[1].x, 4 * 0.111803f, 1e-5f);
  EXPECT_NEAR(e->XYZ[1].z, 4 * 0.055902f, 1e-5f);
  EXPECT_NEAR(e->XYZ[6].z, -4 * 0.055902f, 1e-5f);
  // Vertex 12 is the midpoint of edge (0, 1) pushed out to the sphere.
  const V3 mid = (e->XYZ[0] + e->XYZ[1]);
  // Both sides are divided by their length, so the sum of the two corners serves as well as their
  // half: only the direction is compared.
  EXPECT_NEAR(e->XYZ[12].x / Length(e->XYZ[12]), mid.x / Length(mid), 1e-6f);
  // The first small triangle is the one cut off at corner 0: the corner itself followed by two
  // edge midpoints, which are numbered from 12 upwards, after the original corners.
  EXPECT_EQ(e->XYZTriIndex[0], 0u);
  EXPECT_EQ(e->XYZTriIndex[1], 12u);
  EXPECT_EQ(e->XYZTriIndex[2], 13u);
  // 80 triangles hold 240 indices; one of 42 or more would read past the vertices.
  for (std::uint32_t i = 0; i < 240; ++i) EXPECT_LT(e->XYZTriIndex[i], 42u);
}

// The bone classes have no stored form of their own here: saving and cloning both lead to the base
// mesh class with the built geometry in it, so the bone length is not something to expect after a
// reload.
TEST(BoneMeshes, ReloadAndCloneArePlainTriangleMeshes) {
  Creators();
  RegisterCreatorLists();  // the bone mesh rows take the triangle mesh's creator once it is provided
  CPointer<CBoneShapeMesh> shape(new CBoneShapeMesh);
  shape->SetName(u"Bone");
  ASSERT_TRUE(shape->BuildBoneGeometry(3.0f));
  CStream s;
  CBase* loaded = RoundTrip(s, shape.Get());
  ASSERT_NE(loaded, nullptr);
  // Comparing the addresses of the class descriptors tests the exact class, where a cast would not
  // tell a bone mesh from its base class.
  EXPECT_EQ(&loaded->GetRtti(), &rtti::CTriMesh);
  const CTriMeshData* d = static_cast<CTriMesh*>(loaded)->GetMeshData(0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->XYZ.GetCount(), 6u);
  // Vertex 3 is the tip at (0, 1, 0) for unit length, so 3.0 shows that the scaled positions were
  // stored.
  EXPECT_EQ(d->XYZ[3].y, 3.0f);
  EXPECT_EQ(d->TriangleQuantity, 8u);
  CPointer<CBase> clone;
  ASSERT_EQ(shape->Clone(clone), QV_OK);
  EXPECT_EQ(&clone->GetRtti(), &rtti::CTriMesh);
}

// ---------------------------------------------------------------- group triangle mesh

TEST(GroupTriMesh, SavesItsEighteenBytesAndReloads) {
  Creators();
  CPointer<CGroupTriMesh> mesh(new CGroupTriMesh);
  mesh->SetGeometryData(MakeCube(true).Get());
  // The 18 bytes are four 32-bit values (group id, layer, clip depth, clip owner) and two flag
  // bytes: 4 * 4 + 2. A new member in the record changes this number and needs a new class
  // version.
  EXPECT_EQ(FullSize(*mesh) - PartSize<CTriMesh>(*mesh), 18u);
  mesh->GroupID = -3;
  mesh->Layer = 7;
  mesh->ClipDepth = 2;
  mesh->ClipOwner = 9;
  mesh->FacingCamera = true;
  mesh->ShowContour = true;
  CStream s;
  auto* loaded = ObjectCast<CGroupTriMesh>(RoundTrip(s, mesh.Get()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GroupID, -3);
  EXPECT_EQ(loaded->Layer, 7u);
  // CurrentLayer was not set on the saved mesh, so the 7 here comes from the load, which puts the
  // stored layer in effect.
  EXPECT_EQ(loaded->CurrentLayer, 7u);
  EXPECT_EQ(loaded->ClipDepth, 2u);
  EXPECT_EQ(loaded->ClipOwner, 9);
  EXPECT_TRUE(loaded->FacingCamera && loaded->ShowContour);
  ASSERT_NE(loaded->GetMeshData(0), nullptr);
  EXPECT_EQ(loaded->GetMeshData(0)->TriangleQuantity, 12u);

  // The data evaluation puts the layer in effect; CopyTo onto a plain mesh
  // copies the mesh part and refuses the rest.
  loaded->CurrentLayer = 99;
  EXPECT_EQ(loaded->EvaluateData(0), QV_OK);
  EXPECT_EQ(loaded->CurrentLayer, 7u);
  CPointer<CTriMesh> plain(new CTriMesh);
  plain->RealtimeLevel = 5;
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(mesh->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
  // The source still has the level 1 of a new mesh. Going from 5 to 1 proves that the mesh part
  // was copied although the call as a whole answers an error.
  EXPECT_EQ(plain->RealtimeLevel, 1);
}

// An older stream (301) holding one group triangle mesh of class version v
// without geometry; `tail` follows the group id and layer.
Bytes OlderGroupMesh(std::uint32_t v, const B& tail) {
  // Writes the parts in inheritance order, each with its own version, because the loader reads
  // them back in that order with no separators. One value too many or too few here shifts whatever
  // follows it.
  B rec = stream_bytes::OlderBaseAndTelra(1, u"G");
  rec.U32(2).U32(5);  // spatial 2.5: rotation, translation, scale, flags, ids, Active, IsHide, Freeze, RenderState
  rec.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1}).Floats({0, 0, 0}).Floats({1, 1, 1});
  rec.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal);
  rec.U32(2).U32(3).U64(0).U32(0).U8(0);  // geometry 2.3: material, no data, IsBone
  rec.U32(2).U32(5).Floats({0.3f, 0.05f, 0.1f, 0.025f}).U32(0);  // triangle mesh 2.5
  // A class version is stored as two words, major and minor: 104 becomes 1 and 4. The major word
  // is fixed at 1, so `v` has to lie between 100 and 199.
  rec.U32(1).U32(v - 100).I32(4).U32(6);  // group mesh: version, Group ID, Layer
  rec.Append(tail);
  return stream_bytes::OlderStream("CGroupTriMesh", rec);
}

// Walks through the stored layouts from 100 to 107. A newer version inserts values between older
// ones instead of just appending, so each needs its own reading path, and values missing from a
// layout must keep their defaults.
TEST(GroupTriMesh, OlderLayoutsLoad) {
  Creators();
  // Bytes of 0xEE stand for values the loader has to step over; if one lands in a member, the
  // expectation fails. In case 104 the tail reads: clip depth 5, facing 0, five skipped bytes,
  // contour 1. Case 106 has four 32-bit words between the facing flag and the skipped byte, and
  // 107 has no skipped values left.
  const struct Case {
    std::uint32_t version;
    B tail;
    std::uint32_t clipDepth;
    bool facing, contour;
    std::int32_t clipOwner;  // -1: keeps the value it had (0 for a new mesh)
  } cases[] = {
      {100, B(), 0, false, false, 0},
      {102, B().U32(5).U8(1), 5, true, false, 0},
      {103, B().U32(5).U8(1).U8(0xEE).U8(1), 5, true, true, 0},
      {104, B().U32(5).U8(0).U32(0xEEEEEEEE).U8(0xEE).U8(1), 5, false, true, 0},
      {105, B().U32(5).U8(0).U32(0xEEEEEEEE).U8(0xEE).U8(1).I32(8), 5, false, true, 8},
      {106, B().U32(5).U8(1).U32(3).U32(1).U32(2).U32(3).U8(0xEE).U8(1).I32(8), 5, true, true, 8},
      {107, B().U32(5).U8(1).U8(1).I32(-2), 5, true, true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CStream s;
    ASSERT_EQ(ReadStream(s, OlderGroupMesh(c.version, c.tail)), QV_OK);
    auto* m = ObjectCast<CGroupTriMesh>(s.GetRootNode(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GroupID, 4);
    EXPECT_EQ(m->Layer, 6u);
    EXPECT_EQ(m->CurrentLayer, 6u);
    EXPECT_EQ(m->ClipDepth, c.clipDepth);
    EXPECT_EQ(m->FacingCamera, c.facing);
    EXPECT_EQ(m->ShowContour, c.contour);
    EXPECT_EQ(m->ClipOwner, c.clipOwner);
  }
  // A record cut inside the skipped values fails to load.
  CStream s;
  // Just two of the four words that the complete 106 tail carries are present, so the record ends
  // before the contour flag.
  EXPECT_TRUE(Failed(ReadStream(s, OlderGroupMesh(106, B().U32(5).U8(1).U32(3).U32(1)))));
}

// ---------------------------------------------------------------- billboard and share nodes

TEST(ShareNode, FollowsTheFirstActiveParentAndForgetsADeadOneAtOnce) {
  CPointer<CShareNode> share(new CShareNode);
  CPointer<CNode> a(new CNode), b(new CNode);
  ASSERT_EQ(a->AttachChild(share.Get()), QV_OK);
  // A share node counts as a root even while it hangs under a parent.
  EXPECT_TRUE(share->IsRoot());
  ASSERT_EQ(b->AttachChild(share.Get()), QV_OK);
  share->SetParent(a.Get());
  // SetParent named a parent that was already in the list, so the list stays at two and gains no
  // duplicate.
  ASSERT_EQ(share->GetParents().size(), 2u);
  EXPECT_TRUE(share->IsParent(b.Get()));

  // With the first parent inactive, the evaluation moves on to b. Once b is inactive too, the
  // answer falls back to a and not to null, so an inactive parent can still be returned.
  a->Active = false;
  EXPECT_EQ(share->EvaluateRts(0), QV_OK);
  EXPECT_EQ(share->GetParent(), b.Get());
  b->Active = false;
  EXPECT_EQ(share->GetParent(), a.Get());

  // Detaching from one parent leaves the other; a parent that dies is gone
  // from the list and from the current parent at once.
  ASSERT_EQ(a->DetachChild(share.Get()), QV_OK);
  // b is still inactive here, yet as the one parent left it is the answer.
  EXPECT_EQ(share->GetParent(), b.Get());
  // This drops the last reference to b. The share node's list does not keep its parents alive, so
  // the destruction of a parent has to take the entry out; otherwise GetParent would return a
  // dangling pointer.
  b.Reset();
  EXPECT_TRUE(share->GetParents().empty());
  EXPECT_EQ(share->GetParent(), nullptr);
  // Evaluating without a parent is valid and succeeds.
  EXPECT_EQ(share->EvaluateData(0), QV_OK);

  // A saved share node carries no parents.
  CPointer<CNode> plain(new CNode);
  EXPECT_EQ(FullSize(*share), FullSize(*plain));
}

// A share node follows whichever parent is active, so a node may not hang
// under it while also being one of its parents: once the other parent goes
// inactive, the parent chain would run round (a damaged file built exactly
// this, and the depth walk of the world update overflowed the stack on it).
TEST(ShareNode, ANodeMayNotHangUnderAShareNodeItIsAParentOf) {
  // The graph under test: a and b are both parents of share, and below hangs under share. The
  // current parent is a, so a check that walks GetParent alone would not see the way through b.
  CPointer<CShareNode> share(new CShareNode);
  CPointer<CNode> a(new CNode), b(new CNode), below(new CNode);
  ASSERT_EQ(a->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(b->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(share->AttachChild(below.Get()), QV_OK);
  share->SetParent(a.Get());
  ASSERT_EQ(share->GetParent(), a.Get()) << "the first active parent";
  CPointer<CNode> top(new CNode);
  // Attaching top below `below` would now close the ring below, top, b, share, below. The check
  // therefore has to look into the subtree being attached and at each parent of the share node,
  // not just at the node handed in.
  ASSERT_EQ(top->AttachChild(b.Get()), QV_OK);
  // b hangs under top now; the round through the share node's second parent
  // is refused at every depth.
  EXPECT_EQ(below->AttachChild(top.Get()), QV_E_INVALID_ARG);
  // The refusal must change neither side: top gets no parent and below gets no child. AttachChild
  // and InsertChildAt answer the same error.
  EXPECT_EQ(top->GetParent(), nullptr);
  EXPECT_EQ(below->InsertChildAt(0, top.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(below->GetChildCount(), 0u);
  // A node that is no parent of the share node may still hang below it, and
  // two ways up to one node (a diamond) close no round.
  CPointer<CNode> side(new CNode);
  EXPECT_EQ(below->AttachChild(side.Get()), QV_OK);
  CPointer<CShareNode> twice(new CShareNode);
  ASSERT_EQ(side->AttachChild(twice.Get()), QV_OK);
  EXPECT_EQ(below->AttachChild(twice.Get()), QV_OK);
  // Here `twice` is reached from below directly and also through side. Both ways lead upwards to
  // the same node, so following parents still comes to an end.
  EXPECT_EQ(twice->GetParents().size(), 2u);
  ASSERT_EQ(side->DetachChild(twice.Get()), QV_OK);
  ASSERT_EQ(below->DetachChild(twice.Get()), QV_OK);
  ASSERT_EQ(below->DetachChild(side.Get()), QV_OK);
  ASSERT_EQ(share->DetachChild(below.Get()), QV_OK);
  ASSERT_EQ(a->DetachChild(share.Get()), QV_OK);
  ASSERT_EQ(b->DetachChild(share.Get()), QV_OK);
  ASSERT_EQ(top->DetachChild(b.Get()), QV_OK);
}

// The parents are not in the share node's record, so after loading they have to be rebuilt from
// the child lists of a and b. Both lists name the same object, which must come back as one node
// with two parents and not as two copies.
TEST(ShareNode, ReloadsUnderBothParents) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CNode> a(new CNode), b(new CNode);
  CPointer<CShareNode> share(new CShareNode);
  CPointer<CBillboardNode> board(new CBillboardNode);
  board->SetName(u"Board");
  ASSERT_EQ(root->AttachChild(a.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(b.Get()), QV_OK);
  ASSERT_EQ(a->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(b->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(share->AttachChild(board.Get()), QV_OK);
  CStream s;
  auto* loaded = ObjectCast<CNode>(RoundTrip(s, root.Get()));
  ASSERT_NE(loaded, nullptr);
  auto* la = ObjectCast<CNode>(loaded->GetChild(0));
  auto* lb = ObjectCast<CNode>(loaded->GetChild(1));
  ASSERT_TRUE(la && lb);
  auto* ls = ObjectCast<CShareNode>(la->GetChild(0));
  ASSERT_NE(ls, nullptr);
  // Compares identity: the second parent holds the very node found under the first.
  EXPECT_EQ(lb->GetChild(0), ls);
  ASSERT_EQ(ls->GetParents().size(), 2u);
  auto* lboard = ObjectCast<CBillboardNode>(ls->GetChild(0));
  ASSERT_NE(lboard, nullptr);
  EXPECT_EQ(lboard->NameRef(), u"Board");
  CPointer<CBase> clone;
  ASSERT_EQ(board->Clone(clone), QV_OK);
  EXPECT_NE(ObjectCast<CBillboardNode>(clone.Get()), nullptr);
}

TEST(NodeKinds, OlderRecordsLoad) {
  Creators();
  {
    // The node parts come first, then the class's own version as two words, here 2 and 0. This
    // class adds no values after it.
    B rec = stream_bytes::OlderNodeParts(u"Board");
    rec.U32(2).U32(0);
    CStream s;
    ASSERT_EQ(ReadStream(s, stream_bytes::OlderStream("CBillboardNode", rec)), QV_OK);
    ASSERT_NE(ObjectCast<CBillboardNode>(s.GetRootNode(0)), nullptr);
  }
  {
    B rec = stream_bytes::OlderNodeParts(u"Share");
    rec.U32(1).U32(0);
    CStream s;
    ASSERT_EQ(ReadStream(s, stream_bytes::OlderStream("CShareNode", rec)), QV_OK);
    ASSERT_NE(ObjectCast<CShareNode>(s.GetRootNode(0)), nullptr);
  }
  {
    B rec = stream_bytes::OlderNodeParts(u"Mask");
    // After version 1.0 come the count 2 and two entries of a 32-bit key and a 64-bit reference,
    // where 0 is a null reference. The keys are written as 5, 3.
    rec.U32(1).U32(0).U32(2).U32(5).U64(0).U32(3).U64(0);
    CStream s;
    ASSERT_EQ(ReadStream(s, stream_bytes::OlderStream("CElementMask", rec)), QV_OK);
    auto* mask = ObjectCast<CElementMask>(s.GetRootNode(0));
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->Elements.size(), 2u);
    // The container is ordered by key, so 3 comes first although the record lists 5 before it.
    // Null references still make entries.
    EXPECT_EQ(mask->Elements.begin()->first, 3u);
  }
  {
    // A node-lite record of class version 1.0 in an older stream.
    B rec = stream_bytes::OlderBaseAndTelra(1, u"Lite");
    // Version 1.0 followed by a child count of zero.
    rec.U32(1).U32(0).U32(0);
    CStream s;
    ASSERT_EQ(ReadStream(s, stream_bytes::OlderStream("CNodeLite", rec)), QV_OK);
    ASSERT_NE(ObjectCast<CNodeLite>(s.GetRootNode(0)), nullptr);
  }
  {
    // An element mask that claims more entries than its record holds.
    B rec = stream_bytes::OlderNodeParts(u"Mask");
    // The count claims 0x10000000 entries of 12 bytes, about 3.2 GB, while one entry follows. The
    // load has to report failure; the count cannot be taken as the number of entries present.
    rec.U32(1).U32(0).U32(0x10000000).U32(5).U64(0);
    CStream s;
    EXPECT_TRUE(Failed(ReadStream(s, stream_bytes::OlderStream("CElementMask", rec))));
  }
}

// ---------------------------------------------------------------- node lite

TEST(NodeLite, TreeSavesClonesAndMovesItsChildren) {
  Creators();
  CPointer<CNodeLite> root(new CNodeLite), a(new CNodeLite), b(new CNodeLite), aa(new CNodeLite),
      bb(new CNodeLite);
  // Builds two levels, root with a and b, and one grandchild under each, so that the checks below
  // also cover links that do not start at the root.
  ASSERT_EQ(root->AddChild(a.Get()), QV_OK);
  ASSERT_EQ(root->AddChild(b.Get()), QV_OK);
  ASSERT_EQ(a->AddChild(aa.Get()), QV_OK);
  ASSERT_EQ(b->AddChild(bb.Get()), QV_OK);
  EXPECT_EQ(aa->AddChild(root.Get()), QV_E_INVALID_ARG);  // would hang under itself
  EXPECT_TRUE(root->HasCustomData());
  // A count of 4 bytes and two references of 8 bytes. The grandchildren are absent because each
  // node lists its direct children.
  EXPECT_EQ(FullSize(*root) - PartSize<CTelra>(*root), 4u + 16u);

  CStream s;
  auto* loaded = ObjectCast<CNodeLite>(RoundTrip(s, root.Get()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetChildCount(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The parent pointers must be set again on load for both levels.
    EXPECT_EQ(loaded->GetChild(i)->GetParent(), loaded);
    ASSERT_EQ(loaded->GetChild(i)->GetChildCount(), 1u);
    EXPECT_EQ(loaded->GetChild(i)->GetChild(0)->GetParent(), loaded->GetChild(i));
  }

  CPointer<CNodeLite> clone;
  // CloneTree copies the nodes below the root too; the clones have to point to each other and not
  // back into the source tree.
  ASSERT_EQ(root->CloneTree(clone), QV_OK);
  ASSERT_EQ(clone->GetChildCount(), 2u);
  EXPECT_NE(clone->GetChild(0), a.Get());
  EXPECT_EQ(clone->GetChild(0)->GetParent(), clone.Get());
  EXPECT_EQ(clone->GetChild(1)->GetChild(0)->GetParent(), clone->GetChild(1));

  // Null is a harmless no-op with its own result, while aa is refused because it is a grandchild
  // and not a direct child of root.
  EXPECT_EQ(root->RemoveChild(nullptr), QV_NOTHING);
  EXPECT_EQ(root->RemoveChild(aa.Get()), QV_E_INVALID_ARG);

  // CopyTo hands the children over.
  CPointer<CNodeLite> target(new CNodeLite), old(new CNodeLite);
  // The target starts with a child of its own, so the copy has something to push out.
  ASSERT_EQ(target->AddChild(old.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(root->CopyTo(target.Get(), displaced), QV_OK);
  // The source ends up empty: a node has one parent, so the children move and cannot be in both
  // lists. The target's former child is returned in `displaced`, which holds a reference to it,
  // and its parent link is cleared.
  EXPECT_EQ(root->GetChildCount(), 0u);
  ASSERT_EQ(target->GetChildCount(), 2u);
  EXPECT_EQ(a->GetParent(), target.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(old->GetParent(), nullptr);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(root->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
}

// ---------------------------------------------------------------- element mask

TEST(ElementMask, KeepsItsReferencesThroughSaveRemapAndRelink) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CNode> x(new CNode), y(new CNode);
  x->SetName(u"X");
  y->SetName(u"Y");
  CPointer<CElementMask> mask(new CElementMask);
  ASSERT_EQ(root->AttachChild(x.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(y.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(mask.Get()), QV_OK);
  // An empty mask reports no data of its own; the first entry changes that, even if other entries
  // are null.
  EXPECT_FALSE(mask->HasCustomData());
  mask->Elements[7] = x.Get();
  mask->Elements[2] = nullptr;
  mask->Elements[9] = y.Get();
  EXPECT_TRUE(mask->HasCustomData());
  // A count of 4 bytes and three entries of 12, a 4-byte key plus an 8-byte reference: 4 + 36. The
  // null entry takes the same room as the others.
  EXPECT_EQ(FullSize(*mask) - PartSize<CNode>(*mask), 4u + 36u);

  CStream s;
  // The common root is saved, not the mask, so that the named nodes are in the same stream and the
  // references can be resolved to the loaded copies.
  auto* loaded = ObjectCast<CNode>(RoundTrip(s, root.Get()));
  ASSERT_NE(loaded, nullptr);
  auto* lmask = ObjectCast<CElementMask>(loaded->GetChild(2));
  ASSERT_NE(lmask, nullptr);
  ASSERT_EQ(lmask->Elements.size(), 3u);
  EXPECT_EQ(lmask->Elements[2].Get(), nullptr);
  EXPECT_EQ(lmask->Elements[7].Get(), loaded->GetChild(0));
  EXPECT_EQ(lmask->Elements[9].Get(), loaded->GetChild(1));

  // Remap replaces only mapped values; relink finds nodes by name.
  CPointer<CNode> x2(new CNode);
  x2->SetName(u"X2");
  // Just x is in the map, so entry 7 changes and entry 9 keeps y.
  ASSERT_EQ(mask->RemapReferences({{x.Get(), x2.Get()}}), QV_OK);
  EXPECT_EQ(mask->Elements[7].Get(), x2.Get());
  EXPECT_EQ(mask->Elements[9].Get(), y.Get());
  CPointer<CNode> other(new CNode), otherY(new CNode);
  otherY->SetName(u"Y");
  ASSERT_EQ(other->AttachChild(otherY.Get()), QV_OK);
  EXPECT_EQ(mask->RelinkByName(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(mask->RelinkByName(other.Get()), QV_OK);
  EXPECT_EQ(mask->Elements[9].Get(), otherY.Get());
  EXPECT_EQ(mask->Elements[7].Get(), nullptr);  // x2 has no name under the new root

  // A named object that dies leaves a null value, not a dangling one.
  otherY->DetachFromParent();
  // The detach above is needed because `other` holds a reference as well. With both gone the node
  // is destroyed, since the mask's entry does not keep it alive.
  otherY.Reset();
  EXPECT_EQ(mask->Elements[9].Get(), nullptr);
  // Saving must still work with the emptied entry.
  EXPECT_GT(FullSize(*mask), 0u);
}

// ---------------------------------------------------------------- collection

TEST(Collection, WatchesItsMembersAndSavesItsLists) {
  Creators();
  CPointer<CCollection> c(new CCollection);
  EXPECT_TRUE(c->CollectionShow);
  EXPECT_FALSE(c->CollectionFreeze);
  EXPECT_NEAR(c->CollectionColor.x, 0.156863f, 1e-6f);
  CPointer<CNode> root(new CNode);
  CPointer<CNode> one(new CNode), two(new CNode), three(new CNode);
  one->SetName(u"One");
  for (CNode* n : {one.Get(), two.Get(), three.Get()}) ASSERT_EQ(root->AttachChild(n), QV_OK);
  CPointer<CCollection> nested(new CCollection);
  ASSERT_EQ(c->AddObjectMember(one.Get()), QV_OK);
  ASSERT_EQ(c->AddObjectMember(two.Get()), QV_OK);
  // Adding an object twice leaves the list unchanged and says so with QV_NOTHING.
  EXPECT_EQ(c->AddObjectMember(two.Get()), QV_NOTHING);
  ASSERT_EQ(c->AddCollectionMember(nested.Get()), QV_OK);
  // nested is already a member of c, so the reverse link would make the two contain each other.
  EXPECT_EQ(nested->AddCollectionMember(c.Get()), QV_E_INVALID_ARG);
  // Two references with their count (16 + 4), one nested collection with its count (8 + 4), a
  // colour of three floats (12) and the show and freeze bytes: 46 in total.
  EXPECT_EQ(FullSize(*c) - PartSize<CTelra>(*c), 4u + 16u + 4u + 8u + 12u + 1u + 1u);

  // Only nested collections are searched.
  const WString name = u"One";
  ObjectFilter filter;
  // The filter holds the address of the string, so `name` has to outlive the filter.
  filter.Name = &name;
  EXPECT_EQ(c->FindObject(filter), nullptr);

  // A listed object that dies drops out and marks the collection modified.
  c->SetModified(false);
  ASSERT_EQ(c->AddObjectMember(three.Get()), QV_OK);
  // Cleared once more after the member was added, so that the flag tested below can come from the
  // object's death alone.
  c->SetModified(false);
  // root holds a reference too. Without this detach the Reset would not destroy the node, and the
  // collection would rightly keep it.
  three->DetachFromParent();
  three.Reset();
  ASSERT_EQ(c->GetObjectMembers().size(), 2u);
  EXPECT_EQ(c->GetObjectMembers()[1], two.Get());
  EXPECT_TRUE(c->IsModified());

  // A scene that holds the collection and its members reloads them.
  CPointer<CNode> holder(new CNode);
  ASSERT_EQ(holder->AttachChild(root.Get()), QV_OK);
  // The collection hangs on the holder as its second attached object, which brings it into the
  // same stream as its members.
  holder->SetSecondAttached(c.Get());
  c->CollectionFreeze = true;
  CStream s;
  auto* loaded = ObjectCast<CNode>(RoundTrip(s, holder.Get()));
  ASSERT_NE(loaded, nullptr);
  auto* lc = ObjectCast<CCollection>(loaded->GetSecondAttached());
  ASSERT_NE(lc, nullptr);
  auto* lroot = ObjectCast<CNode>(loaded->GetChild(0));
  ASSERT_EQ(lc->GetObjectMembers().size(), 2u);
  EXPECT_EQ(lc->GetObjectMembers()[0], lroot->GetChild(0));
  // Being in the list is not enough: the watch has to be set up again on load, or a member dying
  // later would leave a dangling entry.
  EXPECT_TRUE(lc->IsWatching(lroot->GetChild(0)));
  ASSERT_EQ(lc->GetCollectionMembers().size(), 1u);
  EXPECT_TRUE(lc->CollectionFreeze);
}

TEST(Collection, ClassVersion101HasNoFreezeByte) {
  Creators();
  B data = stream_bytes::CurrentTelra();
  // Two empty lists, the colour and the show byte, here 0. The record ends there, so a loader that
  // asked for the freeze byte would run past the end; the flag keeps its default of false.
  data.U32(0).U32(0).Floats({0.5f, 0.25f, 1.0f}).U8(0);
  CStream s;
  ASSERT_EQ(ReadStream(s, stream_bytes::CurrentStream({{rtti::CCollection.ClassId, 101}}, rtti::CCollection.ClassId,
                                                      data, u"C")),
            QV_OK);
  auto* c = ObjectCast<CCollection>(s.GetRootNode(0));
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->CollectionShow);
  EXPECT_FALSE(c->CollectionFreeze);
  EXPECT_EQ(c->CollectionColor.y, 0.25f);
}

// ---------------------------------------------------------------- mirror surface

TEST(MirrorSurface, MovesItsVerticesIntoWorldSpaceOnce) {
  Creators();
  CPointer<CMirrorSurface> mirror(new CMirrorSurface);
  // With no UV maps set, the class's own part takes four bytes.
  EXPECT_EQ(FullSize(*mirror) - PartSize<CGeometry>(*mirror), 4u);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(1);
  data->XYZ[0] = V3(1, 2, 3);
  mirror->SetGeometryData(data.Get());
  mirror->WorldMatrix = CMatrix4<float>::Identity();
  // Row 3 holds the translation, as vectors are multiplied from the left. The vertex (1, 2, 3)
  // therefore ends up at (11, 2, 3).
  mirror->WorldMatrix(3, 0) = 10.0f;
  ASSERT_EQ(mirror->EvaluateData(0), QV_OK);
  // Evaluating marks the world positions as out of date, and the first update below computes them.
  // The second call has to find them current; moving the vertex again would give x = 21.
  EXPECT_FALSE(mirror->IsWorldXYZUpdated());
  mirror->UpdateWorldXYZ(false);
  mirror->UpdateWorldXYZ(false);
  ASSERT_EQ(mirror->WorldXYZ.GetCount(), 1u);
  EXPECT_EQ(mirror->WorldXYZ[0].x, 11.0f);
  EXPECT_EQ(mirror->WorldXYZ[0].y, 2.0f);
  EXPECT_EQ(mirror->WorldXYZ[0].z, 3.0f);

  // Clone shares the maps, CloneWithMap copies them; an empty entry stays
  // empty through a reload.
  CPointer<CUvwMap> map(new CUvwMap);
  map->SetMapData(new CUvwMapData);
  // The second slot is null on purpose: the quantity must stay 2, so that the map at index 0 and
  // the gap at index 1 keep their places in the copy and after loading.
  mirror->SetUvwMaps({map, nullptr});
  CPointer<CBase> shared, own;
  ASSERT_EQ(mirror->Clone(shared), QV_OK);
  EXPECT_EQ(static_cast<CMirrorSurface*>(shared.Get())->GetUvwMap(0), map.Get());
  CloneMap cm;
  ASSERT_EQ(mirror->CloneWithMap(own, cm, nullptr), QV_OK);
  auto* copy = static_cast<CMirrorSurface*>(own.Get());
  ASSERT_EQ(copy->GetUvwMapQuantity(), 2u);
  EXPECT_NE(copy->GetUvwMap(0), map.Get());
  EXPECT_NE(copy->GetUvwMap(0), nullptr);
  EXPECT_EQ(copy->GetUvwMap(1), nullptr);
  CStream s;
  auto* loaded = ObjectCast<CMirrorSurface>(RoundTrip(s, mirror.Get()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetUvwMapQuantity(), 2u);
  EXPECT_NE(loaded->GetUvwMap(0), nullptr);
  EXPECT_EQ(loaded->GetUvwMap(1), nullptr);
}

// ---------------------------------------------------------------- pick-group data

TEST(PickGroupData, SettingsRoundTripAndOlderLayout) {
  Creators();
  CPointer<CPickGroupData> pick(new CPickGroupData);
  // Five floats, the lighting byte and the count of names, which is zero here: 20 + 1 + 4.
  EXPECT_EQ(FullSize(*pick) - PartSize<CCustomData>(*pick), 25u);
  CPickGroupData::CPickGroupSettings settings;
  settings.GroupNames = {u"Head", u"Arms", u"Legs"};
  settings.HoverGizmoColorG = 0.5f;
  settings.HoverGizmoLighting = true;
  ASSERT_EQ(pick->SetSettings(settings), QV_OK);
  EXPECT_TRUE(pick->IsModified());
  CPointer<CNode> holder(new CNode);
  holder->AddCustomData(pick.Get());
  CStream s;
  auto* loaded = ObjectCast<CNode>(RoundTrip(s, holder.Get()));
  ASSERT_NE(loaded, nullptr);
  auto* lp = ObjectCast<CPickGroupData>(loaded->GetCustomData());
  ASSERT_NE(lp, nullptr);
  // The settings are compared as a whole, which covers the order of the names as well.
  EXPECT_EQ(lp->GetSettings(), settings);

  // Class version 100 carries 21 bytes that are skipped; a record cut in
  // the names leaves the settings as they were.
  B data;
  data.U64(0);  // custom data: no next record
  data.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}).U8(1);
  B legacy;
  // Five words and one byte make up the 21 bytes. Their values are non-zero, so reading them as
  // the name count would show up.
  legacy.U32(1).U32(2).U32(3).U32(4).U32(5).U8(6);
  B names;
  names.U32(1).Wide(u"Group");
  {
    B rec = data;
    // The skipped block lies between the fixed settings and the names, not at the end of the
    // record.
    rec.Append(legacy).Append(names);
    CStream older;
    ASSERT_EQ(ReadStream(older, stream_bytes::CurrentStream({{rtti::CPickGroupData.ClassId, 100}},
                                                            rtti::CPickGroupData.ClassId, rec, u"P")),
              QV_OK);
    auto* p = ObjectCast<CPickGroupData>(older.GetRootNode(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSettings().HoverGizmoExpansion, 0.5f);
    ASSERT_EQ(p->GetSettings().GroupNames.size(), 1u);
    EXPECT_EQ(p->GetSettings().GroupNames[0], u"Group");
  }
  CPointer<CPickGroupData> kept(new CPickGroupData);
  // The object starts with known settings, so that a load that stores values as it reads them
  // would be caught.
  kept->SetSettings(settings);
  B cut;
  cut.U64(5).Wide(u"K").U64(0).U64(0);  // base and custom-data parts
  // The floats and the lighting byte are complete and differ from the kept settings, but the count
  // promises two names and one follows. The failure comes after most values were read, so the
  // loader must put the settings in place at the end, when the reading has succeeded.
  cut.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}).U8(1).U32(2).Wide(u"Only");
  qvtest::ByteStream in(cut.v);
  CMemberLink link;
  EXPECT_TRUE(Failed(kept->Load(in, link, nullptr)));
  EXPECT_EQ(kept->GetSettings(), settings);
}

// ---------------------------------------------------------------- sprite node

TEST(SpriteNode, AttachesSpritesToSubPivotsAndReloadsThem) {
  Creators();
  CPointer<CSpriteNode> sprite(new CSpriteNode);
  // Creates the chain that hangs below the sprite: pivot, then frame, then selection node. The
  // sub-pivots set further down belong under the frame.
  ASSERT_EQ(sprite->CreatePivots(), QV_OK);
  EXPECT_EQ(sprite->GetPivotNode()->GetParent(), sprite.Get());
  EXPECT_EQ(sprite->GetSelectionNode()->GetParent(), sprite->GetFrameNode());
  EXPECT_NE(ObjectCast<CSelNode>(sprite->GetSelectionNode()), nullptr);
  CPointer<CNode> pivot1(new CNode), pivot2(new CNode);
  ASSERT_EQ(sprite->SetSubPivot(1, pivot1.Get()), QV_OK);
  ASSERT_EQ(sprite->SetSubPivot(2, pivot2.Get()), QV_OK);
  CPointer<CSpriteNode> c1(new CSpriteNode), c2(new CSpriteNode), c3(new CSpriteNode);
  // No sub-pivot has the number 5, so there is nothing to hang the sprite on.
  EXPECT_EQ(sprite->AttachSprite(c1.Get(), 5), QV_E_INVALID_ARG);
  ASSERT_EQ(sprite->AttachSprite(c1.Get(), 1), QV_OK);
  // A sprite that is already attached is refused, even for the same sub-pivot.
  EXPECT_EQ(sprite->AttachSprite(c1.Get(), 1), QV_E_BAD_DATA);
  ASSERT_EQ(sprite->AttachSprite(c2.Get(), 2), QV_OK);
  // Inserting at index 0 makes the order c3, c1, c2 with the sub-pivots 2, 1, 2, which are the
  // numbers expected after the reload.
  ASSERT_EQ(sprite->InsertSpriteAt(0, c3.Get(), 2), QV_OK);
  // An attached sprite has two upward links: its scene parent is the sub-pivot node, while the
  // previous sprite is the one it was attached to. Code that needs the owning sprite must not take
  // GetParent for it.
  EXPECT_EQ(c1->GetParent(), pivot1.Get());
  EXPECT_EQ(c1->GetPreviousSprite(), sprite.Get());
  CPointer<CNode> plain(new CNode);
  // A node that is no sprite is not taken as a child. AttachObject is the way to hang such a node
  // on the sprite.
  EXPECT_EQ(sprite->AttachChild(plain.Get()), QV_NOTHING);
  EXPECT_EQ(sprite->GetChildCount(), 3u);
  CPointer<CNode> attached(new CNode);
  ASSERT_EQ(sprite->AttachObject(attached.Get()), QV_OK);
  // A fixed part of 36 bytes, two sub-pivots at 12 bytes each, three attached sprites at 4 and one
  // attached object at 8: 80 in total.
  EXPECT_EQ(FullSize(*sprite) - PartSize<CNode>(*sprite), 36u + 24u + 12u + 8u);

  // Replacing keeps the sub-pivot number and answers the replaced sprite.
  CPointer<CSpriteNode> fresh(new CSpriteNode);
  // Index 2 is c2 after the insertion at the front. The result is an owning pointer, and both
  // upward links of the replaced sprite are cleared.
  CPointer<CSpatial> replaced = sprite->ReplaceSpriteAt(2, fresh.Get());
  EXPECT_EQ(replaced.Get(), c2.Get());
  EXPECT_EQ(c2->GetParent(), nullptr);
  EXPECT_EQ(c2->GetPreviousSprite(), nullptr);
  EXPECT_EQ(fresh->GetParent(), pivot2.Get());
  EXPECT_EQ(fresh->GetAttachingSubPivotID(), 2u);

  CStream s;
  auto* loaded = ObjectCast<CSpriteNode>(RoundTrip(s, sprite.Get()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetChildCount(), 3u);
  ASSERT_NE(loaded->GetFrameNode(), nullptr);
  EXPECT_EQ(loaded->GetFrameNode()->GetParent(), loaded->GetPivotNode());
  EXPECT_EQ(loaded->GetSubPivot(1)->GetParent(), loaded->GetFrameNode());
  const std::uint32_t numbers[3] = {2, 1, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    auto* child = ObjectCast<CSpriteNode>(loaded->GetChild(i));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetPreviousSprite(), loaded);
    EXPECT_EQ(child->GetAttachingSubPivotID(), numbers[i]);
    // The scene parent has to be the loaded sub-pivot with the same number, so the numbers must be
    // matched with the sub-pivots again on load.
    EXPECT_EQ(child->GetParent(), loaded->GetSubPivot(numbers[i]));
  }
  ASSERT_EQ(loaded->GetAttachedObjectCount(), 1u);
  EXPECT_EQ(loaded->GetAttachedObject(0)->GetParent(), loaded);

  EXPECT_EQ(sprite->DetachChild(c1.Get()), QV_OK);
  EXPECT_EQ(c1->GetParent(), nullptr);
  // Detaching cut the link, so a second detach finds no such child and answers an error.
  EXPECT_EQ(sprite->DetachChild(c1.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(sprite->DetachObject(attached.Get()), QV_OK);
  EXPECT_EQ(attached->GetParent(), nullptr);
}

// A damaged sprite record whose pivot chain names one node twice, or the
// sprite itself: the chain hangs below the sprite, so such a slot is dropped
// on load instead of making a node its own parent (the world update's depth
// walk then ran round for ever).
TEST(SpriteNode, AChainSlotNamingANodeTwiceOrTheSpriteIsDropped) {
  Creators();
  CPointer<CSpriteNode> sprite(new CSpriteNode);
  ASSERT_EQ(sprite->CreatePivots(), QV_OK);
  // The three chain references are stored one after another in this order, so the 24 bytes of
  // their ids serve as a pattern to find the place in the saved stream.
  const std::uint64_t ids[3] = {sprite->GetPivotNode()->GetNorqID(), sprite->GetFrameNode()->GetNorqID(),
                                sprite->GetSelectionNode()->GetNorqID()};
  const Bytes saved = SaveRoot(sprite.Get());
  const std::size_t at = qvtest::FindBytes(saved, ids, sizeof ids);
  ASSERT_NE(at, SIZE_MAX);
  struct Case {
    const char* name;
    std::size_t slot;     // the slot whose reference is replaced
    std::uint64_t named;  // by the id of this object
  };
  const Case cases[] = {
      {"frame names the pivot", 1, ids[0]},
      {"selection names the frame", 2, ids[1]},
      {"pivot names the sprite", 0, sprite->GetNorqID()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = saved;
    // Slots are 8 bytes wide. In the second case slot 2 starts 16 bytes after the first, and the
    // frame's id is written over that of the selection node.
    std::memcpy(&damaged[at + 8 * c.slot], &c.named, 8);
    // The edit makes the stored digest wrong. It is recomputed so that the load gets as far as the
    // reference in question and the result is not decided by the digest.
    ASSERT_TRUE(qvtest::RestampStreamDigest(damaged));
    CStream s;
    // The load as a whole succeeds; a bad slot costs just that link, which is why the nodes below
    // may be null.
    ASSERT_EQ(ReadStream(s, damaged), QV_OK);
    auto* loaded = ObjectCast<CSpriteNode>(s.GetRootNode(0));
    ASSERT_NE(loaded, nullptr);
    for (CNode* n : {loaded->GetPivotNode(), loaded->GetFrameNode(), loaded->GetSelectionNode()})
      if (n != nullptr) {
        EXPECT_NE(n->GetParent(), n);
      }
    EXPECT_NE(loaded->GetParent(), loaded);
    // What is left of the chain still hangs below the sprite, and the world
    // update ends.
    if (CNode* pivot = loaded->GetPivotNode()) {
      EXPECT_EQ(pivot->GetParent(), loaded);
    }
    EXPECT_EQ(loaded->UpdateWorld(40, 0, 30.0f, false, 0), QV_OK);
  }
}

// ---------------------------------------------------------------- connect data

struct Seam {
  // Two meshes and the connect data that joins them. The world buffers are sized by the
  // constructor, 16 positions and 4 normals, independently of the cube's own counts, so the index
  // limits in the tests are 16 and 4.
  CPointer<CTriMesh> Mesh0 = MakeMesh(MakeCube(true).Get());
  CPointer<CTriMesh> Mesh1 = MakeMesh(MakeCube(true).Get());
  CPointer<CConnectData> Data{new CConnectData};

  Seam() {
    for (CTriMesh* m : {Mesh0.Get(), Mesh1.Get()}) {
      m->AllocateWorldXYZ(16);
      m->AllocateWorldNormal(4);
      // A position tells where it came from: x is the vertex index and y is 0 in the first mesh
      // and 3 in the second.
      for (std::uint32_t i = 0; i < 16; ++i) m->WorldXYZ[i] = V3(float(i), m == Mesh0.Get() ? 0.0f : 3.0f, 0.0f);
      // Marked as current so that the weld works on these planted positions and does not compute
      // them from the cube.
      m->MarkWorldXYZUpdated(true);
      m->UpdateNormals();  // the world normals are current: the weld's own update keeps them
      // Has to follow UpdateNormals, which would overwrite the zeros.
      for (std::uint32_t i = 0; i < 4; ++i) m->WorldNormal[i] = V3(0, 0, 0);
    }
    Data->Mesh0 = Mesh0.Get();
    Data->Mesh1 = Mesh1.Get();
  }
  static CConnectData::NormalList List(std::vector<std::uint32_t> ids) {
    return std::make_shared<std::vector<std::uint32_t>>(std::move(ids));
  }
};

TEST(ConnectData, WeldsWithEveryIndexChecked) {
  {
    SCOPED_TRACE("direct");
    Seam s;
    s.Data->ConnectDirectly = true;
    // In direct mode the first mesh takes over positions of the second, and the second list runs
    // backwards: 4 gets vertex 11 and 7 gets vertex 10. The second mesh stays as it was.
    s.Data->XYZIDs0 = {4, 7};
    s.Data->XYZIDs1 = {10, 11};
    ASSERT_EQ(s.Data->EvaluateData(0), QV_OK);
    EXPECT_EQ(s.Mesh0->WorldXYZ[4].x, 11.0f);
    EXPECT_EQ(s.Mesh0->WorldXYZ[7].x, 10.0f);
    EXPECT_EQ(s.Mesh1->WorldXYZ[11].y, 3.0f);
  }
  {
    SCOPED_TRACE("average of three");
    Seam s;
    s.Data->XYZIDs0 = {4};
    // One vertex faces two, so the three form a single group: x = (4 + 10 + 11) / 3 and y = (0 + 3
    // + 3) / 3 = 2, written to each of them.
    s.Data->XYZIDs1 = {10, 11};
    ASSERT_EQ(s.Data->EvaluateData(0), QV_OK);
    for (const V3& p : {s.Mesh0->WorldXYZ[4], s.Mesh1->WorldXYZ[10], s.Mesh1->WorldXYZ[11]}) {
      EXPECT_NEAR(p.x, 25.0f / 3, 1e-5f);
      EXPECT_NEAR(p.y, 2.0f, 1e-6f);
    }
  }
  {
    SCOPED_TRACE("k = 1 leaves the rest");
    Seam s;
    s.Data->XYZIDs0 = {4, 5};
    // When averaging, the lists run in the same direction: 5 meets 11 and both become 8. Three
    // entries against two give one partner each, so 12 is left over and not moved.
    s.Data->XYZIDs1 = {10, 11, 12};
    ASSERT_EQ(s.Data->EvaluateData(0), QV_OK);
    EXPECT_EQ(s.Mesh1->WorldXYZ[12].x, 12.0f);
    EXPECT_EQ(s.Mesh0->WorldXYZ[5].x, 8.0f);
  }
  {
    SCOPED_TRACE("indices past the buffers");
    Seam s;
    s.Data->ConnectDirectly = true;
    // Taken backwards over three entries, 99999 faces the absent third entry, 4 faces id 2, and 6
    // faces 1 << 30, which lies past the 16 positions. Each index has to be checked against its
    // own buffer, and one bad pair must not stop the good ones.
    s.Data->XYZIDs0 = {99999, 4, 6};
    s.Data->XYZIDs1 = {1u << 30, 2};  // shorter than the seam
    // Normal indices are limited to 4, so 77 and 5000 are out of range, and a list pointer may be
    // null. Normal 0 finds no valid partner and keeps its value.
    s.Data->NormalIDs0 = {Seam::List({0, 77}), nullptr};
    s.Data->NormalIDs1 = {Seam::List({5000}), Seam::List({1})};
    s.Mesh0->WorldNormal[0] = V3(0, 0, 1);
    ASSERT_EQ(s.Data->EvaluateData(0), QV_OK);
    EXPECT_EQ(s.Mesh0->WorldXYZ[4].x, 2.0f);  // takes XYZIDs1[1]
    EXPECT_EQ(s.Mesh0->WorldXYZ[6].x, 6.0f);  // its partner is missing
    EXPECT_EQ(s.Mesh0->WorldNormal[0].z, 1.0f);
    // The same broken lists go through the averaging path as well, which groups the indices
    // differently.
    s.Data->ConnectDirectly = false;
    EXPECT_EQ(s.Data->EvaluateData(0), QV_OK);
  }
  {
    SCOPED_TRACE("opposite normals");
    Seam s;
    s.Data->XYZIDs0 = {0};
    s.Data->XYZIDs1 = {0};
    s.Data->NormalIDs0 = {Seam::List({1})};
    s.Data->NormalIDs1 = {Seam::List({2})};
    s.Mesh0->WorldNormal[1] = V3(0, 0, 1);
    s.Mesh1->WorldNormal[2] = V3(0, 0, -1);
    ASSERT_EQ(s.Data->EvaluateData(0), QV_OK);
    // The two normals add up to zero, which has no direction. Dividing by that length would give
    // NaN, and the comparison with 0 would fail.
    EXPECT_EQ(Length(s.Mesh0->WorldNormal[1]), 0.0f);
    EXPECT_EQ(Length(s.Mesh1->WorldNormal[2]), 0.0f);
  }
  {
    SCOPED_TRACE("hidden or missing mesh");
    Seam s;
    s.Data->XYZIDs0 = {4};
    s.Data->XYZIDs1 = {10};
    s.Mesh0->IsHide = true;
    // A hidden mesh skips the weld without an error, and the position shows that nothing was
    // written.
    EXPECT_EQ(s.Data->EvaluateData(0), QV_NOTHING);
    EXPECT_EQ(s.Mesh0->WorldXYZ[4].x, 4.0f);
    s.Mesh0->IsHide = false;
    s.Mesh1.Reset();  // the data does not keep it alive
    EXPECT_EQ(s.Data->Mesh1.Get(), nullptr);
    EXPECT_EQ(s.Data->EvaluateData(0), QV_NOTHING);
  }
}

TEST(ConnectData, CloneOwnsItsNormalListsAndCopyShares) {
  Creators();
  Seam s;
  s.Data->XYZIDs0 = {1, 2};
  s.Data->NormalIDs0 = {Seam::List({3})};
  CPointer<CBase> clone;
  ASSERT_EQ(s.Data->Clone(clone), QV_OK);
  auto* c = static_cast<CConnectData*>(clone.Get());
  // Even the clone refers to the same meshes; the normal lists are what it gets its own copy of.
  EXPECT_EQ(c->Mesh0.Get(), s.Mesh0.Get());
  EXPECT_NE(c->NormalIDs0[0].get(), s.Data->NormalIDs0[0].get());
  CPointer<CConnectData> copy(new CConnectData);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(s.Data->CopyTo(copy.Get(), displaced), QV_OK);
  // After CopyTo both objects hold the same list, so a change made through one is seen by the
  // other.
  EXPECT_EQ(copy->NormalIDs0[0].get(), s.Data->NormalIDs0[0].get());
  EXPECT_EQ(s.Data->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // A stored class version 201 of an older stream has no mode byte.
  B rec = stream_bytes::OlderBaseAndTelra(1, u"Seam");
  // Version 2.1, two null mesh references, the position lists {4} and {9} with their counts, and
  // two empty normal lists. The mode is missing, so ConnectDirectly stays false.
  rec.U32(2).U32(1).U64(0).U64(0).U32(1).U32(4).U32(1).U32(9).U32(0).U32(0);
  CStream older;
  ASSERT_EQ(ReadStream(older, stream_bytes::OlderStream("CConnectData", rec)), QV_OK);
  auto* loaded = ObjectCast<CConnectData>(older.GetRootNode(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->ConnectDirectly);
  EXPECT_EQ(loaded->XYZIDs1, std::vector<std::uint32_t>{9});
}

// ---------------------------------------------------------------- name templates

TEST(NameTemplate, ExpandsEachVariableInOnePass) {
  CNameTemplate t;
  // With no variables set the pattern passes through untouched, and the prefix is put in front as
  // it is.
  EXPECT_EQ(t.ExpandNameTemplate(u"p/", u"$Material.png"), u"p/$Material.png");
  // An empty name is refused; as a search text it would match at each position.
  EXPECT_EQ(t.SetVariable(u"", u"x"), QV_E_INVALID_ARG);
  ASSERT_EQ(t.SetVariable(u"$Material", u"Skin"), QV_OK);
  ASSERT_EQ(t.SetVariable(u"$Channel", u"Diffuse"), QV_OK);
  ASSERT_EQ(t.SetVariable(u"$Extension", u"png"), QV_OK);
  const struct Case {
    const char16_t* prefix;
    const char16_t* pattern;
    const char16_t* expected;
  } cases[] = {
      {u"", u"$Material_$Channel.$Extension", u"Skin_Diffuse.png"},
      {u"out/", u"$Material-$Material", u"out/Skin-Skin"},
      {u"", u"plain", u"plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.ExpandNameTemplate(c.prefix, c.pattern), c.expected);
  // A value that holds its own name ends in one pass.
  ASSERT_EQ(t.SetVariable(u"$Material", u"$Material$Material"), QV_OK);
  // The inserted text is not searched again. The result holds the name twice and not four times,
  // and the expansion ends.
  EXPECT_EQ(t.ExpandNameTemplate(u"", u"$Material"), u"$Material$Material");
}

}  // namespace
