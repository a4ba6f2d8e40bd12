/*
 * Works on names and paths purely as text, without touching the file system. Case is changed for
 * ASCII letters alone, and the case functions drop whatever follows the first zero character. The
 * path functions treat both slash kinds as separators and take the last dot as the start of an
 * extension. Results are new strings, except that MakeValidIdentifier edits its argument in place.
 */
#include "qv/foundation/NameText.h"

namespace QV {
namespace {

template <class C>
C Lower(C c) {
  return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c;
}
template <class C>
C Upper(C c) {
  return (c >= C('a') && c <= C('z')) ? static_cast<C>(c - C('a') + C('A')) : c;
}
// Cuts a view at its first zero character and leaves it whole when there is none; nothing is
// copied.
template <class S>
S UpToNul(S s) {
  const auto n = s.find(typename S::value_type(0));
  return n == S::npos ? s : s.substr(0, n);
}

std::size_t LastSepW(WStringView s) { return s.find_last_of(u"\\/"); }
std::size_t LastSepA(std::string_view s) { return s.find_last_of("\\/"); }

}  // namespace

// The locale is accepted but has no effect, so the result is the same under any locale.
WString ToLowerWString(WStringView s, const std::locale&) {
  s = UpToNul(s);
  WString out(s);
  for (auto& c : out) c = Lower(c);
  return out;
}

std::string ToLowerString(std::string_view s, const std::locale&) {
  s = UpToNul(s);
  std::string out(s);
  for (auto& c : out) c = Lower(c);
  return out;
}

WString ToUpperWString(WStringView s, const std::locale&) {
  s = UpToNul(s);
  WString out(s);
  for (auto& c : out) c = Upper(c);
  return out;
}

// Leaves a non-empty string of ASCII letters, digits and underscores that does not start with a
// digit. With prefixDigit "1a-b" becomes "_1a_b"; without it the digit itself is replaced, giving
// "_a_b".
void MakeValidIdentifier(WString& s, bool prefixDigit) {
  if (s.empty()) {
    s.assign(1, u'_');
    return;
  }
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  // Has to come before the loop, which would otherwise overwrite the leading digit.
  if (prefixDigit && isDigit(s[0])) s = u"_" + s;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool alpha = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (i == 0 && isDigit(c)) {
      s[i] = u'_';
    } else if (!alpha && !isDigit(c) && c != u'_') {
      s[i] = u'_';
    }
  }
}

// Replaces characters one for one, so the length stays the same: "a:b" becomes "a_b". Different
// names can therefore give the same result.
WString MakeValidFileName(WStringView in) {
  WString s(in);
  for (auto& c : s) {
    switch (c) {
      case u'\\': case u'\n': case u'"': case u'/': case u':': case u'*': case u'?': case u'<': case u'>': case u'|':
        c = u'_';
        break;
      default:
        break;
    }
  }
  // Only the very last character is checked, so of two trailing spaces the first one stays.
  if (!s.empty() && s.back() == u' ') s.back() = u'_';
  return s;
}

// Drops the folder and then the part from the last dot of the name: "a/b.tar.gz" gives "b.tar".
// The dot is sought after the folder is cut off, so a dot in a folder name does not count.
WString GetFileTitle(WStringView path) {
  const auto sep = LastSepW(path);
  WStringView name = sep == WStringView::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind(u'.');
  return WString(dot == WStringView::npos ? name : name.substr(0, dot));
}

std::string GetFileTitle(std::string_view path) {
  const auto sep = LastSepA(path);
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

WString GetFileExtension(WStringView path, bool lowerCase) {
  const auto dot = path.rfind(u'.');
  if (dot == WStringView::npos) return WString();
  WString ext(path.substr(dot + 1));
  return lowerCase ? ToLowerWString(ext) : ext;
}

// "a/b.txt" with the title "c" gives "a/c.txt". A path without an extension or without a separator
// comes back unchanged.
WString ReplaceFileTitle(WStringView path, WStringView title) {
  const WString ext = GetFileExtension(path, false);
  if (ext.empty()) return WString(path);
  const auto sep = LastSepW(path);
  const auto dot = path.rfind(u'.');
  if (sep != WStringView::npos && (sep == path.size() - 1 || (dot != WStringView::npos && dot > sep))) {
    WString out(path.substr(0, sep + 1));
    out += title;
    out += u'.';
    out += ext;
    return out;
  }
  return WString(path);
}

// Whatever follows the last match is dropped along with it: replacing "_" by "-" in "a_b_c" gives
// "a_b-". Without a match the text comes back whole.
WString ReplaceFromLast(WStringView text, WStringView pattern, WStringView replacement) {
  const auto at = text.rfind(pattern);
  if (at == WStringView::npos) return WString(text);
  WString out(text.substr(0, at));
  out += replacement;
  return out;
}

WString ToSlashPath(WStringView path) {
  WString out(path);
  for (auto& c : out)
    if (c == u'\\') c = u'/';
  return out;
}

std::string ToSlashPath(std::string_view path) {
  std::string out(path);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

WString RemoveChar(WStringView text, char16_t c) {
  WString out;
  out.reserve(text.size());
  for (char16_t u : text)
    if (u != c) out.push_back(u);
  return out;
}

// Two bytes per UTF-16 unit up to the first zero, which is not counted itself: "abc" gives 6. A
// caller that stores a terminator adds its 2 bytes.
std::int32_t WideByteLength(WStringView text) {
  return static_cast<std::int32_t>(2 * UpToNul(text).size());
}

bool StartsWith(WStringView text, WStringView prefix) {
  // The length test comes first so that a short text is never equal to a longer prefix; an empty
  // prefix matches any text.
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace QV
