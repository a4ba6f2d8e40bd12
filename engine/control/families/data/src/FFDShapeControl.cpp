// The shape-instance deformer.
#include "qv/datacontrols/FFDShapeControl.h"

#include "qv/object/ClassCreator.h"
#include "qv/vector2d/GroupShape.h"
#include "qv/vector2d/Shapes.h"

namespace QV {

Result CShapeFFDControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CShapeFFDControl>(out); }

QV_LOAD_PARTS(CShapeFFDControl, CDataControl)

// A stored row count of 0 empties the rows.
Result CShapeFFDControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  return LoadDeformerPart(stream, link, false);
}

Result CShapeFFDControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CFFDData* lattice = FFDData.Get();
  if (lattice == nullptr) return QV_NOTHING;
  FFDPoints positions;
  lattice->GetLatticePositions(positions);
  if (positions.empty() || VertexWeight.empty()) return QV_NOTHING;
  // The lattice moves into the instance's space before the sums.
  CMatrix4<float> inverse;
  // Without an inverse the method ends here, before any edge is touched, so the shape keeps its
  // last points.
  if (!ParentLocal.Inverse(inverse)) return QV_NOTHING;
  std::vector<std::pair<float, float>> q(positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const CVector3<float> p = inverse.TransformCoord(positions[k]);
    // The curves are flat: x and z become the two coordinates of a point, and y is dropped.
    q[k] = {p.x, p.z};
  }
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  auto* instance = ObjectCast<CShapeInstance>(GetControlledObject());
  if (instance == nullptr) return QV_E_INVALID_ARG;
  const std::vector<CPointer<CEdge>> edges = instance->GetEdges();
  const std::size_t rows = VertexWeight.size();
  std::size_t r = 0;
  auto sum = [&](std::size_t row) {
    Point2 point;
    WeightedSum(VertexWeight[row], q, point.x, point.y);
    return point;
  };
  // Rows are consumed in edge order: one for the start point, then two for each curve. An edge
  // with two curves takes rows 0 to 4, so the next edge starts at row 5. Null edges use up no row.
  for (const CPointer<CEdge>& edge : edges) {
    if (!edge) continue;
    if (r >= rows) break;
    edge->StartPoint = sum(r++);
    edge->SetModified(true);
    // A curve needs both of its rows. With four rows and two curves, the first takes rows 1 and 2;
    // the second would need 3 and 4 and keeps its old points.
    for (std::uint32_t j = 0; j < edge->GetCurveCount() && r + 1 < rows; ++j) {
      CEdge::EdgeCurve curve;
      curve.ControlPoint = sum(r);
      curve.AnchorPoint = sum(r + 1);
      r += 2;
      edge->SetCurve(j, curve);
    }
    edge->RecalculateBound = true;
    edge->ReSync = true;
    edge->ResyncRuntime();
  }
  return QV_OK;
}

}  // namespace QV
