#include "io/NativePath.h"

#include "qv/foundation/TextCodec.h"

namespace QV::detail {

std::string ToNativePath(const WString& path) {
  std::string out = WideToUtf8(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

WString FromNativePath(const std::string& path) { return Utf8ToWide(path); }

std::string NativeFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace QV::detail
