// The bounding box: eight stored corners, their layouts old and new, copies
// onto boxes only, and creation by class name.
#include <gtest/gtest.h>

#include <algorithm>

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/scene/BoundingBox.h"
#include "qv/scene/UvwMap.h"
#include "qv/uniqueid/UniqueId.h"

#include "qvtest/ByteBuilder.h"

using namespace scene_test;

namespace {

using B = qvtest::ByteBuilder;

TEST(BoundingBox, SavesItsEightCornersAfterTheWorldObject) {
  CPointer<CBoundingBox> empty(new CBoundingBox);
  CPointer<CTelra> plain(new CTelra);
  // Eight corners of three 4-byte floats make 96 bytes, with no count or version of their own.
  EXPECT_EQ(empty->GetDiskSize(), plain->GetDiskSize() + 96);

  Creators();
  // The same starting id is set before the load below, so that saving the loaded box can repeat
  // the first bytes exactly.
  ResetUniqueIDs(500);
  CPointer<CBoundingBox> box(new CBoundingBox);
  box->SetName(u"Box");
  // Every corner gets its own x, so a changed order would show. Corner 3 becomes (3, 1, 1) and
  // corner 4 becomes (4, 0, -1).
  for (int i = 0; i < 8; ++i) box->Corners[i] = CVector3<float>(float(i), float(i & 1), float(i & 2) - 1.0f);
  const Bytes first = SaveRoot(box.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(500);
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CBoundingBox>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(std::equal(back->Corners.begin(), back->Corners.end(), box->Corners.begin()));
  EXPECT_EQ(SaveRoot(back), first);
}

// Streams of version 301 and older carry the box's own class version
// before the corners; a damaged version is refused.
TEST(BoundingBox, OlderLayoutReadsTheClassVersion) {
  struct Case {
    std::uint32_t major, minor;
    Result expected;
  };
  // Version 2.0 is accepted, while 2.1 must be refused even though the corner data after it is the
  // same.
  for (const Case c : {Case{2, 0, QV_OK}, Case{2, 1, static_cast<Result>(0x8000000A)}}) {
    SCOPED_TRACE(c.minor);
    B rec = stream_bytes::OlderBaseAndTelra(1, u"B");
    rec.U32(c.major).U32(c.minor);
    // Corner i is written as (i, 0, -i), so the last one reads back as (7, 0, -7).
    for (int i = 0; i < 8; ++i) rec.F32(float(i)).F32(0.0f).F32(-float(i));
    CStream stream;
    EXPECT_EQ(ReadStream(stream, stream_bytes::OlderStream("CBoundingBox", rec)), c.expected);
    // A refused stream has no box to look at.
    if (c.expected != QV_OK) continue;
    auto* box = ObjectCast<CBoundingBox>(stream.GetRootNode(0));
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->Corners[7].x, 7.0f);
    EXPECT_FLOAT_EQ(box->Corners[7].z, -7.0f);
  }
}

TEST(BoundingBox, CopiesOntoBoxesOnlyAndIsCreatedByName) {
  Creators();
  const ClassCreator create = FindClassCreator("CBoundingBox");
  ASSERT_NE(create, nullptr);
  CPointer<CBase> made;
  ASSERT_EQ(create(made), QV_OK);
  auto* target = ObjectCast<CBoundingBox>(made.Get());
  ASSERT_NE(target, nullptr);
  // Corresponds to the 2.0 that the older layout stores as two numbers.
  EXPECT_EQ(target->GetClassVersion(), 200);

  CPointer<CBoundingBox> box(new CBoundingBox);
  box->SetName(u"Source");
  box->Corners[3] = CVector3<float>(1, 2, 3);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(box->CopyTo(target, displaced), QV_OK);
  EXPECT_FLOAT_EQ(target->Corners[3].y, 2.0f);

  CPointer<CBase> cloned;
  // Cloning makes its own target, whereas CopyTo fills one that the caller already has.
  ASSERT_EQ(box->Clone(cloned), QV_OK);
  auto* clone = ObjectCast<CBoundingBox>(cloned.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_FLOAT_EQ(clone->Corners[3].z, 3.0f);

  // Any other world object takes the world-object part, then is refused.
  CPointer<CUvwMap> map(new CUvwMap);
  EXPECT_EQ(box->CopyTo(map.Get(), displaced), QV_E_BAD_DATA);
  // The refusal comes after the shared part was copied, so the map has already taken the box's
  // name: a failed copy does not leave its target unchanged.
  EXPECT_EQ(map->NameRef(), u"Source");
}

}  // namespace
