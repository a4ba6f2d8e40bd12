// File utilities over engine paths (UTF-16, either separator), and the search
// for files that content refers to but that are no longer where they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "qv/foundation/ArrayList.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CProgress;

// True for an existing file or folder; one trailing separator is ignored.
// Wildcards are plain characters here. A path that is not found is looked up
// again without regard to case.
bool FileExists(WStringView path);
bool PathExists(WStringView path);

// Copies a file. QV_E_ACCESS_DENIED when access is denied; QV_E_IO for every
// other failure, an existing target without overwrite included.
Result CopyFileTo(WStringView source, WStringView target, bool overwrite);
// Creates every missing folder of the folder part of path (GetFolderPath).
// QV_E_FAIL when no existing ancestor is reached; QV_E_IO when a creation fails.
Result CreateFolderPath(WStringView path);
// Without shellDelete: removes a file. With it: removes a file or a whole
// folder (there is no recycle bin here).
bool DeleteFileOrFolder(WStringView path, bool shellDelete);
// Renames; an existing target is not replaced.
bool RenameFile(WStringView from, WStringView to);
// 0 with the size, or QV_E_FILE_NOT_FOUND (size unchanged).
Result GetFileSize(WStringView path, std::uint64_t& size);
// Seconds since 1970, or -1 when the file cannot be opened.
std::int64_t GetFileModifiedTime(WStringView path);
// The host executable's folder, ending in a separator, then relative.
WString GetModuleFolderPath(WStringView relative);
// The temporary folder, ending in a separator.
void GetTempFolder(WString& out);
// Opens a file under the ANSI form of its path (characters the code page
// lacks are replaced, so such a path does not open). QV_E_INVALID_ARG when
// the open fails.
Result OpenFileAnsiPath(WStringView path, std::FILE*& file, const char* mode);
// Opens a file with C runtime mode letters; null on failure. Reading modes
// look the path up again without regard to case when it is not found.
std::FILE* OpenFileWide(WStringView path, const char* mode);
// Writes the bytes as the whole file, through a temporary file in the same
// folder renamed over the target, so a failed write leaves the old file.
// QV_E_IO on failure.
Result WriteBytesToFile(WStringView path, const void* bytes, std::size_t count);

// Depth-first: the entries of folder matching pattern (files and folders,
// names in sorted order), then each subfolder's whole search in turn. Adds
// folder + name (fullPath) or the name, with '\' separators. Without
// recursion a missing folder adds nothing and answers 0; a folder that must be
// descended into and cannot be read answers QV_E_FILE_NOT_FOUND.
Result FindFiles(WStringView pattern, WStringView folder, bool recursive, CArrayList<WString>& out, bool fullPath);
// Breadth-first: the files of folder, then those of its subfolders level by
// level. Advances progress per folder and answers QV_CANCELLED once the
// progress reports cancellation.
Result ListFolderFiles(WStringView folder, bool recursive, CArrayList<WString>& out, CProgress* progress);
// The first file named like source found in the search folders (absolute
// ones directly, relative ones against reference), or empty text.
WString ResolveMissingFile(WStringView source, const CArrayList<WString>& searchFolders, WStringView reference,
                           bool recursive);

bool IsSameName(WStringView a, WStringView b);
bool IsSameNameNoCase(WStringView a, WStringView b);

// Three file operations answering Windows error codes.
class CFileAccess {
 public:
  virtual ~CFileAccess() = default;
  bool Exists(WStringView path) const { return FileExists(path); }
  // 0, or the error code (80 for an existing target without overwrite, 5 for
  // access denied, 2 for a missing source).
  int CopyFile(WStringView source, WStringView target, bool overwrite) const;
  // 183 when the path exists already, else 0 or the error code.
  int CreateFolder(WStringView path) const;
};

}  // namespace QV
