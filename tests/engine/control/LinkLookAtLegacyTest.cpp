// Older link-control and look-at-control layouts, where offsets, ids, key
// times and flags are stored as runs of their own: fixtures written
// field by field, the keys they give, and runs that disagree.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"

using namespace QV;
using control_test::B;
using control_test::MemStream;

namespace {

B Parts(std::uint32_t major, std::uint32_t minor) {
  B b = control_test::OlderTransformControlParts();
  b.U32(major).U32(minor);
  return b;
}

// Sign, scale, stretch, rotation, translation.
B& Transform(B& b, float tx, float ty, float tz) {
  return b.Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, tx, ty, tz});
}

B& TranslationMatrix(B& b, float tx, float ty, float tz) {
  return b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1});
}

template <class C>
Result LoadOlder(const B& record, CPointer<C>& out, std::vector<std::uint64_t>* ids = nullptr) {
  MemStream s(301, record.v);
  out = new C;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  if (ids) *ids = s.Link->PendingReferences();
  return r;
}

TEST(LinkControlLegacy, SeparateRunsByVersion) {
  CPointer<CLinkControl> c;
  std::vector<std::uint64_t> ids;

  // 2.07: transforms, 64-bit ids, int32 millisecond times, int32 flags and
  // the share ratio.
  B v207 = Parts(2, 7);
  v207.U32(2);
  Transform(v207, 1, 2, 3);
  Transform(v207, 0, 0, 5);
  v207.U32(2).U64(81).U64(0);
  v207.U32(2).I32(0).I32(1000);
  v207.U32(2).I32(448).I32(0);
  v207.Floats({2, 2, 2});
  ASSERT_EQ(LoadOlder(v207, c, &ids), QV_OK);
  ASSERT_EQ(c->GetKeys().size(), 2u);
  EXPECT_EQ(c->GetKeys()[0].Time, 0);
  EXPECT_EQ(c->GetKeys()[1].Time, 6000);
  EXPECT_EQ(c->GetKeys()[0].Adjust.Translate.y, 2.0f);
  EXPECT_EQ(c->GetKeys()[1].Adjust.Translate.z, 5.0f);
  EXPECT_EQ(c->GetKeys()[0].Inherited, 448);
  EXPECT_EQ(c->GetKeys()[1].Inherited, 0);
  EXPECT_EQ(c->ShareRatio.x, 2.0f);
  EXPECT_EQ(std::vector<std::uint64_t>(ids.end() - 2, ids.end()), (std::vector<std::uint64_t>{81, 0}));

  // 2.05: matrices, float times, byte flags, two dropped runs, no ratio.
  B v205 = Parts(2, 5);
  v205.U32(1);
  TranslationMatrix(v205, 4, 5, 6);
  v205.U32(1).U64(82);
  v205.U32(1).F32(500.4f);
  v205.U32(1).U8(7);
  v205.U32(1).U32(0xDEAD);
  v205.U32(1);
  TranslationMatrix(v205, 9, 9, 9);
  ASSERT_EQ(LoadOlder(v205, c), QV_OK);
  ASSERT_EQ(c->GetKeys().size(), 1u);
  EXPECT_EQ(c->GetKeys()[0].Time, 3000);  // 500 ms
  EXPECT_NEAR(c->GetKeys()[0].Adjust.Translate.x, 4.0f, 1e-6f);
  EXPECT_NEAR(c->GetKeys()[0].Adjust.Translate.z, 6.0f, 1e-6f);
  EXPECT_EQ(c->GetKeys()[0].Inherited, 448);
  EXPECT_EQ(c->ShareRatio.z, 1.0f);

  // 2.02 and 1.99: 32-bit ids, no stored flags (448 from 2.00 on, else 0);
  // the dropped runs from 2.01 on.
  for (std::uint32_t version : {202u, 199u}) {
    B old = Parts(version / 100, version % 100);
    old.U32(1);
    TranslationMatrix(old, 0, 0, 0);
    old.U32(1).U32(83);
    old.U32(1).F32(100.0f);
    if (version >= 201) old.U32(0).U32(0);
    ASSERT_EQ(LoadOlder(old, c, &ids), QV_OK) << version;
    EXPECT_EQ(ids.back(), 83u);
    EXPECT_EQ(c->GetKeys()[0].Time, 600);
    EXPECT_EQ(c->GetKeys()[0].Inherited, version >= 200 ? 448 : 0);
  }
}

TEST(LinkControlLegacy, RunsThatDisagreeAreRefused) {
  CPointer<CLinkControl> c;
  auto build = [](std::uint32_t ids, std::uint32_t times, std::uint32_t flags) {
    B b = Parts(2, 7);
    b.U32(2);
    Transform(b, 0, 0, 0);
    Transform(b, 0, 0, 0);
    b.U32(ids);
    for (std::uint32_t i = 0; i < ids; ++i) b.U64(0);
    b.U32(times);
    for (std::uint32_t i = 0; i < times; ++i) b.I32(static_cast<std::int32_t>(i * 100));
    b.U32(flags);
    for (std::uint32_t i = 0; i < flags; ++i) b.I32(0);
    b.Floats({1, 1, 1});
    return b;
  };
  EXPECT_EQ(LoadOlder(build(2, 2, 2), c), QV_OK);
  EXPECT_EQ(LoadOlder(build(1, 2, 2), c), QV_E_BAD_DATA);
  EXPECT_EQ(LoadOlder(build(2, 3, 2), c), QV_E_BAD_DATA);
  EXPECT_EQ(LoadOlder(build(2, 2, 1), c), QV_E_BAD_DATA);
  // An offset count beyond the bytes left, times out of order, and a
  // class newer than the reader.
  B huge = Parts(2, 7);
  huge.U32(0x10000000);
  EXPECT_EQ(LoadOlder(huge, c), QV_E_BAD_DATA);
  B unordered = Parts(2, 7);
  unordered.U32(2);
  Transform(unordered, 0, 0, 0);
  Transform(unordered, 0, 0, 0);
  unordered.U32(2).U64(0).U64(0).U32(2).I32(1000).I32(0).U32(2).I32(0).I32(0).Floats({1, 1, 1});
  EXPECT_EQ(LoadOlder(unordered, c), QV_E_BAD_DATA);
  EXPECT_EQ(LoadOlder(Parts(2, 9), c), QV_E_TOO_NEW);
}

// One key record of the look-at layouts 2.01 to 2.03.
B& LookRecord(B& b, std::uint32_t version, float weight, float limit, std::uint64_t target, std::uint64_t ref) {
  b.Floats({0, 0, 1}).Floats({0, 1, 0}).Floats({0, 0, 0}).U32(0xFFFF).F32(weight).F32(limit);
  if (version == 203) b.I32(TT_EASE_IN).U64(target).U64(ref);
  return b;
}

TEST(LookAtControlLegacy, SeparateRunsByVersion) {
  CPointer<CLookAtControl> c;
  std::vector<std::uint64_t> ids;

  // 2.03: float millisecond times, then records carrying their own ids.
  B v203 = Parts(2, 3);
  v203.U32(2).F32(0.0f).F32(1000.0f);
  v203.U32(2);
  LookRecord(v203, 203, 0.5f, 0.25f, 91, 92);
  LookRecord(v203, 203, 1.0f, 0.0f, 93, 0);
  ASSERT_EQ(LoadOlder(v203, c, &ids), QV_OK);
  auto& k = c->MutableKeys();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1].Time, 6000);
  EXPECT_EQ(k[0].Weight, 0.5f);
  EXPECT_NEAR(k[0].Left, 0.25f * 3.1415927f, 1e-6f);
  EXPECT_EQ(k[0].Down, k[0].Left);
  EXPECT_EQ(k[1].Up, 6.2831855f);  // a limit of 0: a full turn
  EXPECT_EQ(k[0].TransitionType, TT_EASE_IN);
  EXPECT_EQ(k[0].Offset, CQuaternion<float>::Identity());
  EXPECT_EQ(std::vector<std::uint64_t>(ids.end() - 4, ids.end()), (std::vector<std::uint64_t>{91, 92, 93, 0}));
  EXPECT_EQ(c->BasicAxis.z, 1.0f);

  // 2.01: 32-bit target and reference runs after the records, then two
  // dropped float runs; 2.02 the same with 64-bit ids.
  for (std::uint32_t version : {201u, 202u}) {
    B old = Parts(2, version % 100);
    old.U32(1).F32(500.0f);
    old.U32(1);
    LookRecord(old, version, 1.0f, 1.0f, 0, 0);
    for (std::uint64_t id : {94u, 95u}) {
      old.U32(1);
      if (version == 201)
        old.U32(static_cast<std::uint32_t>(id));
      else
        old.U64(id);
    }
    old.U32(1).F32(7.0f).U32(0);
    ASSERT_EQ(LoadOlder(old, c, &ids), QV_OK) << version;
    EXPECT_EQ(c->MutableKeys()[0].Time, 3000);
    EXPECT_EQ(c->MutableKeys()[0].TransitionType, TT_LINEAR);
    EXPECT_EQ(std::vector<std::uint64_t>(ids.end() - 2, ids.end()), (std::vector<std::uint64_t>{94, 95}));
  }
}

TEST(LookAtControlLegacy, RunsThatDisagreeAreRefused) {
  CPointer<CLookAtControl> c;
  B fewerTimes = Parts(2, 3);
  fewerTimes.U32(1).F32(0.0f);
  fewerTimes.U32(2);
  LookRecord(fewerTimes, 203, 1, 1, 0, 0);
  LookRecord(fewerTimes, 203, 1, 1, 0, 0);
  EXPECT_EQ(LoadOlder(fewerTimes, c), QV_E_BAD_DATA);

  B shortIds = Parts(2, 2);
  shortIds.U32(2).F32(0.0f).F32(100.0f);
  shortIds.U32(2);
  LookRecord(shortIds, 202, 1, 1, 0, 0);
  LookRecord(shortIds, 202, 1, 1, 0, 0);
  shortIds.U32(2).U64(1).U64(2).U32(1).U64(3).U32(0).U32(0);
  EXPECT_EQ(LoadOlder(shortIds, c), QV_E_BAD_DATA);

  B manyKeys = Parts(2, 3);
  manyKeys.U32(0).U32(0x1000000);
  EXPECT_EQ(LoadOlder(manyKeys, c), QV_E_BAD_DATA);
  EXPECT_EQ(LoadOlder(Parts(2, 0), c), QV_E_TOO_NEW);
  EXPECT_EQ(LoadOlder(Parts(2, 7), c), QV_E_TOO_NEW);
}

TEST(LookAtControlLegacy, ResolvingRebuildsTheFades) {
  // 2.01 keys at 1000, 2010 (no target) and 3000 ms, that is 6000, 12100
  // (2010 ms snaps to frame 121) and 18000 ticks; the targets are
  // resolved first for all keys, then the references.
  CPointer<CNode> target = scene_test::MakeNode(u"Target");
  CPointer<CNode> ref = scene_test::MakeNode(u"Up");
  B b = Parts(2, 1);
  b.U32(3).F32(1000.0f).F32(2010.0f).F32(3000.0f);
  b.U32(3);
  for (int i = 0; i < 3; ++i) LookRecord(b, 201, 1, 1, 0, 0);
  b.U32(3).U32(77).U32(0).U32(77);
  b.U32(3).U32(78).U32(0).U32(0);
  b.U32(0).U32(0);
  MemStream s(301, b.v);
  auto* t = new CLoadContext(target.Get());
  auto* u = new CLoadContext(ref.Get());
  ASSERT_TRUE(s.Stream.RegisterObject(77, t));
  ASSERT_TRUE(s.Stream.RegisterObject(78, u));
  CPointer<CLookAtControl> c(new CLookAtControl);
  ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
  ASSERT_EQ(c->ResolveReferences(s.Stream, *s.Link), QV_OK);
  const auto& k = c->MutableKeys();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].TargetObject, target.Get());
  EXPECT_EQ(k[0].RefObject, ref.Get());
  EXPECT_EQ(k[1].TargetObject, nullptr);
  EXPECT_EQ(k[2].TargetObject, target.Get());
  EXPECT_EQ(k[2].RefObject, nullptr);
  // The first key with a target fades in over its own time.
  EXPECT_EQ(k[0].Time, 6000);
  EXPECT_EQ(k[0].TransitionRange, 6000);
  // The key without a target after it fades out over the gap (12100 -
  // 6000) and moves to the first whole frame after 6000: 6100.
  EXPECT_EQ(k[1].TransitionRange, 6100);
  EXPECT_EQ(k[1].Time, 6100);
  // The key with a target after it fades in over the old gap.
  EXPECT_EQ(k[2].Time, 18000);
  EXPECT_EQ(k[2].TransitionRange, 18000 - 12100);
}

}  // namespace
