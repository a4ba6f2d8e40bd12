/*
 * Looks for a usable file behind a path that may no longer exist. GetActivePath tries its inputs
 * in turn and hands the relative one to SearchAbsolutePath, which reduces it to a relative key
 * through AbsolutePathToRelativePath, then tries the record of earlier hits, the template folders
 * and the asset locator. The template list, the record and the locator slot are function-local
 * statics shared by all calls, so a hit in one search can shorten a later one. An empty string
 * means that nothing was found.
 */
#include "qv/persistence/ExternalFileManager.h"

#include "qv/foundation/ExternalFileSetting.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/log/TimeLog.h"

namespace QV {

namespace {

void Log(const WString& line) { CTimeLogTool::Log(line); }

// One traced scope of the manager's module, closed on every way out.
class Scope : public CTimeLogScope {
public:
  explicit Scope(std::string_view name) : CTimeLogScope(name, TLM_EXTERNAL_FILE) {}
};

// Needs just size() and operator[] from the list, so it serves both std::vector and CArrayList.
template <class List>
void LogList(std::string_view title, const List& list) {
  Scope scope(title);
  for (std::size_t i = 0; i < list.size(); ++i) Log(list[i]);
}

bool OptimizeOn() { return GetExternalFileSetting().EnableOptimizePathSearch; }

const WString kTemplateKeyword = u"Morvik Template";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// The slot is handed out by reference, so a caller installs or clears the locator by assigning to
// it. An empty slot is a normal state, and both lookups below test for it.
TIoRef<CAssetLocator>& GetAssetLocator() {
  static TIoRef<CAssetLocator> slot;
  return slot;
}

Result HasAssetLocator() { return GetAssetLocator() ? QV_OK : QV_E_FAIL; }

std::vector<WString>& CExternalFileManager::TemplatePathList() {
  static std::vector<WString> list;
  return list;
}

// Maps a relative key, or a bare file name stored by GetActivePath, to the absolute path found for
// it. Files can move after they are recorded, so SearchAbsolutePath checks that the file exists
// before it uses an entry.
std::map<WString, WString>& CExternalFileManager::ExistPathRecord() {
  static std::map<WString, WString> record;
  return record;
}

// Takes off at most one $ and then at most one separator: $\maps\a.png becomes maps\a.png, and a
// path with neither comes back unchanged.
WString StripRelativePrefix(const WString& path) {
  WString out = path;
  if (!out.empty() && out.front() == u'$') out.erase(0, 1);
  if (!out.empty() && IsSeparator(out.front())) out.erase(0, 1);
  return out;
}

WString CollapseDoubleBackslashes(const WString& path) {
  // Also keeps size() - 1 below from wrapping round on an empty path.
  if (path.size() < 3) return path;
  std::vector<std::size_t> noted;
  // Stopping at index 2 leaves a leading double backslash alone, as in \\server\share, and the
  // colon test keeps the pair in C:\\x. A run of three, as in a\\\b, is noted twice and shrinks to
  // one.
  for (std::size_t i = path.size() - 1; i >= 2; --i)
    if (path[i] == u'\\' && path[i - 1] == u'\\' && path[i - 2] != u':') noted.push_back(i);
  WString out = path;
  for (std::size_t i : noted) out.erase(i, 1);  // from the end, so earlier positions stay
  return out;
}

WString CExternalFileManager::InvalideAbsolutePathToRelativePath(const WString& p) {
  Scope scope("QV::CExternalFileManager::InvalideAbsolutePathToRelativePath");
  Log(u"Step 1. Try to Find Keyword : " + kTemplateKeyword);
  if (const std::size_t at = p.find(kTemplateKeyword); at != WString::npos) {
    // The extra 1 steps over the separator after the keyword. In D:\Morvik Template\a\b.mat the
    // keyword is found at 3 and is 15 long, so start is 19 and the result is a\b.mat. A path that
    // ends at the keyword gives an empty result.
    const std::size_t start = at + kTemplateKeyword.size() + 1;
    const WString r = start >= p.size() ? WString() : p.substr(start);
    Log(u"Found! Return " + r);
    return r;
  }
  Log(u"Step 2. Try to Find Keyword in templatePath list");
  LogList("Keyword in list:", TemplatePathList());
  for (const WString& t : TemplatePathList()) {
    // The comparison is exact, including case, and the first matching entry wins even if a later
    // one is longer.
    if (p.size() >= t.size() && p.compare(0, t.size(), t) == 0) {
      const WString r = p.substr(t.size());
      Log(u"Found! Return " + r);
      return r;
    }
  }
  Log(u"Step 3. Check If Has Prefix $ ");
  if (!p.empty() && p.front() == u'$') {
    WString r = p.substr(1);
    if (!r.empty() && IsSeparator(r.front())) r.erase(0, 1);
    Log(u"Remove prefix, Return " + r);
    return r;
  }
  Log(u"Step 4. Check If Has Prefix separators :");
  // A colon marks a path with a drive that no template folder covers. Its folders mean nothing as
  // a relative path, so just the file name is kept.
  if (p.find(u':') != WString::npos) {
    Log(u"Step 5. Get file name");
    const WString r = GetFileName(p);
    Log(u"Return " + r);
    return r;
  }
  WString r = p;
  if (!r.empty() && IsSeparator(r.front())) r.erase(0, 1);
  Log(u"Remove Prefix separators, Return " + r);
  return r;
}

// The locator is asked only about files that exist. If it is missing or has no answer, the rules
// that work on the text alone decide.
WString CExternalFileManager::AbsolutePathToRelativePath(const WString& path) {
  Scope scope("QV::CExternalFileManager::AbsolutePathToRelativePath");
  Log(u"Input: " + path);
  const WString p = ToBackslashPath(path);
  Log(u"Step 1. Try to find relative path from VX ");
  if (FileExists(p)) {
    Log(u"File Exist, try get Relative Path By VX ");
    WString r;
    if (TIoRef<CAssetLocator> locator = GetAssetLocator()) r = locator->FindRelativePath(p);
    Log(u"After VX Find Relative Path: " + r);
    if (!r.empty()) {
      Log(u"Return " + r);
      return r;
    }
  } else {
    Log(u"File not exist. Ignore ");
  }
  Log(u"Step 2. Try get Relative Path By Sample Path or FileName ");
  const WString r = InvalideAbsolutePathToRelativePath(p);
  Log(u"Return " + r);
  return r;
}

WString CExternalFileManager::SearchAbsolutePath(const WString& path) {
  Scope scope("QV::CExternalFileManager::SearchAbsolutePath");
  Log(u"Input Path: " + path);
  const WString f = CollapseDoubleBackslashes(ToBackslashPath(path));
  Log(u"After filter path: " + f);
  if (f.empty()) return f;
  if (FileExists(f)) {
    Log(u"File Exist, Return " + f);
    return f;
  }
  // With no template folders the search ends here, before the record or the locator is tried.
  if (TemplatePathList().empty()) return {};
  // The file was just found missing, so this normally goes straight to the text rules and does not
  // ask the locator.
  const WString r = AbsolutePathToRelativePath(f);
  Log(u"Step 1. Change to relative path: " + r);
  if (r.empty()) {
    Log(u"Found relative path is null, return");
    return {};
  }
  Log(u"Step 2. Try to find in exist path record ");
  auto& record = ExistPathRecord();
  if (OptimizeOn()) {
    if (const auto it = record.find(r); it != record.end()) {
      if (FileExists(it->second)) {
        Log(u"File Exist, Return: " + it->second);
        return it->second;
      }
      // A stale entry has to go, because emplace below does not replace an existing key.
      record.erase(it);
    }
  }
  Log(u"Step 3. Try to make absolute path by templatePath list ");
  LogList("TemplatePath list:", TemplatePathList());
  for (const WString& t : TemplatePathList()) {
    // Nothing is put between the two parts, so a template folder needs its own trailing separator
    // unless r begins with one.
    const WString c = t + r;
    if (FileExists(c)) {
      Log(u"File Exist, Return " + c);
      if (OptimizeOn()) record.emplace(r, c);
      return c;
    }
  }
  TIoRef<CAssetLocator> locator = GetAssetLocator();
  if (!locator) {
    Log(u"VX Not Initialize");
    return {};
  }
  Log(u"Step 4. Find absolute by VX ");
  const WString q = u"$\\" + r;
  Log(u"Prepare Relative Path for VX: " + q);
  const WString a = locator->FindAbsolutePath(q);
  Log(u"After Find Absolute By VX " + a);
  if (a.empty()) {
    Log(u"Can't Find Any path, Return Null");
    return {};
  }
  Log(u"Return " + a);
  // The locator's answer is stored and returned without a check that the file exists.
  // GetActivePath makes that check itself, and so does the next lookup in the record.
  if (OptimizeOn()) record.emplace(r, a);
  return a;
}

WString CExternalFileManager::GetActivePath(const WString& strPath, const WString& strRelativePath,
                                            const WString& strLastLoadedPath,
                                            const CArrayList<WString>& fileSearchPath, const WString& referencePath) {
  Scope scope("QV::CExternalFileManager::GetActivePath");
  const WString p = ToBackslashPath(strPath);
  const WString rel = ToBackslashPath(strRelativePath);
  const WString last = ToBackslashPath(strLastLoadedPath);
  Log(u"Input strPath: " + p);
  Log(u"Input strRelativePath: " + rel);
  Log(u"Input strLastLoadedPath: " + last);
  Log(WString(74, u'='));
  Log(u"Step 1. Check file exist");
  if (FileExists(p)) {
    Log(u"File Exists " + p);
    return p;
  }
  Log(u"Step 2. Try find absolute path by input relative path ");
  const WString a = SearchAbsolutePath(StripRelativePrefix(rel));
  if (FileExists(a)) return a;
  Log(u"Step 3. Try search file by input FileSearchPath list ");
  // An empty folder list skips the last loaded path as well as the folder search.
  if (fileSearchPath.IsEmpty()) {
    Log(u"Input FileSearchPath list is empty - Ignore");
  } else {
    LogList("Try Search Folder:", fileSearchPath);
    const WString name = GetFileName(p);
    const WString found = ResolveMissingFile(name, fileSearchPath, referencePath, true);
    if (!found.empty()) {
      const CExternalFileSetting& setting = GetExternalFileSetting();
      // The key is the bare file name. SearchAbsolutePath reduces a missing drive path outside the
      // template folders to the same key, so it can reuse this hit.
      if (setting.RecordFoundPathFromSearchFile && setting.EnableOptimizePathSearch && !name.empty())
        ExistPathRecord().emplace(name, found);
      Log(u"Found!, Return " + found);
      return found;
    }
    Log(u"Search Folder Fail ");
    Log(u"Try Found Last load : " + last);
    if (FileExists(last)) {
      Log(u"Found! Return " + last);
      return last;
    }
    Log(u"Last load Not Exist");
  }
  Log(u"Can't Find Any Path, Return Null");
  return {};
}

}  // namespace QV
