// Billboards: the stored record with its UVW map ids (current and older
// forms), sharing, cloning and copying the maps, and the world vertices.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/Billboard.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;
using V3 = CVector3<float>;

// The returned pointer owns the node, so a caller keeps it in a local while raw pointers from
// Get() are in use.
CPointer<CNode> Map(const char16_t* name) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  return n;
}

// Entries keep the order of the list, which is also their order in the stored record. A null
// pointer is allowed and becomes an empty entry at its own index; the copy test relies on that.
CPointer<CBillboard> WithMaps(std::initializer_list<CNode*> maps) {
  CPointer<CBillboard> b(new CBillboard);
  for (CNode* m : maps) b->UVWMaps.emplace_back(m);
  return b;
}

// Keeps null references too, in visiting order, so a test can tell an empty entry that was
// reported from one that was skipped.
struct Refs : IReferenceVisitor {
  void Visit(CBase* o, bool owned) override { seen.push_back(o); }
  std::vector<CBase*> seen;
};

TEST(Billboard, Records) {
  CPointer<CBillboard> empty(new CBillboard);
  // The 12 dropped bytes are the billboard's own part when it has no maps: blend mode, type and
  // map count, 4 bytes each. What is left is the prefix that the expected and the damaged record
  // are built on.
  const B geometry = RecordOf(*empty, 12);
  EXPECT_EQ(empty->GetDiskSize(), geometry.v.size() + 32 + 12);
  CPointer<CNode> a = Map(u"A"), b = Map(u"B");
  CPointer<CBillboard> bb = WithMaps({a.Get(), b.Get()});
  bb->BlendMode = CBillboard::BM_Subtractive;
  bb->Type = CBillboard::BT_FaceCam;
  B expected = geometry;
  // The stored values are written as numbers, not as enumerators, so renumbering an enumerator
  // fails here. Two maps make the own part 4 + 4 + 4 + 2 * 8 = 28 bytes.
  expected.I32(2).I32(1).U32(2).U64(a->GetNorqID()).U64(b->GetNorqID());
  EXPECT_EQ(RecordOf(*bb).v, expected.v);

  // Saved under a node, the maps come back.
  Creators();
  // Only the billboard is attached. The maps hang on nothing but its list, so finding "B" after
  // loading shows that saving followed those references.
  CPointer<CNode> root(new CNode);
  root->AttachChild(bb.Get());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CBillboard>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Type, CBillboard::BT_FaceCam);
  ASSERT_EQ(back->UVWMaps.size(), 2u);
  ASSERT_TRUE(back->UVWMaps[1]);
  EXPECT_EQ(back->UVWMaps[1]->NameRef(), u"B");

  // Older streams: 4-byte ids up to class version 2.00. Ids that do not
  // resolve leave empty entries, which the walks skip and the reference
  // report still lists.
  for (std::uint32_t minor : {0u, 1u}) {
    B old = stream_bytes::OlderBaseAndTelra(1, u"Board");
    old.Append(OlderSpatial());
    old.U32(2).U32(6).U64(0).U32(0).U8(0).U8(0).U32(0);  // CGeometry 2.6: no material, data or boxes
    old.U32(2).U32(minor).I32(1).I32(0).U32(2);
    // No object in the stream has id 900 or 901. The pair takes 8 bytes at minor 0 and 16 at minor
    // 1.
    minor >= 1 ? old.U64(900).U64(901) : old.U32(900).U32(901);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CBillboard", old)), QV_OK) << minor;
    auto* o = ObjectCast<CBillboard>(t.GetRootNode(0));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->BlendMode, CBillboard::BM_Additive);
    ASSERT_EQ(o->UVWMaps.size(), 2u);
    EXPECT_FALSE(o->UVWMaps[0]);
    EXPECT_FALSE(o->HasCustomData());
    Refs refs;
    o->EnumReferences(refs);
    // Only the first two places are fixed, so other references may follow the map entries in the
    // report.
    ASSERT_GE(refs.seen.size(), 2u);
    EXPECT_EQ(refs.seen[0], nullptr);
    EXPECT_EQ(refs.seen[1], nullptr);
  }
  // A count beyond the record fails before the list is made.
  B damaged = geometry;
  // 0x10000000 ids of 8 bytes would need 2 GiB, while the record ends right after the count.
  damaged.I32(0).I32(0).U32(0x10000000u);
  CStream d;
  EXPECT_EQ(LoadRecord<CBillboard>(d, CBillboard::Rtti(), 201, damaged), nullptr);
}

TEST(Billboard, CopyCloneAndWalks) {
  CPointer<CNode> a = Map(u"A"), b = Map(u"B"), x = Map(u"X"), y = Map(u"Y"), z = Map(u"Z");
  CPointer<CBillboard> source = WithMaps({a.Get(), b.Get()});
  source->BlendMode = CBillboard::BM_Additive;
  // The target is longer than the source and has a gap in the middle, so a copy that only
  // overwrote entries index by index would leave Z behind.
  CPointer<CBillboard> target = WithMaps({x.Get(), nullptr, z.Get()});
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(source->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->BlendMode, CBillboard::BM_Additive);
  ASSERT_EQ(target->UVWMaps.size(), 2u);
  EXPECT_EQ(target->UVWMaps[0].Get(), a.Get());
  EXPECT_EQ(target->UVWMaps[1].Get(), b.Get());
  // The list holds owning pointers, so replaced maps stay alive until the caller drops it. The
  // empty entry keeps its place between X and Z.
  ASSERT_EQ(displaced.size(), 3u) << "every entry the target held, the empty one too";
  EXPECT_EQ(displaced[0].Get(), x.Get());
  EXPECT_EQ(displaced[1].Get(), nullptr);
  EXPECT_EQ(displaced[2].Get(), z.Get());
  CPointer<CBillboard> none(new CBillboard);
  // Copying from a billboard without maps empties the target's list instead of leaving it as it
  // was.
  ASSERT_EQ(none->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_TRUE(target->UVWMaps.empty());
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(source->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(source->CopyTo(nullptr, displaced), QV_E_BAD_DATA);

  CPointer<CBase> out;
  // A plain clone points at the same map objects as its source, while the clone through a map
  // below gets new ones that keep their names.
  ASSERT_EQ(source->Clone(out), QV_OK);
  auto* c = ObjectCast<CBillboard>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->UVWMaps[1].Get(), b.Get()) << "shared";
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(source->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CBillboard>(deep.Get());
  ASSERT_EQ(d->UVWMaps.size(), 2u);
  ASSERT_TRUE(d->UVWMaps[1]);
  EXPECT_NE(d->UVWMaps[1].Get(), b.Get()) << "cloned";
  EXPECT_EQ(d->UVWMaps[1]->NameRef(), u"B");

  const WString name = u"B";
  // The filter stores a pointer to the name, so the string has to outlive it.
  ObjectFilter byName;
  byName.Name = &name;
  EXPECT_EQ(source->FindObject(byName), b.Get());
  // The id is that of map A, yet the billboard holding it ends up marked as well.
  EXPECT_TRUE(source->MarkByIdSet({a->GetNorqID()}));
  EXPECT_TRUE(source->IsMarked());
  EXPECT_EQ(source->RelinkByName(nullptr), QV_E_INVALID_ARG);
}

// Evaluation fills the world vertices with local positions, and the update then moves them by the
// world matrix. A repeated update must not add the translation again: x goes 1 -> 11 and stays
// there instead of reaching 21. The next evaluation starts over from the local values.
TEST(Billboard, WorldVerticesMoveOncePerEvaluation) {
  CPointer<CBillboard> b(new CBillboard);
  CPointer<CGeometryData> data(new CGeometryData);
  ASSERT_EQ(data->AllocateXYZ(2), QV_OK);
  data->XYZ[0] = V3(1, 0, 0);
  data->XYZ[1] = V3(0, 2, 0);
  b->AddLodData(data.Get());
  b->WorldMatrix.SetTranslation({10, 0, 0});
  ASSERT_EQ(b->EvaluateData(40), QV_OK);
  ASSERT_EQ(b->WorldXYZ.size(), 2u);
  EXPECT_EQ(b->WorldXYZ[1], V3(0, 2, 0)) << "local until moved";
  b->UpdateWorldXYZ(false);
  b->UpdateWorldXYZ(false);
  EXPECT_EQ(b->WorldXYZ[0], V3(11, 0, 0));
  EXPECT_EQ(b->WorldXYZ[1], V3(10, 2, 0));
  ASSERT_EQ(b->EvaluateData(80), QV_OK);
  EXPECT_EQ(b->WorldXYZ[0], V3(1, 0, 0));
  // Without a data object there is nothing to move.
  CPointer<CBillboard> bare(new CBillboard);
  ASSERT_EQ(bare->EvaluateData(40), QV_OK);
  bare->UpdateWorldXYZ(false);
  EXPECT_TRUE(bare->WorldXYZ.IsEmpty());
}

}  // namespace
}  // namespace QV
