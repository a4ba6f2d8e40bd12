/*
 * Finds a name that no object in a list has yet, by trying numbered variants, and converts between
 * a base name and its "base(number)" form. The numbering and splitting rules are passed in as
 * functions.
 */
#include "qv/object/UniqueName.h"

#include <algorithm>
#include <climits>
#include <string>

#include "qv/object/Base.h"

namespace QV {

bool IsNameTaken(const std::vector<const CBase*>& list, const WString& name) {
  return std::any_of(list.begin(), list.end(), [&](const CBase* o) { return o && o->NameRef() == name; });
}

WString MakeUniqueName(const std::vector<const CBase*>& list, const WString& name,
                       const std::function<WString(const WString&, std::int32_t)>& suffix,
                       const std::function<bool(const WString&, WString&, std::int32_t&)>& split) {
  if (!IsNameTaken(list, name)) return name;
  WString base;
  std::int32_t number = 0;
  if (!split(name, base, number)) base = name;
  WString candidate = suffix(base, 0);
  // Numbering starts at 0: if "Hand" and "Hand(0)" are taken, the result is "Hand(1)". The loop
  // ends only when suffix yields a free name.
  for (std::int32_t counter = 1; IsNameTaken(list, candidate); ++counter) candidate = suffix(base, counter);
  return candidate;
}

WString MakeNumberedName(const WString& base, std::int32_t counter) {
  std::string tail = "(" + std::to_string(counter) + ")";
  WString out = base + WString(tail.begin(), tail.end());
  if (out.size() > 259) out.resize(259);
  return out;
}

bool SplitNumberedName(const WString& name, WString& base, std::int32_t& number) {
  if (name.size() < 3 || name.back() != u')') return false;
  const std::size_t open = name.rfind(u'(');
  // At least one digit is required: "Hand()" has open 4 and size 6, and 6 > 5 rejects it.
  if (open == WString::npos || open + 2 > name.size() - 1) return false;
  std::int64_t value = 0;
  for (std::size_t i = open + 1; i + 1 < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
    // Clamping at every digit keeps long numbers from overflowing.
    value = std::min<std::int64_t>(value * 10 + (name[i] - u'0'), INT32_MAX);
  }
  base = name.substr(0, open);
  number = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace QV
