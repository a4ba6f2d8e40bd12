// Folder search with the Windows wildcard rules, in a stable order.
#pragma once

#include <string>
#include <vector>

namespace qvos {

struct DirEntry {
  std::string name;
  bool isDirectory = false;
};

// '*' matches any run of characters, '?' one character, letters match without
// regard to case; a pattern ending in ".*" also matches names without a dot
// ("*.*" matches everything, "a.*" matches "a").
bool MatchWildcard(const std::string& pattern, const std::string& name);

// The entries of folder whose names match pattern: "." and ".." first (when
// they match), then the others sorted by name. False (and nothing added) when
// the folder cannot be read.
bool FindEntries(const std::string& folder, const std::string& pattern, std::vector<DirEntry>& out);

}  // namespace qvos
