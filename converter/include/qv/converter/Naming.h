// The converter's name rules: numbered names "Base(N)", unique names within
// a set, valid identifier names, and rename maps from old to new names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV::Convert {

// Old name to new name, compared case-sensitively.
using RenameMap = std::map<WString, WString>;

// "%s(%d)" of the name and number, cut to 259 characters.
WString FormatNumberedName(const WString& base, std::int32_t number);
// A name ending in "(digits)" with at least one character before the
// parenthesis: 0 with its base, digit text and value; else 0x80000003 and
// the outputs untouched.
Result ParseNumberedName(const WString& name, WString& base, WString& digits, std::int32_t& number);
// The name when the set does not hold it, else the first "base(k)", k from 0,
// that it does not hold (the base of a numbered name, else the whole name).
WString MakeUniqueName(const std::set<WString>& names, const WString& name);
// The first "base(k)", k from 0, that `taken` refuses; a base too long for
// the number to fit is shortened once the plain numbering cannot find one.
WString FirstFreeNumberedName(const WString& base, const std::function<bool(const WString&)>& taken);
// A name of ASCII letters, digits and underscores that does not start with a
// digit; "Name(12)" becomes "Name_12", an empty name "_".
WString MakeValidName(const WString& name);
// The mapped name, or the name itself when the map has no entry for it.
const WString& RenameIfMapped(const RenameMap& map, const WString& name);

}  // namespace QV::Convert
