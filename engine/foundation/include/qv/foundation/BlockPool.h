// Hands out blocks of one size from chunks of up to 255 blocks. The free list
// runs through the free blocks: the first byte of a free block holds the index
// of the next one. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {

class CFixedBlockPool {
 public:
  struct CChunk {
    std::uint8_t* data = nullptr;
    std::uint8_t firstFree = 0;
    std::uint8_t freeCount = 0;
  };

  CFixedBlockPool() = default;
  CFixedBlockPool(const CFixedBlockPool&) = delete;
  CFixedBlockPool& operator=(const CFixedBlockPool&) = delete;
  ~CFixedBlockPool() { Release(); }

  // Takes effect on the first call only (block size at least 1).
  void Init(std::uint32_t blockSize, std::uint8_t blocksPerChunk);
  void* Allocate();  // null when no block can be had
  void Deallocate(void* block);  // a pointer in no chunk is ignored
  void Release();  // frees every chunk

  std::size_t GetChunkCount() const { return m_chunks.size(); }

 private:
  std::uint32_t m_blockSize = 0;
  std::uint8_t m_blocksPerChunk = 0;
  std::uint32_t m_chunkBytes = 0;
  std::vector<CChunk> m_chunks;
  std::size_t m_alloc = SIZE_MAX;    // chunk index of the last allocation
  std::size_t m_release = SIZE_MAX;  // chunk index of the last release
};

}  // namespace QV
