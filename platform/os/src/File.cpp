/*
 * Carries out file and folder operations with POSIX calls and reports them as Windows codes,
 * booleans or null. Path queries go through stat and so follow symbolic links, whereas the
 * deleting functions use lstat and act on the link itself. No state is kept between calls.
 */
#include "qv/os/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qvos {
namespace {

int ErrnoToWindows(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    // CopyFile needs 80 for an existing target, so it tests EEXIST itself before coming here.
    case EEXIST: return kErrorAlreadyExists;
    default: return kErrorGeneric;
  }
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

}  // namespace

bool GetFileInfo(const std::string& path, FileInfo& info) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  info.isDirectory = S_ISDIR(st.st_mode);
  // The size that stat gives for a folder is not the size of its contents, so folders report 0.
  info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  info.modifiedTime = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

bool GetFileId(const std::string& path, FileId& id) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool PathExists(const std::string& path) {
  FileInfo info;
  return GetFileInfo(path, info);
}

// Builds the result from left to right, listing a folder only when the exact name is missing
// there. A choice is never revisited: if both "DATA" and "Data" exist, "data/x" is looked up in
// "DATA" alone, as upper case sorts first.
std::string FindPathNoCase(const std::string& path) {
  if (path.empty()) return std::string();
  if (PathExists(path)) return path;
  // Walk the components, matching each one without case where the exact name fails.
  std::string current = path[0] == '/' ? "/" : "";
  std::size_t pos = path[0] == '/' ? 1 : 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) {
      // An empty part at the end comes from a final slash, which is already in current; elsewhere
      // it comes from a doubled slash and is dropped.
      if (next == path.size()) break;
      continue;
    }
    const std::string exact = current + part;
    if (PathExists(exact)) {
      current = exact;
    } else {
      DIR* dir = ::opendir(current.empty() ? "." : current.c_str());
      if (!dir) return std::string();
      std::vector<std::string> hits;
      while (dirent* e = ::readdir(dir)) {
        if (EqualNoCase(e->d_name, part)) hits.emplace_back(e->d_name);
      }
      ::closedir(dir);
      if (hits.empty()) return std::string();
      // readdir gives no fixed order, so sorting makes the choice repeatable.
      std::sort(hits.begin(), hits.end());
      current += hits.front();
    }
    if (next < path.size()) current += '/';
  }
  return PathExists(current) ? current : std::string();
}

int CreateDirectory(const std::string& path) {
  if (path.empty()) return kErrorPathNotFound;
  if (::mkdir(path.c_str(), 0777) == 0) return kErrorSuccess;
  // For mkdir, ENOENT means that a parent is missing, which is code 3 rather than the 2 of the
  // general mapping.
  if (errno == ENOENT) return kErrorPathNotFound;
  return ErrnoToWindows(errno);
}

int CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoToWindows(errno);
  struct stat st;
  // Folders can be opened for reading too, so the type is checked on the open descriptor before
  // the target is touched.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return kErrorAccessDenied;
  }
  // Copying a file onto itself would truncate it before reading: refuse it,
  // as Windows does with a sharing violation.
  struct stat dst;
  // Comparing device and inode also catches the same file reached through a hard link, a symbolic
  // link or another spelling of the path.
  if (::stat(target.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    ::close(in);
    return failIfExists ? kErrorFileExists : kErrorSharingViolation;
  }
  // O_EXCL makes the existence test and the creation one step, so a file that appears in between
  // is not overwritten.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  const int out = ::open(target.c_str(), flags, st.st_mode & 0777);
  if (out < 0) {
    // Saved first because close may change errno.
    const int e = errno;
    ::close(in);
    if (e == EEXIST) return kErrorFileExists;
    if (e == EISDIR) return kErrorAccessDenied;
    return ErrnoToWindows(e);
  }
  char buf[1 << 16];
  int result = kErrorSuccess;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = ErrnoToWindows(errno);
      break;
    }
    ssize_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again until the block is done.
    while (done < n) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        result = ErrnoToWindows(errno);
        break;
      }
      done += w;
    }
    if (result != kErrorSuccess) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts, but it does not
  // replace an earlier error.
  if (::close(out) != 0 && result == kErrorSuccess) result = ErrnoToWindows(errno);
  return result;
}

bool DeleteFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  // A link to a folder is not a folder to lstat, so just the link goes and the tree behind it
  // stays.
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  // Names are gathered and the folder closed before anything is removed, so entries do not vanish
  // during the listing and deep trees do not hold a descriptor per level.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // The recursive call stands before ok so that one failure does not stop the other entries from
  // being removed.
  for (const std::string& n : names) ok = RemoveTree(path + "/" + n) && ok;
  return ::rmdir(path.c_str()) == 0 && ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !PathExists(from)) return false;
  // link + unlink refuses an existing target without a window in which a
  // second writer could be replaced; folders fall back to a checked rename.
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
  // The target exists, even if it is a dangling link that PathExists would miss.
  if (errno == EEXIST) return false;
  if (PathExists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

// Opens the file instead of using stat on the path, so a file that exists but may not be read also
// gives -1.
std::int64_t GetModifiedTime(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const int r = ::fstat(fd, &st);
  ::close(fd);
  return r == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  // Opening a folder "succeeds" with fopen on Linux; refuse it as Windows does.
  FileInfo info;
  // A missing path passes this test, so that a writing mode can still create the file.
  if (GetFileInfo(path, info) && info.isDirectory) return nullptr;
  return std::fopen(path.c_str(), mode);
}

bool SyncFile(std::FILE* f) {
  // fflush must come first: fsync sees only what has left the C library's buffer.
  return f && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
}

}  // namespace qvos
