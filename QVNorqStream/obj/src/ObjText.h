// Line and token reading shared by the OBJ and MTL readers.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// Reads a file piece by piece, as fgets into a buffer of kLinePiece + 1 bytes
// would: a piece ends after a line feed or after kLinePiece bytes, and is cut
// at an embedded NUL. The file is read in large blocks. The first piece loses
// a UTF-8 byte-order mark.
class CLineReader {
 public:
  explicit CLineReader(std::FILE* file, std::size_t block = std::size_t{1} << 20)
      : m_file(file), m_buffer(block + kLinePiece) {}
  // The next piece without its line end; false at the end of the file, and
  // also once a line runs longer than kMaxLine (TooLong() tells).
  bool Next(std::string_view& line) {
    if (m_end - m_pos < kLinePiece && !m_eof) Refill();
    if (m_pos == m_end) return false;
    const char* p = m_buffer.data() + m_pos;
    const std::size_t span = std::min(m_end - m_pos, kLinePiece);
    const void* feed = std::memchr(p, '\n', span);
    const std::size_t piece = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - p) + 1 : span;
    std::size_t raw = piece;  // stops at an embedded NUL
    if (m_hasNul) {
      if (const void* nul = std::memchr(p, 0, piece)) raw = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
    }
    m_pos += piece;
    m_offset += piece;
    m_lineLength = m_continues ? m_lineLength + raw : raw;
    m_continues = raw == kLinePiece && p[raw - 1] != '\n';
    if (m_lineLength > kMaxLine) {
      m_tooLong = true;
      return false;
    }
    ++m_pieces;
    std::size_t n = raw;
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
  // Bytes of the file taken by the pieces read so far.
  std::uint64_t Offset() const { return m_offset; }

 private:
  void Refill() {
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
    while (m_end < m_buffer.size()) {
      const std::size_t got = std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_file);
      if (got == 0) {
        m_eof = true;
        break;
      }
      m_end += got;
    }
    m_hasNul = std::memchr(m_buffer.data(), 0, m_end) != nullptr;
  }

  std::FILE* m_file;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0, m_end = 0;
  bool m_eof = false;
  bool m_hasNul = false;
  bool m_first = true;
  bool m_continues = false;
  bool m_tooLong = false;
  std::size_t m_lineLength = 0;
  std::uint64_t m_pieces = 0;
  std::uint64_t m_offset = 0;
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
// Plain decimal tokens take the correctly rounded conversion of from_chars,
// which gives the value strtof gives; anything else (a sign '+', hex, inf, nan,
// a token strtof would read only in part) goes through strtof itself.
inline bool ReadFloatToken(std::string_view t, float& value) {
  if (t.empty()) return false;
  if (t.size() < 64) {
    const char c = t[0];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      float v = 0;
      const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (error == std::errc() && end == t.data() + t.size()) {
        value = v;
        return true;
      }
    }
  }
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

inline bool ReadFloat(std::string_view& rest, float& value) { return ReadFloatToken(NextToken(rest), value); }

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
