// The topology mapping and head-creation records and the cloth-fitting
// morpher control: every class version's layout and defaults, values that
// must survive a save untouched, the order in which the head record takes
// its held objects back, clones through a map, and the push of a skinned
// garment's vertices along its skin offsets.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/charcreate/ClothFittingMorpherControl.h"
#include "qv/charcreate/CreateHeadData.h"
#include "qv/charcreate/TopologyMappingData.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::AfterId;
using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using qvtest::Saved;
using V3 = CVector3<float>;

// Tests two stored records and one mesh control, mostly by feeding them bodies assembled for a
// given class version. MappingBody and HeadBody append each version's fields under a version test,
// and LoadAt reads the result and insists that no byte remains. Sizes are measured relative to the
// custom-data part returned here, so a change in the base class does not upset them. Objects a
// record holds are covered separately, because loading merely queues their ids and
// ResolveReferences takes them later. The control is tested on a small skinned garment whose
// pushed positions can be worked out by hand.
std::size_t Head() { return Saved(CCustomData()).size(); }

// The custom-data part as Load reads it (without the 12-byte record head).
B CustomDataPart() {
  const Bytes h = Saved(CCustomData());
  B b;
  b.bytes(Bytes(h.begin() + 12, h.end()));
  return b;
}

// Loads a record body written with class version v; every byte must be used.
template <class T>
Result LoadAt(T& into, const Bytes& body, std::int32_t v, CLoadContext* keep = nullptr, ByteStream* stream = nullptr) {
  ByteStream local(body, 306);
  ByteStream& in = stream ? *stream : local;
  // A stream passed in gets a new body and starts at its beginning but keeps its object table, so
  // one table can serve several versions in turn.
  if (stream) {
    in.Data = body;
    in.Pos = 0;
  }
  in.ClassVersions[&T::Rtti()] = v;
  CLoadContext own;
  // Pass a context when ResolveReferences is to follow. Otherwise the queued ids are lost with the
  // local one when this function returns.
  CLoadContext& link = keep ? *keep : own;
  const Result r = into.Load(in, link, nullptr);
  if (r == QV_OK) {
    EXPECT_EQ(in.BytesLeft(), 0u) << "version " << v;
  }
  return r;
}

// Saves, loads at the class's current version and saves again. The comparison skips the id, which
// differs between objects. References are not resolved, so this proves the stability of plain
// values and not of held objects.
template <class T>
void ExpectStableRoundTrip(const T& record) {
  const Bytes first = Saved(record);
  T back;
  ASSERT_EQ(LoadAt(back, Bytes(first.begin() + 12, first.end()), T::Rtti().Version()), QV_OK);
  EXPECT_EQ(AfterId(Saved(back)), AfterId(first));
}

// ---------------------------------------------------------------- topology mapping

CTopologyMappingData FilledMapping() {
  CTopologyMappingData m;
  m.SourceShapeMeshXyzCount = 7;
  m.TargetShapeMeshXyzCount = 9;
  m.TargetAvatarUid = u"avatar-1";
  CTopologyMappingData::MeshPartition p;
  p.MeshName = u"Body";
  p.PartId = u"P";
  p.Uid = u"U1";
  p.TargetMeshXyzCount = 3;
  p.XYZIndex = {0, 2};
  // The lists have different outer lengths, 3 and 2, and one inner list is empty. Each list
  // therefore needs a count of its own in the stream and must not borrow a neighbour's.
  p.SkinBoneIds = {{1, 2}, {}, {3}};
  p.SkinWeights = {{0.25f, 0.75f}, {1.0f}};
  p.SkinBoneList = {u"Hip", u""};
  // The second partition is entirely default, to show that an empty one keeps its place in the
  // list.
  m.MeshPartitionData = {p, CTopologyMappingData::MeshPartition{}};
  m.MeshAlignData.push_back({u"Shirt", 4, {5, 6, 7}});
  m.AuxiliaryList1 = {11, 12};
  m.AuxiliaryList2 = {13};
  m.BoneMapping = {{u"Spine", u"Spine01"}, {u"Head", u""}};
  // The opposite of the default, so that a value lost on the way would be noticed.
  m.EnableAutoLoadTexture = false;
  m.DefaultTextureBakingColor = {{0.5f, 0.5f, 1.0f}, {}};
  m.MaterialSettingName = u"Bake";
  m.ProfileDisplayName = u"Profile";
  m.UvRelatedMaterials = {{u"Skin", {u"Head", u"Arm"}}, {u"Eye", {}}};
  return m;
}

// Compares member by member because a member missing from both Save and Load would escape a
// comparison of saved bytes. A new member has to be added here as well to be covered by the clone
// and copy checks.
void ExpectSameMembers(const CTopologyMappingData& a, const CTopologyMappingData& b) {
  EXPECT_EQ(a.SourceShapeMeshXyzCount, b.SourceShapeMeshXyzCount);
  EXPECT_EQ(a.TargetShapeMeshXyzCount, b.TargetShapeMeshXyzCount);
  EXPECT_EQ(a.TargetAvatarUid, b.TargetAvatarUid);
  EXPECT_EQ(a.MeshPartitionData, b.MeshPartitionData);
  EXPECT_EQ(a.MeshAlignData, b.MeshAlignData);
  EXPECT_EQ(a.AuxiliaryList1, b.AuxiliaryList1);
  EXPECT_EQ(a.AuxiliaryList2, b.AuxiliaryList2);
  EXPECT_EQ(a.BoneMapping, b.BoneMapping);
  EXPECT_EQ(a.EnableAutoLoadTexture, b.EnableAutoLoadTexture);
  EXPECT_EQ(a.DefaultTextureBakingColor, b.DefaultTextureBakingColor);
  EXPECT_EQ(a.MaterialSettingName, b.MaterialSettingName);
  EXPECT_EQ(a.ProfileDisplayName, b.ProfileDisplayName);
  EXPECT_EQ(a.UvRelatedMaterials, b.UvRelatedMaterials);
}

// A record body of class version v with one bone-mapping entry stored
// twice, an auxiliary value and a UV set naming one text twice.
Bytes MappingBody(std::int32_t v) {
  B b = CustomDataPart();
  b.u32(1).u32(2).wstr(u"uid");
  b.u32(0).u32(0);  // no partitions, no align entries
  b.u32(2).wstr(u"A").wstr(u"first").wstr(u"A").wstr(u"second");
  // The flag of version 103 is stored ahead of the version 101 group, so these lines follow the
  // order in the stream and not the order of the versions. Sorting them by version would shift
  // every field behind the bone mapping.
  if (v >= 103) b.u8(0);
  if (v >= 101) b.u32(1).u32(42).u32(0).u32(1).u32(1).f32(0.5f).wstr(u"Setting");
  if (v >= 102) b.wstr(u"Display");
  if (v >= 104) b.u32(1).wstr(u"Mat").u32(2).wstr(u"X").wstr(u"X");
  return b.d;
}

TEST(TopologyMapping, EmptyAndFilledRecordsKeepEveryValue) {
  CTopologyMappingData empty;
  EXPECT_TRUE(empty.EnableAutoLoadTexture);
  // Twelve 4-byte numbers, counts and text lengths plus the 1-byte flag make 49.
  EXPECT_EQ(Saved(empty).size(), Head() + 49);
  ExpectStableRoundTrip(empty);

  const CTopologyMappingData filled = FilledMapping();
  const Bytes bytes = Saved(filled);
  CTopologyMappingData back;
  ASSERT_EQ(LoadAt(back, Bytes(bytes.begin() + 12, bytes.end()), 104), QV_OK);
  ExpectSameMembers(back, filled);
  EXPECT_EQ(AfterId(Saved(back)), AfterId(bytes));

  // Clone and copy carry every member; a copy onto another class is refused.
  CPointer<CBase> clone;
  ASSERT_EQ(filled.Clone(clone), QV_OK);
  ExpectSameMembers(*ObjectCast<CTopologyMappingData>(clone.Get()), filled);
  CTopologyMappingData copy;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(filled.CopyTo(&copy, displaced), QV_OK);
  ExpectSameMembers(copy, filled);
  // Copying a record onto itself must not clear its lists before reading them.
  ASSERT_EQ(copy.CopyTo(&copy, displaced), QV_OK);
  ExpectSameMembers(copy, filled);
  CCreateHeadData other;
  EXPECT_EQ(filled.CopyTo(&other, displaced), QV_E_INVALID_ARG);
  EXPECT_EQ(filled.CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
}

TEST(TopologyMapping, OlderVersionsTakeTheirDefaults) {
  for (std::int32_t v = 100; v <= 104; ++v) {
    SCOPED_TRACE(v);
    CTopologyMappingData m;
    ASSERT_EQ(LoadAt(m, MappingBody(v), v), QV_OK);
    EXPECT_EQ(m.TargetAvatarUid, u"uid");
    ASSERT_EQ(m.BoneMapping.size(), 1u);
    EXPECT_EQ(m.BoneMapping.at(u"A"), u"first") << "the first of a key stored twice";
    // Versions before 103 do not store the flag and keep the default of true; from 103 on the
    // stored 0 wins.
    EXPECT_EQ(m.EnableAutoLoadTexture, v < 103);
    EXPECT_EQ(m.AuxiliaryList1, v >= 101 ? std::vector<std::uint32_t>{42} : std::vector<std::uint32_t>{});
    EXPECT_EQ(m.DefaultTextureBakingColor.size(), v >= 101 ? 1u : 0u);
    EXPECT_EQ(m.MaterialSettingName, v >= 101 ? u"Setting" : u"");
    EXPECT_EQ(m.ProfileDisplayName, v >= 102 ? u"Display" : u"");
    if (v >= 104) {
      ASSERT_EQ(m.UvRelatedMaterials.size(), 1u);
      // The text X is stored twice, but the names are kept as a set, so it appears once.
      EXPECT_EQ(m.UvRelatedMaterials.at(u"Mat"), std::set<WString>{u"X"});
    } else {
      EXPECT_TRUE(m.UvRelatedMaterials.empty());
    }
  }
}

TEST(TopologyMapping, CountsPastTheRecordAreRefused) {
  struct Case {
    const char* what;
    Bytes body;
  };
  auto afterUid = [] {
    B b = CustomDataPart();
    b.u32(0).u32(0).wstr(u"");
    return b;
  };
  // Each body ends right after its oversized count. A bone name takes at least 4 bytes and a
  // mapping entry at least 8, so 0x40000000 and 0x20000000 of them both come to exactly 2^32
  // bytes, which would be 0 in 32-bit arithmetic.
  const Case cases[] = {
      {"partitions", afterUid().u32(0x10000000).d},
      {"align entries", afterUid().u32(0).u32(0x10000000).d},
      {"bone names", afterUid().u32(1).wstr(u"").wstr(u"").wstr(u"").u32(0).u32(0x40000000).d},
      {"bone mapping", afterUid().u32(0).u32(0).u32(0x20000000).d},
  };
  for (const Case& c : cases) {
    CTopologyMappingData m;
    EXPECT_EQ(LoadAt(m, c.body, 104), QV_E_BAD_DATA) << c.what;
  }
}

// ---------------------------------------------------------------- head creation

// A record body of class version v: colours (1,2,3) and (4,5,6), ids 11 to
// 16 in stream order, and every later group with values of its own.
Bytes HeadBody(std::int32_t v) {
  B b = CustomDataPart();
  b.floats({1, 2, 3}).floats({4, 5, 6}).u64(11).u64(12).u64(13).u64(14);
  if (v >= 101) {
    // Id 15 is the fifth in the stream although it belongs to the first slot; the four ids before
    // it fill slots 2 to 5.
    b.zeros(64).u32(2).u32(8).u32(9).u64(15);
  }
  if (v >= 102) {
    for (int i = 0; i < 3; ++i) b.floats({1, 0, 0});
    b.floats({0.75f, 1.5f});
    for (int i = 0; i < 3; ++i) b.floats({0, 1, 0});
    b.floats({0.5f, 2.0f}).floats({1, 2}).floats({3, 4});
  }
  if (v >= 103) b.u64(16);
  if (v >= 104) b.u32(1).wstr(u"Pale").u32(0).u32(2048);
  if (v >= 105) b.i32(3);
  if (v >= 106) b.floats({7, 7, 7}).floats({8, 8, 8});
  if (v >= 107) b.floats({9, 9, 9}).i32(4);
  return b.d;
}

TEST(CreateHead, EmptyRecordAndEveryVersionsDefaults) {
  CCreateHeadData empty;
  // By version, the empty record grows by 56 bytes for 100, then by 76, 104, 8, 12, 4, 24 and 16
  // for 101 to 107, which adds up to 300.
  EXPECT_EQ(Saved(empty).size(), Head() + 300);
  EXPECT_FALSE(empty.HasCustomData());
  ExpectStableRoundTrip(empty);

  for (std::int32_t v = 100; v <= 107; ++v) {
    SCOPED_TRACE(v);
    CCreateHeadData h;
    ASSERT_EQ(LoadAt(h, HeadBody(v), v), QV_OK);
    EXPECT_EQ(h.EyeColor, V3(1, 2, 3));
    // Before version 106 the original colours are taken from the current ones and not left at a
    // default: version 105 gives (1, 2, 3) for the eyes, version 106 the stored (7, 7, 7).
    EXPECT_EQ(h.OriginalEyeColor, v >= 106 ? V3(7, 7, 7) : V3(1, 2, 3));
    EXPECT_EQ(h.OriginalSkinColor, v >= 106 ? V3(8, 8, 8) : V3(4, 5, 6));
    // The button colour falls back in the same way, to the eye colour, for versions before 107.
    EXPECT_EQ(h.ButtonColorOfEyeColor, v >= 107 ? V3(9, 9, 9) : V3(1, 2, 3));
    EXPECT_EQ(h.SelectedEyePresetIndex, v >= 107 ? 4 : 0);
    EXPECT_EQ(h.AvatarSDKVertMapping.size(), v >= 101 ? 2u : 0u);
    EXPECT_EQ(h.CameraAspectRatio, v >= 102 ? 2.0f : 1.0f);
    EXPECT_EQ(h.FixedPoint2.Y, v >= 102 ? 4.0f : 0.0f);
    EXPECT_EQ(h.PresetSkin, v >= 104 ? std::vector<WString>{u"Pale"} : std::vector<WString>{});
    EXPECT_EQ(h.TextureSize, v >= 104 ? 2048u : 4096u);
    EXPECT_EQ(h.SdkType, v >= 105 ? 3 : 0);
    // Saved again in the newest form, it loads back to the same bytes.
    ExpectStableRoundTrip(h);
  }
}

TEST(CreateHead, TakesOnlyTheIdsItsVersionQueued) {
  // Objects 11 to 16 and one that the next record of the stream waits for.
  std::vector<CPointer<CNode>> objects;
  ByteStream in;
  for (std::uint64_t id = 11; id <= 17; ++id) {
    objects.push_back(scene_test::MakeNode(u"N" + std::u16string(1, char16_t(u'0' + id - 10))));
    // The table gives the stream plain pointers; the vector above keeps the nodes alive.
    in.Objects[id] = objects.back().Get();
  }
  struct Case {
    std::int32_t version;
    // The names of HeldObject1 ... HeldObject6 ("" for empty).
    std::vector<std::u16string> held;
  } cases[] = {
      {100, {u"", u"N1", u"N2", u"N3", u"N4", u""}},
      {102, {u"N5", u"N1", u"N2", u"N3", u"N4", u""}},
      {107, {u"N5", u"N1", u"N2", u"N3", u"N4", u"N6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CCreateHeadData h;
    CLoadContext link;
    ASSERT_EQ(LoadAt(h, HeadBody(c.version), c.version, &link, &in), QV_OK);
    // A version 100 record queues four ids, 11 to 14, and this one becomes the fifth. A record
    // that always took six would pull it into a slot of its own and leave the next record without
    // its reference.
    link.AppendReference(17);  // queued by the record after this one
    ASSERT_EQ(h.ResolveReferences(in, link), QV_OK);
    for (int i = 0; i < CCreateHeadData::kHeldCount; ++i)
      EXPECT_EQ(h.HeldObjects[i] ? h.HeldObjects[i]->GetName() : u"", c.held[i]) << "held object " << i + 1;
    EXPECT_EQ(link.NextReference(), 17u) << "the next record still finds its id";
    EXPECT_TRUE(h.HasCustomData());
  }
}

TEST(CreateHead, HeldObjectsThroughStreamsClonesCopiesAndRelease) {
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(700);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  auto* head = new CCreateHeadData;
  root->AddCustomData(head);
  // The slot takes its own reference before the temporary pointer from MakeNode ends with the
  // statement, so the node lives on with the record.
  head->HeldObjects[0] = scene_test::MakeNode(u"First").Get();
  head->HeldObjects[5] = scene_test::MakeNode(u"Sixth").Get();
  head->PresetMask = {u"Freckles"};
  head->AvatarSDKVertMapping = {3, 1};
  // Watches the node without keeping it alive, which lets the end of the test see the moment it is
  // released.
  CWatchedPointer<CBase> sixth(head->HeldObjects[5].Get());

  // Saved with the record, found again in the loaded tree, saved the same.
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  {
    CStream loaded;
    ResetUniqueIDs(9000);
    ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
    auto* l = ObjectCast<CCreateHeadData>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CCreateHeadData));
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->HeldObjects[0] && l->HeldObjects[5]);
    EXPECT_EQ(l->HeldObjects[0]->GetName(), u"First");
    EXPECT_EQ(l->HeldObjects[5]->GetName(), u"Sixth");
    EXPECT_FALSE(l->HeldObjects[1]);
    EXPECT_EQ(l->PresetMask, head->PresetMask);
    const Bytes second = scene_test::SaveRoot(loaded.GetRootNode(0));
    CStream again;
    ResetUniqueIDs(9000);
    ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
    // Both loads start numbering at 9000, so the two saves can be compared whole, ids included.
    EXPECT_EQ(second, scene_test::SaveRoot(again.GetRootNode(0)));
  }

  // Found through the record; the reference walk reports all six slots.
  const WString name = u"Sixth";
  ObjectFilter filter;
  filter.Name = &name;
  EXPECT_EQ(head->FindObject(filter), head->HeldObjects[5].Get());
  struct Count : IReferenceVisitor {
    int owned = 0;
    void Visit(CBase*, bool o) override { owned += o; }
  } refs;
  head->EnumReferences(refs);
  EXPECT_GE(refs.owned, 6);
  EXPECT_EQ(head->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // A plain clone shares the held objects; a clone through a map holds the
  // map's clones, and the same map clones the record once.
  CPointer<CBase> plain;
  ASSERT_EQ(head->Clone(plain), QV_OK);
  EXPECT_EQ(ObjectCast<CCreateHeadData>(plain.Get())->HeldObjects[5].Get(), head->HeldObjects[5].Get());
  CloneMap map;
  CPointer<CBase> mapped, twice;
  ASSERT_EQ(head->CloneWithMap(mapped, map, nullptr), QV_OK);
  auto* m = ObjectCast<CCreateHeadData>(mapped.Get());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->HeldObjects[5]);
  EXPECT_NE(m->HeldObjects[5].Get(), head->HeldObjects[5].Get());
  EXPECT_EQ(map.at(head->HeldObjects[5].Get()), m->HeldObjects[5].Get());
  EXPECT_EQ(map.at(head->HeldObjects[0].Get()), m->HeldObjects[0].Get());
  const Result again = head->CloneWithMap(twice, map, nullptr);
  EXPECT_FALSE(Failed(again));
  // The record is already in the map as a key, so the second call hands out the existing clone and
  // makes no new one.
  EXPECT_EQ(twice.Get(), mapped.Get());

  // A copy takes the held objects and hands back the ones it replaced.
  CCreateHeadData target;
  target.HeldObjects[5] = scene_test::MakeNode(u"Old").Get();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(head->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.HeldObjects[5].Get(), head->HeldObjects[5].Get());
  EXPECT_EQ(target.PresetMask, head->PresetMask);
  // Of the target's six slots, one was filled before the copy, so exactly one object is handed
  // back. Returning it leaves the moment of its release to the caller.
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0]->GetName(), u"Old");
  CTopologyMappingData other;
  EXPECT_EQ(head->CopyTo(&other, displaced), QV_E_INVALID_ARG);

  // When every holder lets go, the held object goes with them.
  target.HeldObjects[5].Reset();
  plain.Reset();
  EXPECT_TRUE(sixth);
  // The tree holds the last reference to the record, so head must not be used after this line.
  root.Reset();
  EXPECT_FALSE(sixth) << "the record released its held object";
}

// ---------------------------------------------------------------- morpher control

// A garment of three vertices skinned to one bone that scales by 2, with
// the morpher control after the skin and one fitting record per vertex.
struct Garment {
  CPointer<CTriMesh> Mesh;
  CPointer<CNode> Bone;
  // The control refers to the fitting data without keeping it alive. Resetting this pointer is how
  // a case below makes the data disappear.
  CPointer<CClothFittingData> Fitting;
  CPointer<CClothFittingMorpherControl> Control;
};

Garment MakeGarment(float extra, const std::vector<V3>& offsets) {
  Garment g;
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(offsets.size());
  // Vertex i starts at (i, 1, 0). With the bone's scale of 2, vertex 2 goes from (2, 1, 0) to (4,
  // 2, 0) before the push is added.
  for (std::size_t i = 0; i < offsets.size(); ++i) data->XYZ[i] = V3(float(i), 1, 0);
  g.Mesh = scene_test::MakeMesh(data.Get());
  g.Bone.Reset(new CNode);
  auto* skin = new CBoneSkinControl;
  EXPECT_EQ(g.Mesh->AddControl(skin), QV_OK);
  skin->AddBone(g.Bone.Get(), CMatrix4<float>(), CMatrix4<float>());
  const CBoneSkinControl::WeightSet one{{{1.0f}, {0}}};
  // Each vertex depends entirely on bone 0, so its skinned position follows from the one matrix.
  skin->SkinWeightSet.emplace_back(offsets.size(), one[0]);
  g.Bone->WorldMatrix.m[0][0] = g.Bone->WorldMatrix.m[1][1] = g.Bone->WorldMatrix.m[2][2] = 2.0f;
  // Runs after the bone's matrix has been set, so that the skin works with the scale of 2.
  EXPECT_EQ(skin->EvaluateRts(0), QV_OK);
  g.Fitting.Reset(new CClothFittingData);
  g.Fitting->ExtraSkinOffset = extra;
  g.Fitting->VertexSkinData.resize(offsets.size());
  // These vectors are not unit vectors: their length is the distance of the push, to which
  // ExtraSkinOffset is added.
  for (std::size_t i = 0; i < offsets.size(); ++i) g.Fitting->VertexSkinData[i].LocalSkinOffsetDirection = offsets[i];
  g.Control.Reset(new CClothFittingMorpherControl);
  g.Control->FittingData = g.Fitting.Get();
  EXPECT_EQ(g.Mesh->AddControl(g.Control.Get()), QV_OK);
  return g;
}

// The world positions after the mesh's data update.
std::vector<V3> Evaluated(Garment& g, Result& result) {
  // The mesh runs its controls in this call; the world positions are brought up to date and copied
  // only afterwards. The result goes out by reference because the return value carries the
  // positions.
  result = g.Mesh->EvaluateData(0);
  g.Mesh->UpdateWorldXYZ(false);
  return std::vector<V3>(g.Mesh->WorldXYZ.begin(), g.Mesh->WorldXYZ.end());
}

void ExpectNear(const V3& a, const V3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(ClothFittingMorpher, PushesSkinnedVerticesAlongTheirOffsets) {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterCharCreateClasses();
  // Skinned positions (2i, 2, 0); the offsets push from there.
  for (float extra : {0.0f, 0.5f}) {
    SCOPED_TRACE(extra);
    // The offset (0, -4, 3) has length 5 and direction (0, -0.8, 0.6). With 0.5 extra the push is
    // 5.5 long, so the vertex goes from (4, 2, 0) to (4, -2.4, 3.3). The bone's scale doubles the
    // positions but not the push. The zero offset has no direction, so even the extra length must
    // not move it.
    Garment g = MakeGarment(extra, {V3(0, 0, 3), V3(0, 0, 0), V3(0, -4, 3)});
    Result r = 0;
    const std::vector<V3> p = Evaluated(g, r);
    ASSERT_EQ(r, QV_OK);
    ExpectNear(p[0], V3(0, 2, 3 + extra));
    ExpectNear(p[1], V3(2, 2, 0));  // a zero offset does not move
    ExpectNear(p[2], V3(4, 2 - 0.8f * (5 + extra), 0.6f * (5 + extra)));
    EXPECT_TRUE(g.Mesh->ReCalculateNormal);
  }

  // Nothing moves for a hidden mesh, an inactive control or a control
  // without fitting data; too few records are refused.
  struct Case {
    const char* what;
    void (*change)(Garment&);
    Result expected;
  } cases[] = {
      {"hidden mesh", [](Garment& g) { g.Mesh->IsHide = true; }, QV_NOTHING},
      {"inactive control", [](Garment& g) { g.Control->Active = false; }, QV_NOTHING},
      {"no fitting data", [](Garment& g) { g.Control->FittingData = nullptr; }, QV_NOTHING},
      {"fitting data gone", [](Garment& g) { g.Fitting.Reset(); }, QV_NOTHING},
      {"two records for three vertices", [](Garment& g) { g.Fitting->VertexSkinData.pop_back(); }, QV_E_BAD_DATA},
  };
  for (const Case& c : cases) {
    Garment g = MakeGarment(0.5f, {V3(0, 0, 3), V3(0, 0, 3), V3(0, 0, 3)});
    c.change(g);
    Result r = 0;
    // Skinning leaves z at 0 and the offsets point along z, so any push at all would show here.
    for (const V3& p : Evaluated(g, r)) EXPECT_EQ(p.z, 0.0f) << c.what;
    // The control is called directly because its own result is wanted, not the one the mesh
    // returned for its whole update.
    EXPECT_EQ(g.Control->EvaluateData(0), c.expected) << c.what;
  }

  Garment g = MakeGarment(0, {V3(0, 0, 1)});
  EXPECT_FALSE(g.Control->IsChangingAt(0));
  EXPECT_TRUE(g.Mesh->IsDynamic);
  CClothFittingMorpherControl loose;
  // On a garment the control reports no change over time and the mesh is marked dynamic, while a
  // control attached to nothing reports that it is changing.
  EXPECT_TRUE(loose.IsChangingAt(0));
}

TEST(ClothFittingMorpher, ReferenceThroughStreamsClonesAndCopies) {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterCharCreateClasses();
  CClothFittingMorpherControl bare;
  const std::size_t base = Saved(CDataControl()).size();
  // The control adds a single 8-byte id to its base class.
  EXPECT_EQ(Saved(bare).size(), base + 8);
  EXPECT_FALSE(bare.HasCustomData());

  ResetUniqueIDs(4000);
  Garment g = MakeGarment(0.25f, {V3(1, 0, 0)});
  g.Mesh->SetName(u"Shirt");
  // Puts the fitting data into the saved tree. The control writes just its id, which could not be
  // resolved after loading if the data were not saved along with it.
  g.Mesh->AddCustomData(g.Fitting.Get());
  EXPECT_TRUE(g.Control->HasCustomData());
  const Bytes first = scene_test::SaveRoot(g.Mesh.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* control =
      ObjectCast<CClothFittingMorpherControl>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CClothFittingMorpherControl));
  ASSERT_NE(control, nullptr);
  ASSERT_NE(control->FittingData.Get(), nullptr);
  EXPECT_EQ(control->FittingData->ExtraSkinOffset, 0.25f);
  const Bytes second = scene_test::SaveRoot(loaded.GetRootNode(0));
  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(second, scene_test::SaveRoot(again.GetRootNode(0)));

  // Clone and copy share the reference; a map re-points it.
  CPointer<CBase> clone;
  ASSERT_EQ(g.Control->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CClothFittingMorpherControl>(clone.Get())->FittingData.Get(), g.Fitting.Get());
  CClothFittingMorpherControl target;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(g.Control->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.FittingData.Get(), g.Fitting.Get());
  CDataControl other;
  // A wrong target class gives a different code here than for the two records above, which answer
  // QV_E_INVALID_ARG.
  EXPECT_EQ(g.Control->CopyTo(&other, displaced), QV_E_BAD_DATA);
  CPointer<CClothFittingData> replacement(new CClothFittingData);
  CloneMap map{{g.Fitting.Get(), replacement.Get()}};
  ASSERT_EQ(target.RemapReferences(map), QV_OK);
  EXPECT_EQ(target.FittingData.Get(), replacement.Get());
  // The fitting data goes: the control forgets it.
  replacement.Reset();
  // The map still names the replacement, so it is emptied too before the check. What remains is
  // the control's own reference, which has to read as null because it does not keep the data
  // alive.
  map.clear();
  EXPECT_EQ(target.FittingData.Get(), nullptr);
}

}  // namespace
}  // namespace QV
