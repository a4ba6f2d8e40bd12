// Small in-memory streams that build and read the byte payloads of raw data
// records. A payload starts with two int32 words, major and minor version
// (the stream version divided by and modulo 100), followed by the bytes.
#pragma once

#include <cstdint>

#include "qv/persistence/IoStream.h"

namespace QV {

// The growable block behind both raw-data streams.
struct SRawDataBlock {
  std::uint8_t* data = nullptr;
  std::uint64_t size = 0;      // capacity for an output stream
  std::uint64_t readPos = 0;
  std::uint64_t writePos = 0;
  bool notOwned = false;
};

// Answers the byte operations of a raw-data stream that it does not support
// and the object-graph operations with their fixed values.
class CRawDataStreamBase : public CIoStream {
public:
  explicit CRawDataStreamBase(std::int32_t version) : version_(version) {}
  ~CRawDataStreamBase() override;
  CRawDataStreamBase(const CRawDataStreamBase&) = delete;
  CRawDataStreamBase& operator=(const CRawDataStreamBase&) = delete;

  Result SetIoBuffer(CIoBuffer*) override { return QV_E_NOT_SUPPORTED; }
  Result SetProgress(CProgress*) override { return QV_E_NOT_SUPPORTED; }
  Result Read(void*, std::uint64_t, std::uint64_t) override { return QV_E_NOT_SUPPORTED; }
  Result Write(const void*, std::uint64_t) override { return QV_E_NOT_SUPPORTED; }
  Result Skip(std::uint32_t count) override;
  Result GetFolder(WString&) override { return QV_E_NOT_SUPPORTED; }
  Result GetVersion(std::int32_t& version) override;
  bool RegisterObject(std::uint64_t, CLoadContext*) override { return false; }
  CBase* FindObjectById(std::uint64_t) override { return nullptr; }
  void AddCollectedObject(CBase*) override {}
  Result GetClassVersion(std::int32_t& version, const CRtti*) override;
  Result SetClassVersion(const CRtti*, std::int32_t) override { return QV_E_NOT_SUPPORTED; }
  bool HasClassVersion(const CRtti*) override { return false; }
  void ClearClassVersions() override {}
  void DeferReference(std::uint64_t, CBase*) override {}

  std::int32_t Version() const { return version_; }
  void SetVersion(std::int32_t version) { version_ = version; }

protected:
  SRawDataBlock block_;
  std::int32_t version_;
};

class CRawDataOStream : public CRawDataStreamBase {
public:
  // Stream version 100 unless told otherwise; a new stream owns a
  // zero-filled block of 64 bytes.
  explicit CRawDataOStream(std::int32_t version = 100);

  Result Write(const void* source, std::uint64_t count) override;

  // Writes the two header words of a payload from the stream version.
  Result WriteVersionHeader();
  const std::uint8_t* GetData() const { return block_.data; }
  // The write position, or the whole block when nothing was written.
  std::uint64_t GetLength() const { return block_.writePos != 0 ? block_.writePos : block_.size; }
  std::uint64_t GetCapacity() const { return block_.size; }
};

class CRawDataIStream : public CRawDataStreamBase {
public:
  // Reads the caller's bytes, which must outlive the stream.
  CRawDataIStream(const void* bytes, std::uint64_t size, std::int32_t version = 100);

  Result Read(void* dest, std::uint64_t destSize, std::uint64_t count) override;

  // Reads the two header words and sets the stream version from them.
  Result ReadVersionHeader();
  std::uint64_t GetRemaining() const { return block_.size - block_.readPos; }
};

}  // namespace QV
