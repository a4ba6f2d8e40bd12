// The motion-graph information record: its stored keys in both stream
// forms, refused versions, the keys a failed load leaves, copies, clones,
// what it shows and a whole-stream round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "OwnPartLoads.h"
#include "qv/project/MoGraphInfo.h"
#include "qv/project/ProjectData.h"

namespace {

using namespace recordtest;

// Root transform floats in stored order: factor, scale, scale orientation,
// rotation, translation.
const std::initializer_list<float> kIdentity = {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
const std::initializer_list<float> kMoved = {1, 2, 2, 2, 0, 0, 0, 1, 0, 0.6f, 0, 0.8f, 5, 6, 7};

B Key(QVTime time, const std::u16string& graph, const std::u16string& motion, std::int32_t number,
      std::initializer_list<float> root, std::uint32_t minor = 0) {
  B k;
  k.U32(1).U32(1).I32(time).U32(1).U32(minor);
  k.Wide(graph).Wide(motion).I32(number).Floats(root);
  return k;
}

CMoGraphInfoKey MakeKey(QVTime time, const std::u16string& graph, const std::u16string& motion, std::int32_t number) {
  CMoGraphInfoKey key;
  key.Time = time;
  key.GraphName = graph;
  key.MotionName = motion;
  key.MotionNumber = number;
  return key;
}

void ExpectSameKey(const CMoGraphInfoKey& a, const CMoGraphInfoKey& b) {
  EXPECT_EQ(a.Time, b.Time);
  EXPECT_EQ(a.GraphName, b.GraphName);
  EXPECT_EQ(a.MotionName, b.MotionName);
  EXPECT_EQ(a.MotionNumber, b.MotionNumber);
  EXPECT_EQ(std::memcmp(&a.RootTransform, &b.RootTransform, sizeof(a.RootTransform)), 0);
}

TEST(MoGraphInfo, StoredKeysAndSizes) {
  CPointer<CMoGraphInfo> info(new CMoGraphInfo);
  EXPECT_EQ(OwnPart(*info), B().U32(0).v) << "no keys: the count alone";

  CMoGraphInfoKey fresh;
  EXPECT_EQ(fresh.Time, 0);
  EXPECT_EQ(fresh.MotionNumber, 0);
  EXPECT_EQ(fresh.GetDiskSize(), 92u);
  EXPECT_EQ(qvtest::SaveBytes(*info).size(), info->GetDiskSize());

  info->InfoKeys = {MakeKey(30, u"Walk", u"", 2), MakeKey(60, u"", u"Run", -1)};
  EXPECT_EQ(info->InfoKeys[0].GetDiskSize(), 100u) << "four graph name units";
  const Bytes own =
      B().U32(2).Append(Key(30, u"Walk", u"", 2, kIdentity)).Append(Key(60, u"", u"Run", -1, kIdentity)).v;
  EXPECT_EQ(OwnPart(*info), own);
  EXPECT_EQ(info->GetDiskSize(), kCustomDataPart + 4 + 100 + 98);

  // The current form and the older one (class version chunk after the
  // custom-data part) read the same keys; the root transform comes back.
  const Bytes moved = B().U32(1).Append(Key(45, u"G", u"M", 9, kMoved)).v;
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older form" : "current form");
    CPointer<CMoGraphInfo> back(new CMoGraphInfo);
    ASSERT_EQ(older ? LoadOlder(*back, Cat(B().Ver(1, 0).v, moved)) : LoadCurrent(*back, 100, moved), QV_OK);
    ASSERT_EQ(back->InfoKeys.size(), 1u);
    const CMoGraphInfoKey& k = back->InfoKeys[0];
    EXPECT_EQ(k.Time, 45);
    EXPECT_EQ(k.GraphName, u"G");
    EXPECT_EQ(k.MotionName, u"M");
    EXPECT_EQ(k.MotionNumber, 9);
    EXPECT_FLOAT_EQ(k.RootTransform.Scale.y, 2.0f);
    EXPECT_FLOAT_EQ(k.RootTransform.Rotate.w, 0.8f);
    EXPECT_FLOAT_EQ(k.RootTransform.Translate.z, 7.0f);
    EXPECT_EQ(OwnPart(*back), moved);
  }
}

TEST(MoGraphInfo, RefusedVersionsAndFailedLoads) {
  CPointer<CMoGraphInfo> info(new CMoGraphInfo);
  // A key of version 1.1, or a record of class version 1.1, is too new.
  EXPECT_EQ(LoadCurrent(*info, 100, B().U32(1).Append(Key(0, u"", u"", 0, kIdentity, 1)).v), QV_E_TOO_NEW);
  EXPECT_EQ(LoadOlder(*info, Cat(B().Ver(1, 1).v, B().U32(0).v)), QV_E_TOO_NEW);

  // A count of 0 leaves the keys as they were.
  info->InfoKeys = {MakeKey(5, u"Keep", u"", 1)};
  ASSERT_EQ(LoadCurrent(*info, 100, B().U32(0).v), QV_OK);
  ASSERT_EQ(info->InfoKeys.size(), 1u);
  EXPECT_EQ(info->InfoKeys[0].GraphName, u"Keep");

  // A second key that cannot be read: the load fails, the first key is read and the
  // ones after the failing key keep their defaults.
  // (The second key's graph name claims more units than the stream holds.)
  Bytes second = B().U32(1).U32(1).I32(20).U32(1).U32(0).U32(0x7FFFFFFF).v;
  Bytes failing = B().U32(3).Append(Key(10, u"A", u"", 4, kMoved)).Append(second).v;
  failing.resize(failing.size() + 2 * 92, 0);
  EXPECT_NE(LoadCurrent(*info, 100, failing), QV_OK);
  ASSERT_EQ(info->InfoKeys.size(), 3u);
  EXPECT_EQ(info->InfoKeys[0].GraphName, u"A");
  EXPECT_EQ(info->InfoKeys[2].Time, 0);
  EXPECT_EQ(info->InfoKeys[2].GraphName, u"");

  // A count the bytes left cannot hold is refused before any key is made.
  info->InfoKeys.clear();
  EXPECT_NE(LoadCurrent(*info, 100, B().U32(1000000).v), QV_OK);
  EXPECT_TRUE(info->InfoKeys.empty());
}

TEST(MoGraphInfo, OldestStreamsHoldNarrowNames) {
  // Streams before 2.0 store a key's names as a byte count and narrow bytes.
  RecordReader in(B().U32(1).U32(1).I32(12).U32(1).U32(0).Narrow("Idle").Narrow("").I32(3).Floats(kIdentity).v, 150);
  CMoGraphInfoKey key;
  ASSERT_EQ(key.Load(in), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(key.GraphName, u"Idle");
  EXPECT_EQ(key.MotionNumber, 3);
  // Saved again, the names are counted UTF-16.
  CPointer<CMoGraphInfo> info(new CMoGraphInfo);
  info->InfoKeys = {key};
  EXPECT_EQ(OwnPart(*info), B().U32(1).Append(Key(12, u"Idle", u"", 3, kIdentity)).v);
}

TEST(MoGraphInfo, CopiesClonesAndMembers) {
  CPointer<CMoGraphInfo> info(new CMoGraphInfo);
  info->InfoKeys = {MakeKey(0, u"G1", u"M1", 1), MakeKey(30, u"G2", u"M2", 2), MakeKey(60, u"G3", u"", 3)};
  info->InfoKeys[1].RootTransform.Translate = {1, 2, 3};

  CPointer<CBase> clone;
  ASSERT_EQ(info->Clone(clone), QV_OK);
  auto* c = ObjectCast<CMoGraphInfo>(clone.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->InfoKeys.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) ExpectSameKey(c->InfoKeys[i], info->InfoKeys[i]);

  CPointer<CMoGraphInfo> target(new CMoGraphInfo);
  target->InfoKeys = {MakeKey(9, u"Old", u"", 0)};
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(info->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(target->InfoKeys.size(), 3u);
  ExpectSameKey(target->InfoKeys[1], info->InfoKeys[1]);
  ASSERT_EQ(info->CopyTo(info.Get(), displaced), QV_OK);
  EXPECT_EQ(info->InfoKeys.size(), 3u);
  CPointer<CProjectData> other(new CProjectData);
  EXPECT_EQ(info->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(info->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);

  info->InfoKeys.resize(1);
  Names names;
  info->DescribeMembers(names);
  const int at = names.At(u"[CMoGraphInfo Member");
  ASSERT_EQ(at, 0);
  const std::vector<std::u16string> own(names.List.begin(), names.List.begin() + 9);
  EXPECT_EQ(own, (std::vector<std::u16string>{u"[CMoGraphInfo Member", u"[Info Keys", u"Time", u"Graph Name",
                                               u"Motion Name", u"Motion Name", u"[Root transform", u"Factor",
                                               u"Scale"}));
  ASSERT_GE(names.List.size(), 11u);
  EXPECT_EQ(names.List[9], u"Translate");
  EXPECT_EQ(names.List[10], u"Time") << "the time is shown once more after the root transform";
}

TEST(MoGraphInfo, CreatedByNameAndRoundTripsThroughAStream) {
  RegisterProjectClasses();
  qvtest::EnsureCreators();
  ClassCreator create = FindClassCreator("CMoGraphInfo");
  ASSERT_NE(create, nullptr);
  CPointer<CBase> made;
  ASSERT_EQ(create(made), QV_OK);
  EXPECT_NE(ObjectCast<CMoGraphInfo>(made.Get()), nullptr);

  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CMoGraphInfo> info(new CMoGraphInfo);
    info->InfoKeys = {MakeKey(15, u"Graph", u"Motion", 7)};
    return CPointer<CBase>(info.Get());
  });
  auto* info = ObjectCast<CMoGraphInfo>(back.Get());
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->InfoKeys.size(), 1u);
  EXPECT_EQ(info->InfoKeys[0].MotionName, u"Motion");
}

}  // namespace
