// Group data: a non-owning member list saved as ids, its copy, clone and
// remap rules, older layouts and creation by class name.
#include <gtest/gtest.h>

#include <string>

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/object/ObjectList.h"
#include "qv/scene/GroupData.h"
#include "qv/uniqueid/UniqueId.h"

#include "qvtest/ByteBuilder.h"

using namespace scene_test;

namespace {

using B = qvtest::ByteBuilder;

// A list owning nodes A and B and a group whose members are A, none, B.
struct Fixture {
  // The nodes' owners are these pointers and the list; the group's member entries are plain
  // pointers that keep nothing alive. A and B therefore have to outlive every use of Members in a
  // test.
  CPointer<CObjectList> list{new CObjectList};
  CPointer<CNode> a = MakeNode(u"A");
  CPointer<CNode> b = MakeNode(u"B");
  CPointer<CGroupData> group{new CGroupData};
  Fixture() {
    group->SetName(u"Group");
    // The empty middle slot is deliberate: saving, copying and remapping must keep it in place
    // rather than close the gap.
    group->Members = {a.Get(), nullptr, b.Get()};
    list->AddObject(a.Get());
    list->AddObject(b.Get());
    list->AddObject(group.Get());
  }
};

TEST(GroupData, SaveLoadSaveKeepsMembersInOrder) {
  Creators();
  ResetUniqueIDs(9000);  // the loaded objects take the same ids again
  Fixture f;
  const Bytes first = SaveRoot(f.list.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  auto* list = ObjectCast<CObjectList>(loaded.GetRootNode(0));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetObjects().size(), 3u);
  // The fixture adds the group last, so it is entry 2, after A at 0 and B at 1.
  auto* group = ObjectCast<CGroupData>(list->GetObjects()[2].Get());
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->Members.size(), 3u);
  ASSERT_NE(group->Members[0], nullptr);
  EXPECT_EQ(group->Members[0], list->GetObjects()[0].Get());
  EXPECT_EQ(group->Members[0]->NameRef(), u"A");
  EXPECT_EQ(group->Members[1], nullptr);
  ASSERT_NE(group->Members[2], nullptr);
  EXPECT_EQ(group->Members[2]->NameRef(), u"B");

  // Comparing bytes works because both id resets use the same start: members are saved as ids, so
  // loaded objects numbered from elsewhere would give different bytes for an equal list.
  EXPECT_EQ(SaveRoot(list), first);
}

TEST(GroupData, DiskSizeAndCustomDataFollowTheMemberList) {
  CPointer<CGroupData> empty(new CGroupData);
  empty->SetName(u"Group");
  EXPECT_FALSE(empty->HasCustomData());
  Fixture f;
  EXPECT_TRUE(f.group->HasCustomData());
  // Each member costs one eight-byte id on disk, the empty slot included, so three entries add 24
  // bytes. Both groups are named "Group", which makes the rest of the two sizes cancel out.
  EXPECT_EQ(f.group->GetDiskSize(), empty->GetDiskSize() + 8 * 3);
  EXPECT_EQ(f.group->GetMemorySize(), empty->GetMemorySize());
}

TEST(GroupData, CloneCopyAndRemapShareMembers) {
  Fixture f;
  CPointer<CBase> cloned;
  ASSERT_EQ(f.group->Clone(cloned), QV_OK);
  auto* clone = ObjectCast<CGroupData>(cloned.Get());
  ASSERT_NE(clone, nullptr);
  // The vectors compare pointers, so the clone must refer to the very same A and B, not to copies
  // of them.
  EXPECT_EQ(clone->Members, f.group->Members);
  EXPECT_EQ(clone->NameRef(), u"Group");

  CPointer<CGroupData> target(new CGroupData);
  CPointer<CNode> other = MakeNode(u"Other");
  target->Members = {other.Get()};
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(f.group->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Members, f.group->Members);
  // The copy has just replaced this node in the target's list. A count of 1, held by the local
  // pointer, shows that neither adding nor dropping a member touched it.
  EXPECT_EQ(other->GetRefCount(), 1u) << "members hold no references";

  CPointer<CNode> a2 = MakeNode(u"A2");
  // The map names A alone, so the remap must swap entry 0 and leave the empty slot and B, which
  // have no replacement, as they are.
  const CloneMap map{{f.a.Get(), a2.Get()}};
  ASSERT_EQ(target->RemapReferences(map), QV_OK);
  EXPECT_EQ(target->Members, (std::vector<CBase*>{a2.Get(), nullptr, f.b.Get()}));
}

// The older layout: base and world-object parts, the class's own version,
// then the id list.
TEST(GroupData, OlderLayoutChecksTheClassVersion) {
  Creators();
  struct Case {
    std::uint32_t major, minor;
    Result expected;
  };
  // The two cases differ in the minor number alone: 1.0 is read, while 1.1 must be refused with an
  // error although the data after it is the same.
  for (const Case c : {Case{1, 0, QV_OK}, Case{1, 1, static_cast<Result>(0x8000000A)}}) {
    SCOPED_TRACE(c.minor);
    B rec = stream_bytes::OlderBaseAndTelra(1, u"G");
    rec.U32(c.major).U32(c.minor).U32(2).U64(0).U64(0);  // two members saved as none
    CStream stream;
    EXPECT_EQ(ReadStream(stream, stream_bytes::OlderStream("CGroupData", rec)), c.expected);
    if (c.expected != QV_OK) continue;
    ASSERT_EQ(stream.GetRootNodeCount(), 1u);
    auto* group = ObjectCast<CGroupData>(stream.GetRootNode(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Members, (std::vector<CBase*>{nullptr, nullptr}));
  }
}

TEST(GroupData, CreatedByClassName) {
  Creators();
  const ClassCreator create = FindClassCreator("CGroupData");
  ASSERT_NE(create, nullptr);
  CPointer<CBase> made;
  ASSERT_EQ(create(made), QV_OK);
  auto* group = ObjectCast<CGroupData>(made.Get());
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->Members.empty());
  EXPECT_EQ(group->GetClassVersion(), 100);
}

}  // namespace
