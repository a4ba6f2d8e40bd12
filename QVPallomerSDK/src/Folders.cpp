/*
 * Stores folder paths by number and finds the folder that holds the running executable.
 */
#include "qv/sdk/Folders.h"

#include <unistd.h>

#include <new>
#include <string>

#include "qv/sdk/Utf8.h"

namespace QVSdk {

QV::Result CFolderDictionary::SetPath(std::uint32_t id, QV::WString path) {
  try {
    m_paths[id] = std::move(path);
  } catch (const std::bad_alloc&) {
    return QV::QV_E_OUT_OF_MEMORY;
  }
  return QV::QV_OK;
}

// An unknown id gives an empty string, just as a stored empty path does.
QV::WString CFolderDictionary::GetPath(std::uint32_t id) const {
  const auto found = m_paths.find(id);
  return found == m_paths.end() ? QV::WString() : found->second;
}

QV::WString ExecutableFolder() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return QV::WString();
    // readlink cuts a long path silently, so a result that fills the buffer may be incomplete and
    // is read again with twice the room.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return QV::WString();
  path.resize(slash + 1);
  QV::WString folder;
  if (!Utf8ToWide(path, folder)) return QV::WString();
  return folder;
}

}  // namespace QVSdk
