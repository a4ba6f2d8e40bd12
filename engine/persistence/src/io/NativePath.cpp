/*
 * Cuts a path at its last slash to name the folder it lies in.
 */
#include "io/NativePath.h"

namespace QV::detail {

std::string NativeFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace QV::detail
