// File-information tags: names, payload bytes and the values computed from
// a scene made by the test.
#include <gtest/gtest.h>

#include <cstring>

#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/FileTags.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small scenes are built in memory, each tag writer is run on them, and the tag's name and exact
// payload are compared. Words turns integers into the expected payload by copying each one in the
// machine's own byte order, which matches the tags on a little-endian machine. One tag pointer is
// reused for successive writers, so the name is checked after each call.
Bytes Words(std::initializer_list<std::int32_t> words) {
  Bytes b(words.size() * 4);
  std::size_t at = 0;
  for (std::int32_t w : words) {
    std::memcpy(b.data() + at, &w, 4);
    at += 4;
  }
  return b;
}

// Only the triangle count is set and no geometry, so the totals below rest on that field. EXPECT
// is used because ASSERT cannot appear in a function that returns a value.
CPointer<CTriMesh> Mesh(std::uint32_t triangles) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->TriangleQuantity = triangles;
  EXPECT_EQ(mesh->AddLodData(data.Get()), QV_OK);
  return mesh;
}

CPointer<CNode> Node(std::uint32_t customId) {
  CPointer<CNode> node(new CNode);
  node->CustomID = customId;
  return node;
}

TEST(FileTags, PlainTagsHaveNoVersionHeader) {
  CPointer<CNode> node = Node(0x01000412);
  CPointer<CRawData> tag;
  ASSERT_EQ(WriteDataTypeTag(node.Get(), tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_DATA_TYPE_");
  EXPECT_EQ(tag->GetBytes(), Words({0x01000412}));
  ASSERT_EQ(WriteFileTypeTag(1, tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_FILE_TYPE_");
  EXPECT_EQ(tag->GetBytes(), Words({1}));
  EXPECT_EQ(WriteDataTypeTag(nullptr, tag), QV_E_BAD_DATA);
}

// The counted meshes are a with 12 triangles below body and b with 8 below cloth, giving 20. The
// 100 of the skipped mesh hang under hidden.
TEST(FileTags, ComputedTagsOfASmallScene) {
  RegisterSceneClasses();
  CPointer<CNode> root = Node(0x01000400), body = Node(0x0F000100), cloth = Node(0x03000200);
  CPointer<CNode> hidden = Node(0x13000000);
  CPointer<CTriMesh> a = Mesh(12), b = Mesh(8), skipped = Mesh(100);
  root->AttachChild(body.Get());
  root->AttachChild(hidden.Get());
  body->AttachChild(cloth.Get());
  body->AttachChild(a.Get());
  cloth->AttachChild(b.Get());
  hidden->AttachChild(skipped.Get());

  EXPECT_EQ(CountTriangles(root.Get()), 20u) << "meshes below a 0x13000000 node are left out";
  CPointer<CRawData> tag;
  ASSERT_EQ(WriteTriangleCountTag(root.Get(), tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_TRIANGLE_COUNT_INFO");
  // Unlike the plain tags, this payload starts with two version words, 1 and 0, before the value.
  EXPECT_EQ(tag->GetBytes(), Words({1, 0, 20}));

  ASSERT_EQ(WriteStandardSeriesPartTag(root.Get(), tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_STANDARD_SERIES_PART_INFO");
  const Bytes parts = tag->GetBytes();
  // Three words (version 1, 1 and the count 2) and one word for each of the two parts make 20
  // bytes. Neither root nor hidden is listed.
  ASSERT_EQ(parts.size(), 20u);
  EXPECT_EQ(Bytes(parts.begin(), parts.begin() + 12), Words({1, 1, 2}));
  std::int32_t first = 0, second = 0;
  std::memcpy(&first, parts.data() + 12, 4);
  std::memcpy(&second, parts.data() + 16, 4);
  // Parts are expected in ascending order of GetNorqID, so the test works out which node comes
  // first instead of assuming it.
  const bool bodyFirst = body->GetNorqID() < cloth->GetNorqID();
  EXPECT_EQ(static_cast<std::uint32_t>(first), bodyFirst ? 0x0F000100u : 0x03000200u);
  EXPECT_EQ(static_cast<std::uint32_t>(second), bodyFirst ? 0x03000200u : 0x0F000100u);

  ASSERT_EQ(WriteMorphAnimationTag(root.Get(), tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_MORPH_ANIMATION_INFO");
  // The two version words are followed by a single byte, not a word, hence nine bytes.
  EXPECT_EQ(tag->GetBytes(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));

  ASSERT_EQ(WriteLargestImageSizeTag(root.Get(), tag), QV_OK);
  EXPECT_EQ(tag->NameRef(), u"__KZ_FILE_LARGEST_IMAGE_SIZE");
  EXPECT_EQ(tag->GetBytes(), Words({1, 0, -1, -1})) << "no images";
}

}  // namespace
}  // namespace QV
