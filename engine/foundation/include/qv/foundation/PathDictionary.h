// Folder ids to folders. An entry may instead stand for a string value in the
// registry, read and written through CRegAgent.
#pragma once

#include <cstdint>
#include <map>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

struct FolderEntry {
  WString path;        // the folder, or the registry key path of a registry-backed entry
  WString valueName;   // registry-backed only: the string value holding the folder
  std::int32_t root = static_cast<std::int32_t>(0x80000001u);  // HKEY_CURRENT_USER
  bool registryBacked = false;
};

class CPathDictionary {
 public:
  // The folder of id; empty text for an id without an entry, or when a
  // registry-backed entry cannot be read.
  WString GetPath(std::int32_t id) const;
  // Stores the folder (a registry-backed entry writes its value instead).
  // Always answers 0.
  Result SetPath(std::int32_t id, const WString& folder);
  // Puts an entry as given, registry-backed or not.
  void SetEntry(std::int32_t id, const FolderEntry& entry) { m_entries[id] = entry; }
  const FolderEntry* FindEntry(std::int32_t id) const;

 private:
  std::map<std::int32_t, FolderEntry> m_entries;
};

}  // namespace QV
