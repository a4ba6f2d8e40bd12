/*
 * Keeps a buffer in one memory block with separate read and write positions, both checked against
 * size_ before bytes are copied. The block is either allocated and freed here or borrowed through
 * Attach or CreateSubBuffer; notOwned_ records which, and FreeBlock goes by it whenever the block
 * is replaced.
 */
#include "qv/persistence/IoBuffer.h"

#include <cstring>
#include <new>

namespace QV {

TIoRef<CIoBuffer> CIoBuffer::CreateSubBuffer(std::uint64_t, std::uint64_t) { return {}; }

CMemoryIoBuffer::~CMemoryIoBuffer() { FreeBlock(); }

void CMemoryIoBuffer::FreeBlock() {
  if (!notOwned_) delete[] block_;
  block_ = nullptr;
  notOwned_ = false;
}

bool CMemoryIoBuffer::Exists(const WString&) const { return block_ != nullptr; }

Result CMemoryIoBuffer::GetFolder(WString& folder) const {
  folder = folder_;
  return QV_OK;
}

Result CMemoryIoBuffer::Allocate(std::uint64_t size, std::uint64_t) {
  if (size > SIZE_MAX) return QV_E_OUT_OF_MEMORY;
  // At least one byte is taken, so block_ is non-null even for size 0.
  std::uint8_t* block = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size ? size : 1)]();
  if (!block) return QV_E_OUT_OF_MEMORY;
  // The old block goes once the new one exists, so a failed allocation leaves the former contents
  // in place.
  FreeBlock();
  block_ = block;
  size_ = size;
  readPos_ = 0;
  writePos_ = 0;
  return QV_OK;
}

Result CMemoryIoBuffer::Read(void* dest, std::uint64_t destSize, std::uint64_t count, CProgress*) {
  if (!dest || destSize < count) return QV_E_INVALID_ARG;
  // Compared by subtraction so that a huge count cannot wrap: size 100 at position 90 leaves 10,
  // and a count of 20 is refused. SetPosition takes any position, hence the first test.
  if (readPos_ > size_ || count > size_ - readPos_) return QV_E_RANGE;
  if (count) std::memcpy(dest, block_ + readPos_, static_cast<std::size_t>(count));
  readPos_ += count;
  return QV_OK;
}

Result CMemoryIoBuffer::Write(const void* source, std::uint64_t count, CProgress*) {
  if (!source) return QV_E_INVALID_ARG;
  if (writePos_ > size_ || count > size_ - writePos_) return QV_E_RANGE;
  if (count) std::memcpy(block_ + writePos_, source, static_cast<std::size_t>(count));
  writePos_ += count;
  return QV_OK;
}

Result CMemoryIoBuffer::Skip(std::uint64_t count) {
  if (readPos_ > size_ || count > size_ - readPos_) return QV_E_RANGE;
  readPos_ += count;
  return QV_OK;
}

int CMemoryIoBuffer::SetPosition(std::uint64_t position) {
  readPos_ = position;
  return 0;
}

TIoRef<CIoBuffer> CMemoryIoBuffer::CreateSubBuffer(std::uint64_t offset, std::uint64_t size) {
  if (offset > size_ || size > size_ - offset) return {};
  auto* sub = new (std::nothrow) CMemoryIoBuffer();
  if (!sub) return {};
  // The view borrows this block, so it must not be used once this buffer is freed or reallocated.
  sub->Attach(size, block_ + offset);
  return TIoRef<CIoBuffer>::Adopt(sub);
}

Result CMemoryIoBuffer::Attach(std::uint64_t size, const void* bytes) {
  FreeBlock();
  // An attached block is only read through this buffer unless the caller
  // hands over writable bytes; it is never freed here.
  block_ = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
  notOwned_ = true;
  size_ = size;
  readPos_ = 0;
  writePos_ = 0;
  return QV_OK;
}

}  // namespace QV
