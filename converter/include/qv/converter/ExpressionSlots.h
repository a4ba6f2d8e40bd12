// The vocabulary of the 144 expression slots that older facial content
// addresses by position: each slot's standard name and the name the avatar
// preset facial-morph node uses, with a category in each scheme. Slots 0 to
// 79 are built in, 80 to 143 are "Custom_1" to "Custom_64". The tables are
// built once on first use and never change.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/WString.h"

namespace QV::Convert {

inline constexpr std::uint32_t kExpressionSlotCount = 144;
inline constexpr std::uint32_t kFirstCustomExpressionSlot = 80;

// The empty string for a slot past 143.
WString GetExpressionSlotName(std::uint32_t slot);
WString GetPresetExpressionSlotName(std::uint32_t slot);
WString GetExpressionSlotCategory(std::uint32_t slot);
WString GetPresetExpressionSlotCategory(std::uint32_t slot);

// The 144 names of each scheme in slot order.
const std::vector<WString>& DefaultExpressionWeightNames();
const std::vector<WString>& PresetExpressionWeightNames();

}  // namespace QV::Convert
