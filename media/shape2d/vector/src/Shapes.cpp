/*
 * Implements a drawable edge path and the plane shape that owns lists of fill styles, line styles
 * and edges. An edge keeps an authored path and a run-time copy of it: SetCurve changes the
 * authored side and raises ReSync, and the next EvaluateData or Refresh copies the path across.
 * Controls may then change the run-time copy without touching what Save writes. Refresh also
 * rebuilds the edge's 2D bound when RecalculateBound is raised. The shape's UpdateBound refreshes
 * its edges, turns their 2D bounds into 3D ones on its plane and merges them.
 */
#include "qv/vector2d/Shapes.h"

#include <algorithm>
#include <array>

#include "qv/object/MemberVisitor.h"

#include "VectorSupport.h"

namespace QV {

using namespace vector_support;

// ---------------------------------------------------------------- edge

CEdge::CEdge(const CEdge& other)
    : CTelra(other),
      NewShape(other.NewShape),
      StartPoint(other.StartPoint),
      FillStyleID0(other.FillStyleID0),
      FillStyleID1(other.FillStyleID1),
      LineStyleID(other.LineStyleID),
      RtStartPoint(other.RtStartPoint),
      CurveCount(other.CurveCount),
      Curves(other.Curves),
      RtCurves(other.RtCurves) {}

// Overwrites the run-time path with the authored one, so changes made through SetRtCurve are lost
// here. Clearing ReSync keeps later calls from repeating the copy.
void CEdge::SyncRuntimePath() {
  SyncRecords(Curves, CurveCount, RtCurves);
  RtStartPoint = StartPoint;
  ReSync = false;
}

// Copies without looking at ReSync, for callers that want the authored path back at once.
Result CEdge::ResyncRuntime() {
  SyncRuntimePath();
  return QV_OK;
}

// Syncs before the base class evaluates, so that whatever runs from there on starts from the
// authored path.
Result CEdge::EvaluateData(QVTime time) {
  if (ReSync) SyncRuntimePath();
  return CTelra::EvaluateData(time);
}

// Writes one authored curve and grows the list on demand. The run-time copy stays as it was until
// the next EvaluateData or Refresh, because this only raises ReSync.
Result CEdge::SetCurve(std::uint32_t index, const EdgeCurve& curve) {
  // The 64 extra slots save a reallocation when curves are appended one by one. Index 5 on an
  // empty list gives 69 slots, while CurveCount below becomes 6; the slots from CurveCount on are
  // spare, so loops must be bounded by CurveCount and not by the list size alone.
  if (index >= Curves.size()) Curves.resize(static_cast<std::size_t>(index) + 64);
  Curves[index] = curve;
  // Setting a curve past the end also takes in the skipped ones: after a first call with index 5,
  // curves 0 to 4 count as default curves.
  if (index >= CurveCount) CurveCount = index + 1;
  ReSync = true;
  SetModified(true);
  return QV_OK;
}

Result CEdge::CopyCurvesFrom(const CEdge& other) {
  StartPoint = other.StartPoint;
  CurveCount = other.CurveCount;
  FillStyleID0 = other.FillStyleID0;
  FillStyleID1 = other.FillStyleID1;
  LineStyleID = other.LineStyleID;
  NewShape = other.NewShape;
  // On self-copy the assign would wipe the curves before they could be read, so the list is left
  // alone.
  if (&other != this) {
    // The list becomes exactly CurveCount long, without the source's spare slots. If the source
    // holds fewer records than its count, the remainder stays at default curves.
    Curves.assign(CurveCount, EdgeCurve{});
    std::copy_n(other.Curves.begin(), std::min<std::size_t>(CurveCount, other.Curves.size()), Curves.begin());
  }
  SyncRuntimePath();
  return QV_OK;
}

// Brings the run-time path and then the bound up to date. The order matters, as the bound is
// computed from the run-time records that the sync may replace.
Result CEdge::Refresh() {
  if (ReSync) SyncRuntimePath();
  if (RecalculateBound) {
    // CurveCount can be ahead of the run-time list, so the smaller of the two limits the loop.
    const std::size_t n = std::min<std::size_t>(CurveCount, RtCurves.size());
    std::vector<CBound2::Point> points;
    points.reserve(2 * n);
    // Both points of a curve go in, the control point as well as the anchor, which makes 2 * n
    // points in total.
    for (std::size_t i = 0; i < n; ++i) {
      points.push_back({RtCurves[i].ControlPoint.x, RtCurves[i].ControlPoint.y});
      points.push_back({RtCurves[i].AnchorPoint.x, RtCurves[i].AnchorPoint.y});
    }
    Bound.ComputeFromPoints(points.size(), points.data());
    // An edge whose points all coincide would have radius 0; it gets 1, so that an edge with
    // curves does not count as having no extent.
    if (Bound.Radius == 0.0f && CurveCount != 0) Bound.Radius = 1.0f;
    RecalculateBound = false;
  }
  return QV_OK;
}

// Changes the run-time copy only and never grows it. It raises no flag, so a caller that moves
// points must raise RecalculateBound itself, as the edge morph control does.
Result CEdge::SetRtCurve(std::uint32_t index, const EdgeCurve& curve) {
  if (index >= RtCurves.size()) return QV_E_RANGE;
  RtCurves[index] = curve;
  return QV_OK;
}

Result CEdge::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CEdge>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Raised before the self check, so even a copy onto itself leads to a fresh sync.
  t->ReSync = true;
  if (t == this) return QV_NOTHING;
  t->StartPoint = StartPoint;
  t->CurveCount = CurveCount;
  t->FillStyleID0 = FillStyleID0;
  t->FillStyleID1 = FillStyleID1;
  t->LineStyleID = LineStyleID;
  t->NewShape = NewShape;
  // The run-time path is copied as well, but since ReSync is raised the target's next EvaluateData
  // or Refresh replaces it with the authored one.
  t->RtCurves = RtCurves;
  t->RtStartPoint = RtStartPoint;
  t->RecalculateBound = true;
  t->Curves = Curves;
  return QV_OK;
}

QV_LOAD_PARTS(CEdge, CTelra)

Result CEdge::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  // The count comes first because ReadRecords needs it to know how many curves follow. The order
  // of the reads must stay the same as that of the writes in Save.
  QV_TRY(ReadU32(stream, CurveCount));
  QV_TRY(ReadRecords(stream, CurveCount, Curves));
  QV_TRY(ReadF32(stream, StartPoint.x));
  QV_TRY(ReadF32(stream, StartPoint.y));
  QV_TRY(ReadValue(stream, FillStyleID0));
  QV_TRY(ReadValue(stream, FillStyleID1));
  QV_TRY(ReadValue(stream, LineStyleID));
  QV_TRY(ReadBool8(stream, NewShape));
  // Makes the run-time path usable straight after loading, without waiting for an evaluation.
  SyncRuntimePath();
  return QV_OK;
}

Result CEdge::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, CurveCount));
  // Writes CurveCount records, not the whole list, so spare slots stay out of the stream. The
  // run-time path and the flags are not stored either.
  QV_TRY(WriteRecords(stream, Curves, CurveCount));
  QV_TRY(WriteF32(stream, StartPoint.x));
  QV_TRY(WriteF32(stream, StartPoint.y));
  QV_TRY(WriteValue(stream, FillStyleID0));
  QV_TRY(WriteValue(stream, FillStyleID1));
  QV_TRY(WriteValue(stream, LineStyleID));
  return WriteBool8(stream, NewShape);
}

// The run-time records are shown where they exist (after SetCurve raised
// the count they can be fewer until the next resync).
void CEdge::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CEdge Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"NewShape", &NewShape, false);
  visitor.MemberUShort(u"FillStyleID0", &FillStyleID0, false);
  visitor.MemberUShort(u"FillStyleID1", &FillStyleID1, false);
  visitor.MemberUShort(u"LineStyleID ", &LineStyleID, false);
  ReportPoint2(visitor, u"StartPoint", StartPoint.x, StartPoint.y, false);
  // The list may hold spare slots beyond CurveCount, which are not shown.
  const std::uint32_t shown = std::min<std::uint32_t>(CurveCount, static_cast<std::uint32_t>(Curves.size()));
  visitor.BeginList(u"Curves", static_cast<std::int32_t>(shown));
  visitor.EnterGroup();
  for (std::uint32_t i = 0; i < shown; ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    EdgeCurve& c = Curves[i];
    ReportPoint2(visitor, u"ControlPoint", c.ControlPoint.x, c.ControlPoint.y, false);
    ReportPoint2(visitor, u"AnchorPoint ", c.AnchorPoint.x, c.AnchorPoint.y, false);
    if (i < RtCurves.size()) {
      EdgeCurve& r = RtCurves[i];
      ReportPoint2(visitor, u"Rt_ControlPoint", r.ControlPoint.x, r.ControlPoint.y, false);
      ReportPoint2(visitor, u"Rt_AnchorPoint ", r.AnchorPoint.x, r.AnchorPoint.y, false);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.MemberBool(u"RecalculateBound", &RecalculateBound, false);
  visitor.MemberBool(u"ReSync", &ReSync, true);
  ReportPoint2(visitor, u"RtStartPoint", RtStartPoint.x, RtStartPoint.y, false);
  visitor.BeginGroup(u"Bound");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Radius", &Bound.Radius, true);
  ReportPoint2(visitor, u"Center", Bound.Center.x, Bound.Center.y, true);
  ReportPoint2(visitor, u"Min", Bound.Min.x, Bound.Min.y, true);
  ReportPoint2(visitor, u"Max", Bound.Max.x, Bound.Max.y, true);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Counts 16 bytes, four floats, per slot of the authored list, spare ones included: 64 slots add
// 1024.
std::uint64_t CEdge::GetMemorySize() const { return CTelra::GetMemorySize() + 128 + 16 * Curves.size(); }

// ---------------------------------------------------------------- shape

CShape::CShape(const CShape& other)
    : CTelra(other),
      Plane(other.Plane),
      Direction(other.Direction),
      TextureScale(other.TextureScale),
      GradientUnit(other.GradientUnit) {}

// The base class is asked first and its match wins; the lists are searched in the order fills,
// lines, edges.
CBase* CShape::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return FindInLists(filter, FillStyles, LineStyles, Edges);
}

void CShape::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  CollectInLists(out, filter, FillStyles, LineStyles, Edges);
}

bool CShape::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkInLists(*this, CTelra::MarkByIdSet(ids), ids, FillStyles, LineStyles, Edges);
}

void CShape::ClearMarks() {
  CTelra::ClearMarks();
  ClearMarksInLists(FillStyles, LineStyles, Edges);
}

Result CShape::RelinkByName(CBase* root) {
  QV_TRY(CTelra::RelinkByName(root));
  return RelinkInLists(root, FillStyles, LineStyles, Edges);
}


// The copy constructor takes over plain values and leaves the lists empty, so the children are
// cloned here. A failure or QV_NOTHING from the base class is passed on without touching the
// lists.
Result CShape::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CShape>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneList(FillStyles, target->FillStyles, map, context));
  QV_TRY(CloneList(LineStyles, target->LineStyles, map, context));
  return CloneList(Edges, target->Edges, map, context);
}

// The target shares the source's lists; what it held goes to the displaced
// list.
Result CShape::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CShape>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->TextureScale = TextureScale;
  t->GradientUnit = GradientUnit;
  t->Plane = Plane;
  t->Direction = Direction;
  // On a copy onto itself each list is source and destination at once, so the helper is told.
  const bool same = t == this;
  ShareList(FillStyles, t->FillStyles, displaced, same);
  ShareList(LineStyles, t->LineStyles, displaced, same);
  ShareList(Edges, t->Edges, displaced, same);
  return QV_OK;
}

QV_LOAD_PARTS(CShape, CTelra)

Result CShape::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  // Reads references to the styles and edges; ResolveReferences later goes through the same lists
  // in the same order to turn them into objects.
  QV_TRY(StreamReadObjectReferenceList(stream, link, FillStyles));
  QV_TRY(StreamReadObjectReferenceList(stream, link, LineStyles));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Edges));
  QV_TRY(ReadF32(stream, TextureScale));
  QV_TRY(ReadF32(stream, GradientUnit));
  QV_TRY(ReadI32(stream, Plane));
  QV_TRY(ReadF32(stream, Direction.x));
  return ReadF32(stream, Direction.y);
}

Result CShape::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  ResolveList(stream, link, FillStyles, this);
  ResolveList(stream, link, LineStyles, this);
  ResolveList(stream, link, Edges, this);
  return QV_OK;
}

Result CShape::CollectForSave(CIoStream& stream, void* context) {
  // QV_NOTHING from the base class ends the walk here, just as a failure does, and the lists are
  // not visited.
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  return CollectForSaveInLists(stream, context, FillStyles, LineStyles, Edges);
}


Result CShape::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteList(stream, FillStyles));
  QV_TRY(WriteList(stream, LineStyles));
  QV_TRY(WriteList(stream, Edges));
  QV_TRY(WriteF32(stream, TextureScale));
  QV_TRY(WriteF32(stream, GradientUnit));
  QV_TRY(WriteValue(stream, Plane));
  QV_TRY(WriteF32(stream, Direction.x));
  return WriteF32(stream, Direction.y);
}

void CShape::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kPlanes[3] = {u"SP_XZ", u"SP_XY", u"SP_YZ"};
  visitor.BeginGroup(u"CShape Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"", &Plane, kPlanes, 3, false);
  ReportPoint2(visitor, u"Direction", Direction.x, Direction.y, false);
  visitor.MemberFloat(u"TextureScale", &TextureScale, false);
  visitor.MemberFloat(u"GradientUnit", &GradientUnit, false);
  visitor.BeginGroup(u"Bound");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Radius", &Bound.Radius, true);
  visitor.MemberVector3(u"Center", &Bound.Center.x, true);
  visitor.MemberVector3(u"Min", &Bound.Min.x, true);
  visitor.MemberVector3(u"Max", &Bound.Max.x, true);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CShape::EnumReferences(IReferenceVisitor& visitor) {
  EnumInLists(visitor, FillStyles, LineStyles, Edges);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CShape::GetMemorySize() const { return CTelra::GetMemorySize() + 136; }

bool CShape::HasCustomData() const {
  return !FillStyles.empty() || !LineStyles.empty() || !Edges.empty() || CTelra::HasCustomData();
}

Result CShape::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty, bool onlyMarked) {
  QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return ScheduleListsData(*this, set, time, force, clearDepthDirty, onlyMarked, FillStyles, LineStyles, Edges);
}

// Places a 2D point on the shape's plane, with Direction scaling or mirroring each axis. Point (2,
// 3) with Direction (1, -1) gives u = 2 and v = -3, so (2, 0, -3) on XZ, (2, -3, 0) on XY and (0,
// -3, 2) on YZ. An unknown plane value leaves out unchanged.
void CShape::PlanePointTo3D(const Point2& point, CVector3<float>& out) const {
  const float u = point.x * Direction.x, v = point.y * Direction.y;
  switch (Plane) {
    case SP_XZ: out = CVector3<float>{u, 0.0f, v}; break;
    case SP_XY: out = CVector3<float>{u, v, 0.0f}; break;
    case SP_YZ: out = CVector3<float>{0.0f, v, u}; break;
    default: break;
  }
}

void CShape::PlaneBoundTo3D(const CBound2& bound, CBound& out) const {
  out.Radius = bound.Radius;
  PlanePointTo3D({bound.Center.x, bound.Center.y}, out.Center);
  PlanePointTo3D({bound.Min.x, bound.Min.y}, out.Min);
  PlanePointTo3D({bound.Max.x, bound.Max.y}, out.Max);
}

// Null entries in the edge list are skipped. A shape without edges ends with the reset bound.
Result CShape::UpdateBound() {
  Bound.Reset();
  bool first = true;
  for (const auto& edge : Edges) {
    if (!edge) continue;
    edge->Refresh();
    CBound mapped;
    PlaneBoundTo3D(edge->GetBound(), mapped);
    // The first edge's bound replaces the reset one instead of being merged, so the reset state
    // cannot affect the result.
    if (first)
      Bound = mapped;
    else
      Bound.Merge(mapped);
    first = false;
  }
  return QV_OK;
}

}  // namespace QV
