// The 8-bit "ANSI" code page of this platform: Windows-1252. ASCII maps to
// itself in both directions.
#pragma once

namespace qvos {

// The UTF-16 unit of a Windows-1252 byte. The five bytes the code page leaves
// undefined map to the C1 control of the same value.
char16_t AnsiByteToUnicode(unsigned char byte);
// The Windows-1252 byte of a UTF-16 unit; false when the code page lacks it.
bool UnicodeToAnsiByte(char16_t unit, unsigned char& byte);
// What a character the code page lacks becomes.
inline constexpr unsigned char kAnsiDefaultChar = '?';

}  // namespace qvos
