// Path operations on engine text, where both '\' and '/' separate folders.
#pragma once

#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QV {

// Every '/' becomes '\'.
WString ToBackslashPath(WStringView path);
// Without one final '\' or '/'.
WString StripTrailingSeparator(WStringView path);
// The folder part: empty without a separator; the text before the last
// separator when it ends the path or the last '.' follows it; otherwise the
// whole path (a last part without '.' is taken for a folder).
WString GetFolderPath(WStringView path);
// GetFolderPath(path) + '/' + name.
WString CombineWithFolderOf(WStringView path, WStringView name);
// The text after the last separator; the whole path without one.
WString GetFileName(WStringView path);
std::string GetFileName(std::string_view path);
// path + '\', unless it is empty or already ends in a separator.
WString AppendBackslash(WStringView path);

// The platform form of an engine path: UTF-8 with '/' separators.
std::string ToNativePath(WStringView path);
// An engine path from a platform path (UTF-8).
WString FromNativePath(std::string_view path);

}  // namespace QV
