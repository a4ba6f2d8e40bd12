/*
 * Maps numeric ids to folders. An entry either holds the folder itself in path or, when
 * registryBacked is set, names a registry value through root, path and valueName, which is then
 * read or written on each call.
 */
#include "qv/foundation/PathDictionary.h"

#include "qv/foundation/RegAgent.h"

namespace QV {

const FolderEntry* CPathDictionary::FindEntry(std::int32_t id) const {
  const auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : &it->second;
}

WString CPathDictionary::GetPath(std::int32_t id) const {
  const FolderEntry* e = FindEntry(id);
  if (!e) return WString();
  if (!e->registryBacked) return e->path;
  CRegAgent agent;
  agent.SetRoot(e->root);
  agent.SetKeyPath(e->path);
  WString text;
  if (agent.ReadString(e->valueName, text) < 0) return WString();
  return text;
}

Result CPathDictionary::SetPath(std::int32_t id, const WString& folder) {
  // Adds an entry when the id is new, whereas GetPath leaves the map unchanged.
  FolderEntry& e = m_entries[id];
  if (!e.registryBacked) {
    e.path = folder;
    return QV_OK;
  }
  CRegAgent agent;
  agent.SetRoot(e.root);
  agent.SetKeyPath(e.path);
  agent.WriteString(e.valueName, folder);  // a failed write is not reported
  return QV_OK;
}

}  // namespace QV
