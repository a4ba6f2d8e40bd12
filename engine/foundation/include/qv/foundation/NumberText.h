// Numbers to text and back, as standard string streams do it. The plain forms
// use the classic locale: ASCII digits, '.' as the decimal separator, no
// grouping. Parsing skips leading blanks, reads the longest number at the
// start and ignores the rest; text without a leading number gives 0.
#pragma once

#include <cstdint>
#include <locale>
#include <string>

#include "qv/foundation/WString.h"

namespace QV {

WString IntToWString(std::int32_t v, const std::locale& loc = std::locale::classic());
WString LongToWString(long v, const std::locale& loc = std::locale::classic());
WString UIntToWString(std::uint32_t v, const std::locale& loc = std::locale::classic());
WString UInt64ToWString(std::uint64_t v, const std::locale& loc = std::locale::classic());
WString FloatToWString(float v, const std::locale& loc = std::locale::classic());
std::string UIntToString(std::uint32_t v, const std::locale& loc = std::locale::classic());
std::string UInt64ToString(std::uint64_t v, const std::locale& loc = std::locale::classic());
// Prepends '0' while the text is shorter than width (so -5, 4 gives "00-5").
WString IntToWStringPadded(std::int32_t v, std::uint32_t width);

std::int32_t WStringToInt(WStringView s, const std::locale& loc = std::locale::classic());
std::int32_t StringToInt(std::string_view s, const std::locale& loc = std::locale::classic());
std::uint32_t WStringToUInt(WStringView s, const std::locale& loc = std::locale::classic());
std::uint64_t WStringToUInt64(WStringView s, const std::locale& loc = std::locale::classic());
float WStringToFloat(WStringView s, const std::locale& loc = std::locale::classic());
// "true"/"false" in any case (texts under 8 characters), else an integer equal to 1.
bool WStringToBool(WStringView s);

}  // namespace QV
