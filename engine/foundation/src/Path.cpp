/*
 * Splits, joins and converts paths as plain text. Engine paths may use either slash, while
 * ToNativePath and FromNativePath cross over to UTF-8 through the text codec.
 */
#include "qv/foundation/Path.h"

#include "qv/foundation/TextCodec.h"

namespace QV {
namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

WString ToBackslashPath(WStringView path) {
  WString out(path);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

// Removes one separator at most, so "a//" becomes "a/".
WString StripTrailingSeparator(WStringView path) {
  if (!path.empty() && IsSep(path.back())) path.remove_suffix(1);
  return WString(path);
}

// A last part without a dot is taken for a folder: "a/b.txt" gives "a", but "a/b" comes back whole
// and "a/b/" gives "a/b". Without a separator the result is empty.
WString GetFolderPath(WStringView path) {
  const auto sep = path.find_last_of(u"\\/");
  if (sep == WStringView::npos) return WString();
  const auto dot = path.rfind(u'.');
  if (sep == path.size() - 1 || (dot != WStringView::npos && dot > sep)) return WString(path.substr(0, sep));
  return WString(path);
}

WString CombineWithFolderOf(WStringView path, WStringView name) {
  WString out = GetFolderPath(path);
  out += u'/';
  out += name;
  return out;
}

WString GetFileName(WStringView path) {
  const auto sep = path.find_last_of(u"\\/");
  return WString(sep == WStringView::npos ? path : path.substr(sep + 1));
}

std::string GetFileName(std::string_view path) {
  const auto sep = path.find_last_of("\\/");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

WString AppendBackslash(WStringView path) {
  WString out(path);
  // An empty path stays empty, so it does not turn into a root.
  if (!out.empty() && !IsSep(out.back())) out += u'\\';
  return out;
}

std::string ToNativePath(WStringView path) {
  // Replacing bytes after the encoding is sound because UTF-8 uses no byte below 0x80 inside a
  // longer sequence.
  std::string out = WideToUtf8(path);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

WString FromNativePath(std::string_view path) { return Utf8ToWide(path); }

}  // namespace QV
