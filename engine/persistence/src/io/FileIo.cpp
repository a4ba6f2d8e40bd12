/*
 * Gives byte-stream access to files, including entries packed inside one container file. CFileIo
 * wraps a stdio handle and uses base_, size_ and readPos_ to make a slice of a container look like
 * a file that starts at 0. CFileMassStorage maps lower-case names to such slices and opens the
 * container for them, or a separate file for other names. For a slice, Open must come first, then
 * SetBase and SetSize, because Open resets the base and sets the size of the whole file.
 */
#include "qv/persistence/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"

namespace QV {

namespace {

WString Lower(const WString& text) { return ToLowerWString(text); }

}  // namespace

CFileIo::~CFileIo() { Close(); }

bool CFileIo::Exists(const WString& name) const { return FileExists(name); }

Result CFileIo::GetFolder(WString& folder) const {
  folder = GetFolderPath(path_);
  return QV_OK;
}

Result CFileIo::Read(void* dest, std::uint64_t destSize, std::uint64_t count, CProgress*) {
  if (!dest || destSize < count) return QV_E_INVALID_ARG;
  // Reads stop at the size, so that an entry inside a container file never
  // reads into the next one.
  if (!file_ || count > GetRemaining()) return QV_E_ID_TAKEN;
  if (count && std::fread(dest, 1, static_cast<std::size_t>(count), file_) != count) return QV_E_ID_TAKEN;
  readPos_ += count;
  return QV_OK;
}

// Appends at the handle's current position and counts in written_; unlike Read, it is not bounded
// by size_.
Result CFileIo::Write(const void* source, std::uint64_t count, CProgress*) {
  if (!source) return QV_E_INVALID_ARG;
  if (!file_) return QV_E_ID_TAKEN;
  if (count && std::fwrite(source, 1, static_cast<std::size_t>(count), file_) != count) return QV_E_ID_TAKEN;
  written_ += count;
  return QV_OK;
}

Result CFileIo::Skip(std::uint64_t count) {
  // fseeko would accept a target past the end of the file, so this test is what stops a skip at
  // the end of the entry.
  if (!file_ || count > GetRemaining()) return QV_E_ID_TAKEN;
  if (::fseeko(file_, static_cast<off_t>(count), SEEK_CUR) != 0) return QV_E_ID_TAKEN;
  readPos_ += count;
  return QV_OK;
}

int CFileIo::SetPosition(std::uint64_t position) {
  // Positions count from base_. The limit is tested by subtraction because the sum could exceed
  // what a signed offset can hold.
  if (!file_ || position > static_cast<std::uint64_t>(INT64_MAX) - base_) return -1;
  const int r = ::fseeko(file_, static_cast<off_t>(base_ + position), SEEK_SET);
  if (r == 0) readPos_ = position;
  return r;
}

// Copies the range into memory, so the buffer does not depend on the file handle afterwards.
TIoRef<CIoBuffer> CFileIo::CreateSubBuffer(std::uint64_t offset, std::uint64_t size) {
  // The offset is tested first so that size_ - offset cannot wrap. With size_ 100 and offset 90, a
  // size of 20 is refused because 10 bytes remain.
  if (!file_ || offset > size_ || size > size_ - offset) return {};
  auto* sub = new (std::nothrow) CMemoryIoBuffer();
  if (!sub) return {};
  TIoRef<CIoBuffer> ref = TIoRef<CIoBuffer>::Adopt(sub);
  if (Failed(sub->Allocate(size))) return {};
  const std::uint64_t saved = readPos_;
  const bool moved = SetPosition(offset) == 0;
  const bool read = moved && Succeeded(Read(sub->GetData(), size, size, nullptr));
  // Runs after a failed read too, so the caller's reading position is restored either way.
  SetPosition(saved);
  if (!read) return {};
  return ref;
}

Result CFileIo::Open(const WString* path) {
  if (!path) return QV_E_INVALID_ARG;
  Close();
  path_ = *path;
  std::uint64_t size = 0;
  if (Failed(GetFileSize(path_, size))) return QV_E_FILE_NOT_FOUND;
  size_ = size;
  readPos_ = 0;
  file_ = OpenFileWide(path_, "rb");
  if (!file_) return QV_E_IO;
  struct stat st;
  // On Linux a directory can be opened for reading with fopen, so a successful open does not prove
  // that this is a file.
  if (::fstat(::fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    path_ = *path;
    return QV_E_IO;
  }
  return QV_OK;
}

Result CFileIo::OpenForWrite(const WString& path) {
  Close();
  path_ = path;
  // Mode wb empties an existing file at once.
  file_ = path_.empty() ? nullptr : OpenFileWide(path_, "wb");
  return file_ ? QV_OK : QV_E_IO;
}

// Takes over the handle, which Close will later pass to fclose. The size is not measured and stays
// 0 until it is set.
void CFileIo::Adopt(std::FILE* handle, const WString& path) {
  Close();
  file_ = handle;
  path_ = path;
}

// Can be called again or with no file open, which the destructor and the open methods rely on. It
// clears written_ but keeps path_, so GetFolder still works afterwards.
Result CFileIo::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  readPos_ = 0;
  written_ = 0;
  base_ = 0;
  return QV_OK;
}

// Moves the handle but leaves readPos_ alone, so it belongs directly after Open, while that is
// still 0.
Result CFileIo::SetBase(std::uint64_t offset) {
  base_ = offset;
  if (!file_ || offset > static_cast<std::uint64_t>(INT64_MAX)) return QV_E_ID_TAKEN;
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return QV_E_ID_TAKEN;
  return QV_OK;
}

Result CFileIo::Sync() {
  if (!file_) return QV_E_ID_TAKEN;
  // fflush has to come first: fsync covers what the system has received, not what stdio still
  // buffers.
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) return QV_E_ID_TAKEN;
  return QV_OK;
}

WString CFileMassStorage::NormalizeName(const WString& name) const {
  WString lower = Lower(name);
  // The name is already in lower case, so the prefix matches only if baseFolder_ is as well. With
  // the base /data/, the name /Data/A.bin becomes a.bin.
  if (!baseFolder_.empty() && lower.size() >= baseFolder_.size() && lower.compare(0, baseFolder_.size(), baseFolder_) == 0)
    lower.erase(0, baseFolder_.size());
  return lower;
}

Result CFileMassStorage::Open(const WString& name, TIoRef<CFileIo>& handle) {
  const WString normalized = NormalizeName(name);
  auto* file = new (std::nothrow) CFileIo();
  if (!file) return QV_E_OUT_OF_MEMORY;
  TIoRef<CFileIo> opened = TIoRef<CFileIo>::Adopt(file);
  const auto it = entries_.find(normalized);
  // An entry of size 0 does not point into the container; its name is opened as a separate file.
  if (it != entries_.end() && it->second.size != 0) {
    const WString container = MakePath(&containerFile_);
    QV_TRY(file->Open(container));
    QV_TRY(file->SetBase(it->second.offset));
    // Replaces the container's full size, so that reads end with the entry.
    file->SetSize(it->second.size);
  } else {
    const WString path = MakePath(&normalized);
    QV_TRY(file->Open(path));
  }
  // Assigned last, so a failed open leaves the caller's handle as it was.
  handle = std::move(opened);
  return QV_OK;
}

Result CFileMassStorage::Close(CFileIo* handle) {
  if (!handle) return QV_E_BAD_DATA;
  return handle->Close();
}

WString CFileMassStorage::MakePath(const WString* name) const {
  if (!name) return {};
  WString path = baseFolder_;
  // An empty base stays empty, which keeps the name relative instead of turning it into a path
  // from the root.
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\' && path.back() != u':') path += u'/';
  return path + *name;
}

// A result of 0 can mean an empty item or one that was not found.
std::uint64_t CFileMassStorage::GetItemSize(const WString& name) const {
  const auto it = entries_.find(Lower(name));
  if (it != entries_.end()) return it->second.size;
  std::uint64_t size = 0;
  return Succeeded(GetFileSize(MakePath(&name), size)) ? size : 0;
}

// Names that differ just in case share one entry, and the later call replaces the earlier.
void CFileMassStorage::AddEntry(const WString& name, SEntry entry) { entries_[Lower(name)] = entry; }

}  // namespace QV
