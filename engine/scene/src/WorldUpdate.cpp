// The world update: gathering, depth levels, the serial and parallel runners
// and the sub-steps of simulation levels.
#include "qv/scene/WorldUpdate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_for_each.h>
#include <oneapi/tbb/task_group.h>

#include "DepthWalkGuard.h"
#include "qv/scene/ChainedControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/ShareNodes.h"
#include "qv/scene/Spatial.h"
#include "qv/log/TimeLog.h"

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
// Levels of the tree over which the preparation, the first collection and
// the depth walk of a parallel update spread the subtrees.
constexpr std::int32_t kParallelGatherLevels = 6;
// Transform lists shorter than this are ordered on the calling thread.
constexpr std::size_t kParallelLevelsMinimum = 2048;
// Entries of the transform list a worker sorts into levels at a time.
constexpr std::size_t kLevelChunk = 4096;

std::atomic<int>& CrossPreparers() {
  static std::atomic<int> count{0};
  return count;
}

thread_local std::int32_t tPrepareLevels = 0;

std::atomic<std::size_t>& LastTransformCount() {
  static std::atomic<std::size_t> count{0};
  return count;
}

}  // namespace

namespace detail {
thread_local DepthWalkGuard* tDepthWalkGuard = nullptr;
}  // namespace detail

void CountCrossPreparer(int delta) { CrossPreparers().fetch_add(delta, std::memory_order_relaxed); }
bool HasCrossPreparers() { return CrossPreparers().load(std::memory_order_relaxed) > 0; }

ParallelPrepareScope::ParallelPrepareScope(std::int32_t levels) : Previous(tPrepareLevels) {
  tPrepareLevels = levels;
}
ParallelPrepareScope::~ParallelPrepareScope() { tPrepareLevels = Previous; }
std::int32_t ParallelPrepareScope::Levels() { return tPrepareLevels; }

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
    sets.Spatials.MoveTo(sets.Transforms);
    sets.FrontMode = 0;
    while (!sets.Controls.empty()) {
      // The controls lie apart in memory: the next ones are fetched ahead.
      if (sets.Controls.size() > 8) __builtin_prefetch(sets.Controls[8]);
      CChainedControl* c = sets.Controls.front();
      sets.Controls.pop_front();
      c->GatherInputs(sets, onlyMarked);
    }
  }
  return QV_OK;
}

namespace {

// The data entries join the levels after the transform entries, in set order.
Result AppendDataLevels(DataUpdateSet& dataSet, QVTime time, UpdateLevels& levels) {
  for (CTelra* t : dataSet) t->DataDepthDirty = true;
  for (CTelra* t : dataSet) {
    std::int32_t depth = 0;
    QV_TRY(t->ComputeDataDepth(time, depth));
    levels[depth].push_back(UpdateEntry{t, false});
  }
  return QV_OK;
}

// Orders the gathered objects of a subtree whose parents are ordered, the
// children of its first `levels` levels on the workers. An object outside
// the gathering (its subtree included) is left alone; an object whose depth
// would read anything but its parent raises the conflict (see the guard).
class DepthWalk {
 public:
  DepthWalk(QVTime time, std::atomic<bool>& conflict) : Time(time), Conflict(conflict) {}

  void Subtree(CSpatial* top, std::int32_t levels) {
    std::vector<std::pair<CSpatial*, std::int32_t>> stack{{top, levels}};
    while (!stack.empty() && !Conflict.load(std::memory_order_relaxed)) {
      CSpatial* const s = stack.back().first;
      const std::int32_t left = stack.back().second;
      stack.pop_back();
      if (s == nullptr || !s->RtsGathered) continue;
      if (!Order(s)) return;
      auto* node = ObjectCast<CNode>(s);
      const std::size_t n = node != nullptr ? node->GetChildCount() : 0;
      for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(node->ChildAt(i));
      if (left > 0 && n > 1) {
        oneapi::tbb::parallel_for(std::size_t{0}, n, [this, node, left](std::size_t i) {
          Subtree(node->ChildAt(i), left - 1);
        });
        continue;
      }
      // A node with one child hands its levels on, as the collection does.
      for (std::size_t i = n; i-- > 0;) stack.emplace_back(node->ChildAt(i), left);
    }
  }

 private:
  bool Order(CSpatial* s) {
    // A share node takes its parent anew while its depth is computed.
    if (ObjectCast<CShareNode>(s) != nullptr) {
      Conflict.store(true, std::memory_order_relaxed);
      return false;
    }
    if (!s->RtsDepthDirty) return true;
    detail::DepthWalkGuard guard{s->GetParent(), &Conflict};
    detail::tDepthWalkGuard = &guard;
    std::int32_t depth = 0;
    DepthProbe probe{s, false};
    const Result r = s->ComputeRtsDepth(Time, false, depth, probe);
    detail::tDepthWalkGuard = nullptr;
    if (Failed(r) || s->RtsDepthDirty) Conflict.store(true, std::memory_order_relaxed);
    return !Conflict.load(std::memory_order_relaxed);
  }

  QVTime Time;
  std::atomic<bool>& Conflict;
};

}  // namespace

Result BuildUpdateLevelsParallel(CSpatial* start, DataUpdateSet& dataSet, std::vector<CSpatial*>& transforms,
                                 QVTime time, UpdateLevels& levels, SimulationLevels& simulationLevels,
                                 bool singleStep) {
  auto serial = [&] {
    return CSpatial::BuildUpdateLevels(dataSet, transforms, time, levels, simulationLevels, singleStep);
  };
  const std::size_t count = transforms.size();
  if (start == nullptr || count < kParallelLevelsMinimum || !levels.empty()) return serial();
  // The objects up to the start (its ancestors, gathered in front of it) are
  // ordered first, in list order, as one thread orders them.
  const auto at = std::find(transforms.begin(), transforms.end(), start);
  if (at == transforms.end()) return serial();
  const std::size_t head = static_cast<std::size_t>(at - transforms.begin()) + 1;

  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, kLevelChunk),
                            [&transforms](const oneapi::tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) {
                                if (i + 8 < r.end()) __builtin_prefetch(transforms[i + 8], 1);
                                transforms[i]->RtsDepthDirty = true;
                              }
                            });
  for (std::size_t i = 0; i < head; ++i) {
    std::int32_t depth = 0;
    DepthProbe probe{transforms[i], false};
    if (Failed(transforms[i]->ComputeRtsDepth(time, false, depth, probe))) return serial();
  }
  std::atomic<bool> conflict{false};
  if (auto* node = ObjectCast<CNode>(start)) {
    DepthWalk walk(time, conflict);
    const std::size_t n = node->GetChildCount();
    oneapi::tbb::parallel_for(std::size_t{0}, n, [&walk, node](std::size_t i) {
      walk.Subtree(node->ChildAt(i), kParallelGatherLevels - 1);
    });
  }
  if (conflict.load()) return serial();
  // The depths in list order, read once; an entry still unordered is one
  // the walk did not reach (gathered outside the subtree, a sprite node's
  // part), ordered afterwards in list order.
  const std::size_t chunks = (count + kLevelChunk - 1) / kLevelChunk;
  std::vector<std::int32_t> depthOf(count);
  std::atomic<bool> unordered{false};
  oneapi::tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    const std::size_t end = std::min(count, (c + 1) * kLevelChunk);
    bool missing = false;
    for (std::size_t i = c * kLevelChunk; i < end; ++i) {
      if (i + 8 < end) __builtin_prefetch(transforms[i + 8]);
      const CSpatial* s = transforms[i];
      missing |= s->RtsDepthDirty;
      depthOf[i] = std::max<std::int32_t>(s->SelfDepth, 0);
    }
    if (missing) unordered.store(true, std::memory_order_relaxed);
  });
  if (unordered.load()) {
    for (std::size_t i = head; i < count; ++i) {
      CSpatial* s = transforms[i];
      if (!s->RtsDepthDirty) continue;
      std::int32_t depth = 0;
      DepthProbe probe{s, false};
      if (Failed(s->ComputeRtsDepth(time, false, depth, probe))) return serial();
    }
    for (std::size_t i = head; i < count; ++i) depthOf[i] = std::max<std::int32_t>(transforms[i]->SelfDepth, 0);
  }

  // The entries go into their levels in list order: each chunk counts its
  // entries per depth, and then places them from its offsets.
  std::vector<std::vector<std::uint32_t>> counts(chunks);
  oneapi::tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    const std::size_t end = std::min(count, (c + 1) * kLevelChunk);
    for (std::size_t i = c * kLevelChunk; i < end; ++i) {
      const auto d = static_cast<std::size_t>(depthOf[i]);
      if (d >= counts[c].size()) counts[c].resize(d + 1, 0);
      ++counts[c][d];
    }
  });
  std::size_t depths = 0;
  for (const auto& c : counts) depths = std::max(depths, c.size());
  // offsets[c][d]: where chunk c's entries of depth d start in level d.
  std::vector<std::vector<std::uint32_t>> offsets(chunks, std::vector<std::uint32_t>(depths, 0));
  std::vector<std::uint32_t> totals(depths, 0);
  for (std::size_t c = 0; c < chunks; ++c)
    for (std::size_t d = 0; d < depths; ++d) {
      offsets[c][d] = totals[d];
      totals[d] += d < counts[c].size() ? counts[c][d] : 0;
    }
  std::vector<std::vector<UpdateEntry>> byDepth(depths);
  for (std::size_t d = 0; d < depths; ++d) byDepth[d].resize(totals[d]);
  oneapi::tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::vector<std::uint32_t> next = offsets[c];
    const std::size_t end = std::min(count, (c + 1) * kLevelChunk);
    for (std::size_t i = c * kLevelChunk; i < end; ++i) {
      const auto d = static_cast<std::size_t>(depthOf[i]);
      byDepth[d][next[d]++] = UpdateEntry{transforms[i], true};
    }
  });
  for (std::size_t d = 0; d < depths; ++d)
    if (!byDepth[d].empty()) levels[static_cast<std::int32_t>(d)].swap(byDepth[d]);
  if (!singleStep)
    for (std::size_t i = 0; i < count; ++i)
      if (transforms[i]->HasSimulationControl()) simulationLevels[depthOf[i]].push_back(transforms[i]);
  return AppendDataLevels(dataSet, time, levels);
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
  return AppendDataLevels(dataSet, time, levels);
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
    const bool parallel = IsWorldUpdateParallel();
    {
      ParallelPrepareScope scope(parallel && !HasCrossPreparers() ? kParallelGatherLevels : 0);
      PrepareUpdate(time);
    }
    UpdateSets sets;
    // Room for as many spatials as the last update gathered: enough for a
    // scene updated frame after frame, without holding a large block for a
    // small one.
    sets.Spatials.reserve(LastTransformCount().load(std::memory_order_relaxed));
    if (parallel) sets.ParallelLevels = kParallelGatherLevels;
    const bool onlyMarked = (flags & WU_ONLY_MARKED) != 0;
    QV_TRY(CollectRtsUpdate(sets, time, true, false, onlyMarked));
    sets.ParallelLevels = 0;  // the controls' inputs are gathered on this thread
    QV_TRY(DrainUpdateSets(sets, onlyMarked));
    LastTransformCount().store(sets.Transforms.size(), std::memory_order_relaxed);

    DataUpdateSet dataSet(8);
    dataSet.max_load_factor(1.0f);
    if ((flags & WU_NO_DATA_PASS) == 0) QV_TRY(GatherDataUpdate(dataSet, time, true, false, onlyMarked));

    UpdateLevels levels;
    SimulationLevels simulationLevels;
    if (parallel)
      QV_TRY(BuildUpdateLevelsParallel(this, dataSet, sets.Transforms, time, levels, simulationLevels, singleStep));
    else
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
  const CTimeLogScope timer(
      [&] {
        return "QV::CSpatial::UpdateGSTime : " + std::to_string(time) + ", Elapsed : " + std::to_string(lookBack);
      },
      TLM_WORLD_UPDATE);
  const bool markUpToDate = (flags & WU_MARK_UP_TO_DATE) != 0;
  if (frameRate != 0.0f && !simulationLevels.empty()) {
    CTimeLogTool::Log("SyncGSWorldRTSMode");
    float rate = frameRate;
    const QVTime step = FrameStep(rate);
    QVTime t = (time - lookBack > 0 ? time - lookBack : 0) + step;
    for (int k = 0; t < time && k <= 2; ++k, t += step) {
      if (CTimeLogTool::IsModuleEnabled(TLM_WORLD_UPDATE))
        CTimeLogTool::Log("Iteration " + std::to_string(k) + " ... Time : " + std::to_string(t));
      RunSimulationLevels(t, simulationLevels, markUpToDate);
    }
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
  // Link and look-at controls raise the flags while a parallel preparation
  // runs, so that controls of two subtrees may raise their shared ancestors'
  // flags at once: the flags are stored atomically (nothing else touches an
  // ancestor's flag while the subtrees below it are prepared).
  auto raise = [](CSpatial* s) { std::atomic_ref<bool>(s->ForceUpdate).store(true, std::memory_order_relaxed); };
  raise(this);
  for (CSpatial* p = GetParent(); p != nullptr; p = p->GetParent()) {
    if (auto* node = ObjectCast<CNode>(p); node != nullptr && node->IsStopCategory()) break;
    raise(p);
  }
}

}  // namespace QV
