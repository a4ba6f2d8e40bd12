/*
 * Parses short texts belonging to bones into the IK type and joint limit tables of the character
 * data, keyed by bone name. The text is narrowed to bytes and split into tokens, and each number
 * loses its fraction. Both parsers check the data, then the bone, then the text, and store nothing
 * when one of these is absent.
 */
#include "qv/motion/IkText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qv/character/CharacterData.h"

namespace QV {

namespace {

// At most 255 bytes of the text, each character above 0xFF turned into '?'.
std::string Narrow(const WString& text) {
  std::string out;
  for (char16_t c : text) {
    if (out.size() >= 255) break;
    out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  }
  return out;
}

// The next token after `pos` (separators skipped), or empty at the end.
std::string NextToken(const std::string& s, std::size_t& pos, const char* separators) {
  while (pos < s.size() && std::strchr(separators, s[pos]) != nullptr) ++pos;
  // strchr also finds the terminating zero of the separator list, so a zero byte inside the text
  // ends a token too.
  const std::size_t start = pos;
  while (pos < s.size() && std::strchr(separators, s[pos]) == nullptr) ++pos;
  return s.substr(start, pos - start);
}

// strtod gives 0 when no number can be read, so "abc" becomes 0, and "-2.7" becomes -2.
double Truncated(const std::string& token) { return std::trunc(std::strtod(token.c_str(), nullptr)); }

constexpr const char* kTypeSeparators = " ,:\n";
constexpr const char* kSeparators = " (),:\n";

}  // namespace

Result ParseIkTypeText(CCharacterData* data, const CBase* bone, WString text) {
  if (data == nullptr) return QV_E_CONTROL_MISSING;
  if (bone == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  const std::string s = Narrow(text);
  if (s.empty()) return QV_NOTHING;
  std::size_t pos = 0;
  CCharacterData::CIKType type;
  type.IKtype = static_cast<std::int32_t>(Truncated(NextToken(s, pos, kTypeSeparators)));
  if (pos < s.size()) ++pos;  // the one separator that ended the first token
  const std::string rest = NextToken(s, pos, kSeparators);
  // A missing second number means 0: "2 (5)" stores 2 and 5, "2" stores 2 and 0.
  type.IKANtype = rest.empty() ? 0 : static_cast<std::int32_t>(Truncated(rest));
  data->IKTypeMap.emplace(bone->NameRef(), type);
  return QV_OK;
}

Result ParseJointLimitText(CCharacterData* data, const CBase* bone, WString text) {
  if (data == nullptr) return QV_E_CONTROL_MISSING;
  if (bone == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  const std::string s = Narrow(text);
  if (s.empty()) return QV_NOTHING;
  std::size_t pos = 0;
  float t[6] = {};
  for (float& v : t) {
    const std::string token = NextToken(s, pos, kSeparators);
    v = token.empty() ? 0.0f : static_cast<float>(Truncated(token));
  }
  CCharacterData::CIKConstraint limit;
  // The six numbers come as a lower and upper pair per axis. "(-10,20),(-5,5),(0,90)" gives Lower
  // (-10, -5, 0) and Higher (20, 5, 90); numbers missing at the end count as 0.
  limit.Lower = CVector3<float>(t[0], t[2], t[4]);
  limit.Higher = CVector3<float>(t[1], t[3], t[5]);
  data->IKConstraint.emplace(bone->NameRef(), limit);
  return QV_OK;
}

}  // namespace QV
