// The world update: gathering a subtree, depth levels, the serial and
// parallel runners, the data pass and the frame-rate adjustment.
#include <gtest/gtest.h>

#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/object/InternalSettings.h"
#include "qv/scene/SceneClasses.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <random>

#include "SceneFixtures.h"
#include "qvtest/TimeLogCapture.h"

using namespace scene_test;

namespace {

// Resets the world matrices, runs one update with the chosen runner and
// answers every node's world matrix in tree order.
std::vector<CMatrix4<float>> UpdateAll(CNode* root, const std::vector<CNode*>& nodes, bool parallel, QVTime time) {
  for (CNode* n : nodes) n->WorldMatrix = CMatrix4<float>();
  SetWorldUpdateParallel(parallel);
  EXPECT_EQ(root->UpdateWorld(time, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
  SetWorldUpdateParallel(true);
  std::vector<CMatrix4<float>> out;
  out.reserve(nodes.size());
  for (CNode* n : nodes) out.push_back(n->WorldMatrix);
  return out;
}

TEST(WorldUpdate, SerialAndParallelAgreeOnALargeTree) {
  std::vector<CNode*> nodes;
  CPointer<CNode> root = MakeRandomTree(100000, 7, &nodes);
  const auto serial = UpdateAll(root.Get(), nodes, false, 10);
  const auto parallel = UpdateAll(root.Get(), nodes, true, 20);
  ASSERT_EQ(serial.size(), parallel.size());
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(CMatrix4<float>)), 0);

  // Every parent was evaluated before its child: the matrices equal the
  // plain top-down composition, and each parent sits on a lower level.
  std::size_t checked = 0;
  std::function<void(CNode*, const CMatrix4<float>&)> walk = [&](CNode* n, const CMatrix4<float>& parentWorld) {
    const CMatrix4<float> world = n->GetParent() ? n->Local.GetMatrix() * parentWorld : n->Local.GetMatrix();
    EXPECT_EQ(n->WorldMatrix, world);
    if (n->GetParent()) {
      EXPECT_LT(n->GetParent()->SelfDepth, n->SelfDepth);
    }
    ++checked;
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) walk(static_cast<CNode*>(n->GetChild(i)), world);
  };
  walk(root.Get(), CMatrix4<float>());
  EXPECT_EQ(checked, nodes.size());
}

// The first collection of a parallel update gathers subtrees on the workers
// into sets of their own; joined, they must be the sets of a collection on
// one thread, entry for entry, and so must the drained list and the levels.
TEST(WorldUpdate, ParallelCollectionGathersAsOneThreadDoes) {
  struct Gathered {
    std::vector<CSpatial*> Spatials, Ancestors, Transforms;
    std::vector<CChainedControl*> Controls;
    std::vector<std::pair<std::int32_t, std::vector<CTelra*>>> Levels;
  };
  CPointer<CNode> root = MakeRandomTree(5000, 11);
  auto gather = [&](std::int32_t parallelLevels, QVTime time) {
    Gathered g;
    {
      ParallelPrepareScope scope(parallelLevels);
      root->PrepareUpdate(time);
    }
    UpdateSets sets;
    sets.ParallelLevels = parallelLevels;
    EXPECT_EQ(root->CollectRtsUpdate(sets, time, true, false, false), QV_OK);
    g.Spatials.assign(sets.Spatials.begin(), sets.Spatials.end());
    g.Ancestors.assign(sets.Ancestors.begin(), sets.Ancestors.end());
    g.Controls.assign(sets.Controls.begin(), sets.Controls.end());
    sets.ParallelLevels = 0;
    EXPECT_EQ(CSpatial::DrainUpdateSets(sets, false), QV_OK);
    g.Transforms = sets.Transforms;
    DataUpdateSet data;
    UpdateLevels levels;
    SimulationLevels sim;
    if (parallelLevels > 0)
      EXPECT_EQ(BuildUpdateLevelsParallel(root.Get(), data, sets.Transforms, time, levels, sim, true), QV_OK);
    else
      EXPECT_EQ(CSpatial::BuildUpdateLevels(data, sets.Transforms, time, levels, sim, true), QV_OK);
    for (const auto& [depth, entries] : levels) {
      g.Levels.emplace_back(depth, std::vector<CTelra*>());
      for (const UpdateEntry& e : entries) g.Levels.back().second.push_back(e.Object);
    }
    return g;
  };
  const Gathered serial = gather(0, 5);
  EXPECT_EQ(serial.Transforms.size(), 5000u);
  for (const std::int32_t levels : {1, 3, 64}) {
    const Gathered parallel = gather(levels, 5 + levels);
    EXPECT_EQ(parallel.Spatials, serial.Spatials) << levels;
    EXPECT_EQ(parallel.Ancestors, serial.Ancestors) << levels;
    EXPECT_EQ(parallel.Controls, serial.Controls) << levels;
    EXPECT_EQ(parallel.Transforms, serial.Transforms) << levels;
    EXPECT_EQ(parallel.Levels, serial.Levels) << levels;
  }
}

// World = Local x the followed node's world: a control with an input, as
// link and look-at controls have.
class FollowControl : public ComposeControl {
 public:
  explicit FollowControl(CSpatial* target) : Target(target) {}
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override {
    return Target->RaiseRtsDepth(time, depth, probe);
  }
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override { return Target->GatherRtsUpdate(sets, onlyMarked); }
  Result EvaluateRts(QVTime time) override {
    auto* s = static_cast<CSpatial*>(GetControlledObject());
    s->WorldMatrix = s->Local.GetMatrix() * Target->WorldMatrix;
    return QV_OK;
  }
  CSpatial* Target;
};

using LevelList = std::vector<std::pair<std::int32_t, std::vector<CTelra*>>>;

// The levels of an update from `start` (prepared, collected, drained and
// ordered) as one thread or as the parallel update builds them.
LevelList LevelsOf(CNode* start, bool parallel, QVTime time) {
  {
    ParallelPrepareScope scope(parallel ? 6 : 0);
    start->PrepareUpdate(time);
  }
  UpdateSets sets;
  sets.ParallelLevels = parallel ? 6 : 0;
  EXPECT_EQ(start->CollectRtsUpdate(sets, time, true, false, false), QV_OK);
  sets.ParallelLevels = 0;
  EXPECT_EQ(CSpatial::DrainUpdateSets(sets, false), QV_OK);
  DataUpdateSet data;
  UpdateLevels levels;
  SimulationLevels sim;
  if (parallel)
    EXPECT_EQ(BuildUpdateLevelsParallel(start, data, sets.Transforms, time, levels, sim, true), QV_OK);
  else
    EXPECT_EQ(CSpatial::BuildUpdateLevels(data, sets.Transforms, time, levels, sim, true), QV_OK);
  LevelList out;
  for (const auto& [depth, entries] : levels) {
    out.emplace_back(depth, std::vector<CTelra*>());
    for (const UpdateEntry& e : entries) out.back().second.push_back(e.Object);
  }
  return out;
}

// From a node inside the tree the ancestors are gathered and ordered ahead
// of the start, and the start's subtree is ordered on the workers.
TEST(WorldUpdate, ParallelLevelsFromInsideTheTreeAreTheSerialOnes) {
  std::vector<CNode*> nodes;
  CPointer<CNode> root = MakeRandomTree(12000, 3, &nodes);
  // The start with the largest subtree below the root's children's level.
  CNode* start = nullptr;
  std::size_t best = 0;
  std::function<std::size_t(CNode*)> size = [&](CNode* n) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) total += size(static_cast<CNode*>(n->GetChild(i)));
    if (n->GetParent() && n->GetParent()->GetParent() && total > best) {
      best = total;
      start = n;
    }
    return total;
  };
  size(root.Get());
  ASSERT_NE(start, nullptr);
  ASSERT_GT(best, 2048u);  // large enough for the workers
  // Both start from the same state: the ancestors keep what an update
  // leaves on them (gathered) until the root's preparation.
  root->PrepareUpdate(2);
  const LevelList serial = LevelsOf(start, false, 3);
  root->PrepareUpdate(2);
  EXPECT_EQ(LevelsOf(start, true, 4), serial);
  std::size_t entries = 0;
  for (const auto& level : serial) entries += level.second.size();
  std::size_t ancestors = 0;
  for (CSpatial* p = start->GetParent(); p; p = p->GetParent()) ++ancestors;
  EXPECT_EQ(entries, best + ancestors);
}

// A random tree where some nodes follow nodes elsewhere in the tree (made
// before them, so that the inputs close no cycle), one pair of nodes follows
// each other (a cycle the depth probe breaks), and a node outside the tree is
// followed: the parallel update must order and evaluate all of it as one
// thread does, levels entry for entry.
TEST(WorldUpdate, ParallelLevelsOfInputsAcrossSubtreesAreTheSerialOnes) {
  std::vector<CNode*> nodes;
  CPointer<CNode> root = MakeRandomTree(6000, 5, &nodes);
  CPointer<CNode> outside = MakeNode(u"outside", true);
  std::mt19937 rng(9);
  for (std::size_t i = 100; i < nodes.size(); i += 97) {
    std::uniform_int_distribution<std::size_t> pick(1, i - 1);
    nodes[i]->AddControl(new FollowControl(nodes[pick(rng)]));
  }
  nodes[4000]->AddControl(new FollowControl(nodes[5000]));
  nodes[5000]->AddControl(new FollowControl(nodes[4000]));
  nodes[3000]->AddControl(new FollowControl(outside.Get()));

  // Both runs start from the same state: the node outside the tree keeps
  // what an update leaves on it (gathered, its world) until it is prepared.
  auto fresh = [&] {
    outside->PrepareUpdate(0);
    for (CNode* n : nodes) n->WorldMatrix = CMatrix4<float>();
  };
  fresh();
  const auto serial = LevelsOf(root.Get(), false, 3);
  fresh();
  EXPECT_EQ(LevelsOf(root.Get(), true, 4), serial);
  std::size_t entries = 0;
  for (const auto& level : serial) entries += level.second.size();
  EXPECT_EQ(entries, nodes.size() + 1);  // the followed node outside the tree too

  auto matrices = [&](bool parallel, QVTime time) {
    fresh();
    SetWorldUpdateParallel(parallel);
    EXPECT_EQ(root->UpdateWorld(time, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    SetWorldUpdateParallel(true);
    std::vector<CMatrix4<float>> out;
    for (CNode* n : nodes) out.push_back(n->WorldMatrix);
    return out;
  };
  const auto a = matrices(false, 10), b = matrices(true, 11);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(CMatrix4<float>)), 0);
}

TEST(WorldUpdate, LevelsPutParentsAndInputsFirst) {
  CPointer<CNode> root = MakeNode(u"root", true), a = MakeNode(u"a", true), b = MakeNode(u"b"),
                  c = MakeNode(u"c", true);
  root->AttachChild(a.Get());
  root->AttachChild(b.Get());
  a->AttachChild(c.Get());
  UpdateSets sets;
  ASSERT_EQ(root->CollectRtsUpdate(sets, 0, true, false, false), QV_OK);
  ASSERT_EQ(CSpatial::DrainUpdateSets(sets, false), QV_OK);
  EXPECT_EQ(sets.Transforms.size(), 4u);
  DataUpdateSet data;
  UpdateLevels levels;
  SimulationLevels sim;
  ASSERT_EQ(CSpatial::BuildUpdateLevels(data, sets.Transforms, 0, levels, sim, true), QV_OK);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].size(), 1u);
  EXPECT_EQ(levels[1].size(), 2u);  // siblings without inputs share a level
  ASSERT_EQ(levels[2].size(), 1u);
  EXPECT_EQ(levels[2][0].Object, c.Get());
}

TEST(WorldUpdate, UpToDateObjectsAndDataPass) {
  CPointer<CNode> root = MakeNode(u"root", true);
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  mesh->AddControl(new ComposeControl);
  mesh->Local.Translate = CVector3<float>(0, 0, 5);
  root->AttachChild(mesh.Get());
  auto* meshControl = static_cast<ComposeControl*>(mesh->GetControl());

  // Flags 1: transforms only, no data and no bound.
  ASSERT_EQ(root->UpdateWorld(0, 0, 0.0f, false, WU_NO_DATA_PASS | WU_MARK_UP_TO_DATE), QV_OK);
  EXPECT_EQ(meshControl->Evaluations, 1);
  EXPECT_TRUE(mesh->WorldXYZ.IsEmpty());
  EXPECT_EQ(root->WorldBound.Radius, 0.0f);
  // The starting call is forced, so an unchanged time still gathers the subtree.
  ASSERT_EQ(root->UpdateWorld(0, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
  EXPECT_EQ(meshControl->Evaluations, 2);

  // A full update evaluates the mesh data and bounds the tree.
  ASSERT_EQ(root->UpdateWorld(1, 0, 0.0f, false, WU_MARK_UP_TO_DATE), QV_OK);
  EXPECT_EQ(mesh->WorldXYZ.GetCount(), 8u);
  EXPECT_FLOAT_EQ(root->WorldBound.Max.z, 6.0f);
  EXPECT_FLOAT_EQ(root->WorldBound.Min.z, 5.0f);
  mesh->UpdateWorldXYZ(false);
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[7].z, 6.0f);
}

// The queues of the gathering sets hold what a double-ended queue holds, in
// the same order, whatever the mix of additions at either end, removals from
// the front, hand-overs and joins.
TEST(WorldUpdate, UpdateQueueKeepsTheOrderOfADeque) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> op(0, 9);
  UpdateQueue<std::size_t> queue;
  std::deque<std::size_t> expected;
  std::vector<std::size_t> handed, handedExpected;
  for (std::size_t step = 1; step <= 20000; ++step) {
    switch (op(rng)) {
      case 0: case 1: case 2: queue.push_back(step); expected.push_back(step); break;
      case 3: case 4: queue.push_front(step); expected.push_front(step); break;
      case 5: case 6: case 7:
        if (!expected.empty()) {
          ASSERT_EQ(queue.front(), expected.front());
          queue.pop_front();
          expected.pop_front();
        }
        break;
      case 8: {
        UpdateQueue<std::size_t> later;
        for (std::size_t k = 0; k < step % 5; ++k) later.push_back(step * 10 + k);
        queue.append(later);
        expected.insert(expected.end(), later.begin(), later.end());
        break;
      }
      default:
        if (step % 7 == 0) {
          queue.MoveTo(handed);
          handedExpected.insert(handedExpected.end(), expected.begin(), expected.end());
          expected.clear();
          EXPECT_TRUE(queue.empty());
        }
    }
    ASSERT_EQ(queue.size(), expected.size()) << step;
  }
  EXPECT_TRUE(std::equal(queue.begin(), queue.end(), expected.begin(), expected.end()));
  EXPECT_EQ(handed, handedExpected);
}

// A node with more children than a collection makes sets hands out runs of
// children; the joined sets are those of a collection on one thread.
TEST(WorldUpdate, ParallelCollectionOfAWideNodeGathersAsOneThreadDoes) {
  CPointer<CNode> root = MakeNode(u"Root", true);
  std::mt19937 rng(13);
  std::vector<CNode*> nodes{root.Get()};
  for (std::size_t i = 0; i < 3000; ++i) {
    CPointer<CNode> n = MakeNode(u"N", true);
    // Most hang under the root; some under an earlier child.
    CNode* parent = i % 5 == 4 ? nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(rng)] : root.Get();
    parent->AttachChild(n.Get());
    nodes.push_back(n.Get());
  }
  ASSERT_GT(root->GetChildCount(), 1000u);
  auto gather = [&](std::int32_t parallelLevels, QVTime time) {
    root->PrepareUpdate(time);
    UpdateSets sets;
    sets.ParallelLevels = parallelLevels;
    EXPECT_EQ(root->CollectRtsUpdate(sets, time, true, false, false), QV_OK);
    std::vector<CTelra*> out(sets.Spatials.begin(), sets.Spatials.end());
    out.insert(out.end(), sets.Controls.begin(), sets.Controls.end());
    return out;
  };
  const std::vector<CTelra*> serial = gather(0, 1);
  EXPECT_EQ(serial.size(), 2 * nodes.size());
  for (const std::int32_t levels : {1, 2, 6}) EXPECT_EQ(gather(levels, 1 + levels), serial) << levels;
}

// A control that reads no other object (a keyframe control) is not queued
// for its inputs; others are, a class made from the keyframe control
// included, and the update evaluates every one of them.
TEST(WorldUpdate, ControlsThatReadNoInputsAreNotQueued) {
  struct DerivedKeys : CKeyframeControl {};
  CPointer<CNode> root = MakeNode(u"root");
  CPointer<CNode> keyed = MakeNode(u"keyed"), composed = MakeNode(u"composed"), derived = MakeNode(u"derived");
  for (CNode* n : {keyed.Get(), composed.Get(), derived.Get()}) root->AttachChild(n);
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keyed->AddControl(keys.Get());
  CPointer<ComposeControl> compose(new ComposeControl);
  composed->AddControl(compose.Get());
  CPointer<DerivedKeys> derivedKeys(new DerivedKeys);
  derived->AddControl(derivedKeys.Get());
  EXPECT_FALSE(keys->GathersInputs());
  EXPECT_TRUE(derivedKeys->GathersInputs());

  root->PrepareUpdate(1);
  UpdateSets sets;
  ASSERT_EQ(root->CollectRtsUpdate(sets, 1, true, false, false), QV_OK);
  EXPECT_EQ(std::vector<CChainedControl*>(sets.Controls.begin(), sets.Controls.end()),
            (std::vector<CChainedControl*>{compose.Get(), derivedKeys.Get()}));
  ASSERT_EQ(CSpatial::DrainUpdateSets(sets, false), QV_OK);
  EXPECT_EQ(sets.Transforms.size(), 4u);

  ASSERT_EQ(root->UpdateWorld(2, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
  EXPECT_EQ(compose->Evaluations, 1);
  EXPECT_EQ(keyed->RtsUpdateTime, 2);
}

// Link controls in many subtrees raise their shared ancestors' force flags
// while a parallel preparation runs: the flags end as one thread leaves them.
TEST(WorldUpdate, ParallelPreparationRaisesSharedAncestorsAsOneThreadDoes) {
  std::vector<CNode*> nodes;
  CPointer<CNode> root = MakeRandomTree(6000, 17, &nodes);
  std::vector<CPointer<CLinkControl>> links;
  for (std::size_t i = 50; i < nodes.size(); i += 41) {
    CPointer<CLinkControl> link(new CLinkControl);
    ASSERT_EQ(nodes[i]->InsertControlBefore(nodes[i]->GetControl(), link.Get()), QV_OK);
    CLinkControl::CLinkKey key;
    key.Time = 0;
    key.LinkObject = nodes[i - 49];
    ASSERT_EQ(link->AddKey(key), QV_OK);
    links.push_back(link);
  }
  auto flags = [&](std::int32_t levels) {
    {
      ParallelPrepareScope scope(levels);
      root->PrepareUpdate(100 + levels);
    }
    std::vector<char> out;
    for (CNode* n : nodes) out.push_back(n->IsForceUpdate() ? 1 : 0);
    return out;
  };
  const std::vector<char> serial = flags(0);
  EXPECT_EQ(serial[0], 1);  // the root is raised from every link
  EXPECT_EQ(flags(6), serial);
}

TEST(WorldUpdate, ForceToRootStopsAtStopCategory) {
  CPointer<CNode> top = MakeNode(u"top"), stop = MakeNode(u"stop"), mid = MakeNode(u"mid"), leaf = MakeNode(u"leaf");
  stop->CustomID = 0x0C000001;
  top->AttachChild(stop.Get());
  stop->AttachChild(mid.Get());
  mid->AttachChild(leaf.Get());
  leaf->ForceUpdateToRoot();
  EXPECT_TRUE(leaf->IsForceUpdate());
  EXPECT_TRUE(mid->IsForceUpdate());
  EXPECT_FALSE(stop->IsForceUpdate());
  EXPECT_FALSE(top->IsForceUpdate());
}

// A simulation control is stepped at most three times between the look-back
// start and the time, one frame step apart, before the main pass.
TEST(WorldUpdate, SimulationSubSteps) {
  struct SimControl : ComposeControl {
    bool IsSimulation() const override { return true; }
    Result EvaluateRts(QVTime time) override {
      Times.push_back(time);
      return ComposeControl::EvaluateRts(time);
    }
    std::vector<QVTime> Times;
  };
  CPointer<CNode> root = MakeNode(u"root");
  auto* sim = new SimControl;
  root->AddControl(sim);
  ASSERT_EQ(root->UpdateWorld(1000, 1000, 30.0f, false, WU_NO_DATA_PASS), QV_OK);
  EXPECT_EQ(sim->Times, (std::vector<QVTime>{200, 400, 600, 1000}));
  sim->Times.clear();
  ASSERT_EQ(root->UpdateWorld(1100, 100, 30.0f, false, WU_NO_DATA_PASS), QV_OK);  // within one step
  EXPECT_EQ(sim->Times, (std::vector<QVTime>{1100}));
  sim->Times.clear();
  ASSERT_EQ(root->UpdateWorld(2000, 1000, 0.0f, false, WU_NO_DATA_PASS), QV_OK);  // no frame rate: no steps
  EXPECT_EQ(sim->Times, (std::vector<QVTime>{2000}));
}

// The evaluation is a timed scope of module 7 whose label carries the time
// and the look-back, with a line for the sub-stepping and one per sub-step.
TEST(WorldUpdate, TracesItsScopeAndSubSteps) {
  struct SimControl : ComposeControl {
    bool IsSimulation() const override { return true; }
  };
  CPointer<CNode> root = MakeNode(u"root");
  root->AddControl(new SimControl);
  {
    qvtest::TimeLogCapture capture({7});
    ASSERT_EQ(root->UpdateWorld(1000, 1000, 30.0f, false, WU_NO_DATA_PASS), QV_OK);
    EXPECT_EQ(capture.Opened(), std::vector<std::string>{"QV::CSpatial::UpdateGSTime : 1000, Elapsed : 1000"});
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"SyncGSWorldRTSMode", "Iteration 0 ... Time : 200",
                                                         "Iteration 1 ... Time : 400", "Iteration 2 ... Time : 600"}));
    EXPECT_TRUE(capture.Balanced());
  }
  qvtest::TimeLogCapture capture({7});
  ASSERT_EQ(root->UpdateWorld(2000, 0, 0.0f, false, 0), QV_OK);  // no frame rate: no sub-steps
  EXPECT_EQ(capture.Opened(), std::vector<std::string>{"QV::CSpatial::UpdateGSTime : 2000, Elapsed : 0"});
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_TRUE(capture.Balanced());
  EXPECT_EQ(CTimeLogTool::OpenScopes(), 0u);
}

TEST(WorldUpdate, FrameRateAdjustment) {
  const std::pair<float, float> cases[] = {{0, 30}, {24, 48}, {7, 30}, {25, 50}, {30, 30}, {60, 60}, {0.5f, 30}};
  for (auto [in, out] : cases) EXPECT_FLOAT_EQ(AdjustFrameRate(in), out) << in;
}

TEST(SpatialUpdateTests, DefaultsAndHiddenObjects) {
  CPointer<CNode> n = MakeNode(u"n");
  n->CustomID = 0x01000000;  // a node kind that uses the spatial object's own tests
  EXPECT_TRUE(n->Active);
  EXPECT_EQ(n->RenderState, RS_Normal);
  EXPECT_EQ(n->RtsUpdateTime, kNoTime);
  EXPECT_TRUE(n->NeedsRtsUpdate(0));
  n->SetRtsUpToDate(true);
  n->RtsUpdateTime = 0;
  EXPECT_FALSE(n->NeedsRtsUpdate(0));
  EXPECT_TRUE(n->NeedsRtsUpdate(5));
  n->IsHide = true;
  EXPECT_FALSE(n->NeedsRtsUpdate(5));  // hidden, up to date, not forced
}

// The settings' "DisableTbbUpdate" switch picks the serial world update once
// the scene classes are registered, and turning it off again the parallel one.
TEST(WorldUpdateSelection, DisableTbbUpdateSelectsTheSerialUpdate) {
  RegisterSceneClasses();
  struct Source : IInternalSettingSource {
    bool Disable = false;
    WString GetString(const WString&, const WString&, const WString& def) override { return def; }
    WString GetPath(const WString&, const WString&, const WString& def) override { return def; }
    float GetFloat(const WString&, const WString&, float def) override { return def; }
    bool GetBool(const WString& section, const WString& key, bool def) override {
      return section == u"Telra" && key == u"DisableTbbUpdate" ? Disable : def;
    }
  } source;
  using Plain = Result (*)(QVTime, const UpdateLevels&, bool);
  auto runs = [] {
    const Plain* f = GetWorldUpdateRunner().target<Plain>();
    return f ? *f : nullptr;
  };
  source.Disable = true;
  GetTelraInternalSettings().ReadSettings(source);
  EXPECT_EQ(runs(), &RunLevelsSerial);
  source.Disable = false;
  GetTelraInternalSettings().ReadSettings(source);
  EXPECT_EQ(runs(), &RunLevelsParallel);
}

}  // namespace
