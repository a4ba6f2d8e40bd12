// Names that no object of a list bears yet: the name itself when free, else
// the base of the name with the first free counter suffix.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/foundation/WString.h"

namespace QV {

class CBase;

// Whether an object of the list bears exactly that name.
bool IsNameTaken(const std::vector<const CBase*>& list, const WString& name);
// name when nothing bears it, else the first suffix(base, 0), suffix(base,
// 1), ... that is free; split(name, base, number) gives the base (false:
// the name itself). Empty callables throw std::bad_function_call.
WString MakeUniqueName(const std::vector<const CBase*>& list, const WString& name,
                       const std::function<WString(const WString& base, std::int32_t counter)>& suffix,
                       const std::function<bool(const WString& name, WString& base, std::int32_t& number)>& split);
// The motion kit's pair: "%s(%d)" and "Walk(12)" -> "Walk".
WString MakeNumberedName(const WString& base, std::int32_t counter);
bool SplitNumberedName(const WString& name, WString& base, std::int32_t& number);

}  // namespace QV
