/*
 * Checks id numbering after a reset, distinct ids under concurrent queries, and the live count.
 * The tests share one global id state, so only the first, which resets it, expects exact ids.
 */
#include "qv/uniqueid/UniqueId.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(UniqueId, ResetMakesIdsReproducibleAndNeverZero) {
  QV::ResetUniqueIDs(0);  // 0 is never handed out
  EXPECT_EQ(QV::QueryUniqueID(), 1u);
  EXPECT_EQ(QV::QueryUniqueID(), 2u);
  QV::ResetUniqueIDs(100);
  EXPECT_EQ(QV::QueryUniqueID(), 100u);
}

TEST(UniqueId, IdsFromManyThreadsAreDistinct) {
  constexpr int kThreads = 4, kPer = 2000;
  std::vector<std::vector<std::uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, and the vectors are read after the joins, so
      // no lock is needed.
      for (int i = 0; i < kPer; ++i) got[t].push_back(QV::QueryUniqueID());
    });
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  // A duplicate would leave fewer than 4 * 2000 = 8000 entries.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPer));
  EXPECT_EQ(all.count(0), 0u);
}

TEST(UniqueId, LiveCountFollowsQueryAndRelease) {
  const auto before = QV::LiveUniqueIDCount();
  const auto id = QV::QueryUniqueID();
  EXPECT_EQ(QV::LiveUniqueIDCount(), before + 1);
  QV::ReleaseUniqueID(id);
  EXPECT_EQ(QV::LiveUniqueIDCount(), before);
}
