// Case mapping, identifier and file-name sanitising, file titles and
// extensions, and small string edits. Case mapping changes only A-Z and a-z.
#pragma once

#include <locale>
#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QV {

WString ToLowerWString(WStringView s, const std::locale& loc = std::locale::classic());
std::string ToLowerString(std::string_view s, const std::locale& loc = std::locale::classic());
WString ToUpperWString(WStringView s, const std::locale& loc = std::locale::classic());

// In place: empty becomes "_"; with prefixDigit a leading digit gets "_" in
// front; then a digit at position 0 and every unit outside [A-Za-z0-9_]
// becomes '_'.
void MakeValidIdentifier(WString& s, bool prefixDigit);
// '\', LF, '"', '/', ':', '*', '?', '<', '>', '|' become '_', then a final blank.
WString MakeValidFileName(WStringView s);

// The file name (after the last '\' or '/') without its last extension.
WString GetFileTitle(WStringView path);
std::string GetFileTitle(std::string_view path);
// The text after the last '.' anywhere in the path; empty without one.
WString GetFileExtension(WStringView path, bool lowerCase);
// The path with its file title replaced; unchanged where the rule does not apply.
WString ReplaceFileTitle(WStringView path, WStringView title);
// The text before the last occurrence of pattern, then the replacement.
WString ReplaceFromLast(WStringView text, WStringView pattern, WStringView replacement);
WString ToSlashPath(WStringView path);
std::string ToSlashPath(std::string_view path);
WString RemoveChar(WStringView text, char16_t c);
// Twice the number of units before the first NUL.
std::int32_t WideByteLength(WStringView text);
bool StartsWith(WStringView text, WStringView prefix);

}  // namespace QV
