// An owned, counted array of plain elements kept in one block of the block
// storage instead of the heap. The elements are reachable only between a
// Map and its UnMap; nested uses map the block once.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qv/foundation/Result.h"
#include "qv/mmf/Mmf.h"

namespace QV {

template <class T>
class CMmfBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "CMmfBuffer holds plain records");

 public:
  CMmfBuffer() = default;
  CMmfBuffer(const CMmfBuffer& o) { CopyFrom(o); }
  CMmfBuffer(CMmfBuffer&& o) noexcept
      : Count(o.Count), Data(o.Data), BlockId(o.BlockId), MapCount(o.MapCount) {
    o.Count = 0;
    o.Data = nullptr;
    o.BlockId = 0;
    o.MapCount = 0;
  }
  CMmfBuffer& operator=(const CMmfBuffer& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  CMmfBuffer& operator=(CMmfBuffer&& o) noexcept {
    if (this != &o) {
      Clear();
      Count = o.Count;
      Data = o.Data;
      BlockId = o.BlockId;
      MapCount = o.MapCount;
      o.Count = 0;
      o.Data = nullptr;
      o.BlockId = 0;
      o.MapCount = 0;
    }
    return *this;
  }
  virtual ~CMmfBuffer() { Clear(); }

  // A count different from the present one clears the buffer and allocates
  // a new block (also for 0); then count elements are copied from source, or
  // zero-filled without one. 0, or 0x80000002 (buffer left empty).
  virtual Result Assign(std::uint64_t count, const T* source) {
    if (count > UINT64_MAX / sizeof(T)) {
      Clear();
      return QV_E_OUT_OF_MEMORY;
    }
    if (count != Count || !CMmf::IsBlockId(BlockId)) {
      Clear();
      std::uint32_t id = 0;
      if (!CMmf::MemAlloc(count * sizeof(T), id)) return QV_E_OUT_OF_MEMORY;
      BlockId = id;
      Count = count;
    }
    if (count == 0) return QV_OK;
    T* p = Map();
    if (!p) return QV_E_OUT_OF_MEMORY;
    if (source)
      std::memcpy(static_cast<void*>(p), source, count * sizeof(T));
    else
      std::memset(static_cast<void*>(p), 0, count * sizeof(T));
    UnMap();
    return QV_OK;
  }

  // Drops every outstanding use, frees the block, count 0, pointer null.
  virtual void Clear() {
    if (MapCount > 0) CMmf::UnMap(BlockId);
    MapCount = 0;
    Data = nullptr;
    CMmf::MemFree(BlockId);
    BlockId = 0;
    Count = 0;
  }

  // One more use of the elements; null when empty or mapping fails.
  T* Map() {
    if (Count == 0) return nullptr;
    if (MapCount == 0) {
      Data = static_cast<T*>(CMmf::Map(BlockId));
      if (!Data) return nullptr;
    }
    ++MapCount;
    return Data;
  }
  // Ends one use; the last one unmaps the block.
  void UnMap() {
    if (MapCount <= 0) return;
    if (--MapCount == 0) {
      CMmf::UnMap(BlockId);
      Data = nullptr;
    }
  }

  std::uint64_t GetCount() const { return Count; }
  bool IsEmpty() const { return Count == 0; }
  std::uint32_t GetBlockId() const { return BlockId; }
  std::int32_t GetMapCount() const { return MapCount; }
  // The mapped elements while a use is outstanding, else null.
  T* GetData() const { return Data; }

 private:
  void CopyFrom(const CMmfBuffer& o) {
    if (o.Count == 0) return;
    auto& src = const_cast<CMmfBuffer&>(o);
    const T* p = src.Map();
    if (!p) return;
    if (Assign(o.Count, p) < 0) Clear();
    src.UnMap();
  }

  std::uint64_t Count = 0;
  T* Data = nullptr;
  std::uint32_t BlockId = 0;
  std::int32_t MapCount = 0;
};

}  // namespace QV
