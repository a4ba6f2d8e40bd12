// The older self-contained morph control: keyed weights over its own dense
// shape on a grid, the world-space turn of the shape, and its layouts with
// float and millisecond key times.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/MorphControl.h"
#include "qv/persistence/MemberLink.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using V3 = CVector3<float>;

using qvtest::Saved;

// A 4 x 4 grid whose vertices 5..6 the shape lifts by z = 2.
struct Grid {
  CPointer<CNode> Root;
  CPointer<CTriMesh> Mesh;
  CPointer<CMorphControl> Morph;
};

Grid MakeGrid() {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterFacialClasses();
  Grid g;
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(16);
  for (std::uint32_t i = 0; i < 16; ++i) data->XYZ[i] = V3(float(i % 4), float(i / 4), 0);
  g.Mesh = scene_test::MakeMesh(data.Get());
  g.Root = scene_test::MakeNode(u"Root");
  g.Root->AttachChild(g.Mesh.Get());
  g.Morph = new CMorphControl;
  EXPECT_EQ(g.Morph->SetOffsetCount(16), QV_OK);
  g.Morph->GetOffsets()[5] = V3(0, 0, 2);
  g.Morph->GetOffsets()[6] = V3(0, 0, 2);
  g.Morph->WeightTime = {0, 6000};
  g.Morph->WeightData = {0.0f, 1.0f};
  EXPECT_EQ(g.Mesh->AddControl(g.Morph.Get()), QV_OK);
  return g;
}

TEST(MorphControl, KeyedWeightsLiftTheGrid) {
  Grid g = MakeGrid();
  struct Row {
    QVTime T;
    float Frequency;
    Result Answer;
    float Z;  // of vertex 5
  } rows[] = {
      {3000, 1, QV_OK, 1.0f},        {9000, 1, QV_OK, 2.0f}, {-100, 1, QV_NOTHING, 0.0f},
      {1500, 2, QV_OK, 1.0f},        {0, 1, QV_NOTHING, 0.0f},
  };
  for (const Row& r : rows) {
    g.Morph->Frequency = r.Frequency;
    // A weight of 0 schedules nothing.
    if (r.Answer == QV_NOTHING) {
      EXPECT_EQ(g.Morph->EvaluateData(r.T), QV_NOTHING) << r.T;
    }
    ASSERT_EQ(g.Mesh->EvaluateData(r.T), QV_OK);
    g.Mesh->UpdateWorldXYZ(false);
    EXPECT_NEAR(g.Mesh->WorldXYZ[5].z, r.Z, 1e-6f) << r.T;
    EXPECT_EQ(g.Mesh->WorldXYZ[5].x, 1.0f);
    EXPECT_EQ(g.Mesh->WorldXYZ[7].z, 0.0f);
  }
  // Without keys nothing is scheduled; without a mesh the answer says so.
  g.Morph->WeightTime.clear();
  g.Morph->WeightData.clear();
  EXPECT_EQ(g.Morph->EvaluateData(3000), QV_OK);
  CMorphControl loose;
  EXPECT_EQ(loose.EvaluateData(0), QV_E_INVALID_ARG);

  // In world space the shape turns with the mesh (scale 2), its move left out.
  CMorphControl one;
  ASSERT_EQ(one.SetOffsetCount(1), QV_OK);
  one.GetOffsets()[0] = V3(1, 0, 0);
  CMatrix4<float> world;
  world.m[0][0] = world.m[1][1] = world.m[2][2] = 2.0f;
  world.SetTranslation({10, 0, 0});
  CBuffer<V3> positions;
  positions.Assign(1, nullptr);
  ASSERT_TRUE(one.AddWeighted(positions, 1.0f, &world));
  EXPECT_EQ(positions[0].x, 2.0f);
  // A buffer shorter than the shape is left alone.
  CBuffer<V3> empty;
  EXPECT_FALSE(g.Morph->AddWeighted(empty, 1.0f, nullptr));
}

TEST(MorphControl, LayoutsOldAndNew) {
  Grid g = MakeGrid();
  const std::size_t base = Saved(CDataControl()).size();
  CMorphControl free;  // of no mesh: nothing of it refers outside
  ASSERT_EQ(free.SetOffsetCount(16), QV_OK);
  free.GetOffsets()[6] = V3(0, 0, 2);
  free.WeightTime = {0, 6000};
  free.WeightData = {0.0f, 1.0f};
  const Bytes bytes = Saved(free);
  ASSERT_EQ(bytes.size(), base + 12 + 12 * 16 + 8 + 8);
  {
    ByteStream in(Bytes(bytes.begin() + 12, bytes.end()));
    CLoadContext link;
    CMorphControl back;
    ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(back.GetOffsetCount(), 16u);
    EXPECT_EQ(back.GetOffsets()[6].z, 2.0f);
    EXPECT_EQ(back.WeightTime, (std::vector<QVTime>{0, 6000}));
    const Bytes again = Saved(back);
    EXPECT_EQ(Bytes(again.begin() + 20, again.end()), Bytes(bytes.begin() + 20, bytes.end()));
  }

  // Class 2.1 stores float milliseconds, 2.2 int32 milliseconds; a weight
  // missing for a time is 0.
  const Bytes head(bytes.begin() + 12, bytes.begin() + static_cast<std::ptrdiff_t>(base));
  for (std::int32_t v : {201, 202}) {
    B b;
    b.bytes(head).u32(0).u32(1).f32(0.5f).u32(2);
    if (v < 202) b.f32(999.6f).f32(2000.0f);
    else b.i32(1000).i32(2000);
    ByteStream in(b.d);
    in.ClassVersions[&rtti::CMorphControl] = v;
    CLoadContext link;
    CMorphControl o;
    ASSERT_EQ(o.Load(in, link, nullptr), QV_OK) << v;
    EXPECT_EQ(o.WeightTime, (std::vector<QVTime>{6000, 12000})) << v;
    EXPECT_EQ(o.WeightData, (std::vector<float>{0.5f, 0.0f}));
    EXPECT_FLOAT_EQ(o.WeightAt(9000), 0.25f);
  }

  // A stream of 301 with class 2.0: the times first lose the control's
  // weight (100), then turn from milliseconds into ticks.
  {
    B l;
    l.i32(2).i32(2).u64(41).wstr(u"Morph");                                    // object
    l.i32(2).i32(2).u64(0).u64(0).u64(0);                                      // telra
    l.i32(2).i32(4).i32(0).f32(0).f32(100).f32(1).u8(1).u64(0).u64(0).u32(0);  // control, weight 100
    l.i32(2).i32(0);                                                           // data control
    l.i32(2).i32(0).u32(0).u32(1).f32(1).u32(1).f32(1000.0f);
    ByteStream in(l.d, 301);
    CLoadContext link;
    CMorphControl o;
    ASSERT_EQ(o.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(o.WeightTime, std::vector<QVTime>{5400});
  }

  // A shape larger than the record is refused before it is made.
  B damaged;
  damaged.bytes(head).u32(0x10000000);
  ByteStream in(damaged.d);
  CLoadContext link;
  CMorphControl refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_BAD_DATA);
  EXPECT_EQ(refused.GetOffsetCount(), 0u);

  // Copies and clones carry the shape and the keys.
  CMorphControl copy;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(g.Morph->CopyTo(&copy, displaced), QV_OK);
  EXPECT_EQ(copy.GetOffsets()[5].z, 2.0f);
  EXPECT_EQ(copy.WeightData, g.Morph->WeightData);
  CPointer<CBase> clone;
  ASSERT_EQ(g.Morph->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CMorphControl>(clone.Get())->GetOffsetCount(), 16u);
  CDataControl other;
  EXPECT_EQ(g.Morph->CopyTo(&other, displaced), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
