/*
 * Turns control points into a curve, samples it by length and answers position, direction and roll
 * queries for a length from 0 to 1. RebuildSamples drives the work in a fixed order: solve the
 * spline, sample it, project onto the terrain if asked, then derive the bound and the control
 * point directions. The lookups search the Length table and read the arrays that run parallel to
 * it, so they need a rebuild after the points change. Saving writes points, rolls, settings and
 * Bezier bars; FinishLoad rebuilds the rest. A closed path stores four extra copies of its points,
 * which StoredOffset and the user point counts step around.
 */
#include "qv/effects/Path.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// Shared by all paths and not owned: setting another query releases nothing, so whoever sets it
// has to keep it alive. Null means there is no terrain, and rebuilds then skip the projection.
ITerrainQuery* g_terrain = nullptr;

// The display colour of a new path comes from its own generator (the
// classic C runtime sequence), so that no other user of random numbers
// sees its draws.
float NextColourDraw() {
  // The unsigned arithmetic wraps by design. From the start value 1 the next state is 2745024,
  // whose bits above the lowest 16 give 41, so the first draw is 41 / 32767, about 0.00125.
  // Results run from 0 to 1 inclusive.
  static std::uint32_t state = 1;
  state = state * 214013u + 2531011u;
  return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
}

// Samples of one segment are capped, so that a tiny spacing cannot make a
// rebuild run away with time and memory.
constexpr float kMaxSamplesPerSegment = 65536.0f;

// Rounding can push the cosine of a unit vector slightly past 1 or -1, where acos would return
// not-a-number, so the ends are answered directly.
float AngleFromCosine(float c) { return c <= -1.0f ? 3.14159265f : (c >= 1.0f ? 0.0f : std::acos(c)); }

// A list of vectors (three floats) or rotations (four floats), one item each.
template <class T>
void ReportFloatRunList(IMemberVisitor& v, const WString& name, std::vector<T>& list, bool readOnly) {
  v.BeginList(name, static_cast<std::int32_t>(list.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    if constexpr (std::is_same_v<T, CVector3<float>>) v.MemberVector3(u"", &list[i].x, readOnly);
    else v.MemberQuaternion(u"", &list[i].x, readOnly);
  }
  v.LeaveGroup();
}

void ReportCubicList(IMemberVisitor& v, const WString& name, std::vector<CPath::CCubicRecord>& list) {
  v.BeginList(name, static_cast<std::int32_t>(list.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    v.MemberFloat(u"Gamma", &list[i].Gamma, true);
    v.MemberFloat(u"Delta", &list[i].Delta, true);
    v.MemberFloat(u"D", &list[i].D, true);
    // Four cubic coefficients, passed through the quaternion call because it takes four
    // consecutive floats.
    v.MemberQuaternion(u"Param", list[i].Param, true);
    v.LeaveGroup();
  }
  v.LeaveGroup();
}

// The stored bar record (from class version 1.05; the selection flags are
// not stored).
const TFieldTable<CPath::CBezierBar>& BarFields() {
  using Bar = CPath::CBezierBar;
  // Load and Save share this table. Its fields make up the 40 bytes that Load expects of a record:
  // two offsets of 12 bytes and four kinds of 4 bytes.
  static const TFieldTable<Bar> table(nullptr, {
      Field<&Bar::LeftOffset>(u"Left Offset"),
      Field<&Bar::RightOffset>(u"Right Offset"),
      Field<&Bar::LeftTangentType>(u"Left Tangent Type"),
      Field<&Bar::RightTangentType>(u"Right Tangent Type"),
      Field<&Bar::PointType>(u"Point Type"),
      Field<&Bar::TangentLineType>(u"Tangent Line Type"),
  });
  return table;
}

const WString kPathTypeNames[] = {u"PT_Linear", u"PT_Spline", u"PT_Bezier"};
// DescribeMembers passes the lengths of these name arrays as literals, 11 here and 3 for the
// others, so a new name needs the count changed there too.
const WString kTangentKindNames[] = {u"Beizier",   u"Linear",    u"Step", u"EaseIn", u"EaseOut", u"EaseInOut",
                                     u"EaseOutIn", u"Fast",      u"Slow", u"Auto",   u"Smooth"};
const WString kPointTypeNames[] = {u"Start Point", u"Intermediate Point", u"End Point"};
const WString kLineTypeNames[] = {u"Break", u"Unify", u"None"};

}  // namespace

// ---------------------------------------------------------------- construction

CPath::CPath() {
  WorldMatrix = CMatrix4<float>::Identity();
  // Separate statements fix the order of the draws: z takes the first, y the second and x the
  // third.
  Color.z = NextColourDraw();
  Color.y = NextColourDraw();
  Color.x = NextColourDraw();
}

// Derived arrays are copied along with the points, so the copy can answer lookups without a
// rebuild.
CPath::CPath(const CPath& other)
    : CSpatial(other),
      CRenderResHolder(other),
      CtrlXYZ(other.CtrlXYZ),
      CtrlUp(other.CtrlUp),
      PathType(other.PathType),
      ProjectToTerrain(other.ProjectToTerrain),
      SampleDensity(other.SampleDensity),
      Color(other.Color),
      IsClose(other.IsClose),
      BezierBars(other.BezierBars),
      CubicX(other.CubicX),
      CubicY(other.CubicY),
      CubicZ(other.CubicZ),
      Length(other.Length),
      SampleRatio(other.SampleRatio),
      CtrlAtLength(other.CtrlAtLength),
      LineNormal(other.LineNormal),
      CtrlDir(other.CtrlDir),
      LineXYZ(other.LineXYZ),
      CtrlLocal(other.CtrlLocal),
      CtrlWorldMatrix(other.CtrlWorldMatrix),
      CtrlExtraMatrix(other.CtrlExtraMatrix),
      DataUpdated(true),
      LocalBound(other.LocalBound) {}

Result CPath::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPath>(out); }

void CPath::SetTerrainQuery(ITerrainQuery* query) { g_terrain = query; }
ITerrainQuery* CPath::GetTerrainQuery() { return g_terrain; }

Result CPath::ClearMatrixArray(std::vector<CMatrix4<float>>& array) {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<CMatrix4<float>>().swap(array);
  return QV_OK;
}

// The fill value goes to added entries; matrices already in the array keep their contents. Running
// out of memory becomes a result code instead of an exception.
Result CPath::ResizeMatrixArray(std::vector<CMatrix4<float>>& array, std::size_t n, const CMatrix4<float>& fill) {
  try {
    array.resize(n, fill);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- curve

void CPath::SolveNaturalCubic(int axis, std::int32_t pointIndex) {
  std::vector<CCubicRecord>& r = axis == 0 ? CubicX : (axis == 1 ? CubicY : CubicZ);
  const std::int32_t n = static_cast<std::int32_t>(CtrlXYZ.size());
  const std::int32_t s = n - 1;
  const std::int32_t c = static_cast<std::int32_t>(r.size());
  r.resize(static_cast<std::size_t>(n));
  auto x = [&](std::int32_t i) { return CtrlXYZ[static_cast<std::size_t>(i)][axis]; };
  auto at = [&](std::int32_t i) -> CCubicRecord& { return r[static_cast<std::size_t>(i)]; };
  // Gamma depends on the index alone: only entries that did not exist
  // before (and the old last one, which used the end formula) change.
  at(0).Gamma = 0.5f;
  // The interior values run 0.5, 0.2857, 0.2692 and so on, whatever the points are, which is why a
  // longer path can keep those it already has.
  for (std::int32_t i = std::max(c - 1, 1); i <= s - 1; ++i) at(i).Gamma = 1.0f / (4.0f - at(i - 1).Gamma);
  at(s).Gamma = 1.0f / (2.0f - at(s - 1).Gamma);
  at(0).Delta = 3.0f * (x(1) - x(0)) * at(0).Gamma;
  // Delta of a point uses the coordinate of the point after it, so a change at pointIndex first
  // shows one entry earlier. Entries before that are reused.
  for (std::int32_t i = std::max(pointIndex - 1, 1); i <= s - 1; ++i)
    at(i).Delta = (3.0f * (x(i + 1) - x(i - 1)) - at(i - 1).Delta) * at(i).Gamma;
  at(s).Delta = (3.0f * (x(s) - x(s - 1)) - at(s - 1).Delta) * at(s).Gamma;
  at(s).D = at(s).Delta;
  // Runs backwards because each slope needs the one after it; the last slope was settled by the
  // end formula above.
  for (std::int32_t i = s - 1; i >= 0; --i) at(i).D = at(i).Delta - at(i).Gamma * at(i + 1).D;
  // Writes value, slope, square and cubic coefficients so that neighbouring segments share
  // position and slope. For the points 0, 1, 0 the first segment is 1.5u - 0.5u^3, which reaches 1
  // at u = 1. The last record keeps just its slope, as no segment starts there.
  for (std::int32_t i = 0; i < s; ++i) {
    const float a = x(i), b = x(i + 1), d0 = at(i).D, d1 = at(i + 1).D;
    at(i).Param[0] = a;
    at(i).Param[1] = d0;
    at(i).Param[2] = 3.0f * (b - a) - 2.0f * d0 - d1;
    at(i).Param[3] = 2.0f * (a - b) + d0 + d1;
  }
}

// Evaluates the curve at a parameter whose whole part picks the segment and whose fraction is the
// place within it. Parameters past either end stick to the end point. Without points, or for a
// path type other than spline and Bezier, the answer is the origin.
CVector3<float> CPath::GetPositionAtParameter(float t) const {
  const std::size_t n = CtrlXYZ.size();
  if (n == 0 || (PathType != PT_Spline && PathType != PT_Bezier)) return CVector3<float>(0, 0, 0);
  if (n == 1) return CtrlXYZ[0];
  // Clamps the parameter to the segments of `count` records.
  auto segment = [t](std::int64_t count, std::int64_t& k, float& u) {
    // With four records, 1.25 gives segment 1 at 0.25, 3.0 gives segment 2 at 1, and -0.5 gives
    // segment 0 at 0. The last point therefore belongs to the end of the last segment, never to a
    // segment that does not exist.
    k = static_cast<std::int64_t>(std::floor(static_cast<double>(t)));
    if (k >= count - 1) {
      k = count - 2;
      u = 1.0f;
    } else if (k < 0) {
      k = 0;
      u = 0.0f;
    } else {
      u = t - static_cast<float>(k);
    }
  };
  std::int64_t k = 0;
  float u = 0.0f;
  if (PathType == PT_Spline) {
    // The shortest of the three lists sets the limit, so the index is valid on each axis.
    const std::int64_t count = static_cast<std::int64_t>(std::min({CubicX.size(), CubicY.size(), CubicZ.size()}));
    if (count < 2) return CtrlXYZ[0];  // not solved yet
    segment(count, k, u);
    const std::size_t i = static_cast<std::size_t>(k);
    CVector3<float> p;
    const std::vector<CCubicRecord>* axes[3] = {&CubicX, &CubicY, &CubicZ};
    for (int a = 0; a < 3; ++a) {
      const float* q = (*axes[a])[i].Param;
      p[a] = ((q[3] * u + q[2]) * u + q[1]) * u + q[0];
    }
    return p;
  }
  segment(static_cast<std::int64_t>(n), k, u);
  const std::size_t i = static_cast<std::size_t>(k);
  // A stored point without its bar record (older data) has no handles.
  const CVector3<float> right = i < BezierBars.size() ? BezierBars[i].RightOffset : CVector3<float>();
  // A segment is shaped by the right handle of its start point and the left handle of its end
  // point. Offsets are relative to their own point, so a missing or zero one puts the handle on
  // the point, and two of them make the segment straight.
  const CVector3<float> left = i + 1 < BezierBars.size() ? BezierBars[i + 1].LeftOffset : CVector3<float>();
  const CVector3<float>& p0 = CtrlXYZ[i];
  const CVector3<float>& p3 = CtrlXYZ[i + 1];
  const CVector3<float> p1 = p0 + right, p2 = p3 + left;
  const double w = u, v = 1.0 - w;
  // The four cubic Bernstein weights, worked in double; they add up to 1, so at w = 0 and w = 1
  // the result is the control point itself.
  const double b0 = v * v * v, b1 = 3.0 * v * v * w, b2 = 3.0 * v * w * w, b3 = w * w * w;
  CVector3<float> p;
  for (int a = 0; a < 3; ++a)
    p[a] = static_cast<float>(b0 * p0[a] + b1 * p1[a] + b2 * p2[a] + b3 * p3[a]);
  return p;
}

// Refills LineXYZ, Length, SampleRatio and CtrlAtLength in step, with `step` giving the parameter
// distance between samples for each segment. CtrlAtLength holds the sample index at which each
// segment ends, after a leading 0: three segments of 11 samples give 0, 11, 22, 33. Length is a
// running distance here; SamplePath scales it afterwards.
template <class Step>
void CPath::RunSamplingPass(const Step& step) {
  const std::int32_t n = static_cast<std::int32_t>(CtrlXYZ.size());
  const std::int32_t s = StoredOffset();
  const std::int32_t e = IsClose ? n - 2 : n - 1;
  CtrlAtLength.assign(1, 0);
  Length.assign(1, 0.0f);
  SampleRatio.assign(1, 0.0f);
  CVector3<float> prev = GetPositionAtParameter(static_cast<float>(s));
  LineXYZ.assign(1, prev);
  float total = 0.0f;
  for (std::int32_t i = s; i < e; ++i) {
    const float h = step(i - s);
    float q = 1.0f / h;
    // Taking this off keeps a reciprocal one float step above 1 from being rounded up to a second
    // sample. An infinite step ends up below zero here and so yields no sample.
    q = q - 1.1920929e-7f;  // 2^-23
    const float ceiled = std::ceil(q);
    // Not positive (or not a number): no sample for the segment.
    const std::int64_t count =
        ceiled > 0.0f ? static_cast<std::int64_t>(std::min(ceiled, kMaxSamplesPerSegment)) : 0;
    for (std::int64_t j = 1; j <= count; ++j) {
      // The last sample uses exactly 1, so it lands on the control point even when the steps do
      // not divide evenly. A step of 0.4 asks for three samples, at 0.4, 0.8 and 1.
      const float p = static_cast<float>(i) + (j == count ? 1.0f : static_cast<float>(j) * h);
      const CVector3<float> point = GetPositionAtParameter(p);
      LineXYZ.push_back(point);
      total += (point - prev).Length();
      Length.push_back(total);
      // Stored relative to the first sampled point; GetPositionAtLength adds the offset back.
      SampleRatio.push_back(p - static_cast<float>(s));
      prev = point;
    }
    CtrlAtLength.push_back(static_cast<std::int32_t>(Length.size()) - 1);
  }
}

// Samples in two passes: the first measures the curve with 11 samples per segment, the second
// spreads samples by the wanted spacing. Finally the lengths are scaled so that the last one is 1.
// A single point gives one sample at length 0, and an empty path leaves no lengths, which the
// lookups report as bad data.
Result CPath::SamplePath() {
  Length.clear();
  CtrlAtLength.clear();
  LineXYZ.clear();
  if (CtrlXYZ.empty()) return QV_OK;
  if (CtrlXYZ.size() == 1) {
    Length.assign(1, 0.0f);
    CtrlAtLength.assign(1, 0);
    SampleRatio.assign(1, 0.0f);
    LineXYZ.assign(1, CtrlXYZ[0]);
    return QV_OK;
  }
  RunSamplingPass([](std::int32_t) { return 1.0f / 11.0f; });
  float spacing = 10.0f;
  // The path's own density counts when it is projected and a terrain is set; otherwise the spacing
  // stays at 10.
  if (ProjectToTerrain && g_terrain != nullptr) spacing = SampleDensity;
  // A density that is not a positive number would ask for endless samples.
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) spacing = 10.0f;
  // Coincident points have no length to spread samples over: the first
  // pass's samples stay, all at length 0.
  if (Length.back() > 0.0f) {
    // Copied first because the second pass overwrites Length and CtrlAtLength while its step
    // function still reads the measured values.
    const std::vector<float> lengths = Length;
    const std::vector<std::int32_t> ends = CtrlAtLength;
    RunSamplingPass([&](std::int32_t k) {
      const std::size_t at = static_cast<std::size_t>(k) + 1;
      // Divides by the running length at the segment's end. With a spacing of 10, a first segment
      // ending at 100 steps by 0.1 and a second ending at 200 steps by 0.05.
      return spacing / lengths[static_cast<std::size_t>(ends[at])];
    });
  }
  const float last = Length.back();
  if (last > 0.0f)
    for (float& l : Length) l /= last;
  return QV_OK;
}

// Moves each point to world space, takes height and normal from the terrain and brings it back to
// local space. Projected control points go to CtrlLocal, so CtrlXYZ keeps the points as given.
// LineXYZ is overwritten in place and must come fresh from SamplePath. Length is not measured
// again, so it still describes the curve before projection.
void CPath::ProjectOntoTerrain(ITerrainQuery& terrain, std::int32_t pointIndex) {
  const CMatrix4<float>& W = WorldMatrix;
  CMatrix4<float> inverse;
  // A world matrix without an inverse cannot lead back to local space, so the identity stands in
  // and the results stay in world coordinates.
  if (!W.Inverse(inverse)) inverse = CMatrix4<float>::Identity();
  CVector3<float> normal(0, 0, 0);
  const std::int32_t n = static_cast<std::int32_t>(CtrlXYZ.size());
  const std::int32_t d = StoredOffset();
  auto projectPoint = [&](std::int32_t k) {
    CVector3<float> w = W.TransformCoord(CtrlXYZ[static_cast<std::size_t>(k)]);
    terrain.GetHeightAndNormal(w.x, w.y, &w.z, &normal);
    // Translates a stored index into a user point index. The extra copies in a closed path fall
    // outside CtrlLocal and are skipped.
    const std::int32_t u = k - d;
    if (u >= 0 && u < static_cast<std::int32_t>(CtrlLocal.size()))
      CtrlLocal[static_cast<std::size_t>(u)] = inverse.TransformCoord(w);
  };
  // An index limits the work on control points; the samples below are projected in full either
  // way, since they were all rebuilt.
  if (pointIndex == -1) {
    for (std::int32_t k = 0; k < n; ++k) projectPoint(k);
  } else if (pointIndex >= 0 && pointIndex < n) {
    projectPoint(pointIndex);
  }
  LineNormal.resize(LineXYZ.size());
  for (std::size_t v = 0; v < LineXYZ.size(); ++v) {
    CVector3<float> w = W.TransformCoord(LineXYZ[v]);
    terrain.GetHeightAndNormal(w.x, w.y, &w.z, &normal);
    LineXYZ[v] = inverse.TransformCoord(w);
    const CVector3<float> nrm = normal.Normalized();
    if (nrm == CVector3<float>(0, 0, 0)) {
      // No ground normal: no tilt.
      LineNormal[v] = CQuaternion<float>::Identity();
      continue;
    }
    const float angle = AngleFromCosine(nrm.z);
    // Near 0 and near half a turn the cross product with the up axis shrinks to nothing and gives
    // no direction, so the x axis is used. A normal of (0, 0.6, 0.8) is regular: angle about
    // 0.6435, axis (-0.6, 0, 0).
    const bool degenerate = static_cast<double>(angle) > 3.14 || angle < 0.01f;
    const CVector3<float> axis = degenerate ? CVector3<float>(1, 0, 0) : CVector3<float>(0, 0, 1).Cross(nrm);
    CQuaternion<float>::FromAxisAngle(LineNormal[v], axis, angle);
  }
}

// Brings the derived data in line with the control points. Pass the index of the one changed point
// to reuse earlier spline results, or -1 when several may have changed. The steps depend on each
// other: samples need the solved spline, projection needs samples, and bound and directions need
// the final line.
Result CPath::RebuildSamples(std::int32_t pointIndex) {
  const std::size_t n = CtrlXYZ.size();
  if (n == 0) {
    // An emptied path gives its memory back, including rolls and bars, instead of merely clearing
    // the lists.
    for (auto* v : {&CtrlXYZ, &CtrlDir, &CtrlLocal, &LineXYZ}) std::vector<CVector3<float>>().swap(*v);
    for (auto* v : {&CtrlUp, &LineNormal}) std::vector<CQuaternion<float>>().swap(*v);
    for (auto* v : {&CubicX, &CubicY, &CubicZ}) std::vector<CCubicRecord>().swap(*v);
    for (auto* v : {&SampleRatio, &Length}) std::vector<float>().swap(*v);
    std::vector<CBezierBar>().swap(BezierBars);
    std::vector<std::int32_t>().swap(CtrlAtLength);
    ClearMatrixArray(CtrlWorldMatrix);
    ClearMatrixArray(CtrlExtraMatrix);
    SetModified(true);
    return QV_OK;
  }
  if (PathType == PT_Spline && n >= 2)
    for (int axis = 0; axis < 3; ++axis) SolveNaturalCubic(axis, pointIndex);
  QV_TRY(SamplePath());
  const std::size_t d = static_cast<std::size_t>(StoredOffset());
  if (!ProjectToTerrain) {
    // Without projection the local control points are plain copies, taken from the first user
    // point onwards.
    for (std::size_t k = 0; k < CtrlLocal.size() && d + k < n; ++k) CtrlLocal[k] = CtrlXYZ[d + k];
  } else if (g_terrain != nullptr) {
    ProjectOntoTerrain(*g_terrain, pointIndex);
  }
  if (LineXYZ.empty()) LocalBound.Reset();
  else LocalBound.ComputeFromPoints(LineXYZ.size(), LineXYZ.data());
  CtrlDir.clear();
  DataUpdated = true;
  // The four extra copies of a closed path are not user points: ten stored points give six
  // directions.
  const std::size_t users = IsClose ? (n >= 4 ? n - 4 : 0) : n;
  for (std::size_t u = 0; u < users; ++u) {
    const float w = u < CtrlAtLength.size() ? Length[static_cast<std::size_t>(CtrlAtLength[u])] : 1.0f;
    CVector3<float> a, b;
    // The direction is the difference between two positions 0.01 to either side. At the ends the
    // window is cut to one side, so the first point of an open path uses 0 to 0.01.
    QV_TRY(GetPositionAtLength(std::max(w - 0.01f, 0.0f), a));
    QV_TRY(GetPositionAtLength(std::min(w + 0.01f, 1.0f), b));
    CtrlDir.push_back((b - a).Normalized());
  }
  return QV_OK;
}

// ---------------------------------------------------------------- lookups

bool CPath::Bracket(float x, std::size_t& lo, std::size_t& hi, float& f) const {
  const std::size_t count = Length.size();
  std::size_t L = 0, U = count - 1, M = count / 2;
  for (;;) {
    const float probe = Length[M];
    if (probe == x) {
      lo = hi = M;
      f = 0.0f;
      return true;
    }
    std::size_t next = 0;
    if (x < probe) {
      U = M;
      next = L + (M - L) / 2;
    } else {
      L = M;
      next = M + (U - M) / 2;
    }
    // The probe can move no further, so L and U are neighbours. The last entry may be reached this
    // way without being probed: x = 1 then comes back as a fraction of 1, not as a hit.
    if (next == L || next == U) break;
    M = next;
  }
  lo = L;
  hi = U;
  const float span = Length[U] - Length[L];
  // Samples at equal length have no span to divide by, so the lower one is taken.
  f = span != 0.0f ? (x - Length[L]) / span : 0.0f;
  return false;
}

Result CPath::GetPositionAtLength(float x, CVector3<float>& out) const {
  if (Length.empty()) return QV_E_BAD_DATA;
  std::size_t lo = 0, hi = 0;
  float f = 0.0f;
  const bool exact = Bracket(x, lo, hi, f);
  const float d = static_cast<float>(StoredOffset());
  // A projected path has left its curve, so the position is interpolated along the projected
  // samples. Otherwise the curve itself is evaluated, which stays exact between samples.
  if (ProjectToTerrain) {
    if (lo >= LineXYZ.size() || hi >= LineXYZ.size()) return QV_E_BAD_DATA;
    out = exact ? LineXYZ[lo] : LineXYZ[lo] + (LineXYZ[hi] - LineXYZ[lo]) * f;
    return QV_OK;
  }
  if (hi >= SampleRatio.size()) return QV_E_BAD_DATA;
  // Interpolates the curve parameter, not the position: halfway between samples at 1.0 and 1.1 the
  // curve is evaluated at 1.05 plus the stored offset.
  const float p = exact ? SampleRatio[lo] : SampleRatio[lo] + (SampleRatio[hi] - SampleRatio[lo]) * f;
  out = GetPositionAtParameter(p + d);
  return QV_OK;
}

// Gives the roll at a length: blended ground tilts for a projected path, blended control point
// rolls otherwise. Missing terrain, tilts or rolls yield the identity with QV_OK, while a single
// roll applies to the whole path, projected or not.
Result CPath::GetUpRotationAtLength(float x, CQuaternion<float>& out) const {
  if (Length.empty()) return QV_E_BAD_DATA;
  out = CQuaternion<float>::Identity();
  if (ProjectToTerrain && (g_terrain == nullptr || LineNormal.empty())) return QV_OK;
  if (CtrlUp.size() == 1) {
    out = CtrlUp[0];
    return QV_OK;
  }
  std::size_t L = 0, U = 0;
  float f = 0.0f;
  const bool exact = Bracket(x, L, U, f);
  const float e = exact ? static_cast<float>(L) : static_cast<float>(L) + f;
  if (ProjectToTerrain) {
    // On a direct hit both ends are the same sample, so a hit on the last one does not reach past
    // the list.
    const std::size_t second = exact ? U : L + 1;
    if (second >= LineNormal.size()) return QV_E_BAD_DATA;
    CQuaternion<float>::Slerp(out, e - static_cast<float>(L), LineNormal[L], LineNormal[second]);
    return QV_OK;
  }
  if (CtrlUp.empty()) return QV_OK;  // no roll given
  for (std::size_t k = 1; k < CtrlAtLength.size(); ++k) {
    const std::size_t a = static_cast<std::size_t>(CtrlAtLength[k - 1]);
    const std::size_t b = static_cast<std::size_t>(CtrlAtLength[k]);
    // Looks for the control segment that encloses both samples. A hit on an inner control point
    // matches the segment before it, with g = 1, which gives that point's own roll.
    if (a > L || b < U) continue;
    if (k - 1 >= CtrlUp.size() || k > CtrlUp.size() || b >= Length.size()) return QV_E_BAD_DATA;
    const float span = Length[b] - Length[a];
    const float g = span != 0.0f ? (x - Length[a]) / span : 0.0f;
    // The closing segment of a closed path ends at the first point's roll.
    const CQuaternion<float>& end = k == CtrlUp.size() ? CtrlUp[0] : CtrlUp[k];
    CQuaternion<float>::Slerp(out, g, CtrlUp[k - 1], end);
    return QV_OK;
  }
  return QV_E_BAD_DATA;
}

// Combines position, direction and roll for one length. The direction is taken between two
// transformed points, so scaling in the world matrix is accounted for, while the roll is returned
// as stored, without the world rotation. The position may already be written when a later step
// fails.
Result CPath::GetWorldFrameAtLength(float x, CVector3<float>& position, CVector3<float>& direction,
                                    CQuaternion<float>& up) const {
  CVector3<float> p;
  QV_TRY(GetPositionAtLength(x, p));
  position = WorldMatrix.TransformCoord(p);
  QV_TRY(GetUpRotationAtLength(x, up));
  CVector3<float> a, b;
  QV_TRY(GetPositionAtLength(std::max(x - 0.01f, 0.0f), a));
  QV_TRY(GetPositionAtLength(std::min(x + 0.01f, 1.0f), b));
  direction = (WorldMatrix.TransformCoord(b) - WorldMatrix.TransformCoord(a)).Normalized();
  return QV_OK;
}

// ---------------------------------------------------------------- bounds

Result CPath::ComputeBound(CBound& out, bool skipHidden) {
  if (!IsActive() || (skipHidden && IsHide)) return QV_NOTHING;
  if (LineXYZ.empty()) {
    out.Reset();
    return QV_NOTHING;
  }
  std::vector<CVector3<float>> world(LineXYZ.size());
  for (std::size_t i = 0; i < LineXYZ.size(); ++i) world[i] = WorldMatrix.TransformCoord(LineXYZ[i]);
  out.ComputeFromPoints(world.size(), world.data());
  return QV_OK;
}

Result CPath::UpdateWorldBound() {
  LocalBound.Transform(WorldMatrix, WorldBound);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CPath::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The base part is copied before the target's type is checked here. Derived arrays go along with
// the points, so the target needs no rebuild.
Result CPath::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CPath>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->CtrlXYZ = CtrlXYZ;
    t->CtrlUp = CtrlUp;
    t->BezierBars = BezierBars;
    t->CubicX = CubicX;
    t->CubicY = CubicY;
    t->CubicZ = CubicZ;
    t->Length = Length;
    t->SampleRatio = SampleRatio;
    t->CtrlAtLength = CtrlAtLength;
    t->LineNormal = LineNormal;
    t->CtrlDir = CtrlDir;
    t->LineXYZ = LineXYZ;
    t->CtrlLocal = CtrlLocal;
    t->CtrlWorldMatrix = CtrlWorldMatrix;
    t->CtrlExtraMatrix = CtrlExtraMatrix;
  }
  t->PathType = PathType;
  t->ProjectToTerrain = ProjectToTerrain;
  t->SampleDensity = SampleDensity;
  t->Color = Color;
  t->IsClose = IsClose;
  t->LocalBound = LocalBound;
  t->DataUpdated = true;
  return QV_OK;
}

// Writes what cannot be derived, in the order Load reads it. Samples, spline records and
// directions are left out because FinishLoad rebuilds them.
Result CPath::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, CtrlXYZ));
  QV_TRY(WriteCountedArray(stream, CtrlUp));
  QV_TRY(WriteValue(stream, PathType));
  QV_TRY(WriteBool8(stream, ProjectToTerrain));
  QV_TRY(WriteValue(stream, SampleDensity));
  QV_TRY(WriteValue(stream, Color));
  QV_TRY(WriteBool8(stream, IsClose));
  QV_TRY(WriteValue(stream, static_cast<std::uint64_t>(BezierBars.size())));
  for (const CBezierBar& b : BezierBars) QV_TRY(BarFields().Write(stream, b));
  return QV_OK;
}

// The stored points and roll rotations and the scalar settings, common to
// every layout (a roll count of 0 keeps the rolls held).
Result CPath::ReadPersistent(CIoStream& stream) {
  QV_TRY(ReadCountedArray(stream, CtrlXYZ));
  QV_TRY(ReadCountedArrayOrKeep(stream, CtrlUp));
  QV_TRY(ReadI32(stream, PathType));
  QV_TRY(ReadBool8(stream, ProjectToTerrain));
  return ReadValue(stream, SampleDensity);
}

Result CPath::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPath::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  QV_TRY(ReadPersistent(stream));
  QV_TRY(ReadValue(stream, Color));
  QV_TRY(ReadBool8(stream, IsClose));
  const std::int32_t version = StoredClassVersion(stream, rtti::CPath);
  if (version >= 104) {
    std::uint64_t count = 0;
    QV_TRY(ReadU64(stream, count));
    // Bytes per record: 40 with the kinds, or 26 in version 104, where each side has a one-byte
    // flag and a 12-byte offset. The count is checked before the list is allocated.
    QV_TRY(CheckStreamCount(stream, count, version >= 105 ? 40 : 26));
    std::vector<CBezierBar> bars(static_cast<std::size_t>(count));
    for (CBezierBar& b : bars) {
      if (version >= 105) {
        QV_TRY(BarFields().Read(stream, b, version));
      } else {
        QV_TRY(ReadBool8(stream, b.LeftSelected));
        QV_TRY(ReadValue(stream, b.LeftOffset));
        QV_TRY(ReadBool8(stream, b.RightSelected));
        QV_TRY(ReadValue(stream, b.RightOffset));
      }
    }
    // Moved in after the last record was read, so a failed read leaves the bars held before in
    // place.
    BezierBars = std::move(bars);
  }
  return FinishLoad(false, version);
}

Result CPath::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CPath, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CPath);
  QV_TRY(ReadPersistent(stream));
  // The w component was stored first and so arrives in x. A stored identity 1, 0, 0, 0 is read as
  // x = 1 and becomes (0, 0, 0, 1) here.
  if (version < 103)
    for (CQuaternion<float>& q : CtrlUp) q = CQuaternion<float>(q.y, q.z, q.w, q.x);  // stored w, x, y, z
  if (version > 100) QV_TRY(ReadValue(stream, Color));
  if (version > 101) QV_TRY(ReadBool8(stream, IsClose));
  return FinishLoad(true, version);
}

// After reading: the per-user-point arrays are sized and everything derived
// is rebuilt, without projecting onto the terrain (the next rebuild does).
Result CPath::FinishLoad(bool legacy, std::int32_t version) {
  // A closed path stores its user points (at least three) with four copies.
  if (IsClose && CtrlXYZ.size() < 7) return QV_E_BAD_DATA;
  // These streams carry no bars, so each stored point gets a default one.
  if (!legacy && version < 104) {
    try {
      BezierBars.assign(CtrlXYZ.size(), CBezierBar());
      CtrlLocal.resize(IsClose ? CtrlXYZ.size() - 4 : CtrlXYZ.size());
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    if (PathType == PT_Linear) {
      // A straight path becomes a Bezier path whose handles lie along its legs.
      PathType = PT_Bezier;
      // Runs after the type is switched, because sampling evaluates nothing but spline and Bezier
      // paths.
      QV_TRY(RebuildSamples(-1));
      SetModified(true);
      QV_TRY(SetTangentKinds(HK_Linear, {}, false));
    }
  }
  QV_TRY(ResizeControlArrays());
  const bool project = ProjectToTerrain;
  ProjectToTerrain = false;
  // Projection is off during this rebuild, and the setting is put back before the result is
  // checked, so a failure does not lose it. The roll conversion has to follow the rebuild because
  // it reads CtrlDir.
  const Result rebuilt = RebuildSamples(-1);
  if (!Failed(rebuilt) && legacy && version < 103) ConvertLegacyUpRotations();
  ProjectToTerrain = project;
  if (Failed(rebuilt)) return rebuilt;
  // Comes last, as steps above may have marked the path modified; a path just loaded counts as
  // unchanged.
  SetModified(false);
  return QV_OK;
}

// Sizes the arrays that hold one entry per user point, so a closed path with ten stored points
// gets six. Extra matrices already held are kept and new ones start as identity.
Result CPath::ResizeControlArrays() {
  const std::size_t n = CtrlXYZ.size();
  if (n == 0) return QV_OK;
  const std::size_t m = IsClose ? (n >= 4 ? n - 4 : 0) : n;
  try {
    CtrlLocal.resize(m);
    CtrlWorldMatrix.resize(m);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return ResizeMatrixArray(CtrlExtraMatrix, m, CMatrix4<float>::Identity());
}

// Reduces full rotations from old streams to a roll about the x axis. It builds the yaw and pitch
// that turn x onto the path direction, removes them from the stored rotation and keeps what
// remains of the tilt in the y-z plane. For a path running along x there is nothing to remove, so
// a pure roll comes out as the same rotation.
void CPath::ConvertLegacyUpRotations() {
  const CVector3<float> X(1, 0, 0), Z(0, 0, 1);
  for (std::size_t i = 0; i < CtrlUp.size() && i < CtrlDir.size(); ++i) {
    const CVector3<float>& dir = CtrlDir[i];
    const CVector3<float> h = CVector3<float>(dir.x, dir.y, 0.0f).Normalized();
    const CQuaternion<float> yaw = RotationBetween(X, h, Z);
    CMatrix3<float> m;
    yaw.ToMatrix3(m);
    const CVector3<float> f = -m.Row(1);
    const CQuaternion<float> pitch = RotationBetween(h, dir, f);
    const CQuaternion<float> r = (pitch * yaw).Conjugate() * CtrlUp[i];
    r.ToMatrix3(m);
    const CVector3<float> v = m.Row(2);
    const CVector3<float> w = CVector3<float>(0.0f, v.y, v.z).Normalized();
    CtrlUp[i] = RotationBetween(Z, w, X);
  }
}

void CPath::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPath Member");
  visitor.EnterGroup();
  // Points and rolls are reported read-only, since the samples derived from them would not follow
  // a direct write.
  ReportFloatRunList(visitor, u"CtrlXYZ", CtrlXYZ, true);
  ReportFloatRunList(visitor, u"CtrlUp", CtrlUp, true);
  visitor.MemberBool(u"ProjectToTerrain", &ProjectToTerrain, false);
  visitor.MemberFloat(u"SampleDensity", &SampleDensity, false);
  visitor.MemberBool(u"Is Close", &IsClose, false);
  visitor.MemberVector3(u"Color", &Color.x, false);
  visitor.MemberEnum(u"PathType", &PathType, kPathTypeNames, 3, false);
  // Three floats are reported here, which cover the centre of the bound but not its extent.
  visitor.MemberVector3(u"Local Bound", &LocalBound.GetCenter().x, true);
  visitor.MemberBool(u"Data Updated", &DataUpdated, true);
  visitor.LeaveGroup();

  visitor.BeginGroup(u"Bezier Bar Data");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < BezierBars.size(); ++i) {
    // The entries report copies of the records.
    CBezierBar b = BezierBars[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberVector3(u"Left Offset", &b.LeftOffset.x, false);
    visitor.MemberVector3(u"Right Offset", &b.RightOffset.x, false);
    visitor.MemberBool(u"Left Selected", &b.LeftSelected, false);
    visitor.MemberBool(u"Right Selected", &b.RightSelected, false);
    visitor.MemberEnum(u"Left Tangent Type", &b.LeftTangentType, kTangentKindNames, 11, false);
    visitor.MemberEnum(u"Right Tangent Type", &b.RightTangentType, kTangentKindNames, 11, false);
    visitor.MemberEnum(u"Point Type", &b.PointType, kPointTypeNames, 3, false);
    visitor.MemberEnum(u"Tangent Line Type", &b.TangentLineType, kLineTypeNames, 3, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();

  visitor.BeginGroup(u"CPath RealTime Member");
  visitor.EnterGroup();
  // The arrays from here on are derived data, shown to inspect the result of the last rebuild.
  ReportNumberList(visitor, u"Length", Length);
  ReportNumberList(visitor, u"SampleRatio", SampleRatio);
  ReportNumberList(visitor, u"CtrlAtLength", CtrlAtLength);
  ReportFloatRunList(visitor, u"LineNormal", LineNormal, true);
  ReportFloatRunList(visitor, u"CtrlDir", CtrlDir, true);
  ReportFloatRunList(visitor, u"LineXYZ", LineXYZ, true);
  ReportFloatRunList(visitor, u"CtrlLocal", CtrlLocal, true);
  visitor.BeginList(u"CtrlWorldMatrix", static_cast<std::int32_t>(CtrlWorldMatrix.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < CtrlWorldMatrix.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    ReportMatrix(visitor, u"", CtrlWorldMatrix[i]);
  }
  visitor.LeaveGroup();
  ReportCubicList(visitor, u"Cubic X", CubicX);
  ReportCubicList(visitor, u"Cubic Y", CubicY);
  ReportCubicList(visitor, u"Cubic Z", CubicZ);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

std::uint64_t CPath::GetMemorySize() const {
  const std::uint64_t arrays =
      (CtrlXYZ.size() + CtrlDir.size() + LineXYZ.size() + CtrlLocal.size()) * sizeof(CVector3<float>) +
      (CtrlUp.size() + LineNormal.size()) * sizeof(CQuaternion<float>) + BezierBars.size() * sizeof(CBezierBar) +
      (CubicX.size() + CubicY.size() + CubicZ.size()) * sizeof(CCubicRecord) +
      (Length.size() + SampleRatio.size()) * sizeof(float) + CtrlAtLength.size() * sizeof(std::int32_t) +
      (CtrlWorldMatrix.size() + CtrlExtraMatrix.size()) * sizeof(CMatrix4<float>);
  // The base call accounts for the CSpatial part of the object, so just the size difference is
  // added. Arrays count by their entries, not by reserved capacity.
  return CSpatial::GetMemorySize() + (sizeof(CPath) - sizeof(CSpatial)) + arrays;
}

}  // namespace QV
