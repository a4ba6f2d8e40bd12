/*
 * Exercises the foundation's containers at their limits: empty, one past the end, too large, cut
 * short. The tests are independent of one another; the bit array is the one container sent through
 * the in-memory VectorStream and read back. Inside a test the order of calls often matters, above
 * all for the block pool, where an address depends on what was taken and released before. The last
 * test walks a fixed table of class records by their base names.
 */
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "qv/foundation/ArrayList.h"
#include "qv/foundation/BitArray.h"
#include "qv/foundation/BlockPool.h"
#include "qv/foundation/Buffer.h"
#include "qv/foundation/CellGrid.h"
#include "qv/foundation/LoadTimeClasses.h"
#include "qv/foundation/Vector3.h"

namespace {

// A byte sink and source with the stream's Read/Write shape.
struct VectorStream {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  // Appends at the end whatever pos is, so a stream can be written and then read from its start.
  QV::Result Write(const void* src, std::uint32_t n) {
    const auto* p = static_cast<const std::uint8_t*>(src);
    bytes.insert(bytes.end(), p, p + n);
    return QV::QV_OK;
  }
  QV::Result Read(void* dst, std::uint32_t room, std::uint32_t n) {
    // A refused read leaves dst and pos alone. The room check comes before the copy, so n can
    // never overrun the caller's buffer.
    if (!dst || room < n || pos + n > bytes.size()) return QV::QV_E_BAD_DATA;
    std::memcpy(dst, bytes.data() + pos, n);
    pos += n;
    return QV::QV_OK;
  }
  // The bytes as whole 32-bit words in the machine's own byte order; up to three left-over bytes
  // are dropped.
  std::vector<std::uint32_t> Words() const {
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
  }
};

TEST(BufferTest, AssignClearAndCopy) {
  QV::CBuffer<float> b;
  const float five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(b.Assign(5, five), QV::QV_OK);
  // A count of zero is no request to empty the buffer: it answers QV_NOTHING and the five elements
  // stay.
  EXPECT_EQ(b.Assign(0, five), QV::QV_NOTHING);
  EXPECT_EQ(b.GetCount(), 5u);
  QV::CBuffer<QV::CVector3f> v;
  // Without a source the elements are default values.
  EXPECT_EQ(v.Assign(3, nullptr), QV::QV_OK);
  for (const auto& e : v) EXPECT_EQ(e, QV::CVector3f());
  const QV::CVector3f src[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const QV::CVector3f* array = v.GetData();
  EXPECT_EQ(v.Assign(3, src), QV::QV_OK);
  EXPECT_EQ(v.GetData(), array);  // same count: the array is reused
  EXPECT_EQ(v[2], QV::CVector3f(7, 8, 9));
  QV::CBuffer<QV::CVector3f> copy(v);
  EXPECT_EQ(copy.GetCount(), 3u);
  EXPECT_NE(copy.GetData(), v.GetData());
  EXPECT_EQ(copy[1], QV::CVector3f(4, 5, 6));
  v.Clear();
  EXPECT_EQ(v.GetCount(), 0u);
  EXPECT_EQ(v.GetData(), nullptr);
  QV::CBuffer<QV::CVector3f> moved;
  // The contents change hands and the source is left empty, unlike the copy above, which has its
  // own array.
  moved.TakeFrom(copy);
  EXPECT_EQ(copy.GetCount(), 0u);
  EXPECT_EQ(moved.GetCount(), 3u);
  // An impossible size answers out of memory and leaves the buffer empty.
  QV::CBuffer<std::uint64_t> huge;
  // Two elements first, so that the count of 0 below shows that the failed call dropped the old
  // contents.
  huge.Assign(2, nullptr);
  // This count times 8 bytes does not fit in 64 bits, so the size must be checked before it is
  // multiplied out.
  EXPECT_EQ(huge.Assign(UINT64_MAX / 4, nullptr), QV::QV_E_OUT_OF_MEMORY);
  EXPECT_EQ(huge.GetCount(), 0u);
}

TEST(ArrayListTest, AddInsertRemove) {
  QV::CArrayList<int> list;
  EXPECT_EQ(list.Add(1), QV::QV_OK);
  EXPECT_EQ(list.Add(3), QV::QV_OK);
  // Inserting at 1 moves the 3 up, giving 1, 2, 3. Index 9 is past the end and is refused without
  // changing the list.
  EXPECT_EQ(list.InsertAt(1, 2), QV::QV_OK);
  EXPECT_EQ(list.InsertAt(9, 2), QV::QV_E_RANGE);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list.RemoveAt(0), QV::QV_OK);
  EXPECT_EQ(list.RemoveAt(5), QV::QV_E_RANGE);
  EXPECT_EQ(list[0], 2);
}

TEST(BitArrayTest, FlagsAndCounts) {
  QV::CBitArray a(33);
  EXPECT_EQ(a.GetWordCount(), 2u);
  EXPECT_FALSE(a.Test(33));
  a.SetAll();
  EXPECT_EQ(a.GetWords()[0], 0xFFFFFFFFu);
  // Bit 32 is the only one used in the second word. SetAll must leave the other 31 clear, or the
  // count would be 64 instead of 33.
  EXPECT_EQ(a.GetWords()[1], 1u);
  EXPECT_EQ(a.CountSetBits(), 33u);
  a.SetValue(40, true);  // out of range: ignored
  a.SetValue(5, false);
  EXPECT_FALSE(a.Test(5));
  QV::CBitArray b(70);
  b.SetAll();
  EXPECT_EQ(b.CountSetBits(), 70u);
  QV::CBitArray c = b;
  EXPECT_EQ(c.CountSetBits(), 70u);
  c = a;
  EXPECT_EQ(c.GetBitCount(), 33u);
  EXPECT_EQ(c.CountSetBits(), 32u);
  // Resizing does not keep flags: all ten bits start clear.
  c.Resize(10);
  EXPECT_EQ(c.CountSetBits(), 0u);
  QV::CBitArray none(0);
  EXPECT_EQ(none.GetWords(), nullptr);
  EXPECT_FALSE(none.Test(0));
}

TEST(BitArrayTest, StreamFormAndRefusedInput) {
  QV::CBitArray a(40);
  a.Set(0);
  a.Set(39);
  VectorStream s;
  ASSERT_EQ(a.Save(s), QV::QV_OK);
  // A head of three words, starting with the bit count 40 and the word count 2, then the flags:
  // bit 0 gives 1, and bit 39 is bit 7 of the second word, 128.
  EXPECT_EQ(s.Words(), (std::vector<std::uint32_t>{40, 2, 1, 1, 128}));
  EXPECT_EQ(a.GetDiskSize(), s.bytes.size());
  QV::CBitArray back;
  ASSERT_EQ(back.Load(s), QV::QV_OK);
  EXPECT_TRUE(back.Test(0));
  EXPECT_TRUE(back.Test(39));
  EXPECT_FALSE(back.Test(1));

  QV::CBitArray empty(0);
  VectorStream e;
  ASSERT_EQ(empty.Save(e), QV::QV_OK);
  EXPECT_EQ(e.Words(), (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(empty.GetDiskSize(), 12u);

  struct Bad {
    const char* name;
    std::vector<std::uint32_t> words;
    std::uint64_t bytesLeft;
  };
  const Bad bad[] = {
      {"word count too small for the bits", {64, 1, 1, 7}, UINT64_MAX},
      {"word count beyond the bytes left", {64, 2, 1, 7, 7}, 16},
      {"truncated words", {64, 2, 1, 7}, UINT64_MAX},
      {"truncated head", {64}, UINT64_MAX},
  };
  // The second case has all its 20 bytes in the stream, so only the limit of 16 can refuse it. The
  // others fail on the declared count or on the stream's end.
  for (const Bad& b : bad) {
    VectorStream in;
    in.bytes.resize(b.words.size() * 4);
    std::memcpy(in.bytes.data(), b.words.data(), in.bytes.size());
    // The target starts with 5 bits, so null words afterwards show that a failed load empties the
    // array and keeps nothing half read.
    QV::CBitArray t(5);
    EXPECT_LT(t.Load(in, b.bytesLeft), 0) << b.name;
    EXPECT_EQ(t.GetWords(), nullptr) << b.name;
  }
}

TEST(BlockPoolTest, ChunksAndReuseOrder) {
  QV::CFixedBlockPool pool;
  EXPECT_EQ(pool.Allocate(), nullptr);  // not set up
  pool.Init(16, 255);
  // If this call took effect, the blocks would lie 64 bytes apart and a chunk would hold two.
  pool.Init(64, 2);  // later calls change nothing
  std::vector<void*> blocks;
  // Exactly one chunk's worth; the next allocation opens the second chunk.
  for (int i = 0; i < 255; ++i) blocks.push_back(pool.Allocate());
  EXPECT_EQ(pool.GetChunkCount(), 1u);
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 255u);
  for (std::size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 16);
  void* second = pool.Allocate();
  EXPECT_EQ(pool.GetChunkCount(), 2u);
  // A block of the first chunk is not reused while the second has room.
  pool.Deallocate(blocks[10]);
  void* next = pool.Allocate();
  EXPECT_NE(next, blocks[10]);
  EXPECT_EQ(static_cast<char*>(next) - static_cast<char*>(second), 16);
  // Releasing a then b gives b, then a.
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  pool.Deallocate(a);
  pool.Deallocate(b);
  EXPECT_EQ(pool.Allocate(), b);
  EXPECT_EQ(pool.Allocate(), a);
  int outside = 0;
  pool.Deallocate(&outside);  // ignored
  // The chunks go although most blocks were not returned, so the pointers held here are dead from
  // now on.
  pool.Release();
  EXPECT_EQ(pool.GetChunkCount(), 0u);
}

TEST(CellGridTest, CellsBordersAndDuplicates) {
  QV::CCellGridBlock block;
  block.minX = 0;
  block.minY = 0;
  // The border cases below place four columns of 6400 units on this extent.
  block.maxX = 25600;
  block.maxY = 25600;
  int itemA = 0, itemB = 0, itemC = 0;
  block.cells[0].insert(&itemA);
  block.cells[1].insert(&itemB);  // column 1, row 0
  block.cells[1].insert(&itemA);
  // Copied after the inserts, so itemA lies in cell 0 of both blocks.
  QV::CCellGridBlock other = block;
  other.cells[0].insert(&itemC);
  std::vector<const void*> out{&itemC};
  // 6400 / 6400 is column 1, which holds A and B; with the C already in the list that makes three.
  QV::CollectGridCellItems({&block}, 6400, 0, out);  // on the border: the right cell
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], &itemC);  // earlier contents stay in front
  std::vector<const void*> twice;
  QV::CollectGridCellItems({&block, &other}, 10, 10, twice);
  EXPECT_EQ(twice.size(), 2u);  // A once, C once
  std::vector<const void*> none;
  QV::CollectGridCellItems({&block}, 25600, 10, none);  // the max edge maps to column 4
  QV::CollectGridCellItems({&block}, -1, 10, none);
  // NaN fails every ordered comparison, so it has to be turned away before it becomes a cell
  // index.
  QV::CollectGridCellItems({&block}, NAN, 10, none);
  QV::CollectGridCellItems({}, 10, 10, none);
  EXPECT_TRUE(none.empty());
}

TEST(LoadTimeClassesTest, RecordsAndOrder) {
  std::size_t n = 0;
  const QV::LoadTimeClassRecord* r = QV::GetLoadTimeClassRecords(n);
  // The effector and wind base controls are catalogue classes.
  ASSERT_EQ(n, 9u);
  EXPECT_STREQ(r[1].name, "CPopcornFxRendererMaterial");
  EXPECT_EQ(r[1].Version(), 121);
  EXPECT_EQ(r[0].Version(), 102);
  const char* luaOrder[] = {"CLuaFrame", "CLuaAvrShape", "CLuaUiBase", "CLuaTip", "CLuaRegion9"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(r[3 + i].name, luaOrder[i]);
  // CLuaTip's bases lead to CBase.
  auto find = [&](const char* name) -> const QV::LoadTimeClassRecord* {
    for (std::size_t i = 0; i < n; ++i)
      if (std::strcmp(r[i].name, name) == 0) return &r[i];
    return nullptr;
  };
  std::vector<std::string> chain;
  // The walk goes CLuaTip, CLuaRegion9, CLuaFrame, CLuaUiBase and stops at CBase, which has no
  // record of its own, so find returns null.
  for (const QV::LoadTimeClassRecord* c = find("CLuaTip"); c; c = find(c->baseName)) chain.push_back(c->baseName);
  EXPECT_EQ(chain, (std::vector<std::string>{"CLuaRegion9", "CLuaFrame", "CLuaUiBase", "CBase"}));
}

}  // namespace
