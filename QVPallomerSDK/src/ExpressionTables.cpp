/*
 * Builds the name and category tables for two schemes of 144 expression slots. A name table is a
 * vector indexed by slot, and a category table is a map keyed by slot. The second scheme reuses
 * the first one's data and differs in the names of slots 60 to 79 and in some category names. The
 * Build functions make fresh tables, which the constructor behind Library() stores; the accessors
 * at the end return references to those stored tables. A Build function must not call an accessor,
 * because that would enter Library() again while its static object is still being built.
 */
#include "qv/sdk/ExpressionTables.h"

#include <string>

#include "qv/sdk/LoadTime.h"

namespace QVSdk {

namespace {

// Slots 0 to 79 of the first scheme; slots 80 to 143 are "Custom_1" to "Custom_64".
const char16_t* const kNames[80] = {
    u"Brow_Raise_Inner_Left", u"Brow_Raise_Inner_Right", u"Brow_Raise_Outer_Left", u"Brow_Raise_Outer_Right",
    u"Brow_Drop_Left", u"Brow_Drop_Right", u"Brow_Raise_Left", u"Brow_Raise_Right",
    u"Eyes_Blink", u"Eye_Blink_L", u"Eye_Blink_R", u"Eye_Wide_L", u"Eye_Wide_R", u"Eye_Squint_L", u"Eye_Squint_R",
    u"Nose_Scrunch", u"Nose_Flanks_Raise", u"Nose_Flank_Raise_L", u"Nose_Flank_Raise_R", u"Nose_Nostrils_Flare",
    u"Cheek_Raise_L", u"Cheek_Raise_R", u"Cheeks_Suck", u"Cheek_Blow_L", u"Cheek_Blow_R",
    u"Mouth_Smile", u"Mouth_Smile_L", u"Mouth_Smile_R", u"Mouth_Frown", u"Mouth_Frown_L", u"Mouth_Frown_R",
    u"Mouth_Blow", u"Mouth_Pucker", u"Mouth_Pucker_Open", u"Mouth_Widen", u"Mouth_Widen_Sides",
    u"Mouth_Dimple_L", u"Mouth_Dimple_R", u"Mouth_Plosive", u"Mouth_Lips_Tight", u"Mouth_Lips_Tuck",
    u"Mouth_Lips_Open", u"Mouth_Lips_Part", u"Mouth_Bottom_Lip_Down", u"Mouth_Top_Lip_Up", u"Mouth_Top_Lip_Under",
    u"Mouth_Bottom_Lip_Under", u"Mouth_Snarl_Upper_L", u"Mouth_Snarl_Upper_R", u"Mouth_Snarl_Lower_L",
    u"Mouth_Snarl_Lower_R", u"Mouth_Bottom_Lip_Bite", u"Mouth_Down", u"Mouth_Up", u"Mouth_L", u"Mouth_R",
    u"Mouth_Lips_Jaw_Adjust", u"Mouth_Bottom_Lip_Trans", u"Mouth_Skewer", u"Mouth_Open",
    u"Head_Rotate_NX", u"Head_Rotate_PX", u"Head_Rotate_NY", u"Head_Rotate_PY", u"Head_Rotate_NZ", u"Head_Rotate_PZ",
    u"Jaw_Rotate_PZ", u"Jaw_Rotate_NY", u"Jaw_Rotate_PY", u"Jaw_Translate_NY", u"Jaw_Translate_PX",
    u"Jaw_Translate_NX",
    u"Left_Eye_Rotate_NX", u"Left_Eye_Rotate_PX", u"Left_Eye_Rotate_NY", u"Left_Eye_Rotate_PY",
    u"Right_Eye_Rotate_NX", u"Right_Eye_Rotate_PX", u"Right_Eye_Rotate_NY", u"Right_Eye_Rotate_PY",
};

// Slots 60 to 79 of the second scheme.
const char16_t* const kAltHeadJawEyeNames[20] = {
    u"Head_Turn_Up", u"Head_Turn_Down", u"Head_Turn_L", u"Head_Turn_R", u"Head_Tilt_L", u"Head_Tilt_R",
    u"Turn_Jaw_Down", u"Turn_Jaw_L", u"Turn_Jaw_R", u"Move_Jaw_Down", u"Move_Jaw_L", u"Move_Jaw_R",
    u"Left_Eyeball_Look_R", u"Left_Eyeball_Look_L", u"Left_Eyeball_Look_Down", u"Left_Eyeball_Look_Up",
    u"Right_Eyeball_Look_R", u"Right_Eyeball_Look_L", u"Right_Eyeball_Look_Down", u"Right_Eyeball_Look_Up",
};

// One run of slots that share a category; first and last both belong to the run. name serves the
// first scheme and altName the second.
struct CategoryRange {
  int first, last;
  const char16_t* name;
  const char16_t* altName;
};

// The runs join without gap or overlap from 0 to 143, so a category exists for every named slot.
// Slot 9 is "Eye" in the first scheme and "Blink" in the second; slot 75 is "Eye" and "EyeBall".
const CategoryRange kCategories[] = {
    {0, 7, u"Brow", u"Brow"},      {8, 10, u"Eye", u"Blink"},    {11, 14, u"Eye", u"Eye"},
    {15, 19, u"Nose", u"Nose"},    {20, 24, u"Cheek", u"Cheek"}, {25, 59, u"Mouth", u"Mouth"},
    {60, 65, u"Head", u"Head"},    {66, 71, u"Jaw", u"Jaw"},     {72, 79, u"Eye", u"EyeBall"},
    {80, 143, u"Custom", u"Custom"},
};

// The digits are plain ASCII, so widening them one by one gives valid UTF-16. There is no zero
// padding: 7 gives "Custom_7".
QV::WString CustomName(int k) {
  QV::WString name = u"Custom_";
  for (char c : std::to_string(k)) name.push_back(static_cast<char16_t>(c));
  return name;
}

// emplace keeps an entry that is already there, so if two runs overlapped, the earlier one would
// win.
std::map<int, QV::WString> BuildCategories(bool alt) {
  std::map<int, QV::WString> categories;
  for (const CategoryRange& range : kCategories)
    for (int slot = range.first; slot <= range.last; ++slot) categories.emplace(slot, alt ? range.altName : range.name);
  return categories;
}

}  // namespace

std::vector<QV::WString> BuildExpressionNames() {
  std::vector<QV::WString> names(kNames, kNames + 80);
  // Counting starts at 1 while the slots go on from 80: k = 1 lands in slot 80 and k = 64 in slot
  // 143.
  for (int k = 1; k <= 64; ++k) names.push_back(CustomName(k));
  return names;
}

std::vector<QV::WString> BuildAltExpressionNames() {
  std::vector<QV::WString> names = BuildExpressionNames();
  // Overwrites in place, so the slot numbers and the count of 144 stay the same; slot 60 changes
  // from "Head_Rotate_NX" to "Head_Turn_Up".
  for (int i = 0; i < 20; ++i) names[60 + i] = kAltHeadJawEyeNames[i];
  return names;
}

std::map<int, QV::WString> BuildExpressionCategories() { return BuildCategories(false); }
std::map<int, QV::WString> BuildAltExpressionCategories() { return BuildCategories(true); }

const std::vector<QV::WString>& ExpressionNames() { return Library().expressionNames; }
const std::map<int, QV::WString>& ExpressionCategories() { return Library().expressionCategories; }
const std::vector<QV::WString>& AltExpressionNames() { return Library().altExpressionNames; }
const std::map<int, QV::WString>& AltExpressionCategories() { return Library().altExpressionCategories; }

}  // namespace QVSdk
