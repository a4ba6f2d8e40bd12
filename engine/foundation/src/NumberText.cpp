/*
 * Converts between numbers and text through standard streams, so the locale passed in decides
 * digit grouping and the decimal point. Wide input is first narrowed by ToParseText and then read
 * by Parse; output is built by Format and then widened. Conversions report no error: text that
 * holds no number simply reads as zero.
 */
#include "qv/foundation/NumberText.h"

#include <sstream>

#include "qv/foundation/NameText.h"

namespace QV {
namespace {

// Engine text to the narrow text a stream parses: ASCII passes, every other
// unit becomes a byte that no number contains.
std::string ToParseText(WStringView s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  return out;
}

// Reads a leading number and ignores what follows it, so "12abc" gives 12. Leading white space is
// skipped.
template <class V>
V Parse(const std::string& text, const std::locale& loc) {
  std::istringstream in(text);
  // The locale must be set before the extraction, which uses it to read the digits.
  in.imbue(loc);
  // Empty text or text without a number leaves 0. A number out of range gives the nearest limit of
  // the type, as stream extraction defines it.
  V v{};
  in >> v;
  return v;
}

template <class V>
std::string Format(V v, const std::locale& loc) {
  std::ostringstream out;
  out.imbue(loc);
  out << v;
  return out.str();
}

WString Widen(const std::string& s) { return WString(s.begin(), s.end()); }

}  // namespace

WString IntToWString(std::int32_t v, const std::locale& loc) { return Widen(Format(v, loc)); }
WString LongToWString(long v, const std::locale& loc) { return Widen(Format(v, loc)); }
WString UIntToWString(std::uint32_t v, const std::locale& loc) { return Widen(Format(v, loc)); }
WString UInt64ToWString(std::uint64_t v, const std::locale& loc) { return Widen(Format(v, loc)); }
WString FloatToWString(float v, const std::locale& loc) { return Widen(Format(v, loc)); }
std::string UIntToString(std::uint32_t v, const std::locale& loc) { return Format(v, loc); }
std::string UInt64ToString(std::uint64_t v, const std::locale& loc) { return Format(v, loc); }

// Pads on the left to at least width characters: 7 with width 3 gives "007". Longer text is never
// cut.
WString IntToWStringPadded(std::int32_t v, std::uint32_t width) {
  WString s = IntToWString(v);
  while (s.size() < width) s.insert(s.begin(), u'0');
  return s;
}

std::int32_t WStringToInt(WStringView s, const std::locale& loc) { return Parse<std::int32_t>(ToParseText(s), loc); }
std::int32_t StringToInt(std::string_view s, const std::locale& loc) { return Parse<std::int32_t>(std::string(s), loc); }
std::uint32_t WStringToUInt(WStringView s, const std::locale& loc) { return Parse<std::uint32_t>(ToParseText(s), loc); }
std::uint64_t WStringToUInt64(WStringView s, const std::locale& loc) {
  return Parse<std::uint64_t>(ToParseText(s), loc);
}
float WStringToFloat(WStringView s, const std::locale& loc) { return Parse<float>(ToParseText(s), loc); }

bool WStringToBool(WStringView s) {
  // The words are short, so longer text skips the lower-case copy and goes straight to the number
  // test.
  if (s.size() < 8) {
    const WString lower = ToLowerWString(s);
    if (lower == u"true") return true;
    if (lower == u"false") return false;
  }
  // Only the number 1 counts as true here; "2", "yes" and empty text give false.
  return WStringToInt(s) == 1;
}

}  // namespace QV
