// Line and token reading shared by the OBJ and MTL readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qv/foundation/TextCodec.h"
#include "qv/foundation/WString.h"

namespace QV::objtext {

// Longest line piece the readers take at once; a longer physical line is read
// in pieces, each taken as a line of its own.
inline constexpr std::size_t kLinePiece = 1535;
// No text line of an OBJ or MTL file is longer (a longer one is damage).
inline constexpr std::size_t kMaxLine = 1u << 20;
// No OBJ or MTL file is larger.
inline constexpr std::uint64_t kMaxTextFile = 16ull << 30;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a file piece by piece. The first piece loses a UTF-8 byte-order mark.
class CLineReader {
 public:
  explicit CLineReader(std::FILE* file) : m_file(file) {}
  // The next piece without its line end; false at the end of the file, and
  // also once a line runs longer than kMaxLine (TooLong() tells).
  bool Next(std::string_view& line) {
    if (!std::fgets(m_buffer, sizeof(m_buffer), m_file)) return false;
    const std::size_t raw = std::char_traits<char>::length(m_buffer);
    m_lineLength = m_continues ? m_lineLength + raw : raw;
    m_continues = raw == kLinePiece && m_buffer[raw - 1] != '\n';
    if (m_lineLength > kMaxLine) {
      m_tooLong = true;
      return false;
    }
    ++m_pieces;
    std::size_t n = raw;  // stops at an embedded NUL
    const char* p = m_buffer;
    if (m_first) {
      m_first = false;
      if (n >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
          static_cast<unsigned char>(p[2]) == 0xBF) {
        p += 3;
        n -= 3;
      }
    }
    line = std::string_view(p, n);
    return true;
  }

  bool TooLong() const { return m_tooLong; }
  // Pieces read so far.
  std::uint64_t Pieces() const { return m_pieces; }

 private:
  std::FILE* m_file;
  char m_buffer[kLinePiece + 1];
  bool m_first = true;
  bool m_continues = false;
  bool m_tooLong = false;
  std::size_t m_lineLength = 0;
  std::uint64_t m_pieces = 0;
};

inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-delimited token; s keeps what follows it.
inline std::string_view NextToken(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !IsBlank(s[j])) ++j;
  std::string_view token = s.substr(i, j - i);
  s.remove_prefix(j);
  return token;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// All remaining tokens joined by one space, as wide text; fallback when none.
inline WString ReadName(std::string_view rest, const char16_t* fallback) {
  std::string joined;
  for (std::string_view t = NextToken(rest); !t.empty(); t = NextToken(rest)) {
    if (!joined.empty()) joined += ' ';
    joined.append(t);
  }
  return joined.empty() ? WString(fallback) : AnsiToWide(joined);
}

// Reads a float token as "%e" does; false (value untouched) when it is not one.
inline bool ReadFloat(std::string_view& rest, float& value) {
  std::string_view t = NextToken(rest);
  if (t.empty()) return false;
  char buffer[64];
  const std::size_t n = t.size() < sizeof(buffer) - 1 ? t.size() : sizeof(buffer) - 1;
  t.copy(buffer, n);
  buffer[n] = '\0';
  char* end = nullptr;
  const float v = std::strtof(buffer, &end);
  if (end == buffer) return false;
  value = v;
  return true;
}

inline bool ReadInt(std::string_view& rest, std::int32_t& value) {
  std::string_view t = NextToken(rest);
  if (t.empty()) return false;
  char buffer[32];
  const std::size_t n = t.size() < sizeof(buffer) - 1 ? t.size() : sizeof(buffer) - 1;
  t.copy(buffer, n);
  buffer[n] = '\0';
  char* end = nullptr;
  const long v = std::strtol(buffer, &end, 10);
  if (end == buffer) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Every "___" becomes a blank.
inline WString UnescapeName(const WString& name) {
  WString out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    if (name.compare(at, 3, u"___") == 0) {
      out += u' ';
      at += 3;
    } else {
      out += name[at++];
    }
  }
  return out;
}

}  // namespace QV::objtext
