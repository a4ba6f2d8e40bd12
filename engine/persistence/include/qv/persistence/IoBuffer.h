// Byte buffers that a stream reads from and writes to: the abstract buffer
// and the in-memory buffer. Buffers are counted: the holder whose Release
// drops the count to zero deletes the buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/persistence/IoRef.h"

namespace QV {

class CProgress;

class CIoBuffer : public CIoCounted {
public:
  CIoBuffer() = default;
  CIoBuffer(const CIoBuffer&) = delete;
  CIoBuffer& operator=(const CIoBuffer&) = delete;

  virtual ~CIoBuffer() = default;
  virtual bool IsAtEnd() const = 0;
  virtual bool Exists(const WString& name) const = 0;
  virtual Result GetFolder(WString& folder) const = 0;
  // Makes room for size bytes; largestItem is the largest single write the
  // writer expects (a hint).
  virtual Result Allocate(std::uint64_t size, std::uint64_t largestItem = 0) = 0;
  virtual std::uint64_t GetSize() const = 0;
  virtual std::uint64_t GetRemaining() const = 0;
  virtual Result Read(void* dest, std::uint64_t destSize, std::uint64_t count, CProgress* progress) = 0;
  virtual Result Write(const void* source, std::uint64_t count, CProgress* progress) = 0;
  virtual Result Skip(std::uint64_t count) = 0;
  virtual std::uint64_t GetPosition() const = 0;
  // Answers 0 on success (not a Result).
  virtual int SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t GetWritten() const = 0;
  // A new buffer over [offset, offset + size) with one reference for the
  // caller; null when the range is not available.
  virtual TIoRef<CIoBuffer> CreateSubBuffer(std::uint64_t offset, std::uint64_t size);
};

// A buffer over one block of memory, owned or attached. Writing never grows
// the block: Allocate sets its size first.
// A buffer that keeps its size and read position itself: the end, size,
// remaining and position queries over the two.
class CSizedIoBuffer : public CIoBuffer {
public:
  bool IsAtEnd() const override { return readPos_ == size_; }
  std::uint64_t GetSize() const override { return size_; }
  std::uint64_t GetRemaining() const override { return readPos_ < size_ ? size_ - readPos_ : 0; }
  std::uint64_t GetPosition() const override { return readPos_; }

protected:
  std::uint64_t size_ = 0;
  std::uint64_t readPos_ = 0;
};

// The transfers of a sized buffer, declared by each kind.
#define QV_SIZED_IO_BUFFER_TRANSFERS                                                                   \
  bool Exists(const WString& name) const override;                                                    \
  Result GetFolder(WString& folder) const override;                                                   \
  Result Read(void* dest, std::uint64_t destSize, std::uint64_t count, CProgress* progress) override; \
  Result Write(const void* source, std::uint64_t count, CProgress* progress) override;                \
  Result Skip(std::uint64_t count) override;                                                          \
  int SetPosition(std::uint64_t position) override;                                                   \
  TIoRef<CIoBuffer> CreateSubBuffer(std::uint64_t offset, std::uint64_t size) override;

class CMemoryIoBuffer : public CSizedIoBuffer {
public:
  CMemoryIoBuffer() = default;
  explicit CMemoryIoBuffer(WString folder) : folder_(std::move(folder)) {}
  ~CMemoryIoBuffer() override;

  QV_SIZED_IO_BUFFER_TRANSFERS
  // A new zero-filled owned block; both positions go back to 0.
  Result Allocate(std::uint64_t size, std::uint64_t largestItem = 0) override;
  std::uint64_t GetWritten() const override { return writePos_; }

  // The block becomes the caller's bytes (not owned; they must outlive the
  // buffer).
  Result Attach(std::uint64_t size, const void* bytes);
  const std::uint8_t* GetData() const { return block_; }
  std::uint8_t* GetData() { return block_; }

private:
  void FreeBlock();

  bool notOwned_ = false;
  std::uint8_t* block_ = nullptr;
  std::uint64_t writePos_ = 0;
  WString folder_;
};

}  // namespace QV
