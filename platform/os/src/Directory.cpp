/*
 * Lists a folder through a wildcard filter. FindEntries passes each name to MatchWildcard, which
 * relies on the glob in Match, and appends to the caller's list only after the whole folder has
 * been read.
 */
#include "qv/os/Directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace qvos {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Match(const char* p, const char* n) {
  // Iterative glob with one backtrack point per '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '?' || (*p != '*' && *p && Fold(*p) == Fold(*n))) {
      ++p;
      ++n;
    } else if (*p == '*') {
      // A star first takes no characters; the place is remembered so that it can take more later.
      star = p++;
      resume = n;
    } else if (star) {
      // Lets the last star take one more character and retries. With "*ab" on "aab", b fails
      // against the second a, so the match restarts there and succeeds.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

}  // namespace

bool MatchWildcard(const std::string& pattern, const std::string& name) {
  if (Match(pattern.c_str(), name.c_str())) return true;
  // For "a.*" and the name "a" the plain match fails on the dot, so only "a" is compared.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

bool FindEntries(const std::string& folder, const std::string& pattern, std::vector<DirEntry>& out) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  std::vector<DirEntry> dots, found;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!MatchWildcard(pattern, name)) continue;
    DirEntry entry;
    entry.name = name;
    if (e->d_type == DT_DIR) {
      entry.isDirectory = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      // stat follows links, so a link to a folder counts as a folder; a dangling link is still
      // listed, as a non-folder.
      entry.isDirectory = ::stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    (name == "." || name == ".." ? dots : found).push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(dots.begin(), dots.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  out.insert(out.end(), dots.begin(), dots.end());
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

}  // namespace qvos
