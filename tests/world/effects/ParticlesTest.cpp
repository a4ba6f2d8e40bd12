// Particle systems: slot sizing and its failures, clearing of the runtime
// data, the stored record of every version, and copying between systems.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectsFixtures.h"
#include "qv/effects/Particles.h"
#include "qv/effects/PopcornFxKeys.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/GeometryData.h"

namespace QV {
namespace {

using namespace effects_test;

// Gives back a system without slots that has the asked number of data objects. That count decides
// how SetMaxQuantity behaves in the tests below: one data object lets the slots be sized, two make
// it refuse.
CPointer<CParticles> WithData(std::size_t datas) {
  CPointer<CParticles> p(new CParticles);
  for (std::size_t i = 0; i < datas; ++i) p->AddLodData(new CGeometryData);
  return p;
}

// Counts the runtime entries a description lists.
class RuntimeEntries : public IMemberVisitor {
 public:
  // The flag latches: no later group title clears it, so a LeftLife float in a group after
  // "Runtime Data" would be counted too.
  void BeginGroup(const WString& title) override { inRuntime = inRuntime || title == u"Runtime Data"; }
  void MemberFloat(const WString& name, float* value, bool) override {
    // Filtering on a single name yields one entry per slot, however many other floats each slot
    // lists.
    if (inRuntime && name == u"LeftLife") {
      ++entries;
      nonZero += *value != 0.0f;
    }
  }
  bool inRuntime = false;
  int entries = 0;
  int nonZero = 0;
};

TEST(Particles, SlotSizing) {
  // No slots: nothing else changes, even without a data object.
  CParticles bare;
  // Starts above zero so that the check for zero live particles below can fail if the call does
  // not reset the count.
  bare.LiveQuantity = 3;
  EXPECT_EQ(bare.SetMaxQuantity(0), QV_OK);
  EXPECT_EQ(bare.MaxQuantity, 0u);
  EXPECT_EQ(bare.LiveQuantity, 0u);
  // Two data objects: refused, and the system keeps no slots it does not have.
  CPointer<CParticles> two = WithData(2);
  EXPECT_EQ(two->SetMaxQuantity(100), QV_E_INVALID_ARG);
  EXPECT_EQ(two->MaxQuantity, 0u);
  EXPECT_TRUE(two->LeftLife.empty());
  // One data object: every list, the vertices and the world positions.
  CPointer<CParticles> one = WithData(1);
  ASSERT_EQ(one->SetMaxQuantity(16), QV_OK);
  EXPECT_EQ(one->MaxQuantity, 16u);
  EXPECT_EQ(one->GetData(0)->GetVertexCount(), 16u);
  EXPECT_EQ(one->WorldXYZ.size(), 16u);
  EXPECT_EQ(one->RGBAColor.size(), 16u);
  // The braced list deduces a single pointer type, so a list with another element type cannot join
  // this loop and needs its own check.
  for (auto* list : {&one->TotalLife, &one->LeftLife, &one->Angle, &one->AccGravity}) EXPECT_EQ(list->size(), 16u);
  // Shrinking keeps the first entries; an impossible count keeps none.
  one->Angle[2] = 0.5f;
  // Going from 16 slots to 4 keeps indices 0 to 3, so the marker at index 2 has to survive.
  ASSERT_EQ(one->SetMaxQuantity(4), QV_OK);
  EXPECT_EQ(one->Angle[2], 0.5f);
  // One above the limit is the smallest impossible count. This failure is not a no-op: the 4 slots
  // held before the call are gone afterwards.
  EXPECT_EQ(one->SetMaxQuantity(CParticles::kMaxSlots + 1), QV_E_OUT_OF_MEMORY);
  EXPECT_EQ(one->MaxQuantity, 0u);
}

TEST(Particles, RuntimeDataClearsAtTheStartOfTime) {
  CPointer<CParticles> p = WithData(1);
  ASSERT_EQ(p->SetMaxQuantity(3), QV_OK);
  for (std::size_t i = 0; i < 3; ++i) {
    p->LeftLife[i] = 100.0f;
    p->TotalLife[i] = 200.0f;
    p->PointLinearSpeed[i] = CVector3<float>(1, 2, 3);
    p->Angle[i] = 0.25f;
  }
  // The non-zero time has to come first: it shows the timing values surviving an evaluation, and
  // evaluating at 0 would already have wiped them.
  ASSERT_EQ(p->EvaluateData(500), QV_OK);
  EXPECT_EQ(p->LeftLife[1], 100.0f);
  EXPECT_TRUE(p->IsWorldXYZUpdated());
  ASSERT_EQ(p->EvaluateData(0), QV_OK);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p->LeftLife[i], 0.0f);
    EXPECT_EQ(p->TotalLife[i], 0.0f);
    EXPECT_EQ(p->PointLinearSpeed[i], CVector3<float>(0, 0, 0));
    EXPECT_EQ(p->Angle[i], 0.25f);  // not runtime timing
  }
}

TEST(Particles, RecordsOfEveryVersion) {
  CPointer<CParticles> p(new CParticles);
  p->BlendMode = CParticles::EAdditive;
  p->FaceToMode = CParticles::EHorizontal;
  p->Softness = 7;
  p->GIStrength = 2.5f;
  p->GISuperSampling = true;
  p->GiIllumination = true;
  const B full = RecordOf(*p);
  EXPECT_EQ(full.v.size() + 32, p->GetDiskSize());
  struct Case {
    std::uint32_t version;
    // Bytes cut from the end of the newest record to get the older layout. Version 204 lacks the
    // two one-byte flags, which then load as false; 203 also lacks the four-byte GIStrength, 2 + 4
    // = 6, which then loads as 1.0 and not the saved 2.5.
    std::size_t drop;
    float gi;
    bool flags;
  } cases[] = {{205, 0, 2.5f, true}, {204, 2, 2.5f, false}, {203, 6, 1.0f, false}};
  for (const Case& c : cases) {
    B data;
    // Adding drop to the index, and not subtracting it from the size, keeps the unsigned
    // arithmetic from wrapping if a record were shorter than drop.
    for (std::size_t i = 0; i + c.drop < full.v.size(); ++i) data.U8(full.v[i]);
    CStream s;
    auto* back = LoadRecord<CParticles>(s, CParticles::Rtti(), c.version, data);
    ASSERT_NE(back, nullptr) << c.version;
    EXPECT_EQ(back->BlendMode, CParticles::EAdditive);
    EXPECT_EQ(back->FaceToMode, CParticles::EHorizontal);
    EXPECT_EQ(back->Softness, 7u);
    EXPECT_EQ(back->GIStrength, c.gi) << c.version;
    EXPECT_EQ(back->GISuperSampling, c.flags) << c.version;
    EXPECT_EQ(back->GiIllumination, c.flags) << c.version;
  }
}

TEST(Particles, LoadedSystemHasClearedSlots) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CParticles> p = WithData(1);
  ASSERT_EQ(p->SetMaxQuantity(8), QV_OK);
  // A non-zero value before saving gives the load something to clear; without it the nonZero check
  // would prove nothing.
  p->LeftLife[3] = 9.0f;
  root->AttachChild(p.Get());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CNode>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* loaded = ObjectCast<CParticles>(back->GetChild(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->MaxQuantity, 8u);
  RuntimeEntries entries;
  loaded->DescribeMembers(entries);
  // Eight slots must list eight entries. This count also guards the next check, since an empty
  // listing would have no non-zero values either.
  EXPECT_EQ(entries.entries, 8);
  EXPECT_EQ(entries.nonZero, 0);
  // A system with slots but two data objects cannot be loaded.
  CPointer<CNode> bad(new CNode);
  CPointer<CParticles> two = WithData(2);
  // Written directly because SetMaxQuantity refuses two data objects and would leave the count at
  // 0. The mismatch then reaches the saved bytes, and reading them reports the error.
  two->MaxQuantity = 4;
  bad->AttachChild(two.Get());
  CStream t;
  EXPECT_EQ(scene_test::ReadStream(t, scene_test::SaveRoot(bad.Get())), QV_E_INVALID_ARG);
}

TEST(Particles, OlderStreamRecord) {
  Creators();
  for (std::uint32_t minor : {0u, 2u}) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"Sparks");
    rec.Append(OlderSpatial());
    rec.U32(2).U32(6).U64(0).U32(0).U8(0).U8(0).U32(0);  // CGeometry 2.6: no material, data or boxes
    rec.U32(2).U32(minor).U32(0).I32(2);
    // Fields were appended by minor version, so each is written from its own minor onwards. Minor
    // 0 ends after the blend mode, and FaceToMode and Softness load as 0; minor 2 carries both, as
    // 1 and 9.
    if (minor >= 1) rec.I32(1);
    if (minor >= 2) rec.U32(9);
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CParticles", rec)), QV_OK) << minor;
    auto* p = ObjectCast<CParticles>(s.GetRootNode(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->BlendMode, 2);
    EXPECT_EQ(p->FaceToMode, minor >= 1 ? 1 : 0);
    EXPECT_EQ(p->Softness, minor >= 2 ? 9u : 0u);
  }
}

TEST(Particles, CopyAndClone) {
  CPointer<CParticles> a = WithData(1);
  ASSERT_EQ(a->SetMaxQuantity(4), QV_OK);
  a->BlendMode = CParticles::ESubtractive;
  a->GIStrength = 3.0f;
  CPointer<CParticles> b = WithData(1);
  ASSERT_EQ(b->SetMaxQuantity(4), QV_OK);
  // A marker in the target alone: it would be lost if the copy rebuilt or overwrote the slot
  // lists.
  b->LeftLife[1] = 42.0f;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->BlendMode, CParticles::ESubtractive);
  EXPECT_EQ(b->GIStrength, 3.0f);
  EXPECT_EQ(b->LeftLife[1], 42.0f);  // equal counts keep the particles
  // This target has no slots yet, so the copy has to size it to the source's 4.
  CPointer<CParticles> c = WithData(1);
  ASSERT_EQ(a->CopyTo(c.Get(), displaced), QV_OK);
  EXPECT_EQ(c->MaxQuantity, 4u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CParticles>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BlendMode, CParticles::ESubtractive);
  // Unlike CopyTo, Clone carries the settings over but no slots, so a clone has to be sized before
  // its lists can be indexed.
  EXPECT_EQ(copy->MaxQuantity, 0u);
  EXPECT_TRUE(copy->LeftLife.empty());
}

TEST(ParticleEffectKeys, InterpolationBetweenTwoKeys) {
  using PopcornFx::CKeyValues;
  const CKeyValues a{{{0, 2, 4, 6}, {1, 1, 1, 1}}};
  const CKeyValues b{{{10, 12, 14, 16}, {3, 3, 3, 3}}};
  const struct {
    float t;
    std::array<float, 4> first, second;
  } cases[] = {{0.0f, {0, 2, 4, 6}, {1, 1, 1, 1}}, {1.0f, {10, 12, 14, 16}, {3, 3, 3, 3}},
               {0.5f, {5, 7, 9, 11}, {2, 2, 2, 2}}};
  for (const auto& c : cases) {
    // Starts with five values of nines, so a result that is not cut to two values, or keeps old
    // contents, shows up.
    CKeyValues r{std::vector<std::array<float, 4>>(5, {9, 9, 9, 9})};
    ASSERT_EQ(InterpolateKeys(a, b, r, c.t), QV_OK);
    ASSERT_EQ(r.Values.size(), 2u) << "as many values as the first key";
    // Exact comparison holds because blending these small whole numbers at 0, 0.5 and 1 involves
    // no rounding.
    EXPECT_EQ(r.Values[0], c.first) << c.t;
    EXPECT_EQ(r.Values[1], c.second) << c.t;
  }
  // A second key with fewer values is read only as far as it goes.
  const CKeyValues shorter{{{10, 10, 10, 10}}};
  CKeyValues r;
  // The first value blends halfway to 10, so 0, 2, 4, 6 become 5, 6, 7, 8. The second has no
  // partner in the shorter key and comes through unblended as ones.
  ASSERT_EQ(InterpolateKeys(a, shorter, r, 0.5f), QV_OK);
  ASSERT_EQ(r.Values.size(), 2u);
  EXPECT_EQ(r.Values[0], (std::array<float, 4>{5, 6, 7, 8}));
  EXPECT_EQ(r.Values[1], (std::array<float, 4>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace QV
