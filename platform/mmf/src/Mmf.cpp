/*
 * Keeps anonymous memory mappings in one process-wide table, keyed by id, each with a count of
 * outstanding uses. MemAlloc makes the whole mapping, so Map and MapWindow only look up an address
 * and raise the count, and UnMap only lowers it. MemFree alone returns the pages, whatever the
 * count, which ends every address handed out for the block. The table is touched only under its
 * lock.
 */
#include "qv/mmf/Mmf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace QV {
namespace {

struct Block {
  void* Base = nullptr;
  std::uint64_t Size = 0;    // bytes asked for
  std::uint64_t Mapped = 0;  // bytes of the mapping (at least one page)
  std::int32_t Maps = 0;
};

struct Storage {
  std::mutex Lock;
  std::map<std::uint32_t, Block> Blocks;
  std::uint32_t NextId = CMmf::kFirstId;
};

Storage& GetStorage() {
  // Never destroyed, so a block freed by a static object's destructor at exit still finds the lock
  // and the table.
  static Storage* s = new Storage();  // lives until the process ends
  return *s;
}

std::uint64_t PageSize() {
  static const std::uint64_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::uint64_t>(p) : 4096u;
  }();
  return page;
}

}  // namespace

bool CMmf::MemAlloc(std::uint64_t size, std::uint32_t& id) {
  id = 0;
  const std::uint64_t page = PageSize();
  if (size > (UINT64_MAX - page)) return false;
  // mmap refuses a length of 0, so an empty block still takes a page. With 4096-byte pages, 1 byte
  // maps 4096 and 4097 bytes map 8192; the check above keeps the sum from wrapping.
  const std::uint64_t mapped = size == 0 ? page : (size + page - 1) / page * page;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return false;
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  std::uint32_t next = s.NextId;
  // Skip ids still in use after the counter wrapped.
  while (next < kFirstId || s.Blocks.count(next)) next = next < kFirstId ? kFirstId : next + 1;
  s.NextId = next + 1;
  s.Blocks[next] = Block{base, size, mapped, 0};
  id = next;
  return true;
}

void CMmf::MemFree(std::uint32_t& id) {
  Block block;
  {
    Storage& s = GetStorage();
    std::lock_guard<std::mutex> guard(s.Lock);
    auto it = s.Blocks.find(id);
    id = 0;
    if (it == s.Blocks.end()) return;
    block = it->second;
    s.Blocks.erase(it);
  }
  // The entry has left the table, so no later lookup can reach the block and the system call needs
  // no lock.
  munmap(block.Base, block.Mapped);
}

void* CMmf::Map(std::uint32_t id) {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  auto it = s.Blocks.find(id);
  if (it == s.Blocks.end()) return nullptr;
  ++it->second.Maps;
  return it->second.Base;
}

void CMmf::UnMap(std::uint32_t id) {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  auto it = s.Blocks.find(id);
  if (it != s.Blocks.end() && it->second.Maps > 0) --it->second.Maps;
}

void* CMmf::MapWindow(std::uint32_t id, std::uint64_t offset, std::uint64_t size) {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  auto it = s.Blocks.find(id);
  if (it == s.Blocks.end()) return nullptr;
  const Block& b = it->second;
  // Subtracting avoids an overflow of offset + size. In a block of 100 bytes, offset 60 allows a
  // size of 40 but not 41, even though the page goes on.
  if (offset > b.Size || size > b.Size - offset) return nullptr;
  ++it->second.Maps;
  return static_cast<std::uint8_t*>(b.Base) + offset;
}

void CMmf::UnMapWindow(std::uint32_t id, void* address, std::uint64_t size) {
  // A failed MapWindow raised no count, so its null must not lower one.
  if (!address) return;
  UnMap(id);
}

std::uint32_t CMmf::GetBlockSize(std::uint32_t requested) {
  const auto page = static_cast<std::uint32_t>(PageSize());
  if (requested < page) return page;
  // Rounds down, unlike MemAlloc: 10000 gives 8192 with 4096-byte pages.
  return requested / page * page;
}

std::uint64_t CMmf::GetSize(std::uint32_t id) {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  auto it = s.Blocks.find(id);
  return it == s.Blocks.end() ? 0 : it->second.Size;
}

std::int32_t CMmf::GetMapCount(std::uint32_t id) {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  auto it = s.Blocks.find(id);
  return it == s.Blocks.end() ? 0 : it->second.Maps;
}

std::uint64_t CMmf::GetBlockCount() {
  Storage& s = GetStorage();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Blocks.size();
}

CQVSmartMap::CQVSmartMap(std::uint32_t id) : Id(id) {
  if (CMmf::IsBlockId(id)) {
    Address = CMmf::Map(id);
    Mapped = Address != nullptr;
  }
}

CQVSmartMap::~CQVSmartMap() {
  if (Mapped) CMmf::UnMap(Id);
}

// A block id whose mapping failed gives null, not the fallback.
void* CQVSmartMap::GetMapAddress(void* fallback) { return CMmf::IsBlockId(Id) ? Address : fallback; }

}  // namespace QV
