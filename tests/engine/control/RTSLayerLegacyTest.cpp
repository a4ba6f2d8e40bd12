// Older layer-control layouts: one weight table for all layers, per-layer
// lists with legacy constraint modes, and stored constraints.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "qv/control/RTSLayerControl.h"

using namespace QV;
using namespace control_test;

namespace {

B OlderParts(std::uint32_t layerVersion) {
  B b = OlderTransformControlParts(u"L");
  b.U32(2).U32(layerVersion);
  return b;
}

Result LoadOlder(const B& record, CPointer<CRTSLayerControl>& out) {
  MemStream s(301, record.v);
  out = new CRTSLayerControl;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) { EXPECT_TRUE(s.AtEnd()); }
  return r;
}

std::vector<float> Constraints(const CRTSLayerControl& c, std::size_t layer) {
  std::vector<float> out;
  for (const auto& k : c.GetKeyArrays()[layer]->GetKeys()) out.push_back(k.Constraint);
  return out;
}

TEST(RTSLayerLegacy, PerLayerListsAndConstraintModes) {
  // 2.04, legacy mode 1: backward type, constraints from the weights.
  B m1 = OlderParts(4);
  m1.U32(2).U64(0).U64(0).U32(1);
  m1.Append(Floats({0, 1000})).Append(Floats({1, 0.5f})).Append(Floats({0, 0})).Append(Ints({0, 3}));
  m1.Append(Floats({0})).Append(Floats({0.25f})).Append(Floats({0})).Append(Ints({0}));
  CPointer<CRTSLayerControl> c;
  ASSERT_EQ(LoadOlder(m1, c), QV_OK);
  EXPECT_EQ(c->LayerType, LAYER_TYPE_BACKWARD_CONSTRAINT);
  ASSERT_EQ(c->GetKeyArrays().size(), 2u);
  EXPECT_EQ(c->GetKeyArrays()[0]->GetKeys()[1].Time, 6000);
  EXPECT_EQ(c->GetKeyArrays()[0]->GetKeys()[1].TransitionType, TT_EASE_IN);
  EXPECT_EQ(Constraints(*c, 0), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(Constraints(*c, 1), (std::vector<float>{0.75f}));

  // 2.05, mode 0, two layers: layer 0 is free where layer 1 has weight.
  B m0 = OlderParts(5);
  m0.U32(2).U64(0).U64(0).U32(0).U32(LAYER_TRANSITION_WEIGHT);
  m0.Append(Floats({0, 1000})).Append(Floats({1, 1})).Append(Floats({0, 0})).Append(Ints({0, 0}));
  m0.Append(Floats({0, 1000})).Append(Floats({0, 1})).Append(Floats({0, 0})).Append(Ints({0, 0}));
  ASSERT_EQ(LoadOlder(m0, c), QV_OK);
  EXPECT_EQ(c->LayerType, LAYER_TYPE_FORWARD_CONSTRAINT);
  EXPECT_EQ(Constraints(*c, 0), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(Constraints(*c, 1), (std::vector<float>{1.0f, 1.0f}));

  // 2.06 keeps what it stores.
  B kept = OlderParts(6);
  kept.U32(1).U64(0).U32(LAYER_TYPE_BACKWARD_CONSTRAINT).U32(LAYER_TRANSITION_RTS);
  kept.Append(Floats({0})).Append(Floats({0.5f})).Append(Floats({0})).Append(Ints({0})).Append(Floats({0.3f}));
  ASSERT_EQ(LoadOlder(kept, c), QV_OK);
  EXPECT_EQ(c->LayerType, LAYER_TYPE_BACKWARD_CONSTRAINT);
  EXPECT_EQ(c->LayerTransition, LAYER_TRANSITION_RTS);
  EXPECT_EQ(Constraints(*c, 0), (std::vector<float>{0.3f}));

  // Lists shorter than their key times are refused.
  B bad = OlderParts(6);
  bad.U32(1).U64(0).U32(0).U32(0);
  bad.Append(Floats({0, 1000})).Append(Floats({0.5f})).Append(Floats({0, 0})).Append(Ints({0, 0})).Append(Floats({1, 1}));
  EXPECT_EQ(LoadOlder(bad, c), QV_E_BAD_DATA);
}

TEST(RTSLayerLegacy, OneTableForAllLayers) {
  // 2.00: 32-bit layer ids, rows of weights per time, no transition lists.
  B t = OlderParts(0);
  t.U32(2).U32(0).U32(0);
  t.U32(2).Append(Floats({1, 0})).Append(Floats({1, 1}));
  t.Append(Floats({0, 500}));
  CPointer<CRTSLayerControl> c;
  ASSERT_EQ(LoadOlder(t, c), QV_OK);
  EXPECT_EQ(c->LayerTransition, LAYER_TRANSITION_RTS);
  ASSERT_EQ(c->GetKeyArrays().size(), 2u);
  const auto& k1 = c->GetKeyArrays()[1]->GetKeys();
  ASSERT_EQ(k1.size(), 2u);
  EXPECT_EQ(k1[1].Time, 3000);
  EXPECT_EQ(k1[1].Weight, 1.0f);
  EXPECT_EQ(k1[0].TransitionType, TT_LINEAR);
  EXPECT_EQ(k1[0].TransitionStrength, 50.0f);
  // Layer 0 is silenced where layer 1 holds no weight (held values).
  EXPECT_EQ(Constraints(*c, 0), (std::vector<float>{0.0f, 1.0f}));

  // A row with fewer weights than layers is refused.
  B shortRow = OlderParts(0);
  shortRow.U32(2).U32(0).U32(0);
  shortRow.U32(1).Append(Floats({1}));
  shortRow.Append(Floats({0}));
  EXPECT_EQ(LoadOlder(shortRow, c), QV_E_BAD_DATA);
}

}  // namespace
