/*
 * Holds the fixed tables that tie a character's bones, effectors, phones, visemes, textures and IK
 * properties to names and numbers, and writes them out as one JSON text. Most tables are literal
 * data; the effector and solver-number maps are filled at start-up by small builders from
 * constexpr rows. The maps, sets and strings are globals with dynamic initialization, so
 * initializers in other source files must not rely on them being ready. The script version check
 * parses two of these strings as its bounds. The only state that changes after start-up is the
 * hook slot, reached through its setter and getter.
 */
#include "qv/character/CharacterTables.h"

#include <cstdio>

namespace QV {

// ---- skeleton bone names

const std::set<WString> BaseBoneSet = {
    u"HX_Base_Head", u"HX_Base_NeckTwist02", u"HX_Base_NeckTwist01", u"HX_Base_FacialBone", u"HX_Base_L_Eye",
    u"HX_Base_R_Eye", u"HX_Base_Tongue01", u"HX_Base_Tongue02", u"HX_Base_Tongue03", u"HX_Base_Teeth01",
    u"HX_Base_Teeth02", u"HX_Base_JawRoot", u"HX_Base_UpperJaw", u"HX_Base_Spine02", u"HX_Base_Spine01",
    u"HX_Base_L_RibsTwist", u"HX_Base_L_Breast", u"HX_Base_R_RibsTwist", u"HX_Base_R_Breast",
    u"HX_Base_Waist", u"HX_Base_Pelvis", u"HX_Base_Hip", u"HX_Base_L_Hand", u"HX_Base_L_Thumb1",
    u"HX_Base_L_Thumb2", u"HX_Base_L_Thumb3", u"HX_Base_L_Index1", u"HX_Base_L_Index2", u"HX_Base_L_Index3",
    u"HX_Base_L_Mid1", u"HX_Base_L_Mid2", u"HX_Base_L_Mid3", u"HX_Base_L_Ring1", u"HX_Base_L_Ring2",
    u"HX_Base_L_Ring3", u"HX_Base_L_Pinky1", u"HX_Base_L_Pinky2", u"HX_Base_L_Pinky3", u"HX_Base_R_Hand",
    u"HX_Base_R_Thumb1", u"HX_Base_R_Thumb2", u"HX_Base_R_Thumb3", u"HX_Base_R_Index1", u"HX_Base_R_Index2",
    u"HX_Base_R_Index3", u"HX_Base_R_Mid1", u"HX_Base_R_Mid2", u"HX_Base_R_Mid3", u"HX_Base_R_Ring1",
    u"HX_Base_R_Ring2", u"HX_Base_R_Ring3", u"HX_Base_R_Pinky1", u"HX_Base_R_Pinky2", u"HX_Base_R_Pinky3",
    u"HX_Base_L_Clavicle", u"HX_Base_L_Upperarm", u"HX_Base_L_UpperarmTwist01", u"HX_Base_L_UpperarmTwist02",
    u"HX_Base_L_Forearm", u"HX_Base_L_ElbowShareBone", u"HX_Base_L_ForearmTwist01",
    u"HX_Base_L_ForearmTwist02", u"HX_Base_R_Clavicle", u"HX_Base_R_Upperarm", u"HX_Base_R_UpperarmTwist01",
    u"HX_Base_R_UpperarmTwist02", u"HX_Base_R_Forearm", u"HX_Base_R_ElbowShareBone",
    u"HX_Base_R_ForearmTwist01", u"HX_Base_R_ForearmTwist02", u"HX_Base_L_Thigh", u"HX_Base_L_ThighTwist01",
    u"HX_Base_L_ThighTwist02", u"HX_Base_L_Calf", u"HX_Base_L_KneeShareBone", u"HX_Base_L_CalfTwist01",
    u"HX_Base_L_CalfTwist02", u"HX_Base_L_Foot", u"HX_Base_L_ToeBase", u"HX_Base_L_BigToe1",
    u"HX_Base_L_IndexToe1", u"HX_Base_L_MidToe1", u"HX_Base_L_RingToe1", u"HX_Base_L_PinkyToe1",
    u"HX_Base_L_ToeBaseShareBone", u"HX_Base_R_Thigh", u"HX_Base_R_ThighTwist01", u"HX_Base_R_ThighTwist02",
    u"HX_Base_R_Calf", u"HX_Base_R_KneeShareBone", u"HX_Base_R_CalfTwist01", u"HX_Base_R_CalfTwist02",
    u"HX_Base_R_Foot", u"HX_Base_R_ToeBase", u"HX_Base_R_BigToe1", u"HX_Base_R_IndexToe1",
    u"HX_Base_R_MidToe1", u"HX_Base_R_RingToe1", u"HX_Base_R_PinkyToe1", u"HX_Base_R_ToeBaseShareBone",
};

// Many names may share one id: the thigh, its twist bones and both Hip0 names all give 2, so the
// map can't be inverted without choosing a bone per id. The keys also differ from BaseBoneSet,
// which calls a finger bone HX_Base_L_Thumb1 where this map has names such as HX_Base_L_Finger00.
// A name found in one table may therefore be absent from the other, and a lookup has to handle a
// miss.
const std::map<WString, std::int32_t> BaseBoneHikIdMap = {
    {u"HX_Base_Hip", 1}, {u"HX_Base_Pelvis", 1}, {u"HX_Base_L_Thigh", 2}, {u"HX_Base_L_ThighTwist01", 2},
    {u"HX_Base_L_ThighTwist02", 2}, {u"HX_Base_L_Hip0", 2}, {u"HX_Base_L_Hip0Nub", 2},
    {u"HX_Base_L_Calf", 3}, {u"HX_Base_L_Knee", 3}, {u"HX_Base_L_CalfTwist01", 3},
    {u"HX_Base_L_CalfTwist02", 3}, {u"HX_Base_L_Foot", 4}, {u"HX_Base_L_ToeBase", 4},
    {u"HX_Base_L_Toe00", 4}, {u"HX_Base_L_Toe00Nub", 4}, {u"HX_Base_L_Toe10", 4}, {u"HX_Base_L_Toe10Nub", 4},
    {u"HX_Base_L_Toe20", 4}, {u"HX_Base_L_Toe20Nub", 4}, {u"HX_Base_L_Toe30", 4}, {u"HX_Base_L_Toe30Nub", 4},
    {u"HX_Base_L_Toe40", 4}, {u"HX_Base_L_Toe40Nub", 4}, {u"HX_Base_R_Thigh", 5},
    {u"HX_Base_R_ThighTwist01", 5}, {u"HX_Base_R_ThighTwist02", 5}, {u"HX_Base_R_Hip0", 5},
    {u"HX_Base_R_Hip0Nub", 5}, {u"HX_Base_R_Calf", 6}, {u"HX_Base_R_Knee", 6}, {u"HX_Base_R_CalfTwist01", 6},
    {u"HX_Base_R_CalfTwist02", 6}, {u"HX_Base_R_Foot", 7}, {u"HX_Base_R_ToeBase", 7},
    {u"HX_Base_R_Toe00", 7}, {u"HX_Base_R_Toe00Nub", 7}, {u"HX_Base_R_Toe10", 7}, {u"HX_Base_R_Toe10Nub", 7},
    {u"HX_Base_R_Toe20", 7}, {u"HX_Base_R_Toe20Nub", 7}, {u"HX_Base_R_Toe30", 7}, {u"HX_Base_R_Toe30Nub", 7},
    {u"HX_Base_R_Toe40", 7}, {u"HX_Base_R_Toe40Nub", 7}, {u"HX_Base_Waist", 8}, {u"HX_Base_R_Abdominal", 8},
    {u"HX_Base_R_AbdominalNub", 8}, {u"HX_Base_L_Abdominal", 8}, {u"HX_Base_L_AbdominalNub", 8},
    {u"HX_Base_L_Upperarm", 9}, {u"HX_Base_L_UpperarmTwist01", 9}, {u"HX_Base_L_UpperarmTwist02", 9},
    {u"HX_Base_L_Forearm", 10}, {u"HX_Base_L_Elbow", 10}, {u"HX_Base_L_ForearmTwist01", 10},
    {u"HX_Base_L_ForearmTwist02", 10}, {u"HX_Base_L_Hand", 11}, {u"HX_Base_R_Upperarm", 12},
    {u"HX_Base_R_UpperarmTwist01", 12}, {u"HX_Base_R_UpperarmTwist02", 12}, {u"HX_Base_R_Forearm", 13},
    {u"HX_Base_R_Elbow", 13}, {u"HX_Base_R_ForearmTwist01", 13}, {u"HX_Base_R_ForearmTwist02", 13},
    {u"HX_Base_R_Hand", 14}, {u"HX_Base_Head", 15}, {u"HX_Base_HeadNub", 15}, {u"HX_Base_FacialBone", 15},
    {u"HX_Base_R_EyeRoot", 15}, {u"HX_Base_R_Eye", 15}, {u"HX_Base_L_EyeRoot", 15}, {u"HX_Base_L_Eye", 15},
    {u"HX_Base_JawRoot", 15}, {u"HX_Base_Tongue01", 15}, {u"HX_Base_Tongue02", 15},
    {u"HX_Base_Tongue03", 15}, {u"HX_Base_Tongue03Nub", 15}, {u"HX_Base_Teeth01", 15},
    {u"HX_Base_Teeth02", 15}, {u"HX_Base_UpperJaw", 15}, {u"HX_Base_L_ToeBaseShareBone", 16},
    {u"HX_Base_R_ToeBaseShareBone", 17}, {u"HX_Base_L_Clavicle", 18}, {u"HX_Base_R_Clavicle", 19},
    {u"HX_Base_NeckTwist01", 20}, {u"HX_Base_Spine01", 23}, {u"HX_Base_Spine02", 24},
    {u"HX_Base_L_Ribs", 24}, {u"HX_Base_L_RibsNub", 24}, {u"HX_Base_L_RibsTwist", 24},
    {u"HX_Base_L_Breast", 24}, {u"HX_Base_L_BreastNub", 24}, {u"HX_Base_R_Ribs", 24},
    {u"HX_Base_R_RibsNub", 24}, {u"HX_Base_R_RibsTwist", 24}, {u"HX_Base_R_Breast", 24},
    {u"HX_Base_R_BreastNub", 24}, {u"HX_Base_NeckTwist02", 32}, {u"HX_Base_L_Finger00", 50},
    {u"HX_Base_L_Finger01", 51}, {u"HX_Base_L_Finger02", 52}, {u"HX_Base_L_Finger0Nub", 52},
    {u"HX_Base_L_Finger10", 54}, {u"HX_Base_L_Finger11", 55}, {u"HX_Base_L_Finger12", 56},
    {u"HX_Base_L_Finger1Nub", 56}, {u"HX_Base_L_Finger20", 58}, {u"HX_Base_L_Finger21", 59},
    {u"HX_Base_L_Finger22", 60}, {u"HX_Base_L_Finger2Nub", 60}, {u"HX_Base_L_Finger30", 62},
    {u"HX_Base_L_Finger31", 63}, {u"HX_Base_L_Finger32", 64}, {u"HX_Base_L_Finger3Nub", 64},
    {u"HX_Base_L_Finger40", 66}, {u"HX_Base_L_Finger41", 67}, {u"HX_Base_L_Finger42", 68},
    {u"HX_Base_L_Finger4Nub", 68}, {u"HX_Base_R_Finger00", 74}, {u"HX_Base_R_Finger01", 75},
    {u"HX_Base_R_Finger02", 76}, {u"HX_Base_R_Finger0Nub", 76}, {u"HX_Base_R_Finger10", 78},
    {u"HX_Base_R_Finger11", 79}, {u"HX_Base_R_Finger12", 80}, {u"HX_Base_R_Finger1Nub", 80},
    {u"HX_Base_R_Finger20", 82}, {u"HX_Base_R_Finger21", 83}, {u"HX_Base_R_Finger22", 84},
    {u"HX_Base_R_Finger2Nub", 84}, {u"HX_Base_R_Finger30", 86}, {u"HX_Base_R_Finger31", 87},
    {u"HX_Base_R_Finger32", 88}, {u"HX_Base_R_Finger3Nub", 88}, {u"HX_Base_R_Finger40", 90},
    {u"HX_Base_R_Finger41", 91}, {u"HX_Base_R_Finger42", 92}, {u"HX_Base_R_Finger4Nub", 92},
};

// Here each id belongs to exactly one bone, so this map can be inverted. Finger ids follow a
// pattern: 50 on the left or 74 on the right, plus 4 for each finger and 1 for each joint.
// QV_R_Finger21 is 74 + 2 * 4 + 1 = 83. Each finger has three joints, so one number after each
// finger, such as 53, stays unused.
const std::map<WString, std::int32_t> StandardBoneHikIdMap = {
    {u"QV_Hips", 1}, {u"QV_L_Thigh", 2}, {u"QV_L_Calf", 3}, {u"QV_L_Foot", 4}, {u"QV_R_Thigh", 5},
    {u"QV_R_Calf", 6}, {u"QV_R_Foot", 7}, {u"QV_Waist", 8}, {u"QV_L_UpperArm", 9}, {u"QV_L_Forearm", 10},
    {u"QV_L_Hand", 11}, {u"QV_R_UpperArm", 12}, {u"QV_R_Forearm", 13}, {u"QV_R_Hand", 14}, {u"QV_Head", 15},
    {u"QV_L_Toe", 16}, {u"QV_R_Toe", 17}, {u"QV_L_Clavicle", 18}, {u"QV_R_Clavicle", 19}, {u"QV_Neck", 20},
    {u"QV_Spine01", 23}, {u"QV_Spine02", 24},
    {u"QV_L_Finger00", 50}, {u"QV_L_Finger01", 51}, {u"QV_L_Finger02", 52},
    {u"QV_L_Finger10", 54}, {u"QV_L_Finger11", 55}, {u"QV_L_Finger12", 56},
    {u"QV_L_Finger20", 58}, {u"QV_L_Finger21", 59}, {u"QV_L_Finger22", 60},
    {u"QV_L_Finger30", 62}, {u"QV_L_Finger31", 63}, {u"QV_L_Finger32", 64},
    {u"QV_L_Finger40", 66}, {u"QV_L_Finger41", 67}, {u"QV_L_Finger42", 68},
    {u"QV_R_Finger00", 74}, {u"QV_R_Finger01", 75}, {u"QV_R_Finger02", 76},
    {u"QV_R_Finger10", 78}, {u"QV_R_Finger11", 79}, {u"QV_R_Finger12", 80},
    {u"QV_R_Finger20", 82}, {u"QV_R_Finger21", 83}, {u"QV_R_Finger22", 84},
    {u"QV_R_Finger30", 86}, {u"QV_R_Finger31", 87}, {u"QV_R_Finger32", 88},
    {u"QV_R_Finger40", 90}, {u"QV_R_Finger41", 91}, {u"QV_R_Finger42", 92},
};

// ---- effectors

namespace {

// The position in this list is the effector number, which the parent map and the reach channel
// names also use, so entries can't be reordered or inserted alone. Too many names for
// kHikEffectorCount won't compile, but too few will: the tail would be null pointers, from which
// BuildEffectorNames would then construct strings.
constexpr const char16_t* kEffectorNames[kHikEffectorCount] = {
    u"Hip", u"LeftFoot", u"RightFoot", u"LeftHand", u"RightHand", u"LeftKnee", u"RightKnee", u"LeftElbow",
    u"RightElbow", u"ChestOrigin", u"Neck", u"LeftToe", u"RightToe", u"LeftShoulder", u"RightShoulder",
    u"Head", u"LeftHip", u"RightHip", u"LeftFingerBase", u"RightFingerBase", u"LeftHandThumb",
    u"LeftHandIndex", u"LeftHandMiddle", u"LeftHandRing", u"LeftHandPinky", u"LeftHandExtraFinger",
    u"RightHandThumb", u"RightHandIndex", u"RightHandMiddle", u"RightHandRing", u"RightHandPinky",
    u"RightHandExtraFinger", u"LeftFootThumb", u"LeftFootIndex", u"LeftFootMiddle", u"LeftFootRing",
    u"LeftFootPinky", u"LeftFootExtraFinger", u"RightFootThumb", u"RightFootIndex", u"RightFootMiddle",
    u"RightFootRing", u"RightFootPinky", u"RightFootExtraFinger",
};

// Turns the positional list into a map keyed by effector number, from 0 to kHikEffectorCount - 1
// without gaps. The source list is constexpr, so it is ready whenever this runs during start-up.
std::map<std::int32_t, WString> BuildEffectorNames() {
  std::map<std::int32_t, WString> names;
  for (std::int32_t e = 0; e < kHikEffectorCount; ++e) names.emplace(e, kEffectorNames[e]);
  return names;
}

// Maps each effector to the one above it. The listed pairs cover 0 to 19 and the loops add 20 to
// 43. Effector 0 is its own parent, so a walk upwards must stop when the parent equals the
// effector, or it never ends. From 20 (LeftHandThumb) the walk goes 18, 3, 7, 13, 9, 0. emplace
// doesn't replace an existing key, so a number both listed and covered by a loop would keep its
// listed parent.
std::map<std::int32_t, std::int32_t> BuildEffectorParents() {
  std::map<std::int32_t, std::int32_t> parents = {
      {0, 0},  {9, 0},  {16, 0}, {17, 0}, {10, 9}, {13, 9}, {14, 9}, {15, 10}, {7, 13}, {3, 7},  {18, 3},
      {8, 14}, {4, 8},  {19, 4}, {5, 16}, {1, 5},  {11, 1}, {6, 17}, {2, 6},   {12, 2},
  };
  // Fingers hang from their finger base, toes from their toe.
  for (std::int32_t e = 20; e <= 25; ++e) parents.emplace(e, 18);
  for (std::int32_t e = 26; e <= 31; ++e) parents.emplace(e, 19);
  for (std::int32_t e = 32; e <= 37; ++e) parents.emplace(e, 11);
  for (std::int32_t e = 38; e <= 43; ++e) parents.emplace(e, 12);
  return parents;
}

}  // namespace

// Both maps are keyed by the same effector numbers, so a number taken from HikEffectorParents can
// be looked up directly in HikEffectorNames.
const std::map<std::int32_t, WString> HikEffectorNames = BuildEffectorNames();
const std::map<std::int32_t, std::int32_t> HikEffectorParents = BuildEffectorParents();

// Keys are effector numbers, but only some effectors have a channel: 9, 13, 14 and everything from
// 16 up are absent. Look numbers up with find and handle the miss; at() would throw for them.
const std::map<std::int32_t, const char16_t*> ReachChannelNames = {
    {0, u"ReachChannelHip"},         {1, u"ReachChannelLeftFoot"},   {2, u"ReachChannelRightFoot"},
    {3, u"ReachChannelLeftHand"},    {4, u"ReachChannelRightHand"},  {5, u"ReachChannelLeftKnee"},
    {6, u"ReachChannelRightKnee"},   {7, u"ReachChannelLeftElbow"},  {8, u"ReachChannelRightElbow"},
    {10, u"ReachChannelNeck"},       {11, u"ReachChannelLeftToe"},   {12, u"ReachChannelRightToe"},
    {15, u"ReachChannelHead"},
};

// The first six entries are a group and a component joined by a slash, while the last four are
// single names. Code that splits on the slash must accept entries without one.
const std::array<const char16_t*, 10> EffectorAttributePaths = {
    u"Position/PositionX", u"Position/PositionY", u"Position/PositionZ", u"Rotation/RotationX",
    u"Rotation/RotationY", u"Rotation/RotationZ", u"TranslateActive",    u"RotateActive",
    u"Pull",               u"Resist",
};

// ---- phones and visemes

const std::array<const char16_t*, 50> PhoneIdNames = {
    u"none", u"-",  u"!",  u"&",  u",",  u".",  u"?",  u"_",  u"1",  u"2",  u"aa", u"ae", u"ah",
    u"ao",   u"aw", u"ax", u"ay", u"b",  u"ch", u"d",  u"dh", u"eh", u"er", u"ey", u"f",  u"g",
    u"h",    u"ih", u"iy", u"jh", u"k",  u"l",  u"m",  u"n",  u"ng", u"ow", u"oy", u"p",  u"r",
    u"s",    u"sh", u"t",  u"th", u"uh", u"uw", u"v",  u"w",  u"y",  u"z",  u"zh",
};

// Not parallel to PhoneIdNames: the lengths are 49 and 50, and the same sound sits at different
// positions. For instance "b" is at 17 in the names and at 25 here, so an index into one list must
// not be used on the other.
const std::array<const char16_t*, 49> PhoneIdSymbols = {
    u"@",  u"",   u"",   u"",   u"",   u"",   u"",   u"%",  u"",   u"AE", u"EY", u"AO", u"AX",
    u"IY", u"EH", u"IH", u"AY", u"IX", u"AA", u"UW", u"UH", u"UX", u"OW", u"AW", u"OY", u"b",
    u"C",  u"d",  u"D",  u"f",  u"g",  u"h",  u"J",  u"k",  u"l",  u"m",  u"n",  u"N",  u"p",
    u"r",  u"s",  u"S",  u"t",  u"T",  u"v",  u"w",  u"y",  u"z",  u"Z",
};

// Each row mixes up to two visemes; a sound that needs only one has weight 0 in the second slot.
// Weights are not normalized: "aw" gives 1.0 to both Ah and W_OO, and "ae" gives 1.2 to a single
// viseme. Code that sums or clamps them must allow for totals above 1.
const std::array<PhonemeVisemeBlend, 40> PhoneVisemeBlends = {{
    {u"aa", {{{u"Ah", 1.0f}, {u"", 0.0f}}}},
    {u"ah", {{{u"Ah", 1.0f}, {u"", 0.0f}}}},
    {u"aw", {{{u"Ah", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"ay", {{{u"Ah", 1.0f}, {u"Ih", 1.0f}}}},
    {u"ey", {{{u"Ah", 1.0f}, {u"Ih", 1.0f}}}},
    {u"b", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"m", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"p", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"ch", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"jh", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"sh", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"zh", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"iy", {{{u"EE", 1.0f}, {u"", 0.0f}}}},
    {u"y", {{{u"EE", 1.0f}, {u"", 0.0f}}}},
    {u"ae", {{{u"AE", 1.2f}, {u"", 0.0f}}}},
    {u"er", {{{u"Er", 1.0f}, {u"", 0.0f}}}},
    {u"f", {{{u"F_V", 1.0f}, {u"", 0.0f}}}},
    {u"v", {{{u"F_V", 1.0f}, {u"", 0.0f}}}},
    {u"ih", {{{u"Ih", 1.0f}, {u"", 0.0f}}}},
    {u"eh", {{{u"Ih", 1.2f}, {u"", 0.0f}}}},
    {u"ax", {{{u"Ih", 0.3f}, {u"", 0.0f}}}},
    {u"ow", {{{u"Oh", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"oy", {{{u"Ih", 1.0f}, {u"Oh", 1.0f}}}},
    {u"g", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"k", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"h", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"ng", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"ao", {{{u"Oh", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"r", {{{u"R", 1.0f}, {u"", 0.0f}}}},
    {u"s", {{{u"S_Z", 1.0f}, {u"", 0.0f}}}},
    {u"z", {{{u"S_Z", 1.0f}, {u"", 0.0f}}}},
    {u"t", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"l", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"d", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"n", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"th", {{{u"Th", 1.0f}, {u"", 0.0f}}}},
    {u"dh", {{{u"Th", 1.0f}, {u"", 0.0f}}}},
    {u"w", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
    {u"uh", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
    {u"uw", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
}};

// The same kind of rows as PhoneVisemeBlends, keyed by the spellings of PhoneIdSymbols. Letter
// case carries meaning here: "s" gives S_Z while "S" gives Ch_J, and "t" gives T_L_D_N while "T"
// gives Th. A lookup that ignores case would merge different sounds.
const std::array<PhonemeVisemeBlend, 40> PhoneSymbolVisemeBlends = {{
    {u"UX", {{{u"Ah", 1.0f}, {u"", 0.0f}}}},
    {u"AW", {{{u"Ah", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"AY", {{{u"Ah", 1.0f}, {u"Ih", 1.0f}}}},
    {u"EY", {{{u"Ah", 1.0f}, {u"Ih", 1.0f}}}},
    {u"b", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"m", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"p", {{{u"B_M_P", 1.0f}, {u"", 0.0f}}}},
    {u"C", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"J", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"S", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"Z", {{{u"Ch_J", 1.0f}, {u"", 0.0f}}}},
    {u"IY", {{{u"EE", 1.0f}, {u"", 0.0f}}}},
    {u"y", {{{u"EE", 1.0f}, {u"", 0.0f}}}},
    {u"AE", {{{u"AE", 1.2f}, {u"", 0.0f}}}},
    {u"f", {{{u"F_V", 1.0f}, {u"", 0.0f}}}},
    {u"v", {{{u"F_V", 1.0f}, {u"", 0.0f}}}},
    {u"IH", {{{u"Ih", 1.0f}, {u"", 0.0f}}}},
    {u"EH", {{{u"Ih", 1.2f}, {u"", 0.0f}}}},
    {u"AX", {{{u"Ih", 0.3f}, {u"", 0.0f}}}},
    {u"AA", {{{u"Ih", 1.0f}, {u"", 0.0f}}}},
    {u"OW", {{{u"Oh", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"OY", {{{u"Ih", 1.0f}, {u"Oh", 1.0f}}}},
    {u"g", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"k", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"h", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"N", {{{u"K_G_H_NG", 1.0f}, {u"", 0.0f}}}},
    {u"AO", {{{u"Oh", 1.0f}, {u"W_OO", 1.0f}}}},
    {u"r", {{{u"R", 1.0f}, {u"", 0.0f}}}},
    {u"s", {{{u"S_Z", 1.0f}, {u"", 0.0f}}}},
    {u"IX", {{{u"S_Z", 1.0f}, {u"", 0.0f}}}},
    {u"z", {{{u"S_Z", 1.0f}, {u"", 0.0f}}}},
    {u"t", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"l", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"d", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"n", {{{u"T_L_D_N", 1.0f}, {u"", 0.0f}}}},
    {u"T", {{{u"Th", 1.0f}, {u"", 0.0f}}}},
    {u"D", {{{u"Th", 1.0f}, {u"", 0.0f}}}},
    {u"w", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
    {u"UH", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
    {u"UW", {{{u"W_OO", 1.0f}, {u"", 0.0f}}}},
}};

// One viseme and one weight per row, with no second slot to blend. The results therefore differ
// from the blend tables: "EY" is Ah at 0.6 here, but Ah at 1.0 with Ih at 1.0 in
// PhoneSymbolVisemeBlends.
const std::array<PhonemeViseme, 41> PhonemeVisemes = {{
    {u"x", u"None", 1.0f},
    {u"AA", u"Ih", 1.0f},
    {u"AH", u"Ah", 1.0f},
    {u"h", u"K_G_H_NG", 1.0f},
    {u"AO", u"Oh", 1.0f},
    {u"AW", u"Ah", 1.0f},
    {u"OW", u"Oh", 1.0f},
    {u"OY", u"Oh", 1.0f},
    {u"UH", u"W_OO", 1.0f},
    {u"UW", u"W_OO", 1.0f},
    {u"EH", u"Ih", 1.0f},
    {u"AE", u"AE", 1.0f},
    {u"IH", u"Ih", 1.0f},
    {u"AY", u"Ah", 1.0f},
    {u"EY", u"Ah", 0.6f},
    {u"y", u"EE", 1.0f},
    {u"IY", u"EE", 1.0f},
    {u"r", u"R", 1.0f},
    {u"v", u"EE", 1.0f},
    {u"ER", u"W_OO", 1.0f},
    {u"w", u"T_L_D_N", 1.0f},
    {u"l", u"T_L_D_N", 1.0f},
    {u"n", u"K_G_H_NG", 1.0f},
    {u"NG", u"K_G_H_NG", 1.0f},
    {u"DH", u"Th", 1.0f},
    {u"d", u"T_L_D_N", 1.0f},
    {u"g", u"K_G_H_NG", 1.0f},
    {u"t", u"T_L_D_N", 1.0f},
    {u"k", u"K_G_H_NG", 1.0f},
    {u"z", u"S_Z", 1.0f},
    {u"TH", u"Th", 1.0f},
    {u"s", u"S_Z", 1.0f},
    {u"m", u"B_M_P", 1.0f},
    {u"b", u"B_M_P", 1.0f},
    {u"p", u"B_M_P", 1.0f},
    {u"f", u"F_V", 1.0f},
    {u"v", u"F_V", 1.0f},
    {u"CH", u"Ch_J", 1.0f},
    {u"j", u"Ch_J", 1.0f},
    {u"SH", u"Ch_J", 1.0f},
    {u"ZH", u"Ch_J", 1.0f},
}};

// These names are in capitals, while the phone tables above write some of them in mixed case, such
// as "Ah" for "AH" and "Ch_J" for "CH_J". Others, such as "W_OO", agree. An exact comparison
// between the two spellings fails for the mixed-case ones.
const std::vector<WString> VisemeNames = {
    u"NONE", u"EE", u"ER",      u"IH",    u"AH",      u"OH",       u"W_OO", u"S_Z",
    u"CH_J", u"F_V", u"TH",     u"T_L_D_N", u"B_M_P", u"K_G_H_NG", u"AE",   u"R",
};

namespace {
// Holds the one hook shared by the setter and getter below. Being a function-local static, it is
// constructed on the first call, so a hook can be set even while other globals are still being
// initialized. That construction is thread-safe in C++, but later reads and swaps are not
// synchronized.
VisemeChannelResetHookFn& HookSlot() {
  static VisemeChannelResetHookFn slot;
  return slot;
}
}  // namespace

// Takes the hook by value and swaps it in, so the slot already holds the new callable when the old
// one is destroyed. Passing a default-constructed hook takes the current one out. Callers must
// make sure no other thread is using the slot during the swap.
Result SetVisemeChannelResetHook(VisemeChannelResetHookFn hook) {
  HookSlot().swap(hook);  // the callable held before goes with `hook`
  return QV_OK;
}

// Returns a reference to the slot itself, not a copy, so a reference kept by a caller shows
// whatever hook is set later. Before the first set it refers to a default-constructed value, so
// check that there is a hook before calling it.
const VisemeChannelResetHookFn& VisemeChannelResetHook() { return HookSlot(); }

// ---- materials and texture channels

const std::array<const char16_t*, 14> TextureChannelNames = {
    u"Diffuse",      u"Opacity",  u"Bump",      u"Specular", u"Glow", u"Reflection", u"Diffuse_Blend",
    u"Refraction",   u"Cube",     u"Displacement", u"Metallic", u"Roughness", u"AO", u"Alpha_Remap",
};

// The numbering is separate from the positions in TextureChannelNames: Diffuse is 1 here and 0
// there, and Metallic is 0 here and 10 there. Spellings differ too, as with "DiffuseBlend" and
// "Diffuse_Blend", so convert between the two with an explicit mapping.
const std::map<std::int32_t, WString> TextureTypeNames = {
    {0, u"Metallic"},   {1, u"Diffuse"},      {2, u"Specular"},  {3, u"Roughness"}, {4, u"Glow"},
    {5, u"Displacement"}, {6, u"Opacity"},    {7, u"DiffuseBlend"}, {8, u"Bump"},   {9, u"Reflection"},
    {10, u"Refraction"}, {11, u"Cube"},       {12, u"AmbientOcclusion"},
};

const std::vector<WString> CharacterMaterialNames = {
    u"QV_Skin", u"QV_Eyewinker", u"QV_Iris", u"QV_Lens", u"QV_Cavity", u"QV_Tongue", u"QV_DownTeeth", u"QV_UpperTeeth",
};

// ---- IK solver properties

const std::array<const char16_t*, kIkPropertyCount> IkPropertyNames = {
    u"PT_LeftHandThumbSize", u"PT_LeftHandIndexSize", u"PT_LeftHandMiddleSize", u"PT_LeftHandRingSize",
    u"PT_LeftHandPinkySize", u"PT_LeftHandExtraSize", u"PT_RightHandThumbSize", u"PT_RightHandIndexSize",
    u"PT_RightHandMiddleSize", u"PT_RightHandRingSize", u"PT_RightHandPinkySize", u"PT_RightHandExtraSize",
    u"PT_LeftFootThumbSize", u"PT_LeftFootIndexSize", u"PT_LeftFootMiddleSize", u"PT_LeftFootRingSize",
    u"PT_LeftFootPinkySize", u"PT_LeftFootExtraSize", u"PT_RightFootThumbSize", u"PT_RightFootIndexSize",
    u"PT_RightFootMiddleSize", u"PT_RightFootRingSize", u"PT_RightFootPinkySize", u"PT_RightFootExtraSize",
    u"PT_HandBottomToWrist", u"PT_HandMiddleToWrist", u"PT_HandBackToWrist", u"PT_HandFrontToMiddle",
    u"PT_HandInToWrist", u"PT_HandOutToWrist", u"PT_FootBottomToAnkle", u"PT_FootMiddleToAnkle",
    u"PT_FootBackToAnkle", u"PT_FootFrontToMiddle", u"PT_FootInToAnkle", u"PT_FootOutToAnkle",
    u"PT_RealisticShoulder", u"PT_LeftUpLegRoll", u"PT_LeftLegRoll", u"PT_RightUpLegRoll",
    u"PT_RightLegRoll", u"PT_LeftArmRoll", u"PT_LeftForeArmRoll", u"PT_RightArmRoll", u"PT_RightForeArmRoll",
    u"PT_AnkleHeightCompensation", u"PT_AnkleProximityCompensation", u"PT_HipsHeightCompensation",
    u"PT_HipsTOffsetZ", u"PT_RollExtractionMode", u"PT_SpineStiffness", u"PT_CtrlNeckStiffness",
    u"PT_FootContactStiffness", u"PT_CtrlResistMaximumExtensionLeftKnee",
    u"PT_CtrlResistMaximumExtensionRightKnee", u"PT_CtrlResistMaximumExtensionLeftElbow",
    u"PT_CtrlResistMaximumExtensionRightElbow", u"PT_CtrlResistCompressionFactorLeftKnee",
    u"PT_CtrlResistCompressionFactorRightKnee", u"PT_CtrlResistCompressionFactorLeftElbow",
    u"PT_CtrlResistCompressionFactorRightElbow", u"PT_HandFingerContactRollStiffness",
    u"PT_FootFingerContactRollStiffness", u"PT_HandContactStiffness", u"PT_PullIterationCount",
    u"PT_LeftLegMaxExtensionAngle", u"PT_RightLegMaxExtensionAngle", u"PT_LeftArmMaxExtensionAngle",
    u"PT_RightArmMaxExtensionAngle", u"PT_ExtraCollarRatio", u"PT_CollarStiffnessX", u"PT_CollarStiffnessY",
    u"PT_CollarStiffnessZ", u"PT_ReachActorLeftShoulder", u"PT_ReachActorRightShoulder",
    u"PT_RealisticLeftKneeSolving", u"PT_RealisticRightKneeSolving", u"PT_StretchStartArmsAndLegs",
    u"PT_StretchStopArmsAndLegs", u"PT_TopSpineCorrection", u"PT_SnSScaleArmsAndLegs",
    u"PT_SnSReachLeftWrist", u"PT_SnSReachRightWrist", u"PT_SnSReachLeftAnkle", u"PT_SnSReachRightAnkle",
    u"PT_SnSScaleSpine", u"PT_SnSScaleSpineChildren", u"PT_SnSSpineFreedom", u"PT_SnSReachChestEnd",
    u"PT_SnSScaleNeck", u"PT_SnSNeckFreedom", u"PT_SnSReachHead", u"PT_LeftUpLegRollEx", u"PT_LeftLegRollEx",
    u"PT_RightUpLegRollEx", u"PT_RightLegRollEx", u"PT_LeftArmRollEx", u"PT_LeftForeArmRollEx",
    u"PT_RightArmRollEx", u"PT_RightForeArmRollEx", u"PT_LeftAnkle", u"PT_RightAnkle", u"PT_Chest",
    u"PT_LeftWrist", u"PT_RightWrist", u"PT_LeftKnee", u"PT_RightKnee", u"PT_Head", u"PT_LeftElbow",
    u"PT_RightElbow", u"PT_LeftAnkleRotation", u"PT_RightAnkleRotation", u"PT_HeadRotation",
    u"PT_LeftWristRotation", u"PT_RightWristRotation", u"PT_LeftFingerBase", u"PT_RightFingerBase",
    u"PT_LeftToesBase", u"PT_RightToesBase", u"PT_LeftFingerBaseRotation", u"PT_RightFingerBaseRotation",
    u"PT_LeftToesBaseRotation", u"PT_RightToesBaseRotation", u"PT_ChestRotation", u"PT_LowerChestRotation",
    u"PT_LeftHandThumb", u"PT_LeftHandIndex", u"PT_LeftHandMiddle", u"PT_LeftHandRing", u"PT_LeftHandPinky",
    u"PT_LeftHandExtraFinger", u"PT_RightHandThumb", u"PT_RightHandIndex", u"PT_RightHandMiddle",
    u"PT_RightHandRing", u"PT_RightHandPinky", u"PT_RightHandExtraFinger", u"PT_LeftFootThumb",
    u"PT_LeftFootIndex", u"PT_LeftFootMiddle", u"PT_LeftFootRing", u"PT_LeftFootPinky",
    u"PT_LeftFootExtraFinger", u"PT_RightFootThumb", u"PT_RightFootIndex", u"PT_RightFootMiddle",
    u"PT_RightFootRing", u"PT_RightFootPinky", u"PT_RightFootExtraFinger", u"PT_CtrlPullLeftFoot",
    u"PT_CtrlPullRightFoot", u"PT_CtrlPullLeftHand", u"PT_CtrlPullRightHand", u"PT_CtrlPullHead",
    u"PT_CtrlPullLeftToeBase", u"PT_CtrlPullLeftKnee", u"PT_CtrlPullRightToeBase", u"PT_CtrlPullRightKnee",
    u"PT_CtrlPullLeftFingerBase", u"PT_CtrlPullLeftElbow", u"PT_CtrlPullRightFingerBase",
    u"PT_CtrlPullRightElbow", u"PT_CtrlPullChestPullLeftHand", u"PT_CtrlPullChestPullRightHand",
    u"PT_CtrlPullResistHipsPosition", u"PT_CtrlPullEnforceGravity", u"PT_CtrlResistHipsOrientation",
    u"PT_CtrlResistChestPosition", u"PT_CtrlResistChestOrientation", u"PT_CtrlResistLeftCollar",
    u"PT_CtrlResistRightCollar", u"PT_CtrlResistLeftKnee", u"PT_CtrlResistRightKnee",
    u"PT_CtrlResistLeftElbow", u"PT_CtrlResistRightElbow", u"PT_HipsTOffsetX", u"PT_HipsTOffsetY",
    u"PT_ChestTOffsetX", u"PT_ChestTOffsetY", u"PT_ChestTOffsetZ",
};

namespace {

// Runs of consecutive indexes that map to consecutive solver numbers.
struct PropertyRun {
  // Positions in IkPropertyNames; both ends belong to the run, so a run of one property has equal
  // first and last indexes.
  std::uint32_t FirstIndex;
  std::uint32_t LastIndex;
  // The solver number of FirstIndex; the rest of the run counts up from it.
  std::uint32_t FirstNumber;
};
// The runs cover indexes 0 to 179 in order, without gaps or overlaps, and no solver number occurs
// twice. A run ends wherever the numbers stop rising in step: indexes 25 and 26 map to 65 and 64,
// so each needs its own row. Inserting a name into IkPropertyNames shifts every later index, and
// the rows from there on must be changed with it.
constexpr PropertyRun kPropertyRuns[] = {
    {0, 23, 143},   {24, 24, 63},   {25, 25, 65},  {26, 26, 64},   {27, 29, 66},   {30, 30, 56},
    {31, 31, 58},   {32, 32, 57},   {33, 35, 59},  {36, 36, 167},  {37, 44, 75},   {45, 47, 3},
    {48, 48, 117},  {49, 49, 141},  {50, 50, 114}, {51, 51, 126},  {52, 63, 129},  {64, 64, 142},
    {65, 74, 168},  {75, 78, 179},  {79, 79, 203}, {80, 99, 183},  {100, 148, 6},  {149, 174, 88},
    {175, 176, 115}, {177, 179, 118},
};

// Expands the runs into one entry per property. For index 40, the run {37, 44, 75} gives 75 + (40
// - 37) = 78. Because emplace keeps the entry already there, overlapping runs would silently keep
// the number from the earlier row.
std::map<std::uint32_t, std::uint32_t> BuildPropertyNumbers() {
  std::map<std::uint32_t, std::uint32_t> numbers;
  for (const PropertyRun& run : kPropertyRuns)
    for (std::uint32_t i = run.FirstIndex; i <= run.LastIndex; ++i)
      numbers.emplace(i, run.FirstNumber + (i - run.FirstIndex));
  return numbers;
}

}  // namespace

// Keyed by position in IkPropertyNames, so going from a property name to a solver number takes two
// steps: find the name's index, then look it up here. Neighbouring numbers can lie far apart by
// index: PT_HipsTOffsetX is index 175 with number 115, while PT_HipsTOffsetZ is index 48 with
// number 117.
const std::map<std::uint32_t, std::uint32_t> HikSolverPropertyNumbers = BuildPropertyNumbers();

// ---- load-time names

const WString BindPoseControlName = u"BindPoseMaker";
// Two characters, a dollar sign and one backslash; the second backslash is only the C++ escape.
const WString TemplatePathPrefix = u"$\\";
// The upper bound, itself accepted. It and OldestScriptSource must keep the "M.m" form with plain
// digits, since IsScriptSourceInWindow doesn't check whether the bounds parse; a malformed one
// would leave zeros or partial values in the comparison.
const WString NewestScriptSource = u"8.99";
const WString OldestScriptSource = u"8.0";

namespace {

// Major and minor of "M.m" as whole numbers; false without a point or digits.
bool ParseScriptVersion(const WString& text, std::int64_t& major, std::int64_t& minor) {
  // Splits at the first point. Any further point ends up in the minor part and is rejected there
  // as a non-digit, so "8.1.2" fails.
  const std::size_t dot = text.find(u'.');
  if (dot == WString::npos) return false;
  auto number = [](WStringView digits, std::int64_t& value) {
    // An empty part fails, which rules out "8." and ".5". The limit of nine digits keeps the value
    // at or below 999999999, so the multiplication below can't overflow.
    if (digits.empty() || digits.size() > 9) return false;
    value = 0;
    for (char16_t c : digits) {
      // Accepts only the digits 0 to 9, so signs, spaces and letters fail. A failure part way
      // leaves the digits read so far in value, so the outputs mean something only when the whole
      // parse returns true.
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
    }
    return true;
  };
  const WStringView view(text);
  // The minor part is read as a whole number, not as a decimal fraction: "8.5" gives 5 and "8.45"
  // gives 45, so 8.45 counts as newer than 8.5. If the major part fails, the minor output is left
  // untouched.
  return number(view.substr(0, dot), major) && number(view.substr(dot + 1), minor);
}

// Returns -1, 0 or 1. The minor numbers count only when the majors are equal, so 8.99 comes before
// 9.0.
int CompareVersions(std::int64_t aMajor, std::int64_t aMinor, std::int64_t bMajor, std::int64_t bMinor) {
  if (aMajor != bMajor) return aMajor < bMajor ? -1 : 1;
  if (aMinor != bMinor) return aMinor < bMinor ? -1 : 1;
  return 0;
}

}  // namespace

// Tells whether a version lies between OldestScriptSource and NewestScriptSource, both included.
// With bounds 8.0 and 8.99, "8.45" passes, while "7.9", "9.0" and "8.100" don't, the last because
// minor 100 is greater than 99.
bool IsScriptSourceInWindow(const WString& source) {
  std::int64_t major = 0, minor = 0, loMajor = 0, loMinor = 0, hiMajor = 0, hiMinor = 0;
  // Text that doesn't parse counts as outside the window; the caller can't tell it from a version
  // that is too old or too new.
  if (!ParseScriptVersion(source, major, minor)) return false;
  ParseScriptVersion(OldestScriptSource, loMajor, loMinor);
  ParseScriptVersion(NewestScriptSource, hiMajor, hiMinor);
  return CompareVersions(major, minor, loMajor, loMinor) >= 0 && CompareVersions(major, minor, hiMajor, hiMinor) <= 0;
}

// ---- JSON

namespace {

// Builds a JSON object by appending to one string. It doesn't check structure: the caller must
// follow each Key with exactly one value and call Finish once at the end.
class JsonOut {
 public:
  void String(WStringView text) {
    m_out += '"';
    for (char16_t c : text) {
      if (c == u'"' || c == u'\\') {
        m_out += '\\';
        m_out += static_cast<char>(c);
      } else if (c < 0x20 || c > 0x7E) {
        // Large enough for the backslash, the u, four hex digits and the terminator, 7 bytes in
        // all; a char16_t never needs more than four hex digits.
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        m_out += buf;
      } else {
        // Only values from 0x20 to 0x7E reach this cast, so nothing is lost.
        m_out += static_cast<char>(c);
      }
    }
    m_out += '"';
  }
  void Number(long long v) { m_out += std::to_string(v); }
  // Nine significant digits are enough to read back the same float. Rounding of the stored value
  // becomes visible: 1.2f is written as 1.20000005, while 1.0f is just 1. The value must be
  // finite, as JSON has no form for infinity or NaN.
  void Float(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    m_out += buf;
  }
  // Appends text without escaping, for brackets and commas that the caller places itself.
  void Raw(const char* text) { m_out += text; }
  // Starts the next member of the top-level object. The first call opens the object and later ones
  // write the separating comma, so no table needs to know whether it is first. The name is not
  // escaped and must contain no quotes or backslashes.
  void Key(const char* table) {
    m_out += m_first ? "{\n" : ",\n";
    m_first = false;
    m_out += '"';
    m_out += table;
    m_out += "\":";
  }
  // The callback must write exactly one JSON value per item. The comma goes in front of every item
  // but the first, so an empty range gives [] and there is no trailing comma.
  template <class Range, class Fn>
  void Array(const Range& range, Fn each) {
    m_out += '[';
    bool first = true;
    for (const auto& item : range) {
      if (!first) m_out += ',';
      first = false;
      each(item);
    }
    m_out += ']';
  }
  // Maps are written as arrays of [key, value] pairs, which keeps integer keys.
  template <class Map, class Fn>
  void Pairs(const Map& map, Fn value) {
    // Reuses Array for the outer list and its commas; each entry becomes a two-element array, for
    // example [0,"Hip"] in HikEffectorNames. The value callback may write a nested array, as long
    // as it is one value.
    Array(map, [&](const auto& kv) {
      m_out += '[';
      Key_(kv.first);
      m_out += ',';
      value(kv.second);
      m_out += ']';
    });
  }
  // Closes the object and moves the text out, so the writer must not be used afterwards. At least
  // one Key must have come before, since that is what writes the opening brace.
  std::string Finish() {
    m_out += "\n}\n";
    return std::move(m_out);
  }

 private:
  // The overload chosen by the map's key type decides the form: names are quoted and escaped,
  // integers are written bare.
  void Key_(const WString& k) { String(k); }
  void Key_(std::int32_t k) { Number(k); }
  void Key_(std::uint32_t k) { Number(k); }

  std::string m_out;
  // True until the first Key; it tells Key whether to open the object or write a comma.
  bool m_first = true;
};

// Writes each row as one flat array, the phoneme followed by viseme and weight in turn: "aw"
// becomes ["aw","Ah",1,"W_OO",1]. Slots with weight 0 are written as well, so the rows keep an
// equal length and a reader can go by position.
void WriteBlends(JsonOut& j, const std::array<PhonemeVisemeBlend, 40>& rows) {
  j.Array(rows, [&](const PhonemeVisemeBlend& row) {
    j.Raw("[");
    j.String(row.Phoneme);
    for (const WeightedViseme& v : row.Visemes) {
      j.Raw(",");
      j.String(v.Viseme);
      j.Raw(",");
      j.Float(v.Weight);
    }
    j.Raw("]");
  });
}

}  // namespace

// Writes the tables in a fixed order under their own names. Sets and maps come out sorted by key
// and arrays in listed order, so unchanged tables give the same text on each call, and BaseBoneSet
// appears sorted rather than as typed above. A table added here needs a Key call followed by one
// value.
std::string CharacterTablesJson() {
  JsonOut j;
  auto str = [&](const auto& s) { j.String(s); };
  // Widens to long long so that signed and unsigned 32-bit values go through the same call without
  // loss.
  auto num = [&](auto v) { j.Number(static_cast<long long>(v)); };
  j.Key("BaseBoneSet");
  j.Array(BaseBoneSet, str);
  j.Key("BaseBoneHikIdMap");
  j.Pairs(BaseBoneHikIdMap, num);
  j.Key("StandardBoneHikIdMap");
  j.Pairs(StandardBoneHikIdMap, num);
  j.Key("HikBoneIdNames");
  j.Pairs(HikBoneIdNames, str);
  j.Key("MotionPartHikBones");
  // The value is itself a list, so each entry becomes a key followed by an array of ids.
  j.Pairs(MotionPartHikBones, [&](const std::vector<std::int32_t>& ids) { j.Array(ids, num); });
  j.Key("HikEffectorNames");
  j.Pairs(HikEffectorNames, str);
  j.Key("HikEffectorParents");
  j.Pairs(HikEffectorParents, num);
  j.Key("ReachChannelNames");
  j.Pairs(ReachChannelNames, [&](const char16_t* s) { j.String(s); });
  j.Key("EffectorAttributePaths");
  j.Array(EffectorAttributePaths, [&](const char16_t* s) { j.String(s); });
  j.Key("PhoneIdNames");
  j.Array(PhoneIdNames, [&](const char16_t* s) { j.String(s); });
  j.Key("PhoneIdSymbols");
  j.Array(PhoneIdSymbols, [&](const char16_t* s) { j.String(s); });
  j.Key("PhoneVisemeBlends");
  WriteBlends(j, PhoneVisemeBlends);
  j.Key("PhoneSymbolVisemeBlends");
  WriteBlends(j, PhoneSymbolVisemeBlends);
  j.Key("PhonemeVisemes");
  // Rows are [phoneme, viseme, weight]; the one for "EY" reads ["EY","Ah",0.600000024], since 0.6
  // has no exact float form.
  j.Array(PhonemeVisemes, [&](const PhonemeViseme& row) {
    j.Raw("[");
    j.String(row.Phoneme);
    j.Raw(",");
    j.String(row.Viseme);
    j.Raw(",");
    j.Float(row.Weight);
    j.Raw("]");
  });
  j.Key("VisemeNames");
  j.Array(VisemeNames, str);
  j.Key("TextureChannelNames");
  j.Array(TextureChannelNames, [&](const char16_t* s) { j.String(s); });
  j.Key("TextureTypeNames");
  j.Pairs(TextureTypeNames, str);
  j.Key("CharacterMaterialNames");
  j.Array(CharacterMaterialNames, str);
  j.Key("IkPropertyNames");
  j.Array(IkPropertyNames, [&](const char16_t* s) { j.String(s); });
  j.Key("HikSolverPropertyNumbers");
  j.Pairs(HikSolverPropertyNumbers, num);
  j.Key("LoadTimeNames");
  // Pointers are used so the strings aren't copied into the temporary array. The entries carry no
  // names, so a reader relies on this order, in which the newest version comes before the oldest.
  j.Array(std::array<const WString*, 4>{&BindPoseControlName, &TemplatePathPrefix, &NewestScriptSource,
                                        &OldestScriptSource},
          [&](const WString* s) { j.String(*s); });
  return j.Finish();
}

}  // namespace QV
