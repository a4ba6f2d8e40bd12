// Engine paths (UTF-16, either separator) as the platform's file-system
// paths (UTF-8, '/').
#pragma once

#include <string>

#include "qv/foundation/WString.h"

namespace QV::detail {

std::string ToNativePath(const WString& path);
WString FromNativePath(const std::string& path);
// The folder part of a path: everything before its last separator; "." for
// a bare name, "/" for a name right below the root.
std::string NativeFolderOf(const std::string& path);

}  // namespace QV::detail
