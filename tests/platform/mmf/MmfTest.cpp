/*
 * Checks memory blocks addressed by id and the two helpers built on them. A block is allocated,
 * mapped, unmapped and freed, and a count per id tells how many mappings are open. The smart map
 * ties one mapping to a C++ scope, while the typed buffer owns a block and maps it once however
 * often it is asked. Freeing comes last, since the id maps to null afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qv/mmf/Mmf.h"
#include "qv/mmf/MmfBuffer.h"

using namespace QV;

TEST(Mmf, IdsNestedMapsAndDoubleFree) {
  std::uint32_t id = 0;
  ASSERT_TRUE(CMmf::MemAlloc(1000, id));
  EXPECT_GE(id, 65537u);
  void* a = CMmf::Map(id);
  void* b = CMmf::Map(id);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  CMmf::UnMap(id);
  std::memset(a, 7, 1000);  // still mapped after the first UnMap
  EXPECT_EQ(CMmf::GetMapCount(id), 1);
  CMmf::UnMap(id);
  // 900 + 100 ends exactly at the block's 1000 bytes, so w[99] is byte 999, filled above; the
  // content outlived the last UnMap.
  auto* w = static_cast<std::uint8_t*>(CMmf::MapWindow(id, 900, 100));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[99], 7);
  EXPECT_EQ(CMmf::MapWindow(id, 900, 101), nullptr);  // past the block
  CMmf::UnMapWindow(id, w, 100);
  CMmf::UnMapWindow(id, nullptr, 0);
  // MemFree sets the caller's id to 0, so a copy is needed to try the stale number.
  std::uint32_t copy = id;
  CMmf::MemFree(id);
  EXPECT_EQ(id, 0u);
  CMmf::MemFree(copy);  // harmless
  EXPECT_EQ(CMmf::Map(copy), nullptr);
  EXPECT_EQ(CMmf::Map(65536), nullptr);
}

TEST(Mmf, SmartMapFallsBackForNonBlockIds) {
  int local = 5;
  {
    CQVSmartMap none(0);
    EXPECT_EQ(none.GetMapAddress(&local), &local);
  }
  std::uint32_t id = 0;
  ASSERT_TRUE(CMmf::MemAlloc(16, id));
  {
    CQVSmartMap map(id);
    EXPECT_NE(map.GetMapAddress(&local), &local);
    EXPECT_EQ(CMmf::GetMapCount(id), 1);
  }
  EXPECT_EQ(CMmf::GetMapCount(id), 0);
  CMmf::MemFree(id);
}

TEST(MmfBuffer, AssignClearAndCopy) {
  // Compared with the count at the end, so a leaked block shows whatever blocks existed before.
  const std::uint64_t before = CMmf::GetBlockCount();
  CMmfBuffer<std::uint32_t> buf;
  const std::uint32_t values[3] = {1, 2, 3};
  ASSERT_EQ(buf.Assign(3, values), QV_OK);
  const std::uint32_t block = buf.GetBlockId();
  // Same count with no source zero-fills the existing block.
  ASSERT_EQ(buf.Assign(3, nullptr), QV_OK);
  EXPECT_EQ(buf.GetBlockId(), block);
  std::uint32_t* p = buf.Map();
  EXPECT_EQ(p[0] + p[1] + p[2], 0u);
  p[1] = 9;
  buf.Map();  // nested use maps once
  EXPECT_EQ(CMmf::GetMapCount(block), 1);
  CMmfBuffer<std::uint32_t> copy(buf);
  EXPECT_NE(copy.GetBlockId(), buf.GetBlockId());
  EXPECT_EQ(copy.Map()[1], 9u);
  copy.UnMap();
  // Clear drops every use at once.
  buf.Clear();
  EXPECT_EQ(buf.GetData(), nullptr);
  EXPECT_EQ(buf.GetMapCount(), 0);
  // Count 0 on a filled buffer frees its block.
  ASSERT_EQ(copy.Assign(0, nullptr), QV_OK);
  EXPECT_EQ(copy.GetCount(), 0u);
  CMmfBuffer<std::uint32_t> moved(std::move(copy));
  moved.Clear();
  EXPECT_EQ(CMmf::GetBlockCount(), before);
}
