// The mesh origin record (stored layout, loading, copies, the Z offset that
// stays in memory, damaged counts) and the converter step that gives the
// meshes of worn items their record.
#include <gtest/gtest.h>

#include "ByteStream.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/MeshOriginData.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::Bytes;
using qvtest::ByteStream;

// The object part of an unnamed record: class id, size, id, name, custom
// data head, next link.
constexpr std::size_t kBasePart = 8 + 4 + 8 + 4 + 8 + 8;

// Turns a brace list into a buffer, so a test can state its positions inline. An empty list gives
// a buffer with a count of 0.
CBuffer<CVector3<float>> Positions(std::initializer_list<CVector3<float>> points) {
  CBuffer<CVector3<float>> b;
  b.Assign(points.size(), points.begin());
  return b;
}

// Returns the whole record with its class id and size in front, and checks on the way that
// GetDiskSize announces exactly the number of bytes that Save writes.
Bytes Save(const CMeshOriginData& record) {
  ByteStream out;
  EXPECT_EQ(record.Save(out, nullptr), QV_OK);
  EXPECT_EQ(out.Data.size(), record.GetDiskSize());
  return out.Data;
}

// The record's Load starts behind the class id (8 bytes) and the size (4 bytes), so those 12 bytes
// are cut off first; saved must hold at least that many. Leftover bytes are checked only after a
// success, because a refused record may stop in the middle of its data.
Result Load(CMeshOriginData& record, const Bytes& saved) {
  ByteStream in(Bytes(saved.begin() + 12, saved.end()));
  CLoadContext link;
  const Result r = record.Load(in, link, nullptr);
  if (Succeeded(r)) {
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  return r;
}

TEST(MeshOriginData, StoresWorldThenLocalPositionsAndLoadsThemBack) {
  CMeshOriginData record;
  ASSERT_EQ(record.SetOriginalSkinBuffers(Positions({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), {}), QV_OK);
  const Bytes bytes = Save(record);
  // 44 bytes are the two counts (4 + 4) and three positions of 12 bytes each; the empty world
  // buffer still costs its count.
  ASSERT_EQ(bytes.size(), kBasePart + 44) << "an empty world buffer and three local positions";
  EXPECT_EQ(Bytes(bytes.begin() + kBasePart, bytes.end()),
            B().u32(0).u32(3).floats({1, 2, 3, 4, 5, 6, 7, 8, 9}).d);

  CMeshOriginData loaded;
  // Set before loading, so that the check below can tell an untouched offset from one that Load
  // resets.
  loaded.ImportWorldBufferZAxisOffset = 4.0f;
  ASSERT_EQ(Load(loaded, bytes), QV_OK);
  EXPECT_EQ(loaded.OriginalSkinWorldBuffer.GetCount(), 0u);
  ASSERT_EQ(loaded.OriginalSkinXyzBuffer.GetCount(), 3u);
  EXPECT_EQ(loaded.OriginalSkinXyzBuffer[2].z, 9.0f);
  EXPECT_EQ(loaded.ImportWorldBufferZAxisOffset, 4.0f) << "the offset is not stored";
  const Bytes again = Save(loaded);
  // The comparison starts behind the object part, so only the two buffers have to match between
  // the two objects.
  EXPECT_EQ(Bytes(again.begin() + kBasePart, again.end()), Bytes(bytes.begin() + kBasePart, bytes.end()));

  // Both buffers, and a count of 0 keeps what the buffer held.
  CMeshOriginData both;
  // The setter takes the local positions first and the world positions second, while the record
  // stores them the other way round. The different counts, 1 and 2, would expose a swap.
  both.SetOriginalSkinBuffers(Positions({{1, 1, 1}}), Positions({{2, 2, 2}, {3, 3, 3}}));
  const Bytes second = Save(both);
  EXPECT_EQ(Bytes(second.begin() + kBasePart, second.end()),
            B().u32(2).floats({2, 2, 2, 3, 3, 3}).u32(1).floats({1, 1, 1}).d);
  CMeshOriginData keep;
  keep.OriginalSkinWorldBuffer = Positions({{5, 5, 5}});
  // The bytes of the first record carry a world count of 0, so the single world position set above
  // must survive the load.
  ASSERT_EQ(Load(keep, bytes), QV_OK);
  EXPECT_EQ(keep.OriginalSkinWorldBuffer.GetCount(), 1u);
}

TEST(MeshOriginData, ACountBeyondTheRecordIsRefusedBeforeAnythingGrows) {
  CMeshOriginData record;
  Bytes bytes = Save(record);
  // An empty record ends with its two zero counts; cutting it to the object part makes room for
  // damaged counts.
  bytes.resize(kBasePart);
  // 0x10000000 positions would need 3,221,225,472 bytes, but only 12 follow the count.
  const Bytes damaged = B().bytes(bytes).u32(0x10000000u).floats({1, 2, 3}).d;
  CMeshOriginData target;
  target.OriginalSkinWorldBuffer = Positions({{9, 9, 9}});
  EXPECT_EQ(Load(target, damaged), QV_E_BAD_DATA);
  // The old position is still there, so the count was compared with the bytes left before the
  // buffer was resized.
  EXPECT_EQ(target.OriginalSkinWorldBuffer.GetCount(), 1u);
  // A small count is refused as well: two positions need 24 bytes and 12 are left.
  EXPECT_EQ(Load(target, B().bytes(bytes).u32(2).floats({1, 2, 3}).d), QV_E_BAD_DATA);
}

TEST(MeshOriginData, CopiesCarryTheBuffersButNotTheOffset) {
  CMeshOriginData record;
  record.SetOriginalSkinBuffers(Positions({{1, 2, 3}}), Positions({{4, 5, 6}}));
  record.ImportWorldBufferZAxisOffset = 2.5f;
  CPointer<CBase> clone;
  ASSERT_EQ(record.Clone(clone), QV_OK);
  auto* c = ObjectCast<CMeshOriginData>(clone.Get());
  ASSERT_NE(c, nullptr);
  // The source holds 2.5, so a 0 here shows that the clone keeps its own starting value.
  EXPECT_EQ(c->ImportWorldBufferZAxisOffset, 0.0f);
  EXPECT_EQ(c->OriginalSkinXyzBuffer[0].x, 1.0f);
  EXPECT_EQ(c->OriginalSkinWorldBuffer[0].z, 6.0f);

  CMeshOriginData target;
  target.ImportWorldBufferZAxisOffset = 1.5f;
  target.OriginalSkinXyzBuffer = Positions({{7, 7, 7}, {8, 8, 8}});
  CMeshOriginData empty;
  std::vector<CPointer<CBase>> replaced;
  // CopyTo differs from Load for empty buffers: a stored count of 0 keeps the old positions, while
  // an empty source removes them. The target's offset stays at its own 1.5 in either case.
  ASSERT_EQ(empty.CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(target.OriginalSkinXyzBuffer.GetCount(), 0u) << "an empty source clears the target";
  EXPECT_EQ(target.ImportWorldBufferZAxisOffset, 1.5f);
  EXPECT_EQ(record.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);

  // The flag is cleared first, so that only the setter call below can have raised it again.
  record.SetModified(false);
  ASSERT_EQ(record.SetOriginalSkinBuffers({}, {}), QV_OK);
  EXPECT_EQ(record.OriginalSkinXyzBuffer.GetCount() + record.OriginalSkinWorldBuffer.GetCount(), 0u);
  EXPECT_TRUE(record.IsModified()) << "clearing both still marks the record";

  // The converter's classes are registered before the lookup by name; the object is then made
  // through the creator found, without naming the class in a new expression.
  RegisterConverterClasses();
  CPointer<CBase> made;
  ClassCreator creator = FindClassCreator("CMeshOriginData");
  ASSERT_NE(creator, nullptr);
  ASSERT_EQ(creator(made), QV_OK);
  EXPECT_NE(ObjectCast<CMeshOriginData>(made.Get()), nullptr);
}

// Makes a node whose kind, the value by which the converter step picks its nodes, goes into
// CustomID. Without a parent it is the root of a new tree.
CPointer<CNode> Node(const WString& name, std::uint32_t kind, CNode* parent) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = kind;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

// Gives the mesh two vertices one unit apart in y. The x value differs from mesh to mesh, so a
// record filled from the wrong mesh is noticed.
CPointer<CTriMesh> Mesh(CNode* parent, float x) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(2);
  data->XYZ[0] = {x, 0, 0};
  data->XYZ[1] = {x, 1, 0};
  mesh->SetGeometryData(data.Get());
  parent->AttachChild(mesh.Get());
  return mesh;
}

TEST(MeshOriginData, WornItemsOfTheSixTypesGetOneRecordPerMesh) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u, nullptr);
  CPointer<CNode> jacket = Node(u"Jacket", 0x0F000301u, root.Get());
  CPointer<CTriMesh> jacketMesh = Mesh(jacket.Get(), 1.0f);
  // A node of a worn type below another one: its mesh must get its own record, and only one,
  // although it can be reached through both nodes.
  CPointer<CNode> jacketPart = Node(u"Part", 0x0F000301u, jacket.Get());
  CPointer<CTriMesh> partMesh = Mesh(jacketPart.Get(), 2.0f);
  CPointer<CNode> other = Node(u"Other", 0x0F000600u, root.Get());
  CPointer<CTriMesh> otherMesh = Mesh(other.Get(), 3.0f);
  CPointer<CNode> body = Node(u"Body", 0x01000200u, root.Get());
  CPointer<CTriMesh> bodyMesh = Mesh(body.Get(), 4.0f);

  // Brings the world transforms up to date before the step, which fills a world buffer besides the
  // local one.
  ASSERT_EQ(root->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  // The second pass meets meshes that already carry a record; it has to reuse that one instead of
  // chaining another behind it.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Convert::AddMeshOriginData(root.Get()), QV_OK);
    for (CTriMesh* mesh : {jacketMesh.Get(), partMesh.Get()}) {
      auto* record = ObjectCast<CMeshOriginData>(mesh->GetCustomData());
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->GetNext(), nullptr) << "one record, also after a second run";
      ASSERT_EQ(record->OriginalSkinXyzBuffer.GetCount(), 2u);
      EXPECT_EQ(record->OriginalSkinXyzBuffer[1].y, 1.0f);
      EXPECT_EQ(record->OriginalSkinWorldBuffer.GetCount(), 2u);
    }
    EXPECT_EQ(ObjectCast<CMeshOriginData>(partMesh->GetCustomData())->OriginalSkinXyzBuffer[0].x, 2.0f);
    EXPECT_EQ(otherMesh->GetCustomData(), nullptr) << "type 0x0F000600 gets none";
    EXPECT_EQ(bodyMesh->GetCustomData(), nullptr);
  }

  CPointer<CNode> hat = Node(u"Hat", 0x0F000100u, root.Get());
  CPointer<CTriMesh> bare(new CTriMesh);
  hat->AttachChild(bare.Get());
  // The step runs over the whole tree again, and the bare mesh under the hat makes it fail. The
  // record is attached before the geometry is looked at, which is why it remains after the
  // failure.
  EXPECT_EQ(Convert::AddMeshOriginData(root.Get()), QV_E_BAD_DATA) << "a mesh without geometry data";
  EXPECT_NE(ObjectCast<CMeshOriginData>(bare->GetCustomData()), nullptr) << "its new record stays, empty";
}

}  // namespace
}  // namespace QV
