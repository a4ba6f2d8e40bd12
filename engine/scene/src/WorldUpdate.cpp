// The world update: gathering, depth levels, the serial and parallel runners
// and the sub-steps of simulation levels.
#include "qv/scene/WorldUpdate.h"

#include <cmath>
#include <mutex>
#include <new>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_for_each.h>
#include <oneapi/tbb/task_group.h>

#include "qv/scene/ChainedControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/Spatial.h"

namespace QV {

namespace {

WorldUpdateRunner& RunnerSlot() {
  static WorldUpdateRunner runner = RunLevelsParallel;
  return runner;
}

bool& ParallelSlot() {
  static bool parallel = true;
  return parallel;
}

// Levels this short run on the calling thread: handing them to the workers
// costs more than their entries.
constexpr std::size_t kSerialLevel = 32;
// Entries a worker takes at a time.
constexpr std::size_t kEntriesPerTask = 64;
// Levels of the tree over which the first collection of a parallel update
// spreads the subtrees.
constexpr std::int32_t kParallelGatherLevels = 6;

}  // namespace

void RunUpdateEntry(const UpdateEntry& entry, QVTime time, bool markUpToDate) {
  if (entry.Transform) {
    auto* s = static_cast<CSpatial*>(entry.Object);
    s->UpdateRts(time);
    s->RtsUpdateTime = time;
    s->SetRtsUpToDate(s->IsRtsUpToDate() || markUpToDate);
  } else {
    CTelra* t = entry.Object;
    t->UpdateData(time);
    t->DataUpdateTime = time;
    t->SetDataUpToDate(t->IsDataUpToDate() || markUpToDate);
  }
}

Result RunLevelsSerial(QVTime time, const UpdateLevels& levels, bool markUpToDate) {
  for (const auto& [depth, entries] : levels)
    for (const UpdateEntry& e : entries) RunUpdateEntry(e, time, markUpToDate);
  return QV_OK;
}

Result RunLevelsParallel(QVTime time, const UpdateLevels& levels, bool markUpToDate) {
  for (const auto& level : levels) {
    // A plain reference: lambdas cannot capture structured bindings in
    // every compiler the project builds with.
    const auto& entries = level.second;
    if (entries.empty()) continue;
    // Each entry is updated once and the entries of a level are independent,
    // so a short level done here ends as a parallel pass over it would.
    if (entries.size() <= kSerialLevel) {
      for (const UpdateEntry& e : entries) RunUpdateEntry(e, time, markUpToDate);
      continue;
    }
    oneapi::tbb::task_group_context context;
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, entries.size(), kEntriesPerTask),
        [&entries, time, markUpToDate](const oneapi::tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) RunUpdateEntry(entries[i], time, markUpToDate);
        },
        context);
  }
  return QV_OK;
}

const WorldUpdateRunner& GetWorldUpdateRunner() { return RunnerSlot(); }

void SetWorldUpdateParallel(bool parallel) {
  RunnerSlot() = parallel ? WorldUpdateRunner(RunLevelsParallel) : WorldUpdateRunner(RunLevelsSerial);
  ParallelSlot() = parallel;
}

bool IsWorldUpdateParallel() { return ParallelSlot(); }

float AdjustFrameRate(float rate) {
  static const float kMinimumRate = 30.0f;
  if (rate == 0.0f) return 30.0f;
  if (rate >= kMinimumRate) return rate;
  const auto whole = static_cast<std::int32_t>(rate);
  // A rate below 1 cannot divide 6000 as a whole number of ticks.
  if (whole <= 0 || 6000 % whole != 0) return 30.0f;
  return std::ceil(kMinimumRate / rate) * rate;
}

namespace {

QVTime FrameStep(float& frameRate) {
  frameRate = AdjustFrameRate(frameRate);
  return static_cast<QVTime>(std::lround(6000.0f / frameRate));
}

Result RunSimulationLevels(QVTime t, const SimulationLevels& levels, bool markUpToDate) {
  for (const auto& [depth, list] : levels) {
    if (list.empty()) continue;
    oneapi::tbb::task_group_context context;
    oneapi::tbb::parallel_for_each(
        list.begin(), list.end(),
        [t, markUpToDate](CSpatial* s) { RunUpdateEntry(UpdateEntry{s, true}, t, markUpToDate); }, context);
  }
  return QV_OK;
}

}  // namespace

Result CSpatial::DrainUpdateSets(UpdateSets& sets, bool onlyMarked) {
  while (!sets.Ancestors.empty() || !sets.Spatials.empty() || !sets.Controls.empty()) {
    sets.FrontMode = 1;
    while (!sets.Ancestors.empty()) {
      CSpatial* a = sets.Ancestors.front();
      sets.Ancestors.pop_front();
      a->GatherRtsUpdate(sets, onlyMarked);
    }
    sets.Transforms.insert(sets.Transforms.end(), sets.Spatials.begin(), sets.Spatials.end());
    sets.Spatials.clear();
    sets.FrontMode = 0;
    while (!sets.Controls.empty()) {
      CChainedControl* c = sets.Controls.front();
      sets.Controls.pop_front();
      c->GatherInputs(sets, onlyMarked);
    }
  }
  return QV_OK;
}

Result CSpatial::BuildUpdateLevels(DataUpdateSet& dataSet, std::vector<CSpatial*>& transforms, QVTime time,
                                   UpdateLevels& levels, SimulationLevels& simulationLevels, bool singleStep) {
  for (CSpatial* s : transforms) s->RtsDepthDirty = true;
  // The spatials go into lists by depth first and join the levels at the
  // end (also when a depth fails), in the same order.
  std::vector<std::vector<UpdateEntry>> byDepth;
  auto join = [&] {
    for (std::size_t d = 0; d < byDepth.size(); ++d) {
      if (byDepth[d].empty()) continue;
      std::vector<UpdateEntry>& level = levels[static_cast<std::int32_t>(d)];
      if (level.empty()) level.swap(byDepth[d]);
      else level.insert(level.end(), byDepth[d].begin(), byDepth[d].end());
    }
  };
  for (CSpatial* s : transforms) {
    std::int32_t depth = 0;
    DepthProbe probe{s, false};
    const Result r = s->ComputeRtsDepth(time, false, depth, probe);
    if (Failed(r)) {
      join();
      return r;
    }
    const auto d = static_cast<std::size_t>(depth);
    if (d >= byDepth.size()) byDepth.resize(d + 1);
    byDepth[d].push_back(UpdateEntry{s, true});
    if (!singleStep && s->HasSimulationControl()) simulationLevels[depth].push_back(s);
  }
  join();
  for (CTelra* t : dataSet) t->DataDepthDirty = true;
  for (CTelra* t : dataSet) {
    std::int32_t depth = 0;
    QV_TRY(t->ComputeDataDepth(time, depth));
    levels[depth].push_back(UpdateEntry{t, false});
  }
  return QV_OK;
}

Result CSpatial::UpdateWorld(QVTime time, QVTime lookBack, float frameRate, bool boundAtRoot, std::uint32_t flags) {
  try {
    bool singleStep = true;
    if (frameRate != 0.0f) {
      float rate = frameRate;
      const QVTime step = FrameStep(rate);
      const QVTime from = time - lookBack > 0 ? time - lookBack : 0;
      singleStep = time <= step + from;
    }
    PrepareUpdate(time);
    UpdateSets sets;
    sets.Transforms.reserve(1000000);
    if (IsWorldUpdateParallel()) sets.ParallelLevels = kParallelGatherLevels;
    const bool onlyMarked = (flags & WU_ONLY_MARKED) != 0;
    QV_TRY(CollectRtsUpdate(sets, time, true, false, onlyMarked));
    sets.ParallelLevels = 0;  // the controls' inputs are gathered on this thread
    QV_TRY(DrainUpdateSets(sets, onlyMarked));

    DataUpdateSet dataSet(8);
    dataSet.max_load_factor(1.0f);
    if ((flags & WU_NO_DATA_PASS) == 0) QV_TRY(GatherDataUpdate(dataSet, time, true, false, onlyMarked));

    UpdateLevels levels;
    SimulationLevels simulationLevels;
    QV_TRY(BuildUpdateLevels(dataSet, sets.Transforms, time, levels, simulationLevels, singleStep));
    std::uint32_t evalFlags = flags;
    if (boundAtRoot) evalFlags |= WU_BOUND_AT_TOP;
    return UpdateGS(time, lookBack, frameRate, levels, simulationLevels, evalFlags);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

Result CSpatial::UpdateGS(QVTime time, QVTime lookBack, float frameRate, UpdateLevels& levels,
                          SimulationLevels& simulationLevels, std::uint32_t flags) {
  const bool markUpToDate = (flags & WU_MARK_UP_TO_DATE) != 0;
  if (frameRate != 0.0f && !simulationLevels.empty()) {
    float rate = frameRate;
    const QVTime step = FrameStep(rate);
    QVTime t = (time - lookBack > 0 ? time - lookBack : 0) + step;
    for (int k = 0; t < time && k <= 2; ++k, t += step) RunSimulationLevels(t, simulationLevels, markUpToDate);
  }
  QV_TRY(GetWorldUpdateRunner()(time, levels, markUpToDate));
  if ((flags & WU_NO_DATA_PASS) == 0) {
    if ((flags & WU_BOUND_AT_TOP) == 0) {
      QV_TRY(UpdateWorldBound());
    } else {
      CSpatial* top = this;
      while (top->GetParent() != nullptr) top = top->GetParent();
      top->UpdateWorldBound();
    }
  }
  return QV_OK;
}

void CSpatial::ForceUpdateToRoot() {
  SetForceUpdate(true);
  for (CSpatial* p = GetParent(); p != nullptr; p = p->GetParent()) {
    if (auto* node = ObjectCast<CNode>(p); node != nullptr && node->IsStopCategory()) break;
    p->SetForceUpdate(true);
  }
}

}  // namespace QV
