// Edges and shapes of 2D vector drawings. An edge is one path (a start
// point and curve records) naming two fill styles and a line style by
// number; a shape holds the style and edge lists and maps its plane into 3D.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/Bound.h"
#include "qv/scene/Telra.h"
#include "qv/vector2d/Styles.h"

namespace QV {

struct Point2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
};

class CEdge : public CTelra {
 public:
  // One curve record: the control point, then the anchor point.
  struct EdgeCurve {
    Point2 ControlPoint;
    Point2 AnchorPoint;
  };
  static_assert(sizeof(EdgeCurve) == 16);

  QV_DECLARE_RTTI(rtti::CEdge)
  CEdge() = default;
  // A copy takes the paths and style numbers; its bound is computed anew.
  CEdge(const CEdge& other);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)
  // Re-derives the run-time path first when flagged, then runs the controls.
  Result EvaluateData(QVTime time) override;

  // Stored curve `index`; the list grows with room to spare and the count
  // follows the highest index written.
  Result SetCurve(std::uint32_t index, const EdgeCurve& curve);
  // This edge's path and style numbers become the other's.
  Result CopyCurvesFrom(const CEdge& other);
  Result ResyncRuntime();
  // Resyncs when flagged, then recomputes the bound when flagged.
  Result Refresh();
  // Writes run-time curve `index`; one past the run-time curves changes
  // nothing and answers 0x80000004.
  Result SetRtCurve(std::uint32_t index, const EdgeCurve& curve);
  void SetRtStartPoint(const Point2& point) { RtStartPoint = point; }

  const std::vector<EdgeCurve>& GetCurves() const { return Curves; }
  const std::vector<EdgeCurve>& GetRtCurves() const { return RtCurves; }
  std::uint32_t GetCurveCount() const { return CurveCount; }
  const CBound2& GetBound() const { return Bound; }

  bool NewShape = false;
  Point2 StartPoint;
  std::uint16_t FillStyleID0 = 0;
  std::uint16_t FillStyleID1 = 0;
  std::uint16_t LineStyleID = 0;
  bool RecalculateBound = true;
  bool ReSync = true;
  Point2 RtStartPoint;

 private:
  // Grows the run-time list to the count and copies the stored path in.
  void SyncRuntimePath();

  std::uint32_t CurveCount = 0;
  std::vector<EdgeCurve> Curves;
  std::vector<EdgeCurve> RtCurves;
  CBound2 Bound;
};

enum EShapePlane : std::int32_t { SP_XZ = 0, SP_XY = 1, SP_YZ = 2 };

class CShape : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CShape)
  CShape() = default;
  // A copy takes the plane and factors; its lists start empty.
  CShape(const CShape& other);

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;

  // Refreshes the edges and rebuilds Bound from theirs.
  Result UpdateBound();
  // The 3D point of a 2D point of the shape's plane (`out` untouched for an
  // unknown plane).
  void PlanePointTo3D(const Point2& point, CVector3<float>& out) const;
  void PlaneBoundTo3D(const CBound2& bound, CBound& out) const;

  std::vector<CPointer<CFillStyle>> FillStyles;
  std::vector<CPointer<CLineStyle>> LineStyles;
  std::vector<CPointer<CEdge>> Edges;

  std::int32_t Plane = SP_XZ;
  Point2 Direction{1.0f, 1.0f};
  float TextureScale = 32768.0f;
  float GradientUnit = 1.0f;
  CBound Bound;
};

}  // namespace QV
