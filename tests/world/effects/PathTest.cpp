// Paths: curve sampling and the lookups by length at known points, closing
// and opening, the handle rules, terrain projection, the follower
// rotations, and the stored records of every version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EffectsFixtures.h"
#include "qv/effects/Path.h"

namespace QV {
namespace {

using namespace effects_test;

constexpr float kSqrt2 = 1.41421356f;

void ExpectNear(const CVector3<float>& got, const CVector3<float>& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

void ExpectQuat(const CQuaternion<float>& got, const CQuaternion<float>& want, const char* what) {
  // q and -q are one rotation.
  const float sign = got.Dot(want) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(got.x * sign, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y * sign, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z * sign, want.z, 1e-5f) << what;
  EXPECT_NEAR(got.w * sign, want.w, 1e-5f) << what;
}

TEST(PathSampling, SamplesPerSegmentFollowTheCumulativeLength) {
  // Two straight legs of 100 along X (the default handles lie on the line):
  // the second pass divides the spacing 10 by the length up to each
  // segment's end, so the legs take 10 and 20 samples.
  CPointer<CPath> p = MakePath({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
  ASSERT_EQ(p->LineXYZ.size(), 31u);
  ASSERT_EQ(p->CtrlAtLength, (std::vector<std::int32_t>{0, 10, 30}));
  EXPECT_EQ(p->Length.front(), 0.0f);
  EXPECT_EQ(p->Length.back(), 1.0f);
  EXPECT_TRUE(p->DataUpdated);
  struct Case {
    float x;
    CVector3<float> at;
  } cases[] = {{0.0f, {0, 0, 0}}, {0.25f, {50, 0, 0}}, {0.5f, {100, 0, 0}}, {0.75f, {150, 0, 0}}, {1.0f, {200, 0, 0}}};
  for (const Case& c : cases) {
    CVector3<float> got;
    ASSERT_EQ(p->GetPositionAtLength(c.x, got), QV_OK);
    ExpectNear(got, c.at, 0.5f, "position at length");
  }
  // Directions at the user points run along the path.
  ASSERT_EQ(p->CtrlDir.size(), 3u);
  for (const CVector3<float>& d : p->CtrlDir) ExpectNear(d, {1, 0, 0}, 1e-4f, "direction");
  // The local bound covers the samples; the world frame follows the placement.
  p->WorldMatrix.SetTranslation(CVector3<float>(0, 0, 7));
  CVector3<float> position, direction;
  CQuaternion<float> up;
  ASSERT_EQ(p->GetWorldFrameAtLength(0.5f, position, direction, up), QV_OK);
  ExpectNear(position, {100, 0, 7}, 0.5f, "world position");
  ExpectNear(direction, {1, 0, 0}, 1e-4f, "world direction");
}

TEST(PathSampling, SplineThroughItsPointsAndParameterClamping) {
  CPointer<CPath> straight = StraightPath(100);
  // The natural spline through two points has no curvature.
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) ExpectNear(straight->GetPositionAtParameter(t), {100 * t, 0, 0}, 1e-3f, "spline");
  CPointer<CPath> bend = MakePath({{0, 0, 0}, {50, 40, 0}, {100, 0, 10}}, CPath::PT_Spline);
  ExpectNear(bend->GetPositionAtParameter(-3.0f), {0, 0, 0}, 1e-4f, "before the first point");
  ExpectNear(bend->GetPositionAtParameter(1.0f), {50, 40, 0}, 1e-3f, "through the middle point");
  ExpectNear(bend->GetPositionAtParameter(2.0f), {100, 0, 10}, 1e-3f, "at the last point");
  ExpectNear(bend->GetPositionAtParameter(9.0f), {100, 0, 10}, 1e-3f, "beyond the last segment");
  // A straight-line type evaluates to the origin everywhere.
  CPointer<CPath> linear = MakePath({{5, 5, 5}, {9, 9, 9}}, CPath::PT_Linear);
  ExpectNear(linear->GetPositionAtParameter(0.5f), {0, 0, 0}, 0.0f, "linear type");
}

TEST(PathSampling, DegeneratePaths) {
  // One point: one sample there, and every lookup answers it.
  CPointer<CPath> one = MakePath({{3, 4, 5}});
  EXPECT_EQ(one->Length, std::vector<float>{0.0f});
  EXPECT_EQ(one->SampleRatio, std::vector<float>{0.0f});
  EXPECT_EQ(one->CtrlAtLength, std::vector<std::int32_t>{0});
  for (float x : {0.0f, 0.5f, 1.0f}) {
    CVector3<float> got;
    ASSERT_EQ(one->GetPositionAtLength(x, got), QV_OK);
    ExpectNear(got, {3, 4, 5}, 0.0f, "single point");
  }
  // Coincident points have no length: no division by it, the point everywhere.
  CPointer<CPath> same = MakePath({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, CPath::PT_Spline);
  for (float l : same->Length) EXPECT_TRUE(std::isfinite(l));
  CVector3<float> got;
  ASSERT_EQ(same->GetPositionAtLength(0.4f, got), QV_OK);
  ExpectNear(got, {1, 1, 1}, 1e-5f, "coincident points");
  // An emptied path clears every array, marks itself modified, and its
  // lookups answer that there is nothing to look up.
  CPointer<CPath> empty = MakePath({{0, 0, 0}, {1, 0, 0}});
  empty->SetModified(false);
  empty->CtrlXYZ.clear();
  ASSERT_EQ(empty->RebuildSamples(-1), QV_OK);
  EXPECT_TRUE(empty->IsModified());
  EXPECT_TRUE(empty->LineXYZ.empty() && empty->CtrlLocal.empty() && empty->CtrlExtraMatrix.empty());
  CQuaternion<float> up;
  EXPECT_EQ(empty->GetPositionAtLength(0.5f, got), QV_E_BAD_DATA);
  EXPECT_EQ(empty->GetUpRotationAtLength(0.5f, up), QV_E_BAD_DATA);
  // A new path's defaults.
  CPath fresh;
  EXPECT_EQ(fresh.PathType, CPath::PT_Bezier);
  EXPECT_EQ(fresh.SampleDensity, 10.0f);
  EXPECT_EQ(fresh.WorldMatrix, CMatrix4<float>::Identity());
  EXPECT_FALSE(fresh.DataUpdated);
}

TEST(PathSampling, UpRotationBlendsTheRollsOfTheBracketingPoints) {
  CPointer<CPath> p = MakePath({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
  const CQuaternion<float> roll = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(1, 0, 0), 1.0f);
  p->CtrlUp = {CQuaternion<float>::Identity(), roll, CQuaternion<float>::Identity()};
  CQuaternion<float> up;
  ASSERT_EQ(p->GetUpRotationAtLength(0.5f, up), QV_OK);
  ExpectQuat(up, roll, "at the middle point");
  ASSERT_EQ(p->GetUpRotationAtLength(0.25f, up), QV_OK);
  ExpectQuat(up, CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(1, 0, 0), 0.5f), "halfway to it");
}

TEST(PathClosing, ClosingStoresWrapAroundCopiesAndOpeningRemovesThem) {
  const CVector3<float> A(0, 0, 0), B(10, 0, 0), C(10, 10, 0);
  CPointer<CPath> p = MakePath({A, B, C});
  ASSERT_EQ(p->SetClosed(true, true), QV_OK);
  EXPECT_EQ(p->CtrlXYZ, (std::vector<CVector3<float>>{B, C, A, B, C, A, B}));
  EXPECT_TRUE(p->IsClose);
  EXPECT_EQ(p->BezierBars.size(), 7u);
  for (const auto& bar : p->BezierBars) EXPECT_EQ(bar.PointType, CPath::PointIntermediate);
  EXPECT_EQ(p->GetUserBezierBars().size(), 3u);
  EXPECT_EQ(p->SetClosed(true, true), QV_NOTHING);
  ASSERT_EQ(p->SetClosed(false, true), QV_OK);
  EXPECT_EQ(p->CtrlXYZ, (std::vector<CVector3<float>>{A, B, C}));
  EXPECT_EQ(p->BezierBars.front().PointType, CPath::PointStart);
  EXPECT_EQ(p->BezierBars[1].PointType, CPath::PointIntermediate);
  EXPECT_EQ(p->BezierBars.back().PointType, CPath::PointEnd);
  CPointer<CPath> two = MakePath({A, B});
  EXPECT_EQ(two->SetClosed(true, true), QV_E_INVALID_ARG);
  EXPECT_FALSE(two->IsClose);
}

TEST(PathClosing, ClosedSquareRunsBackToItsFirstPoint) {
  const CVector3<float> P0(0, 0, 0), P1(100, 0, 0), P2(100, 100, 0), P3(0, 100, 0);
  CPointer<CPath> p = MakePath({P0, P1, P2, P3});
  ASSERT_EQ(p->SetTangentKinds(CPath::HK_Linear, {}, false), QV_OK);
  ASSERT_EQ(p->SetClosed(true, true), QV_OK);
  EXPECT_EQ(p->CtrlAtLength.size(), 5u);
  EXPECT_EQ(p->Length.back(), 1.0f);
  CVector3<float> at;
  ASSERT_EQ(p->GetPositionAtLength(0.0f, at), QV_OK);
  ExpectNear(at, P0, 1e-3f, "start");
  ASSERT_EQ(p->GetPositionAtLength(1.0f, at), QV_OK);
  ExpectNear(at, P0, 1e-3f, "return to the start");
  // Between the last user point and the return, the roll runs from the last
  // point's to the first point's.
  const CQuaternion<float> last = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(1, 0, 0), 0.8f);
  p->CtrlUp = {CQuaternion<float>::Identity(), CQuaternion<float>::Identity(), CQuaternion<float>::Identity(), last};
  const float lastAt = p->Length[static_cast<std::size_t>(p->CtrlAtLength[3])];
  CQuaternion<float> up;
  ASSERT_EQ(p->GetUpRotationAtLength((lastAt + 1.0f) / 2, up), QV_OK);
  ExpectQuat(up, CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(1, 0, 0), 0.4f), "closing segment");
}

TEST(PathHandles, HandleRules) {
  struct Case {
    const char* what;
    std::int32_t kind;
    CVector3<float> prev, point, next;
    CVector3<float> left, right;  // the middle point's handles before
    CVector3<float> wantLeft, wantRight;
  } cases[] = {
      {"smooth, a bend", CPath::HK_Smooth, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-30, 0, 0}, {30, 0, 0},
       CVector3<float>(-1, 0, 0) * (kSqrt2 * 0.25f), CVector3<float>(1, 0, 0) * (kSqrt2 * 0.25f)},
      {"smooth, collinear", CPath::HK_Smooth, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {-30, 0, 0}, {30, 0, 0},
       {-0.25f, 0, 0}, {0.5f, 0, 0}},
      {"beizier keeps the outgoing length", CPath::HK_Beizier, {-5, 0, 0}, {0, 0, 0}, {5, 0, 0}, {-2, 0, 0},
       {0, 3, 0}, {-2, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    CPointer<CPath> p = MakePath({c.prev, c.point, c.next});
    CPath::CBezierBar bar = p->BezierBars[1];
    bar.LeftOffset = c.left;
    bar.RightOffset = c.right;
    ASSERT_EQ(p->SetBezierBar(1, bar, true), QV_OK);
    ASSERT_EQ(p->ApplyTangentKind(c.kind, 1, false), QV_OK) << c.what;
    ExpectNear(p->BezierBars[1].LeftOffset, c.wantLeft, 1e-5f, c.what);
    ExpectNear(p->BezierBars[1].RightOffset, c.wantRight, 1e-5f, c.what);
    EXPECT_EQ(p->BezierBars[1].TangentLineType, CPath::LineUnify) << c.what;
  }
  // Linear breaks a unified handle pair; asking again for the kind a point
  // already has changes nothing when unchanged points are skipped.
  CPointer<CPath> p = MakePath({{0, 0, 0}, {10, 0, 0}, {20, 5, 0}});
  ASSERT_EQ(p->ApplyTangentKind(CPath::HK_Linear, 1, false), QV_OK);
  EXPECT_EQ(p->BezierBars[1].TangentLineType, CPath::LineBreak);
  p->SetModified(false);
  EXPECT_EQ(p->ApplyTangentKind(CPath::HK_Linear, 1, true), QV_NOTHING);
  EXPECT_FALSE(p->IsModified());
  // Only three kinds have a rule.
  EXPECT_EQ(p->SetTangentKinds(CPath::HK_Step, {}, false), QV_E_NOT_SUPPORTED);
}

TEST(PathHandles, LinearHandlesOnAClosedPathKeepItClosed) {
  CPointer<CPath> p = MakePath({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
  ASSERT_EQ(p->SetClosed(true, true), QV_OK);
  ASSERT_EQ(p->SetTangentKinds(CPath::HK_Linear, {1}, false), QV_OK);
  EXPECT_TRUE(p->IsClose);
  EXPECT_EQ(p->CtrlXYZ.size(), 7u);
  // The wrap-around copies hold the new record.
  EXPECT_EQ(p->BezierBars[3].LeftTangentType, CPath::HK_Linear);
  EXPECT_EQ(p->BezierBars[6].LeftTangentType, CPath::HK_Linear);
}

// A flat ground at a fixed height.
class Ground : public ITerrainQuery {
 public:
  explicit Ground(float height) : Height(height) {}
  void GetHeightAndNormal(float, float, float* z, CVector3<float>* normal) override {
    *z = Height;
    *normal = CVector3<float>(0, 0, 1);
    ++Queries;
  }
  float Height;
  int Queries = 0;
};

TEST(PathTerrain, ProjectionPlacesPointsAndSamplesOnTheGround) {
  Ground ground(5.0f);
  CPath::SetTerrainQuery(&ground);
  CPointer<CPath> p = MakePath({{0, 0, 0}, {100, 0, 0}});
  p->ProjectToTerrain = true;
  p->SampleDensity = 25.0f;
  ASSERT_EQ(p->RebuildSamples(-1), QV_OK);
  EXPECT_EQ(p->LineXYZ.size(), 5u);  // 100 / 25
  for (const CVector3<float>& s : p->LineXYZ) EXPECT_EQ(s.z, 5.0f);
  ASSERT_EQ(p->CtrlLocal.size(), 2u);
  EXPECT_EQ(p->CtrlLocal[1], CVector3<float>(100, 0, 5));
  ASSERT_EQ(p->LineNormal.size(), p->LineXYZ.size());
  ExpectQuat(p->LineNormal[2], CQuaternion<float>::Identity(), "flat ground");
  CVector3<float> at;
  ASSERT_EQ(p->GetPositionAtLength(0.5f, at), QV_OK);
  ExpectNear(at, {50, 0, 5}, 1e-3f, "projected position");
  // A density that is no positive number falls back to the plain spacing
  // instead of asking for endless samples.
  for (float density : {0.0f, -4.0f, std::nanf("")}) {
    p->SampleDensity = density;
    ASSERT_EQ(p->RebuildSamples(-1), QV_OK);
    EXPECT_EQ(p->LineXYZ.size(), 11u) << density;
  }
  CPath::SetTerrainQuery(nullptr);
  // Without a query the projection keeps what it had and rolls are plain.
  p->SampleDensity = 25.0f;
  ASSERT_EQ(p->RebuildSamples(-1), QV_OK);
  EXPECT_EQ(p->LineXYZ.size(), 11u);
  EXPECT_EQ(p->CtrlLocal[1], CVector3<float>(100, 0, 5));
  CQuaternion<float> up(1, 0, 0, 0);
  ASSERT_EQ(p->GetUpRotationAtLength(0.3f, up), QV_OK);
  ExpectQuat(up, CQuaternion<float>::Identity(), "no terrain query");
}

TEST(PathFollower, AlignRotations) {
  CPath path;
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* what;
    CVector3<float> dir;
    std::int32_t a, b;
    CQuaternion<float> want;
  } cases[] = {
      {"along +X", {1, 0, 0}, 0, 6, CQuaternion<float>::Identity()},
      {"along +Y: a quarter turn about Z", {0, 1, 0}, 0, 6, {0, 0, h, h}},
      {"along -X: a half turn about Z", {-1, 0, 0}, 0, 6, {0, 0, 1, 0}},
      {"forward +Z, up not set: the (2, 0) entry", {1, 0, 0}, 2, 6, CPath::GetAxisMappingRotation(2, 0)},
      {"forward +Y, up not set: the (1, 2) entry", {1, 0, 0}, 1, 6, CPath::GetAxisMappingRotation(1, 2)},
  };
  for (const Case& c : cases) {
    CQuaternion<float> out;
    path.ComputeAlignRotation(out, c.dir, CQuaternion<float>::Identity(), c.a, c.b, true);
    ExpectQuat(out, c.want, c.what);
  }
  // The yaw-only form turns the other way for a direction on the right.
  CQuaternion<float> yaw;
  CPath::ComputeYawAlignRotation(yaw, {0, -1, 0}, CQuaternion<float>::Identity(), 0, true);
  ExpectQuat(yaw, {0, 0, -h, h}, "yaw of -90 degrees");
  // "Not set" as the forward axis is read as +X, not past the table.
  CQuaternion<float> notSet;
  CPath::ComputeYawAlignRotation(notSet, {0, -1, 0}, CQuaternion<float>::Identity(), 6, true);
  ExpectQuat(notSet, yaw, "forward axis not set");
}

TEST(PathFollower, ControlPointMatricesFaceAlongThePath) {
  CPointer<CPath> p = MakePath({{0, 0, 0}, {0, 100, 0}}, CPath::PT_Spline);
  ASSERT_EQ(p->EvaluateData(1), QV_OK);
  ASSERT_EQ(p->CtrlWorldMatrix.size(), 2u);
  const CMatrix4<float>& m = p->CtrlWorldMatrix[1];
  EXPECT_NEAR(m(0, 1), 1.0f, 1e-5f);  // local X along the path (+Y)
  EXPECT_EQ(m.GetTranslation(), CVector3<float>(0, 100, 0));
  CPath empty;
  EXPECT_EQ(empty.EvaluateData(1), QV_OK);
}

// ---------------------------------------------------------------- records

// The spatial part alone, for the size of a path record's own part.
class CSpatialOnly : public CSpatial {
 public:
  Result UpdateWorldBound() override { return QV_OK; }
};

TEST(PathRecords, CurrentRecordSizeAndRoundTrip) {
  CPath empty;
  // An empty path stores two zero counts, the five settings and a zero
  // bar count: 38 bytes after the spatial part.
  CSpatialOnly bare;
  const std::size_t spatial = bare.GetDiskSize();
  EXPECT_EQ(empty.GetDiskSize(), spatial + 38);
  CPointer<CPath> p = MakePath({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_EQ(p->GetDiskSize(), spatial + 38 + 48 + 16 * 4 + 160);
  p->Color = CVector3<float>(0.1f, 0.2f, 0.3f);
  p->SampleDensity = 4.0f;
  CPath::CBezierBar bar = p->BezierBars[2];
  bar.LeftOffset = CVector3<float>(-1, 2, 3);
  bar.RightTangentType = CPath::HK_Smooth;
  bar.LeftSelected = true;
  ASSERT_EQ(p->SetBezierBar(2, bar, true), QV_OK);
  CStream s;
  auto* back = LoadRecord<CPath>(s, CPath::Rtti(), 105, RecordOf(*p));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->CtrlXYZ, p->CtrlXYZ);
  EXPECT_EQ(back->Color, p->Color);
  EXPECT_EQ(back->SampleDensity, 4.0f);
  ASSERT_EQ(back->BezierBars.size(), 4u);
  EXPECT_EQ(back->BezierBars[2].LeftOffset, CVector3<float>(-1, 2, 3));
  EXPECT_EQ(back->BezierBars[2].RightTangentType, CPath::HK_Smooth);
  EXPECT_FALSE(back->BezierBars[2].LeftSelected);  // selection is not stored
  EXPECT_EQ(back->LineXYZ, p->LineXYZ);
  EXPECT_EQ(back->CtrlLocal.size(), 4u);
  EXPECT_EQ(back->CtrlExtraMatrix.size(), 4u);
  EXPECT_FALSE(back->IsModified());
  back->SetName(u"");
  EXPECT_EQ(RecordOf(*back).v, RecordOf(*p).v);
}

TEST(PathRecords, OlderCurrentStreamLayouts) {
  // Version 1.04 bars: selection flags and offsets, no kinds.
  CPointer<CPath> p = MakePath({{0, 0, 0}, {10, 0, 0}});
  B v104 = RecordOf(*p, 2 * 40);
  v104.U8(1).Floats({-1, 0, 0}).U8(0).Floats({1, 0, 0});
  v104.U8(0).Floats({-2, 0, 0}).U8(1).Floats({2, 0, 0});
  CStream s104;
  auto* a = LoadRecord<CPath>(s104, CPath::Rtti(), 104, v104);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->BezierBars.size(), 2u);
  EXPECT_TRUE(a->BezierBars[0].LeftSelected);
  EXPECT_TRUE(a->BezierBars[1].RightSelected);
  EXPECT_EQ(a->BezierBars[1].RightOffset, CVector3<float>(2, 0, 0));
  EXPECT_EQ(a->BezierBars[1].LeftTangentType, CPath::HK_Beizier);
  EXPECT_EQ(a->BezierBars[1].TangentLineType, CPath::LineUnify);

  // Version 1.03 has no bars: a straight-line path becomes a Bezier path
  // whose handles lie along its legs (0.3 and 0.35 of each leg).
  CPointer<CPath> line = MakePath({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}, CPath::PT_Linear);
  line->BezierBars.clear();
  CStream s103;
  auto* b = LoadRecord<CPath>(s103, CPath::Rtti(), 103, RecordOf(*line, 8));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->PathType, CPath::PT_Bezier);
  ASSERT_EQ(b->BezierBars.size(), 3u);
  for (const auto& bar : b->BezierBars) EXPECT_EQ(bar.LeftTangentType, CPath::HK_Linear);
  ExpectNear(b->BezierBars[0].RightOffset, {30, 0, 0}, 1e-4f, "first point, outgoing");
  ExpectNear(b->BezierBars[1].LeftOffset, {-35, 0, 0}, 1e-4f, "second point, incoming");
  ExpectNear(b->BezierBars[1].RightOffset, {0, 15, 0}, 1e-4f, "second point, outgoing");
  ExpectNear(b->BezierBars[2].LeftOffset, {0, -17.5f, 0}, 1e-4f, "last point, incoming");
  EXPECT_FALSE(b->IsModified());
  CVector3<float> mid;
  ASSERT_EQ(b->GetPositionAtLength(1.0f / 3.0f, mid), QV_OK);
  EXPECT_NEAR(mid.y, 0.0f, 1e-3f);  // the first leg stays straight

  // A spline keeps its type and gains default bars.
  CPointer<CPath> spline = MakePath({{0, 0, 0}, {10, 0, 0}}, CPath::PT_Spline);
  CStream sSpline;
  auto* c = LoadRecord<CPath>(sSpline, CPath::Rtti(), 103, RecordOf(*spline, 8 + 2 * 40));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PathType, CPath::PT_Spline);
  EXPECT_EQ(c->BezierBars.size(), 2u);

  // A bar count beyond the bytes left is refused before anything is made.
  B bad = RecordOf(*p, 8 + 2 * 40);
  bad.U64(1u << 30);
  CStream sBad;
  EXPECT_EQ(LoadRecord<CPath>(sBad, CPath::Rtti(), 105, bad), nullptr);
}

TEST(PathRecords, OlderStreamRecordsWithStoredRotationOrder) {
  Creators();
  // Class version 1.02: rotations stored w, x, y, z; colour and closed flag
  // present from 1.01 and 1.02.
  B rec = stream_bytes::OlderBaseAndTelra(1, u"Old");
  rec.Append(OlderSpatial());
  rec.U32(1).U32(2);
  rec.U32(2).Floats({0, 0, 0, 100, 0, 0});
  rec.U32(2).Floats({1, 0, 0, 0, 1, 0, 0, 0});
  rec.I32(CPath::PT_Spline).U8(1).F32(3.0f).Floats({0.5f, 0.5f, 0.5f}).U8(0);
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CPath", rec)), QV_OK);
  auto* p = ObjectCast<CPath>(s.GetRootNode(0));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->CtrlUp.size(), 2u);
  // (1, 0, 0, 0) on disk is the identity, which the roll conversion keeps
  // for a path along X.
  ExpectQuat(p->CtrlUp[0], CQuaternion<float>::Identity(), "converted roll");
  EXPECT_TRUE(p->ProjectToTerrain);
  EXPECT_EQ(p->SampleDensity, 3.0f);
  EXPECT_EQ(p->Color, CVector3<float>(0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(p->BezierBars.empty());
  EXPECT_EQ(p->CtrlLocal[1], CVector3<float>(100, 0, 0));
  EXPECT_TRUE(p->DataUpdated);
  EXPECT_FALSE(p->IsModified());

  // A newer class version than the reader's is refused.
  B newer = stream_bytes::OlderBaseAndTelra(1, u"New");
  newer.Append(OlderSpatial()).U32(1).U32(6);
  CStream t;
  EXPECT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CPath", newer)) , QV_E_TOO_NEW);
}

TEST(PathProtocol, CopyAndClone) {
  CPointer<CPath> p = MakePath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  CPointer<CBase> clone;
  ASSERT_EQ(p->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPath>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->LineXYZ, p->LineXYZ);
  EXPECT_TRUE(c->DataUpdated);
  CPath target;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(p->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.CtrlXYZ, p->CtrlXYZ);
  EXPECT_EQ(target.BezierBars.size(), 3u);
  CSpatial* other = new CNode;
  CPointer<CBase> hold(other);
  EXPECT_EQ(p->CopyTo(other, displaced), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
