// Grass: the stored record with its regions and blades (current and older
// forms), the world bound from the grass bound, and cloning, copying and
// walking the two held objects.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/Grass.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;

// Encodes one blade as 15 consecutive floats, 60 bytes: position, normal, width, height, throw,
// bottom color and top color. The order is the stored order, so it has to stay in step with the
// values Blade() sets for the same x.
B BladeBytes(float x) {
  B b;
  b.Floats({x, 0, 0}).Floats({0, 0, 1}).F32(0.5f).F32(2.0f).F32(0.1f).Floats({0, 1, 0}).Floats({1, 1, 0});
  return b;
}

GrassBlade Blade(float x) {
  GrassBlade b;
  b.Pos = {x, 0, 0};
  b.Normal = {0, 0, 1};
  b.Width = 0.5f;
  b.Height = 2.0f;
  b.Throw = 0.1f;
  b.BottomColor = {0, 1, 0};
  b.TopColor = {1, 1, 0};
  return b;
}

// Fields 1 to 11 of a grass with one region of two blades and one empty one.
B OwnFields() {
  // The third U32 on the next line is the region count. Each region then takes 44 bytes before its
  // blades: center, min, max, radius and a blade count. Without regions the fields take 84 bytes,
  // and two 8-byte ids bring that to the 100 used in StoredRecords.
  B b;
  b.F32(100).F32(10).Floats({1, 0, 0}).F32(2).F32(3).F32(4).U32(2).U32(1).U32(2);
  b.Floats({5, 5, 0}).Floats({0, 0, 0}).Floats({10, 10, 1}).F32(7).U32(2).Append(BladeBytes(1)).Append(BladeBytes(2));
  // These are the values of a default-constructed GrassRegion, which Sample() adds as its second
  // region, so a changed default breaks the byte comparison.
  b.Floats({0.5f, 0.5f, 0.5f}).Floats({0, 0, 0}).Floats({1, 1, 1}).F32(1).U32(0);
  b.F32(0).Floats({0, 0, 0}).Floats({0, 0, 0}).Floats({2, 0, 0});
  return b;
}

// Builds the object whose stored form is OwnFields(). Members left unset here, such as the
// region's Min, are expected as zeros there, so the two must be edited together.
CPointer<CGrass> Sample() {
  CPointer<CGrass> g(new CGrass);
  g->LodFarDistance = 100;
  g->LodTransitionLength = 10;
  g->WindDir = {1, 0, 0};
  g->WindPeriod = 2;
  g->WindAmplitude = 3;
  g->WindFrequency = 4;
  g->NumRegionCols = 2;
  g->NumRegionRows = 1;
  GrassRegion r;
  r.Center = {5, 5, 0};
  r.Max = {10, 10, 1};
  r.CullingRadius = 7;
  r.Blade = {Blade(1), Blade(2)};
  g->Region = {r, GrassRegion()};
  g->GrassBound.Max = {2, 0, 0};
  return g;
}

TEST(Grass, StoredRecords) {
  CPointer<CGrass> fresh(new CGrass);
  // Leaves off the last 100 bytes, the grass's own part when it has no regions, and keeps the
  // inherited part as a prefix for the records built below.
  const B spatial = RecordOf(*fresh, 100);
  EXPECT_EQ(fresh->GetDiskSize(), spatial.v.size() + 100 + 32);
  CPointer<CGrass> g = Sample();
  B expected = spatial;
  expected.Append(OwnFields()).U64(0).U64(0);
  EXPECT_EQ(RecordOf(*g).v, expected.v);
  // Two regions add 2 * 44 = 88 bytes and the two blades of the first add 2 * 60 = 120.
  EXPECT_EQ(g->GetDiskSize(), spatial.v.size() + 100 + 2 * 44 + 2 * 60 + 32);
  CStream s;
  auto* back = LoadRecord<CGrass>(s, CGrass::Rtti(), 201, expected);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Region.size(), 2u);
  ASSERT_EQ(back->Region[0].Blade.size(), 2u);
  EXPECT_EQ(back->Region[0].Blade[1].Pos, CVector3<float>(2, 0, 0));
  EXPECT_EQ(back->Region[0].Blade[1].TopColor, CVector3<float>(1, 1, 0));
  EXPECT_EQ(back->Region[0].CullingRadius, 7.0f);
  EXPECT_TRUE(back->Region[1].Blade.empty());
  EXPECT_EQ(back->NumRegionCols, 2u);
  EXPECT_EQ(back->GrassBound.Max, CVector3<float>(2, 0, 0));
  // Older streams: the world-object part, the version chunk and, below
  // 2.01, 4-byte ids.
  Creators();
  for (std::uint32_t minor : {0u, 1u}) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"Grass");
    rec.U32(2).U32(minor).Append(OwnFields());
    if (minor >= 1)
      rec.U64(0).U64(0);
    else
      rec.U32(0).U32(0);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CGrass", rec)), QV_OK) << minor;
    auto* old = ObjectCast<CGrass>(t.GetRootNode(0));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->Region[0].Blade.size(), 2u);
  }
  // Counts beyond the record fail before anything is made.
  B damaged = spatial;
  // The last value is the region count, and the record ends right after it. At 44 bytes each,
  // 0x20000000 regions would need about 23.6 GB, so the load must give null.
  damaged.F32(0).F32(0).Floats({0, 0, 0}).F32(0).F32(0).F32(0).U32(0).U32(0).U32(0x20000000u);
  CStream d;
  EXPECT_EQ(LoadRecord<CGrass>(d, CGrass::Rtti(), 201, damaged), nullptr);
}

// Only the corners are set, so the sphere has to come from them: the midpoint of 0 and 2 is 1, and
// half their distance is 1.
TEST(Grass, WorldBoundFromTheGrassBound) {
  CPointer<CGrass> g(new CGrass);
  g->GrassBound.Min = {0, 0, 0};
  g->GrassBound.Max = {2, 0, 0};
  EXPECT_EQ(g->UpdateWorldBound(), QV_NOTHING);
  EXPECT_EQ(g->WorldBound.Center, CVector3<float>(1, 0, 0));
  EXPECT_EQ(g->WorldBound.Radius, 1.0f);
}

TEST(Grass, CopyCloneAndWalks) {
  CPointer<CGrass> a = Sample();
  CPointer<CNode> held(new CNode);
  held->SetName(u"Held");
  a->HeldObjectB = held.Get();
  // Radius and Valid get non-default values so that the checks below can tell a reset member from
  // a copied one.
  a->GrassBound.Radius = 9.0f;
  a->Valid = true;
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* c = ObjectCast<CGrass>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Region.size(), 2u);
  EXPECT_EQ(c->HeldObjectB.Get(), held.Get()) << "shared";
  EXPECT_EQ(c->GrassBound.Radius, 0.0f);
  EXPECT_EQ(c->GrassBound.Max, a->GrassBound.Max);
  EXPECT_FALSE(c->Valid);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(a->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CGrass>(deep.Get());
  ASSERT_TRUE(d->HeldObjectB);
  EXPECT_NE(d->HeldObjectB.Get(), held.Get()) << "cloned";
  CPointer<CGrass> t(new CGrass);
  CPointer<CNode> old(new CNode);
  t->HeldObjectA = old.Get();
  // CopyTo hands back the references it replaces. The source's HeldObjectA is null, so the
  // target's old node is cleared and ends up here.
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->Region[0].Blade.size(), 2u);
  EXPECT_FALSE(t->HeldObjectA);
  EXPECT_EQ(t->HeldObjectB.Get(), held.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(t->GrassBound.Radius, 0.0f);
  EXPECT_FALSE(t->Valid);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  const WString name = u"Held";
  ObjectFilter byName;
  // The filter keeps a pointer to the string, so name must outlive it.
  byName.Name = &name;
  EXPECT_EQ(a->FindObject(byName), held.Get());
  // The id belongs to the held node, yet the grass itself must end up marked too.
  EXPECT_TRUE(a->MarkByIdSet({held->GetNorqID()}));
  EXPECT_TRUE(a->IsMarked());
  EXPECT_TRUE(a->HasCustomData());
  // Saved with a node, the held object comes back.
  Creators();
  CPointer<CNode> root(new CNode);
  root->AttachChild(a.Get());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CGrass>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(ObjectCast<CNode>(back->HeldObjectB.Get()), nullptr);
  EXPECT_EQ(back->HeldObjectB->NameRef(), u"Held");
}

TEST(Grass, Description) {
  CPointer<CGrass> g = Sample();
  struct Names : IMemberVisitor {
    // Turns the count into a single character, which works only for lists of 0 to 9 entries.
    void BeginList(const WString& t, std::int32_t n) override { lists.push_back(t + u":" + static_cast<char16_t>(u'0' + n)); }
    void MemberFloat(const WString& n, float*, bool) override { throws += n == u"Throw"; }
    void MemberBool(const WString& n, bool*, bool ro) override {
      // Keeps the flag passed with the member, not the member's value.
      if (n == u"Valid") valid = ro;
    }
    std::vector<WString> lists;
    int throws = 0;
    bool valid = false;
  } names;
  g->DescribeMembers(names);
  // Blade lists are visited inside their region, so the order is the region list, then one blade
  // list per region, including the empty one.
  EXPECT_EQ(names.lists, (std::vector<WString>{u"Region:2", u"Blade:2", u"Blade:0"}));
  EXPECT_EQ(names.throws, 2);
  EXPECT_TRUE(names.valid);
}

}  // namespace
}  // namespace QV
