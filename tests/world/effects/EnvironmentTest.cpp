// Water, sky and terrain: their stored records (current and older forms),
// the terrain's top height and height map (the 2.02 upgrade that builds the
// node holding the map), and cloning, copying and walking the held objects.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/Environment.h"
#include "qv/effects/HeightMap.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;

TEST(Water, StoredRecords) {
  CPointer<CWater> w(new CWater);
  // The water's own 87 bytes: an 8-byte reference, color 12, fog flag 1, two fog vectors 24, nine
  // floats 36, two blur flags 2 and softness 4.
  const B telra = RecordOf(*w, 87);
  B fresh;
  fresh.U64(0).Floats({0, 0, 0}).U8(0).Floats({0, 0, 1}).Floats({0, 0, 0});
  fresh.Floats({0.5f, 1, 1, 1, 1, 0, 0, 0, 0}).U8(0).U8(0).I32(0);
  // Guards the hand-written record itself. If its length differed from the 87 bytes cut off above,
  // the comparison below would fail for a misleading reason.
  ASSERT_EQ(fresh.v.size(), 87u);
  B expected = telra;
  expected.Append(fresh);
  EXPECT_EQ(RecordOf(*w).v, expected.v);
  EXPECT_EQ(w->GetDiskSize(), expected.v.size() + 32);
  // A full record reads back in the current form.
  B full = telra;
  full.U64(0).Floats({0.1f, 0.2f, 0.3f}).U8(1).Floats({1, 0, 0}).Floats({5, 6, 7});
  // The nine floats differ from one another, so a swapped pair would show: the second is
  // ReflectUnder and the last RefractBlurness. Of the two flags, the first is BlurReflect.
  full.Floats({0.25f, 2, 3, 4, 5, 6, 7, 8, 9}).U8(1).U8(0).I32(-3);
  CStream s;
  auto* back = LoadRecord<CWater>(s, CWater::Rtti(), 203, full);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->FogEnable);
  EXPECT_EQ(back->FogDistance, CVector3<float>(5, 6, 7));
  EXPECT_EQ(back->RefractRate, 0.25f);
  EXPECT_EQ(back->ReflectUnder, 2.0f);
  EXPECT_EQ(back->RefractBlurness, 9.0f);
  EXPECT_TRUE(back->BlurReflect);
  EXPECT_EQ(back->Softness, -3);
  // Older streams: a 4-byte reference below 2.02, no refraction blur below
  // 2.01, no softness below 2.03.
  Creators();
  // Each row gives a class minor version and what its fields must hold after loading. A field that
  // the version lacks comes out as 0: minor 0 gives blur 0 and softness 0, minor 2 gives 9 and 0.
  const struct {
    std::uint32_t minor;
    float blur;
    std::int32_t softness;
  } older[] = {{0, 0.0f, 0}, {1, 9.0f, 0}, {2, 9.0f, 0}, {3, 9.0f, 4}};
  for (const auto& k : older) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"W");
    rec.U32(2).U32(k.minor);
    // The width of a reference changes at a different version in each class: here at 2.02, in the
    // sky and the billboard already at 2.01.
    if (k.minor >= 2)
      rec.U64(0);
    else
      rec.U32(0);
    // Eight floats end the part common to the four versions; the ninth, the refraction blur,
    // follows only from 2.01 on.
    rec.Floats({0, 0, 0}).U8(0).Floats({0, 0, 0}).Floats({0, 0, 0}).Floats({1, 1, 1, 1, 1, 1, 1, 1});
    if (k.minor >= 1) rec.F32(9.0f);
    // The second flag is BlurRefract. Finding it set afterwards shows that the reader consumed
    // just the floats this version has, since one too many or too few would shift both flags.
    rec.U8(0).U8(1);
    if (k.minor >= 3) rec.I32(4);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CWater", rec)), QV_OK) << k.minor;
    auto* old = ObjectCast<CWater>(t.GetRootNode(0));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->RefractBlurness, k.blur) << k.minor;
    EXPECT_EQ(old->Softness, k.softness) << k.minor;
    EXPECT_TRUE(old->BlurRefract);
  }
}

TEST(Sky, StoredRecordsByVersion) {
  CPointer<CSky> sky(new CSky);
  sky->FogIncluded = true;
  sky->Softness = 0.5f;
  sky->SynIblTransform = true;
  // The sky's own 14 bytes: reference 8, fog flag 1, softness 4 and the transform flag 1.
  const B telra = RecordOf(*sky, 14);
  B own;
  own.U64(0).U8(1).F32(0.5f).U8(1);
  B expected = telra;
  expected.Append(own);
  EXPECT_EQ(RecordOf(*sky).v, expected.v);
  EXPECT_EQ(sky->GetDiskSize(), expected.v.size() + 32);
  // Newer versions only added fields at the end, so an older record is a prefix of the current
  // one: 14 bytes, 13 without the transform flag, 9 without the softness too.
  const struct {
    std::uint32_t version;
    std::size_t size;
    float softness;
    bool syn;
  } cases[] = {{203, 14, 0.5f, true}, {202, 13, 0.5f, false}, {201, 9, 0.0f, false}};
  for (const auto& k : cases) {
    B data = telra;
    // The source bytes hold 0.5 and a set flag. A cut record must therefore load with the defaults
    // 0 and false in the fields it lacks.
    for (std::size_t i = 0; i < k.size; ++i) data.U8(own.v[i]);
    CStream s;
    auto* back = LoadRecord<CSky>(s, CSky::Rtti(), k.version, data);
    ASSERT_NE(back, nullptr) << k.version;
    EXPECT_TRUE(back->FogIncluded);
    EXPECT_EQ(back->Softness, k.softness) << k.version;
    EXPECT_EQ(back->SynIblTransform, k.syn) << k.version;
  }
  Creators();
  for (std::uint32_t minor : {0u, 1u}) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"Sky");
    rec.U32(2).U32(minor);
    if (minor >= 1)
      rec.U64(0);
    else
      rec.U32(0);
    // The flag comes right after the reference, so it reads as set only if the loader used the
    // right reference width for the version.
    rec.U8(1);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CSky", rec)), QV_OK) << minor;
    auto* old = ObjectCast<CSky>(t.GetRootNode(0));
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->FogIncluded);
  }
}

// A scene root holding a terrain node (with a world bound) and a height map
// under its own node, and a terrain naming them.
struct World {
  // The fixture owns its objects through these pointers, so a raw pointer taken from it stays
  // valid as long as the fixture lives.
  CPointer<CNode> Root{new CNode};
  CPointer<CNode> Ground{new CNode};
  CPointer<CNode> MapNode{new CNode};
  CPointer<CHeightMap> Map{new CHeightMap};
  CPointer<CTerrain> Terrain{new CTerrain};
  // The terrain is not attached under Root; it only refers to two nodes there. That is why the
  // stream test has to add it as a root of its own.
  World() {
    Root->AttachChild(Ground.Get());
    Root->AttachChild(MapNode.Get());
    MapNode->AttachChild(Map.Get());
    Ground->WorldBound.GetCenter() = CVector3<float>(0, 0, 10);
    Ground->WorldBound.Radius = 5.0f;
    Terrain->TerrainNode = Ground.Get();
    // The terrain names the node above the map, not the map itself. FindHeightMap looks below that
    // node.
    Terrain->HeightMapRoot = MapNode.Get();
  }
};

const CRtti kDerivedMapRecord{"CDerivedMap", &rtti::CHeightMap, 1, 0};
// Reports its own class record, with CHeightMap as the base, so a search that accepted subclasses
// would return it.
class CDerivedMap : public CHeightMap {
 public:
  const CRtti& GetRtti() const override { return kDerivedMapRecord; }
};

TEST(Terrain, TopHeightAndHeightMap) {
  World w;
  // The top is the z of the bound's center plus its radius: 10 + 5 = 15.
  EXPECT_EQ(w.Terrain->GetTopHeight(), 15.0f);
  EXPECT_EQ(w.Terrain->FindHeightMap(), w.Map.Get());
  // Without a terrain node the height is 0, and without a height-map root the search answers null.
  CTerrain bare;
  EXPECT_EQ(bare.GetTopHeight(), 0.0f);
  EXPECT_EQ(bare.FindHeightMap(), nullptr);
  // Only the height-map class itself is found.
  CPointer<CNode> other(new CNode);
  CPointer<CHeightMap> derived(new CDerivedMap);
  other->AttachChild(derived.Get());
  bare.HeightMapRoot = other.Get();
  EXPECT_EQ(bare.FindHeightMap(), nullptr);
}

TEST(Terrain, StoredRecordsAndTheOlderHeightMapLink) {
  Creators();
  World w;
  // The terrain's own part is just two 8-byte ids, the terrain node first and the height-map node
  // second.
  const B telra = RecordOf(CTerrain(), 16);
  B expected = telra;
  expected.U64(w.Ground->GetNorqID()).U64(w.MapNode->GetNorqID());
  EXPECT_EQ(RecordOf(*w.Terrain).v, expected.v);
  EXPECT_EQ(w.Terrain->GetDiskSize(), expected.v.size() + 32);
  // Saved with the scene, the terrain finds its node and map again.
  {
    CPointer<CNode> scene(new CNode);
    scene->AttachChild(w.Root.Get());
    CStream s;
    ASSERT_EQ(s.AddRootNode(scene.Get()), QV_OK);
    // Both roots go into one stream so that the terrain's two ids can be resolved to nodes saved
    // under the first root. The order fixes the indices: scene 0, terrain 1.
    ASSERT_EQ(s.AddRootNode(w.Terrain.Get()), QV_OK);
    CStream back;
    ASSERT_EQ(scene_test::ReadStream(back, scene_test::WriteStream(s)), QV_OK);
    ASSERT_EQ(back.GetRootNodeCount(), 2u);
    auto* t = ObjectCast<CTerrain>(back.GetRootNode(1));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FindHeightMap(), nullptr);
    // The map that is found must be the one built by loading, not the object still held by the
    // fixture.
    EXPECT_NE(t->FindHeightMap(), w.Map.Get());
    ASSERT_TRUE(t->TerrainNode);
  }
  // Class 2.02 named the height map itself: loading builds a node for it.
  // Class 2.01 resolves only the terrain node.
  for (std::int32_t minor : {1, 2}) {
    B rec = stream_bytes::OlderBaseAndTelra(5, u"T");
    rec.U32(2).U32(static_cast<std::uint32_t>(minor)).U64(0);
    // Id 9 is the height map written below. A 2.01 record stops after the terrain node's id, which
    // is null here.
    if (minor >= 2) rec.U64(9);
    // The height map under id 9, as a second root.
    B map = stream_bytes::OlderBaseAndTelra(9, u"M");
    map.U32(1).U32(1).F32(1.0f).Floats({0, 0, 0}).U32(0).U32(0).U32(0).F32(0).F32(0).U8(1).U8(1).U8(1).U32(2);
    map.U32(0).U64(0).U8(0);
    // The stream is put together by hand because it needs two root records, the map and the
    // terrain that refers to it.
    B s;
    s.Ascii("_QVNorq").I32(3).I32(1).U32(0).U32(0).U32(0);
    B body;
    // The map is written before the terrain, which makes it root 0 and the terrain root 1 in the
    // checks below.
    body.Narrow("_Root").Narrow("CHeightMap").Sized(map);
    body.Narrow("_Root").Narrow("CTerrain").Sized(rec);
    s.Sized(body);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, s.v), QV_OK) << minor;
    ASSERT_EQ(t.GetRootNodeCount(), 2u);
    auto* terrain = ObjectCast<CTerrain>(t.GetRootNode(1));
    ASSERT_NE(terrain, nullptr);
    if (minor == 1) {
      EXPECT_FALSE(terrain->HeightMapRoot);
      // A 2.01 record names no map, so no node may be built and the remaining checks do not apply.
      continue;
    }
    auto* node = ObjectCast<CNode>(terrain->HeightMapRoot.Get());
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetChildCount(), 1u);
    // The built node holds the loaded map itself, not a copy. With it in place, FindHeightMap
    // works for an upgraded terrain just as for a current one.
    EXPECT_EQ(node->GetChild(0), t.GetRootNode(0));
    EXPECT_EQ(terrain->FindHeightMap(), t.GetRootNode(0));
  }
}

TEST(Environment, CloneCopyAndWalks) {
  World w;
  w.Ground->SetName(u"Ground");
  // Clone: no held objects; with a map: cloned held objects.
  CPointer<CBase> clone;
  // Unlike a billboard, whose plain clone shares its maps, the terrain's plain clone leaves both
  // references empty.
  ASSERT_EQ(w.Terrain->Clone(clone), QV_OK);
  auto* plain = ObjectCast<CTerrain>(clone.Get());
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->TerrainNode);
  EXPECT_FALSE(plain->HeightMapRoot);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(w.Terrain->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* cloned = ObjectCast<CTerrain>(deep.Get());
  ASSERT_TRUE(cloned->TerrainNode);
  EXPECT_NE(cloned->TerrainNode.Get(), w.Ground.Get());
  // The map sits one level below the referenced node, so finding a new one shows that the node was
  // cloned with its children.
  ASSERT_NE(cloned->FindHeightMap(), nullptr);
  EXPECT_NE(cloned->FindHeightMap(), w.Map.Get());
  // CopyTo shares; the replaced objects go to the displaced list.
  CPointer<CWater> a(new CWater), b(new CWater);
  a->HeldObject = w.Ground.Get();
  a->RefractRate = 0.9f;
  CPointer<CNode> old(new CNode);
  b->HeldObject = old.Get();
  std::vector<CPointer<CBase>> displaced;
  // The target now refers to the same node as the source. Its former object moves to the displaced
  // list, which keeps it alive until the caller drops the list.
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->HeldObject.Get(), w.Ground.Get());
  EXPECT_EQ(b->RefractRate, 0.9f);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CSky> sky(new CSky);
  EXPECT_EQ(a->CopyTo(sky.Get(), displaced), QV_E_BAD_DATA);
  // A null target answers differently from one of the wrong class here, whereas the billboard
  // gives QV_E_BAD_DATA for both.
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
  CPointer<CBase> waterClone;
  ASSERT_EQ(a->Clone(waterClone), QV_OK);
  // The source still holds the ground node, so the empty reference is the result of cloning; plain
  // values such as RefractRate are copied.
  EXPECT_FALSE(static_cast<CWater*>(waterClone.Get())->HeldObject);
  EXPECT_EQ(static_cast<CWater*>(waterClone.Get())->RefractRate, 0.9f);
  // Walks reach the held objects; relinking needs a root.
  const WString name = u"Ground";
  ObjectFilter byName;
  byName.Name = &name;
  EXPECT_EQ(w.Terrain->FindObject(byName), w.Ground.Get());
  EXPECT_EQ(a->FindObject(byName), w.Ground.Get());
  std::vector<CBase*> all;
  // An empty filter sets no condition. The map is reached in two steps, from the terrain to its
  // map node and from there to the child.
  w.Terrain->CollectObjects(all, ObjectFilter{});
  EXPECT_NE(std::find(all.begin(), all.end(), w.Map.Get()), all.end());
  // The id lies two levels down, yet the terrain is marked too. ClearMarks below must travel the
  // same way, or the map would stay marked.
  EXPECT_TRUE(w.Terrain->MarkByIdSet({w.Map->GetNorqID()}));
  EXPECT_TRUE(w.Terrain->IsMarked());
  w.Terrain->ClearMarks();
  EXPECT_FALSE(w.Map->IsMarked());
  EXPECT_EQ(w.Terrain->RelinkByName(nullptr), QV_E_INVALID_ARG);
  // Held objects count as custom data here: the terrain refers to two nodes, while a new sky
  // refers to none.
  EXPECT_TRUE(w.Terrain->HasCustomData());
  EXPECT_FALSE(CSky().HasCustomData());
}

TEST(Environment, Descriptions) {
  // Records group titles and member names in the order they are reported and ignores the value
  // pointers, so describing a temporary object is enough.
  struct Names : IMemberVisitor {
    void BeginGroup(const WString& t) override { names.push_back(t); }
    void MemberBool(const WString& n, bool*, bool) override { names.push_back(n); }
    void MemberInt(const WString& n, std::int32_t*, bool) override { names.push_back(n); }
    void MemberFloat(const WString& n, float*, bool) override { names.push_back(n); }
    void MemberVector3(const WString& n, float*, bool) override { names.push_back(n); }
    std::vector<WString> names;
  };
  Names water;
  CWater().DescribeMembers(water);
  // The order of the description is not that of the record: Softness comes second here but is
  // stored last.
  const std::vector<WString> expected = {u"CWater Member", u"WaterColor", u"Softness", u"FogEnable", u"FogColor",
                                         u"FogDistance", u"RefractRate", u"RefractUnder", u"RefractAbove",
                                         u"RefractShift", u"RefractBlurness", u"BlurRefract", u"ReflectUnder",
                                         u"ReflectAbove", u"ReflectShift", u"ReflectBlurness", u"BlurReflect"};
  // Must stop the test when names are missing, because the range built next would run past the end
  // of the list. Names beyond the expected ones are allowed.
  ASSERT_GE(water.names.size(), expected.size());
  EXPECT_EQ(std::vector<WString>(water.names.begin(), water.names.begin() + expected.size()), expected);
  Names sky;
  CSky().DescribeMembers(sky);
  ASSERT_GE(sky.names.size(), 4u);
  EXPECT_EQ(std::vector<WString>(sky.names.begin(), sky.names.begin() + 4),
            (std::vector<WString>{u"CSky Member", u"FogIncluded", u"Softness", u"SynIblTransform"}));
}

}  // namespace
}  // namespace QV
