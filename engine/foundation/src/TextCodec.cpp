/*
 * Converts text between UTF-16, UTF-8 and the single-byte ANSI code page. Both Unicode directions
 * decode one code point at a time and encode it again, with a shared bad flag that records
 * ill-formed input. The plain functions stop at the first zero and replace what they cannot
 * convert, whereas the Try functions take the whole input and fail on the first sign of damage by
 * returning an empty result.
 */
#include "qv/foundation/TextCodec.h"

#include "qv/os/CodePage.h"

namespace QV {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::string_view UpToNul(std::string_view s) {
  const auto n = s.find('\0');
  return n == std::string_view::npos ? s : s.substr(0, n);
}

WStringView UpToNul(WStringView s) {
  const auto n = s.find(u'\0');
  return n == WStringView::npos ? s : s.substr(0, n);
}

// Code points from 0x10000 up need a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
// whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
void AppendCodePoint(WString& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The ranges pick the shortest form, with six bits in each following byte: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i]. Answers the code point and advances i;
// an ill-formed sequence answers U+FFFD for its maximal invalid prefix (at
// least one byte) and sets bad.
char32_t DecodeUtf8(std::string_view s, std::size_t& i, bool& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  // Limits for the second byte only. They are narrowed below for lead bytes after which part of
  // the usual range would be ill-formed.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // A smaller second byte would spell a code point that fits in two bytes; F0 has the same kind
    // of limit below.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // Reached by stray continuation bytes and by C0, C1 and F5 to FF, which start no valid
    // sequence. One byte is consumed, so decoding moves on.
    ++i;
    bad = true;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    // The input ends inside a sequence; the whole remainder becomes one replacement.
    if (j >= s.size()) {
      i = j;
      bad = true;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not consumed, because it may start a sequence of its own: E2 82 41
      // gives U+FFFD and then "A".
      i = j;
      bad = true;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

// Decodes one UTF-16 code point at s[i]; an unpaired surrogate gives U+FFFD.
char32_t DecodeUtf16(WStringView s, std::size_t& i, bool& bad) {
  const char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF) {
    // Only a matching low half is consumed. Otherwise the next unit is left for the following call
    // and a lone high half costs one replacement.
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i] - 0xDC00);
      ++i;
      return cp;
    }
    bad = true;
    return kReplacement;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) {
    bad = true;
    return kReplacement;
  }
  return u;
}

WString DecodeAllUtf8(std::string_view s, bool& bad) {
  WString out;
  // Enough for the whole result, since no sequence produces more UTF-16 units than it has bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) AppendCodePoint(out, DecodeUtf8(s, i, bad));
  return out;
}

std::string EncodeAllUtf8(WStringView s, bool& bad) {
  std::string out;
  // A lower bound: a unit can need up to three bytes, so the string may still grow.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) AppendUtf8(out, DecodeUtf16(s, i, bad));
  return out;
}

}  // namespace

// Gives one UTF-16 unit per byte, so the length up to the first zero is kept.
WString AnsiToWide(std::string_view ansi) {
  ansi = UpToNul(ansi);
  WString out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(qvos::AnsiByteToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// The locale is ignored; the mapping is the one AnsiToWide uses.
WString AnsiToWideWithLocale(std::string_view ansi, const std::locale&) { return AnsiToWide(ansi); }

WString Utf8ToWide(std::string_view utf8) {
  bool bad = false;
  return DecodeAllUtf8(UpToNul(utf8), bad);
}

std::string WideToAnsi(WStringView wide, const std::locale&) {
  wide = UpToNul(wide);
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    // A surrogate pair is one character and becomes one default character.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
    // Holds a value only when the conversion succeeds, so it is read only in that case.
    unsigned char b;
    out.push_back(static_cast<char>(qvos::UnicodeToAnsiByte(u, b) ? b : qvos::kAnsiDefaultChar));
  }
  return out;
}

std::string WideToUtf8(WStringView wide) {
  bool bad = false;
  return EncodeAllUtf8(UpToNul(wide), bad);
}

// Goes through UTF-16, as the code page table maps to that form.
std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }

// Copies the text unchanged, including any zero characters, unlike the converting functions.
WString ToWide(WStringView wide, const std::locale&) { return WString(wide); }

bool TryUtf8ToWide(std::string_view utf8, WString& out) {
  bool bad = false;
  out = DecodeAllUtf8(utf8, bad);
  // The input is decoded to its end even after an error, so the partial text with its replacements
  // is discarded here.
  if (bad) out.clear();
  return !bad;
}

bool TryWideToUtf8(WStringView wide, std::string& out) {
  bool bad = false;
  out = EncodeAllUtf8(wide, bad);
  if (bad) out.clear();
  return !bad;
}

}  // namespace QV
