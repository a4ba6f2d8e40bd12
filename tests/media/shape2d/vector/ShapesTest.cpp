// Edges and shapes: stored records, run-time paths and bounds, the plane
// mapping into 3D, list references and copies.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorFixtures.h"

using namespace QV;
using namespace vector_test;

namespace {

CEdge::EdgeCurve Curve(float cx, float cy, float ax, float ay) { return {{cx, cy}, {ax, ay}}; }

CPointer<CEdge> MakeEdge(std::initializer_list<CEdge::EdgeCurve> curves) {
  CPointer<CEdge> e(new CEdge);
  std::uint32_t i = 0;
  for (const auto& c : curves) e->SetCurve(i++, c);
  return e;
}

TEST(EdgeRecords, LayoutLoadAndRuntimePath) {
  Creators();
  CEdge empty;
  // The 4-byte curve count is left out of bare, hence the + 4 below: 4 + 8 + 6 + 1 = 19 bytes.
  B bare = stream_bytes::CurrentTelra();
  bare.Floats({0, 0}).U16(0).U16(0).U16(0).U8(0);
  EXPECT_EQ(RecordOf(empty).v.size(), bare.v.size() + 4) << "count, start point, three numbers, flag: 19 bytes";

  CPointer<CEdge> edge = MakeEdge({Curve(1, 2, 3, 4), Curve(5, 6, 7, 8)});
  edge->StartPoint = {-1, -2};
  edge->FillStyleID0 = 1;
  edge->FillStyleID1 = 2;
  edge->LineStyleID = 3;
  edge->NewShape = true;
  B golden = stream_bytes::CurrentTelra();
  // StartPoint is written after the curves, not before them. SetCurve leaves room beyond the two
  // curves, and that room must not reach the record.
  golden.U32(2).Floats({1, 2, 3, 4, 5, 6, 7, 8, -1, -2}).U16(1).U16(2).U16(3).U8(1);
  EXPECT_EQ(RecordOf(*edge).v, golden.v) << "only the counted curves are saved, not the spare room";
  EXPECT_EQ(edge->GetDiskSize(), golden.v.size() + 32);

  CStream s;
  auto* back = LoadCurrent<CEdge>(s, golden);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCurveCount(), 2u);
  ASSERT_EQ(back->GetRtCurves().size(), 2u);
  EXPECT_EQ(back->GetRtCurves()[1].AnchorPoint, (Point2{7, 8}));
  EXPECT_EQ(back->RtStartPoint, (Point2{-1, -2}));
  // Loading fills the run-time path at once, so no resync is due; the bound is left for the next
  // refresh.
  EXPECT_FALSE(back->ReSync);
  EXPECT_TRUE(back->RecalculateBound);
  EXPECT_TRUE(back->NewShape);
  EXPECT_EQ(back->LineStyleID, 3);

  // Older streams: a version chunk after the world-object part.
  B rec = stream_bytes::OlderBaseAndTelra(4, u"E");
  // Version 1.0, one curve, a start point of (0, 0), the three style numbers and a flag byte of 7.
  rec.U32(1).U32(0).U32(1).Floats({1, 1, 2, 2, 0, 0}).U16(4).U16(5).U16(6).U8(7);
  CStream old;
  auto* legacy = LoadOlder<CEdge>(old, "CEdge", rec);
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->FillStyleID1, 5);
  EXPECT_TRUE(legacy->NewShape) << "any byte other than 0 reads as true";

  // A curve count beyond the bytes left fails without allocating.
  B huge = stream_bytes::CurrentTelra();
  // The count promises 268435456 curves of 16 bytes, which is 4 GiB, while two floats follow. In
  // 32-bit arithmetic that product wraps to 0, so a size check made that way would let it pass.
  huge.U32(0x10000000).Floats({1, 2});
  CStream h;
  Result answer = QV_OK;
  EXPECT_EQ(LoadCurrent<CEdge>(h, huge, &answer), nullptr);
  EXPECT_TRUE(Failed(answer));
}

TEST(EdgeRuntime, SetCurveGrowsWithRoomAndRefreshBounds) {
  CPointer<CEdge> edge(new CEdge);
  // Setting index 10 of an empty edge gives 11 counted curves and storage for 74, that is 10 + 64.
  // The skipped entries read as zero, and the spare ones are not counted.
  ASSERT_EQ(edge->SetCurve(10, Curve(1, 1, 2, 2)), QV_OK);
  EXPECT_EQ(edge->GetCurves().size(), 74u);
  EXPECT_EQ(edge->GetCurveCount(), 11u);
  EXPECT_EQ(edge->GetCurves()[9].AnchorPoint, (Point2{0, 0}));
  EXPECT_TRUE(edge->ReSync);
  EXPECT_EQ(edge->SetRtCurve(0, Curve(9, 9, 9, 9)), QV_E_RANGE) << "no run-time path before the resync";

  // The member table lists the stored curves; run-time ones only where they
  // exist.
  MemberLines before;
  edge->DescribeMembers(before);
  auto group = before.Group("CEdge Member");
  // The table goes by the counted curves, so ControlPoint appears 11 times and not 74.
  EXPECT_EQ(std::count(group.begin(), group.end(), "Rt_ControlPoint"), 0);
  EXPECT_EQ(std::count(group.begin(), group.end(), "ControlPoint"), 11);

  const struct {
    // An edge without curves has radius 0, but one whose points coincide gets 1. The last row
    // spans 4 by 3 with a diagonal of 5, so its radius is 2.5 around (2, 1.5).
    std::vector<CEdge::EdgeCurve> curves;
    float radius;
    Point2 center, min, max;
  } cases[] = {
      {{}, 0, {0, 0}, {0, 0}, {0, 0}},
      {{Curve(2, 3, 2, 3), Curve(2, 3, 2, 3)}, 1, {2, 3}, {2, 3}, {2, 3}},  // all points equal
      {{Curve(0, 0, 4, 0), Curve(4, 3, 0, 3)}, 2.5f, {2, 1.5f}, {0, 0}, {4, 3}},
  };
  for (const auto& c : cases) {
    CPointer<CEdge> e(new CEdge);
    for (std::size_t i = 0; i < c.curves.size(); ++i) e->SetCurve(static_cast<std::uint32_t>(i), c.curves[i]);
    e->StartPoint = {100, 100};  // not part of the bound
    // Refresh brings the run-time path up to date, computes the bound from it and clears both
    // flags.
    ASSERT_EQ(e->Refresh(), QV_OK);
    const CBound2& b = e->GetBound();
    EXPECT_FLOAT_EQ(b.Radius, c.radius) << c.curves.size();
    EXPECT_EQ(b.Center.x, c.center.x);
    EXPECT_EQ(b.Center.y, c.center.y);
    EXPECT_EQ(b.Min.x, c.min.x);
    EXPECT_EQ(b.Max.y, c.max.y);
    EXPECT_FALSE(e->RecalculateBound);
    EXPECT_FALSE(e->ReSync);
  }

  // A run-time write shows in the bound after the next refresh; the next
  // evaluation starts again from the stored path.
  CPointer<CEdge> moved = MakeEdge({Curve(0, 0, 1, 1)});
  moved->Refresh();
  ASSERT_EQ(moved->SetRtCurve(0, Curve(0, 0, 9, 1)), QV_OK);
  // Raised by hand so that Refresh computes the bound from the curve just written: Max.x goes from
  // 1 to 9.
  moved->RecalculateBound = true;
  moved->Refresh();
  EXPECT_EQ(moved->GetBound().Max.x, 9.0f);
  // With ReSync set, the evaluation copies the stored path over the run-time one, so the 9 written
  // above is lost and 1 returns.
  moved->ReSync = true;
  ASSERT_EQ(moved->EvaluateData(0), QV_OK);
  EXPECT_EQ(moved->GetRtCurves()[0].AnchorPoint.x, 1.0f);
}

TEST(EdgeCopies, CopyToCopyCurvesFromAndMembers) {
  CPointer<CEdge> source = MakeEdge({Curve(1, 2, 3, 4)});
  source->FillStyleID0 = 7;
  source->FillStyleID1 = 8;
  // Gives the source a run-time path and clears its flags, so the raised flags in the target and
  // the clone must come from the copying.
  source->Refresh();
  CPointer<CEdge> target = MakeEdge({Curve(0, 0, 0, 0), Curve(0, 0, 0, 0)});
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(source->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetCurveCount(), 1u);
  EXPECT_EQ(target->GetRtCurves()[0].ControlPoint, (Point2{1, 2}));
  EXPECT_TRUE(target->ReSync && target->RecalculateBound);
  CPointer<CShape> shape(new CShape);
  EXPECT_EQ(source->CopyTo(shape.Get(), displaced), QV_E_BAD_DATA);

  CPointer<CEdge> copy(new CEdge);
  // Leaves six curves and spare room in the copy. CopyCurvesFrom must cut the storage down to the
  // one curve, and it leaves the run-time path in step, where CopyTo asks for a resync.
  copy->SetCurve(5, Curve(1, 1, 1, 1));
  ASSERT_EQ(copy->CopyCurvesFrom(*source), QV_OK);
  EXPECT_EQ(copy->GetCurves().size(), 1u);
  EXPECT_EQ(copy->GetRtCurves()[0].AnchorPoint, (Point2{3, 4}));
  EXPECT_FALSE(copy->ReSync);

  CPointer<CBase> clone;
  ASSERT_EQ(source->Clone(clone), QV_OK);
  auto* c = ObjectCast<CEdge>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCurveCount(), 1u);
  EXPECT_TRUE(c->RecalculateBound && c->ReSync);
  EXPECT_EQ(c->GetBound().Radius, 0.0f) << "a clone computes its bound anew";

  MemberLines lines;
  source->DescribeMembers(lines);
  // The names are compared as they are printed, so the spaces that end some of them, and the one
  // before an equals sign, matter.
  const std::vector<std::string> head = {"NewShape", "FillStyleID0=7", "FillStyleID1=8", "LineStyleID =0",
                                         "StartPoint", "Curves(1)", "#0", "ControlPoint", "AnchorPoint ",
                                         "Rt_ControlPoint", "Rt_AnchorPoint ", "RecalculateBound", "ReSync*",
                                         "RtStartPoint"};
  const auto group = lines.Group("CEdge Member");
  ASSERT_GE(group.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(group.begin(), group.begin() + head.size()), head);
}

TEST(ShapePlane, PointsAndBoundsInThreeDimensions) {
  const struct {
    // The point (1, 3) is scaled by the direction (2, 1) to (2, 3). SP_YZ then puts the first
    // coordinate into z and the second into y. An unknown plane such as 7 leaves the output as it
    // was.
    std::int32_t plane;
    CVector3<float> out;
  } cases[] = {{SP_XZ, {2, 0, 3}}, {SP_XY, {2, 3, 0}}, {SP_YZ, {0, 3, 2}}, {7, {-1, -1, -1}}};
  for (const auto& c : cases) {
    CShape shape;
    shape.Plane = c.plane;
    shape.Direction = {2, 1};
    CVector3<float> out{-1, -1, -1};
    shape.PlanePointTo3D({1, 3}, out);
    EXPECT_EQ(out.x, c.out.x) << c.plane;
    EXPECT_EQ(out.y, c.out.y) << c.plane;
    EXPECT_EQ(out.z, c.out.z) << c.plane;
  }

  CPointer<CShape> shape(new CShape);
  // A leftover radius, so that an update without edges is seen to empty the bound.
  shape->Bound.Radius = 5;
  ASSERT_EQ(shape->UpdateBound(), QV_OK);
  EXPECT_TRUE(shape->Bound.IsEmpty());
  shape->Plane = SP_XY;
  shape->Direction = {2, 1};
  // The empty entry must be skipped. The last edge is a single point: it stretches the box to x =
  // 3 * 2 = 6 and y = -1, and its radius of 1 does not widen it further. The test does not refresh
  // the edges, so UpdateBound has to cope with freshly set curves.
  shape->Edges = {nullptr, MakeEdge({Curve(0, 0, 1, 1)}), MakeEdge({Curve(3, -1, 3, -1)})};
  ASSERT_EQ(shape->UpdateBound(), QV_OK);
  EXPECT_EQ(shape->Bound.Min.x, 0.0f);
  EXPECT_EQ(shape->Bound.Min.y, -1.0f);
  EXPECT_EQ(shape->Bound.Max.x, 6.0f) << "2D x scaled by the direction";
  EXPECT_EQ(shape->Bound.Max.y, 1.0f);
  EXPECT_FALSE(shape->Bound.IsEmpty());
}

// Loading resolves fill styles, line styles and edges in that order; a null
// id leaves an empty entry.
TEST(ShapeRecords, ListsRoundTripInOrderWithEmptyEntries) {
  Creators();
  CPointer<CShape> shape(new CShape);
  CPointer<CBitmapFillStyle> bitmap(new CBitmapFillStyle);
  // The null in the middle shows that positions are kept, and the two kinds of fill style show
  // that an entry comes back as its own class.
  shape->FillStyles = {new CFillStyle, nullptr, bitmap.Get()};
  shape->LineStyles = {new CLineStyle};
  shape->Edges = {MakeEdge({Curve(1, 1, 2, 2)}), MakeEdge({})};
  shape->Plane = SP_YZ;
  shape->Direction = {0.5f, -1};
  shape->TextureScale = 20;
  shape->GradientUnit = 3;
  CShape bare;
  // Six list entries of 8 bytes: three fill styles with the empty one, one line style and two
  // edges.
  EXPECT_EQ(shape->GetDiskSize(), bare.GetDiskSize() + 6 * 8);
  // The 32 bytes are three list counts, the plane, two direction values, TextureScale and
  // GradientUnit, at 4 bytes each.
  EXPECT_EQ(RecordOf(bare).v.size(), stream_bytes::CurrentTelra().v.size() + 32);

  CStream s;
  auto* back = RoundTrip<CShape>(s, shape.Get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->FillStyles.size(), 3u);
  EXPECT_NE(ObjectCast<CFillStyle>(back->FillStyles[0].Get()), nullptr);
  EXPECT_FALSE(back->FillStyles[0]->HasImage());
  EXPECT_EQ(back->FillStyles[1].Get(), nullptr);
  EXPECT_NE(ObjectCast<CBitmapFillStyle>(back->FillStyles[2].Get()), nullptr);
  ASSERT_EQ(back->LineStyles.size(), 1u);
  ASSERT_EQ(back->Edges.size(), 2u);
  EXPECT_EQ(back->Edges[0]->GetCurveCount(), 1u);
  EXPECT_EQ(back->Edges[1]->GetCurveCount(), 0u);
  EXPECT_EQ(back->Plane, SP_YZ);
  EXPECT_EQ(back->Direction, (Point2{0.5f, -1}));
  EXPECT_EQ(back->TextureScale, 20.0f);
  EXPECT_EQ(back->GradientUnit, 3.0f);

  // Walks reach every element.
  std::vector<CBase*> all;
  back->CollectObjects(all, ObjectFilter{});
  EXPECT_EQ(all.size(), 6u) << "the shape, three styles and two edges";
}

// Three ways to copy a shape: Clone takes the plain fields and leaves the lists empty,
// CloneWithMap duplicates the list elements as well, and CopyTo makes the target share them.
TEST(ShapeCopies, CloneCloneWithMapAndSharedLists) {
  CPointer<CShape> shape(new CShape);
  CPointer<CEdge> edge = MakeEdge({Curve(1, 1, 1, 1)});
  shape->Edges = {edge};
  shape->FillStyles = {new CFillStyle};
  shape->Plane = SP_XY;
  CPointer<CBase> clone;
  ASSERT_EQ(shape->Clone(clone), QV_OK);
  auto* plain = ObjectCast<CShape>(clone.Get());
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->Edges.empty() && plain->FillStyles.empty());
  EXPECT_EQ(plain->Plane, SP_XY);

  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(shape->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* mapped = ObjectCast<CShape>(deep.Get());
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->Edges.size(), 1u);
  EXPECT_NE(mapped->Edges[0].Get(), edge.Get());
  EXPECT_EQ(mapped->Edges[0]->GetCurveCount(), 1u);

  CPointer<CShape> target(new CShape);
  // The source has no line styles, so the target's list must end up empty, with its old entry
  // handed back in displaced.
  CPointer<CLineStyle> old(new CLineStyle);
  target->LineStyles = {old};
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(shape->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Edges[0].Get(), edge.Get()) << "shared, not moved";
  EXPECT_EQ(shape->Edges.size(), 1u);
  EXPECT_TRUE(target->LineStyles.empty());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(shape->CopyTo(edge.Get(), displaced), QV_E_BAD_DATA);

  MemberLines lines;
  shape->DescribeMembers(lines);
  // The plane is shown by the names of its choices, and the style and edge lists have no line in
  // this group.
  const std::vector<std::string> expected = {"{SP_XZ,SP_XY,SP_YZ}", "Direction", "TextureScale", "GradientUnit",
                                             "[Bound", "Radius*", "Center*", "Min*", "Max*"};
  EXPECT_EQ(lines.Group("CShape Member"), expected);
}

}  // namespace
