// Shortest paths over a grid laid out x fastest, then y, then z, with their
// front kept in buckets: every step of a path is longer than a bucket is
// wide, so a voxel's value comes from voxels of earlier buckets only and is
// final when its bucket's turn comes. The grid is cut into domains of whole
// slabs of z; a domain takes its buckets in order, and takes a bucket once it
// and the domains beside it (the only ones whose voxels touch its voxels) are
// done with the bucket before, so the front moves on where it is ready
// without waiting for the whole grid at every bucket. What comes out does
// not depend on how the work is spread.
#pragma once

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace autorig::core::grid {

// What a voxel being taken sees of the search: whether a neighbour's value
// may be lowered by another domain at once (then it is lowered with a
// compare-and-swap, else with a plain store), and where the voxels it
// lowered are queued.
class FrontLane {
 public:
  // Slab zj of a neighbour: true where the domains beside this one touch it.
  bool Shared(int zj) const { return zj <= sharedLow_ || zj >= sharedHigh_; }
  // Lowers the value of a neighbour in slab zj to `offer` where that is
  // lower (atomically where another domain may lower it at once); answers
  // whether it did.
  template <class T>
  bool Lower(T& value, T offer, int zj) const {
    std::atomic_ref<T> slot(value);
    T held = slot.load(std::memory_order_relaxed);
    if (!(offer < held)) return false;
    if (!Shared(zj)) {
      slot.store(offer, std::memory_order_relaxed);
      return true;
    }
    while (offer < held)
      if (slot.compare_exchange_weak(held, offer, std::memory_order_relaxed)) return true;
    return false;
  }
  // Queues voxel j of slab zj for `bucket` (after the one being taken).
  void Push(std::uint32_t j, int zj, std::size_t bucket) {
    if (zj < z0_) across_[0].push_back({bucket, j});
    else if (zj >= z1_) across_[1].push_back({bucket, j});
    else Queue(*own_, bucket, j);
    ++queued_;
  }

  static void Queue(std::vector<std::vector<std::uint32_t>>& lists, std::size_t bucket, std::uint32_t i) {
    if (bucket >= lists.size()) lists.resize(bucket + 1);
    lists[bucket].push_back(i);
  }

 private:
  template <class BucketOf, class Take>
  friend bool SearchFronts(int, std::size_t, const std::vector<std::pair<std::size_t, std::uint32_t>>&, BucketOf&&,
                           Take&&, std::vector<std::uint8_t>&, const std::function<bool(float)>&);
  int z0_ = 0, z1_ = 0, sharedLow_ = -1, sharedHigh_ = 0;
  std::vector<std::vector<std::uint32_t>>* own_ = nullptr;
  std::vector<std::pair<std::size_t, std::uint32_t>> across_[2];  // to the domains below and above
  std::int64_t queued_ = 0;
};

// Searches from `seeds` (bucket, voxel) over a grid of `nz` slabs of `slab`
// voxels. bucketOf(i) answers the bucket of voxel i's value now; take(i, lane)
// takes voxel i, final, lowering its neighbours and queuing them through
// `lane`. A voxel queued more than once is taken once, in the bucket of its
// final value (`taken` marks them, one byte per voxel, all 0 at the start).
// progress(fraction of the grid's voxels taken) is called on the calling
// thread; the search stops when it answers false, and then answers false.
template <class BucketOf, class Take>
bool SearchFronts(int nz, std::size_t slab, const std::vector<std::pair<std::size_t, std::uint32_t>>& seeds,
                  BucketOf&& bucketOf, Take&& take, std::vector<std::uint8_t>& taken,
                  const std::function<bool(float)>& progress) {
  if (seeds.empty() || nz <= 0) return true;
  const int workers = std::max(1, std::min(tbb::this_task_arena::max_concurrency(),
                                           static_cast<int>(tbb::global_control::active_value(
                                               tbb::global_control::max_allowed_parallelism))));
  const int domainCount = std::clamp(nz / 4, 1, 4 * workers);
  struct Domain {
    int z0 = 0, z1 = 0;  // its slabs
    // The voxels queued by its own tasks, by bucket (touched by them alone),
    // and those queued from the domains beside it (under its lock).
    std::vector<std::vector<std::uint32_t>> own, incoming;
    std::mutex lock;
    std::atomic<long> done{-1};     // the last bucket taken
    std::atomic<long> claimed{-1};  // the last bucket whose task was started
  };
  std::vector<Domain> domains(static_cast<std::size_t>(domainCount));
  std::vector<int> domainOfSlab(static_cast<std::size_t>(nz));
  for (int k = 0; k < domainCount; ++k) {
    Domain& dom = domains[static_cast<std::size_t>(k)];
    dom.z0 = static_cast<int>(static_cast<long>(nz) * k / domainCount);
    dom.z1 = static_cast<int>(static_cast<long>(nz) * (k + 1) / domainCount);
    for (int z = dom.z0; z < dom.z1; ++z) domainOfSlab[static_cast<std::size_t>(z)] = k;
  }
  for (const auto& [bucket, i] : seeds)
    FrontLane::Queue(domains[static_cast<std::size_t>(domainOfSlab[i / slab])].own, bucket, i);
  // Queued and not yet taken, over every domain: the search is over when
  // none are left.
  std::atomic<std::int64_t> outstanding{static_cast<std::int64_t>(seeds.size())};
  std::atomic<std::size_t> takenCount{0};
  std::atomic<bool> stop{false};
  const float voxels = static_cast<float>(static_cast<std::size_t>(nz) * slab);
  const std::thread::id caller = std::this_thread::get_id();
  tbb::task_group tasks;
  std::function<void(int)> trySpawn;
  auto run = [&](int k, long b) {
    Domain& dom = domains[static_cast<std::size_t>(k)];
    const std::size_t bucket = static_cast<std::size_t>(b);
    std::vector<std::uint32_t> work;
    if (bucket < dom.own.size()) work.swap(dom.own[bucket]);
    {
      std::lock_guard<std::mutex> hold(dom.lock);
      if (bucket < dom.incoming.size()) {
        if (work.empty()) work.swap(dom.incoming[bucket]);
        else work.insert(work.end(), dom.incoming[bucket].begin(), dom.incoming[bucket].end());
        std::vector<std::uint32_t>().swap(dom.incoming[bucket]);
      }
    }
    FrontLane lane;
    lane.z0_ = dom.z0, lane.z1_ = dom.z1, lane.own_ = &dom.own;
    lane.sharedLow_ = k > 0 ? dom.z0 : -1;
    lane.sharedHigh_ = k + 1 < domainCount ? dom.z1 - 1 : nz;
    for (const std::uint32_t i : work) {
      if (bucketOf(i) != bucket || taken[i]) continue;  // improved since it was queued, or taken
      taken[i] = 1;
      take(i, lane);
    }
    for (int side = 0; side < 2; ++side) {
      if (lane.across_[side].empty()) continue;
      Domain& other = domains[static_cast<std::size_t>(k + (side == 0 ? -1 : 1))];
      std::lock_guard<std::mutex> hold(other.lock);
      for (const auto& [nb, j] : lane.across_[side]) FrontLane::Queue(other.incoming, nb, j);
    }
    // What this task queued is counted before what it took is let go, so
    // that the count reaches zero only when the search is over.
    const std::int64_t change = lane.queued_ - static_cast<std::int64_t>(work.size());
    const std::int64_t left = outstanding.fetch_add(change) + change;
    const std::size_t sum = takenCount.fetch_add(work.size(), std::memory_order_relaxed) + work.size();
    if (std::this_thread::get_id() == caller && !progress(std::min(1.0f, static_cast<float>(sum) / voxels)))
      stop.store(true);
    dom.done.store(b);
    if (left == 0 || stop.load()) return;
    trySpawn(k - 1);
    trySpawn(k);
    trySpawn(k + 1);
  };
  // Starts the next bucket of domain k when it and its neighbours are done
  // with the bucket before it (once, whoever finds it ready first).
  trySpawn = [&](int k) {
    if (k < 0 || k >= domainCount) return;
    Domain& dom = domains[static_cast<std::size_t>(k)];
    const long next = dom.done.load() + 1;
    if (k > 0 && domains[static_cast<std::size_t>(k - 1)].done.load() < next - 1) return;
    if (k + 1 < domainCount && domains[static_cast<std::size_t>(k + 1)].done.load() < next - 1) return;
    long expected = next - 1;
    if (!dom.claimed.compare_exchange_strong(expected, next)) return;
    tasks.run([&run, k, next] { run(k, next); });
  };
  // Every first bucket is claimed before any is taken.
  for (Domain& dom : domains) dom.claimed.store(0);
  for (int k = 0; k < domainCount; ++k) tasks.run([&run, k] { run(k, 0); });
  tasks.wait();
  return !stop.load();
}

}  // namespace autorig::core::grid
