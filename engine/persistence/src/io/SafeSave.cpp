#include "qv/persistence/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "io/NativePath.h"
#include "qv/foundation/Path.h"

namespace QV {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// The read-only mark of a file or folder counts for every user, the
// super-user included, as it does on systems with a read-only attribute.
bool MarkedReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & kAnyWrite) == 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

CSafeSave::~CSafeSave() { Abandon(); }

Result CSafeSave::Begin(const WString& target) {
  Abandon();
  const std::string native = ToNativePath(target);
  if (native.empty() || native.back() == '/') return QV_E_INVALID_ARG;
  const std::string folder = detail::NativeFolderOf(native);
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return QV_E_IO;
  if (MarkedReadOnly(native) || MarkedReadOnly(folder)) return QV_E_ACCESS_DENIED;

  std::string pattern = folder + "/__QV__Save__File__.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return QV_E_IO;
  std::FILE* handle = ::fdopen(fd, "wb");
  if (!handle) {
    ::close(fd);
    ::unlink(name.data());
    return QV_E_IO;
  }
  // The new file takes the old one's permissions, or the usual ones for a
  // new file (mkstemp makes it private to the owner).
  if (::stat(native.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  target_ = target;
  tempPath_ = FromNativePath(name.data());
  file_.Adopt(handle, tempPath_);
  active_ = true;
  return QV_OK;
}

Result CSafeSave::Commit() {
  if (!active_) return QV_E_INVALID_ARG;
  const Result synced = file_.Sync();
  file_.Close();
  if (Failed(synced)) {
    Abandon();
    return synced;
  }
  const std::string target = ToNativePath(target_);
  const std::string temp = ToNativePath(tempPath_);
  if (MarkedReadOnly(target) || ::rename(temp.c_str(), target.c_str()) != 0) {
    Abandon();
    return QV_E_ACCESS_DENIED;
  }
  active_ = false;
  SyncFolder(detail::NativeFolderOf(target));
  return QV_OK;
}

void CSafeSave::Abandon() {
  if (!active_) return;
  file_.Close();
  ::unlink(ToNativePath(tempPath_).c_str());
  active_ = false;
}

Result SafeSaveFile(const WString& target, const std::function<Result(CFileIo&)>& write) {
  CSafeSave save;
  QV_TRY(save.Begin(target));
  const Result written = write(save.File());
  if (Failed(written)) return written;  // the destructor removes the temporary file
  QV_TRY(save.Commit());
  return written;
}

}  // namespace QV
