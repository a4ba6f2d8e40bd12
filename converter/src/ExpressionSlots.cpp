/*
 * Builds two slot-indexed name lists and sorts slots into categories. Both lists begin with the
 * standard expression names and end with numbered custom names; they differ only in the twenty
 * head, jaw and eye names between. Each list is built on first request and then kept, so the
 * returned references stay valid. Lookups by slot return a string by value, and a slot past the
 * end gives an empty string instead of an error.
 */
#include "qv/converter/ExpressionSlots.h"

#include <string>

#include "qv/facial/ExpressionData.h"

namespace QV::Convert {
namespace {

// Slots 60 to 79: the standard names, then the preset names.
const char16_t* const kHeadJawEyeNames[20] = {
    u"Head_Rotate_NX",      u"Head_Rotate_PX",      u"Head_Rotate_NY",      u"Head_Rotate_PY",
    u"Head_Rotate_NZ",      u"Head_Rotate_PZ",      u"Jaw_Rotate_PZ",       u"Jaw_Rotate_NY",
    u"Jaw_Rotate_PY",       u"Jaw_Translate_NY",    u"Jaw_Translate_PX",    u"Jaw_Translate_NX",
    u"Left_Eye_Rotate_NX",  u"Left_Eye_Rotate_PX",  u"Left_Eye_Rotate_NY",  u"Left_Eye_Rotate_PY",
    u"Right_Eye_Rotate_NX", u"Right_Eye_Rotate_PX", u"Right_Eye_Rotate_NY", u"Right_Eye_Rotate_PY",
};
const char16_t* const kPresetHeadJawEyeNames[20] = {
    u"Head_Turn_Up",         u"Head_Turn_Down",        u"Head_Turn_L",           u"Head_Turn_R",
    u"Head_Tilt_L",          u"Head_Tilt_R",           u"Turn_Jaw_Down",         u"Turn_Jaw_L",
    u"Turn_Jaw_R",           u"Move_Jaw_Down",         u"Move_Jaw_L",            u"Move_Jaw_R",
    u"Left_Eyeball_Look_R",  u"Left_Eyeball_Look_L",   u"Left_Eyeball_Look_Down", u"Left_Eyeball_Look_Up",
    u"Right_Eyeball_Look_R", u"Right_Eyeball_Look_L",  u"Right_Eyeball_Look_Down", u"Right_Eyeball_Look_Up",
};

struct CategoryRange {
  std::uint32_t Last;  // the range ends here and starts after the previous one
  const char16_t* Standard;
  const char16_t* Preset;
};
// The entries must stay in ascending order of Last, because the lookup takes the first range that
// reaches the slot. Slot 8 fails 7 and stops at 10, so it is "Eye" in the standard set and "Blink"
// in the preset set; slot 12 goes on to 14 and is "Eye" in both.
constexpr CategoryRange kCategories[] = {
    {7, u"Brow", u"Brow"},   {10, u"Eye", u"Blink"}, {14, u"Eye", u"Eye"},    {19, u"Nose", u"Nose"},
    {24, u"Cheek", u"Cheek"}, {59, u"Mouth", u"Mouth"}, {65, u"Head", u"Head"}, {71, u"Jaw", u"Jaw"},
    {79, u"Eye", u"EyeBall"}, {143, u"Custom", u"Custom"},
};

// The order of the three appends fixes the slot numbers, and headJawEye must point to at least 20
// entries.
std::vector<WString> BuildNames(const char16_t* const* headJawEye) {
  std::vector<WString> names(StandardExpressionNames(), StandardExpressionNames() + kStandardExpressionCount);
  for (int i = 0; i < 20; ++i) names.emplace_back(headJawEye[i]);
  // Counting starts at 1, so the first custom slot is "Custom_1".
  for (std::uint32_t k = 1; k <= kExpressionSlotCount - kFirstCustomExpressionSlot; ++k) {
    WString name = u"Custom_";
    for (char c : std::to_string(k)) name.push_back(static_cast<char16_t>(c));
    names.push_back(std::move(name));
  }
  return names;
}

WString Category(std::uint32_t slot, bool preset) {
  for (const CategoryRange& range : kCategories)
    if (slot <= range.Last) return preset ? range.Preset : range.Standard;
  return {};
}

WString NameOf(const std::vector<WString>& names, std::uint32_t slot) {
  return slot < names.size() ? names[slot] : WString();
}

}  // namespace

const std::vector<WString>& DefaultExpressionWeightNames() {
  static const std::vector<WString> names = BuildNames(kHeadJawEyeNames);
  return names;
}

const std::vector<WString>& PresetExpressionWeightNames() {
  static const std::vector<WString> names = BuildNames(kPresetHeadJawEyeNames);
  return names;
}

WString GetExpressionSlotName(std::uint32_t slot) { return NameOf(DefaultExpressionWeightNames(), slot); }
WString GetPresetExpressionSlotName(std::uint32_t slot) { return NameOf(PresetExpressionWeightNames(), slot); }
WString GetExpressionSlotCategory(std::uint32_t slot) { return Category(slot, false); }
WString GetPresetExpressionSlotCategory(std::uint32_t slot) { return Category(slot, true); }

}  // namespace QV::Convert
