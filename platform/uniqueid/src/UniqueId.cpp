/*
 * Two independent atomic counters, one for the next id and one for live ids. Relaxed order
 * suffices because neither publishes other data.
 */
#include "qv/uniqueid/UniqueId.h"

#include <atomic>

namespace QV {
namespace {
std::atomic<std::uint64_t> g_next{1};
std::atomic<std::int64_t> g_live{0};
}  // namespace

std::uint64_t QueryUniqueID() {
  std::uint64_t id = g_next.fetch_add(1, std::memory_order_relaxed);
  if (id == 0) id = g_next.fetch_add(1, std::memory_order_relaxed);  // after wrap-around
  g_live.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void ReleaseUniqueID(std::uint64_t id) {
  // Zero is never handed out, so giving it back must not lower the count.
  if (id != 0) g_live.fetch_sub(1, std::memory_order_relaxed);
}

void ResetUniqueIDs(std::uint64_t next) {
  g_next.store(next == 0 ? 1 : next, std::memory_order_relaxed);
}

std::int64_t LiveUniqueIDCount() { return g_live.load(std::memory_order_relaxed); }

}  // namespace QV
