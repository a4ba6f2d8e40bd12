// Block storage: large byte blocks kept in anonymous memory mappings outside
// the heap, named by ids of 65,537 or more. Ids of 65,536 or less (0
// included) never name a block, so callers use them for "no block".
#pragma once

#include <cstdint>

namespace QV {

class CMmf {
 public:
  static constexpr std::uint32_t kFirstId = 65537;

  // A block of at least size bytes under a fresh id; false (id 0) on failure.
  static bool MemAlloc(std::uint64_t size, std::uint32_t& id);
  // Releases the block; the id reads 0 afterwards. An id naming no block is
  // ignored, so a second free is harmless.
  static void MemFree(std::uint32_t& id);
  // Address of the block's first byte, null for an unknown id. Maps nest:
  // the address stays valid until the matching last UnMap.
  static void* Map(std::uint32_t id);
  static void UnMap(std::uint32_t id);
  // Address of bytes offset .. offset + size - 1, null when outside the block.
  static void* MapWindow(std::uint32_t id, std::uint64_t offset, std::uint64_t size);
  // Releases a window; a null address with size 0 is accepted.
  static void UnMapWindow(std::uint32_t id, void* address, std::uint64_t size);
  // Window granularity: the requested size (at least one page).
  static std::uint32_t GetBlockSize(std::uint32_t requested);

  // Byte size of a block, 0 for an unknown id.
  static std::uint64_t GetSize(std::uint32_t id);
  // Outstanding maps and windows of a block (for tests).
  static std::int32_t GetMapCount(std::uint32_t id);
  // Number of live blocks (for tests).
  static std::uint64_t GetBlockCount();
  static bool IsBlockId(std::uint32_t id) { return id >= kFirstId; }
};

// Maps one block for a scope.
class CQVSmartMap {
 public:
  explicit CQVSmartMap(std::uint32_t id);
  ~CQVSmartMap();
  CQVSmartMap(const CQVSmartMap&) = delete;
  CQVSmartMap& operator=(const CQVSmartMap&) = delete;

  // The block's address when the id names a block (null when mapping
  // failed), otherwise the fallback itself.
  void* GetMapAddress(void* fallback);

 private:
  std::uint32_t Id;
  void* Address = nullptr;
  bool Mapped = false;
};

}  // namespace QV
