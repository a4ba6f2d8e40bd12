/*
 * Wraps the qvos file calls for engine paths: each path is turned into native form, and lookups
 * that read fall back to a search without case when the exact spelling is absent. On top of that
 * stand whole-file writing, folder creation, folder walks and the search for missing external
 * files. Both walks share FirstVisit, which keeps a set of folder identities for the length of one
 * walk. ResolveMissingFile runs FindFiles over a list of search folders and logs its steps through
 * the single CExternalFileSetting object, whose fields ReadSettings fills.
 */
#include "qv/foundation/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <set>
#include <vector>

#include "qv/foundation/ExternalFileSetting.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/NumberText.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/os/Directory.h"
#include "qv/os/File.h"
#include "qv/os/Process.h"
#include "qv/progress/Progress.h"

namespace QV {
namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// The native form of an engine path, found again without case when needed.
std::string ExistingNative(WStringView path) {
  const std::string native = ToNativePath(path);
  // The exact spelling wins, so the search without case runs just for names that are not there.
  // Callers take an empty result as not found.
  if (qvos::PathExists(native)) return native;
  return qvos::FindPathNoCase(native);
}

// Entries of an engine folder matching pattern; false when it cannot be read.
bool Search(const WString& folder, WStringView pattern, std::vector<qvos::DirEntry>& out) {
  std::string native = ToNativePath(folder);
  if (!qvos::PathExists(native)) {
    const std::string found = qvos::FindPathNoCase(native);
    // When nothing is found the original spelling is kept and FindEntries decides the result.
    if (!found.empty()) native = found;
  }
  return qvos::FindEntries(native, WideToUtf8(pattern), out);
}

}  // namespace

// Folders count as well, with or without a trailing separator.
bool FileExists(WStringView path) {
  WString p = StripTrailingSeparator(path);
  if (p.empty()) {
    if (path.empty()) return false;
    p = WString(path);  // the root folder itself
  }
  return !ExistingNative(p).empty();
}

bool PathExists(WStringView path) { return CFileAccess().Exists(path); }

int CFileAccess::CopyFile(WStringView source, WStringView target, bool overwrite) const {
  std::string src = ExistingNative(source);
  if (src.empty()) return qvos::kErrorFileNotFound;
  // The source is looked up without case, but the target is used as spelled. The last argument is
  // the reverse of overwrite: it asks the copy to fail if the target exists.
  return qvos::CopyFile(src, ToNativePath(target), !overwrite);
}

int CFileAccess::CreateFolder(WStringView path) const {
  // This test ignores case, so "Data" is not created beside an existing "data".
  if (FileExists(path)) return qvos::kErrorAlreadyExists;
  return qvos::CreateDirectory(ToNativePath(path));
}

Result CopyFileTo(WStringView source, WStringView target, bool overwrite) {
  const int e = CFileAccess().CopyFile(source, target, overwrite);
  if (e == 0) return QV_OK;
  // Every failure other than denied access becomes QV_E_IO, a missing source included.
  return e == qvos::kErrorAccessDenied ? QV_E_ACCESS_DENIED : QV_E_IO;
}

Result CreateFolderPath(WStringView path) {
  CFileAccess fa;
  WString folder = GetFolderPath(path);
  std::vector<WString> pending;
  // Climbs until a folder exists, noting the missing ones. With just "/a" present, "/a/b/c" leaves
  // pending as "/a/b/c", "/a/b".
  while (!fa.Exists(folder)) {
    pending.push_back(folder);
    const auto sep = folder.find_last_of(u"\\/");
    // Text with no separator left has no parent to climb to. Nothing has been created yet when
    // this fails.
    if (folder.empty() || sep == WString::npos) return QV_E_FAIL;
    folder.resize(sep);
    // A path from the root ("/a/b") reaches the root as empty text.
    if (folder.empty() && sep == 0) folder = WString(1, u'/');
  }
  // Runs backwards so that each parent is made before its child.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const int e = fa.CreateFolder(*it);
    // A folder that appeared since the climb, for instance through another process, is as good as
    // one made here.
    if (e != 0 && e != qvos::kErrorAlreadyExists) return QV_E_IO;
  }
  return QV_OK;
}

// Takes the path exactly as spelled, with no search without case, so a file whose name differs in
// case is not picked instead.
bool DeleteFileOrFolder(WStringView path, bool shellDelete) {
  const std::string native = ToNativePath(path);
  return shellDelete ? qvos::RemoveTree(native) : qvos::DeleteFile(native);
}

bool RenameFile(WStringView from, WStringView to) { return qvos::RenameFile(ToNativePath(from), ToNativePath(to)); }

// size is written just on success.
Result GetFileSize(WStringView path, std::uint64_t& size) {
  qvos::FileInfo info;
  const std::string native = ExistingNative(path);
  if (native.empty() || !qvos::GetFileInfo(native, info)) return QV_E_FILE_NOT_FOUND;
  size = info.size;
  return QV_OK;
}

// Answers -1 when no such path is found.
std::int64_t GetFileModifiedTime(WStringView path) {
  const std::string native = ExistingNative(path);
  return native.empty() ? -1 : qvos::GetModifiedTime(native);
}

WString GetModuleFolderPath(WStringView relative) {
  const std::string exe = qvos::GetModuleFileName();
  const auto slash = exe.rfind('/');
  // The slash is kept, so relative is appended directly: "/opt/app/tool" contributes "/opt/app/".
  WString out = FromNativePath(slash == std::string::npos ? std::string() : exe.substr(0, slash + 1));
  out += relative;
  return out;
}

void GetTempFolder(WString& out) { out = FromNativePath(qvos::GetTempPath()); }

Result OpenFileAnsiPath(WStringView path, std::FILE*& file, const char* mode) {
  // The path goes through the code page, so characters it lacks are lost.
  const WString viaAnsi = AnsiToWide(WideToAnsi(path));
  file = qvos::OpenFile(ToNativePath(viaAnsi), mode);
  // Any failure to open gives QV_E_INVALID_ARG and a null file. On success the caller has to close
  // it.
  return file ? QV_OK : QV_E_INVALID_ARG;
}

std::FILE* OpenFileWide(WStringView path, const char* mode) {
  if (!mode) return nullptr;
  std::string native = ToNativePath(path);
  // The search without case is limited to modes that begin with 'r', which need an existing file.
  // Writing and appending create the name as it is spelled.
  if (mode[0] == 'r' && !qvos::PathExists(native)) {
    const std::string found = qvos::FindPathNoCase(native);
    if (!found.empty()) native = found;
  }
  return qvos::OpenFile(native, mode);
}

// Writes to a temporary file first and replaces the target after every byte has been written,
// synced and closed, so a failed write leaves the old target in place. The target's folder must
// exist. Null bytes with a count of 0 are allowed and give an empty file.
Result WriteBytesToFile(WStringView path, const void* bytes, std::size_t count) {
  if (!bytes && count) return QV_E_IO;
  const std::string target = ToNativePath(path);
  if (target.empty()) return QV_E_IO;
  const auto slash = target.rfind('/');
  // The temporary file sits in the target's own folder so that both are on the same file system.
  // mkstemp needs the six X at the end and overwrites them in tmp, which afterwards holds the real
  // name.
  std::string tmp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".qvwrite.XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return QV_E_IO;
  // umask can be read only by setting it, so it is set and put back at once. mkstemp makes the
  // file private to its owner; fchmod then gives the usual rights, such as 0644 for a mask of 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* f = ::fdopen(fd, "wb");
  // Without a stream the descriptor still belongs to this function; once fdopen succeeds, fclose
  // closes it.
  if (!f) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return QV_E_IO;
  }
  bool ok = count == 0 || std::fwrite(bytes, 1, count, f) == count;
  // The calls stand left of && so that both run even after an earlier failure; otherwise the
  // stream would stay open.
  ok = qvos::SyncFile(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || !qvos::ReplaceFile(tmp, target)) {
    ::unlink(tmp.c_str());
    return QV_E_IO;
  }
  return QV_OK;
}

namespace {

// A folder reached again through a symbolic link is not walked a second
// time, so a link that points back up the tree cannot make a walk endless.
bool FirstVisit(const WString& folder, std::set<qvos::FileId>& visited) {
  qvos::FileId id;
  std::string native = ToNativePath(folder);
  // A folder whose identity cannot be read counts as new, so it is still walked.
  if (!qvos::GetFileId(native, id)) {
    native = qvos::FindPathNoCase(native);
    if (native.empty() || !qvos::GetFileId(native, id)) return true;
  }
  return visited.insert(id).second;
}

Result FindFilesIn(WStringView pattern, WStringView folderIn, bool recursive, CArrayList<WString>& out,
                   bool fullPath, std::set<qvos::FileId>& visited) {
  const WString folder = AppendBackslash(folderIn);
  std::vector<qvos::DirEntry> entries;
  // The result is not checked: without recursion an unreadable folder gives QV_OK and no matches.
  // With recursion the second Search reports it and ends the walk.
  Search(folder, pattern, entries);
  // Entries are not filtered by isDirectory, so a folder whose name matches is added too.
  for (const qvos::DirEntry& e : entries) {
    const WString name = FromNativePath(e.name);
    QV_TRY(out.Add(ToBackslashPath(fullPath ? folder + name : name)));
  }
  if (!recursive) return QV_OK;
  std::vector<qvos::DirEntry> all;
  if (!Search(folder, u"*.*", all)) return QV_E_FILE_NOT_FOUND;
  std::vector<WString> subfolders;
  for (const qvos::DirEntry& e : all) {
    if (e.isDirectory && e.name != "." && e.name != "..") subfolders.push_back(folder + FromNativePath(e.name));
  }
  for (const WString& sub : subfolders) {
    if (!FirstVisit(sub, visited)) continue;
    QV_TRY(FindFilesIn(pattern, sub, true, out, fullPath, visited));
  }
  return QV_OK;
}

}  // namespace

Result FindFiles(WStringView pattern, WStringView folderIn, bool recursive, CArrayList<WString>& out, bool fullPath) {
  std::set<qvos::FileId> visited;
  // Marks the start folder first, so a link inside the tree that leads back to it is skipped.
  FirstVisit(WString(folderIn), visited);
  return FindFilesIn(pattern, folderIn, recursive, out, fullPath, visited);
}

// Walks breadth first and adds files but not folders, with full paths. Unlike a recursive
// FindFiles, an unreadable folder is passed over and the result is still QV_OK.
Result ListFolderFiles(WStringView folderIn, bool recursive, CArrayList<WString>& out, CProgress* progress) {
  std::deque<WString> queue;
  std::set<qvos::FileId> visited;
  queue.emplace_back(folderIn);
  FirstVisit(WString(folderIn), visited);
  while (!queue.empty()) {
    const WString folder = AppendBackslash(queue.front());
    queue.pop_front();
    std::vector<qvos::DirEntry> entries;
    Search(folder, u"*", entries);
    for (const qvos::DirEntry& e : entries) {
      if (e.isDirectory) {
        if (e.name == "." || e.name == "..") continue;
        const WString sub = folder + FromNativePath(e.name);
        if (recursive && FirstVisit(sub, visited)) queue.push_back(sub);
      } else {
        QV_TRY(out.Add(folder + FromNativePath(e.name)));
      }
    }
    if (progress) {
      const float v = progress->GetValue();
      // Shares the remaining progress among the folder just done and those waiting: at 0.5 with
      // four queued, 0.5 / 5 = 0.1. The added 1 also keeps the divisor above zero when the queue
      // is empty.
      progress->BeginRange((1.0f - v) / static_cast<float>(queue.size() + 1));
      progress->EndRange(true);
      // Cancelling is noticed once per folder; files gathered so far stay in out.
      if (progress->IsCancelled()) return QV_CANCELLED;
    }
  }
  return QV_OK;
}

// Looks for the source's bare file name in each search folder in turn and returns the first match,
// or empty text when there is none. A relative entry is resolved against reference and skipped
// when reference is empty.
WString ResolveMissingFile(WStringView source, const CArrayList<WString>& searchFolders, WStringView reference,
                           bool recursive) {
  const CExternalFileSetting& settings = GetExternalFileSetting();
  const bool log = settings.ExportSearchProcess;
  const WString name = GetFileName(source);
  if (log) {
    settings.AppendSearchLog(u"Source file is : " + WString(source) + u"\n");
    settings.AppendSearchLog(u"    Auto file is : " + name + u"\n");
  }
  const bool uncSource = source.size() >= 2 && source[0] == u'\\' && source[1] == u'\\';
  for (const WString& entry : searchFolders) {
    if (log) settings.AppendSearchLog(u"    Search path is : " + entry + u"\n");
    // Absolute: a drive (':'), the root of this platform ('/'), or a UNC source.
    const bool absolute = entry.find(u':') != WString::npos || (!entry.empty() && entry[0] == u'/') || uncSource;
    if (absolute) {
      WString d = entry;
      if (d.empty() || !IsSep(d.back())) d += u'\\';
      CArrayList<WString> found;
      // The result is ignored on purpose of the next test: matches gathered before an error still
      // count.
      FindFiles(name, d, recursive, found, true);
      if (!found.IsEmpty()) {
        if (log) {
          settings.AppendSearchLog(u"    Find from case 1 : " + found[0] + u" Find count is : " +
                                   UInt64ToWString(found.GetCount()) + u"\n");
        }
        return ToBackslashPath(found[0]);
      }
      continue;
    }
    if (reference.empty()) continue;
    WString base;
    qvos::FileInfo info;
    const std::string refNative = ExistingNative(reference);
    // The reference may itself be a folder; otherwise the folder that holds it is the base.
    if (!refNative.empty() && qvos::GetFileInfo(refNative, info) && info.isDirectory) {
      base = WString(reference);
    } else {
      base = GetFolderPath(reference);
    }
    WStringView d = entry;
    // Resolves the entry one piece at a time. From base "/p/maps", "..\tex\a" first cuts base to
    // "/p", then adds "\tex" and "\a". A closing ".." with no separator after it is appended as
    // plain text.
    while (!d.empty()) {
      if (IsSep(d[0])) {
        d.remove_prefix(1);
      } else if (d.size() >= 2 && d[0] == u'.' && IsSep(d[1])) {
        d.remove_prefix(2);
      } else if (d.size() >= 3 && d[0] == u'.' && d[1] == u'.' && IsSep(d[2])) {
        const auto sep = base.find_last_of(u"\\/");
        if (sep == WString::npos) break;
        base.resize(sep);
        d.remove_prefix(3);
      } else {
        const auto sep = d.find_first_of(u"\\/");
        base += u'\\';
        if (sep == WStringView::npos) {
          base += d;
          break;
        }
        base += d.substr(0, sep);
        d.remove_prefix(sep);
      }
    }
    CArrayList<WString> found;
    FindFiles(name, base, recursive, found, true);
    if (!found.IsEmpty()) {
      if (log) {
        settings.AppendSearchLog(u"    Find from case 2 : " + found[0] + u" Find count is : " +
                                 UInt64ToWString(found.GetCount()) + u"\n");
      }
      return ToBackslashPath(found[0]);
    }
  }
  return WString();
}

bool IsSameName(WStringView a, WStringView b) { return a == b; }

bool IsSameNameNoCase(WStringView a, WStringView b) { return ToLowerWString(a) == ToLowerWString(b); }

// ---- CExternalFileSetting ----

void CExternalFileSetting::ReadSettings(
    const std::function<bool(const WString&, const WString&, bool)>& readBool,
    const std::function<WString(const WString&, const WString&, const WString&)>& readText) {
  const WString section = u"ExternalFileManager";
  WString temp;
  GetTempFolder(temp);
  ExportSearchProcess = readBool(section, u"ExportSearchProcess", false);
  // The name is joined without a separator, so the temp folder's text has to end with one.
  ExportFile = readText(section, u"ExportFile", temp + u"ExternalFileSearchProcess.txt");
  EnableOptimizePathSearch = readBool(section, u"EnableOptimizePathSearch", true);
  RecordFoundPathFromSearchFile = readBool(section, u"RecordFoundPathFromSearchFile", true);
}

// Opens and closes the file for each entry, so the log is complete up to the last call. An empty
// ExportFile or a failed open drops the text silently.
void CExternalFileSetting::AppendSearchLog(WStringView text) const {
  if (ExportFile.empty()) return;
  std::FILE* f = qvos::OpenFile(ToNativePath(ExportFile), "a");
  if (!f) return;
  const std::string utf8 = WideToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), f);
  std::fclose(f);
}

CExternalFileSetting& GetExternalFileSetting() {
  // Built on the first call and shared by all callers; access to its fields is not locked.
  static CExternalFileSetting setting;
  return setting;
}

}  // namespace QV
