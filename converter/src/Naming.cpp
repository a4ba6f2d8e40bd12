#include "qv/converter/Naming.h"

#include <functional>
#include <string>

namespace QV::Convert {
namespace {

constexpr std::size_t kNumberedNameLimit = 259;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsValidNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'_';
}

}  // namespace

WString FormatNumberedName(const WString& base, std::int32_t number) {
  WString out = base;
  out += u'(';
  for (char c : std::to_string(number)) out += static_cast<char16_t>(c);
  out += u')';
  if (out.size() > kNumberedNameLimit) out.resize(kNumberedNameLimit);
  return out;
}

Result ParseNumberedName(const WString& name, WString& base, WString& digits, std::int32_t& number) {
  if (name.empty() || name.back() != u')') return QV_E_INVALID_ARG;
  const std::size_t open = name.rfind(u'(', name.size() - 1);
  if (open == WString::npos || open == 0) return QV_E_INVALID_ARG;
  const std::size_t first = open + 1, last = name.size() - 1;
  if (first == last) return QV_E_INVALID_ARG;
  std::int64_t value = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (!IsDigit(name[i])) return QV_E_INVALID_ARG;
    // Saturate rather than overflow: the value of a very long digit run is
    // never used for anything but display.
    if (value < 0x7FFFFFFF) value = value * 10 + (name[i] - u'0');
  }
  base = name.substr(0, open);
  digits = name.substr(first, last - first);
  number = static_cast<std::int32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
  return QV_OK;
}

WString FirstFreeNumberedName(const WString& base, const std::function<bool(const WString&)>& taken) {
  // Numbered names are cut to 259 characters, so for a long base several
  // numbers give the same name and the plain count may never find a free
  // one. After many cut names that were all taken, the base is
  // shortened so that the number fits and every candidate is distinct.
  for (std::int32_t k = 0;; ++k) {
    WString candidate = FormatNumberedName(base, k);
    if (!taken(candidate)) return candidate;
    if (candidate.size() == kNumberedNameLimit && k >= 10000) break;
  }
  for (std::int32_t k = 0;; ++k) {
    const std::size_t suffix = 2 + std::to_string(k).size();
    WString shortened = base.substr(0, kNumberedNameLimit - suffix);
    WString candidate = FormatNumberedName(shortened, k);
    if (!taken(candidate)) return candidate;
  }
}

WString MakeUniqueName(const std::set<WString>& names, const WString& name) {
  if (!names.count(name)) return name;
  WString base, digits;
  std::int32_t number = 0;
  if (Failed(ParseNumberedName(name, base, digits, number))) base = name;
  return FirstFreeNumberedName(base, [&](const WString& candidate) { return names.count(candidate) != 0; });
}

WString MakeValidName(const WString& name) {
  if (name.empty()) return u"_";
  WString text = name;
  WString base, digits;
  std::int32_t number = 0;
  if (Succeeded(ParseNumberedName(name, base, digits, number))) text = base + u"_" + digits;
  WString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (!IsValidNameChar(c)) continue;
    if (out.empty() && IsDigit(c)) continue;  // no leading digit
    out += c;
  }
  return out;
}

const WString& RenameIfMapped(const RenameMap& map, const WString& name) {
  const auto it = map.find(name);
  return it == map.end() ? name : it->second;
}

}  // namespace QV::Convert
