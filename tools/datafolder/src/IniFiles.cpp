/*
 * Builds the text of the two INI files in memory from small constant tables; writing it to disk is
 * left to the caller. The collision order is made by counting through each garment kind, and the
 * bone map by joining name parts, with both of its sections sharing the same limb and finger
 * lines.
 */
#include "IniFiles.h"

#include <array>
#include <string_view>
#include <vector>

namespace QVData {

namespace {

struct Kind {
  const char* name;
  int count;
};

// The count is the number of sections for that kind, numbered from 1, which makes 24 in all.
constexpr Kind kKinds[] = {{"UPPER", 9}, {"LOWER", 7}, {"SHOES", 2}, {"GLOVES", 2}, {"ACCESSORY", 4}};

// Count always matches the Order lines, which start at 0. An empty list, as for UPPER1, gives
// Count=0 and no Order line.
void Section(std::string& text, const std::string& name, const std::vector<std::string>& inside) {
  text += "[" + name + "]\n";
  text += "Count=" + std::to_string(inside.size()) + "\n";
  for (std::size_t i = 0; i < inside.size(); ++i) text += "Order" + std::to_string(i) + "=" + inside[i] + "\n";
  text += "\n";
}

// Finger and joint count from 0 on the left but the joint from 1 on the right:
// QV_L_Finger10=IBI_LeftHandIndex1.
void Finger(std::string& text, const char* prefix, char side, const char* ibiSide) {
  static constexpr std::array<const char*, 5> kFingers = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
  for (int f = 0; f < 5; ++f)
    for (int j = 0; j < 3; ++j)
      text += std::string(prefix) + side + "_Finger" + std::to_string(f) + std::to_string(j) + "=IBI_" + ibiSide +
              "Hand" + kFingers[std::size_t(f)] + std::to_string(j + 1) + "\n";
}

void Limbs(std::string& text) {
  struct Pair {
    const char* bone;
    const char* id;
  };
  static const Pair kSide[] = {{"Thigh", "UpLeg"},        {"Calf", "Leg"},        {"Foot", "Foot"},
                               {"Toe", "ToeBase"},        {"Clavicle", "Shoulder"}, {"UpperArm", "Arm"},
                               {"Forearm", "ForeArm"},    {"Hand", "Hand"}};
  // The first line is QV_L_Thigh=IBI_LeftUpLeg.
  for (const auto& [side, ibi] : {std::pair{'L', "Left"}, std::pair{'R', "Right"}})
    for (const Pair& p : kSide) text += std::string("QV_") + side + "_" + p.bone + "=IBI_" + ibi + p.id + "\n";
  Finger(text, "QV_", 'L', "Left");
  Finger(text, "QV_", 'R', "Right");
}

}  // namespace

std::string CollisionOrderIni() {
  std::string text = "; Cloth layers: each section lists the slots that lie inside it.\n\n";
  for (const Kind& kind : kKinds)
    for (int n = 1; n <= kind.count; ++n) {
      std::vector<std::string> inside;
      for (int k = 1; k < n; ++k) inside.push_back(std::string(kind.name) + std::to_string(k));
      // Shoes also lie over the first lower garment, so SHOES2 lists SHOES1 and then LOWER1.
      if (std::string_view(kind.name) == "SHOES") inside.push_back("LOWER1");
      Section(text, std::string(kind.name) + std::to_string(n), inside);
    }
  return text;
}

std::string CharacterizeBoneMapIni() {
  std::string text = "; Older motion skeleton (MapA) and current skeleton (MapB) to humanoid-IK bones.\n\n[MapA]\n";
  text += "QV_Head=IBI_Head\nQV_Neck=IBI_Neck\nQV_Spine01=IBI_Spine1\nQV_Waist=IBI_Spine\nQV_Hips=IBI_Hips\n";
  Limbs(text);
  text += "\n[MapB]\n";
  // Differs from MapA by the added QV_Spine02 line.
  text += "QV_Head=IBI_Head\nQV_Neck=IBI_Neck\nQV_Spine02=IBI_Spine2\nQV_Spine01=IBI_Spine1\nQV_Waist=IBI_Spine\n"
          "QV_Hips=IBI_Hips\n";
  Limbs(text);
  return text;
}

}  // namespace QVData
