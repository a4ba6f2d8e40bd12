// Digits paired by their order across the hand where the artist names them
// otherwise than the rig does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Digits.h"
#include "autorig/core/Skeleton.h"

namespace {

using autorig::core::FingerBoneName;
using autorig::core::Hand;
using autorig::core::Skeleton;

// A skeleton whose left hand holds the given digits (0 thumb .. 4 little
// finger) away from the hand joint; the others sit at it. The right hand
// holds all five.
Skeleton HandWith(const std::vector<int>& held) {
  Skeleton s = autorig::core::MakeBaseSkeleton();
  auto at = [&](const std::string& name, autorig::core::Vec3 p) { s.joints[static_cast<std::size_t>(s.Find(name))].position = p; };
  at("HX_Base_L_Hand", {1, 0, 1});
  at("HX_Base_R_Hand", {-1, 0, 1});
  for (int f = 0; f < 5; ++f)
    for (int seg = 1; seg <= 3; ++seg) {
      const bool on = std::find(held.begin(), held.end(), f) != held.end();
      at(FingerBoneName(Hand::Left, f, seg), on ? autorig::core::Vec3{1.1f + 0.02f * seg, 0.02f * f, 1} : autorig::core::Vec3{1, 0, 1});
      at(FingerBoneName(Hand::Right, f, seg), {-1.1f - 0.02f * seg, 0.02f * f, 1});
    }
  return s;
}

std::set<std::string> Named(Hand side, const std::vector<int>& digits, std::vector<int> segments = {1, 2, 3}) {
  std::set<std::string> out;
  for (int f : digits)
    for (int seg : segments) out.insert(FingerBoneName(side, f, seg));
  return out;
}

TEST(DigitsByOrderTest, PairsOnlyHandsOfEqualCountUnderOtherNames) {
  struct Case {
    const char* what;
    std::vector<int> artist, ours;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"outer digit called ring, ours the little finger", {0, 1, 2, 3}, {0, 1, 2, 4},
       {{"HX_Base_L_Ring1", "HX_Base_L_Pinky1"}, {"HX_Base_L_Ring2", "HX_Base_L_Pinky2"},
        {"HX_Base_L_Ring3", "HX_Base_L_Pinky3"}}},
      {"the same names", {0, 1, 2, 4}, {0, 1, 2, 4}, {}},
      {"a mitten on the middle finger both ways", {0, 2}, {0, 2}, {}},
      {"a mitten the artist calls the index", {0, 1}, {0, 2},
       {{"HX_Base_L_Index1", "HX_Base_L_Mid1"}, {"HX_Base_L_Index2", "HX_Base_L_Mid2"},
        {"HX_Base_L_Index3", "HX_Base_L_Mid3"}}},
      {"a digit ours missed: names hold", {0, 1, 2, 3, 4}, {0, 1, 2, 4}, {}},
      {"a digit more than the artist's: names hold", {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> artist = Named(Hand::Left, c.artist);
    // The right hand, five digits on both sides, never pairs otherwise.
    for (const std::string& n : Named(Hand::Right, {0, 1, 2, 3, 4})) artist.insert(n);
    EXPECT_EQ(rigeval::DigitsByOrder(artist, HandWith(c.ours), 2.0), c.expected) << c.what;
  }
}

TEST(DigitsByOrderTest, PairsTheJointsTheArtistHasOnly) {
  // Landmarks on the first two joints of each digit, as rigs with metacarpals
  // from one point give them.
  const auto renamed = rigeval::DigitsByOrder(Named(Hand::Left, {0, 1, 2, 3}, {1, 2}), HandWith({0, 1, 2, 4}), 2.0);
  const std::map<std::string, std::string> expected{{"HX_Base_L_Ring1", "HX_Base_L_Pinky1"},
                                                    {"HX_Base_L_Ring2", "HX_Base_L_Pinky2"}};
  EXPECT_EQ(renamed, expected);
}

}  // namespace
