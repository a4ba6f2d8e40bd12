// Routines that meshes and controls share: the stretch matrix of a
// transform, counted buffers and reference lists read from a stream, the
// reference-member copy and the bounding record.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneFixtures.h"
#include "qv/persistence/RawDataStream.h"

using namespace scene_test;

namespace {

void ExpectMatrix(const CMatrix3<float>& m, std::initializer_list<float> rows) {
  auto it = rows.begin();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c, ++it) EXPECT_NEAR(m.m[r][c], *it, 1e-6f) << r << "," << c;
}

TEST(StretchMatrix, IdentitySignAndOrientation) {
  CMatrix3<float> m;
  CTransform<float> t = CTransform<float>::Identity();
  t.Rotate = CQuaternion<float>(0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f));  // rotation never enters
  ExpectMatrix(GetMatrix3x3(t, m), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  t.Sign = -1.0f;
  ExpectMatrix(GetMatrix3x3(t, m), {-1, 0, 0, 0, -1, 0, 0, 0, -1});
  t.Sign = 1.0f;
  t.Scale = CVector3<float>(2, 3, 4);
  ExpectMatrix(GetMatrix3x3(t, m), {2, 0, 0, 0, 3, 0, 0, 0, 4});
  // A stretch orientation of 90 degrees about z swaps the x and y scales.
  const float h = std::sqrt(0.5f);
  t.Stretch = CQuaternion<float>(0.0f, 0.0f, h, h);
  ExpectMatrix(GetMatrix3x3(t, m), {3, 0, 0, 0, 2, 0, 0, 0, 4});
}

TEST(StreamBuffers, CountsOfZeroLeaveBuffersAndListsAlone) {
  struct {
    std::uint32_t count;
    float values[6];
  } two{2, {1, 2, 3, 4, 5, 6}};
  CRawDataIStream in(&two, sizeof(two), 306);
  CBuffer<CVector3<float>> v;
  ASSERT_EQ(LoadVector3Buffer(in, v), QV_OK);
  ASSERT_EQ(v.GetCount(), 2u);
  EXPECT_EQ(v[1], CVector3<float>(4, 5, 6));
  EXPECT_EQ(in.GetRemaining(), 0u);

  const std::uint32_t zero[] = {0, 0, 0};
  CRawDataIStream z(zero, sizeof(zero), 306);
  ASSERT_EQ(LoadVector3Buffer(z, v), QV_OK);
  EXPECT_EQ(v.GetCount(), 2u);
  CBuffer<float> f;
  const float one = 9.0f;
  f.Assign(1, &one);
  ASSERT_EQ(StreamReadFloatBuffer(z, f), QV_OK);
  EXPECT_EQ(f.GetCount(), 1u);
  EXPECT_EQ(z.GetRemaining(), 4u);  // each read took exactly its count

  std::vector<std::vector<CPointer<CTelra>>> lists(1);
  CMemberLink link;
  ASSERT_EQ(LoadRefLists(z, link, lists), QV_OK);
  EXPECT_EQ(lists.size(), 1u);

  // Two lists of 3 and 0 references: ids queued in list order.
  const std::uint32_t stored[] = {2, 3, 11, 0, 12, 0, 13, 0, 0};
  CRawDataIStream r(stored, sizeof(stored), 306);
  ASSERT_EQ(LoadRefLists(r, link, lists), QV_OK);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].size(), 3u);
  EXPECT_EQ(link.PendingReferences(), (std::vector<std::uint64_t>{11, 12, 13}));
  EXPECT_EQ(GetRefListsSaveSize(lists), 36u);
  EXPECT_EQ(GetRefListsSaveSize(std::vector<std::vector<int>>{}), 4u);
  EXPECT_EQ(GetRefListsSaveSize(std::vector<std::vector<int>>(1)), 8u);

  // A count larger than what follows is refused before anything is sized.
  const std::uint32_t huge[] = {0x40000000, 1};
  CRawDataIStream h(huge, sizeof(huge), 306);
  EXPECT_EQ(LoadVector3Buffer(h, v), QV_E_BAD_DATA);
}

TEST(CopyRefMember, DisplacesTheTargetsObject) {
  CPointer<CNode> a = MakeNode(u"a"), b = MakeNode(u"b");
  CPointer<CNode> source(a.Get()), target(a.Get());
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(CopyRefMember(displaced, source, target), QV_OK);
  ASSERT_EQ(displaced.size(), 1u);  // the same object is still handed over
  EXPECT_EQ(target.Get(), a.Get());
  CPointer<CNode> empty;
  target.Reset(b.Get());
  EXPECT_EQ(CopyRefMember(displaced, empty, target), QV_OK);
  EXPECT_EQ(target.Get(), nullptr);
  EXPECT_EQ(displaced.size(), 2u);
  CPointer<CNode> none;
  EXPECT_EQ(CopyRefMember(displaced, source, none), QV_OK);
  EXPECT_EQ(displaced.size(), 2u);
  EXPECT_EQ(none.Get(), a.Get());
}

TEST(Bound, MergeTransformAndRay) {
  CBound empty, unit, far;
  unit.SetFromMinMax(CVector3<float>(0, 0, 0), CVector3<float>(1, 1, 1));
  far.SetFromMinMax(CVector3<float>(2, 0, 0), CVector3<float>(3, 1, 1));
  CBound merged = unit;
  merged.Merge(empty);
  EXPECT_EQ(merged.Radius, unit.Radius);
  empty.Merge(unit);
  EXPECT_EQ(empty.Radius, unit.Radius);
  merged.Merge(far);
  EXPECT_EQ(merged.Max, CVector3<float>(3, 1, 1));
  EXPECT_NEAR(merged.Radius, std::sqrt(11.0f) / 2, 1e-6f);
  CBound same;
  unit.Transform(CMatrix4<float>(), same);
  EXPECT_EQ(same.Min, unit.Min);
  EXPECT_EQ(same.Radius, unit.Radius);
  CBound swapped;
  swapped.SetFromMinMax(CVector3<float>(1, 0, 0), CVector3<float>(0, 1, 1));  // kept unsorted
  EXPECT_EQ(swapped.Min.x, 1.0f);
  EXPECT_TRUE(unit.IntersectsRay(unit.Center, CVector3<float>(1, 0, 0)));  // from inside
  EXPECT_TRUE(unit.IntersectsRay(CVector3<float>(-5, 0.5f, 0.5f), CVector3<float>(1, 0, 0)));
  EXPECT_FALSE(unit.IntersectsRay(CVector3<float>(-5, 0.5f, 0.5f), CVector3<float>(-1, 0, 0)));
  CBound point;
  const CVector3<float> p(4, 4, 4);
  point.ComputeFromPoints(1, &p);
  EXPECT_EQ(point.Radius, 0.0f);  // a single point counts as empty
  EXPECT_EQ(point.Center, p);
}

}  // namespace
