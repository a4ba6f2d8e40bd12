// Height maps: sampling generated planes (triangle split, edges, corners),
// the patch bounds, the stored record of every version and the legacy
// forms, and copying, cloning and walking the held objects.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectsFixtures.h"
#include "qv/effects/HeightMap.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;

// Samples along one side of the grid. The cases below count 512 cells to a row, which takes 513
// samples; at 50 units a cell the ground spans 25600 units.
constexpr std::uint32_t kSide = CHeightMap::kSide;

// A full grid whose height at sample (c, r) is h(c, r), offset by `offset`,
// with its bounds computed.
template <class H>
CPointer<CHeightMap> Generated(H&& h, CVector3<float> offset = {0, 0, 0}) {
  CPointer<CHeightMap> map(new CHeightMap);
  // The offset has to be in place before ComputePatchBounds runs, because the bounds are in world
  // units: a height of 4 with an offset of 1 gives a bound at 5.
  map->MapOffset = offset;
  // The count is widened to 64 bits before the multiplication. A helper that returns a value can't
  // use the ASSERT macros, so a failed allocation is recorded and the code goes on.
  EXPECT_EQ(map->Heights.Assign(static_cast<std::uint64_t>(kSide) * kSide, nullptr), QV_OK);
  // Samples are stored row by row: the column runs along x, the row along y, and sample (c, r) is
  // at r * kSide + c.
  for (std::uint32_t r = 0; r < kSide; ++r)
    for (std::uint32_t c = 0; c < kSide; ++c) map->Heights[r * kSide + c] = h(c, r);
  EXPECT_EQ(map->ComputePatchBounds(), QV_OK);
  return map;
}

TEST(HeightMap, PlanesSampleExactly) {
  // z = 0.01 x - 0.02 y + 3 in world units (samples are 50 apart).
  const CVector3<float> offset(-1000, 500, 2);
  // The plane is given per sample here: 0.01 * 50 = 0.5 for each column, 0.02 * 50 = 1 for each
  // row, and a constant of 1 that becomes 3 with the offset of 2.
  CPointer<CHeightMap> map = Generated(
      [](std::uint32_t c, std::uint32_t r) { return 0.5f * static_cast<float>(c) - 1.0f * static_cast<float>(r) + 1.0f; },
      offset);
  auto plane = [&](float x, float y) { return 0.01f * (x - offset.x) - 0.02f * (y - offset.y) + 3.0f; };
  // A plane z = ax + by + c has the normal (-a, -b, 1) before it is normalized, hence the turned
  // signs.
  CVector3<float> expectedNormal(-0.01f, 0.02f, 1.0f);
  expectedNormal.Normalize();
  // Triangles are numbered 2 * (row * 512 + column), plus 1 for the upper one. The diagonal runs
  // where the two remainders in a cell add up to 50. The point (75, 110) lies in column 1, row 2,
  // with remainders 25 and 10; 35 is below 50, so it is the lower triangle, 2050.
  const struct {
    float x, y;
    std::uint32_t triangle;
  } cases[] = {
      {-1000 + 10, 500 + 10, 0},                       // lower triangle of cell (0, 0)
      {-1000 + 40, 500 + 40, 1},                       // upper triangle
      {-1000 + 25, 500 + 25, 1},                       // on the diagonal: upper
      {-1000 + 75, 500 + 110, 2 * (2 * 512 + 1)},      // cell (1, 2), lower
      {-1000 + 25600, 500 + 25600, 2 * (511 * 512 + 511) + 1},  // the far corner
      {-1000 + 25600, 500 + 10, 2 * 511 + 1},          // the far x edge: last cell column
  };
  for (const auto& k : cases) {
    std::uint32_t triangle = 0;
    float height = 0.0f;
    CVector3<float> normal;
    ASSERT_TRUE(map->SampleHeight(k.x, k.y, triangle, height, normal)) << k.x << ", " << k.y;
    EXPECT_EQ(triangle, k.triangle) << k.x << ", " << k.y;
    // The tolerance leaves room for float rounding: at the far corner plane() works out 256 - 512
    // + 3 = -253 from coordinates in the tens of thousands.
    EXPECT_NEAR(height, plane(k.x, k.y), 2e-3f) << k.x << ", " << k.y;
    EXPECT_LT(Distance(normal, expectedNormal), 1e-5f);
  }
  // The far corner is the last sample plus the offset height.
  std::uint32_t triangle = 0;
  float height = 0.0f;
  CVector3<float> normal;
  ASSERT_TRUE(map->SampleHeight(-1000 + 25600, 500 + 25600, triangle, height, normal));
  // Sample (512, 512) is 256 - 512 + 1 = -255, and the offset raises it to -253. The far edge
  // belongs to the map, so this point must not be rejected.
  EXPECT_NEAR(height, map->Heights[kSide * kSide - 1] + 2.0f, 1e-3f);
  // Outside the bound nothing is written.
  height = -7.0f;
  // One coordinate at a time is half a unit outside, here x below the near edge and in the next
  // call y past the far edge, so each limit is tested by itself.
  EXPECT_FALSE(map->SampleHeight(-1000 - 0.5f, 600, triangle, height, normal));
  EXPECT_FALSE(map->SampleHeight(-900, 500 + 25600.5f, triangle, height, normal));
  // The -7 set before the two calls is still there, so a caller may keep its earlier height when
  // the answer is false.
  EXPECT_EQ(height, -7.0f);
}

TEST(HeightMap, PatchBoundsAndIncompleteGrids) {
  CPointer<CHeightMap> flat = Generated([](std::uint32_t, std::uint32_t) { return 4.0f; }, {100, 200, 1});
  // Equal samples give patches without thickness: the least and greatest z are both 4 + 1.
  for (const CBound& b : flat->PatchBounds) {
    EXPECT_EQ(b.Min.z, 5.0f);
    EXPECT_EQ(b.Max.z, 5.0f);
  }
  // Patches are stored row by row, 8 to a row, so this is column 3 of row 1. A patch covers 64
  // cells of 50 units, or 3200, which puts its corner at (9700, 3400).
  EXPECT_EQ(flat->PatchBounds[8 * 1 + 3].Min, CVector3<float>(100 + 3 * 3200, 200 + 3200, 5));
  EXPECT_EQ(flat->OverallBound.Min, CVector3<float>(100, 200, 5));
  EXPECT_EQ(flat->OverallBound.Max, CVector3<float>(100 + 25600, 200 + 25600, 5));
  std::uint32_t triangle = 0;
  float height = 0.0f;
  CVector3<float> normal;
  // With equal corner heights there is no slope to round, so height and normal are compared
  // exactly and not within a tolerance.
  ASSERT_TRUE(flat->SampleHeight(5000, 7000, triangle, height, normal));
  EXPECT_EQ(height, 5.0f);
  EXPECT_EQ(normal, CVector3<float>(0, 0, 1));
  // Neighbouring patches share their border samples.
  CPointer<CHeightMap> spike = Generated([](std::uint32_t c, std::uint32_t r) { return c == 64 && r == 10 ? 9.0f : 0.0f; });
  // Patch 0 covers columns 0 to 64 and patch 1 columns 64 to 128, so the spike in column 64 raises
  // both. Patch 2 starts at column 128 and stays flat.
  EXPECT_EQ(spike->PatchBounds[0].Max.z, 9.0f);
  EXPECT_EQ(spike->PatchBounds[1].Max.z, 9.0f);
  EXPECT_EQ(spike->PatchBounds[2].Max.z, 0.0f);
  // A fresh map, or one with fewer samples than the grid, has no ground.
  CHeightMap fresh;
  EXPECT_FALSE(fresh.SampleHeight(0, 0, triangle, height, normal));
  // A missing grid is answered with QV_NOTHING, which callers must tell apart from QV_OK. 100
  // samples get the same answer, so a part of a grid is not used.
  EXPECT_EQ(fresh.ComputePatchBounds(), QV_NOTHING);
  ASSERT_EQ(fresh.Heights.Assign(100, nullptr), QV_OK);
  EXPECT_EQ(fresh.ComputePatchBounds(), QV_NOTHING);
  EXPECT_FALSE(fresh.SampleHeight(0, 0, triangle, height, normal));
}

// The height map's own part of a current record with small buffers.
B OwnPart(bool hideByte) {
  B b;
  b.F32(2.0f).Floats({10, 20, 30});
  b.U32(2).Floats({0.5f, 1.0f});     // unscaled
  b.U32(2).Floats({1.0f, 2.0f});     // heights
  b.U32(1).Floats({0, 0, 1});        // normals
  b.U32(3).U32(0).U32(1).U32(2);     // triangle indices
  // Least and greatest height, three flags, then the render state. The test clears two of the
  // flags, MapActive and CastShadow; the 1 between them is a flag it leaves at its default.
  b.F32(-1.0f).F32(5.0f).U8(0).U8(1).U8(0).U32(1);
  b.U32(2).U64(0).U64(0).U64(0);     // two empty held entries, no held object
  // Written as 1 so that a load which takes the byte in ends with IsHide true. In a 1.04 record
  // the level follows the held ids directly.
  if (hideByte) b.U8(1);
  b.F32(0.75f);
  return b;
}

TEST(HeightMap, StoredRecords) {
  CPointer<CHeightMap> m(new CHeightMap);
  // Must be taken while the map is empty: its own part is then 63 bytes, and leaving these off the
  // end keeps just the part in front. Once the buffers are filled the own part is longer and the
  // cut would fall inside it.
  const B spatial = RecordOf(*m, 63);
  m->HeightScale = 2.0f;
  m->MapOffset = {10, 20, 30};
  ASSERT_EQ(m->UnscaledHeights.Assign(2, nullptr), QV_OK);
  m->UnscaledHeights[0] = 0.5f;
  m->UnscaledHeights[1] = 1.0f;
  ASSERT_EQ(m->Heights.Assign(2, nullptr), QV_OK);
  m->Heights[0] = 1.0f;
  m->Heights[1] = 2.0f;
  ASSERT_EQ(m->Normals.Assign(1, nullptr), QV_OK);
  m->Normals[0] = {0, 0, 1};
  ASSERT_EQ(m->TriangleIndices.Assign(3, nullptr), QV_OK);
  for (std::uint32_t i = 0; i < 3; ++i) m->TriangleIndices[i] = i;
  m->HeightMin = -1.0f;
  m->HeightMax = 5.0f;
  m->MapActive = false;
  m->CastShadow = false;
  m->RenderState = CHeightMap::RS_GouraudShading;
  // Two entries without an object still count; each is stored as an id of 0.
  m->HeldObjects.resize(2);
  m->SmoothLevel = 0.75f;
  B expected = spatial;
  expected.Append(OwnPart(false));
  EXPECT_EQ(RecordOf(*m).v, expected.v);
  EXPECT_EQ(m->GetDiskSize(), expected.v.size() + 32);
  // The 63 bytes of an empty map, plus 16 for two held ids, 28 for seven 4-byte values in the
  // height and index lists, and 12 for one normal: 119 bytes.
  EXPECT_EQ(OwnPart(false).v.size(), 63u + 8 * 2 + 4 * (2 + 2 + 3) + 12);
  // Class 1.04 reads it back; 1.03 starts with the world-object part and
  // keeps a "Hide" byte before the smoothing level.
  for (std::uint32_t version : {104u, 103u}) {
    B data = version == 104 ? spatial : stream_bytes::CurrentTelra();
    data.Append(OwnPart(version < 104));
    CStream s;
    auto* back = LoadRecord<CHeightMap>(s, CHeightMap::Rtti(), version, data);
    ASSERT_NE(back, nullptr) << version;
    EXPECT_EQ(back->HeightScale, 2.0f);
    EXPECT_EQ(back->Heights.GetCount(), 2u);
    EXPECT_EQ(back->TriangleIndices[2], 2u);
    EXPECT_FALSE(back->MapActive);
    // The part in front was captured before MapActive was cleared, so this asks whether the object
    // itself also answers as inactive after loading.
    EXPECT_FALSE(back->IsActive());
    EXPECT_FALSE(back->CastShadow);
    EXPECT_EQ(back->RenderState, 1);
    EXPECT_EQ(back->HeldObjects.size(), 2u);
    EXPECT_EQ(back->SmoothLevel, 0.75f);
    EXPECT_EQ(back->IsHide, version < 104) << version;
  }
}

TEST(HeightMap, OlderStreamRecords) {
  Creators();
  // The heights stored below are 1 and 3 with a scale of 0.5. Minor versions 0 and 1 have no
  // unscaled list, so it is worked out as 1 / 0.5 = 2; version 2 stores its own, and 9 can't be
  // mistaken for the derived value.
  const struct {
    std::uint32_t minor;
    float unscaled0;
  } cases[] = {{0, 2.0f}, {1, 2.0f}, {2, 9.0f}};
  for (const auto& k : cases) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"Ground");
    rec.U32(1).U32(k.minor).F32(0.5f).Floats({0, 0, 0});
    if (k.minor >= 2) rec.U32(1).F32(9.0f);
    rec.U32(2).Floats({1.0f, 3.0f});
    rec.U32(0).U32(0).F32(0).F32(0).U8(1).U8(1).U8(1).U32(2).U32(0).U64(0);
    // The hide byte came with minor version 1 and the smoothing level with 2. They must be
    // appended in this order, since the reader has nothing but position to go by.
    if (k.minor >= 1) rec.U8(1);
    if (k.minor >= 2) rec.F32(0.25f);
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CHeightMap", rec)), QV_OK) << k.minor;
    auto* m = ObjectCast<CHeightMap>(s.GetRootNode(0));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Heights.GetCount(), 2u);
    EXPECT_EQ(m->UnscaledHeights[0], k.unscaled0) << "heights over the scale below 1.02, " << k.minor;
    EXPECT_EQ(m->IsHide, k.minor >= 1);
    EXPECT_EQ(m->SmoothLevel, k.minor >= 2 ? 0.25f : 0.0f);
  }
}

TEST(HeightMap, LoadsFromASavedSceneWithItsBounds) {
  Creators();
  CPointer<CNode> root(new CNode);
  // The heights differ from column to column, so the sampled values compared at the end depend on
  // the right samples being read back.
  CPointer<CHeightMap> map = Generated([](std::uint32_t c, std::uint32_t) { return static_cast<float>(c % 7); });
  map->HeldObject = new CNode;
  root->AttachChild(map.Get());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CHeightMap>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  // The height map's own part of the record lists no bounds, yet no call here computes them:
  // loading has to leave them ready for SampleHeight.
  EXPECT_EQ(back->OverallBound.Max, map->OverallBound.Max);
  EXPECT_NE(ObjectCast<CNode>(back->HeldObject.Get()), nullptr);
  std::uint32_t a = 0, b = 0;
  float ha = 0, hb = 0;
  CVector3<float> na, nb;
  ASSERT_TRUE(map->SampleHeight(1234, 567, a, ha, na));
  ASSERT_TRUE(back->SampleHeight(1234, 567, b, hb, nb));
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(a, b);
}

TEST(HeightMap, CopyCloneAndWalks) {
  CPointer<CHeightMap> a = Generated([](std::uint32_t, std::uint32_t) { return 1.0f; });
  CPointer<CNode> held(new CNode);
  held->SetName(u"Held");
  // The empty entry comes first on purpose: copies must keep it, so that the held node stays at
  // index 1.
  a->HeldObjects = {CPointer<CBase>(), CPointer<CBase>(held.Get())};
  // This count shows how the two ways of copying differ: Clone carries it over, CopyTo leaves the
  // target's value.
  a->LodTriQuantity = 3;
  a->HeightScale = 4.0f;
  // Clone: everything but the held objects and the bounds.
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* c = ObjectCast<CHeightMap>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->HeightScale, 4.0f);
  EXPECT_EQ(c->Heights.GetCount(), a->Heights.GetCount());
  EXPECT_EQ(c->LodTriQuantity, 3u);
  EXPECT_TRUE(c->HeldObjects.empty());
  EXPECT_TRUE(c->OverallBound.IsEmpty());
  // With a map the held objects are cloned too.
  CloneMap cm;
  CPointer<CBase> deep;
  ASSERT_EQ(a->CloneWithMap(deep, cm, nullptr), QV_OK);
  auto* d = ObjectCast<CHeightMap>(deep.Get());
  ASSERT_EQ(d->HeldObjects.size(), 2u);
  EXPECT_FALSE(d->HeldObjects[0]);
  ASSERT_TRUE(d->HeldObjects[1]);
  // The clone made with a map holds its own node, whereas CopyTo below leaves both maps pointing
  // at the same one.
  EXPECT_NE(d->HeldObjects[1].Get(), held.Get());
  // CopyTo shares the held objects and hands the replaced ones over.
  CPointer<CHeightMap> t(new CHeightMap);
  CPointer<CNode> old(new CNode);
  t->HeldObject = old.Get();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->HeldObjects[1].Get(), held.Get());
  // The source has no single held object, so the copy clears the target's. The list still holds a
  // reference to the replaced node, which lives at least as long as the list does.
  EXPECT_FALSE(t->HeldObject);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(t->Heights.GetCount(), a->Heights.GetCount());
  EXPECT_EQ(t->LodTriQuantity, 0u) << "not copied";
  EXPECT_TRUE(t->OverallBound.IsEmpty()) << "bounds not copied";
  CPointer<CNode> node(new CNode);
  // A target of another class and a null target are both refused with the same answer.
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  // The walks reach the held objects.
  const WString name = u"Held";
  ObjectFilter byName;
  // The filter keeps a pointer to the string, so the string needs a name of its own and has to
  // live as long as the filter is used.
  byName.Name = &name;
  EXPECT_EQ(a->FindObject(byName), held.Get());
  std::vector<CBase*> all;
  a->CollectObjects(all, ObjectFilter{});
  EXPECT_NE(std::find(all.begin(), all.end(), held.Get()), all.end());
  EXPECT_TRUE(a->MarkByIdSet({held->GetNorqID()}));
  // Marking the held node marks the map that holds it too, and ClearMarks has to go down the same
  // way to clear the node.
  EXPECT_TRUE(a->IsMarked());
  a->ClearMarks();
  EXPECT_FALSE(held->IsMarked());
  EXPECT_TRUE(a->HasCustomData());
}

TEST(HeightMap, AHeldObjectLeadingBackIsDropped) {
  Creators();
  // A node holding the map, and the map holding the node.
  CPointer<CNode> root(new CNode);
  CPointer<CHeightMap> map(new CHeightMap);
  root->AttachChild(map.Get());
  // Each object now holds a counted reference to the other, so neither count could reach zero
  // without help. The scene has to be saved while this loop stands.
  map->HeldObject = root.Get();
  const Bytes saved = scene_test::SaveRoot(root.Get());
  map->HeldObject.Reset();  // break the loop we made
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, saved), QV_OK);
  auto* back = ObjectCast<CHeightMap>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  // Only the link back up is dropped; the map itself is still the root's child, as the check
  // before this shows.
  EXPECT_FALSE(back->HeldObject);
}

TEST(HeightMap, Description) {
  CPointer<CHeightMap> m = Generated([](std::uint32_t, std::uint32_t) { return 0.0f; });
  ASSERT_EQ(m->LodTriangles.Assign(3, nullptr), QV_OK);
  m->LodTriQuantity = 2;  // more than the list holds: the second item is empty
  struct Groups : IMemberVisitor {
    void BeginGroup(const WString& t) override { titles.push_back(t); }
    // A search from the end limited to position 0 can match only at the start, which makes it a
    // prefix test.
    void MemberUInt(const WString& n, std::uint32_t*, bool) override { indices += n.rfind(u"Index ", 0) == 0; }
    void MemberFloat(const WString& n, float*, bool) override { data += n == u"Data"; }
    std::vector<WString> titles;
    int indices = 0, data = 0;
  } g;
  m->DescribeMembers(g);
  EXPECT_EQ(g.data, static_cast<int>(kSide * kSide));
  // A quantity of 2 asks for six indices, but the list holds three, so the second item must be
  // shown without reading past the end.
  EXPECT_EQ(g.indices, 3);
  ASSERT_GE(g.titles.size(), 6u);
  EXPECT_EQ(g.titles[0], u"CHeightMap Member");
  EXPECT_EQ(g.titles[1], u"Height Data");
  EXPECT_NE(std::find(g.titles.begin(), g.titles.end(), u"(3, 0)"), g.titles.end());
  EXPECT_NE(std::find(g.titles.begin(), g.titles.end(), u"World Bound"), g.titles.end());
}

}  // namespace
}  // namespace QV
