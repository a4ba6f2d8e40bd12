// Flexi chains: the simulation step worked by hand on two or three nodes
// (a stretched spring, a pinned node, damping, wind growth, resets, the
// shiver draws), the tables a chain must satisfy before it moves, the
// controls' play switch, stepping and rest-pose capture, a chain settling
// under its springs, copies and clones, member descriptions, and the stored
// records of every class version.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "EffectsFixtures.h"
#include "qv/effects/Flexi.h"
#include "qv/object/ClassCreator.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace effects_test;
using V3 = CVector3<float>;

constexpr float kFourPi = 12.566371f;

// Play is shared by every control: each test that sets it clears it again.
struct PlayOn {
  PlayOn() { SetFlexiPlaying(true); }
  ~PlayOn() { SetFlexiPlaying(false); }
};

// Nodes along +X under one root, each object driven by a flexi control on
// one shared data; springs join neighbours. No gravity, wind or shiver
// unless a test sets them.
template <class Data = CFlexiData>
struct Chain {
  explicit Chain(std::vector<float> masses, float spacing = 1.0f) {
    Creators();
    root = scene_test::MakeNode(u"Root");
    data = new Data;
    data->Gravity = V3(0, 0, 0);
    data->Amplitude = 0;
    data->ForceStep = 0;
    data->Dimension = {0, 1};
    for (std::size_t i = 0; i < masses.size(); ++i) {
      CPointer<CNode> node = scene_test::MakeNode(u"N" + std::u16string(1, char16_t(u'0' + i)));
      const V3 at(spacing * float(i), 0, 0);
      node->Local.Translate = at;
      node->WorldMatrix.SetTranslation(at);
      EXPECT_EQ(root->AttachChild(node.Get()), QV_OK);
      CPointer<CFlexiControl> control(new CFlexiControl);
      EXPECT_EQ(node->AddControl(control.Get()), QV_OK);
      EXPECT_EQ(control->SetFlexiData(data.Get()), QV_OK);
      CFlexiData::SMassNode n;
      n.Mass = masses[i];
      n.Position = n.PrePosition = at;
      n.InitFlexiMat.SetTranslation(at);
      data->Nodes.push_back(n);
      data->FlexiControl.emplace_back(control.Get());
      if (i > 0) data->Springs.push_back({spacing, 1.0f, std::uint32_t(i - 1), std::uint32_t(i), spacing});
      objects.push_back(node);
      controls.push_back(control);
    }
    data->ClassifyControls();
  }
  V3& P(std::size_t i) { return data->Nodes[i].Position; }
  // One update pass: every control evaluated and applied in node order.
  void Update(QVTime t) {
    for (auto& c : controls) {
      ASSERT_FALSE(Failed(c->UpdateRts(t)));
      c->ApplyRtsGuarded();
    }
  }

  CPointer<CNode> root;
  CPointer<Data> data;
  std::vector<CPointer<CNode>> objects;
  std::vector<CPointer<CFlexiControl>> controls;
};

// ---------------------------------------------------------------- the simulation step

// Worked by hand: rest 1, stretched to 2, StretchK 6500, mass 1, h 0.008.
// Sub-step 1: force 6500, a = 650, z = -2 + 0.97 * 650 * h^2 = -1.959648;
// sub-step 2: force 0.959648 * 6500, z = -1.9596480 + 0.97 * (0.040352 +
// 623.7712 * h^2) = -1.8817829. The fixed node stays with its object, and
// the segment parallel to the object's third axis keeps its orientation.
TEST(FlexiData, AStretchedSpringPullsItsDynamicEndTowardsThePinnedOne) {
  Chain<> c({0.0f, 1.0f});
  c.P(1) = c.data->Nodes[1].PrePosition = V3(0, 0, -2);
  const CMatrix3<float> before = c.controls[1]->WorldRotate;
  ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
  EXPECT_NEAR(c.P(1).z, -1.8817829f, 1e-5f);
  EXPECT_NEAR(c.data->Nodes[1].PrePosition.z, -1.9596480f, 1e-5f);
  EXPECT_EQ(c.P(0), V3(0, 0, 0));
  EXPECT_EQ(c.controls[1]->WorldMatrix.GetTranslation(), c.P(1));
  EXPECT_EQ(c.controls[1]->Local.Translate, c.P(1)) << "the root's world is the identity";
  EXPECT_EQ(c.controls[1]->WorldRotate, before);
  EXPECT_FLOAT_EQ(c.data->LastTime, 100.0f / 6000.0f);

  // The pinned node takes its object's world position at every sub-step.
  c.objects[0]->WorldMatrix.SetTranslation(V3(0.5f, 0, 0));
  ASSERT_EQ(c.data->EvaluateRts(200), QV_OK);
  EXPECT_EQ(c.P(0), V3(0.5f, 0, 0));
  EXPECT_EQ(c.controls[0]->WorldMatrix, c.objects[0]->WorldMatrix);
}

// Without forces a moving node keeps 97% of its motion per sub-step:
// 1 -> 1.097 -> 1.19109.
TEST(FlexiData, DampingTakesThreePercentOfTheMotionPerSubStep) {
  Chain<> c({0.0f, 1.0f});
  c.data->Springs.clear();
  c.data->Nodes[1].PrePosition = V3(0.9f, 0, 0);
  ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
  EXPECT_NEAR(c.P(1).x, 1.19109f, 1e-5f);
  EXPECT_NEAR(c.data->Nodes[1].PrePosition.x, 1.097f, 1e-5f);
}

// Wind (10, 0, 0) gives a = 0.1 k |wind| / m: with uniform force k = 1, and
// otherwise k grows by floor(i / D1) over the nodes: 2 at node 1, 4 at
// node 2. Two sub-steps move a node 0.97 a h^2 + 0.97 (0.97 a h^2 + a h^2).
TEST(FlexiData, WindPushesEveryNodeOrMoreAlongTheChain) {
  const float unit = 1.843776e-4f;
  for (bool uniform : {true, false}) {
    SCOPED_TRACE(uniform);
    Chain<> c({0.0f, 1.0f, 1.0f});
    c.data->Springs.clear();
    c.data->WindForce = V3(10, 0, 0);
    c.data->IsUniformForce = uniform;
    ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
    EXPECT_NEAR(c.P(1).x - 1.0f, unit * (uniform ? 1.0f : 2.0f), 1e-6f);
    EXPECT_NEAR(c.P(2).x - 2.0f, unit * (uniform ? 1.0f : 4.0f), 1e-6f);
  }
}

TEST(FlexiData, TimeStepsLongerThanASecondResetAndZeroStepsOnlyStoreTheTime) {
  Chain<> c({0.0f, 1.0f});
  c.P(1) = V3(1.5f, 0, 0);
  c.data->Nodes[1].PrePosition = V3(1.4f, 0, 0);
  c.data->TimeStep = 0.5f;
  // More than one second forward: the rest pose, answer 1.
  EXPECT_EQ(c.data->EvaluateRts(6001), QV_NOTHING);
  EXPECT_EQ(c.P(1), V3(1, 0, 0));
  EXPECT_EQ(c.data->Nodes[1].PrePosition, V3(1, 0, 0));
  EXPECT_EQ(c.controls[1]->WorldMatrix.GetTranslation(), V3(1, 0, 0));
  EXPECT_FLOAT_EQ(c.data->TimeStep, 0.008f);
  EXPECT_FLOAT_EQ(c.data->LastTime, 6001.0f / 6000.0f);
  // The same time again: nothing moves.
  c.P(1) = V3(1.5f, 0, 0);
  EXPECT_EQ(c.data->EvaluateRts(6001), QV_OK);
  EXPECT_EQ(c.P(1), V3(1.5f, 0, 0));
  EXPECT_FLOAT_EQ(c.data->Angle, 0.0f);
  // Backwards simulates; the phase advances by the absolute difference.
  EXPECT_EQ(c.data->EvaluateRts(3001), QV_OK);
  EXPECT_NE(c.P(1), V3(1.5f, 0, 0));
  EXPECT_NEAR(c.data->Angle, 0.5f * (3000.0f / 6000.0f), 1e-6f);
  EXPECT_FLOAT_EQ(c.data->LastTime, 3001.0f / 6000.0f);
}

TEST(FlexiData, ASpringStretchedFiveTimesItsRestResetsTheChain) {
  Chain<> c({0.0f, 1.0f, 1.0f});
  c.P(2) = c.data->Nodes[2].PrePosition = V3(2, 0, -1.2f);  // within bounds, moved
  c.P(1) = c.data->Nodes[1].PrePosition = V3(7, 0, 0);      // 7 from its pinned neighbour
  ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.P(i), V3(float(i), 0, 0)) << i;
  for (const auto& s : c.data->Springs) EXPECT_FLOAT_EQ(s.CurrentLength, s.RestLength);
}

// The classic generator from seed 1 draws 41, 18467, ...: an amplitude
// setting of 100 (h 50) gives 50 + 42 / 100, a step setting of 2 (h 1)
// 1 + 68 / 100. Settings whose h is 0 give 0 and draw nothing.
TEST(FlexiData, ShiverValuesAreDrawnWhenThePhasePassesFourPi) {
  const struct {
    std::int32_t amplitude, step;
    float runtimeAmplitude, runtimeStep;
  } cases[] = {{100, 2, 50.42f, 1.68f}, {0, 2, 0.0f, 1.42f}, {0, 0, 0.0f, 0.0f},
               {-1, -2, 0.0f, 0.0f},    {-5, 2, -1.58f, 1.68f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.amplitude);
    Chain<> c({0.0f, 1.0f});
    c.data->Amplitude = k.amplitude;
    c.data->ForceStep = k.step;
    // A new object starts at phase 0: no draw yet.
    ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
    EXPECT_EQ(c.data->RuntimeAmplitude, 0.0f);
    EXPECT_EQ(c.data->RuntimeForceStep, 0.0f);
    c.data->Angle = kFourPi;
    ASSERT_EQ(c.data->EvaluateRts(200), QV_OK);
    EXPECT_NEAR(c.data->RuntimeAmplitude, k.runtimeAmplitude, 1e-5f);
    EXPECT_NEAR(c.data->RuntimeForceStep, k.runtimeStep, 1e-5f);
    EXPECT_NEAR(c.data->Angle, (k.runtimeStep + 1.0f) * 0.5f * (100.0f / 6000.0f), 1e-5f);
    EXPECT_TRUE(std::isfinite(c.P(1).x) && std::isfinite(c.P(1).z));
  }
  // The swing: from 0 it moves 1.68 * 0.001 * 50.42 up, which is below half
  // the amplitude and below a tenth of it, so it starts at half: 25.21.
  Chain<> c({0.0f, 1.0f});
  c.data->Amplitude = 100;
  c.data->ForceStep = 2;
  c.data->Angle = kFourPi;
  ASSERT_EQ(c.data->EvaluateRts(100), QV_OK);
  EXPECT_NEAR(c.data->CurrAmplitude, 25.21f, 1e-4f);
  EXPECT_TRUE(c.data->ShiverForward);
}

// Tables read from a file that the step cannot index are not simulated:
// answer 1 and nothing moves.
TEST(FlexiData, ChainsWhoseTablesDisagreeDoNotMove) {
  CPointer<CFlexiControl> loose(new CFlexiControl);
  const struct {
    const char* what;
    void (*damage)(Chain<>&, CFlexiControl*);
  } cases[] = {
      {"spring end past the nodes", [](Chain<>& c, CFlexiControl*) { c.data->Springs[0].NodeIndex2 = 2; }},
      {"fewer controls than nodes", [](Chain<>& c, CFlexiControl*) { c.data->FlexiControl.pop_back(); }},
      {"a control without object", [](Chain<>& c, CFlexiControl* l) { c.data->FlexiControl[1] = l; }},
      {"D1 of 0", [](Chain<>& c, CFlexiControl*) { c.data->Dimension = {0, 0}; }},
      {"D1 past the nodes", [](Chain<>& c, CFlexiControl*) { c.data->Dimension = {0, 3}; }},
      {"negative D0", [](Chain<>& c, CFlexiControl*) { c.data->Dimension = {-1, 1}; }},
      {"a single node", [](Chain<>& c, CFlexiControl*) {
         c.data->Nodes.pop_back();
         c.data->FlexiControl.pop_back();
         c.data->Springs.clear();
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Chain<> c({0.0f, 1.0f});
    c.P(1) = c.data->Nodes[1].PrePosition = V3(0, 0, -2);
    k.damage(c, loose.Get());
    const auto nodes = c.data->Nodes.size();
    EXPECT_EQ(c.data->EvaluateRts(100), QV_NOTHING);
    if (nodes > 1) {
      EXPECT_EQ(c.P(1), V3(0, 0, -2));
    }
    EXPECT_FALSE(c.data->CanSimulate() && nodes > 1);
  }
}

// ---------------------------------------------------------------- the controls

TEST(FlexiControl, WithoutPlayAControlCapturesItsObjectAndReproducesIt) {
  Chain<> c({0.0f, 1.0f});
  c.root->Local.Translate = V3(0, 3, 0);
  c.root->WorldMatrix.SetTranslation(V3(0, 3, 0));
  CNode& o = *c.objects[1];
  o.WorldMatrix.SetTranslation(V3(1, 3, 0));
  c.data->PositionReady = true;
  CFlexiControl& f = *c.controls[1];
  ASSERT_EQ(f.UpdateRts(50), QV_OK);
  EXPECT_TRUE(f.MatrixReady);
  EXPECT_EQ(f.LastTime, 50);
  EXPECT_FALSE(c.data->PositionReady);
  EXPECT_EQ(f.Local.Translate, V3(1, 0, 0));
  EXPECT_EQ(f.WorldMatrix.GetTranslation(), V3(1, 3, 0));
  f.ApplyRtsGuarded();
  ASSERT_EQ(f.UpdateRts(100), QV_OK);
  EXPECT_EQ(f.WorldMatrix.GetTranslation(), V3(1, 3, 0));
  EXPECT_EQ(o.Local.Translate, V3(1, 0, 0));
  // An inactive control answers 1 and leaves everything.
  f.Active = false;
  EXPECT_EQ(f.UpdateRts(150), QV_NOTHING);
  EXPECT_EQ(f.LastTime, 50) << "without play only a capture stores the time";
}

// Records the times the data is stepped at.
struct CountingData : CFlexiData {
  Result EvaluateRts(QVTime t) override {
    Steps.push_back(t);
    return CFlexiData::EvaluateRts(t);
  }
  std::vector<QVTime> Steps;
};

TEST(FlexiControl, TheLastDynamicControlStartsAndTheFirstStepsInWholeFrames) {
  PlayOn play;
  Chain<CountingData> c({0.0f, 1.0f, 1.0f});
  ASSERT_EQ(c.data->DynamicFlexiControl.size(), 2u);
  EXPECT_TRUE(c.controls[0]->Fixed);
  EXPECT_FALSE(c.controls[1]->Fixed);
  c.objects[2]->Local.Translate = V3(2, 0, 0.5f);
  c.Update(0);
  EXPECT_TRUE(c.data->PositionReady);
  EXPECT_TRUE(c.data->Steps.empty());
  EXPECT_EQ(c.data->Nodes[2].InitFlexiMat.GetTranslation(), V3(2, 0, 0.5f));
  EXPECT_EQ(c.P(2), V3(2, 0, 0.5f));
  EXPECT_FLOAT_EQ(c.data->Springs[1].RestLength, std::sqrt(1.25f));

  c.Update(100);
  EXPECT_EQ(c.data->Steps, std::vector<QVTime>{100});
  // 30 frames later: bridged by one step from one frame before.
  c.Update(3100);
  EXPECT_EQ(c.data->Steps, (std::vector<QVTime>{100, 3100}));
  // 3 frames back: three steps at decreasing times.
  c.Update(2800);
  EXPECT_EQ(c.data->Steps, (std::vector<QVTime>{100, 3100, 3000, 2900, 2800}));
  for (auto& f : c.controls) EXPECT_EQ(f->LastTime, 2800);

  // Play off: the objects get their controls' own records, and the next
  // start captures the pose again.
  SetFlexiPlaying(false);
  c.Update(2900);
  EXPECT_FALSE(c.data->PositionReady);
  SetFlexiPlaying(true);
  c.Update(3000);
  EXPECT_TRUE(c.data->PositionReady);
}

TEST(FlexiControl, FixedNodesFollowTheirObjectsOnceThePositionsAreReady) {
  PlayOn play;
  {
    // No dynamic node: never started, and a fixed control keeps the
    // transform it captured last.
    Chain<CountingData> c({0.0f, 0.0f});
    c.Update(0);
    c.objects[0]->Local.Translate = V3(0, 0, 9);
    c.objects[0]->WorldMatrix.SetTranslation(V3(0, 0, 9));
    c.Update(100);
    EXPECT_FALSE(c.data->PositionReady);
    EXPECT_TRUE(c.data->Steps.empty());
    EXPECT_EQ(c.controls[0]->WorldMatrix.GetTranslation(), V3(0, 0, 0));
  }
  Chain<> c({0.0f, 1.0f});
  c.Update(0);
  ASSERT_TRUE(c.data->PositionReady);
  c.objects[0]->Local.Translate = V3(0, 0, 0.5f);
  c.objects[0]->WorldMatrix.SetTranslation(V3(0, 0, 0.5f));
  c.Update(100);
  EXPECT_EQ(c.controls[0]->WorldMatrix.GetTranslation(), V3(0, 0, 0.5f));
  EXPECT_EQ(c.P(0), V3(0, 0, 0.5f)) << "the step read the pinned object";
  EXPECT_LT(c.P(1).z, 0.1f);
  EXPECT_GT(c.P(1).z, 0.0f) << "pulled up by the spring";
}

// Five nodes, the first pinned, released 30% stretched: after ten seconds
// of frames every spring is within 2% of its rest length, and the swing
// has died down from its first frames.
TEST(FlexiControl, AChainSettlesToItsRestLengths) {
  PlayOn play;
  Chain<> c({0.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  c.Update(0);
  for (std::size_t i = 1; i < 5; ++i) c.P(i) = c.data->Nodes[i].PrePosition = V3(1.3f * float(i), 0, 0);
  auto worst = [&] {
    float w = 0.0f;
    for (const auto& s : c.data->Springs)
      w = std::max(w, std::fabs((c.P(s.NodeIndex1) - c.P(s.NodeIndex2)).Length() - s.RestLength) / s.RestLength);
    return w;
  };
  float early = 0.0f;
  for (QVTime t = 100; t <= 60000; t += 100) {
    c.Update(t);
    if (t <= 3000) early = std::max(early, worst());
  }
  EXPECT_LT(worst(), 0.02f);
  EXPECT_GT(early, 0.1f);
  EXPECT_EQ(c.P(0), V3(0, 0, 0));
  EXPECT_NEAR(c.objects[4]->WorldMatrix.GetTranslation().x, c.P(4).x, 1e-5f);
}

TEST(FlexiControl, DependsOnTheObjectItsNodeFollows) {
  Chain<> c({0.0f, 1.0f, 1.0f, 1.0f});
  auto depth = [&](std::size_t i) {
    std::int32_t d = 0;
    DepthProbe probe;
    EXPECT_EQ(c.controls[i]->ComputeInputRtsDepth(0, d, probe), QV_OK);
    return d;
  };
  EXPECT_EQ(depth(0), 0) << "a fixed node depends on nothing";
  EXPECT_GT(depth(1), 0) << "the first dynamic node after the last fixed one";
  EXPECT_GT(depth(2), 0) << "a middle node after the first dynamic one";
  EXPECT_GT(depth(3), 0) << "the last node after the one before it";
  c.controls[1]->Active = false;
  std::int32_t d = 0;
  DepthProbe probe;
  EXPECT_EQ(c.controls[1]->ComputeInputRtsDepth(0, d, probe), QV_NOTHING);
}

// ---------------------------------------------------------------- object protocol

TEST(Flexi, ClonesAndCopiesShareOrCloneTheData) {
  Chain<> c({0.0f, 1.0f});
  c.controls[0]->MatrixReady = true;
  c.controls[0]->LastTime = 40;
  CPointer<CBase> plain;
  ASSERT_EQ(c.controls[0]->Clone(plain), QV_OK);
  auto* copy = ObjectCast<CFlexiControl>(plain.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFlexiData(), c.data.Get());
  EXPECT_FALSE(copy->MatrixReady);
  EXPECT_EQ(copy->LastTime, 0);
  EXPECT_TRUE(copy->Fixed);

  CPointer<CFlexiControl> target(new CFlexiControl);
  CPointer<CFlexiData> other(new CFlexiData);
  target->SetFlexiData(other.Get());
  target->MatrixReady = true;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c.controls[0]->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetFlexiData(), c.data.Get());
  EXPECT_TRUE(target->Fixed);
  EXPECT_FALSE(target->MatrixReady);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), other.Get());
  CPointer<CRTSControl> plainControl(new CRTSControl);
  EXPECT_EQ(c.controls[0]->CopyTo(plainControl.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(c.data->CopyTo(plainControl.Get(), displaced), QV_E_BAD_DATA);

  // The data: a copy keeps the tables and restarts the shiver state.
  c.data->RuntimeAmplitude = 3.0f;
  c.data->PositionReady = true;
  c.data->LastTime = 2.0f;
  CPointer<CBase> dataCopy;
  ASSERT_EQ(c.data->Clone(dataCopy), QV_OK);
  auto* d = ObjectCast<CFlexiData>(dataCopy.Get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Nodes.size(), 2u);
  EXPECT_EQ(d->FlexiControl.size(), 2u);
  EXPECT_EQ(d->DynamicFlexiControl.size(), 1u);
  EXPECT_FLOAT_EQ(d->LastTime, 2.0f);
  EXPECT_EQ(d->RuntimeAmplitude, 0.0f);
  EXPECT_FALSE(d->PositionReady);
  CFlexiData into;
  into.PositionReady = true;
  ASSERT_EQ(c.data->CopyTo(&into, displaced), QV_OK);
  EXPECT_EQ(into.Springs.size(), 1u);
  EXPECT_EQ(into.FlexiControl[1].Get(), c.controls[1].Get());
  EXPECT_FALSE(into.PositionReady);

  // Through a map: the chain's controls share one cloned data that lists
  // the cloned controls.
  CloneMap map;
  CPointer<CBase> rootClone;
  ASSERT_EQ(c.root->CloneWithMap(rootClone, map, nullptr), QV_OK);
  ASSERT_EQ(CTelra::RemapReferencesInTree(ObjectCast<CTelra>(rootClone.Get()), map), QV_OK);
  auto* f0 = ObjectCast<CFlexiControl>(map.at(c.controls[0].Get()));
  auto* f1 = ObjectCast<CFlexiControl>(map.at(c.controls[1].Get()));
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  CFlexiData* cloned = f0->GetFlexiData();
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, c.data.Get());
  EXPECT_EQ(f1->GetFlexiData(), cloned);
  EXPECT_EQ(cloned->FlexiControl[0].Get(), f0);
  EXPECT_EQ(cloned->FlexiControl[1].Get(), f1);
  EXPECT_EQ(cloned->DynamicFlexiControl[0].Get(), f1);
  EXPECT_EQ(cloned->FixedFlexiControl[0].Get(), f0);
}

// Records names in report order; read-only values marked with "!".
struct Names : IMemberVisitor {
  void BeginGroup(const WString& t) override { names.push_back(t); }
  void BeginList(const WString& t, std::int32_t) override { names.push_back(u"[" + t); }
  void BeginListItem(std::int32_t i) override { items.push_back(i); }
  void MemberFloat(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberInt(const WString& n, std::int32_t*, bool ro) override { Add(n, ro); }
  void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { Add(n, ro); }
  void MemberBool(const WString& n, bool* v, bool ro) override {
    Add(n, ro);
    if (n == u"Play" && setPlay) *v = true;
  }
  void MemberVector3(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberObject(const WString& n, CBase*) override { names.push_back(u"@" + n); }
  void Add(const WString& n, bool ro) {
    if (!n.empty()) names.push_back(n + (ro ? u"!" : u""));
  }
  bool setPlay = false;
  std::vector<WString> names;
  std::vector<std::int32_t> items;
};

TEST(Flexi, DescribesItsMembersAndPlayIsWrittenThroughTheDescription) {
  Chain<> c({0.0f, 1.0f});
  Names control;
  control.setPlay = true;
  c.controls[1]->DescribeMembers(control);
  const std::vector<WString> head = {u"CFlexiControl Member", u"Play", u"MatrixReady!", u"LastTime!", u"Fixed!",
                                     u"CRTSControl Member"};
  ASSERT_GE(control.names.size(), head.size());
  EXPECT_EQ(std::vector<WString>(control.names.begin(), control.names.begin() + 6), head);
  EXPECT_TRUE(IsFlexiPlaying());
  SetFlexiPlaying(false);

  Names data;
  c.data->DescribeMembers(data);
  const std::vector<WString> expected = {
      u"CFlexiData Member", u"[Spring Data", u"Length.Rest", u"Spring Constant", u"NodeIndex 1", u"NodeIndex 2",
      u"Length.Current", u"[MassNodeV2 Data", u"Mass", u"Position", u"Direction", u"PrePosition", u"Velocity",
      u"Force", u"[InitFlexiMat", u"Mass", u"Position", u"Direction", u"PrePosition", u"Velocity", u"Force",
      u"[InitFlexiMat", u"[FlexiControl", u"@Ctrl", u"@Ctrl", u"TimeStep", u"NodeMass", u"StretchK", u"ForceStep",
      u"Consistency", u"ConsistencyOnRotate", u"Amplitude", u"Angle", u"IsUniformForce", u"WindForce", u"Gravity",
      u"[Dimension", u"LastTime!", u"CurrAmplitude!", u"LastAngle!", u"[Fixed FlexiControl", u"@Ctrl",
      u"[Dynamic FlexiControl", u"@Ctrl", u"Amplitude!", u"ForceStep!", u"OldAmplitude!", u"OldForceStep!",
      u"CurrForceStep!", u"Base!", u"Offset!", u"ShiverForward", u"PositionReady!"};
  ASSERT_GE(data.names.size(), expected.size());
  EXPECT_EQ(std::vector<WString>(data.names.begin(), data.names.begin() + expected.size()), expected);
}

TEST(Flexi, AChainSavesAndLoadsWithItsControlsBound) {
  ResetUniqueIDs(700);
  Chain<> c({0.0f, 1.0f, 2.0f});
  c.data->StretchK = 1234;
  c.data->WindForce = V3(1, 2, 3);
  c.data->Dimension = {2, 3};
  c.data->Angle = 1.0f;
  c.data->IsUniformForce = false;
  c.data->Nodes[2].Velocity = V3(4, 5, 6);
  c.data->Nodes[2].InitFlexiMat.SetTranslation(V3(7, 8, 9));
  c.controls[2]->MatrixReady = true;
  const Bytes saved = scene_test::SaveRoot(c.root.Get());
  ASSERT_FALSE(saved.empty());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, saved), QV_OK);
  auto* root = ObjectCast<CNode>(s.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  std::vector<CFlexiControl*> controls;
  for (std::uint32_t i = 0; i < 3; ++i) {
    controls.push_back(ObjectCast<CFlexiControl>(root->GetChild(i)->GetControl()));
    ASSERT_NE(controls.back(), nullptr);
    EXPECT_FALSE(controls.back()->MatrixReady);
  }
  CFlexiData* d = controls[0]->GetFlexiData();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(controls[2]->GetFlexiData(), d);
  EXPECT_EQ(d->StretchK, 1234);
  EXPECT_EQ(d->WindForce, V3(1, 2, 3));
  EXPECT_EQ(d->Dimension, (std::array<std::int32_t, 2>{2, 3}));
  EXPECT_FALSE(d->IsUniformForce);
  EXPECT_FLOAT_EQ(d->Angle, 1.0f + kFourPi) << "a loaded chain redraws at its first step";
  ASSERT_EQ(d->Nodes.size(), 3u);
  EXPECT_EQ(d->Nodes[2].Mass, 2.0f);
  EXPECT_EQ(d->Nodes[2].Velocity, V3(4, 5, 6));
  EXPECT_EQ(d->Nodes[2].InitFlexiMat.GetTranslation(), V3(7, 8, 9));
  ASSERT_EQ(d->Springs.size(), 2u);
  EXPECT_EQ(d->Springs[1].NodeIndex2, 2u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(d->FlexiControl[i].Get(), controls[i]);
  EXPECT_EQ(d->FixedFlexiControl.size(), 1u);
  EXPECT_EQ(d->DynamicFlexiControl.size(), 2u);
  EXPECT_TRUE(controls[0]->Fixed);
  EXPECT_FALSE(d->PositionReady);
  EXPECT_EQ(scene_test::SaveRoot(root).size(), saved.size());
}

// The data's own part after its world-object part, as written by hand.
B OwnDataPart(std::uint64_t controlId, bool olderNodes, bool narrowIds, float angle) {
  B b;
  b.U32(1).F32(1.5f).F32(2.0f).U32(0).U32(1).F32(1.25f);
  b.U32(2);
  for (float mass : {0.0f, 3.0f}) {
    b.F32(mass).Floats({1, 2, 3}).Floats({0, 0, 1}).Floats({1, 2, 2.5f}).Floats({7, 7, 7}).Floats({0, 0, 0});
    if (!olderNodes) b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  }
  b.U32(2);
  for (int i = 0; i < 2; ++i) {
    if (narrowIds) b.U32(static_cast<std::uint32_t>(controlId));
    else b.U64(controlId);
  }
  b.F32(0.01f).I32(2).I32(700).I32(3).I32(4).I32(5).U8(0).I32(60).F32(angle);
  b.Floats({1, 0, 0}).Floats({0, 0, -1}).I32(1).I32(2);
  return b;
}

void ExpectLoadedData(const CFlexiData& d, bool olderNodes, float angle) {
  ASSERT_EQ(d.Springs.size(), 1u);
  EXPECT_EQ(d.Springs[0].RestLength, 1.5f);
  EXPECT_EQ(d.Springs[0].SpringConstant, 2.0f);
  EXPECT_EQ(d.Springs[0].NodeIndex2, 1u);
  EXPECT_EQ(d.Springs[0].CurrentLength, 1.25f);
  ASSERT_EQ(d.Nodes.size(), 2u);
  EXPECT_EQ(d.Nodes[1].Mass, 3.0f);
  EXPECT_EQ(d.Nodes[1].PrePosition, V3(1, 2, 2.5f));
  EXPECT_EQ(d.Nodes[1].Velocity, V3(7, 7, 7));
  EXPECT_EQ(d.Nodes[1].InitFlexiMat.GetTranslation(), olderNodes ? V3(0, 0, 0) : V3(5, 6, 7));
  EXPECT_EQ(d.FlexiControl.size(), 2u);
  EXPECT_EQ(d.TimeStep, 0.01f);
  EXPECT_EQ(d.NodeMass, 2);
  EXPECT_EQ(d.StretchK, 700);
  EXPECT_EQ(d.ForceStep, 3);
  EXPECT_EQ(d.Consistency, 4);
  EXPECT_EQ(d.ConsistencyOnRotate, 5);
  EXPECT_FALSE(d.IsUniformForce);
  EXPECT_EQ(d.Amplitude, 60);
  EXPECT_FLOAT_EQ(d.Angle, angle);
  EXPECT_EQ(d.WindForce, V3(1, 0, 0));
  EXPECT_EQ(d.Gravity, V3(0, 0, -1));
  EXPECT_EQ(d.Dimension, (std::array<std::int32_t, 2>{1, 2}));
}

TEST(FlexiData, StoredRecordsOfEveryVersion) {
  Creators();
  CFlexiData empty;
  const B telra = RecordOf(empty, 77);
  // The default record: empty tables and the default settings.
  B defaults = telra;
  defaults.U32(0).U32(0).U32(0).F32(0.008f).I32(1).I32(6500).I32(2).I32(0).I32(0).U8(1).I32(100).F32(0.0f);
  defaults.Floats({0, 0, 0}).Floats({0, 0, -9.8f}).I32(0).I32(0);
  EXPECT_EQ(RecordOf(empty).v, defaults.v);

  // A current record; the angle below 4 pi gets 4 pi added, one above stays.
  for (float angle : {0.5f, 13.0f}) {
    B rec = telra;
    rec.Append(OwnDataPart(0, false, false, angle));
    CStream s;
    auto* d = LoadRecord<CFlexiData>(s, CFlexiData::Rtti(), 202, rec);
    ASSERT_NE(d, nullptr);
    ExpectLoadedData(*d, false, angle < kFourPi ? angle + kFourPi : angle);
    d->SetName(u"");
    if (angle > kFourPi) {
      EXPECT_EQ(RecordOf(*d).v, rec.v);
    }
  }

  // Older streams: 2.00 nodes end before the matrix (identity), and ids are
  // 4 bytes up to 2.01.
  for (std::uint32_t minor : {0u, 1u, 2u}) {
    SCOPED_TRACE(minor);
    B rec = stream_bytes::OlderBaseAndTelra(1, u"F");
    rec.U32(2).U32(minor);
    rec.Append(OwnDataPart(0, minor == 0, minor <= 1, 0.5f));
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CFlexiData", rec)), QV_OK);
    auto* d = ObjectCast<CFlexiData>(t.GetRootNode(0));
    ASSERT_NE(d, nullptr);
    ExpectLoadedData(*d, minor == 0, 0.5f + kFourPi);
    EXPECT_EQ(d->Nodes[1].InitFlexiMat.m[0][0], 1.0f);
  }

  // A control id naming an object of another class (the record's own id,
  // 77) is refused.
  {
    B self = telra;
    self.Append(OwnDataPart(77, false, false, 0.5f));
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadRecord<CFlexiData>(s, CFlexiData::Rtti(), 202, self, &answer), nullptr);
    EXPECT_TRUE(Failed(answer));
  }

  // Counts larger than the record are refused before anything is made.
  for (int table = 0; table < 3; ++table) {
    B rec = telra;
    for (int i = 0; i < table; ++i) rec.U32(0);
    rec.U32(0x08000000);
    CStream s;
    EXPECT_EQ(LoadRecord<CFlexiData>(s, CFlexiData::Rtti(), 202, rec), nullptr) << table;
  }
}

TEST(FlexiControl, StoredRecordsOfEveryVersion) {
  Creators();
  ResetUniqueIDs(50);
  CFlexiControl bare;
  const B base = RecordOf(bare, 8);
  B expected = base;
  expected.U64(0);
  EXPECT_EQ(RecordOf(bare).v, expected.v);
  {
    CStream s;
    auto* back = LoadRecord<CFlexiControl>(s, CFlexiControl::Rtti(), 202, expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetFlexiData(), nullptr);
    EXPECT_FALSE(back->MatrixReady);
  }
  // A data id naming an object of another class (the control itself) is
  // refused.
  {
    B self = base;
    self.U64(77);
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadRecord<CFlexiControl>(s, CFlexiControl::Rtti(), 202, self, &answer), nullptr);
    EXPECT_TRUE(Failed(answer));
  }
  // Older streams: a 4-byte id up to 2.00 and 36 dropped bytes up to 2.01.
  for (std::uint32_t minor : {0u, 1u, 2u}) {
    SCOPED_TRACE(minor);
    B rec = control_test::OlderTransformControlParts();
    rec.U32(2).U32(minor);
    if (minor == 0) rec.U32(0);
    else rec.U64(0);
    if (minor <= 1)
      for (int i = 0; i < 9; ++i) rec.I32(-1);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CFlexiControl", rec)), QV_OK);
    auto* c = ObjectCast<CFlexiControl>(t.GetRootNode(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFlexiData(), nullptr);
    EXPECT_FALSE(c->MatrixReady);
  }
  // A record cut short inside the dropped bytes fails.
  B cut = control_test::OlderTransformControlParts();
  cut.U32(2).U32(1).U64(0).I32(0);
  CStream t;
  EXPECT_TRUE(Failed(scene_test::ReadStream(t, stream_bytes::OlderStream("CFlexiControl", cut))) ||
              t.GetRootNodeCount() == 0);
}

TEST(Flexi, CreatedByName) {
  Creators();
  for (const char* name : {"CFlexiData", "CFlexiControl"}) {
    ClassCreator create = FindClassCreator(name);
    ASSERT_NE(create, nullptr) << name;
    CPointer<CBase> made;
    ASSERT_EQ(create(made), QV_OK);
    EXPECT_EQ(made->GetClassVersion(), 202);
  }
}

}  // namespace
}  // namespace QV
