// The folder of a platform path, for files made beside another file.
#pragma once

#include <string>

namespace QV::detail {

// Everything before the last '/'; "." for a bare name, "/" for a name right
// below the root.
std::string NativeFolderOf(const std::string& path);

}  // namespace QV::detail
