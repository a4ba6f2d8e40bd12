// Conversion between 8-bit text (UTF-8, or the ANSI code page, which is
// Windows-1252 here) and the engine's UTF-16 text. These never throw on bad
// input: malformed UTF-8 and unpaired surrogates become U+FFFD, characters the
// code page lacks become '?', and 8-bit input stops at an embedded NUL.
#pragma once

#include <locale>
#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QV {

WString AnsiToWide(std::string_view ansi);
WString AnsiToWideWithLocale(std::string_view ansi, const std::locale& unused);
WString Utf8ToWide(std::string_view utf8);
std::string WideToAnsi(WStringView wide, const std::locale& unused = std::locale::classic());
std::string WideToUtf8(WStringView wide);
std::string AnsiToUtf8(std::string_view ansi);
// The text unchanged.
WString ToWide(WStringView wide, const std::locale& unused = std::locale::classic());

// Strict forms: false (out emptied) when the input is not well-formed UTF-8 or
// UTF-16 (malformed or overlong sequences, encoded surrogates, values beyond
// U+10FFFF, unpaired surrogates). Embedded NULs are kept.
bool TryUtf8ToWide(std::string_view utf8, WString& out);
bool TryWideToUtf8(WStringView wide, std::string& out);

// Widens ASCII text unit by unit (for fixed names and keys held as narrow text).
inline WString AsciiToWide(std::string_view ascii) { return WString(ascii.begin(), ascii.end()); }

}  // namespace QV
