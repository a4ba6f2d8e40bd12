// File and folder services over UTF-8 paths with '/' separators, answering
// the Windows error codes that the engine's callers expect where they test
// them (0 success, 2 not found, 3 path not found, 5 access denied, 80 file
// exists, 183 already exists).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvos {

inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorFileExists = 80;
inline constexpr int kErrorAlreadyExists = 183;
inline constexpr int kErrorGeneric = 31;

struct FileInfo {
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::int64_t modifiedTime = 0;  // seconds since 1970
};

// Identity of an existing folder or file (device and inode), so that walks
// through symbolic links can tell a folder they have already visited.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};
bool GetFileId(const std::string& path, FileId& id);

// stat of the path; false when it does not exist or cannot be read.
bool GetFileInfo(const std::string& path, FileInfo& info);
bool PathExists(const std::string& path);
// The existing path that equals path apart from the case of its letters
// (each component matched in turn, the first match in name order); empty
// when there is none. An exact match is returned as it is.
std::string FindPathNoCase(const std::string& path);

// One folder; 183 when the path exists already.
int CreateDirectory(const std::string& path);
// Copies a regular file (contents and permission bits). 80 when target exists
// and failIfExists is set; 2 for a missing source; 5 when access is denied;
// 32 for a target that is the source itself.
int CopyFile(const std::string& source, const std::string& target, bool failIfExists);
// Removes a file (not a folder).
bool DeleteFile(const std::string& path);
// Removes a file or a whole folder tree: our recycle bin is a plain delete.
bool RemoveTree(const std::string& path);
// Renames; refuses to replace an existing target, as the Windows runtime does.
bool RenameFile(const std::string& from, const std::string& to);
// Atomically renames from over to, replacing to when it exists.
bool ReplaceFile(const std::string& from, const std::string& to);
// Modification time in seconds since 1970, or -1 when the file cannot be opened.
std::int64_t GetModifiedTime(const std::string& path);
// fopen with the C runtime's mode letters; null on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);
// Flushes a written file to its device.
bool SyncFile(std::FILE* f);

}  // namespace qvos
