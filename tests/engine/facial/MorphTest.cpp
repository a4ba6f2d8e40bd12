// Morph targets and the morpher: packing and expansion of offsets, the lock
// protocol, weights and constraints, a keyed grid evaluated through the
// mesh's update (with a skin after the morph), persistence with its older
// layouts, and damaged run tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../character/ByteStream.h"
#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using V3 = CVector3<float>;

void Classes() {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterFacialClasses();
}

CPointer<CMorphData> MakeMorph(const std::vector<V3>& dense) {
  CPointer<CMorphData> m(new CMorphData);
  CBuffer<V3> b;
  b.Assign(dense.size(), dense.data());
  EXPECT_EQ(m->SetVertexOffsets(b), QV_OK);
  return m;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> RunsOf(CMorphData& m) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  EXPECT_EQ(m.Lock(), QV_OK);
  for (std::uint64_t r = 0; r < m.GetRunCount(); ++r) out.emplace_back(m.GetRuns()[r].First, m.GetRuns()[r].Length);
  m.Unlock();
  return out;
}

TEST(MorphData, PacksNonZeroOffsetsIntoRunsAndExpandsThemBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<V3> dense;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  };
  const V3 z(0, 0, 0), a(1, 2, 3);
  const std::vector<Case> cases = {
      {"all zero", {z, z, z, z}, {}},
      {"2,3,4 and 7 of 10", {z, z, a, a, a, z, z, a, z, z}, {{2, 3}, {7, 1}}},
      {"1e-5 is stored, below it is not", {V3(1e-5f, 0, 0), V3(9.9e-6f, -9.9e-6f, 0), z}, {{0, 1}}},
      {"last vertex non-zero", {z, z, a}, {{2, 1}}},
      {"NaN counts as non-zero", {z, V3(nan, 0, 0), z}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    CPointer<CMorphData> m = MakeMorph(c.dense);
    EXPECT_EQ(m->GetVertexCount(), c.dense.size()) << c.what;
    EXPECT_EQ(RunsOf(*m), c.runs) << c.what;
    EXPECT_EQ(m->GetLockCount(), 0u) << c.what;
    std::uint64_t stored = 0;
    for (auto& r : c.runs) stored += r.second;
    EXPECT_EQ(m->GetOffsetCount(), stored) << c.what;
    EXPECT_EQ(m->BuildIndexData(), QV_OK);  // packed already: nothing changes
    EXPECT_EQ(RunsOf(*m), c.runs) << c.what;
    CBuffer<V3> back;
    ASSERT_EQ(m->GetVertexOffsets(back), QV_OK);
    ASSERT_EQ(back.GetCount(), c.dense.size());
    for (std::size_t i = 0; i < c.dense.size(); ++i) {
      const bool kept = std::any_of(c.runs.begin(), c.runs.end(),
                                    [&](auto& r) { return i >= r.first && i < r.first + r.second; });
      const V3 want = kept ? c.dense[i] : z;
      if (std::isnan(want.x)) {
        EXPECT_TRUE(std::isnan(back[i].x));
      } else {
        EXPECT_EQ(back[i], want) << c.what << " vertex " << i;
      }
    }
  }
  // An all-zero morph is near zero and its weighted add changes nothing.
  CPointer<CMorphData> zero = MakeMorph({z, z, z});
  EXPECT_TRUE(zero->IsZero());
  EXPECT_EQ(zero->Lock(), QV_OK);
  EXPECT_EQ(zero->GetLockCount(), 0u);
  CBuffer<V3> v;
  v.Assign(3, nullptr);
  EXPECT_EQ(zero->AddWeightedOffsets(1.0f, v), QV_OK);
  EXPECT_EQ(v[0], z);
  EXPECT_FALSE(MakeMorph({z, V3(0, 2e-5f, 0)})->IsZero());
}

TEST(MorphData, CopyToMovesTheStorageAndKeepsTheTargetsLocks) {
  const V3 z(0, 0, 0);
  CPointer<CMorphData> a = MakeMorph({z, V3(1, 0, 0), V3(2, 0, 0)});
  CPointer<CMorphData> b = MakeMorph({V3(5, 5, 5)});
  ASSERT_EQ(b->Lock(), QV_OK);  // a holder of b
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(a->GetOffsetCount(), 0u);
  EXPECT_EQ(a->GetRunCount(), 0u);
  EXPECT_EQ(b->GetVertexCount(), 3u);
  EXPECT_EQ(b->GetLockCount(), 1u);
  ASSERT_NE(b->GetPackedOffsets(), nullptr);  // still mapped for its holder
  EXPECT_EQ(b->GetPackedOffsets()[1], V3(2, 0, 0));
  b->Unlock();
  EXPECT_EQ(b->GetLockCount(), 0u);
  b->Unlock();  // an unmatched unlock changes nothing
  EXPECT_EQ(b->GetLockCount(), 0u);

  // The slider record: the image moves, the path stays with the source.
  CHXMorphData s;
  EXPECT_EQ(s.Max, 100.0f);
  const std::uint8_t png[3] = {1, 2, 3};
  s.Image.Assign(3, png);
  s.ImagePath = u"p.png";
  CPointer<CHXMorphData> t(new CHXMorphData);
  ASSERT_EQ(s.CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->Image.GetCount(), 3u);
  EXPECT_TRUE(s.Image.IsEmpty());
  EXPECT_EQ(s.ImagePath, u"p.png");
  EXPECT_EQ(t->ImagePath, u"p.png");
}

TEST(Morpher, WeightsConstraintsAndVertexCounts) {
  const V3 z(0, 0, 0), a(1, 0, 0);
  CPointer<CMorpherControl> m(new CMorpherControl);
  ASSERT_EQ(m->AddMorphTarget(MakeMorph({a, z, z}).Get()), QV_OK);
  ASSERT_EQ(m->AddMorphTarget(MakeMorph({z, a, z}).Get()), QV_OK);
  EXPECT_EQ(m->GetQuantity(), 3u);
  EXPECT_EQ(m->GetMorphTarget(0)->GetLockCount(), 1u);  // listed targets stay mapped
  const float two[2] = {0.5f, 0.25f};
  m->SetWeights(two, 2);
  ASSERT_EQ(m->AddMorphTarget(nullptr), QV_OK);  // a change of targets zeroes every weight
  ASSERT_EQ(m->GetWeights().GetCount(), 3u);
  EXPECT_EQ(m->GetWeights()[0], 0.0f);
  const float five[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  m->SetWeights(five, 5);
  EXPECT_EQ(m->GetWeights()[1], 0.2f);
  EXPECT_EQ(m->GetWeights()[2], 0.0f);  // an empty target entry
  m->SetWeights(five, 1);
  EXPECT_EQ(m->GetWeights()[1], 0.0f);

  struct Case {
    std::uint32_t c, t;
    float max, w0, w1, want0;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 1.4f, 0.3f, 1.0f}, {0, 1, 1.0f, 0.8f, 0.6f, 0.4f}, {0, 1, 1.0f, 0.3f, 1.5f, 0.0f},
      {2, 2, 0.0f, 0.8f, 0.6f, 0.8f},  // names the empty entry
      {7, 0, 0.0f, 0.8f, 0.6f, 0.8f},  // beyond the targets
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m->ClearConstraints(), QV_OK);
    ASSERT_EQ(m->AddConstraint(c.c, c.t, c.max), QV_OK);
    const float w[2] = {c.w0, c.w1};
    m->SetWeights(w, 2);
    EXPECT_FLOAT_EQ(m->GetWeights()[0], c.want0) << c.c << "," << c.t;
    EXPECT_FLOAT_EQ(m->GetWeights()[1], c.w1);
  }
  EXPECT_EQ(m->AddConstraint(0, 0, -0.1f), QV_E_INVALID_ARG);

  // The vertex-count rule.
  CPointer<CMorphData> none(new CMorphData);
  EXPECT_EQ(m->AddMorphBase(none.Get()), QV_OK);
  EXPECT_EQ(m->AddMorphTarget(MakeMorph({a, a}).Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(m->GetMorphTargetCount(), 3u);
  EXPECT_EQ(m->AddMorphBase(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(m->SetMorphTarget(3, nullptr), QV_E_RANGE);
  EXPECT_EQ(m->RemoveMorphTarget(9), QV_E_RANGE);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m->RemoveMorphTarget(0), QV_OK);
  EXPECT_EQ(m->GetQuantity(), 3u);  // a base morph is still listed
  ASSERT_EQ(m->ClearMorphBases(), QV_OK);
  EXPECT_EQ(m->GetQuantity(), 3u);  // kept until derived again
  ASSERT_EQ(m->UpdateVertexCount(), QV_OK);
  EXPECT_EQ(m->GetQuantity(), 0u);
  ASSERT_EQ(m->AddMorphTarget(MakeMorph({a}).Get()), QV_OK);
  EXPECT_EQ(m->AddMorphBase(MakeMorph({a, a}).Get()), QV_E_INVALID_ARG);  // 2 against 1
  ASSERT_EQ(m->RemoveMorphTarget(0), QV_OK);
  EXPECT_EQ(m->GetQuantity(), 0u);
}

// A 10 x 10 grid (vertex i at (i % 10, i / 10, 0)); target A lifts vertices
// 10..19 by z = 1, target B moves 15..24 and the last vertex by x = 1. The
// key control ramps A from 0 to 1 and B from 0.25 to 0.75 over 0..6000;
// constraint (0, 1, 1.0) keeps wA + wB <= 1 by lowering wA.
struct Grid {
  CPointer<CNode> Root;
  CPointer<CTriMesh> Mesh;
  CMorpherControl* Morpher = nullptr;
  CMorphWeightKeyControl* Keys = nullptr;
};

Grid MakeGrid() {
  Grid g;
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(100);
  for (std::uint32_t i = 0; i < 100; ++i) data->XYZ[i] = V3(float(i % 10), float(i / 10), 0);
  g.Mesh = scene_test::MakeMesh(data.Get());
  g.Root = scene_test::MakeNode(u"Root");
  g.Root->AttachChild(g.Mesh.Get());
  std::vector<V3> a(100), b(100);
  for (int i = 10; i < 20; ++i) a[i] = V3(0, 0, 1);
  for (int i = 15; i < 25; ++i) b[i] = V3(1, 0, 0);
  b[99] = V3(1, 0, 0);
  CPointer<CMorphData> ma = MakeMorph(a), mb = MakeMorph(b);
  ma->SetName(u"A");
  mb->SetName(u"B");
  g.Morpher = new CMorpherControl;
  g.Mesh->AddControl(g.Morpher);
  EXPECT_EQ(g.Morpher->AddMorphBase(ma.Get()), QV_OK);
  EXPECT_EQ(g.Morpher->AddMorphTarget(ma.Get()), QV_OK);
  EXPECT_EQ(g.Morpher->AddMorphTarget(mb.Get()), QV_OK);
  EXPECT_EQ(g.Morpher->AddConstraint(0, 1, 1.0f), QV_OK);
  g.Keys = new CMorphWeightKeyControl;
  g.Morpher->AddControl(g.Keys);
  EXPECT_EQ(g.Keys->SetChannelCount(2, false), QV_OK);
  EXPECT_EQ(g.Keys->SetWeightKey(0, 6000, 1.0f), QV_OK);  // out of order on purpose
  EXPECT_EQ(g.Keys->SetWeightKey(0, 0, 0.0f), QV_OK);
  EXPECT_EQ(g.Keys->SetWeightKey(1, 0, 0.25f), QV_OK);
  EXPECT_EQ(g.Keys->SetWeightKey(1, 6000, 0.75f), QV_OK);
  return g;
}

void ExpectGridAt(CTriMesh& mesh, QVTime t, float wa, float wb) {
  ASSERT_EQ(mesh.EvaluateData(t), QV_OK);
  mesh.UpdateWorldXYZ(false);
  const struct {
    int v;
    V3 want;
  } rows[] = {{12, V3(2, 1, wa)}, {17, V3(7 + wb, 1, wa)}, {22, V3(2 + wb, 2, 0)},
              {99, V3(9 + wb, 9, 0)}, {50, V3(0, 5, 0)},  {9, V3(9, 0, 0)}};
  for (const auto& r : rows) {
    const V3 got = mesh.WorldXYZ[std::size_t(r.v)];
    EXPECT_NEAR(got.x, r.want.x, 1e-6f) << "t " << t << " vertex " << r.v;
    EXPECT_NEAR(got.y, r.want.y, 1e-6f) << "t " << t << " vertex " << r.v;
    EXPECT_NEAR(got.z, r.want.z, 1e-6f) << "t " << t << " vertex " << r.v;
  }
}

TEST(Morpher, KeyedGridEvaluatesToTheHandTable) {
  Grid g = MakeGrid();
  ExpectGridAt(*g.Mesh, 0, 0.0f, 0.25f);
  ExpectGridAt(*g.Mesh, 3000, 0.5f, 0.5f);
  ExpectGridAt(*g.Mesh, 6000, 0.25f, 0.75f);  // 1.0 capped by the constraint
  ExpectGridAt(*g.Mesh, 9000, 0.25f, 0.75f);
  EXPECT_TRUE(g.Mesh->ReCalculateNormal);
  float w = 0;
  EXPECT_TRUE(g.Morpher->GetChannelValue(1, 1, w));
  EXPECT_FLOAT_EQ(w, 0.75f);
  EXPECT_FALSE(g.Morpher->GetChannelValue(2, 1, w));
  EXPECT_FALSE(g.Morpher->GetChannelValue(0, 0, w));

  // A weight below 1e-5 does not touch the mesh.
  g.Keys->Active = false;
  const float tiny[2] = {0.000009f, 0.0f};
  g.Morpher->SetWeights(tiny, 2);
  g.Mesh->ReCalculateNormal = false;
  ASSERT_EQ(g.Mesh->EvaluateData(0), QV_OK);
  g.Mesh->UpdateWorldXYZ(false);
  EXPECT_EQ(g.Mesh->WorldXYZ[12].z, 0.0f);
  EXPECT_FALSE(g.Mesh->ReCalculateNormal);
  // An inactive morpher schedules nothing.
  g.Morpher->Active = false;
  EXPECT_EQ(g.Morpher->EvaluateData(0), QV_NOTHING);
}

TEST(Morpher, SkinningRunsOnTheMorphedPositions) {
  // One bone that scales by 2: morph then skin gives (1 + 1) x 2 = 4, skin
  // then morph would give 3.
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(1);
  data->XYZ[0] = V3(1, 0, 0);
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(data.Get());
  auto* morpher = new CMorpherControl;
  ASSERT_EQ(mesh->AddControl(morpher), QV_OK);
  ASSERT_EQ(morpher->AddMorphTarget(MakeMorph({V3(1, 0, 0)}).Get()), QV_OK);
  const float one = 1.0f;
  morpher->SetWeights(&one, 1);
  CPointer<CNode> bone(new CNode);
  auto* skin = new CBoneSkinControl;
  ASSERT_EQ(mesh->AddControl(skin), QV_OK);
  skin->AddBone(bone.Get(), CMatrix4<float>(), CMatrix4<float>());
  skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}});
  bone->WorldMatrix.m[0][0] = bone->WorldMatrix.m[1][1] = bone->WorldMatrix.m[2][2] = 2.0f;
  ASSERT_EQ(skin->EvaluateRts(0), QV_OK);
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  mesh->UpdateWorldXYZ(false);
  EXPECT_NEAR(mesh->WorldXYZ[0].x, 4.0f, 1e-5f);
}

template <class T>
std::size_t SavedSize(const T& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data.size();
}

TEST(MorphPersistence, SaveLoadSaveKeepsTheBytesAndTheSizes) {
  Classes();
  ResetUniqueIDs(7000);
  Grid g = MakeGrid();
  g.Morpher->GetMorphTarget(1)->AddCustomData(new CHXMorphData);
  const Bytes first = scene_test::SaveRoot(g.Root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* morpher = ObjectCast<CMorpherControl>(FindObjectOfClass(root, rtti::CMorpherControl));
  ASSERT_NE(morpher, nullptr);
  ASSERT_EQ(morpher->GetMorphTargetCount(), 2u);
  ASSERT_EQ(morpher->GetMorphBaseCount(), 1u);
  EXPECT_EQ(morpher->GetMorphBase(0), morpher->GetMorphTarget(0));  // one object, shared
  EXPECT_EQ(morpher->GetMorphTarget(1)->GetLockCount(), 1u);        // locked again after the load
  EXPECT_EQ(RunsOf(*morpher->GetMorphTarget(1)), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{15, 10}, {99, 1}}));
  ASSERT_EQ(morpher->GetConstraints().size(), 1u);
  EXPECT_EQ(morpher->GetConstraints()[0], (CMorpherControl::CConstraintData{0, 1, 1.0f}));
  auto* mesh = ObjectCast<CTriMesh>(FindObjectOfClass(root, rtti::CTriMesh));
  ASSERT_NE(mesh, nullptr);
  ExpectGridAt(*mesh, 3000, 0.5f, 0.5f);

  const Bytes second = scene_test::SaveRoot(root);
  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(second, scene_test::SaveRoot(ObjectCast<CNode>(again.GetRootNode(0))));

  // Every record's size is what it writes, and the layouts add what they say.
  const std::size_t controlPart = SavedSize(CDataControl());
  EXPECT_EQ(SavedSize(*morpher), controlPart + 20 + 4 * 2 + 20 * 1 + 8 * 3);
  const std::size_t customPart = SavedSize(CMorphData());
  EXPECT_EQ(customPart, SavedSize(CCustomData()) + 12);
  CMorphData namedB;
  namedB.SetName(u"B");
  EXPECT_EQ(SavedSize(*morpher->GetMorphTarget(1)), SavedSize(namedB) + 12 * 11 + 8 * 2);
  EXPECT_EQ(SavedSize(CHXMorphData()), SavedSize(CCustomData()) + 20);
  auto* keys = ObjectCast<CMorphWeightKeyControl>(FindObjectOfClass(root, rtti::CMorphWeightKeyControl));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(SavedSize(*keys), controlPart + 4 + 4 * 2 + 4 + 2 * (4 + 2 * 40));
}

// The object and custom-data parts of a record in a stream of version 301.
B LegacyCustomDataHead() {
  B b;
  b.i32(2).i32(2).u64(4242).wstr(u"M");
  b.i32(2).i32(3).u64(0);
  return b;
}

Result LoadLegacyMorph(const B& b, CMorphData& m) {
  ByteStream in(b.d, 301);
  CLoadContext link;
  const Result r = m.Load(in, link, nullptr);
  if (r == QV_OK) {
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  return r;
}

TEST(MorphPersistence, OlderLayoutsLoad) {
  // 1.0: five dense offsets, two of them non-zero.
  B v100 = LegacyCustomDataHead();
  v100.i32(1).i32(0).u32(5).floats({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  CMorphData a;
  ASSERT_EQ(LoadLegacyMorph(v100, a), QV_OK);
  EXPECT_EQ(a.GetVertexCount(), 5u);
  EXPECT_EQ(a.GetOffsetCount(), 2u);
  EXPECT_EQ(RunsOf(a), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {4, 1}}));
  // 1.1 adds an ignored value after the offsets.
  B v101 = LegacyCustomDataHead();
  v101.i32(1).i32(1).u32(2).floats({0, 0, 0, 0, 3, 0}).u32(77);
  CMorphData b;
  ASSERT_EQ(LoadLegacyMorph(v101, b), QV_OK);
  EXPECT_EQ(RunsOf(b), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
  // 1.2: packed, with an ignored value between offsets and runs.
  B v102 = LegacyCustomDataHead();
  v102.i32(1).i32(2).u32(3).floats({1, 1, 1, 2, 2, 2, 3, 3, 3}).u32(99);
  v102.u32(2).u32(0).u32(1).u32(5).u32(2).u32(8);
  CMorphData c;
  ASSERT_EQ(LoadLegacyMorph(v102, c), QV_OK);
  EXPECT_EQ(c.GetVertexCount(), 8u);
  EXPECT_EQ(RunsOf(c), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {5, 2}}));
  // A version newer than the class.
  B v105 = LegacyCustomDataHead();
  v105.i32(1).i32(5);
  CMorphData d;
  EXPECT_EQ(LoadLegacyMorph(v105, d), QV_E_TOO_NEW);
}

TEST(MorphPersistence, DamagedRunTablesAreRefused) {
  // A saved morph with three offsets in runs (0, 1) and (3, 2) of five
  // vertices; each case writes other runs and vertex count over its tail.
  const V3 z(0, 0, 0), a(1, 1, 1);
  CPointer<CMorphData> good = MakeMorph({a, z, z, a, a});
  ByteStream out;
  ASSERT_EQ(good->Save(out, nullptr), QV_OK);
  const std::size_t tail = out.Data.size() - 4 - 16;  // the two runs and the vertex count
  struct Case {
    const char* what;
    std::uint32_t runs[4];  // first, length pairs
    std::uint32_t vq;
    Result want;
  };
  const Case cases[] = {
      {"sound", {0, 1, 3, 2}, 5, QV_OK},
      {"past the vertex count", {0, 1, 4, 2}, 5, QV_E_BAD_DATA},
      {"overlapping", {0, 2, 1, 1}, 5, QV_E_BAD_DATA},
      {"descending", {3, 2, 0, 1}, 5, QV_E_BAD_DATA},
      {"lengths do not cover the offsets", {0, 1, 3, 1}, 5, QV_E_BAD_DATA},
      {"empty run", {0, 0, 1, 3}, 5, QV_E_BAD_DATA},
      {"run past 2^32", {0, 1, 0xFFFFFFFFu, 2}, 5, QV_E_BAD_DATA},
  };
  for (const Case& c : cases) {
    Bytes bytes = out.Data;
    for (int i = 0; i < 4; ++i) std::memcpy(&bytes[tail + 4 * i], &c.runs[i], 4);
    std::memcpy(&bytes[tail + 16], &c.vq, 4);
    ByteStream in(Bytes(bytes.begin() + 12, bytes.end()), 306);  // past the class id and size
    CLoadContext link;
    CMorphData m;
    EXPECT_EQ(m.Load(in, link, nullptr), c.want) << c.what;
  }
  // A huge stored offset count fails before anything is allocated.
  Bytes bytes = out.Data;
  const std::uint32_t huge = 0x7FFFFFFF;
  std::memcpy(&bytes[out.Data.size() - 4 - 16 - 4 - 36 - 4], &huge, 4);
  ByteStream in(Bytes(bytes.begin() + 12, bytes.end()), 306);
  CLoadContext link;
  CMorphData m;
  EXPECT_EQ(m.Load(in, link, nullptr), QV_E_BAD_DATA);
}

TEST(MorphPersistence, OlderMorpherWithItsExtraLeadingId) {
  // Object, world-object, control 2.05 and data-control parts of a 301
  // stream, then the morpher's version 1.0 with one leading id.
  B b;
  b.u32(2).u32(2).u64(41).wstr(u"K");
  b.u32(2).u32(2).u64(0).u64(0).u64(0);
  b.u32(2).u32(5).i32(0).f32(0.0f).f32(1.0f).f32(1.0f).u8(1).u64(0).u64(0).u32(0);
  b.u32(1).u32(0);  // data control
  b.u32(1).u32(0).u64(555);
  b.u32(1).u64(0).u32(2).u64(0).u64(0).u32(2).f32(0.5f).f32(0.25f).u32(12);
  ByteStream in(b.d, 301);
  CLoadContext link;
  CMorpherControl m;
  ASSERT_EQ(m.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(m.ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(m.GetMorphTargetCount(), 2u);
  EXPECT_EQ(m.GetMorphBaseCount(), 0u);  // the base id named nothing
  EXPECT_EQ(m.GetQuantity(), 12u);
  EXPECT_FLOAT_EQ(m.GetWeights()[1], 0.25f);
}

TEST(MorphWeightKeys, KeySearchTransitionsAndChannelCounts) {
  CMorphWeightKeyControl k;
  ASSERT_EQ(k.SetChannelCount(3, false), QV_OK);
  EXPECT_EQ(k.SetChannelCount(3, false), QV_NOTHING);
  EXPECT_EQ(k.SetChannelCount(0, false), QV_E_INVALID_ARG);
  EXPECT_EQ(k.SetWeightKey(3, 0, 1.0f), QV_E_INVALID_ARG);
  ASSERT_EQ(k.SetWeightKey(0, 0, 0.0f), QV_OK);
  ASSERT_EQ(k.SetWeightKey(0, 6000, 1.0f), QV_OK);
  ASSERT_EQ(k.SetWeightKey(1, 0, 0.0f), QV_OK);
  ASSERT_EQ(k.SetWeightKey(1, 6000, 1.0f, TT_STEP), QV_OK);
  ASSERT_EQ(k.SetWeightKey(2, 100, 0.5f), QV_OK);
  ASSERT_EQ(k.SetWeightKey(2, 100, 0.7f), QV_OK);  // the same time replaces
  EXPECT_EQ(k.GetKeys()[2].size(), 1u);
  const struct {
    QVTime t;
    float w0, w1;
  } rows[] = {{3000, 0.5f, 0.0f}, {-100, 0.0f, 0.0f}, {9000, 1.0f, 1.0f}, {5999, 5999.0f / 6000, 0.0f},
              {6000, 1.0f, 1.0f}, {1500, 0.25f, 0.0f}};
  for (const auto& r : rows) {
    ASSERT_EQ(k.EvaluateData(r.t), QV_OK);
    EXPECT_FLOAT_EQ(k.GetWeights()[0], r.w0) << r.t;
    EXPECT_FLOAT_EQ(k.GetWeights()[1], r.w1) << r.t;
    EXPECT_FLOAT_EQ(k.GetWeights()[2], 0.7f) << r.t;  // one key holds everywhere
  }
  EXPECT_EQ(k.GetLastKeyTime(), 6000);
  ASSERT_EQ(k.SetChannelCount(5, false), QV_OK);  // keys kept, weights zeroed
  EXPECT_EQ(k.GetKeys()[0].size(), 2u);
  EXPECT_EQ(k.GetWeights()[0], 0.0f);
  ASSERT_EQ(k.EvaluateData(3000), QV_OK);
  EXPECT_EQ(k.GetWeights()[3], 0.0f);  // a channel without keys
  ASSERT_EQ(k.SetChannelCount(5, true), QV_OK);
  EXPECT_TRUE(k.GetKeys()[0].empty());
  // A weight-key version 1.1 is newer than the class.
  CMorphWeightKeyControl::CWeightKey key;
  ByteStream out;
  ASSERT_EQ(key.Save(out), QV_OK);
  ASSERT_EQ(out.Data.size(), 40u);
  out.Data[32] = 1;
  ByteStream in(out.Data);
  EXPECT_EQ(key.Load(in), QV_E_TOO_NEW);
  // An inactive control evaluates and writes nothing.
  k.Active = false;
  EXPECT_EQ(k.EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(k.ApplyData(), QV_NOTHING);
}

}  // namespace
}  // namespace QV
