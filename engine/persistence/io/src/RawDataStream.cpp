/*
 * Builds raw data payloads in a growable block and reads them back from memory the caller lends.
 * The output stream owns its block and the input stream borrows one; the base destructor tells
 * them apart by the block's notOwned flag. The version header goes through the same Write and Read
 * as the payload bytes, so it has to be handled first.
 */
#include "qv/persistence/RawDataStream.h"

#include <cstring>
#include <new>

namespace QV {

namespace {
constexpr std::uint64_t kInitialCapacity = 64;
}

CRawDataStreamBase::~CRawDataStreamBase() {
  if (!block_.notOwned) delete[] block_.data;
}

Result CRawDataStreamBase::Skip(std::uint32_t count) {
  // Comparing with the bytes left, instead of adding count to readPos, keeps the check from
  // wrapping. With size 10 and readPos 8, a count of 2 passes and 3 fails without moving.
  if (block_.readPos > block_.size || count > block_.size - block_.readPos) return QV_E_RANGE;
  block_.readPos += count;
  return QV_OK;
}

Result CRawDataStreamBase::GetVersion(std::int32_t& version) {
  version = version_;
  return QV_OK;
}

Result CRawDataStreamBase::GetClassVersion(std::int32_t& version, const CRtti*) {
  version = version_;
  return QV_OK;
}

CRawDataOStream::CRawDataOStream(std::int32_t version) : CRawDataStreamBase(version) {
  block_.data = new (std::nothrow) std::uint8_t[kInitialCapacity]();
  // A failed allocation leaves size 0, and the first Write then tries again from 64 bytes.
  block_.size = block_.data ? kInitialCapacity : 0;
}

Result CRawDataOStream::Write(const void* source, std::uint64_t count) {
  if (!source) return QV_E_BAD_DATA;
  if (count > block_.size - block_.writePos) {
    std::uint64_t capacity = block_.size ? block_.size : kInitialCapacity;
    // Doubles until the bytes fit: with 10 written and 150 to come, 64 leaves 54, 128 leaves 118
    // and 256 leaves 246, so 256 is taken.
    while (count > capacity - block_.writePos) {
      if (capacity > (UINT64_MAX >> 1) || capacity * 2 > SIZE_MAX) return QV_E_OUT_OF_MEMORY;
      capacity *= 2;
    }
    auto* grown = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]();
    // The old block is still in place here, so a failed growth loses nothing already written.
    if (!grown) return QV_E_OUT_OF_MEMORY;
    if (block_.writePos) std::memcpy(grown, block_.data, static_cast<std::size_t>(block_.writePos));
    if (!block_.notOwned) delete[] block_.data;
    block_.data = grown;
    block_.size = capacity;
    block_.notOwned = false;
  }
  if (count) std::memcpy(block_.data + block_.writePos, source, static_cast<std::size_t>(count));
  block_.writePos += count;
  return QV_OK;
}

Result CRawDataOStream::WriteVersionHeader() {
  // Version 306 becomes the words 3 and 6, which ReadVersionHeader joins again.
  const std::int32_t major = version_ / 100;
  const std::int32_t minor = version_ % 100;
  QV_TRY(WriteValue(*this, major));
  return WriteValue(*this, minor);
}

CRawDataIStream::CRawDataIStream(const void* bytes, std::uint64_t size, std::int32_t version)
    : CRawDataStreamBase(version) {
  block_.data = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
  block_.size = bytes ? size : 0;
  block_.notOwned = true;
}

Result CRawDataIStream::Read(void* dest, std::uint64_t destSize, std::uint64_t count) {
  if (!dest || destSize < count || block_.readPos > block_.size || count > block_.size - block_.readPos)
    return QV_E_BAD_DATA;
  if (count) std::memcpy(dest, block_.data + block_.readPos, static_cast<std::size_t>(count));
  block_.readPos += count;
  return QV_OK;
}

Result CRawDataIStream::ReadVersionHeader() {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  QV_TRY(ReadValue(*this, major));
  QV_TRY(ReadValue(*this, minor));
  version_ = major * 100 + minor;
  return QV_OK;
}

}  // namespace QV
