// Names and categories of the 144 facial expression slots, in the two naming
// schemes that character content uses. Built once when the library loads and
// never changed afterwards.
#pragma once

#include <map>
#include <vector>

#include "qv/foundation/WString.h"

namespace QVSdk {

inline constexpr int kExpressionSlotCount = 144;

std::vector<QV::WString> BuildExpressionNames();
std::map<int, QV::WString> BuildExpressionCategories();
std::vector<QV::WString> BuildAltExpressionNames();
std::map<int, QV::WString> BuildAltExpressionCategories();

// The library's tables.
const std::vector<QV::WString>& ExpressionNames();
const std::map<int, QV::WString>& ExpressionCategories();
const std::vector<QV::WString>& AltExpressionNames();
const std::map<int, QV::WString>& AltExpressionCategories();

}  // namespace QVSdk
