// The shape-instance deformer: rows consumed edge by edge, the lattice
// taken into the instance's space before the sums, and its record.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "qv/datacontrols/FFDShapeControl.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"
#include "qv/vector2d/GroupShape.h"
#include "qv/vector2d/Shapes.h"

namespace {

using namespace QV;
using V3 = CVector3<float>;

// A shape of two edges (one curve, then two), an instance of it with a
// deformer over a unit lattice whose corners are (0,0), (1,0), (0,1), (1,1).
struct ShapeScene {
  CPointer<CShape> shape{new CShape};
  CPointer<CShapeInstance> instance{new CShapeInstance};
  CPointer<CFFDData> lattice{new CFFDData};
  CPointer<CShapeFFDControl> deformer{new CShapeFFDControl};
  ShapeScene() {
    for (std::uint32_t curves : {1u, 2u}) {
      CPointer<CEdge> edge(new CEdge);
      for (std::uint32_t j = 0; j < curves; ++j) edge->SetCurve(j, {{9, 9}, {9, 9}});
      edge->StartPoint = {9, 9};
      shape->Edges.push_back(edge);
    }
    instance->SetShape(shape.Get());
    lattice->Bounding.Max = V3(1, 0, 1);
    lattice->SetCurrentPoints({V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 1), V3(1, 0, 1)});
    deformer->SetFFDData(lattice.Get());
    EXPECT_EQ(instance->AddControl(deformer.Get()), QV_OK);
  }
  // One row per deformed point, each picking lattice corner `k`.
  void PickCorners(std::initializer_list<int> corners) {
    deformer->VertexWeight.clear();
    for (int k : corners) {
      std::vector<float> row(4, 0.0f);
      row[static_cast<std::size_t>(k)] = 1.0f;
      deformer->VertexWeight.push_back(row);
    }
  }
  CEdge& Edge(std::size_t i) const { return *instance->GetEdges()[i]; }
};

bool Near(const Point2& p, float x, float y) { return std::fabs(p.x - x) < 1e-5f && std::fabs(p.y - y) < 1e-5f; }

TEST(ShapeFFDControl, RowsGoEdgeByEdgeStartThenControlAndAnchor) {
  ShapeScene s;
  // Edge 0: start, control, anchor; edge 1: start, then two curves.
  s.PickCorners({0, 1, 2, 3, 2, 1, 0, 3, 3});
  // The lattice moves by the inverse of Parent Local before the sums: a
  // translation by (10, 0, 20) brings every corner back by it.
  s.deformer->ParentLocal.SetTranslation(V3(10, 0, 20));
  ASSERT_EQ(s.instance->EvaluateData(0), QV_OK);
  ASSERT_EQ(s.instance->GetEdges().size(), 2u);
  EXPECT_TRUE(Near(s.Edge(0).StartPoint, -10, -20));
  EXPECT_TRUE(Near(s.Edge(0).GetCurves()[0].ControlPoint, -9, -20));
  EXPECT_TRUE(Near(s.Edge(0).GetCurves()[0].AnchorPoint, -10, -19));
  EXPECT_TRUE(Near(s.Edge(1).StartPoint, -9, -19)) << "the second edge starts after the first one's anchor row";
  EXPECT_TRUE(Near(s.Edge(1).GetCurves()[0].ControlPoint, -10, -19));
  EXPECT_TRUE(Near(s.Edge(1).GetCurves()[1].AnchorPoint, -9, -19));
  // The run-time path follows at once.
  EXPECT_TRUE(Near(s.Edge(1).RtStartPoint, -9, -19));
  EXPECT_TRUE(Near(s.Edge(1).GetRtCurves()[1].ControlPoint, -10, -20));
  EXPECT_FALSE(s.Edge(1).ReSync);
  EXPECT_TRUE(Near(s.shape->Edges[0]->StartPoint, 9, 9)) << "the shape's own edges stay";

  // Rows that run out leave the later points as the shape has them.
  s.PickCorners({3, 3, 3, 3});
  s.deformer->ParentLocal = CMatrix4<float>();
  ASSERT_EQ(s.instance->EvaluateData(0), QV_OK);
  EXPECT_TRUE(Near(s.Edge(1).StartPoint, 1, 1));
  EXPECT_TRUE(Near(s.Edge(1).GetCurves()[0].ControlPoint, 9, 9));
  EXPECT_TRUE(Near(s.Edge(1).GetCurves()[1].ControlPoint, 9, 9));
}

TEST(ShapeFFDControl, WhatItAnswers) {
  struct Case {
    const char* what;
    void (*setup)(ShapeScene&);
    Result answer;
  };
  const Case cases[] = {
      {"empty lattice", [](ShapeScene& s) { s.lattice->SetCurrentPoints({}); }, QV_NOTHING},
      {"no rows", [](ShapeScene& s) { s.deformer->VertexWeight.clear(); }, QV_NOTHING},
      {"no lattice", [](ShapeScene& s) { s.deformer->SetFFDData(nullptr); }, QV_NOTHING},
      {"singular parent", [](ShapeScene& s) { s.deformer->ParentLocal.m[0][0] = 0.0f; }, QV_NOTHING},
  };
  for (const Case& c : cases) {
    ShapeScene s;
    s.PickCorners({3});
    ASSERT_EQ(s.instance->SyncEdgesFromShape(), QV_OK);
    c.setup(s);
    EXPECT_EQ(s.deformer->UpdateData(0), c.answer) << c.what;
    EXPECT_TRUE(Near(s.Edge(0).StartPoint, 9, 9)) << c.what;
  }
  // Bound to something that is not a shape instance, or to nothing.
  CPointer<CShapeFFDControl> stray(new CShapeFFDControl);
  CPointer<CFFDData> lattice(new CFFDData);
  lattice->SetCurrentPoints({V3(0, 0, 0)});
  stray->SetFFDData(lattice.Get());
  stray->VertexWeight = {{1.0f}};
  EXPECT_EQ(stray->EvaluateData(0), QV_E_INVALID_ARG);
  CPointer<CNode> node(new CNode);
  ASSERT_EQ(node->AddControl(stray.Get()), QV_OK);
  EXPECT_EQ(stray->EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(ShapeFFDControl, Record) {
  // The same layout as the geometry deformer's, except that a row count of
  // 0 empties the rows.
  CMatrix4<float> m;
  m.m[3][1] = 2.0f;
  control_test::B own;
  own.U64(0).Value(m).U32(1).U32(2).F32(0.5f).F32(0.5f);
  control_test::B current = control_test::CurrentDataControlParts();
  current.Append(own);
  CPointer<CShapeFFDControl> c;
  ASSERT_EQ(control_test::LoadRecord(306, current, c), QV_OK);
  EXPECT_EQ(c->VertexWeight, (FFDWeightRows{{0.5f, 0.5f}}));
  EXPECT_EQ(c->ParentLocal, m);
  ResetUniqueIDs(41);
  CPointer<CShapeFFDControl> fresh(new CShapeFFDControl);
  fresh->SetName(u"F");
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(fresh.Get(), displaced), QV_OK);
  EXPECT_EQ(control_test::SavedBody(*fresh), current.v);
  control_test::B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U64(0).Value(m).U32(0);
  control_test::MemStream s(301, older.v);
  ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
  EXPECT_TRUE(c->VertexWeight.empty());
  // A geometry deformer is another class.
  CPointer<CFFDControl> geometry(new CFFDControl);
  EXPECT_EQ(c->CopyTo(geometry.Get(), displaced), QV_E_BAD_DATA);
  struct Title : IMemberVisitor {
    WString first;
    void BeginGroup(const WString& t) override {
      if (first.empty()) first = t;
    }
  } title;
  c->DescribeMembers(title);
  EXPECT_EQ(title.first, u"CShapeFFDControl Member");
}

}  // namespace
