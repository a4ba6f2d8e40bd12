/*
 * Hands out equal-sized blocks cut from larger chunks, whose free lists live inside the free
 * blocks: the first byte of each holds the index of the next. Init has to come first, or Allocate
 * answers null. m_alloc and m_release remember a likely chunk, so the linear search runs only when
 * that guess fails.
 */
#include "qv/foundation/BlockPool.h"

#include <new>

namespace QV {

void CFixedBlockPool::Init(std::uint32_t blockSize, std::uint8_t blocksPerChunk) {
  // The first call with a non-zero size fixes the layout; later calls change nothing.
  if (m_blockSize != 0 || blockSize == 0) return;
  m_blockSize = blockSize;
  m_blocksPerChunk = blocksPerChunk;
  m_chunkBytes = blockSize * blocksPerChunk;
}

void* CFixedBlockPool::Allocate() {
  if (m_blockSize == 0 || m_blocksPerChunk == 0) return nullptr;
  if (m_alloc >= m_chunks.size() || m_chunks[m_alloc].freeCount == 0) {
    m_alloc = SIZE_MAX;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
      if (m_chunks[i].freeCount != 0) {
        m_alloc = i;
        break;
      }
    }
    if (m_alloc == SIZE_MAX) {
      CChunk chunk;
      chunk.data = new (std::nothrow) std::uint8_t[m_chunkBytes];
      if (chunk.data) {
        // Block 0 links to 1, 1 to 2 and so on. The last link is no valid index, but freeCount
        // reaches 0 before it is followed.
        for (std::uint32_t b = 0; b < m_blocksPerChunk; ++b) chunk.data[b * m_blockSize] = static_cast<std::uint8_t>(b + 1);
        chunk.firstFree = 0;
        chunk.freeCount = m_blocksPerChunk;
      }
      try {
        m_chunks.push_back(chunk);
      } catch (const std::bad_alloc&) {
        delete[] chunk.data;
        return nullptr;
      }
      m_alloc = m_chunks.size() - 1;
      m_release = 0;
    }
  }
  CChunk& c = m_chunks[m_alloc];
  if (c.freeCount == 0 || !c.data) return nullptr;
  std::uint8_t* block = c.data + static_cast<std::size_t>(c.firstFree) * m_blockSize;
  c.firstFree = *block;
  --c.freeCount;
  return block;
}

void CFixedBlockPool::Deallocate(void* p) {
  if (!p) return;
  auto* block = static_cast<std::uint8_t*>(p);
  auto holds = [&](const CChunk& c) { return c.data && block >= c.data && block < c.data + m_chunkBytes; };
  if (m_release >= m_chunks.size() || !holds(m_chunks[m_release])) {
    m_release = SIZE_MAX;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
      if (holds(m_chunks[i])) {
        m_release = i;
        break;
      }
    }
    if (m_release == SIZE_MAX) return;
  }
  // The freed block becomes the list head, so it is the next one reused from this chunk.
  CChunk& c = m_chunks[m_release];
  *block = c.firstFree;
  ++c.freeCount;
  c.firstFree = static_cast<std::uint8_t>((block - c.data) / m_blockSize);
}

// Invalidates blocks still held; the layout stays, so Allocate works again without Init.
void CFixedBlockPool::Release() {
  for (CChunk& c : m_chunks) delete[] c.data;
  m_chunks.clear();
  m_alloc = SIZE_MAX;
  m_release = SIZE_MAX;
}

}  // namespace QV
