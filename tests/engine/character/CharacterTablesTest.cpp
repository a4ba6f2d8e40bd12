// The constant tables of the character code, checked against tables typed in
// here a second time (by the naming rules where the tables follow rules), and
// through the JSON that classreg --tables prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qv/character/CharacterTables.h"

namespace QV {
namespace {

// ---- a second writer of the same JSON form: strings quoted, maps as [key, value] pairs

std::string Q(const std::string& s) {
  // Only quotes and backslashes are escaped, so control characters would pass through raw. The
  // LoadTimeNames entry made of a dollar sign and one backslash comes out with the backslash
  // doubled.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
std::string F(float v) {
  char buf[32];
  // Nine significant digits are enough to tell any two floats apart, so a weight that differs in
  // its last bit fails the text comparison. For example 1.0f prints as 1, 1.2f as 1.20000005 and
  // 0.3f as 0.300000012.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}
std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  // The comma goes in front of each item but the first, so an empty list prints as []. Items are
  // pasted as they are and must already be JSON text.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}
std::string Strings(const std::vector<std::string>& names) {
  std::vector<std::string> q;
  for (const auto& n : names) q.push_back(Q(n));
  return List(q);
}
// String keys are quoted and integer keys stay bare. The choice has to be made with if constexpr,
// because std::to_string does not compile for a string key.
template <class K>
std::string Key(const K& k) {
  if constexpr (std::is_same_v<K, std::string>) return Q(k);
  else return std::to_string(k);
}
template <class K, class V, class Fn>
std::string Pairs(const std::map<K, V>& m, Fn value) {
  // Rows follow the order of std::map, ascending by key and bytewise for strings. The tables are
  // compared as text, so the library has to print its rows in that same order. A map with the
  // single entry 1 to Hips, written with Str, gives [[1,"Hips"]].
  std::vector<std::string> rows;
  for (const auto& [k, v] : m) rows.push_back("[" + Key(k) + "," + value(v) + "]");
  return List(rows);
}
std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Str(const std::string& s) { return Q(s); }

// The library's JSON, one table per line.
std::map<std::string, std::string> LibraryTables() {
  // Relies on the library printing each table on a line of its own, with the braces on separate
  // lines. A table broken over two lines would be reported as a bad line instead of being parsed.
  std::map<std::string, std::string> tables;
  std::istringstream in(CharacterTablesJson());
  std::string line;
  while (std::getline(in, line)) {
    if (line == "{" || line == "}") continue;
    // Each table line but the last ends in a comma that separates it from the next and is not part
    // of the value.
    if (!line.empty() && line.back() == ',') line.pop_back();
    // The first quote followed by a colon closes the table name. In "AB":[1] it is found at 3, so
    // the name is the 2 characters from 1 on and the value starts at 5, just past the colon.
    const std::size_t colon = line.find("\":");
    if (line.size() < 3 || line[0] != '"' || colon == std::string::npos) {
      // The failure is recorded without stopping, so the remaining tables are still read and
      // compared.
      ADD_FAILURE() << "not a table line: " << line;
      continue;
    }
    tables[line.substr(1, colon - 1)] = line.substr(colon + 2);
  }
  return tables;
}

// The order sets numbers: the bone ids and the effector indices below are counted off by walking
// this list once per limb. Moving an entry would shift both expected tables.
const char* const kFingers[] = {"Thumb", "Index", "Middle", "Ring", "Pinky", "ExtraFinger"};

// ---- the tables typed in again

std::vector<std::string> ExpectedBaseBoneSet() {
  // The 22 names here belong to no repeated pattern. Each side then adds a hand with 15 finger
  // bones, 8 arm bones and 15 leg bones, which makes 22 + 32 + 16 + 30 = 100.
  std::vector<std::string> n = {"Head",     "NeckTwist02", "NeckTwist01", "FacialBone", "L_Eye",     "R_Eye",
                                "Tongue01", "Tongue02",    "Tongue03",    "Teeth01",    "Teeth02",   "JawRoot",
                                "UpperJaw", "Spine02",     "Spine01",     "L_RibsTwist", "L_Breast", "R_RibsTwist",
                                "R_Breast", "Waist",       "Pelvis",      "Hip"};
  for (const char* s : {"L", "R"}) {
    n.push_back(std::string(s) + "_Hand");
    for (const char* f : {"Thumb", "Index", "Mid", "Ring", "Pinky"})
      for (int k = 1; k <= 3; ++k) n.push_back(std::string(s) + "_" + f + std::to_string(k));
  }
  for (const char* s : {"L", "R"})
    for (const char* b : {"Clavicle", "Upperarm", "UpperarmTwist01", "UpperarmTwist02", "Forearm", "ElbowShareBone",
                          "ForearmTwist01", "ForearmTwist02"})
      n.push_back(std::string(s) + "_" + b);
  for (const char* s : {"L", "R"})
    for (const char* b : {"Thigh", "ThighTwist01", "ThighTwist02", "Calf", "KneeShareBone", "CalfTwist01",
                          "CalfTwist02", "Foot", "ToeBase", "BigToe1", "IndexToe1", "MidToe1", "RingToe1",
                          "PinkyToe1", "ToeBaseShareBone"})
      n.push_back(std::string(s) + "_" + b);
  // The set gives the sorted order in which the table is compared, and it also swallows
  // duplicates. A name typed twice would therefore show up as a size below 100 in the check that
  // follows.
  std::set<std::string> sorted;
  for (const auto& b : n) sorted.insert("HX_Base_" + b);
  EXPECT_EQ(sorted.size(), 100u);
  return {sorted.begin(), sorted.end()};
}

std::map<std::string, std::int64_t> ExpectedBaseBoneHikIds() {
  std::map<std::string, std::int64_t> m;
  // Many bones may share one id, but a bone may have only one. emplace refuses a name that is
  // already there, so a bone listed under two ids fails with its name in the message.
  auto add = [&](std::int64_t id, std::vector<std::string> names) {
    for (const auto& n : names) EXPECT_TRUE(m.emplace("HX_Base_" + n, id).second) << n;
  };
  add(1, {"Hip", "Pelvis"});
  add(8, {"Waist", "R_Abdominal", "R_AbdominalNub", "L_Abdominal", "L_AbdominalNub"});
  add(15, {"Head", "HeadNub", "FacialBone", "R_EyeRoot", "R_Eye", "L_EyeRoot", "L_Eye", "JawRoot", "Tongue01",
           "Tongue02", "Tongue03", "Tongue03Nub", "Teeth01", "Teeth02", "UpperJaw"});
  add(20, {"NeckTwist01"});
  add(32, {"NeckTwist02"});
  add(23, {"Spine01"});
  std::vector<std::string> chest = {"Spine02"};
  for (const char* s : {"L", "R"})
    for (const char* b : {"Ribs", "RibsNub", "RibsTwist", "Breast", "BreastNub"}) chest.push_back(std::string(s) + "_" + b);
  add(24, chest);
  // Holds the ids that differ between left and right, so that the naming rules are written once
  // for both sides. The initialisers below are positional and depend on this member order. The
  // last member is the id of the first finger joint, 50 or 74.
  struct Side {
    const char* s;
    std::int64_t upLeg, leg, foot, toeBase, shoulder, arm, foreArm, hand, fingers;
  };
  for (const Side& d : {Side{"L", 2, 3, 4, 16, 18, 9, 10, 11, 50}, Side{"R", 5, 6, 7, 17, 19, 12, 13, 14, 74}}) {
    const std::string s = std::string(d.s) + "_";
    add(d.upLeg, {s + "Thigh", s + "ThighTwist01", s + "ThighTwist02", s + "Hip0", s + "Hip0Nub"});
    add(d.leg, {s + "Calf", s + "Knee", s + "CalfTwist01", s + "CalfTwist02"});
    // ToeBase and the ten toe names take the foot's id. Only ToeBaseShareBone gets the toe base
    // id, 16 on the left and 17 on the right.
    std::vector<std::string> foot = {s + "Foot", s + "ToeBase"};
    for (int t = 0; t < 5; ++t) {
      foot.push_back(s + "Toe" + std::to_string(t) + "0");
      foot.push_back(s + "Toe" + std::to_string(t) + "0Nub");
    }
    add(d.foot, foot);
    add(d.toeBase, {s + "ToeBaseShareBone"});
    add(d.shoulder, {s + "Clavicle"});
    add(d.arm, {s + "Upperarm", s + "UpperarmTwist01", s + "UpperarmTwist02"});
    add(d.foreArm, {s + "Forearm", s + "Elbow", s + "ForearmTwist01", s + "ForearmTwist02"});
    add(d.hand, {s + "Hand"});
    // Each finger owns a block of four ids but uses only three, one per joint, and the end nub
    // shares the id of the last joint. On the right, finger 4 has joints 90, 91 and 92, and its
    // nub is 92 as well.
    for (int f = 0; f < 5; ++f) {
      for (int g = 0; g < 3; ++g) add(d.fingers + 4 * f + g, {s + "Finger" + std::to_string(f) + std::to_string(g)});
      add(d.fingers + 4 * f + 2, {s + "Finger" + std::to_string(f) + "Nub"});
    }
  }
  return m;
}

std::map<std::string, std::int64_t> ExpectedStandardBoneHikIds() {
  // Unlike the base bones, each bone here has an id of its own: these 22 and the 30 finger joints
  // added below make 52 ids.
  std::map<std::string, std::int64_t> m = {
      {"QV_Hips", 1},       {"QV_L_Thigh", 2},     {"QV_L_Calf", 3},      {"QV_L_Foot", 4},      {"QV_R_Thigh", 5},
      {"QV_R_Calf", 6},     {"QV_R_Foot", 7},      {"QV_Waist", 8},       {"QV_L_UpperArm", 9},  {"QV_L_Forearm", 10},
      {"QV_L_Hand", 11},    {"QV_R_UpperArm", 12}, {"QV_R_Forearm", 13},  {"QV_R_Hand", 14},     {"QV_Head", 15},
      {"QV_L_Toe", 16},     {"QV_R_Toe", 17},      {"QV_L_Clavicle", 18}, {"QV_R_Clavicle", 19}, {"QV_Neck", 20},
      {"QV_Spine01", 23},   {"QV_Spine02", 24}};
  for (int f = 0; f < 5; ++f)
    for (int s = 0; s < 3; ++s) {
      // The first digit is the finger and the second the joint, and fingers start four ids apart.
      // QV_L_Finger21 thus gets 50 + 8 + 1 = 59.
      const std::string digits = std::to_string(f) + std::to_string(s);
      m["QV_L_Finger" + digits] = 50 + 4 * f + s;
      m["QV_R_Finger" + digits] = 74 + 4 * f + s;
    }
  return m;
}

std::map<std::int64_t, std::string> ExpectedHikBoneNames() {
  // A bone's id is its place in this list plus one, so the order of the blocks matters as much as
  // the names. The fixed names fill ids 1 to 22.
  std::vector<std::string> n = {"Hips",     "LeftUpLeg",  "LeftLeg",     "LeftFoot",      "RightUpLeg",
                                "RightLeg", "RightFoot",  "Spine",       "LeftArm",       "LeftForeArm",
                                "LeftHand", "RightArm",   "RightForeArm", "RightHand",    "Head",
                                "LeftToeBase", "RightToeBase", "LeftShoulder", "RightShoulder", "Neck",
                                "LeftFingerBase", "RightFingerBase"};
  // Spine1 to Spine9 take ids 23 to 31 and Neck1 to Neck9 take 32 to 40. That agrees with the base
  // bone table, where Spine01 is 23 and NeckTwist02 is 32.
  for (int i = 1; i <= 9; ++i) n.push_back("Spine" + std::to_string(i));
  for (int i = 1; i <= 9; ++i) n.push_back("Neck" + std::to_string(i));
  // These nine names take ids 41 to 49, which makes the finger joints start at 50 with
  // LeftHandThumb1 and puts RightHandThumb1 at 74.
  for (const char* r : {"LeftUpLegRoll", "LeftLegRoll", "RightUpLegRoll", "RightLegRoll", "LeftArmRoll",
                        "LeftForeArmRoll", "RightArmRoll", "RightForeArmRoll", "HipsTranslation"})
    n.push_back(r);
  for (const char* limb : {"LeftHand", "RightHand", "LeftFoot", "RightFoot"})
    for (const char* f : kFingers)
      for (int j = 1; j <= 4; ++j) n.push_back(std::string(limb) + f + std::to_string(j));
  // One name per finger and limb without a joint number, ids 146 to 169. The two collar names
  // after them close the table at 170 and 171.
  for (const char* limb : {"LeftInHand", "RightInHand", "LeftInFoot", "RightInFoot"})
    for (const char* f : kFingers) n.push_back(std::string(limb) + f);
  n.push_back("LeftCollarExtra");
  n.push_back("RightCollarExtra");
  std::map<std::int64_t, std::string> m;
  // Ids start at 1, so 0 is never a bone in this table.
  for (std::size_t i = 0; i < n.size(); ++i) m[static_cast<std::int64_t>(i + 1)] = n[i];
  EXPECT_EQ(m.size(), 171u);
  return m;
}

std::vector<std::string> ExpectedEffectorNames() {
  // Here the position is the number itself, counted from 0, unlike the bone names, which count
  // from 1. These 20 names are followed by one per limb and finger, 44 in all.
  std::vector<std::string> n = {"Hip",       "LeftFoot",  "RightFoot",    "LeftHand",      "RightHand",
                                "LeftKnee",  "RightKnee", "LeftElbow",    "RightElbow",    "ChestOrigin",
                                "Neck",      "LeftToe",   "RightToe",     "LeftShoulder",  "RightShoulder",
                                "Head",      "LeftHip",   "RightHip",     "LeftFingerBase", "RightFingerBase"};
  for (const char* limb : {"LeftHand", "RightHand", "LeftFoot", "RightFoot"})
    for (const char* f : kFingers) n.push_back(std::string(limb) + f);
  return n;
}

// A null b marks a row with a single viseme, in which case wb is ignored when the row is printed.
struct Blend {
  const char* phone;
  const char* a;
  float wa;
  const char* b;
  float wb;
};
std::string Blends(const std::vector<Blend>& rows) {
  // A missing second viseme is written as an empty name with weight 0, so each row has five
  // fields. One("aa", "Ah") becomes ["aa","Ah",1,"",0]. The null test is needed because Q takes a
  // std::string, which must not be built from a null pointer.
  std::vector<std::string> out;
  for (const Blend& r : rows)
    out.push_back(List({Q(r.phone), Q(r.a), F(r.wa), Q(r.b ? r.b : ""), F(r.b ? r.wb : 0.0f)}));
  return List(out);
}
Blend One(const char* p, const char* v, float w = 1.0f) { return {p, v, w, nullptr, 0.0f}; }
// Both visemes get full weight, so the two weights add up to 2 and are not normalised.
Blend Two(const char* p, const char* a, const char* b) { return {p, a, 1.0f, b, 1.0f}; }

// The rows are compared in order. A later test also picks out row 14, "ae", by its index, so
// inserting a row ahead of it would break that test too.
std::vector<Blend> ExpectedPhoneBlends() {
  return {One("aa", "Ah"),       One("ah", "Ah"),       Two("aw", "Ah", "W_OO"),  Two("ay", "Ah", "Ih"),
          Two("ey", "Ah", "Ih"), One("b", "B_M_P"),     One("m", "B_M_P"),        One("p", "B_M_P"),
          One("ch", "Ch_J"),     One("jh", "Ch_J"),     One("sh", "Ch_J"),        One("zh", "Ch_J"),
          One("iy", "EE"),       One("y", "EE"),        One("ae", "AE", 1.2f),    One("er", "Er"),
          One("f", "F_V"),       One("v", "F_V"),       One("ih", "Ih"),          One("eh", "Ih", 1.2f),
          One("ax", "Ih", 0.3f), Two("ow", "Oh", "W_OO"), Two("oy", "Ih", "Oh"),  One("g", "K_G_H_NG"),
          One("k", "K_G_H_NG"),  One("h", "K_G_H_NG"),  One("ng", "K_G_H_NG"),    Two("ao", "Oh", "W_OO"),
          One("r", "R"),         One("s", "S_Z"),       One("z", "S_Z"),          One("t", "T_L_D_N"),
          One("l", "T_L_D_N"),   One("d", "T_L_D_N"),   One("n", "T_L_D_N"),      One("th", "Th"),
          One("dh", "Th"),       One("w", "W_OO"),      One("uh", "W_OO"),        One("uw", "W_OO")};
}

// Same row form as the phone table but keyed by another spelling of the sounds, for example "C"
// where the phones have "ch". It has its own order and, unlike the phone table, no row that uses
// the Er viseme.
std::vector<Blend> ExpectedSymbolBlends() {
  return {One("UX", "Ah"),        Two("AW", "Ah", "W_OO"), Two("AY", "Ah", "Ih"),   Two("EY", "Ah", "Ih"),
          One("b", "B_M_P"),      One("m", "B_M_P"),       One("p", "B_M_P"),       One("C", "Ch_J"),
          One("J", "Ch_J"),       One("S", "Ch_J"),        One("Z", "Ch_J"),        One("IY", "EE"),
          One("y", "EE"),         One("AE", "AE", 1.2f),   One("f", "F_V"),         One("v", "F_V"),
          One("IH", "Ih"),        One("EH", "Ih", 1.2f),   One("AX", "Ih", 0.3f),   One("AA", "Ih"),
          Two("OW", "Oh", "W_OO"), Two("OY", "Ih", "Oh"),  One("g", "K_G_H_NG"),    One("k", "K_G_H_NG"),
          One("h", "K_G_H_NG"),   One("N", "K_G_H_NG"),    Two("AO", "Oh", "W_OO"), One("r", "R"),
          One("s", "S_Z"),        One("IX", "S_Z"),        One("z", "S_Z"),         One("t", "T_L_D_N"),
          One("l", "T_L_D_N"),    One("d", "T_L_D_N"),     One("n", "T_L_D_N"),     One("T", "Th"),
          One("D", "Th"),         One("w", "W_OO"),        One("UH", "W_OO"),       One("UW", "W_OO")};
}

std::string ExpectedPhonemeVisemes() {
  // Kept as a list of rows and not as a map because "v" occurs twice, and a map would lose one of
  // the two.
  const char* rows[][2] = {
      {"x", "None"},      {"AA", "Ih"},     {"AH", "Ah"},      {"h", "K_G_H_NG"}, {"AO", "Oh"},      {"AW", "Ah"},
      {"OW", "Oh"},       {"OY", "Oh"},     {"UH", "W_OO"},    {"UW", "W_OO"},    {"EH", "Ih"},      {"AE", "AE"},
      {"IH", "Ih"},       {"AY", "Ah"},     {"EY", "Ah"},      {"y", "EE"},       {"IY", "EE"},      {"r", "R"},
      {"v", "EE"},        {"ER", "W_OO"},   {"w", "T_L_D_N"},  {"l", "T_L_D_N"},  {"n", "K_G_H_NG"}, {"NG", "K_G_H_NG"},
      {"DH", "Th"},       {"d", "T_L_D_N"}, {"g", "K_G_H_NG"}, {"t", "T_L_D_N"},  {"k", "K_G_H_NG"}, {"z", "S_Z"},
      {"TH", "Th"},       {"s", "S_Z"},     {"m", "B_M_P"},    {"b", "B_M_P"},    {"p", "B_M_P"},    {"f", "F_V"},
      {"v", "F_V"},       {"CH", "Ch_J"},   {"j", "Ch_J"},     {"SH", "Ch_J"},    {"ZH", "Ch_J"}};
  std::vector<std::string> out;
  int i = 0;
  // Only the row at index 14, "EY", has a weight other than 1. The counter moves once per row, so
  // a row added before it would hand the 0.6 to a neighbour.
  for (const auto& r : rows) out.push_back(List({Q(r[0]), Q(r[1]), F(i++ == 14 ? 0.6f : 1.0f)}));
  EXPECT_EQ(out.size(), 41u);
  return List(out);
}

std::map<std::int64_t, std::int64_t> ExpectedSolverNumbers() {
  // Typed from the run table: (first index, last index, first number).
  const std::int64_t runs[][3] = {{0, 23, 143},  {24, 24, 63},   {25, 25, 65},   {26, 26, 64},   {27, 29, 66},
                                  {30, 30, 56},  {31, 31, 58},   {32, 32, 57},   {33, 35, 59},   {36, 36, 167},
                                  {37, 44, 75},  {45, 47, 3},    {48, 48, 117},  {49, 49, 141},  {50, 50, 114},
                                  {51, 51, 126}, {52, 63, 129},  {64, 64, 142},  {65, 74, 168},  {75, 78, 179},
                                  {79, 79, 203}, {80, 99, 183},  {100, 148, 6},  {149, 174, 88}, {175, 176, 115},
                                  {177, 179, 118}};
  // Within a run, index and number rise together: the run 27, 29, 66 gives 27 to 66, 28 to 67 and
  // 29 to 68. The runs join without gap or overlap and cover the indices 0 to 179.
  std::map<std::int64_t, std::int64_t> m;
  for (const auto& r : runs)
    for (std::int64_t i = r[0]; i <= r[1]; ++i) m[i] = r[2] + (i - r[0]);
  return m;
}

TEST(CharacterTables, JsonOfEveryTableEqualsTheTablesTypedAgain) {
  const std::map<std::string, std::string> lib = LibraryTables();
  std::map<std::string, std::string> expected;
  expected["BaseBoneSet"] = Strings(ExpectedBaseBoneSet());
  expected["BaseBoneHikIdMap"] = Pairs(ExpectedBaseBoneHikIds(), Int);
  expected["StandardBoneHikIdMap"] = Pairs(ExpectedStandardBoneHikIds(), Int);
  expected["HikBoneIdNames"] = Pairs(ExpectedHikBoneNames(), Str);
  // The keys are single bits from 1 to 4096. The bones within a part are compared in the order
  // listed, not sorted: the last part has 20 before 15.
  expected["MotionPartHikBones"] =
      "[[1,[49]],[2,[1]],[4,[18,9]],[8,[19,12]],[16,[11]],[32,[14]],[64,[50,54,58,62,66]],"
      "[128,[74,78,82,86,90]],[256,[2]],[512,[5]],[1024,[4]],[2048,[7]],[4096,[20,15]]]";
  {
    std::map<std::int64_t, std::string> names;
    const std::vector<std::string> list = ExpectedEffectorNames();
    for (std::size_t i = 0; i < list.size(); ++i) names[static_cast<std::int64_t>(i)] = list[i];
    expected["HikEffectorNames"] = Pairs(names, Str);
    std::map<std::int64_t, std::string> reach;
    // Effectors 9, 13 and 14, the chest origin and the shoulders, have no reach channel, and
    // neither has any effector above 15. The name is the prefix plus the effector name, so 10
    // gives ReachChannelNeck.
    for (std::int64_t e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15}) reach[e] = "ReachChannel" + list[e];
    expected["ReachChannelNames"] = Pairs(reach, Str);
  }
  // Each pair is effector, then parent, using the indices of the effector names. Entry 0 names
  // itself as parent, which is how the root is marked.
  expected["HikEffectorParents"] =
      "[[0,0],[1,5],[2,6],[3,7],[4,8],[5,16],[6,17],[7,13],[8,14],[9,0],[10,9],[11,1],[12,2],[13,9],[14,9],"
      "[15,10],[16,0],[17,0],[18,3],[19,4],[20,18],[21,18],[22,18],[23,18],[24,18],[25,18],[26,19],[27,19],"
      "[28,19],[29,19],[30,19],[31,19],[32,11],[33,11],[34,11],[35,11],[36,11],[37,11],[38,12],[39,12],"
      "[40,12],[41,12],[42,12],[43,12]]";
  expected["EffectorAttributePaths"] =
      Strings({"Position/PositionX", "Position/PositionY", "Position/PositionZ", "Rotation/RotationX",
               "Rotation/RotationY", "Rotation/RotationZ", "TranslateActive", "RotateActive", "Pull", "Resist"});
  {
    // Ten entries that are not phones come first, so the phone "aa" has index 10.
    std::vector<std::string> names = {"none", "-", "!", "&", ",", ".", "?", "_", "1", "2"};
    for (const char* p : {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "b", "ch", "d",  "dh", "eh", "er", "ey",
                          "f",  "g",  "h",  "ih", "iy", "jh", "k",  "l", "m",  "n",  "ng", "ow", "oy", "p",
                          "r",  "s",  "sh", "t",  "th", "uh", "uw", "v", "w",  "y",  "z",  "zh"})
      names.push_back(p);
    expected["PhoneIdNames"] = Strings(names);
    // The empty strings hold places and must stay, since they put "AE" at index 9. This list is
    // one shorter than the phone names and ordered differently, so an index into one does not fit
    // the other.
    std::vector<std::string> symbols = {"@", "", "", "", "", "", "", "%", ""};
    for (const char* p : {"AE", "EY", "AO", "AX", "IY", "EH", "IH", "AY", "IX", "AA", "UW", "UH", "UX", "OW",
                          "AW", "OY", "b",  "C",  "d",  "D",  "f",  "g",  "h",  "J",  "k",  "l",  "m",  "n",
                          "N",  "p",  "r",  "s",  "S",  "t",  "T",  "v",  "w",  "y",  "z",  "Z"})
      symbols.push_back(p);
    expected["PhoneIdSymbols"] = Strings(symbols);
  }
  expected["PhoneVisemeBlends"] = Blends(ExpectedPhoneBlends());
  expected["PhoneSymbolVisemeBlends"] = Blends(ExpectedSymbolBlends());
  expected["PhonemeVisemes"] = ExpectedPhonemeVisemes();
  expected["VisemeNames"] = Strings({"NONE", "EE", "ER", "IH", "AH", "OH", "W_OO", "S_Z", "CH_J", "F_V", "TH",
                                     "T_L_D_N", "B_M_P", "K_G_H_NG", "AE", "R"});
  expected["TextureChannelNames"] =
      Strings({"Diffuse", "Opacity", "Bump", "Specular", "Glow", "Reflection", "Diffuse_Blend", "Refraction", "Cube",
               "Displacement", "Metallic", "Roughness", "AO", "Alpha_Remap"});
  // The map type has to be spelled out because Pairs deduces its key and value types from the
  // argument, which it cannot do from a bare braced list.
  expected["TextureTypeNames"] = Pairs(
      std::map<std::int64_t, std::string>{{0, "Metallic"},     {1, "Diffuse"},    {2, "Specular"},
                                          {3, "Roughness"},    {4, "Glow"},       {5, "Displacement"},
                                          {6, "Opacity"},      {7, "DiffuseBlend"}, {8, "Bump"},
                                          {9, "Reflection"},   {10, "Refraction"}, {11, "Cube"},
                                          {12, "AmbientOcclusion"}},
      Str);
  expected["CharacterMaterialNames"] = Strings(
      {"QV_Skin", "QV_Eyewinker", "QV_Iris", "QV_Lens", "QV_Cavity", "QV_Tongue", "QV_DownTeeth", "QV_UpperTeeth"});
  expected["HikSolverPropertyNumbers"] = Pairs(ExpectedSolverNumbers(), Int);
  expected["LoadTimeNames"] = Strings({"BindPoseMaker", "$\\", "8.99", "8.0"});

  // A difference in one table is recorded and the loop goes on to the next. A table that is absent
  // ends the test at once, because the lookup after it would throw.
  for (const auto& [name, json] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(lib.count(name));
    EXPECT_EQ(lib.at(name), json);
  }
  // Every table the library prints is checked here or below.
  for (const auto& [name, json] : lib)
    if (name != "IkPropertyNames") {
      // The comparison the other way round: a table newly printed by the library fails until an
      // expectation is added for it. IkPropertyNames is exempt because the solver property test
      // examines it.
      EXPECT_TRUE(expected.count(name)) << name;
    }
}

TEST(CharacterTables, CountsAndDistinctNames) {
  EXPECT_EQ(BaseBoneSet.size(), 100u);
  EXPECT_EQ(BaseBoneHikIdMap.size(), 138u);
  // The 138 names share 53 ids: 7 on the centre line and 23 on each side, namely 8 for limb parts
  // and 15 for finger joints.
  std::set<std::int32_t> ids;
  for (const auto& [n, id] : BaseBoneHikIdMap) ids.insert(id);
  EXPECT_EQ(ids.size(), 53u);
  EXPECT_EQ(StandardBoneHikIdMap.size(), 52u);
  // Without this the ids of the base bones would still be in the set and spoil the count for the
  // standard bones.
  ids.clear();
  for (const auto& [n, id] : StandardBoneHikIdMap) ids.insert(id);
  EXPECT_EQ(ids.size(), 52u);
  // The two base bone tables name fingers differently: the set has Thumb1 where the id map has
  // Finger00, and nubs such as HeadNub are only in the map. A name from one table need not be
  // found in the other. Lookups also heed case.
  EXPECT_TRUE(BaseBoneSet.count(u"HX_Base_L_Thumb1"));
  EXPECT_FALSE(BaseBoneSet.count(u"HX_Base_L_Finger00"));
  EXPECT_FALSE(BaseBoneSet.count(u"HX_Base_HeadNub"));
  EXPECT_FALSE(BaseBoneHikIdMap.count(u"HX_Base_L_Thumb1"));
  EXPECT_FALSE(BaseBoneHikIdMap.count(u"hx_base_hip"));
  EXPECT_EQ(BaseBoneHikIdMap.at(u"HX_Base_L_ToeBase"), 4);
  // The right hand starts at 74, finger 4 adds 16, and the nub shares the third joint's offset of
  // 2.
  EXPECT_EQ(BaseBoneHikIdMap.at(u"HX_Base_R_Finger4Nub"), 92);
  EXPECT_FALSE(StandardBoneHikIdMap.count(u"QV_Pelvis"));

  std::set<WString> names;
  for (const auto& [id, n] : HikBoneIdNames) names.insert(n);
  EXPECT_EQ(names.size(), 171u);
  EXPECT_FALSE(HikBoneIdNames.count(0));
  EXPECT_FALSE(HikBoneIdNames.count(172));
  // The enumeration and the name table agree.
  EXPECT_EQ(HikBoneIdNames.at(IBI_LeftHandRing3), u"LeftHandRing3");
  // Ring is finger 3 counted from 0 and the third joint has offset 2, which gives 64. This ties
  // the enumeration to the same four-per-finger layout as the tables.
  EXPECT_EQ(IBI_LeftHandRing3, 50 + 4 * 3 + 2);

  // The motion parts are disjoint; the forearm is in none.
  std::set<std::int32_t> seen;
  // insert reports false for a bone already seen, so a bone listed under two flags fails here with
  // its id.
  for (const auto& [flag, bones] : MotionPartHikBones)
    for (std::int32_t b : bones) EXPECT_TRUE(seen.insert(b).second) << b;
  EXPECT_FALSE(seen.count(IBI_LeftForeArm));
  // A key is one flag, never a combination: 3 would be the flags 1 and 2 together. 8192 is the bit
  // after the last flag in use.
  for (std::int32_t notAFlag : {0, 3, 8192}) EXPECT_FALSE(MotionPartHikBones.count(notAFlag));

  EXPECT_EQ(PhonemeVisemes.size(), 41u);
  std::set<WString> phones;
  for (const PhonemeViseme& row : PhonemeVisemes) phones.insert(row.Phoneme);
  EXPECT_EQ(phones.size(), 40u);  // "v" has two rows
  for (const PhonemeVisemeBlend& row : PhoneSymbolVisemeBlends)
    for (const WeightedViseme& v : row.Visemes) EXPECT_NE(v.Viseme, u"Er");
  // Row 14 is "ae", whose weight goes above 1. It uses one viseme, and the unused second slot must
  // be an empty name with weight 0, the form in which the expected JSON writes it.
  EXPECT_EQ(PhoneVisemeBlends[14].Visemes[0].Weight, 1.2f);
  EXPECT_EQ(PhoneVisemeBlends[14].Visemes[1].Weight, 0.0f);
  EXPECT_TRUE(PhoneVisemeBlends[14].Visemes[1].Viseme.empty());
}

TEST(CharacterTables, EffectorTreeIsRootedAtTheHipWithinSixSteps) {
  ASSERT_EQ(HikEffectorParents.size(), 44u);
  ASSERT_EQ(HikEffectorNames.size(), 44u);
  std::size_t deepest = 0;
  for (const auto& [effector, parent] : HikEffectorParents) {
    std::int32_t e = effector;
    std::size_t steps = 0;
    // The step limit keeps a loop in the table from hanging the test. With 44 effectors a climb
    // that never revisits one takes at most 43 steps, so reaching the limit means a cycle, and the
    // check after the loop then finds e not at 0.
    while (e != 0 && steps <= 44) {
      e = HikEffectorParents.at(e);
      ++steps;
    }
    EXPECT_EQ(e, 0) << effector;
    deepest = std::max(deepest, steps);
  }
  EXPECT_EQ(deepest, 6u);  // a finger: 20 -> 18 -> 3 -> 7 -> 13 -> 9 -> 0
  EXPECT_EQ(HikEffectorParents.at(0), 0);
  EXPECT_FALSE(ReachChannelNames.count(9));
  EXPECT_FALSE(HikEffectorNames.count(44));
  EXPECT_EQ(WString(ReachChannelNames.at(10)), u"ReachChannelNeck");
}

TEST(CharacterTables, SolverPropertyNumbersAreDistinctAndSkipTheReservedOnes) {
  ASSERT_EQ(HikSolverPropertyNumbers.size(), 180u);
  std::set<std::uint32_t> numbers;
  for (const auto& [index, number] : HikSolverPropertyNumbers) {
    EXPECT_LT(index, 180u);
    EXPECT_GE(number, 3u);
    EXPECT_LE(number, 203u);
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), 180u);
  // The range 0 to 203 holds 204 numbers and 180 are used, so 24 must be left over. Comparing the
  // exact set catches a property that has moved onto a reserved number, which a count alone would
  // miss.
  std::set<std::uint32_t> missing;
  for (std::uint32_t n = 0; n <= 203; ++n)
    if (!numbers.count(n)) missing.insert(n);
  const std::set<std::uint32_t> reserved = {0,   1,   2,   55,  62,  69,  70,  71,  72,  73,  74,  83,
                                            84,  85,  86,  87,  121, 122, 123, 124, 125, 127, 128, 178};
  EXPECT_EQ(missing, reserved);
  EXPECT_EQ(HikSolverPropertyNumbers.at(0), 143u);
  // Index 79 stands outside the run around it: 78 maps to 182 and 80 to 183, while 79 jumps to
  // 203.
  EXPECT_EQ(HikSolverPropertyNumbers.at(79), 203u);
  EXPECT_EQ(HikSolverPropertyNumbers.at(100), 6u);
  EXPECT_EQ(HikSolverPropertyNumbers.at(179), 120u);
  EXPECT_EQ(HikSolverPropertyNumbers.at(25), 65u);  // the crossed hand measures
  EXPECT_EQ(HikSolverPropertyNumbers.at(26), 64u);

  // The property names: 180 distinct, the size block by rule, the roll block where the integers go.
  std::set<WString> names(IkPropertyNames.begin(), IkPropertyNames.end());
  EXPECT_EQ(names.size(), 180u);
  // The index runs on across limbs and fingers and covers the first 24 names, from
  // PT_LeftHandThumbSize to PT_RightFootExtraSize. The sixth finger is "Extra" here, not
  // "ExtraFinger", so kFingers cannot serve.
  std::size_t i = 0;
  for (const char16_t* limb : {u"LeftHand", u"RightHand", u"LeftFoot", u"RightFoot"})
    for (const char16_t* f : {u"Thumb", u"Index", u"Middle", u"Ring", u"Pinky", u"Extra"})
      EXPECT_EQ(WString(IkPropertyNames[i++]), u"PT_" + WString(limb) + f + u"Size");
  EXPECT_EQ(WString(IkPropertyNames[kIkFirstRollProperty]), u"PT_LeftUpLegRoll");
  EXPECT_EQ(WString(IkPropertyNames[kIkLastRollProperty]), u"PT_RightForeArmRoll");
  EXPECT_EQ(WString(IkPropertyNames[40]), u"PT_RightLegRoll");
  // Index 40 lies in the run that starts at index 37 with number 75, hence 75 + 3.
  EXPECT_EQ(HikSolverPropertyNumbers.at(40), 78u);
  EXPECT_EQ(WString(IkPropertyNames[179]), u"PT_ChestTOffsetZ");
}

TEST(CharacterTables, ScriptSourceWindow) {
  struct Case {
    const char16_t* source;
    bool taken;
  };
  // The cases fix both edges of the window and the form of the text. A bare "8" is refused for
  // want of a minor part, and "8.100" is refused although as a decimal number it would lie between
  // 8.0 and 8.99.
  for (const Case& c : {Case{u"8.0", true}, Case{u"8.5", true}, Case{u"8.05", true}, Case{u"8.99", true},
                        Case{u"7.99", false}, Case{u"9.0", false}, Case{u"8", false}, Case{u"8.100", false},
                        Case{u"", false}, Case{u"8.x", false}, Case{u".5", false}}) {
    // The UTF-16 text is narrowed unit by unit for the failure message, which loses nothing
    // because the cases are plain ASCII.
    EXPECT_EQ(IsScriptSourceInWindow(c.source), c.taken) << std::string(c.source, c.source + WString(c.source).size());
  }
}

}  // namespace
}  // namespace QV
