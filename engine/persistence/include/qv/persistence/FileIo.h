// A buffer over an open file, and the name-to-file storage that opens such
// buffers.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>

#include "qv/persistence/IoBuffer.h"

namespace QV {

// GetFolder answers the folder of the file's path; CreateSubBuffer a memory
// copy of [offset, offset + size) of the file, null when the bytes cannot
// all be read.
class CFileIo : public CSizedIoBuffer {
public:
  CFileIo() = default;
  ~CFileIo() override;

  QV_SIZED_IO_BUFFER_TRANSFERS
  Result Allocate(std::uint64_t, std::uint64_t = 0) override { return QV_OK; }
  std::uint64_t GetWritten() const override { return written_; }

  // Opens an existing file for reading: 0x80000003 without a path,
  // 0x80000007 when the file is missing, 0x80000006 when it cannot be opened.
  Result Open(const WString* path);
  Result Open(const WString& path) { return Open(&path); }
  // Creates or truncates a file for writing; 0x80000006 on failure.
  Result OpenForWrite(const WString& path);
  // Takes over an open handle (closed by Close).
  void Adopt(std::FILE* handle, const WString& path);
  Result Close();
  // Positions become relative to offset; 0x8000000C when the seek fails.
  Result SetBase(std::uint64_t offset);
  // Flushes written bytes to the device; 0x8000000C on failure.
  Result Sync();
  void SetSize(std::uint64_t size) { size_ = size; }
  const WString& GetPath() const { return path_; }
  bool IsOpen() const { return file_ != nullptr; }

private:
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
  WString path_;
  std::uint64_t base_ = 0;
};

class CMassStorage : public CIoCounted {
public:
  virtual ~CMassStorage() = default;
  // Opens a named item for reading; on success handle holds it (one
  // reference for the caller) in place of what it held before.
  virtual Result Open(const WString& name, TIoRef<CFileIo>& handle) = 0;
  virtual Result Close(CFileIo* handle) = 0;
  virtual std::size_t GetEntryCount() const = 0;
  virtual WString MakePath(const WString* name) const = 0;
  virtual std::uint64_t GetItemSize(const WString& name) const = 0;
};

// Items are plain files below a base folder, or entries inside one
// container file.
class CFileMassStorage : public CMassStorage {
public:
  struct SEntry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  Result Open(const WString& name, TIoRef<CFileIo>& handle) override;
  Result Close(CFileIo* handle) override;
  std::size_t GetEntryCount() const override { return entries_.size(); }
  WString MakePath(const WString* name) const override;
  std::uint64_t GetItemSize(const WString& name) const override;

  // Entry names are kept lower-case.
  void AddEntry(const WString& name, SEntry entry);
  void SetContainerFile(WString name) { containerFile_ = std::move(name); }
  void SetBaseFolder(WString folder) { baseFolder_ = std::move(folder); }

private:
  WString NormalizeName(const WString& name) const;

  std::map<WString, SEntry> entries_;
  WString containerFile_;
  WString baseFolder_;
};

}  // namespace QV
